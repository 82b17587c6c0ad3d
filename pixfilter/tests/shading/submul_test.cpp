// Sub/mul shading images: creation from frames or constants, application to
// 8- and 16-bit rows, and the row with a black level and gain in front.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pixkern/shading.h"
#include "shading/submul.h"

namespace {

using std::uint16_t;

TEST(SubMul, WithoutFramesEachPixelGetsItsDarkConstantAndUnity) {
  const uint16_t darkConst[4] = {10, 11, 12, 13};
  const uint16_t gain[4] = {100, 100, 100, 100};
  const int width = 300, height = 3, stride = 2 * width + 6;  // more than one span
  std::vector<uint16_t> subMul(stride * height, 0xDEAD);
  _fltCreateSubMul(subMul.data(), width, height, width, stride, nullptr, nullptr, darkConst, gain, 12);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      ASSERT_EQ(subMul[y * stride + 2 * x], darkConst[2 * (y % 2) + x % 2]) << x << "," << y;
      ASSERT_EQ(subMul[y * stride + 2 * x + 1], 1 << 12);
    }
  EXPECT_EQ(subMul[2 * width], 0xDEAD);  // row padding untouched

  // Applying it subtracts the constants only.
  std::vector<uint16_t> image = {500, 500, 500, 500};
  _fltCreateSubMul(subMul.data(), 2, 2, 2, 4, nullptr, nullptr, darkConst, gain, 12);
  fltApplyShadingRGGB_mosaic_unp16(image.data(), subMul.data(), 2, 2, 2, 4, 12, 4095);
  EXPECT_EQ(image, (std::vector<uint16_t>{490, 489, 488, 487}));
}

TEST(SubMul, AReferenceGivesGainOverItsDistanceFromDark) {
  // Row 0 uses gains 0 and 1, row 1 gains 2 and 3.
  const uint16_t gain[4] = {1000, 2000, 3000, 4000};
  std::vector<uint16_t> dark = {100, 100, 100, 100};
  std::vector<uint16_t> reference = {600, 1100, 100, 50};
  std::vector<uint16_t> subMul(8);
  _fltCreateSubMul(subMul.data(), 2, 2, 2, 4, dark.data(), reference.data(), nullptr, gain, 10);
  EXPECT_EQ(subMul, (std::vector<uint16_t>{100, 1000 * 1024 / 500, 100, 2000 * 1024 / 1000, 100,
                                           65535,  // reference = dark: (3000 << 10) / 1, saturated
                                           100, 65535}));
  // A small numerator over a reference equal to dark: (gain << shift) / 1.
  const uint16_t small[4] = {3, 3, 3, 3};
  _fltCreateSubMul(subMul.data(), 2, 2, 2, 4, dark.data(), dark.data(), nullptr, small, 10);
  EXPECT_EQ(subMul[1], 3072);
}

TEST(SubMul, SeparatedPlanesTakeWhatEachHas) {
  const uint16_t gain[4] = {512, 512, 512, 512};
  std::vector<uint16_t> dark = {100, 200}, ref = {300, 200};
  std::vector<std::vector<uint16_t>> out(4, std::vector<uint16_t>(4));
  uint16_t* const subMul[4] = {out[0].data(), out[1].data(), out[2].data(), out[3].data()};
  uint16_t* const darks[4] = {dark.data(), dark.data(), nullptr, nullptr};
  uint16_t* const refs[4] = {ref.data(), nullptr, ref.data(), nullptr};
  fltCreateSubMul_sep(subMul, 2, 1, 4, darks, 2, refs, 2, gain, 9);
  EXPECT_EQ(out[0], (std::vector<uint16_t>{100, 512 * 512 / 200, 200, 65535}));  // dark and reference
  EXPECT_EQ(out[1], (std::vector<uint16_t>{100, 512, 200, 512}));                 // dark only
  EXPECT_EQ(out[2], (std::vector<uint16_t>{0, 512 * 512 / 300, 0, 512 * 512 / 200}));  // reference only
  EXPECT_EQ(out[3], (std::vector<uint16_t>{0, 512, 0, 512}));                          // neither
}

TEST(SubMul, SixteenBitApplicationSubtractsScalesAndClamps) {
  std::vector<uint16_t> subMul = {100, 2 << 12, 100, 2 << 12, 100, 2 << 12, 0, 0};
  std::vector<uint16_t> image = {600, 50, 3000, 77};
  fltApplyShadingRGGB_mosaic_unp16(image.data(), subMul.data(), 3, 1, 4, 8, 12, 4095);
  EXPECT_EQ(image, (std::vector<uint16_t>{1000, 0, 4095, 77}));
}

TEST(SubMul, EightBitApplicationWorksOnTheFinerSubScale) {
  // shift 10: s = 2, sub 400 and mul 1 << 10; 150 -> ((600 - 400) x 1024) >> 12.
  std::vector<uint16_t> subMul = {400, 1 << 10, 400, 1 << 10, 400, 1 << 10};
  std::vector<std::uint8_t> image = {150, 90, 255};
  fltApplyShadingRGGB_mosaic_unp8(image.data(), subMul.data(), 3, 1, 3, 6, 10, 255);
  EXPECT_EQ(image, (std::vector<std::uint8_t>{50, 0, 155}));
  std::vector<std::uint8_t> clipped = {255};
  std::vector<uint16_t> doubled = {0, 2 << 10};
  fltApplyShadingRGGB_mosaic_unp8(clipped.data(), doubled.data(), 1, 1, 1, 2, 10, 200);
  EXPECT_EQ(clipped[0], 200);
}

TEST(SubMul, RowWithBlackLevelAndGainUsesOneShiftForBothSteps) {
  // v = ((src - 50) x 2048) >> 10; w = v - 100; out = (w x 1536) >> 10.
  const std::vector<uint16_t> src = {1050, 40, 100, 4000};
  const std::vector<uint16_t> subMul = {100, 1536, 100, 1536, 100, 1536, 100, 1536};
  std::vector<uint16_t> dst(4);
  pixkern::shading::SubMulRowBlackGain(src.data(), dst.data(), subMul.data(), 50, 2048, 4, 10, 4095);
  EXPECT_EQ(dst, (std::vector<uint16_t>{2850, 0, 0, 4095}));
}

}  // namespace
