#pragma once
// The image interface: a view of a rectangle of one image buffer in one pixel format.
#include <cstdint>
#include <memory>

#include "core/geometry.h"

namespace img {

namespace buffer {
class IfcImageBuffer;
class IfcBufferFactory;
}  // namespace buffer

class IfcImage {
 public:
  virtual ~IfcImage();
  virtual const uint8_t* PixelPointer(uint64_t x, uint64_t y) const = 0;
  virtual uint8_t* PixelPointer(uint64_t x, uint64_t y) = 0;
  virtual const ImageFormat& Format() const = 0;
  virtual uint64_t ByteCount() const = 0;
  virtual uint64_t LineByteCount() const = 0;
  virtual uint64_t BytesPerPixel() const = 0;
  virtual uint32_t NumChannels() const = 0;
  virtual std::shared_ptr<buffer::IfcImageBuffer> Buffer() const = 0;
  virtual std::unique_ptr<IfcImage> Region(const Position& offset, const Size& size) const = 0;
  virtual PixelFormatId PixelFormat() const = 0;
  virtual uint64_t BitsPerPixel() const = 0;
  virtual std::unique_ptr<IfcImage> Clone(buffer::IfcBufferFactory& factory) const = 0;
  virtual std::unique_ptr<IfcImage> Clone() const = 0;
  virtual void SetSize(const Size& size) = 0;

  uint64_t Width() const { return Format().width; }
  uint64_t Height() const { return Format().height; }
};

}  // namespace img
