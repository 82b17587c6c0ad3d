// Colour correction: the portable per-format module, the vector kernels against their
// plain twins, and the corrector that chooses between them.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "buffer/image_buffer.h"
#include "capi/modules.h"
#include "core/pixel_format.h"
#include "module_support.h"
#include "processing/color_correction.h"
#include "processing/simd/color_correction_optimized.h"
#include "processing/simd/simd_level.h"
#include "test_support.h"

namespace {

using namespace img;
using namespace img::processing;
using namespace pxtest::modules;
using pxcore::internal::ImgStatusCode;
namespace seams = pxcore::internal::seams;

using Matrix = std::array<float, 9>;
constexpr Matrix kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

uint8_t* Data(IfcImage& image) { return image.PixelPointer(0, 0); }
std::vector<uint8_t> BytesOf(const IfcImage& image) {
  const uint8_t* p = image.PixelPointer(0, 0);
  return {p, p + image.ByteCount()};
}

// Width of one stored unit: byte, 16-bit word, or the 32-bit word of RGB10p32.
unsigned UnitBytes(PixelFormatId f) {
  if (f == pf::RGB10p32) return 4;
  return PixelFormatInfo_ComponentStorageBits(f) == 8 ? 1 : 2;
}

void PutUnits(IfcImage& image, uint64_t x, const std::vector<uint32_t>& units) {
  const unsigned n = UnitBytes(image.PixelFormat());
  for (size_t k = 0; k < units.size(); ++k)
    std::memcpy(image.PixelPointer(x, 0) + k * n, &units[k], n);
}
std::vector<uint32_t> GetUnits(const IfcImage& image, uint64_t x, size_t count) {
  const unsigned n = UnitBytes(image.PixelFormat());
  std::vector<uint32_t> units(count, 0);
  for (size_t k = 0; k < count; ++k) std::memcpy(&units[k], image.PixelPointer(x, 0) + k * n, n);
  return units;
}

uint32_t Packed(uint32_t r, uint32_t g, uint32_t b, uint32_t top = 0) {
  return r | g << 10 | b << 20 | top << 30;
}

// One pixel's stored units before and after a matrix.
struct PixelCase {
  const char* what;
  PixelFormatId format;
  Matrix m;
  std::vector<uint32_t> in, out;
};

constexpr std::array<PixelFormatId, 13> kCorrected = {
    pf::RGB8,  pf::BGR8,   pf::RGBa8,  pf::BGRa8,  pf::RGB10,  pf::BGR10,   pf::RGB12,
    pf::BGR12, pf::RGBa10, pf::BGRa10, pf::RGBa12, pf::BGRa12, pf::RGB10p32};

// ------------------------------------------------------------- portable path

TEST(ColorCorrectionPortable, IdentityKeepsEveryCorrectedFormat) {
  std::mt19937 random(5);
  SimpleColorCorrection_Inplace module(kIdentity.data());
  for (PixelFormatId f : kCorrected) {
    auto image = NewImage(f, 7, 3);
    uint8_t* p = Data(*image);
    for (uint64_t i = 0; i < image->ByteCount(); ++i) p[i] = uint8_t(random());
    if (UnitBytes(f) == 2) {  // samples within the depth
      const uint16_t max = uint16_t(PixelFormatInfo_ComponentMaxValue(f));
      for (uint64_t i = 0; i < image->ByteCount(); i += 2) {
        uint16_t w;
        std::memcpy(&w, p + i, 2);
        w &= max;
        std::memcpy(p + i, &w, 2);
      }
    }
    const auto before = BytesOf(*image);
    module.Process(*image);
    EXPECT_EQ(BytesOf(*image), before) << PixelFormatInfo_Name(f);
  }
}

TEST(ColorCorrectionPortable, HalvesRoundUpResultsAreLimitedAndSpareUnitsKept) {
  const PixelCase cases[] = {
      {"0.5 * 1", pf::RGB8, {0.5f, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0}, {1, 0, 0}},
      {"0.5 * 3", pf::RGB8, {0.5f, 0, 0, 0, 0, 0, 0, 0, 0}, {3, 0, 0}, {2, 0, 0}},
      {"swap", pf::BGR8, {0, 0, 1, 0, 1, 0, 1, 0, 0}, {10, 20, 30}, {30, 20, 10}},
      {"limits", pf::RGB8, {-1, 0, 0, 4, 0, 0, 0, 0, 1}, {100, 5, 7}, {0, 255, 7}},
      {"RGB10 above depth", pf::RGB10, kIdentity, {2000, 5, 6}, {1023, 5, 6}},
      {"RGB12 x4", pf::RGB12, {4, 0, 0, 0, 4, 0, 0, 0, 4}, {2000, 1000, 1}, {4095, 4000, 4}},
      {"BGR12 red row", pf::BGR12, {0, 0, 2, 0, 1, 0, 0, 0, 1}, {7, 8, 9}, {7, 8, 14}},
      {"RGBa8 alpha", pf::RGBa8, {2, 0, 0, 0, 1, 0, 0, 0, 1}, {10, 20, 30, 77}, {20, 20, 30, 77}},
      {"BGRa8 alpha", pf::BGRa8, {2, 0, 0, 0, 1, 0, 0, 0, 1}, {10, 20, 30, 0}, {10, 20, 60, 0}},
      {"BGRa10 alpha", pf::BGRa10, {2, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 2, 3, 999}, {1, 2, 6, 999}},
      {"RGBa12 alpha", pf::RGBa12, {0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 2, 3, 4095}, {0, 0, 0, 4095}},
      {"RGB10p32 top bits", pf::RGB10p32, {2, 0, 0, 0, 1, 0, 0, 0, 9},
       {Packed(100, 200, 300, 3)}, {Packed(200, 200, 1023, 3)}},
      {"Mono8 takes the blue row", pf::Mono8, {1, 0, 0, 0, 1, 0, 0.2f, 0.3f, 0.1f}, {100}, {60}},
  };
  for (const PixelCase& c : cases) {
    SimpleColorCorrection_Inplace module(c.m.data());
    auto image = NewImage(c.format, 2, 1);
    PutUnits(*image, 0, c.in);
    PutUnits(*image, 1, c.in);
    module.Process(*image);
    EXPECT_EQ(GetUnits(*image, 0, c.out.size()), c.out) << c.what;
    EXPECT_EQ(GetUnits(*image, 1, c.out.size()), c.out) << c.what;
  }
}

TEST(ColorCorrectionPortable, FormatsWithoutColourAccessFailBeforeWriting) {
  SimpleColorCorrection_Inplace module(kIdentity.data());
  for (PixelFormatId f : {pf::BayerRG8, pf::Mono10, pf::BGR10p32, pf::BayerGB12}) {
    auto image = NewImage(f, 4, 2);
    std::memset(Data(*image), 0x11, image->ByteCount());
    const auto before = BytesOf(*image);
    auto e = pxtest::ExpectModuleError([&] { module.Process(*image); },
                                       ImgStatusCode::NotImplementedZorpu,
                                       "No rgb access for format: " + PixelFormatInfo_Name(f));
    EXPECT_TRUE(pxtest::StartsWith(e.Location(), "img::pixel_modifier::CorrectColor<" +
                                                     std::to_string(f) + ">::Process()@"));
    EXPECT_EQ(e.ModuleId(), 9000);
    EXPECT_EQ(BytesOf(*image), before);
  }
  auto empty = NewImage(pf::BayerRG8, 4, 2);
  empty->SetSize({0, 2});
  EXPECT_NO_THROW(module.Process(*empty));
}

TEST(ColorCorrectionPortable, NewFactorsReachTheExistingInstance) {
  SimpleColorCorrection_Inplace module(kIdentity.data());
  auto image = NewImage(pf::RGB8, 1, 1);
  PutUnits(*image, 0, {10, 20, 30});
  module.Process(*image);
  EXPECT_EQ(GetUnits(*image, 0, 3), (std::vector<uint32_t>{10, 20, 30}));
  Matrix swap = {0, 0, 1, 0, 1, 0, 1, 0, 0};
  module.SetParameters(swap.data());
  swap[0] = 7;  // the module took a copy
  const float* now = static_cast<const float*>(module.GetParameters());
  EXPECT_EQ(now[0], 0.0f);
  EXPECT_EQ(now[2], 1.0f);
  module.Process(*image);
  EXPECT_EQ(GetUnits(*image, 0, 3), (std::vector<uint32_t>{30, 20, 10}));
}

// Infinite factors make NaN from a zero sample; NaN gives 0 on both paths.
TEST(ColorCorrection, InfiniteAndNanFactorsGiveLimitedValues) {
  const float inf = std::numeric_limits<float>::infinity();
  const Matrix m = {inf, 0, 0, std::nanf(""), 0, 0, -inf, 0, 0};
  auto corrector = seams::MakeColorCorrector(Factory(), m.data());
  for (uint64_t size : {4u, 16u}) {  // portable, and the vector path where there is one
    auto image = NewImage(pf::RGB8, size, size);
    PutUnits(*image, 0, {0, 9, 9});
    PutUnits(*image, 1, {7, 9, 9});
    corrector->ProcessInPlace(*image);
    EXPECT_EQ(GetUnits(*image, 0, 3), (std::vector<uint32_t>{0, 0, 0})) << size;
    EXPECT_EQ(GetUnits(*image, 1, 3), (std::vector<uint32_t>{255, 0, 0})) << size;
  }
}

// ------------------------------------------------------------- vector path

// Pixel (x, y) with one random sample value in all three colours (alpha left alone).
void GreyPixel(IfcImage& image, uint64_t x, uint64_t y, std::mt19937& random) {
  const PixelFormatId f = image.PixelFormat();
  uint8_t* p = image.PixelPointer(x, y);
  if (f == pf::RGB10p32) {
    const uint32_t v = random() & 1023, word = Packed(v, v, v, random() & 3);
    std::memcpy(p, &word, 4);
    return;
  }
  const unsigned n = UnitBytes(f);
  const uint32_t v = random();
  for (unsigned k = 0; k < 3; ++k) std::memcpy(p + k * n, &v, n);
}

zorpu::CpuFeatures Flags(bool avx, bool avx2) {
  zorpu::CpuFeatures f;
  f.avx = avx;
  f.avx2 = avx2;
  return f;
}

bool LevelAllows(SimdLevel level) { return ActiveSimdLevel() >= level; }

struct KernelPair {
  const char* name;
  simd::ColorKernel kernel, twin;
  PixelFormatId format;
  SimdLevel level;
};
const KernelPair kKernels[] = {
    {"RGB8", simd::CorrectColor128_RGB8, simd::CorrectColor128_RGB8_Plain, pf::RGB8, SimdLevel::Avx},
    {"BGR8", simd::CorrectColor128_BGR8, simd::CorrectColor128_BGR8_Plain, pf::BGR8, SimdLevel::Avx},
    {"RGBa8", simd::CorrectColor128_RGBa8, simd::CorrectColor128_RGBa8_Plain, pf::RGBa8, SimdLevel::Avx},
    {"BGRa8", simd::CorrectColor128_BGRa8, simd::CorrectColor128_BGRa8_Plain, pf::BGRa8, SimdLevel::Avx},
    {"RGB10", simd::CorrectColor128_RGB10, simd::CorrectColor128_RGB10_Plain, pf::RGB10, SimdLevel::Avx},
    {"RGB12", simd::CorrectColor128_RGB12, simd::CorrectColor128_RGB12_Plain, pf::RGB12, SimdLevel::Avx},
    {"RGB10p32", simd::CorrectColor128_RGB10p32, simd::CorrectColor128_RGB10p32_Plain,
     pf::RGB10p32, SimdLevel::Avx},
    {"RGB8 256", simd::CorrectColor256_RGB8, simd::CorrectColor128_RGB8_Plain, pf::RGB8, SimdLevel::Avx2},
    {"BGR8 256", simd::CorrectColor256_BGR8, simd::CorrectColor128_BGR8_Plain, pf::BGR8, SimdLevel::Avx2},
    {"RGBa8 256", simd::CorrectColor256_RGBa8, simd::CorrectColor256_RGBa8_Plain, pf::RGBa8, SimdLevel::Avx2},
    {"BGRa8 256", simd::CorrectColor256_BGRa8, simd::CorrectColor256_BGRa8_Plain, pf::BGRa8, SimdLevel::Avx2},
    {"RGB10p32 256", simd::CorrectColor256_RGB10p32, simd::CorrectColor256_RGB10p32_Plain,
     pf::RGB10p32, SimdLevel::Avx2},
    {"RGB8 512", simd::CorrectColor512_RGB8, simd::CorrectColor128_RGB8_Plain, pf::RGB8, SimdLevel::Avx512},
    {"BGR8 512", simd::CorrectColor512_BGR8, simd::CorrectColor128_BGR8_Plain, pf::BGR8, SimdLevel::Avx512},
    {"RGBa8 512", simd::CorrectColor512_RGBa8, simd::CorrectColor256_RGBa8_Plain, pf::RGBa8, SimdLevel::Avx512},
    {"BGRa8 512", simd::CorrectColor512_BGRa8, simd::CorrectColor256_BGRa8_Plain, pf::BGRa8, SimdLevel::Avx512},
    {"RGB10p32 512", simd::CorrectColor512_RGB10p32, simd::CorrectColor256_RGB10p32_Plain, pf::RGB10p32,
     SimdLevel::Avx512},
};

// Runs a kernel over a copy of the image's bytes, into separate memory or in place.
std::vector<uint8_t> RunKernel(simd::ColorKernel k, const std::vector<uint8_t>& in, int32_t w,
                               int32_t h, const Matrix& m, bool inPlace) {
  std::vector<uint8_t> src = in, dst(in.size(), 0xA5);
  EXPECT_TRUE(k(inPlace ? src.data() : dst.data(), src.data(), w, h, m.data()));
  return inPlace ? src : dst;
}

TEST(ColorCorrectionOptimized, EveryKernelEqualsItsPlainTwin) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> factor(-1.5f, 2.5f);
  int compared = 0;
  std::vector<int32_t> widths{64, 66, 130, 131, 134, 197};
  for (int32_t w = 16; w <= 40; ++w) widths.push_back(w);
  for (const KernelPair& k : kKernels) {
    if (!LevelAllows(k.level)) continue;
    for (int32_t w : widths) {
      const int32_t h = 16 + w % 3;
      auto image = NewImage(k.format, w, h);
      // 16-bit samples as they stand, above the depth too; every other row grey.
      for (uint64_t i = 0; i < image->ByteCount(); ++i) Data(*image)[i] = uint8_t(random());
      for (int32_t y = 0; y < h; y += 2)
        for (int32_t x = 0; x < w; ++x) GreyPixel(*image, x, y, random);
      const auto in = BytesOf(*image);
      Matrix m;
      for (auto& f : m) f = factor(random);
      if (w % 4 == 0) m = {0.5f, 0, 0, 0, 1.5f, 0, 0, 0, 2.5f};  // exact halves
      if (w % 4 == 2) {
        // Sums past every limit, infinite and not a number.
        const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
        m = w % 8 == 2 ? Matrix{1e12f, -3.0f, 0.5f, nan, 1.0f, 1.0f, -inf, inf, 2.0f}
                       : Matrix{-1e12f, 1.0f, 1.0f, 3e9f, -1.0f, 0.0f, inf, 0.0f, 0.0f};
      }
      if (w % 4 == 3) {
        // Finite sums past the 32-bit integers (each must still give 255 or 0), and sums
        // just inside a quarter of them.
        m = w % 8 == 3 ? Matrix{9e6f, 0.25f, 0.0f, -9e6f, 1.0f, 0.0f, 0.0f, 1.0f, 8.5e6f}
                       : Matrix{4.2e6f, -4.2e6f, 1.0f, 1.0f, 4.2e6f, 0.0f, 0.5f, 0.5f, -4.2e6f};
      }
      if (w % 4 == 1) {
        // Large terms that cancel on grey pixels: the order of the sums shows.
        std::uniform_real_distribution<float> large(1000.0f, 20000.0f);
        for (int r = 0; r < 3; ++r) {
          const float big = large(random);
          m[3 * r + r] = big;
          m[3 * r + (r + 1) % 3] = -big;
          m[3 * r + (r + 2) % 3] = factor(random);
        }
      }
      for (bool inPlace : {false, true}) {
        EXPECT_EQ(RunKernel(k.kernel, in, w, h, m, inPlace), RunKernel(k.twin, in, w, h, m, inPlace))
            << k.name << " width " << w << (inPlace ? " in place" : "");
        ++compared;
      }
    }
  }
  if (compared == 0) GTEST_SKIP() << "no vector level on this processor or under this override";
}

