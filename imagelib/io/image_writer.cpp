// The writer front end: chooses the output family by extension or by code, and the
// family's class by the image's pixel format.
#include <filesystem>

#include "core/format_dispatch.h"
#include "core/status.h"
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

namespace {
constexpr const char* kWhere = "img::io::ImageWriter::writeImage()@";

// A writer of one family for the image's pixel format; the factory refuses ids outside
// the 50 template formats.
template <template <PixelFormatId> class Family, class... Args>
std::unique_ptr<IfcImageOutput> Make(const IfcImage& image, const Args&... args) {
  return MakeFormatClass<Family, IfcImageOutput>(image.PixelFormat(), args...);
}

void Write(IfcImageOutput* output, const IfcImage& image, bool checkExtension) {
  if (!output)
    throw MakeDefaultException(ImgStatusCode::Io, Location(kWhere, __LINE__),
                               "ImageWriter: Unknown file format invalid!");
  if (checkExtension && !output->MatchesFileExtension())
    throw MakeDefaultException(ImgStatusCode::Io, Location(kWhere, __LINE__),
                               "ImageWriter: FileFormat is incorrect to file ending!");
  output->Out(image);
}

void CheckDirectory(const std::string& filePath) {
  if (!ImageWriter::isFileDirectoryValid(filePath))
    throw MakeDefaultException(ImgStatusCode::Io, Location(kWhere, __LINE__),
                               "ImageWriter: FileDirectory invalid!");
}
}  // namespace

bool ImageWriter::isFileDirectoryValid(const std::string& filePath) {
  const std::filesystem::path path(filePath);
  if (!path.is_absolute()) return true;
  return std::filesystem::status(path.parent_path()).type() !=
         std::filesystem::file_type::not_found;
}

std::unique_ptr<IfcImageOutput> ImageWriter::createImageOutput(const IfcImage& image,
                                                               const std::string& filePath) {
  const std::string extension = LowerCaseExtension(filePath);
  if (extension == kExtensionRaw) return Make<raw::RAWOutput>(image, filePath);
  if (extension == kExtensionPng)
    return Make<png::PNGOutput>(image, filePath,
                                ImageOutputOptions{static_cast<int32_t>(ImageFileFormat::Png), 100});
  if (extension == kExtensionBmp) return Make<bmp::BMPOutput>(image, filePath);
  if (extension == kExtensionJpeg || extension == kExtensionJpg)
    return Make<jpeg::JPEGOutput>(
        image, filePath, ImageOutputOptions{static_cast<int32_t>(ImageFileFormat::Jpeg), 75});
  return nullptr;
}

std::unique_ptr<IfcImageOutput> ImageWriter::createImageOutput(const IfcImage& image,
                                                               const std::string& filePath,
                                                               const ImageOutputOptions& options) {
  switch (static_cast<ImageFileFormat>(options.fileFormat)) {
    case ImageFileFormat::Bmp: return Make<bmp::BMPOutput>(image, filePath);
    case ImageFileFormat::Png: return Make<png::PNGOutput>(image, filePath, options);
    case ImageFileFormat::Jpeg: return Make<jpeg::JPEGOutput>(image, filePath, options);
    case ImageFileFormat::Raw: return Make<raw::RAWOutput>(image, filePath);
  }
  return nullptr;
}

void ImageWriter::writeImage(const std::unique_ptr<IfcImage>& image, const std::string& filePath) {
  CheckDirectory(filePath);
  Write(createImageOutput(*image, filePath).get(), *image, false);
}

void ImageWriter::writeImage(const std::unique_ptr<IfcImage>& image, const std::string& filePath,
                             const ImageOutputOptions& options) {
  CheckDirectory(filePath);
  Write(createImageOutput(*image, filePath, options).get(), *image, true);
}

}  // namespace img::io
