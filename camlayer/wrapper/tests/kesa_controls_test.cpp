// Exposure, focus indicator, white balance, image processing and shading
// through the C interface, over cmosdrv's QZ430 and QZ460 and the adapters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "kesa_fixture.h"

namespace {

using namespace kesatest;

bool Same(const KesaRational& a, const KesaRational& b) {
  return a.numerator == b.numerator && a.denominator == b.denominator;
}

bool Same(const KesaRect& a, const KesaRect& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::vector<std::uint8_t> LiveFrameRoom() { return std::vector<std::uint8_t>(3088u * 2076u * 3u * 2u); }

TEST_F(Kesa, ShutterSpeedsHeldToTheModelsTable) {
  struct Case {
    KesaRational speed;
    int qz430;  // last error, 0 when accepted
    int qz460;
  } cases[] = {{{1, 100000}, 36, 36}, {{13, 1'000'000}, 0, 36}, {{16, 1}, 36, 36}, {{15, 1}, 0, 0}, {{1, 0}, 36, 36}};
  for (const char* model : {"QZ430:1", "QZ460:1"}) {
    Quvi()->Reset();
    KesaCameraHandle h = Ready(model);
    ASSERT_NE(h, nullptr) << model;
    const bool qz430 = model[3] == '3';
    for (const Case& c : cases) {
      ASSERT_EQ(KESA_SetLastErrorEx(h, 1, 0), 1);
      const int expected = qz430 ? c.qz430 : c.qz460;
      EXPECT_EQ(KESA_EXP_SetManualShutterSpeedEx(h, 1, &c.speed), expected == 0 ? 1 : 0)
          << model << " " << c.speed.numerator << "/" << c.speed.denominator;
      EXPECT_EQ(LastError(h), expected);
    }
    const KesaRational half{1, 2};
    ASSERT_EQ(KESA_EXP_SetManualShutterSpeedEx(h, 1, &half), 1) << LastError(h);
    KesaRational back{};
    ASSERT_EQ(KESA_EXP_GetManualShutterSpeedEx(h, 1, &back), 1);
    EXPECT_TRUE(Same(back, half)) << back.numerator << "/" << back.denominator;
    EXPECT_EQ(KESA_EXP_GetManualShutterSpeedEx(h, 1, nullptr), 0);
    EXPECT_EQ(LastError(h), 2);
    for (KesaCameraHandle k : handles) KESA_DeleteCameraEx(k, 1);
    handles.clear();
    KESA_TerminateSDK();
  }
}

TEST_F(Kesa, ExposureModesGainAndLimit) {
  KesaCameraHandle h = Ready();
  int mode = -1;
  ASSERT_EQ(KESA_EXP_GetModeEx(h, 1, &mode), 1);
  EXPECT_EQ(mode, 0);
  ASSERT_EQ(KESA_EXP_SetModeEx(h, 1, 9), 1);
  ASSERT_EQ(KESA_EXP_GetModeEx(h, 1, &mode), 1);
  EXPECT_EQ(mode, 9);
  // During live view, mode 1 after 9 changes only the metering and still applies.
  ASSERT_EQ(KESA_LV_StartMovieEx(h, 1), 1);
  Oprel_Control()->ClearCallLog();
  ASSERT_EQ(KESA_EXP_SetModeEx(h, 1, 1), 1);
  ASSERT_EQ(KESA_EXP_GetModeEx(h, 1, &mode), 1);
  EXPECT_EQ(mode, 1);
  const auto log = Oprel_Control()->CallLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), "SetSettings Tavren QZ430"), 1);
  int status = -1;
  ASSERT_EQ(KESA_AE_GetExposedStatusEx(h, 1, &status), 1);
  EXPECT_GE(status, 0);
  EXPECT_LE(status, 3);
  ASSERT_EQ(KESA_LV_StopMovieEx(h, 1), 1);
  EXPECT_EQ(KESA_AE_GetExposedStatusEx(h, 1, &status), 0);
  EXPECT_EQ(LastError(h), 4);
  EXPECT_EQ(KESA_EXP_SetModeEx(h, 1, 2), 0);
  EXPECT_EQ(LastError(h), 35);

  const KesaRational limit{1, 10};
  EXPECT_EQ(KESA_EXP_SetRealExposureLimitEx(h, 1, &limit), 0);
  EXPECT_EQ(LastError(h), 35);
  EXPECT_EQ(KESA_EXP_SetGainedExposureModeEx(h, 1, 2), 0);
  EXPECT_EQ(LastError(h), 39);
  ASSERT_EQ(KESA_EXP_SetGainedExposureModeEx(h, 1, 1), 1);
  ASSERT_EQ(KESA_EXP_SetRealExposureLimitEx(h, 1, &limit), 1) << LastError(h);
  KesaRational back{};
  ASSERT_EQ(KESA_EXP_GetRealExposureLimitEx(h, 1, &back), 1);
  EXPECT_TRUE(Same(back, limit));
  ASSERT_EQ(KESA_EXP_GetGainedExposureModeEx(h, 1, &mode), 1);
  EXPECT_EQ(mode, 1);

  for (const double bad : {0.5, 21.0}) {
    EXPECT_EQ(KESA_EXP_SetGain(h, 1, bad), 0);
    EXPECT_EQ(LastError(h), 3);
  }
  ASSERT_EQ(KESA_EXP_SetGain(h, 1, 2.0), 1) << LastError(h);
  double gain = 0;
  ASSERT_EQ(KESA_EXP_GetGain(h, 1, &gain), 1);
  EXPECT_NEAR(gain, 2.0, 0.1);

  EXPECT_EQ(KESA_AE_SetAdjustmentEx(h, 1, 13), 0);
  EXPECT_EQ(LastError(h), 24);
  ASSERT_EQ(KESA_AE_SetAdjustmentEx(h, 1, -3), 1);
  int step = 0;
  ASSERT_EQ(KESA_AE_GetAdjustmentEx(h, 1, &step), 1);
  EXPECT_EQ(step, -3);
}

