#pragma once
// The image buffer interface, its per-format base and the buffer factory interface.
#include <cstdint>
#include <memory>

#include "core/geometry.h"
#include "core/image.h"

namespace img::buffer {

class IfcImageBuffer : public std::enable_shared_from_this<IfcImageBuffer> {
 public:
  IfcImageBuffer() = default;
  virtual ~IfcImageBuffer();
  virtual const img::Size& Size() const = 0;
  virtual uint64_t ByteCount() const = 0;
  virtual uint8_t* Data() = 0;
  virtual uint8_t* PixelPointer(uint64_t x, uint64_t y) = 0;
  virtual std::shared_ptr<IfcImageBuffer> Clone() const = 0;
  virtual std::shared_ptr<IfcImageBuffer> ChangePixelFormat(PixelFormatId newFormat) = 0;
  virtual std::unique_ptr<IfcImage> CreateImage() = 0;
  virtual PixelFormatId PixelFormat() const = 0;
  virtual uint64_t Stride() const = 0;
  virtual std::shared_ptr<IfcBufferFactory> Factory() const = 0;
  virtual void SetSize(const img::Size& size) = 0;

  // True when the buffer has no memory behind its pixels any more (an owning buffer
  // whose storage went to a re-typed buffer); pixel access then refuses.
  virtual bool IsEmptied() const { return false; }
};

class IfcBufferFactory {
 public:
  virtual ~IfcBufferFactory();
  // A new buffer of exactly this format and size, or an exception; never empty.
  virtual std::shared_ptr<IfcImageBuffer> CreateBuffer(PixelFormatId format,
                                                       const img::Size& size) = 0;
};

// Per-format base of every buffer kind: size, format and all geometry.
template <PixelFormatId fmt>
class TIfcImageBuffer : public virtual IfcImageBuffer {
 public:
  explicit TIfcImageBuffer(const img::Size& size) : size_(size), pixelFormat_(fmt) {}

  const img::Size& Size() const override { return size_; }
  uint64_t ByteCount() const override;
  uint8_t* PixelPointer(uint64_t x, uint64_t y) override;
  std::unique_ptr<IfcImage> CreateImage() override;
  PixelFormatId PixelFormat() const override { return pixelFormat_; }
  uint64_t Stride() const override;
  void SetSize(const img::Size& size) override { size_ = size; }

 private:
  img::Size size_;
  PixelFormatId pixelFormat_;
};

#define PXCORE_EXTERN_TIFC(id) extern template class TIfcImageBuffer<id>;
PXCORE_TEMPLATE_FORMATS(PXCORE_EXTERN_TIFC)
#undef PXCORE_EXTERN_TIFC

// The byte count of a format and size, the rule every buffer follows, checked: a count
// or a line that leaves the 64-bit range throws status 6 "Image size is out of range!"
// (module pxcore_Default); an unknown id throws the size query's -1009 failure.
uint64_t ByteCountOf(PixelFormatId format, const img::Size& size);

// The checks every buffer creator makes before its dispatch: zero width or height
// (format 0 exempt; location name "...()@" with the given lines), then ByteCountOf for
// the template formats.
void CheckBufferRequest(PixelFormatId format, const img::Size& size, const char* location,
                        int widthLine, int heightLine);

// Throws std::runtime_error when the buffer may not be re-typed to newFormat.
void CheckPixelFormatChange(const IfcImageBuffer& buffer, PixelFormatId newFormat);

}  // namespace img::buffer
