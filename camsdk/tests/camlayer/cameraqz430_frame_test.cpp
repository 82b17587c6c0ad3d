// The camera-layer camera's frame path through the exported functions: one
// live frame per request, the pixel layouts with shift and orientation,
// failed copies and requests, still captures with their stop and time-out,
// and live frames of the real chain.
#include <gmock/gmock.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <set>
#include <thread>

#include "qz430test.h"

namespace qz430test {
namespace {

using Qz430Frames = Qz430Test;

// A frame of the stand-in: `pixels` of three samples of `bytes` each.
std::vector<unsigned char> frameOf(int pixels, int bytes, const std::function<uint16_t(int)>& sample) {
  std::vector<unsigned char> f(static_cast<std::size_t>(pixels) * 3 * bytes);
  for (int i = 0; i < pixels * 3; ++i) {
    const uint16_t v = sample(i);
    if (bytes == 1)
      f[static_cast<std::size_t>(i)] = static_cast<unsigned char>(v);
    else
      std::memcpy(&f[static_cast<std::size_t>(i) * 2], &v, 2);
  }
  return f;
}

TEST_F(Qz430Frames, OneLiveFramePerRequest) {
  KesaFakeState& s = useFake();
  s.roi = {0, 0, 4, 2};
  s.shutter = {1, 250};
  s.focus = 77;
  open();
  tagCAM_LV_MOVIE_STATE state{};
  ASSERT_EQ(CAM_LV_GetMovieStateEx(camera_, 1, &state), 1);
  EXPECT_EQ(static_cast<int>(state), 1);
  EXPECT_EQ(CAM_LV_StartMovieEx(camera_, 1, app_.buffer.data()), 0);
  EXPECT_EQ(errorOf(), Pair(7, 1000));
  EXPECT_EQ(CAM_LV_StartMovieEx(camera_, 0, nullptr), 0);
  EXPECT_EQ(errorOf(), Pair(2, 1000));
  EXPECT_EQ(State(), 3);
  EXPECT_EQ(CAM_LV_StopMovieEx(camera_, 1), 0);
  EXPECT_EQ(errorOf(), Pair(4, 1000));

  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, app_.buffer.data()), 1);
  ASSERT_TRUE(app_.waitFor(kCAM_1FRAMETRANSFEREX));
  ASSERT_EQ(CAM_LV_GetMovieStateEx(camera_, 1, &state), 1);
  EXPECT_EQ(static_cast<int>(state), 0);
  const Call first = app_.last(kCAM_1FRAMETRANSFEREX);
  EXPECT_EQ(first.error, kCAM_NO_ERROR);
  ASSERT_EQ(first.record.size(), 1456u);
  EXPECT_EQ(word(first.record, 0), 4);
  EXPECT_EQ(word(first.record, 4), 2);
  EXPECT_EQ(word(first.record, 12), 6);  // colour mode
  EXPECT_EQ(word(first.record, 20), 1);
  EXPECT_EQ(word(first.record, 24), 1);
  EXPECT_EQ(word(first.record, 28), 250);
  EXPECT_EQ(word(first.record, 88), 77);
  EXPECT_EQ(word(first.record, 108), 1);
  // No request, no frame: the stand-in keeps capturing meanwhile.
  const int captured = s.Count("CaptureEx");
  while (s.Count("CaptureEx") < captured + 5) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(app_.count(kCAM_1FRAMETRANSFEREX), 1u);
  for (std::size_t n = 2; n <= 3; ++n) {
    ASSERT_EQ(CAM_LV_ContinueMovieEx(camera_, 0, app_.buffer.data()), 1);
    ASSERT_TRUE(app_.waitFor(kCAM_1FRAMETRANSFEREX, n));
  }
  EXPECT_EQ(app_.count(kCAM_1FRAMETRANSFEREX), 3u);
  ASSERT_EQ(CAM_LV_StopMovieEx(camera_, 1), 1);
  EXPECT_EQ(State(), 3);
}