TEST_F(Kesa, AutoExposureRegion) {
  KesaCameraHandle h = Ready();
  const KesaRect wide{0, 0, 100, 50};
  EXPECT_EQ(KESA_AE_SetRegionEx(h, 1, &wide), 0);
  EXPECT_EQ(LastError(h), 26);
  int width = 0, height = 0;
  ASSERT_EQ(KESA_LV_GetImageSizeEx(h, 1, &width, &height), 1);
  ASSERT_EQ(KESA_AE_SetRegionEx(h, 1, nullptr), 1) << LastError(h);
  KesaRect back{};
  ASSERT_EQ(KESA_AE_GetRegionEx(h, 1, &back), 1);
  EXPECT_TRUE(Same(back, KesaRect{0, 0, width, height}));
  const KesaRect square{400, 300, 656, 556};
  ASSERT_EQ(KESA_AE_SetRegionEx(h, 1, &square), 1) << LastError(h);
  ASSERT_EQ(KESA_AE_GetRegionEx(h, 1, &back), 1);
  EXPECT_TRUE(Same(back, square)) << back.left << "," << back.top << "," << back.right << "," << back.bottom;
  const KesaRect smaller{0, 0, 800, 600};
  ASSERT_EQ(KESA_LV_SetROI(h, 1, &smaller), 1);
  EXPECT_EQ(KESA_AE_SetRegionEx(h, 1, nullptr), 0);
  EXPECT_EQ(LastError(h), 26);
}

