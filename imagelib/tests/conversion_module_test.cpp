// The conversion-module wrapper: one typed module per (input, output) pair, kept across
// sizes, replaced on a change of either format, kept when its factory throws.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "buffer/vector_buffer.h"
#include "processing/conversion_module.h"

namespace {

using namespace img;
using namespace img::processing;

struct Made {
  PixelFormatId in, out;
};

// Writes a marker so a test sees which typed module ran.
class Marker final : public IfcConversionProcessingModule {
 public:
  explicit Marker(uint8_t mark) : mark_(mark) {}
  void Process(const IfcImage&, IfcImage& output) override { *output.PixelPointer(0, 0) = mark_; }
  ImageFormat OutputImageFormat(const ImageFormat& input) const override { return input; }
  bool IsInputFormatSupported(PixelFormatId) const override { return true; }

 private:
  uint8_t mark_;
};

class CountingWrapper final : public Wrapper_ConversionProcessingModule {
 public:
  std::vector<Made> made;
  bool failNext = false;
  int settings = 0;

  ImageFormat OutputImageFormat(const ImageFormat& input) const override { return input; }
  bool IsInputFormatSupported(PixelFormatId) const override { return true; }
  const void* GetParameters() const override { return &settings; }
  const IfcConversionProcessingModule* lastModule = nullptr;

 protected:
  std::unique_ptr<IfcConversionProcessingModule> CreateFormatModule(PixelFormatId in,
                                                                    PixelFormatId out) override {
    if (failNext) throw std::runtime_error("no module");
    made.push_back({in, out});
    auto module = std::make_unique<Marker>(static_cast<uint8_t>(made.size()));
    lastModule = module.get();
    return module;
  }
};

std::unique_ptr<IfcImage> NewImage(PixelFormatId fmt, Size size) {
  return buffer::VectorImageBuffer::AllocBuffer(fmt, size)->CreateImage();
}

TEST(ConversionWrapper, OneTypedModulePerPair) {
  CountingWrapper wrapper;
  auto mono = NewImage(pf::Mono8, {4, 2}), bigger = NewImage(pf::Mono8, {8, 8});
  auto rgb = NewImage(pf::RGB8, {4, 2}), bayer = NewImage(pf::BayerRG8, {4, 2});

  wrapper.Process(*mono, *rgb);
  wrapper.Process(*bigger, *rgb);  // another size: the same module
  ASSERT_EQ(wrapper.made.size(), 1u);
  EXPECT_EQ(*rgb->PixelPointer(0, 0), 1);
  EXPECT_EQ(wrapper.lastModule->GetParameters(), &wrapper.settings);

  wrapper.Process(*bayer, *rgb);
  wrapper.Process(*mono, *rgb);  // alternating pairs: a new module each time
  ASSERT_EQ(wrapper.made.size(), 3u);
  EXPECT_EQ(wrapper.made[1].in, pf::BayerRG8);
  EXPECT_EQ(*rgb->PixelPointer(0, 0), 3);

  wrapper.failNext = true;
  EXPECT_THROW(wrapper.Process(*bayer, *rgb), std::runtime_error);
  wrapper.failNext = false;
  *rgb->PixelPointer(0, 0) = 0;
  wrapper.Process(*mono, *rgb);  // the previous module and pair stayed
  EXPECT_EQ(wrapper.made.size(), 3u);
  EXPECT_EQ(*rgb->PixelPointer(0, 0), 3);
}

TEST(ConversionWrapper, NotImplementedModuleProducesNothing) {
  ConversionModuleNotImplementedForFormat none;
  const ImageFormat described({3, 4}, {5, 6}, pf::RGB8);
  EXPECT_EQ(none.OutputImageFormat(described), ImageFormat({3, 4}, {5, 6}, 0));
  EXPECT_FALSE(none.IsInputFormatSupported(0));
  EXPECT_FALSE(none.IsInputFormatSupported(pf::Mono8));
  EXPECT_EQ(none.GetParameters(), nullptr);
  auto in = NewImage(pf::Mono8, {2, 2}), out = NewImage(pf::Mono8, {2, 2});
  *out->PixelPointer(1, 1) = 0x5A;
  none.Process(*in, *out);
  EXPECT_EQ(*out->PixelPointer(1, 1), 0x5A);
}

}  // namespace