TEST_F(Qz430Frames, AFrameOfAColourModeThatCannotBeCopiedGives73AndLiveViewGoesOn) {
  KesaFakeState& s = useFake();
  s.roi = {0, 0, 4, 2};
  open();
  camera()->SetColorModeForTests(3);
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, app_.buffer.data()), 1);
  ASSERT_TRUE(app_.waitFor(kCAM_1FRAMETRANSFEREX));
  const Call refused = app_.last(kCAM_1FRAMETRANSFEREX);
  EXPECT_EQ(refused.error, kCAM_LV_MOVIE_ERROR);
  ASSERT_NE(refused.wParam, 0u);
  EXPECT_EQ(refused.record, std::vector<uint8_t>(1456, 0));
  EXPECT_EQ(State(), 4);
  camera()->SetColorModeForTests(6);
  ASSERT_EQ(camera()->UpdateLvFrameInfo(), 1);
  // Frames already taken may carry the old description; a good one follows.
  app_.continueLive = true;
  ASSERT_EQ(CAM_LV_ContinueMovieEx(camera_, 0, app_.buffer.data()), 1);
  bool good = false;
  for (std::size_t n = 2; n < 12 && !good; ++n) {
    ASSERT_TRUE(app_.waitFor(kCAM_1FRAMETRANSFEREX, n));
    good = app_.calls().back().error == kCAM_NO_ERROR;
  }
  EXPECT_TRUE(good);
  app_.continueLive = false;
}

TEST_F(Qz430Frames, SixteenBitColourIsShiftedAndOrientationThreeStartsWithTheLastPixel) {
  KesaFakeState& s = useFake();
  s.roi = {0, 0, 4, 2};
  s.frame = frameOf(8, 2, [](int) { return uint16_t{0x03FF}; });
  open();
  ASSERT_EQ(CAM_LV_SetBytesAChannelEx(camera_, 1, 2), 1);
  EXPECT_EQ(CAM_LV_SetShiftBitsFor16Ex(camera_, 1, 7), 0);
  EXPECT_EQ(errorOf(), Pair(148, 1000));
  ASSERT_EQ(CAM_LV_SetShiftBitsFor16Ex(camera_, 1, 6), 1);
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, app_.buffer.data()), 1);
  ASSERT_TRUE(app_.waitFor(kCAM_1FRAMETRANSFEREX));
  EXPECT_EQ(app_.last(kCAM_1FRAMETRANSFEREX).error, kCAM_NO_ERROR);
  for (int i = 0; i < 24; ++i) {
    uint16_t v = 0;
    std::memcpy(&v, &app_.buffer[static_cast<std::size_t>(i) * 2], 2);
    ASSERT_EQ(v, 0xFFC0) << i;
  }
  ASSERT_EQ(CAM_LV_StopMovieEx(camera_, 1), 1);

  // 8-bit colour into 4-byte pixels, turned by orientation 3.
  ASSERT_EQ(CAM_LV_SetBytesAChannelEx(camera_, 1, 1), 1);
  s.frame = frameOf(8, 1, [](int i) { return static_cast<uint16_t>(i); });
  camera()->SetOrientationForTests(3);
  std::fill(app_.buffer.begin(), app_.buffer.end(), 0xEE);
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, app_.buffer.data()), 1);
  ASSERT_TRUE(app_.waitFor(kCAM_1FRAMETRANSFEREX, 2));
  EXPECT_EQ(app_.last(kCAM_1FRAMETRANSFEREX).error, kCAM_NO_ERROR);
  EXPECT_EQ(word(app_.last(kCAM_1FRAMETRANSFEREX).record, 16), 3);
  EXPECT_THAT(std::vector<uint8_t>(app_.buffer.begin(), app_.buffer.begin() + 8),
              testing::ElementsAre(21, 22, 23, 0xEE, 18, 19, 20, 0xEE));
  EXPECT_THAT(std::vector<uint8_t>(app_.buffer.begin() + 28, app_.buffer.begin() + 32),
              testing::ElementsAre(0, 1, 2, 0xEE));
}

