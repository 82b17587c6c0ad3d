// The tuning library QelDuneT64 through its exports.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "gpuhdr/QelDuneT64.h"

namespace {

const double kDecade = 128 * std::log(10.0);
constexpr double kUntouched = -12345.0;

std::vector<double> untouched(size_t n) { return std::vector<double>(n, kUntouched); }

}  // namespace

TEST(HdrTuningBrackets, RatiosFromStepsBitsAndRanges) {
  auto r = untouched(3);
  ASSERT_EQ(HDR_CalcExpBracketRatio(3, 1, 4, r.data()), 0);
  EXPECT_EQ(r, (std::vector<double>{4, 1, 0.25}));
  ASSERT_EQ(HDR_CalcExpBracketBits(8, 3, 0, r.data()), 0);
  EXPECT_EQ(r, (std::vector<double>{1, 1.0 / 16, 1.0 / 256}));
  ASSERT_EQ(HDR_CalcExpBracketBits(8, 1, 0, r.data()), 0);
  EXPECT_EQ(r[0], 1.0);
  uint32_t bits = 0;
  ASSERT_EQ(HDR_CalcExpBracketInRange(1000, 3, &bits, r.data()), 0);
  EXPECT_EQ(bits, 10u);
  EXPECT_EQ(r, (std::vector<double>{1, 1.0 / 32, 1.0 / 1024}));
  ASSERT_EQ(HDR_CalcExpBracketZTAv2(3, 12, 8, r.data()), 0);
  EXPECT_EQ(r, (std::vector<double>{8, 4, 2}));
  r[0] = 0;
  ASSERT_EQ(HDR_CalcExpBracketZTAv2(1, 12, 8, r.data()), 0);
  EXPECT_EQ(r[0], 1.0);
}

TEST(HdrTuningBrackets, BadInputWritesNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto r = untouched(4);
  uint32_t bits = 77;
  EXPECT_EQ(HDR_CalcExpBracketRatio(0, 0, 2, r.data()), 1);
  EXPECT_EQ(HDR_CalcExpBracketRatio(3, 3, 2, r.data()), 1);
  EXPECT_EQ(HDR_CalcExpBracketRatio(3, 1, 0, r.data()), 1);
  EXPECT_EQ(HDR_CalcExpBracketRatio(3, 1, nan, r.data()), 1);
  EXPECT_EQ(HDR_CalcExpBracketRatio(3, 1, 2, nullptr), 1);
  EXPECT_EQ(HDR_CalcExpBracketBits(0, 3, 0, r.data()), 1);
  EXPECT_EQ(HDR_CalcExpBracketBits(8, 0, 0, r.data()), 1);
  EXPECT_EQ(HDR_CalcExpBracketBits(8, 3, 3, r.data()), 1);
  EXPECT_EQ(HDR_CalcExpBracketInRange(0.5, 3, &bits, r.data()), 1);
  EXPECT_EQ(HDR_CalcExpBracketInRange(1000, 1, &bits, r.data()), 1);
  EXPECT_EQ(HDR_CalcExpBracketInRange(1000, 3, nullptr, r.data()), 1);
  EXPECT_EQ(HDR_CalcExpBracketInRange(INFINITY, 3, &bits, r.data()), 1);
  EXPECT_EQ(HDR_CalcExpBracketZTAv2(0, 12, 8, r.data()), 1);
  EXPECT_EQ(HDR_CalcExpBracketZTAv2(3, 9, 8, r.data()), 1);
  EXPECT_EQ(HDR_CalcExpBracketZTAv2(3, 12, 0, r.data()), 1);
  EXPECT_EQ(HDR_CalcExpBracketPresetZTAv2(0, r.data()), 1);
  EXPECT_EQ(HDR_CalcExpBracketPresetDebug(11, r.data()), 1);
  EXPECT_EQ(r, untouched(4));
  EXPECT_EQ(bits, 77u);
}

