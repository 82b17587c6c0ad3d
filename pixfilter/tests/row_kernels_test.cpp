// The implementation objects' row operations: the thin exports at every
// level, and every vector body against the plain one.
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cfenv>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/kernels_simd.h"
#include "core/library.h"
#include "pixkern/pixkern.h"
#include "test_rows.h"

namespace {

using namespace pixkern;
using namespace pixkern::test;

// Each unit the library can install here, with the unit it reports.
std::vector<tensa::ESIMDUnit> UnitsInForce() {
  std::vector<tensa::ESIMDUnit> units;
  for (tensa::ESIMDUnit asked : {tensa::SIMD_NONE, tensa::SIMD_SSE2, tensa::SIMD_SSE42}) {
    const tensa::ESIMDUnit got = fltInitProcessor(asked);
    if (got == asked) units.push_back(got);
  }
  return units;
}

TEST(PixkernRowExports, PackusubSaturatesOnlyInsideVectorBlocks) {
  KeepImplementation keep;
  for (tensa::ESIMDUnit unit : UnitsInForce()) {
    fltInitProcessor(unit);
    const unsigned count = 37;  // two blocks of 16 and a tail of 5
    Row row(count, 0x0FF0);
    std::vector<std::uint8_t> out(count + 4, 0x55);
    packusub(row.data(), out.data(), count, 4);
    for (unsigned i = 0; i < count; ++i) EXPECT_EQ(out[i], 0xFF) << unit << " " << i;
    row.assign(count, 0x3000);
    packusub(row.data(), out.data(), count, 4);
    for (unsigned i = 0; i < count; ++i) {
      const int expected = unit != tensa::SIMD_NONE && i < 32 ? 0xFF : 0x00;
      EXPECT_EQ(out[i], expected) << unit << " " << i;
    }
    EXPECT_EQ(out[count], 0x55);  // nothing past the count
    packusub(row.data(), out.data(), -3, 4);  // a negative count moves nothing
    EXPECT_EQ(out[0], unit != tensa::SIMD_NONE ? 0xFF : 0x00);
  }
}

TEST(PixkernRowExports, ValueRulesHoldAtEveryLevel) {
  KeepImplementation keep;
  for (tensa::ESIMDUnit unit : UnitsInForce()) {
    fltInitProcessor(unit);
    SCOPED_TRACE(unit);
    const unsigned n = 40;
    // Byte to word.
    std::vector<std::uint8_t> bytes(n, 255);
    bytes[3] = bytes[35] = 1;
    Row words(n + 2, 7);
    fltCvtByteToWord(bytes.data(), words.data(), n, 12);
    EXPECT_EQ(words[0], 4095);
    EXPECT_EQ(words[39], 4095);
    EXPECT_EQ(words[3], 16);
    EXPECT_EQ(words[35], 16);
    EXPECT_EQ(words[n], 7);
    fltCvtByteToWord(bytes.data(), words.data(), n, 0);
    EXPECT_EQ(words[0], 65535);
    EXPECT_EQ(words[3], 257);

    // M + channel, limited to 0..max.
    alignas(16) std::uint16_t m[n], r[n], g[n], b[n], outR[n], outG[n], outB[n];
    for (unsigned i = 0; i < n; ++i) {
      m[i] = static_cast<std::uint16_t>(i % 2 ? 10 : -5);
      r[i] = 3;
      g[i] = 65530;
      b[i] = 100;
    }
    const std::uint16_t* mrgb[4] = {m, r, g, b};
    std::uint16_t* rgb[3] = {outR, outG, outB};
    fltApplymrgb2rgb(mrgb, rgb, 65535, n);
    EXPECT_EQ(rgb[0], outR);  // the caller's array keeps its pointers
    for (unsigned i = 0; i < n; ++i) {
      EXPECT_EQ(outR[i], i % 2 ? 13 : 0) << i;
      EXPECT_EQ(outG[i], i % 2 ? 65535 : 65525) << i;
      EXPECT_EQ(outB[i], i % 2 ? 110 : 95) << i;
    }
    fltApplymrgb2rgb(mrgb, rgb, 100, n);
    EXPECT_EQ(outG[1], 100);
    EXPECT_EQ(outB[1], 100);

    // Y = avg(avg(R, avg(B, R)), G).
    alignas(16) std::uint16_t y[n], copyR[n], copyG[n], copyB[n];
    for (unsigned i = 0; i < n; ++i) r[i] = 100, g[i] = 200, b[i] = 0;
    const std::uint16_t* src[3] = {r, g, b};
    std::uint16_t* dst[4] = {y, copyR, copyG, copyB};
    fltApplyrgb2yrgb(src, dst, n);
    for (unsigned i = 0; i < n; ++i) {
      EXPECT_EQ(y[i], 138) << i;
      EXPECT_EQ(copyR[i], 100);
      EXPECT_EQ(copyG[i], 200);
      EXPECT_EQ(copyB[i], 0);
    }

    // Horizontal binning accumulates.
    Row pairs(2 * n);
    for (unsigned i = 0; i < 2 * n; ++i) pairs[i] = static_cast<std::uint16_t>(i);
    Row sums(n, 0);
    hbin(pairs.data(), sums.data(), n, 2);
    EXPECT_EQ(sums[5], 10 + 11);
    hbin(pairs.data(), sums.data(), n, 2);
    EXPECT_EQ(sums[5], 2 * (10 + 11));
    Row big(4, 40000), one(2, 0);
    hbin(big.data(), one.data(), 2, 2);
    EXPECT_EQ(one[0], 65535);  // each sum limited before it is added

    // Saturating addition.
    Row add(n, 60000), to(n, 10000);
    to[1] = 5;
    adds(add.data(), to.data(), n);
    EXPECT_EQ(to[0], 65535);
    EXPECT_EQ(to[1], 60005);
    EXPECT_EQ(to[n - 1], 65535);

    // No range to stretch: zeros, not a division by zero.
    Row spread(n, 2000);
    sub_spread(spread.data(), 1000, 1000, n);
    EXPECT_EQ(spread, Row(n, 0));
    spread.assign(n, 2000);
    sub_spread(spread.data(), 3000, 1000, n);
    EXPECT_EQ(spread, Row(n, 0));
    // low 1000, high 4095: at and below low 0, then the range stretched.
    spread.assign(n, 1000);
    spread[1] = 1001, spread[2] = 4095, spread[3] = 999, spread[38] = 4095;
    sub_spread(spread.data(), 1000, 4095, n);
    EXPECT_EQ(spread[0], 0);
    EXPECT_EQ(spread[1], 1);
    EXPECT_EQ(spread[2], 4095);
    EXPECT_EQ(spread[3], 0);
    EXPECT_EQ(spread[38], 4095);
  }
}

TEST(PixkernRowExports, SubSpreadRoundsToNearestAndGivesTheCallerItsRoundingModeBack) {
  KeepImplementation keep;
  for (tensa::ESIMDUnit unit : UnitsInForce()) {
    fltInitProcessor(unit);
    for (int mode : {FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO, FE_TONEAREST}) {
      ASSERT_EQ(std::fesetround(mode), 0);
      const unsigned csr = _mm_getcsr();  // the vector unit's own rounding control
      // (v - 1) x 4 / 3: 1 gives 0; 3 gives 2.67, 3 to nearest (2 rounded downward).
      Row row(16, 1);
      for (unsigned i = 8; i < 16; ++i) row[i] = 3;
      sub_spread(row.data(), 1, 4, 16);
      const int modeAfter = std::fegetround();
      const unsigned csrAfter = _mm_getcsr();
      std::fesetround(FE_TONEAREST);
      EXPECT_EQ(modeAfter, mode) << unit;
      EXPECT_EQ(csrAfter, csr) << unit;
      EXPECT_EQ(row[0], 0) << unit;
      EXPECT_EQ(row[8], 3) << unit;
    }
  }
  // The vector rounding itself, on a value where the modes disagree.
  CPixfiltImplBase& sse2 = ImplOf(ImplKind::Sse2);
  for (int mode : {FE_DOWNWARD, FE_UPWARD, FE_TONEAREST}) {
    std::fesetround(mode);
    const unsigned csr = _mm_getcsr();
    Row row(8, 3);  // (3 - 1) x 1.25 = 2.5: 2 to nearest even (3 rounded upward)
    sse2.SubSpread(row.data(), 1, 5, 8);
    const unsigned after = _mm_getcsr();
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(after, csr);
    EXPECT_EQ(row[0], 2) << mode;
  }
}

// Every vector body against the plain one: counts 0 to 70, random rows, and
// nothing written past the count.
class VectorEqualsPlain : public ::testing::TestWithParam<Variant> {
 protected:
  CPixfiltImplBase& plain_ = ImplOf(ImplKind::Cpp);
  CPixfiltImplBase& simd_ = ImplOf(GetParam().kind);
  std::mt19937 rng_{76};
};

TEST_P(VectorEqualsPlain, SampleOperations) {
  for (unsigned count = 0; count <= 70; ++count) {
    SCOPED_TRACE(count);
    const Row src = RandomRow(rng_, count + 8), other = RandomRow(rng_, count + 8);
    // Saturating add.
    Row a = other, b = other;
    plain_.AddS(src.data(), a.data(), count);
    simd_.AddS(src.data(), b.data(), count);
    EXPECT_EQ(a, b);
    // Byte to word, every depth.
    std::vector<std::uint8_t> bytes(count + 16);
    for (auto& v : bytes) v = static_cast<std::uint8_t>(rng_());
    for (unsigned bits : {0u, 8u, 10u, 12u, 16u, 17u}) {
      a.assign(count + 8, 7);
      b.assign(count + 8, 7);
      plain_.CvtByteToWord(bytes.data(), a.data(), count, bits);
      simd_.CvtByteToWord(bytes.data(), b.data(), count, bits);
      EXPECT_EQ(a, b) << bits;
    }
    // Packing where no sample passes 255 after the shift (the blocks saturate, the plain form wraps).
    for (unsigned shift : {0u, 1u, 4u, 8u, 15u}) {
      Row in = src;
      for (auto& v : in) v = static_cast<std::uint16_t>(v & ((256u << shift) - 1u));
      std::vector<std::uint8_t> pa(count + 8, 1), pb(count + 8, 1);
      plain_.PackShifted(in.data(), pa.data(), count, shift);
      simd_.PackShifted(in.data(), pb.data(), count, shift);
      EXPECT_EQ(pa, pb) << shift;
    }
    // Three planes to Y and copies, four to three; aligned and unaligned destinations.
    for (unsigned offset : {0u, 1u}) {
      std::vector<Row> planes(4), outA(4, Row(count + 9, 5)), outB(4, Row(count + 9, 5));
      for (auto& p : planes) p = RandomRow(rng_, count + 1);
      const std::uint16_t* in3[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
      const std::uint16_t* in3b[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
      std::uint16_t* dA[4] = {outA[0].data() + offset, outA[1].data() + offset, outA[2].data() + offset,
                              outA[3].data() + offset};
      std::uint16_t* dB[4] = {outB[0].data() + offset, outB[1].data() + offset, outB[2].data() + offset,
                              outB[3].data() + offset};
      plain_.ApplyRgb2Yrgb(in3, dA, count);
      simd_.ApplyRgb2Yrgb(in3b, dB, count);
      EXPECT_EQ(outA, outB) << offset;

      for (auto& o : outA) o.assign(count + 9, 5);
      for (auto& o : outB) o.assign(count + 9, 5);
      const std::uint16_t* in4[4] = {planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data()};
      const std::uint16_t* in4b[4] = {planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data()};
      std::uint16_t* d3A[3] = {outA[0].data() + offset, outA[1].data() + offset, outA[2].data() + offset};
      std::uint16_t* d3B[3] = {outB[0].data() + offset, outB[1].data() + offset, outB[2].data() + offset};
      const std::uint16_t max = static_cast<std::uint16_t>(rng_() % 2 ? 65535 : 4095);
      plain_.ApplyMrgb2Rgb(in4, d3A, max, count);
      simd_.ApplyMrgb2Rgb(in4b, d3B, max, count);
      EXPECT_EQ(outA, outB) << offset;
    }
  }
}

// The 256-bit 9-3-3-1 body, where the processor and the cap allow it, gives
// what the 128-bit one gives to the bit: the whole row through the object
// against the 128-bit body's blocks and the plain tail, counts 0 to 140.
TEST_P(VectorEqualsPlain, WideInterpolationEqualsTheSse2Body) {
  for (unsigned count = 0; count <= 140; ++count) {
    SCOPED_TRACE(count);
    const Row a = RandomRow(rng_, count / 2 + 3, 4095), b = RandomRow(rng_, count / 2 + 3, 4095),
              c = RandomRow(rng_, count / 2 + 3, 4095);
    Row o1(count + 4, 3), o2(count + 4, 3), e1(count + 4, 3), e2(count + 4, 3);
    simd_.Interpolate9331(a.data(), b.data(), c.data(), o1.data(), o2.data(), count);
    const unsigned done = pixkern::sse2::Interpolate9331(a.data(), b.data(), c.data(), e1.data(), e2.data(), count);
    plain_.Interpolate9331(a.data() + done / 2, b.data() + done / 2, c.data() + done / 2, e1.data() + done,
                           e2.data() + done, count - done);
    EXPECT_EQ(o1, e1);
    EXPECT_EQ(o2, e2);
  }
}

// Three rows into triples, as words and packed to bytes: widths 0 to 67 at
// every offset of the rows, and nothing written past the last triple.
TEST_P(VectorEqualsPlain, TriplesOfThreeRows) {
  for (unsigned count = 0; count <= 67; ++count) {
    SCOPED_TRACE(count);
    for (unsigned offset : {0u, 1u, 5u}) {
      const Row b = RandomRow(rng_, count + offset), g = RandomRow(rng_, count + offset),
                r = RandomRow(rng_, count + offset);
      Row wa(3 * count + 7, 9), wb(3 * count + 7, 9);
      plain_.InterleaveTriples(b.data() + offset, g.data() + offset, r.data() + offset, wa.data(), count);
      simd_.InterleaveTriples(b.data() + offset, g.data() + offset, r.data() + offset, wb.data(), count);
      EXPECT_EQ(wa, wb) << offset;
      for (unsigned i = 0; i < count; ++i) {
        ASSERT_EQ(wa[3 * i], b[offset + i]);
        ASSERT_EQ(wa[3 * i + 2], r[offset + i]);
      }
      EXPECT_EQ(wa[3 * count], 9);
      // Packed: against this level's PackShifted of the interleaved row, and
      // against the plain form where no sample passes 255 after the shift.
      for (unsigned shift : {0u, 4u, 8u}) {
        std::vector<std::uint8_t> whole(3 * count + 7, 1), fused(3 * count + 7, 1), plain(3 * count + 7, 1);
        simd_.PackShifted(wb.data(), whole.data(), 3 * count, shift);
        simd_.PackTriplesShifted(b.data() + offset, g.data() + offset, r.data() + offset, fused.data(), count, shift);
        EXPECT_EQ(fused, whole) << offset << " " << shift;
        Row lb = b, lg = g, lr = r;
        for (Row* row : {&lb, &lg, &lr})
          for (auto& v : *row) v = static_cast<std::uint16_t>(v & ((256u << shift) - 1u));
        simd_.PackTriplesShifted(lb.data() + offset, lg.data() + offset, lr.data() + offset, fused.data(), count,
                                 shift);
        plain_.PackTriplesShifted(lb.data() + offset, lg.data() + offset, lr.data() + offset, plain.data(), count,
                                  shift);
        EXPECT_EQ(fused, plain) << offset << " " << shift;
      }
    }
  }
}

TEST_P(VectorEqualsPlain, TwoRowInterpolation) {
  for (unsigned count = 0; count <= 70; ++count) {
    SCOPED_TRACE(count);
    const Row A = RandomRow(rng_, count / 2 + 3), B = RandomRow(rng_, count / 2 + 3), C = RandomRow(rng_, count / 2 + 3);
    using Op = void (CPixfiltImplBase::*)(const u16*, const u16*, const u16*, u16*, u16*, unsigned);
    const struct {
      const char* name;
      Op op;
      int tolerance;  // the chained rounding averages of the vector bodies
    } ops[] = {{"InterpolatePairs", &CPixfiltImplBase::InterpolatePairs, 0},
               {"InterpolateQuad", &CPixfiltImplBase::InterpolateQuad, 1},
               {"Interpolate9331", &CPixfiltImplBase::Interpolate9331, 1}};
    for (const auto& o : ops) {
      Row p1(count + 4, 9), p2(count + 4, 9), s1(count + 4, 9), s2(count + 4, 9);
      (plain_.*o.op)(A.data(), B.data(), C.data(), p1.data(), p2.data(), count);
      (simd_.*o.op)(A.data(), B.data(), C.data(), s1.data(), s2.data(), count);
      for (unsigned i = 0; i < count + 4; ++i) {
        EXPECT_LE(std::abs(int(p1[i]) - int(s1[i])), o.tolerance) << o.name << " " << i;
        EXPECT_LE(std::abs(int(p2[i]) - int(s2[i])), o.tolerance) << o.name << " " << i;
      }
      const unsigned written = 2 * (count / 2);
      for (unsigned i = written; i < count + 4; ++i) EXPECT_TRUE(s1[i] == 9 && s2[i] == 9) << o.name << " " << i;
    }
  }
}

TEST_P(VectorEqualsPlain, SymmetricFilterInsideTheSixteenBitRange) {
  // A symmetric kernel whose sums of 12-bit samples stay inside -32768..32767 after the shift.
  const int k[5][5] = {{1, -2, 3, -2, 1}, {-2, 4, -5, 4, -2}, {3, -5, 9, -5, 3}, {-2, 4, -5, 4, -2}, {1, -2, 3, -2, 1}};
  for (unsigned count = 0; count <= 70; ++count) {
    SCOPED_TRACE(count);
    std::vector<Row> rows(5);
    for (auto& r : rows) r = RandomRow(rng_, count + 4, 4095);
    for (int shift : {3, 5, 31}) {
      const u16* ra[5] = {rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(), rows[4].data()};
      const u16* rb[5] = {rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(), rows[4].data()};
      std::vector<i16> a(count + 4, 3), b(count + 4, 3);
      plain_.Filter5x5Symmetric(ra, a.data(), count, k, shift);
      simd_.Filter5x5Symmetric(rb, b.data(), count, k, shift);
      EXPECT_EQ(a, b) << shift;
      for (int r = 0; r < 5; ++r) {
        EXPECT_EQ(ra[r], rows[r].data() + count);
        EXPECT_EQ(rb[r], rows[r].data() + count);
      }
    }
  }
}

TEST_P(VectorEqualsPlain, SubSpreadWithinOneInsideTheRange) {
  for (unsigned count = 0; count <= 70; ++count) {
    for (const auto& [low, high] : std::vector<std::pair<u16, u16>>{{0, 65535}, {100, 4095}, {1000, 1001}, {7, 3}}) {
      Row row = RandomRow(rng_, count + 4, high);
      Row a = row, b = row;
      plain_.SubSpread(a.data(), low, high, count);
      simd_.SubSpread(b.data(), low, high, count);
      for (unsigned i = 0; i < count + 4; ++i) EXPECT_LE(std::abs(int(a[i]) - int(b[i])), 1) << low << " " << i;
      for (unsigned i = count; i < count + 4; ++i) EXPECT_EQ(b[i], row[i]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, VectorEqualsPlain, ::testing::ValuesIn(VectorVariants()),
                         [](const auto& info) { return std::string(info.param.kind == ImplKind::Sse2    ? "SSE2"
                                                                   : info.param.kind == ImplKind::Sse42 ? "SSE42"
                                                                                                        : "SSE42onSSE2"); });

}  // namespace
