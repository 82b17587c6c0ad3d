// Bayer demosaicing: the worked cases of the three families, every pair against a plain
// reference written from the formulas, and the factories and wrappers.
#include "processing/bayer_demosaic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "conversion_support.h"
#include "core/format_dispatch.h"
#include "forwarding_image.h"

namespace {

using namespace img;
using namespace img::processing;
using namespace pxtest;
using pxcore::internal::ImgStatusCode;
using Rgb = std::array<uint32_t, 3>;

// ---- a reference straight from the formulas ----

struct Mosaic {
  uint64_t w, h;
  std::vector<uint32_t> v;
  const char* pattern;  // colours of (0,0), (1,0), (0,1), (1,1)
  int32_t max;

  uint32_t At(uint64_t x, uint64_t y) const { return v[y * w + x]; }
  char Colour(uint64_t x, uint64_t y) const { return pattern[(x & 1) + 2 * (y & 1)]; }
  bool RedRow(uint64_t y) const { return Colour(0, y) == 'R' || Colour(1, y) == 'R'; }
};

const char* PatternOf(PixelFormatId bayer) {
  switch (PixelFormatInfo_Class(bayer)) {
    case PixelFormatClass::BayerGR:
      return "GRBG";
    case PixelFormatClass::BayerRG:
      return "RGGB";
    case PixelFormatClass::BayerGB:
      return "GBRG";
    default:
      return "BGGR";
  }
}

Rgb Bilinear(const Mosaic& m, uint64_t x, uint64_t y) {
  const uint32_t c = m.At(x, y);
  const uint32_t cross = (m.At(x - 1, y) + m.At(x + 1, y) + m.At(x, y - 1) + m.At(x, y + 1)) >> 2;
  const uint32_t diag =
      (m.At(x - 1, y - 1) + m.At(x + 1, y - 1) + m.At(x - 1, y + 1) + m.At(x + 1, y + 1)) >> 2;
  const uint32_t horz = (m.At(x - 1, y) + m.At(x + 1, y)) >> 1;
  const uint32_t vert = (m.At(x, y - 1) + m.At(x, y + 1)) >> 1;
  switch (m.Colour(x, y)) {
    case 'R':
      return {c, cross, diag};
    case 'B':
      return {diag, cross, c};
    default:
      return m.RedRow(y) ? Rgb{horz, c, vert} : Rgb{vert, c, horz};
  }
}

Rgb Malvar(const Mosaic& m, uint64_t x, uint64_t y) {
  auto s = [&](int dx, int dy) { return int32_t(m.At(x + dx, y + dy)); };
  const int32_t c = s(0, 0), corners = s(-1, -1) + s(1, -1) + s(-1, 1) + s(1, 1);
  auto clamp = [&](int32_t v) { return uint32_t(std::clamp(v, 0, m.max)); };
  const uint32_t green = clamp((4 * c + 2 * (s(0, -1) + s(0, 1) + s(-1, 0) + s(1, 0)) -
                                (s(0, -2) + s(0, 2) + s(-2, 0) + s(2, 0))) /
                               8);
  const uint32_t horz = clamp((10 * c + 8 * (s(-1, 0) + s(1, 0)) - 2 * (s(-2, 0) + s(2, 0)) -
                               2 * corners + (s(0, -2) + s(0, 2))) /
                              16);
  const uint32_t vert = clamp((10 * c + 8 * (s(0, -1) + s(0, 1)) - 2 * (s(0, -2) + s(0, 2)) -
                               2 * corners + (s(-2, 0) + s(2, 0))) /
                              16);
  const uint32_t diag =
      clamp((12 * c + 4 * corners - 3 * (s(0, -2) + s(0, 2) + s(-2, 0) + s(2, 0))) / 16);
  switch (m.Colour(x, y)) {
    case 'R':
      return {uint32_t(c), green, diag};
    case 'B':
      return {diag, green, uint32_t(c)};
    default:
      return m.RedRow(y) ? Rgb{horz, uint32_t(c), vert} : Rgb{vert, uint32_t(c), horz};
  }
}

void Replicate(std::vector<Rgb>& o, uint64_t w, uint64_t h) {
  if (h >= 2)
    for (uint64_t x = 0; x < w; ++x) {
      o[(h - 1) * w + x] = o[(h - 2) * w + x];
      o[x] = o[w + x];
    }
  if (w >= 2)
    for (uint64_t y = 0; y < h; ++y) {
      o[y * w] = o[y * w + 1];
      o[y * w + w - 1] = o[y * w + w - 2];
    }
}

std::vector<Rgb> OwnSamples(const Mosaic& m) {
  std::vector<Rgb> o;
  for (uint32_t v : m.v) o.push_back({v, v, v});
  return o;
}

std::vector<Rgb> Reference3x3(const Mosaic& m) {
  const uint64_t w = m.w, h = m.h;
  if (h <= 1 || (h == 2 && w == 1) || (h >= 3 && w < 3)) return OwnSamples(m);
  std::vector<Rgb> o(w * h, Rgb{0xDEAD, 0xDEAD, 0xDEAD});
  if (h == 2) {
    for (uint64_t x = 1; x < w; ++x) {
      Rgb p{0, 0, 0};
      for (uint64_t y = 0; y < 2; ++y)
        for (uint64_t cx = x - 1; cx <= x; ++cx) {
          const char colour = m.Colour(cx, y);
          if (colour == 'R')
            p[0] = m.At(cx, y);
          else if (colour == 'B')
            p[2] = m.At(cx, y);
          else
            p[1] += m.At(cx, y);
        }
      p[1] >>= 1;
      o[x] = p;
    }
  } else {
    for (uint64_t y = 1; y + 1 < h; ++y)
      for (uint64_t x = 1; x + 1 < w; ++x) o[y * w + x] = Bilinear(m, x, y);
  }
  Replicate(o, w, h);
  return o;
}

std::vector<Rgb> Reference5x5(const Mosaic& m) {
  const uint64_t w = m.w, h = m.h;
  if (h < 5) return Reference3x3(m);
  if (w < 3) return OwnSamples(m);
  std::vector<Rgb> o(w * h, Rgb{0xDEAD, 0xDEAD, 0xDEAD});
  for (uint64_t y = 1; y + 1 < h; ++y)
    for (uint64_t x = 1; x + 1 < w; ++x) {
      const bool inner = x >= 2 && x + 2 < w && y >= 2 && y + 2 < h;
      o[y * w + x] = inner ? Malvar(m, x, y) : Bilinear(m, x, y);
    }
  Replicate(o, w, h);
  return o;
}

std::vector<uint32_t> ReferenceMono(const Mosaic& m) {
  const uint64_t w = m.w, h = m.h;
  if (w < 2 || h < 2) return m.v;
  std::vector<uint32_t> o(w * h);
  for (uint64_t y = 0; y + 1 < h; ++y)
    for (uint64_t x = 0; x + 1 < w; ++x) {
      uint32_t r = 0, g = 0, b = 0;
      for (uint64_t dy = 0; dy < 2; ++dy)
        for (uint64_t dx = 0; dx < 2; ++dx) {
          const char colour = m.Colour(x + dx, y + dy);
          const uint32_t v = m.At(x + dx, y + dy);
          if (colour == 'R')
            r = v;
          else if (colour == 'B')
            b = v;
          else
            g += v;
        }
      o[y * w + x] = std::min((299 * r + 293 * g + 114 * b) / 999, uint32_t(m.max));
    }
  for (uint64_t x = 0; x < w; ++x) o[(h - 1) * w + x] = o[(h - 2) * w + x];
  for (uint64_t y = 0; y < h; ++y) o[y * w + w - 1] = o[y * w + w - 2];
  return o;
}

// ---- running the modules ----

std::unique_ptr<IfcImage> MosaicImage(PixelFormatId format, const Mosaic& m) {
  auto image = NewImage(format, {m.w, m.h});
  for (uint64_t y = 0; y < m.h; ++y)
    for (uint64_t x = 0; x < m.w; ++x) {
      const uint16_t v = uint16_t(m.At(x, y));
      std::memcpy(image->PixelPointer(x, y), &v, image->BytesPerPixel());
    }
  return image;
}

// Every output pixel as (R, G, B); alpha checked on the way.
std::vector<Rgb> ColourPixels(const IfcImage& out) {
  const PixelFormatId f = out.PixelFormat();
  const bool bgr = PixelFormatInfo_Class(f) == PixelFormatClass::BGR ||
                   PixelFormatInfo_Class(f) == PixelFormatClass::BGRa;
  const uint32_t components = PixelFormatInfo_PixelComponents(f);
  std::vector<Rgb> pixels;
  for (uint64_t y = 0; y < out.Height(); ++y)
    for (uint64_t x = 0; x < out.Width(); ++x) {
      const uint8_t* p = out.PixelPointer(x, y);
      uint32_t c[4] = {};
      if (f == pf::RGB10p32) {
        uint32_t word;
        std::memcpy(&word, p, 4);
        EXPECT_EQ(word >> 30, 0u);
        c[0] = word & 0x3FF, c[1] = word >> 10 & 0x3FF, c[2] = word >> 20 & 0x3FF;
      } else {
        for (uint32_t k = 0; k < components; ++k) {
          if (PixelFormatInfo_ComponentStorageBits(f) == 8)
            c[k] = p[k];
          else
            c[k] = uint32_t(p[2 * k] | p[2 * k + 1] << 8);
        }
        if (components == 4) {
          EXPECT_EQ(c[3], PixelFormatInfo_ComponentMaxValue(f));
        }
      }
      pixels.push_back(bgr ? Rgb{c[2], c[1], c[0]} : Rgb{c[0], c[1], c[2]});
    }
  return pixels;
}

std::vector<Rgb> Demosaic(IfcConversionProcessingModule& module, PixelFormatId in,
                          PixelFormatId out, const Mosaic& m) {
  auto input = MosaicImage(in, m);
  auto output = NewImage(out, {m.w, m.h});
  std::memset(output->PixelPointer(0, 0), 0xA5, output->ByteCount());  // what a pooled buffer held
  module.Process(*input, *output);
  return ColourPixels(*output);
}

// The module's mono output of the mosaic, one value a pixel.
std::vector<uint32_t> MonoPixels(IfcConversionProcessingModule& module, PixelFormatId in, PixelFormatId out,
                                 const Mosaic& m) {
  auto input = MosaicImage(in, m);
  auto output = NewImage(out, {m.w, m.h});
  std::memset(output->PixelPointer(0, 0), 0xA5, output->ByteCount());  // what a pooled buffer held
  module.Process(*input, *output);
  std::vector<uint32_t> got;
  for (uint64_t y = 0; y < m.h; ++y)
    for (uint64_t x = 0; x < m.w; ++x) {
      uint16_t v = 0;
      std::memcpy(&v, output->PixelPointer(x, y), output->BytesPerPixel());
      got.push_back(v);
    }
  return got;
}

Mosaic Samples(PixelFormatId bayer, uint64_t w, uint64_t h, std::vector<uint32_t> v) {
  return {w, h, std::move(v), PatternOf(bayer), int32_t(PixelFormatInfo_ComponentMaxValue(bayer))};
}

const std::vector<uint32_t> kThreeByThree{1, 2, 4, 8, 16, 32, 64, 128, 255};

TEST(Demosaic3x3, WorkedCases) {
  auto rgb = MakeFormatClass_Bayer2Color<TBayerToColor3x3Simple>(pf::BayerRG8, pf::RGB8);
  EXPECT_EQ(Demosaic(*rgb, pf::BayerRG8, pf::RGB8, Samples(pf::BayerRG8, 3, 3, kThreeByThree)),
            std::vector<Rgb>(9, Rgb{81, 42, 16}));
  auto bgra = MakeFormatClass_Bayer2Color<TBayerToColor3x3Simple>(pf::BayerGR8, pf::BGRa8);
  EXPECT_EQ(Demosaic(*bgra, pf::BayerGR8, pf::BGRa8, Samples(pf::BayerGR8, 3, 3, kThreeByThree)),
            std::vector<Rgb>(9, Rgb{65, 16, 20}));
  auto packed = MakeFormatClass_Bayer2Color<TBayerToColor3x3Simple>(pf::BayerGR10, pf::RGB10p32);
  auto in = MosaicImage(pf::BayerGR10, Samples(pf::BayerGR10, 3, 3, kThreeByThree));
  auto out = NewImage(pf::RGB10p32, {3, 3});
  std::memset(out->PixelPointer(0, 0), 0xFF, out->ByteCount());
  packed->Process(*in, *out);
  EXPECT_EQ(Read<uint32_t>(*out, 9), std::vector<uint32_t>(9, 65u | 16u << 10 | 20u << 20));
  // 2x2: four equal pixels, G the truncated mean of the cell's two greens.
  EXPECT_EQ(Demosaic(*rgb, pf::BayerRG8, pf::RGB8, Samples(pf::BayerRG8, 2, 2, {10, 3, 4, 20})),
            std::vector<Rgb>(4, Rgb{10, 3, 20}));
}

// 16-bit samples are what the image holds, even beyond the format's depth: sums of four
// close to 16 bits (samples up to 0x3FFF) and rows with samples of 15 and 16 bits (the first,
// a middle and the last row, at the first, a middle and the last column) give the formulas'
// values in every 16-bit pair.
TEST(Demosaic3x3, SixteenBitSamplesBeyondTheDepthKeepTheirSums) {
  std::mt19937 random(29);
  const uint64_t w = 45, h = 9;
  int pairs = 0;
  for (PixelFormatId in : kImageFormats)
    for (PixelFormatId out : kImageFormats) {
      if (!Bayer2ColorImplementedPairs::Supports(in, out) ||
          PixelFormatInfo_ComponentStorageBits(in) != 16 || out == pf::RGB10p32)
        continue;
      std::vector<uint32_t> v(w * h);
      for (auto& s : v) s = random() % 3 == 0 ? 0x3FFF : random() & 0x3FFF;
      for (uint64_t y : {uint64_t(0), h / 2, h - 1})
        for (uint64_t x : {uint64_t(0), w / 2, w - 1}) v[y * w + x] = random() % 2 ? 0x4000 : 0xFFFF;
      const Mosaic m{w, h, v, PatternOf(in), int32_t(PixelFormatInfo_ComponentMaxValue(in))};
      auto module = MakeFormatClass_Bayer2Color<TBayerToColor3x3Simple>(in, out);
      ASSERT_EQ(Demosaic(*module, in, out, m), Reference3x3(m))
          << PixelFormatInfo_Name(in) << "->" << PixelFormatInfo_Name(out);
      ++pairs;
    }
  EXPECT_GT(pairs, 0);
}

TEST(Demosaic3x3, RegionIsAnchoredAtItsOwnFirstPixel) {
  auto rgb = MakeFormatClass_Bayer2Color<TBayerToColor3x3Simple>(pf::BayerRG8, pf::RGB8);
  auto whole = NewImage(pf::BayerRG8, {5, 5});
  for (uint64_t y = 0; y < 5; ++y)
    for (uint64_t x = 0; x < 5; ++x) *whole->PixelPointer(x, y) = uint8_t(y * 40 + x * 7);
  auto region = whole->Region({1, 1}, {3, 3});
  std::vector<uint32_t> samples;
  for (uint64_t y = 1; y < 4; ++y)
    for (uint64_t x = 1; x < 4; ++x) samples.push_back(*whole->PixelPointer(x, y));
  auto out = NewImage(pf::RGB8, {3, 3});
  rgb->Process(*region, *out);
  EXPECT_EQ(ColourPixels(*out), Reference3x3(Samples(pf::BayerRG8, 3, 3, samples)));
}

// An image whose row y lies at row (y * 5) % h of another image's memory: rows at no fixed
// distance, reached only through the image interface.
class ScatteredRows final : public ForwardingImage {
 public:
  using ForwardingImage::ForwardingImage;
  const uint8_t* PixelPointer(uint64_t x, uint64_t y) const override { return inner->PixelPointer(x, Row(y)); }
  uint8_t* PixelPointer(uint64_t x, uint64_t y) override { return inner->PixelPointer(x, Row(y)); }

