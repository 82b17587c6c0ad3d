// Bodies of TImage<fmt>, instantiated once for the 50 template formats.
#include "core/timage.h"

#include <cstring>

#include "buffer/image_buffer.h"
#include "core/format_dispatch.h"
#include "core/status.h"

namespace img {

using pxcore::internal::ImgStatusCode;
using pxcore::internal::Location;
using pxcore::internal::MakeDefaultException;

IfcImage::~IfcImage() = default;

namespace {
std::string TImageName(PixelFormatId fmt, const char* member) {
  return "img::TImage<" + std::to_string(fmt) + ">::" + member + "()@";
}

[[noreturn]] void ThrowImageError(PixelFormatId fmt, const char* member, int line,
                                  ImgStatusCode status, const std::string& text) {
  throw MakeDefaultException(status, Location(TImageName(fmt, member), line), text);
}
}  // namespace

template <PixelFormatId fmt>
TImage<fmt>::TImage(const Position& position, const Size& size,
                    const std::shared_ptr<buffer::IfcImageBuffer>& buf)
    : format(position, size, fmt), buffer(buf) {
  if (!buffer)
    ThrowImageError(fmt, "TImage", __LINE__, ImgStatusCode::InvalidParameterZorpu,
                    "Invalid buffer set.");
  if (!FitsWithin(format.positionX, format.width, buffer->Size().width))
    ThrowImageError(fmt, "TImage", __LINE__, ImgStatusCode::InvalidParameterZorpu,
                    "Image buffer is to small.");
  if (!FitsWithin(format.positionY, format.height, buffer->Size().height))
    ThrowImageError(fmt, "TImage", __LINE__, ImgStatusCode::InvalidParameterZorpu,
                    "Image buffer is to small.");
  if (buffer->PixelFormat() != fmt)
    ThrowImageError(fmt, "TImage", __LINE__, ImgStatusCode::InvalidParameterZorpu,
                    "Image buffer has wrong pixel format.");
}

template <PixelFormatId fmt>
TImage<fmt>::TImage(const std::shared_ptr<buffer::IfcImageBuffer>& buf)
    : format(Position{0, 0}, buf ? buf->Size() : Size{}, fmt), buffer(buf) {
  // An empty pointer is refused like a buffer of another format would be: no image
  // may exist without a buffer behind it.
  if (!buffer || buffer->PixelFormat() != fmt)
    ThrowImageError(fmt, "TImage", __LINE__, ImgStatusCode::InvalidParameterZorpu,
                    buffer ? "Image buffer has wrong pixel format." : "Invalid buffer set.");
}

template <PixelFormatId fmt>
const uint8_t* TImage<fmt>::PixelPointer(uint64_t x, uint64_t y) const {
  if constexpr (Traits::IsSubBytePacked) {
    // Packed 10/12-bit pixels have a byte address only at the start of the stream.
    if (format.positionX != 0 || format.positionY != 0 || x != 0 || y != 0)
      ThrowImageError(fmt, "PixelPointer", __LINE__, ImgStatusCode::NotImplementedZorpu,
                      "Pixel addressing is not supported for packed format " +
                          PixelFormatInfo_Name(fmt) + "!");
    return buffer->PixelPointer(0, 0);
  } else {
    uint8_t* line = buffer->PixelPointer(0, format.positionY + y);
    if (!line) return nullptr;
    return line + (format.positionX + x) * Traits::BytesPerPixel;
  }
}

template <PixelFormatId fmt>
uint8_t* TImage<fmt>::PixelPointer(uint64_t x, uint64_t y) {
  return const_cast<uint8_t*>(static_cast<const IfcImage*>(this)->PixelPointer(x, y));
}

template <PixelFormatId fmt>
uint64_t TImage<fmt>::ByteCount() const {
  if constexpr (Traits::IsPacked)
    return (format.width * format.height * Traits::BitsPerPixel + 7) / 8;
  else
    return format.width * format.height * Traits::BytesPerPixel;
}

template <PixelFormatId fmt>
uint64_t TImage<fmt>::LineByteCount() const {
  if constexpr (Traits::IsPacked)
    return (format.width * Traits::BitsPerPixel + 7) / 8;
  else
    return format.width * Traits::BytesPerPixel;
}

template <PixelFormatId fmt>
std::unique_ptr<IfcImage> TImage<fmt>::Region(const Position& offset, const Size& size) const {
  if (!FitsWithin(offset.x, size.width, format.width))
    ThrowImageError(fmt, "Region", __LINE__, ImgStatusCode::InvalidParameterZorpu,
                    "Invalid region!");
  if (!FitsWithin(offset.y, size.height, format.height))
    ThrowImageError(fmt, "Region", __LINE__, ImgStatusCode::InvalidParameterZorpu,
                    "Invalid region!");
  // Offsets fit the image, so the absolute position cannot wrap unless the image's own
  // position already sits near the top of the range; the constructor refuses that.
  Position absolute{format.positionX + offset.x, format.positionY + offset.y};
  if (absolute.x < offset.x || absolute.y < offset.y)
    ThrowImageError(fmt, "Region", __LINE__, ImgStatusCode::InvalidParameterZorpu,
                    "Invalid region!");
  return std::make_unique<TImage<fmt>>(absolute, size, buffer);
}

template <PixelFormatId fmt>
void TImage<fmt>::CopyPixelsTo(IfcImage& target) const {
  const Size bs = buffer->Size();
  // An image whose size was replaced beyond its buffer is never read past the buffer.
  if (!FitsWithin(format.positionX, format.width, bs.width) ||
      !FitsWithin(format.positionY, format.height, bs.height))
    ThrowImageError(fmt, "Clone", __LINE__, ImgStatusCode::InvalidParameterZorpu,
                    "Image does not fit into its buffer!");
  const uint64_t bytes = ByteCount();
  if (bytes == 0) return;

  if constexpr (Traits::IsSubBytePacked) {
    // One bit stream per buffer: copy only what starts on byte boundaries.
    const uint64_t bits = Traits::BitsPerPixel;
    const uint8_t* src = buffer->PixelPointer(0, 0);
    uint8_t* dst = target.PixelPointer(0, 0);
    if (bs.width == format.width) {
      const uint64_t startBits = format.positionY * bs.width * bits;
      if (startBits % 8 != 0)
        ThrowImageError(fmt, "Clone", __LINE__, ImgStatusCode::NotImplementedZorpu,
                        "Copy of a packed region that does not start on a byte boundary!");
      std::memcpy(dst, src + startBits / 8, bytes);
      return;
    }
    if ((bs.width * bits) % 8 != 0 || (format.positionX * bits) % 8 != 0 ||
        (format.width * bits) % 8 != 0)
      ThrowImageError(fmt, "Clone", __LINE__, ImgStatusCode::NotImplementedZorpu,
                      "Copy of a packed region that does not start on a byte boundary!");
    const uint64_t line = LineByteCount();
    for (uint64_t i = 0; i < format.height; ++i) {
      const uint64_t startBits = ((format.positionY + i) * bs.width + format.positionX) * bits;
      std::memcpy(dst + i * line, src + startBits / 8, line);
    }
  } else {
    if (bs.width == format.width) {
      std::memcpy(target.PixelPointer(0, 0), PixelPointer(0, 0), bytes);
      return;
    }
    const uint64_t line = LineByteCount();
    for (uint64_t i = 0; i < format.height; ++i)
      std::memcpy(target.PixelPointer(0, i), PixelPointer(0, i), line);
  }
}

template <PixelFormatId fmt>
std::unique_ptr<IfcImage> TImage<fmt>::Clone(buffer::IfcBufferFactory& factory) const {
  auto newBuffer = factory.CreateBuffer(fmt, Size{format.width, format.height});
  auto copy = std::make_unique<TImage<fmt>>(newBuffer);
  CopyPixelsTo(*copy);
  return copy;
}

template <PixelFormatId fmt>
std::unique_ptr<IfcImage> TImage<fmt>::Clone() const {
  if (auto factory = buffer->Factory()) return Clone(*factory);
  if (ByteCount() != buffer->ByteCount()) return nullptr;
  return std::make_unique<TImage<fmt>>(buffer->Clone());
}

#define PXCORE_INSTANTIATE_TIMAGE(id) template class TImage<id>;
PXCORE_TEMPLATE_FORMATS(PXCORE_INSTANTIATE_TIMAGE)
#undef PXCORE_INSTANTIATE_TIMAGE

std::unique_ptr<IfcImage> MakeImage(const Position& position, const Size& size,
                                    const std::shared_ptr<buffer::IfcImageBuffer>& buf,
                                    PixelFormatId format) {
  return VisitTemplateFormat(format, [&](auto f) -> std::unique_ptr<IfcImage> {
    return std::make_unique<TImage<decltype(f)::value>>(position, size, buf);
  });
}

}  // namespace img

namespace img::pixel_accessor::detail {
void ThrowNoChannelAccess(PixelFormatId fmt) {
  throw pxcore::internal::MakePixelException(
      ImgStatusCode::NotImplementedZorpu,
      Location("img::pixel_accessor::ChannelAccessor<" + std::to_string(fmt) + ">::Get()@",
               __LINE__),
      "IMPLEMENT IT!!! format: " + PixelFormatInfo_Name(fmt));
}
}  // namespace img::pixel_accessor::detail
