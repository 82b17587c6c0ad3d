// Dark and gain correction of 8- and 16-bit regions: the scalar and SSE2
// forms, the choice between them, and the banded SCMT32Bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/library.h"
#include "core/processor_loader.h"
#include "pixkern/shading.h"
#include "shading/scmt.h"
#include "shading_helpers.h"

namespace {

using shadingtest::Images;
using shadingtest::RandomSamples;
using std::uint16_t;
using std::uint8_t;

using Sc16 = bool (*)(uint16_t*, unsigned, unsigned, unsigned, unsigned, unsigned, unsigned, unsigned, unsigned,
                      const CAligned16Bits&, const CAligned16Bits&, const CAligned16Bits&);
using Sc8 = bool (*)(uint8_t*, unsigned, unsigned, unsigned, unsigned, unsigned, unsigned, unsigned, unsigned,
                     const CAligned16Bits&, const CAligned16Bits&, const CAligned16Bits&);

// One 16-bit row through a form; the result row, or empty when refused.
std::vector<uint16_t> Row16(Sc16 form, std::vector<uint16_t> row, const Images& im, unsigned b) {
  const auto n = static_cast<unsigned>(row.size());
  if (!form(row.data(), n, 1, n * 2, 0, 0, n, 1, b, im.high, im.low, im.dark)) return {};
  return row;
}

Sc16 kC16 = fltComputeSC32BitsC;
Sc16 kSse16 = fltComputeSC32BitsSSE2;
Sc8 kC8 = fltComputeSC32BitsC;
Sc8 kSse8 = fltComputeSC32BitsSSE2;

TEST(ShadingCorrection, UnityGainAndZeroDarkKeepSixteenBitSamples) {
  for (unsigned b = 9; b <= 16; ++b) {
    const Images im(37, 1, 0, 1u << b);
    std::vector<uint16_t> row(37);
    for (unsigned i = 0; i < 37; ++i) row[i] = static_cast<uint16_t>(((1u << b) - 1) - i * 7);
    EXPECT_EQ(Row16(kC16, row, im, b), row) << b;
    EXPECT_EQ(Row16(kSse16, row, im, b), row) << b;
  }
}

TEST(ShadingCorrection, SixteenBitResultsStopAtTheDepthsTop) {
  const Images im(20, 1, 0, 16384);  // gain 4.0 at b = 12
  const std::vector<uint16_t> row(20, 2000);
  EXPECT_EQ(Row16(kC16, row, im, 12), std::vector<uint16_t>(20, 4095));
  EXPECT_EQ(Row16(kSse16, row, im, 12), std::vector<uint16_t>(20, 4095));
  Images dark(20, 1, 2000, 4096);  // at or below dark: 0
  EXPECT_EQ(Row16(kSse16, row, dark, 12), std::vector<uint16_t>(20, 0));
}

TEST(ShadingCorrection, TheVectorFormsRefuseDepthsTheyHaveNoRoutineFor) {
  const Images im(24, 1, 0, 512);  // 2.0 at b = 8
  const std::vector<uint16_t> row(24, 200);
  EXPECT_TRUE(Row16(kSse16, row, im, 8).empty());
  EXPECT_TRUE(Row16(kSse16, row, im, 17).empty());
  EXPECT_EQ(Row16(kC16, row, im, 8), std::vector<uint16_t>(24, 255));  // clamped to 2^8 - 1

  std::vector<uint8_t> bytes(24, 100);
  const std::vector<uint8_t> before = bytes;
  EXPECT_FALSE(kSse8(bytes.data(), 24, 1, 24, 0, 0, 24, 1, 16, im.high, im.low, im.dark));
  EXPECT_FALSE(kSse8(bytes.data(), 24, 1, 24, 0, 0, 24, 1, 8, im.high, im.low, im.dark));
  EXPECT_FALSE(fltComputeSCDark32BitsSSE2(bytes.data(), 24, 1, 24, 0, 0, 24, 1, 16, im.dark));
  EXPECT_EQ(bytes, before);
  uint16_t* none = nullptr;
  EXPECT_TRUE(kSse16(none, 24, 1, 48, 3, 0, 0, 1, 12, im.high, im.low, im.dark));  // width 0
  EXPECT_TRUE(kC16(none, 24, 1, 48, 3, 0, 5, 0, 12, im.high, im.low, im.dark));    // height 0
}

TEST(ShadingCorrection, ThePlainNamesFollowTheInstructionSetCap) {
  const Images im(16, 1, 0, 512);
  std::vector<uint16_t> row(16, 300);
  // b = 8 has only the scalar form: refused exactly when SSE2 is chosen.
  EXPECT_EQ(fltComputeSC32Bits(row.data(), 16, 1, 32, 0, 0, 16, 1, 8, im.high, im.low, im.dark),
            !gCpuFeatures.hasSSE2);
  EXPECT_EQ(fltComputeSCDark32Bits(row.data(), 16, 1, 32, 0, 0, 16, 1, 8, im.dark), !gCpuFeatures.hasSSE2);
}

// Random regions at odd offsets and widths: the SSE2 form equals the scalar
// form wherever both are defined, at every depth, for every sample value.
TEST(ShadingCorrection, ScalarAndVectorFormsAgreeOnRandomRegions) {
  std::mt19937 rng(11);
  const unsigned width = 83, height = 5, stride = 96;
  for (unsigned b = 9; b <= 16; ++b) {
    Images im(width, height, 0, 0);
    im.Randomise(rng, 1u << b, b == 16 ? 0xFFFFFFFFu : (1u << (b + 3)));
    const auto image = RandomSamples<uint16_t>(rng, stride * height, 65535);
    for (unsigned x : {0u, 3u, 8u, 13u}) {
      auto c = image, v = image;
      const unsigned w = width - x - (x % 5);
      ASSERT_TRUE(kC16(c.data() + 1, width, height, stride * 2, x, 0, w, height, b, im.high, im.low, im.dark));
      ASSERT_TRUE(kSse16(v.data() + 1, width, height, stride * 2, x, 0, w, height, b, im.high, im.low, im.dark));
      ASSERT_EQ(c, v) << "b " << b << " x " << x;
      auto dc = image, dv = image;
      ASSERT_TRUE(fltComputeSCDark32BitsC(dc.data(), width, height, stride * 2, x, 0, w, height, b, im.dark));
      ASSERT_TRUE(fltComputeSCDark32BitsSSE2(dv.data(), width, height, stride * 2, x, 0, w, height, b, im.dark));
      ASSERT_EQ(dc, dv);
    }
  }
}

// The 16-bit scalar form no longer wraps for large gains: 60000 x 2^14 is
// beyond 32 bits, so the old sum in 32 bits came out small.
TEST(ShadingCorrection, LargeGainsSaturateInTheScalarForm) {
  const Images im(8, 1, 0, (1u << 30) + 5);
  const std::vector<uint16_t> row(8, 60000);
  EXPECT_EQ(Row16(kC16, row, im, 16), std::vector<uint16_t>(8, 65535));
  EXPECT_EQ(Row16(kC16, row, im, 16), Row16(kSse16, row, im, 16));
}

// The 8-bit SSE2 rule on the lifted sample, as independent arithmetic.
uint8_t Lifted8(uint8_t v, uint16_t d, uint32_t gain, unsigned b) {
  const uint64_t s = uint64_t{v} << (b - 8);
  const uint64_t h = s > d ? s - d : 0;
  const uint64_t high = h * (gain >> 16), low = (h * (gain & 0xFFFF)) >> (2 * b - 8);
  const uint64_t r = b <= 12 ? (high << (24 - 2 * b)) + low : (high >> (2 * b - 24)) + low;
  return static_cast<uint8_t>(r > 255 ? 255 : r);
}

TEST(ShadingCorrection, EightBitFormsFollowTheirOwnRules) {
  std::mt19937 rng(5);
  const unsigned width = 71;
  for (unsigned b = 9; b <= 15; ++b) {
    Images im(width, 1, 0, 0);
    im.Randomise(rng, 1u << b, 1u << (b + 2));
    const auto image = RandomSamples<uint8_t>(rng, width, 255);
    for (unsigned x : {0u, 5u, 16u}) {
      auto v = image, c = image, dv = image, dc = image;
      const unsigned w = width - x;
      ASSERT_TRUE(kSse8(v.data(), width, 1, width, x, 0, w, 1, b, im.high, im.low, im.dark));
      ASSERT_TRUE(kC8(c.data(), width, 1, width, x, 0, w, 1, b, im.high, im.low, im.dark));
      ASSERT_TRUE(fltComputeSCDark32BitsSSE2(dv.data(), width, 1, width, x, 0, w, 1, b, im.dark));
      ASSERT_TRUE(fltComputeSCDark32BitsC(dc.data(), width, 1, width, x, 0, w, 1, b, im.dark));
      ASSERT_EQ(dv, dc) << b;
      for (unsigned i = 0; i < w; ++i) {
        const uint16_t d = shadingtest::At(im.dark, x + i, 0);
        const uint32_t g = (uint32_t{shadingtest::At(im.high, x + i, 0)} << 16) | shadingtest::At(im.low, x + i, 0);
        ASSERT_EQ(v[i], Lifted8(image[i], d, g, b)) << "b " << b << " column " << i;
        const uint64_t h = image[i] > (d >> (b - 8)) ? image[i] - (d >> (b - 8)) : 0;
        ASSERT_EQ(c[i], std::min<uint64_t>((h * g) >> b, 255)) << "b " << b << " column " << i;
      }
    }
  }
  // A result above 255 is 255 in the lead, vector and tail stretches alike.
  const Images big(40, 1, 0, 1u << 20);
  std::vector<uint8_t> bytes(40, 200);
  ASSERT_TRUE(kSse8(bytes.data() + 0, 40, 1, 40, 3, 0, 37, 1, 12, big.high, big.low, big.dark));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 37), std::vector<uint8_t>(37, 255));
}

