// Adaptive hot-pixel correction: the second-difference test, the row kernels, the
// thresholds, the two passes, the per-pair modules and their factory, the corrector's
// dispatch, and the exported functions as the camera plug-in drives them.
#include "processing/hotpixel_correction.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "capi/instance_manager.h"
#include "conversion_support.h"
#include "core/format_dispatch.h"
#include "core/timing.h"
#include "processing/hotpixel_kernels.h"
#include "pxcore/pxcore.h"

namespace {

using namespace img;
using namespace img::processing;
using namespace pxtest;
using pxcore::internal::ImgStatusCode;

template <class T>
std::unique_ptr<IfcImage> Filled(PixelFormatId fmt, uint64_t w, uint64_t h, T value) {
  auto image = NewImage(fmt, {w, h});
  Fill<T>(*image, std::vector<T>(w * h, value));
  return image;
}
template <class T>
T& At(IfcImage& image, uint64_t x, uint64_t y) {
  return *reinterpret_cast<T*>(image.PixelPointer(x, y));
}

bool Wide(PixelFormatId fmt) { return PixelFormatInfo_ComponentStorageBits(fmt) > 8; }
uint32_t Sample(const IfcImage& image, uint64_t x, uint64_t y) {
  auto& i = const_cast<IfcImage&>(image);
  return Wide(image.PixelFormat()) ? At<uint16_t>(i, x, y) : At<uint8_t>(i, x, y);
}
// A frame of 100s with one sample of value at (x, y).
std::unique_ptr<IfcImage> Spot(PixelFormatId fmt, uint64_t w, uint64_t h, uint64_t x, uint64_t y,
                               uint16_t value) {
  auto image = Wide(fmt) ? Filled<uint16_t>(fmt, w, h, 100) : Filled<uint8_t>(fmt, w, h, 100);
  if (Wide(fmt))
    At<uint16_t>(*image, x, y) = value;
  else
    At<uint8_t>(*image, x, y) = uint8_t(value);
  return image;
}

std::vector<std::pair<uint64_t, uint64_t>> Listed(const std::vector<Position>& hits) {
  std::vector<std::pair<uint64_t, uint64_t>> out;
  for (const Position& p : hits) out.emplace_back(p.x, p.y);
  return out;
}
using Hits = std::vector<std::pair<uint64_t, uint64_t>>;

// ---- second differences ----

TEST(HotpixelTest, SecondDifferenceDecision) {
  const uint8_t flat = 100, bright = 200, dark = 10;
  const SecondDifferences lone(&flat, &flat, &flat, &flat, &bright, &flat, &flat, &flat, &flat);
  EXPECT_EQ(lone.HotpixelDifference(39999), 200);
  EXPECT_EQ(lone.HotpixelDifference(40000), 0);  // strict comparison
  EXPECT_EQ(lone.HotpixelDifference(0x80000000u), 0);
  const SecondDifferences cold(&flat, &flat, &flat, &flat, &dark, &flat, &flat, &flat, &flat);
  EXPECT_EQ(cold.HotpixelDifference(0), -180);
  const SecondDifferences same(&flat, &flat, &flat, &flat, &flat, &flat, &flat, &flat, &flat);
  EXPECT_EQ(same.HotpixelDifference(0), 0);

  struct Case {
    SecondDifferences d;  // horizontal, antiDiagonal, vertical, diagonal
    uint32_t threshold;
    int32_t result;
  };
  const Case cases[] = {
      {{25, 30, 12, 40}, 100, 12},
      {{25, 30, 12, 40}, 144, 0},    // 12 squared is not above 144
      {{5, 6, -7, 8}, 0, 0},         // mixed signs
      {{-25, -30, -12, -40}, 0, -12},
      {{-5, -6, -7, 8}, 0, 0},       // diagonal positive decides: all must be positive
      {{9, 9, 9, 9}, 80, 9},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.d.HotpixelDifference(c.threshold), c.result)
        << c.d.horizontal << " " << c.d.antiDiagonal << " " << c.d.vertical << " " << c.d.diagonal;

  // C = 10, W = 15, E = 0: the pixel need not exceed each neighbour.
  const uint8_t c10 = 10, w15 = 15, e0 = 0;
  EXPECT_EQ(SecondDifferences(&flat, &flat, &flat, &w15, &c10, &e0, &flat, &flat, &flat).horizontal, 5);
}

TEST(HotpixelTest, BayerNeighbourhoodsTakeAMissingSideFromTheOtherSide) {
  // Five rows of six samples, each sample 10 * row + column.
  uint16_t rows[5][6];
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) rows[y][x] = uint16_t(10 * y + x);
  auto green = [&](uint64_t x) {
    return MakeGreenDifferences<uint16_t>(rows[0] + x, rows[1] + x, rows[2] + x, rows[3] + x,
                                          rows[4] + x, x, 6);
  };
  auto redBlue = [&](uint64_t x) {
    return MakeRedBlueDifferences<uint16_t>(rows[0] + x, rows[1] + x, rows[2] + x, rows[3] + x,
                                            rows[4] + x, x, 6);
  };
  // Green at x = 0: NW = NE = (1, above), W = E = (2, y), SW = SE = (1, below).
  const SecondDifferences g0 = green(0);
  EXPECT_EQ(g0.horizontal, 2 * 20 - 22 - 22);
  EXPECT_EQ(g0.diagonal, 2 * 20 - 11 - 31);
  EXPECT_EQ(g0.antiDiagonal, g0.diagonal);
  EXPECT_EQ(g0.vertical, 2 * 20 - 0 - 40);
  // Green at x = 1 takes column 2 for both diagonals although column 0 exists.
  EXPECT_EQ(green(1).diagonal, 2 * 21 - 12 - 32);
  // Interior green and red/blue.
  EXPECT_EQ(green(2).diagonal, 2 * 22 - 11 - 33);
  EXPECT_EQ(green(2).antiDiagonal, 2 * 22 - 13 - 31);
  EXPECT_EQ(redBlue(2).diagonal, 2 * 22 - 0 - 44);
  EXPECT_EQ(redBlue(2).antiDiagonal, 2 * 22 - 4 - 40);
  // Red/blue in the last column: NE, E and SE come from column width - 3.
  const SecondDifferences r5 = redBlue(5);
  EXPECT_EQ(r5.horizontal, 2 * 25 - 23 - 23);
  EXPECT_EQ(r5.antiDiagonal, 2 * 25 - 3 - 43);
  EXPECT_EQ(r5.diagonal, r5.antiDiagonal);
}

// ---- row kernels ----