TEST_F(Qz430Frames, FailedLiveRequestsStopLiveViewAndKeepTheLastError) {
  struct Case {
    int wrapperError;
    tagCAM_ERROR reported;
  };
  KesaFakeState& s = useFake();
  s.roi = {0, 0, 4, 2};
  open();
  ASSERT_EQ(CAM_SetLastErrorEx(camera_, 1, static_cast<tagCAM_ERROR>(55), nullptr), 1);
  std::size_t seen = 0;
  for (const Case& c : {Case{102, kCAM_LV_MOVIE_TIMEOUT}, Case{101, kCAM_LV_MOVIE_ERROR}}) {
    s.capturesBeforeFailure = 0;
    s.errors["CaptureEx"] = c.wrapperError;
    ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, app_.buffer.data()), 1);
    ASSERT_TRUE(app_.waitFor(kCAM_1FRAMETRANSFEREX, ++seen));
    const Call failed = app_.last(kCAM_1FRAMETRANSFEREX);
    EXPECT_EQ(failed.error, c.reported);
    EXPECT_EQ(failed.wParam, 0u);
    EXPECT_EQ(State(), 3);
    EXPECT_EQ(errorOf(), Pair(55, 1000));
  }
}

TEST_F(Qz430Frames, StillCapturesTheirInformationTimeOutsAndStops) {
  KesaFakeState& s = useFake();
  s.captureWidth = 4;
  s.captureHeight = 2;
  s.frame = frameOf(8, 1, [](int i) { return static_cast<uint16_t>(i + 1); });
  open();
  EXPECT_EQ(CAM_SIA_CaptureEx(camera_, 1, app_.buffer.data()), 0);
  EXPECT_EQ(errorOf(), Pair(7, 1000));
  EXPECT_EQ(CAM_SIA_StopEx(camera_, 1), 0);  // nothing to stop
  EXPECT_EQ(errorOf(), Pair(4, 1000));
  ASSERT_EQ(CAM_SIA_CaptureEx(camera_, 0, app_.buffer.data()), 1);
  ASSERT_TRUE(app_.waitFor(kCAM_SIA_CAPTUREEX));
  EXPECT_EQ(app_.last(kCAM_SIA_CAPTUREEX).error, kCAM_NO_ERROR);
  EXPECT_EQ(State(), 3);
  EXPECT_THAT(std::vector<uint8_t>(app_.buffer.begin(), app_.buffer.begin() + 6), testing::ElementsAre(1, 2, 3, 4, 5, 6));
  std::vector<uint8_t> bytes(56, 0xCC);
  ASSERT_EQ(CAM_SIA_GetImageInformation(camera_, 1, reinterpret_cast<CAM_SIA_IMAGE_INFO*>(bytes.data())), 1);
  EXPECT_EQ(word(bytes, 0), 4);
  EXPECT_EQ(word(bytes, 4), 2);
  EXPECT_EQ(word(bytes, 12), 6);

  // A time-out of the wrapper.
  s.results["CaptureEx"] = 0;
  s.errors["CaptureEx"] = 102;
  ASSERT_EQ(CAM_SIA_CaptureEx(camera_, 0, app_.buffer.data()), 1);
  ASSERT_TRUE(app_.waitFor(kCAM_SIA_CAPTUREEX, 2));
  EXPECT_EQ(app_.last(kCAM_SIA_CAPTUREEX).error, kCAM_SIA_CAPTURE_TIMEOUT);
  EXPECT_EQ(errorOf(), Pair(102, 1000));
  EXPECT_EQ(State(), 3);

  // A capture still waiting in the wrapper: StopSIA cancels it, no callback follows.
  s.results.clear();
  {
    std::lock_guard guard(s.lock);
    s.captureWaitsForStop = true;
  }
  ASSERT_EQ(CAM_SIA_CaptureEx(camera_, 0, app_.buffer.data()), 1);
  tagCAM_LV_MOVIE_STATE movie{};
  ASSERT_EQ(CAM_LV_GetMovieStateEx(camera_, 1, &movie), 1);
  EXPECT_EQ(static_cast<int>(movie), 1);
  while (s.Count("SetTimeoutEx") < 3) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(CAM_SIA_StopEx(camera_, 1), 1);
  EXPECT_EQ(State(), 3);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(app_.count(kCAM_SIA_CAPTUREEX), 2u);
}