// The three-byte kernels step over a row's own bytes only, so they take any size: odd
// widths 1 to 67 and heights 1 to 9 against the plain twin, apart and in place.
TEST(ColorCorrectionOptimized, ThreeByteKernelsEqualThePlainTwinOverOddSizes) {
  std::mt19937 random(13);
  std::uniform_real_distribution<float> factor(-1.5f, 2.5f);
  int compared = 0;
  for (const KernelPair& k : kKernels) {
    if (!LevelAllows(k.level) || (k.format != pf::RGB8 && k.format != pf::BGR8)) continue;
    for (int32_t h = 1; h <= 9; ++h)
      for (int32_t w = 1; w <= 67; w += 2) {
        std::vector<uint8_t> in(size_t(3 * w * h));
        for (auto& v : in) v = uint8_t(random());
        Matrix m;
        for (auto& f : m) f = factor(random);
        if (w % 4 == 1) m = {0.5f, 0, 0, 0, 1.5f, 0, 0, 0, 2.5f};  // exact halves
        for (bool inPlace : {false, true}) {
          ASSERT_EQ(RunKernel(k.kernel, in, w, h, m, inPlace), RunKernel(k.twin, in, w, h, m, inPlace))
              << k.name << " " << w << "x" << h << (inPlace ? " in place" : "");
          ++compared;
        }
      }
  }
  if (compared == 0) GTEST_SKIP() << "no vector level on this processor or under this override";
}

