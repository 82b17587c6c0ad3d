// Binning, gain and gamma correction through the objects the exported functions create.
#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "buffer/vector_buffer.h"
#include "capi/modules.h"
#include "core/pixel_format.h"
#include "module_support.h"
#include "test_support.h"

namespace {

using namespace img;
using namespace pxtest;
using namespace pxtest::modules;
using pxcore::internal::ImgStatusCode;
namespace seams = pxcore::internal::seams;

std::shared_ptr<IfcImage> Mono8Row(std::initializer_list<uint8_t> values) {
  auto image = NewImage(pf::Mono8, values.size(), 1);
  uint64_t x = 0;
  for (uint8_t v : values) Put<uint8_t>(*image, x++, 0, v);
  return image;
}

// ---------------------------------------------------------------- binning

TEST(Binning, OutputSizesRoundDownPerFamily) {
  struct Case {
    PixelFormatId format;
    uint8_t bx, by;
    Size in, out;
  } cases[] = {
      {pf::Mono8, 3, 3, {10, 10}, {0, 2}},     {pf::Mono8, 3, 1, {103, 3}, {32, 2}},
      {pf::BayerRG8, 8, 8, {64, 64}, {8, 8}},  {pf::BayerRG8, 8, 7, {64, 64}, {8, 8}},
      {pf::RGB12, 2, 2, {17, 9}, {8, 4}},      {pf::BayerBG12, 1, 1, {15, 7}, {8, 4}},
  };
  auto b = seams::MakeBinning(Factory());
  for (const Case& c : cases) {
    b->SetBinningX(c.bx);
    b->SetBinningY(c.by);
    EXPECT_EQ(b->ExpectedOutputSize(c.in, c.format), c.out) << c.in.width << "x" << c.in.height;
  }
  auto e = ExpectModuleError([&] { b->ExpectedOutputSize({8, 8}, pf::Mono10p); },
                             ImgStatusCode::InvalidArgument,
                             "img::processing::Binning::ExpectedOutputSize: pixelFormat value not supported!");
  EXPECT_TRUE(StartsWith(e.Location(), "img::processing::Binning::ExpectedOutputSize()@"));
}

TEST(Binning, ProcessRefusesTooSmallAndUnsupportedImages) {
  auto b = seams::MakeBinning(Factory());
  b->SetBinningX(3);
  b->SetBinningY(3);
  auto e = ExpectModuleError([&] { b->Process(*NewImage(pf::Mono8, 10, 10)); },
                             ImgStatusCode::InvalidArgument,
                             "img::processing::Binning::Process: The image is too small!");
  EXPECT_TRUE(StartsWith(e.Location(), "img::processing::Binning::Process()@"));
  EXPECT_EQ(e.ModuleId(), 9000);
  ExpectModuleError([&] { b->Process(*NewImage(pf::BayerRG10p, 64, 64)); },
                    ImgStatusCode::ImageFormatNotSupported,
                    "Pixel format BayerRG10p is not supported!");
  b->SetBinningY(1);
  auto wide = b->Process(*NewImage(pf::Mono8, 103, 3));
  EXPECT_EQ(wide->Width(), 32u);
  EXPECT_EQ(wide->Height(), 2u);
}

TEST(Binning, SettersKeepTheOldValueOnRefusal) {
  auto b = seams::MakeBinning(Factory());
  EXPECT_EQ(b->GetBinningMax(), 8);
  EXPECT_EQ(b->GetBinningMin(), 1);
  EXPECT_EQ(b->GetMode(), 1);
  b->SetBinningX(4);
  for (uint8_t bad : {0, 9}) {
    ExpectModuleError([&] { b->SetBinningX(bad); }, ImgStatusCode::InvalidArgument,
                      "img::processing::Binning::SetBinningX: binning value not supported!");
    ExpectModuleError([&] { b->SetBinningY(bad); }, ImgStatusCode::InvalidArgument,
                      "img::processing::Binning::SetBinningY: binning value not supported!");
  }
  EXPECT_EQ(b->GetBinningX(), 4);
  EXPECT_EQ(b->GetBinningY(), 1);
  b->SetBinningX(8);
  EXPECT_EQ(b->GetBinningX(), 8);
  ExpectModuleError([&] { b->SetMode(2); }, ImgStatusCode::InvalidArgument,
                    "img::processing::Binning::SetMode: mode not supported!");
  EXPECT_EQ(b->GetMode(), 1);
}

TEST(Binning, SupportedFormats) {
  auto b = seams::MakeBinning(Factory());
  for (PixelFormatId f : {pf::BayerRG10p, pf::Mono10p, pf::BGR10p32, pf::Invalid, pf::Mono12p})
    EXPECT_FALSE(b->IsPixelFormatSupported(f)) << f;
  for (PixelFormatId f : {pf::BayerBG12, pf::RGB10p32, pf::Mono10, pf::BGRa12, pf::BayerGR8})
    EXPECT_TRUE(b->IsPixelFormatSupported(f)) << f;
}

TEST(Binning, SumSaturatesAndAverageTruncates) {
  auto b = seams::MakeBinning(Factory());
  b->SetBinningX(2);
  b->SetBinningY(2);
  auto in = NewImage(pf::Mono8, 8, 4);
  const uint8_t block0[4] = {100, 100, 100, 100}, block1[4] = {1, 2, 2, 2};
  for (int i = 0; i < 4; ++i) {
    Put<uint8_t>(*in, i % 2, i / 2, block0[i]);
    Put<uint8_t>(*in, 2 + i % 2, i / 2, block1[i]);
  }
  auto sum = b->Process(*in);
  EXPECT_EQ(At<uint8_t>(*sum, 0, 0), 255);
  EXPECT_EQ(At<uint8_t>(*sum, 1, 0), 7);
  EXPECT_EQ(At<uint8_t>(*sum, 3, 1), 0);
  b->SetMode(0);
  auto avg = b->Process(*in);
  EXPECT_EQ(At<uint8_t>(*avg, 0, 0), 100);
  EXPECT_EQ(At<uint8_t>(*avg, 1, 0), 1);

  auto mono12 = NewImage(pf::Mono12, 8, 4);
  for (uint64_t y = 0; y < 4; ++y)
    for (uint64_t x = 0; x < 8; ++x) Put<uint16_t>(*mono12, x, y, 3000);
  b->SetMode(1);
  EXPECT_EQ(At<uint16_t>(*b->Process(*mono12), 2, 1), 4095);
}

TEST(Binning, BayerSitesPoolTheirOwnColour) {
  auto b = seams::MakeBinning(Factory());
  b->SetBinningX(2);
  b->SetBinningY(2);
  b->SetMode(0);
  auto in = NewImage(pf::BayerRG8, 16, 8);
  for (uint64_t y = 0; y < 8; ++y)
    for (uint64_t x = 0; x < 16; ++x) Put<uint8_t>(*in, x, y, uint8_t(x * 7 + y * 29));
  auto out = b->Process(*in);
  ASSERT_EQ(out->Width(), 8u);
  ASSERT_EQ(out->Height(), 4u);
  auto avg = [&](std::initializer_list<std::pair<int, int>> sites) {
    unsigned s = 0;
    for (auto [x, y] : sites) s += At<uint8_t>(*in, x, y);
    return s / 4;
  };
  EXPECT_EQ(At<uint8_t>(*out, 0, 0), avg({{0, 0}, {2, 0}, {0, 2}, {2, 2}}));
  EXPECT_EQ(At<uint8_t>(*out, 1, 0), avg({{1, 0}, {3, 0}, {1, 2}, {3, 2}}));
  EXPECT_EQ(At<uint8_t>(*out, 0, 1), avg({{0, 1}, {2, 1}, {0, 3}, {2, 3}}));
  EXPECT_EQ(At<uint8_t>(*out, 3, 3), avg({{5, 5}, {7, 5}, {5, 7}, {7, 7}}));
  EXPECT_EQ(At<uint8_t>(*out, 2, 2), avg({{4, 4}, {6, 4}, {4, 6}, {6, 6}}));
}

TEST(Binning, ColourChannelsPoolSeparatelyAndAlphaIsOpaque) {
  auto b = seams::MakeBinning(Factory());
  b->SetBinningX(2);
  auto bgra = NewImage(pf::BGRa8, 8, 2);
  for (uint64_t x = 0; x < 8; ++x)
    for (unsigned k = 0; k < 3; ++k) Put<uint8_t>(*bgra, x, 0, uint8_t(10 * (k + 1) + x), k);
  auto out = b->Process(*bgra);
  ASSERT_EQ(out->Width(), 4u);
  EXPECT_EQ(At<uint8_t>(*out, 1, 0, 0), 10 + 2 + 10 + 3);
  EXPECT_EQ(At<uint8_t>(*out, 1, 0, 2), 30 + 2 + 30 + 3);
  for (uint64_t y = 0; y < 2; ++y)
    for (uint64_t x = 0; x < 4; ++x) EXPECT_EQ(At<uint8_t>(*out, x, y, 3), 255);

  auto rgba12 = NewImage(pf::RGBa12, 8, 2);
  Put<uint16_t>(*rgba12, 0, 0, 4000, 1);
  Put<uint16_t>(*rgba12, 1, 0, 500, 1);
  auto out12 = b->Process(*rgba12);
  EXPECT_EQ(At<uint16_t>(*out12, 0, 0, 1), 4095);
  EXPECT_EQ(At<uint16_t>(*out12, 0, 0, 3), 4095);
}

TEST(Binning, Rgb10p32FieldsSaturateAndSpareBitsAreZero) {
  auto b = seams::MakeBinning(Factory());
  b->SetBinningX(2);
  auto in = NewImage(pf::RGB10p32, 8, 2);
  for (uint64_t y = 0; y < 2; ++y)
    for (uint64_t x = 0; x < 8; ++x) Put<uint32_t>(*in, x, y, 0xC0000000u | 750u << 10 | 3u);
  auto out = b->Process(*in);
  for (uint64_t y = 0; y < 2; ++y)
    for (uint64_t x = 0; x < 4; ++x) EXPECT_EQ(At<uint32_t>(*out, x, y), 1023u << 10 | 6u);
}

TEST(Binning, UnitFactorsCopyExactly) {
  auto b = seams::MakeBinning(Factory());
  for (uint16_t mode : {0, 1}) {
    b->SetMode(mode);
    auto out = b->Process(*Mono8Row({77}));
    ASSERT_EQ(out->Width(), 1u);
    EXPECT_EQ(At<uint8_t>(*out, 0, 0), 77);
  }
}

// The row-summing paths against the plain per-pixel form: every Bayer order, mono and
// colour layouts at both storage widths, odd widths 1 to 67 and heights 1 to 9 (with
// larger ones for the deep factors), whole 16-bit words, both modes.
TEST(Binning, RowSumsMatchThePlainFormOverOddSizes) {
  auto b = seams::MakeBinning(Factory());
  std::mt19937 random(21);
  const PixelFormatId formats[] = {pf::Mono8,     pf::Mono12, pf::BayerRG8, pf::BayerGR8, pf::BayerGB12, pf::BayerBG10,
                                   pf::RGB8,      pf::BGR8,   pf::BGRa8,    pf::RGB12,    pf::RGBa10};
  const std::pair<uint8_t, uint8_t> factors[] = {{2, 2}, {4, 4}, {3, 2}, {8, 1}, {1, 3}, {7, 8}};
  std::vector<Size> sizes{{67, 67}, {131, 40}, {283, 3}};
  for (uint64_t h = 1; h <= 9; ++h)
    for (uint64_t w = 1; w <= 67; w += 2) sizes.push_back({w, h});
  for (PixelFormatId f : formats)
    for (auto [bx, by] : factors)
      for (uint16_t mode : {0, 1}) {
        b->SetBinningX(bx);
        b->SetBinningY(by);
        b->SetMode(mode);
        const bool bayer = PixelFormatInfo_IsBayered(f);
        const unsigned components = PixelFormatInfo_PixelComponents(f);
        const unsigned colours = std::min(components, 3u);
        const uint32_t max = PixelFormatInfo_ComponentMaxValue(f);
        const bool words = PixelFormatInfo_ComponentStorageBits(f) == 16;
        for (const Size& size : sizes) {
          const Size o = b->ExpectedOutputSize(size, f);
          auto in = NewImage(f, size.width, size.height);
          uint8_t* p = in->PixelPointer(0, 0);
          for (uint64_t i = 0; i < in->ByteCount(); ++i) p[i] = uint8_t(random());
          if (o.width == 0 || o.height == 0) {
            EXPECT_THROW(b->Process(*in), pxcore::internal::ModuleException);
            continue;
          }
          auto out = b->Process(*in);
          ASSERT_EQ(out->Width(), o.width);
          ASSERT_EQ(out->Height(), o.height);
          auto sample = [&](uint64_t x, uint64_t y, unsigned k) {
            return words ? uint32_t(At<uint16_t>(*in, x, y, k)) : uint32_t(At<uint8_t>(*in, x, y, k));
          };
          for (uint64_t oy = 0; oy < o.height; ++oy)
            for (uint64_t ox = 0; ox < o.width; ++ox)
              for (unsigned k = 0; k < components; ++k) {
                uint32_t want = max;  // alpha
                if (k < colours) {
                  const uint64_t r = bayer ? oy & 1 : 0, c = bayer ? ox & 1 : 0, step = bayer ? 2 : 1;
                  uint32_t sum = 0;
                  for (uint64_t m = 0; m < by; ++m)
                    for (uint64_t e = 0; e < bx; ++e)
                      sum += sample(bx * (ox - c) + c + step * e, by * (oy - r) + r + step * m, k);
                  want = mode == 1 ? std::min(sum, max) : sum / (uint32_t(bx) * by);
                }
                const uint32_t got = words ? At<uint16_t>(*out, ox, oy, k) : At<uint8_t>(*out, ox, oy, k);
                ASSERT_EQ(got, want) << PixelFormatInfo_Name(f) << " " << size.width << "x" << size.height << " by "
                                     << int(bx) << "x" << int(by) << " mode " << mode << " at " << ox << "," << oy
                                     << " component " << k;
              }
        }
      }
}

// ---------------------------------------------------------------- gain

TEST(Gain, MasterGainOnMonoSaturates) {
  auto g = seams::MakeGain(Factory());
  g->SetMasterGainValue(2.0f);
  auto out = g->applyGain(*Mono8Row({100, 200, 0, 3}));
  EXPECT_EQ(At<uint8_t>(*out, 0, 0), 200);
  EXPECT_EQ(At<uint8_t>(*out, 1, 0), 255);
  EXPECT_EQ(At<uint8_t>(*out, 3, 0), 6);
  g->SetMasterGainValue(1.5f);
  auto in = Mono8Row({3, 200});
  g->applyGainInPlace(*in);
  EXPECT_EQ(At<uint8_t>(*in, 0, 0), 4);
  EXPECT_EQ(At<uint8_t>(*in, 1, 0), 255);
}

TEST(Gain, ChannelGainsLeaveMonoAlone) {
  auto g = seams::MakeGain(Factory());
  g->SetRedGainValue(4.0f);
  auto out = g->applyGain(*Mono8Row({10, 60, 255}));
  EXPECT_EQ(At<uint8_t>(*out, 0, 0), 10);
  EXPECT_EQ(At<uint8_t>(*out, 1, 0), 60);
  EXPECT_EQ(At<uint8_t>(*out, 2, 0), 255);
}

TEST(Gain, Mono10IgnoresBitsAboveItsDepth) {
  auto g = seams::MakeGain(Factory());
  g->SetMasterGainValue(2.0f);
  auto in = NewImage(pf::Mono10, 2, 1);
  Put<uint16_t>(*in, 0, 0, 0xFC00 + 100);
  Put<uint16_t>(*in, 1, 0, 1000);
  auto out = g->applyGain(*in);
  EXPECT_EQ(At<uint16_t>(*out, 0, 0), 200);
  EXPECT_EQ(At<uint16_t>(*out, 1, 0), 1023);
}

// The red site of each pattern as (column parity, row parity).
TEST(Gain, RedGainReachesTheRedSiteOfEachPattern) {
  struct Case {
    PixelFormatId format;
    int redX, redY;
  } cases[] = {{pf::BayerGR8, 1, 0}, {pf::BayerRG8, 0, 0}, {pf::BayerGB8, 0, 1}, {pf::BayerBG8, 1, 1}};
  auto g = seams::MakeGain(Factory());
  g->SetRedGainValue(2.0f);
  for (const Case& c : cases) {
    // Odd sizes: the last row and column go through the tables of their own sites.
    for (Size size : {Size{4, 4}, Size{5, 3}, Size{1, 1}}) {
      auto in = NewImage(c.format, size.width, size.height);
      for (uint64_t y = 0; y < size.height; ++y)
        for (uint64_t x = 0; x < size.width; ++x) Put<uint8_t>(*in, x, y, 100);
      auto out = g->applyGain(*in);
      for (uint64_t y = 0; y < size.height; ++y)
        for (uint64_t x = 0; x < size.width; ++x) {
          const bool red = int(x % 2) == c.redX && int(y % 2) == c.redY;
          EXPECT_EQ(At<uint8_t>(*out, x, y), red ? 200 : 100)
              << PixelFormatInfo_Name(c.format) << " " << x << "," << y;
        }
    }
  }
}

TEST(Gain, ChannelTablesFollowTheMasterGain) {
  auto g = seams::MakeGain(Factory());
  auto in = NewImage(pf::BayerRG12, 2, 2);
  for (uint64_t y = 0; y < 2; ++y)
    for (uint64_t x = 0; x < 2; ++x) Put<uint16_t>(*in, x, y, 100);
  g->SetMasterGainValue(2.0f);
  g->SetRedGainValue(1.5f);
  auto out = g->applyGain(*in);
  EXPECT_EQ(At<uint16_t>(*out, 0, 0), 300);
  EXPECT_EQ(At<uint16_t>(*out, 1, 0), 200);
  EXPECT_EQ(At<uint16_t>(*out, 1, 1), 200);
  g->SetMasterGainValue(1.0f);
  out = g->applyGain(*in);
  EXPECT_EQ(At<uint16_t>(*out, 0, 0), 150);
  EXPECT_EQ(At<uint16_t>(*out, 1, 0), 100);
}

TEST(Gain, SettersAcceptOneToEight) {
  auto g = seams::MakeGain(Factory());
  struct Setter {
    void (img::processing::Gain::*set)(float);
    float (img::processing::Gain::*get)() const;
    const char* name;
  } setters[] = {
      {&img::processing::Gain::SetMasterGainValue, &img::processing::Gain::GetMasterGainValue, "Master"},
      {&img::processing::Gain::SetRedGainValue, &img::processing::Gain::GetRedGainValue, "Red"},
      {&img::processing::Gain::SetGreenGainValue, &img::processing::Gain::GetGreenGainValue, "Green"},
      {&img::processing::Gain::SetBlueGainValue, &img::processing::Gain::GetBlueGainValue, "Blue"},
  };
  for (const Setter& s : setters) {
    const std::string text = std::string("img::processing::Gain::Set") + s.name +
                             "GainValue: gain value not supported!";
    ((*g).*s.set)(8.0f);
    for (float bad : {0.5f, 8.5f}) {
      auto e = ExpectModuleError([&] { ((*g).*s.set)(bad); }, ImgStatusCode::InvalidArgument, text);
      EXPECT_TRUE(StartsWith(e.Location(), std::string("img::processing::Gain::Set") + s.name +
                                               "GainValue()@"));
    }
    EXPECT_EQ(((*g).*s.get)(), 8.0f);
    ((*g).*s.set)(1.0f);
    EXPECT_EQ(((*g).*s.get)(), 1.0f);
  }
  EXPECT_EQ(g->GetGreenGainMin(), 1.0f);
  EXPECT_EQ(g->GetBlueGainMax(), 8.0f);
}

TEST(Gain, NearOneCopiesAndRefusesOtherFormats) {
  auto g = seams::MakeGain(Factory());
  g->SetBlueGainValue(1.0005f);
  auto in = NewImage(pf::Mono12, 3, 1);
  Put<uint16_t>(*in, 0, 0, 0xF123);  // kept as is: no table is applied
  EXPECT_EQ(At<uint16_t>(*g->applyGain(*in), 0, 0), 0xF123);
  g->applyGainInPlace(*in);
  EXPECT_EQ(At<uint16_t>(*in, 0, 0), 0xF123);
  auto rgb = NewImage(pf::RGB8, 2, 2);
  ExpectModuleError([&] { g->applyGain(*rgb); }, ImgStatusCode::ImageFormatNotSupported,
                    "Pixel format RGB8 is not supported!");
  ExpectModuleError([&] { g->applyGainInPlace(*rgb); }, ImgStatusCode::ImageFormatNotSupported,
                    "Pixel format RGB8 is not supported!");
  for (PixelFormatId f : {pf::Invalid, pf::RGB8, pf::BayerRG10p}) EXPECT_FALSE(g->IsPixelFormatSupported(f));
  for (PixelFormatId f : {pf::BayerGB12, pf::Mono10}) EXPECT_TRUE(g->IsPixelFormatSupported(f));
}

// ---------------------------------------------------------------- gamma

TEST(Gamma, CurveOnMono8) {
  auto g = seams::MakeGammaCorrector(Factory());
  g->SetGammaCorrectionValue(2.0f);
  auto out = g->applyGammaCorrection(*Mono8Row({0, 64, 128, 255}));
  EXPECT_EQ(At<uint8_t>(*out, 0, 0), 0);
  EXPECT_EQ(At<uint8_t>(*out, 1, 0), 127);
  EXPECT_EQ(At<uint8_t>(*out, 2, 0), 180);
  EXPECT_EQ(At<uint8_t>(*out, 3, 0), 255);
  g->SetGammaCorrectionValue(0.5f);
  auto in = Mono8Row({128, 255});
  g->applyGammaCorrectionInPlace(*in);
  EXPECT_EQ(At<uint8_t>(*in, 0, 0), 64);
  EXPECT_EQ(At<uint8_t>(*in, 1, 0), 255);
}

TEST(Gamma, AlphaIsKeptAndPackedSpareBitsCleared) {
  auto g = seams::MakeGammaCorrector(Factory());
  g->SetGammaCorrectionValue(2.0f);
  auto bgra = NewImage(pf::BGRa8, 2, 1);
  for (unsigned k = 0; k < 4; ++k) Put<uint8_t>(*bgra, 1, 0, uint8_t(64), k);
  Put<uint8_t>(*bgra, 0, 0, 9, 3);
  auto out = g->applyGammaCorrection(*bgra);
  EXPECT_EQ(At<uint8_t>(*out, 1, 0, 0), 127);
  EXPECT_EQ(At<uint8_t>(*out, 1, 0, 2), 127);
  EXPECT_EQ(At<uint8_t>(*out, 1, 0, 3), 64);
  EXPECT_EQ(At<uint8_t>(*out, 0, 0, 3), 9);

  auto packed = NewImage(pf::RGB10p32, 2, 1);
  Put<uint32_t>(*packed, 0, 0, 0xFFFFFFFFu);
  Put<uint32_t>(*packed, 1, 0, 0x80000000u);
  out = g->applyGammaCorrection(*packed);
  EXPECT_EQ(At<uint32_t>(*out, 0, 0), 0x3FFFFFFFu);
  EXPECT_EQ(At<uint32_t>(*out, 1, 0), 0u);
}

TEST(Gamma, WideSamplesAreMaskedToTheirDepth) {
  auto g = seams::MakeGammaCorrector(Factory());
  g->SetGammaCorrectionValue(2.0f);
  for (PixelFormatId f : {pf::Mono10, pf::Mono12, pf::BGR12}) {
    auto in = NewImage(f, 2, 1);
    Put<uint16_t>(*in, 0, 0, 0xF000 | 512);
    Put<uint16_t>(*in, 1, 0, 512);
    auto out = g->applyGammaCorrection(*in);
    EXPECT_EQ(At<uint16_t>(*out, 0, 0), At<uint16_t>(*out, 1, 0)) << PixelFormatInfo_Name(f);
    EXPECT_GT(At<uint16_t>(*out, 1, 0), 512) << PixelFormatInfo_Name(f);
  }
}

TEST(Gamma, RangeNearOneAndFormats) {
  auto g = seams::MakeGammaCorrector(Factory());
  EXPECT_EQ(g->GetGammaCorrectionMin(), 0.3f);
  EXPECT_EQ(g->GetGammaCorrectionMax(), 3.0f);
  auto in = Mono8Row({128});
  EXPECT_EQ(At<uint8_t>(*g->applyGammaCorrection(*in), 0, 0), 128);
  g->SetGammaCorrectionValue(2.0f);
  for (float bad : {0.29f, 3.01f}) {
    auto e = ExpectModuleError(
        [&] { g->SetGammaCorrectionValue(bad); }, ImgStatusCode::InvalidArgument,
        "img::processing::GammaCorrector::SetGammaCorrectionValue: Gamma value not supported!");
    EXPECT_TRUE(StartsWith(e.Location(), "img::processing::GammaCorrector::SetGammaCorrectionValue()@"));
  }
  EXPECT_EQ(g->GetGammaCorrectionValue(), 2.0f);
  EXPECT_EQ(At<uint8_t>(*g->applyGammaCorrection(*in), 0, 0), 180);
  g->SetGammaCorrectionValue(0.3f);
  g->SetGammaCorrectionValue(3.0f);
  g->SetGammaCorrectionValue(1.0009f);
  g->applyGammaCorrectionInPlace(*in);
  EXPECT_EQ(At<uint8_t>(*in, 0, 0), 128);
  auto e = ExpectModuleError([&] { g->applyGammaCorrection(*NewImage(pf::Mono12p, 4, 1)); },
                             ImgStatusCode::ImageFormatNotSupported,
                             "Pixel format Mono12p is not supported!");
  EXPECT_TRUE(StartsWith(e.Location(), "img::processing::GammaCorrector::applyGammaCorrection()@"));
  for (PixelFormatId f : {pf::RGB12, pf::BayerGB8, pf::RGB10p32}) EXPECT_TRUE(g->IsPixelFormatSupported(f));
  for (PixelFormatId f : {pf::Invalid, pf::Mono12p, pf::BGR10p32}) EXPECT_FALSE(g->IsPixelFormatSupported(f));
}

// ---------------------------------------------------------------- threads

// Setters racing the processing: every output shows one gain or the other, never a
// table caught half rewritten.
TEST(BasicModulesThreads, SettersNeverTearARunningImage) {
  auto gain = seams::MakeGain(Factory());
  auto gamma = seams::MakeGammaCorrector(Factory());
  auto binning = seams::MakeBinning(Factory());
  auto in = NewImage(pf::Mono8, 64, 64);
  for (uint64_t y = 0; y < 64; ++y)
    for (uint64_t x = 0; x < 64; ++x) Put<uint8_t>(*in, x, y, 10);
  std::atomic<int> torn{0};
  auto uniform = [](const IfcImage& image) {
    const uint8_t first = At<uint8_t>(image, 0, 0);
    for (uint64_t y = 0; y < image.Height(); ++y)
      for (uint64_t x = 0; x < image.Width(); ++x)
        if (At<uint8_t>(image, x, y) != first) return false;
    return true;
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        if (t % 2 == 0) {
          gain->SetMasterGainValue(i % 2 ? 2.0f : 4.0f);
          gamma->SetGammaCorrectionValue(i % 2 ? 2.0f : 0.5f);
          binning->SetBinningX(i % 2 ? 2 : 4);
        } else {
          torn += !uniform(*gain->applyGain(*in));
          torn += !uniform(*gamma->applyGammaCorrection(*in));
          torn += !uniform(*binning->Process(*in));
        }
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(torn, 0);
}

}  // namespace
