// The PCI camera's exposure, balance and focus controls through the exported
// functions over the Korvel64 stand-in: the refusals and encodings as the
// camera receives them, one-time AE and the white and black calibrations the
// camera answers from its live picture, the focus indicator, the camera-module
// variant's target through its contrast curve, and calls from inside callbacks.
#include <cmath>
#include <limits>
#include <thread>

#include "pcicamera/qz650_fixture.h"

namespace {

using namespace qz650test;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class Qz650Controls : public Qz650Test {
 protected:
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(1920u * 1200u * 4u, 0);
  unsigned char* live() { return buffer_.data(); }
  void startLive() {
    ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, live()), 1);
    ASSERT_TRUE(callbacks_.waitFor(kCAM_1FRAMETRANSFEREX));
  }
  // Re-arms until `more` further frames have arrived.
  void frames(std::size_t more) {
    const std::size_t have = callbacks_.of(kCAM_1FRAMETRANSFEREX).size();
    for (std::size_t n = have + 1; n <= have + more; ++n) {
      ASSERT_EQ(CAM_LV_ContinueMovieEx(camera_, 0, live()), 1);
      ASSERT_TRUE(callbacks_.waitFor(kCAM_1FRAMETRANSFEREX, n));
    }
  }
  std::vector<double> meansOfFrame() {
    double sum[3] = {};
    for (std::size_t i = 0; i < 1920u * 1200u; ++i)
      for (int c = 0; c < 3; ++c) sum[c] += buffer_[i * 4 + 2 - c];
    return {sum[0] / 1920 / 1200, sum[1] / 1920 / 1200, sum[2] / 1920 / 1200};
  }
  uint16_t word(uint32_t id, std::size_t at) { return readBack(id, static_cast<int32_t>(at * 2 + 2))[at]; }
};

