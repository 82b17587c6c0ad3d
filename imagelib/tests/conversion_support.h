#pragma once
// Helpers of the conversion-step tests: images over owned buffers, raw pixel access and
// the precondition failure.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "buffer/vector_buffer.h"
#include "test_support.h"

namespace pxtest {

inline std::unique_ptr<img::IfcImage> NewImage(img::PixelFormatId fmt, img::Size size) {
  return img::buffer::VectorImageBuffer::AllocBuffer(fmt, size)->CreateImage();
}

template <class T>
void Fill(img::IfcImage& image, const std::vector<T>& values) {
  std::memcpy(image.PixelPointer(0, 0), values.data(), values.size() * sizeof(T));
}

template <class T>
std::vector<T> Read(const img::IfcImage& image, std::size_t count) {
  std::vector<T> values(count);
  std::memcpy(values.data(), image.PixelPointer(0, 0), count * sizeof(T));
  return values;
}

// A region of the 4 x 3 Mono8 image with the samples 0 1 2 3 / 10 11 12 13 / 20 21 22 23;
// it keeps the image's buffer alive.
inline std::unique_ptr<img::IfcImage> Mono8Region(img::Position offset, img::Size size) {
  auto whole = NewImage(0x01080001, {4, 3});
  Fill<uint8_t>(*whole, {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23});
  return whole->Region(offset, size);
}

inline void ExpectEnsure(const std::function<void()>& f, const std::string& location) {
  auto e = ExpectModuleError(f, pxcore::internal::ImgStatusCode::InvalidParameterZorpu,
                             "Ensure failed @ " + location);
  EXPECT_EQ(e.Location(), "pxcore::internal::Ensure()@69");
  EXPECT_EQ(e.ModuleId(), 9003);
}

}  // namespace pxtest
