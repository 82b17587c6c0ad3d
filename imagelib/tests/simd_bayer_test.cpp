// The vector-level dispatcher, the fast path's choice of kernel, and the 3x3 kernels at
// every level against their plain twins and the 3x3 modules. CTest runs these once per
// level through TAVREN_PXCORE_SIMD.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "buffer/buffer_pool.h"
#include "conversion_support.h"
#include "processing/bayer_demosaic.h"
#include "processing/image_converter.h"
#include "processing/simd/bayer3x3_image.h"
#include "processing/simd/bayer5x5_rows.h"
#include "processing/simd/debayering_optimized.h"
#include "pxcore/pxcore.h"

namespace {

using namespace img;
using namespace img::processing;
using simd::Bayer3x3Target;
using simd::RowKind;

// The vector levels this run may use, above plain.
std::vector<SimdLevel> VectorLevels() {
  std::vector<SimdLevel> levels;
  for (SimdLevel l : {SimdLevel::Avx, SimdLevel::Avx2, SimdLevel::Avx512})
    if (l <= ActiveSimdLevel()) levels.push_back(l);
  return levels;
}

std::vector<uint8_t> Random(std::size_t n, uint32_t mask, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> v(n);
  for (std::size_t i = 0; i < n; i += 2) {
    const uint32_t s = random() & mask;
    v[i] = uint8_t(s);
    if (i + 1 < n) v[i + 1] = uint8_t(mask > 0xFF ? s >> 8 : random() & mask);
  }
  return v;
}

TEST(SimdLevel, TheOverrideOnlyLowers) {
  EXPECT_EQ(CapLevel(SimdLevel::Avx2, "plain"), SimdLevel::Plain);
  EXPECT_EQ(CapLevel(SimdLevel::Avx2, "avx"), SimdLevel::Avx);
  EXPECT_EQ(CapLevel(SimdLevel::Avx, "avx2"), SimdLevel::Avx);
  EXPECT_EQ(CapLevel(SimdLevel::Ssse3, "avx"), SimdLevel::Ssse3);
  EXPECT_EQ(CapLevel(SimdLevel::Avx2, "fast"), SimdLevel::Avx2);
  EXPECT_EQ(CapLevel(SimdLevel::Avx2, nullptr), SimdLevel::Avx2);
  zorpu::CpuFeatures f;
  EXPECT_EQ(LevelOfFeatures(f), SimdLevel::Plain);
  f.ssse3 = true;
  EXPECT_EQ(LevelOfFeatures(f), SimdLevel::Ssse3);
  f.avx2 = true;  // AVX2 without AVX is not a level of its own
  EXPECT_EQ(LevelOfFeatures(f), SimdLevel::Ssse3);
  f.avx = true;
  EXPECT_EQ(LevelOfFeatures(f), SimdLevel::Avx2);
  EXPECT_LE(ActiveSimdLevel(), LevelOfLeaves(platform::cpu::readLeaves()));
  if (const char* o = std::getenv("TAVREN_PXCORE_SIMD")) {
    EXPECT_LE(ActiveSimdLevel(), CapLevel(SimdLevel::Avx512, o));
  }
  EXPECT_EQ(CapLevel(SimdLevel::Avx512, "avx2"), SimdLevel::Avx2);
  EXPECT_EQ(CapLevel(SimdLevel::Avx2, "avx512"), SimdLevel::Avx2);
}

// AVX-512 needs F, DQ, BW and VL, and the operating system saving the opmask and the
// 512-bit registers, on top of AVX2.
TEST(SimdLevel, Avx512FromTheLeaves) {
  zorpu::CpuidLeaves l;
  l.maxLeaf = 7;
  l.leaf1Ecx = (1u << 27) | (1u << 28) | (1u << 9);  // OSXSAVE, AVX, SSSE3
  l.leaf7Ebx = (1u << 5) | (1u << 16) | (1u << 17) | (1u << 30) | (1u << 31);
  l.xcr0 = 0xE7;
  EXPECT_TRUE(Avx512OfLeaves(l));
  EXPECT_EQ(LevelOfLeaves(l), SimdLevel::Avx512);
  struct Missing {
    const char* what;
    uint32_t leaf7Clear;
    uint64_t xcr0;
  };
  for (const Missing& m : {Missing{"F", 1u << 16, 0xE7}, Missing{"DQ", 1u << 17, 0xE7}, Missing{"BW", 1u << 30, 0xE7},
                           Missing{"VL", 1u << 31, 0xE7}, Missing{"opmask state", 0, 0xC7},
                           Missing{"upper 256 bits", 0, 0xA7}, Missing{"upper 16 registers", 0, 0x67}}) {
    zorpu::CpuidLeaves without = l;
    without.leaf7Ebx &= ~m.leaf7Clear;
    without.xcr0 = m.xcr0;
    EXPECT_FALSE(Avx512OfLeaves(without)) << m.what;
    EXPECT_EQ(LevelOfLeaves(without), SimdLevel::Avx2) << m.what;
  }
  zorpu::CpuidLeaves noAvx2 = l;
  noAvx2.leaf7Ebx &= ~(1u << 5);
  EXPECT_EQ(LevelOfLeaves(noAvx2), SimdLevel::Avx);
}

TEST(DebayeringOptimized, ChoosesByModeSizeAndFormats) {
  const DebayeringOptimized fast;
  if (fast.Level() < SimdLevel::Avx) {
    // Mode 1 has no plain kernels: everything goes to the modules.
    EXPECT_TRUE(fast.Choose(16, 16, pf::BayerGR8, pf::RGB8, 1) == nullptr);
    return;
  }
  const bool avx2 = fast.Level() >= SimdLevel::Avx2;
  EXPECT_TRUE(fast.Choose(16, 16, pf::BayerGR8, pf::RGB8, 1) ==
              (avx2 ? &DebayeringOptimized::Demosaic3x3_BayerGR8_RGB8_Avx2
                    : &DebayeringOptimized::Demosaic3x3_BayerGR8_RGB8_Avx));
  EXPECT_TRUE(fast.Choose(16, 16, pf::BayerGR8, pf::Mono8, 1) ==
              (avx2 ? &DebayeringOptimized::Demosaic3x3_BayerGR8_Mono8_Avx2
                    : &DebayeringOptimized::Demosaic3x3_BayerGR8_Mono8_Avx));
  const struct {
    uint64_t w, h;
    PixelFormatId in, out;
    int32_t mode;
  } declined[] = {
      {15, 16, pf::BayerGR8, pf::RGB8, 1},      {16, 15, pf::BayerGR8, pf::RGB8, 1},
      {17, 16, pf::BayerGR8, pf::RGB8, 1},      {16, 17, pf::BayerGR8, pf::RGB8, 1},
      {16, 16, pf::BayerGR8, pf::RGB8, 0},      {16, 16, pf::BayerGR8, pf::RGB8, 2},
      {16, 16, pf::BayerGR8, pf::RGB8, 4},      {16, 16, pf::BayerGR8, pf::BayerGR8, 1},
      {16, 16, pf::RGB8, pf::RGB8, 1},          {16, 16, pf::BayerGR8, pf::Mono8, 3},
      {16, 16, pf::BayerRG10, pf::RGB10p32, 3}, {16, 16, pf::BayerGR10, pf::RGB10p32, 1},
      {16, 16, pf::BayerGR10, pf::RGB10p32, 3}, {16, 16, pf::BayerBG8, pf::RGB8, 1},
      {16, 16, pf::BayerRG10, pf::RGB10, 1},    {16, 16, pf::BayerRG12, pf::RGB12, 1},
      {16, 16, pf::BayerRG8, pf::RGB12, 1},     {uint64_t(1) << 32, 16, pf::BayerRG8, pf::RGB8, 1},
  };
  for (const auto& d : declined)
    EXPECT_TRUE(fast.Choose(d.w, d.h, d.in, d.out, d.mode) == nullptr)
        << d.w << "x" << d.h << " " << PixelFormatInfo_Name(d.in) << "->"
        << PixelFormatInfo_Name(d.out) << " mode " << d.mode;
  EXPECT_TRUE(fast.Choose(16, 16, pf::BayerRG10, pf::RGB10p32, 1) != nullptr);
  EXPECT_TRUE(fast.Choose(18, 20, pf::BayerRG8, pf::BGRa8, 1) != nullptr);

  // Never more than the memory it is given: one byte short is declined untouched.
  std::vector<uint8_t> in(16 * 16, 7), out(16 * 16 * 3 - 1, 0xEE);
  EXPECT_FALSE(fast.Process(in.data(), 16, 16, pf::BayerRG8, out.data(), out.size(), pf::RGB8, 1));
  EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0xEE));
  out.resize(16 * 16 * 3);
  EXPECT_TRUE(fast.Process(in.data(), 16, 16, pf::BayerRG8, out.data(), out.size(), pf::RGB8, 1));
  EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 7));
}

