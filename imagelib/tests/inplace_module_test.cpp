// The in-place module framework: one per-format instance, made when the format changes.
#include <gtest/gtest.h>

#include "core/pixel_format.h"
#include "module_support.h"
#include "processing/inplace_module_impl.h"
#include "test_support.h"

namespace {

using namespace img;
using namespace img::processing;
using pxcore::internal::ImgStatusCode;

struct Log {
  int made = 0, parametersSet = 0, processed = 0;
  PixelFormatId lastInstance = -1;
  void* parametersSeen = nullptr;
};
Log log;

template <PixelFormatId fmt>
class CountingInstance final : public InplaceProcessingModuleSupported {
 public:
  CountingInstance() { ++log.made; }
  void SetParameters(void* p) override {
    ++log.parametersSet;
    InplaceProcessingModuleSupported::SetParameters(p);
  }
  void Process(IfcImage&) override {
    ++log.processed;
    log.lastInstance = fmt;
    log.parametersSeen = GetParameters();
  }
};

int token;

class CountingModule final : public TemplateWrapper_InplaceProcessingModule<CountingInstance> {
 public:
  CountingModule() : TemplateWrapper_InplaceProcessingModule("Counting") { moduleParameters = &token; }
};

// An image that only has a format, for ids no real image can carry.
class FormatOnlyImage final : public IfcImage {
 public:
  explicit FormatOnlyImage(PixelFormatId id) { format.pixelFormat = id; format.width = format.height = 1; }
  const uint8_t* PixelPointer(uint64_t, uint64_t) const override { return nullptr; }
  uint8_t* PixelPointer(uint64_t, uint64_t) override { return nullptr; }
  const ImageFormat& Format() const override { return format; }
  uint64_t ByteCount() const override { return 0; }
  uint64_t LineByteCount() const override { return 0; }
  uint64_t BytesPerPixel() const override { return 1; }
  uint32_t NumChannels() const override { return 1; }
  std::shared_ptr<buffer::IfcImageBuffer> Buffer() const override { return nullptr; }
  std::unique_ptr<IfcImage> Region(const Position&, const Size&) const override { return nullptr; }
  PixelFormatId PixelFormat() const override { return format.pixelFormat; }
  uint64_t BitsPerPixel() const override { return 8; }
  std::unique_ptr<IfcImage> Clone(buffer::IfcBufferFactory&) const override { return nullptr; }
  std::unique_ptr<IfcImage> Clone() const override { return nullptr; }
  void SetSize(const Size&) override {}

 private:
  ImageFormat format{};
};

TEST(InplaceModule, InstanceIsMadeOncePerFormatAndGivenTheParametersOnce) {
  log = {};
  CountingModule module;
  FormatOnlyImage rgb(pf::RGB8), mono(pf::Mono8), empty(0);
  module.Process(rgb);
  module.Process(rgb);
  EXPECT_EQ(log.made, 1);
  EXPECT_EQ(log.parametersSet, 1);
  EXPECT_EQ(log.processed, 2);
  EXPECT_EQ(log.parametersSeen, &token);
  EXPECT_EQ(log.lastInstance, pf::RGB8);

  // Alternating formats make a new instance every time.
  module.Process(mono);
  module.Process(rgb);
  EXPECT_EQ(log.made, 3);
  EXPECT_EQ(log.parametersSet, 3);
  EXPECT_EQ(log.lastInstance, pf::RGB8);

  // Format 0 has an instance of its own.
  module.Process(empty);
  EXPECT_EQ(log.made, 4);
  EXPECT_EQ(log.lastInstance, 0);
}

TEST(InplaceModule, FormatWithoutInstanceIsRefusedAndTheOldInstanceKept) {
  log = {};
  CountingModule module;
  FormatOnlyImage rgb(pf::RGB8), raw(static_cast<PixelFormatId>(0xFFFF0108));
  module.Process(rgb);
  auto e = pxtest::ExpectModuleError([&] { module.Process(raw); },
                                     ImgStatusCode::InvalidParameterZorpu,
                                     "Unsupported formatId: 4294902024");
  EXPECT_TRUE(pxtest::StartsWith(e.Location(), "img::MakeFormatClass()@"));
  EXPECT_EQ(e.ModuleId(), 9000);
  EXPECT_EQ(log.processed, 1);
  module.Process(rgb);
  EXPECT_EQ(log.made, 1);
  EXPECT_EQ(log.processed, 2);

  CountingModule fresh;
  pxtest::ExpectModuleError([&] { fresh.Process(raw); }, ImgStatusCode::InvalidParameterZorpu,
                            "Unsupported formatId: 4294902024");
  EXPECT_EQ(log.made, 1);
}

TEST(InplaceModule, WrapperParametersAreStoredButNeverHandedOn) {
  log = {};
  CountingModule module;
  int other;
  EXPECT_EQ(module.GetParameters(), nullptr);
  module.SetParameters(&other);
  EXPECT_EQ(module.GetParameters(), &other);
  FormatOnlyImage rgb(pf::RGB8);
  module.Process(rgb);
  EXPECT_EQ(log.parametersSeen, &token);
  auto instance = std::make_unique<CountingInstance<0>>();
  EXPECT_TRUE(static_cast<InplaceProcessingModuleSupported&>(*instance).IsSupported());
}

}  // namespace
