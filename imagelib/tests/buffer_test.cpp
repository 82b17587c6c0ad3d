// Buffer kinds: geometry of the per-format base, caller memory, owned memory, the
// factory, images from buffers and re-typing.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "buffer/raw_buffer.h"
#include "buffer/vector_buffer.h"
#include "core/timage.h"
#include "test_support.h"

namespace {

using namespace img;
using namespace img::buffer;
using pxcore::internal::ImgStatusCode;
using pxtest::ExpectModuleError;
using pxtest::StartsWith;

TEST(Geometry, RecordsCompareFieldByField) {
  EXPECT_NE((Size{3, 5}), (Size{5, 3}));
  EXPECT_EQ((Position{1, 2}), (Position{1, 2}));
  const ImageFormat a({0, 0}, {0, 4}, pf::Mono8), b({1, 0}, {0, 4}, pf::Mono8),
      c({0, 0}, {0, 4}, pf::RGB8), d({0, 0}, {0, 4}, pf::Mono8);
  EXPECT_NE(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(a, d);
  for (const auto* x : {&a, &b, &c})
    for (const auto* y : {&a, &b, &c, &d}) EXPECT_NE(*x == *y, *x != *y);
}

TEST(BufferGeometry, ByteCountStrideAndAddressFollowTheFormat) {
  const struct {
    PixelFormatId fmt;
    Size size;
    uint64_t bytes, stride;
    Position probe;
    uint64_t offset;
  } cases[] = {
      {pf::Mono8, {640, 480}, 307200, 640, {1, 1}, 641},
      {pf::RGB8, {10, 2}, 60, 30, {2, 1}, 36},
      {pf::BGRa12, {3, 3}, 72, 24, {0, 0}, 0},
      {pf::Mono10p, {5, 2}, 13, 7, {0, 0}, 0},
      {pf::BayerRG12p, {3, 1}, 5, 5, {0, 0}, 0},
      {pf::RGB10p32, {5, 2}, 40, 20, {1, 1}, 24},
      {0, {4, 3}, 12, 4, {3, 2}, 11},
      {0, {0, 5}, 0, 0, {0, 0}, 0},
      {0, {5, 0}, 0, 5, {0, 0}, 0},
  };
  std::vector<uint8_t> memory(400000);
  for (const auto& c : cases) {
    SCOPED_TRACE(PixelFormatInfo_Name(c.fmt));
    for (auto buf : {RawImageBuffer::CreateBuffer(c.fmt, memory.data(), c.size),
                     VectorImageBuffer::AllocBuffer(c.fmt, c.size)}) {
      EXPECT_EQ(buf->ByteCount(), c.bytes);
      EXPECT_EQ(buf->Stride(), c.stride);
      EXPECT_EQ(buf->PixelFormat(), c.fmt);
      if (buf->Data()) {
        EXPECT_EQ(buf->PixelPointer(c.probe.x, c.probe.y) - buf->Data(), int64_t(c.offset));
      }
    }
  }
}

TEST(BufferGeometry, FirstPixelIsDataForEveryFormatAndKind) {
  std::vector<uint8_t> memory(64);
  for (auto fmt : kTemplateFormats) {
    SCOPED_TRACE(PixelFormatInfo_Name(fmt));
    auto raw = RawImageBuffer::CreateBuffer(fmt, memory.data(), {3, 2});
    auto owned = VectorImageBuffer::AllocBuffer(fmt, {3, 2});
    EXPECT_EQ(raw->PixelPointer(0, 0), memory.data());
    EXPECT_EQ(owned->PixelPointer(0, 0), owned->Data());
    EXPECT_EQ(owned->ByteCount(), PixelFormatInfo_CalcSizeOfPixels(fmt, 6));
    EXPECT_EQ(raw->PixelFormat(), fmt);
  }
}

TEST(BufferGeometry, AddressesBeyondFourGigabytesUseSixtyFourBits) {
  uint8_t byte = 0;
  auto buf = RawImageBuffer::CreateBuffer(pf::RGBa8, &byte, {70000, 70000});
  const uint64_t offset = static_cast<uint64_t>(
      reinterpret_cast<uintptr_t>(buf->PixelPointer(69999, 69999)) -
      reinterpret_cast<uintptr_t>(buf->Data()));
  EXPECT_EQ(offset, buf->ByteCount() - 4);
}

TEST(BufferGeometry, SetSizeSwapsAndKeepsTheByteCount) {
  auto buf = VectorImageBuffer::AllocBuffer(pf::Mono12, {7, 3});
  const Size& ref = buf->Size();
  buf->SetSize({3, 7});
  EXPECT_EQ(ref.width, 3u);
  EXPECT_EQ(ref.height, 7u);
  EXPECT_EQ(buf->ByteCount(), 42u);
  EXPECT_EQ(buf->Stride(), 6u);
  EXPECT_EQ(buf->PixelFormat(), pf::Mono12);
  auto image = buf->CreateImage();
  EXPECT_EQ(image->Width(), 3u);
  EXPECT_EQ(image->Height(), 7u);
}

// Packed 10/12-bit pixels: the byte that holds a pixel's first bit, never past the stream.
TEST(BufferGeometry, PackedBuffersAddressTheByteOfAPixelsFirstBit) {
  for (PixelFormatId fmt : {pf::Mono10p, pf::BayerRG12p, pf::BayerRG10g40VRN, pf::Mono12g24VRN}) {
    SCOPED_TRACE(PixelFormatInfo_Name(fmt));
    auto buf = VectorImageBuffer::AllocBuffer(fmt, {5, 7});
    const uint64_t bits = PixelFormatInfo_PixelStorageBits(fmt);
    for (uint64_t y = 0; y < 7; ++y)
      for (uint64_t x = 0; x < 5; ++x) {
        uint8_t* p = buf->PixelPointer(x, y);
        EXPECT_EQ(p, buf->Data() + (y * 5 + x) * bits / 8);
        EXPECT_LT(p, buf->Data() + buf->ByteCount());
      }
  }
}

// Creation refusals shared by the three creators, in their order.
TEST(BufferCreation, SizeChecksComeBeforeTheDispatch) {
  constexpr const char* kSizeLocation = "img::buffer::ByteCountOf()@95";
  std::vector<uint8_t> memory(16);
  using Make = std::shared_ptr<IfcImageBuffer> (*)(PixelFormatId, const Size&, uint8_t*);
  const struct {
    const char* location;
    Make make;
  } creators[] = {
      {"img::buffer::RawImageBuffer::CreateBuffer()@",
       [](PixelFormatId f, const Size& s, uint8_t* m) { return RawImageBuffer::CreateBuffer(f, m, s); }},
      {"img::buffer::VectorImageBuffer::AllocBuffer()@",
       [](PixelFormatId f, const Size& s, uint8_t*) { return VectorImageBuffer::AllocBuffer(f, s); }},
      {"img::buffer::VectorImageBuffer::AllocBuffer()@",
       [](PixelFormatId f, const Size& s, uint8_t*) {
         return VectorImageBufferFactory::Instance()->CreateBuffer(f, s);
       }},
      {"img::buffer::VectorImageBuffer::CreateBuffer()@",
       [](PixelFormatId f, const Size& s, uint8_t*) {
         return VectorImageBuffer::CreateBuffer(f, std::vector<uint8_t>(1 << 12), s);
       }},
  };
  const struct {
    PixelFormatId fmt;
    Size size;
    ImgStatusCode status;
    const char* text;
    const char* location;  // null: the creator's own
  } cases[] = {
      {pf::Mono8, {0, 0}, ImgStatusCode::OutOfRange, "Width must not be 0!", nullptr},
      {pf::Mono8, {0, 5}, ImgStatusCode::OutOfRange, "Width must not be 0!", nullptr},
      {pf::Mono8, {1, 0}, ImgStatusCode::OutOfRange, "Height must not be 0!", nullptr},
      {123, {0, 1}, ImgStatusCode::OutOfRange, "Width must not be 0!", nullptr},
      {pf::RawUnpacked1Ch8, {1, 1}, ImgStatusCode::InvalidParameterZorpu,
       "Unsupported formatId: 4294902024", "img::MakeFormatClass()@149"},
      {pf::RGB8, {uint64_t{1} << 32, uint64_t{1} << 32}, ImgStatusCode::OutOfRange,
       "Image size is out of range!", kSizeLocation},
      // Width x height fits; times three bytes it wraps to 2.
      {pf::RGB8, {0x5555555555555556u, 1}, ImgStatusCode::OutOfRange,
       "Image size is out of range!", kSizeLocation},
      {pf::Mono10p, {uint64_t{1} << 31, uint64_t{1} << 30}, ImgStatusCode::OutOfRange,
       "Image size is out of range!", kSizeLocation},
      {0, {~uint64_t{0}, 2}, ImgStatusCode::OutOfRange, "Image size is out of range!",
       kSizeLocation},
  };
  for (const auto& cr : creators) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(cr.location) + c.text);
      auto e = ExpectModuleError([&] { cr.make(c.fmt, c.size, memory.data()); }, c.status, c.text);
      EXPECT_EQ(e.ModuleId(), 9000);
      EXPECT_TRUE(StartsWith(e.Location(), c.location ? c.location : cr.location)) << e.Location();
    }
    // Format 0 takes any width and height whose byte count is 0.
    EXPECT_EQ(cr.make(0, {0, 0}, memory.data())->Size(), (Size{0, 0}));
    EXPECT_EQ(cr.make(0, {~uint64_t{0}, 0}, memory.data())->ByteCount(), 0u);
    EXPECT_EQ(cr.make(0, {uint64_t{1} << 61, 0}, memory.data())->Stride(), uint64_t{1} << 61);
  }
}

