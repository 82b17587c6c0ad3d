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
  using T = FormatTraits<fmt>;
  if constexpr (T::IsPacked)
    return (size_.width * size_.height * T::BitsPerPixel + 7) / 8;
  else
    return size_.width * size_.height * T::BytesPerPixel;
}

template <PixelFormatId fmt>
uint64_t TIfcImageBuffer<fmt>::Stride() const {
  using T = FormatTraits<fmt>;
  if constexpr (T::IsPacked)
    return (size_.width * T::BitsPerPixel + 7) / 8;
  else
    return size_.width * T::BytesPerPixel;
}

template <PixelFormatId fmt>
uint8_t* TIfcImageBuffer<fmt>::PixelPointer(uint64_t x, uint64_t y) {
  using T = FormatTraits<fmt>;
  const std::string name = "img::buffer::TIfcImageBuffer<" + std::to_string(fmt) + ">::PixelPointer()@";
  if (IsEmptied())
    throw MakeDefaultException(ImgStatusCode::InvalidBufferZorpu, Location(name, __LINE__),
                               "Buffer holds no pixel memory!");
  if constexpr (T::IsSubBytePacked) {
    // Only the stream's first pixel has a byte address of its own.
    if (x != 0 || y != 0)
      throw MakeDefaultException(ImgStatusCode::NotImplementedZorpu, Location(name, __LINE__),
                                 "Pixel addressing is not supported for packed format " +
                                     PixelFormatInfo_Name(fmt) + "!");
  }
  uint8_t* data = Data();
  if (!data) return nullptr;
  return data + (y * size_.width + x) * T::BytesPerPixel;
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
  return PixelFormatInfo_CalcSizeOfPixels(format, size.width * size.height);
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
  // Refuse sizes whose byte count would wrap: such a buffer would be smaller than the
  // pixels its addressing reaches.
  const FormatRow* row = FindFormatRow(format);
  if (!row || !IsTemplateFormat(format)) return;  // the dispatch refuses it
  uint64_t pixels, bytes;
  bool overflow = __builtin_mul_overflow(size.width, size.height, &pixels);
  if (row->isPacked)
    overflow = overflow || __builtin_mul_overflow(pixels, uint64_t{row->bitsPerPixel}, &bytes) ||
               __builtin_add_overflow(bytes, uint64_t{7}, &bytes);
  else
    overflow = overflow || __builtin_mul_overflow(pixels, uint64_t{row->bytesPerPixel}, &bytes);
  // A line alone may overflow too when the height is 0 (format 0).
  overflow = overflow || __builtin_mul_overflow(size.width, uint64_t{row->bitsPerPixel}, &bytes);
  if (overflow)
    throw MakeDefaultException(ImgStatusCode::OutOfRange, Location(location, __LINE__),
                               "Image size is out of range!");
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