// Each refusal and encoding as the camera receives it, outside live view.
TEST_F(Qz650Controls, ExposureSettingsAndTheirEncodings) {
  ctl_->PresentBoard(0, board());
  start();
  // Mode: one-time AE only asynchronously and only in live view.
  EXPECT_EQ(CAM_EXP_SetModeEx(camera_, 1, static_cast<tagCAM_EXP_MODE>(7)), 0);
  EXPECT_EQ(lastError(), 7);
  EXPECT_EQ(CAM_EXP_SetModeEx(camera_, 0, static_cast<tagCAM_EXP_MODE>(7)), 0);
  EXPECT_EQ(lastError(), 4);
  EXPECT_EQ(CAM_EXP_SetModeEx(camera_, 1, static_cast<tagCAM_EXP_MODE>(2)), 0);
  EXPECT_EQ(lastError(), 35);
  // Shutter speeds, floored to microseconds: the AE form needs an AE mode, the manual form manual exposure.
  tagCAM_RATIONAL t{1, 25641};
  EXPECT_EQ(CAM_EXP_SetManualShutterSpeedEx(camera_, 1, &t), 0);
  EXPECT_EQ(lastError(), 4);
  ASSERT_EQ(CAM_EXP_SetModeEx(camera_, 1, static_cast<tagCAM_EXP_MODE>(0)), 1);
  EXPECT_EQ(readBack32(0x104), 0u);
  EXPECT_EQ(CAM_EXP_SetAeShutterSpeedEx(camera_, 1, &t), 0);
  EXPECT_EQ(lastError(), 4);
  const struct {
    tagCAM_RATIONAL time;
    int result, error;
  } shutters[] = {{{1, 25641}, 1, 0}, {{1, 25642}, 0, 36}, {{61, 1}, 0, 36}, {{1, 0}, 0, 2},
                  {{-1, 1}, 0, 36}, {{60, 1}, 1, 0}};
  for (const auto& s : shutters) {
    tagCAM_RATIONAL time = s.time;
    EXPECT_EQ(CAM_EXP_SetManualShutterSpeedEx(camera_, 1, &time), s.result) << time.numerator << "/" << time.denominator;
    if (s.result == 0) {
      EXPECT_EQ(lastError(), s.error) << time.numerator << "/" << time.denominator;
    }
  }
  EXPECT_EQ(readBack32(0x108), 60000000u);
  EXPECT_EQ(word(0x108, 2), 0u);  // the other entries are cleared
  tagCAM_RATIONAL back{};
  ASSERT_EQ(CAM_EXP_GetManualShutterSpeedEx(camera_, 1, &back), 1);
  EXPECT_EQ(back.numerator, 60000000);
  EXPECT_EQ(back.denominator, 1000000);
  // Sensitivity: the index of the ISO; a value it has sends nothing.
  ASSERT_EQ(CAM_EXP_SetIsoEx(camera_, 1, 200), 1);
  EXPECT_EQ(readBack32(0x100), 0u);
  EXPECT_EQ(CAM_EXP_SetIsoEx(camera_, 1, 100), 0);
  EXPECT_EQ(lastError(), 37);
  ASSERT_EQ(CAM_EXP_SetIsoEx(camera_, 1, 12800), 1);
  EXPECT_EQ(readBack32(0x100), 6u);
  // Target: 0..255; while the camera chooses its own, a value is taken and not sent.
  EXPECT_EQ(CAM_AE_SetTargetValueEx(camera_, 1, 256), 0);
  EXPECT_EQ(lastError(), 29);
  ASSERT_EQ(CAM_AE_SetTargetValueEx(camera_, 1, 10), 1);
  EXPECT_EQ(readBack32(0x10F), 0x10000u);
  ASSERT_EQ(CAM_AE_SetAutoAETargetValueMode(camera_, 1, 0), 1);
  ASSERT_EQ(CAM_AE_SetTargetValueEx(camera_, 1, 10), 1);
  EXPECT_EQ(readBack32(0x10F), 10u);
  ASSERT_EQ(CAM_AE_SetAutoAETargetValueMode(camera_, 1, 1), 1);
  EXPECT_EQ(readBack32(0x10F), 0x1000Au);  // the target is kept under the flag
  // Histogram coefficients in 8.8; NaN and infinities are out of range.
  ASSERT_EQ(CAM_AE_SetHistCoef(camera_, 1, 1.5, 0.25, 0.0), 1);
  EXPECT_EQ(word(0x10D, 0), 0x0180);
  EXPECT_EQ(word(0x10D, 1), 0x0040);
  double r = 0, g = 0, b = 0;
  ASSERT_EQ(CAM_AE_GetHistCoef(camera_, 1, &r, &g, &b), 1);
  EXPECT_EQ(std::vector<double>({r, g, b}), std::vector<double>({1.5, 0.25, 0.0}));
  for (double bad : {2.0, -0.1, kNaN, kInf}) {
    EXPECT_EQ(CAM_AE_SetHistCoef(camera_, 1, 1.0, bad, 1.0), 0) << bad;
    EXPECT_EQ(lastError(), 2) << bad;
  }
  EXPECT_EQ(word(0x10D, 0), 0x0180);
  // SFL2: values x 1000.
  EXPECT_EQ(CAM_AE_SetSFL2Param(camera_, 1, static_cast<tagCAM_AE_SFL2_MODE>(1), kNaN, 1.0), 0);
  EXPECT_EQ(lastError(), 2);
  ASSERT_EQ(CAM_AE_SetSFL2Param(camera_, 1, static_cast<tagCAM_AE_SFL2_MODE>(1), 12.5, 100.0), 1);
  EXPECT_EQ(readBack(0x110, 12), (std::vector<uint16_t>{1, 0, 12500, 0, 34464, 1}));
  // Exposure rotation.
  tagCAM_ROTATE_RATIONALS steps{};
  steps.times[0] = {1, 100};
  steps.times[1] = {1, 50};
  steps.times[2] = {1, 25};
  EXPECT_EQ(CAM_EXP_SetExposureRotation(camera_, 1, 11, &steps), 0);
  EXPECT_EQ(lastError(), 163);
  tagCAM_ROTATE_RATIONALS zero = steps;
  zero.times[1] = {0, 1};
  EXPECT_EQ(CAM_EXP_SetExposureRotation(camera_, 1, 3, &zero), 0);
  EXPECT_EQ(lastError(), 2);
  ASSERT_EQ(CAM_EXP_SetExposureRotation(camera_, 1, 3, &steps), 1);
  const auto table = readBack(0x108, 40);
  EXPECT_EQ(table[0] | table[1] << 16, 10000);
  EXPECT_EQ(table[2] | table[3] << 16, 20000);
  EXPECT_EQ(table[4] | table[5] << 16, 40000);
  EXPECT_EQ(std::vector<uint16_t>(table.begin() + 6, table.end()), std::vector<uint16_t>(14, 0));
  EXPECT_EQ(readBack(0x10B, 4), (std::vector<uint16_t>{3, 1}));
  uint32_t count = 0;
  tagCAM_ROTATE_RATIONALS read{};
  ASSERT_EQ(CAM_EXP_GetExposureRotation(camera_, 1, &count, &read), 1);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(read.times[2].numerator, 40000);
  EXPECT_EQ(read.times[2].denominator, 1000000);
  // Limits, one-time conditions and gained exposure.
  tagCAM_RATIONAL limit{1, 101};
  EXPECT_EQ(CAM_EXP_SetRealExposureLimitEx(camera_, 1, &limit), 0);
  EXPECT_EQ(lastError(), 44);
  limit = {1, 2};
  ASSERT_EQ(CAM_EXP_SetRealExposureLimitEx(camera_, 1, &limit), 1);
  EXPECT_EQ(readBack32(0x10A), 500000u);
  EXPECT_EQ(CAM_EXP_SetOneTimeAEConditionsEx(camera_, 1, 101, 10), 0);
  EXPECT_EQ(lastError(), 42);
  EXPECT_EQ(CAM_EXP_SetOneTimeAEConditionsEx(camera_, 1, 5, 65536), 0);
  EXPECT_EQ(lastError(), 43);
  EXPECT_EQ(CAM_EXP_SetIsoGainEx(camera_, 1, 481, 0), 0);
  EXPECT_EQ(lastError(), 38);
  ASSERT_EQ(CAM_EXP_SetIsoGainEx(camera_, 1, 480, 0), 1);
  int32_t gain = 0;
  ASSERT_EQ(CAM_EXP_GetIsoGainEx(camera_, 1, &gain, nullptr), 1);
  EXPECT_EQ(gain, 480);
  // AE lock only in an AE mode; locked is manual in the camera, and refuses mode changes.
  EXPECT_EQ(CAM_AE_SetLockEx(camera_, 1, static_cast<tagCAM_AE_LOCK_STATE>(0)), 0);
  EXPECT_EQ(lastError(), 4);
  ASSERT_EQ(CAM_EXP_SetModeEx(camera_, 1, static_cast<tagCAM_EXP_MODE>(9)), 1);
  ASSERT_EQ(CAM_AE_SetLockEx(camera_, 1, static_cast<tagCAM_AE_LOCK_STATE>(0)), 1);
  EXPECT_EQ(readBack32(0x104), 0u);
  EXPECT_EQ(CAM_EXP_SetModeEx(camera_, 1, static_cast<tagCAM_EXP_MODE>(1)), 0);
  EXPECT_EQ(lastError(), 4);
  ASSERT_EQ(CAM_AE_SetLockEx(camera_, 1, static_cast<tagCAM_AE_LOCK_STATE>(1)), 1);
  EXPECT_EQ(readBack32(0x104), 9u);
}