TEST(BufferCreation, AllocationLocationsKeepTheirLines) {
  auto w = ExpectModuleError([] { VectorImageBuffer::AllocBuffer(pf::Mono8, {0, 5}); },
                             ImgStatusCode::OutOfRange, "Width must not be 0!");
  EXPECT_EQ(w.Location(), "img::buffer::VectorImageBuffer::AllocBuffer()@17");
  auto h = ExpectModuleError([] { VectorImageBuffer::AllocBuffer(pf::Mono8, {5, 0}); },
                             ImgStatusCode::OutOfRange, "Height must not be 0!");
  EXPECT_EQ(h.Location(), "img::buffer::VectorImageBuffer::AllocBuffer()@22");
}

TEST(RawBuffer, PresentsTheCallersPointerAndRefusesCopies) {
  EXPECT_EQ(RawImageBuffer::CreateBuffer(pf::Mono8, nullptr, {2, 2})->Data(), nullptr);
  std::vector<uint8_t> memory(16, 7);
  for (auto fmt : kTemplateFormats) {
    auto buf = RawImageBuffer::CreateBuffer(fmt, memory.data(), {1, 1});
    EXPECT_EQ(buf->Data(), memory.data());
    const std::string prefix = "img::buffer::TRawImageBuffer<" + std::to_string(fmt) + ">::";
    auto c = ExpectModuleError([&] { buf->Clone(); }, ImgStatusCode::NotImplementedZorpu, "");
    EXPECT_TRUE(StartsWith(c.Location(), prefix + "Clone()@")) << c.Location();
    EXPECT_EQ(c.ModuleId(), 9005);
    auto f = ExpectModuleError([&] { buf->Factory(); }, ImgStatusCode::NotImplementedZorpu, "");
    EXPECT_TRUE(StartsWith(f.Location(), prefix + "Factory()@")) << f.Location();
  }
  EXPECT_EQ(memory, std::vector<uint8_t>(16, 7));  // dropping the buffers left the memory alone
}

