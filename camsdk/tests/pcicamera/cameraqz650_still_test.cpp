// The PCI camera's still capture through the exported functions over the
// Korvel64 stand-in: the still settings and their refusals, single,
// accumulated and raw stills with their image information, the stop and the
// time-out of a still, and calls from inside the still callback.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "pcicamera/qz650_fixture.h"

namespace {

using namespace qz650test;

class Qz650Still : public Qz650Test {
 protected:
  // Room for a 1920 x 1200 BGR still (larger than a 1936 x 1226 raw frame), and a sentinel behind.
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(1920u * 1200u * 3u + 64u, 0xA5);
  void* still() { return buffer_.data(); }
  bool untouchedFrom(std::size_t at) const {
    for (std::size_t i = at; i < at + 64 && i < buffer_.size(); ++i)
      if (buffer_[i] != 0xA5) return false;
    return true;
  }
  // A still taken and reported; the report's error.
  int capture(std::size_t nth = 1) {
    EXPECT_EQ(CAM_SIA_CaptureEx(camera_, 0, still()), 1);
    if (!callbacks_.waitFor(kCAM_SIA_CAPTUREEX, nth)) return -1;
    return callbacks_.of(kCAM_SIA_CAPTUREEX).at(nth - 1).error;
  }
  std::size_t stillStarts() const {
    std::size_t n = 0;
    for (uint64_t c : commands()) n += c == ID_QZ650_CMD_STL_START ? 1 : 0;
    return n;
  }
  uint32_t info(std::size_t at) {
    std::vector<uint8_t> record(56);
    EXPECT_EQ(CAM_SIA_GetImageInformation(camera_, 1, reinterpret_cast<CAM_SIA_IMAGE_INFO*>(record.data())), 1);
    return U32(reinterpret_cast<uint64_t>(record.data()), at);
  }
};

TEST_F(Qz650Still, SettingsAndTheirRefusals) {
  ctl_->PresentBoard(0, board());
  start();
  using Mode = tagCAM_SIA_SHIFT_MODE;
  const struct {
    int32_t width, height, mode, error;
  } sizes[] = {{1920, 1200, 1, 92}, {5760, 3600, 0, 92}, {1280, 1024, 0, 92}, {1920, 1200, 4, 92},
               {960, 600, 2, 0},    {2880, 1800, 3, 0},  {1920, 1200, 0, 0}};
  for (const auto& s : sizes) {
    EXPECT_EQ(CAM_SIA_SetImageSizeAndMode(camera_, 1, s.width, s.height, static_cast<Mode>(s.mode)), s.error == 0)
        << s.width << "x" << s.height << " mode " << s.mode;
    if (s.error != 0) {
      EXPECT_EQ(lastError(), s.error);
    }
  }
  // Binning only for single stills, either way round.
  ASSERT_EQ(CAM_SIA_SetBinningModeEx(camera_, 1, static_cast<tagCAM_SIA_BINNING_MODE>(1)), 1);
  EXPECT_EQ(CAM_SIA_SetImageSizeAndMode(camera_, 1, 1920, 1200, static_cast<Mode>(2)), 0);
  EXPECT_EQ(lastError(), 93);
  ASSERT_EQ(CAM_SIA_SetBinningModeEx(camera_, 1, static_cast<tagCAM_SIA_BINNING_MODE>(0)), 1);
  ASSERT_EQ(CAM_SIA_SetImageSizeAndMode(camera_, 1, 2880, 1800, static_cast<Mode>(3)), 1);
  EXPECT_EQ(CAM_SIA_SetBinningModeEx(camera_, 1, static_cast<tagCAM_SIA_BINNING_MODE>(1)), 0);
  EXPECT_EQ(lastError(), 95);
  EXPECT_EQ(CAM_SIA_SetBinningModeEx(camera_, 1, static_cast<tagCAM_SIA_BINNING_MODE>(2)), 0);
  EXPECT_EQ(lastError(), 94);
  // Delivered sizes: 36 raw frames one below the other; the still region's size for developed stills.
  ASSERT_EQ(CAM_SIA_SetCCDImageTypeEx(camera_, 1, static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(8)), 1);
  int32_t w = 0, h = 0, u = 0, v = 0;
  ASSERT_EQ(CAM_SIA_GetCaptureImageSizeEx(camera_, 1, &w, &h, &u, &v), 1);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(1936, 44136));
  ASSERT_EQ(CAM_SIA_SetCCDImageTypeEx(camera_, 1, static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(0)), 1);
  ASSERT_EQ(CAM_SIA_SetImageSizeAndMode(camera_, 1, 1920, 1200, static_cast<Mode>(0)), 1);
  const tagCAM_RECTANGLE_EX roi{10, 20, 109, 219};
  ASSERT_EQ(CAM_SIA_SetROI(camera_, 1, &roi), 1);
  ASSERT_EQ(CAM_SIA_GetCaptureImageSizeEx(camera_, 1, &w, &h, &u, &v), 1);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(100, 200));
  ASSERT_EQ(CAM_SIA_SetROI(camera_, 1, nullptr), 1);
  // Ranges.
  EXPECT_EQ(CAM_SIA_SetCCDImageTypeEx(camera_, 1, static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(2)), 0);
  EXPECT_EQ(lastError(), 100);
  for (int32_t times : {0, 65}) {
    EXPECT_EQ(CAM_SIA_SetAccumulateTimesEx(camera_, 1, times), 0);
    EXPECT_EQ(lastError(), 89);
  }
  EXPECT_EQ(CAM_SIA_SetAccumulateModeEx(camera_, 1, static_cast<tagCAM_SIA_ACCUMULATE_MODE>(3)), 0);
  EXPECT_EQ(lastError(), 88);
  EXPECT_EQ(CAM_SIA_SetBytesAChannelEx(camera_, 1, 3), 0);
  EXPECT_EQ(lastError(), 90);
  EXPECT_EQ(CAM_SIA_SetShiftBitsFor16Ex(camera_, 1, -6), 1);
  EXPECT_EQ(CAM_SIA_SetShiftBitsFor16Ex(camera_, 1, 7), 0);
  EXPECT_EQ(lastError(), 91);
  EXPECT_EQ(CAM_SIA_SetShiftBitsFor16Ex(camera_, 1, 6), 1);
  // The calling modes of the capture and the stop, and a stop with no still.
  EXPECT_EQ(CAM_SIA_CaptureEx(camera_, 1, still()), 0);
  EXPECT_EQ(lastError(), 7);
  EXPECT_EQ(CAM_SIA_CaptureEx(camera_, 0, nullptr), 0);
  EXPECT_EQ(lastError(), 2);
  EXPECT_EQ(CAM_SIA_StopEx(camera_, 0), 0);
  EXPECT_EQ(lastError(), 7);
  EXPECT_EQ(CAM_SIA_StopEx(camera_, 1), 0);
  EXPECT_EQ(lastError(), 4);
}

