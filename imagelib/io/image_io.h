#pragma once
// Reading and writing image files. The reader chooses the codec by the path's extension;
// the writer by the extension or by a file-format code.
#include <cstdint>
#include <memory>
#include <string>

#include "buffer/image_buffer.h"

namespace img::io {

// What a codec header yields for the buffer of a new image.
struct ImgData {
  img::Size size;
  int32_t pixelFormat = 0;
};

// The path and its extension (letter case as given), shared by every input and output.
class IfcImageIO {
 public:
  explicit IfcImageIO(const std::string& path);
  virtual ~IfcImageIO();

  std::string filePath;
  std::string fileExtension;
};

class IfcImageInput : public IfcImageIO {
 public:
  IfcImageInput(const std::string& path,
                const std::shared_ptr<buffer::IfcBufferFactory>& factory)
      : IfcImageIO(path), bufferFactory(factory) {}
  ~IfcImageInput() override;

  // desired 0 reads the format the file stores. Each call opens and closes the file.
  virtual std::shared_ptr<IfcImage> Read(int32_t desired) = 0;
  virtual std::shared_ptr<IfcImage> Read() = 0;

  std::shared_ptr<buffer::IfcBufferFactory> bufferFactory;
};

// The file-format codes of the options.
enum class ImageFileFormat : int32_t { Bmp = 1, Png = 2, Jpeg = 3, Raw = 4 };

struct ImageOutputOptions {
  int32_t fileFormat = 0;
  int32_t quality = 0;
};

class IfcImageOutput : public IfcImageIO {
 public:
  using IfcImageIO::IfcImageIO;
  ~IfcImageOutput() override;

  // Writes the whole image to filePath; every failure is an exception.
  virtual void Out(const IfcImage& image) = 0;
  virtual bool MatchesFileExtension() = 0;
};

class ImageReader {
 public:
  static std::unique_ptr<IfcImageInput> createImageReader(
      const std::string& filePath, const std::shared_ptr<buffer::IfcBufferFactory>& bufferFactory);
  // The image in the pixel format the file stores, its buffer from the factory.
  static std::shared_ptr<IfcImage> readImage(
      const std::string& filePath, const std::shared_ptr<buffer::IfcBufferFactory>& bufferFactory);
  // The stored samples taken as pixelFormat (the stored format or one of its layout).
  static std::shared_ptr<IfcImage> readImage(
      const std::string& filePath, const std::shared_ptr<buffer::IfcBufferFactory>& bufferFactory,
      const int32_t& pixelFormat);
};

class ImageWriter {
 public:
  static void writeImage(const std::unique_ptr<IfcImage>& image, const std::string& filePath);
  static void writeImage(const std::unique_ptr<IfcImage>& image, const std::string& filePath,
                         const ImageOutputOptions& options);
  // An absolute path needs an existing parent; every other path passes.
  static bool isFileDirectoryValid(const std::string& filePath);
  // Empty when the extension (or the code) names no file format.
  static std::unique_ptr<IfcImageOutput> createImageOutput(const IfcImage& image,
                                                           const std::string& filePath);
  static std::unique_ptr<IfcImageOutput> createImageOutput(const IfcImage& image,
                                                           const std::string& filePath,
                                                           const ImageOutputOptions& options);
};

}  // namespace img::io
