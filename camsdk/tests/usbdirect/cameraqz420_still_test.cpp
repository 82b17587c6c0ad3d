// The QZ420's still capture through the exported functions against the
// simulated QZ2USB driver: thrown-away frames, the exposure and size checks of
// a still frame, the copy, read errors and the still time-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "qz420_fixture.h"

namespace {

using namespace qz420test;
using namespace std::chrono_literals;

class Qz420StillTest : public Qz420Test {
 protected:
  void SetUp() override {
    Qz420Test::SetUp();
    ASSERT_EQ(open(), 0);
    qz2usb_log_clear();
  }
  // One capture to its callback; the callback's error, or -1 when none came.
  int capture(std::vector<uint8_t>& into, std::chrono::milliseconds most = 20s) {
    const std::size_t before = callbacks_.of(kCAM_SIA_CAPTUREEX).size();
    if (CAM_SIA_CaptureEx(camera_, 0, into.data()) != 1) return -2;
    if (!callbacks_.waitFor(kCAM_SIA_CAPTUREEX, before + 1, most)) return -1;
    return callbacks_.of(kCAM_SIA_CAPTUREEX).back().error;
  }
  std::vector<uint32_t> info() {
    std::vector<uint32_t> words(14, 0xEEEEEEEE);
    EXPECT_EQ(CAM_SIA_GetImageInformation(camera_, 1, reinterpret_cast<CAM_SIA_IMAGE_INFO*>(words.data())), 1);
    return words;
  }
  bool saw(const std::string& text) {
    const auto texts = traceTexts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  std::vector<uint8_t> still_ = std::vector<uint8_t>(1940 * 1456 * 3);
};

TEST_F(Qz420StillTest, ANewSettingThrowsThreeFramesAwayAtTheShortExposure) {
  ASSERT_EQ(CAM_SIA_SetImageSizeEx(camera_, 1, 1920, 1440), 1);
  const int64_t before = qz2usb_frames_sent(0);
  ASSERT_EQ(capture(still_), 0);
  EXPECT_EQ(qz2usb_frames_sent(0) - before, 4);
  EXPECT_EQ(camera()->State(), QZ420_STATE_IDLE);
  // 50 us for the capture, the real exposure written by the third thrown-away frame.
  const auto exposures = writes(0x8030);
  ASSERT_EQ(exposures.size(), 2u);
  EXPECT_EQ(exposures[0][0], 50u);
  const auto record = info();
  EXPECT_EQ(std::vector<uint32_t>(record.begin(), record.begin() + 8),
            (std::vector<uint32_t>{1920, 1440, 0, 6, 0, 1, exposures[1][0], 1000000}));
  EXPECT_EQ(std::vector<uint32_t>(record.begin() + 8, record.end()), std::vector<uint32_t>(6, 0));
  EXPECT_NE(*std::max_element(still_.begin(), still_.begin() + 1920 * 1440 * 3), 0);
  int32_t width = 0, height = 0;
  ASSERT_EQ(CAM_SIA_GetCaptureImageSizeEx(camera_, 1, &width, &height, nullptr, nullptr), 1);
  EXPECT_EQ(width, 1920);
  EXPECT_EQ(height, 1440);

  // Nothing changed since: the next still is the first frame.
  const int64_t again = qz2usb_frames_sent(0);
  ASSERT_EQ(capture(still_), 0);
  EXPECT_EQ(qz2usb_frames_sent(0) - again, 1);
}

TEST_F(Qz420StillTest, AFrameOffInExposureOrCutShortIsReadAgain) {
  settings("[Log]\nOutputLog=1\n");
  logkit::startCapture();
  qz2usb_skew_exposure(0, 1, 2);
  int64_t before = qz2usb_frames_sent(0);
  ASSERT_EQ(capture(still_), 0);
  EXPECT_EQ(qz2usb_frames_sent(0) - before, 2);
  EXPECT_TRUE(saw("CCameraQZ420::CheckSiaFrameHeader Header OK\n"));
  // A frame whose header is right but whose pixels stop half-way is no still.
  qz2usb_cut_frames(0, 1);
  before = qz2usb_frames_sent(0);
  ASSERT_EQ(capture(still_), 0);
  EXPECT_EQ(qz2usb_frames_sent(0) - before, 2);
  EXPECT_TRUE(saw("CCameraQZ420::CheckSiaFrameHeader NoMatch Size WxH:1920x1440 -> WxH:1920x1440\n"));
  // One microsecond off is the same exposure.
  qz2usb_skew_exposure(0, 1, 1);
  before = qz2usb_frames_sent(0);
  ASSERT_EQ(capture(still_), 0);
  EXPECT_EQ(qz2usb_frames_sent(0) - before, 1);
}

TEST_F(Qz420StillTest, AReadErrorGivesTheStillCallback101) {
  qz2usb_fail_reads(0, 1);
  EXPECT_EQ(capture(still_), kCAM_SIA_CAPTURE_ERROR);
  EXPECT_EQ(camera()->State(), QZ420_STATE_IDLE);
  qz2usb_fail_reads(0, 0);
  EXPECT_EQ(capture(still_), 0);
}

TEST_F(Qz420StillTest, ASilentCameraEndsTheCaptureWithItsTimeOut) {
  ASSERT_EQ(CAM_SetTimeoutEx(camera_, 1, 500), 1);
  qz2usb_stall(0, 1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(capture(still_), kCAM_SIA_CAPTURE_TIMEOUT);
  // The read in flight is cancelled: no wait for the link's own 30 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(camera()->State(), QZ420_STATE_IDLE);
  EXPECT_EQ(lastError(), kCAM_SIA_CAPTURE_TIMEOUT);
  qz2usb_stall(0, 0);
  EXPECT_EQ(capture(still_), 0);
}

TEST_F(Qz420StillTest, SettingsAndRefusals) {
  EXPECT_EQ(CAM_SIA_CaptureEx(camera_, 1, still_.data()), 0);
  EXPECT_EQ(lastError(), kCAM_WRONG_SYNCHRONIZED_MODE);
  EXPECT_EQ(CAM_SIA_CaptureEx(camera_, 0, nullptr), 0);
  EXPECT_EQ(lastError(), kCAM_API_INVALID_PARAM);
  EXPECT_EQ(CAM_SIA_SetImageSizeEx(camera_, 1, 1280, 960), 0);
  EXPECT_EQ(lastError(), kCAM_SIA_INVALID_IMAGE_SIZE);
  EXPECT_EQ(CAM_SIA_SetBinningModeEx(camera_, 1, static_cast<tagCAM_SIA_BINNING_MODE>(2)), 0);
  EXPECT_EQ(lastError(), kCAM_SIA_INVALID_BINNING_MODE);
  EXPECT_EQ(CAM_SIA_SetCCDImageTypeEx(camera_, 1, static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(2)), 0);
  EXPECT_EQ(lastError(), kCAM_SIA_INVALID_CCD_IMAGE_TYPE);
  // The stored binning and the current region: nothing to do, nothing thrown away next time.
  ASSERT_EQ(CAM_SIA_SetBinningModeEx(camera_, 1, static_cast<tagCAM_SIA_BINNING_MODE>(0)), 1);
  ASSERT_EQ(CAM_SIA_SetROI(camera_, 1, nullptr), 1);
  const int64_t before = qz2usb_frames_sent(0);
  ASSERT_EQ(capture(still_), 0);
  EXPECT_EQ(qz2usb_frames_sent(0) - before, 1);
  // A region: the still is that window.
  const tagCAM_RECTANGLE_EX region{100, 100, 739, 579};
  ASSERT_EQ(CAM_SIA_SetROI(camera_, 1, &region), 1);
  int32_t width = 0, height = 0;
  ASSERT_EQ(CAM_SIA_GetCaptureImageSizeEx(camera_, 1, &width, &height, nullptr, nullptr), 1);
  EXPECT_EQ(std::make_pair(width, height), std::make_pair(640, 480));
  ASSERT_EQ(capture(still_), 0);
  EXPECT_EQ(info()[0], 640u);
  // Live view: no still.
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, buffer_.data()), 1);
  EXPECT_EQ(CAM_SIA_CaptureEx(camera_, 0, still_.data()), 0);
  EXPECT_EQ(lastError(), kCAM_API_CALLED_IN_INVALID_STATE);
  ASSERT_EQ(CAM_LV_StopMovieEx(camera_, 1), 1);
}

TEST_F(Qz420StillTest, ARawStillIsTheWholeSensor) {
  ASSERT_EQ(CAM_SIA_SetCCDImageTypeEx(camera_, 1, static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(1)), 1);
  int32_t width = 0, height = 0;
  ASSERT_EQ(CAM_SIA_GetCaptureImageSizeEx(camera_, 1, &width, &height, nullptr, nullptr), 1);
  EXPECT_EQ(std::make_pair(width, height), std::make_pair(1940, 1456));
  ASSERT_EQ(capture(still_), 0);
  const auto record = info();
  EXPECT_EQ(std::vector<uint32_t>(record.begin(), record.begin() + 2), (std::vector<uint32_t>{1940, 1456}));
  const auto* samples = reinterpret_cast<const uint16_t*>(still_.data());
  EXPECT_LE(*std::max_element(samples, samples + 1940 * 1456), 4095);
  EXPECT_GT(*std::max_element(samples, samples + 1940 * 1456), 0);
}

}  // namespace

