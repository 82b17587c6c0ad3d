#include "processing/pixel_depth.h"

#include <cstring>
#include <string>
#include <type_traits>

#include "core/status.h"
#include "processing/ensure.h"
#include "processing/raw2raw.h"

namespace img {

void CheckRaw2RawPair(PixelFormatId inputRaw, PixelFormatId outputRaw) {
  // Both levels of the selection fail with the input's id, as callers read it.
  if (!IsRawFormat(inputRaw) || !IsRawFormat(outputRaw))
    throw pxcore::internal::MakeDefaultException(
        pxcore::internal::ImgStatusCode::InvalidParameterZorpu,
        pxcore::internal::Location("img::MakeFormatClass_Raw2Raw()@", 7254),
        "Unsupported formatId: " + pxcore::internal::FormatIdText(inputRaw));
}

}  // namespace img

namespace img::processing {

namespace {
constexpr int kLineSize = 55;

template <uint32_t storageBits>
using Element = std::conditional_t<storageBits == 8, uint8_t, uint16_t>;

// Shift left when the depth grows, right when it shrinks; what leaves the element is lost.
template <PixelFormatId in, PixelFormatId out>
void DepthRow(const uint8_t* __restrict src, uint8_t* __restrict dst, uint64_t pixels) {
  using I = RawFormatTraits<in>;
  using O = RawFormatTraits<out>;
  using InT = Element<I::ComponentStorageBits>;
  using OutT = Element<O::ComponentStorageBits>;
  constexpr int shift = int(O::ComponentSignificantBits) - int(I::ComponentSignificantBits);
  const uint64_t n = pixels * I::PixelComponents;
  for (uint64_t i = 0; i < n; ++i) {
    InT v;
    std::memcpy(&v, src + i * sizeof(InT), sizeof(InT));
    OutT o;
    if constexpr (shift > 0)
      o = static_cast<OutT>(uint32_t{v} << shift);
    else
      o = static_cast<OutT>(uint32_t{v} >> -shift);
    std::memcpy(dst + i * sizeof(OutT), &o, sizeof(OutT));
  }
}
}  // namespace

std::unique_ptr<IfcConversionProcessingModule> TConvertPixelDepth::Make(PixelFormatId inputRaw,
                                                                        PixelFormatId outputRaw) {
  const RowRule rule = VisitFormatPair<kRawFormats, kRawFormats, DepthChangePairs>(
      inputRaw, outputRaw,
      [](auto i, auto o) -> RowRule { return &DepthRow<decltype(i)::value, decltype(o)::value>; },
      [](PixelFormatId, PixelFormatId) -> RowRule { return nullptr; });
  return std::make_unique<TConvertPixelDepth>(inputRaw, outputRaw, rule);
}

void TConvertPixelDepth::Process(const IfcImage& input, IfcImage& output) {
  if (!rule) return;  // not implemented: the output keeps what it holds
  if (input.Width() != output.Width() || input.Height() != output.Height())
    pxcore::internal::Ensure(false, "img::processing::TConvertPixelDepth_Impl<" +
                                        pxcore::internal::FormatIdText(inputRaw) + "," +
                                        pxcore::internal::FormatIdText(outputRaw) +
                                        ">::Process()@" + std::to_string(kLineSize));
  const uint64_t width = input.Width();
  for (uint64_t y = 0; y < input.Format().height; ++y)
    rule(input.PixelPointer(0, y), output.PixelPointer(0, y), width);
}

ImageFormat TConvertPixelDepth::OutputImageFormat(const ImageFormat& input) const {
  return ImageFormat(input.GetPosition(), input.GetSize(), rule ? outputRaw : 0);
}

bool TConvertPixelDepth::IsInputFormatSupported(PixelFormatId format) const {
  return rule && format == inputRaw;
}

bool ConvertPixelDepth::IsInputFormatSupported(PixelFormatId format) const {
  return !PixelFormatInfo_IsPacked(format);
}

std::unique_ptr<IfcConversionProcessingModule> ConvertPixelDepth::CreateFormatModule(
    PixelFormatId inputFormat, PixelFormatId outputFormat) {
  const PixelFormatId inputRaw = PixelFormatInfo_RawFormat(inputFormat);
  const PixelFormatId outputRaw = PixelFormatInfo_RawFormat(outputFormat);
  return MakeFormatClass_Raw2Raw<TConvertPixelDepth>(inputRaw, outputRaw);
}

}  // namespace img::processing