TEST(ShadingCorrectionBands, EightBandsOfTenRowsGiveTwoRowsToTheFirstFive) {
  const flt::CProcessorRef ref = flt::CProcessorRef::Load(-1);
  ASSERT_TRUE(ref);
  const Images im(4, 10, 0, 2u << 12);
  for (unsigned band = 0; band < 8; ++band) {
    std::vector<uint16_t> image(40, 100);
    const CShadingCorrectionComputer computer(8, ref, image.data(), 0, 0, 4, 10, 8, 12, im.dark, im.low, im.high);
    computer(band);
    for (unsigned row = 0; row < 10; ++row) {
      const bool inBand = band < 5 && row / 2 == band;
      EXPECT_EQ(image[row * 4 + 3], inBand ? 200 : 100) << "band " << band << " row " << row;
    }
  }
}

TEST(ShadingCorrectionBands, EveryModuleEqualsTheSixteenBitVectorForm) {
  std::mt19937 rng(3);
  const unsigned width = 61, height = 23, stride = 64;
  std::vector<flt::CProcessorRef> modules = {flt::CProcessorRef::Load(-1), flt::CProcessorRef::Load(1),
                                             flt::CProcessorRef::Load(4)};
  ASSERT_TRUE(modules[0]);
  for (unsigned b = 9; b <= 16; ++b) {
    Images im(width + 7, height + 2, 0, 0);
    im.Randomise(rng, 1u << b, b == 16 ? 0xFFFFFFFFu : (1u << (b + 2)));
    const auto image = RandomSamples<uint16_t>(rng, stride * height, (1u << b) - 1);
    auto want = image;
    ASSERT_TRUE(kSse16(want.data(), 0, 0, stride * 2, 7, 2, width, height, b, im.high, im.low, im.dark));
    for (const auto& module : modules) {
      if (!module) continue;
      auto got = image;
      pixkern::shading::SCMT32BitsWith(module, got.data(), 7, 2, width, height, stride * 2, b, im.dark, im.low,
                                       im.high);
      ASSERT_EQ(got, want) << "b " << b;
    }
    auto exported = image;
    SCMT32Bits(exported.data(), 7, 2, width, height, stride * 2, b, im.dark, im.low, im.high);
    ASSERT_EQ(exported, want) << "b " << b;
  }
}

}  // namespace