TEST_F(Kesa, FocusIndicatorOverLiveFrames) {
  KesaCameraHandle h = Ready();
  ASSERT_EQ(KESA_LV_SetBytesAChannelEx(h, 1, 1), 1);
  KesaRect region{};
  ASSERT_EQ(KESA_FCS_GetRegionEx(h, 1, &region), 1);
  EXPECT_TRUE(Same(region, KesaRect{-1, -1, -1, -1}));
  // Started right after initialisation: the whole live region in multiples of eight.
  int width = 0, height = 0;
  ASSERT_EQ(KESA_LV_GetImageSizeEx(h, 1, &width, &height), 1);
  ASSERT_EQ(KESA_FCS_StartEx(h, 1), 1);
  ASSERT_EQ(KESA_FCS_GetRegionEx(h, 1, &region), 1);
  EXPECT_TRUE(Same(region, KesaRect{0, 0, width & ~7, height & ~7}));

  const KesaRect roi{0, 0, 1024, 768};
  ASSERT_EQ(KESA_LV_SetROI(h, 1, &roi), 1);
  ASSERT_EQ(KESA_FCS_SetRegionEx(h, 1, nullptr), 1);
  ASSERT_EQ(KESA_FCS_GetRegionEx(h, 1, &region), 1);
  EXPECT_TRUE(Same(region, KesaRect{0, 0, 1023, 767}));
  const KesaRect tiny{0, 0, 6, 6};
  EXPECT_EQ(KESA_FCS_SetRegionEx(h, 1, &tiny), 0);
  EXPECT_EQ(LastError(h), 46);
  ASSERT_EQ(KESA_FCS_GetRegionEx(h, 1, &region), 1);
  EXPECT_TRUE(Same(region, tiny));
  const KesaRect outside{0, 0, 1025, 700};
  EXPECT_EQ(KESA_FCS_SetRegionEx(h, 1, &outside), 0);
  EXPECT_EQ(LastError(h), 46);
  const KesaRect centre{256, 128, 767, 639};
  ASSERT_EQ(KESA_FCS_SetRegionEx(h, 1, &centre), 1);
  ASSERT_EQ(KESA_FCS_StartEx(h, 1), 1);

  ASSERT_EQ(KESA_LV_StartMovieEx(h, 1), 1);
  auto frame = LiveFrameRoom();
  ASSERT_EQ(KESA_CaptureEx(h, frame.data()), 1) << LastError(h);
  int current = 0, peak = 0;
  ASSERT_EQ(KESA_FCS_GetIndicatorValueEx(h, 1, &current, &peak), 1);
  EXPECT_GT(current, 0);  // the moving picture is not flat
  EXPECT_GE(peak, current);
  int real = 0, realPeak = 0;
  ASSERT_EQ(KESA_FCS_GetRealIndicatorValueEx(h, 1, &real, &realPeak), 1);
  EXPECT_GE(real / 10, current - 1);
  // A smaller ROI than the started region: the frames are not read past their end.
  const KesaRect small{0, 0, 320, 240};
  ASSERT_EQ(KESA_LV_SetROI(h, 1, &small), 1);
  ASSERT_EQ(KESA_CaptureEx(h, frame.data()), 1) << LastError(h);
  ASSERT_EQ(KESA_FCS_ResetEx(h, 1), 1);
  ASSERT_EQ(KESA_FCS_GetIndicatorValueEx(h, 1, &current, &peak), 1);
  EXPECT_EQ(current, 0);
  EXPECT_EQ(peak, 0);
  ASSERT_EQ(KESA_FCS_StopEx(h, 1), 1);
  ASSERT_EQ(KESA_CaptureEx(h, frame.data()), 1);
  ASSERT_EQ(KESA_LV_StopMovieEx(h, 1), 1);
}

