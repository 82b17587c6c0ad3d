// Pixel-shift stills of the QZ640 against a scripted CIF3 head (the
// simulated board refuses the shift step): the groups and their shift steps,
// the development of the series, raw shift frames placed one after the
// other, accumulation of series and a stop during the series' development.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "cif3shifthead.h"
#include "cif3still.h"
#include "entry/cameraregistry.h"
#include "sdktest.h"

using namespace std::chrono_literals;
using cif3test::StillApp;
using cif3test::TestQZ640;

namespace {

// Raw shift frames of 340 x 256 16-bit samples (170 words a line).
constexpr long kWords = 170, kLines = 256;
constexpr long kPixelBytes = kWords * kLines * 4;
constexpr long kPacket = kPixelBytes + 4096 + 8192;

// The QZ640's shift frames in these tests.
using ScriptedHead = cif3test::ScriptedHead<kWords, kLines>;

// A QZ640 whose raw shift frames are small, and whose raw shift output holds
// `rawFrames` of them.
class SmallShiftQZ640 final : public TestQZ640 {
 public:
  using TestQZ640::TestQZ640;
  void GetSIATransData(tagE_IMAGETYPE type, long* width, long* lines, long* packet, long* count) override {
    if (type != 31) return TestQZ640::GetSIATransData(type, width, lines, packet, count);
    *width = kWords;
    *lines = kLines;
    *packet = kPacket;
    *count = 1;
  }
  int DetermineSIADestinationSizeForCopy(long* width, long* height) override {
    if (m_kSIACCDImageType != 8) return TestQZ640::DetermineSIADestinationSizeForCopy(width, height);
    *width = kWords * 2;
    *height = kLines * rawFrames;
    return 1;
  }
  long rawFrames = 4;
};

class QZ640Shift : public cif3test::StillFixture<SmallShiftQZ640, ScriptedHead> {
 protected:
  ScriptedHead& head() { return board(); }
};

TEST_F(QZ640Shift, ModeThreeStartsFourGroupsWithRisingStepsAndDevelopsOnce) {
  CAM_HANDLE h = idle();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(CAM_SIA_SetImageSizeAndMode(h, 1, 2400, 1800, static_cast<tagCAM_SIA_SHIFT_MODE>(3)), 1) << error(h);
  std::vector<uint8_t> image(2400 * 1800 * 3 + 4096, 0xCD);
  ASSERT_EQ(CAM_SIA_CaptureEx(h, 0, image.data()), 1) << error(h);
  ASSERT_TRUE(app_.waitFor(kCAM_SIA_CAPTUREEX, 1, 120s));
  const auto reports = app_.stills();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].kind, kCAM_SIA_NORMALCAPTURE);
  EXPECT_EQ(reports[0].error, 0);
  EXPECT_EQ(head().FramesSent(), 36);
  EXPECT_EQ(head().Count(60), 4u);
  EXPECT_EQ(head().Steps(), (std::vector<uint16_t>{2, 3, 4, 5}));
  EXPECT_EQ(head().Count(21), 36u);
  EXPECT_EQ(head().Count(61), 1u);
  EXPECT_EQ(model(h)->CurrentState(), ID_CAMSTT_IDLE);
  EXPECT_GT(std::count_if(image.begin(), image.end() - 4096, [](uint8_t v) { return v != 0xCD; }), 1000);
  EXPECT_TRUE(std::all_of(image.end() - 4096, image.end(), [](uint8_t v) { return v == 0xCD; }));
  int32_t percent = 0;
  ASSERT_EQ(CAM_SIA_GetCaptureProgressEx(h, 1, &percent, nullptr, nullptr), 1);
  EXPECT_EQ(percent, 100);
}

TEST_F(QZ640Shift, RawShiftFramesAreCopiedOneAfterTheOtherAndNotDeveloped) {
  CAM_HANDLE h = idle();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(CAM_SIA_SetImageSizeAndMode(h, 1, 1600, 1200, static_cast<tagCAM_SIA_SHIFT_MODE>(2)), 1) << error(h);
  model(h)->SetRawCCDImageType(8);
  head().framesPerGroup = 4;
  int32_t w = 0, hh = 0;
  ASSERT_EQ(CAM_SIA_GetCaptureImageSizeEx(h, 1, &w, &hh, nullptr, nullptr), 1);
  ASSERT_EQ(w, kWords * 2);
  ASSERT_EQ(hh, kLines * 4);
  std::vector<uint16_t> image(static_cast<size_t>(kPixelBytes / 2) * 4 + 2048, 0xCDCD);
  ASSERT_EQ(CAM_SIA_CaptureEx(h, 0, image.data()), 1) << error(h);
  ASSERT_TRUE(app_.waitFor(kCAM_SIA_CAPTUREEX, 1));
  EXPECT_EQ(app_.stills().back().error, 0);
  EXPECT_EQ(head().Steps(), std::vector<uint16_t>{1});
  for (long n = 0; n < 4; ++n) {
    const size_t base = static_cast<size_t>(n) * (kPixelBytes / 2);
    bool same = true;
    for (size_t i = 0; i < static_cast<size_t>(kPixelBytes / 2) && same; ++i)
      same = image[base + i] == ScriptedHead::Sample(n, i);
    EXPECT_TRUE(same) << "frame " << n;
  }
  EXPECT_TRUE(std::all_of(image.end() - 2048, image.end(), [](uint16_t v) { return v == 0xCDCD; }));
}

