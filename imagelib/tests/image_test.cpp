// Images: construction checks, queries, regions, addressing, copies and channel access.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "buffer/raw_buffer.h"
#include "buffer/vector_buffer.h"
#include "core/format_dispatch.h"
#include "core/timage.h"
#include "test_support.h"

namespace {

using namespace img;
using namespace img::buffer;
using pxcore::internal::ImgStatusCode;
using pxtest::ExpectModuleError;
using pxtest::StartsWith;

std::shared_ptr<IfcImageBuffer> Owned(PixelFormatId fmt, Size size, bool numbered = true) {
  auto buf = VectorImageBuffer::AllocBuffer(fmt, size);
  if (numbered)
    for (uint64_t i = 0; i < buf->ByteCount(); ++i) buf->Data()[i] = static_cast<uint8_t>(i * 7 + 1);
  return buf;
}

TEST(ImageConstruction, RegionConstructorChecksInOrder) {
  auto buf = Owned(pf::Mono8, {10, 4});
  const struct {
    Position pos;
    Size size;
    std::shared_ptr<IfcImageBuffer> buffer;
    PixelFormatId fmt;  // 0: TImage<Mono8>, else TImage<RGB8>
    const char* error;
  } cases[] = {
      {{0, 0}, {10, 4}, buf, 0, nullptr},
      {{9, 3}, {1, 1}, buf, 0, nullptr},
      {{10, 0}, {0, 4}, buf, 0, nullptr},  // empty at the right edge
      {{11, 0}, {0, 4}, buf, 0, "Image buffer is to small."},
      {{0, 0}, {11, 4}, buf, 0, "Image buffer is to small."},
      {{0, 1}, {10, 4}, buf, 0, "Image buffer is to small."},
      {{~uint64_t{0}, 0}, {2, 1}, buf, 0, "Image buffer is to small."},  // sum wraps
      {{0, 0}, {10, 4}, nullptr, 0, "Invalid buffer set."},
      {{0, 0}, {10, 4}, buf, 1, "Image buffer has wrong pixel format."},
      {{0, 0}, {11, 4}, buf, 1, "Image buffer is to small."},  // size before format
  };
  for (const auto& c : cases) {
    const auto before = buf.use_count();
    auto make = [&] {
      if (c.fmt)
        TImage<pf::RGB8> image(c.pos, c.size, c.buffer);
      else
        TImage<pf::Mono8> image(c.pos, c.size, c.buffer);
    };
    if (!c.error) {
      EXPECT_NO_THROW(make());
    } else {
      auto e = ExpectModuleError(make, ImgStatusCode::InvalidParameterZorpu, c.error);
      const std::string id = c.fmt ? "35127316" : "17301505";
      EXPECT_TRUE(StartsWith(e.Location(), "img::TImage<" + id + ">::TImage()@")) << e.Location();
      EXPECT_EQ(e.ModuleId(), 9000);
    }
    EXPECT_EQ(buf.use_count(), before);
  }
}

TEST(ImageConstruction, WholeBufferConstructorChecksOnlyTheFormat) {
  auto mono = Owned(pf::Mono8, {3, 3});
  EXPECT_EQ(TImage<pf::Mono8>(mono).Format(), ImageFormat({0, 0}, {3, 3}, pf::Mono8));
  ExpectModuleError([&] { TImage<pf::BayerRG8> image(mono); },
                    ImgStatusCode::InvalidParameterZorpu, "Image buffer has wrong pixel format.");
  auto empty = Owned(0, {0, 0});
  EXPECT_NO_THROW(TImage<0> image(empty));
  ExpectModuleError([&] { TImage<0> image(mono); }, ImgStatusCode::InvalidParameterZorpu,
                    "Image buffer has wrong pixel format.");
  ExpectModuleError([&] { TImage<pf::Mono8> image(empty); }, ImgStatusCode::InvalidParameterZorpu,
                    "Image buffer has wrong pixel format.");
}

TEST(ImageConstruction, CopiesShareTheBufferAndOutliveTheOriginal) {
  std::weak_ptr<IfcImageBuffer> watch;
  std::unique_ptr<TImage<pf::Mono8>> copy;
  {
    auto buf = Owned(pf::Mono8, {2, 2});
    watch = buf;
    auto original = std::make_unique<TImage<pf::Mono8>>(buf);
    copy = std::make_unique<TImage<pf::Mono8>>(*original);
    original.reset();
    EXPECT_EQ(copy->PixelPointer(1, 1), buf->Data() + 3);
  }
  EXPECT_FALSE(watch.expired());
  copy.reset();
  EXPECT_TRUE(watch.expired());
}

TEST(ImageQueries, AddressesCountsAndConstants) {
  auto rgb = Owned(pf::RGB8, {10, 6});
  TImage<pf::RGB8> at23({2, 3}, {4, 2}, rgb);
  const IfcImage& constView = at23;
  EXPECT_EQ(at23.PixelPointer(1, 1), rgb->Data() + 129);
  EXPECT_EQ(constView.PixelPointer(1, 1), rgb->Data() + 129);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(at23.TypedPixelPointer(1, 1)), at23.PixelPointer(1, 1));
  TImage<pf::RGB8> whole(rgb);
  EXPECT_EQ(whole.PixelPointer(10, 2), whole.PixelPointer(0, 3));

