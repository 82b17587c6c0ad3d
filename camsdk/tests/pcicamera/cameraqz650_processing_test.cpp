// The PCI camera's image-processing settings through the exported functions
// over the Korvel64 stand-in: refusals and encodings as the camera receives
// them, the user level curve loaded into the camera's tables, settings that
// pause live view, the shading set and switches, and the camera-module
// variant's target following a new contrast curve.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

#include "pcicamera/qz650_fixture.h"

namespace {

using namespace qz650test;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class Qz650Processing : public Qz650Test {
 protected:
  std::size_t customTableWrites(bool* bulk = nullptr) const {
    std::size_t n = 0;
    for (const auto& c : ctl_->CallLog()) {
      if (c.function != "Korvel_CmdCtl" || c.args[0] != 0x1505) continue;
      ++n;
      EXPECT_EQ(c.args[3], 16384u);
      if (bulk) *bulk = c.args[2] != 0;
    }
    return n;
  }
  std::size_t sent(uint64_t command) const {
    std::size_t n = 0;
    for (uint64_t c : commands()) n += c == command ? 1 : 0;
    return n;
  }
};

TEST_F(Qz650Processing, SettingsAndTheirEncodings) {
  ctl_->PresentBoard(0, board());
  start();
  const struct {
    const char* what;
    std::function<int()> call;
    int error;
  } refusals[] = {
      {"colour 4", [&] { return CAM_IP_SetColorEx(camera_, 1, static_cast<tagCAM_IP_COLOR_MODE>(4)); }, 60},
      {"sharpness 3", [&] { return CAM_IP_SetSharpnessEx(camera_, 1, static_cast<tagCAM_IP_SHARPNESS>(3)); }, 59},
      {"colour space 2", [&] { return CAM_IP_SetColorSpace(camera_, 1, static_cast<tagCAM_IP_COLOR_SPACE_MODE>(2)); }, 158},
      {"noise reduction 5",
       [&] { return CAM_IP_SetNoiseReductionModeEx(camera_, 1, static_cast<tagCAM_IP_NOISE_REDUCTION>(5)); }, 63},
      {"bleach 2",
       [&] { return CAM_IP_SetBleachCorrectionMode(camera_, 1, static_cast<tagCAM_IP_BLEACH_CORRECTION_MODE>(2)); }, 165},
      {"contrast 4", [&] { return CAM_IP_SetContrastModeEx(camera_, 1, static_cast<tagCAM_IP_CONTRAST_MODE>(4)); }, 190},
      {"orientation 4", [&] { return CAM_IP_SetOrientationEx(camera_, 1, static_cast<tagCAM_IP_ORIENTATION>(4), 0); }, 58},
      {"B&W NaN", [&] { return CAM_IP_SetCustomBWCoefficientEx(camera_, 1, 0.3, kNaN, 0.1); }, 143},
      {"B&W 2", [&] { return CAM_IP_SetCustomBWCoefficientEx(camera_, 1, 0.3, 2.0, 0.1); }, 143},
      {"shading index 40",
       [&] { return CAM_IP_SetShadingMode(camera_, 1, 40, static_cast<tagCAM_IP_SHADING_MODE>(0)); }, 2},
      {"pixel defects 2",
       [&] { return CAM_IP_SetPixelDefectsMode(camera_, 1, static_cast<tagCAM_IP_PIXEC_DEFECTS_MODE>(2)); }, 2},
      {"8-colour adjustment",
       [&] {
         return CAM_IP_Set8ColorAdjustmentMode(camera_, 1, static_cast<tagCAM_IP_8COLOR_ADJUSTMENT_MODE>(0), 0, 0, 0, 0);
       },
       10},
  };
  for (const auto& r : refusals) {
    EXPECT_EQ(r.call(), 0) << r.what;
    EXPECT_EQ(lastError(), r.error) << r.what;
  }
  // Values as the camera takes them.
  ASSERT_EQ(CAM_IP_SetSharpnessEx(camera_, 1, static_cast<tagCAM_IP_SHARPNESS>(6)), 1);
  EXPECT_EQ(readBack32(0x502), 4u);
  ASSERT_EQ(CAM_IP_SetColorSpace(camera_, 1, static_cast<tagCAM_IP_COLOR_SPACE_MODE>(1)), 1);
  EXPECT_EQ(readBack32(0x50B), 1u);
  ASSERT_EQ(CAM_IP_SetCustomBWCoefficientEx(camera_, 1, 0.5, 0.25, 1.5), 1);
  EXPECT_EQ(readBack(0x50A, 8), (std::vector<uint16_t>{0x80, 0x40, 0x180, 0}));
  ASSERT_EQ(CAM_IP_SetNoiseReductionModeEx(camera_, 1, static_cast<tagCAM_IP_NOISE_REDUCTION>(1002)), 1);
  EXPECT_EQ(readBack32(0x511), 2u);
  // Shading: the set chosen by the register, the switches by the mode; a mode outside 0..3 is kept as given.
  const auto switches = readBack(0x520, 8);
  ASSERT_EQ(CAM_IP_SetShadingMode(camera_, 1, 5, static_cast<tagCAM_IP_SHADING_MODE>(7)), 1);
  EXPECT_EQ(ctl_->Register(0, 1, 0x1038), 5u);
  EXPECT_EQ(readBack(0x520, 8), switches);
  tagCAM_IP_SHADING_MODE shading{};
  ASSERT_EQ(CAM_IP_GetShadingMode(camera_, 1, &shading), 1);
  EXPECT_EQ(shading, 7);
  ASSERT_EQ(CAM_IP_SetShadingMode(camera_, 1, 6, static_cast<tagCAM_IP_SHADING_MODE>(2)), 1);
  EXPECT_EQ(readBack(0x520, 8)[1], 1);
  EXPECT_EQ(readBack(0x520, 8)[2], 1);
  ASSERT_EQ(CAM_IP_SetPixelDefectsMode(camera_, 1, static_cast<tagCAM_IP_PIXEC_DEFECTS_MODE>(0)), 1);
  EXPECT_EQ(readBack(0x520, 8)[0], 0);
  EXPECT_EQ(readBack(0x520, 8)[2], 1);  // the other switches stay
  int32_t size = 0;
  ASSERT_EQ(CAM_IP_GetShadingDataSize(camera_, 1, &size), 1);
  EXPECT_EQ(size, 4747072);
  // The end of pixel-defect detection leaves only deletion.
  ASSERT_EQ(CAM_SetDetectAndSetPixelDefectsDone(camera_, 1), 1);
  EXPECT_EQ(object()->CurrentState(), ID_CAMERA_STATE_ERROR);
}

TEST_F(Qz650Processing, TheLevelCurveGoesIntoTheCamerasTables) {
  ctl_->PresentBoard(0, board());
  settings("[QZ650]\nOutputLut=1\n");
  start();
  ctl_->ClearCallLog();
  // Within a thousandth of gamma 1 the built-in tables stay.
  tagCAM_IP_LEVEL_ADJUST_EX level{0, 0, 4095, 1.0005, 0, 1023};
  ASSERT_EQ(CAM_IP_SetLuminanceLevelEx(camera_, 1, &level), 1);
  EXPECT_EQ(readBack(0x504, 4), (std::vector<uint16_t>{0, 0}));
  EXPECT_EQ(customTableWrites(), 0u);
  for (const tagCAM_IP_LEVEL_ADJUST_EX bad :
       {tagCAM_IP_LEVEL_ADJUST_EX{0, 100, 100, 1.0, 0, 1023}, tagCAM_IP_LEVEL_ADJUST_EX{0, 0, 4095, kNaN, 0, 1023},
        tagCAM_IP_LEVEL_ADJUST_EX{1, 0, 4095, 1.5, 0, 1023}, tagCAM_IP_LEVEL_ADJUST_EX{0, 0, 4096, 1.5, 0, 1023},
        tagCAM_IP_LEVEL_ADJUST_EX{0, 0, 4095, 10.5, 0, 1023}, tagCAM_IP_LEVEL_ADJUST_EX{0, 0, 4095, 1.5, 9, 9}}) {
    EXPECT_EQ(CAM_IP_SetLuminanceLevelEx(camera_, 1, &bad), 0);
    EXPECT_EQ(lastError(), 61);
  }
  // A curve: the custom flag, then both 4096-entry tables in one plain transfer.
  level = {0, 0, 4095, 1.002, 0, 1023};
  ASSERT_EQ(CAM_IP_SetLuminanceLevelEx(camera_, 1, &level), 1);
  EXPECT_EQ(readBack(0x504, 4), (std::vector<uint16_t>{0, 1}));
  bool bulk = true;
  EXPECT_EQ(customTableWrites(&bulk), 1u);
  EXPECT_FALSE(bulk);
  // Each contrast change with a curve loaded sends the tables again.
  ASSERT_EQ(CAM_IP_SetContrastModeEx(camera_, 1, static_cast<tagCAM_IP_CONTRAST_MODE>(2)), 1);
  EXPECT_EQ(customTableWrites(), 2u);
  EXPECT_EQ(readBack(0x504, 4), (std::vector<uint16_t>{2, 1}));
  tagCAM_IP_LEVEL_ADJUST_EX back{};
  ASSERT_EQ(CAM_IP_GetLuminanceLevelEx(camera_, 1, &back), 1);
  EXPECT_DOUBLE_EQ(back.Gamma, 1.002);
  // The tables as written: 10-bit values rising to the top.
  std::ifstream contrast(dir_ / "QZ650_ContrastLut.csv");
  ASSERT_TRUE(contrast.good());
  std::vector<int> values;
  for (int v = 0; contrast >> v;) values.push_back(v);
  ASSERT_EQ(values.size(), 4096u);
  EXPECT_EQ(values.front(), 0);
  EXPECT_EQ(values.back(), 1023);
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "QZ650_EdgeLut.csv"));
  // Back to the identity: the built-in tables.
  level = {0, 0, 4095, 1.0, 0, 1023};
  ASSERT_EQ(CAM_IP_SetLuminanceLevelEx(camera_, 1, &level), 1);
  EXPECT_EQ(readBack(0x504, 4), (std::vector<uint16_t>{2, 0}));
  ASSERT_EQ(CAM_IP_SetContrastModeEx(camera_, 1, static_cast<tagCAM_IP_CONTRAST_MODE>(3)), 1);
  EXPECT_EQ(customTableWrites(), 2u);
}

