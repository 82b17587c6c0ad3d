#pragma once
// Reading and writing image files. The file type follows the path's lower-cased
// extension, or the writer's code.
#include <cstdint>
#include <memory>
#include <string>

#include "buffer/image_buffer.h"

namespace img::io {

class ImageReader {
 public:
  // The image in the pixel format the file stores, its buffer from factory.
  static std::shared_ptr<IfcImage> readImage(const std::string& path,
                                             std::shared_ptr<buffer::IfcBufferFactory> factory);
  // The stored samples taken as pixelFormat (the stored format or one of its layout).
  static std::shared_ptr<IfcImage> readImage(const std::string& path,
                                             std::shared_ptr<buffer::IfcBufferFactory> factory,
                                             PixelFormatId pixelFormat);
};

struct ImageWriterOptions {
  int32_t fileType;  // 1 BMP, 2 PNG, 3 JPEG, 4 RAW
  int32_t quality;
};

class ImageWriter {
 public:
  static void writeImage(const IfcImage& image, const std::string& path);
  static void writeImage(const IfcImage& image, const std::string& path,
                         const ImageWriterOptions& options);
};

}  // namespace img::io