TEST(HotpixelTest, MonoRowKernelThresholdGrowsWithTheSample) {
  struct Case {
    uint8_t sample;
    bool hit;
  };
  // Slope 3, offset 16: 110 gives squares of 400 over 346; 109 gives 324 under 343.
  for (const Case c : {Case{110, true}, Case{109, false}, Case{10, false}}) {
    std::vector<uint8_t> above(5, 100), row(5, 100), below(5, 100);
    row[2] = c.sample;
    std::vector<Position> hits = {{7, 7}};
    DetectHotpixelsMonoRow<uint8_t>(above.data(), row.data(), below.data(), above.data() + 5, 3, 16,
                                    4, hits);
    EXPECT_EQ(Listed(hits), c.hit ? (Hits{{7, 7}, {2, 4}}) : (Hits{{7, 7}})) << int(c.sample);
  }
  // The edge columns see their inner neighbour twice, with their own threshold.
  std::vector<uint16_t> above(4, 100), row = {110, 100, 100, 109}, below(4, 100);
  std::vector<Position> hits;
  DetectHotpixelsMonoRow<uint16_t>(above.data(), row.data(), below.data(), above.data() + 4, 3, 16,
                                   0, hits);
  EXPECT_EQ(Listed(hits), (Hits{{0, 0}}));
}

TEST(HotpixelTest, BayerRowKernelsSeeOnlyTheSitesColour) {
  // Width 4: every column takes the edge rule. Green first: columns 0 and 2 are green.
  const uint8_t flat[4] = {100, 100, 100, 100};
  uint8_t row[4] = {100, 100, 100, 100};
  row[1] = 200;  // red/blue at column 1: compares with column 3 on rows y and y +- 2
  std::vector<Position> hits;
  DetectHotpixelsBayerRowGreenFirst<uint8_t>(flat, flat, row, flat, flat, flat + 4, 3, 16, 9, hits);
  EXPECT_EQ(Listed(hits), (Hits{{1, 9}}));
  // The same row with the other phase: column 1 is green and also sees the distance-1
  // rows, which are bright here, so it is no outlier.
  const uint8_t bright[4] = {250, 250, 250, 250};
  hits.clear();
  DetectHotpixelsBayerRowGreenSecond<uint8_t>(flat, bright, row, bright, flat, flat + 4, 3, 16, 9,
                                              hits);
  EXPECT_TRUE(hits.empty());
  // As red/blue the bright distance-1 rows play no part.
  DetectHotpixelsBayerRowGreenFirst<uint8_t>(flat, bright, row, bright, flat, flat + 4, 3, 16, 9,
                                             hits);
  EXPECT_EQ(Listed(hits), (Hits{{1, 9}}));
}

// The kernels' inline interior against the builders and the test, column by column, over
// widths that cross the kernels' chunks, at 8 and 16 bits.
template <class T>
void CompareKernelsWithTheBuilders(uint32_t spike) {
  std::mt19937 random(11);
  std::vector<uint64_t> widths{515, 1031, 1100};
  for (uint64_t w = 4; w <= 41; ++w) widths.push_back(w);
  for (uint64_t w : widths) {
    std::vector<std::vector<T>> rows(5, std::vector<T>(w));
    for (auto& r : rows)
      for (auto& v : r) v = T(random() % 7 == 0 ? spike + random() % 40 : 100 + random() % 40);
    const T *a2 = rows[0].data(), *a1 = rows[1].data(), *r = rows[2].data(), *b1 = rows[3].data(),
            *b2 = rows[4].data();
    for (bool greenFirst : {true, false}) {
      std::vector<Position> got, want;
      if (greenFirst)
        DetectHotpixelsBayerRowGreenFirst<T>(a2, a1, r, b1, b2, a2 + w, 3, 16, 5, got);
      else
        DetectHotpixelsBayerRowGreenSecond<T>(a2, a1, r, b1, b2, a2 + w, 3, 16, 5, got);
      for (uint64_t x = 0; x < w; ++x) {
        const bool green = ((x % 2) == 0) == greenFirst;
        const SecondDifferences d =
            green ? MakeGreenDifferences(a2 + x, a1 + x, r + x, b1 + x, b2 + x, x, w)
                  : MakeRedBlueDifferences(a2 + x, a1 + x, r + x, b1 + x, b2 + x, x, w);
        if (d.HotpixelDifference(16 + 3 * uint32_t(r[x])) > 0) want.push_back({x, 5});
      }
      EXPECT_EQ(Listed(got), Listed(want)) << w << " " << greenFirst;
      if (w > 512) {
        EXPECT_FALSE(want.empty()) << w;
      }
    }
    std::vector<Position> got, want;
    DetectHotpixelsMonoRow<T>(a1, r, b1, a1 + w, 3, 16, 2, got);
    for (uint64_t x = 0; x < w; ++x) {
      const uint64_t l = x == 0 ? 1 : x - 1, rt = x + 1 == w ? w - 2 : x + 1;
      const SecondDifferences d(a1 + l, a1 + x, a1 + rt, r + l, r + x, r + rt, b1 + l, b1 + x, b1 + rt);
      if (d.HotpixelDifference(16 + 3 * uint32_t(r[x])) > 0) want.push_back({x, 2});
    }
    EXPECT_EQ(Listed(got), Listed(want)) << w;
  }
}

TEST(HotpixelTest, RowKernelsAgreeWithTheBuildersAtEveryWidth) {
  CompareKernelsWithTheBuilders<uint8_t>(200);
  CompareKernelsWithTheBuilders<uint16_t>(4000);
  CompareKernelsWithTheBuilders<uint16_t>(65000);  // bits above the depth are used too
}

// ---- thresholds ----

TEST(HotpixelTest, EffectiveThresholdsFollowLevelGainAndDepth) {
  struct Level {
    int32_t level;
    uint32_t s8, o8, s10, o10, s12, o12;
  };
  const Level levels[] = {{1, 20, 36, 80, 576, 320, 9216},
                          {2, 6, 25, 24, 400, 96, 6400},
                          {3, 3, 16, 12, 256, 48, 4096},
                          {4, 2, 9, 8, 144, 32, 2304},
                          {5, 1, 4, 4, 64, 16, 1024}};
  AdaptiveHotpixelCorrection corrector;
  const HotpixelCorrectionParameters& p = corrector.Parameters();
  for (const Level& l : levels) {
    corrector.SetSensitivity(l.level);
    const EffectiveThresholds t8 = EffectiveThresholdsOf(p, 0), t10 = EffectiveThresholdsOf(p, 2),
                              t12 = EffectiveThresholdsOf(p, 4);
    EXPECT_EQ(t8.slope, l.s8) << l.level;
    EXPECT_EQ(t8.offset, l.o8) << l.level;
    EXPECT_EQ(t10.slope, l.s10) << l.level;
    EXPECT_EQ(t10.offset, l.o10) << l.level;
    EXPECT_EQ(t12.slope, l.s12) << l.level;
    EXPECT_EQ(t12.offset, l.o12) << l.level;
  }
  struct Gain {
    int32_t level, gain;
    unsigned shift;
    uint32_t slope, offset;
  };
  const Gain gains[] = {{3, 150, 0, 4, 36},  {3, 33, 0, 0, 1},    {3, 33, 4, 0, 256},
                        {3, 0, 0, 0, 0},     {1, 10922, 0, 2184, 429444},
                        {1, 10923, 0, 2184, 26},  // 10923^2 * 36 wraps to 262148
                        {3, -100, 0, 42949669, 16}};
  for (const Gain& g : gains) {
    corrector.SetSensitivity(g.level);
    corrector.Parameters().gainFactorPercent = g.gain;
    const EffectiveThresholds t = EffectiveThresholdsOf(p, g.shift);
    EXPECT_EQ(t.slope, g.slope) << g.gain;
    EXPECT_EQ(t.offset, g.offset) << g.gain;
  }
}

