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
// Error locations of this source; the numbers are part of the texts callers see.
constexpr int kLineNoBuffer = 34;
constexpr int kLineTooSmallX = 37;
constexpr int kLineTooSmallY = 40;
constexpr int kLineWrongFormat = 43;
constexpr int kLineWholeBuffer = 53;
constexpr int kLineRegionX = 97;
constexpr int kLineRegionY = 100;
constexpr int kLineRegionWrap = 106;
constexpr int kLineCloneOutside = 117;
constexpr int kLineClonePackedStart = 130;
constexpr int kLineClonePackedRegion = 137;
constexpr int kLineChannelAccess = 189;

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
    ThrowImageError(fmt, "TImage", kLineNoBuffer, ImgStatusCode::InvalidParameterZorpu,
                    "Invalid buffer set.");
  if (!FitsWithin(format.positionX, format.width, buffer->Size().width))
    ThrowImageError(fmt, "TImage", kLineTooSmallX, ImgStatusCode::InvalidParameterZorpu,
                    "Image buffer is to small.");
  if (!FitsWithin(format.positionY, format.height, buffer->Size().height))
    ThrowImageError(fmt, "TImage", kLineTooSmallY, ImgStatusCode::InvalidParameterZorpu,
                    "Image buffer is to small.");
  if (buffer->PixelFormat() != fmt)
    ThrowImageError(fmt, "TImage", kLineWrongFormat, ImgStatusCode::InvalidParameterZorpu,
                    "Image buffer has wrong pixel format.");
}

template <PixelFormatId fmt>
TImage<fmt>::TImage(const std::shared_ptr<buffer::IfcImageBuffer>& buf)
    : format(Position{0, 0}, buf ? buf->Size() : Size{}, fmt), buffer(buf) {
  // An empty pointer is refused like a buffer of another format would be: no image
  // may exist without a buffer behind it.
  if (!buffer || buffer->PixelFormat() != fmt)
    ThrowImageError(fmt, "TImage", kLineWholeBuffer, ImgStatusCode::InvalidParameterZorpu,
                    buffer ? "Image buffer has wrong pixel format." : "Invalid buffer set.");
}

template <PixelFormatId fmt>
const uint8_t* TImage<fmt>::PixelPointer(uint64_t x, uint64_t y) const {
  if constexpr (Traits::IsSubBytePacked) {
    // The buffer gives the byte that holds the pixel's first bit; a step of
    // BytesPerPixel from the line start would leave the packed stream.
    return buffer->PixelPointer(format.positionX + x, format.positionY + y);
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
  return PixelBytes(Traits::BitsPerPixel, format.width * format.height);
}

template <PixelFormatId fmt>
uint64_t TImage<fmt>::LineByteCount() const {
  return PixelBytes(Traits::BitsPerPixel, format.width);
}

template <PixelFormatId fmt>
std::unique_ptr<IfcImage> TImage<fmt>::Region(const Position& offset, const Size& size) const {
  if (!FitsWithin(offset.x, size.width, format.width))
    ThrowImageError(fmt, "Region", kLineRegionX, ImgStatusCode::InvalidParameterZorpu,
                    "Invalid region!");
  if (!FitsWithin(offset.y, size.height, format.height))
    ThrowImageError(fmt, "Region", kLineRegionY, ImgStatusCode::InvalidParameterZorpu,
                    "Invalid region!");
  // Offsets fit the image, so the absolute position cannot wrap unless the image's own
  // position already sits near the top of the range; the constructor refuses that.
  Position absolute{format.positionX + offset.x, format.positionY + offset.y};
  if (absolute.x < offset.x || absolute.y < offset.y)
    ThrowImageError(fmt, "Region", kLineRegionWrap, ImgStatusCode::InvalidParameterZorpu,
                    "Invalid region!");
  return std::make_unique<TImage<fmt>>(absolute, size, buffer);
}

template <PixelFormatId fmt>
void TImage<fmt>::CopyPixelsTo(IfcImage& target) const {
  const Size bs = buffer->Size();
  // An image whose size was replaced beyond its buffer is never read past the buffer.
  if (!FitsWithin(format.positionX, format.width, bs.width) ||
      !FitsWithin(format.positionY, format.height, bs.height))
    ThrowImageError(fmt, "Clone", kLineCloneOutside, ImgStatusCode::InvalidParameterZorpu,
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
        ThrowImageError(fmt, "Clone", kLineClonePackedStart, ImgStatusCode::NotImplementedZorpu,
                        "Copy of a packed region that does not start on a byte boundary!");
      std::memcpy(dst, src + startBits / 8, bytes);
      return;
    }
    if ((bs.width * bits) % 8 != 0 || (format.positionX * bits) % 8 != 0 ||
        (format.width * bits) % 8 != 0)
      ThrowImageError(fmt, "Clone", kLineClonePackedRegion, ImgStatusCode::NotImplementedZorpu,
                      "Copy of a packed region that does not start on a byte boundary!");
    const uint64_t line = LineByteCount();
    for (uint64_t i = 0; i < format.height; ++i) {
      const uint64_t startBits = ((format.positionY + i) * bs.width + format.positionX) * bits;
      std::memcpy(dst + i * line, src + startBits / 8, line);
    }
  } else {
    const uint8_t* src = PixelPointer(0, 0);
    uint8_t* dst = target.PixelPointer(0, 0);
    if (bs.width == format.width) {
      std::memcpy(dst, src, bytes);
      return;
    }
    // Lines of the source lie one buffer stride apart, those of the new image one line
    // apart: addressed once, then stepped.
    const uint64_t line = LineByteCount();
    const uint64_t stride = buffer->Stride();
    for (uint64_t i = 0; i < format.height; ++i, src += stride, dst += line)
      std::memcpy(dst, src, line);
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
               kLineChannelAccess),
      "IMPLEMENT IT!!! format: " + PixelFormatInfo_Name(fmt));
}
}  // namespace img::pixel_accessor::detail
