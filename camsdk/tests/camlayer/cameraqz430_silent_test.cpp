// The camera-layer cameras through the real wrapper and camera layer when the
// camera stops sending frames, during live view and during a recording, with
// no time-out and with one: every stop returns at once, a recording that the
// camera's silence ends closes its file with every reported frame and the
// recorder's closing reports, and the camera starts again once it sends frames.
#include <gmock/gmock.h>

#include "moviereader.h"
#include "qz430test.h"

namespace qz430test {
namespace {

constexpr auto kChannelEnded = static_cast<tagCAM_CALLBACK_ID>(8);
constexpr auto kRecordingOver = static_cast<tagCAM_CALLBACK_ID>(9);
constexpr auto kFileClosed = static_cast<tagCAM_CALLBACK_ID>(10);

struct Silence {
  const char* name;
  bool recording;
  uint32_t timeoutMs;  // 0: none, the default
};

class Qz430Silent : public Qz430Test, public ::testing::WithParamInterface<ChainModel> {
 protected:
  void TearDown() override {
    Oprel_Control()->SetSilent(false);
    Qz430Test::TearDown();
  }
  // Callbacks of the id with the error.
  std::size_t count(tagCAM_CALLBACK_ID id, tagCAM_ERROR error) {
    std::size_t n = 0;
    for (const Call& c : app_.calls()) n += c.id == id && c.error == error ? 1 : 0;
    return n;
  }
  bool waitFor(tagCAM_CALLBACK_ID id, tagCAM_ERROR error, std::size_t n, std::chrono::seconds most = 30s) {
    const auto until = std::chrono::steady_clock::now() + most;
    while (count(id, error) < n)
      if (std::chrono::steady_clock::now() > until) return false;
      else std::this_thread::sleep_for(5ms);
    return true;
  }
  int start(const Silence& c, const std::string& file) {
    if (!c.recording) return CAM_LV_StartMovieEx(camera_, 0, app_.buffer.data());
    std::string name = file;
    return CAM_REC_StartRecordEx(camera_, 0, 0, 0, 0, static_cast<tagCAM_REC_RECORD_MODE>(0), nullptr, 0, name.data(),
                                 static_cast<tagCAM_REC_FORMAT>(0), nullptr);
  }
  // The model's camera open, live view and recordings on a part of the
  // sensor, which keeps the frames quick under the sanitizers.
  void openOnAPart() {
    useChain(GetParam().sensor);
    open(GetParam().name);
    if (HasFatalFailure()) return;
    const tagCAM_RECTANGLE_EX part{400, 300, 911, 683};
    ASSERT_EQ(CAM_LV_SetROI(camera_, 1, &part), 1) << errorOf();
    ASSERT_EQ(CAM_REC_SetROI(camera_, 1, &part), 1) << errorOf();
  }
  int stop(const Silence& c) {
    return c.recording ? CAM_REC_StopRecordEx(camera_, 0, 0, 0) : CAM_LV_StopMovieEx(camera_, 1);
  }
};

TEST_P(Qz430Silent, EveryStopReturnsAndARecordingThatTheSilenceEndsClosesItsFile) {
  openOnAPart();
  if (HasFatalFailure()) return;
  app_.continueLive = true;
  app_.inside = [](CAM_HANDLE handle, const Call& c) {
    if (c.id == kCAM_REC_1FRAMERECORDEX && c.error == kCAM_NO_ERROR) CAM_REC_ContinueRecordEx(handle, 0, nullptr);
  };
  const Silence cases[] = {
      {"live view, no time-out", false, 0},
      {"live view, 1000 ms", false, 1000},
      {"recording, no time-out", true, 0},
      {"recording, 1000 ms", true, 1000},
  };
  int run = 0;
  for (const Silence& c : cases) {
    SCOPED_TRACE(c.name);
    const auto frameId = c.recording ? kCAM_REC_1FRAMERECORDEX : kCAM_1FRAMETRANSFEREX;
    ASSERT_EQ(CAM_SetTimeoutEx(camera_, 1, c.timeoutMs), 1) << errorOf();
    const std::string file = (dir_ / ("silent" + std::to_string(++run) + ".avi")).string();
    const std::size_t framesBefore = count(frameId, kCAM_NO_ERROR);
    const std::size_t endsBefore = app_.count(kRecordingOver), closedBefore = app_.count(kFileClosed);
    ASSERT_EQ(start(c, file), 1) << errorOf();
    ASSERT_TRUE(waitFor(frameId, kCAM_NO_ERROR, framesBefore + 3)) << "no frames before the silence";
    Oprel_Control()->SetSilent(true);
    if (c.timeoutMs != 0) {
      // The time-out ends the run, and a recording with it.
      EXPECT_TRUE(waitFor(frameId, kCAM_LV_MOVIE_TIMEOUT, 1, 15s)) << "no time-out reported";
    } else {
      std::this_thread::sleep_for(300ms);
    }
    int stopped = -1;
    const auto since = std::chrono::steady_clock::now();
    EXPECT_TRUE(returnsWithin(
        2000ms, [&] { stopped = stop(c); }, [] { Oprel_Control()->SetSilent(false); }))
        << "the stop waited for the camera";
    EXPECT_LT(std::chrono::steady_clock::now() - since, 2s);
    // Over already after a time-out: the stop finds nothing to stop.
    EXPECT_EQ(stopped, c.timeoutMs == 0 ? 1 : 0);
    if (c.recording) {
      EXPECT_TRUE(app_.waitFor(kRecordingOver, endsBefore + 1, 10s)) << "the recording did not end";
      EXPECT_TRUE(app_.waitFor(kFileClosed, closedBefore + 1, 10s)) << "the file was not closed";
      EXPECT_EQ(app_.last(kChannelEnded).lParam, 0);
      const std::size_t reported = count(frameId, kCAM_NO_ERROR) - framesBefore;
      const auto movie = moviereader::read(file);
      EXPECT_TRUE(movie.opened) << file;
      EXPECT_EQ(movie.videoPts.size(), reported) << "the file against the frames reported";
    }
    EXPECT_EQ(State(), 3);
    Oprel_Control()->SetSilent(false);
    // The camera works again.
    const std::size_t framesAgain = count(frameId, kCAM_NO_ERROR);
    const std::size_t closedAgain = app_.count(kFileClosed);
    ASSERT_EQ(start(c, file + ".again.avi"), 1) << errorOf();
    EXPECT_TRUE(waitFor(frameId, kCAM_NO_ERROR, framesAgain + 1)) << "no frame after the silence";
    ASSERT_EQ(stop(c), 1) << errorOf();
    // The next start finds the channel's file closed.
    if (c.recording) {
      ASSERT_TRUE(app_.waitFor(kFileClosed, closedAgain + 1, 10s));
    }
    EXPECT_EQ(State(), 3);
  }
  app_.continueLive = false;
  app_.inside = nullptr;
}

// A setting made with live view paused (the orientation) while the camera is
// silent, without a time-out: it returns at once, and live view goes on once
// the camera sends frames again.
TEST_P(Qz430Silent, ASettingThatPausesLiveViewReturnsAndLiveViewGoesOn) {
  openOnAPart();
  if (HasFatalFailure()) return;
  app_.continueLive = true;
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, app_.buffer.data()), 1) << errorOf();
  ASSERT_TRUE(waitFor(kCAM_1FRAMETRANSFEREX, kCAM_NO_ERROR, 3)) << "no frames before the silence";
  Oprel_Control()->SetSilent(true);
  std::this_thread::sleep_for(300ms);
  int set = -1;
  EXPECT_TRUE(returnsWithin(
      2000ms, [&] { set = CAM_IP_SetOrientationEx(camera_, 1, static_cast<tagCAM_IP_ORIENTATION>(1), 0); },
      [] { Oprel_Control()->SetSilent(false); }))
      << "the setting waited for the camera";
  EXPECT_EQ(set, 1) << errorOf();
  const std::size_t before = count(kCAM_1FRAMETRANSFEREX, kCAM_NO_ERROR);
  Oprel_Control()->SetSilent(false);
  EXPECT_TRUE(waitFor(kCAM_1FRAMETRANSFEREX, kCAM_NO_ERROR, before + 2)) << "live view did not go on";
  EXPECT_EQ(count(kCAM_1FRAMETRANSFEREX, kCAM_LV_MOVIE_ERROR) + count(kCAM_1FRAMETRANSFEREX, kCAM_LV_MOVIE_TIMEOUT), 0u);
  EXPECT_EQ(State(), 4);
  app_.continueLive = false;
  ASSERT_EQ(CAM_LV_StopMovieEx(camera_, 1), 1);
}

