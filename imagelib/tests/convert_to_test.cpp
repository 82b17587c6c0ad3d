// pxcore_Image_ConvertTo through the exports: the converted image in memory of its own,
// byte for byte the pool form's result (a converter handle's Convert), over every kind of
// chain, all four Bayer orders and odd sizes, and the pool form's failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "buffer/buffer_pool.h"
#include "buffer/image_buffer.h"
#include "core/pixel_format.h"
#include "capi/instance_manager.h"
#include "processing/image_converter.h"
#include "pxcore/pxcore.h"
#include "test_support.h"

namespace {

using namespace img;

std::vector<uint8_t> Bytes(const pxcore_IMAGE_HANDLE image) {
  void* data = nullptr;
  uint64_t count = 0;
  EXPECT_EQ(pxcore_Image_GetData(image, &data), 0);
  EXPECT_EQ(pxcore_Image_GetByteCount(image, &count), 0);
  const auto* p = static_cast<const uint8_t*>(data);
  return std::vector<uint8_t>(p, p + count);
}

// A random image of the format, 16-bit samples within 12 bits.
pxcore_IMAGE_HANDLE RandomImage(PixelFormatId format, uint64_t w, uint64_t h, uint32_t seed) {
  pxcore_IMAGE_HANDLE image = 0;
  EXPECT_EQ(pxcore_Image_Construct(format, w, h, &image), 0);
  void* data = nullptr;
  uint64_t count = 0;
  pxcore_Image_GetData(image, &data);
  pxcore_Image_GetByteCount(image, &count);
  std::mt19937 random(seed);
  const bool wide = PixelFormatInfo_ComponentStorageBits(format) == 16;
  for (uint64_t i = 0; i < count; ++i)
    static_cast<uint8_t*>(data)[i] = uint8_t(random() & (wide && i % 2 ? 0x0F : 0xFF));
  return image;
}

// The pool form: the converted image drawn from a converter's pool.
std::vector<uint8_t> PoolForm(pxcore_IMAGE_HANDLE image, PixelFormatId to, int32_t mode) {
  pxcore_IMAGE_CONVERTER_HANDLE converter = 0;
  EXPECT_EQ(pxcore_ImageConverter_Construct(&converter), 0);
  EXPECT_EQ(pxcore_ImageConverter_SetConversionMode(converter, mode), 0);
  pxcore_IMAGE_HANDLE out = 0;
  EXPECT_EQ(pxcore_ImageConverter_Convert(converter, image, to, &out), 0);
  std::vector<uint8_t> bytes = Bytes(out);
  pxcore_Image_Destruct(out);
  pxcore_ImageConverter_Destruct(converter);
  return bytes;
}

std::string LastErrorText() {
  char text[512] = {};
  uint64_t size = sizeof text;
  int32_t code = 0;
  pxcore_Library_GetLastError(&code, text, &size);
  return text;
}

TEST(ConvertTo, EveryChainEqualsThePoolFormInMemoryOfItsOwn) {
  struct Case {
    PixelFormatId from, to;
  } cases[] = {
      {pf::Mono12p, pf::Mono12},   {pf::BayerRG12p, pf::BayerRG12}, {pf::BayerGR12p, pf::BayerGR12},
      {pf::Mono12p, pf::Mono8},    {pf::Mono12p, pf::RGB8},         {pf::Mono10p, pf::BGRa8},
      {pf::Mono8, pf::RGB8},       {pf::Mono8, pf::Mono12},         {pf::RGB8, pf::BGR8},
      {pf::RGB12, pf::RGB8},       {pf::RGB8, pf::RGB8},            {pf::BayerRG12p, pf::RGB8},
      {pf::BayerBG10, pf::RGB10p32}, {pf::BayerRG10, pf::RGB10p32},
  };
  const PixelFormatId bayer8[] = {pf::BayerGR8, pf::BayerRG8, pf::BayerGB8, pf::BayerBG8};
  const PixelFormatId bayer8Targets[] = {pf::Mono8, pf::RGB8, pf::BGR8, pf::RGBa8, pf::BGRa8, pf::Mono12};
  std::vector<Case> all(std::begin(cases), std::end(cases));
  for (PixelFormatId from : bayer8)
    for (PixelFormatId to : bayer8Targets) all.push_back({from, to});
  const uint64_t sizes[][2] = {{33, 19}, {32, 18}, {5, 3}, {1, 1}, {64, 17}};
  for (const Case& c : all)
    for (int32_t mode : {0, 1, 3})
      for (const auto& size : sizes) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.from << " -> " << c.to << std::dec << " mode "
                                          << mode << " " << size[0] << "x" << size[1]);
        pxcore_IMAGE_HANDLE in = RandomImage(c.from, size[0], size[1], uint32_t(size[0] * 31 + size[1]));
        pxcore_IMAGE_HANDLE out = 0;
        ASSERT_EQ(pxcore_Image_ConvertTo(in, c.to, mode, &out), 0) << LastErrorText();
        int32_t format = 0;
        uint64_t w = 0, h = 0;
        pxcore_Image_GetPixelFormat(out, &format);
        pxcore_Image_GetWidth(out, &w);
        pxcore_Image_GetHeight(out, &h);
        EXPECT_EQ(format, c.to);
        EXPECT_EQ(w, size[0]);
        EXPECT_EQ(h, size[1]);
        EXPECT_EQ(Bytes(out), PoolForm(in, c.to, mode));
        // Its own memory: the source may change and go.
        void* source = nullptr;
        void* converted = nullptr;
        pxcore_Image_GetData(in, &source);
        pxcore_Image_GetData(out, &converted);
        EXPECT_NE(source, converted);
        const std::vector<uint8_t> before = Bytes(out);
        pxcore_Image_Destruct(in);
        EXPECT_EQ(Bytes(out), before);
        pxcore_Image_Destruct(out);
      }
}