// ---- the corrector ----

TEST(HotpixelTest, DefaultsAndSensitivityLevels) {
  AdaptiveHotpixelCorrection corrector;
  const HotpixelCorrectionParameters& p = corrector.Parameters();
  EXPECT_EQ(p.sensitivity, 3);
  EXPECT_EQ(p.thresholdB, 3);
  EXPECT_EQ(p.thresholdA, 16);
  EXPECT_EQ(p.gainFactorPercent, 100);
  EXPECT_TRUE(p.hits.empty());
  EXPECT_EQ(p.hotpixelCount, 0u);
  EXPECT_FALSE(p.forceRedetect);
  EXPECT_FALSE(p.detectOnly);
  EXPECT_EQ(corrector.GetParameters(), &p);

  corrector.SetSensitivity(4);
  EXPECT_EQ(p.thresholdB, 2);
  EXPECT_EQ(p.thresholdA, 9);
  EXPECT_EQ(p.sensitivity, 4);
  auto e = ExpectModuleError([&] { corrector.SetSensitivity(0); },
                             ImgStatusCode::InvalidParameterZorpu,
                             "AdaptiveHotpixelCorrection: Invalid sensitivity!");
  EXPECT_EQ(e.Location(), "img::processing::AdaptiveHotpixelCorrection::SetSensitivity()@744");
  EXPECT_EQ(e.ModuleId(), 9003);
  EXPECT_EQ(p.sensitivity, 4);
  for (int32_t level : {9, -1}) {
    corrector.SetSensitivity(level);
    EXPECT_EQ(p.sensitivity, level);
    EXPECT_EQ(p.thresholdB, 2);
    EXPECT_EQ(p.thresholdA, 9);
  }
  EXPECT_TRUE(corrector.IsInputFormatSupported(pf::BayerRG12p));
  EXPECT_TRUE(corrector.IsInputFormatSupported(pf::Mono12g24VRN));
  EXPECT_FALSE(corrector.IsInputFormatSupported(pf::RGB8));
  EXPECT_FALSE(corrector.IsInputFormatSupported(0));
  ExpectModuleError([&] { corrector.IsInputFormatSupported(0x12345678); },
                    ImgStatusCode::InvalidParameterZorpu, "Unknown formatId: 305419896");
  const ImageFormat f({1, 2}, {3, 4}, pf::Mono8);
  EXPECT_EQ(corrector.OutputImageFormat(f), f);
}

TEST(HotpixelTest, CorrectionReplacesByTheSmoothestDirection) {
  struct Case {
    uint8_t centre, north, south, others, expected;
  };
  // 255 among zeros -> 0; 200 with N 100, S 101 as the smoothest direction -> 101; 10 -> 100.
  const Case cases[] = {{255, 0, 0, 0, 0}, {200, 100, 101, 50, 101}, {10, 100, 101, 150, 100}};
  for (const Case& c : cases) {
    AdaptiveHotpixelCorrection corrector;
    auto in = Filled<uint8_t>(pf::Mono8, 3, 3, c.others);
    At<uint8_t>(*in, 1, 1) = c.centre;
    At<uint8_t>(*in, 1, 0) = c.north;
    At<uint8_t>(*in, 1, 2) = c.south;
    auto out = Filled<uint8_t>(pf::Mono8, 3, 3, 7);
    corrector.Parameters().hits = {{1, 1}};
    corrector.Process(*in, *out);
    EXPECT_EQ(At<uint8_t>(*out, 1, 1), c.expected) << int(c.centre);
    EXPECT_EQ(At<uint8_t>(*in, 1, 1), c.centre);
    EXPECT_EQ(corrector.Parameters().hotpixelCount, 0u);  // no detection ran
  }
}

TEST(HotpixelTest, CorrectionOrderRowsAndRepeats) {
  // A BayerGR8 green site on row 2 reads rows 4 (twice), 1 and 3, never row 0.
  AdaptiveHotpixelCorrection corrector;
  auto in = Filled<uint8_t>(pf::BayerGR8, 6, 6, 100);
  At<uint8_t>(*in, 2, 2) = 200;
  At<uint8_t>(*in, 2, 0) = 250;
  for (uint64_t y : {1, 3})
    for (uint64_t x : {1, 3}) At<uint8_t>(*in, x, y) = 120;
  auto out = Filled<uint8_t>(pf::BayerGR8, 6, 6, 0);
  corrector.Parameters().hits = {{2, 2}, {2, 2}, {6, 0}, {0, 6}};
  corrector.Process(*in, *out);
  EXPECT_EQ(At<uint8_t>(*out, 2, 2), 120);  // diagonals 160 smoothest; row 0 would give 175
  EXPECT_EQ(At<uint8_t>(*out, 2, 0), 250);

  // A doubled entry keeps its first repair: the second turn finds a difference of 1.
  auto mono = Filled<uint8_t>(pf::Mono8, 3, 3, 50);
  At<uint8_t>(*mono, 1, 1) = 200;
  At<uint8_t>(*mono, 1, 0) = 100;
  At<uint8_t>(*mono, 1, 2) = 101;
  auto monoOut = NewImage(pf::Mono8, {3, 3});
  AdaptiveHotpixelCorrection twice;
  twice.Parameters().hits = {{1, 1}, {1, 1}};
  twice.Process(*mono, *monoOut);
  EXPECT_EQ(At<uint8_t>(*monoOut, 1, 1), 101);
}

TEST(HotpixelTest, FramesSmallerThanTheNeighbourhoodAreNeverReadOutside) {
  struct Case {
    PixelFormatId format;
    uint64_t w, h;
    uint64_t x, y;      // a hot pixel
    bool detected;      // found by detection
    bool corrected;     // repaired when listed
  };
  const Case cases[] = {
      {pf::BayerRG8, 4, 4, 1, 1, true, true},     // the smallest Bayer frame for detection
      {pf::BayerRG8, 4, 4, 1, 2, true, false},    // row 2 of 4 rows: correction needs row 4
      {pf::BayerRG8, 3, 8, 1, 3, false, false},   // three columns
      {pf::BayerRG12, 8, 3, 3, 1, false, false},  // three rows
      {pf::Mono8, 2, 2, 0, 0, true, true},
      {pf::Mono12, 1, 5, 0, 2, false, false},
      {pf::Mono8, 5, 1, 2, 0, false, false},
  };
  for (const Case& c : cases) {
    const uint16_t hot = Wide(c.format) ? 4000 : 250;
    auto in = Spot(c.format, c.w, c.h, c.x, c.y, hot);
    AdaptiveHotpixelCorrection detector;
    detector.Parameters().detectOnly = true;
    detector.Process(*in, *in);
    EXPECT_EQ(Listed(detector.Parameters().hits), c.detected ? (Hits{{c.x, c.y}}) : Hits{})
        << PixelFormatInfo_Name(c.format) << " " << c.w << "x" << c.h;

    auto out = NewImage(c.format, {c.w, c.h});
    AdaptiveHotpixelCorrection corrector;
    corrector.Parameters().hits = {{c.x, c.y}};
    corrector.Process(*in, *out);
    EXPECT_NE(Sample(*out, c.x, c.y) == hot, c.corrected) << PixelFormatInfo_Name(c.format) << " " << c.w << "x" << c.h;
  }
}

