#pragma once
// Images and buffer factories for the processing-module tests.
#include <cstring>
#include <memory>

#include "buffer/vector_buffer.h"
#include "core/image.h"

namespace pxtest::modules {

using img::IfcImage;
using img::PixelFormatId;

// New buffers arrive full of set bits, so nothing can pass by relying on zeroed memory.
class DirtyFactory final : public img::buffer::IfcBufferFactory {
 public:
  std::shared_ptr<img::buffer::IfcImageBuffer> CreateBuffer(PixelFormatId format,
                                                            const img::Size& size) override {
    auto b = img::buffer::VectorImageBufferFactory::Instance()->CreateBuffer(format, size);
    std::memset(b->Data(), 0xFF, b->ByteCount());
    return b;
  }
};

inline std::shared_ptr<img::buffer::IfcBufferFactory> Factory() { return std::make_shared<DirtyFactory>(); }

inline std::shared_ptr<IfcImage> NewImage(PixelFormatId format, uint64_t w, uint64_t h) {
  auto image =
      img::buffer::VectorImageBufferFactory::Instance()->CreateBuffer(format, {w, h})->CreateImage();
  std::memset(image->PixelPointer(0, 0), 0, image->ByteCount());
  return image;
}

template <class T>
T At(const IfcImage& image, uint64_t x, uint64_t y, unsigned k = 0) {
  T v;
  std::memcpy(&v, image.PixelPointer(x, y) + k * sizeof(T), sizeof v);
  return v;
}
template <class T>
void Put(IfcImage& image, uint64_t x, uint64_t y, T v, unsigned k = 0) {
  std::memcpy(image.PixelPointer(x, y) + k * sizeof(T), &v, sizeof v);
}

}  // namespace pxtest::modules
