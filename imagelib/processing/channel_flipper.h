#pragma once
// Channel reordering between the RGB and BGR orders: the output is a copy of the input
// with the outer channels of each pixel exchanged; the input is never written.
#include <cstdint>
#include <memory>

#include "core/pixel_format.h"
#include "processing/conversion_module.h"

namespace img::processing {

// What the copy does to the pixels of a source format.
enum class FlipRule {
  Copy,         // one component: nothing to reorder
  Bytes3,       // bytes 0 and 2 of 3-byte pixels
  Bytes4,       // bytes 0 and 2 of 4-byte pixels
  Words6,       // 16-bit words 0 and 2 of 6-byte pixels
  Words8,       // 16-bit words 0 and 2 of 8-byte pixels
  Fields10p32,  // the 10-bit fields at bits 0 and 20 of a 32-bit word
};

constexpr FlipRule FlipRuleOf(PixelFormatId source) {
  const FormatRow& row = KnownRow(source);
  if (row.pixelComponents == 1) return FlipRule::Copy;
  if (row.isPacked) return FlipRule::Fields10p32;
  if (row.componentStorageBits == 8)
    return row.pixelComponents == 3 ? FlipRule::Bytes3 : FlipRule::Bytes4;
  return row.pixelComponents == 3 ? FlipRule::Words6 : FlipRule::Words8;
}

// The typed module of one (source, target) pair of the 49 image formats; what it does
// depends on the source alone.
class TChannelFlipper final : public IfcConversionProcessingModule {
 public:
  TChannelFlipper(PixelFormatId source, PixelFormatId target)
      : source(source), target(target), rule(FlipRuleOf(source)) {}
  static std::unique_ptr<IfcConversionProcessingModule> Make(PixelFormatId source,
                                                             PixelFormatId target);

  // Copies the input's ByteCount() bytes into the output and reorders the copy. Refuses
  // (Ensure) images that are not one run from their buffer's start, an output that holds
  // fewer bytes, and images that share memory.
  void Process(const IfcImage& input, IfcImage& output) override;
  ImageFormat OutputImageFormat(const ImageFormat& input) const override;
  // Any format of more than one component, whatever the pair.
  bool IsInputFormatSupported(PixelFormatId format) const override;
  FlipRule Rule() const { return rule; }

 private:
  PixelFormatId source;
  PixelFormatId target;
  FlipRule rule;
};

// The converter's channel flipper: RGB, BGR, RGBa and BGRa inputs into the other order.
class ChannelFlipper final : public Wrapper_ConversionProcessingModule {
 public:
  ImageFormat OutputImageFormat(const ImageFormat& input) const override;
  bool IsInputFormatSupported(PixelFormatId format) const override;
  std::unique_ptr<IfcConversionProcessingModule> CreateFormatModule(
      PixelFormatId inputFormat, PixelFormatId outputFormat) override;
};

// n bytes of pixels of the rule's layout from src into dst, reordered (the vector
// kernels where allowed). Whole pixels only; a trailing partial pixel is copied.
void FlipChannels(FlipRule rule, const uint8_t* src, uint8_t* dst, uint64_t n);

}  // namespace img::processing