struct Target {
  PixelFormatId format;
  Bayer3x3Target target;
  unsigned bytes;
};
const Target kTargets[] = {
    {pf::RGB8, {RowKind::Bytes3, false}, 3},  {pf::BGR8, {RowKind::Bytes3, true}, 3},
    {pf::RGBa8, {RowKind::Bytes4, false}, 4}, {pf::BGRa8, {RowKind::Bytes4, true}, 4},
    {pf::Mono8, {RowKind::Mono8, false}, 1},
};

std::vector<uint8_t> Image3x3(SimdLevel level, PixelFormatClass pattern, const std::vector<uint8_t>& in,
                         uint64_t w, uint64_t h, Bayer3x3Target t, unsigned bytes) {
  std::vector<uint8_t> out(w * h * bytes, 0xA5);
  simd::Demosaic3x3Image(level, pattern, in.data(), out.data(), w, h, t);
  return out;
}

// Every level gives its plain twin's bytes: every even width from 2 to 80, even heights
// 2 to 24, every Bayer order, every layout, random samples.
TEST(DebayeringOptimized, EveryLevelGivesThePlainBytes) {
  for (uint64_t h = 2; h <= 24; h += 2)
    for (uint64_t w = 2; w <= 80; w += 2)
      for (PixelFormatClass pattern : {PixelFormatClass::BayerGR, PixelFormatClass::BayerRG, PixelFormatClass::BayerGB,
                                       PixelFormatClass::BayerBG}) {
        const auto in8 = Random(w * h, 0xFF, uint32_t(w * 100 + h));
        const auto in10 = Random(w * h * 2, 0x3FF, uint32_t(w * 100 + h));
        // Rows with samples beyond 14 bits, in the first, a middle and the last column.
        auto inWide = in10;
        for (uint64_t y : {uint64_t(0), std::min<uint64_t>(7, h - 1), h - 1})
          for (uint64_t x : {uint64_t(0), (w / 2 + y) % w, w - 1}) inWide[2 * (y * w + x) + 1] = 0xC0;
        for (SimdLevel level : VectorLevels()) {
          for (const Target& t : kTargets)
            ASSERT_EQ(Image3x3(level, pattern, in8, w, h, t.target, t.bytes),
                      Image3x3(SimdLevel::Plain, pattern, in8, w, h, t.target, t.bytes))
                << SimdLevelName(level) << " " << PixelFormatInfo_Name(t.format) << " " << w
                << "x" << h;
          const Bayer3x3Target p32{RowKind::P32, false};
          const std::vector<uint8_t>* wideInputs[] = {&in10, &inWide};
          for (const std::vector<uint8_t>* in : wideInputs)
            ASSERT_EQ(Image3x3(level, pattern, *in, w, h, p32, 4),
                      Image3x3(SimdLevel::Plain, pattern, *in, w, h, p32, 4))
                << SimdLevelName(level) << " RGB10p32 " << w << "x" << h;
        }
      }
}