TEST_F(Qz650Controls, BalanceSettingsRegionsAndDeviceInformation) {
  ctl_->PresentBoard(0, board());
  start();
  // White-balance gains: 0.1 up to below 8, sent in 1/128.
  ASSERT_EQ(CAM_WB_SetRGBGainEx(camera_, 1, 0.1, 1.0, 7.999), 1);
  const struct {
    double r, g, b;
  } bad[] = {{0.0999, 1, 1}, {1, 8.0, 1}, {1, 1, kNaN}, {kInf, 1, 1}, {-1, 1, 1}};
  for (const auto& c : bad) {
    EXPECT_EQ(CAM_WB_SetRGBGainEx(camera_, 1, c.r, c.g, c.b), 0) << c.r << " " << c.g << " " << c.b;
    EXPECT_EQ(lastError(), 51);
  }
  ASSERT_EQ(CAM_WB_SetRGBGainEx(camera_, 1, 1.5, 2.0, 1.0), 1);
  EXPECT_EQ(readBack(0x204, 8), (std::vector<uint16_t>{192, 256, 128, 0}));
  double r = 0, g = 0, b = 0;
  ASSERT_EQ(CAM_WB_GetRGBGainEx(camera_, 1, &r, &g, &b), 1);
  EXPECT_EQ(std::vector<double>({r, g, b}), std::vector<double>({1.5, 2.0, 1.0}));
  // Black offsets 0..4095 as unsigned words.
  ASSERT_EQ(CAM_BB_SetRGBOffsetEx(camera_, 1, 4095, 0, 7), 1);
  EXPECT_EQ(readBack(0x304, 8), (std::vector<uint16_t>{4095, 0, 7, 0}));
  for (int16_t offset : {int16_t{4096}, int16_t{-1}}) {
    EXPECT_EQ(CAM_BB_SetRGBOffsetEx(camera_, 1, offset, 0, 0), 0);
    EXPECT_EQ(lastError(), 57);
  }
  // The only modes served.
  EXPECT_EQ(CAM_WB_SetModeEx(camera_, 1, static_cast<tagCAM_WB_MODE>(0)), 0);
  EXPECT_EQ(lastError(), 49);
  EXPECT_EQ(CAM_WB_SetModeEx(camera_, 1, static_cast<tagCAM_WB_MODE>(2)), 1);
  EXPECT_EQ(CAM_BB_SetModeEx(camera_, 1, static_cast<tagCAM_BB_MODE>(1)), 0);
  EXPECT_EQ(lastError(), 55);
  // Calibrations run on the live picture only.
  EXPECT_EQ(CAM_WB_CalibrateBalanceEx(camera_, 0), 0);
  EXPECT_EQ(lastError(), 4);
  // The AE region: no rectangle is the whole image, for the histogram area too.
  const auto whole = readBack(0x102, 8);
  const tagCAM_RECTANGLE_EX small{100, 100, 299, 199};
  ASSERT_EQ(CAM_AE_SetRegionEx(camera_, 1, &small), 1);
  EXPECT_NE(readBack(0x102, 8), whole);
  EXPECT_EQ(readBack(0x10C, 8), readBack(0x102, 8));
  tagCAM_RECTANGLE_EX region{};
  ASSERT_EQ(CAM_AE_GetRegionEx(camera_, 1, &region), 1);
  EXPECT_EQ(std::vector<int32_t>({region.left, region.top, region.right, region.bottom}),
            std::vector<int32_t>({100, 100, 299, 199}));
  ASSERT_EQ(CAM_AE_SetRegionEx(camera_, 1, nullptr), 1);
  EXPECT_EQ(readBack(0x102, 8), whole);
  EXPECT_EQ(readBack(0x10C, 8), whole);
  ASSERT_EQ(CAM_WB_SetRegionEx(camera_, 1, const_cast<tagCAM_RECTANGLE_EX*>(&small)), 1);
  EXPECT_NE(readBack(0x201, 8), whole);
  // Device information.
  char serial[9] = {};
  EXPECT_EQ(CAM_GetSerialNumberEx(camera_, 1, static_cast<tagCAM_DEVICE_ID>(1), serial), 0);
  EXPECT_EQ(lastError(), 137);
  ASSERT_EQ(CAM_GetSerialNumberEx(camera_, 1, static_cast<tagCAM_DEVICE_ID>(0), serial), 1);
  EXPECT_STREQ(serial, "SN650001");
  double celsius = 0;
  ASSERT_EQ(CAM_GetCCDTemperatureEx(camera_, 1, &celsius), 1);
  EXPECT_DOUBLE_EQ(celsius, 25.34);
  double px = 0, py = 0;
  ASSERT_EQ(CAM_GetImagerPixelSizeEx(camera_, 1, 1920, 1200, &px, &py), 1);
  EXPECT_DOUBLE_EQ(px, 11251.2 / 1920);
  EXPECT_DOUBLE_EQ(py, 7032.0 / 1200);
  char name[8] = {};
  tagCAM_VIRTUAL_LEVEL level{};
  ASSERT_EQ(CAM_GetVirtualNameEx(camera_, 1, name, sizeof name, &level), 1);
  EXPECT_STREQ(name, "Korvel");
  // External trigger: the delay in microseconds, the output bits kept beside the others.
  for (double delay : {2.5, -0.5, kNaN}) {
    EXPECT_EQ(CAM_SetExternalTriggerConditionEx(camera_, 1, 0, 0, delay, 1, 1, static_cast<tagCAM_EXT_TRG_LIVE_MODE>(1)),
              0);
    EXPECT_EQ(lastError(), 142);
  }
  ASSERT_EQ(CAM_SetExternalTriggerConditionEx(camera_, 1, 0, 0, 0.5, 1, 1, static_cast<tagCAM_EXT_TRG_LIVE_MODE>(1)), 1);
  EXPECT_EQ(readBack32(0xF0D), 500000u);
  EXPECT_EQ(readBack32(0xF0C) & 0x1C, 0x18u);
  ASSERT_EQ(CAM_SetExternalTriggerStateEx(camera_, 1, static_cast<tagCAM_EXTERNAL_TRIGGER_STATE_EX>(2)), 1);
  EXPECT_EQ(readBack32(0xF0C) & 0x7C, 0x78u);
  int in1 = 77, in2 = 78, enable = 0, polarity = 0;
  double delay = 0;
  tagCAM_EXT_TRG_LIVE_MODE liveMode{};
  ASSERT_EQ(CAM_GetExternalTriggerConditionEx(camera_, 1, &in1, &in2, &delay, &enable, &polarity, &liveMode), 1);
  EXPECT_EQ(std::make_pair(in1, in2), std::make_pair(77, 78));
  EXPECT_DOUBLE_EQ(delay, 0.5);
  EXPECT_EQ(std::vector<int>({enable, polarity, static_cast<int>(liveMode)}), std::vector<int>({1, 1, 1}));
  tagCAM_EXTERNAL_TRIGGER_STATE_EX state{};
  ASSERT_EQ(CAM_GetExternalTriggerStateEx(camera_, 1, &state), 1);
  EXPECT_EQ(state, 2);
}