TEST_F(Qz650Still, ASingleStillAndItsInformation) {
  ctl_->PresentBoard(0, board());
  start();
  ASSERT_EQ(capture(), 0);
  EXPECT_EQ(object()->CurrentState(), ID_CAMERA_STATE_IDLE);
  EXPECT_EQ(readBack32(0x702), 0u);  // 8-bit colour, the whole frame
  EXPECT_TRUE(untouchedFrom(1920u * 1200u * 3u));
  uint64_t sum[3] = {};
  for (std::size_t i = 0; i < 1920u * 1200u; ++i)
    for (int c = 0; c < 3; ++c) sum[c] += buffer_[i * 3 + c];
  EXPECT_GT(sum[0], sum[2]);  // BGR: the stand-in's blue is its brightest channel
  EXPECT_GT(sum[2], 1920u * 1200u * 20u);
  EXPECT_EQ(info(0), 1920u);
  EXPECT_EQ(info(4), 1200u);
  EXPECT_EQ(info(20), 1u);
  EXPECT_EQ(info(24), 10000u);
  EXPECT_EQ(info(28), 1000000u);
  // Live view afterwards.
  std::vector<uint8_t> live(1920u * 1200u * 4u);
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, live.data()), 1);
  EXPECT_TRUE(callbacks_.waitFor(kCAM_1FRAMETRANSFEREX));
  ASSERT_EQ(CAM_LV_StopMovieEx(camera_, 1), 1);
  // A region of the still: delivered at its own size.
  const tagCAM_RECTANGLE_EX roi{100, 100, 739, 579};
  ASSERT_EQ(CAM_SIA_SetROI(camera_, 1, &roi), 1);
  std::fill(buffer_.begin(), buffer_.end(), 0xA5);
  ASSERT_EQ(capture(2), 0);
  EXPECT_EQ(info(0), 640u);
  EXPECT_EQ(info(4), 480u);
  EXPECT_TRUE(untouchedFrom(640u * 480u * 3u));
}

