// The checks that the exported functions make before they reach a module, driven with
// small stand-in modules registered directly (the real modules arrive with later work).
#include <gtest/gtest.h>

#include <cstring>

#include "buffer/vector_buffer.h"
#include "capi/frame.h"
#include "capi/instance_manager.h"
#include "capi/modules.h"
#include "core/image.h"
#include "processing/measurement_data.h"
#include "pxcore/pxcore.h"

namespace {

using namespace pxcore::internal;
using namespace img::pf;

InstanceManager& R() { return InstanceManager::Instance(); }
std::string LastText() { return ThreadLastError().text; }

pxcore_IMAGE_HANDLE NewImage(img::PixelFormatId fmt, uint64_t w = 4, uint64_t h = 4) {
  pxcore_IMAGE_HANDLE handle = 0;
  EXPECT_EQ(pxcore_Image_Construct(fmt, w, h, &handle), 0);
  return handle;
}

bool MonoOrBayerUnpacked(int32_t fmt) {
  const auto t = img::PixelFormatInfo_Type(fmt);  // throws for unknown ids, as the objects do
  return (t == img::PixelFormatType::Mono || t == img::PixelFormatType::Bayer) &&
         !img::PixelFormatInfo_IsPacked(fmt);
}

struct FakeGain : img::processing::Gain {
  enum Channel { Master, Red, Green, Blue };
  float gains[4] = {1, 1, 1, 1};
  float GetMasterGainValue() const override { return gains[Master]; }
  float GetRedGainValue() const override { return gains[Red]; }
  float GetGreenGainValue() const override { return gains[Green]; }
  float GetBlueGainValue() const override { return gains[Blue]; }
  float GetMasterGainMin() const override { return 1.0f; }
  float GetRedGainMin() const override { return 1.0f; }
  float GetGreenGainMin() const override { return 1.0f; }
  float GetBlueGainMin() const override { return 1.0f; }
  float GetMasterGainMax() const override { return 8.0f; }
  float GetRedGainMax() const override { return 8.0f; }
  float GetGreenGainMax() const override { return 8.0f; }
  float GetBlueGainMax() const override { return 8.0f; }
  void Set(Channel c, float g) {
    if (g < 1.0f || g > 8.0f)
      throw MakeDefaultException(ImgStatusCode::InvalidArgument, "fake()@1",
                                 "img::processing::Gain::SetRedGainValue: gain value not supported!");
    gains[c] = g;
  }
  void SetMasterGainValue(float g) override { Set(Master, g); }
  void SetRedGainValue(float g) override { Set(Red, g); }
  void SetGreenGainValue(float g) override { Set(Green, g); }
  void SetBlueGainValue(float g) override { Set(Blue, g); }
  bool IsPixelFormatSupported(int32_t fmt) const override { return MonoOrBayerUnpacked(fmt); }
  std::shared_ptr<img::IfcImage> applyGain(const img::IfcImage& input) override {
    return input.Clone(*img::buffer::VectorImageBufferFactory::Instance());
  }
  void applyGainInPlace(img::IfcImage&) override {}
};

TEST(GainFamily, ChecksComeInOrderWithTheirTexts) {
  auto gain = std::make_shared<FakeGain>();
  const uint64_t h = R().AddGain(gain);
  const auto mono = NewImage(Mono8), rgb = NewImage(RGB8), packed = NewImage(RGB10p32);
  pxcore_IMAGE_HANDLE out = 0;

  EXPECT_EQ(pxcore_Gain_Process(h + 1000000, mono, &out), 2);
  EXPECT_EQ(LastText(), "gainHandle is invalid!");
  EXPECT_EQ(pxcore_Gain_Process(h, 0, &out), 2);
  EXPECT_EQ(LastText(), "imageHandle is invalid!");
  EXPECT_EQ(pxcore_Gain_Process(h, packed, nullptr), 7);  // packed before the out pointer
  EXPECT_EQ(LastText(), "gain does not support packed pixel formats!");
  EXPECT_EQ(pxcore_Gain_ProcessInPlace(h, packed), 7);  // in place skips the packed test
  EXPECT_EQ(LastText(), "Pixel format RGB10p32 is not supported!");
  EXPECT_EQ(pxcore_Gain_Process(h, mono, nullptr), 5);
  EXPECT_EQ(LastText(), "outputImageHandle is not a valid pointer!");
  EXPECT_EQ(pxcore_Gain_Process(h, rgb, &out), 7);
  EXPECT_EQ(LastText(), "Pixel format RGB8 is not supported!");
  EXPECT_EQ(out, 0u);
  ASSERT_EQ(pxcore_Gain_Process(h, mono, &out), 0);
  uint64_t width = 0;
  EXPECT_EQ(pxcore_Image_GetWidth(out, &width), 0);
  EXPECT_EQ(width, 4u);

  float value = 0;
  EXPECT_EQ(pxcore_Gain_GetBlueGainMax(h, &value), 0);
  EXPECT_EQ(value, 8.0f);
  EXPECT_EQ(pxcore_Gain_GetRedGainValue(h, nullptr), 5);
  EXPECT_EQ(LastText(), "gainValue is not a valid pointer!");
  const float tooHigh = 8.5f, ok = 8.0f;
  EXPECT_EQ(pxcore_Gain_SetRedGainValue(h, &tooHigh), 5);
  EXPECT_NE(LastText().find("gain value not supported!"), std::string::npos);
  EXPECT_EQ(pxcore_Gain_SetRedGainValue(h, &ok), 0);
  EXPECT_EQ(pxcore_Gain_GetRedGainValue(h, &value), 0);
  EXPECT_EQ(value, 8.0f);

  bool supported = true;
  EXPECT_EQ(pxcore_Gain_GetIsPixelFormatSupported(h, Mono8, nullptr), 2);
  EXPECT_EQ(LastText(), "isPixelFormatSupported is not a valid pointer!");
  EXPECT_EQ(pxcore_Gain_GetIsPixelFormatSupported(h, 123, &supported), 1);
  EXPECT_NE(LastText().find("Unknown formatId: 123"), std::string::npos);
  EXPECT_EQ(pxcore_Gain_GetIsPixelFormatSupported(h, 0, &supported), 0);
  EXPECT_FALSE(supported);

  EXPECT_EQ(pxcore_Gain_Destruct(h), 0);
  EXPECT_EQ(pxcore_Gain_Destruct(h), 2);
  EXPECT_EQ(LastText(), "gainHandle is invalid!");
  for (auto i : {mono, rgb, packed, out}) pxcore_Image_Destruct(i);
}

struct FakeColor : img::processing::ColorCorrector {
  float factors[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float* GetColorCorrectionFactors() const override { return factors; }
  void SetColorCorrectionFactors(const float* f) override { std::memcpy(factors, f, sizeof factors); }
  bool IsPixelFormatSupported(int32_t fmt) const override {
    return img::PixelFormatInfo_Type(fmt) == img::PixelFormatType::Color;
  }
  std::shared_ptr<img::IfcImage> Process(const img::IfcImage&) override { return nullptr; }
  void ProcessInPlace(img::IfcImage&) override {}
};

TEST(ColorCorrectorFamily, FactorCountQueryAndPackedAnswers) {
  const uint64_t h = R().AddColorCorrector(std::make_shared<FakeColor>());
  uint64_t size = 0;
  float f[12] = {};
  EXPECT_EQ(pxcore_ColorCorrector_GetColorCorrectionFactors(h, nullptr, &size), 0);
  EXPECT_EQ(size, 9u);
  size = 8;
  EXPECT_EQ(pxcore_ColorCorrector_GetColorCorrectionFactors(h, f, &size), 4);
  EXPECT_EQ(LastText(), "*colorCorrectorFactors is too small!");
  size = 12;
  EXPECT_EQ(pxcore_ColorCorrector_GetColorCorrectionFactors(h, f, &size), 0);
  EXPECT_EQ(size, 12u);  // the room is left as the caller gave it
  EXPECT_EQ(f[4], 1.0f);
  EXPECT_EQ(f[9], 0.0f);  // nothing beyond the nine factors
  EXPECT_EQ(pxcore_ColorCorrector_GetColorCorrectionFactors(h + 1000000, f, &size), 2);
  EXPECT_EQ(LastText(), "colorCorrector is invalid!");
  EXPECT_EQ(pxcore_ColorCorrector_SetColorCorrectionFactors(h, nullptr), 5);
  bool supported = true;
  EXPECT_EQ(pxcore_ColorCorrector_GetIsPixelFormatSupported(h, BGR10p32, &supported), 0);
  EXPECT_FALSE(supported);  // packed other than RGB10p32
  EXPECT_EQ(pxcore_ColorCorrector_GetIsPixelFormatSupported(h, RGB10p32, &supported), 0);
  EXPECT_TRUE(supported);
  const auto packed = NewImage(RGB10p32);
  EXPECT_EQ(pxcore_ColorCorrector_ProcessInPlace(h, packed), 0);  // RGB10p32 passes
  EXPECT_EQ(pxcore_ColorCorrector_Destruct(h), 0);
  pxcore_Image_Destruct(packed);
}

// Re-types Bayer buffers on in-place mirroring, as the real transformer does.
struct FakeTransformer : img::processing::ImageTransformer {
  uint16_t lastAngle = 0;
  std::shared_ptr<img::IfcImage> mirrorImage(img::IfcImage& in, int32_t) override {
    return in.Clone(*img::buffer::VectorImageBufferFactory::Instance());
  }
  std::shared_ptr<img::buffer::IfcImageBuffer> mirrorImageInPlace(img::IfcImage& image,
                                                                  int32_t) override {
    return image.Buffer()->ChangePixelFormat(BayerGR8);
  }
  std::shared_ptr<img::IfcImage> rotateImage(img::IfcImage& in, uint16_t angle) override {
    lastAngle = angle;
    if (angle != 90 && angle != 180 && angle != 270)
      throw MakeProcessingException(ImgStatusCode::Error, "fake()@1",
                                    "img::ImageTransformer: Rotation mode not supported!");
    return mirrorImage(in, 0);
  }
  std::shared_ptr<img::buffer::IfcImageBuffer> rotateImageInPlace(img::IfcImage&, uint16_t) override {
    return nullptr;
  }
};

TEST(TransformerFamily, InPlaceKeepsTheHandleAndAnglesUseTheirLowBits) {
  auto fake = std::make_shared<FakeTransformer>();
  const uint64_t h = R().AddImageTransformer(fake);
  const auto bayer = NewImage(BayerRG8), packed = NewImage(Mono10p);
  EXPECT_EQ(pxcore_ImageTransformer_MirrorLeftRight(h, packed, nullptr), 7);
  EXPECT_EQ(LastText(), "ImageTransformer does not support packed pixel formats!");
  EXPECT_EQ(pxcore_ImageTransformer_MirrorUpDown(h + 1000000, 0, nullptr), 2);
  EXPECT_EQ(LastText(), "imageTransformerHandle is invalid!");
  EXPECT_EQ(pxcore_ImageTransformer_Rotate(h, bayer, nullptr, 90), 5);
  pxcore_IMAGE_HANDLE out = 0;
  EXPECT_EQ(pxcore_ImageTransformer_Rotate(h, bayer, &out, 65626), 0);
  EXPECT_EQ(fake->lastAngle, 90);
  EXPECT_EQ(pxcore_ImageTransformer_Rotate(h, bayer, &out, -90), 1);
  EXPECT_NE(LastText().find("Rotation mode not supported!"), std::string::npos);

  EXPECT_EQ(pxcore_ImageTransformer_MirrorLeftRightInPlace(h, bayer), 0);
  int32_t format = 0;
  EXPECT_EQ(pxcore_Image_GetPixelFormat(bayer, &format), 0);
  EXPECT_EQ(format, BayerGR8);  // same handle, re-typed buffer behind it
  EXPECT_EQ(pxcore_ImageTransformer_Destruct(h), 0);
  for (auto i : {bayer, packed, out}) pxcore_Image_Destruct(i);
}

TEST(MeasurementFamilies, ArrayGettersFollowTheCountQuery) {
  auto data = std::make_shared<img::processing::HistogramData>();
  data->pixelFormat = Mono8;
  data->channels.resize(1);
  data->channels[0].bins.assign(256, 3);
  data->channels[0].pixelCount = 768;
  const uint64_t h = R().AddHistogramData(data);
  uint64_t size = 0, bins[1000] = {};
  EXPECT_EQ(pxcore_Histogram_GetBinsForChannel(h, 0, nullptr, &size), 0);
  EXPECT_EQ(size, 256u);
  size = 255;
  EXPECT_EQ(pxcore_Histogram_GetBinsForChannel(h, 0, bins, &size), 4);
  EXPECT_EQ(LastText(), "*bins is too small!");
  EXPECT_EQ(size, 255u);
  EXPECT_EQ(bins[0], 0u);
  size = 1000;
  EXPECT_EQ(pxcore_Histogram_GetBinsForChannel(h, 0, bins, &size), 0);
  EXPECT_EQ(size, 256u);
  EXPECT_EQ(bins[255], 3u);
  EXPECT_EQ(pxcore_Histogram_GetBinsForChannel(h, 1, bins, &size), 6);
  EXPECT_EQ(LastText(), "channelIndex is out of range!");
  EXPECT_EQ(pxcore_Histogram_GetPixelCountForChannel(h, 0, nullptr), 5);
  EXPECT_EQ(LastText(), "pixelCount is not a valid pointer!");
  EXPECT_EQ(pxcore_Histogram_GetPixelCountForChannel(h, 0, &size), 0);
  EXPECT_EQ(size, 768u);
  EXPECT_EQ(pxcore_Histogram_Destruct(h), 0);
  EXPECT_EQ(pxcore_Histogram_GetNumChannels(h, &size), 2);
  EXPECT_EQ(LastText(), "histogramHandle is invalid!");

  auto line = std::make_shared<img::processing::LineData>();
  line->values = {{1, 2, 3}};
  line->horizontal = false;
  line->offset = 7;
  const uint64_t l = R().AddLineData(line);
  int32_t orientation = -1;
  EXPECT_EQ(pxcore_PixelLine_GetOrientation(l, &orientation), 0);
  EXPECT_EQ(orientation, 1);
  uint32_t values[3] = {};
  size = 3;
  EXPECT_EQ(pxcore_PixelLine_GetValuesForChannel(l, 0, values, &size), 0);
  EXPECT_EQ(values[2], 3u);
  EXPECT_EQ(pxcore_PixelLine_GetValuesForChannel(l, 0, values, nullptr), 5);
  EXPECT_EQ(LastText(), "valuesSize is not a valid pointer!");
  EXPECT_EQ(pxcore_PixelLine_Destruct(l), 0);

  // Construct's own checks, before the measuring module is reached.
  const auto image = NewImage(Mono8, 4, 3), packed = NewImage(Mono10p);
  pxcore_PIXEL_LINE_HANDLE ph = 0;
  EXPECT_EQ(pxcore_PixelLine_Construct(packed, 0, 0, nullptr), 7);  // packed before the pointer
  EXPECT_EQ(pxcore_PixelLine_Construct(image, 0, 3, &ph), 6);
  EXPECT_EQ(LastText(), "offset is out of range!");
  EXPECT_EQ(pxcore_PixelLine_Construct(image, 1, 4, &ph), 6);
  EXPECT_EQ(pxcore_PixelLine_Construct(image, 5, 4, &ph), 6);  // any non-row is a column
  pxcore_Image_Destruct(image);
  pxcore_Image_Destruct(packed);
}

}  // namespace
