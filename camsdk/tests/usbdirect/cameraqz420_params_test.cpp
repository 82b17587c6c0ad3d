// The QZ420's parameter operations through the exported functions against
// the simulated QZ2USB driver: what each writes to the camera, what it
// refuses, and the shading data and white-balance evaluation.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numeric>
#include <vector>

#include "qeltessin/qeltessin.h"
#include "qz420_fixture.h"

namespace {

using namespace qz420test;
using namespace std::chrono_literals;

class Qz420ParamTest : public Qz420Test {
 protected:
  void SetUp() override {
    Qz420Test::SetUp();
    ASSERT_EQ(open(), 0);
    qz2usb_log_clear();
  }
  // The call's result and the last error it left (0 after a success that set none).
  std::pair<int, int> outcome(int result) { return {result, result ? 0 : static_cast<int>(lastError())}; }
};

TEST_F(Qz420ParamTest, ExposureAdjustmentTargetAndLock) {
  // Colour mode 6 with the automatic target: 4500 halved twice, doubled once.
  ASSERT_EQ(CAM_AE_SetAdjustmentEx(camera_, 1, -6), 1);
  EXPECT_EQ(stored(0x8059)[0], 1125u);
  ASSERT_EQ(CAM_AE_SetAdjustmentEx(camera_, 1, 6), 1);
  EXPECT_EQ(stored(0x8059)[0], 9000u);
  EXPECT_EQ(outcome(CAM_AE_SetAdjustmentEx(camera_, 1, 7)), std::make_pair(0, 24));
  int32_t adjustment = 0;
  ASSERT_EQ(CAM_AE_GetAdjustmentEx(camera_, 1, &adjustment), 1);
  EXPECT_EQ(adjustment, 6);
  EXPECT_EQ(outcome(CAM_AE_SetTargetValueEx(camera_, 1, 0x4001)), std::make_pair(0, 29));
  qz2usb_log_clear();
  ASSERT_EQ(CAM_AE_SetTargetValueEx(camera_, 1, 0x2000), 1);  // the automatic target stays
  EXPECT_TRUE(writes(0x8059).empty());
  uint32_t target = 0;
  ASSERT_EQ(CAM_AE_GetTargetValueEx(camera_, 1, &target), 1);
  EXPECT_EQ(target, 4500u);

  // The same lock value twice: one write.
  ASSERT_EQ(CAM_AE_SetLockEx(camera_, 1, static_cast<tagCAM_AE_LOCK_STATE>(0)), 1);
  ASSERT_EQ(CAM_AE_SetLockEx(camera_, 1, static_cast<tagCAM_AE_LOCK_STATE>(0)), 1);
  EXPECT_EQ(writes(0x8031).size(), 1u);
  EXPECT_EQ(stored(0x8031)[0], 0u);
  ASSERT_EQ(CAM_AE_SetLockEx(camera_, 1, static_cast<tagCAM_AE_LOCK_STATE>(1)), 1);
  EXPECT_EQ(stored(0x8031)[0], 2u);
  // Manual exposure: the lock is refused, the manual speed taken from the camera's exposure.
  ASSERT_EQ(CAM_EXP_SetModeEx(camera_, 1, static_cast<tagCAM_EXP_MODE>(0)), 1);
  EXPECT_EQ(outcome(CAM_AE_SetLockEx(camera_, 1, static_cast<tagCAM_AE_LOCK_STATE>(1))), std::make_pair(0, 4));
  tagCAM_RATIONAL speed{};
  ASSERT_EQ(CAM_EXP_GetManualShutterSpeedEx(camera_, 1, &speed), 1);
  EXPECT_GT(speed.numerator, 0);
  tagCAM_RATIONAL eighth{1, 8};
  ASSERT_EQ(CAM_EXP_SetManualShutterSpeedEx(camera_, 1, &eighth), 1);
  EXPECT_EQ(stored(0x8030)[0], 125000u);
  EXPECT_EQ(outcome(CAM_EXP_SetModeEx(camera_, 1, static_cast<tagCAM_EXP_MODE>(2))), std::make_pair(0, 35));
}

TEST_F(Qz420ParamTest, AutomaticShutterLimitsAndIso) {
  tagCAM_RATIONAL fast{1, 1000};
  ASSERT_EQ(CAM_EXP_SetAeShutterSpeedEx(camera_, 1, &fast), 1);
  EXPECT_EQ(qz2usb_log_count(), 0u);  // validation only
  tagCAM_RATIONAL nine{9, 1};
  EXPECT_EQ(outcome(CAM_EXP_SetAeShutterSpeedEx(camera_, 1, &nine)), std::make_pair(0, 36));
  tagCAM_RATIONAL negative{-1, 1000};
  EXPECT_EQ(outcome(CAM_EXP_SetAeShutterSpeedEx(camera_, 1, &negative)), std::make_pair(0, 36));
  tagCAM_RATIONAL now{};
  ASSERT_EQ(CAM_EXP_GetAeShutterSpeedEx(camera_, 1, &now), 1);
  EXPECT_GT(now.denominator, 0);

  ASSERT_EQ(CAM_EXP_SetIsoEx(camera_, 1, 400), 1);
  EXPECT_EQ(stored(0x8036)[0], 512u);
  EXPECT_EQ(stored(0x8034)[0], 1000000u);
  ASSERT_EQ(CAM_EXP_SetIsoEx(camera_, 1, 800), 1);
  EXPECT_EQ(stored(0x8034)[0], 2000000u);
  EXPECT_EQ(outcome(CAM_EXP_SetIsoEx(camera_, 1, 300)), std::make_pair(0, 37));
  EXPECT_EQ(outcome(CAM_EXP_SetIsoEx(camera_, 1, 100)), std::make_pair(0, 37));
  int32_t iso = 0;
  ASSERT_EQ(CAM_EXP_GetIsoEx(camera_, 1, &iso), 1);
  EXPECT_EQ(iso, 800);
}

TEST_F(Qz420ParamTest, WhiteBalanceGainsAndModes) {
  // Manual after the set-up's automatic one: the gains go to the camera.
  EXPECT_EQ(outcome(CAM_WB_SetRGBGainEx(camera_, 1, 0.0, 0.0, 0.0)), std::make_pair(0, 191));
  ASSERT_EQ(CAM_WB_SetModeEx(camera_, 1, static_cast<tagCAM_WB_MODE>(2)), 1);
  EXPECT_EQ(stored(0x803E)[0], 0u);
  qz2usb_log_clear();
  ASSERT_EQ(CAM_WB_SetRGBGainEx(camera_, 1, 1.0, 1.0, 15.9), 1);
  const std::vector<std::vector<uint32_t>> written{writes(0x803B).at(0), writes(0x803C).at(0), writes(0x803D).at(0)};
  EXPECT_EQ(written, (std::vector<std::vector<uint32_t>>{{256}, {256}, {4070}}));
  for (const auto& gains : {std::array{1.0, 1.01, 2.0}, std::array{0.99, 1.0, 2.0}, std::array{1.0, 1.0, 16.0},
                            std::array{std::nan(""), 1.0, 2.0}})
    EXPECT_EQ(outcome(CAM_WB_SetRGBGainEx(camera_, 1, gains[0], gains[1], gains[2])), std::make_pair(0, 51));
  uint16_t raw = 0x1A4;
  ASSERT_EQ(CAM_EST_SetCameraEx(camera_, 1, 0x803B, &raw, 1), 1);
  double red = 0, green = 0, blue = 0;
  ASSERT_EQ(CAM_WB_GetRGBGainEx(camera_, 1, &red, &green, &blue), 1);
  EXPECT_DOUBLE_EQ(red, 1.640625);
  EXPECT_DOUBLE_EQ(green, 1.0);
  EXPECT_EQ(outcome(CAM_WB_SetModeEx(camera_, 1, static_cast<tagCAM_WB_MODE>(3))), std::make_pair(0, 49));

  // One-push: returns once the camera reads 0 again.
  ASSERT_EQ(CAM_WB_SetModeEx(camera_, 1, static_cast<tagCAM_WB_MODE>(1)), 1);
  EXPECT_EQ(stored(0x803E)[0], 0u);
  tagCAM_WB_MODE mode{};
  ASSERT_EQ(CAM_WB_GetModeEx(camera_, 1, &mode), 1);
  EXPECT_EQ(mode, 1);
}

TEST_F(Qz420ParamTest, OnePushThatNeverEndsFailsWith48AfterThirtySeconds) {
  qz2usb_one_push_reads(0, -1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(outcome(CAM_WB_SetModeEx(camera_, 1, static_cast<tagCAM_WB_MODE>(1))), std::make_pair(0, 48));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30s);
  tagCAM_WB_MODE mode{};
  ASSERT_EQ(CAM_WB_GetModeEx(camera_, 1, &mode), 1);
  EXPECT_EQ(mode, 1);  // stored before the wait
}

TEST_F(Qz420ParamTest, ColourSharpnessContrastAndOrientation) {
  ASSERT_EQ(CAM_IP_SetColorEx(camera_, 1, static_cast<tagCAM_IP_COLOR_MODE>(1)), 1);
  ASSERT_EQ(writes(0x8039).size(), 1u);
  EXPECT_EQ(writes(0x8039)[0], (std::vector<uint32_t>{77, 150, 29, 77, 150, 29, 77, 150, 29}));
  EXPECT_EQ(stored(0x8038)[0], 4u);
  qz2usb_log_clear();
  ASSERT_EQ(CAM_IP_SetColorEx(camera_, 1, static_cast<tagCAM_IP_COLOR_MODE>(9)), 1);
  EXPECT_TRUE(writes(0x8039).empty());
  EXPECT_EQ(stored(0x8059)[0], 2700u);
  EXPECT_EQ((std::vector<uint32_t>{stored(0xF005)[0], stored(0xF00E)[0], stored(0xF00F)[0], stored(0xF000)[0]}),
            (std::vector<uint32_t>{51, 4000, 5, 0}));
  qz2usb_log_clear();
  ASSERT_EQ(CAM_IP_SetColorEx(camera_, 1, static_cast<tagCAM_IP_COLOR_MODE>(6)), 1);
  EXPECT_EQ(stored(0x8038)[0], 1u);
  EXPECT_TRUE(writes(0x8039).empty());  // colour mode 6 keeps the camera's own matrix
  EXPECT_EQ(outcome(CAM_IP_SetColorEx(camera_, 1, static_cast<tagCAM_IP_COLOR_MODE>(2))), std::make_pair(0, 60));

  ASSERT_EQ(CAM_IP_SetSharpnessEx(camera_, 1, static_cast<tagCAM_IP_SHARPNESS>(2)), 1);
  EXPECT_EQ((std::vector<uint32_t>{stored(0x8042)[0], stored(0x805B)[0], stored(0x805C)[0]}),
            (std::vector<uint32_t>{64, 20, 24}));
  EXPECT_EQ(outcome(CAM_IP_SetSharpnessEx(camera_, 1, static_cast<tagCAM_IP_SHARPNESS>(4))), std::make_pair(0, 59));
  ASSERT_EQ(CAM_IP_SetContrastModeEx(camera_, 1, static_cast<tagCAM_IP_CONTRAST_MODE>(2)), 1);
  EXPECT_EQ(stored(0x803F)[0], 3u);
  EXPECT_EQ(outcome(CAM_IP_SetContrastModeEx(camera_, 1, static_cast<tagCAM_IP_CONTRAST_MODE>(5))),
            std::make_pair(0, 190));
  EXPECT_EQ(outcome(CAM_IP_SetOrientationEx(camera_, 1, static_cast<tagCAM_IP_ORIENTATION>(4), 0)),
            std::make_pair(0, 58));
  ASSERT_EQ(CAM_IP_SetOrientationEx(camera_, 1, static_cast<tagCAM_IP_ORIENTATION>(3), 0), 1);
  tagCAM_IP_ORIENTATION orientation{};
  int32_t angle = 0;
  ASSERT_EQ(CAM_IP_GetOrientationEx(camera_, 1, &orientation, &angle), 1);
  EXPECT_EQ(orientation, 3);
}

TEST_F(Qz420ParamTest, RegionsAndTheirReadBack) {
  const tagCAM_RECTANGLE_EX region{100, 200, 499, 599};
  ASSERT_EQ(CAM_AE_SetRegionEx(camera_, 1, &region), 1);
  EXPECT_EQ(stored(0x8031)[0], 2u);  // the automatic exposure runs again
  tagCAM_RECTANGLE_EX back{};
  ASSERT_EQ(CAM_AE_GetRegionEx(camera_, 1, &back), 1);
  EXPECT_EQ(std::vector<int32_t>({back.left, back.top, back.right, back.bottom}), std::vector<int32_t>({100, 200, 499, 599}));
  // The camera's area changed behind the controller's back: the read-back fails with no error of its own.
  const uint16_t other[4] = {400, 400, 0, 0};
  ASSERT_EQ(CAM_EST_SetCameraEx(camera_, 1, 0x8047, const_cast<uint16_t*>(other), 4), 1);
  ASSERT_EQ(camera()->SetLastError(1, kCAM_NO_ERROR, nullptr), 1);
  EXPECT_EQ(CAM_AE_GetRegionEx(camera_, 1, &back), 0);
  EXPECT_EQ(lastError(), kCAM_NO_ERROR);

  ASSERT_EQ(CAM_FCS_SetRegionEx(camera_, 1, &region), 1);
  ASSERT_EQ(CAM_FCS_GetRegionEx(camera_, 1, &back), 1);
  EXPECT_EQ(back.right, 499);
  tagCAM_RECTANGLE_EX wb = region;
  ASSERT_EQ(CAM_WB_SetRegionEx(camera_, 1, &wb), 1);
  ASSERT_EQ(CAM_WB_GetRegionEx(camera_, 1, &back), 1);
  EXPECT_EQ(back.bottom, 599);
  const tagCAM_RECTANGLE_EX outside{0, 0, 1920, 10};
  EXPECT_EQ(outcome(CAM_AE_SetRegionEx(camera_, 1, &outside)), std::make_pair(0, 200));
  EXPECT_EQ(outcome(CAM_FCS_SetRegionEx(camera_, 1, &outside)), std::make_pair(0, 202));
  wb = outside;
  EXPECT_EQ(outcome(CAM_WB_SetRegionEx(camera_, 1, &wb)), std::make_pair(0, 201));
}

// The AE region waits one frame time before the automatic exposure runs again,
// but never more than a second, whatever rate the camera reports.
TEST_F(Qz420ParamTest, AeRegionWaitsAtMostOneSecond) {
  qz2usb_set_frame_interval(0, 0xFFFFFFFFu);  // a rate value of 232: 4.3 s a frame
  const tagCAM_RECTANGLE_EX region{100, 200, 499, 599};
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(CAM_AE_SetRegionEx(camera_, 1, &region), 1);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 900ms);
  EXPECT_LT(took, 3500ms);
}

