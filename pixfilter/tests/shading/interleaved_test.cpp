// Interleaved colour images against one shading element per pixel: scalar
// and vector forms, the depth dispatch, the hand-over to the mosaic functions
// and the scratch rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "pixkern/shading.h"
#include "shading/scratch_rows.h"
#include "shading_helpers.h"

namespace {

using shadingtest::Images;
using shadingtest::RandomSamples;
using std::uint16_t;
using std::uint8_t;

template <class T>
std::vector<T> Gain(bool vector, std::vector<T> image, unsigned width, unsigned b, const Images& im,
                    bool* result = nullptr) {
  const unsigned stride = width * 3 * sizeof(T);
  const unsigned rows = static_cast<unsigned>(image.size()) / (width * 3);
  const bool ok = vector ? fltComputeSC32BitsInterpSSE(image.data(), width, rows, stride, 0, 0, width, rows, b, 3,
                                                       im.high, im.low, im.dark)
                         : fltComputeSC32BitsInterpC(image.data(), width, rows, stride, 0, 0, width, rows, b, 3,
                                                     im.high, im.low, im.dark);
  if (result) *result = ok;
  return image;
}

TEST(InterleavedShading, HandExamplesOfBothForms) {
  for (bool vector : {false, true}) {
    // 16-bit, b 12, gain 2.0, dark 0: 3000 -> 6000 (no clamp to the depth).
    EXPECT_EQ(Gain<uint16_t>(vector, std::vector<uint16_t>(3 * 11, 3000), 11, 12, Images(11, 1, 0, 8192)),
              std::vector<uint16_t>(3 * 11, 6000));
    // 16-bit, b 12, unity, dark 100: 1000 -> 900, 50 -> 0.
    std::vector<uint16_t> row(3 * 9, 1000);
    row[4] = 50;
    auto out = Gain<uint16_t>(vector, row, 9, 12, Images(9, 1, 100, 4096));
    EXPECT_EQ(out[0], 900);
    EXPECT_EQ(out[4], 0);
    EXPECT_EQ(out[26], 900);
    // 8-bit, b 9, unity, dark 100: 10 -> 0, 200 -> 150.
    std::vector<uint8_t> bytes(3 * 7, 200);
    bytes[20] = 10;
    auto b8 = Gain<uint8_t>(vector, bytes, 7, 9, Images(7, 1, 100, 512));
    EXPECT_EQ(b8[0], 150);
    EXPECT_EQ(b8[19], 150);
    EXPECT_EQ(b8[20], 0);
    // Depth 16: min(h x high + (h x low >> 16), 65535), in every column.
    const Images sixteen(10, 1, 0, (3u << 16) + 0x8000);
    std::vector<uint16_t> wide(30, 20000);
    wide[29] = 100;
    auto w16 = Gain<uint16_t>(vector, wide, 10, 16, sixteen);
    EXPECT_EQ(w16[0], 65535);
    EXPECT_EQ(w16[29], 350);
  }
}

TEST(InterleavedShading, VectorBodiesRefuseDepthsTheyDoNotHave) {
  const Images im(6, 1, 0, 1 << 12);
  for (unsigned b : {8u, 16u}) {
    std::vector<uint8_t> bytes(18, 77);
    bool ok = true;
    EXPECT_EQ(Gain<uint8_t>(true, bytes, 6, b, im, &ok), bytes);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(fltComputeSCDark32BitsInterpSSE(bytes.data(), 6, 1, 18, 0, 0, 6, 1, b, 3, im.dark));
  }
  std::vector<uint16_t> words(18, 77);
  bool ok = true;
  EXPECT_EQ(Gain<uint16_t>(true, words, 6, 17, im, &ok), words);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(fltComputeSCDark32BitsInterpSSE(words.data(), 6, 1, 36, 0, 0, 6, 1, 17, 3, im.dark));
  EXPECT_EQ(words, std::vector<uint16_t>(18, 77));
}

// Random images at every depth: the vector forms equal the scalar forms
// (8-bit from b 13 the vector form may be one lower).
TEST(InterleavedShading, VectorFormsEqualScalarFormsOnRandomImages) {
  std::mt19937 rng(17);
  const unsigned width = 29, height = 3;
  for (unsigned b = 9; b <= 16; ++b) {
    Images im(width, height, 0, 0);
    im.Randomise(rng, 1u << b, 1u << (b + 2));
    const auto words = RandomSamples<uint16_t>(rng, 3 * width * height, 65535);
    EXPECT_EQ(Gain<uint16_t>(true, words, width, b, im), Gain<uint16_t>(false, words, width, b, im)) << b;
    auto dv = words, dc = words;
    ASSERT_TRUE(fltComputeSCDark32BitsInterpSSE(dv.data(), width, height, width * 6, 0, 0, width, height, b, 3, im.dark));
    ASSERT_TRUE(fltComputeSCDark32BitsInterpC(dc.data(), width, height, width * 6, 0, 0, width, height, b, 3, im.dark));
    EXPECT_EQ(dv, dc) << b;
    if (b == 16) continue;
    const auto bytes = RandomSamples<uint8_t>(rng, 3 * width * height, 255);
    const auto v = Gain<uint8_t>(true, bytes, width, b, im), c = Gain<uint8_t>(false, bytes, width, b, im);
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (b <= 12)
        ASSERT_EQ(v[i], c[i]) << "b " << b << " at " << i;
      else
        ASSERT_TRUE(v[i] == c[i] || v[i] + 1 == c[i]) << "b " << b << " at " << i;
    }
    auto bv = bytes, bc = bytes;
    ASSERT_TRUE(fltComputeSCDark32BitsInterpSSE(bv.data(), width, height, width * 3, 0, 0, width, height, b, 3, im.dark));
    ASSERT_TRUE(fltComputeSCDark32BitsInterpC(bc.data(), width, height, width * 3, 0, 0, width, height, b, 3, im.dark));
    EXPECT_EQ(bv, bc) << b;
  }
}

