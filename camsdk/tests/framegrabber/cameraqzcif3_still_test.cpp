// Still captures of the QZ640 over the simulated CIF3 board, through the
// exported CAM_* functions: single 8-bit stills, raw development into 48-bit
// colour, raw output, accumulation, the settings, the stop, the time-out,
// the work buffers and the progress.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "entry/cameraregistry.h"
#include "cif3still.h"
#include "qelpixbase/testing.h"
#include "sdktest.h"

using namespace std::chrono_literals;
using cif3test::CountingBoard;
using cif3test::StillApp;
using cif3test::TestQZ640;

namespace {

constexpr size_t kGuard = 4096;
constexpr uint8_t kFill = 0xCD;

class QZ640Still : public cif3test::StillFixture<TestQZ640, CountingBoard> {
 protected:
  void TearDown() override {
    StillFixture::TearDown();
    QelPixbaseTest_ClearPoolFailures();
  }

  // An application buffer of `bytes` with a guard behind it.
  static std::vector<uint8_t> buffer(size_t bytes) { return std::vector<uint8_t>(bytes + kGuard, kFill); }
  static bool guardIntact(const std::vector<uint8_t>& b) {
    return std::all_of(b.end() - kGuard, b.end(), [](uint8_t v) { return v == kFill; });
  }
  // Share of the image bytes the still wrote (a drawn frame leaves few fill bytes).
  static double written(const std::vector<uint8_t>& b) {
    const auto n = static_cast<size_t>(std::count(b.begin(), b.end() - kGuard, kFill));
    return 1.0 - static_cast<double>(n) / static_cast<double>(b.size() - kGuard);
  }
  // One capture to its report: kind and error, or -1 when none came.
  std::pair<int64_t, int> capture(CAM_HANDLE h, std::vector<uint8_t>& b) {
    const size_t before = app_.count(kCAM_SIA_CAPTUREEX);
    if (CAM_SIA_CaptureEx(h, 0, b.data()) != 1) return {-1, lastError(h)};
    if (!app_.waitFor(kCAM_SIA_CAPTUREEX, before + 1)) return {-1, 0};
    const auto r = app_.stills().back();
    return {static_cast<int64_t>(r.kind), r.error};
  }
  static std::pair<int32_t, int32_t> captureSize(CAM_HANDLE h) {
    int32_t w = 0, hh = 0;
    CAM_SIA_GetCaptureImageSizeEx(h, 1, &w, &hh, nullptr, nullptr);
    return {w, hh};
  }
};

}  // namespace

TEST_F(QZ640Still, AnEightBitStillFillsA24BitImageOfTheStillSize) {
  CAM_HANDLE h = idle();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(CAM_SIA_SetImageSizeAndMode(h, 1, 1600, 1200, tagCAM_SIA_SHIFT_MODE{}), 1) << error(h);
  EXPECT_EQ(captureSize(h), std::make_pair(1600, 1200));
  auto image = buffer(1600 * 1200 * 3);
  EXPECT_EQ(CAM_SIA_CaptureEx(h, 1, image.data()), 0);
  EXPECT_EQ(lastError(h), kCAM_WRONG_SYNCHRONIZED_MODE);
  EXPECT_EQ(capture(h, image), std::make_pair(int64_t{kCAM_SIA_NORMALCAPTURE}, 0));
  EXPECT_GT(written(image), 0.9);
  EXPECT_TRUE(guardIntact(image));
  EXPECT_EQ(model(h)->CurrentState(), ID_CAMSTT_IDLE);
  EXPECT_EQ(board().Count(16), 1u);
  EXPECT_EQ(board().Count(21), 1u);  // the end of the frame transfer
}

TEST_F(QZ640Still, TwoBytesAChannelDevelopsTheRawFrameInto48BitColour) {
  CAM_HANDLE h = idle();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(CAM_SIA_SetBytesAChannelEx(h, 1, 2), 1) << error(h);
  EXPECT_EQ(captureSize(h), std::make_pair(1600, 1200));
  auto image = buffer(1600 * 1200 * 6);
  EXPECT_EQ(capture(h, image), std::make_pair(int64_t{kCAM_SIA_NORMALCAPTURE}, 0));
  EXPECT_GT(written(image), 0.5);
  EXPECT_TRUE(guardIntact(image));
}