namespace {

// The recording settings, kept in the recording region controller.
TEST_F(Qz420StillTest, RecordingSizeBinningAndRegion) {
  EXPECT_EQ(CAM_REC_SetImageSizeEx(camera_, 1, 1280, 960), 0);
  EXPECT_EQ(lastError(), kCAM_REC_INVALID_IMAGE_SIZE);
  ASSERT_EQ(CAM_REC_SetImageSizeEx(camera_, 1, 960, 720), 1);
  int32_t width = 0, height = 0;
  ASSERT_EQ(CAM_REC_GetImageSizeEx(camera_, 1, &width, &height), 1);
  EXPECT_EQ(std::make_pair(width, height), std::make_pair(960, 720));
  EXPECT_EQ(CAM_REC_SetBinningModeEx(camera_, 1, static_cast<tagCAM_REC_BINNING_MODE>(2)), 0);
  EXPECT_EQ(lastError(), kCAM_REC_INVALID_BINNING_MODE);
  ASSERT_EQ(CAM_REC_SetBinningModeEx(camera_, 1, static_cast<tagCAM_REC_BINNING_MODE>(1)), 1);
  tagCAM_REC_BINNING_MODE mode{};
  ASSERT_EQ(CAM_REC_GetBinningModeEx(camera_, 1, &mode), 1);
  EXPECT_EQ(mode, 1);
  ASSERT_EQ(CAM_REC_SetImageSizeEx(camera_, 1, 1920, 1440), 1);
  ASSERT_EQ(CAM_REC_SetBinningModeEx(camera_, 1, static_cast<tagCAM_REC_BINNING_MODE>(0)), 1);
  const tagCAM_RECTANGLE_EX region{100, 100, 739, 579};
  ASSERT_EQ(CAM_REC_SetROI(camera_, 1, &region), 1);
  tagCAM_RECTANGLE_EX back{};
  ASSERT_EQ(CAM_REC_GetROI(camera_, 1, &back), 1);
  EXPECT_EQ(std::vector<int32_t>({back.left, back.top, back.right, back.bottom}),
            std::vector<int32_t>({100, 100, 739, 579}));
  const tagCAM_RECTANGLE_EX outside{0, 0, 1920, 10};
  EXPECT_EQ(CAM_REC_SetROI(camera_, 1, &outside), 0);
  EXPECT_EQ(lastError(), kCAM_ROI_INVALID_PARAMETER);
  ASSERT_EQ(CAM_REC_SetROI(camera_, 1, nullptr), 1);
  ASSERT_EQ(CAM_REC_GetROI(camera_, 1, &back), 1);
  EXPECT_EQ(back.right, 0);
  EXPECT_EQ(CAM_REC_GetImageSizeEx(camera_, 1, nullptr, &height), 0);
  EXPECT_EQ(lastError(), kCAM_API_INVALID_PARAM);
}

}  // namespace