TEST(HotpixelTest, DetectionListsInRasterOrderAndGrowsWithTheHits) {
  AdaptiveHotpixelCorrection corrector;
  HotpixelCorrectionParameters& p = corrector.Parameters();
  auto frame = Filled<uint8_t>(pf::BayerBG8, 1000, 800, 100);
  At<uint8_t>(*frame, 500, 600) = 220;
  At<uint8_t>(*frame, 20, 30) = 220;
  At<uint8_t>(*frame, 901, 30) = 220;
  At<uint8_t>(*frame, 40, 50) = 20;  // dark: never listed
  p.detectOnly = true;
  corrector.Process(*frame, *frame);
  EXPECT_EQ(Listed(p.hits), (Hits{{20, 30}, {901, 30}, {500, 600}}));
  EXPECT_EQ(p.hotpixelCount, 3u);
  // No room for one entry a pixel (16 bytes each) is taken.
  EXPECT_LT(p.hits.capacity(), 1000u);
  EXPECT_EQ(At<uint8_t>(*frame, 500, 600), 220);  // detection alone writes nothing

  // The bit depth scales the thresholds: a step of 10 is hot at 8 bits, not at 12.
  for (PixelFormatId f : {pf::Mono8, pf::Mono12}) {
    auto image = Spot(f, 5, 5, 2, 2, 110);
    AdaptiveHotpixelCorrection c;
    c.Parameters().detectOnly = true;
    c.Process(*image, *image);
    EXPECT_EQ(c.Parameters().hits.size(), f == pf::Mono8 ? 1u : 0u);
  }
}

TEST(HotpixelTest, ModesOfOneRun) {
  AdaptiveHotpixelCorrection corrector;
  HotpixelCorrectionParameters& p = corrector.Parameters();
  auto in = Filled<uint16_t>(pf::BayerGB10, 8, 8, 100);
  At<uint16_t>(*in, 4, 4) = 1000;
  At<uint16_t>(*in, 1, 6) = 1000;
  auto out = Filled<uint16_t>(pf::BayerGB10, 8, 8, 9);

  // detectOnly: the output is not written, the list is rebuilt although it was not empty.
  p.hits = {{0, 0}};
  p.detectOnly = true;
  corrector.Process(*in, *out);
  EXPECT_EQ(Listed(p.hits), (Hits{{4, 4}, {1, 6}}));
  EXPECT_EQ(At<uint16_t>(*out, 4, 4), 9);
  // Both flags clear, list kept: only the listed pixel is repaired, nothing detected.
  p.detectOnly = false;
  p.hits = {{1, 6}};
  corrector.Process(*in, *out);
  EXPECT_EQ(At<uint16_t>(*out, 1, 6), 100);
  EXPECT_EQ(At<uint16_t>(*out, 4, 4), 1000);
  EXPECT_EQ(p.hotpixelCount, 2u);  // still the count of the last detection
  // forceRedetect: detection on the input, then correction of every hit; the flag stays.
  p.forceRedetect = true;
  corrector.Process(*in, *out);
  EXPECT_EQ(At<uint16_t>(*out, 4, 4), 100);
  EXPECT_EQ(At<uint16_t>(*out, 1, 6), 100);
  EXPECT_TRUE(p.forceRedetect);
  EXPECT_EQ(At<uint16_t>(*in, 4, 4), 1000);
}

// ---- the per-pair modules ----

TEST(HotpixelTest, FifteenPairsImplementTheCorrection) {
  int implemented = 0;
  for (PixelFormatId in : kImageFormats)
    for (PixelFormatId out : kImageFormats) implemented += HotpixelPassOf(in, out).has_value();
  EXPECT_EQ(implemented, 15);
  struct Row {
    PixelFormatId format;
    HotpixelLayout layout;
    unsigned bytes, shift;
  };
  const Row rows[] = {{pf::Mono8, HotpixelLayout::Mono, 1, 0},
                      {pf::Mono12, HotpixelLayout::Mono, 2, 4},
                      {pf::BayerGR8, HotpixelLayout::BayerGreenEven, 1, 0},
                      {pf::BayerRG10, HotpixelLayout::BayerGreenOdd, 2, 2},
                      {pf::BayerGB12, HotpixelLayout::BayerGreenEven, 2, 4},
                      {pf::BayerBG8, HotpixelLayout::BayerGreenOdd, 1, 0}};
  for (const Row& r : rows) {
    const auto pass = HotpixelPassOf(r.format, r.format);
    ASSERT_TRUE(pass) << r.format;
    EXPECT_EQ(pass->layout, r.layout);
    EXPECT_EQ(pass->sampleBytes, r.bytes);
    EXPECT_EQ(pass->shift, r.shift);
  }
  for (PixelFormatId f : {pf::BayerRG12p, pf::Mono10p, pf::RGB8, pf::Mono10g40VRN})
    EXPECT_FALSE(HotpixelPassOf(f, f)) << f;
}

TEST(HotpixelTest, PairFactoryAndDescriptions) {
  auto pair = MakeFormatClass<TAdaptiveHotpixelCorrection>(pf::Mono8, pf::BayerGR8);
  auto again = MakeFormatClass<TAdaptiveHotpixelCorrection>(pf::Mono8, pf::BayerGR8);
  EXPECT_NE(pair.get(), again.get());
  EXPECT_EQ(pair->GetParameters(), nullptr);
  EXPECT_TRUE(pair->IsInputFormatSupported(pf::Mono8));
  EXPECT_FALSE(pair->IsInputFormatSupported(pf::BayerGR8));
  const uint64_t top = ~uint64_t{0};
  EXPECT_EQ(pair->OutputImageFormat(ImageFormat({top, 5}, {0, top}, 0)),
            ImageFormat({top, 5}, {0, top}, pf::BayerGR8));
  auto vendor = MakeFormatClass<TAdaptiveHotpixelCorrection>(pf::Mono12g24VRN, pf::Mono12g24VRN);
  EXPECT_EQ(vendor->OutputImageFormat(ImageFormat({}, {3, 4}, pf::RGB8)).pixelFormat, pf::Mono12g24VRN);

  struct Refusal {
    uint32_t in, out;
    std::string text;
    int line;
  };
  const Refusal refusals[] = {
      {uint32_t(pf::Mono8), 0x12345678u, "Unsupported formatId: 17301505", 1743},
      {0xFFFFFFFFu, uint32_t(pf::Mono8), "Unsupported formatId: 4294967295", 6220},
      {0u, uint32_t(pf::Mono8), "Unsupported formatId: 0", 6220},
      {0xFFFF0108u, uint32_t(pf::Mono8), "Unsupported formatId: 4294902024", 6220},
  };
  for (const Refusal& r : refusals) {
    auto e = ExpectModuleError(
        [&] {
          MakeFormatClass<TAdaptiveHotpixelCorrection>(PixelFormatId(r.in), PixelFormatId(r.out));
        },
        ImgStatusCode::InvalidParameterZorpu, r.text);
    EXPECT_EQ(e.Location(), "img::MakeFormatClass()@" + std::to_string(r.line));
    EXPECT_EQ(e.ModuleId(), 9000);
  }
}