  const struct {
    PixelFormatId fmt;
    Size image, buffer;
    uint64_t line, bytes;
  } counts[] = {
      {pf::Mono10p, {1, 2}, {1, 2}, 2, 3},    {pf::Mono10p, {3, 2}, {3, 2}, 4, 8},
      {pf::RGB10p32, {5, 3}, {5, 3}, 20, 60}, {pf::RGB8, {10, 5}, {100, 5}, 30, 150},
      {0, {4, 3}, {4, 3}, 4, 12},
  };
  for (const auto& c : counts) {
    auto image = MakeImage({0, 0}, c.image, Owned(c.fmt, c.buffer, false), c.fmt);
    EXPECT_EQ(image->LineByteCount(), c.line) << PixelFormatInfo_Name(c.fmt);
    EXPECT_EQ(image->ByteCount(), c.bytes) << PixelFormatInfo_Name(c.fmt);
  }
  auto zero = Owned(0, {4, 3}, false)->CreateImage();
  EXPECT_EQ(zero->BytesPerPixel(), 1u);
  EXPECT_EQ(zero->NumChannels(), 1u);
  EXPECT_EQ(zero->BitsPerPixel(), 8u);
  EXPECT_EQ(zero->PixelFormat(), 0);
  auto bgra = Owned(pf::BGRa10, {1, 1}, false)->CreateImage();
  EXPECT_EQ(bgra->BytesPerPixel(), 8u);
  EXPECT_EQ(bgra->NumChannels(), 4u);
  EXPECT_EQ(bgra->BitsPerPixel(), 64u);

  const auto before = rgb.use_count();
  auto held = whole.Buffer();
  EXPECT_EQ(held, rgb);
  EXPECT_EQ(rgb.use_count(), before + 1);
}

// Packed 10/12-bit images address through their buffer's stream; the line profile's
// path (a typed pointer at a column of line 0) ends in the channel accessor's refusal.
TEST(ImageQueries, PackedImagesAddressInsideTheirStream) {
  auto buf = Owned(pf::BayerGR12p, {8, 2});
  auto image = buf->CreateImage();
  EXPECT_EQ(image->PixelPointer(0, 0), buf->Data());
  EXPECT_EQ(image->PixelPointer(3, 1), buf->Data() + (8 + 3) * 12 / 8);
  auto region = image->Region({4, 1}, {4, 1});
  EXPECT_EQ(region->PixelPointer(1, 0), buf->Data() + (8 + 5) * 12 / 8);
  EXPECT_LT(region->PixelPointer(3, 0), buf->Data() + buf->ByteCount());

  auto mono = Owned(pf::Mono10p, {6, 1});
  TImage<pf::Mono10p> typed(mono);
  auto* column = typed.TypedPixelPointer(3, 0);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(column), typed.PixelPointer(3, 0));
  auto e = ExpectModuleError(
      [&] { pixel_accessor::ChannelAccessor<pf::Mono10p>::Get(column); },
      ImgStatusCode::NotImplementedZorpu, "IMPLEMENT IT!!! format: Mono10p");
  EXPECT_EQ(e.ModuleId(), 9004);
}