// Full frames, a video frame and one whose output is stored past the caches (32 MiB and
// more), at every level against the plain twin, in both 8-bit orders of the fast path.
TEST(DebayeringOptimized, FullFramesAtEveryLevelGiveThePlainBytes) {
  struct Frame {
    uint64_t w, h;
    Target target;
  };
  const Frame frames[] = {{1920, 1080, kTargets[0]}, {1920, 1080, kTargets[3]}, {3312, 3312, kTargets[0]},
                          {2900, 2900, kTargets[3]}};
  for (const Frame& f : frames)
    for (PixelFormatClass pattern : {PixelFormatClass::BayerGR, PixelFormatClass::BayerRG}) {
      const auto in = Random(f.w * f.h, 0xFF, uint32_t(f.w));
      const auto plain = Image3x3(SimdLevel::Plain, pattern, in, f.w, f.h, f.target.target, f.target.bytes);
      for (SimdLevel level : VectorLevels())
        ASSERT_TRUE(Image3x3(level, pattern, in, f.w, f.h, f.target.target, f.target.bytes) == plain)
            << SimdLevelName(level) << " " << PixelFormatInfo_Name(f.target.format) << " " << f.w << "x" << f.h;
    }
}

// Inside the outermost rows and columns, the kernels give the 3x3 module's values.
TEST(DebayeringOptimized, InteriorEqualsTheModule) {
  const uint64_t w = 52, h = 18;
  for (PixelFormatId bayer : {pf::BayerGR8, pf::BayerRG8, pf::BayerRG10}) {
    const bool wide = bayer == pf::BayerRG10;
    const auto samples = Random(w * h * (wide ? 2 : 1), wide ? 0x3FF : 0xFF, 3);
    auto input = pxtest::NewImage(bayer, {w, h});
    std::memcpy(input->PixelPointer(0, 0), samples.data(), samples.size());
    for (const Target& t : kTargets) {
      const Bayer3x3Target target = wide ? Bayer3x3Target{RowKind::P32, false} : t.target;
      const PixelFormatId outFormat = wide ? pf::RGB10p32 : t.format;
      if (outFormat == pf::Mono8) continue;  // no 3x3 module for mono
      auto module = MakeFormatClass_Bayer2Color<TBayerToColor3x3Simple>(bayer, outFormat);
      auto expected = pxtest::NewImage(outFormat, {w, h});
      module->Process(*input, *expected);
      const unsigned bytes = wide ? 4 : t.bytes;
      for (SimdLevel level : {SimdLevel::Plain, ActiveSimdLevel()}) {
        const auto got = Image3x3(level, PixelFormatInfo_Class(bayer), samples, w, h, target, bytes);
        for (uint64_t y = 1; y + 1 < h; ++y)
          ASSERT_EQ(0, std::memcmp(got.data() + (y * w + 1) * bytes,
                                   expected->PixelPointer(1, y), (w - 2) * bytes))
              << PixelFormatInfo_Name(bayer) << "->" << PixelFormatInfo_Name(outFormat) << " row "
              << y;
      }
      if (wide) break;
    }
  }
}