// A still begun from inside a live frame's callback, as the bridge does: the
// live frames the link had already posted are still queued behind the
// callback. They are not the still, and the still is not a live frame of the
// live view begun from inside the still's callback.
TEST_F(Qz430Frames, FramesQueuedForAnEndedRunAreNotTakenForTheNextOne) {
  KesaFakeState& s = useFake();
  s.roi = {0, 0, 4, 2};
  s.captureWidth = 6;
  s.captureHeight = 4;
  open();
  std::atomic<int> stopped{-1}, captured{-1}, restarted{-1};
  std::atomic<bool> stillSeen{false};
  std::vector<uint8_t> info(CCameraQZ430::kSiaInfoBytes);
  app_.inside = [&](CAM_HANDLE handle, const Call& c) {
    if (c.id == kCAM_1FRAMETRANSFEREX && stopped == -1) {
      // Time for the link to post its other frame meanwhile.
      const int posted = s.Count("CaptureEx");
      const auto until = std::chrono::steady_clock::now() + 2s;
      while (s.Count("CaptureEx") < posted + 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
      stopped = CAM_LV_StopMovieEx(handle, 1);
      captured = CAM_SIA_CaptureEx(handle, 0, app_.buffer.data());
    }
    if (c.id == kCAM_SIA_CAPTUREEX && !stillSeen.exchange(true)) {
      CAM_SIA_GetImageInformation(handle, 1, reinterpret_cast<CAM_SIA_IMAGE_INFO*>(info.data()));
      restarted = CAM_LV_StartMovieEx(handle, 0, app_.buffer.data());
    }
  };
  app_.continueLive = true;
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, app_.buffer.data()), 1);
  ASSERT_TRUE(app_.waitFor(kCAM_SIA_CAPTUREEX));
  EXPECT_EQ(stopped.load(), 1);
  EXPECT_EQ(captured.load(), 1);
  EXPECT_EQ(restarted.load(), 1);
  const Call still = app_.last(kCAM_SIA_CAPTUREEX);
  EXPECT_EQ(still.error, kCAM_NO_ERROR);
  EXPECT_EQ(word(info, 0), 6) << "a queued live frame was taken for the still";
  EXPECT_EQ(word(info, 4), 4);
  ASSERT_TRUE(app_.waitFor(kCAM_1FRAMETRANSFEREX, 4));
  app_.continueLive = false;
  const int stoppedAtTheEnd = CAM_LV_StopMovieEx(camera_, 1);
  // Only once no callback runs it any more: the frame thread calls it unguarded.
  app_.inside = nullptr;
  ASSERT_EQ(stoppedAtTheEnd, 1);
  EXPECT_EQ(app_.count(kCAM_SIA_CAPTUREEX), 1u);
  for (const Call& c : app_.calls()) {
    if (c.id != kCAM_1FRAMETRANSFEREX) continue;
    EXPECT_EQ(c.error, kCAM_NO_ERROR);
    EXPECT_EQ(word(c.record, 0), 4) << "a still was taken for a live frame";
    EXPECT_EQ(word(c.record, 4), 2);
  }
}

// A still's stop whose cancel came before the wrapper's still capture was
// under way (refused, nothing stopped): the cancel is sent again, and the
// stop returns once the capture has ended, without a callback.
TEST_F(Qz430Frames, AStillsStopWhoseCancelCameTooEarlyIsSentAgain) {
  KesaFakeState& s = useFake();
  open();
  {
    std::lock_guard guard(s.lock);
    s.captureWaitsForStop = true;
    s.stopsRefused = 1;
  }
  const int timeouts = s.Count("SetTimeoutEx");
  ASSERT_EQ(CAM_SIA_CaptureEx(camera_, 0, app_.buffer.data()), 1);
  while (s.Count("SetTimeoutEx") < timeouts + 1) std::this_thread::sleep_for(5ms);
  int stopped = -1;
  EXPECT_TRUE(returnsWithin(3000ms, [&] { stopped = CAM_SIA_StopEx(camera_, 1); }, [&] {
    {
      std::lock_guard guard(s.lock);
      s.stopRequested = true;
    }
    s.stopped.notify_all();
  })) << "the stop waited for a capture that nothing had stopped";
  EXPECT_EQ(stopped, 1) << errorOf();
  EXPECT_EQ(s.Count("SIA_StopEx"), 2);
  EXPECT_EQ(State(), 3);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(app_.count(kCAM_SIA_CAPTUREEX), 0u);
}

