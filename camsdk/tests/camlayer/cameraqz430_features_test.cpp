// The camera-layer camera's feature members through the exported functions:
// exposure with its lock and compensation, regions in the application's
// coordinates, image processing and shading, white balance, the focus
// indicator and the QZ460's differences.
#include <gmock/gmock.h>

#include "camlayer/cameraqz460.h"
#include "qz430test.h"

// The indicator computed on the receive thread, read where it is kept.
struct CameraQZ430Access {
  static int32_t indicator(const CCameraQZ430& c) { return c.m_lFcsIndicator; }
};

namespace qz430test {
namespace {

using Qz430Features = Qz430Test;

TEST_F(Qz430Features, ExposureCompensationModesAndLimits) {
  KesaFakeState& s = useFake();
  open();
  for (int coef : {-12, 12}) EXPECT_EQ(CAM_AE_SetAdjustmentEx(camera_, 1, coef), 1) << coef;
  for (int coef : {-13, 13}) {
    EXPECT_EQ(CAM_AE_SetAdjustmentEx(camera_, 1, coef), 0);
    EXPECT_EQ(errorOf(), Pair(24, 1000));
  }
  int32_t coef = 0;
  const int asked = s.Count("AE_GetAdjustmentEx");
  ASSERT_EQ(CAM_AE_GetAdjustmentEx(camera_, 1, &coef), 1);
  EXPECT_EQ(coef, 12);
  EXPECT_EQ(s.Count("AE_GetAdjustmentEx"), asked);
  for (int mode : {8, 2}) {
    EXPECT_EQ(CAM_EXP_SetModeEx(camera_, 1, static_cast<tagCAM_EXP_MODE>(mode)), 0);
    EXPECT_EQ(errorOf(), Pair(35, 1000));
  }
  EXPECT_EQ(CAM_EXP_SetModeEx(camera_, 1, static_cast<tagCAM_EXP_MODE>(9)), 1);
  struct Limit {
    tagCAM_RATIONAL limit;
    bool accepted;
  };
  for (const Limit& l : {Limit{{1, 100}, true}, Limit{{15, 1}, true}, Limit{{1, 101}, false}, Limit{{16, 1}, false},
                         Limit{{1, 0}, false}, Limit{{-1, 1}, false}}) {
    tagCAM_RATIONAL limit = l.limit;
    EXPECT_EQ(CAM_EXP_SetRealExposureLimitEx(camera_, 1, &limit), l.accepted ? 1 : 0)
        << l.limit.numerator << "/" << l.limit.denominator;
    if (!l.accepted) {
      EXPECT_EQ(errorOf(), Pair(44, 1000));
    }
  }
  EXPECT_EQ(CAM_EXP_SetIsoEx(camera_, 1, 800), 0);
  EXPECT_EQ(errorOf(), Pair(37, 1000));
  ASSERT_EQ(CAM_EXP_SetIsoEx(camera_, 1, 400), 1);
  EXPECT_EQ(s.values["EXP_SetGain"], 8.0);
  int32_t iso = 0;
  ASSERT_EQ(CAM_EXP_GetIsoEx(camera_, 1, &iso), 1);
  EXPECT_EQ(iso, 400);
  // The exposed status outside live view asks the wrapper nothing about it.
  tagCAM_AE_STATUS status{};
  ASSERT_EQ(CAM_AE_GetExposedStatusEx(camera_, 1, &status), 1);
  EXPECT_EQ(static_cast<int>(status), 3);
  EXPECT_EQ(s.Count("AE_GetExposedStatusEx"), 0);
  // Manual-only members refuse in an automatic mode, and the other way round.
  tagCAM_RATIONAL speed{1, 100};
  EXPECT_EQ(CAM_EXP_SetManualShutterSpeedEx(camera_, 1, &speed), 0);
  EXPECT_EQ(errorOf(), Pair(4, 1000));
  ASSERT_EQ(CAM_EXP_SetModeEx(camera_, 1, static_cast<tagCAM_EXP_MODE>(0)), 1);
  EXPECT_EQ(CAM_AE_GetExposedStatusEx(camera_, 1, &status), 0);
  EXPECT_EQ(errorOf(), Pair(4, 1000));
  tagCAM_RATIONAL tooShort{28, 1000000};  // below 29 us with a driver other than cmosdrv
  EXPECT_EQ(CAM_EXP_SetManualShutterSpeedEx(camera_, 1, &tooShort), 0);
  EXPECT_EQ(errorOf(), Pair(36, 1000));
  EXPECT_EQ(CAM_EXP_SetManualShutterSpeedEx(camera_, 1, &speed), 1);
}

TEST_F(Qz430Features, TheAeLockKeepsTheShutterLengthenedByTheCompensation) {
  KesaFakeState& s = useFake();
  open();
  s.shutter = {1, 100};
  ASSERT_EQ(CAM_AE_SetAdjustmentEx(camera_, 1, 6), 1);
  ASSERT_EQ(CAM_AE_SetLockEx(camera_, 1, static_cast<tagCAM_AE_LOCK_STATE>(0)), 1);
  const KesaRational written = s.rationals["EXP_SetManualShutterSpeedEx"];
  EXPECT_EQ(written.numerator, 20000u);
  EXPECT_EQ(written.denominator, 1000000u);
  EXPECT_EQ(s.values["EXP_SetModeEx"], 0);
  tagCAM_EXP_MODE mode{};
  ASSERT_EQ(CAM_EXP_GetModeEx(camera_, 1, &mode), 1);
  EXPECT_EQ(static_cast<int>(mode), 9);  // the mode kept at locking
  EXPECT_EQ(CAM_EXP_SetModeEx(camera_, 1, static_cast<tagCAM_EXP_MODE>(1)), 0);
  EXPECT_EQ(errorOf(), Pair(4, 1000));
  // Locked again: no call at all.
  const std::size_t calls = s.calls.size();
  ASSERT_EQ(CAM_AE_SetLockEx(camera_, 1, static_cast<tagCAM_AE_LOCK_STATE>(0)), 1);
  EXPECT_EQ(s.calls.size(), calls);
  ASSERT_EQ(CAM_AE_SetLockEx(camera_, 1, static_cast<tagCAM_AE_LOCK_STATE>(1)), 1);
  EXPECT_EQ(s.values["EXP_SetModeEx"], 9);
  // A negative compensation writes the shutter back as it was.
  ASSERT_EQ(CAM_AE_SetAdjustmentEx(camera_, 1, -6), 1);
  ASSERT_EQ(CAM_AE_SetLockEx(camera_, 1, static_cast<tagCAM_AE_LOCK_STATE>(0)), 1);
  EXPECT_EQ(s.rationals["EXP_SetManualShutterSpeedEx"].numerator, 1u);
  EXPECT_EQ(s.rationals["EXP_SetManualShutterSpeedEx"].denominator, 100u);
  // A new colour mode releases the lock without touching the wrapper's mode.
  ASSERT_EQ(CAM_IP_SetColorEx(camera_, 1, static_cast<tagCAM_IP_COLOR_MODE>(7)), 1);
  tagCAM_AE_LOCK_STATE lock{};
  ASSERT_EQ(CAM_AE_GetLockEx(camera_, 1, &lock), 1);
  EXPECT_EQ(static_cast<int>(lock), 1);
  EXPECT_EQ(s.values["EXP_SetModeEx"], 0);
}

TEST_F(Qz430Features, RegionsInTheApplicationsCoordinates) {
  KesaFakeState& s = useFake();
  open();
  // A live ROI of 2000 x 1000 at (100, 50), as the wrapper reports it.
  const tagCAM_RECTANGLE_EX roi{100, 50, 2099, 1049};
  ASSERT_EQ(CAM_LV_SetROI(camera_, 1, &roi), 1);
  s.roi = {100, 50, 2100, 1050};
  ASSERT_EQ(CAM_AE_SetRegionEx(camera_, 1, nullptr), 1);
  EXPECT_EQ(rectOf(s.rects["AE_SetRegionEx"]), (tagCAM_RECTANGLE_EX{500, 0, 1500, 1000}));
  EXPECT_EQ(camera()->AeRegion(), (tagCAM_RECTANGLE_EX{600, 50, 1600, 1050}));
  ASSERT_EQ(CAM_WB_SetRegionEx(camera_, 1, nullptr), 1);
  EXPECT_EQ(rectOf(s.rects["WB_SetRegionEx"]), (tagCAM_RECTANGLE_EX{0, 0, 2000, 1000}));
  // The focus region: the largest centred multiple of 8.
  const tagCAM_RECTANGLE_EX odd{100, 50, 1100, 1048};
  ASSERT_EQ(CAM_LV_SetROI(camera_, 1, &odd), 1);
  s.roi = {100, 50, 1101, 1049};
  ASSERT_EQ(CAM_FCS_SetRegionEx(camera_, 1, nullptr), 1);
  EXPECT_EQ(rectOf(s.rects["FCS_SetRegionEx"]), (tagCAM_RECTANGLE_EX{0, 3, 1000, 995}));
  EXPECT_EQ(camera()->FcsRegion(), (tagCAM_RECTANGLE_EX{100, 53, 1100, 1045}));

  // Orientation 2 over a live ROI 1000 wide at (0, 0).
  const tagCAM_RECTANGLE_EX left{0, 0, 999, 599};
  ASSERT_EQ(CAM_LV_SetROI(camera_, 1, &left), 1);
  s.roi = {0, 0, 1000, 600};
  ASSERT_EQ(CAM_IP_SetOrientationEx(camera_, 1, static_cast<tagCAM_IP_ORIENTATION>(2), 0), 1);
  const tagCAM_RECTANGLE_EX corner{0, 0, 99, 99};
  ASSERT_EQ(CAM_AE_SetRegionEx(camera_, 1, &corner), 1);
  EXPECT_EQ(rectOf(s.rects["AE_SetRegionEx"]), (tagCAM_RECTANGLE_EX{900, 0, 1000, 100}));
  tagCAM_RECTANGLE_EX back{};
  ASSERT_EQ(CAM_AE_GetRegionEx(camera_, 1, &back), 1);
  EXPECT_EQ(back, corner);
  // A right edge one past the ROI leaves it.
  const tagCAM_RECTANGLE_EX past{0, 0, 1000, 99};
  EXPECT_EQ(CAM_AE_SetRegionEx(camera_, 1, &past), 0);
  EXPECT_EQ(errorOf(), Pair(26, 1000));
  EXPECT_EQ(CAM_WB_SetRegionEx(camera_, 1, const_cast<tagCAM_RECTANGLE_EX*>(&past)), 0);
  EXPECT_EQ(errorOf(), Pair(50, 1000));
  EXPECT_EQ(CAM_FCS_SetRegionEx(camera_, 1, &past), 0);
  EXPECT_EQ(errorOf(), Pair(46, 1000));
}

TEST_F(Qz430Features, ImageProcessingConversionsAndShading) {
  KesaFakeState& s = useFake();
  open();
  ASSERT_EQ(CAM_IP_SetSharpnessEx(camera_, 1, static_cast<tagCAM_IP_SHARPNESS>(3)), 1);
  EXPECT_EQ(s.values["IP_SetSharpness"], 1.0);
  tagCAM_IP_SHARPNESS sharpness{};
  ASSERT_EQ(CAM_IP_GetSharpnessEx(camera_, 1, &sharpness), 1);
  EXPECT_EQ(static_cast<int>(sharpness), 3);
  s.values["IP_GetSharpness"] = 7.0;
  EXPECT_EQ(CAM_IP_GetSharpnessEx(camera_, 1, &sharpness), 0);
  EXPECT_EQ(errorOf(), Pair(6, 1000));
  for (int mode : {0, 3}) {
    EXPECT_EQ(CAM_IP_SetContrastModeEx(camera_, 1, static_cast<tagCAM_IP_CONTRAST_MODE>(mode)), 0);
    EXPECT_EQ(errorOf(), Pair(190, 1000));
  }
  ASSERT_EQ(CAM_IP_SetContrastModeEx(camera_, 1, static_cast<tagCAM_IP_CONTRAST_MODE>(4)), 1);
  EXPECT_EQ(s.values["IP_SetGamma"], 1.0);
  s.values["IP_GetGamma"] = 1.4459;
  tagCAM_IP_CONTRAST_MODE contrast{};
  ASSERT_EQ(CAM_IP_GetContrastModeEx(camera_, 1, &contrast), 1);
  EXPECT_EQ(static_cast<int>(contrast), 2);
  // Colour modes outside 6..15 are refused before any pause.
  const int paused = s.Count("LV_StopMovieEx");
  for (int mode : {5, 16}) {
    EXPECT_EQ(CAM_IP_SetColorEx(camera_, 1, static_cast<tagCAM_IP_COLOR_MODE>(mode)), 0);
    EXPECT_EQ(errorOf(), Pair(60, 1000));
  }
  EXPECT_EQ(s.Count("LV_StopMovieEx"), paused);
  // The luminance level keeps every field but the channel.
  const tagCAM_IP_LEVEL_ADJUST_EX level{2, 10, 200, 1.5, 5, 250};
  ASSERT_EQ(CAM_IP_SetLuminanceLevelEx(camera_, 1, &level), 1);
  tagCAM_IP_LEVEL_ADJUST_EX kept{};
  ASSERT_EQ(CAM_IP_GetLuminanceLevelEx(camera_, 1, &kept), 1);
  EXPECT_EQ(kept.ch, 0);
  EXPECT_EQ(kept.InShadow, 10);
  EXPECT_EQ(kept.InHilight, 200);
  EXPECT_EQ(kept.Gamma, 1.5);
  EXPECT_EQ(kept.OutShadow, 5);
  EXPECT_EQ(kept.OutHilight, 250);
  EXPECT_EQ(CAM_IP_SetLuminanceLevelEx(camera_, 1, nullptr), 0);
  EXPECT_EQ(errorOf(), Pair(61, 1000));
  // Shading.
  EXPECT_EQ(CAM_IP_SetShadingMode(camera_, 1, 0, static_cast<tagCAM_IP_SHADING_MODE>(1)), 0);
  EXPECT_EQ(errorOf(), Pair(2, 1000));
  ASSERT_EQ(CAM_IP_SetShadingMode(camera_, 1, 5, static_cast<tagCAM_IP_SHADING_MODE>(3)), 1);
  std::vector<uint16_t> a(4), b(4), out1(4), out2(4);
  void* listA[] = {a.data()};
  void* listB[] = {b.data()};
  const int before = s.Count("IP_CalcShadingData");
  EXPECT_EQ(CAM_IP_CalcShadingData(camera_, 1, 0, listA, 1, listB, out1.data(), out2.data()), 0);
  EXPECT_EQ(errorOf(), Pair(2, 1000));
  EXPECT_EQ(s.Count("IP_CalcShadingData"), before);
  EXPECT_EQ(CAM_IP_CalcShadingData(camera_, 1, 1, listA, 1, listB, out1.data(), out2.data()), 1);
}

TEST_F(Qz430Features, WhiteBalanceGainsAndCalibration) {
  KesaFakeState& s = useFake();
  open();
  EXPECT_EQ(CAM_WB_SetRGBGainEx(camera_, 1, 1.0, 10.0, 0.999), 0);
  EXPECT_EQ(errorOf(), Pair(51, 1000));
  EXPECT_EQ(CAM_WB_SetRGBGainEx(camera_, 1, 1.0, 1.0, 10.0), 1);
  EXPECT_EQ(CAM_WB_CalibrateBalanceEx(camera_, 1), 0);  // idle
  EXPECT_EQ(errorOf(), Pair(4, 1000));
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, app_.buffer.data()), 1);
  for (int mode : {0, 2}) {
    ASSERT_EQ(CAM_WB_SetModeEx(camera_, 1, static_cast<tagCAM_WB_MODE>(mode)), 1);
    EXPECT_EQ(CAM_WB_CalibrateBalanceEx(camera_, 1), 0);
    EXPECT_EQ(errorOf(), Pair(47, 1000));
  }
  EXPECT_EQ(s.Count("WB_CalibrateBalanceEx"), 0);
  ASSERT_EQ(CAM_WB_SetModeEx(camera_, 1, static_cast<tagCAM_WB_MODE>(1)), 1);
  ASSERT_EQ(CAM_WB_CalibrateBalanceEx(camera_, 1), 1);
  EXPECT_EQ(s.Count("WB_CalibrateBalanceEx"), 1);
  EXPECT_EQ(s.values["WB_SetModeEx"], 2);
  EXPECT_EQ(CAM_WB_SetModeEx(camera_, 1, static_cast<tagCAM_WB_MODE>(3)), 0);
  EXPECT_EQ(errorOf(), Pair(49, 1000));
}

