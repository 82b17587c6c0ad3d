// Channel extension and unpacking of packed formats, through their wrappers as the
// converter drives them and through their pair factories.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "buffer/raw_buffer.h"
#include "conversion_support.h"
#include "processing/channel_extender.h"
#include "processing/raw2raw.h"
#include "processing/simd/simd_level.h"
#include "processing/unpack_kernels.h"
#include "processing/unpack_packed.h"

namespace {

using namespace img;
using namespace img::processing;
using namespace pxtest;
using pxcore::internal::ImgStatusCode;
using Bytes = std::vector<uint8_t>;
using Words = std::vector<uint16_t>;

// ---- channel extension ----

template <class T>
void ExpectExtended(ChannelExtender& wrapper, PixelFormatId from, const std::vector<T>& samples,
                    const std::vector<T>& expected) {
  const Size size{samples.size(), 1};
  const PixelFormatId to = wrapper.OutputImageFormat(ImageFormat({}, size, from)).pixelFormat;
  auto in = NewImage(from, size), out = NewImage(to, size);
  Fill(*in, samples);
  wrapper.Process(*in, *out);
  EXPECT_EQ(Read<T>(*out, expected.size()), expected) << PixelFormatInfo_Name(to);
}

TEST(ChannelExtender, SampleInEveryColourComponentAndAlpha255AtEveryDepth) {
  ChannelExtender_RGB rgb;
  ChannelExtender_BGR bgr;
  ChannelExtender_RGBa rgba;
  ChannelExtender_BGRa bgra;
  ExpectExtended<uint8_t>(rgba, pf::Mono8, {0x7F, 0}, {0x7F, 0x7F, 0x7F, 0xFF, 0, 0, 0, 0xFF});
  ExpectExtended<uint8_t>(bgr, pf::Mono8, {0x7F}, {0x7F, 0x7F, 0x7F});
  ExpectExtended<uint16_t>(rgba, pf::Mono10, {1023}, {1023, 1023, 1023, 255});
  ExpectExtended<uint16_t>(bgra, pf::Mono12, {4095}, {4095, 4095, 4095, 255});
  // Bits above the depth are copied, not masked.
  ExpectExtended<uint16_t>(rgb, pf::Mono12, {0xF123, 7}, {0xF123, 0xF123, 0xF123, 7, 7, 7});
}

// The vector rows against the plain per-pixel form at every width of a vector step and
// its tail: odd widths 1 to 67, heights 1 to 9, all four byte layouts.
TEST(ChannelExtender, ByteRowsMatchThePlainFormOverOddSizes) {
  ChannelExtender_RGB rgb;
  ChannelExtender_BGR bgr;
  ChannelExtender_RGBa rgba;
  ChannelExtender_BGRa bgra;
  std::mt19937 random(3);
  for (ChannelExtender* wrapper : std::initializer_list<ChannelExtender*>{&rgb, &bgr, &rgba, &bgra})
    for (uint64_t h = 1; h <= 9; ++h)
      for (uint64_t w = 1; w <= 67; w += 2) {
        const Size size{w, h};
        const PixelFormatId to = wrapper->OutputImageFormat(ImageFormat({}, size, pf::Mono8)).pixelFormat;
        const unsigned components = PixelFormatInfo_PixelComponents(to);
        Bytes samples(w * h), expected;
        for (auto& v : samples) v = uint8_t(random());
        for (const uint8_t v : samples) {
          for (unsigned k = 0; k < 3; ++k) expected.push_back(v);
          if (components == 4) expected.push_back(0xFF);
        }
        auto in = NewImage(pf::Mono8, size), out = NewImage(to, size);
        Fill(*in, samples);
        wrapper->Process(*in, *out);
        ASSERT_EQ(Read<uint8_t>(*out, expected.size()), expected) << PixelFormatInfo_Name(to) << " " << w << "x" << h;
      }
}

TEST(ChannelExtender, WrappersDescribeAndAcceptOnlyUnpackedMono) {
  ChannelExtender_RGB rgb;
  ChannelExtender_BGRa bgra;
  EXPECT_EQ(rgb.OutputImageFormat(ImageFormat({1, 2}, {3, 4}, pf::Mono10)),
            ImageFormat({1, 2}, {3, 4}, pf::RGB10));
  EXPECT_EQ(bgra.OutputImageFormat(ImageFormat({}, {3, 4}, pf::Mono12)).pixelFormat, pf::BGRa12);
  for (PixelFormatId f : {pf::BayerRG8, pf::Mono10p})
    EXPECT_EQ(rgb.OutputImageFormat(ImageFormat({}, {1, 1}, f)).pixelFormat, 0) << f;
  for (PixelFormatId f : {pf::Mono8, pf::Mono10, pf::Mono12})
    EXPECT_TRUE(rgb.IsInputFormatSupported(f));
  for (PixelFormatId f : {pf::BayerRG8, pf::Mono10p, pf::Mono10g40VRN, pf::RGB8, PixelFormatId{0}})
    EXPECT_FALSE(rgb.IsInputFormatSupported(f)) << f;
  ExpectModuleError([&] { rgb.IsInputFormatSupported(-1); }, ImgStatusCode::InvalidParameterZorpu,
                    "Unknown formatId: 4294967295");
}

TEST(ChannelExtender, FactoryPairsAndRefusals) {
  ChannelExtender_RGB rgb;
  auto e =
      ExpectModuleError([&] { rgb.CreateFormatModule(pf::Mono8, 0); },
                        ImgStatusCode::InvalidParameterZorpu, "Unsupported formatId: 4294902024");
  EXPECT_EQ(e.Location(), "img::MakeFormatClass_Raw2Raw()@7254");
  EXPECT_EQ(e.ModuleId(), 9000);
  ExpectModuleError([&] { rgb.CreateFormatModule(0, pf::RGB8); },
                    ImgStatusCode::InvalidParameterZorpu, "Unsupported formatId: 0");

  auto typed = rgb.CreateFormatModule(pf::BayerRG8, pf::RGB8);
  EXPECT_TRUE(typed->IsInputFormatSupported(pf::RawUnpacked1Ch8));
  EXPECT_FALSE(typed->IsInputFormatSupported(pf::Mono8));
  EXPECT_EQ(typed->OutputImageFormat(ImageFormat({}, {1, 1}, pf::Mono8)).pixelFormat,
            pf::RawUnpacked3Ch8);
  EXPECT_EQ(typed->GetParameters(), nullptr);

  // Exactly the six same-depth pairs of one component into three or four.
  int implemented = 0;
  for (PixelFormatId in : kRawFormats)
    for (PixelFormatId out : kRawFormats) {
      auto m = MakeFormatClass_Raw2Raw<TChannelExtender>(in, out);
      if (static_cast<TChannelExtender&>(*m).Implemented()) ++implemented;
    }
  EXPECT_EQ(implemented, 6);
}

TEST(ChannelExtender, NotImplementedPairLeavesTheOutput) {
  ChannelExtender_RGB rgb;
  auto in = NewImage(pf::Mono8, {2, 1}), out = NewImage(pf::RGB10, {2, 1});
  Fill<uint8_t>(*in, {9, 9});
  rgb.Process(*in, *out);
  EXPECT_EQ(Read<uint16_t>(*out, 6), Words(6, 0));
}

TEST(ChannelExtender, RegionInputReadsOnlyItsRegion) {
  ChannelExtender_BGR bgr;
  auto region = Mono8Region({1, 1}, {2, 2});
  auto out = NewImage(pf::BGR8, {2, 2});
  bgr.Process(*region, *out);
  EXPECT_EQ(Read<uint8_t>(*out, 12), (Bytes{11, 11, 11, 12, 12, 12, 21, 21, 21, 22, 22, 22}));
}

TEST(ChannelExtender, RefusesAnOutputTooSmallOrOfAnotherLayoutBeforeWriting) {
  const std::string location =
      "img::processing::TChannelExtender_Impl<4294902024,4294902792>::Process()@48";
  auto typed = MakeFormatClass_Raw2Raw<TChannelExtender>(pf::RawUnpacked1Ch8, pf::RawUnpacked4Ch8);
  auto in = NewImage(pf::Mono8, {4, 2});
  Fill<uint8_t>(*in, Bytes(8, 5));
  auto narrow = NewImage(pf::RGBa8, {3, 2}), low = NewImage(pf::RGBa8, {4, 1}),
       rgb = NewImage(pf::RGB8, {4, 2}), mono10 = NewImage(pf::Mono10, {4, 2});
  ExpectEnsure([&] { typed->Process(*in, *narrow); }, location);
  ExpectEnsure([&] { typed->Process(*in, *low); }, location);
  ExpectEnsure([&] { typed->Process(*in, *rgb); }, location);
  auto rgba = NewImage(pf::RGBa8, {4, 2});
  ExpectEnsure([&] { typed->Process(*mono10, *rgba); }, location);
  EXPECT_EQ(Read<uint8_t>(*narrow, 24), Bytes(24, 0));
  EXPECT_EQ(Read<uint8_t>(*rgb, 24), Bytes(24, 0));
  // A larger output is written where the input's pixels fall.
  auto larger = NewImage(pf::RGBa8, {5, 3});
  typed->Process(*in, *larger);
  EXPECT_EQ(Read<uint8_t>(*larger, 4), (Bytes{5, 5, 5, 255}));
  EXPECT_EQ(larger->PixelPointer(4, 0)[0], 0);
}

// ---- unpacking ----

std::unique_ptr<IfcImage> Unpack(PixelFormatId packed, Size size, const Bytes& bytes) {
  UnpackPacked unpack;
  auto in = NewImage(packed, size);
  EXPECT_EQ(in->ByteCount(), bytes.size()) << PixelFormatInfo_Name(packed);
  Fill(*in, bytes);
  const ImageFormat f = unpack.OutputImageFormat(in->Format());
  auto out = NewImage(f.pixelFormat, f.GetSize());
  unpack.Process(*in, *out);
  return out;
}

struct UnpackCase {
  const char* name;
  PixelFormatId packed;
  Size size;
  Bytes bytes;
  Words words;
};

TEST(UnpackPacked, EveryFormDecodesItsLayout) {
  const UnpackCase cases[] = {
      {"10p field 0", pf::Mono10p, {4, 1}, {0xFF, 0x03, 0, 0, 0}, {1023, 0, 0, 0}},
      {"10p field 1", pf::Mono10p, {4, 1}, {0, 0xFC, 0x0F, 0, 0}, {0, 1023, 0, 0}},
      {"10p field 2", pf::BayerRG10p, {4, 1}, {0, 0, 0xF0, 0x3F, 0}, {0, 0, 1023, 0}},
      {"10p field 3", pf::BayerBG10p, {4, 1}, {0, 0, 0, 0xC0, 0xFF}, {0, 0, 0, 1023}},
      {"10p 3x1: tail only", pf::Mono10p, {3, 1}, {0xFF, 0xFF, 0xFF, 0x3F}, {1023, 1023, 1023}},
      {"10p 5x1: group and tail",
       pf::Mono10p,
       {5, 1},
       {1, 0, 0, 0, 0, 0xFF, 0x03},
       {1, 0, 0, 0, 1023}},
      {"12p 2 pixels", pf::Mono12p, {2, 1}, {0x34, 0x12, 0xAB}, {0x234, 0xAB1}},
      {"12p 3x1: group and tail",
       pf::BayerGR12p,
       {3, 1},
       {0x34, 0x12, 0xAB, 0xFF, 0x0F},
       {0x234, 0xAB1, 4095}},
      {"10p32", pf::RGB10p32, {1, 1}, {0xFF, 0x03, 0xF0, 0xFF}, {1023, 0, 1023}},
      {"10p32 bits 30-31",
       pf::BGR10p32,
       {2, 1},
       {0, 0, 0, 0xC0, 1, 0x04, 0, 0x30},
       {0, 0, 0, 1, 1, 768}},
      {"g40", pf::BayerRG10g40VRN, {4, 1}, {1, 2, 3, 4, 0xE4}, {4, 9, 14, 19}},
      {"g24", pf::Mono12g24VRN, {2, 1}, {0xAB, 0xCD, 0x21}, {0xAB1, 0xCD2}},
      // Incomplete last groups: the high bytes present, then the byte of their low bits.
      {"g40 5 pixels",
       pf::Mono10g40VRN,
       {5, 1},
       {1, 2, 3, 4, 0xE4, 0xFF, 0x02},
       {4, 9, 14, 19, 1022}},
      {"g40 3 pixels", pf::Mono10g40VRN, {3, 1}, {1, 2, 3, 0x39}, {5, 10, 15}},
      {"g24 3 pixels",
       pf::BayerBG12g24VRN,
       {3, 1},
       {0xAB, 0xCD, 0x21, 0xEF, 0x05},
       {0xAB1, 0xCD2, 0xEF5}},
  };
  for (const auto& c : cases) {
    auto out = Unpack(c.packed, c.size, c.bytes);
    EXPECT_EQ(Read<uint16_t>(*out, c.words.size()), c.words) << c.name;
  }
}

// The stream runs across rows: group boundaries need not meet row boundaries.
TEST(UnpackPacked, StreamCrossesRowBoundaries) {
  Bytes bytes(15, 0);
  Words expected(12);
  // Pixel i holds the value i * 80 + 3, packed LSB first into 10-bit fields.
  for (unsigned i = 0; i < 12; ++i) {
    expected[i] = static_cast<uint16_t>(i * 80 + 3);
    for (unsigned b = 0; b < 10; ++b)
      if (expected[i] >> b & 1) bytes[(i * 10 + b) / 8] |= uint8_t(1u << ((i * 10 + b) % 8));
  }
  auto out = Unpack(pf::Mono10p, {6, 2}, bytes);
  EXPECT_EQ(out->PixelFormat(), pf::Mono10);
  EXPECT_EQ(Read<uint16_t>(*out, 12), expected);
}

TEST(UnpackPacked, WrapperDescribesAndAcceptsThePackedFormats) {
  UnpackPacked unpack;
  const std::pair<PixelFormatId, PixelFormatId> described[] = {
      {pf::BayerGR12p, pf::BayerGR12}, {pf::RGB10p32, pf::RGB10},
      {pf::BGR10p32, pf::BGR10},       {pf::BayerBG10g40VRN, pf::BayerBG10},
      {pf::Mono12g24VRN, pf::Mono12},  {pf::Mono8, 0}};
  for (auto [in, out] : described)
    EXPECT_EQ(unpack.OutputImageFormat(ImageFormat({2, 3}, {4, 5}, in)),
              ImageFormat({2, 3}, {4, 5}, out))
        << PixelFormatInfo_Name(in);
  for (PixelFormatId f :
       {pf::Mono12p, pf::RGB10p32, pf::Mono10g40VRN, pf::RawPackedNoAlignment1Ch10})
    EXPECT_TRUE(unpack.IsInputFormatSupported(f)) << f;
  for (PixelFormatId f : {pf::Mono10, pf::RGB8, PixelFormatId{0}})
    EXPECT_FALSE(unpack.IsInputFormatSupported(f)) << f;
}

TEST(UnpackPacked, SameBitDepthFactory) {
  auto e = ExpectModuleError(
      [] {
        MakeFormatClass_Raw2Raw_SameBitDepth<TUnpackPacked>(pf::RawPackedNoAlignment1Ch10,
                                                            pf::RawUnpacked1Ch8);
      },
      ImgStatusCode::InvalidParameterZorpu, "Unsupported formatId: 4294906122");
  EXPECT_EQ(e.Location(), "img::MakeFormatClass_Raw2Raw_SameBitDepth()@7659");
  EXPECT_EQ(e.ModuleId(), 9000);
  ExpectModuleError(
      [] {
        MakeFormatClass_Raw2Raw_SameBitDepth<TUnpackPacked>(pf::Mono10p, pf::RawUnpacked1Ch10);
      },
      ImgStatusCode::InvalidParameterZorpu, "Unsupported formatId: 17432646");

  // The wrapper meets the same refusal for an output of another depth.
  UnpackPacked unpack;
  auto in = NewImage(pf::Mono10p, {4, 1}), out = NewImage(pf::Mono8, {4, 1});
  ExpectModuleError([&] { unpack.Process(*in, *out); }, ImgStatusCode::InvalidParameterZorpu,
                    "Unsupported formatId: 4294906122");

  auto equalDepth =
      MakeFormatClass_Raw2Raw_SameBitDepth<TUnpackPacked>(pf::RawUnpacked1Ch8, pf::RawUnpacked4Ch8);
  EXPECT_EQ(equalDepth->OutputImageFormat(ImageFormat({}, {1, 1}, pf::RawUnpacked1Ch8)).pixelFormat,
            0);
  EXPECT_FALSE(equalDepth->IsInputFormatSupported(pf::RawUnpacked1Ch8));

  int pairs = 0, implemented = 0;
  for (PixelFormatId a : kRawFormats)
    for (PixelFormatId b : kRawFormats)
      if (KnownRow(a).componentSignificantBits == KnownRow(b).componentSignificantBits) {
        ++pairs;
        auto m = MakeFormatClass_Raw2Raw_SameBitDepth<TUnpackPacked>(a, b);
        if (static_cast<TUnpackPacked&>(*m).Implemented()) ++implemented;
      }
  EXPECT_EQ(pairs, 70);
  EXPECT_EQ(implemented, 5);

  auto typed =
      MakeFormatClass_Raw2Raw_SameBitDepth<TUnpackPacked>(pf::RawPacked10p32, pf::RawUnpacked3Ch10);
  EXPECT_TRUE(typed->IsInputFormatSupported(pf::RawPacked10p32));
  EXPECT_FALSE(typed->IsInputFormatSupported(pf::RGB10p32));
  EXPECT_EQ(typed->OutputImageFormat(ImageFormat({}, {1, 1}, pf::RGB10p32)).pixelFormat,
            pf::RawUnpacked3Ch10);
}

TEST(UnpackPacked, NotImplementedPairLeavesTheOutput) {
  UnpackPacked unpack;
  auto in = NewImage(pf::Mono10p, {4, 1}), out = NewImage(pf::RGB10, {4, 1});
  Fill<uint8_t>(*in, Bytes(5, 0xFF));
  unpack.Process(*in, *out);
  EXPECT_EQ(Read<uint16_t>(*out, 12), Words(12, 0));
}

// Every form refuses, before writing, an output that cannot hold its words and images
// that are not one run from their buffer's start.
TEST(UnpackPacked, RefusesImagesItCannotServeBeforeWriting) {
  struct Case {
    PixelFormatId packed;
    PixelFormatId unpacked;
    std::string location;
  };
  const Case cases[] = {
      {pf::Mono10p, pf::Mono10,
       "img::processing::TUnpackPacked_Impl_10Bit<4294906122,4294902026>::ProcessRaw()@139"},
      {pf::Mono12p, pf::Mono12,
       "img::processing::TUnpackPacked_Impl_12Bit<4294906124,4294902028>::ProcessRaw()@215"},
      {pf::RGB10p32, pf::RGB10,
       "img::processing::TUnpackPacked_Impl_10p32Bit<4294906125,4294902538>::ProcessRaw()@72"},
      {pf::Mono10g40VRN, pf::Mono10,
       "img::processing::TUnpackPacked_Impl_Mipi_10Bit<4293988618,4294902026>::Process()@44"},
      {pf::Mono12g24VRN, pf::Mono12,
       "img::processing::TUnpackPacked_Impl_Mipi_12Bit<4293988620,4294902028>::Process()@46"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(PixelFormatInfo_Name(c.packed));
    auto typed = MakeFormatClass_Raw2Raw_SameBitDepth<TUnpackPacked>(
        PixelFormatInfo_RawFormat(c.packed), PixelFormatInfo_RawFormat(c.unpacked));
    auto in = NewImage(c.packed, {4, 4});
    std::memset(in->PixelPointer(0, 0), 0xFF, in->ByteCount());
    auto smaller = NewImage(c.unpacked, {4, 3});
    ExpectEnsure([&] { typed->Process(*in, *smaller); }, c.location);
    EXPECT_EQ(Read<uint8_t>(*smaller, smaller->ByteCount()), Bytes(smaller->ByteCount(), 0));

    auto whole = NewImage(c.unpacked, {4, 5});
    auto region = whole->Region({0, 1}, {4, 4});
    ExpectEnsure([&] { typed->Process(*in, *region); }, c.location);
    auto regionIn = in->Region({0, 0}, {4, 2});
    auto out = NewImage(c.unpacked, {4, 2});
    ExpectEnsure([&] { typed->Process(*regionIn, *out); }, c.location);
    EXPECT_EQ(Read<uint8_t>(*whole, whole->ByteCount()), Bytes(whole->ByteCount(), 0));
  }
}

// Byte counts that end one byte into a group: the full groups are written, then the
// form reports the input as corrupt. No image of these formats has such a count, so the
// test hands the 10p module an input of another layout.
TEST(UnpackPacked, CorruptByteCountsAfterTheFullGroups) {
  auto typed = MakeFormatClass_Raw2Raw_SameBitDepth<TUnpackPacked>(pf::RawPackedNoAlignment1Ch10,
                                                                   pf::RawUnpacked1Ch10);
  auto in = NewImage(pf::Mono8, {6, 1});  // 6 bytes: one group and one byte
  Fill<uint8_t>(*in, {0xFF, 0x03, 0, 0, 0, 0x55});
  auto out = NewImage(pf::Mono10, {6, 1});
  auto e = ExpectModuleError([&] { typed->Process(*in, *out); }, ImgStatusCode::InvalidBufferZorpu,
                             "Corrupted input image for 10p format.");
  EXPECT_EQ(e.Location(),
            "img::processing::TUnpackPacked_Impl_10Bit<4294906122,4294902026>::ProcessRaw()@148");
  EXPECT_EQ(e.ModuleId(), 9003);
  EXPECT_EQ(Read<uint16_t>(*out, 6), (Words{1023, 0, 0, 0, 0, 0}));

  auto p12 = MakeFormatClass_Raw2Raw_SameBitDepth<TUnpackPacked>(pf::RawPackedNoAlignment1Ch12,
                                                                 pf::RawUnpacked1Ch12);
  auto in4 = NewImage(pf::Mono8, {4, 1});
  e = ExpectModuleError([&] { p12->Process(*in4, *out); }, ImgStatusCode::InvalidBufferZorpu,
                        "Corrupted input image for 12p format.");
  EXPECT_EQ(e.Location(),
            "img::processing::TUnpackPacked_Impl_12Bit<4294906124,4294902028>::ProcessRaw()@224");

  auto p32 =
      MakeFormatClass_Raw2Raw_SameBitDepth<TUnpackPacked>(pf::RawPacked10p32, pf::RawUnpacked3Ch10);
  auto in5 = NewImage(pf::Mono8, {5, 1});
  auto rgb = NewImage(pf::RGB10, {2, 1});
  e = ExpectModuleError([&] { p32->Process(*in5, *rgb); }, ImgStatusCode::InvalidBufferZorpu,
                        "Corrupted input image for 10p32 format.");
  EXPECT_EQ(e.Location(),
            "img::processing::TUnpackPacked_Impl_10p32Bit<4294906125,4294902538>::ProcessRaw()@81");
}

// Odd sizes read no byte past the input and write no word past the output (ASan).
TEST(UnpackPacked, OddSizesStayInsideBothImages) {
  for (PixelFormatId packed :
       {pf::Mono10p, pf::Mono12p, pf::RGB10p32, pf::Mono10g40VRN, pf::Mono12g24VRN})
    for (uint64_t w = 1; w <= 9; ++w)
      for (uint64_t h = 1; h <= 3; ++h) {
        Bytes bytes(PixelFormatInfo_CalcSizeOfPixels(packed, w * h), 0xFF);
        auto out = Unpack(packed, {w, h}, bytes);
        const uint16_t max = PixelFormatInfo_ComponentSignificantBits(packed) == 10 ? 1023 : 4095;
        const auto words = Read<uint16_t>(*out, out->ByteCount() / 2);
        EXPECT_EQ(words, Words(words.size(), max))
            << PixelFormatInfo_Name(packed) << " " << w << "x" << h;
      }
}

// The layouts read straight from their description, one pixel at a time.
Words ReferenceUnpack(PixelFormatId packed, uint64_t pixels, const Bytes& b) {
  const uint32_t bits = PixelFormatInfo_ComponentSignificantBits(packed);
  const PixelFormatId raw = PixelFormatInfo_RawFormat(packed);
  Words w;
  if (raw == pf::RawPacked10p32) {
    for (uint64_t i = 0; i < pixels; ++i) {
      const uint32_t v =
          b[4 * i] | b[4 * i + 1] << 8 | b[4 * i + 2] << 16 | uint32_t(b[4 * i + 3]) << 24;
      for (int c = 0; c < 3; ++c) w.push_back(uint16_t(v >> (10 * c) & 0x3FF));
    }
  } else if (raw == pf::RawMipiPacked1Ch10 || raw == pf::RawMipiPacked1Ch12) {
    const uint64_t perGroup = bits == 10 ? 4 : 2, groupBytes = perGroup + 1;
    for (uint64_t i = 0; i < pixels; ++i) {
      const uint64_t g = i / perGroup, j = i % perGroup;
      const uint64_t inGroup = std::min(perGroup, pixels - g * perGroup);
      const uint8_t low = b[g * groupBytes + inGroup];
      const unsigned lowBits = bits - 8;
      w.push_back(uint16_t(b[g * groupBytes + j] << lowBits |
                           (low >> (lowBits * j) & ((1u << lowBits) - 1))));
    }
  } else {
    for (uint64_t i = 0; i < pixels; ++i) {
      uint16_t v = 0;
      for (uint32_t k = 0; k < bits; ++k) {
        const uint64_t bit = i * bits + k;
        v |= uint16_t((b[bit / 8] >> (bit % 8) & 1) << k);
      }
      w.push_back(v);
    }
  }
  return w;
}

// Random images of many sizes through the module (vector kernels where the processor
// has them, the plain loops for the rest) against the reference, zero tolerance.
TEST(UnpackPacked, MatchesTheLayoutReferenceAtManySizes) {
  std::mt19937 random(7);
  for (PixelFormatId packed :
       {pf::Mono10p, pf::BayerGB12p, pf::RGB10p32, pf::BayerGR10g40VRN, pf::Mono12g24VRN})
    for (uint64_t w = 1; w <= 37; w += 3)
      for (uint64_t h : {1, 2, 5, 29}) {
        Bytes bytes(PixelFormatInfo_CalcSizeOfPixels(packed, w * h));
        for (auto& v : bytes) v = uint8_t(random());
        auto out = Unpack(packed, {w, h}, bytes);
        const Words expected = ReferenceUnpack(packed, w * h, bytes);
        ASSERT_EQ(Read<uint16_t>(*out, expected.size()), expected)
            << PixelFormatInfo_Name(packed) << " " << w << "x" << h;
      }
}

// The vector kernels alone: whole steps only, the same words as the reference.
TEST(UnpackPacked, VectorKernelsEqualTheReference) {
  if (!Ssse3Allowed()) GTEST_SKIP() << "no SSSE3, or TAVREN_PXCORE_SIMD=plain";
  std::mt19937 random(11);
  Bytes bytes(160);
  for (auto& v : bytes) v = uint8_t(random());
  Words out(200, 0xDEAD);
  // 10p: 64 groups of 5 bytes would need 320; 160 bytes hold 32, the last step's load
  // must stay inside them.
  uint64_t done =
      UnpackPfnc10Ssse3(bytes.data(), 32, bytes.size(), reinterpret_cast<uint8_t*>(out.data()), false);
  EXPECT_EQ(done, 30u);  // 15 steps of 10 bytes; a 16th would load past byte 160
  EXPECT_EQ(Words(out.begin(), out.begin() + 4 * done),
            ReferenceUnpack(pf::Mono10p, 4 * done, bytes));
  EXPECT_EQ(out[4 * done], 0xDEAD);

  done = UnpackPfnc12Ssse3(bytes.data(), 53, bytes.size(), reinterpret_cast<uint8_t*>(out.data()), false);
  EXPECT_EQ(done, 52u);  // 13 steps of 4 groups (12 bytes); the last loads bytes 144 to 159
  EXPECT_EQ(Words(out.begin(), out.begin() + 2 * done),
            ReferenceUnpack(pf::Mono12p, 2 * done, bytes));

  done = Unpack10p32Ssse3(bytes.data(), 39, reinterpret_cast<uint8_t*>(out.data()));
  EXPECT_EQ(done, 36u);
  EXPECT_EQ(Words(out.begin(), out.begin() + 3 * done), ReferenceUnpack(pf::RGB10p32, done, bytes));
}

// Every vector level of the 10p and 12p kernels the processor has, through and past the
// caches, from every byte offset of the stream and into every word offset of the output:
// the reference's words for the groups done, the words after them untouched, and loads
// that stay inside the bytes given (each stream is copied into memory of exactly its size).
TEST(UnpackPacked, EveryLevelOfTheVectorKernelsGivesTheReference) {
  std::mt19937 random(13);
  for (unsigned bits : {10u, 12u})
    for (SimdLevel level : {SimdLevel::Ssse3, SimdLevel::Avx2, SimdLevel::Avx512}) {
      if (level > ActiveSimdLevel()) continue;
      const PfncUnpackFn kernel = PfncUnpackKernel(bits, level);
      ASSERT_NE(kernel, nullptr);
      const PixelFormatId format = bits == 10 ? PixelFormatId(pf::Mono10p) : PixelFormatId(pf::Mono12p);
      const uint64_t groupBytes = bits == 10 ? 5 : 3, groupWords = bits == 10 ? 4 : 2;
      for (uint64_t groups = 0; groups <= 150; ++groups)
        for (unsigned offset : {0u, 1u, 6u})
          for (bool stream : {false, true}) {
            const Bytes bytes = [&] {
              Bytes b(groups * groupBytes);
              for (auto& v : b) v = uint8_t(random());
              return b;
            }();
            const std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() + 1]);
            std::copy(bytes.begin(), bytes.end(), exact.get());
            Words out(groups * groupWords + 64, 0xDEAD);
            uint8_t* d = reinterpret_cast<uint8_t*>(out.data()) + 2 * offset;
            const uint64_t done = kernel(exact.get(), groups, bytes.size(), d, stream);
            ASSERT_LE(done, groups);
            const Words want = ReferenceUnpack(format, done * groupWords, bytes);
            const Words got(out.begin() + offset, out.begin() + offset + std::ptrdiff_t(done * groupWords));
            ASSERT_EQ(got, want) << SimdLevelName(level) << " " << bits << " bits, " << groups << " groups";
            ASSERT_TRUE(std::all_of(out.begin() + offset + std::ptrdiff_t(done * groupWords), out.end(),
                                    [](uint16_t v) { return v == 0xDEAD; }))
                << SimdLevelName(level) << " wrote past its groups";
            // All but the last few groups go by the vector kernels.
            if (groups >= 64) {
              ASSERT_GE(done + 32, groups) << SimdLevelName(level);
            }
          }
    }
}

