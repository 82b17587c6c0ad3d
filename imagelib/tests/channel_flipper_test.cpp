// Channel reordering: the two-format factory of the pair families, the typed module's
// rules and checks, and the converter's wrapper.
#include "processing/channel_flipper.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "conversion_support.h"
#include "core/format_dispatch.h"

namespace {

using namespace img;
using namespace img::processing;
using namespace pxtest;
using pxcore::internal::ImgStatusCode;
using Bytes = std::vector<uint8_t>;

// ---- factory ----

void ExpectRefusedPair(PixelFormatId in, PixelFormatId out, int line) {
  auto e = ExpectModuleError([&] { MakeFormatClass<TChannelFlipper>(in, out); },
                             ImgStatusCode::InvalidParameterZorpu,
                             "Unsupported formatId: " + std::to_string(uint32_t(in)));
  EXPECT_EQ(e.Location(), "img::MakeFormatClass()@" + std::to_string(line)) << in << ", " << out;
  EXPECT_EQ(e.ModuleId(), 9000);
}

TEST(PairFactory, CreatesEveryPairOfTheImageFormats) {
  auto a = MakeFormatClass<TChannelFlipper>(pf::BayerGR8, pf::BayerGR8);
  auto b = MakeFormatClass<TChannelFlipper>(pf::BayerGR8, pf::BayerGR8);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(a->GetParameters(), nullptr);
  auto monoToRgb12 = MakeFormatClass<TChannelFlipper>(pf::Mono8, pf::RGB12);
  EXPECT_EQ(monoToRgb12->OutputImageFormat(ImageFormat({1, 2}, {3, 4}, pf::Mono8)),
            ImageFormat({1, 2}, {3, 4}, pf::RGB12));
  int created = 0;
  for (PixelFormatId in : kImageFormats)
    for (PixelFormatId out : kImageFormats)
      created += MakeFormatClass<TChannelFlipper>(in, out) != nullptr;
  EXPECT_EQ(created, 2401);
}

TEST(PairFactory, RefusalsNameTheInputAndItsPlace) {
  auto e =
      ExpectModuleError([] { MakeFormatClass<TChannelFlipper>(pf::BayerGR8, 0); },
                        ImgStatusCode::InvalidParameterZorpu, "Unsupported formatId: 17301512");
  EXPECT_STREQ(e.what(),
               "error: type=InvalidParameterZorpu[-1009], module_id=9000, txt=Unsupported "
               "formatId: 17301512");
  ExpectRefusedPair(pf::BayerGR8, 0, 279);
  ExpectRefusedPair(0, pf::RGB8, 6220);
  ExpectRefusedPair(pf::RawUnpacked1Ch8, pf::RGB8, 6220);
  ExpectRefusedPair(0, 0, 6220);
  ExpectRefusedPair(pf::Mono12g24VRN, pf::RawUnpacked1Ch8, 6199);
  ExpectRefusedPair(pf::RGB8, pf::RawUnpacked3Ch8, 2109);
}

TEST(PairFactory, EveryInputHasItsRefusalLine) {
  const std::pair<PixelFormatId, int> rows[] = {{pf::BayerGR8, 279},
                                                {pf::BayerRG8, 401},
                                                {pf::BayerGB8, 523},
                                                {pf::BayerBG8, 645},
                                                {pf::BayerGR10, 767},
                                                {pf::BayerRG10, 889},
                                                {pf::BayerGB10, 1011},
                                                {pf::BayerBG10, 1133},
                                                {pf::BayerGR12, 1255},
                                                {pf::BayerRG12, 1377},
                                                {pf::BayerGB12, 1499},
                                                {pf::BayerBG12, 1621},
                                                {pf::Mono8, 1743},
                                                {pf::Mono10, 1865},
                                                {pf::Mono12, 1987},
                                                {pf::RGB8, 2109},
                                                {pf::RGB10, 2231},
                                                {pf::RGB12, 2353},
                                                {pf::BGR8, 2475},
                                                {pf::BGR10, 2597},
                                                {pf::BGR12, 2719},
                                                {pf::RGBa8, 2841},
                                                {pf::BGRa8, 2963},
                                                {pf::RGBa10, 3085},
                                                {pf::BGRa10, 3207},
                                                {pf::RGBa12, 3329},
                                                {pf::BGRa12, 3451},
                                                {pf::RGB10p32, 3573},
                                                {pf::BGR10p32, 3695},
                                                {pf::BayerBG10p, 3817},
                                                {pf::BayerBG12p, 3939},
                                                {pf::BayerGB10p, 4061},
                                                {pf::BayerGB12p, 4183},
                                                {pf::BayerGR10p, 4305},
                                                {pf::BayerGR12p, 4427},
                                                {pf::BayerRG10p, 4549},
                                                {pf::BayerRG12p, 4671},
                                                {pf::Mono10p, 4793},
                                                {pf::Mono12p, 4915},
                                                {pf::BayerRG10g40VRN, 5045},
                                                {pf::BayerGB10g40VRN, 5175},
                                                {pf::BayerGR10g40VRN, 5305},
                                                {pf::BayerBG10g40VRN, 5435},
                                                {pf::BayerRG12g24VRN, 5565},
                                                {pf::BayerGB12g24VRN, 5695},
                                                {pf::BayerGR12g24VRN, 5825},
                                                {pf::BayerBG12g24VRN, 5955},
                                                {pf::Mono10g40VRN, 6077},
                                                {pf::Mono12g24VRN, 6199}};
  for (auto [format, line] : rows) ExpectRefusedPair(format, 0x7FFFFFFF, line);
}

// Values one off an accepted id, and the gaps between ids, are refused on either side.
TEST(PairFactory, NeighboursOfAcceptedIdsAreRefused) {
  auto accepted = [](PixelFormatId id) { return FormatIndexIn(kImageFormats, id) >= 0; };
  std::vector<PixelFormatId> refused;
  for (PixelFormatId id : kImageFormats)
    for (PixelFormatId n : {id - 1, id + 1})
      if (!accepted(n)) refused.push_back(n);
  for (PixelFormatId id = pf::Mono8 + 1; id < pf::BayerGR8; ++id) refused.push_back(id);
  for (PixelFormatId id = pf::BayerBG10g40VRN + 1; id < pf::Mono10g40VRN; ++id)
    refused.push_back(id);
  for (PixelFormatId id : refused) {
    ExpectRefusedPair(id, pf::RGB8, 6220);
    ExpectRefusedPair(pf::RGB8, id, 2109);
  }
}

// ---- the typed module's rules ----

template <class T>
std::vector<T> Flip(PixelFormatId source, PixelFormatId target, Size size,
                    const std::vector<T>& pixels) {
  auto input = NewImage(source, size);
  Fill(*input, pixels);
  auto output = NewImage(target, size);
  MakeFormatClass<TChannelFlipper>(source, target)->Process(*input, *output);
  EXPECT_EQ(Read<T>(*input, pixels.size()), pixels) << "the input changed";
  return Read<T>(*output, pixels.size());
}

TEST(ChannelFlipper, ExchangesTheOuterChannelsOfACopy) {
  EXPECT_EQ(Flip<uint8_t>(pf::RGB8, pf::BGR8, {1, 1}, {0x10, 0x80, 0xF0}),
            (Bytes{0xF0, 0x80, 0x10}));
  EXPECT_EQ(Flip<uint8_t>(pf::BGR8, pf::RGB8, {1, 1}, {0x10, 0x80, 0xF0}),
            (Bytes{0xF0, 0x80, 0x10}));
  EXPECT_EQ(Flip<uint8_t>(pf::RGBa8, pf::BGRa8, {1, 1}, {0x11, 0x22, 0x33, 0x44}),
            (Bytes{0x33, 0x22, 0x11, 0x44}));
  EXPECT_EQ(Flip<uint8_t>(pf::RGB10p32, pf::BGR10p32, {1, 1}, {0x78, 0x56, 0x34, 0x12}),
            (Bytes{0x23, 0x55, 0x84, 0x27}));
  EXPECT_EQ(
      Flip<uint32_t>(pf::BGR10p32, pf::RGB10p32, {4, 1}, {0xC0000000u, 0xFFFFFFFFu, 0x3FFu, 1u}),
      (std::vector<uint32_t>{0xC0000000u, 0xFFFFFFFFu, 0x3FF00000u, 0x00100000u}));
  EXPECT_EQ(Flip<uint16_t>(pf::RGB12, pf::BGR12, {2, 1}, {4095, 2048, 16, 0xF001, 2, 3}),
            (std::vector<uint16_t>{16, 2048, 4095, 3, 2, 0xF001}));
  EXPECT_EQ(Flip<uint16_t>(pf::RGB10, pf::BGR10, {1, 1}, {291, 512, 1023}),
            (std::vector<uint16_t>{1023, 512, 291}));
  EXPECT_EQ(Flip<uint16_t>(pf::RGBa12, pf::BGRa12, {1, 1}, {1, 2, 3, 4095}),
            (std::vector<uint16_t>{3, 2, 1, 4095}));
  EXPECT_EQ(Flip<uint16_t>(pf::BGRa10, pf::RGBa10, {1, 1}, {1, 2, 3, 1023}),
            (std::vector<uint16_t>{3, 2, 1, 1023}));
}

TEST(ChannelFlipper, TheTargetOnlyPicksTheInstance) {
  const Bytes pixels{1, 2, 3, 4, 5, 6};
  auto input = NewImage(pf::RGB8, {2, 1});
  Fill(*input, pixels);
  auto mono = NewImage(pf::Mono8, {6, 1}), bgr = NewImage(pf::BGR8, {2, 1});
  MakeFormatClass<TChannelFlipper>(pf::RGB8, pf::Mono8)->Process(*input, *mono);
  MakeFormatClass<TChannelFlipper>(pf::RGB8, pf::BGR8)->Process(*input, *bgr);
  EXPECT_EQ(Read<uint8_t>(*mono, 6), (Bytes{3, 2, 1, 6, 5, 4}));
  EXPECT_EQ(Read<uint8_t>(*bgr, 6), Read<uint8_t>(*mono, 6));
}

// Single-component sources are copied byte for byte: their byte count, nothing beyond.
TEST(ChannelFlipper, SingleComponentSourcesAreCopied) {
  struct Case {
    PixelFormatId source;
    Size size;
    uint64_t bytes;
  };
  const Case cases[] = {{pf::BayerRG8, {5, 3}, 15},       {pf::Mono10p, {5, 3}, 19},
                        {pf::Mono12p, {5, 3}, 23},        {pf::Mono12p, {4, 2}, 12},
                        {pf::BayerGB10g40VRN, {3, 1}, 4}, {pf::BayerBG12, {2, 2}, 8}};
  for (const auto& c : cases) {
    auto input = NewImage(c.source, c.size);
    Bytes pixels(c.bytes);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(0xA0 + i);
    Fill(*input, pixels);
    auto output = NewImage(pf::RGBa12, c.size);  // far larger than any of the inputs
    MakeFormatClass<TChannelFlipper>(c.source, pf::RGBa12)->Process(*input, *output);
    const Bytes written = Read<uint8_t>(*output, c.bytes + 1);
    EXPECT_EQ(Bytes(written.begin(), written.end() - 1), pixels) << PixelFormatInfo_Name(c.source);
    EXPECT_EQ(written.back(), 0) << PixelFormatInfo_Name(c.source);
  }
  auto input = NewImage(pf::RGB8, {5, 1});
  Fill<uint8_t>(*input, Bytes(15, 7));
  input->SetSize({5, 0});
  auto output = NewImage(pf::BGR8, {5, 1});
  MakeFormatClass<TChannelFlipper>(pf::RGB8, pf::BGR8)->Process(*input, *output);
  EXPECT_EQ(Read<uint8_t>(*output, 15), Bytes(15, 0));
}

// Random images of many widths against the rule written out pixel by pixel (the vector
// kernel where allowed, the plain loop for the rest), zero tolerance.
TEST(ChannelFlipper, MatchesThePixelRuleAtManySizes) {
  std::mt19937 random(3);
  for (PixelFormatId source : {pf::RGB8, pf::BGRa8, pf::RGB10, pf::RGBa12, pf::RGB10p32})
    for (uint64_t w : {1, 2, 4, 5, 6, 7, 11, 16, 33, 64, 101})
      for (uint64_t h : {1, 3}) {
        auto input = NewImage(source, {w, h});
        const uint64_t n = input->ByteCount();
        Bytes bytes(n);
        for (auto& v : bytes) v = uint8_t(random());
        Fill(*input, bytes);
        auto output = NewImage(source, {w, h});
        MakeFormatClass<TChannelFlipper>(source, source)->Process(*input, *output);
        const uint64_t b = input->BytesPerPixel();
        Bytes expected = bytes;
        for (uint64_t p = 0; p < n; p += b) {
          if (source == pf::RGB10p32) {
            uint32_t v;
            std::memcpy(&v, &bytes[p], 4);
            v = (v & 0xC00FFC00u) | (v >> 20 & 0x3FF) | (v & 0x3FF) << 20;
            std::memcpy(&expected[p], &v, 4);
          } else {
            const uint64_t e = b % 3 == 0 ? b / 3 : b / 4;  // element size
            for (uint64_t k = 0; k < e; ++k) std::swap(expected[p + k], expected[p + 2 * e + k]);
          }
        }
        ASSERT_EQ(Read<uint8_t>(*output, n), expected)
            << PixelFormatInfo_Name(source) << " " << w << "x" << h;
      }
}

// The entry refuses what would make it write outside the output or into its input.
TEST(ChannelFlipper, RefusesImagesItCannotServeBeforeWriting) {
  const std::string location = "img::processing::TChannelFlipper<17432646,17301505>::Process()@27";
  auto flipper = MakeFormatClass<TChannelFlipper>(pf::Mono10p, pf::Mono8);
  auto input = NewImage(pf::Mono10p, {8, 8});  // 80 bytes
  Fill<uint8_t>(*input, Bytes(80, 0x5A));
  auto small = NewImage(pf::Mono8, {8, 8});  // 64 bytes
  ExpectEnsure([&] { flipper->Process(*input, *small); }, location);
  EXPECT_EQ(Read<uint8_t>(*small, 64), Bytes(64, 0));

  auto rgb = MakeFormatClass<TChannelFlipper>(pf::RGB8, pf::BGR8);
  const std::string rgbLocation =
      "img::processing::TChannelFlipper<35127316,35127317>::Process()@27";
  auto shared = NewImage(pf::RGB8, {2, 2});
  auto sameBuffer = shared->Buffer()->CreateImage();
  ExpectEnsure([&] { rgb->Process(*shared, *sameBuffer); }, rgbLocation);
  auto region = shared->Region({1, 0}, {1, 2});
  auto out = NewImage(pf::BGR8, {1, 2});
  ExpectEnsure([&] { rgb->Process(*region, *out); }, rgbLocation);
  auto wideOut = NewImage(pf::BGR8, {2, 3});
  auto outRegion = wideOut->Region({0, 1}, {2, 2});
  ExpectEnsure([&] { rgb->Process(*shared, *outRegion); }, rgbLocation);
}

// ---- checks and the wrapper ----

TEST(ChannelFlipper, TypedAndWrapperChecks) {
  auto typed = MakeFormatClass<TChannelFlipper>(pf::Mono8, pf::Mono8);
  ChannelFlipper wrapper;
  for (PixelFormatId f : {pf::RGB10p32, pf::BGR10p32, pf::RawUnpacked3Ch8}) {
    EXPECT_TRUE(typed->IsInputFormatSupported(f)) << f;
    EXPECT_FALSE(wrapper.IsInputFormatSupported(f)) << f;
  }
  for (PixelFormatId f : {pf::RGB8, pf::BGR12, pf::RGBa10, pf::BGRa8}) {
    EXPECT_TRUE(typed->IsInputFormatSupported(f)) << f;
    EXPECT_TRUE(wrapper.IsInputFormatSupported(f)) << f;
  }
  for (PixelFormatId f :
       {pf::Mono8, pf::BayerRG10g40VRN, pf::Mono12p, pf::RawUnpacked1Ch8, PixelFormatId{0}}) {
    EXPECT_FALSE(typed->IsInputFormatSupported(f)) << f;
    EXPECT_FALSE(wrapper.IsInputFormatSupported(f)) << f;
  }
  auto e = ExpectModuleError([&] { typed->IsInputFormatSupported(-1); },
                             ImgStatusCode::InvalidParameterZorpu, "Unknown formatId: 4294967295");
  EXPECT_TRUE(StartsWith(e.Location(), "img::PixelFormatInfo_PixelComponents()@")) << e.Location();
  e = ExpectModuleError([&] { wrapper.IsInputFormatSupported(-1); },
                        ImgStatusCode::InvalidParameterZorpu, "Unknown formatId: 4294967295");
  EXPECT_TRUE(StartsWith(e.Location(), "img::PixelFormatInfo_Class()@")) << e.Location();
}

TEST(ChannelFlipper, WrapperDescribesTheOtherOrder) {
  ChannelFlipper wrapper;
  const std::pair<PixelFormatId, PixelFormatId> described[] = {{pf::RGB8, pf::BGR8},
                                                               {pf::BGR8, pf::RGB8},
                                                               {pf::RGBa8, pf::BGRa8},
                                                               {pf::BGRa8, pf::RGBa8},
                                                               {pf::RGB10, pf::BGR10},
                                                               {pf::BGR12, pf::RGB12},
                                                               {pf::RGBa10, pf::BGRa10},
                                                               {pf::BGRa12, pf::RGBa12},
                                                               {pf::RGB10p32, 0},
                                                               {pf::Mono8, 0},
                                                               {pf::BayerRG8, 0},
                                                               {pf::RawUnpacked3Ch8, 0},
                                                               {0, 0}};
  for (auto [in, out] : described)
    EXPECT_EQ(wrapper.OutputImageFormat(ImageFormat({3, 4}, {5, 6}, in)),
              ImageFormat({3, 4}, {5, 6}, out))
        << in;
  ExpectModuleError(
      [&] {
        wrapper.OutputImageFormat(ImageFormat({}, {1, 1}, 1));
      },
      ImgStatusCode::InvalidParameterZorpu, "Unknown formatId: 1");

  // Through the wrapper as the converter drives it: the caller's image keeps its bytes.
  auto input = NewImage(pf::RGB8, {1, 1});
  Fill<uint8_t>(*input, {0x10, 0x80, 0xF0});
  auto output = NewImage(pf::BGR8, {1, 1});
  wrapper.Process(*input, *output);
  EXPECT_EQ(Read<uint8_t>(*output, 3), (Bytes{0xF0, 0x80, 0x10}));
  EXPECT_EQ(Read<uint8_t>(*input, 3), (Bytes{0x10, 0x80, 0xF0}));
  ExpectModuleError([&] { wrapper.CreateFormatModule(pf::RGB8, 0); },
                    ImgStatusCode::InvalidParameterZorpu, "Unsupported formatId: 35127316");
}

}  // namespace