TEST_F(Qz650Still, RawAndSixteenBitStills) {
  ctl_->PresentBoard(0, board());
  start();
  // Raw sensor data: 1936 x 1226 samples of 14 bits, as the camera sent them.
  ASSERT_EQ(CAM_SIA_SetCCDImageTypeEx(camera_, 1, static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(1)), 1);
  ASSERT_EQ(capture(), 0);
  EXPECT_EQ(readBack32(0x702), 7u);
  EXPECT_TRUE(untouchedFrom(1936u * 1226u * 2u));
  uint16_t sample = 0;
  std::memcpy(&sample, buffer_.data() + 2 * (1936 * 600 + 968), 2);
  EXPECT_GT(sample, 0);
  EXPECT_LE(sample, 16383);
  // 16-bit colour: 48-bit pixels of 10-bit samples shifted left by 6.
  ASSERT_EQ(CAM_SIA_SetCCDImageTypeEx(camera_, 1, static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(0)), 1);
  ASSERT_EQ(CAM_SIA_SetBytesAChannelEx(camera_, 1, 2), 1);
  std::vector<uint8_t> wide(1920u * 1200u * 6u + 64u, 0xA5);
  ASSERT_EQ(CAM_SIA_CaptureEx(camera_, 0, wide.data()), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_SIA_CAPTUREEX, 2));
  EXPECT_EQ(callbacks_.of(kCAM_SIA_CAPTUREEX)[1].error, 0);
  EXPECT_EQ(readBack32(0x702), 1u);
  EXPECT_EQ(info(20), 2u);
  EXPECT_EQ(wide[1920u * 1200u * 6u], 0xA5);
  uint16_t word = 0;
  std::memcpy(&word, wide.data() + 6 * (1920 * 600 + 960), 2);
  EXPECT_EQ(word & 0x3F, 0);
  EXPECT_GT(word, 0);
}