TEST(ImageRegions, FitTheImageAndShareItsPixels) {
  auto buf = Owned(pf::RGB8, {8, 8});
  TImage<pf::RGB8> outer({1, 1}, {6, 6}, buf);
  EXPECT_EQ(outer.Region({0, 0}, {6, 6})->Format(), outer.Format());
  EXPECT_NO_THROW(outer.Region({6, 0}, {0, 6}));
  const struct {
    Position offset;
    Size size;
  } bad[] = {{{1, 0}, {6, 6}}, {{0, 1}, {6, 6}}, {{~uint64_t{0} - 1, 0}, {4, 1}},
             {{0, ~uint64_t{0}}, {1, 2}}};
  for (const auto& b : bad) {
    auto e = ExpectModuleError([&] { outer.Region(b.offset, b.size); },
                               ImgStatusCode::InvalidParameterZorpu, "Invalid region!");
    EXPECT_TRUE(StartsWith(e.Location(), "img::TImage<35127316>::Region()@")) << e.Location();
  }
  auto inner = outer.Region({2, 1}, {3, 3});
  EXPECT_EQ(inner->Format(), ImageFormat({3, 2}, {3, 3}, pf::RGB8));
  EXPECT_EQ(inner->PixelPointer(1, 2), outer.PixelPointer(3, 3));
  auto innermost = inner->Region({1, 1}, {2, 2});
  EXPECT_EQ(innermost->Format().positionX, 4u);
  innermost->PixelPointer(0, 0)[0] = 0xEE;
  EXPECT_EQ(outer.PixelPointer(3, 2)[0], 0xEE);
}

TEST(ImageRegions, SetSizeIsUncheckedButRegionsStillFitTheBuffer) {
  auto buf = Owned(pf::Mono8, {4, 2});
  auto image = buf->CreateImage();
  const ImageFormat& format = image->Format();
  image->SetSize({8, 1});
  EXPECT_EQ(format.width, 8u);
  EXPECT_EQ(image->Width(), 8u);
  EXPECT_EQ(image->Height(), 1u);
  EXPECT_EQ(image->ByteCount(), 8u);
  EXPECT_EQ(image->LineByteCount(), 8u);
  EXPECT_EQ(image->Buffer(), buf);
  ExpectModuleError([&] { image->Region({0, 0}, {8, 1}); }, ImgStatusCode::InvalidParameterZorpu,
                    "Image buffer is to small.");
  // Copying it would read past the buffer.
  ExpectModuleError([&] { image->Clone(); }, ImgStatusCode::InvalidParameterZorpu,
                    "Image does not fit into its buffer!");
}

// A buffer kind that names no factory and copies itself.
class NoFactoryBuffer final : public TIfcImageBuffer<pf::Mono8> {
 public:
  explicit NoFactoryBuffer(const img::Size& s)
      : TIfcImageBuffer<pf::Mono8>(s), bytes(s.width * s.height) {}
  uint8_t* Data() override { return bytes.data(); }
  std::shared_ptr<IfcImageBuffer> Clone() const override {
    return std::make_shared<NoFactoryBuffer>(*this);
  }
  std::shared_ptr<IfcImageBuffer> ChangePixelFormat(PixelFormatId) override { return nullptr; }
  std::shared_ptr<IfcBufferFactory> Factory() const override { return nullptr; }
  std::vector<uint8_t> bytes;
};

// Hands out buffers of a fixed format, whatever is asked.
class WrongFormatFactory final : public IfcBufferFactory {
 public:
  std::shared_ptr<IfcImageBuffer> CreateBuffer(PixelFormatId, const Size& s) override {
    return VectorImageBuffer::AllocBuffer(pf::Mono8, s);
  }
};