// The indicator's clock turned by the test.
class SteppedClockCamera : public CCameraQZ430 {
 public:
  uint32_t now = 1000;
  uint32_t TickCount() const override { return now; }
  int32_t Indicator() const { return ::CameraQZ430Access::indicator(*this); }
};

TEST_F(Qz430Features, TheFocusIndicatorFollowsItsReference) {
  SteppedClockCamera c;
  struct Step {
    uint32_t raw;
    uint32_t advanceMs;
    int32_t indicator;
  };
  // 5000 becomes the reference, 6000 reads 96, 6300 would be 100 and renormalises.
  for (const Step& step : {Step{5000, 0, 80}, Step{6000, 10, 96}, Step{6300, 10, 80}, Step{6300, 10, 80}}) {
    c.now += step.advanceMs;
    c.CalculateFocusIndicator(step.raw);
    EXPECT_EQ(c.Indicator(), step.indicator) << step.raw;
  }
  // Held within 75..85 around 80: renormalised after 5 s; a jump to 86 restarts the watch.
  SteppedClockCamera held;
  held.CalculateFocusIndicator(5000);  // 80, watch starts
  held.now += 3000;
  held.CalculateFocusIndicator(5375);  // 86: the watch restarts at 86
  held.now += 3000;
  held.CalculateFocusIndicator(5300);  // 84, inside 81..91
  EXPECT_EQ(held.Indicator(), 84);
  held.now += 2000;
  held.CalculateFocusIndicator(5300);  // 5 s on 86's band
  EXPECT_EQ(held.Indicator(), 80);
  // A raw 0 before any reference renormalises at once to 80 over a reference of 0.
  SteppedClockCamera zero;
  zero.CalculateFocusIndicator(0);
  EXPECT_EQ(zero.Indicator(), 80);
  zero.CalculateFocusIndicator(100);
  EXPECT_EQ(zero.Indicator(), 80);  // 100 is the first real reference
}