TEST_F(Qz650Processing, LiveSettingsPauseTheTransfer) {
  ctl_->PresentBoard(0, board());
  start();
  std::vector<uint8_t> live(1920u * 1200u * 4u);
  ASSERT_EQ(CAM_LV_StartMovieEx(camera_, 0, live.data()), 1);
  ASSERT_TRUE(callbacks_.waitFor(kCAM_1FRAMETRANSFEREX));
  ctl_->ClearCallLog();
  // Custom black and white: the live mode of 8-bit B&W inside a pause.
  ASSERT_EQ(CAM_IP_SetColorEx(camera_, 1, static_cast<tagCAM_IP_COLOR_MODE>(5)), 1);
  EXPECT_EQ(readBack32(0x602), 4u);
  EXPECT_EQ(sent(ID_QZ650_CMD_LV_STOP), 1u);
  EXPECT_EQ(sent(ID_QZ650_CMD_LV_START), 1u);
  // Orientation: the five evaluation areas go again.
  ctl_->ClearCallLog();
  ASSERT_EQ(CAM_IP_SetOrientationEx(camera_, 1, static_cast<tagCAM_IP_ORIENTATION>(2), 0), 1);
  std::size_t areas = 0;
  for (const auto& c : ctl_->CallLog())
    if (c.function == "Korvel_CmdCtl" && c.args[1] == ID_QZ650_CMD_PARAM_WRITE)
      for (uint64_t id : {0x1102u, 0x1201u, 0x1301u, 0x1401u, 0x110Cu}) areas += c.args[0] == id ? 1 : 0;
  EXPECT_EQ(areas, 5u);
  tagCAM_IP_ORIENTATION orientation{};
  int32_t angle = 0;
  ASSERT_EQ(CAM_IP_GetOrientationEx(camera_, 1, &orientation, &angle), 1);
  EXPECT_EQ(orientation, 2);
  // Frames keep coming, now grey in every byte of a pixel.
  const std::size_t have = callbacks_.of(kCAM_1FRAMETRANSFEREX).size();
  for (std::size_t n = have + 1; n <= have + 2; ++n) {
    ASSERT_EQ(CAM_LV_ContinueMovieEx(camera_, 0, live.data()), 1);
    ASSERT_TRUE(callbacks_.waitFor(kCAM_1FRAMETRANSFEREX, n));
  }
  EXPECT_EQ(callbacks_.of(kCAM_1FRAMETRANSFEREX).back().error, 0);
  EXPECT_EQ(live[0], live[1]);
  EXPECT_EQ(live[1], live[2]);
  ASSERT_EQ(CAM_LV_StopMovieEx(camera_, 1), 1);
}