// A setting during live view while the camera is silent, without a time-out:
// it waits for the capture in progress no longer than the frame's exposure
// and kNoFrameFor, then fails with live view's time-out, and live view has
// ended with that time-out when it returns. A stop from another thread while
// the setting waits returns at once, and the setting is made after it.
TEST_P(Qz430Silent, ASettingBesideASilentLiveViewFailsWithItsTimeOutAndAStopOvertakesIt) {
  openOnAPart();
  if (HasFatalFailure()) return;
  ASSERT_EQ(CAM_EXP_SetModeEx(camera_, 1, static_cast<tagCAM_EXP_MODE>(0)), 1) << errorOf();
  app_.continueLive = true;
  struct Setting {
    const char* name;
    std::function<int(CAM_HANDLE)> call;
    bool stopped;  // a stop from another thread 200 ms into the setting
  };
  const Setting cases[] = {
      {"the ISO", [](CAM_HANDLE h) { return CAM_EXP_SetIsoEx(h, 1, 200); }, false},
      {"the shutter speed (read, then written)",
       [](CAM_HANDLE h) {
         tagCAM_RATIONAL speed{1, 100};
         return CAM_EXP_SetManualShutterSpeedEx(h, 1, &speed);
       },
       false},
      {"the ISO, stopped meanwhile", [](CAM_HANDLE h) { return CAM_EXP_SetIsoEx(h, 1, 400); }, true},
  };
  const auto unsilence = [] { Oprel_Control()->SetSilent(false); };
  for (const Setting& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t timeoutsBefore = count(kCAM_1FRAMETRANSFEREX, kCAM_LV_MOVIE_TIMEOUT);
    ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, app_.buffer.data()), 1) << errorOf();
    ASSERT_TRUE(waitFor(kCAM_1FRAMETRANSFEREX, kCAM_NO_ERROR, count(kCAM_1FRAMETRANSFEREX, kCAM_NO_ERROR) + 3))
        << "no frames before the silence";
    Oprel_Control()->SetSilent(true);
    std::this_thread::sleep_for(300ms);
    int set = -1;
    tagCAM_ERROR error = kCAM_NO_ERROR;
    std::size_t timeoutsAtReturn = 0;
    auto setting = [&] {
      set = c.call(camera_);
      error = errorOf().last;
      timeoutsAtReturn = count(kCAM_1FRAMETRANSFEREX, kCAM_LV_MOVIE_TIMEOUT);
    };
    if (!c.stopped) {
      EXPECT_TRUE(returnsWithin(3000ms, setting, unsilence)) << "the setting waited for the camera";
      EXPECT_EQ(set, 0);
      EXPECT_EQ(error, kCAM_LV_MOVIE_TIMEOUT);
      EXPECT_EQ(timeoutsAtReturn, timeoutsBefore + 1) << "live view's end not reported before the setting returned";
    } else {
      std::atomic<bool> settingDone{false};
      std::thread setter([&] {
        setting();
        settingDone = true;
      });
      std::this_thread::sleep_for(200ms);
      int stopped = -1;
      EXPECT_TRUE(returnsWithin(2000ms, [&] { stopped = CAM_LV_StopMovieEx(camera_, 1); }, unsilence))
          << "the stop waited behind the setting";
      EXPECT_EQ(stopped, 1) << errorOf();
      const auto until = std::chrono::steady_clock::now() + 2s;
      while (!settingDone && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
      EXPECT_TRUE(settingDone) << "the setting waited on after the stop";
      unsilence();
      setter.join();
      EXPECT_EQ(set, 1) << error;
      EXPECT_EQ(timeoutsAtReturn, timeoutsBefore);
    }
    EXPECT_EQ(State(), 3);
    unsilence();
  }
  app_.continueLive = false;
  // The camera works again.
  const std::size_t before = count(kCAM_1FRAMETRANSFEREX, kCAM_NO_ERROR);
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, app_.buffer.data()), 1) << errorOf();
  EXPECT_TRUE(waitFor(kCAM_1FRAMETRANSFEREX, kCAM_NO_ERROR, before + 1)) << "no frame after the silence";
  ASSERT_EQ(CAM_LV_StopMovieEx(camera_, 1), 1);
}