TEST_F(Qz430Frames, AStopEndsWhenTheCaptureFailsInsteadOfBeingCancelled) {
  KesaFakeState& s = useFake();
  open();
  // The capture succeeds, then reading its size fails slowly: the link reports
  // a failure, not a cancel, though the stop came meanwhile.
  s.delays["SIA_GetCaptureImageSizeEx"] = 400;
  s.results["SIA_GetCaptureImageSizeEx"] = 0;
  s.errors["SIA_GetCaptureImageSizeEx"] = 101;
  ASSERT_EQ(CAM_SIA_CaptureEx(camera_, 0, app_.buffer.data()), 1);
  while (s.Count("CaptureEx") == 0) std::this_thread::sleep_for(5ms);
  auto stop = std::async(std::launch::async, [&] { return CAM_SIA_StopEx(camera_, 1); });
  ASSERT_EQ(stop.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(stop.get(), 1);
  EXPECT_EQ(State(), 3);
  EXPECT_EQ(app_.count(kCAM_SIA_CAPTUREEX), 0u);
}

TEST_F(Qz430Frames, LiveCallbacksMayStopLiveViewFromInside) {
  KesaFakeState& s = useFake();
  s.roi = {0, 0, 4, 2};
  open();
  std::atomic<int> stopped{-1};
  app_.inside = [&](CAM_HANDLE handle, const Call& c) {
    if (c.id == kCAM_1FRAMETRANSFEREX) stopped = CAM_LV_StopMovieEx(handle, 1);
  };
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, app_.buffer.data()), 1);
  ASSERT_TRUE(app_.waitFor(kCAM_1FRAMETRANSFEREX));
  EXPECT_EQ(stopped.load(), 1);
  EXPECT_EQ(State(), 3);
  app_.inside = nullptr;
}

// Live view over the recording wrapper, each capture taking `frameTime`: the
// longest of `calls` setter calls (setter(i) answers the call's result), and
// live view goes on after them.
std::chrono::steady_clock::duration longestSetterDuringFullSpeedLive(KesaFakeState& s, App& app, CAM_HANDLE camera,
                                                                     std::chrono::milliseconds frameTime, int calls,
                                                                     const std::function<int(int)>& setter) {
  s.delays["CaptureEx"] = static_cast<int>(frameTime.count());
  app.continueLive = true;
  std::chrono::steady_clock::duration longest{};
  EXPECT_EQ(CAM_LV_StartMovieEx(camera, 0, app.buffer.data()), 1);
  EXPECT_TRUE(app.waitFor(kCAM_1FRAMETRANSFEREX, 2));
  for (int i = 0; i < calls; ++i) {
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(setter(i), 1) << i;
    longest = std::max(longest, std::chrono::steady_clock::now() - before);
  }
  const std::size_t frames = app.count(kCAM_1FRAMETRANSFEREX);
  EXPECT_TRUE(app.waitFor(kCAM_1FRAMETRANSFEREX, frames + 2));  // live view went on
  app.continueLive = false;
  EXPECT_EQ(CAM_LV_StopMovieEx(camera, 1), 1);
  return longest;
}

TEST_F(Qz430Frames, ASetterDuringFullSpeedLiveViewWaitsOnlyForTheCaptureInProgress) {
  KesaFakeState& s = useFake();
  s.roi = {0, 0, 4, 2};
  open();
  constexpr auto kFrameTime = 40ms;
  const auto longest = longestSetterDuringFullSpeedLive(s, app_, camera_, kFrameTime, 50, [&](int i) {
    return CAM_IP_SetSharpnessEx(camera_, 1, static_cast<tagCAM_IP_SHARPNESS>(i % 3));
  });
  EXPECT_LE(longest, 2 * kFrameTime) << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms";
  EXPECT_EQ(s.Count("IP_SetSharpness"), 50 + 1);  // and the one of the start-up
}

