#include "processing/pixel_depth.h"

#include <cstring>
#include <string>
#include <type_traits>

#include "core/status.h"
#include "processing/ensure.h"
#include "processing/raw2raw.h"

namespace img::processing {

namespace {
constexpr int kLineSize = 55;
static_assert(SupportedPairCount<kRawFormats, kRawFormats, DepthChangePairs>() == 18);

// Shift left when the depth grows, right when it shrinks; what leaves the element is lost.
template <PixelFormatId in, PixelFormatId out>
void DepthRow(const uint8_t* __restrict src, uint8_t* __restrict dst, uint64_t pixels) {
  using I = RawFormatTraits<in>;
  using O = RawFormatTraits<out>;
  using InT = ComponentElement<I::ComponentStorageBits>;
  using OutT = ComponentElement<O::ComponentStorageBits>;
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
  return MakeRowModule<TConvertPixelDepth, DepthChangePairs>(
      inputRaw, outputRaw,
      [](auto i, auto o) -> RowRule { return &DepthRow<decltype(i)::value, decltype(o)::value>; });
}

void TConvertPixelDepth::Process(const IfcImage& input, IfcImage& output) {
  if (!rule) return;  // not implemented: the output keeps what it holds
  Require(input.Width() == output.Width() && input.Height() == output.Height() &&
              LayoutsMatch(input, output),
          kLineSize);
  ProcessRows(input, output);
}

bool ConvertPixelDepth::IsInputFormatSupported(PixelFormatId format) const {
  return !PixelFormatInfo_IsPacked(format);
}

std::unique_ptr<IfcConversionProcessingModule> ConvertPixelDepth::CreateFormatModule(
    PixelFormatId inputFormat, PixelFormatId outputFormat) {
  return CreateForRawClasses(inputFormat, outputFormat,
                             MakeFormatClass_Raw2Raw<TConvertPixelDepth>);
}

}  // namespace img::processing
