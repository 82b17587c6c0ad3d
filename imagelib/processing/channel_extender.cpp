#include "processing/channel_extender.h"

#include <cstring>
#include <type_traits>

#include "processing/extend_kernels.h"
#include "processing/raw2raw.h"
#include "processing/simd/simd_level.h"

namespace img::processing {

namespace {
constexpr int kLineOutput = 48;
static_assert(SupportedPairCount<kRawFormats, kRawFormats, ExtensionPairs>() == 6);

// The sample into components 0 to 2; a fourth component, alpha, is 255 at every depth.
template <PixelFormatId in, PixelFormatId out>
void ExtendRow(const uint8_t* __restrict src, uint8_t* __restrict dst, uint64_t pixels) {
  using T = ComponentElement<RawFormatTraits<in>::ComponentStorageBits>;
  constexpr uint32_t components = RawFormatTraits<out>::PixelComponents;
  constexpr unsigned bits = 8 * sizeof(T);
  uint64_t i = 0;
  if constexpr (bits == 8)
    if (Ssse3Allowed())
      i = components == 4 ? ExtendMono8To4Ssse3(src, pixels, dst) : ExtendMono8To3Ssse3(src, pixels, dst);
  for (; i < pixels; ++i) {
    T v;
    std::memcpy(&v, src + i * sizeof(T), sizeof(T));
    if constexpr (components == 4) {
      // One whole pixel per store: the form the vectoriser turns into wide stores.
      using P = std::conditional_t<bits == 8, uint32_t, uint64_t>;
      const P pixel = P{v} | P{v} << bits | P{v} << 2 * bits | P{255} << 3 * bits;
      std::memcpy(dst + i * sizeof(P), &pixel, sizeof(P));
    } else {
      T* o = reinterpret_cast<T*>(dst) + 3 * i;
      o[0] = v;
      o[1] = v;
      o[2] = v;
    }
  }
}
}  // namespace

std::unique_ptr<IfcConversionProcessingModule> TChannelExtender::Make(PixelFormatId inputRaw,
                                                                      PixelFormatId outputRaw) {
  return MakeRowModule<TChannelExtender, ExtensionPairs>(
      inputRaw, outputRaw,
      [](auto i, auto o) -> RowRule { return &ExtendRow<decltype(i)::value, decltype(o)::value>; });
}

void TChannelExtender::Process(const IfcImage& input, IfcImage& output) {
  if (!rule) return;  // not implemented: the output keeps what it holds
  Require(output.Width() >= input.Width() && output.Height() >= input.Height() &&
              LayoutsMatch(input, output),
          kLineOutput);
  ProcessRows(input, output);
}

bool ChannelExtender::IsInputFormatSupported(PixelFormatId format) const {
  return PixelFormatInfo_Class(format) == PixelFormatClass::Mono;
}

std::unique_ptr<IfcConversionProcessingModule> ChannelExtender::CreateFormatModule(
    PixelFormatId inputFormat, PixelFormatId outputFormat) {
  return CreateForRawClasses(inputFormat, outputFormat, MakeFormatClass_Raw2Raw<TChannelExtender>);
}

ImageFormat ChannelExtender::ExtendedFormat(const ImageFormat& input, PixelFormatClass cls) {
  const PixelFormatClass inputClass = PixelFormatInfo_Class(input.pixelFormat);
  const uint32_t bits = PixelFormatInfo_ComponentSignificantBits(input.pixelFormat);
  return ImageFormat(
      input.GetPosition(), input.GetSize(),
      inputClass == PixelFormatClass::Mono ? PixelFormatInfo_FromClass(cls, bits) : 0);
}

}  // namespace img::processing
