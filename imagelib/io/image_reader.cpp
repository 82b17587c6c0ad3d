// The reader front end and the base classes of every file input and output.
#include <filesystem>

#include "core/status.h"
#include "core/strings.h"
#include "io/bmp/bmp_format.h"
#include "io/file_constants.h"
#include "io/image_io.h"
#include "io/jpeg/jpeg_format.h"
#include "io/png/png_format.h"
#include "io/raw/raw_format.h"

namespace img::io {

using pxcore::internal::ImgStatusCode;
using pxcore::internal::Location;
using pxcore::internal::MakeDefaultException;

IfcImageIO::IfcImageIO(const std::string& path)
    : filePath(path), fileExtension(FileExtension(path)) {}
IfcImageIO::~IfcImageIO() = default;
IfcImageInput::~IfcImageInput() = default;
IfcImageOutput::~IfcImageOutput() = default;

std::unique_ptr<IfcImageInput> ImageReader::createImageReader(
    const std::string& filePath, const std::shared_ptr<buffer::IfcBufferFactory>& bufferFactory) {
  constexpr const char* kWhere = "img::io::ImageReader::createImageReader()@";
  if (!std::filesystem::exists(std::filesystem::path(filePath)))
    throw MakeDefaultException(ImgStatusCode::Io, Location(kWhere, __LINE__),
                               "ImageReader: Filename invalid!");
  const std::string extension = LowerCaseExtension(filePath);
  if (extension == kExtensionRaw) return std::make_unique<raw::RAWInput>(filePath, bufferFactory);
  if (extension == kExtensionPng) return std::make_unique<png::PNGInput>(filePath, bufferFactory);
  if (extension == kExtensionBmp) return std::make_unique<bmp::BMPInput>(filePath, bufferFactory);
  if (extension == kExtensionJpeg || extension == kExtensionJpg)
    return std::make_unique<jpeg::JPEGInput>(filePath, bufferFactory);
  throw MakeDefaultException(ImgStatusCode::Io, Location(kWhere, __LINE__),
                             "ImageReader: Unknown file format!");
}

namespace {
std::shared_ptr<IfcImage> NonEmpty(std::shared_ptr<IfcImage> image, int line) {
  if (!image)
    throw MakeDefaultException(ImgStatusCode::Io,
                               Location("img::io::ImageReader::readImage()@", line),
                               "ImageReader: Invalid file!");
  return image;
}
}  // namespace

std::shared_ptr<IfcImage> ImageReader::readImage(
    const std::string& filePath, const std::shared_ptr<buffer::IfcBufferFactory>& bufferFactory) {
  return NonEmpty(createImageReader(filePath, bufferFactory)->Read(), __LINE__);
}

std::shared_ptr<IfcImage> ImageReader::readImage(
    const std::string& filePath, const std::shared_ptr<buffer::IfcBufferFactory>& bufferFactory,
    const int32_t& pixelFormat) {
  return NonEmpty(createImageReader(filePath, bufferFactory)->Read(pixelFormat), __LINE__);
}

}  // namespace img::io