TEST(VectorBuffer, AllocatesZeroedStorageOfTheByteCount) {
  const struct {
    PixelFormatId fmt;
    Size size;
    uint64_t bytes;
  } cases[] = {{pf::Mono8, {4, 3}, 12}, {pf::Mono10p, {3, 1}, 4}, {pf::RGB8, {2, 2}, 12},
               {0, {0, 0}, 0},          {0, {5, 0}, 0}};
  for (const auto& c : cases) {
    auto buf = VectorImageBuffer::AllocBuffer(c.fmt, c.size);
    ASSERT_EQ(buf->ByteCount(), c.bytes);
    if (c.bytes == 0) {
      EXPECT_EQ(buf->Data(), nullptr);
      continue;
    }
    ASSERT_NE(buf->Data(), nullptr);
    EXPECT_TRUE(std::all_of(buf->Data(), buf->Data() + c.bytes, [](uint8_t b) { return b == 0; }));
  }
}

TEST(VectorBuffer, AdoptsStorageWithoutCopyAndKeepsItOnRefusal) {
  std::vector<uint8_t> v(12);
  std::iota(v.begin(), v.end(), uint8_t{1});
  const uint8_t* address = v.data();
  auto refused = v;
  ExpectModuleError([&] { VectorImageBuffer::CreateBuffer(pf::Mono8, std::move(refused), {0, 1}); },
                    ImgStatusCode::OutOfRange, "Width must not be 0!");
  EXPECT_EQ(refused.size(), 12u);
  ExpectModuleError([&] { VectorImageBuffer::CreateBuffer(pf::Mono8, std::move(refused), {4, 4}); },
                    ImgStatusCode::InvalidParameterZorpu,
                    "Storage is too small for the specified pixels!");
  EXPECT_EQ(refused.size(), 12u);
  ExpectModuleError([&] { VectorImageBuffer::CreateBuffer(pf::RawUnpacked1Ch8, std::move(refused), {4, 3}); },
                    ImgStatusCode::InvalidParameterZorpu, "Unsupported formatId: 4294902024");
  EXPECT_TRUE(refused.empty());

  auto buf = VectorImageBuffer::CreateBuffer(pf::Mono8, std::move(v), {4, 3});
  EXPECT_TRUE(v.empty());
  EXPECT_EQ(buf->Data(), address);
  EXPECT_EQ(buf->Data()[11], 12);
}

