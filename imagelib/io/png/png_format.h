#pragma once
// PNG files over libpng: 8-bit grey and colour as they are, 10- and 12-bit data as 16-bit
// samples with an sBIT chunk.
#include <png.h>

#include <cstdint>
#include <memory>
#include <string>

#include "io/image_io.h"

namespace img::io::png {

struct PNGHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bitDepth = 0;
  uint32_t colorType = 0;
  bool hasSignificantBits = false;
  bool bgr = false;
  png_color_8 significantBits{};

  static PNGHeader imgToHeader(const IfcImage& image);
  static ImgData headerToImgData(const PNGHeader& header, const int32_t& desiredPixelFormat);
  static int32_t reselectPixelFormat(const int32_t& storedPixelFormat,
                                     const int32_t& desiredPixelFormat);
};

// The zlib level of a quality: 100 and above (negative values too) store, 0 to 19 give 9.
int CompressionLevel(int32_t quality);

class PNGReader {
 public:
  static std::shared_ptr<IfcImage> readImage(
      const std::string& path, const std::shared_ptr<buffer::IfcBufferFactory>& factory,
      const int32_t& desiredPixelFormat);
};

class PNGWriter {
 public:
  static void writeImage(const std::string& path, const IfcImage& image,
                         const ImageOutputOptions& options);
};

class PNGInput final : public IfcImageInput {
 public:
  using IfcImageInput::IfcImageInput;
  std::shared_ptr<IfcImage> Read(int32_t desired) override {
    return PNGReader::readImage(filePath, bufferFactory, desired);
  }
  std::shared_ptr<IfcImage> Read() override { return Read(0); }
};

bool MatchesPngExtension(const std::string& fileExtension);

template <PixelFormatId fmt>
class PNGOutput final : public IfcImageOutput {
 public:
  PNGOutput(const std::string& path, const ImageOutputOptions& options)
      : IfcImageOutput(path), options(options) {}
  void Out(const IfcImage& image) override { PNGWriter::writeImage(filePath, image, options); }
  bool MatchesFileExtension() override { return MatchesPngExtension(fileExtension); }

  ImageOutputOptions options;
};

}  // namespace img::io::png