TEST(HotpixelTest, UnimplementedPairsCopyThenRefuse) {
  struct Case {
    PixelFormatId in, out;
    std::string name, location;
  };
  const Case cases[] = {
      {pf::Mono8, pf::BayerGR8, "Mono8",
       "img::processing::TAdaptiveHotpixelCorrection<17301505,17301512>::ProcessRaw()@527"},
      {pf::BayerBG10p, pf::BayerBG10p, "BayerBG10p",
       "img::processing::TAdaptiveHotpixelCorrection<17432658,17432658>::ProcessRaw()@527"},
      {pf::RGB8, pf::RGB8, "RGB8",
       "img::processing::TAdaptiveHotpixelCorrection<35127316,35127316>::ProcessRaw()@527"},
      {pf::BayerGR10g40VRN, pf::BayerGR10g40VRN, "BayerGR10g40VRN",
       "img::processing::TAdaptiveHotpixelCorrection<1073741827,1073741827>::ProcessRaw()@527"},
  };
  for (const Case& c : cases) {
    for (bool detectOnly : {false, true}) {
      auto in = NewImage(c.in, {100, 10});
      std::vector<uint8_t> bytes(in->ByteCount());
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + 1);
      Fill(*in, bytes);
      auto out = NewImage(c.out, {100, 10});
      Fill(*out, std::vector<uint8_t>(out->ByteCount(), 0xEE));
      AdaptiveHotpixelCorrection corrector;
      corrector.Parameters().hits = {{3, 3}};
      corrector.Parameters().hotpixelCount = 5;
      corrector.Parameters().detectOnly = detectOnly;
      auto e = ExpectModuleError([&] { corrector.Process(*in, *out); },
                                 ImgStatusCode::ImageFormatNotSupported,
                                 "not implemented for format: " + c.name);
      EXPECT_EQ(e.Location(), c.location);
      EXPECT_EQ(std::string(e.what()),
                "error: type=ImageFormatNotSupported[7], module_id=9003, txt=not implemented for "
                "format: " + c.name);
      const auto got = Read<uint8_t>(*out, out->ByteCount());
      if (detectOnly)
        EXPECT_EQ(got, std::vector<uint8_t>(out->ByteCount(), 0xEE)) << c.name;
      else
        EXPECT_EQ(got, std::vector<uint8_t>(bytes.begin(), bytes.begin() + out->ByteCount()));
      EXPECT_EQ(Listed(corrector.Parameters().hits), (Hits{{3, 3}}));
      EXPECT_EQ(corrector.Parameters().hotpixelCount, 5u);
    }
  }
  EXPECT_EQ(NewImage(pf::RGB8, {100, 10})->ByteCount(), 3000u);
}

TEST(HotpixelTest, TheCopyNeedsTwoWholeBuffersOfOneByteCount) {
  const std::string location =
      "img::processing::TAdaptiveHotpixelCorrection<17301505,17301505>::Process()@511";
  HotpixelCorrectionParameters record;
  record.hits = {{0, 0}};
  TAdaptiveHotpixelCorrection pair(pf::Mono8, pf::Mono8);
  pair.SetParameters(&record);
  auto in = Filled<uint8_t>(pf::Mono8, 4, 3, 5);
  auto shorter = Filled<uint8_t>(pf::Mono8, 4, 2, 9);
  auto longer = Filled<uint8_t>(pf::Mono8, 4, 4, 9);
  ExpectEnsure([&] { pair.Process(*in, *shorter); }, location);
  ExpectEnsure([&] { pair.Process(*in, *longer); }, location);
  auto region = Mono8Region({1, 1}, {2, 2});
  auto target = Filled<uint8_t>(pf::Mono8, 2, 2, 9);
  ExpectEnsure([&] { pair.Process(*region, *target); }, location);
  EXPECT_EQ(Read<uint8_t>(*target, 4), std::vector<uint8_t>(4, 9));
  // Detection alone copies nothing, so a region may be examined.
  record.detectOnly = true;
  pair.Process(*region, *region);
  EXPECT_TRUE(record.hits.empty());
}

TEST(HotpixelTest, DispatchKeepsReplacesAndLinksThePairModule) {
  AdaptiveHotpixelCorrection corrector;
  auto& registry = zorpu::GetTimingRegistry();
  auto& timing = registry.Get(zorpu::RegisterTiming(registry, "PM_Conversion::AdaptiveHotpixelCorrection"));
  const uint64_t before = timing.count;

  EXPECT_EQ(corrector.TypedModule(), nullptr);
  auto a = Filled<uint8_t>(pf::BayerRG8, 8, 8, 100), b = Filled<uint8_t>(pf::BayerRG8, 8, 8, 0);
  At<uint8_t>(*a, 3, 3) = 250;
  corrector.Process(*a, *b);  // the first run makes a module although both read BayerRG8
  const IfcConversionProcessingModule* first = corrector.TypedModule();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetParameters(), &corrector.Parameters());
  corrector.Process(*a, *b);
  EXPECT_EQ(corrector.TypedModule(), first);

  // Another output format: a new module on the same record, which keeps its list.
  auto gr = Filled<uint8_t>(pf::BayerGR8, 8, 8, 0);
  EXPECT_THROW(corrector.Process(*a, *gr), pxcore::internal::ModuleException);
  const IfcConversionProcessingModule* second = corrector.TypedModule();
  EXPECT_NE(second, nullptr);
  EXPECT_TRUE(second->IsInputFormatSupported(pf::BayerRG8));
  EXPECT_EQ(second->OutputImageFormat(ImageFormat()).pixelFormat, pf::BayerGR8);
  EXPECT_EQ(second->GetParameters(), &corrector.Parameters());
  EXPECT_EQ(Listed(corrector.Parameters().hits), (Hits{{3, 3}}));

  // A format outside the table: the factory refuses and the module stays.
  auto none = NewImage(0, {0, 0});
  ExpectModuleError([&] { corrector.Process(*none, *b); }, ImgStatusCode::InvalidParameterZorpu,
                    "Unsupported formatId: 0");
  EXPECT_EQ(corrector.TypedModule(), second);
  EXPECT_EQ(timing.count, before + 4);  // failed runs are timed too
}

