#pragma once
// Unpacking: a packed 10- or 12-bit image into one 16-bit word per component, colour
// layout and depth kept.
#include <cstdint>
#include <memory>

#include "core/pixel_format.h"
#include "processing/conversion_module.h"

namespace img::processing {

// How a packed raw class lays out its bits.
enum class PackedLayout { None, Pfnc10, Pfnc12, Pfnc10p32, Mipi10, Mipi12 };

// The layout that unpacks in into out, None for a pair without one. The table has no
// column for the packing scheme: the vendor (MIPI) classes are the ids 0xFFF1xxxx.
constexpr PackedLayout UnpackLayout(PixelFormatId in, PixelFormatId out) {
  const FormatRow& a = KnownRow(in);
  const FormatRow& b = KnownRow(out);
  if (!IsRawFormat(in) || !IsRawFormat(out) || !a.isPacked || b.isPacked ||
      a.pixelComponents != b.pixelComponents ||
      a.componentSignificantBits != b.componentSignificantBits)
    return PackedLayout::None;
  if (a.pixelComponents == 3) return PackedLayout::Pfnc10p32;
  const bool mipi = (static_cast<uint32_t>(in) >> 16) == 0xFFF1u;
  if (a.componentSignificantBits == 10) return mipi ? PackedLayout::Mipi10 : PackedLayout::Pfnc10;
  return mipi ? PackedLayout::Mipi12 : PackedLayout::Pfnc12;
}

struct UnpackPairs {
  static constexpr bool Supports(PixelFormatId in, PixelFormatId out) {
    return UnpackLayout(in, out) != PackedLayout::None;
  }
};

// The typed module of one pair of raw classes of one depth. Both images are one run of
// pixels from (0, 0): images that do not cover their buffer, and outputs too small for
// the words written, are refused (Ensure) before anything is written.
class TUnpackPacked final : public IfcConversionProcessingModule {
 public:
  TUnpackPacked(PixelFormatId inputRaw, PixelFormatId outputRaw)
      : inputRaw(inputRaw), outputRaw(outputRaw), layout(UnpackLayout(inputRaw, outputRaw)) {}
  static std::unique_ptr<IfcConversionProcessingModule> Make(PixelFormatId inputRaw,
                                                             PixelFormatId outputRaw);

  void Process(const IfcImage& input, IfcImage& output) override;
  ImageFormat OutputImageFormat(const ImageFormat& input) const override;
  bool IsInputFormatSupported(PixelFormatId format) const override;
  bool Implemented() const { return layout != PackedLayout::None; }

 private:
  PixelFormatId inputRaw;
  PixelFormatId outputRaw;
  PackedLayout layout;
};

class UnpackPacked final : public Wrapper_ConversionProcessingModule {
 public:
  ImageFormat OutputImageFormat(const ImageFormat& input) const override;
  bool IsInputFormatSupported(PixelFormatId format) const override;
  std::unique_ptr<IfcConversionProcessingModule> CreateFormatModule(
      PixelFormatId inputFormat, PixelFormatId outputFormat) override;
};

}  // namespace img::processing
