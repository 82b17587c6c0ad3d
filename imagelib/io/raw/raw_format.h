#pragma once
// The library's own image file: a 28-byte little-endian header (pixel format, byte
// count, width, height) followed by the buffer's bytes as they lie in memory.
#include <cstdint>
#include <memory>
#include <string>

#include "io/image_io.h"

namespace img::io::raw {

struct RAWHeader {
  uint32_t pixelFormat = 0;
  uint64_t byteCount = 0;
  uint64_t width = 0;
  uint64_t height = 0;
};
inline constexpr std::size_t kRawHeaderSize = 28;

class RAWReader {
 public:
  // Empty when the file cannot be opened, is shorter than its header says, or its byte
  // count is not the one of its format and size; a zero width or height throws status 6
  // as a buffer of it would.
  static std::shared_ptr<IfcImage> readImage(
      const std::string& filePath, const std::shared_ptr<buffer::IfcBufferFactory>& bufferFactory,
      const int32_t& pixelFormat);
  static std::shared_ptr<IfcImage> readImage(
      const std::string& filePath, const std::shared_ptr<buffer::IfcBufferFactory>& bufferFactory);
  static uint32_t reselectPixelFormat(const uint32_t& stored, const uint32_t& desired);
};

class RawWriter {
 public:
  static void writeImage(const std::string& filePath, const IfcImage& image);
};

class RAWInput final : public IfcImageInput {
 public:
  using IfcImageInput::IfcImageInput;
  std::shared_ptr<IfcImage> Read(int32_t desired) override {
    return RAWReader::readImage(filePath, bufferFactory, desired);
  }
  std::shared_ptr<IfcImage> Read() override { return Read(0); }
};

// True when the extension, lower-cased in place, is ".raw".
bool MatchesRawExtension(std::string& fileExtension);

template <PixelFormatId fmt>
class RAWOutput final : public IfcImageOutput {
 public:
  explicit RAWOutput(const std::string& path) : IfcImageOutput(path) {}
  void Out(const IfcImage& image) override { RawWriter::writeImage(filePath, image); }
  bool MatchesFileExtension() override { return MatchesRawExtension(fileExtension); }
};

}  // namespace img::io::raw