TEST_F(Qz650Still, GreyAndFullSensorStills) {
  ctl_->PresentBoard(0, board());
  settings("[QZ650]\nOutputSiaBayer=2\n");
  start();
  // 16-bit grey: 48-bit pixels with the same sample in each channel.
  ASSERT_EQ(CAM_IP_SetColorEx(camera_, 1, static_cast<tagCAM_IP_COLOR_MODE>(1)), 1);
  ASSERT_EQ(CAM_SIA_SetBytesAChannelEx(camera_, 1, 2), 1);
  std::vector<uint8_t> wide(1920u * 1200u * 6u + 64u, 0xA5);
  ASSERT_EQ(CAM_SIA_CaptureEx(camera_, 0, wide.data()), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_SIA_CAPTUREEX));
  EXPECT_EQ(callbacks_.of(kCAM_SIA_CAPTUREEX)[0].error, 0);
  EXPECT_EQ(readBack32(0x702), 3u);
  uint16_t rgb[3] = {};
  std::memcpy(rgb, wide.data() + 6 * (1920 * 600 + 960), 6);
  EXPECT_GT(rgb[0], 0);
  EXPECT_EQ(rgb[0], rgb[1]);
  EXPECT_EQ(rgb[1], rgb[2]);
  EXPECT_EQ(wide[1920u * 1200u * 6u], 0xA5);
  // The full-sensor raw frame takes one frame even with a shift capture mode set, and is dumped as a container.
  ASSERT_EQ(CAM_SIA_SetImageSizeAndMode(camera_, 1, 1920, 1200, static_cast<tagCAM_SIA_SHIFT_MODE>(2)), 1);
  ASSERT_EQ(CAM_SIA_SetCCDImageTypeEx(camera_, 1, static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(9)), 1);
  ctl_->ClearCallLog();
  ASSERT_EQ(capture(2), 0);
  EXPECT_EQ(readBack32(0x702), 28u);
  EXPECT_EQ(stillStarts(), 1u);
  EXPECT_TRUE(untouchedFrom(1936u * 1226u * 2u));
  const auto dump = dir_ / "QZ650_SiaSingle.raw";
  ASSERT_TRUE(std::filesystem::exists(dump));
  EXPECT_EQ(std::filesystem::file_size(dump), 4816762u);
  std::ifstream file(dump, std::ios::binary);
  char magic[7] = {};
  file.read(magic, 7);
  EXPECT_EQ(std::string(magic, 7), "QZRAW03");
  file.seekg(69690);
  std::vector<uint8_t> pixels(1936u * 1226u * 2u);
  file.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), buffer_.begin()));
}

TEST_F(Qz650Still, AnAccumulatedStillTakesItsFramesAndReportsOnce) {
  ctl_->PresentBoard(0, board());
  start();
  ASSERT_EQ(CAM_SIA_SetAccumulateModeEx(camera_, 1, static_cast<tagCAM_SIA_ACCUMULATE_MODE>(2)), 1);
  ASSERT_EQ(CAM_SIA_SetAccumulateTimesEx(camera_, 1, 3), 1);
  ctl_->ClearCallLog();
  ASSERT_EQ(capture(), 0);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(callbacks_.of(kCAM_SIA_CAPTUREEX).size(), 1u);
  EXPECT_EQ(stillStarts(), 3u);
  int32_t percent = -1, done = 0, planned = 0;
  ASSERT_EQ(CAM_SIA_GetCaptureProgressEx(camera_, 1, &percent, &done, &planned), 1);
  EXPECT_EQ(std::make_pair(done, planned), std::make_pair(3, 3));
  EXPECT_TRUE(untouchedFrom(1920u * 1200u * 3u));
  EXPECT_NE(buffer_[0], 0xA5);
}