TEST(InterleavedShading, DarkInstancesSubtractTheScaledDarkValue) {
  // 8-bit depth 12, dark 1000: 200 - 62 = 138; dark 4095: 0. Rows use their own dark rows.
  Images im(5, 2, 1000, 1 << 12);
  shadingtest::At(im.dark, 4, 1) = 4095;
  std::vector<uint8_t> bytes(30, 200);
  ASSERT_TRUE((fltComputeSCDark32BitsInterpSSE_InternEx<12, 0, 1>(bytes.data(), 5, 2, 15, 0, 0, 5, 2, 3, im.dark)));
  EXPECT_EQ(bytes[0], 138);
  EXPECT_EQ(bytes[14], 138);
  EXPECT_EQ(bytes[27], 0);
  EXPECT_EQ(bytes[29], 0);
  EXPECT_EQ(bytes[26], 138);
  // 16-bit: depth 9 and depth 16 give the same.
  const auto words = std::vector<uint16_t>(30, 1500);
  auto d9 = words, d16 = words;
  ASSERT_TRUE((fltComputeSCDark32BitsInterpSSE_InternEx<9, 1, 0>(d9.data(), 5, 2, 30, 0, 0, 5, 2, 3, im.dark)));
  ASSERT_TRUE((fltComputeSCDark32BitsInterpSSE_InternEx<16, 0, 0>(d16.data(), 5, 2, 30, 0, 0, 5, 2, 3, im.dark)));
  EXPECT_EQ(d9, d16);
  EXPECT_EQ(d9[0], 500);
  EXPECT_EQ(d9[29], 0);
}

TEST(InterleavedShading, PerSampleShadingImagesGoToTheMosaicFunctions) {
  // Shading images 3 x 4 wide for a 4-pixel frame: the mosaic function serves
  // (its clamp to 2^b - 1 shows it).
  const Images im(12, 1, 0, 8192);
  std::vector<uint16_t> image(12, 3000);
  ASSERT_TRUE(fltComputeSC32BitsInterp(image.data(), 4, 1, 24, 0, 0, 12, 1, 12, 3, im.high, im.low, im.dark));
  EXPECT_EQ(image, std::vector<uint16_t>(12, 4095));
  // One element per pixel: the interleaved path, no clamp to the depth.
  const Images perPixel(4, 1, 0, 8192);
  std::vector<uint16_t> colour(12, 3000);
  ASSERT_TRUE(fltComputeSC32BitsInterp(colour.data(), 4, 1, 24, 0, 0, 4, 1, 12, 3, perPixel.high, perPixel.low,
                                       perPixel.dark));
  EXPECT_EQ(colour, std::vector<uint16_t>(12, 6000));
}

