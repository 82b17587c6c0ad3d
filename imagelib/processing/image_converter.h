#pragma once
// The pixel-format converter behind the converter handles and the image conversions.
// Same-format conversion (a copy) lives here; conversions between formats go through
// the converter seam.
#include <atomic>
#include <memory>
#include <vector>

#include "buffer/image_buffer.h"
#include "core/cpu_features.h"

namespace img::processing {

class ImageConverter {
 public:
  explicit ImageConverter(std::shared_ptr<buffer::IfcBufferFactory> factory);

  void SetConversionMode(int32_t mode) { mode_.exchange(mode); }
  int32_t GetConversionMode() const { return mode_.load(); }

  // A new image of outputFormat drawn from the converter's factory.
  std::shared_ptr<IfcImage> ConvertPixelFormat(const std::shared_ptr<IfcImage>& input,
                                               PixelFormatId outputFormat);
  // The converted pixels written into the caller's memory of exactly their byte count.
  void ConvertPixelFormat(const std::shared_ptr<IfcImage>& input, PixelFormatId outputFormat,
                          uint8_t* output, uint64_t outputSize);

  std::vector<PixelFormatId> GetSupportedOutputPixelFormats(PixelFormatId input) const;
  void PreAllocateConversion(PixelFormatId input, PixelFormatId output, const Size& size,
                             uint64_t count);

  const std::shared_ptr<buffer::IfcBufferFactory>& Factory() const { return factory_; }

 private:
  std::shared_ptr<buffer::IfcBufferFactory> factory_;
  std::atomic<int32_t> mode_{1};
  zorpu::CpuFeatures features_;
};

}  // namespace img::processing