// ---- exported functions ----

std::pair<int32_t, std::string> LastError() {
  int32_t code = 0;
  char text[512] = {};
  uint64_t size = sizeof text;
  EXPECT_EQ(pxcore_Library_GetLastError(&code, text, &size), 0);
  return {code, text};
}

pxcore_IMAGE_HANDLE Mono8Image(uint64_t w, uint64_t h, uint8_t value) {
  pxcore_IMAGE_HANDLE image = 0;
  EXPECT_EQ(pxcore_Image_Construct(pf::Mono8, w, h, &image), 0);
  void* data = nullptr;
  EXPECT_EQ(pxcore_Image_GetData(image, &data), 0);
  std::memset(data, value, w * h);
  return image;
}
uint8_t* Pixels(pxcore_IMAGE_HANDLE image) {
  void* data = nullptr;
  EXPECT_EQ(pxcore_Image_GetData(image, &data), 0);
  return static_cast<uint8_t*>(data);
}

TEST(HotpixelExports, DetectListCorrectAdaptively) {
  pxcore_ADAPTIVE_HOTPIXEL_CORRECTOR_HANDLE h = 0;
  ASSERT_EQ(pxcore_AdaptiveHotpixelCorrector_Construct(&h), 0);
  const pxcore_IMAGE_HANDLE image = Mono8Image(8, 8, 10);
  Pixels(image)[4 * 8 + 3] = 255;

  uint64_t n = 99;
  EXPECT_EQ(pxcore_AdaptiveHotpixelCorrector_GetHotpixels(h, nullptr, &n), 0);
  EXPECT_EQ(n, 0u);
  ASSERT_EQ(pxcore_AdaptiveHotpixelCorrector_Detect(h, image), 0);
  EXPECT_EQ(Pixels(image)[4 * 8 + 3], 255);
  EXPECT_EQ(pxcore_AdaptiveHotpixelCorrector_GetHotpixels(h, nullptr, &n), 0);
  EXPECT_EQ(n, 1u);
  pxcore_HOTPIXEL got[2] = {};
  n = 0;
  EXPECT_EQ(pxcore_AdaptiveHotpixelCorrector_GetHotpixels(h, got, &n), 4);
  EXPECT_EQ(LastError(), std::make_pair(4, std::string("*hotpixels is too small!")));
  EXPECT_EQ(n, 0u);
  n = 1;
  EXPECT_EQ(pxcore_AdaptiveHotpixelCorrector_GetHotpixels(h, got, &n), 0);
  EXPECT_EQ(got[0].x, 3u);
  EXPECT_EQ(got[0].y, 4u);

  pxcore_IMAGE_HANDLE out = 0;
  ASSERT_EQ(pxcore_AdaptiveHotpixelCorrector_CorrectAdaptive(h, image, &out), 0);
  ASSERT_NE(out, 0u);
  EXPECT_EQ(Pixels(out)[4 * 8 + 3], 10);
  EXPECT_EQ(Pixels(image)[4 * 8 + 3], 255);

  // A handed-in list is corrected without detection; entries outside stay in the list.
  const pxcore_HOTPIXEL list[2] = {{3, 4}, {8, 0}};
  pxcore_IMAGE_HANDLE corrected = 0;
  ASSERT_EQ(pxcore_AdaptiveHotpixelCorrector_Correct(h, image, list, 2, &corrected), 0);
  EXPECT_EQ(Pixels(corrected)[4 * 8 + 3], 10);
  EXPECT_EQ(pxcore_AdaptiveHotpixelCorrector_GetHotpixels(h, nullptr, &n), 0);
  EXPECT_EQ(n, 2u);

  pxcore_IMAGE_HANDLE none = 0;
  EXPECT_EQ(pxcore_AdaptiveHotpixelCorrector_Correct(h, image, list, 0, &none), 0);
  EXPECT_EQ(none, 0u);
  for (auto i : {image, out, corrected}) EXPECT_EQ(pxcore_Image_Destruct(i), 0);
  EXPECT_EQ(pxcore_AdaptiveHotpixelCorrector_Destruct(h), 0);
}

TEST(HotpixelExports, ChecksAndRefusals) {
  pxcore_ADAPTIVE_HOTPIXEL_CORRECTOR_HANDLE h = 0;
  EXPECT_EQ(pxcore_AdaptiveHotpixelCorrector_Construct(nullptr), 5);
  EXPECT_EQ(LastError().second, "adaptiveHotpixelCorrectorHandle is not a valid pointer!");
  ASSERT_EQ(pxcore_AdaptiveHotpixelCorrector_Construct(&h), 0);
  pxcore_IMAGE_HANDLE rgb = 0, packed = 0, zero = 0, out = 0;
  ASSERT_EQ(pxcore_Image_Construct(pf::RGB8, 6, 6, &rgb), 0);
  ASSERT_EQ(pxcore_Image_Construct(pf::Mono10p, 6, 6, &packed), 0);
  ASSERT_EQ(pxcore_Image_Construct(0, 0, 0, &zero), 0);
  const pxcore_HOTPIXEL list[1] = {{1, 1}};
  const std::string notImplemented =
      "error: type=ImageFormatNotSupported[7], module_id=9003, txt=not implemented for format: RGB8";

  EXPECT_EQ(pxcore_AdaptiveHotpixelCorrector_Correct(0, 0, nullptr, 0, nullptr), 0);
  EXPECT_EQ(pxcore_AdaptiveHotpixelCorrector_Correct(h, rgb, list, 1, &out), 7);
  EXPECT_EQ(LastError(), std::make_pair(7, notImplemented));
  EXPECT_EQ(out, 0u);
  EXPECT_EQ(pxcore_AdaptiveHotpixelCorrector_CorrectAdaptive(h, rgb, &out), 7);
  EXPECT_EQ(LastError(), std::make_pair(7, notImplemented));
  EXPECT_EQ(out, 0u);
  EXPECT_EQ(pxcore_AdaptiveHotpixelCorrector_Detect(h, rgb), 7);
  EXPECT_EQ(LastError(), std::make_pair(7, notImplemented));

  EXPECT_EQ(pxcore_AdaptiveHotpixelCorrector_Detect(h, packed), 7);
  EXPECT_EQ(LastError().second, "AdaptiveHotpixelCorrector does not support packed pixel formats!");
  EXPECT_EQ(pxcore_AdaptiveHotpixelCorrector_CorrectAdaptive(h, zero, &out), 7);
  EXPECT_EQ(LastError().second, "AdaptiveHotpixelCorrector does not support the invalid pixel format!");
  EXPECT_EQ(pxcore_AdaptiveHotpixelCorrector_Correct(h, rgb, nullptr, 1, &out), 5);
  EXPECT_EQ(LastError().second, "detectedHotpixels is not a valid pointer!");
  EXPECT_EQ(pxcore_AdaptiveHotpixelCorrector_CorrectAdaptive(h, rgb, nullptr), 5);
  EXPECT_EQ(LastError().second, "outputImageHandle is not a valid pointer!");
  EXPECT_EQ(pxcore_AdaptiveHotpixelCorrector_Detect(h, 0), 2);
  EXPECT_EQ(LastError().second, "imageHandle is invalid!");

  int32_t value = 0;
  EXPECT_EQ(pxcore_AdaptiveHotpixelCorrector_SetSensitivity(h, 0), 1);
  EXPECT_EQ(LastError(),
            std::make_pair(1, std::string("error: type=InvalidParameterZorpu[-1009], module_id=9003, "
                                          "txt=AdaptiveHotpixelCorrection: Invalid sensitivity!")));
  EXPECT_EQ(pxcore_AdaptiveHotpixelCorrector_SetSensitivity(h, 7), 0);
  EXPECT_EQ(pxcore_AdaptiveHotpixelCorrector_GetSensitivity(h, &value), 0);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(pxcore_AdaptiveHotpixelCorrector_GetSensitivity(h, nullptr), 5);
  EXPECT_EQ(LastError().second, "*sensitivityLevel is invalid!");
  EXPECT_EQ(pxcore_AdaptiveHotpixelCorrector_SetGainFactorPercent(h, -5), 0);
  EXPECT_EQ(pxcore_AdaptiveHotpixelCorrector_GetGainFactorPercent(h, &value), 0);
  EXPECT_EQ(value, -5);
  EXPECT_EQ(pxcore_AdaptiveHotpixelCorrector_GetGainFactorPercent(h, nullptr), 5);
  EXPECT_EQ(LastError().second, "*params is invalid!");
  EXPECT_EQ(pxcore_AdaptiveHotpixelCorrector_GetHotpixels(h, nullptr, nullptr), 5);
  EXPECT_EQ(LastError().second, "detectedHotpixelsSize is not a valid pointer!");

  EXPECT_EQ(pxcore_AdaptiveHotpixelCorrector_Destruct(h), 0);
  EXPECT_EQ(pxcore_AdaptiveHotpixelCorrector_Destruct(h), 2);
  EXPECT_EQ(LastError().second, "adaptiveHotpixelCorrectorHandle is invalid!");
  for (auto i : {rgb, packed, zero}) pxcore_Image_Destruct(i);
}

