#pragma once
// What the exported functions need of the processing modules, and one seam per module
// through which they are reached. A build without a module gets seams that refuse with
// "not available"; the module's own issue replaces the seam body, never the export.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "buffer/image_buffer.h"
#include "core/cpu_features.h"
#include "processing/measurement_data.h"

namespace pxcore::internal {

struct Hotpixel {
  uint64_t x;
  uint64_t y;
};

class BinningModule {
 public:
  virtual ~BinningModule() = default;
  virtual uint8_t GetBinningMax() const = 0;
  virtual uint8_t GetBinningMin() const = 0;
  virtual uint8_t GetBinningX() const = 0;
  virtual uint8_t GetBinningY() const = 0;
  virtual uint16_t GetMode() const = 0;
  virtual void SetBinningX(uint8_t factor) = 0;
  virtual void SetBinningY(uint8_t factor) = 0;
  virtual void SetMode(uint16_t mode) = 0;
  virtual bool IsPixelFormatSupported(int32_t pixelFormat) const = 0;
  virtual img::Size ExpectedOutputSize(const img::Size& input, int32_t pixelFormat) const = 0;
  virtual std::shared_ptr<img::IfcImage> Process(const img::IfcImage& input) = 0;
};

class GainModule {
 public:
  enum Channel { Master, Red, Green, Blue };
  virtual ~GainModule() = default;
  virtual float GetGainValue(Channel c) const = 0;
  virtual float GetGainMin() const = 0;
  virtual float GetGainMax() const = 0;
  virtual void SetGainValue(Channel c, float gain) = 0;
  virtual bool IsPixelFormatSupported(int32_t pixelFormat) const = 0;
  virtual std::shared_ptr<img::IfcImage> Process(const img::IfcImage& input) = 0;
  virtual void ProcessInPlace(img::IfcImage& image) = 0;
};

class GammaModule {
 public:
  virtual ~GammaModule() = default;
  virtual float GetGammaCorrectionValue() const = 0;
  virtual float GetGammaCorrectionMin() const = 0;
  virtual float GetGammaCorrectionMax() const = 0;
  virtual void SetGammaCorrectionValue(float gamma) = 0;
  virtual bool IsPixelFormatSupported(int32_t pixelFormat) const = 0;
  virtual std::shared_ptr<img::IfcImage> Process(const img::IfcImage& input) = 0;
  virtual void ProcessInPlace(img::IfcImage& image) = 0;
};

class ColorCorrectorModule {
 public:
  virtual ~ColorCorrectorModule() = default;
  virtual const float* GetColorCorrectionFactors() const = 0;  // nine values
  virtual void SetColorCorrectionFactors(const float* factors) = 0;
  virtual bool IsPixelFormatSupported(int32_t pixelFormat) const = 0;
  virtual std::shared_ptr<img::IfcImage> Process(const img::IfcImage& input) = 0;
  virtual void ProcessInPlace(img::IfcImage& image) = 0;
};

class TransformerModule {
 public:
  virtual ~TransformerModule() = default;
  virtual std::shared_ptr<img::IfcImage> MirrorImage(img::IfcImage& input, int32_t mode) = 0;
  // A buffer only when the pixel format changed (Bayer patterns), else empty.
  virtual std::shared_ptr<img::buffer::IfcImageBuffer> MirrorImageInPlace(img::IfcImage& image,
                                                                          int32_t mode) = 0;
  virtual std::shared_ptr<img::IfcImage> RotateImage(img::IfcImage& input, uint16_t angle) = 0;
  virtual std::shared_ptr<img::buffer::IfcImageBuffer> RotateImageInPlace(img::IfcImage& image,
                                                                          uint16_t angle) = 0;
};

class HotpixelModule {
 public:
  virtual ~HotpixelModule() = default;
  virtual std::vector<Hotpixel>& Hotpixels() = 0;
  virtual bool& ForceRedetect() = 0;
  virtual bool& DetectOnly() = 0;
  virtual int32_t& GainFactorPercent() = 0;
  virtual int32_t Sensitivity() const = 0;
  virtual void SetSensitivity(int32_t level) = 0;
  virtual void Process(const img::IfcImage& input, img::IfcImage& output) = 0;
};

// Fails with the "not available in this build" module exception (code 1 at the boundary).
[[noreturn]] void ThrowModuleUnavailable(const char* module);

namespace seams {
// Processing objects; each draws its outputs from the given factory.
std::shared_ptr<BinningModule> MakeBinning(std::shared_ptr<img::buffer::IfcBufferFactory> factory);
std::shared_ptr<GainModule> MakeGain(std::shared_ptr<img::buffer::IfcBufferFactory> factory);
std::shared_ptr<GammaModule> MakeGammaCorrector(std::shared_ptr<img::buffer::IfcBufferFactory> factory);
std::shared_ptr<ColorCorrectorModule> MakeColorCorrector(
    std::shared_ptr<img::buffer::IfcBufferFactory> factory, const float* factors);
std::shared_ptr<TransformerModule> MakeImageTransformer(
    std::shared_ptr<img::buffer::IfcBufferFactory> factory);
std::shared_ptr<HotpixelModule> MakeHotpixelCorrector();

// Measurements.
void MeasureHistogram(const img::IfcImage& image, img::processing::HistogramData& out);
void CollectLine(const img::IfcImage& image, bool horizontal, uint64_t offset,
                 img::processing::LineData& out);

// Image files. Path bytes as given; the codecs choose by extension or by code.
std::shared_ptr<img::IfcImage> ReadImage(const std::string& path,
                                         std::shared_ptr<img::buffer::IfcBufferFactory> factory);
std::shared_ptr<img::IfcImage> ReadImageAs(const std::string& path,
                                           std::shared_ptr<img::buffer::IfcBufferFactory> factory,
                                           int32_t pixelFormat);
void WriteImage(const img::IfcImage& image, const std::string& path);
void WriteImageAs(const img::IfcImage& image, const std::string& path, int32_t fileTypeCode,
                  int32_t quality);

// Converter steps between different formats, and their pool pre-allocation.
std::shared_ptr<img::IfcImage> ConvertAcrossFormats(
    const std::shared_ptr<img::IfcImage>& input, int32_t outputFormat, int32_t mode,
    const std::shared_ptr<img::buffer::IfcBufferFactory>& factory);
void PreAllocateAcrossFormats(int32_t inputFormat, int32_t outputFormat, const img::Size& size,
                              uint64_t count,
                              const std::shared_ptr<img::buffer::IfcBufferFactory>& factory);
// The hand-vectorised Bayer path: true when it wrote the caller's memory.
bool TryBayerFastPath(const img::IfcImage& input, int32_t outputFormat, int32_t mode,
                      const zorpu::CpuFeatures& features, uint8_t* output, uint64_t outputSize);
}  // namespace seams

}  // namespace pxcore::internal