// The worked examples hold for each kernel and for its plain twin.
TEST(ColorCorrectionOptimized, RoundingOrderAndLayoutsOfTheKernels) {
  const PixelCase cases[] = {
      {"ties to even 1", pf::RGB8, {0.5f, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 2, 3}, {0, 2, 3}},
      {"ties to even 3", pf::RGB8, {0.5f, 0, 0, 0, 1, 0, 0, 0, 1}, {3, 2, 3}, {2, 2, 3}},
      {"ties to even 5", pf::RGB8, {0.5f, 0, 0, 0, 1, 0, 0, 0, 1}, {5, 2, 3}, {2, 2, 3}},
      {"RGB8 red x2", pf::RGB8, {2, 0, 0, 0, 1, 0, 0, 0, 1}, {10, 20, 30}, {20, 20, 30}},
      {"BGR8 red x2", pf::BGR8, {2, 0, 0, 0, 1, 0, 0, 0, 1}, {10, 20, 30}, {10, 20, 60}},
      {"RGBa8 alpha 0", pf::RGBa8, {2, 0, 0, 0, 1, 0, 0, 0, 1}, {10, 20, 30, 0}, {20, 20, 30, 0}},
      {"RGBa8 alpha 17", pf::RGBa8, {-1, 0, 0, 0, 9, 0, 0, 0, 1}, {10, 20, 30, 17}, {0, 180, 30, 17}},
      {"BGRa8 alpha 255", pf::BGRa8, {2, 0, 0, 0, 1, 0, 0, 0, 1}, {10, 20, 30, 255}, {10, 20, 60, 255}},
      {"RGB10 words as they stand", pf::RGB10, kIdentity, {2000, 1023, 0}, {1023, 1023, 0}},
      {"RGB12 limits", pf::RGB12, {-1, 0, 0, 0, 3, 0, 0, 0, 1}, {5, 2000, 7}, {0, 4095, 7}},
      {"RGB10p32 top bits", pf::RGB10p32, {2, 0, 0, 0, 1, 0, 0, 0, 9},
       {Packed(100, 200, 300, 3)}, {Packed(200, 200, 1023)}},
  };
  for (const KernelPair& k : kKernels)
    for (const PixelCase& c : cases) {
      if (c.format != k.format) continue;
      for (bool vector : {false, true}) {
        if (vector && !LevelAllows(k.level)) continue;
        auto image = NewImage(c.format, 19, 16);  // vector steps and a row end
        for (uint64_t x = 0; x < 19; ++x) PutUnits(*image, x, c.in);
        (vector ? k.kernel : k.twin)(Data(*image), Data(*image), 19, 16, c.m.data());
        for (uint64_t x : {0u, 4u, 17u, 18u})
          EXPECT_EQ(GetUnits(*image, x, c.out.size()), c.out)
              << k.name << (vector ? "" : " plain") << ": " << c.what << " at " << x;
      }
    }
}