TEST_F(QZ640Still, ARawCCDImageTypeCopiesTheSensorDataUnchanged) {
  CAM_HANDLE h = idle();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(CAM_SIA_SetCCDImageTypeEx(h, 1, static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(1)), 1) << error(h);
  ASSERT_EQ(captureSize(h), std::make_pair(1688, 1248));
  auto image = buffer(1688 * 1248 * 2);
  EXPECT_EQ(capture(h, image), std::make_pair(int64_t{kCAM_SIA_NORMALCAPTURE}, 0));
  EXPECT_TRUE(guardIntact(image));
  // The head's 16-bit samples as sent (8-bit values times 4), neither developed nor scaled.
  std::vector<uint16_t> samples(1688 * 1248);
  std::memcpy(samples.data(), image.data(), samples.size() * 2);
  EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](uint16_t v) { return v % 4 == 0 && v <= 1020; }));
  EXPECT_GT(std::count_if(samples.begin(), samples.end(), [](uint16_t v) { return v != 0; }), 1000);
}

TEST_F(QZ640Still, AccumulationExposesAgainAndReportsOnce) {
  CAM_HANDLE h = idle();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(CAM_SIA_SetAccumulateModeEx(h, 1, static_cast<tagCAM_SIA_ACCUMULATE_MODE>(1)), 1) << error(h);
  ASSERT_EQ(CAM_SIA_SetAccumulateTimesEx(h, 1, 3), 1) << error(h);
  board().Clear();
  auto image = buffer(1600 * 1200 * 3);
  EXPECT_EQ(capture(h, image), std::make_pair(int64_t{kCAM_SIA_NORMALCAPTURE}, 0));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(app_.count(kCAM_SIA_CAPTUREEX), 1u);
  EXPECT_EQ(board().Count(16), 3u);  // the start and two more exposures
  int32_t percent = 0, done = 0, total = 0;
  ASSERT_EQ(CAM_SIA_GetCaptureProgressEx(h, 1, &percent, &done, &total), 1);
  EXPECT_EQ(done, 3);
  EXPECT_EQ(total, 3);
  EXPECT_EQ(percent, 100);
}

TEST_F(QZ640Still, SettingsRefuseAShiftModeWhileBinningAndFillOnlyTheOutputsGiven) {
  CAM_HANDLE h = idle();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(CAM_SIA_SetBinningModeEx(h, 1, kCAM_SIA_BINNING_2x2), 1) << error(h);
  EXPECT_EQ(CAM_SIA_SetImageSizeAndMode(h, 1, 2400, 1800, static_cast<tagCAM_SIA_SHIFT_MODE>(1)), 0);
  EXPECT_EQ(lastError(h), 93);
  EXPECT_EQ(CAM_SIA_SetImageSizeAndMode(h, 1, 2400, 1800, tagCAM_SIA_SHIFT_MODE{}), 0);
  EXPECT_EQ(lastError(h), kCAM_SIA_INVALID_IMAGE_SIZE);
  int32_t width = 0, height = -1;
  tagCAM_SIA_SHIFT_MODE mode = static_cast<tagCAM_SIA_SHIFT_MODE>(7);
  ASSERT_EQ(CAM_SIA_GetImageSizeAndMode(h, 1, &width, nullptr, nullptr), 1);
  EXPECT_EQ(width, 1600);
  ASSERT_EQ(CAM_SIA_GetImageSizeAndMode(h, 1, nullptr, &height, &mode), 1);
  EXPECT_EQ(height, 1200);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(CAM_SIA_GetImageSizeAndMode(h, 0, &width, &height, &mode), 0);
  EXPECT_EQ(lastError(h), kCAM_WRONG_SYNCHRONIZED_MODE);
}

