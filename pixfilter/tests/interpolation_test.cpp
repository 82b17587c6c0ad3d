// Interpolation, demosaic and 5x5 filter row kernels, at every level.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/library.h"
#include "test_rows.h"

namespace {

using namespace pixkern;
using namespace pixkern::test;

std::vector<Variant> AllVariants() {
  std::vector<Variant> all = {{"plain", ImplKind::Cpp}};
  for (const auto& v : VectorVariants()) all.push_back(v);
  return all;
}

class EveryLevel : public ::testing::TestWithParam<Variant> {
 protected:
  CPixfiltImplBase& impl_ = ImplOf(GetParam().kind);
};

TEST_P(EveryLevel, ConstantRowsInterpolateToTheirValue) {
  for (u16 v : {u16{0}, u16{1}, u16{777}, u16{4095}, u16{65535}}) {
    const unsigned count = 40;
    const Row row(count / 2 + 3, v);
    const u16 max = 65535;
    Row o1(count, 1), o2(count, 1);
    impl_.Interpolate9331(row.data(), row.data(), row.data(), o1.data(), o2.data(), count);
    EXPECT_EQ(o1, Row(count, v));
    EXPECT_EQ(o2, Row(count, v));
    for (int gain : {0, 1, 5, -7, 300}) {
      o1.assign(count, 1), o2.assign(count, 1);
      impl_.InterpolateSharp9331(row.data(), row.data(), row.data(), o1.data(), o2.data(), count, gain, 4, max);
      EXPECT_EQ(o1, Row(count, v)) << gain;
      EXPECT_EQ(o2, Row(count, v)) << gain;
      for (int shift : {2, 3, 8}) {
        o1.assign(count, 1), o2.assign(count, 1);
        impl_.InterpolateSharpPairs(row.data(), row.data(), row.data(), row.data(), row.data(), o1.data(), o2.data(),
                                    count, gain, shift, max);
        EXPECT_EQ(o1, Row(count, v)) << gain << " " << shift;
        EXPECT_EQ(o2, Row(count, v)) << gain << " " << shift;
      }
    }
    for (auto op : {&CPixfiltImplBase::InterpolatePairs, &CPixfiltImplBase::InterpolateQuad}) {
      o1.assign(count, 1), o2.assign(count, 1);
      (impl_.*op)(row.data(), row.data(), row.data(), o1.data(), o2.data(), count);
      EXPECT_EQ(o1, Row(count, v));
    }
  }
}

TEST_P(EveryLevel, ShortCountsWriteNothing) {
  const Row row(40, 500);
  Row o1(40, 1), o2(40, 1), o3(40, 1);
  for (auto op : {&CPixfiltImplBase::InterpolatePairs, &CPixfiltImplBase::InterpolateQuad,
                  &CPixfiltImplBase::Interpolate9331})
    (impl_.*op)(row.data(), row.data(), row.data(), o1.data(), o2.data(), 1);
  impl_.InterpolateSharp9331(row.data(), row.data(), row.data(), o1.data(), o2.data(), 1, 3, 4, 4095);
  impl_.InterpolateSharpPairs(row.data(), row.data(), row.data(), row.data(), row.data(), o1.data(), o2.data(), 1, 3,
                              4, 4095);
  const tColorMatrix16 identity{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}};
  for (unsigned count : {0u, 1u, 4u}) {
    impl_.DemosaicSharpen(row.data(), row.data(), row.data(), row.data(), row.data(), row.data(), o1.data(),
                          o2.data(), o3.data(), count, 3, 4, 4095);
    impl_.DemosaicSharpenCorrect(row.data(), row.data(), row.data(), row.data(), row.data(), row.data(), o1.data(),
                                 o2.data(), o3.data(), count, 3, 4, identity, 0, 4095);
  }
  EXPECT_EQ(o1, Row(40, 1));
  EXPECT_EQ(o2, Row(40, 1));
  EXPECT_EQ(o3, Row(40, 1));
}

TEST_P(EveryLevel, DemosaicOfAFlatFieldKeepsItsValueAndVisitsEveryOtherColumn) {
  const u16 v = 1000;
  const unsigned count = 11;  // visits x = 3, 5, 7, 9: pixels 1 to 9
  const Row row(count + 2, v);
  Row d1(3 * (count + 1), v), d2(3 * (count + 1), v), d3(3 * (count + 1), 0);
  d1[0] = d1[1] = d1[2] = 7;  // pixel 0 is never visited
  d1[27] = d1[28] = d1[29] = 3;  // nor pixel 9 of destination 1
  impl_.DemosaicSharpen(row.data(), row.data(), row.data(), row.data(), row.data(), row.data(), d1.data(), d2.data(),
                        d3.data(), count, 9, 5, 4095);
  EXPECT_EQ(d1[0], 7);
  for (unsigned px = 1; px <= 8; ++px)
    for (unsigned s = 0; s < 3; ++s) EXPECT_EQ(d1[3 * px + s], v) << px << " " << s;
  for (unsigned px = 1; px <= 9; ++px) EXPECT_EQ(d2[3 * px], v) << px;
  for (unsigned px = 2; px <= 9; ++px) EXPECT_EQ(d3[3 * px], v) << px;
  EXPECT_EQ(d3[3], 0);  // destination 3 gets pixels x - 1 and x only
  EXPECT_EQ(d1[27], 3);
  EXPECT_EQ(d1[28], 3);

  // With a matrix: a colour-swapping matrix on the flat field, clamped to max.
  const tColorMatrix16 swap{{0, 2, 0, 0, 0, 0, 1, 5, 1, 0, 0, -3}};
  Row c1(3 * (count + 1), v), c2(3 * (count + 1), v), c3(3 * (count + 1), 0);
  impl_.DemosaicSharpenCorrect(row.data(), row.data(), row.data(), row.data(), row.data(), row.data(), c1.data(),
                               c2.data(), c3.data(), count, 9, 5, swap, 1, 4095);
  EXPECT_EQ(c1[3 * 1 + 0], 1000);  // (2 x 1000) >> 1
  EXPECT_EQ(c1[3 * 1 + 1], 505);   // 5 + (1000 >> 1)
  EXPECT_EQ(c1[3 * 1 + 2], 497);   // -3 + (1000 >> 1)
  EXPECT_EQ(c2[3 * 3 + 1], 505);
  EXPECT_EQ(c3[3 * 3], v);  // destination 3 is not corrected
}

