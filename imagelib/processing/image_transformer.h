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

// The raw-buffer mirror of 1-, 3- and 4-byte pixels of even width and height; declines
// (false, nothing written) anything else, and images not covering their whole buffer.
class MirrorOptimized {
 public:
  bool Mirror(const IfcImage& input, IfcImage& output, bool flipX, bool flipY) const;
  bool MirrorInPlace(IfcImage& image, bool flipX, bool flipY) const;
};

// The Bayer pattern a transformed image shows at its top-left corner, as a format of the
// same depth and packing; every other format is returned unchanged.
PixelFormatId MirroredPixelFormatX(const IfcImage& image);
PixelFormatId MirroredPixelFormatY(PixelFormatId format, const Size& size);
// 0 for an angle other than 90, 180 and 270.
PixelFormatId RotatedPixelFormat(const IfcImage& image, uint16_t angle);

// The image itself when the formats agree, else a new image over its buffer re-typed.
std::shared_ptr<IfcImage> RetypeImage(PixelFormatId oldFormat, PixelFormatId newFormat,
                                      std::shared_ptr<IfcImage> image);
// Empty when the formats agree, else the image's buffer re-typed.
std::shared_ptr<buffer::IfcImageBuffer> RetypeImageBuffer(PixelFormatId oldFormat,
                                                          PixelFormatId newFormat, IfcImage& image);

}  // namespace img::processing