// One-time AE ends by the camera's report: the mode goes back to manual and one callback
// names the mode it was, with the error of its kind when the camera found no exposure.
class Qz650OneTimeAe : public Qz650Controls {
 protected:
  void runOneTime(tagCAM_EXP_MODE mode, int error) {
    SCOPED_TRACE(mode);
    const std::size_t before = callbacks_.of(kCAM_EXP_SETMODEEX).size();
    int inside = -1;
    callbacks_.onNotice = [&](CAM_HANDLE handle, const Notice& n) {
      // The application may change the mode again from inside the report.
      if (n.id == kCAM_EXP_SETMODEEX) inside = CAM_EXP_SetModeEx(handle, 1, static_cast<tagCAM_EXP_MODE>(1));
    };
    ASSERT_EQ(CAM_EXP_SetModeEx(camera_, 0, mode), 1);
    EXPECT_EQ(readBack32(0x104), static_cast<uint32_t>(mode));
    // The camera works on live frames meanwhile.
    for (int i = 0; i < 200 && callbacks_.of(kCAM_EXP_SETMODEEX).size() == before; ++i) frames(1);
    ASSERT_TRUE(callbacks_.waitFor(kCAM_EXP_SETMODEEX, before + 1));
    frames(2);
    callbacks_.onNotice = nullptr;
    const auto reports = callbacks_.of(kCAM_EXP_SETMODEEX);
    ASSERT_EQ(reports.size(), before + 1);
    EXPECT_EQ(reports.back().error, error);
    EXPECT_EQ(reports.back().wParam, static_cast<uint64_t>(mode));  // the mode that ended
    EXPECT_EQ(inside, 1);
    tagCAM_EXP_MODE now{};
    ASSERT_EQ(CAM_EXP_GetModeEx(camera_, 1, &now), 1);
    EXPECT_EQ(now, 1);
    EXPECT_EQ(readBack32(0x104), 1u);
  }
};