TEST(InterleavedShading, OtherSampleCountsUseTheScalarFormOnEveryPath) {
  // Four samples per pixel: every sample of a pixel corrected, nothing beyond.
  Images im(5, 1, 0, 8192);
  for (unsigned x = 0; x < 5; ++x) shadingtest::At(im.low, x, 0) = static_cast<uint16_t>(4096 * (x + 1));
  std::vector<uint16_t> image(4 * 5 + 4, 1000);
  ASSERT_TRUE(fltComputeSC32BitsInterpSSE(image.data(), 5, 1, 48, 0, 0, 5, 1, 12, 4, im.high, im.low, im.dark));
  for (unsigned i = 0; i < 20; ++i) EXPECT_EQ(image[i], 1000 * (i / 4 + 1)) << i;
  for (unsigned i = 20; i < 24; ++i) EXPECT_EQ(image[i], 1000);
  std::vector<uint8_t> bytes(2 * 5 + 3, 100);
  ASSERT_TRUE(fltComputeSCDark32BitsInterp(bytes.data(), 5, 1, 10, 0, 0, 5, 1, 9, 2, Images(5, 1, 40, 0).dark));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{80, 80, 80, 80, 80, 80, 80, 80, 80, 80, 100, 100, 100}));
}

TEST(InterleavedShading, ScratchRowsGrowPerThreadAndNeverShrink) {
  std::thread([] {
    EXPECT_EQ(pixkern::shading::ThreadScratch(), nullptr);
    ASSERT_TRUE(ReserveShadingImageBuffers(640, 3));
    EXPECT_EQ(pixkern::shading::ThreadScratch()->dark.GetWidth(), 1920u);
    ASSERT_TRUE(ReserveShadingImageBuffers(320, 3));
    EXPECT_EQ(pixkern::shading::ThreadScratch()->gainHigh.GetWidth(), 1920u);
    EXPECT_FALSE(ReserveShadingImageBuffers(0x80000000u, 3));
    FreeShadingImageBuffers();
    EXPECT_EQ(pixkern::shading::ThreadScratch(), nullptr);
  }).join();
}

// Two threads correcting different images at once each keep their own
// scratch rows (a shared set mixed their shading rows).
TEST(InterleavedShading, ConcurrentCallsDoNotShareScratchRows) {
  const unsigned width = 700, rows = 40;
  const Images a(width, rows, 10, 4096), b(width, rows, 500, 8192);
  const std::vector<uint16_t> source(3 * width * rows, 2000);
  std::vector<uint16_t> wantA = source, wantB = source;
  ASSERT_TRUE(fltComputeSC32BitsInterpC(wantA.data(), width, rows, width * 6, 0, 0, width, rows, 12, 3, a.high,
                                        a.low, a.dark));
  ASSERT_TRUE(fltComputeSC32BitsInterpC(wantB.data(), width, rows, width * 6, 0, 0, width, rows, 12, 3, b.high,
                                        b.low, b.dark));
  for (int round = 0; round < 20; ++round) {
    std::vector<uint16_t> gotA = source, gotB = source;
    std::thread other([&] {
      fltComputeSC32BitsInterpSSE(gotB.data(), width, rows, width * 6, 0, 0, width, rows, 12, 3, b.high, b.low,
                                  b.dark);
    });
    fltComputeSC32BitsInterpSSE(gotA.data(), width, rows, width * 6, 0, 0, width, rows, 12, 3, a.high, a.low, a.dark);
    other.join();
    ASSERT_EQ(gotA, wantA);
    ASSERT_EQ(gotB, wantB);
  }
}

}  // namespace