TEST(ConvertTo, FailuresAreThoseOfThePoolForm) {
  pxcore_IMAGE_HANDLE mono = RandomImage(pf::Mono8, 8, 4, 1);
  pxcore_IMAGE_HANDLE out = 0;
  EXPECT_EQ(pxcore_Image_ConvertTo(mono, pf::Mono10p, 1, &out), 1);
  EXPECT_NE(LastErrorText().find("ImageConverter: packed output not supported!"), std::string::npos);
  EXPECT_EQ(out, 0u);
  // A format no buffer is made of: the converter's refusal, not the buffer's.
  pxcore_IMAGE_CONVERTER_HANDLE converter = 0;
  ASSERT_EQ(pxcore_ImageConverter_Construct(&converter), 0);
  pxcore_IMAGE_HANDLE pooled = 0;
  EXPECT_EQ(pxcore_ImageConverter_Convert(converter, mono, 0x7FFF0001, &pooled), 1);
  const std::string poolText = LastErrorText();
  EXPECT_EQ(pxcore_Image_ConvertTo(mono, 0x7FFF0001, 1, &out), 1);
  EXPECT_EQ(LastErrorText(), poolText);
  EXPECT_EQ(out, 0u);
  pxcore_ImageConverter_Destruct(converter);
  pxcore_Image_Destruct(mono);

  // The empty image of format 0 converts to itself.
  pxcore_IMAGE_HANDLE empty = 0;
  ASSERT_EQ(pxcore_Image_Construct(0, 0, 0, &empty), 0);
  EXPECT_EQ(pxcore_Image_ConvertTo(empty, 0, 1, &out), 0);
  uint64_t bytes = 1;
  pxcore_Image_GetByteCount(out, &bytes);
  EXPECT_EQ(bytes, 0u);
  pxcore_Image_Destruct(out);
  pxcore_Image_Destruct(empty);
}

// In the child: an image of `from`, an address space with `room` bytes to spare, and
// the conversion to `to`; exits 0 when it was refused with `text` and made no image.
[[noreturn]] void ConvertUnderALimit(PixelFormatId from, PixelFormatId to, uint64_t width,
                                     uint64_t height, uint64_t room, const char* text) {
  pxcore_IMAGE_HANDLE in = 0;
  if (pxcore_Image_Construct(from, width, height, &in) != 0) std::_Exit(2);
  if (!platform::testkit::limitAddressSpace(room)) std::_Exit(3);
  pxcore_IMAGE_HANDLE out = 0;
  const int32_t result = pxcore_Image_ConvertTo(in, to, 1, &out);
  const std::string refusal = LastErrorText();
  std::fprintf(stderr, "result %d, image %llu: %s\n", result, static_cast<unsigned long long>(out),
               refusal.c_str());
  std::_Exit(result == 1 && out == 0 && refusal.find(text) != std::string::npos ? 0 : 4);
}

// A conversion the chain cannot make is refused with the converter's own text before the
// output is allocated: in a child whose address space has room for less than half of
// that output, the refusal is the converter's, never "std::bad_alloc" (and under the
// sanitizers, whose allocator ends the process on a failed allocation, the child lives).
TEST(ConvertTo, AConversionItCannotMakeIsRefusedBeforeItsOutputIsAllocated) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    PixelFormatId from, to;
    uint64_t width, height;
    const char* text;
  } cases[] = {
      {pf::Mono8, pf::Mono12p, 16384, 16384, "ImageConverter: packed output not supported!"},
      {pf::Mono8, pf::Mono10p, 16384, 16384, "ImageConverter: packed output not supported!"},
      {pf::Mono8, pf::RGB10p32, 16384, 8192, "ImageConverter: No extension converter"},
      {pf::RGBa8, pf::BGRa8, 16384, 4096, "not implemented."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const uint64_t outputBytes = buffer::ByteCountOf(c.to, {c.width, c.height});
    EXPECT_EXIT(ConvertUnderALimit(c.from, c.to, c.width, c.height, outputBytes / 2, c.text),
                ::testing::ExitedWithCode(0), "");
  }
}