TEST_F(Qz650OneTimeAe, EndsWithOneCallback) {
  ctl_->PresentBoard(0, board());
  start();
  startLive();
  runOneTime(static_cast<tagCAM_EXP_MODE>(7), 0);
  // Stopped early, it reports nothing.
  ASSERT_EQ(CAM_EXP_SetModeEx(camera_, 0, static_cast<tagCAM_EXP_MODE>(10)), 1);
  ASSERT_EQ(CAM_AE_StopOneTimeEx(camera_, 1), 1);
  EXPECT_EQ(readBack32(0x104), 0u);
  frames(5);
  EXPECT_EQ(callbacks_.of(kCAM_EXP_SETMODEEX).size(), 1u);
  EXPECT_EQ(CAM_AE_StopOneTimeEx(camera_, 1), 0);
  EXPECT_EQ(lastError(), 4);
  ASSERT_EQ(CAM_LV_StopMovieEx(camera_, 1), 1);
}

TEST_F(Qz650OneTimeAe, AFailureNamesItsKind) {
  korvel::BoardSetup b = board();
  b.oneTimeAeFails = true;
  ctl_->PresentBoard(0, b);
  start();
  startLive();
  runOneTime(static_cast<tagCAM_EXP_MODE>(7), 33);
  runOneTime(static_cast<tagCAM_EXP_MODE>(10), 164);
  ASSERT_EQ(CAM_LV_StopMovieEx(camera_, 1), 1);
}