TEST(HdrTuningBrackets, PresetTables) {
  // From five frames on, table A steps in equal powers of two from 2^3 to 2^-4.
  for (uint32_t n = 5; n <= 10; ++n) {
    auto a = untouched(n);
    ASSERT_EQ(HDR_CalcExpBracketPresetZTAv2(n, a.data()), 0);
    for (uint32_t i = 0; i < n; ++i)
      EXPECT_NEAR(a[i], std::pow(2.0, 3 - 7.0 * i / (n - 1)), 1e-5) << n << "/" << i;
    auto b = untouched(n);
    ASSERT_EQ(HDR_CalcExpBracketPresetDebug(n, b.data()), 0);
    if (n >= 7) {
      EXPECT_EQ(a, b);
    }
  }
  auto a = untouched(4);
  ASSERT_EQ(HDR_CalcExpBracketPresetZTAv2(3, a.data()), 0);
  EXPECT_EQ(a, (std::vector<double>{4, 0.707106781, 0.125, kUntouched}));
  ASSERT_EQ(HDR_CalcExpBracketPresetZTAv2(4, a.data()), 0);
  EXPECT_EQ(a, (std::vector<double>{4, 1, 0.25, 0.0625}));
  ASSERT_EQ(HDR_CalcExpBracketPresetZTAv2(2, a.data()), 0);
  EXPECT_EQ(a[0], 4);
  EXPECT_EQ(a[1], 0.5);
  auto b = untouched(6);
  ASSERT_EQ(HDR_CalcExpBracketPresetDebug(6, b.data()), 0);
  EXPECT_EQ(b, (std::vector<double>{4, 2, 1, 0.5, 0.25, 0.125}));
  ASSERT_EQ(HDR_CalcExpBracketPresetDebug(3, b.data()), 0);
  EXPECT_EQ(b[0], 2);
  ASSERT_EQ(HDR_CalcExpBracketPresetDebug(1, b.data()), 0);
  EXPECT_EQ(b[0], 1);
}

TEST(HdrTuningStatistics, MaxMinMean) {
  const int32_t neg[3] = {-5, -10, -1};
  int32_t hi = 1, lo = 1;
  double mean = 0;
  ASSERT_EQ(HDR_GetBaseMaxMinMean(neg, 3, &hi, &lo, &mean), 0);
  EXPECT_EQ(hi, 0);  // the maximum starts at 0
  EXPECT_EQ(lo, -10);
  EXPECT_DOUBLE_EQ(mean, -16.0 / 3);
  const int32_t base[4] = {2000000000, 2000000000, 100, 7};
  const int32_t detail[4] = {100, -100, -200, 0};
  ASSERT_EQ(HDR_GetBaseDetailMaxMinMean(base, detail, 4, &hi, &lo, &mean), 0);
  EXPECT_EQ(hi, 2000000100);
  EXPECT_EQ(lo, -100);
  EXPECT_DOUBLE_EQ(mean, (4000000000.0 - 100 + 7) / 4);
  hi = lo = 5;
  EXPECT_EQ(HDR_GetBaseMaxMinMean(neg, 0, &hi, &lo, &mean), 1);
  EXPECT_EQ(HDR_GetBaseMaxMinMean(nullptr, 3, &hi, &lo, &mean), 1);
  EXPECT_EQ(hi, 5);
}