TEST_F(Kesa, WhiteBalanceModesRegionAndGains) {
  KesaCameraHandle h = Ready();
  ASSERT_EQ(KESA_LV_SetBytesAChannelEx(h, 1, 1), 1);
  EXPECT_EQ(KESA_WB_CalibrateBalanceEx(h, 1), 0);
  EXPECT_EQ(LastError(h), 4);  // live view only
  KesaRect region{};
  ASSERT_EQ(KESA_WB_GetRegionEx(h, 1, &region), 1);
  int width = 0, height = 0;
  ASSERT_EQ(KESA_LV_GetImageSizeEx(h, 1, &width, &height), 1);
  EXPECT_TRUE(Same(region, KesaRect{0, 0, width, height}));
  EXPECT_EQ(KESA_WB_SetModeEx(h, 1, 3), 0);
  EXPECT_EQ(LastError(h), 49);
  EXPECT_EQ(KESA_WB_SetRGBGainEx(h, 1, 1.0, 1000.0, 1.0), 0);
  EXPECT_EQ(LastError(h), 51);
  ASSERT_EQ(KESA_WB_SetRGBGainEx(h, 1, 1.5, 1.0, 2.0), 1) << LastError(h);
  double r = 0, g = 0, b = 0;
  ASSERT_EQ(KESA_WB_GetRGBGainEx(h, 1, &r, &g, &b), 1);
  EXPECT_DOUBLE_EQ(r, 1.5);
  EXPECT_DOUBLE_EQ(b, 2.0);

  ASSERT_EQ(KESA_LV_StartMovieEx(h, 1), 1);
  EXPECT_EQ(KESA_WB_CalibrateBalanceEx(h, 1), 0);
  EXPECT_EQ(LastError(h), 50);  // no region yet
  // One-push: the next live frame's gains reach both settings, once.
  ASSERT_EQ(KESA_WB_SetModeEx(h, 1, 1), 1) << LastError(h);
  int mode = -1;
  ASSERT_EQ(KESA_WB_GetModeEx(h, 1, &mode), 1);
  EXPECT_EQ(mode, 1);
  auto frame = LiveFrameRoom();
  ASSERT_EQ(KESA_CaptureEx(h, frame.data()), 1) << LastError(h);
  auto* camera = static_cast<kvi::cam::ICamera*>(KesaTest_CameraOf(h));
  const auto current = camera->GetSettings();
  double cr = 0, cb = 0;
  ASSERT_EQ(current->GetChannelValue(1, &cr), kvi::cam::CamOk);
  ASSERT_EQ(current->GetChannelValue(3, &cb), kvi::cam::CamOk);
  ASSERT_EQ(KESA_WB_GetRGBGainEx(h, 1, &r, &g, &b), 1);
  EXPECT_DOUBLE_EQ(r, cr);
  EXPECT_DOUBLE_EQ(b, cb);
  const KesaRect patch{100, 100, 300, 300};
  ASSERT_EQ(KESA_WB_SetRegionEx(h, 1, &patch), 1) << LastError(h);
  ASSERT_EQ(KESA_WB_GetRegionEx(h, 1, &region), 1);
  EXPECT_TRUE(Same(region, patch));
  KESA_SetTimeoutEx(h, 1, 5000);  // refused during live view; the stored time-out stays
  ASSERT_EQ(KESA_WB_CalibrateBalanceEx(h, 1), 1) << LastError(h);
  ASSERT_EQ(KESA_LV_StopMovieEx(h, 1), 1);
}