TEST(ColorCorrectionOptimized, SeventeenWideRgb8IsThePixelFormula) {
  if (!LevelAllows(SimdLevel::Avx)) GTEST_SKIP() << "no AVX";
  std::mt19937 random(2);
  const Matrix m = {0.3f, 0.59f, 0.11f, -0.25f, 1.5f, 0.125f, 0.7f, -0.2f, 0.9f};
  auto image = NewImage(pf::RGB8, 17, 16);
  for (uint64_t i = 0; i < image->ByteCount(); ++i) Data(*image)[i] = uint8_t(random());
  const auto in = BytesOf(*image);
  ColorCorrectionOptimized optimized(m.data());
  ASSERT_TRUE(optimized.TryProcess(*image, *image));
  for (size_t i = 0; i < in.size(); i += 3)
    for (int k = 0; k < 3; ++k) {
      const float a = m[3 * k] * float(in[i]), b = m[3 * k + 1] * float(in[i + 1]),
                  c = m[3 * k + 2] * float(in[i + 2]);
      const float sum = (a + b) + c;
      const float rounded = std::nearbyint(std::fmin(std::fmax(sum, 0.0f), 255.0f));
      ASSERT_EQ(Data(*image)[i + k], uint8_t(rounded)) << "pixel " << i / 3 << " channel " << k;
    }
}