TEST_F(QZ640Still, WithoutATimeOutAnUnansweredExposureWaitsForTheStopWhichNeverCallsBack) {
  CAM_HANDLE h = idle();
  ASSERT_NE(h, nullptr);
  board().swallowExposure = true;
  board().Clear();
  auto image = buffer(1600 * 1200 * 3);
  ASSERT_EQ(CAM_SIA_CaptureEx(h, 0, image.data()), 1) << error(h);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(model(h)->CurrentState(), ID_CAMSTT_CAPTURE);
  // Progress while capturing stays below 100 and never goes back.
  int32_t previous = 0;
  for (int i = 0; i < 5; ++i) {
    int32_t percent = -1;
    ASSERT_EQ(CAM_SIA_GetCaptureProgressEx(h, 1, &percent, nullptr, nullptr), 1);
    EXPECT_LE(percent, 99);
    EXPECT_GE(percent, previous);
    previous = percent;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(CAM_SIA_StopEx(h, 0), 0);
  EXPECT_EQ(lastError(h), kCAM_WRONG_SYNCHRONIZED_MODE);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(CAM_SIA_StopEx(h, 1), 1) << error(h);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 100ms);
  EXPECT_EQ(board().Count(17), 1u);
  EXPECT_EQ(board().Count(61), 0u);
  EXPECT_EQ(model(h)->CurrentState(), ID_CAMSTT_IDLE);
  int32_t percent = 0;
  ASSERT_EQ(CAM_SIA_GetCaptureProgressEx(h, 1, &percent, nullptr, nullptr), 1);
  EXPECT_EQ(percent, 100);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(app_.count(kCAM_SIA_CAPTUREEX), 0u);
  EXPECT_EQ(CAM_SIA_StopEx(h, 1), 0);
  EXPECT_EQ(lastError(h), kCAM_API_CALLED_IN_INVALID_STATE);
}

TEST_F(QZ640Still, AnUnreadableFrameHeaderWithoutATimeOutEndsTheCaptureAtOnce) {
  CAM_HANDLE h = idle();
  ASSERT_NE(h, nullptr);
  board().spoilHeader = true;
  auto image = buffer(1600 * 1200 * 3);
  EXPECT_EQ(capture(h, image), std::make_pair(int64_t{kCAM_SIA_NORMALCAPTURE}, 177));
  EXPECT_EQ(model(h)->CurrentState(), ID_CAMSTT_IDLE);
  EXPECT_EQ(board().Count(17), 1u);  // the abort stops the head
  board().spoilHeader = false;
  EXPECT_EQ(capture(h, image), std::make_pair(int64_t{kCAM_SIA_NORMALCAPTURE}, 0));
}

TEST_F(QZ640Still, ATimeOutEndsAnUnansweredCaptureWithItsReport) {
  CAM_HANDLE h = idle();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(CAM_SetTimeoutEx(h, 1, 300), 1);
  board().swallowExposure = true;
  auto image = buffer(1600 * 1200 * 3);
  EXPECT_EQ(capture(h, image), std::make_pair(int64_t{kCAM_SIA_NORMALCAPTURE}, int{kCAM_SIA_CAPTURE_TIMEOUT}));
  EXPECT_EQ(model(h)->CurrentState(), ID_CAMSTT_IDLE);
}

TEST_F(QZ640Still, AWorkBufferRefusedClearsTheBuffersOfTheSameCall) {
  CAM_HANDLE h = idle(1);
  ASSERT_NE(h, nullptr);
  ASSERT_NE(model(h)->WorkBufferPool(), nullptr);
  std::vector<uint8_t> first(4096), second(4096);
  uint64_t sizes[2] = {first.size(), second.size()};
  void* refused[2] = {first.data(), nullptr};
  EXPECT_EQ(CAM_SIA_AttachWorkBuffer(h, 1, 2, sizes, refused), 0);
  EXPECT_EQ(lastError(h), 181);
  QelPixbaseTestPoolState state{};
  ASSERT_EQ(QelPixbaseTest_PoolState(model(h)->WorkBufferPool(), &state), 1);
  EXPECT_EQ(state.blocks, 0u);
  void* both[2] = {first.data(), second.data()};
  EXPECT_EQ(CAM_SIA_AttachWorkBuffer(h, 1, 0, sizes, both), 0);
  EXPECT_EQ(lastError(h), kCAM_API_INVALID_PARAM);
  ASSERT_EQ(CAM_SIA_AttachWorkBuffer(h, 1, 2, sizes, both), 1) << error(h);
  ASSERT_EQ(QelPixbaseTest_PoolState(model(h)->WorkBufferPool(), &state), 1);
  EXPECT_EQ(state.blocks, 2u);
  EXPECT_EQ(state.committed, 1);
  ASSERT_EQ(CAM_SIA_DetachWorkBuffer(h, 1), 1) << error(h);
  ASSERT_EQ(QelPixbaseTest_PoolState(model(h)->WorkBufferPool(), &state), 1);
  EXPECT_EQ(state.blocks, 0u);
  EXPECT_EQ(state.committed, 0);
}