TEST_F(Kesa, ImageProcessingRangesAndColourPresets) {
  KesaCameraHandle h = Ready();
  EXPECT_EQ(KESA_IP_SetSharpness(h, 1, 21.0), 0);
  EXPECT_EQ(LastError(h), 59);
  EXPECT_EQ(KESA_IP_SetContrast(h, 1, 0.4), 0);
  EXPECT_EQ(LastError(h), 3);
  EXPECT_EQ(KESA_IP_SetGamma(h, 1, 0.1), 0);
  EXPECT_EQ(LastError(h), 2);
  EXPECT_EQ(KESA_IP_SetSaturation(h, 1, 3.5), 0);
  EXPECT_EQ(LastError(h), 2);
  EXPECT_EQ(KESA_IP_SetBrightness(h, 1, -101), 0);
  EXPECT_EQ(LastError(h), 2);
  ASSERT_EQ(KESA_IP_SetGamma(h, 1, 0.6), 1) << LastError(h);
  double value = 0;
  ASSERT_EQ(KESA_IP_GetGamma(h, 1, &value), 1);
  EXPECT_DOUBLE_EQ(value, 0.6);

  ASSERT_EQ(KESA_IP_SetColorEx(h, 1, 7), 1) << LastError(h);
  const struct {
    int (*get)(KesaCameraHandle, int, double*);
    double expected;
  } row2[] = {{&KESA_IP_GetSharpness, 10.0}, {&KESA_IP_GetContrast, 1.11}, {&KESA_IP_GetSaturation, 1.2},
              {&KESA_IP_GetGamma, 1.0}};
  for (const auto& r : row2) {
    ASSERT_EQ(r.get(h, 1, &value), 1);
    EXPECT_DOUBLE_EQ(value, r.expected);
  }
  int brightness = 0, type = 0, space = -1;
  ASSERT_EQ(KESA_IP_GetBrightness(h, 1, &brightness), 1);
  EXPECT_EQ(brightness, 10);
  ASSERT_EQ(KESA_IP_GetColorEx(h, 1, &type), 1);
  EXPECT_EQ(type, 7);
  ASSERT_EQ(KESA_IP_GetColorSpace(h, 1, &space), 1);
  EXPECT_EQ(space, 0);
  // A monochrome preset takes a one-channel mode.
  ASSERT_EQ(KESA_IP_SetColorEx(h, 1, 8), 1) << LastError(h);
  ASSERT_EQ(KESA_IP_GetColorEx(h, 1, &type), 1);
  EXPECT_EQ(type, 8);
}