TEST(ColorCorrectionOptimized, FlagsChooseTheKernel) {
  const Matrix m = kIdentity;
  ColorCorrectionOptimized none(m.data(), Flags(false, false));
  for (PixelFormatId f : kTemplateFormats) EXPECT_FALSE(none.IsPixelFormatSupported(f)) << f;
  if (!LevelAllows(SimdLevel::Avx)) GTEST_SKIP() << "no AVX";
  ColorCorrectionOptimized avx(m.data(), Flags(true, false));
  EXPECT_EQ(avx.Choose(pf::RGBa8), simd::CorrectColor128_RGBa8);
  EXPECT_EQ(avx.Choose(pf::RGB10p32), simd::CorrectColor128_RGB10p32);
  EXPECT_EQ(avx.Choose(pf::RGB8), simd::CorrectColor128_RGB8);
  EXPECT_EQ(avx.Choose(pf::RGB12), simd::CorrectColor128_RGB12);
  for (PixelFormatId f : {pf::BGR10, pf::BGR12, pf::RGBa12, pf::BGRa10, pf::BGR10p32, pf::Mono8,
                          pf::BayerRG8, PixelFormatId(0)})
    EXPECT_FALSE(avx.IsPixelFormatSupported(f)) << f;
  if (!LevelAllows(SimdLevel::Avx2)) return;
  ColorCorrectionOptimized both(m.data(), Flags(true, true));
  EXPECT_EQ(both.Choose(pf::RGBa8), simd::CorrectColor256_RGBa8);
  EXPECT_EQ(both.Choose(pf::BGRa8), simd::CorrectColor256_BGRa8);
  EXPECT_EQ(both.Choose(pf::RGB10p32), simd::CorrectColor256_RGB10p32);
  EXPECT_EQ(both.Choose(pf::BGR8), simd::CorrectColor256_BGR8);
  EXPECT_EQ(both.Choose(pf::RGB8), simd::CorrectColor256_RGB8);
  // AVX-512 only with AVX2 among the flags and the level allowing it.
  EXPECT_EQ(ColorCorrectionOptimized(m.data(), Flags(true, false), true).Choose(pf::RGB8), simd::CorrectColor128_RGB8);
  if (!LevelAllows(SimdLevel::Avx512)) return;
  ColorCorrectionOptimized widest(m.data(), Flags(true, true), true);
  EXPECT_EQ(widest.Choose(pf::RGB8), simd::CorrectColor512_RGB8);
  EXPECT_EQ(widest.Choose(pf::BGR8), simd::CorrectColor512_BGR8);
  EXPECT_EQ(widest.Choose(pf::RGBa8), simd::CorrectColor512_RGBa8);
  EXPECT_EQ(widest.Choose(pf::BGRa8), simd::CorrectColor512_BGRa8);
  EXPECT_EQ(widest.Choose(pf::RGB10p32), simd::CorrectColor512_RGB10p32);
  EXPECT_EQ(widest.Choose(pf::RGB12), simd::CorrectColor128_RGB12);
  EXPECT_EQ(ColorCorrectionOptimized(m.data()).Choose(pf::RGB8), simd::CorrectColor512_RGB8);
}