TEST_F(QZ640Shift, ARawShiftFramePastTheImageFailsTheCapture) {
  CAM_HANDLE h = idle();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(CAM_SIA_SetImageSizeAndMode(h, 1, 1600, 1200, static_cast<tagCAM_SIA_SHIFT_MODE>(2)), 1) << error(h);
  model(h)->SetRawCCDImageType(8);
  model(h)->rawFrames = 3;  // room for three of the four frames
  head().framesPerGroup = 4;
  std::vector<uint16_t> image(static_cast<size_t>(kPixelBytes / 2) * 3 + 2048, 0xCDCD);
  ASSERT_EQ(CAM_SIA_CaptureEx(h, 0, image.data()), 1) << error(h);
  ASSERT_TRUE(app_.waitFor(kCAM_SIA_CAPTUREEX, 1));
  EXPECT_EQ(app_.stills().back().kind, kCAM_SIA_NORMALCAPTURE);
  EXPECT_EQ(app_.stills().back().error, kCAM_SIA_CAPTURE_ERROR);
  EXPECT_TRUE(std::all_of(image.end() - 2048, image.end(), [](uint16_t v) { return v == 0xCDCD; }));
  EXPECT_EQ(model(h)->CurrentState(), ID_CAMSTT_IDLE);
  EXPECT_EQ(head().Count(61), 1u);  // the abort stops the head
}

TEST_F(QZ640Shift, AccumulatedSeriesCorrectTheExpectedTimeAfterTheFirst) {
  CAM_HANDLE h = idle();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(CAM_SIA_SetImageSizeAndMode(h, 1, 1600, 1200, static_cast<tagCAM_SIA_SHIFT_MODE>(2)), 1) << error(h);
  ASSERT_EQ(CAM_SIA_SetAccumulateModeEx(h, 1, static_cast<tagCAM_SIA_ACCUMULATE_MODE>(1)), 1) << error(h);
  ASSERT_EQ(CAM_SIA_SetAccumulateTimesEx(h, 1, 4), 1) << error(h);
  head().framesPerGroup = 4;
  std::mutex m;
  std::vector<std::pair<long, std::chrono::steady_clock::duration>> seen;  // expected time at each series start
  const auto started = std::chrono::steady_clock::now();
  auto* camera = model(h);
  head().onGroup = [&] {
    std::lock_guard l(m);
    seen.emplace_back(camera->ExpectedCaptureTime(), std::chrono::steady_clock::now() - started);
  };
  std::vector<uint8_t> image(1600 * 1200 * 3 + 4096, 0xCD);
  ASSERT_EQ(CAM_SIA_CaptureEx(h, 0, image.data()), 1) << error(h);
  ASSERT_TRUE(app_.waitFor(kCAM_SIA_CAPTUREEX, 1, 60s));
  EXPECT_EQ(app_.stills().back().error, 0);
  EXPECT_EQ(app_.count(kCAM_SIA_CAPTUREEX), 1u);
  EXPECT_EQ(head().Count(60), 4u);
  std::lock_guard l(m);
  ASSERT_EQ(seen.size(), 4u);
  // Set before the second series starts: the first series' time, four times over.
  const long expected = seen[1].first;
  const auto upTo = std::chrono::duration_cast<std::chrono::milliseconds>(seen[1].second).count();
  EXPECT_EQ(expected % 4, 0);
  EXPECT_GE(expected, 0);
  EXPECT_LE(expected, 4 * upTo + 4);
}

TEST_F(QZ640Shift, AStopDuringTheSeriesDevelopmentSendsNoReport) {
  CAM_HANDLE h = idle();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(CAM_SIA_SetImageSizeAndMode(h, 1, 2400, 1800, static_cast<tagCAM_SIA_SHIFT_MODE>(1)), 1) << error(h);
  std::atomic<int> stopped{-1};
  std::mutex stopperLock;  // the head's thread starts the stopper, this one joins it
  std::thread stopper;
  head().beforeDelivery = [&](long n) {
    // The application stops as the last frame comes in: before it, or while the series develops.
    std::lock_guard l(stopperLock);
    if (n == 9) stopper = std::thread([&] { stopped = CAM_SIA_StopEx(h, 1); });
  };
  std::vector<uint8_t> image(2400 * 1800 * 3 + 4096, 0xCD);
  ASSERT_EQ(CAM_SIA_CaptureEx(h, 0, image.data()), 1) << error(h);
  const auto limit = std::chrono::steady_clock::now() + 30s;
  while (stopped == -1 && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(10ms);
  std::thread started;
  {
    std::lock_guard l(stopperLock);
    started = std::move(stopper);
  }
  if (started.joinable()) started.join();
  EXPECT_EQ(stopped.load(), 1) << error(h);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(app_.count(kCAM_SIA_CAPTUREEX), 0u);
  EXPECT_EQ(model(h)->CurrentState(), ID_CAMSTT_IDLE);
  EXPECT_GE(head().Count(61), 1u);
}

}  // namespace
