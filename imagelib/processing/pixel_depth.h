#pragma once
// Pixel depth conversion: every component of an unpacked image shifted between 8, 10
// and 12 significant bits, components and their order kept.
#include <cstdint>
#include <memory>

#include "core/pixel_format.h"
#include "processing/conversion_module.h"
#include "processing/raw_pair_module.h"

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

// The typed module of one pair of raw classes.
class TConvertPixelDepth final : public RawPairRowModule {
 public:
  TConvertPixelDepth(PixelFormatId inputRaw, PixelFormatId outputRaw, RowRule rule)
      : RawPairRowModule(inputRaw, outputRaw, rule, "TConvertPixelDepth_Impl") {}
  static std::unique_ptr<IfcConversionProcessingModule> Make(PixelFormatId inputRaw,
                                                             PixelFormatId outputRaw);

  void Process(const IfcImage& input, IfcImage& output) override;
};

class ConvertPixelDepth final : public Wrapper_ConversionProcessingModule {
 public:
  ImageFormat OutputImageFormat(const ImageFormat& input) const override { return input; }
  bool IsInputFormatSupported(PixelFormatId format) const override;
  std::unique_ptr<IfcConversionProcessingModule> CreateFormatModule(
      PixelFormatId inputFormat, PixelFormatId outputFormat) override;
};

}  // namespace img::processing