TEST_F(Qz430Features, FocusMembersAndLiveFrames) {
  KesaFakeState& s = useFake();
  s.roi = {0, 0, 16, 8};
  s.focus = 4000;
  open();
  uint32_t raw = 0, peak = 0;
  EXPECT_EQ(CAM_FCS_GetRealIndicatorValue32Ex(camera_, 1, &raw, nullptr), 0);
  EXPECT_EQ(errorOf(), Pair(2, 1000));
  ASSERT_EQ(CAM_FCS_GetRealIndicatorValue32Ex(camera_, 1, &raw, &peak), 1);
  EXPECT_EQ(raw, 4000u);
  ASSERT_EQ(CAM_FCS_StartEx(camera_, 1), 1);
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, app_.buffer.data()), 1);
  ASSERT_TRUE(app_.waitFor(kCAM_1FRAMETRANSFEREX));
  int32_t value = 0, valuePeak = 0, rawValue = 0, rawPeak = 0;
  ASSERT_EQ(CAM_FCS_GetIndicatorValueEx(camera_, 1, &value, &valuePeak), 1);
  ASSERT_EQ(CAM_FCS_GetRealIndicatorValueEx(camera_, 1, &rawValue, &rawPeak), 1);
  EXPECT_EQ(value, 80);
  EXPECT_EQ(rawValue, 4000);
  ASSERT_EQ(CAM_FCS_ResetEx(camera_, 1), 1);
  ASSERT_EQ(CAM_FCS_StopEx(camera_, 1), 1);
  ASSERT_EQ(CAM_FCS_GetIndicatorValueEx(camera_, 1, &value, &valuePeak), 1);
  ASSERT_EQ(CAM_FCS_GetRealIndicatorValueEx(camera_, 1, &rawValue, &rawPeak), 1);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(rawPeak, 0);
}