TEST(ColorCorrectionOptimized, DeclinedImagesAreNotTouched) {
  const Matrix m = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  ColorCorrectionOptimized optimized(m.data());
  auto check = [&](IfcImage& in, IfcImage& out, const char* what) {
    std::memset(Data(out), 0x5A, out.ByteCount());
    EXPECT_FALSE(optimized.TryProcess(in, out)) << what;
    for (uint64_t i = 0; i < out.ByteCount(); ++i) ASSERT_EQ(Data(out)[i], 0x5A) << what;
  };
  auto narrow = NewImage(pf::RGB8, 15, 100), low = NewImage(pf::RGB8, 100, 15);
  check(*narrow, *narrow, "15x100");
  check(*low, *low, "100x15");
  auto a = NewImage(pf::RGBa8, 32, 32), b = NewImage(pf::BGRa8, 32, 32), c = NewImage(pf::RGBa8, 32, 31);
  check(*a, *b, "formats differ");
  check(*a, *c, "sizes differ");
  for (PixelFormatId f : {pf::BGR10, pf::RGBa12}) {
    auto image = NewImage(f, 32, 32);
    check(*image, *image, "never taken");
  }
  // A region would be corrected over its whole buffer.
  auto whole = NewImage(pf::RGBa8, 40, 40);
  auto region = whole->Region({2, 2}, {32, 32});
  std::memset(Data(*whole), 0x5A, whole->ByteCount());
  EXPECT_FALSE(optimized.TryProcess(*region, *region));
  EXPECT_EQ(Data(*whole)[0], 0x5A);
  // 2^31 bytes: the kernels' 32-bit counts would wrap. The buffer only claims the size.
  auto buffer = buffer::VectorImageBufferFactory::Instance()->CreateBuffer(pf::RGBa8, {32, 32});
  buffer->SetSize({32768, 16384});
  auto huge = buffer->CreateImage();
  EXPECT_EQ(huge->ByteCount(), uint64_t(1) << 31);
  EXPECT_FALSE(optimized.TryProcess(*huge, *huge));
}