// Each sibling of ConvertTo refuses as it does, from the formats, before anything is
// allocated: the converter handle's Convert and ConvertToBuffer, ConvertToBuffer of an
// image and the pre-allocation of the same pair, in a child whose address space has room
// for less than half of the output, each with the converter's own text at once.
[[noreturn]] void SiblingsUnderALimit(PixelFormatId from, PixelFormatId to, uint64_t side,
                                      const char* text) {
  pxcore_IMAGE_HANDLE in = 0;
  pxcore_IMAGE_CONVERTER_HANDLE converter = 0;
  if (pxcore_Image_Construct(from, side, side, &in) != 0 || pxcore_ImageConverter_Construct(&converter) != 0)
    std::_Exit(2);
  const uint64_t outputBytes = buffer::ByteCountOf(to, {side, side});
  std::vector<uint8_t> output(outputBytes);  // the caller's memory, taken before the limit
  pxtest::WithinRoomAndTime(outputBytes / 2, 2.0, [&] {
    const auto refused = [&](const char* what, int32_t result, pxcore_IMAGE_HANDLE made) {
      const std::string refusal = LastErrorText();
      std::fprintf(stderr, "%s: result %d, image %llu: %s\n", what, result,
                   static_cast<unsigned long long>(made), refusal.c_str());
      return result == 1 && made == 0 && refusal.find(text) != std::string::npos;
    };
    pxcore_IMAGE_HANDLE out = 0;
    bool all = refused("Convert", pxcore_ImageConverter_Convert(converter, in, to, &out), out);
    all = refused("ImageConverter_ConvertToBuffer",
                  pxcore_ImageConverter_ConvertToBuffer(converter, in, to, output.data(), outputBytes, &out),
                  out) && all;
    all = refused("Image_ConvertToBuffer",
                  pxcore_Image_ConvertToBuffer(in, to, output.data(), outputBytes, 1, &out), out) && all;
    all = refused("PreAllocateConversion",
                  pxcore_ImageConverter_PreAllocateConversion(converter, from, to, side, side, 1), 0) && all;
    return all;
  });
}

TEST(ConvertTo, ItsSiblingsRefuseAConversionTheyCannotMakeBeforeTheyAllocate) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    PixelFormatId from, to;
    const char* text;
  } cases[] = {
      {pf::RGB8, pf::Mono12, "ImageConverter: conversion failed with pixel format mismatch!"},
      {pf::RGB10, pf::Mono8, "ImageConverter: conversion failed with pixel format mismatch!"},
      {pf::BGRa8, pf::RGB10p32, "ImageConverter: conversion failed with pixel format mismatch!"},
      {pf::Mono8, pf::RGB10p32, "ImageConverter: No extension converter"},
      {pf::Mono12p, pf::RGB10p32, "ImageConverter: No extension converter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(PixelFormatInfo_Name(c.from) + " -> " + PixelFormatInfo_Name(c.to));
    EXPECT_EXIT(SiblingsUnderALimit(c.from, c.to, 8192, c.text), ::testing::ExitedWithCode(0), "");
  }
}

// A pre-allocation of more buffers than this process could ever hold is refused before
// the first of them is made, and leaves the converter's pool as it was: a count after it
// that memory holds is served as before. In a child with little room, so that memory
// taken buffer by buffer ends the child at once instead of filling the machine.
TEST(ConvertTo, APreAllocationOfMoreBuffersThanMemoryHoldsIsRefusedBeforeTheFirst) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    PixelFormatId from, to;
    uint64_t width, height, count;
  } cases[] = {
      {pf::Mono8, pf::Mono8, 1, 1, uint64_t{1} << 40},
      {pf::BayerRG8, pf::RGB8, 1920, 1080, uint64_t{1} << 40},
      {pf::Mono12p, pf::RGBa8, 64, 64, ~uint64_t{0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    EXPECT_EXIT(
        {
          pxcore_IMAGE_CONVERTER_HANDLE converter = 0;
          if (pxcore_ImageConverter_Construct(&converter) != 0) std::_Exit(2);
          const auto pool = std::dynamic_pointer_cast<buffer::IfcBufferPool>(
              pxcore::internal::InstanceManager::Instance().GetImageConverter(converter)->Pool());
          pxtest::WithinRoomAndTime(uint64_t{256} << 20, 2.0, [&] {
            const int32_t result = pxcore_ImageConverter_PreAllocateConversion(
                converter, c.from, c.to, c.width, c.height, c.count);
            const std::string refusal = LastErrorText();
            std::fprintf(stderr, "result %d, %llu buffers: %s\n", result,
                         static_cast<unsigned long long>(pool->NumBuffers()), refusal.c_str());
            if (result != 1 || refusal.find("do not fit in memory!") == std::string::npos ||
                pool->NumBuffers() != 0)
              return false;
            return pxcore_ImageConverter_PreAllocateConversion(converter, c.from, c.to, c.width,
                                                               c.height, 3) == 0 &&
                   pool->NumBuffers() >= 3;
          });
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