TEST(DebayeringOptimized, BordersUseTheNeighboursThatExist) {
  const uint64_t w = 16, h = 16;
  std::vector<uint8_t> in(w * h);
  for (uint64_t i = 0; i < in.size(); ++i) in[i] = uint8_t((i * 37 + 11) % 251);
  const auto s = [&](uint64_t x, uint64_t y) { return uint32_t(in[y * w + x]); };
  for (SimdLevel level : {SimdLevel::Plain, ActiveSimdLevel()}) {
    const auto out = Image3x3(level, PixelFormatClass::BayerGR, in, w, h, {RowKind::Bytes3, false}, 3);
    const auto px = [&](uint64_t x, uint64_t y) {
      const uint8_t* p = &out[(y * w + x) * 3];
      return std::vector<uint32_t>{p[0], p[1], p[2]};
    };
    // BayerGR8: (0, 0) Gr, (W-1, 0) R, (0, H-1) B, (W-1, H-1) Gb.
    EXPECT_EQ(px(0, 0), (std::vector<uint32_t>{s(1, 0), s(0, 0), s(0, 1)}));
    EXPECT_EQ(px(w - 1, 0),
              (std::vector<uint32_t>{s(w - 1, 0), (s(w - 2, 0) + s(w - 1, 1)) >> 1, s(w - 2, 1)}));
    EXPECT_EQ(px(0, h - 1),
              (std::vector<uint32_t>{s(1, h - 2), (s(0, h - 2) + s(1, h - 1)) >> 1, s(0, h - 1)}));
    EXPECT_EQ(px(w - 1, h - 1), (std::vector<uint32_t>{s(w - 1, h - 2), s(w - 1, h - 1), s(w - 2, h - 1)}));
    // Row 0, odd column: an R site with three green neighbours, divided by 3.
    EXPECT_EQ(px(3, 0)[1], (s(2, 0) + s(4, 0) + s(3, 1)) / 3);
    EXPECT_EQ(px(3, 0)[2], (s(2, 1) + s(4, 1)) >> 1);
  }
  // Three green neighbours summing to 5 give 1.
  std::vector<uint8_t> small(w * h, 0);
  small[2] = 1;
  small[4] = 1;
  small[w + 3] = 3;
  const auto out =
      Image3x3(ActiveSimdLevel(), PixelFormatClass::BayerGR, small, w, h, {RowKind::Bytes4, false}, 4);
  EXPECT_EQ(out[3 * 4 + 1], 1);
}