// Each frame of an accumulated still combines into the work buffer by the mode and the depth: the
// first copies, the later ones add (1) or average over the frames so far (2).
TEST_F(Qz650Still, AccumulatedFramesCombineByTheirModeAndDepth) {
  using Step = CCameraQZ650::SiaCombineStep;
  const struct {
    int32_t mode, bytes;
    std::vector<Step> steps;
  } cases[] = {
      {2, 1, {{1, 1}, {7, 2}, {7, 3}}},
      {2, 2, {{1, 1}, {8, 2}, {8, 3}}},
      {1, 2, {{1, 1}, {3, 1}, {3, 1}}},
      {1, 1, {{1, 1}, {3, 1}, {3, 1}}},
      {0, 1, {{1, 1}, {1, 1}, {1, 1}}},
  };
  for (const auto& c : cases) {
    std::vector<Step> steps;
    for (int32_t previous = 0; previous < 3; ++previous)
      steps.push_back(CCameraQZ650::GetSiaCombineStep(previous, c.mode, c.bytes));
    EXPECT_EQ(steps, c.steps) << "mode " << c.mode << ", " << c.bytes << " bytes";
  }
  // Through a still: 16-bit samples unshifted stay within 10 bits for one frame; three added frames go
  // past them and, the first frame copying, the next still starts again from its own first frame.
  ctl_->PresentBoard(0, board());
  start();
  ASSERT_EQ(CAM_SIA_SetBytesAChannelEx(camera_, 1, 2), 1);
  ASSERT_EQ(CAM_SIA_SetShiftBitsFor16Ex(camera_, 1, 0), 1);
  std::vector<uint8_t> wide(1920u * 1200u * 6u + 64u, 0xA5);
  auto highest = [&] {
    uint16_t top = 0;
    for (std::size_t i = 0; i < 1920u * 1200u * 3u; ++i) {
      uint16_t v = 0;
      std::memcpy(&v, wide.data() + 2 * i, 2);
      top = std::max(top, v);
    }
    return top;
  };
  std::size_t nth = 0;
  auto take = [&] {
    std::fill(wide.begin(), wide.end(), 0xA5);
    EXPECT_EQ(CAM_SIA_CaptureEx(camera_, 0, wide.data()), 1);
    EXPECT_TRUE(callbacks_.waitFor(kCAM_SIA_CAPTUREEX, ++nth));
    return callbacks_.of(kCAM_SIA_CAPTUREEX).at(nth - 1).error;
  };
  ASSERT_EQ(take(), 0);
  const uint16_t single = highest();
  EXPECT_GT(single, 0);
  EXPECT_LE(single, 1023);
  ASSERT_EQ(CAM_SIA_SetAccumulateModeEx(camera_, 1, static_cast<tagCAM_SIA_ACCUMULATE_MODE>(1)), 1);
  ASSERT_EQ(CAM_SIA_SetAccumulateTimesEx(camera_, 1, 3), 1);
  for (int still = 0; still < 2; ++still) {
    SCOPED_TRACE(still);
    ASSERT_EQ(take(), 0);
    const uint16_t added = highest();
    EXPECT_GT(added, 1023);
    EXPECT_LE(added, 3 * 1023);
    EXPECT_EQ(wide[1920u * 1200u * 6u], 0xA5);
  }
}

// The progress of an accumulation counts the frames taken: 0 before the first, then 1 and 2 between them.
TEST_F(Qz650Still, AnAccumulationsProgressCountsItsFrames) {
  korvel::BoardSetup slow = board();
  slow.frameIntervalMs = 300;
  ctl_->PresentBoard(0, slow);
  start();
  ASSERT_EQ(CAM_SIA_SetAccumulateModeEx(camera_, 1, static_cast<tagCAM_SIA_ACCUMULATE_MODE>(1)), 1);
  ASSERT_EQ(CAM_SIA_SetAccumulateTimesEx(camera_, 1, 3), 1);
  ASSERT_EQ(CAM_SIA_CaptureEx(camera_, 0, still()), 1);
  std::vector<int32_t> seen;
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (callbacks_.of(kCAM_SIA_CAPTUREEX).empty() && std::chrono::steady_clock::now() < until) {
    int32_t percent = 0, done = -1, planned = 0;
    ASSERT_EQ(CAM_SIA_GetCaptureProgressEx(camera_, 1, &percent, &done, &planned), 1);
    EXPECT_EQ(planned, 3);
    if (seen.empty() || seen.back() != done) seen.push_back(done);
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(callbacks_.of(kCAM_SIA_CAPTUREEX).size(), 1u);
  EXPECT_EQ(callbacks_.of(kCAM_SIA_CAPTUREEX)[0].error, 0);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), 0);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_NE(std::find(seen.begin(), seen.end(), 1), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), 2), seen.end());
}

