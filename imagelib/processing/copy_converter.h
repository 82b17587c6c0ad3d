#pragma once
// The conversion step for an unchanged pixel format: a copy into the caller's image.
#include "processing/conversion_module.h"

namespace img::processing {

class CopyConverter final : public IfcConversionProcessingModule {
 public:
  void Process(const IfcImage& input, IfcImage& output) override;
  ImageFormat OutputImageFormat(const ImageFormat& input) const override { return input; }
  bool IsInputFormatSupported(PixelFormatId) const override { return true; }
};

}  // namespace img::processing