TEST(ImageCopies, WholeBandAndRegionCopiesHoldTheRightBytes) {
  auto& factory = *VectorImageBufferFactory::Instance();
  for (PixelFormatId fmt : {pf::Mono8, pf::RGB8, pf::RGBa12, pf::RGB10p32, PixelFormatId{0}}) {
    SCOPED_TRACE(PixelFormatInfo_Name(fmt));
    auto buf = Owned(fmt, {9, 7});
    for (auto rect : {ImageFormat({0, 0}, {9, 7}, fmt), ImageFormat({0, 2}, {9, 3}, fmt),
                      ImageFormat({2, 1}, {4, 5}, fmt)}) {
      auto source = MakeImage(rect.GetPosition(), rect.GetSize(), buf, fmt);
      auto copy = source->Clone(factory);
      EXPECT_EQ(copy->Format(), ImageFormat({0, 0}, rect.GetSize(), fmt));
      EXPECT_NE(copy->Buffer(), buf);
      for (uint64_t y = 0; y < rect.height; ++y)
        EXPECT_EQ(std::memcmp(copy->PixelPointer(0, y), source->PixelPointer(0, y),
                              source->LineByteCount()),
                  0);
      copy->PixelPointer(0, 0)[0] ^= 0xFF;
      EXPECT_NE(copy->PixelPointer(0, 0)[0], source->PixelPointer(0, 0)[0]);
    }
  }
}

TEST(ImageCopies, FactoryAndBufferFailuresReachTheCaller) {
  auto& factory = *VectorImageBufferFactory::Instance();
  auto buf = Owned(pf::RGB8, {4, 4});
  auto image = buf->CreateImage();
  ExpectModuleError([&] { image->Region({1, 1}, {2, 0})->Clone(factory); },
                    ImgStatusCode::OutOfRange, "Height must not be 0!");
  WrongFormatFactory wrong;
  ExpectModuleError([&] { image->Clone(wrong); }, ImgStatusCode::InvalidParameterZorpu,
                    "Image buffer has wrong pixel format.");
  // Without arguments: the owning buffer's factory.
  auto viaOwn = image->Clone();
  EXPECT_EQ(viaOwn->Buffer()->Factory(), VectorImageBufferFactory::Instance());
  EXPECT_EQ(std::memcmp(viaOwn->PixelPointer(0, 0), buf->Data(), 48), 0);
  // Caller memory refuses.
  std::vector<uint8_t> memory(48);
  auto raw = RawImageBuffer::CreateBuffer(pf::RGB8, memory.data(), {4, 4})->CreateImage();
  ExpectModuleError([&] { raw->Clone(); }, ImgStatusCode::NotImplementedZorpu, "");
  EXPECT_EQ(raw->Clone(factory)->ByteCount(), 48u);
}

TEST(ImageCopies, BufferWithoutFactoryCopiesOnlyWholeImages) {
  auto buf = std::make_shared<NoFactoryBuffer>(Size{3, 3});
  std::iota(buf->bytes.begin(), buf->bytes.end(), uint8_t{1});
  auto whole = buf->CreateImage();
  auto copy = whole->Clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Format(), whole->Format());
  EXPECT_EQ(copy->PixelPointer(2, 2)[0], 9);
  EXPECT_NE(copy->Buffer(), whole->Buffer());
  EXPECT_EQ(whole->Region({1, 1}, {2, 2})->Clone(), nullptr);
}

TEST(ImageCopies, PackedCopiesStayOnByteBoundaries) {
  auto& factory = *VectorImageBufferFactory::Instance();
  // Width 8 at 10 bits: 10 bytes a line, so every line and every 4th column is aligned.
  auto buf = Owned(pf::Mono10p, {8, 4});
  auto image = buf->CreateImage();
  auto whole = image->Clone(factory);
  EXPECT_EQ(std::memcmp(whole->PixelPointer(0, 0), buf->Data(), buf->ByteCount()), 0);
  auto band = image->Region({0, 1}, {8, 2})->Clone(factory);
  EXPECT_EQ(std::memcmp(band->PixelPointer(0, 0), buf->Data() + 10, 20), 0);
  auto right = image->Region({4, 1}, {4, 3})->Clone(factory);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(std::memcmp(right->PixelPointer(0, 0) + 5 * i, buf->Data() + 10 * (i + 1) + 5, 5), 0);
  const std::string refused = "Copy of a packed region that does not start on a byte boundary!";
  ExpectModuleError([&] { image->Region({1, 0}, {4, 1})->Clone(factory); },
                    ImgStatusCode::NotImplementedZorpu, refused);
  // Width 3 at 12 bits: 36 bits a line, so line 1 starts mid-byte.
  auto odd = Owned(pf::Mono12p, {3, 3})->CreateImage();
  ExpectModuleError([&] { odd->Region({0, 1}, {3, 1})->Clone(factory); },
                    ImgStatusCode::NotImplementedZorpu, refused);
  EXPECT_EQ(odd->Region({0, 2}, {3, 1})->Clone(factory)->ByteCount(), 5u);  // bit 72 is aligned
}

