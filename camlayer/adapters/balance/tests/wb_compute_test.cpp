// The white balance arithmetic: gains from levels, the bright-pixel statistic,
// the settings file, the gain history and its predictors, and DoAWBTest.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "balance_fakes.h"
#include "platform/debug_output.h"
#include "platform/ini.h"
#include "platform/text_sink.h"
#include "wb_adapter.h"
#include "wb_compute.h"

namespace {

using namespace balancetest;

class AwbFile : public ::testing::Test {
 protected:
  void SetUp() override {
    file = std::filesystem::path(::testing::TempDir()) / ("kesaBalance_" + std::to_string(::getpid()) + ".ini");
    std::filesystem::remove(file);
    SetBalanceSettingsPathForTests(file);
    previous = platform::setDebugOutputSink(&debugger);
    SetAwbParameters(AwbParameters{});
  }
  void TearDown() override {
    platform::setDebugOutputSink(previous);
    SetBalanceSettingsPathForTests({});
    SetAwbParameters(AwbParameters{});
    std::filesystem::remove(file);
  }
  std::filesystem::path file;
  platform::CollectingTextSink debugger;
  platform::TextSink* previous = nullptr;
};

TEST_F(AwbFile, DefaultsAndTheSummary) {
  const AwbParameters before = CurrentAwbParameters();
  EXPECT_FLOAT_EQ(before.upperThreshold, 0.0001f);
  EXPECT_EQ(before.minimumPixels, 10u);
  LoadAwbSettings();
  const AwbParameters p = CurrentAwbParameters();
  EXPECT_FLOAT_EQ(p.upperThreshold, 0.001f);
  EXPECT_EQ(p.gainsForAveraging, 4u);
  EXPECT_EQ(p.minimumPixels, 100u);
  EXPECT_FLOAT_EQ(p.resetAveragingFactor, 3.0f);
  ASSERT_EQ(debugger.texts().size(), 1u);
  EXPECT_EQ(debugger.texts()[0],
            "AWB values:\nHistoUpperThresholdInPercent = 0.1\nNumGainsForAveraging = 4\nMinNumberOfPixels = 100\n"
            "ResetAveragingFactor = 3\n\n");
}

TEST_F(AwbFile, ValuesThatDoNotParseKeepTheDefaults) {
  struct Case {
    const char* threshold;
    const char* gains;
    float expectedThreshold;
    std::uint32_t expectedGains;
  } cases[] = {{"0.5", "6", 0.005f, 6}, {"abc", "0", 0.001f, 1}, {"2", "x", 0.02f, 4}};
  for (const auto& c : cases) {
    ASSERT_TRUE(platform::ini::writeString(file, "AutoWB", "HistoUpperThresholdInPercent", c.threshold));
    ASSERT_TRUE(platform::ini::writeString(file, "AutoWB", "NumGainsForAveraging", c.gains));
    LoadAwbSettings();
    EXPECT_FLOAT_EQ(CurrentAwbParameters().upperThreshold, c.expectedThreshold) << c.threshold;
    EXPECT_EQ(CurrentAwbParameters().gainsForAveraging, c.expectedGains) << c.gains;
  }
}

TEST(AwbGains, FromTheThreeLevels) {
  Gains g{};
  ASSERT_TRUE(ComputeBalanceGains({100, 200, 50}, 10.0, g));
  EXPECT_EQ(g, (Gains{2.0, 1.0, 4.0}));
  EXPECT_FALSE(ComputeBalanceGains({100, 200, 50}, 3.0, g));
  EXPECT_FALSE(ComputeBalanceGains({0.5, 200, 50}, 10.0, g));
}

TEST(AwbGains, TheBrightPixelWalks) {
  Gains g{};
  // The top bin holds exactly the excluded pixels: clipped for the test, not for the continuous evaluation.
  Histogram3 exact(256);
  exact.SetAll(255, 100).SetAll(200, 1000);
  EXPECT_EQ(EvaluateBrightPixels(exact, 100, 10, BrightWalk::Test, 10.0, g, AwbNoChannel), AwbTooBright);
  EXPECT_EQ(EvaluateBrightPixels(exact, 100, 10, BrightWalk::Continuous, 10.0, g, AwbNoChannel), AwbGood);
  EXPECT_EQ(g, (Gains{1.0, 1.0, 1.0}));
  EXPECT_EQ(EvaluateBrightPixels(exact, 99, 10, BrightWalk::Continuous, 10.0, g, AwbNoChannel), AwbTooBright);
  // Nothing excluded: the test sums from the top without calling it clipped.
  Histogram3 top(256);
  top.SetAll(255, 50);
  EXPECT_EQ(EvaluateBrightPixels(top, 0, 10, BrightWalk::Test, 10.0, g, AwbNoChannel), AwbGood);
  // A dark first channel ends the walk.
  Histogram3 dark(256);
  dark.Set(0, 5, 1000).Set(1, 255, 1000).Set(2, 100, 1000);
  EXPECT_EQ(EvaluateBrightPixels(dark, 10, 100, BrightWalk::Continuous, 10.0, g, AwbNoChannel), AwbTooDark);
  // Levels whose gains pass the maximum.
  Histogram3 strong(256);
  strong.Set(0, 20, 1000).Set(1, 240, 1000).Set(2, 100, 1000);
  EXPECT_EQ(EvaluateBrightPixels(strong, 10, 100, BrightWalk::Continuous, 10.0, g, AwbNoChannel), AwbNoGains);
}

// A 1000 x 1000 BGR frame: 1000 pixels at 250, then 100 pixels at red 200,
// green 150, blue 100, the rest at 60.
struct TestFrame {
  explicit TestFrame(bool equalChannels) : bytes(1000 * 1000 * 3, 60) {
    frame.data = bytes.data();
    frame.bufferSize = static_cast<std::uint32_t>(bytes.size());
    frame.bytesPerSample = 1;
    frame.channels = 3;
    frame.width = 1000;
    frame.height = 1000;
    frame.layout = LayoutBGR;
    frame.significantBits = 8;
    for (int i = 0; i < 1000; ++i) std::fill_n(&bytes[i * 3], 3, 250);
    for (int i = 1000; i < 1100; ++i) {
      bytes[i * 3] = equalChannels ? 200 : 100;
      bytes[i * 3 + 1] = equalChannels ? 200 : 150;
      bytes[i * 3 + 2] = 200;
    }
  }
  std::vector<std::uint8_t> bytes;
  CCamFrame frame;
};

TEST_F(AwbFile, DoAWBTestExcludesTheBrightestPixels) {
  TestFrame colours(false);
  wbtest::WBResult r;
  // Before any load: 100 excluded, about 10 averaged, all inside the 250s.
  ASSERT_TRUE(wbtest::DoAWBTest(colours.frame, r, 0.0f));
  EXPECT_EQ(r.red, 1.0);
  EXPECT_EQ(r.green, 1.0);
  EXPECT_EQ(r.blue, 1.0);
  LoadAwbSettings();
  ASSERT_TRUE(wbtest::DoAWBTest(colours.frame, r, 0.0f));
  EXPECT_DOUBLE_EQ(r.red, 1.0);
  EXPECT_DOUBLE_EQ(r.green, 200.0 / 150.0);
  EXPECT_DOUBLE_EQ(r.blue, 2.0);
  TestFrame equal(true);
  for (const float any : {-3.0f, 0.0f, NAN}) {
    wbtest::WBResult e;
    ASSERT_TRUE(wbtest::DoAWBTest(equal.frame, e, any));
    EXPECT_EQ(e.red, 1.0);
    EXPECT_EQ(e.green, 1.0);
    EXPECT_EQ(e.blue, 1.0);
  }
  // Exactly the excluded count in the top bin: clipped, the result untouched.
  std::fill(colours.bytes.begin(), colours.bytes.end(), 60);
  std::fill_n(colours.bytes.begin(), 1000 * 3, 255);
  wbtest::WBResult untouched{7, 7, 7};
  EXPECT_FALSE(wbtest::DoAWBTest(colours.frame, untouched, 0.0f));
  EXPECT_EQ(untouched.red, 7.0);
}

TEST(WBGainHistory, KeepsFiveSamplesAndReplacesEqualGains) {
  CWBGainHistory h;
  h.Reset(0.1, 10.0, true, 3);
  for (int i = 1; i <= 6; ++i) h.Record({double(i), 1.0, 1.0}, {10.0 * i, 10, 10});
  ASSERT_EQ(h.Samples().size(), 5u);
  EXPECT_EQ(h.Samples().front().gains[0], 2.0);
  h.Record({3.0, 1.0, 1.0}, {99, 98, 97});
  ASSERT_EQ(h.Samples().size(), 5u);
  EXPECT_EQ(h.Samples()[1].means, (Gains{99, 98, 97}));
}

TEST(WBGainHistory, OneSampleScalesTheGainsToTheTarget) {
  CWBGainHistory h;
  h.Reset(0.1, 10.0, true, 3);
  h.Record({1.0, 2.0, 1.0}, {100, 50, 200});
  double r = 0, g = 0, b = 0;
  ASSERT_TRUE(h.Predict(150, r, g, b));
  EXPECT_NEAR(r, 1.5, 1e-9);
  EXPECT_NEAR(g, 6.0, 1e-9);
  EXPECT_NEAR(b, 0.75, 1e-9);
  // Clamped to the range.
  h.Reset(1.0, 4.0, true, 3);
  h.Record({1.0, 2.0, 1.0}, {100, 50, 200});
  ASSERT_TRUE(h.Predict(150, r, g, b));
  EXPECT_EQ(g, 4.0);
  EXPECT_EQ(b, 1.0);
}

TEST(WBGainHistory, TheRatioFitBalancesRedAndBlueAgainstGreen) {
  CWBGainHistory h;
  h.Reset(1.0, 10.0, true, 3);
  // A camera whose red reads half and blue a quarter of green at equal gains.
  for (const double k : {1.0, 1.5, 2.0}) h.Record({k, 1.0, k}, {50 * k, 100, 25 * k});
  double r = 0, g = 0, b = 0;
  ASSERT_TRUE(h.Predict(100, r, g, b));
  EXPECT_NEAR(r, 2.0, 1e-6);
  EXPECT_EQ(g, 1.0);
  EXPECT_NEAR(b, 4.0, 1e-6);
}

TEST(WBPredictors, LineAndPolynomial) {
  const double xs[] = {0.5, 1.5, 2.5}, ys[] = {1.0, 3.0, 5.0};
  double out = -1;
  CPicewiseLinearWBPredictor linear;
  ASSERT_TRUE(linear.Predict(3, 2.0, xs, ys, &out));
  EXPECT_DOUBLE_EQ(out, 4.0);
  const double same[] = {1.0, 1.0};
  EXPECT_FALSE(linear.Predict(2, 2.0, same, ys, &out));
  EXPECT_EQ(out, 0.0);
  CPolynomialWBPredictor polynomial;
  const double px[] = {0, 1, 2, 3}, py[] = {1, 2, 5, 10};  // x^2 + 1
  ASSERT_TRUE(polynomial.Predict(4, 4.0, px, py, &out));
  EXPECT_NEAR(out, 17.0, 1e-9);
}

TEST(WBSoftwareGains, ScaleAndSaturateEachChannel) {
  std::vector<std::uint8_t> bytes = {200, 50, 50, 100, 50, 50};
  CCamFrame f;
  f.data = bytes.data();
  f.bufferSize = 6;
  f.bytesPerSample = 1;
  f.channels = 3;
  f.width = 2;
  f.height = 1;
  f.layout = LayoutRGB;
  ApplySoftwareGains(f, {2.0, 1.0, 1.0});
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{255, 50, 50, 200, 50, 50}));
  f.layout = LayoutBGR;  // blue first: the red factor goes to the third sample
  ApplySoftwareGains(f, {1.5, 1.0, 1.0});
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{255, 50, 75, 200, 50, 75}));
  std::vector<std::uint16_t> wide = {60000, 100, 100};
  f.data = reinterpret_cast<std::uint8_t*>(wide.data());
  f.bufferSize = 6;
  f.width = 1;
  f.bytesPerSample = 2;
  f.layout = LayoutRGB;
  ApplySoftwareGains(f, {2.0, 1.25, 1.0});
  EXPECT_EQ(wide, (std::vector<std::uint16_t>{65535, 125, 100}));
}

}  // namespace