TEST_F(Qz650Still, AStopOrATimeOutEndsTheStill) {
  korvel::BoardSetup b = board();
  b.stall = true;
  ctl_->PresentBoard(0, b);
  start();
  // Stopped: no report, back to idle.
  ASSERT_EQ(CAM_SIA_CaptureEx(camera_, 0, still()), 1);
  EXPECT_EQ(object()->CurrentState(), ID_CAMERA_STATE_SIA);
  const auto from = std::chrono::steady_clock::now();
  ASSERT_EQ(CAM_SIA_StopEx(camera_, 1), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - from, 5s);
  EXPECT_EQ(object()->CurrentState(), ID_CAMERA_STATE_IDLE);
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(callbacks_.of(kCAM_SIA_CAPTUREEX).empty());
  // Timed out: one report with 102.
  ASSERT_EQ(CAM_SetTimeoutEx(camera_, 1, 300), 1);
  ASSERT_EQ(CAM_SIA_CaptureEx(camera_, 0, still()), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_SIA_CAPTUREEX));
  EXPECT_EQ(callbacks_.of(kCAM_SIA_CAPTUREEX)[0].error, 102);
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(callbacks_.of(kCAM_SIA_CAPTUREEX).size(), 1u);
  EXPECT_EQ(object()->CurrentState(), ID_CAMERA_STATE_IDLE);
}

// A stop that meets the still's own end returns all the same: the end comes as the stop's, or before it.
TEST_F(Qz650Still, AStopMeetingTheStillsEndReturns) {
  ctl_->PresentBoard(0, board());
  start();
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(CAM_SIA_CaptureEx(camera_, 0, still()), 1) << i;
    std::this_thread::sleep_for(std::chrono::milliseconds(i % 7));
    const auto from = std::chrono::steady_clock::now();
    const int stopped = CAM_SIA_StopEx(camera_, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - from, 5s) << i;
    if (stopped == 0) {
      EXPECT_EQ(lastError(), 4) << i;  // it had ended before the stop
    }
    for (int n = 0; n < 500 && object()->CurrentState() != ID_CAMERA_STATE_IDLE; ++n)
      std::this_thread::sleep_for(10ms);
    ASSERT_EQ(object()->CurrentState(), ID_CAMERA_STATE_IDLE) << i;
  }
  EXPECT_LE(callbacks_.of(kCAM_SIA_CAPTUREEX).size(), 20u);
  ASSERT_EQ(capture(callbacks_.of(kCAM_SIA_CAPTUREEX).size() + 1), 0);
}

TEST_F(Qz650Still, CallsFromInsideTheStillCallback) {
  ctl_->PresentBoard(0, board());
  start();
  std::vector<int> inside;
  std::vector<uint8_t> record(56);
  callbacks_.onNotice = [&](CAM_HANDLE handle, const Notice& n) {
    if (n.id != kCAM_SIA_CAPTUREEX || !inside.empty()) return;
    inside.push_back(CAM_SIA_GetImageInformation(handle, 1, reinterpret_cast<CAM_SIA_IMAGE_INFO*>(record.data())));
    inside.push_back(CAM_DeleteCameraEx(handle, 1));
    inside.push_back(CAM_SIA_StopEx(handle, 1));
    inside.push_back(CAM_SIA_CaptureEx(handle, 0, still()));  // the next still, from the report of this one
  };
  ASSERT_EQ(CAM_SIA_CaptureEx(camera_, 0, still()), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_SIA_CAPTUREEX, 2));
  callbacks_.onNotice = nullptr;
  EXPECT_EQ(inside, (std::vector<int>{1, 0, 0, 1}));
  EXPECT_EQ(U32(reinterpret_cast<uint64_t>(record.data()), 0), 1920u);
  EXPECT_EQ(callbacks_.of(kCAM_SIA_CAPTUREEX)[1].error, 0);
}

}  // namespace