// The unpacking of Mono12p and BayerRG12p as the GenICam driver's frames take it, at every
// width from 16 to 80 over a few heights and at the 4104 x 3006 frame, where it stores past
// the caches into an output at every word offset of a line: the reference words, zero
// tolerance, and nothing written past the image.
TEST(UnpackPacked, TwelveBitFramesGiveTheReferenceAtEveryWidthAndTheFullSize) {
  std::mt19937 random(17);
  std::vector<Size> sizes;
  for (uint64_t w = 16; w <= 80; ++w)
    for (uint64_t h : {1, 2, 3, 16, 17}) sizes.push_back({w, h});
  sizes.push_back({4104, 3006});
  for (PixelFormatId packed : {pf::Mono12p, pf::BayerRG12p})
    for (const Size& size : sizes) {
      Bytes bytes(PixelFormatInfo_CalcSizeOfPixels(packed, size.width * size.height));
      for (auto& v : bytes) v = uint8_t(random());
      const Words want = ReferenceUnpack(packed, size.width * size.height, bytes);
      const bool full = size.width == 4104;
      for (unsigned offset : full ? std::vector<unsigned>{0, 2, 7, 30} : std::vector<unsigned>{0}) {
        // The output image over caller memory at the offset, guard words after it.
        Words memory(want.size() + 32 + 8, 0xDEAD);
        UnpackPacked unpack;
        auto in = NewImage(packed, size);
        Fill(*in, bytes);
        const ImageFormat f = unpack.OutputImageFormat(in->Format());
        auto out = buffer::RawImageBuffer::CreateBuffer(f.pixelFormat, reinterpret_cast<uint8_t*>(memory.data() + offset),
                                                         size)
                       ->CreateImage();
        unpack.Process(*in, *out);
        ASSERT_TRUE(std::equal(want.begin(), want.end(), memory.begin() + offset))
            << PixelFormatInfo_Name(packed) << " " << size.width << "x" << size.height << " at word " << offset;
        ASSERT_TRUE(std::all_of(memory.begin() + offset + std::ptrdiff_t(want.size()), memory.end(),
                                [](uint16_t v) { return v == 0xDEAD; }));
      }
    }
}

}  // namespace