// The exposure setters read the mode and then write: both calls together wait
// for one live capture, not one each.
TEST_F(Qz430Frames, AReadThenWriteSetterWaitsForOneCaptureOnly) {
  KesaFakeState& s = useFake();
  s.roi = {0, 0, 4, 2};
  open();
  constexpr auto kFrameTime = 100ms;
  tagCAM_RATIONAL speed{1, 100};
  const int written = s.Count("EXP_SetModeEx");
  const auto longest = longestSetterDuringFullSpeedLive(s, app_, camera_, kFrameTime, 16, [&](int i) {
    return i % 2 == 0 ? CAM_EXP_SetModeEx(camera_, 1, static_cast<tagCAM_EXP_MODE>(0))
                      : CAM_EXP_SetManualShutterSpeedEx(camera_, 1, &speed);
  });
  EXPECT_LT(longest, kFrameTime * 3 / 2) << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count()
                                         << " ms";
  EXPECT_EQ(s.Count("EXP_SetModeEx"), written + 8);
}

// An application reads a setting and writes it back during live view: the
// read does not queue behind the live thread, so the write waits only for the
// rest of the capture in progress, not for a whole capture after it.
TEST_F(Qz430Frames, AGetterThenItsSetterWaitForTheCaptureInProgressOnly) {
  KesaFakeState& s = useFake();
  s.roi = {0, 0, 4, 2};
  open();
  constexpr auto kFrameTime = 300ms;
  const auto longest = longestSetterDuringFullSpeedLive(s, app_, camera_, kFrameTime, 12, [&](int) {
    tagCAM_WB_MODE mode{};
    if (CAM_WB_GetModeEx(camera_, 1, &mode) != 1) return 0;
    return CAM_WB_SetModeEx(camera_, 1, mode);
  });
  EXPECT_LT(longest, kFrameTime * 3 / 2) << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count()
                                         << " ms";
}

struct GetterAnswer {
  std::string what;
  int result;
  std::chrono::steady_clock::duration took;
};

// 100 getter calls made from inside live frame callbacks, 25 in each, with
// live view going on; the median time between those frames in `frameTime`.
std::vector<GetterAnswer> gettersFromFrameCallbacks(App& app, CAM_HANDLE camera,
                                                    std::chrono::steady_clock::duration* frameTime) {
  int32_t w = 0, h = 0;
  double r = 0, g = 0, b = 0;
  tagCAM_IP_SHARPNESS sharpness{};
  tagCAM_WB_MODE wb{};
  tagCAM_EXP_MODE exposure{};
  tagCAM_RATIONAL shutter{};
  tagCAM_RECTANGLE_EX region{};
  tagCAM_LV_BINNING_MODE binning{};
  const std::vector<std::pair<const char*, std::function<int(CAM_HANDLE)>>> getters = {
      {"CAM_WB_GetRGBGainEx", [&](CAM_HANDLE c) { return CAM_WB_GetRGBGainEx(c, 1, &r, &g, &b); }},
      {"CAM_WB_GetModeEx", [&](CAM_HANDLE c) { return CAM_WB_GetModeEx(c, 1, &wb); }},
      {"CAM_WB_GetRegionEx", [&](CAM_HANDLE c) { return CAM_WB_GetRegionEx(c, 1, &region); }},
      {"CAM_EXP_GetModeEx", [&](CAM_HANDLE c) { return CAM_EXP_GetModeEx(c, 1, &exposure); }},
      {"CAM_EXP_GetManualShutterSpeedEx", [&](CAM_HANDLE c) { return CAM_EXP_GetManualShutterSpeedEx(c, 1, &shutter); }},
      {"CAM_LV_GetImageSizeEx", [&](CAM_HANDLE c) { return CAM_LV_GetImageSizeEx(c, 1, &w, &h); }},
      {"CAM_LV_GetROI", [&](CAM_HANDLE c) { return CAM_LV_GetROI(c, 1, &region); }},
      {"CAM_LV_GetBinningModeEx", [&](CAM_HANDLE c) { return CAM_LV_GetBinningModeEx(c, 1, &binning); }},
      {"CAM_FCS_GetRegionEx", [&](CAM_HANDLE c) { return CAM_FCS_GetRegionEx(c, 1, &region); }},
      {"CAM_IP_GetSharpnessEx", [&](CAM_HANDLE c) { return CAM_IP_GetSharpnessEx(c, 1, &sharpness); }},
      {"CAM_SIA_GetImageSizeEx", [&](CAM_HANDLE c) { return CAM_SIA_GetImageSizeEx(c, 1, &w, &h); }},
  };
  constexpr std::size_t kCalls = 100, kPerFrame = 25;
  std::vector<GetterAnswer> answers;  // written on the callback thread only, read after the stop
  std::vector<std::chrono::steady_clock::time_point> frames;
  app.inside = [&](CAM_HANDLE handle, const Call& c) {
    if (c.id != kCAM_1FRAMETRANSFEREX) return;
    frames.push_back(c.at);
    for (std::size_t i = 0; i < kPerFrame && answers.size() < kCalls; ++i) {
      const auto& [what, call] = getters[answers.size() % getters.size()];
      const auto before = std::chrono::steady_clock::now();
      const int result = call(handle);
      answers.push_back({what, result, std::chrono::steady_clock::now() - before});
    }
  };
  app.continueLive = true;
  EXPECT_EQ(CAM_LV_StartMovieEx(camera, 0, app.buffer.data()), 1);
  // Two frames more than the getters need, for the time between frames.
  EXPECT_TRUE(app.waitFor(kCAM_1FRAMETRANSFEREX, kCalls / kPerFrame + 2, 120s));
  app.continueLive = false;
  EXPECT_EQ(CAM_LV_StopMovieEx(camera, 1), 1);
  app.inside = nullptr;
  std::vector<std::chrono::steady_clock::duration> gaps;
  for (std::size_t i = 1; i < frames.size(); ++i) gaps.push_back(frames[i] - frames[i - 1]);
  std::sort(gaps.begin(), gaps.end());
  *frameTime = gaps.empty() ? std::chrono::steady_clock::duration{} : gaps[gaps.size() / 2];
  EXPECT_EQ(answers.size(), kCalls);
  return answers;
}

