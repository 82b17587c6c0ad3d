// The frame, the registry and the exported functions from C++: exception translation,
// handle kinds, and many threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "buffer/buffer_pool.h"
#include "buffer/vector_buffer.h"
#include "capi/frame.h"
#include "capi/instance_manager.h"
#include "capi/modules.h"
#include "processing/image_converter.h"
#include "processing/measurement_data.h"
#include "pxcore/pxcore.h"

namespace {

using namespace pxcore::internal;

std::string LastText() { return ThreadLastError().text; }

TEST(GuardedCallTest, TranslatesEveryKindOfException) {
  struct Case {
    const char* name;
    void (*raise)();
    int32_t code;
    const char* text;
  };
  const Case cases[] = {
      {"status 7", [] { throw ModuleException(ImgStatusCode::ImageFormatNotSupported, 9003, "l", "x"); },
       7, "error: type=ImageFormatNotSupported[7], module_id=9003, txt=x"},
      {"negative status", [] { throw ModuleException(ImgStatusCode::BusyZorpu, 9005, "l", "y"); },
       1, "error: type=BusyZorpu[-1022], module_id=9005, txt=y"},
      {"utility exception", [] { throw zorpu::Exception(zorpu::StatusCode::Error, "!"); }, 1,
       "error: type=Error[-1]!"},
      {"runtime_error", [] { throw std::runtime_error("Enum-Switch violation!"); }, 1,
       "Enum-Switch violation!"},
      {"bad_alloc", [] { throw std::bad_alloc(); }, 1, "std::bad_alloc"},
      {"anything else", [] { throw 42; }, 1, "Unknown exception!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GuardedCall([&]() -> int32_t {
                c.raise();
                return 0;
              }),
              c.code);
    EXPECT_EQ(ThreadLastError().code, c.code);
    EXPECT_EQ(LastText(), c.text);
  }
  StoreLastError(3, "kept");
  EXPECT_EQ(GuardedCall([] { return 0; }), 0);
  EXPECT_EQ(LastText(), "kept");  // success leaves the last error alone
}

TEST(GuardedCallTest, RefusePackedFormat) {
  StoreLastError(0, "");
  EXPECT_EQ(RefusePackedFormat(img::pf::Mono10, "GammaCorrector"), 0);
  EXPECT_EQ(LastText(), "");
  EXPECT_EQ(RefusePackedFormat(img::pf::Mono10p, "GammaCorrector"), 7);
  EXPECT_EQ(LastText(), "GammaCorrector does not support packed pixel formats!");
}

// A stand-in object for the kinds whose modules are not built yet.
struct FakeTransformer : img::processing::ImageTransformer {
  std::shared_ptr<img::IfcImage> mirrorImage(img::IfcImage&, int32_t) override { return nullptr; }
  std::shared_ptr<img::buffer::IfcImageBuffer> mirrorImageInPlace(img::IfcImage&, int32_t) override {
    return nullptr;
  }
  std::shared_ptr<img::IfcImage> rotateImage(img::IfcImage&, uint16_t) override { return nullptr; }
  std::shared_ptr<img::buffer::IfcImageBuffer> rotateImageInPlace(img::IfcImage&, uint16_t) override {
    return nullptr;
  }
};