TEST_P(EveryLevel, DemosaicTakesEachEstimateFromItsRows) {
  // Rows A, B, C, D, P, E of constant values: without sharpening each estimate
  // is a weighted mean of the rows it names.
  const unsigned count = 7;
  const Row A(9, 100), B(9, 400), C(9, 800), D(9, 1200), P(9, 2000), E(9, 2000);
  Row d1(3 * 8, 0), d2(3 * 8, 0), d3(3 * 8, 0);
  impl_.DemosaicSharpen(A.data(), B.data(), C.data(), D.data(), P.data(), E.data(), d1.data(), d2.data(), d3.data(),
                        count, 0, 4, 4095);
  EXPECT_EQ(d1[3 * 1 + 1], 600);   // (C + B) / 2
  EXPECT_EQ(d1[3 * 1 + 2], 625);   // (3 C + A) / 4
  EXPECT_EQ(d2[3 * 1 + 1], 1000);  // (C + D) / 2
  EXPECT_EQ(d2[3 * 1 + 2], 1100);  // (3 C + P) / 4
  EXPECT_EQ(d2[3 * 2 + 0], 1000);  // (3 D + B) / 4
  EXPECT_EQ(d2[3 * 3 + 0], 1000);
  EXPECT_EQ(d3[3 * 2], 1400);      // (3 D + E) / 4
  // With gain 1 and shift 4 the high-pass terms count: 8 C - 4 P - 4 A for the
  // blue of destination 1, C + B - A - D (shift 2) for its green.
  impl_.DemosaicSharpen(A.data(), B.data(), C.data(), D.data(), P.data(), E.data(), d1.data(), d2.data(), d3.data(),
                        count, 1, 4, 4095);
  EXPECT_EQ(d1[3 * 1 + 2], 500);
  EXPECT_EQ(d1[3 * 1 + 1], 575);
  EXPECT_EQ(d3[3 * 2], 1400);
}

TEST_P(EveryLevel, ColourMatrixClampsAboveMaxThenBelowZero) {
  const tColorMatrix16 m{{1, 1, 0, 0, -2, 0, 0, 0, 0, 0, 1, 100}};
  Row triples{3000, 2000, 10, 5, 6, 65535};
  impl_.CorrectInterleaved(triples.data(), 2, 4095, m, 0);
  EXPECT_EQ(triples, (Row{4095, 0, 110, 11, 0, 4095}));
}

TEST_P(EveryLevel, FilterWithTheCentreWeightCopiesTheCentreRow) {
  std::mt19937 rng(5);
  std::vector<Row> rows(5);
  for (auto& r : rows) r = RandomRow(rng, 44, 32767);
  int k[5][5] = {};
  k[2][2] = 1;
  const u16* cursor[5] = {rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(), rows[4].data()};
  std::vector<i16> out(40);
  impl_.Filter5x5Symmetric(cursor, out.data(), 40, k, 0);
  for (unsigned i = 0; i < 40; ++i) EXPECT_EQ(out[i], rows[2][i + 2]) << i;
}

TEST_P(EveryLevel, FilterSumsAbove32767KeepTheLowBitsPlainAndSaturateInVectorBlocks) {
  const unsigned count = 20;  // two blocks of 8 and a plain tail of 4
  std::vector<Row> rows(5, Row(count + 4, 40000));
  int k[5][5] = {};
  k[2][2] = 1;
  const u16* cursor[5] = {rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(), rows[4].data()};
  std::vector<i16> out(count);
  impl_.Filter5x5Symmetric(cursor, out.data(), count, k, 0);
  const bool vector = GetParam().kind != ImplKind::Cpp;
  for (unsigned i = 0; i < count; ++i)
    EXPECT_EQ(out[i], vector && i < 16 ? 32767 : static_cast<i16>(40000 - 65536)) << i;
}

INSTANTIATE_TEST_SUITE_P(Levels, EveryLevel, ::testing::ValuesIn(AllVariants()), [](const auto& info) {
  return std::string(info.param.kind == ImplKind::Cpp     ? "plain"
                     : info.param.kind == ImplKind::Sse2  ? "SSE2"
                     : info.param.kind == ImplKind::Sse42 ? "SSE42"
                                                          : "SSE42onSSE2");
});

}  // namespace