// A still whose frame does not come, without a time-out: a setting meanwhile
// is refused at once (nothing waits behind the still), its stop returns at
// once, without a report, and the next still comes once the camera sends frames.
TEST_P(Qz430Silent, AStillsStopReturnsAndTheNextStillComes) {
  openOnAPart();
  if (HasFatalFailure()) return;
  app_.buffer.assign(std::size_t{4104} * 2174 * 3, 0);  // the QZ460's whole sensor
  Oprel_Control()->SetSilent(true);
  ASSERT_EQ(CAM_SIA_CaptureEx(camera_, 0, app_.buffer.data()), 1) << errorOf();
  std::this_thread::sleep_for(300ms);
  const auto unsilence = [] { Oprel_Control()->SetSilent(false); };
  int set = -1;
  tagCAM_ERROR error = kCAM_NO_ERROR;
  EXPECT_TRUE(returnsWithin(
      1000ms,
      [&] {
        set = CAM_EXP_SetIsoEx(camera_, 1, 200);
        error = errorOf().last;
      },
      unsilence))
      << "the setting waited for the still";
  EXPECT_EQ(set, 0);
  EXPECT_EQ(error, kCAM_API_CALLED_IN_INVALID_STATE);
  int stopped = -1;
  EXPECT_TRUE(returnsWithin(2000ms, [&] { stopped = CAM_SIA_StopEx(camera_, 1); }, unsilence))
      << "the still's stop waited for the camera";
  EXPECT_EQ(stopped, 1) << errorOf();
  EXPECT_EQ(app_.count(kCAM_SIA_CAPTUREEX), 0u);
  EXPECT_EQ(State(), 3);
  Oprel_Control()->SetSilent(false);
  ASSERT_EQ(CAM_SIA_CaptureEx(camera_, 0, app_.buffer.data()), 1) << errorOf();
  ASSERT_TRUE(app_.waitFor(kCAM_SIA_CAPTUREEX, 1, 30s));
  EXPECT_EQ(app_.last(kCAM_SIA_CAPTUREEX).error, kCAM_NO_ERROR);
}

INSTANTIATE_TEST_SUITE_P(Models, Qz430Silent, kChainModels, chainModelName);

}  // namespace
}  // namespace qz430test
