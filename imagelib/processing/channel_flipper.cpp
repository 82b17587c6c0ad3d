#include "processing/channel_flipper.h"

#include <cstring>
#include <string>

#include "core/format_dispatch.h"
#include "core/status.h"
#include "processing/ensure.h"
#include "processing/flip_kernels.h"
#include "processing/image_layout.h"
#include "processing/simd/simd_level.h"

namespace img::processing {

namespace {
constexpr int kLineImages = 27;

// Each pixel read whole, reordered and written whole: the forms the vectoriser widens.
template <class P, class Reorder>
void ReorderPixels(const uint8_t* __restrict src, uint8_t* __restrict dst, uint64_t pixels,
                   Reorder reorder) {
  for (uint64_t i = 0; i < pixels; ++i) {
    P p;
    std::memcpy(&p, src + i * sizeof(P), sizeof(P));
    p = reorder(p);
    std::memcpy(dst + i * sizeof(P), &p, sizeof(P));
  }
}

// Elements 0 and 2 of pixels of three elements of type T exchanged.
template <class T>
void SwapOuterOfThree(const uint8_t* __restrict src, uint8_t* __restrict dst, uint64_t pixels) {
  for (uint64_t i = 0; i < pixels; ++i) {
    T p[3];
    std::memcpy(p, src + i * sizeof(p), sizeof(p));
    const T q[3] = {p[2], p[1], p[0]};
    std::memcpy(dst + i * sizeof(q), q, sizeof(q));
  }
}

constexpr unsigned PixelBytes(FlipRule rule) {
  switch (rule) {
    case FlipRule::Bytes3:
      return 3;
    case FlipRule::Bytes4:
    case FlipRule::Fields10p32:
      return 4;
    case FlipRule::Words6:
      return 6;
    case FlipRule::Words8:
      return 8;
    default:
      return 1;
  }
}

bool Overlap(const uint8_t* a, const uint8_t* b, uint64_t n) {
  const auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
  return x < y + n && y < x + n;
}
}  // namespace

void FlipChannels(FlipRule rule, const uint8_t* src, uint8_t* dst, uint64_t n) {
  const unsigned bytes = PixelBytes(rule);
  const uint64_t pixels = rule == FlipRule::Copy ? 0 : n / bytes;
  switch (rule) {
    case FlipRule::Copy:
      break;
    case FlipRule::Bytes3: {
      const uint64_t done = Ssse3Allowed() ? SwapBytes3Ssse3(src, dst, pixels) : 0;
      SwapOuterOfThree<uint8_t>(src + 3 * done, dst + 3 * done, pixels - done);
      break;
    }
    case FlipRule::Bytes4:
      ReorderPixels<uint32_t>(src, dst, pixels, [](uint32_t p) {
        return (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
      });
      break;
    case FlipRule::Words6:
      SwapOuterOfThree<uint16_t>(src, dst, pixels);
      break;
    case FlipRule::Words8:
      ReorderPixels<uint64_t>(src, dst, pixels, [](uint64_t p) {
        return (p & 0xFFFF0000FFFF0000u) | ((p >> 32) & 0xFFFFu) | ((p & 0xFFFFu) << 32);
      });
      break;
    case FlipRule::Fields10p32:
      // The green field and bits 30-31 stay where they are.
      ReorderPixels<uint32_t>(src, dst, pixels, [](uint32_t p) {
        return (p & 0xC00FFC00u) | ((p >> 20) & 0x3FFu) | ((p & 0x3FFu) << 20);
      });
      break;
  }
  const uint64_t reordered = pixels * bytes;
  if (n > reordered) std::memcpy(dst + reordered, src + reordered, n - reordered);
}

std::unique_ptr<IfcConversionProcessingModule> TChannelFlipper::Make(PixelFormatId source,
                                                                     PixelFormatId target) {
  return std::make_unique<TChannelFlipper>(source, target);
}

void TChannelFlipper::Process(const IfcImage& input, IfcImage& output) {
  const uint64_t n = input.ByteCount();
  if (n == 0) return;  // an empty image: the output keeps what it holds
  const uint8_t* src = input.PixelPointer(0, 0);
  uint8_t* dst = output.PixelPointer(0, 0);
  if (!src || !dst || !CoversItsBuffer(input) || !CoversItsBuffer(output) ||
      output.ByteCount() < n || Overlap(src, dst, n))
    pxcore::internal::Ensure(false, "img::processing::TChannelFlipper<" +
                                        pxcore::internal::FormatIdText(source) + "," +
                                        pxcore::internal::FormatIdText(target) + ">::Process()@" +
                                        std::to_string(kLineImages));
  FlipChannels(rule, src, dst, n);
}

ImageFormat TChannelFlipper::OutputImageFormat(const ImageFormat& input) const {
  return ImageFormat(input.GetPosition(), input.GetSize(), target);
}

bool TChannelFlipper::IsInputFormatSupported(PixelFormatId format) const {
  return PixelFormatInfo_PixelComponents(format) > 1;
}

ImageFormat ChannelFlipper::OutputImageFormat(const ImageFormat& input) const {
  const PixelFormatClass cls = PixelFormatInfo_Class(input.pixelFormat);
  const uint32_t bits = PixelFormatInfo_ComponentSignificantBits(input.pixelFormat);
  PixelFormatClass other = PixelFormatClass::None;
  switch (cls) {
    case PixelFormatClass::RGB:
      other = PixelFormatClass::BGR;
      break;
    case PixelFormatClass::BGR:
      other = PixelFormatClass::RGB;
      break;
    case PixelFormatClass::RGBa:
      other = PixelFormatClass::BGRa;
      break;
    case PixelFormatClass::BGRa:
      other = PixelFormatClass::RGBa;
      break;
    default:
      break;
  }
  return ImageFormat(input.GetPosition(), input.GetSize(),
                     other == PixelFormatClass::None ? 0 : PixelFormatInfo_FromClass(other, bits));
}

bool ChannelFlipper::IsInputFormatSupported(PixelFormatId format) const {
  const auto cls = static_cast<uint32_t>(PixelFormatInfo_Class(format));
  return cls - 6u <= 3u;  // RGB, BGR, RGBa, BGRa
}

std::unique_ptr<IfcConversionProcessingModule> ChannelFlipper::CreateFormatModule(
    PixelFormatId inputFormat, PixelFormatId outputFormat) {
  return MakeFormatClass<TChannelFlipper>(inputFormat, outputFormat);
}

}  // namespace img::processing
