// The shading images from frames and levels: dark image, 32-bit gains split
// in two, unity gain, and the refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pixkern/shading.h"
#include "shading_helpers.h"

namespace {

using shadingtest::At;
using std::uint16_t;
using std::uint32_t;

uint32_t GainAt(CAligned16Bits& high, CAligned16Bits& low, unsigned x, unsigned y) {
  return (uint32_t{At(high, x, y)} << 16) | At(low, x, y);
}

struct Out {
  CAligned16Bits high, low, dark;
};

TEST(ShadingImages, GainIsTheCellTargetOverTheReferencesDistanceFromDark) {
  // 3 x 2 frame, stride 5 samples (10 bytes) so each row is read from its own offset.
  std::vector<uint16_t> dark = {100, 100, 100, 9, 9, 100, 100, 100, 9, 9};
  std::vector<uint16_t> ref = {1100, 600, 90, 9, 9, 2100, 100, 50, 9, 9};
  const uint16_t levels[4] = {0, 0, 0, 0};
  const uint16_t targets[4] = {1000, 2000, 3000, 0};
  Out o;
  ASSERT_TRUE(fltComputeShadingImages32VBits(dark.data(), ref.data(), 3, 2, 10, 12, levels, targets, o.high, o.low,
                                             o.dark));
  EXPECT_EQ(GainAt(o.high, o.low, 0, 0), (1000u << 12) / 1000);
  EXPECT_EQ(GainAt(o.high, o.low, 1, 0), (2000u << 12) / 500);
  EXPECT_EQ(GainAt(o.high, o.low, 2, 0), 1000u << 12);  // reference below dark: divisor 1
  EXPECT_EQ(GainAt(o.high, o.low, 0, 1), (3000u << 12) / 2000);
  EXPECT_EQ(GainAt(o.high, o.low, 1, 1), 1u << 12);  // target 0 counts as 1, reference = dark
  EXPECT_EQ(GainAt(o.high, o.low, 2, 1), 3000u << 12);
  EXPECT_EQ(At(o.dark, 2, 1), 100);
  EXPECT_EQ(o.high.GetWidth(), 3u);
  EXPECT_EQ(o.dark.GetRowSize(), 16u);
}

TEST(ShadingImages, LevelsAloneGiveTheCellPatternAndUnityGain) {
  const uint16_t levels[4] = {10, 20, 30, 40};
  Out o;
  ASSERT_TRUE(fltComputeShadingImages32VBits(static_cast<uint16_t*>(nullptr), nullptr, 5, 3, 10, 12, levels,
                                             nullptr, o.high, o.low, o.dark));
  for (unsigned y = 0; y < 3; ++y)
    for (unsigned x = 0; x < 5; ++x) EXPECT_EQ(At(o.dark, x, y), levels[2 * (y % 2) + x % 2]);
  for (unsigned i = 0; i < 8 * 3; ++i) {  // padding included
    EXPECT_EQ(o.high.Get()[i], 0);
    EXPECT_EQ(o.low.Get()[i], 4096);
  }
  // s = 16: unity is high 1, low 0.
  ASSERT_TRUE(fltComputeShadingImages32VBits(static_cast<uint16_t*>(nullptr), nullptr, 5, 3, 10, 16, levels,
                                             nullptr, o.high, o.low, o.dark));
  EXPECT_EQ(At(o.high, 4, 2), 1);
  EXPECT_EQ(At(o.low, 4, 2), 0);
}

TEST(ShadingImages, SixteenBitDarkFrameWithTargetsGainsByTheDarkFrame) {
  std::vector<uint16_t> dark = {100, 200, 4000, 0};
  const uint16_t targets[4] = {2100, 2200, 3000, 4000};
  Out o;
  ASSERT_TRUE(fltComputeShadingImages32VBits(dark.data(), nullptr, 2, 2, 4, 10, nullptr, targets, o.high, o.low,
                                             o.dark));
  EXPECT_EQ(GainAt(o.high, o.low, 0, 0), (2100u << 10) / 2000);
  EXPECT_EQ(GainAt(o.high, o.low, 1, 0), (2200u << 10) / 2000);
  EXPECT_EQ(GainAt(o.high, o.low, 0, 1), 3000u << 10);
  EXPECT_EQ(GainAt(o.high, o.low, 1, 1), (4000u << 10) / 4000);
  // The 8-bit variant with only a dark frame: unity.
  std::vector<unsigned char> dark8 = {10, 20, 30, 40};
  const unsigned char targets8[4] = {200, 200, 200, 200};
  ASSERT_TRUE(fltComputeShadingImages32VBits(dark8.data(), nullptr, 2, 2, 2, 10, nullptr, targets8, o.high, o.low,
                                             o.dark));
  EXPECT_EQ(GainAt(o.high, o.low, 1, 1), 1u << 10);
  EXPECT_EQ(At(o.dark, 1, 1), 40);
}

TEST(ShadingImages, MissingLevelsAreRefused) {
  std::vector<uint16_t> frame(16, 100);
  Out o;
  // Neither a dark frame nor dark levels.
  EXPECT_FALSE(fltComputeShadingImages32VBits(static_cast<uint16_t*>(nullptr), frame.data(), 4, 4, 8, 12, nullptr,
                                              nullptr, o.high, o.low, o.dark));
  // A reference frame without target levels.
  EXPECT_FALSE(fltComputeShadingImages32VBits(frame.data(), frame.data(), 4, 4, 8, 12, nullptr, nullptr, o.high,
                                              o.low, o.dark));
  EXPECT_FALSE(fltComputeShadingImagesRGB32VBits(nullptr, frame.data(), 1, 4, 8, 12, nullptr, nullptr, o.high,
                                                 o.low, o.dark));
  // Height 0 with levels: resized to no rows, true.
  const uint16_t levels[4] = {1, 2, 3, 4};
  EXPECT_TRUE(fltComputeShadingImages32VBits(static_cast<uint16_t*>(nullptr), nullptr, 4, 0, 8, 12, levels, nullptr,
                                             o.high, o.low, o.dark));
  EXPECT_EQ(o.dark.GetHeight(), 0u);
}

TEST(ShadingImages, ColourVariantUsesOneTargetPerSampleUnchanged) {
  // One row of two pixels, three samples each.
  std::vector<uint16_t> dark = {100, 100, 100, 0, 0, 0};
  std::vector<uint16_t> ref = {1100, 100, 2100, 500, 500, 500};
  const uint16_t targets[6] = {1000, 1000, 0, 500, 250, 1000};
  Out o;
  ASSERT_TRUE(fltComputeShadingImagesRGB32VBits(dark.data(), ref.data(), 2, 1, 12, 12, nullptr, targets, o.high,
                                                o.low, o.dark));
  EXPECT_EQ(o.dark.GetWidth(), 6u);
  const uint32_t want[6] = {(1000u << 12) / 1000, 1000u << 12, 0, 1u << 12, (250u << 12) / 500, (1000u << 12) / 500};
  for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(GainAt(o.high, o.low, i, 0), want[i]) << i;

  const uint16_t levels[3] = {7, 8, 9};
  ASSERT_TRUE(fltComputeShadingImagesRGB32VBits(nullptr, nullptr, 2, 1, 12, 12, levels, nullptr, o.high, o.low,
                                                o.dark));
  EXPECT_EQ(std::vector<uint16_t>(o.dark.Get(), o.dark.Get() + 8), (std::vector<uint16_t>{7, 8, 9, 7, 8, 9, 0, 0}));
  EXPECT_EQ(GainAt(o.high, o.low, 5, 0), 1u << 12);
}

}  // namespace
