#pragma once
// Uncompressed Windows bitmaps of the library's own layouts: a grey table for 8-bit grey,
// colour masks for every other format, rows bottom-up and padded to 4 bytes.
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "io/image_io.h"

namespace img::io::bmp {

struct BMPColorMasks {
  uint32_t redMask = 0;
  uint32_t greenMask = 0;
  uint32_t blueMask = 0;
  bool operator==(const BMPColorMasks&) const = default;
};

inline constexpr std::size_t kBmpHeaderSize = 54;

class BMPHeader {
 public:
  explicit BMPHeader(std::istream& stream);
  BMPHeader(const int32_t& pixelFormat, const img::Size& size, uint16_t bitsPerPixel,
            uint32_t imageSize);

  ImgData headerToImgData(const int32_t& desiredPixelFormat) const;
  static int32_t reselectPixelFormat(const int32_t& storedPixelFormat,
                                     const int32_t& desiredPixelFormat);
  // The 54 header bytes as stored.
  std::vector<uint8_t> Bytes() const;

  uint16_t bfType = 0;
  uint32_t bfSize = 0;
  uint16_t bfReserved1 = 0;
  uint16_t bfReserved2 = 0;
  uint32_t bfOffBits = 0;
  uint32_t biSize = 0;
  int32_t biWidth = 0;
  int32_t biHeight = 0;
  uint16_t biPlanes = 0;
  uint16_t biBitCount = 0;
  uint32_t biCompression = 0;
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
  std::unique_ptr<BMPColorMasks> colorMasks;
  std::unique_ptr<std::vector<uint8_t>> colorTable;  // 4 bytes an entry

 private:
  void getColorTableAndAdjustHeader(const int32_t& pixelFormat);
};

class BMPWriter {
 public:
  BMPWriter(const int32_t& pixelFormat, const img::Size& size, uint64_t bitsPerPixel,
            uint64_t stride);
  void AppendImageLine(const void* line, size_t length);
  void Write(const std::string& path);

 private:
  std::vector<uint8_t> m_fileBuffer;
  size_t m_dataOffset = 0;
  size_t m_paddingSize = 0;
  std::vector<uint8_t> m_paddingBytes;
};

class BMPReader {
 public:
  std::shared_ptr<IfcImage> readImage(const std::string& path,
                                      const std::shared_ptr<buffer::IfcBufferFactory>& factory,
                                      int32_t desiredPixelFormat);

 private:
  size_t m_paddingSize = 0;
};

class BMPInput final : public IfcImageInput {
 public:
  using IfcImageInput::IfcImageInput;
  std::shared_ptr<IfcImage> Read(int32_t desired) override;
  std::shared_ptr<IfcImage> Read() override { return Read(0); }
  // The file's B, G, R order back to the image's R, G, B (RGB8, RGB10p32).
  static void swapRedAndBlue(IfcImage& image);
};

// Writes an image as BMP; shared by every BMPOutput class.
void WriteBmp(const std::string& path, const IfcImage& image);
bool MatchesBmpExtension(const std::string& fileExtension);

template <PixelFormatId fmt>
class BMPOutput final : public IfcImageOutput {
 public:
  explicit BMPOutput(const std::string& path) : IfcImageOutput(path) {}
  void Out(const IfcImage& image) override { OutRaw(image); }
  void OutRaw(const IfcImage& image) { WriteBmp(filePath, image); }
  bool MatchesFileExtension() override { return MatchesBmpExtension(fileExtension); }
};

}  // namespace img::io::bmp
