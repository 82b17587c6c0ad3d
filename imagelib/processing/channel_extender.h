#pragma once
// Channel extension: a monochrome image into a colour layout of the same depth, the
// sample in each colour component and 255 in an alpha component.
#include <cstdint>
#include <memory>

#include "core/pixel_format.h"
#include "processing/conversion_module.h"
#include "processing/raw_pair_module.h"

namespace img::processing {

// The 6 implemented pairs: one unpacked component into three or four of the same depth.
struct ExtensionPairs {
  static constexpr bool Supports(PixelFormatId in, PixelFormatId out) {
    const FormatRow& a = KnownRow(in);
    const FormatRow& b = KnownRow(out);
    return !a.isPacked && !b.isPacked && a.pixelComponents == 1 &&
           (b.pixelComponents == 3 || b.pixelComponents == 4) &&
           a.componentSignificantBits == b.componentSignificantBits;
  }
};

class TChannelExtender final : public RawPairRowModule {
 public:
  TChannelExtender(PixelFormatId inputRaw, PixelFormatId outputRaw, RowRule rule)
      : RawPairRowModule(inputRaw, outputRaw, rule, "TChannelExtender_Impl") {}
  static std::unique_ptr<IfcConversionProcessingModule> Make(PixelFormatId inputRaw,
                                                             PixelFormatId outputRaw);

  // Refuses (Ensure) an output smaller than the input or of another layout than the pair's.
  void Process(const IfcImage& input, IfcImage& output) override;
};

// The common base of the four wrappers: accepts Mono8, Mono10 and Mono12.
class ChannelExtender : public Wrapper_ConversionProcessingModule {
 public:
  bool IsInputFormatSupported(PixelFormatId format) const override;
  std::unique_ptr<IfcConversionProcessingModule> CreateFormatModule(
      PixelFormatId inputFormat, PixelFormatId outputFormat) override;

 protected:
  // A mono input described in the class cls at its own depth; format 0 for any other.
  static ImageFormat ExtendedFormat(const ImageFormat& input, PixelFormatClass cls);
};

template <PixelFormatClass cls>
class ChannelExtenderTo : public ChannelExtender {
 public:
  ImageFormat OutputImageFormat(const ImageFormat& input) const override {
    return ExtendedFormat(input, cls);
  }
};

class ChannelExtender_RGB final : public ChannelExtenderTo<PixelFormatClass::RGB> {};
class ChannelExtender_BGR final : public ChannelExtenderTo<PixelFormatClass::BGR> {};
class ChannelExtender_RGBa final : public ChannelExtenderTo<PixelFormatClass::RGBa> {};
class ChannelExtender_BGRa final : public ChannelExtenderTo<PixelFormatClass::BGRa> {};

}  // namespace img::processing