// Every pixel, border or not, keeps its own sample and takes each missing colour as the
// truncated mean of its eight neighbours inside the image that carry that colour.
TEST(DebayeringOptimized, EveryPixelIsTheMeanOfTheNeighboursThatExist) {
  struct Case {
    PixelFormatClass pattern;
    int colours[4];  // of (even x, even y), (odd x, even y), (even x, odd y), (odd x, odd y): 0 R, 1 G, 2 B
  };
  const Case cases[] = {{PixelFormatClass::BayerGR, {1, 0, 2, 1}},
                        {PixelFormatClass::BayerRG, {0, 1, 1, 2}},
                        {PixelFormatClass::BayerGB, {1, 2, 0, 1}},
                        {PixelFormatClass::BayerBG, {2, 1, 1, 0}}};
  // Sizes with inner rows and columns, and without either.
  const std::pair<uint64_t, uint64_t> sizes[] = {{20, 16}, {38, 6}, {2, 4}, {6, 2}};
  for (const auto& size : sizes)
    for (const Case& cs : cases)
      for (bool wide : {false, true}) {
        const uint64_t w = size.first, h = size.second;
        const PixelFormatClass pattern = cs.pattern;
        const auto in = Random(w * h * (wide ? 2 : 1), wide ? 0x3FF : 0xFF, wide ? 5 : 6);
        const auto sample = [&](uint64_t x, uint64_t y) {
          return wide ? uint32_t(in[2 * (y * w + x)] | in[2 * (y * w + x) + 1] << 8) : uint32_t(in[y * w + x]);
        };
        const auto colour = [&](uint64_t x, uint64_t y) { return cs.colours[(x & 1) | (y & 1) << 1]; };
        const auto value = [&](uint64_t x, uint64_t y, int c) {
          if (colour(x, y) == c) return sample(x, y);
          uint32_t sum = 0, count = 0;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
              const int64_t nx = int64_t(x) + dx, ny = int64_t(y) + dy;
              if (nx < 0 || ny < 0 || nx >= int64_t(w) || ny >= int64_t(h)) continue;
              if (colour(uint64_t(nx), uint64_t(ny)) != c) continue;
              sum += sample(uint64_t(nx), uint64_t(ny));
              ++count;
            }
          return sum / count;
        };
        const Bayer3x3Target target = wide ? Bayer3x3Target{RowKind::P32, false} : Bayer3x3Target{RowKind::Bytes4, true};
        for (SimdLevel level : {SimdLevel::Plain, ActiveSimdLevel()}) {
          const auto out = Image3x3(level, pattern, in, w, h, target, 4);
          for (uint64_t y = 0; y < h; ++y)
            for (uint64_t x = 0; x < w; ++x) {
              const uint8_t* p = &out[(y * w + x) * 4];
              const std::vector<uint32_t> got =
                  wide ? std::vector<uint32_t>{uint32_t(p[0] | (p[1] & 3) << 8), uint32_t(p[1] >> 2 | (p[2] & 0xF) << 6),
                                               uint32_t(p[2] >> 4 | (p[3] & 0x3F) << 4)}
                       : std::vector<uint32_t>{p[2], p[1], p[0]};
              ASSERT_EQ(got, (std::vector<uint32_t>{value(x, y, 0), value(x, y, 1), value(x, y, 2)}))
                  << SimdLevelName(level) << (wide ? " RGB10p32" : " BGRa8") << " pattern " << int(pattern) << " "
                  << w << "x" << h << " at " << x << "," << y;
            }
        }
      }
}

TEST(DebayeringOptimized, UniformImagesStayUniform) {
  EXPECT_EQ(simd::Luminance(255, 255, 255), 255);
  const uint64_t w = 40, h = 18;
  for (uint32_t v : {0u, 1u, 77u, 255u}) {
    const std::vector<uint8_t> in(w * h, uint8_t(v));
    for (PixelFormatClass pattern : {PixelFormatClass::BayerGR, PixelFormatClass::BayerRG})
      for (SimdLevel level : {SimdLevel::Plain, ActiveSimdLevel()}) {
        EXPECT_EQ(Image3x3(level, pattern, in, w, h, {RowKind::Bytes3, true}, 3),
                  std::vector<uint8_t>(w * h * 3, uint8_t(v)));
        const auto rgba = Image3x3(level, pattern, in, w, h, {RowKind::Bytes4, false}, 4);
        for (uint64_t i = 0; i < w * h; ++i)
          ASSERT_EQ(std::vector<uint8_t>(rgba.begin() + i * 4, rgba.begin() + i * 4 + 4),
                    (std::vector<uint8_t>{uint8_t(v), uint8_t(v), uint8_t(v), 255}));
        // One luminance rule everywhere: white is 255 at the borders and tails too.
        EXPECT_EQ(Image3x3(level, pattern, in, w, h, {RowKind::Mono8, false}, 1),
                  std::vector<uint8_t>(w * h, simd::Luminance(v, v, v)));
      }
  }
  for (uint16_t v : {uint16_t(0), uint16_t(513), uint16_t(1023)}) {
    std::vector<uint8_t> in(w * h * 2);
    for (uint64_t i = 0; i < w * h; ++i) std::memcpy(&in[2 * i], &v, 2);
    const auto out =
        Image3x3(ActiveSimdLevel(), PixelFormatClass::BayerRG, in, w, h, {RowKind::P32, false}, 4);
    for (uint64_t i = 0; i < w * h; ++i) {
      uint32_t word;
      std::memcpy(&word, &out[4 * i], 4);
      ASSERT_EQ(word, uint32_t(v) | uint32_t(v) << 10 | uint32_t(v) << 20);
    }
  }
}

