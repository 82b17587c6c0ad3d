#pragma once
// Bayer demosaicing: unpacked Bayer images into colour images by bilinear 3x3 or
// gradient-corrected 5x5 interpolation, and into monochrome images by 2x2 luminance.
#include <cstdint>
#include <memory>

#include "core/pixel_format.h"
#include "processing/conversion_module.h"

namespace img::processing {

// The 56 pairs of the colour families: each unpacked Bayer format with the four colour
// classes of its depth, and the 10-bit ones also with RGB10p32 and BGR10p32.
struct Bayer2ColorPairs {
  static constexpr bool Supports(PixelFormatId in, PixelFormatId out) {
    const FormatRow& a = KnownRow(in);
    const FormatRow& b = KnownRow(out);
    if (!IsTemplateFormat(in) || !IsTemplateFormat(out) || a.cls < 1 || a.cls > 4) return false;
    if (b.cls == int32_t(PixelFormatClass::RGB10p32) ||
        b.cls == int32_t(PixelFormatClass::BGR10p32))
      return a.componentSignificantBits == 10;
    return b.cls >= 6 && b.cls <= 9 && b.componentSignificantBits == a.componentSignificantBits;
  }
};

// The 52 of them with an implementation: all but the BGR10p32 outputs.
struct Bayer2ColorImplementedPairs {
  static constexpr bool Supports(PixelFormatId in, PixelFormatId out) {
    return Bayer2ColorPairs::Supports(in, out) &&
           KnownRow(out).cls != int32_t(PixelFormatClass::BGR10p32);
  }
};

// The 28 pairs of the mono family: each unpacked Bayer format with the mono format of its
// depth (implemented), each vendor Bayer format with the two vendor mono formats (not).
struct Bayer2MonoPairs {
  static constexpr bool Supports(PixelFormatId in, PixelFormatId out) {
    const FormatRow& a = KnownRow(in);
    const FormatRow& b = KnownRow(out);
    if (!IsTemplateFormat(in) || !IsTemplateFormat(out)) return false;
    if (a.cls >= 1 && a.cls <= 4)
      return b.cls == int32_t(PixelFormatClass::Mono) &&
             b.componentSignificantBits == a.componentSignificantBits;
    const bool vendor = (static_cast<uint32_t>(in) >> 24) == 0x40u;
    return vendor && a.isBayered && (out == pf::Mono10g40VRN || out == pf::Mono12g24VRN);
  }
};

struct Bayer2MonoImplementedPairs {
  static constexpr bool Supports(PixelFormatId in, PixelFormatId out) {
    return Bayer2MonoPairs::Supports(in, out) && KnownRow(in).cls <= 4;
  }
};

// The whole frame of one pair: input into an output of its size.
using FrameRule = void (*)(const IfcImage& input, IfcImage& output);

// The typed module of one pair of a demosaic family; without a rule it is the pair's
// not-implemented module. Refuses (Ensure) an output of another size or format than the
// pair's, or an input of another format, before writing.
class BayerPairModule : public IfcConversionProcessingModule {
 public:
  void Process(const IfcImage& input, IfcImage& output) override;
  ImageFormat OutputImageFormat(const ImageFormat& input) const override;
  bool IsInputFormatSupported(PixelFormatId format) const override;
  bool Implemented() const { return rule != nullptr; }

 protected:
  BayerPairModule(PixelFormatId in, PixelFormatId out, FrameRule rule, const char* implName)
      : in(in), out(out), rule(rule), implName(implName) {}

