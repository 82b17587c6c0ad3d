// The image converter: the demosaic family chosen by the mode, the pre-allocation walk,
// the failure locations and texts, and concurrent use of one converter handle.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "buffer/buffer_pool.h"
#include "conversion_support.h"
#include "processing/image_converter.h"
#include "pxcore/pxcore.h"

namespace img::processing {

// Reaches the converter's single steps.
struct ImageConverterProbe {
  static void ConvertWithoutSupport(ImageConverter& c, const std::shared_ptr<IfcImage>& image) {
    c.Convert(image, c.unpack_, image->Format(), 1, nullptr);
  }
  static void CopyResult(const IfcImage& input, const IfcImage& result, PixelFormatId format,
                         uint8_t* out, uint64_t size) {
    ImageConverter::CopyResult(input, result, format, out, size);
  }
};

}  // namespace img::processing

namespace {

using namespace img;
using namespace img::processing;
using pxcore::internal::ImgStatusCode;
using pxtest::NewImage;

std::shared_ptr<buffer::MultiFormatBufferPool> NewPool(uint64_t count = 1) {
  return buffer::MultiFormatBufferPool::Create(buffer::FixedFormatVectorBufferPool::Factory::Create(),
                                               count);
}

// A pool that records PreAllocate calls and lends from a real pool.
class SpyPool final : public buffer::IfcMultiFormatBufferPool {
 public:
  std::shared_ptr<buffer::IfcImageBuffer> CreateBuffer(PixelFormatId f, const Size& s) override {
    return inner->CreateBuffer(f, s);
  }
  void Clear() override { inner->Clear(); }
  void WaitForAllBuffers() override { inner->WaitForAllBuffers(); }
  uint64_t NumBuffers() const override { return inner->NumBuffers(); }
  uint64_t NumBuffersInUse() const override { return inner->NumBuffersInUse(); }
  uint64_t TotalBytes() const override { return inner->TotalBytes(); }
  void PreAllocate(PixelFormatId f, const Size& s, uint64_t n) override {
    calls.emplace_back(f, n);
    EXPECT_EQ(s, (Size{64, 32}));
    inner->PreAllocate(f, s, n);
  }

  std::vector<std::pair<PixelFormatId, uint64_t>> calls;