TEST(ChannelAccess, SetNormalizedBlendsEveryChannel) {
  using pixel_accessor::ChannelAccessor;
  uint8_t mono[1] = {255};
  ChannelAccessor<pf::Mono8>::SetNormalized(mono, 0.5f, 0.5f);
  EXPECT_EQ(mono[0], 191);
  mono[0] = 0;
  ChannelAccessor<pf::Mono8>::SetNormalized(mono, 0.5f, 0.5f);
  EXPECT_EQ(mono[0], 64);
  uint16_t ten = 1023, twelve = 4095;
  ChannelAccessor<pf::Mono10>::SetNormalized(&ten, 0.5f, 0.5f);
  ChannelAccessor<pf::BayerRG12>::SetNormalized(&twelve, 0.5f, 0.5f);
  EXPECT_EQ(ten, 767);
  EXPECT_EQ(twelve, 3071);
  uint16_t full = 0;
  ChannelAccessor<pf::Mono12>::SetNormalized(&full, 1.0f, 1.0f);
  EXPECT_EQ(full, 4095);
  ChannelAccessor<pf::Mono12>::SetNormalized(&full, 0.0f, 1.0f);
  EXPECT_EQ(full, 0);

  uint8_t rgba[4] = {255, 0, 255, 0};
  ChannelAccessor<pf::RGBa8>::SetNormalized(rgba, 0.5f, 0.5f);
  EXPECT_EQ(rgba[0], 191);
  EXPECT_EQ(rgba[1], 64);
  EXPECT_EQ(rgba[2], 191);
  EXPECT_EQ(rgba[3], 64);

  uint32_t packed = 0xC0000000u | (1023u << 20) | (0u << 10) | 1023u;
  ChannelAccessor<pf::RGB10p32>::SetNormalized(&packed, 0.5f, 0.5f);
  EXPECT_EQ(packed >> 30, 3u);
  EXPECT_EQ(packed & 0x3FF, 767u);
  EXPECT_EQ((packed >> 10) & 0x3FF, 256u);
  EXPECT_EQ((packed >> 20) & 0x3FF, 767u);
  auto ch = ChannelAccessor<pf::BGR10p32>::Get(&packed);
  EXPECT_EQ(ch.Get(1), 256u);
}

TEST(ChannelAccess, FormatsWithoutChannelsRefuseAndKeepThePixel) {
  using pixel_accessor::ChannelAccessor;
  uint16_t pixel = 0x1234;
  auto e = ExpectModuleError([&] { ChannelAccessor<pf::BayerRG12p>::Get(&pixel); },
                             ImgStatusCode::NotImplementedZorpu,
                             "IMPLEMENT IT!!! format: BayerRG12p");
  EXPECT_TRUE(StartsWith(e.Location(), "img::pixel_accessor::ChannelAccessor<17563737>::Get()@"));
  EXPECT_EQ(e.ModuleId(), 9004);
  ExpectModuleError([&] { ChannelAccessor<pf::Mono10p>::SetNormalized(&pixel, 0.5f, 0.5f); },
                    ImgStatusCode::NotImplementedZorpu, "IMPLEMENT IT!!! format: Mono10p");
  EXPECT_EQ(pixel, 0x1234);
  EXPECT_EQ(ChannelAccessor<pf::Mono10p>::Max(), 1023u);
  uint8_t zero = 9;
  ExpectModuleError([&] { ChannelAccessor<0>::Set(&zero, 1, 0.5f); },
                    ImgStatusCode::NotImplementedZorpu, "IMPLEMENT IT!!! format: Invalid");
  EXPECT_EQ(zero, 9);
  int withAccess = 0;
  for (auto id : kTemplateFormats)
    withAccess += VisitTemplateFormat(
        id, [](auto f) { return int{ChannelAccessor<decltype(f)::value>::Supported}; });
  EXPECT_EQ(withAccess, 29);
}

}  // namespace