TEST_F(Qz430Features, TheQz460sSizesLimitsAndGains) {
  KesaFakeState& s = useFake();
  open("QZ460:3");
  EXPECT_NE(dynamic_cast<CCameraQZ460*>(camera_), nullptr);
  EXPECT_EQ(s.identifier, "QZ460:3");
  EXPECT_EQ(CAM_LV_SetImageSizeEx(camera_, 1, 3088, 2076), 0);
  EXPECT_EQ(errorOf(), Pair(66, 1000));
  struct Case {
    tagCAM_RECTANGLE_EX roi;
    bool accepted;
  };
  for (const Case& c : {Case{{0, 0, 99, 14}, false}, Case{{8, 0, 107, 2173}, false}, Case{{0, 0, 99, 2173}, true},
                        Case{{0, 8, 99, 2173}, false}, Case{{0, 0, 99, 15}, true}}) {
    EXPECT_EQ(CAM_LV_SetROI(camera_, 1, &c.roi), c.accepted ? 1 : 0) << c.roi;
    if (!c.accepted) {
      EXPECT_EQ(errorOf(), Pair(192, 1000));
    }
  }
  ASSERT_EQ(CAM_LV_SetImageSizeEx(camera_, 1, 2052, 1086), 1);
  for (const Case& c : {Case{{8, 0, 107, 1085}, true}, Case{{0, 0, 7, 7}, true}}) {
    EXPECT_EQ(CAM_LV_SetROI(camera_, 1, &c.roi), c.accepted ? 1 : 0) << c.roi;
  }
  ASSERT_EQ(CAM_EXP_SetIsoEx(camera_, 1, 400), 1);
  EXPECT_EQ(s.values["EXP_SetGain"], 5.92);
  EXPECT_EQ(CAM_EXP_SetIsoEx(camera_, 1, 800), 0);
  EXPECT_EQ(errorOf(), Pair(37, 1000));
  const tagCAM_RATIONAL s27{27, 1000000}, s26{26, 1000000};
  EXPECT_EQ(camera()->CheckShutterSpeed(&s27), 1);
  EXPECT_EQ(camera()->CheckShutterSpeed(&s26), 0);
}

}  // namespace
}  // namespace qz430test