TEST(Registry, DuplicateAddsNameTheirKind) {
  auto& r = InstanceManager::Instance();
  auto expectDuplicate = [](auto add, const std::string& kind) {
    try {
      add();
      ADD_FAILURE() << kind;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), "Given " + kind + " was already added!");
    }
  };
  auto converter = std::make_shared<img::processing::ImageConverter>(nullptr);
  const uint64_t hc = r.AddImageConverter(converter);
  expectDuplicate([&] { r.AddImageConverter(converter); }, "imageConverter");
  auto histogram = std::make_shared<img::processing::HistogramData>();
  const uint64_t hh = r.AddHistogramData(histogram);
  expectDuplicate([&] { r.AddHistogramData(histogram); }, "histogramData");
  auto line = std::make_shared<img::processing::LineData>();
  const uint64_t hl = r.AddLineData(line);
  expectDuplicate([&] { r.AddLineData(line); }, "lineData");
  std::shared_ptr<img::processing::ImageTransformer> transformer = std::make_shared<FakeTransformer>();
  const uint64_t ht = r.AddImageTransformer(transformer);
  expectDuplicate([&] { r.AddImageTransformer(transformer); }, "imageTransformer");
  auto buffer = img::buffer::VectorImageBuffer::AllocBuffer(img::pf::Mono8, {2, 2});
  const uint64_t hi = r.AddImageBuffer(buffer);
  expectDuplicate([&] { r.AddImageBuffer(std::shared_ptr<img::buffer::IfcImageBuffer>(buffer)); },
                  "imageBuffer");

  // Handles are distinct across kinds and resolve only in their own kind.
  EXPECT_EQ(r.GetImageBuffer(hc), nullptr);
  EXPECT_EQ(r.GetImageConverter(hi), nullptr);
  EXPECT_EQ(r.GetLineData(hh), nullptr);
  EXPECT_EQ(r.GetImageConverter(hc), converter);
  EXPECT_EQ((std::set<uint64_t>{hc, hh, hl, ht, hi}).size(), 5u);

  r.RemoveImageConverter(hc);
  r.RemoveImageConverter(hc);  // second remove changes nothing
  EXPECT_EQ(r.GetImageConverter(hc), nullptr);
  r.RemoveHistogramData(hh);
  r.RemoveLineData(hl);
  r.RemoveImageTransformer(ht);

  // Replacing frees the old buffer's address for a new add and keeps the handle.
  auto next = img::buffer::VectorImageBuffer::AllocBuffer(img::pf::Mono8, {4, 4});
  r.ReplaceImageBuffer(hi, next);
  EXPECT_EQ(r.GetImageBuffer(hi), next);
  const uint64_t again = r.AddImageBuffer(buffer);
  expectDuplicate([&] { r.AddImageBuffer(next); }, "imageBuffer");
  EXPECT_THROW(r.ReplaceImageBuffer(12345, next), std::runtime_error);
  r.RemoveImageBuffer(hi);
  r.RemoveImageBuffer(again);
  EXPECT_EQ(r.GetImageBuffer(hi), nullptr);
}

TEST(Registry, HandlesAreNeverReused) {
  std::set<uint64_t> seen;
  for (int i = 0; i < 200; ++i) {
    pxcore_IMAGE_HANDLE h = 0;
    ASSERT_EQ(pxcore_Image_Construct(img::pf::Mono8, 8, 8, &h), 0);
    EXPECT_TRUE(seen.insert(h).second) << "handle handed out twice";
    ASSERT_EQ(pxcore_Image_Destruct(h), 0);
    // The stale handle misses even though the allocator may reuse the memory.
    EXPECT_EQ(pxcore_Image_Destruct(h), 2);
  }
}

TEST(ExportedImages, ClonePoolOutlivesTheCall) {
  pxcore_IMAGE_HANDLE image = 0, copy = 0;
  ASSERT_EQ(pxcore_Image_Construct(img::pf::BayerRG12, 16, 4, &image), 0);
  void* data = nullptr;
  ASSERT_EQ(pxcore_Image_GetData(image, &data), 0);
  static_cast<uint8_t*>(data)[5] = 0x42;
  ASSERT_EQ(pxcore_Image_Clone(image, &copy), 0);
  void* copied = nullptr;
  ASSERT_EQ(pxcore_Image_GetData(copy, &copied), 0);
  EXPECT_EQ(static_cast<uint8_t*>(copied)[5], 0x42);
  EXPECT_EQ(InstanceManager::Instance().GetImageBuffer(copy)->Factory() != nullptr, true);
  EXPECT_EQ(pxcore_Image_Destruct(image), 0);
  EXPECT_EQ(pxcore_Image_Destruct(copy), 0);
}

TEST(ExportedImages, PackedPixelsHaveNoPixelPointer) {
  pxcore_IMAGE_HANDLE image = 0;
  ASSERT_EQ(pxcore_Image_Construct(img::pf::Mono12p, 4, 4, &image), 0);
  void* pixel = nullptr;
  EXPECT_EQ(pxcore_Image_GetPixelPointer(image, 3, 3, &pixel), 7);
  EXPECT_EQ(LastText(), "GetPixelPointer does not support packed pixel formats!");
  EXPECT_EQ(pixel, nullptr);
  pxcore_Image_Destruct(image);
  ASSERT_EQ(pxcore_Image_Construct(img::pf::RGB10p32, 4, 4, &image), 0);
  EXPECT_EQ(pxcore_Image_GetPixelPointer(image, 3, 3, &pixel), 0);  // whole 32-bit words
  pxcore_Image_Destruct(image);
}

