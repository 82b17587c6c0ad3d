#pragma once
// JPEG files over libjpeg-turbo: 8-bit grey (also Bayer) and 8-bit colour.
#include <cstdint>
#include <memory>
#include <string>

#include "io/image_io.h"

struct jpeg_common_struct;

namespace img::io::jpeg {

struct JPEGHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t numComponents = 1;
  int32_t colorSpace = 2;  // JCS_RGB

  static JPEGHeader imgToHeader(const IfcImage& image);
  static ImgData headerToImgData(const JPEGHeader& header, const int32_t& desiredPixelFormat);
  static int32_t reselectPixelFormat(const int32_t& headerPixelFormat,
                                     const int32_t& desiredPixelFormat);
};

class JPEGReader {
 public:
  static std::shared_ptr<IfcImage> readImage(
      const std::string& path, const std::shared_ptr<buffer::IfcBufferFactory>& factory,
      const int32_t& desiredPixelFormat);
  static std::shared_ptr<IfcImage> readImage(
      const std::string& path, const std::shared_ptr<buffer::IfcBufferFactory>& factory) {
    return readImage(path, factory, 0);
  }
  // The error manager's hooks: an error, and a warning while reading, end the call.
  static void JpegErrorExit(jpeg_common_struct* cinfo);
  static void JpegEmitMessage(jpeg_common_struct* cinfo, int level);
};

class JPEGWriter {
 public:
  static void writeImage(const std::string& path, const IfcImage& image,
                         const ImageOutputOptions& options);
};

class JPEGInput final : public IfcImageInput {
 public:
  using IfcImageInput::IfcImageInput;
  std::shared_ptr<IfcImage> Read(int32_t desired) override {
    return JPEGReader::readImage(filePath, bufferFactory, desired);
  }
  std::shared_ptr<IfcImage> Read() override { return Read(0); }
};

bool MatchesJpegExtension(const std::string& fileExtension);

template <PixelFormatId fmt>
class JPEGOutput final : public IfcImageOutput {
 public:
  JPEGOutput(const std::string& path, const ImageOutputOptions& options)
      : IfcImageOutput(path), options(options) {}
  void Out(const IfcImage& image) override { JPEGWriter::writeImage(filePath, image, options); }
  bool MatchesFileExtension() override { return MatchesJpegExtension(fileExtension); }

  ImageOutputOptions options;
};

}  // namespace img::io::jpeg
