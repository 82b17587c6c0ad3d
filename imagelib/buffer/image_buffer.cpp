// Per-format buffer base, instantiated once for the 50 template formats, and the
// checks shared by every buffer creator.
#include "buffer/image_buffer.h"

#include <stdexcept>

#include "core/format_dispatch.h"
#include "core/status.h"
#include "core/timage.h"

namespace img::buffer {

using pxcore::internal::ImgStatusCode;
using pxcore::internal::Location;
using pxcore::internal::MakeDefaultException;

IfcImageBuffer::~IfcImageBuffer() = default;
IfcBufferFactory::~IfcBufferFactory() = default;

template <PixelFormatId fmt>
uint64_t TIfcImageBuffer<fmt>::ByteCount() const {
  return PixelBytes(FormatTraits<fmt>::BitsPerPixel, size_.width * size_.height);
}

template <PixelFormatId fmt>
uint64_t TIfcImageBuffer<fmt>::Stride() const {
  return PixelBytes(FormatTraits<fmt>::BitsPerPixel, size_.width);
}

namespace {
// Error locations of this source; the numbers are part of the texts callers see.
constexpr int kLineEmptied = 43;
constexpr int kLineSizeOutOfRange = 95;

// Kept out of line: building the texts allocates, which the addressing path never does.
[[noreturn, gnu::cold, gnu::noinline]] void ThrowEmptied(PixelFormatId fmt) {
  throw MakeDefaultException(
      ImgStatusCode::InvalidBufferZorpu,
      Location("img::buffer::TIfcImageBuffer<" + std::to_string(fmt) + ">::PixelPointer()@",
               kLineEmptied),
      "Buffer holds no pixel memory!");
}
}  // namespace

template <PixelFormatId fmt>
uint8_t* TIfcImageBuffer<fmt>::PixelPointer(uint64_t x, uint64_t y) {
  using T = FormatTraits<fmt>;
  if (IsEmptied()) [[unlikely]]
    ThrowEmptied(fmt);
  uint8_t* data = Data();
  if (!data) return nullptr;
  const uint64_t index = y * size_.width + x;
  if constexpr (T::IsSubBytePacked) {
    // The byte that holds the pixel's first bit: inside the stream for every pixel of
    // the buffer, where a step of BytesPerPixel would run past it.
    return data + index * T::BitsPerPixel / 8;
  } else {
    return data + index * T::BytesPerPixel;
  }
}

template <PixelFormatId fmt>
std::unique_ptr<IfcImage> TIfcImageBuffer<fmt>::CreateImage() {
  std::shared_ptr<IfcImageBuffer> self = shared_from_this();  // std::bad_weak_ptr if unowned
  return std::make_unique<TImage<fmt>>(Position{0, 0}, size_, self);
}

#define PXCORE_INSTANTIATE_TIFC(id) template class TIfcImageBuffer<id>;
PXCORE_TEMPLATE_FORMATS(PXCORE_INSTANTIATE_TIFC)
#undef PXCORE_INSTANTIATE_TIFC

uint64_t ByteCountOf(PixelFormatId format, const img::Size& size) {
  const FormatRow* row = FindFormatRow(format);
  if (!row) return PixelFormatInfo_CalcSizeOfPixels(format, 0);  // its unknown-format failure
  uint64_t pixels = 0, bytes = 0, line = 0;
  // The line alone counts too: with a height of 0 the image still has a stride.
  if (__builtin_mul_overflow(size.width, size.height, &pixels) ||
      !CheckedPixelBytes(row->pixelStorageBits, pixels, bytes) ||
      !CheckedPixelBytes(row->pixelStorageBits, size.width, line))
    throw MakeDefaultException(ImgStatusCode::OutOfRange,
                               Location("img::buffer::ByteCountOf()@", kLineSizeOutOfRange),
                               "Image size is out of range!");
  return bytes;
}

void CheckBufferRequest(PixelFormatId format, const img::Size& size, const char* location,
                        int widthLine, int heightLine) {
  if (format != 0) {
    if (size.width == 0)
      throw MakeDefaultException(ImgStatusCode::OutOfRange, Location(location, widthLine),
                                 "Width must not be 0!");
    if (size.height == 0)
      throw MakeDefaultException(ImgStatusCode::OutOfRange, Location(location, heightLine),
                                 "Height must not be 0!");
  }
  // Other ids are the dispatch's to refuse.
  if (IsTemplateFormat(format)) ByteCountOf(format, size);
}

void CheckPixelFormatChange(const IfcImageBuffer& buffer, PixelFormatId newFormat) {
  const PixelFormatId old = buffer.PixelFormat();
  if (!PixelFormatInfo_IsBayered(old))
    throw std::runtime_error("Cannot change pixel format since !IsBayered<oldPixelFormat>!");
  if (PixelFormatInfo_PixelComponents(old) != PixelFormatInfo_PixelComponents(newFormat))
    throw std::runtime_error(
        "Cannot change pixel format since NumPixelComponents<oldPixelFormat> != "
        "NumPixelComponents<newPixelFormat>!");
  if (PixelFormatInfo_ComponentSignificantBits(old) !=
      PixelFormatInfo_ComponentSignificantBits(newFormat))
    throw std::runtime_error(
        "Cannot change pixel format since NumSignificantBitsPixelComponent<oldPixelFormat> != "
        "NumSignificantBitsPixelComponent<newPixelFormat>!");
  if (PixelFormatInfo_ComponentStorageBits(old) != PixelFormatInfo_ComponentStorageBits(newFormat))
    throw std::runtime_error(
        "Cannot change pixel format since NumStorageBitsPixelComponent<oldPixelFormat> != "
        "NumStorageBitsPixelComponent<newPixelFormat>!");
}

}  // namespace img::buffer