TEST_F(Qz650Controls, CalibrationsAnswerFromTheLivePicture) {
  ctl_->PresentBoard(0, board());
  start();
  startLive();
  // White: asynchronously, one at a time; the result is read back as the camera's gain words.
  ASSERT_EQ(CAM_WB_CalibrateBalanceEx(camera_, 0), 1);
  EXPECT_EQ(CAM_WB_CalibrateBalanceEx(camera_, 0), 0);
  EXPECT_EQ(lastError(), 4);
  EXPECT_EQ(CAM_WB_SetRGBGainEx(camera_, 1, 1, 1, 1), 0);  // the gains are the calibration's meanwhile
  EXPECT_EQ(lastError(), 4);
  EXPECT_EQ(CAM_BB_SetRGBOffsetEx(camera_, 1, 0, 0, 0), 1);  // the other balance is free
  for (int i = 0; i < 200 && callbacks_.of(kCAM_WB_CALIBRATEEX).empty(); ++i) frames(1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_WB_CALIBRATEEX));
  EXPECT_EQ(callbacks_.of(kCAM_WB_CALIBRATEEX)[0].error, 0);
  const auto words = readBack(0x204, 8);
  double r = 0, g = 0, b = 0;
  ASSERT_EQ(CAM_WB_GetRGBGainEx(camera_, 1, &r, &g, &b), 1);
  EXPECT_EQ(std::vector<double>({r, g, b}), std::vector<double>({words[0] / 128.0, words[1] / 128.0, words[2] / 128.0}));
  EXPECT_GT(r, g);  // the picture is bluer than it is red
  EXPECT_LT(b, g);
  frames(2);
  const auto balanced = meansOfFrame();
  EXPECT_NEAR(balanced[0], balanced[1], 2.0);
  EXPECT_NEAR(balanced[2], balanced[1], 2.0);
  // Black, synchronously: the offsets measured take the darkest levels to 0.
  ASSERT_EQ(CAM_BB_CalibrateBalanceEx(camera_, 1), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_BB_CALIBRATEEX));
  EXPECT_EQ(callbacks_.of(kCAM_BB_CALIBRATEEX)[0].error, 0);
  int16_t offsets[3] = {};
  ASSERT_EQ(CAM_BB_GetRGBOffsetEx(camera_, 1, &offsets[0], &offsets[1], &offsets[2]), 1);
  const auto sent = readBack(0x304, 8);
  EXPECT_EQ(std::vector<int>({offsets[0], offsets[1], offsets[2]}), std::vector<int>({sent[0], sent[1], sent[2]}));
  EXPECT_GT(offsets[1], 0);
  // From inside a frame callback: a synchronous calibration would wait for the very thread it runs on.
  std::vector<int> inside;
  callbacks_.onNotice = [&](CAM_HANDLE handle, const Notice& n) {
    if (n.id != kCAM_1FRAMETRANSFEREX || !inside.empty()) return;
    inside.push_back(CAM_WB_CalibrateBalanceEx(handle, 1));
    inside.push_back(CAM_WB_CalibrateBalanceEx(handle, 0));
  };
  frames(1);
  callbacks_.onNotice = nullptr;
  EXPECT_EQ(inside, (std::vector<int>{0, 1}));
  for (int i = 0; i < 200 && callbacks_.of(kCAM_WB_CALIBRATEEX).size() < 2; ++i) frames(1);
  EXPECT_TRUE(callbacks_.waitFor(kCAM_WB_CALIBRATEEX, 2));
  ASSERT_EQ(CAM_LV_StopMovieEx(camera_, 1), 1);
}