// Format 0 has no bytes to count for a zero height, however wide; sizes whose byte
// count wraps never reach a buffer or a pool.
TEST(ExportedImages, SizesAreCountedWithOneCheckedRule) {
  pxcore_IMAGE_HANDLE image = 0;
  ASSERT_EQ(pxcore_Image_Construct(0, uint64_t{1} << 61, 0, &image), 0);
  uint64_t bytes = 1;
  EXPECT_EQ(pxcore_Image_GetByteCount(image, &bytes), 0);
  EXPECT_EQ(bytes, 0u);
  pxcore_Image_Destruct(image);

  EXPECT_EQ(pxcore_Image_Construct(img::pf::RGB8, 0x5555555555555556u, 1, &image), 6);
  EXPECT_NE(LastText().find("Image size is out of range!"), std::string::npos) << LastText();
  uint8_t memory[8] = {};
  EXPECT_EQ(pxcore_Image_ConstructFromBuffer(img::pf::RGB8, memory, sizeof memory,
                                             0x5555555555555556u, 1, &image),
            1);
  EXPECT_EQ(LastText(), "Calculating the required storage size failed!");

  pxcore_IMAGE_CONVERTER_HANDLE converter = 0;
  ASSERT_EQ(pxcore_ImageConverter_Construct(&converter), 0);
  EXPECT_EQ(pxcore_ImageConverter_PreAllocateConversion(converter, img::pf::RGB8, img::pf::RGB8,
                                                        0x5555555555555556u, 1, 1),
            6);
  EXPECT_NE(LastText().find("Image size is out of range!"), std::string::npos) << LastText();
  EXPECT_EQ(pxcore_ImageConverter_Destruct(converter), 0);
}

// A counted terminating NUL belongs to the extension, which then names no file type; a
// NUL inside the path is refused.
TEST(ExportedFiles, CountedNulsInPaths) {
  pxcore_IMAGE_HANDLE image = 0;
  ASSERT_EQ(pxcore_Image_Construct(img::pf::Mono8, 2, 2, &image), 0);
  const std::string terminated("frame.png\0", 10), twice("frame.raw\0\0", 11),
      inside("fra\0me.png", 10);
  pxcore_IMAGE_HANDLE out = 0;
  const struct {
    const char* name;
    std::function<int32_t(const std::string&)> call;
    const char* unknownType;
  } calls[] = {
      {"Read", [&](const std::string& p) { return pxcore_ImageReader_Read(p.data(), p.size(), &out); },
       "ImageReader: Unknown file format!"},
      {"ReadAs",
       [&](const std::string& p) {
         return pxcore_ImageReaderRead_ReadAsPixelFormat(p.data(), p.size(), img::pf::Mono8, &out);
       },
       "ImageReader: Unknown file format!"},
      {"Write", [&](const std::string& p) { return pxcore_ImageWriter_Write(image, p.data(), p.size()); },
       "ImageWriter: Unknown file format invalid!"},
      {"WriteAsPNG",
       [&](const std::string& p) { return pxcore_ImageWriter_WriteAsPNG(image, 90, p.data(), p.size()); },
       "ImageWriter: FileFormat is incorrect to file ending!"},
      {"WriteAsRAW",
       [&](const std::string& p) { return pxcore_ImageWriter_WriteAsRAW(image, p.data(), p.size()); },
       "ImageWriter: FileFormat is incorrect to file ending!"},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.name);
    for (const auto& path : {terminated, twice}) {
      EXPECT_EQ(c.call(path), 3);
      EXPECT_EQ(LastText(), c.unknownType);
    }
    EXPECT_EQ(c.call(inside), 5);
    EXPECT_EQ(LastText(), "filePath must not contain a NUL character!");
  }
  EXPECT_EQ(out, 0u);
  pxcore_Image_Destruct(image);
}