// The output buffer comes before the flags: a buffer that cannot be made leaves the
// corrector's flags as they were.
TEST(HotpixelExports, CorrectAdaptiveMakesItsOutputBeforeTouchingTheFlags) {
  pxcore_ADAPTIVE_HOTPIXEL_CORRECTOR_HANDLE h = 0;
  ASSERT_EQ(pxcore_AdaptiveHotpixelCorrector_Construct(&h), 0);
  const pxcore_IMAGE_HANDLE small = Mono8Image(4, 4, 10);
  ASSERT_EQ(pxcore_AdaptiveHotpixelCorrector_Detect(h, small), 0);  // sets detectOnly
  uint8_t memory[16] = {};
  pxcore_IMAGE_HANDLE huge = 0, out = 0;
  ASSERT_EQ(pxcore_Image_ConstructFromBuffer(pf::Mono8, memory, uint64_t{1} << 63, uint64_t{1} << 32,
                                             uint64_t{1} << 31, &huge),
            0);
  EXPECT_EQ(pxcore_AdaptiveHotpixelCorrector_CorrectAdaptive(h, huge, &out), 1);
  EXPECT_EQ(out, 0u);
  auto corrector = pxcore::internal::InstanceManager::Instance().GetAdaptiveHotpixelCorrector(h);
  ASSERT_TRUE(corrector);
  EXPECT_TRUE(corrector->Parameters().detectOnly);
  EXPECT_FALSE(corrector->Parameters().forceRedetect);
  EXPECT_EQ(pxcore_AdaptiveHotpixelCorrector_Destruct(h), 0);
  for (auto i : {small, huge}) pxcore_Image_Destruct(i);
}

// Eight threads on one handle and eight on their own: each call's flags, list and typed
// module belong to that call alone.
TEST(HotpixelExports, ThreadsOnOneHandleAndOnTheirOwn) {
  pxcore_ADAPTIVE_HOTPIXEL_CORRECTOR_HANDLE shared = 0;
  ASSERT_EQ(pxcore_AdaptiveHotpixelCorrector_Construct(&shared), 0);
  std::atomic<int> failures{0}, ready{0};
  auto worker = [&](int t, bool own) {
    pxcore_ADAPTIVE_HOTPIXEL_CORRECTOR_HANDLE h = shared;
    if (own && pxcore_AdaptiveHotpixelCorrector_Construct(&h) != 0) ++failures;
    // Frames large enough for the calls of different threads to overlap.
    const uint64_t w = 160 + t, hgt = 120;
    const pxcore_IMAGE_HANDLE image = Mono8Image(w, hgt, 10);
    const uint64_t x = 2 + t, y = 3 + t % 5;
    Pixels(image)[y * w + x] = 255;
    const pxcore_HOTPIXEL list[1] = {{x, y}};
    ++ready;
    while (ready.load() < 8) std::this_thread::yield();
    for (int i = 0; i < 10; ++i) {
      pxcore_IMAGE_HANDLE a = 0, c = 0;
      uint64_t n = 0;
      if (pxcore_AdaptiveHotpixelCorrector_SetSensitivity(h, 1 + (t + i) % 5) != 0 ||
          pxcore_AdaptiveHotpixelCorrector_Detect(h, image) != 0 ||
          pxcore_AdaptiveHotpixelCorrector_GetHotpixels(h, nullptr, &n) != 0 ||
          pxcore_AdaptiveHotpixelCorrector_CorrectAdaptive(h, image, &a) != 0 ||
          pxcore_AdaptiveHotpixelCorrector_Correct(h, image, list, 1, &c) != 0 || Pixels(a)[y * w + x] != 10 ||
          Pixels(c)[y * w + x] != 10 || Pixels(image)[y * w + x] != 255 || (own && n != 1))
        ++failures;
      pxcore_Image_Destruct(a);
      pxcore_Image_Destruct(c);
    }
    pxcore_Image_Destruct(image);
    if (own) pxcore_AdaptiveHotpixelCorrector_Destruct(h);
  };
  for (bool own : {false, true}) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) threads.emplace_back(worker, t, own);
    for (auto& th : threads) th.join();
    ready = 0;
  }
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(pxcore_AdaptiveHotpixelCorrector_Destruct(shared), 0);
}

}  // namespace

