#pragma once
// Mirrors and quarter-turn rotations, into a new image or in the image's own buffer.
#include <cstdint>
#include <memory>

#include "buffer/image_buffer.h"

namespace img::processing {

class ImageTransformer {
 public:
  virtual ~ImageTransformer() = default;
  virtual std::shared_ptr<IfcImage> mirrorImage(IfcImage& input, int32_t mode) = 0;
  // A buffer only when the pixel format changed (Bayer patterns), else empty.
  virtual std::shared_ptr<buffer::IfcImageBuffer> mirrorImageInPlace(IfcImage& image,
                                                                     int32_t mode) = 0;
  virtual std::shared_ptr<IfcImage> rotateImage(IfcImage& input, uint16_t angle) = 0;
  virtual std::shared_ptr<buffer::IfcImageBuffer> rotateImageInPlace(IfcImage& image,
                                                                     uint16_t angle) = 0;
};

}  // namespace img::processing