// The row kernels of the modules: every kind, both orders, both green phases, widths up
// to 100 and a few long ones, stored through the caches or past them, the full 16-bit
// range, each row in memory of exactly its size.
TEST(SimdRows, EveryLevelGivesThePlainBytes) {
  const RowKind kinds[] = {RowKind::Bytes3, RowKind::Bytes4, RowKind::Words3,
                           RowKind::Words4, RowKind::P32,    RowKind::Mono8};
  const unsigned pixelBytes[] = {3, 4, 6, 8, 4, 1};
  std::vector<std::pair<uint64_t, bool>> widths;
  for (uint64_t w = 3; w <= 100; ++w) widths.push_back({w, false});
  for (uint64_t w : {131, 200, 259, 330, 331})
    for (bool stream : {false, true}) widths.push_back({w, stream});
  for (int k = 0; k < 6; ++k) {
    const bool wide = kinds[k] == RowKind::Words3 || kinds[k] == RowKind::Words4 ||
                      kinds[k] == RowKind::P32;
    for (const auto& [w, stream] : widths) {
      std::vector<std::vector<uint8_t>> rows;
      for (uint32_t r = 0; r < 3; ++r)
        rows.push_back(Random(w * (wide ? 2 : 1), wide ? 0xFFFF : 0xFF, uint32_t(w * 7 + r + k)));
      for (uint32_t parity : {0u, 1u})
        for (bool swapped : {false, true}) {
          const auto run = [&](SimdLevel level) {
            std::vector<uint8_t> out(w * pixelBytes[k], 0x5A);
            simd::Row3x3Args args{rows[0].data(), rows[1].data(), rows[2].data(), out.data(),
                                  1, w - 2, w, parity, 4095};
            args.stream = stream;
            simd::Row3x3(level, kinds[k], swapped)(args);
            return out;
          };
          const auto plain = run(SimdLevel::Plain);
          for (SimdLevel level : VectorLevels())
            ASSERT_EQ(run(level), plain) << SimdLevelName(level) << " kind " << k << " width " << w
                                         << (stream ? " streamed" : "");
        }
    }
  }
}

// Rows done in part (x0 to x1 anywhere in the row, both parities, every kind, lengths
// around whole blocks, as the modules' row pieces ask): every level writes the plain
// bytes there and nothing beside them, nor in guard bytes before and after the row.
TEST(SimdRows, PartsOfRowsWriteOnlyTheirPixels) {
  const RowKind kinds[] = {RowKind::Bytes3, RowKind::Bytes4, RowKind::Words3,
                           RowKind::Words4, RowKind::P32,    RowKind::Mono8};
  const unsigned pixelBytes[] = {3, 4, 6, 8, 4, 1};
  constexpr uint64_t w = 203, kGuard = 64;
  for (int k = 0; k < 6; ++k) {
    const bool wide = kinds[k] == RowKind::Words3 || kinds[k] == RowKind::Words4 ||
                      kinds[k] == RowKind::P32;
    std::vector<std::vector<uint8_t>> rows;
    for (uint32_t r = 0; r < 3; ++r)
      rows.push_back(Random(w * (wide ? 2 : 1), wide ? 0x3FFF : 0xFF, uint32_t(31 * k + r)));
    for (uint64_t x0 : {1, 2, 3, 16, 33, 64})
      for (uint64_t length : {1, 15, 16, 17, 31, 32, 33, 34, 47, 63, 64, 65, 66, 97, 130}) {
        const uint64_t x1 = x0 + length - 1;
        if (x1 + 2 > w) continue;
        for (uint32_t parity : {0u, 1u})
          for (bool swapped : {false, true}) {
            const auto run = [&](SimdLevel level) {
              std::vector<uint8_t> out(w * pixelBytes[k] + 2 * kGuard, 0x5A);
              simd::Row3x3Args args{rows[0].data(), rows[1].data(), rows[2].data(), out.data() + kGuard,
                                    x0, x1, w, parity, 4095};
              simd::Row3x3(level, kinds[k], swapped)(args);
              return out;
            };
            const auto plain = run(SimdLevel::Plain);
            for (SimdLevel level : VectorLevels())
              ASSERT_EQ(run(level), plain) << SimdLevelName(level) << " kind " << k << " pixels " << x0
                                           << " to " << x1 << " parity " << parity;
          }
      }
  }
}