// ------------------------------------------------------------- the corrector

TEST(ColorCorrector, SupportsTheThirteenColourFormats) {
  auto corrector = seams::MakeColorCorrector(Factory(), kIdentity.data());
  for (PixelFormatId f : kTemplateFormats) {
    const bool expected = std::find(kCorrected.begin(), kCorrected.end(), f) != kCorrected.end();
    EXPECT_EQ(corrector->IsPixelFormatSupported(f), expected) << PixelFormatInfo_Name(f);
  }
  pxtest::ExpectModuleError([&] { corrector->IsPixelFormatSupported(0x12345); },
                            ImgStatusCode::InvalidParameterZorpu,
                            "Unknown formatId: " + pxcore::internal::FormatIdText(0x12345));
}

TEST(ColorCorrector, CopyAndInPlaceWithTheCurrentFactors) {
  const Matrix half = {0.5f, 0, 0, 0, 1, 0, 0, 0, 1};
  auto corrector = seams::MakeColorCorrector(Factory(), kIdentity.data());
  float read[9];
  corrector->CopyColorCorrectionFactors(read);
  EXPECT_TRUE(std::equal(read, read + 9, kIdentity.begin()));
  corrector->SetColorCorrectionFactors(half.data());
  EXPECT_TRUE(std::equal(half.begin(), half.end(), corrector->GetColorCorrectionFactors()));

  // Small images take the portable path (halves up); from 16x16 the vector path, where
  // the processor has one (ties to even).
  const uint32_t vectorResult = LevelAllows(SimdLevel::Avx) ? 0 : 1;
  for (uint64_t size : {4u, 16u}) {
    auto in = NewImage(pf::RGB8, size, size);
    for (uint64_t x = 0; x < size; ++x) PutUnits(*in, x, {1, 2, 3});
    auto out = corrector->Process(*in);
    EXPECT_EQ(out->PixelFormat(), pf::RGB8);
    EXPECT_EQ(out->Width(), size);
    EXPECT_EQ(out->Height(), size);
    EXPECT_EQ(out->Format().positionX, 0u);
    EXPECT_EQ(GetUnits(*out, 1, 3), (std::vector<uint32_t>{size == 4 ? 1 : vectorResult, 2, 3}));
    EXPECT_EQ(GetUnits(*in, 1, 3), (std::vector<uint32_t>{1, 2, 3}));  // the input is kept
    corrector->ProcessInPlace(*in);
    EXPECT_EQ(BytesOf(*in), BytesOf(*out));
  }
  auto bayer = NewImage(pf::BayerRG8, 4, 4);
  pxtest::ExpectModuleError([&] { corrector->Process(*bayer); }, ImgStatusCode::NotImplementedZorpu,
                            "No rgb access for format: BayerRG8");
}