// Each answer is 1 and came within half a frame time: far above a getter's
// own time, far below a capture's.
void expectPromptAnswers(const std::vector<GetterAnswer>& answers, std::chrono::steady_clock::duration frameTime) {
  int prompt = 0;
  for (const auto& a : answers) {
    EXPECT_EQ(a.result, 1) << a.what;
    if (a.took < frameTime / 2)
      ++prompt;
    else
      ADD_FAILURE() << a.what << " from the frame callback took "
                    << std::chrono::duration_cast<std::chrono::milliseconds>(a.took).count() << " ms, frame time "
                    << std::chrono::duration_cast<std::chrono::milliseconds>(frameTime).count() << " ms";
  }
  EXPECT_EQ(prompt, static_cast<int>(answers.size()));
}

// When a frame's callback runs, the capture of the next frame has begun:
// getters from inside the callback answer from the values the wrapper holds
// instead of waiting for that capture.
TEST_F(Qz430Frames, GettersFromInsideTheFrameCallbackDoNotWaitForTheNextCapture) {
  KesaFakeState& s = useFake();
  s.roi = {0, 0, 4, 2};
  open();
  // Manual exposure, where the manual shutter speed can be read.
  ASSERT_EQ(CAM_EXP_SetModeEx(camera_, 1, static_cast<tagCAM_EXP_MODE>(0)), 1);
  constexpr auto kCaptureTime = 800ms;
  s.delays["CaptureEx"] = static_cast<int>(kCaptureTime.count());
  std::chrono::steady_clock::duration frameTime{};
  const auto answers = gettersFromFrameCallbacks(app_, camera_, &frameTime);
  expectPromptAnswers(answers, kCaptureTime);
}

// The same through the real wrapper and camera layer on a QZ460: its capture
// lets go of the wrapper's settings while it waits for the frame.
TEST_F(Qz430Frames, GettersFromInsideTheQz460sFrameCallbackAnswerWithinAFrameTime) {
  useChain(575);
  open("QZ460:1");
  ASSERT_EQ(CAM_SetTimeoutEx(camera_, 1, 10000), 1);
  ASSERT_EQ(CAM_EXP_SetModeEx(camera_, 1, static_cast<tagCAM_EXP_MODE>(0)), 1);
  // A part of the sensor keeps the frames quick under the sanitizers.
  const tagCAM_RECTANGLE_EX part{400, 300, 911, 683};
  ASSERT_EQ(CAM_LV_SetROI(camera_, 1, &part), 1);
  std::chrono::steady_clock::duration frameTime{};
  const auto answers = gettersFromFrameCallbacks(app_, camera_, &frameTime);
  expectPromptAnswers(answers, frameTime);
}