TEST_F(Qz650Controls, AFailedBlackCalibrationKeepsTheOffsets) {
  korvel::BoardSetup b = board();
  b.blackCalibrationFails = true;
  ctl_->PresentBoard(0, b);
  start();
  ASSERT_EQ(CAM_BB_SetRGBOffsetEx(camera_, 1, 11, 22, 33), 1);
  startLive();
  ASSERT_EQ(CAM_BB_CalibrateBalanceEx(camera_, 1), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_BB_CALIBRATEEX));
  EXPECT_EQ(callbacks_.of(kCAM_BB_CALIBRATEEX)[0].error, 53);
  int16_t offsets[3] = {};
  ASSERT_EQ(CAM_BB_GetRGBOffsetEx(camera_, 1, &offsets[0], &offsets[1], &offsets[2]), 1);
  EXPECT_EQ(std::vector<int>({offsets[0], offsets[1], offsets[2]}), std::vector<int>({11, 22, 33}));
  EXPECT_EQ(readBack(0x304, 8), (std::vector<uint16_t>{11, 22, 33, 0}));
  // A calibration can start again at once.
  ASSERT_EQ(CAM_BB_CalibrateBalanceEx(camera_, 0), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_BB_CALIBRATEEX, 2));
}

// A camera that never takes the calibration, or a live view that ends under it, ends the wait.
TEST_F(Qz650Controls, CalibrationWaitsEnd) {
  ctl_->PresentBoard(0, board());
  start();
  ASSERT_EQ(CAM_SetTimeoutEx(camera_, 1, 400), 1);
  startLive();
  ctl_->SetStatus(0, 3);  // never reaches the live status
  const auto from = std::chrono::steady_clock::now();
  EXPECT_EQ(CAM_WB_CalibrateBalanceEx(camera_, 1), 0);
  EXPECT_EQ(lastError(), 47);
  EXPECT_LT(std::chrono::steady_clock::now() - from, 5s);
  ctl_->SetStatus(0, 2);
  // Live view stops within two frames of the request, before the camera's answer (which would
  // come later than that); the time-out is long enough not to end the wait first.
  ASSERT_EQ(CAM_LV_StopMovieEx(camera_, 1), 1);
  ASSERT_EQ(CAM_SetTimeoutEx(camera_, 1, 20000), 1);
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, live()), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_1FRAMETRANSFEREX, 2));
  ctl_->InjectResult("Korvel_ImgDataDmaRead", 2, 31, 0, 1);
  const auto calibrating = std::chrono::steady_clock::now();
  EXPECT_EQ(CAM_BB_CalibrateBalanceEx(camera_, 1), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - calibrating, 15s);
  const int error = lastError();
  EXPECT_TRUE(error == 53 || error == 47) << error;  // 47: the request lost the race against the failure
  EXPECT_TRUE(callbacks_.waitFor(kCAM_1FRAMETRANSFEREX, 3));
  EXPECT_EQ(callbacks_.of(kCAM_1FRAMETRANSFEREX).back().error, 73);
  EXPECT_TRUE(callbacks_.of(kCAM_BB_CALIBRATEEX).empty());
  EXPECT_EQ(object()->CurrentState(), ID_CAMERA_STATE_IDLE);
}