namespace {

// The test of the four differences as written: each square above the threshold, one sign,
// then the first of the smallest squares.
int32_t ReferenceDifference(int32_t h, int32_t a, int32_t v, int32_t d, uint32_t threshold) {
  const int32_t order[4] = {d, v, a, h};
  for (int32_t x : order)
    if (uint32_t(x) * uint32_t(x) <= threshold) return 0;
  for (int32_t x : order)
    if ((x < 0) != (d < 0)) return 0;
  int32_t best = d;
  for (int32_t x : order)
    if (uint32_t(x) * uint32_t(x) < uint32_t(best) * uint32_t(best)) best = x;
  return best;
}

// Sample (x, y) of the frame with its neighbours by the table of kinds and the edge rules,
// each neighbour looked up one by one: the rows chosen as detection (detect) or correction
// chooses them.
template <class T>
int32_t ReferenceAt(const std::vector<T>& f, uint64_t w, uint64_t h, uint64_t x, uint64_t y, int kind, bool detect,
                    uint32_t threshold) {
  auto s = [&](uint64_t cx, uint64_t cy) { return int32_t(f[cy * w + cx]); };
  const int32_t c2 = 2 * s(x, y);
  if (kind == 0) {
    const uint64_t l = x == 0 ? 1 : x - 1, r = x + 1 > w - 1 ? w - 2 : x + 1;
    const uint64_t u = y == 0 ? 1 : y - 1, b = y + 1 > h - 1 ? h - 2 : y + 1;
    return ReferenceDifference(c2 - s(l, y) - s(r, y), c2 - s(r, u) - s(l, b), c2 - s(x, u) - s(x, b),
                               c2 - s(l, u) - s(r, b), threshold);
  }
  const uint64_t a2 = detect ? (y >= 2 ? y - 2 : y + 2) : (y <= 2 ? y + 2 : y - 2);
  const uint64_t a1 = detect ? (y >= 1 ? y - 1 : y + 1) : (y <= 1 ? y + 1 : y - 1);
  const uint64_t b1 = y + 1 > h - 1 ? y - 1 : y + 1, b2 = y + 2 > h - 1 ? y - 2 : y + 2;
  const bool green = ((x + y) & 1) == (kind == 1 ? 0u : 1u);
  // Column steps: a missing side is the other side.
  const int64_t l1 = x < 2 ? 1 : (x > w - 3 ? -1 : -1), r1 = x < 2 ? 1 : (x > w - 3 ? -1 : 1);
  const int64_t l2 = x < 2 ? 2 : -2, r2 = x < 2 ? 2 : (x > w - 3 ? -2 : 2);
  auto at = [&](int64_t dx, uint64_t row) { return s(uint64_t(int64_t(x) + dx), row); };
  const int32_t hd = c2 - at(l2, y) - at(r2, y), vd = c2 - s(x, a2) - s(x, b2);
  const int32_t ad = green ? c2 - at(r1, a1) - at(l1, b1) : c2 - at(r2, a2) - at(l2, b2);
  const int32_t dd = green ? c2 - at(l1, a1) - at(r1, b1) : c2 - at(l2, a2) - at(r2, b2);
  return ReferenceDifference(hd, ad, vd, dd, threshold);
}

// Detection and correction of whole frames through the exported functions against the
// reference, pixel by pixel: odd sizes, mono and both Bayer kinds, 8 and 16 bits with
// samples past the depth, and frames where every tenth pixel stands out.
TEST(HotpixelExports, WholeFramesMatchTheReferenceAtOddSizes) {
  struct Case {
    PixelFormatId format;
    int kind;  // 0 mono, 1 green at even x + y, 2 at odd
    uint32_t top, shift;
  };
  std::mt19937 random(23);
  for (const Case& c : {Case{pf::Mono8, 0, 255, 0}, Case{pf::BayerGR8, 1, 255, 0}, Case{pf::BayerRG8, 2, 255, 0},
                        Case{pf::Mono12, 0, 4095, 4}, Case{pf::BayerGR12, 1, 4095, 4},
                        Case{pf::BayerRG12, 2, 65535, 4}, Case{pf::BayerBG10, 2, 1023, 2}})
    for (const auto& [w, h] : {std::pair<uint64_t, uint64_t>{37, 11}, {1031, 7}, {6, 5}, {517, 9}}) {
      const bool wide = c.top > 255;
      std::vector<uint16_t> picture(w * h);
      for (auto& v : picture)
        v = uint16_t(random() % 10 == 0 ? c.top - random() % (c.top / 8) : c.top / 4 + random() % (c.top / 16));
      pxcore_IMAGE_HANDLE image = 0;
      ASSERT_EQ(pxcore_Image_Construct(c.format, w, h, &image), 0);
      uint8_t* data = Pixels(image);
      for (uint64_t i = 0; i < w * h; ++i)
        if (wide)
          std::memcpy(data + 2 * i, &picture[i], 2);
        else
          data[i] = uint8_t(picture[i]);
      pxcore_ADAPTIVE_HOTPIXEL_CORRECTOR_HANDLE corrector = 0;
      ASSERT_EQ(pxcore_AdaptiveHotpixelCorrector_Construct(&corrector), 0);
      ASSERT_EQ(pxcore_AdaptiveHotpixelCorrector_Detect(corrector, image), 0);
      uint64_t n = 0;
      ASSERT_EQ(pxcore_AdaptiveHotpixelCorrector_GetHotpixels(corrector, nullptr, &n), 0);
      std::vector<pxcore_HOTPIXEL> list(n);
      ASSERT_EQ(pxcore_AdaptiveHotpixelCorrector_GetHotpixels(corrector, list.data(), &n), 0);
      // Sensitivity 3 at gain 100: slope 3 and offset 16, scaled to the depth.
      const uint32_t slope = 3u << c.shift, offset = 16u << (2 * c.shift);
      Hits want, got;
      for (uint64_t y = 0; y < h; ++y)
        for (uint64_t x = 0; x < w; ++x)
          if (ReferenceAt(picture, w, h, x, y, c.kind, true, offset + slope * picture[y * w + x]) > 0)
            want.emplace_back(x, y);
      for (const auto& e : list) got.emplace_back(e.x, e.y);
      EXPECT_EQ(got, want) << PixelFormatInfo_Name(c.format) << " " << w << " x " << h;
      EXPECT_GT(want.size(), w * h / 50) << PixelFormatInfo_Name(c.format);

      pxcore_IMAGE_HANDLE out = 0;
      ASSERT_EQ(pxcore_AdaptiveHotpixelCorrector_Correct(corrector, image, list.data(), list.size(), &out), 0);
      std::vector<uint16_t> repaired = picture;
      for (const auto& [x, y] : want) {
        const int32_t d = ReferenceAt(repaired, w, h, x, y, c.kind, false, 0);
        repaired[y * w + x] = uint16_t(uint32_t(int32_t(repaired[y * w + x]) - d / 2) & (wide ? 0xFFFF : 0xFF));
      }
      const uint8_t* result = Pixels(out);
      for (uint64_t i = 0; i < w * h; ++i) {
        uint16_t v = result[i];
        if (wide) std::memcpy(&v, result + 2 * i, 2);
        ASSERT_EQ(v, repaired[i]) << PixelFormatInfo_Name(c.format) << " " << w << " x " << h << " at " << i % w
                                  << ", " << i / w;
      }
      for (auto i : {image, out}) EXPECT_EQ(pxcore_Image_Destruct(i), 0);
      EXPECT_EQ(pxcore_AdaptiveHotpixelCorrector_Destruct(corrector), 0);
    }
}

}  // namespace