TEST_F(Kesa, ShadingSizesModesAndStore) {
  KesaCameraHandle h = Ready();
  long size = 0;
  ASSERT_EQ(KESA_IP_GetShadingDataSize(h, 1, &size), 1);
  // One raw frame per group of modes sharing a reference mode: five on the QZ430.
  auto* camera = static_cast<kvi::cam::ICamera*>(KesaTest_CameraOf(h));
  const auto settings = camera->GetSettings()->Clone();
  std::set<std::uint32_t> groups;
  long expected = 0;
  for (std::uint32_t i = 0; const auto mode = camera->GetMode(i); ++i) {
    if (!groups.insert(mode->GetReferenceModeIndex()).second) continue;
    settings->SetModeIndex(mode->GetReferenceModeIndex());
    const auto reference = camera->GetMode(mode->GetReferenceModeIndex());
    const auto image = reference->GetImageSize();
    settings->SetRoi({0, 0, image.width, image.height});
    kvi::cam::CCamRawFrame frame;
    settings->DescribeRawFrame(frame);
    // The 2x2 modes read out 1040 rows for their 1038: a reference frame holds the mode's.
    const std::uint32_t rows = frame.width == image.width ? std::min<std::uint32_t>(frame.height, image.height)
                                                          : frame.height;
    expected += long{rows} * frame.lineStride;
  }
  EXPECT_EQ(groups.size(), 5u);
  EXPECT_EQ(size, expected);
  EXPECT_EQ(size, 416L * 44651L * 2L);  // the still size of image type 9
  ASSERT_EQ(KESA_SIA_SetCCDImageTypeEx(h, 1, 9), 1);
  int width = 0, height = 0;
  ASSERT_EQ(KESA_SIA_GetCaptureImageSizeEx(h, 1, &width, &height), 1);
  EXPECT_EQ(width, 416);
  EXPECT_EQ(height, 44651);

  EXPECT_EQ(KESA_IP_SetShadingMode(h, 1, 5, 1), 0);
  EXPECT_EQ(LastError(h), 2);
  Oprel_Control()->ClearCallLog();
  ASSERT_EQ(KESA_IP_SetShadingMode(h, 1, 5, 3), 1) << LastError(h);
  int mode = 0;
  ASSERT_EQ(KESA_IP_GetShadingMode(h, 1, &mode), 1);
  EXPECT_EQ(mode, 3);
  int keys = 0;
  for (const std::string& line : Oprel_Control()->CallLog()) {
    if (line.rfind("SetShadingKey ", 0) != 0) continue;
    ++keys;
    EXPECT_EQ(std::stoull(line.substr(14)) & 0xFFFF, 5u) << line;
  }
  EXPECT_EQ(keys, 2);

  std::vector<std::uint16_t> first(static_cast<std::size_t>(size) / 2, 100), second(first.size(), 103);
  Oprel_Control()->ClearCallLog();
  ASSERT_EQ(KESA_IP_SetShadingDataToCamera(h, 1, 7, first.data(), second.data()), 1);
  long stored = 0;
  for (const std::string& line : Oprel_Control()->CallLog())
    if (line.rfind("StoreReferenceFrames ", 0) == 0) stored += std::stol(line.substr(line.rfind(' ') + 1));
  EXPECT_EQ(stored, size);

  std::uint16_t* firsts[] = {first.data(), second.data()};
  std::uint16_t* seconds[] = {second.data()};
  std::vector<std::uint16_t> a(first.size()), b(first.size());
  ASSERT_EQ(KESA_IP_CalcShadingData(h, 1, 2, firsts, 1, seconds, a.data(), b.data()), 1);
  EXPECT_EQ(a.front(), 101);
  EXPECT_EQ(a.back(), 101);
  EXPECT_EQ(b.back(), 103);
  EXPECT_EQ(KESA_IP_CalcShadingData(h, 1, 0, firsts, 1, seconds, a.data(), b.data()), 0);
  EXPECT_EQ(LastError(h), 2);
  EXPECT_EQ(KESA_IP_CalcShadingData(h, 1, 1, nullptr, 1, seconds, a.data(), b.data()), 0);
  EXPECT_EQ(LastError(h), 2);

  ASSERT_EQ(KESA_LV_StartMovieEx(h, 1), 1);
  EXPECT_EQ(KESA_IP_SetShadingDataToCamera(h, 1, 7, first.data(), second.data()), 0);
  EXPECT_EQ(LastError(h), 4);
  ASSERT_EQ(KESA_LV_StopMovieEx(h, 1), 1);
}

TEST_F(Kesa, Qz460ShadingCaptureSize) {
  KesaCameraHandle h = Ready("QZ460:1");
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(KESA_SIA_SetCCDImageTypeEx(h, 1, 9), 1);
  int width = 0, height = 0;
  ASSERT_EQ(KESA_SIA_GetCaptureImageSizeEx(h, 1, &width, &height), 1);
  EXPECT_EQ(width, 3158);
  EXPECT_EQ(height, 9008);
}

TEST_F(Kesa, ShadingReferenceCaptureAveragesEightSets) {
  KesaCameraHandle h = Ready();
  long size = 0;
  ASSERT_EQ(KESA_IP_GetShadingDataSize(h, 1, &size), 1);
  ASSERT_EQ(KESA_SIA_SetCCDImageTypeEx(h, 1, 9), 1);
  std::vector<std::uint16_t> set(static_cast<std::size_t>(size) / 2, 0xFFFF);
  ASSERT_EQ(KESA_CaptureEx(h, set.data()), 1) << LastError(h);
  // Every group was filled with the averaged picture, not left as it was.
  EXPECT_EQ(std::count(set.begin(), set.end(), 0xFFFF), 0);
  int type = -1;
  EXPECT_EQ(KESA_SIA_GetCCDImageTypeEx(h, 1, &type), 1);
  EXPECT_EQ(KESA_SetTimeoutEx(h, 1, 1000), 1);  // back in state 1
}

}  // namespace