TEST(VectorBuffer, CloneIsIndependentAndFactoryIsShared) {
  auto a = VectorImageBuffer::AllocBuffer(pf::RGB8, {2, 2});
  a->Data()[0] = 5;
  auto b = a->Clone();
  EXPECT_NE(a->Data(), b->Data());
  EXPECT_EQ(b->Data()[0], 5);
  EXPECT_EQ(b->Size(), a->Size());
  EXPECT_EQ(b->PixelFormat(), pf::RGB8);
  b->Data()[0] = 6;
  EXPECT_EQ(a->Data()[0], 5);
  a->Data()[1] = 9;
  EXPECT_EQ(b->Data()[1], 0);

  auto c = VectorImageBuffer::CreateBuffer(pf::Mono8, std::vector<uint8_t>(4), {2, 2});
  auto f = a->Factory();
  EXPECT_EQ(f, b->Factory());
  EXPECT_EQ(f, c->Factory());
  EXPECT_EQ(f, VectorImageBufferFactory::Instance());
  auto made = f->CreateBuffer(pf::BGRa8, {3, 1});
  EXPECT_EQ(made->ByteCount(), 12u);
  EXPECT_EQ(made->PixelFormat(), pf::BGRa8);
  EXPECT_EQ(made->Factory(), f);
}

TEST(CreateImage, CoversTheWholeBufferAndSharesIt) {
  std::vector<uint8_t> memory(12);
  for (auto buf : {RawImageBuffer::CreateBuffer(pf::RGB8, memory.data(), {2, 2}),
                   VectorImageBuffer::AllocBuffer(pf::RGB8, {2, 2})}) {
    const auto before = buf.use_count();
    auto image = buf->CreateImage();
    EXPECT_EQ(image->Format(), ImageFormat({0, 0}, {2, 2}, pf::RGB8));
    EXPECT_EQ(image->Buffer(), buf);
    EXPECT_EQ(buf.use_count(), before + 1);
  }
  TVectorImageBuffer<pf::Mono8> unowned(Size{2, 2});
  EXPECT_THROW(unowned.CreateImage(), std::bad_weak_ptr);
}

TEST(Retyping, CheckOrderAndTexts) {
  const std::string prefix = "Cannot change pixel format since ";
  const std::string notBayer = prefix + "!IsBayered<oldPixelFormat>!";
  const std::string comps =
      prefix + "NumPixelComponents<oldPixelFormat> != NumPixelComponents<newPixelFormat>!";
  const std::string sig = prefix +
                          "NumSignificantBitsPixelComponent<oldPixelFormat> != "
                          "NumSignificantBitsPixelComponent<newPixelFormat>!";
  const std::string store = prefix +
                            "NumStorageBitsPixelComponent<oldPixelFormat> != "
                            "NumStorageBitsPixelComponent<newPixelFormat>!";
  const struct {
    PixelFormatId from, to;
    std::string error;  // empty: allowed
  } cases[] = {
      {pf::BayerRG8, pf::BayerGB8, ""},       {pf::BayerRG8, pf::BayerRG8, ""},
      {pf::BayerRG8, pf::Mono8, ""},          {pf::BayerRG8, 0, ""},
      {pf::BayerRG10p, pf::BayerRG10g40VRN, ""}, {pf::BayerGR12, pf::Mono12, ""},
      {pf::Mono8, pf::BayerRG8, notBayer},    {0, pf::BayerRG8, notBayer},
      {pf::RGB8, pf::RGB8, notBayer},         {pf::BayerRG8, pf::RGB8, comps},
      {pf::BayerRG8, pf::RGB10, comps},       {pf::BayerRG8, pf::Mono10, sig},
      {pf::BayerRG10, pf::BayerRG10p, store}, {pf::Mono8, 123, notBayer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(PixelFormatInfo_Name(c.from) + " -> " + PixelFormatInfo_Name(c.to));
    auto buf = VectorImageBuffer::AllocBuffer(c.from, {4, 2});
    if (c.error.empty()) {
      EXPECT_NO_THROW(CheckPixelFormatChange(*buf, c.to));
    } else {
      try {
        CheckPixelFormatChange(*buf, c.to);
        ADD_FAILURE();
      } catch (const pxcore::internal::ModuleException&) {
        ADD_FAILURE() << "module exception instead of std::runtime_error";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), c.error);
      }
    }
  }
  auto bayer = VectorImageBuffer::AllocBuffer(pf::BayerRG8, {2, 2});
  ExpectModuleError([&] { CheckPixelFormatChange(*bayer, 123); },
                    ImgStatusCode::InvalidParameterZorpu, "Unknown formatId: 123");
}

