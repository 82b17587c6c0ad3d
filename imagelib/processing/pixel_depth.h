#pragma once
// Pixel depth conversion: every component of an unpacked image shifted between 8, 10
// and 12 significant bits, components and their order kept.
#include <cstdint>
#include <memory>

#include "core/pixel_format.h"
#include "processing/conversion_module.h"

namespace img::processing {

// The 18 implemented pairs: unpacked raw classes of one component count and another
// depth.
struct DepthChangePairs {
  static constexpr bool Supports(PixelFormatId in, PixelFormatId out) {
    const FormatRow& a = KnownRow(in);
    const FormatRow& b = KnownRow(out);
    return !a.isPacked && !b.isPacked && a.pixelComponents == b.pixelComponents &&
           a.componentSignificantBits != b.componentSignificantBits;
  }
};

// n pixels of one row from in to out.
using RowRule = void (*)(const uint8_t* in, uint8_t* out, uint64_t pixels);

// The typed module of one pair of raw classes; without a rule it is the pair's
// not-implemented module.
class TConvertPixelDepth final : public IfcConversionProcessingModule {
 public:
  TConvertPixelDepth(PixelFormatId inputRaw, PixelFormatId outputRaw, RowRule rule)
      : inputRaw(inputRaw), outputRaw(outputRaw), rule(rule) {}
  static std::unique_ptr<IfcConversionProcessingModule> Make(PixelFormatId inputRaw,
                                                             PixelFormatId outputRaw);

  void Process(const IfcImage& input, IfcImage& output) override;
  ImageFormat OutputImageFormat(const ImageFormat& input) const override;
  bool IsInputFormatSupported(PixelFormatId format) const override;
  bool Implemented() const { return rule != nullptr; }

 private:
  PixelFormatId inputRaw;
  PixelFormatId outputRaw;
  RowRule rule;
};

class ConvertPixelDepth final : public Wrapper_ConversionProcessingModule {
 public:
  ImageFormat OutputImageFormat(const ImageFormat& input) const override { return input; }
  bool IsInputFormatSupported(PixelFormatId format) const override;
  std::unique_ptr<IfcConversionProcessingModule> CreateFormatModule(
      PixelFormatId inputFormat, PixelFormatId outputFormat) override;
};

}  // namespace img::processing
