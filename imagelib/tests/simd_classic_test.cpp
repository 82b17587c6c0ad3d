// The classic conversion mode: the corner-point values at the borders and inside, every
// level against the plain kernels, and the converter's use of them in mode 3. CTest runs
// these once per level through TAVREN_PXCORE_SIMD.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "conversion_support.h"
#include "processing/bayer_demosaic.h"
#include "processing/simd/bayer_classic.h"
#include "processing/simd/debayering_optimized.h"
#include "pxcore/pxcore.h"

namespace {

using namespace img;
using namespace img::processing;
using Rgb = std::array<uint32_t, 3>;

struct Layout {
  PixelFormatId format;
  bool withAlpha, bgr;
  unsigned bytes;
};
const Layout kLayouts[] = {{pf::RGB8, false, false, 3},
                           {pf::BGR8, false, true, 3},
                           {pf::RGBa8, true, false, 4},
                           {pf::BGRa8, true, true, 4}};

std::vector<uint8_t> Classic(SimdLevel level, PixelFormatClass pattern,
                             const std::vector<uint8_t>& in, uint64_t w, uint64_t h,
                             const Layout& l) {
  std::vector<uint8_t> out(w * h * l.bytes, 0xA5);  // exactly the image: ASan sees overruns
  simd::DemosaicClassicImage(level, pattern, in.data(), out.data(), w, h, l.withAlpha, l.bgr);
  return out;
}

std::vector<uint8_t> Random(std::size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(random());
  return v;
}

// RGB of pixel (x, y) of an RGB8 result.
Rgb At(const std::vector<uint8_t>& rgb, uint64_t w, uint64_t x, uint64_t y) {
  const uint8_t* p = &rgb[(y * w + x) * 3];
  return {p[0], p[1], p[2]};
}

TEST(DemosaicClassic, CornerPointValues) {
  const uint64_t w = 16, h = 18;
  const auto in = Random(w * h, 4);
  const auto s = [&](uint64_t x, uint64_t y) { return uint32_t(in[y * w + x]); };
  for (SimdLevel level : {SimdLevel::Plain, ActiveSimdLevel()}) {
    const auto rg = Classic(level, PixelFormatClass::BayerRG, in, w, h, kLayouts[0]);
    const auto gr = Classic(level, PixelFormatClass::BayerGR, in, w, h, kLayouts[0]);
    EXPECT_EQ(At(rg, w, 0, 0),
              (Rgb{(9 * s(0, 0) + 3 * s(2, 0) + 3 * s(0, 2) + s(2, 2)) >> 4,
                   (s(1, 0) + s(0, 1)) >> 1, s(1, 1)}));
    EXPECT_EQ(At(gr, w, 0, 0), (Rgb{(3 * s(1, 0) + s(1, 2)) >> 2, (s(0, 0) + s(1, 1)) >> 1,
                                    (3 * s(0, 1) + s(2, 1)) >> 2}));
    EXPECT_EQ(At(gr, w, w - 1, h - 1),
              (Rgb{s(w - 1, h - 2), (s(w - 2, h - 2) + s(w - 1, h - 1)) >> 1, s(w - 2, h - 1)}));
    // Inside, BayerGR8: (5, 4) and (4, 4).
    EXPECT_EQ(At(gr, w, 5, 4),
              (Rgb{(9 * s(5, 4) + 3 * s(7, 4) + 3 * s(5, 6) + s(7, 6)) >> 4, (s(6, 4) + s(5, 5)) >> 1,
                   (9 * s(6, 5) + 3 * s(4, 5) + 3 * s(6, 3) + s(4, 3)) >> 4}));
    EXPECT_EQ(At(gr, w, 4, 4),
              (Rgb{(9 * s(5, 4) + 3 * s(3, 4) + 3 * s(5, 6) + s(3, 6)) >> 4, (s(4, 4) + s(5, 5)) >> 1,
                   (9 * s(4, 5) + 3 * s(6, 5) + 3 * s(4, 3) + s(6, 3)) >> 4}));
    for (uint64_t y = 1; y + 1 < h; y += 2)  // BayerRG8 last column, odd rows
      EXPECT_EQ(At(rg, w, w - 1, y)[2], (3 * s(w - 1, y) + s(w - 1, y + 2)) >> 2) << y;
    for (uint64_t x = 1; x + 1 < w; x += 2)  // last row, odd columns
      EXPECT_EQ(At(rg, w, x, h - 1)[2], (3 * s(x, h - 1) + s(x + 2, h - 1)) >> 2) << x;
    for (uint64_t y = 0; y < h; ++y) EXPECT_EQ(At(rg, w, w - 1, y)[1], At(rg, w, w - 2, y)[1]);
    for (uint64_t x = 0; x < w; ++x) EXPECT_EQ(At(gr, w, x, h - 1)[1], At(gr, w, x, h - 2)[1]);
  }
}

TEST(DemosaicClassic, TruncatesAndKeepsUniformImages) {
  const uint64_t w = 40, h = 16;
  std::vector<uint8_t> in(w * h, 0);
  // BayerRG8 pixel (4, 4): greens (5, 4) and (4, 5) of 1 and 2; red taps 0, 0, 0 and 15.
  in[4 * w + 5] = 1;
  in[5 * w + 4] = 2;
  in[6 * w + 6] = 15;
  for (SimdLevel level : {SimdLevel::Plain, ActiveSimdLevel()}) {
    const auto out = Classic(level, PixelFormatClass::BayerRG, in, w, h, kLayouts[0]);
    EXPECT_EQ(At(out, w, 4, 4), (Rgb{0, 1, 0}));
  }
  for (uint8_t v : {uint8_t(0), uint8_t(9), uint8_t(200), uint8_t(255)}) {
    const std::vector<uint8_t> flat(w * h, v);
    for (PixelFormatClass pattern : {PixelFormatClass::BayerGR, PixelFormatClass::BayerRG}) {
      EXPECT_EQ(Classic(ActiveSimdLevel(), pattern, flat, w, h, kLayouts[1]),
                std::vector<uint8_t>(w * h * 3, v));
      const auto rgba = Classic(ActiveSimdLevel(), pattern, flat, w, h, kLayouts[2]);
      for (uint64_t i = 0; i < w * h; ++i)
        ASSERT_EQ(std::vector<uint8_t>(rgba.begin() + i * 4, rgba.begin() + i * 4 + 4),
                  (std::vector<uint8_t>{v, v, v, 255}));
    }
  }
  // The four layouts hold the same values.
  const auto in2 = Random(w * h, 8);
  const auto rgb = Classic(ActiveSimdLevel(), PixelFormatClass::BayerGR, in2, w, h, kLayouts[0]);
  const auto bgra = Classic(ActiveSimdLevel(), PixelFormatClass::BayerGR, in2, w, h, kLayouts[3]);
  for (uint64_t i = 0; i < w * h; ++i) {
    ASSERT_EQ(bgra[4 * i], rgb[3 * i + 2]);
    ASSERT_EQ(bgra[4 * i + 1], rgb[3 * i + 1]);
    ASSERT_EQ(bgra[4 * i + 2], rgb[3 * i]);
    ASSERT_EQ(bgra[4 * i + 3], 255);
  }
}

// Widths 16, 20, 36 and every even width up to 100, heights 16 to 22: every level gives
// the plain bytes, both patterns, all four layouts.
TEST(DemosaicClassic, EveryLevelGivesThePlainBytes) {
  std::vector<SimdLevel> levels;
  for (SimdLevel l : {SimdLevel::Avx, SimdLevel::Avx2})
    if (l <= ActiveSimdLevel()) levels.push_back(l);
  for (uint64_t h = 16; h <= 22; h += 2)
    for (uint64_t w = 16; w <= 100; w += 2) {
      const auto in = Random(w * h, uint32_t(w * 31 + h));
      for (PixelFormatClass pattern : {PixelFormatClass::BayerGR, PixelFormatClass::BayerRG})
        for (const Layout& l : kLayouts) {
          const auto plain = Classic(SimdLevel::Plain, pattern, in, w, h, l);
          for (SimdLevel level : levels)
            ASSERT_EQ(Classic(level, pattern, in, w, h, l), plain)
                << SimdLevelName(level) << " " << PixelFormatInfo_Name(l.format) << " " << w
                << "x" << h;
        }
    }
}

TEST(DemosaicClassic, ChosenInModeThreeOnly) {
  const DebayeringOptimized fast;
  EXPECT_TRUE(fast.Choose(16, 16, pf::BayerRG8, pf::RGB8, 3) != nullptr);
  EXPECT_TRUE(fast.Choose(16, 16, pf::BayerGR8, pf::BGRa8, 3) != nullptr);
  EXPECT_TRUE(fast.Choose(14, 16, pf::BayerRG8, pf::RGB8, 3) == nullptr);
  EXPECT_TRUE(fast.Choose(16, 16, pf::BayerBG8, pf::RGB8, 3) == nullptr);
  EXPECT_TRUE(fast.Choose(16, 16, pf::BayerRG8, pf::Mono8, 3) == nullptr);
  EXPECT_TRUE(fast.Choose(16, 16, pf::BayerRG10, pf::RGB10p32, 3) == nullptr);
  if (fast.Level() == SimdLevel::Plain) {
    EXPECT_TRUE(fast.Choose(16, 16, pf::BayerRG8, pf::RGB8, 3) ==
                &DebayeringOptimized::DemosaicClassic_BayerRG8_RGB8_Plain);
  }
  if (fast.Level() >= SimdLevel::Avx2) {
    EXPECT_TRUE(fast.Choose(16, 16, pf::BayerRG8, pf::RGBa8, 3) ==
                &DebayeringOptimized::DemosaicClassic_BayerRG8_RGBa8_Avx2);
    EXPECT_TRUE(fast.Choose(16, 16, pf::BayerRG8, pf::RGB8, 3) ==
                &DebayeringOptimized::DemosaicClassic_BayerRG8_RGB8_Avx);
  }
}

// Through the exported functions in mode 3: 16 x 16 BayerRG8 into caller memory by the
// classic kernel; 14 x 14, and BayerBG8, by the 5x5 module.
TEST(DemosaicClassic, TheConverterRunsItInModeThree) {
  const auto convert = [](PixelFormatId bayer, uint64_t w, uint64_t h,
                          const std::vector<uint8_t>& samples, bool intoMemory) {
    pxcore_IMAGE_HANDLE image = 0, out = 0;
    pxcore_Image_ConstructFromBuffer(bayer, const_cast<uint8_t*>(samples.data()), samples.size(),
                                     w, h, &image);
    std::vector<uint8_t> rgb(w * h * 3, 0);
    if (intoMemory) {
      EXPECT_EQ(pxcore_Image_ConvertToBuffer(image, pf::RGB8, rgb.data(), rgb.size(), 3, &out), 0);
    } else {
      EXPECT_EQ(pxcore_Image_ConvertTo(image, pf::RGB8, 3, &out), 0);
      void* data = nullptr;
      pxcore_Image_GetData(out, &data);
      if (data) std::memcpy(rgb.data(), data, rgb.size());
    }
    pxcore_Image_Destruct(out);
    pxcore_Image_Destruct(image);
    return rgb;
  };
  const auto byModule = [](PixelFormatId bayer, uint64_t w, uint64_t h,
                           const std::vector<uint8_t>& samples) {
    auto module = MakeFormatClass_Bayer2Color<TBayerToColor5x5Simple>(bayer, pf::RGB8);
    auto input = pxtest::NewImage(bayer, {w, h});
    std::memcpy(input->PixelPointer(0, 0), samples.data(), samples.size());
    auto output = pxtest::NewImage(pf::RGB8, {w, h});
    module->Process(*input, *output);
    return pxtest::Read<uint8_t>(*output, w * h * 3);
  };
  const auto big = Random(16 * 16, 21), small = Random(14 * 14, 22);
  EXPECT_EQ(convert(pf::BayerRG8, 16, 16, big, true),
            Classic(SimdLevel::Plain, PixelFormatClass::BayerRG, big, 16, 16, kLayouts[0]));
  EXPECT_EQ(convert(pf::BayerRG8, 14, 14, small, true), byModule(pf::BayerRG8, 14, 14, small));
  EXPECT_EQ(convert(pf::BayerBG8, 16, 16, big, false), byModule(pf::BayerBG8, 16, 16, big));
}

}  // namespace