TEST(Retyping, CallerMemoryGetsASecondBufferOverTheSameBytes) {
  std::vector<uint8_t> memory(8, 3);
  auto old = RawImageBuffer::CreateBuffer(pf::BayerRG10p, memory.data(), {4, 1});
  auto retyped = old->ChangePixelFormat(pf::BayerRG10g40VRN);
  EXPECT_EQ(retyped->PixelFormat(), pf::BayerRG10g40VRN);
  EXPECT_EQ(retyped->Data(), memory.data());
  EXPECT_EQ(old->PixelFormat(), pf::BayerRG10p);
  EXPECT_EQ(old->Data(), memory.data());
  EXPECT_EQ(memory, std::vector<uint8_t>(8, 3));
  ExpectModuleError([&] { old->ChangePixelFormat(pf::RawPackedNoAlignment1Ch10); },
                    ImgStatusCode::InvalidParameterZorpu, "Unsupported formatId: 4294906122");
  EXPECT_EQ(old->Data(), memory.data());
}

TEST(Retyping, OwningBufferHandsOverItsStorage) {
  auto old = VectorImageBuffer::AllocBuffer(pf::BayerRG8, {4, 2});
  old->Data()[5] = 42;
  uint8_t* address = old->Data();
  auto retyped = old->ChangePixelFormat(pf::BayerGB8);
  EXPECT_EQ(retyped->Data(), address);
  EXPECT_EQ(retyped->Data()[5], 42);
  EXPECT_EQ(retyped->Size(), (Size{4, 2}));
  EXPECT_EQ(retyped->Factory(), VectorImageBufferFactory::Instance());
  // The emptied buffer keeps its description but refuses pixel access.
  EXPECT_EQ(old->Data(), nullptr);
  EXPECT_EQ(old->PixelFormat(), pf::BayerRG8);
  EXPECT_EQ(old->ByteCount(), 8u);
  EXPECT_TRUE(old->IsEmptied());
  ExpectModuleError([&] { old->PixelPointer(0, 0); }, ImgStatusCode::InvalidBufferZorpu,
                    "Buffer holds no pixel memory!");
  auto image = old->CreateImage();
  ExpectModuleError([&] { image->Clone(); }, ImgStatusCode::InvalidBufferZorpu,
                    "Buffer holds no pixel memory!");
  EXPECT_EQ(old->Clone()->Data(), nullptr);
  // An emptied buffer has nothing left to hand over.
  ExpectModuleError([&] { old->ChangePixelFormat(pf::BayerBG8); },
                    ImgStatusCode::InvalidParameterZorpu,
                    "Storage is too small for the specified pixels!");
}

TEST(Retyping, RefusedTargetLosesNoPixels) {
  auto buf = VectorImageBuffer::AllocBuffer(pf::BayerRG8, {2, 2});
  buf->Data()[3] = 77;
  uint8_t* address = buf->Data();
  ExpectModuleError([&] { buf->ChangePixelFormat(pf::RawUnpacked1Ch8); },
                    ImgStatusCode::InvalidParameterZorpu, "Unsupported formatId: 4294902024");
  ASSERT_EQ(buf->Data(), address);
  EXPECT_EQ(buf->Data()[3], 77);
  buf->SetSize({0, 4});  // a zero width is refused before the storage moves
  ExpectModuleError([&] { buf->ChangePixelFormat(pf::BayerGB8); }, ImgStatusCode::OutOfRange,
                    "Width must not be 0!");
  EXPECT_EQ(buf->Data(), address);
  buf->SetSize({4, 1});  // the replaced size is what the new buffer gets
  EXPECT_EQ(buf->ChangePixelFormat(pf::Mono8)->Size(), (Size{4, 1}));
}

}  // namespace