TEST_F(Qz420ParamTest, ShadingDataGoesInChunksOfWholeRows) {
  std::vector<uint16_t> table(1940 * 1456);
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint16_t>(i % 1940 + (i / 1940) * 7);
  int32_t size = 0;
  ASSERT_EQ(CAM_IP_GetShadingDataSize(camera_, 1, &size), 1);
  EXPECT_EQ(size, 5649280);
  EXPECT_EQ(outcome(CAM_IP_SetShadingDataToCamera(camera_, 1, 14, nullptr, table.data())), std::make_pair(0, 2));
  EXPECT_EQ(outcome(CAM_IP_SetShadingDataToCamera(camera_, 1, 2, nullptr, nullptr)), std::make_pair(0, 2));
  ASSERT_EQ(CAM_IP_SetShadingDataToCamera(camera_, 1, 2, nullptr, table.data()), 1);
  std::vector<uint32_t> lengths;
  for (std::size_t i = 0; i < qz2usb_log_count(); ++i) {
    QZ2USB_CALL call{};
    qz2usb_log_get(i, &call);
    if (call.write && call.code == 0x8061) lengths.push_back(call.length / 4);
  }
  EXPECT_EQ(lengths, (std::vector<uint32_t>{528 * 31, 528 * 31, 400 * 31}));
  EXPECT_EQ(stored(0x8060)[0], 2u);
  // The last chunk as stored: row 1056 on, block 0 is (column 1 low, column 0 high), block 1 starts at column 64.
  const auto last = stored(0x8061, 2);
  EXPECT_EQ(last[0], (uint32_t{table[1056 * 1940 + 1]} | uint32_t{table[1056 * 1940]} << 16));
  EXPECT_EQ(last[1], (uint32_t{table[1056 * 1940 + 65]} | uint32_t{table[1056 * 1940 + 64]} << 16));

  ASSERT_EQ(CAM_IP_SetShadingMode(camera_, 1, 3, static_cast<tagCAM_IP_SHADING_MODE>(2)), 1);
  EXPECT_EQ(stored(0x8065)[0], 1u);
  EXPECT_EQ(outcome(CAM_IP_SetShadingMode(camera_, 1, 3, static_cast<tagCAM_IP_SHADING_MODE>(1))),
            std::make_pair(0, 2));
}