// The luminance of every one of the 2^24 byte colours, at the green pixels of Mono8 rows
// (red the mean of two equal samples, blue of the two equal samples above and below),
// in both colour orders: each level gives the plain rule's byte.
TEST(SimdRows, LuminanceOfEveryByteColourIsThePlainOne) {
  constexpr uint64_t kGreens = 65536, w = 2 * kGreens + 3;
  std::vector<uint8_t> above(w), centre(w), below(w), out(w);
  for (SimdLevel level : VectorLevels())
    for (bool swapped : {false, true})
      for (uint32_t red = 0; red < 256; ++red) {
        for (uint64_t x = 0; x < w; ++x) {
          const uint64_t k = x / 2 - 1;  // green pixel x = 2k + 2
          const bool green = x % 2 == 0 && x >= 2 && k < kGreens;
          centre[x] = green ? uint8_t(k) : uint8_t(red);
          above[x] = below[x] = green ? uint8_t(k >> 8) : uint8_t(0);
        }
        simd::Row3x3Args args{above.data(), centre.data(), below.data(), out.data(), 1, w - 2, w, 0, 255};
        simd::Row3x3(level, RowKind::Mono8, swapped)(args);
        for (uint64_t k = 0; k < kGreens; ++k) {
          const uint32_t g = uint32_t(k & 0xFF), blue = uint32_t(k >> 8);
          const uint8_t want = swapped ? simd::Luminance(blue, g, red) : simd::Luminance(red, g, blue);
          ASSERT_EQ(out[2 * k + 2], want) << SimdLevelName(level) << (swapped ? " swapped" : "") << " colour "
                                          << red << "," << g << "," << blue;
        }
      }
}

// 16-bit rows told the bits of the rows above and at them, and asked for those of the row
// below: every level still gives the plain bytes when the sums of four come close to 16 bits
// (samples up to 0x3FFF), when a row holds a sample with bit 14 or 15 (in the row below at
// its first, a middle or its last column, or in the row above), and reports the bits of the
// row below, or leaves them as they were.
TEST(SimdRows, SixteenBitRowsAddInTheirLanesOnlyWhereTheSamplesLeaveRoom) {
  const RowKind kinds[] = {RowKind::Words3, RowKind::Words4, RowKind::P32};
  const unsigned pixelBytes[] = {6, 8, 4};
  std::mt19937 random(23);
  for (int k = 0; k < 3; ++k)
    for (uint64_t w = 3; w <= 70; ++w)
      for (int wideAt : {-1, 0, 1, 2, 3}) {  // none; below first, middle, last; above
        std::vector<std::vector<uint8_t>> rows(3, std::vector<uint8_t>(w * 2));
        for (auto& row : rows)
          for (uint64_t x = 0; x < w; ++x) {
            const uint16_t v = uint16_t(random() % 4 == 0 ? 0x3FFF : random() & 0x3FFF);
            std::memcpy(&row[2 * x], &v, 2);
          }
        if (wideAt >= 0) {
          const uint16_t v = random() % 2 ? 0x4000 : 0xFFFF;
          const uint64_t x = wideAt == 0 || wideAt == 3 ? 0 : wideAt == 1 ? w / 2 : w - 1;
          std::memcpy(&rows[wideAt == 3 ? 0 : 2][2 * x], &v, 2);
        }
        const uint32_t told = simd::SampleBits16(rows[0].data(), w) |
                              simd::SampleBits16(rows[1].data(), w);
        const uint32_t below = simd::SampleBits16(rows[2].data(), w);
        for (uint32_t parity : {0u, 1u})
          for (bool swapped : {false, true}) {
            const auto run = [&](SimdLevel level, bool tell) {
              std::vector<uint8_t> out(w * pixelBytes[k], 0x5A);
              uint32_t reported = 0x5A5A5;
              simd::Row3x3Args args{rows[0].data(), rows[1].data(), rows[2].data(), out.data(),
                                    1, w - 2, w, parity, 4095};
              if (tell) {
                args.sampleBits = told;
                args.belowBits = &reported;
              }
              simd::Row3x3(level, kinds[k], swapped)(args);
              if (tell) {
                EXPECT_TRUE(reported == below || reported == 0x5A5A5u)
                    << SimdLevelName(level) << " reported " << reported << " width " << w;
              }
              return out;
            };
            const auto plain = run(SimdLevel::Plain, false);
            for (SimdLevel level : VectorLevels())
              ASSERT_EQ(run(level, true), plain) << SimdLevelName(level) << " kind " << k
                                                 << " width " << w << " wide at " << wideAt;
          }
      }
}