 private:
  uint64_t Row(uint64_t y) const { return y * 5 % inner->Height(); }
};

// The 3x3 frame wherever the rows lie: regions of wider buffers (input, output or both)
// and images whose rows are scattered, every pattern, with and without alpha, both depths.
TEST(Demosaic3x3, RowsAnywhereInMemoryGiveTheReference) {
  std::mt19937 random(11);
  for (const auto& [in, out] : {std::pair{pf::BayerGR8, pf::RGB8}, std::pair{pf::BayerRG8, pf::BGRa8},
                               std::pair{pf::BayerGB8, pf::BGR8}, std::pair{pf::BayerBG8, pf::RGBa8},
                               std::pair{pf::BayerBG8, pf::RGB8}, std::pair{pf::BayerGB12, pf::RGB12},
                               std::pair{pf::BayerBG10, pf::RGB10p32}})
    for (const Size size : {Size{37, 7}, Size{66, 9}, Size{3, 3}}) {
      const uint32_t max = PixelFormatInfo_ComponentMaxValue(in);
      std::vector<uint32_t> v(size.width * size.height);
      for (auto& s : v) s = random() % (max + 1);
      const Mosaic m = Samples(in, size.width, size.height, v);
      const auto expected = Reference3x3(m);
      auto module = MakeFormatClass_Bayer2Color<TBayerToColor3x3Simple>(in, out);
      const std::string pair = PixelFormatInfo_Name(in) + "->" + PixelFormatInfo_Name(out) + " " +
                               std::to_string(size.width) + "x" + std::to_string(size.height);

      // Regions at (3, 2) of buffers five pixels wider and three rows higher.
      auto wideIn = NewImage(in, {size.width + 5, size.height + 3});
      auto wideOut = NewImage(out, {size.width + 5, size.height + 3});
      std::memset(wideIn->PixelPointer(0, 0), 0x5A, wideIn->ByteCount());
      std::memset(wideOut->PixelPointer(0, 0), 0xA5, wideOut->ByteCount());
      auto regionIn = wideIn->Region({3, 2}, size);
      auto regionOut = wideOut->Region({3, 2}, size);
      auto whole = MosaicImage(in, m);
      for (uint64_t y = 0; y < size.height; ++y)
        std::memcpy(regionIn->PixelPointer(0, y), whole->PixelPointer(0, y), whole->LineByteCount());
      module->Process(*regionIn, *regionOut);
      EXPECT_EQ(ColourPixels(*regionOut), expected) << "regions " << pair;
      auto packedOut = NewImage(out, size);
      module->Process(*regionIn, *packedOut);
      EXPECT_EQ(ColourPixels(*packedOut), expected) << "region in " << pair;
      std::memset(wideOut->PixelPointer(0, 0), 0xA5, wideOut->ByteCount());
      module->Process(*whole, *regionOut);
      EXPECT_EQ(ColourPixels(*regionOut), expected) << "region out " << pair;

      // Scattered rows: the mosaic written through the interface, converted into another.
      ScatteredRows scatteredIn(NewImage(in, size)), scatteredOut(NewImage(out, size));
      for (uint64_t y = 0; y < size.height; ++y)
        std::memcpy(scatteredIn.PixelPointer(0, y), whole->PixelPointer(0, y), whole->LineByteCount());
      module->Process(scatteredIn, scatteredOut);
      EXPECT_EQ(ColourPixels(scatteredOut), expected) << "scattered " << pair;
      std::memset(packedOut->PixelPointer(0, 0), 0xA5, packedOut->ByteCount());
      module->Process(scatteredIn, *packedOut);
      EXPECT_EQ(ColourPixels(*packedOut), expected) << "scattered in " << pair;
    }
}

TEST(Demosaic5x5, WorkedCases) {
  auto rgb = MakeFormatClass_Bayer2Color<TBayerToColor5x5Simple>(pf::BayerRG8, pf::RGB8);
  // Gr site at (2, 2) of a BayerGR8 frame: green on a row with red.
  std::vector<uint32_t> gr(25, 100);
  gr[2 * 5 + 1] = gr[2 * 5 + 3] = 200;
  gr[1 * 5 + 2] = gr[3 * 5 + 2] = 50;
  auto grModule = MakeFormatClass_Bayer2Color<TBayerToColor5x5Simple>(pf::BayerGR8, pf::RGB8);
  EXPECT_EQ(Demosaic(*grModule, pf::BayerGR8, pf::RGB8, Samples(pf::BayerGR8, 5, 5, gr))[12],
            (Rgb{200, 100, 50}));
  // R site at (2, 2) of BayerRG8: one-step samples 255, the rest 0.
  std::vector<uint32_t> r(25, 0);
  r[12] = 255;
  for (int i : {7, 11, 13, 17}) r[i] = 255;
  EXPECT_EQ(Demosaic(*rgb, pf::BayerRG8, pf::RGB8, Samples(pf::BayerRG8, 5, 5, r))[12],
            (Rgb{255, 255, 191}));
  // B site at (2, 2) of BayerBG8: two-step samples 255, the rest 0.
  std::vector<uint32_t> b(25, 0);
  for (int i : {2, 10, 14, 22}) b[i] = 255;
  auto bg = MakeFormatClass_Bayer2Color<TBayerToColor5x5Simple>(pf::BayerBG8, pf::RGB8);
  EXPECT_EQ(Demosaic(*bg, pf::BayerBG8, pf::RGB8, Samples(pf::BayerBG8, 5, 5, b))[12],
            (Rgb{0, 0, 0}));
  // 12-bit filters clamp at 4095 while copied centres pass unchanged.
  std::vector<uint32_t> hot(25, 0);
  hot[12] = 5000;
  for (int i : {7, 11, 13, 17}) hot[i] = 4095;
  auto wide = MakeFormatClass_Bayer2Color<TBayerToColor5x5Simple>(pf::BayerRG12, pf::RGBa12);
  EXPECT_EQ(Demosaic(*wide, pf::BayerRG12, pf::RGBa12, Samples(pf::BayerRG12, 5, 5, hot))[12],
            (Rgb{5000, 4095, 3750}));
}

TEST(BayerToMono, WorkedCases) {
  auto mono = MakeFormatClass_Bayer2Mono(pf::BayerRG8, pf::Mono8);
  auto in = MosaicImage(pf::BayerRG8, Samples(pf::BayerRG8, 2, 2, {200, 100, 100, 50}));
  auto out = NewImage(pf::Mono8, {2, 2});
  mono->Process(*in, *out);
  EXPECT_EQ(Read<uint8_t>(*out, 4), std::vector<uint8_t>(4, 124));
  auto ten = MakeFormatClass_Bayer2Mono(pf::BayerGB10, pf::Mono10);
  auto hot =
      MosaicImage(pf::BayerGB10, Samples(pf::BayerGB10, 3, 3, std::vector<uint32_t>(9, 5000)));
  auto out10 = NewImage(pf::Mono10, {3, 3});
  ten->Process(*hot, *out10);
  EXPECT_EQ(Read<uint16_t>(*out10, 9), std::vector<uint16_t>(9, 1023));
  // The weights follow the pattern the format names.
  auto gr = MakeFormatClass_Bayer2Mono(pf::BayerGR8, pf::Mono8);
  auto grIn = MosaicImage(pf::BayerGR8, Samples(pf::BayerGR8, 2, 2, {200, 100, 100, 50}));
  gr->Process(*grIn, *out);
  EXPECT_NE(Read<uint8_t>(*out, 1)[0], 124);
}

// Every pair of the three families against the reference, on random images of every
// size from 1 x 1 to 37 x 29 (samples inside the depth), zero tolerance.
TEST(BayerFamilies, EveryPairMatchesTheReferenceAtEverySize) {
  std::mt19937 random(5);
  std::vector<std::pair<PixelFormatId, PixelFormatId>> colour, mono;
  for (PixelFormatId in : kImageFormats)
    for (PixelFormatId out : kImageFormats) {
      if (Bayer2ColorImplementedPairs::Supports(in, out)) colour.push_back({in, out});
      if (Bayer2MonoImplementedPairs::Supports(in, out)) mono.push_back({in, out});
    }
  ASSERT_EQ(colour.size(), 52u);
  ASSERT_EQ(mono.size(), 12u);
  for (uint64_t h = 1; h <= 29; ++h)
    for (uint64_t w = 1; w <= 37; ++w) {
      std::vector<uint32_t> raw(w * h);
      for (auto& v : raw) v = random();
      auto samplesOf = [&](PixelFormatId in) {
        const uint32_t max = PixelFormatInfo_ComponentMaxValue(in);
        std::vector<uint32_t> v;
        for (uint32_t r : raw) v.push_back(r % (max + 1));
        return Samples(in, w, h, v);
      };
      // Every pair at the small sizes where the frames change shape and at the largest;
      // four pairs (each depth, with and without alpha) at every size.
      const bool allPairs = (w <= 6 && h <= 7) || (w == 37 && h == 29);
      for (std::size_t i = 0; i < colour.size(); ++i) {
        if (!allPairs && i % 13 != 0) continue;
        auto [in, out] = colour[i];
        const Mosaic m = samplesOf(in);
        auto three = MakeFormatClass_Bayer2Color<TBayerToColor3x3Simple>(in, out);
        auto five = MakeFormatClass_Bayer2Color<TBayerToColor5x5Simple>(in, out);
        ASSERT_EQ(Demosaic(*three, in, out, m), Reference3x3(m))
            << "3x3 " << PixelFormatInfo_Name(in) << "->" << PixelFormatInfo_Name(out) << " " << w
            << "x" << h;
        ASSERT_EQ(Demosaic(*five, in, out, m), Reference5x5(m))
            << "5x5 " << PixelFormatInfo_Name(in) << "->" << PixelFormatInfo_Name(out) << " " << w
            << "x" << h;
      }
      for (std::size_t i = 0; i < mono.size(); ++i) {
        if (!allPairs && i % 5 != 0) continue;
        auto [in, out] = mono[i];
        const Mosaic m = samplesOf(in);
        auto module = MakeFormatClass_Bayer2Mono(in, out);
        ASSERT_EQ(MonoPixels(*module, in, out, m), ReferenceMono(m)) << PixelFormatInfo_Name(in) << " " << w << "x" << h;
      }
    }
}

// The 3x3 modules, in every Bayer order into three- and four-byte pixels and from 12 bits, at
// every width from 16 to 80 (odd included), at a video frame and at frames whose output is
// large enough to be stored past the caches: the reference, zero tolerance. CTest runs it
// at each level.
TEST(BayerFamilies, ThreeByThreeAtEveryWidthAndAtFullFrames) {
  std::mt19937 random(21);
  const std::pair<PixelFormatId, PixelFormatId> pairs[] = {
      {pf::BayerRG8, pf::RGB8},  {pf::BayerGR8, pf::RGB8},   {pf::BayerGB8, pf::RGB8},
      {pf::BayerBG8, pf::RGB8},  {pf::BayerBG8, pf::BGRa8},  {pf::BayerGB8, pf::RGBa8},
      {pf::BayerRG12, pf::RGB12}, {pf::BayerBG12, pf::RGB12}, {pf::BayerGR12, pf::BGRa12}};
  const auto check = [&](PixelFormatId in, PixelFormatId out, uint64_t w, uint64_t h) {
    const uint32_t max = PixelFormatInfo_ComponentMaxValue(in);
    std::vector<uint32_t> v(w * h);
    for (auto& s : v) s = random() % (max + 1);
    const Mosaic m = Samples(in, w, h, std::move(v));
    auto module = MakeFormatClass_Bayer2Color<TBayerToColor3x3Simple>(in, out);
    ASSERT_TRUE(Demosaic(*module, in, out, m) == Reference3x3(m))
        << PixelFormatInfo_Name(in) << "->" << PixelFormatInfo_Name(out) << " " << w << "x" << h;
  };
  for (const auto& [in, out] : pairs)
    for (uint64_t w = 16; w <= 80; ++w)
      for (uint64_t h : {16, 17}) check(in, out, w, h);
  check(pf::BayerBG8, pf::RGB8, 1920, 1080);
  // 32 MiB and more of output: streamed.
  check(pf::BayerBG8, pf::BGRa8, 2897, 2897);
  check(pf::BayerRG12, pf::RGB12, 2365, 2367);
}

// The 2x2 luminance's row kernels against the plain per-pixel form: every pattern and
// depth, odd widths 1 to 67 (the vector steps and their tails), heights 1 to 9, with
// whole 16-bit words in the deeper formats so the clamp and the widest sums are met.
TEST(BayerFamilies, MonoRowsMatchThePlainFormOverOddSizes) {
  std::mt19937 random(9);
  for (PixelFormatId in : kImageFormats)
    for (PixelFormatId out : kImageFormats) {
      if (!Bayer2MonoImplementedPairs::Supports(in, out)) continue;
      const bool words = PixelFormatInfo_ComponentStorageBits(in) == 16;
      auto module = MakeFormatClass_Bayer2Mono(in, out);
      for (uint64_t h = 1; h <= 9; ++h)
        for (uint64_t w = 1; w <= 67; w += 2)
          for (const uint32_t range : {uint32_t(PixelFormatInfo_ComponentMaxValue(in)), words ? 0xFFFFu : 0xFFu}) {
            std::vector<uint32_t> v(w * h);
            for (auto& s : v) s = random() % (range + 1);
            const Mosaic m = Samples(in, w, h, v);
            ASSERT_EQ(MonoPixels(*module, in, out, m), ReferenceMono(m)) << PixelFormatInfo_Name(in) << " " << w << "x" << h << " up to " << range;
          }
    }
}

// ---- factories and wrappers ----

TEST(BayerFamilies, FactoriesRefuseWithTheInputId) {
  auto e = ExpectModuleError(
      [] { MakeFormatClass_Bayer2Color<TBayerToColor3x3Simple>(pf::BayerRG8, pf::RGB10); },
      ImgStatusCode::InvalidParameterZorpu, "Unsupported formatId: 17301513");
  EXPECT_EQ(e.Location(), "img::MakeFormatClass_Bayer2Color()@7947");
  EXPECT_EQ(e.ModuleId(), 9000);
  ExpectModuleError(
      [] { MakeFormatClass_Bayer2Color<TBayerToColor5x5Simple>(pf::Mono8, pf::RGB8); },
      ImgStatusCode::InvalidParameterZorpu, "Unsupported formatId: 17301505");
  e = ExpectModuleError([] { MakeFormatClass_Bayer2Mono(pf::BayerRG12, pf::Mono8); },
                        ImgStatusCode::InvalidParameterZorpu, "Unsupported formatId: 17825809");
  EXPECT_EQ(e.Location(), "img::MakeFormatClass_Bayer2Mono()@8116");

  for (auto* module :
       {MakeFormatClass_Bayer2Color<TBayerToColor3x3Simple>(pf::BayerGR10, pf::BGR10p32).release(),
        MakeFormatClass_Bayer2Mono(pf::BayerRG10g40VRN, pf::Mono10g40VRN).release()}) {
    std::unique_ptr<IfcConversionProcessingModule> owned(module);
    EXPECT_FALSE(owned->IsInputFormatSupported(pf::BayerGR10));
    EXPECT_EQ(owned->OutputImageFormat(ImageFormat({}, {2, 2}, pf::BayerGR10)).pixelFormat, 0);
    auto in = NewImage(pf::BayerGR10, {2, 2}), out = NewImage(pf::BGR10p32, {2, 2});
    Fill<uint16_t>(*in, {1, 2, 3, 4});
    owned->Process(*in, *out);
    EXPECT_EQ(Read<uint32_t>(*out, 4), std::vector<uint32_t>(4, 0));
  }
  auto typed = MakeFormatClass_Bayer2Color<TBayerToColor3x3Simple>(pf::BayerGR8, pf::RGB8);
  EXPECT_EQ(typed->OutputImageFormat(ImageFormat({16, 8}, {640, 480}, pf::Mono12)),
            ImageFormat({16, 8}, {640, 480}, pf::RGB8));
  EXPECT_TRUE(typed->IsInputFormatSupported(pf::BayerGR8));
  EXPECT_FALSE(typed->IsInputFormatSupported(pf::BayerRG8));
  // An output of another size is refused before anything is written.
  auto in = NewImage(pf::BayerGR8, {4, 4}), small = NewImage(pf::RGB8, {4, 3});
  ExpectEnsure([&] { typed->Process(*in, *small); },
               "img::processing::TBayerToColor3x3Simple_Impl<17301512,35127316>::Process()@21");
}

TEST(BayerFamilies, WrappersDescribeAndAccept) {
  BayerToColor3x3Simple_RGB rgb;
  BayerToColor5x5Simple_BGR bgr;
  BayerToColor3x3Simple_RGB10p30 packed3;
  BayerToColor5x5Simple_RGB10p30 packed5;
  BayerToMono2x2Simple mono;
  EXPECT_EQ(rgb.OutputImageFormat(ImageFormat({1, 2}, {3, 4}, pf::BayerBG12)),
            ImageFormat({1, 2}, {3, 4}, pf::RGB12));
  EXPECT_EQ(rgb.OutputImageFormat(ImageFormat({}, {3, 4}, pf::BayerGR8)).pixelFormat, pf::RGB8);
  for (auto* p : {static_cast<IfcConversionProcessingModule*>(&packed3),
                  static_cast<IfcConversionProcessingModule*>(&packed5)}) {
    EXPECT_TRUE(p->IsInputFormatSupported(pf::BayerRG10));
    EXPECT_EQ(p->OutputImageFormat(ImageFormat({}, {1, 1}, pf::BayerRG10)).pixelFormat,
              pf::RGB10p32);
    for (PixelFormatId f : {pf::BayerRG8, pf::BayerRG12}) {
      EXPECT_FALSE(p->IsInputFormatSupported(f));
      EXPECT_EQ(p->OutputImageFormat(ImageFormat({}, {1, 1}, f)).pixelFormat, 0);
    }
  }
  for (PixelFormatId f : {pf::BayerRG10p, pf::BayerRG10g40VRN, pf::BayerBG12g24VRN, pf::Mono8,
                          pf::RGB8, PixelFormatId{0}}) {
    EXPECT_FALSE(bgr.IsInputFormatSupported(f)) << f;
    EXPECT_FALSE(mono.IsInputFormatSupported(f)) << f;
    EXPECT_EQ(bgr.OutputImageFormat(ImageFormat({}, {1, 1}, f)).pixelFormat, 0) << f;
  }
  EXPECT_EQ(mono.OutputImageFormat(ImageFormat({5, 6}, {7, 8}, pf::Mono12)),
            ImageFormat({5, 6}, {7, 8}, pf::Mono8));
  EXPECT_EQ(mono.OutputImageFormat(ImageFormat({}, {7, 8}, pf::BayerBG10)).pixelFormat, pf::Mono10);

  // Through the wrapper as the converter drives it.
  auto in = MosaicImage(pf::BayerRG8, Samples(pf::BayerRG8, 3, 3, kThreeByThree));
  auto out = NewImage(pf::RGB8, {3, 3});
  rgb.Process(*in, *out);
  EXPECT_EQ(ColourPixels(*out), std::vector<Rgb>(9, Rgb{81, 42, 16}));
}

}  // namespace