 private:
  std::shared_ptr<buffer::MultiFormatBufferPool> inner = NewPool();
};

std::shared_ptr<IfcImage> Bayer5x5(PixelFormatId format) {
  // R site at (2, 2) of BayerRG8: the one-step neighbours 255, the rest 0.
  std::shared_ptr<IfcImage> image = NewImage(format, {5, 5});
  std::vector<uint8_t> v(25, 0);
  for (int i : {7, 11, 12, 13, 17}) v[i] = 255;
  pxtest::Fill(*image, v);
  return image;
}

TEST(ImageConverter, ModeChoosesTheDemosaicFamily) {
  ImageConverter converter(NewPool());
  const auto centre = [&](int32_t mode) {
    converter.SetConversionMode(mode);
    auto out = converter.ConvertPixelFormat(Bayer5x5(pf::BayerRG8), pf::RGB8);
    const uint8_t* p = out->PixelPointer(2, 2);
    return std::make_tuple(p[0], p[1], p[2]);
  };
  // 3x3: blue from the four zero diagonals; 5x5: the gradient correction lifts it.
  EXPECT_EQ(centre(1), std::make_tuple(255, 255, 0));
  EXPECT_EQ(centre(7), std::make_tuple(255, 255, 191));
  EXPECT_EQ(centre(3), std::make_tuple(255, 255, 191));
  EXPECT_EQ(centre(0), std::make_tuple(255, 255, 191));
  EXPECT_EQ(converter.GetConversionMode(), 0);
}

TEST(ImageConverter, EqualFormatsGiveANewImageWithTheSameBytes) {
  ImageConverter converter(NewPool());
  auto input = Bayer5x5(pf::BayerRG8);
  auto copy = converter.ConvertPixelFormat(input, pf::BayerRG8);
  ASSERT_NE(copy, input);
  EXPECT_NE(copy->PixelPointer(0, 0), input->PixelPointer(0, 0));
  EXPECT_EQ(pxtest::Read<uint8_t>(*copy, 25), pxtest::Read<uint8_t>(*input, 25));
}

TEST(ImageConverter, PreAllocationWalksTheChain) {
  const struct {
    PixelFormatId in, out;
    uint64_t count;
    std::vector<std::pair<PixelFormatId, uint64_t>> calls;
  } cases[] = {
      {pf::BayerRG8, pf::RGB12, 2, {{pf::BayerRG12, 1}, {pf::RGB12, 1}, {pf::RGB12, 2}}},
      {pf::RGB8, pf::BGR8, 3, {{pf::RGB8, 3}}},
      {pf::Mono8, pf::Mono8, 4, {{pf::Mono8, 4}}},
      {pf::Mono12p, pf::RGBa8, 2, {{pf::Mono12, 1}, {pf::Mono8, 1}, {pf::RGBa8, 1}, {pf::RGBa8, 2}}},
      {pf::BayerGR10, pf::RGB10p32, 1, {{pf::RGB10p32, 1}, {pf::RGB10p32, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(PixelFormatInfo_Name(c.in) + " -> " + PixelFormatInfo_Name(c.out));
    auto spy = std::make_shared<SpyPool>();
    ImageConverter converter(spy);
    converter.PreAllocateConversion(c.in, c.out, {64, 32}, c.count);
    EXPECT_EQ(spy->calls, c.calls);
  }
  auto spy = std::make_shared<SpyPool>();
  ImageConverter converter(spy);
  auto e = pxtest::ExpectModuleError(
      [&] { converter.PreAllocateConversion(pf::BayerRG8, pf::BayerGR8, {64, 32}, 2); },
      ImgStatusCode::Error,
      "ImageConverter: No bayer converter for conversion from 17301513 to 17301512");
  EXPECT_EQ(e.Location(), "img::processing::ImageConverter::GetBayerConverter()@545");
  EXPECT_TRUE(spy->calls.empty());
}

// Every failure of the converter writes its trace line with its own location.
TEST(ImageConverter, FailuresCarryTheirLocations) {
  std::mutex m;
  std::vector<std::string> lines;
  pxcore::internal::SetTraceSink([&](const std::string& l) {
    std::lock_guard lock(m);
    lines.push_back(l);
  });
  ImageConverter converter(NewPool());
  const auto image = [](PixelFormatId f, Size s = {4, 4}) {
    return std::shared_ptr<IfcImage>(NewImage(f, s));
  };
  std::vector<uint8_t> memory(4 * 4 * 4 + 1);
  const std::string convert = "img::processing::ImageConverter::ConvertPixelFormat()@";
  const struct {
    std::function<void()> call;
    std::string location;
  } cases[] = {
      {[&] { ImageConverterProbe::ConvertWithoutSupport(converter, image(pf::Mono8)); },
       "img::processing::ImageConverter::Convert()@675"},
      {[&] { converter.ConvertPixelFormat(image(pf::Mono8), pf::Mono10p); }, convert + "271"},
      {[&] { converter.ConvertPixelFormat(image(pf::RGB8), pf::Mono8); }, convert + "293"},
      {[&] { converter.ConvertPixelFormat(image(pf::RGBa8), pf::BGRa8); },
       "img::processing::ImageConverter::FlipChannelsIfNeeded()@467"},
      {[&] { converter.ConvertPixelFormat(image(pf::BayerRG8), pf::BGR10p32); },
       convert + "271"},
      {[&] { converter.PreAllocateConversion(pf::BayerRG8, pf::BayerGR8, {4, 4}, 1); },
       "img::processing::ImageConverter::GetBayerConverter()@545"},
      {[&] { converter.ConvertPixelFormat(image(pf::Mono8), pf::RGB10p32); },
       "img::processing::ImageConverter::GetExtensionConverter()@590"},
      {[&] {
         converter.SetConversionMode(3);
         converter.ConvertPixelFormat(image(pf::Mono8), pf::RGB8, memory.data(), 48);
       },
       convert + "309"},
      {[&] { converter.ConvertPixelFormat(image(pf::BayerRG8), pf::Mono8, memory.data(), 16); },
       convert + "317"},
      {[&] {
         ImageConverterProbe::CopyResult(*image(pf::RGB8), *image(pf::RGB8, {5, 4}), pf::RGB8,
                                         memory.data(), 48);
       },
       convert + "335"},
      {[&] {
         ImageConverterProbe::CopyResult(*image(pf::RGB8), *image(pf::RGB8, {4, 5}), pf::RGB8,
                                         memory.data(), 48);
       },
       convert + "347"},
      {[&] {
         ImageConverterProbe::CopyResult(*image(pf::RGB8), *image(pf::BGR8), pf::RGB8,
                                         memory.data(), 48);
       },
       convert + "359"},
      {[&] {
         converter.SetConversionMode(1);
         converter.ConvertPixelFormat(image(pf::RGB8), pf::BGR8, memory.data(), 49);
       },
       convert + "371"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    lines.clear();
    try {
      c.call();
      ADD_FAILURE() << "no failure";
    } catch (const pxcore::internal::ModuleException& e) {
      EXPECT_EQ(e.Location(), c.location);
      EXPECT_EQ(e.ModuleId(), 9003);
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].find("location=" + c.location + ", txt=" + e.Text() + ")"),
                std::string::npos)
          << lines[0];
    }
  }
  pxcore::internal::SetTraceSink(nullptr);
  EXPECT_EQ(memory, std::vector<uint8_t>(memory.size(), 0));  // no failure wrote the buffer
}

TEST(ImageConverter, RegionInputsConvertTheirOwnPixels) {
  ImageConverter converter(NewPool());
  auto whole = NewImage(pf::RGB8, {6, 4});
  for (uint64_t y = 0; y < 4; ++y)
    for (uint64_t x = 0; x < 6; ++x)
      for (int c = 0; c < 3; ++c) whole->PixelPointer(x, y)[c] = uint8_t(y * 60 + x * 9 + c);
  std::shared_ptr<IfcImage> region = whole->Region({2, 1}, {3, 2});
  auto out = converter.ConvertPixelFormat(region, pf::RGB12);
  for (uint64_t y = 0; y < 2; ++y)
    for (uint64_t x = 0; x < 3; ++x) {
      const auto* p = reinterpret_cast<const uint16_t*>(out->PixelPointer(x, y));
      EXPECT_EQ(p[0], uint16_t(whole->PixelPointer(x + 2, y + 1)[0] << 4));
      EXPECT_EQ(p[2], uint16_t(whole->PixelPointer(x + 2, y + 1)[2] << 4));
    }
}

// Into caller memory the module path gives the image overload's bytes, also when the
// caller's memory is the input's own.
TEST(ImageConverter, CallerMemoryGetsTheSameBytes) {
  ImageConverter converter(NewPool());
  const struct {
    PixelFormatId in, out;
  } pairs[] = {{pf::BayerBG8, pf::RGB8},  {pf::BayerRG12, pf::BGRa12}, {pf::RGB12, pf::BGR8},
               {pf::Mono12p, pf::Mono8},  {pf::Mono8, pf::RGBa8},      {pf::RGB8, pf::RGB8},
               {pf::BayerGR8, pf::RGB10p32}};
  for (const auto& p : pairs) {
    SCOPED_TRACE(PixelFormatInfo_Name(p.in) + " -> " + PixelFormatInfo_Name(p.out));
    std::shared_ptr<IfcImage> input = NewImage(p.in, {22, 20});
    uint8_t* bytes = input->PixelPointer(0, 0);
    for (uint64_t i = 0; i < input->ByteCount(); ++i) bytes[i] = uint8_t(i * 7 + i / 13);
    auto expected = converter.ConvertPixelFormat(input, p.out);
    std::vector<uint8_t> memory(expected->ByteCount(), 0xEE);
    converter.ConvertPixelFormat(input, p.out, memory.data(), memory.size());
    EXPECT_EQ(memory, pxtest::Read<uint8_t>(*expected, memory.size()));
  }
  std::shared_ptr<IfcImage> rgb = NewImage(pf::RGB8, {4, 1});
  pxtest::Fill<uint8_t>(*rgb, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  converter.ConvertPixelFormat(rgb, pf::BGR8, rgb->PixelPointer(0, 0), 12);
  EXPECT_EQ(pxtest::Read<uint8_t>(*rgb, 12),
            (std::vector<uint8_t>{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));
}

// Eight threads through one converter handle and through their own; run under
// ThreadSanitizer by the tsan preset.
TEST(ImageConverter, EightThreadsShareOneHandle) {
  pxcore_IMAGE_CONVERTER_HANDLE shared = 0;
  ASSERT_EQ(pxcore_ImageConverter_Construct(&shared), 0);
  static const uint8_t kMosaic[9] = {1, 2, 4, 8, 16, 32, 64, 128, 255};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      pxcore_IMAGE_CONVERTER_HANDLE own = 0;
      if (pxcore_ImageConverter_Construct(&own)) ++wrong;
      pxcore_IMAGE_HANDLE bayer = 0, rgb = 0;
      void* data = nullptr;
      pxcore_Image_Construct(pf::BayerRG8, 3, 3, &bayer);
      pxcore_Image_GetData(bayer, &data);
      std::memcpy(data, kMosaic, 9);
      pxcore_Image_Construct(pf::RGB8, 3, 3, &rgb);
      for (int i = 0; i < 60; ++i) {
        const auto converter = i % 2 ? shared : own;
        if (t % 4 == 0) pxcore_ImageConverter_SetConversionMode(converter, 1);
        // Each format pair swaps the typed modules inside the converter's wrappers.
        const int32_t formats[] = {pf::RGB8, pf::BGR12, pf::RGBa8, pf::Mono8};
        const int32_t format = formats[(i + t) % 4];
        pxcore_IMAGE_HANDLE out = 0;
        if (pxcore_ImageConverter_Convert(converter, bayer, format, &out)) {
          ++wrong;
          continue;
        }
        void* pixels = nullptr;
        pxcore_Image_GetData(out, &pixels);
        if (format == pf::RGB8 && std::memcmp(pixels, "\x51\x2A\x10", 3) != 0) ++wrong;
        pxcore_Image_Destruct(out);
        uint8_t bgr[27];
        if (pxcore_ImageConverter_ConvertToBuffer(converter, rgb, pf::BGR8, bgr, 27, &out)) ++wrong;
        pxcore_Image_Destruct(out);
        pxcore_ImageConverter_PreAllocateConversion(converter, pf::BayerRG8, format, 3, 3, 2);
      }
      pxcore_Image_Destruct(bayer);
      pxcore_Image_Destruct(rgb);
      pxcore_ImageConverter_Destruct(own);
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  pxcore_ImageConverter_Destruct(shared);
}

}  // namespace