TEST(ExportedConverter, SupportedOutputLists) {
  img::processing::ImageConverter c(nullptr);
  using namespace img::pf;
  EXPECT_EQ(c.GetSupportedOutputPixelFormats(Mono10p).size(), 16u);
  EXPECT_EQ(c.GetSupportedOutputPixelFormats(Mono10p).back(), Mono10p);
  EXPECT_EQ(c.GetSupportedOutputPixelFormats(BayerRG10p).size(), 20u);
  EXPECT_EQ(c.GetSupportedOutputPixelFormats(0), (std::vector<img::PixelFormatId>{0}));
  EXPECT_EQ(c.GetSupportedOutputPixelFormats(RGBa8),
            (std::vector<img::PixelFormatId>{RGBa8, RGBa10, RGBa12}));
  EXPECT_EQ(c.GetSupportedOutputPixelFormats(BGR10p32).size(), 7u);
  EXPECT_EQ(c.GetSupportedOutputPixelFormats(BGR10p32).back(), BGR10p32);
  EXPECT_EQ(c.GetSupportedOutputPixelFormats(BayerGB12g24VRN)[12], BayerGB12);
}

TEST(ExportedConverter, ClassicModeRestrictsConversionIntoCallerMemory) {
  pxcore_IMAGE_CONVERTER_HANDLE converter = 0;
  pxcore_IMAGE_HANDLE mono = 0, out = 0;
  ASSERT_EQ(pxcore_ImageConverter_Construct(&converter), 0);
  ASSERT_EQ(pxcore_Image_Construct(img::pf::Mono8, 4, 4, &mono), 0);
  ASSERT_EQ(pxcore_ImageConverter_SetConversionMode(converter, 3), 0);
  uint8_t memory[48];
  EXPECT_EQ(pxcore_ImageConverter_ConvertToBuffer(converter, mono, img::pf::RGB8, memory, 48, &out), 1);
  EXPECT_NE(LastText().find("the input pixel format does not support the classic conversion mode."),
            std::string::npos);
  // Pre-allocation of a same-format conversion fills the converter's pool.
  EXPECT_EQ(pxcore_ImageConverter_PreAllocateConversion(converter, img::pf::Mono8, img::pf::Mono8,
                                                        64, 64, 3),
            0);
  auto object = InstanceManager::Instance().GetImageConverter(converter);
  auto pool = std::dynamic_pointer_cast<img::buffer::IfcBufferPool>(object->Pool());
  ASSERT_NE(pool, nullptr);
  EXPECT_GE(pool->NumBuffers(), 3u);
  EXPECT_EQ(pxcore_ImageConverter_PreAllocateConversion(converter, img::pf::BayerRG8,
                                                        img::pf::BayerGR8, 64, 64, 3),
            1);
  EXPECT_NE(LastText().find("No bayer converter for conversion from 17301513 to 17301512"),
            std::string::npos);
  pxcore_Image_Destruct(mono);
  pxcore_ImageConverter_Destruct(converter);
}

// Eight threads hammer the exported functions; run under ThreadSanitizer by the tsan preset.
TEST(ExportStress, EightThreadsShareTheRegistryAndPools) {
  pxcore_IMAGE_CONVERTER_HANDLE converter = 0;
  ASSERT_EQ(pxcore_ImageConverter_Construct(&converter), 0);
  pxcore_IMAGE_HANDLE shared = 0;
  ASSERT_EQ(pxcore_Image_Construct(img::pf::RGB8, 32, 8, &shared), 0);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 150; ++i) {
        pxcore_IMAGE_HANDLE mine = 0, copy = 0, converted = 0;
        if (pxcore_Image_Construct(t % 2 ? img::pf::Mono8 : img::pf::BayerRG8, 16, 16, &mine)) ++failures;
        if (pxcore_Image_Clone(shared, &copy)) ++failures;
        if (pxcore_ImageConverter_Convert(converter, mine, t % 2 ? img::pf::Mono8 : img::pf::BayerRG8,
                                          &converted))
          ++failures;
        uint64_t width = 0;
        if (pxcore_Image_GetWidth(converted, &width) || width != 16) ++failures;
        // Failures on this thread stay on this thread.
        if (pxcore_Image_Destruct(0) != 2) ++failures;
        int32_t code = 0;
        char text[64];
        uint64_t size = sizeof text;
        if (pxcore_Library_GetLastError(&code, text, &size) || code != 2 ||
            std::strcmp(text, "imageHandle is invalid!") != 0)
          ++failures;
        for (auto h : {mine, copy, converted})
          if (pxcore_Image_Destruct(h)) ++failures;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(pxcore_Image_Destruct(shared), 0);
  EXPECT_EQ(pxcore_ImageConverter_Destruct(converter), 0);
}

}  // namespace