TEST_F(Qz420ParamTest, ShadingCalculationEvaluatesTheCentreSquareAndAsksTheModule) {
  settings("[Log]\nOutputLog=1\n");
  // Flat frames of the Bayer sites 100, 200, 300, 400, with bits above the twelfth that do not count.
  std::vector<uint16_t> frame(1940 * 1456);
  for (std::size_t y = 0; y < 1456; ++y)
    for (std::size_t x = 0; x < 1940; ++x) frame[y * 1940 + x] = static_cast<uint16_t>(0xF000 + 100 * (1 + (y & 1) * 2 + (x & 1)));
  std::vector<uint16_t> second = frame;
  for (auto& v : second) v = static_cast<uint16_t>(v + 3);
  void* frames[2] = {frame.data(), second.data()};
  std::vector<uint16_t> out(1940 * 1456, 0);
  qeltessin::testing::ClearCalls();
  logkit::startCapture();
  ASSERT_EQ(CAM_IP_CalcShadingData(camera_, 1, 0, nullptr, 2, frames, nullptr, out.data()), 1) << lastError();
  const auto texts = traceTexts();
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "CCameraQZ420::GetWBEvaluation EvaArea Left:510 Top:268 Right:1429 Bottom:1187\n"),
            texts.end());
  const auto input = qeltessin::testing::LastInput();
  EXPECT_EQ(std::vector<int32_t>(input.param.level, input.param.level + 4), (std::vector<int32_t>{102, 202, 302, 402}));
  EXPECT_EQ(input.param.width, 1940);
  EXPECT_EQ(input.param.height, 1456);
  EXPECT_EQ(input.param.significantBits, 12);
  EXPECT_EQ(input.secondCount, 2);
  EXPECT_EQ(input.firstCount, 0);
  // The module's second table reached the caller: the stand-in's gain of a pixel is its site's
  // level over the flat frames' mean above the record's black (32, at offset 48).
  EXPECT_NEAR(out[1456 / 2 * 1940 + 1940 / 2], 102 * 4096.0 / (101.5 - 32), 1.0);
  EXPECT_NEAR(out[1456 / 2 * 1940 + 1940 / 2 + 1], 202 * 4096.0 / (201.5 - 32), 1.0);

  EXPECT_EQ(outcome(CAM_IP_CalcShadingData(camera_, 1, 0, nullptr, 0, frames, nullptr, out.data())),
            std::make_pair(0, 2));
  qeltessin::testing::FailNext("execute", -1);
  EXPECT_EQ(outcome(CAM_IP_CalcShadingData(camera_, 1, 0, nullptr, 2, frames, nullptr, out.data())),
            std::make_pair(0, 6));
  EXPECT_EQ(qeltessin::testing::LiveObjects(), 0);
}