TEST_F(Qz650Controls, FocusIndicatorAgainstItsReference) {
  ctl_->PresentBoard(0, board());
  start();
  int32_t value = -1, peak = -1;
  EXPECT_EQ(CAM_FCS_GetIndicatorValueEx(camera_, 1, &value, nullptr), 0);
  EXPECT_EQ(lastError(), 2);
  ASSERT_EQ(CAM_FCS_StartEx(camera_, 1), 1);
  ASSERT_EQ(CAM_FCS_GetIndicatorValueEx(camera_, 1, &value, &peak), 1);
  EXPECT_EQ(std::make_pair(value, peak), std::make_pair(0, 0));
  auto indicator = [&] {
    EXPECT_EQ(CAM_FCS_GetIndicatorValueEx(camera_, 1, &value, &peak), 1);
    return value;
  };
  auto indicatorAt = [&](uint32_t raw) {
    ctl_->SetFocusValue(0, raw);
    frames(3);  // a frame may have been drawn before
    return indicator();
  };
  ctl_->SetFocusValue(0, 400);
  startLive();
  EXPECT_EQ(indicator(), 80);  // the first value is the reference
  EXPECT_EQ(indicatorAt(500), 80);  // 100 is re-referenced
  EXPECT_EQ(indicatorAt(450), 72);
  EXPECT_EQ(peak, 80);
  uint32_t raw = 0, rawPeak = 0;
  ASSERT_EQ(CAM_FCS_GetRealIndicatorValue32Ex(camera_, 1, &raw, &rawPeak), 1);
  EXPECT_EQ(std::make_pair(raw, rawPeak), std::make_pair(450u, 500u));
  ASSERT_EQ(CAM_FCS_StopEx(camera_, 1), 1);
  EXPECT_EQ(indicatorAt(100), 72);  // stopped: the values stay
  ASSERT_EQ(CAM_LV_StopMovieEx(camera_, 1), 1);
}

class Qzm650Target : public Qz650Controls {};

TEST_F(Qzm650Target, TheTargetGoesThroughTheContrastCurve) {
  ctl_->PresentBoard(0, board("QZU900"));
  start("QZM650:1");
  EXPECT_EQ(CAM_AE_SetTargetValueEx(camera_, 1, 256), 0);
  EXPECT_EQ(lastError(), 29);
  ASSERT_EQ(CAM_AE_SetTargetValueEx(camera_, 1, 128), 1);
  EXPECT_EQ(readBack32(0x10F), 0x10000u);  // the automatic target: nothing sent
  ASSERT_EQ(CAM_AE_SetAutoAETargetValueMode(camera_, 1, 0), 1);
  // The stand-in's curves are the identity.
  ASSERT_EQ(CAM_AE_SetTargetValueEx(camera_, 1, 100), 1);
  EXPECT_EQ(readBack32(0x10F), 100u);
  uint32_t target = 0;
  ASSERT_EQ(CAM_AE_GetTargetValueEx(camera_, 1, &target), 1);
  EXPECT_EQ(target, 100u);
  // A camera word past the curve reads its last entry, not beyond it.
  ASSERT_EQ(CAM_EST_SetCameraEx(camera_, 1, 0x110F, std::vector<uint16_t>{300, 0}.data(), 4), 1);
  ASSERT_EQ(CAM_AE_GetTargetValueEx(camera_, 1, &target), 1);
  EXPECT_EQ(target, 16383u / 64u);
}

TEST_F(Qzm650Target, ATargetAboveTheCurveSendsZero) {
  ctl_->PresentBoard(0, board("QZU900"));
  // Contrast curve 2, the variant's default, reaching only half way: v = x / 2 + 64 s.
  std::vector<uint8_t> curve(2048);
  for (int s = 0; s < 128; ++s) {
    const float segment[4] = {0.0f, 0.0f, 0.5f, static_cast<float>(64 * s)};
    std::memcpy(curve.data() + s * 16, segment, sizeof segment);
  }
  ctl_->SetEeprom(0, 0xB800 + 2 * 0x1000, curve);
  start("QZM650:1");
  ASSERT_EQ(CAM_AE_SetAutoAETargetValueMode(camera_, 1, 0), 1);
  ASSERT_EQ(CAM_AE_SetTargetValueEx(camera_, 1, 100), 1);
  EXPECT_EQ(readBack32(0x10F), 199u);  // level 6400 is first reached at entry 12799
  ASSERT_EQ(CAM_AE_SetTargetValueEx(camera_, 1, 200), 1);
  EXPECT_EQ(readBack32(0x10F), 0u);
}

}  // namespace
