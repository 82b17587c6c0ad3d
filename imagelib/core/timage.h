#pragma once
// The per-format image. Member bodies live in timage_impl.h and are instantiated once,
// for the 50 template formats, in timage.cpp.
#include <memory>

#include "core/channel_accessor.h"
#include "core/image.h"

namespace img {

template <PixelFormatId fmt>
class TImage final : public IfcImage {
  using Traits = FormatTraits<fmt>;

 public:
  using ChannelType = typename pixel_accessor::ChannelAccessor<fmt>::ChannelType;

  // Region constructor: the rectangle (position, size) of buffer.
  TImage(const Position& position, const Size& size,
         const std::shared_ptr<buffer::IfcImageBuffer>& buffer);
  // Whole-buffer constructor.
  explicit TImage(const std::shared_ptr<buffer::IfcImageBuffer>& buffer);
  TImage(const TImage&) = default;
  ~TImage() override = default;

  const uint8_t* PixelPointer(uint64_t x, uint64_t y) const override;
  uint8_t* PixelPointer(uint64_t x, uint64_t y) override;
  const ImageFormat& Format() const override { return format; }
  uint64_t ByteCount() const override;
  uint64_t LineByteCount() const override;
  uint64_t BytesPerPixel() const override { return Traits::BytesPerPixel; }
  uint32_t NumChannels() const override { return Traits::NumChannels; }
  std::shared_ptr<buffer::IfcImageBuffer> Buffer() const override { return buffer; }
  std::unique_ptr<IfcImage> Region(const Position& offset, const Size& size) const override;
  PixelFormatId PixelFormat() const override { return format.pixelFormat; }
  uint64_t BitsPerPixel() const override { return Traits::BitsPerPixel; }
  std::unique_ptr<IfcImage> Clone(buffer::IfcBufferFactory& factory) const override;
  std::unique_ptr<IfcImage> Clone() const override;
  void SetSize(const Size& size) override {
    format.width = size.width;
    format.height = size.height;
  }

  ChannelType* TypedPixelPointer(uint64_t x, uint64_t y) {
    return reinterpret_cast<ChannelType*>(static_cast<IfcImage*>(this)->PixelPointer(x, y));
  }

 private:
  void CopyPixelsTo(IfcImage& target) const;

  ImageFormat format;
  std::shared_ptr<buffer::IfcImageBuffer> buffer;
};

#define PXCORE_EXTERN_TIMAGE(id) extern template class TImage<id>;
PXCORE_TEMPLATE_FORMATS(PXCORE_EXTERN_TIMAGE)
#undef PXCORE_EXTERN_TIMAGE

// Makes the image of a buffer's format over its whole area (for code that holds a
// buffer but not its format at compile time).
std::unique_ptr<IfcImage> MakeImage(const Position& position, const Size& size,
                                    const std::shared_ptr<buffer::IfcImageBuffer>& buffer,
                                    PixelFormatId format);

}  // namespace img