 private:
  PixelFormatId in;
  PixelFormatId out;
  FrameRule rule;
  const char* implName;
};

class TBayerToColor3x3Simple final : public BayerPairModule {
 public:
  TBayerToColor3x3Simple(PixelFormatId in, PixelFormatId out, FrameRule rule)
      : BayerPairModule(in, out, rule, "TBayerToColor3x3Simple_Impl") {}
  static std::unique_ptr<IfcConversionProcessingModule> Make(PixelFormatId in, PixelFormatId out);
};

class TBayerToColor5x5Simple final : public BayerPairModule {
 public:
  TBayerToColor5x5Simple(PixelFormatId in, PixelFormatId out, FrameRule rule)
      : BayerPairModule(in, out, rule, "TBayerToColor5x5Simple_Impl") {}
  static std::unique_ptr<IfcConversionProcessingModule> Make(PixelFormatId in, PixelFormatId out);
};

class TBayerToMono2x2Simple final : public BayerPairModule {
 public:
  TBayerToMono2x2Simple(PixelFormatId in, PixelFormatId out, FrameRule rule)
      : BayerPairModule(in, out, rule, "TBayerToMono2x2Simple_Impl") {}
  static std::unique_ptr<IfcConversionProcessingModule> Make(PixelFormatId in, PixelFormatId out);
};

// The pair factories: -1009 "Unsupported formatId: <input>" (module pxcore_Default) for a
// pair outside the family, at "img::MakeFormatClass_Bayer2Color()@7947" and
// "img::MakeFormatClass_Bayer2Mono()@8116".
template <class Family>
std::unique_ptr<IfcConversionProcessingModule> MakeFormatClass_Bayer2Color(PixelFormatId in,
                                                                           PixelFormatId out);
std::unique_ptr<IfcConversionProcessingModule> MakeFormatClass_Bayer2Mono(PixelFormatId in,
                                                                          PixelFormatId out);

// The wrapper base of a colour family: accepts the 12 unpacked Bayer formats.
template <class Family>
class BayerToColorWrapper : public Wrapper_ConversionProcessingModule {
 public:
  bool IsInputFormatSupported(PixelFormatId format) const override;
  std::unique_ptr<IfcConversionProcessingModule> CreateFormatModule(
      PixelFormatId inputFormat, PixelFormatId outputFormat) override {
    return MakeFormatClass_Bayer2Color<Family>(inputFormat, outputFormat);
  }
};

// A Bayer input described in the class cls at its own depth; format 0 for other inputs.
ImageFormat BayerColorFormat(const ImageFormat& input, PixelFormatClass cls);

template <class Base, PixelFormatClass cls>
class BayerToColorTo : public Base {
 public:
  ImageFormat OutputImageFormat(const ImageFormat& input) const override {
    return BayerColorFormat(input, cls);
  }
};

// The RGB10p32 wrappers: the 10-bit unpacked Bayer formats only.
template <class Base>
class BayerToColorTo10p32 : public Base {
 public:
  bool IsInputFormatSupported(PixelFormatId format) const override {
    return Base::IsInputFormatSupported(format) &&
           PixelFormatInfo_ComponentSignificantBits(format) == 10;
  }
  ImageFormat OutputImageFormat(const ImageFormat& input) const override {
    return ImageFormat(input.GetPosition(), input.GetSize(),
                       this->IsInputFormatSupported(input.pixelFormat) ? pf::RGB10p32 : 0);
  }
};

extern template class BayerToColorWrapper<TBayerToColor3x3Simple>;
extern template class BayerToColorWrapper<TBayerToColor5x5Simple>;

using BayerToColor3x3Simple = BayerToColorWrapper<TBayerToColor3x3Simple>;
class BayerToColor3x3Simple_RGB final
    : public BayerToColorTo<BayerToColor3x3Simple, PixelFormatClass::RGB> {};
class BayerToColor3x3Simple_BGR final
    : public BayerToColorTo<BayerToColor3x3Simple, PixelFormatClass::BGR> {};
class BayerToColor3x3Simple_RGBa final
    : public BayerToColorTo<BayerToColor3x3Simple, PixelFormatClass::RGBa> {};
class BayerToColor3x3Simple_BGRa final
    : public BayerToColorTo<BayerToColor3x3Simple, PixelFormatClass::BGRa> {};
class BayerToColor3x3Simple_RGB10p30 final : public BayerToColorTo10p32<BayerToColor3x3Simple> {};

using BayerToColor5x5Simple = BayerToColorWrapper<TBayerToColor5x5Simple>;
class BayerToColor5x5Simple_RGB final
    : public BayerToColorTo<BayerToColor5x5Simple, PixelFormatClass::RGB> {};
class BayerToColor5x5Simple_BGR final
    : public BayerToColorTo<BayerToColor5x5Simple, PixelFormatClass::BGR> {};
class BayerToColor5x5Simple_RGBa final
    : public BayerToColorTo<BayerToColor5x5Simple, PixelFormatClass::RGBa> {};
class BayerToColor5x5Simple_BGRa final
    : public BayerToColorTo<BayerToColor5x5Simple, PixelFormatClass::BGRa> {};
class BayerToColor5x5Simple_RGB10p30 final : public BayerToColorTo10p32<BayerToColor5x5Simple> {};

// Bayer to mono: the luminance of each 2x2 cell, at the input's depth.
class BayerToMono2x2Simple final : public Wrapper_ConversionProcessingModule {
 public:
  ImageFormat OutputImageFormat(const ImageFormat& input) const override;
  bool IsInputFormatSupported(PixelFormatId format) const override;
  std::unique_ptr<IfcConversionProcessingModule> CreateFormatModule(
      PixelFormatId inputFormat, PixelFormatId outputFormat) override {
    return MakeFormatClass_Bayer2Mono(inputFormat, outputFormat);
  }
};

}  // namespace img::processing
