#pragma once
// An image that hands every call to another image; tests override the calls they change.
#include <memory>

#include "core/image.h"

namespace pxtest {

class ForwardingImage : public img::IfcImage {
 public:
  explicit ForwardingImage(std::shared_ptr<img::IfcImage> image) : inner(std::move(image)) {}
  const uint8_t* PixelPointer(uint64_t x, uint64_t y) const override { return inner->PixelPointer(x, y); }
  uint8_t* PixelPointer(uint64_t x, uint64_t y) override { return inner->PixelPointer(x, y); }
  const img::ImageFormat& Format() const override { return inner->Format(); }
  uint64_t ByteCount() const override { return inner->ByteCount(); }
  uint64_t LineByteCount() const override { return inner->LineByteCount(); }
  uint64_t BytesPerPixel() const override { return inner->BytesPerPixel(); }
  uint32_t NumChannels() const override { return inner->NumChannels(); }
  std::shared_ptr<img::buffer::IfcImageBuffer> Buffer() const override { return inner->Buffer(); }
  std::unique_ptr<img::IfcImage> Region(const img::Position& o, const img::Size& s) const override {
    return inner->Region(o, s);
  }
  img::PixelFormatId PixelFormat() const override { return inner->PixelFormat(); }
  uint64_t BitsPerPixel() const override { return inner->BitsPerPixel(); }
  std::unique_ptr<img::IfcImage> Clone(img::buffer::IfcBufferFactory& f) const override { return inner->Clone(f); }
  std::unique_ptr<img::IfcImage> Clone() const override { return inner->Clone(); }
  void SetSize(const img::Size& s) override { inner->SetSize(s); }

 protected:
  std::shared_ptr<img::IfcImage> inner;
};

}  // namespace pxtest