// Setters racing corrections on one corrector: each image shows one matrix or the
// other, on both paths, and a read-out is always one whole matrix.
TEST(BasicModulesThreads, ColourFactorsNeverChangeUnderARunningImage) {
  const Matrix twice = {2, 0, 0, 0, 2, 0, 0, 0, 2};
  auto corrector = seams::MakeColorCorrector(Factory(), kIdentity.data());
  std::atomic<int> torn{0};
  auto uniform = [](const IfcImage& image) {
    const auto bytes = BytesOf(image);
    for (size_t i = 3; i < bytes.size(); ++i)
      if (bytes[i] != bytes[i % 3]) return false;
    return true;
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        if (t % 2 == 0) {
          corrector->SetColorCorrectionFactors(i % 2 ? twice.data() : kIdentity.data());
          float read[9];
          corrector->CopyColorCorrectionFactors(read);
          torn += !(read[0] == read[4] && read[4] == read[8] && read[1] == 0.0f);
        } else {
          for (uint64_t size : {4u, 48u}) {
            auto in = NewImage(pf::RGB8, size, size);
            for (uint64_t y = 0; y < size; ++y)
              for (uint64_t x = 0; x < size; ++x) std::memcpy(in->PixelPointer(x, y), "\x0a\x14\x1e", 3);
            torn += !uniform(*corrector->Process(*in));
            corrector->ProcessInPlace(*in);
            torn += !uniform(*in);
          }
        }
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(torn, 0);
}

}  // namespace