TEST_F(Qz430Frames, AStopFromTheCallbackWhileAnotherThreadStopsReturnsInBoth) {
  KesaFakeState& s = useFake();
  s.roi = {0, 0, 4, 2};
  s.delays["CaptureEx"] = 20;
  open();
  std::promise<void> inCallback;
  std::atomic<bool> first{true};
  std::atomic<int> inner{-1};
  std::atomic<int64_t> innerMs{-1};
  app_.inside = [&](CAM_HANDLE handle, const Call& c) {
    if (c.id != kCAM_1FRAMETRANSFEREX || !first.exchange(false)) return;
    inCallback.set_value();
    // The other thread's stop is under way meanwhile.
    std::this_thread::sleep_for(200ms);
    const auto before = std::chrono::steady_clock::now();
    inner = CAM_LV_StopMovieEx(handle, 1);
    innerMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before).count();
  };
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, app_.buffer.data()), 1);
  ASSERT_EQ(inCallback.get_future().wait_for(10s), std::future_status::ready);
  int outer = -1;
  EXPECT_TRUE(returnsWithin(1200ms, [&] { outer = CAM_LV_StopMovieEx(camera_, 1); }));
  ASSERT_TRUE(app_.waitFor(kCAM_1FRAMETRANSFEREX));
  app_.inside = nullptr;
  EXPECT_EQ(outer, 1);
  EXPECT_EQ(inner.load(), 0);  // live view was stopping already
  EXPECT_GE(innerMs.load(), 0);
  EXPECT_LT(innerMs.load(), 1000);
  EXPECT_EQ(State(), 3);
}

TEST_F(Qz430Frames, AProgramWhoseCameraRefusedItsDeleteExitsCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        useChain();
        open();
        // A still whose frame never comes: the camera stays in its capture.
        quvi_->FailTransfers(1'000'000);
        if (CAM_SIA_CaptureEx(camera_, 0, app_.buffer.data()) != 1) std::_Exit(3);
        if (CAM_DeleteCameraEx(camera_, 1) != 0) std::_Exit(4);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Qz430Frames, TheChainDeliversFullFramesOfTheMovingPicture) {
  useChain();
  open();
  ASSERT_EQ(CAM_SetTimeoutEx(camera_, 1, 10000), 1);
  app_.continueLive = true;
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, app_.buffer.data()), 1);
  ASSERT_TRUE(app_.waitFor(kCAM_1FRAMETRANSFEREX, 2));
  app_.continueLive = false;
  ASSERT_EQ(CAM_LV_StopMovieEx(camera_, 1), 1);
  for (const Call& c : app_.calls()) {
    if (c.id != kCAM_1FRAMETRANSFEREX) continue;
    EXPECT_EQ(c.error, kCAM_NO_ERROR);
    EXPECT_EQ(word(c.record, 0), 3088);
    EXPECT_EQ(word(c.record, 4), 2076);
  }
  // A picture, not a blank.
  std::set<uint8_t> values(app_.buffer.begin(), app_.buffer.begin() + 3088 * 4 * 8);
  EXPECT_GT(values.size(), 8u);
  // A still of the full size.
  ASSERT_EQ(CAM_SIA_CaptureEx(camera_, 0, app_.buffer.data()), 1);
  ASSERT_TRUE(app_.waitFor(kCAM_SIA_CAPTUREEX));
  EXPECT_EQ(app_.last(kCAM_SIA_CAPTUREEX).error, kCAM_NO_ERROR);
  std::vector<uint8_t> bytes(56, 0xCC);
  ASSERT_EQ(CAM_SIA_GetImageInformation(camera_, 1, reinterpret_cast<CAM_SIA_IMAGE_INFO*>(bytes.data())), 1);
  EXPECT_EQ(word(bytes, 0), 3088);
  EXPECT_EQ(word(bytes, 4), 2076);
}

}  // namespace
}  // namespace qz430test