TEST_F(QZ640Still, ACameraWithoutAWorkBufferPoolRefusesWorkBuffers) {
  CAM_HANDLE h = idle();
  ASSERT_NE(h, nullptr);
  std::vector<uint8_t> first(64);
  uint64_t sizes[1] = {first.size()};
  void* buffers[1] = {first.data()};
  EXPECT_EQ(CAM_SIA_AttachWorkBuffer(h, 1, 1, sizes, buffers), 0);
  EXPECT_EQ(lastError(h), 181);
  EXPECT_EQ(CAM_SIA_DetachWorkBuffer(h, 1), 0);
  EXPECT_EQ(lastError(h), 182);
}

TEST(CIF3StillProgress, TheClockPercentageOfACapture) {
  struct Case {
    uint32_t elapsed;
    long expected;
    bool capturing;
    long percent;
  };
  const Case cases[] = {
      {1000, 2000, true, 50}, {1990, 2000, true, 99},  {5000, 2000, true, 99}, {0, 2000, true, 0},
      {1000, 2000, false, 100}, {0, 2000, false, 0},   {1000, 0, true, 0},     {1000, 0, false, 100},
      {0, 0, false, 0},         {9, 2000, true, 0},    {10, 2000, true, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CCameraQZCIF3::SIAClockProgress(c.elapsed, c.expected, c.capturing), c.percent)
        << c.elapsed << "/" << c.expected << (c.capturing ? " capturing" : " ended");
}

TEST(CIF3StillProgress, TheExpectedTimeAfterSomeOfTheImages) {
  EXPECT_EQ(CCameraQZCIF3::CorrectedCaptureTime(1500, 1, 4), 6000);
  EXPECT_EQ(CCameraQZCIF3::CorrectedCaptureTime(3000, 2, 4), 6000);
  EXPECT_EQ(CCameraQZCIF3::CorrectedCaptureTime(1000, 3, 4), 1333);
  EXPECT_EQ(CCameraQZCIF3::CorrectedCaptureTime(700, 1, 1), 700);
}

TEST_F(QZ640Still, TheCallbackMayContinueOrStartTheNextStill) {
  CAM_HANDLE h = idle();
  ASSERT_NE(h, nullptr);
  auto image = buffer(1600 * 1200 * 3);
  std::atomic<int> continued{-1}, continueError{-1}, restarted{-1};
  app_.onStill([&](const cif3test::StillReport&) {
    if (restarted != -1) return;
    // Only a pre-capture image waits for a continue.
    continued = CAM_SIA_ContinueCaptureEx(h, 0, image.data());
    continueError = lastError(h);
    restarted = CAM_SIA_CaptureEx(h, 0, image.data());
  });
  ASSERT_EQ(CAM_SIA_CaptureEx(h, 0, image.data()), 1) << error(h);
  ASSERT_TRUE(app_.waitFor(kCAM_SIA_CAPTUREEX, 2));
  EXPECT_EQ(continued.load(), 0);
  EXPECT_EQ(continueError.load(), kCAM_API_CALLED_IN_INVALID_STATE);
  EXPECT_EQ(restarted.load(), 1);
  for (const auto& r : app_.stills()) EXPECT_EQ(r.error, 0);
  EXPECT_EQ(board().Count(16), 2u);
}

TEST_F(QZ640Still, EachRandomTriggerFrameIsReportedAndTheCaptureWaitsForTheNext) {
  CAM_HANDLE h = idle();
  ASSERT_NE(h, nullptr);
  auto image = buffer(1600 * 1200 * 3);
  ASSERT_EQ(CAM_SIA_StartRandomTriggerCapture(h, 0, image.data()), 1) << error(h);
  for (int n = 1; n <= 2; ++n) {
    // The head's trigger input: one exposure.
    ASSERT_EQ(board().CCameraBoardQZSimulator::InstructCamera(static_cast<tagE_INSID>(16)), MAL_OK);
    ASSERT_TRUE(app_.waitFor(kCAM_SIA_CAPTUREEX, static_cast<size_t>(n)));
    const auto report = app_.stills().back();
    EXPECT_EQ(report.kind, uint64_t{kCAM_SIA_RANDOM_TRIGGER});
    EXPECT_EQ(report.error, 0);
    EXPECT_EQ(model(h)->CurrentState(), CCameraQZCIF3::kRandomTriggerState);
    EXPECT_GT(written(image), 0.9);
    ASSERT_EQ(CAM_SIA_ContinueRandomTriggerCapture(h, 0, image.data()), 1) << error(h);
  }
  ASSERT_EQ(CAM_SIA_StopRandomTriggerCapture(h, 1), 1) << error(h);
  EXPECT_EQ(model(h)->CurrentState(), ID_CAMSTT_IDLE);
}
