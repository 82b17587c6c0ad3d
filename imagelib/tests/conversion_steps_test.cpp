// Conversion steps: the copy converter and the pixel-depth family, through their
// module interface as the converter drives them.
#include <gtest/gtest.h>

#include <vector>

#include "conversion_support.h"
#include "processing/copy_converter.h"
#include "processing/pixel_depth.h"

namespace {

using namespace img;
using namespace img::processing;
using pxcore::internal::ImgStatusCode;
using namespace pxtest;

TEST(CopyConverter, CopiesAndChecksInItsOrder) {
  CopyConverter copy;
  auto in = NewImage(pf::RGB8, {3, 2}), out = NewImage(pf::RGB8, {3, 2});
  Fill<uint8_t>(*in, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18});
  copy.Process(*in, *out);
  EXPECT_EQ(Read<uint8_t>(*out, 18), Read<uint8_t>(*in, 18));

  auto wider = NewImage(pf::RGB8, {4, 2}), bgr = NewImage(pf::BGR8, {3, 2});
  ExpectEnsure([&] { copy.Process(*in, *wider); }, "img::processing::CopyConverter::Process()@30");
  ExpectEnsure([&] { copy.Process(*in, *bgr); }, "img::processing::CopyConverter::Process()@32");
  EXPECT_EQ(copy.OutputImageFormat(ImageFormat({5, 7}, {3, 2}, pf::RGB8)),
            ImageFormat({5, 7}, {3, 2}, pf::RGB8));
  EXPECT_TRUE(copy.IsInputFormatSupported(0));
}

// A region is copied by rows: nothing of its buffer beside the region reaches the output.
TEST(CopyConverter, RegionInputIsCopiedRowByRow) {
  CopyConverter copy;
  auto region = Mono8Region({1, 1}, {2, 2});
  auto out = NewImage(pf::Mono8, {2, 2});
  copy.Process(*region, *out);
  EXPECT_EQ(Read<uint8_t>(*out, 4), (std::vector<uint8_t>{11, 12, 21, 22}));
}

template <class In, class Out>
void ExpectDepth(PixelFormatId from, PixelFormatId to, const std::vector<In>& values,
                 const std::vector<Out>& expected) {
  ConvertPixelDepth depth;
  const uint64_t channels = PixelFormatInfo_PixelComponents(from);
  const Size size{values.size() / channels, 1};
  auto in = NewImage(from, size), out = NewImage(to, size);
  Fill(*in, values);
  depth.Process(*in, *out);
  EXPECT_EQ(Read<Out>(*out, expected.size()), expected)
      << PixelFormatInfo_Name(from) << " -> " << PixelFormatInfo_Name(to);
}

TEST(PixelDepth, ShiftsEveryComponentWithoutRoundingOrMasking) {
  ExpectDepth<uint8_t, uint16_t>(pf::Mono8, pf::Mono10, {0, 1, 128, 255}, {0, 4, 512, 1020});
  ExpectDepth<uint8_t, uint16_t>(pf::Mono8, pf::Mono12, {0, 1, 128, 255}, {0, 16, 2048, 4080});
  ExpectDepth<uint16_t, uint8_t>(pf::Mono10, pf::Mono8, {0, 3, 4, 1023}, {0, 0, 1, 255});
  ExpectDepth<uint16_t, uint16_t>(pf::Mono10, pf::Mono12, {1023, 0xC3FF}, {4092, 0x0FFC});
  ExpectDepth<uint16_t, uint16_t>(pf::Mono12, pf::Mono10, {4095}, {1023});
  ExpectDepth<uint16_t, uint8_t>(pf::Mono12, pf::Mono8, {0xF123, 4095}, {0x12, 255});
  ExpectDepth<uint8_t, uint16_t>(pf::RGBa8, pf::RGBa10, {10, 20, 30, 255}, {40, 80, 120, 1020});
  ExpectDepth<uint16_t, uint8_t>(pf::BGRa12, pf::BGRa8, {4095, 16, 32, 4095}, {255, 1, 2, 255});
  // Only the raw classes count: Bayer into Mono, RGB into BGR keep the component order.
  ExpectDepth<uint8_t, uint16_t>(pf::BayerRG8, pf::Mono10, {1, 2}, {4, 8});
  ExpectDepth<uint8_t, uint16_t>(pf::RGB8, pf::BGR10, {1, 2, 3}, {4, 8, 12});
}