TEST(HdrTuningDetail, GainFromTheBaseSpan) {
  double g = 0;
  ASSERT_EQ(HDR_CalcDetg(&g, 700, 700, 0, -0.0018, 3, 1.5, 5), 0);
  EXPECT_EQ(g, 1.0);  // even outside the limits
  ASSERT_EQ(HDR_CalcDetg(&g, 1000, 200, 0, -0.0018, 3, 1.5, 5), 0);
  EXPECT_DOUBLE_EQ(g, 3 - 0.0018 * 800);
  ASSERT_EQ(HDR_CalcDetg(&g, 1400, 0, 0, -0.0018, 3, 1.5, 5), 0);
  EXPECT_EQ(g, 1.5);
  ASSERT_EQ(HDR_CalcDetg(&g, 100, 0, 0.001, 0, 0, 0, 5), 0);
  EXPECT_DOUBLE_EQ(g, 5);  // 10 limited
  ASSERT_EQ(HDR_CalcDetg(&g, 1000, 0, 0, -0.001, 1.7, 1, 1), 0);
  EXPECT_EQ(g, 1.0);
  g = 9;
  EXPECT_EQ(HDR_CalcDetg(&g, 1, 2, 0, 0, 1, 1, 1), 1);
  EXPECT_EQ(HDR_CalcDetg(&g, 2, 1, 0, 0, 1, -1, 1), 1);
  EXPECT_EQ(HDR_CalcDetg(&g, 2, 1, 0, 0, 1, 1, -1), 1);
  EXPECT_EQ(HDR_CalcDetg(&g, 2, 1, 0, 0, 1, 2, 1), 1);
  EXPECT_EQ(HDR_CalcDetg(nullptr, 2, 1, 0, 0, 1, 1, 1), 1);
  EXPECT_EQ(g, 9);

  ASSERT_EQ(HDR_CalcDetgZTAv2(&g, 1, 500, 500), 0);
  EXPECT_EQ(g, 1.0);
  ASSERT_EQ(HDR_CalcDetgZTAv2(&g, 1, 800, 0), 0);
  EXPECT_DOUBLE_EQ(g, 2.0);
  ASSERT_EQ(HDR_CalcDetgZTAv2(&g, 1, 200, 0), 0);
  EXPECT_DOUBLE_EQ(g, 3.5);
  ASSERT_EQ(HDR_CalcDetgZTAv2(&g, 0, 200, 0), 0);
  EXPECT_EQ(g, 1.0);
  EXPECT_EQ(HDR_CalcDetgZTAv2(&g, 1, 0, 1), 1);
}

TEST(HdrTuningToneRange, FromTheLayerStatistics) {
  double t = 0;
  ASSERT_EQ(HDR_CalcTrangeZTAv2(&t, 0, 0, 500, 800, 800), 0);
  EXPECT_EQ(t, 1.0);
  // Span below 709: the span in decades.
  ASSERT_EQ(HDR_CalcTrangeZTAv2(&t, 0, 0, 300, 600, 0), 0);
  EXPECT_DOUBLE_EQ(t, 600 / kDecade);
  // Span 1064 exactly: h = 1, the shaped range g.
  const double a = (700.0 - 100) / 1064;
  const double e = (6 * a * a - 2 * a + 1.6) * std::max(8 * a - 5.5, 1.0);
  const double f = 1064 / kDecade;
  ASSERT_EQ(HDR_CalcTrangeZTAv2(&t, 0, 0, 700, 1164, 100), 0);
  EXPECT_NEAR(t, std::min(std::max(e, 1.8), 2 * f), 1e-12);
  // Between: a blend by (s - 709) / 355.
  ASSERT_EQ(HDR_CalcTrangeZTAv2(&t, 0, 0, 1000, 900, 0), 0);
  const double a2 = 1000.0 / 900 > 1 ? 1.0 : 0;
  const double e2 = (6 * a2 * a2 - 2 * a2 + 1.6) * std::max(8 * a2 - 5.5, 1.0);
  const double h2 = (900 - 709) / 355.0;
  EXPECT_NEAR(t, (1 - h2) * (900 / kDecade) + h2 * std::min(std::max(e2, 1.8), 2 * 900 / kDecade),
              1e-9);
  EXPECT_EQ(HDR_CalcTrangeZTAv2(nullptr, 0, 0, 1, 2, 1), 1);
}

TEST(HdrTuningToneRange, StreamTableByFrameCount) {
  double t = 0;
  int32_t running = 0, lo = 5;
  ASSERT_EQ(HDR_CalcTrangeQZ650Stream(&t, &running, &lo, 2, 700, 0), 0);
  EXPECT_EQ(running, 1242);
  EXPECT_EQ(lo, 0);
  EXPECT_DOUBLE_EQ(t, 1242 / kDecade);
  ASSERT_EQ(HDR_CalcTrangeQZ650Stream(&t, &running, &lo, 2, 798, 0), 0);  // halfway
  EXPECT_EQ(running, 1242);
  EXPECT_DOUBLE_EQ(t, 1109 / kDecade);
  running = 0;
  ASSERT_EQ(HDR_CalcTrangeQZ650Stream(&t, &running, &lo, 5, 900, 100), 0);
  EXPECT_EQ(running, 709);
  ASSERT_EQ(HDR_CalcTrangeQZ650Stream(&t, &running, &lo, 7, 0, 100), 0);  // v = 1
  EXPECT_EQ(running, 1065);
  EXPECT_EQ(HDR_CalcTrangeQZ650Stream(&t, &running, &lo, 11, 0, 0), 1);
  EXPECT_EQ(HDR_CalcTrangeQZ650Stream(&t, &running, &lo, 0, 0, 0), 1);
}