TEST_F(Qz420Test, InitialWhiteBalanceModeOneStaysInTheCamera) {
  settings("[QZ420/QZ450]\nInitWhiteBalanceMode=1\n");
  ASSERT_EQ(open(), 0);
  EXPECT_EQ(stored(0x803E)[0], 1u);
  tagCAM_WB_MODE mode{};
  ASSERT_EQ(CAM_WB_GetModeEx(camera_, 1, &mode), 1);
  EXPECT_EQ(mode, 0);
}

TEST_F(Qz420ParamTest, DebugRegister) {
  ASSERT_EQ(camera()->SetCameraDebugReg(1, static_cast<tagCAM_DEBUG_REGISTER_EX>(0), 0, 2), 1);
  EXPECT_EQ(stored(0xF001)[0], 2u);
  EXPECT_EQ(stored(0xF000)[0], 0u);
  uint16_t value = 0;
  ASSERT_EQ(camera()->GetCameraDebugReg(1, static_cast<tagCAM_DEBUG_REGISTER_EX>(0), 0, &value), 1);
  EXPECT_EQ(value, 2);
  EXPECT_EQ(outcome(camera()->SetCameraDebugReg(1, static_cast<tagCAM_DEBUG_REGISTER_EX>(0), 0, 3)),
            std::make_pair(0, 2));
}

}  // namespace