TEST(PixelDepth, SizeMismatchFailsBeforeWriting) {
  ConvertPixelDepth depth;
  auto in = NewImage(pf::Mono8, {4, 2}), out = NewImage(pf::Mono10, {4, 3});
  Fill<uint8_t>(*in, std::vector<uint8_t>(8, 9));
  ExpectEnsure([&] { depth.Process(*in, *out); },
               "img::processing::TConvertPixelDepth_Impl<4294902024,4294902026>::Process()@55");
  EXPECT_EQ(Read<uint16_t>(*out, 12), std::vector<uint16_t>(12, 0));
}

TEST(PixelDepth, RegionInputReadsOnlyItsRegion) {
  ConvertPixelDepth depth;
  auto region = Mono8Region({2, 1}, {2, 2});
  auto out = NewImage(pf::Mono10, {2, 2});
  depth.Process(*region, *out);
  EXPECT_EQ(Read<uint16_t>(*out, 4), (std::vector<uint16_t>{48, 52, 88, 92}));
}

TEST(PixelDepth, WrapperAnswersAndFactoryRefusals) {
  ConvertPixelDepth depth;
  for (PixelFormatId f : {pf::Mono8, pf::BayerRG12, pf::RGBa10, PixelFormatId{0}})
    EXPECT_TRUE(depth.IsInputFormatSupported(f)) << f;
  for (PixelFormatId f : {pf::Mono10p, pf::BayerRG12p, pf::RGB10p32, pf::BayerRG10g40VRN})
    EXPECT_FALSE(depth.IsInputFormatSupported(f)) << f;
  EXPECT_EQ(depth.OutputImageFormat(ImageFormat({1, 2}, {3, 4}, pf::Mono8)),
            ImageFormat({1, 2}, {3, 4}, pf::Mono8));

  auto e =
      ExpectModuleError([&] { depth.CreateFormatModule(pf::Mono8, 0); },
                        ImgStatusCode::InvalidParameterZorpu, "Unsupported formatId: 4294902024");
  EXPECT_EQ(e.Location(), "img::MakeFormatClass_Raw2Raw()@7254");
  EXPECT_EQ(e.ModuleId(), 9000);

  auto packed = depth.CreateFormatModule(pf::Mono10p, pf::Mono10);
  EXPECT_FALSE(packed->IsInputFormatSupported(pf::RawPackedNoAlignment1Ch10));
  EXPECT_EQ(packed->OutputImageFormat(ImageFormat({}, {2, 2}, pf::Mono10p)).pixelFormat, 0);

  auto typed = depth.CreateFormatModule(pf::RGB12, pf::RGB8);
  EXPECT_TRUE(typed->IsInputFormatSupported(pf::RawUnpacked3Ch12));
  EXPECT_FALSE(typed->IsInputFormatSupported(pf::RGB12));
  EXPECT_EQ(typed->OutputImageFormat(ImageFormat({}, {2, 2}, pf::RGB12)).pixelFormat,
            pf::RawUnpacked3Ch8);
  EXPECT_EQ(typed->GetParameters(), nullptr);

  // An equal pair has no implementation: the output stays as it was.
  auto in = NewImage(pf::BayerRG8, {2, 1}), out = NewImage(pf::BayerRG8, {2, 1});
  Fill<uint8_t>(*in, {7, 7});
  depth.Process(*in, *out);
  EXPECT_EQ(Read<uint8_t>(*out, 2), (std::vector<uint8_t>{0, 0}));
}

}  // namespace