TEST(HdrTuningToneRange, FromBitCounts) {
  double t = 0;
  int32_t hi = 0, lo = 9;
  ASSERT_EQ(HDR_CalcTrangeBitRatio(&t, &hi, &lo, 16, 8), 0);
  EXPECT_EQ(hi, 1420);
  EXPECT_EQ(lo, 0);
  EXPECT_DOUBLE_EQ(t, 0.5 * 1420 / kDecade);
  EXPECT_EQ(HDR_CalcTrangeBitRatio(&t, &hi, &lo, 0, 8), 1);
  lo = 9;
  ASSERT_EQ(HDR_CalcTrangeRatioULOutBit(&t, &lo, 1420, 8), 0);  // 16 bits of span
  EXPECT_EQ(lo, 0);
  EXPECT_DOUBLE_EQ(t, 8.0 / 16 * 1420 / kDecade);
  EXPECT_NEAR(1420 / kDecade, 4.818, 0.001);
  ASSERT_EQ(HDR_CalcTrangeRatioULOutBit(&t, &lo, 30, 8), 0);  // n = 0 raised to 1
  EXPECT_DOUBLE_EQ(t, 8.0 * 1420 / kDecade);
  ASSERT_EQ(HDR_CalcTrangeRatioULOutBit(&t, &lo, 5000, 8), 0);  // n = 56 limited to 16
  EXPECT_DOUBLE_EQ(t, 8.0 / 16 * 1420 / kDecade);
  EXPECT_EQ(HDR_CalcTrangeRatioULOutBit(&t, &lo, 0, 8), 1);
  EXPECT_EQ(HDR_CalcTrangeRatioULOutBit(&t, &lo, 1420, 0), 1);
}

TEST(HdrTuningToneRange, LevelRatioForATarget) {
  double r = 0;
  int32_t lo = 0;
  const double ratios[3] = {4, 1, 0.25};
  // l = (2 + 10) / (4 + 10) = 6/7; L = 1217.14...
  const double big = 1420.0 * 12 / 14;
  ASSERT_EQ(HDR_CalcTrangeExpBitUL(nullptr, &r, &lo, 3, ratios, 10, 2.0, 1300), 0);
  EXPECT_NEAR(r, ((2.0 - 1) / (1420 - big) * ((1300 - big) * big) + big) / 1300, 1e-12);
  EXPECT_EQ(lo, -1420);
  ASSERT_EQ(HDR_CalcTrangeExpBitUL(nullptr, &r, &lo, 3, ratios, 10, 2.0, 1000), 0);
  EXPECT_EQ(r, 1.0);
  const double bad[2] = {1, 0};
  r = 7;
  EXPECT_EQ(HDR_CalcTrangeExpBitUL(nullptr, &r, &lo, 2, bad, 10, 2.0, 1300), 1);
  EXPECT_EQ(HDR_CalcTrangeExpBitUL(nullptr, &r, &lo, 0, ratios, 10, 2.0, 1300), 1);
  EXPECT_EQ(HDR_CalcTrangeExpBitUL(nullptr, &r, &lo, 3, nullptr, 10, 2.0, 1300), 1);
  EXPECT_EQ(HDR_CalcTrangeExpBitUL(nullptr, &r, &lo, 3, ratios, 0, 2.0, 1300), 1);
  EXPECT_EQ(HDR_CalcTrangeExpBitUL(nullptr, &r, &lo, 3, ratios, 10, 2.0, 0), 1);
  EXPECT_EQ(r, 7);
}