TEST_F(Qz650Processing, TheModuleVariantsTargetFollowsANewCurve) {
  ctl_->PresentBoard(0, board("QZU900"));
  // Contrast curve 3 reaching only half way: v = x / 2 + 64 s.
  std::vector<uint8_t> curve(2048);
  for (int s = 0; s < 128; ++s) {
    const float segment[4] = {0.0f, 0.0f, 0.5f, static_cast<float>(64 * s)};
    std::memcpy(curve.data() + s * 16, segment, sizeof segment);
  }
  ctl_->SetEeprom(0, 0xB800 + 3 * 0x1000, curve);
  start("QZM650:1");
  ASSERT_EQ(CAM_AE_SetAutoAETargetValueMode(camera_, 1, 0), 1);
  ASSERT_EQ(CAM_AE_SetTargetValueEx(camera_, 1, 100), 1);
  EXPECT_EQ(readBack32(0x10F), 100u);
  ASSERT_EQ(CAM_IP_SetContrastModeEx(camera_, 1, static_cast<tagCAM_IP_CONTRAST_MODE>(3)), 1);
  EXPECT_EQ(readBack32(0x10F), 199u);
  tagCAM_IP_CONTRAST_MODE mode{};
  ASSERT_EQ(CAM_IP_GetContrastModeEx(camera_, 1, &mode), 1);
  EXPECT_EQ(mode, 3);
}

}  // namespace