// The 5x5 rows of the modules: every level gives the plain bytes at 8, 10 and 12 bits and
// widths 5 to 70, on samples that are mostly 0 or the maximum, so the filters clamp at
// both ends, and 16-bit samples beyond the maximum.
TEST(SimdRows, FiveByFiveEveryLevelGivesThePlainBytes) {
  const struct {
    RowKind kind;
    unsigned bytes;
    int32_t max;
  } kinds[] = {{RowKind::Bytes3, 3, 255},  {RowKind::Bytes4, 4, 255},  {RowKind::Words3, 6, 1023},
               {RowKind::Words4, 8, 4095}, {RowKind::P32, 4, 1023},    {RowKind::Words3, 6, 4095}};
  std::mt19937 random(17);
  int clampedLow = 0, clampedHigh = 0;
  for (const auto& k : kinds) {
    const unsigned sample = k.max > 255 ? 2 : 1;
    std::vector<uint64_t> widths{100, 131, 132, 140, 201};
    for (uint64_t w = 5; w <= 70; ++w) widths.push_back(w);
    for (uint64_t w : widths) {
      std::vector<std::vector<uint8_t>> rows(5, std::vector<uint8_t>(w * sample));
      for (auto& row : rows)
        for (uint64_t x = 0; x < w; ++x) {
          // 16-bit samples now and then above the range: the centre copies pass them on.
          const uint32_t pick = random() % 5;
          const uint32_t v = pick == 0                 ? 0
                             : pick == 1               ? uint32_t(k.max)
                             : pick == 4 && sample > 1 ? random() % 0x10000
                                                       : random() % (k.max + 1);
          std::memcpy(&row[x * sample], &v, sample);
        }
      for (uint32_t parity : {0u, 1u})
        for (bool swapped : {false, true}) {
          const auto run = [&](SimdLevel level) {
            std::vector<uint8_t> out(w * k.bytes, 0x5A);
            simd::Row5x5Args args{{rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(),
                                   rows[4].data()},
                                  out.data(), 2, w - 3, parity, uint32_t(k.max), k.max};
            simd::Row5x5(level, k.kind, swapped)(args);
            return out;
          };
          const auto plain = run(SimdLevel::Plain);
          if (k.kind == RowKind::Bytes3)
            for (uint64_t x = 2; x + 2 < w; ++x) {
              clampedLow += plain[3 * x + 1] == 0;
              clampedHigh += plain[3 * x + 1] == 255;
            }
          for (SimdLevel level : VectorLevels())
            ASSERT_EQ(run(level), plain) << SimdLevelName(level) << " max " << k.max << " width " << w;
        }
    }
  }
  EXPECT_GT(clampedLow, 0);
  EXPECT_GT(clampedHigh, 0);
}

// Through the exported functions: a 16 x 16 BayerRG8 in mode 1 is done by the fast path
// (interpolated border), a region of a wider buffer by the module (copied border).
TEST(DebayeringOptimized, TheConverterOffersWholeImagesOnly) {
  if (DebayeringOptimized().Level() < SimdLevel::Avx) GTEST_SKIP() << "no vector level";
  const uint64_t w = 16, h = 16;
  const auto samples = Random(w * h, 0xFF, 9);
  std::vector<uint8_t> expected(w * h * 3);
  simd::Demosaic3x3Image(SimdLevel::Plain, PixelFormatClass::BayerRG, samples.data(),
                         expected.data(), w, h, {RowKind::Bytes3, false});
  pxcore_IMAGE_HANDLE image = 0, out = 0;
  ASSERT_EQ(pxcore_Image_ConstructFromBuffer(pf::BayerRG8, const_cast<uint8_t*>(samples.data()),
                                             samples.size(), w, h, &image),
            0);
  std::vector<uint8_t> rgb(w * h * 3 + 5, 0);  // more than needed: the fast path takes it
  ASSERT_EQ(pxcore_Image_ConvertToBuffer(image, pf::RGB8, rgb.data(), rgb.size(), 1, &out), 0);
  EXPECT_EQ(0, std::memcmp(rgb.data(), expected.data(), expected.size()));
  pxcore_Image_Destruct(out);
  pxcore_Image_Destruct(image);

  // The same pixels as a region at (2, 2) of a 20 x 20 buffer: converted by the module.
  auto whole = pxtest::NewImage(pf::BayerRG8, {20, 20});
  for (uint64_t y = 0; y < h; ++y)
    std::memcpy(whole->PixelPointer(2, y + 2), &samples[y * w], w);
  std::shared_ptr<IfcImage> region = whole->Region({2, 2}, {w, h});
  ImageConverter converter(buffer::MultiFormatBufferPool::Create(
      buffer::FixedFormatVectorBufferPool::Factory::Create(), 1));
  auto result = converter.ConvertPixelFormat(region, pf::RGB8);
  auto module = MakeFormatClass_Bayer2Color<TBayerToColor3x3Simple>(pf::BayerRG8, pf::RGB8);
  auto input = pxtest::NewImage(pf::BayerRG8, {w, h});
  std::memcpy(input->PixelPointer(0, 0), samples.data(), samples.size());
  auto byModule = pxtest::NewImage(pf::RGB8, {w, h});
  module->Process(*input, *byModule);
  EXPECT_EQ(0, std::memcmp(result->PixelPointer(0, 0), byModule->PixelPointer(0, 0), w * h * 3));
}

}  // namespace
