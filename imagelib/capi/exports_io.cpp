// pxcore_ImageReader*_ and pxcore_ImageWriter_*: image files.
#include <algorithm>
#include <cstring>

#include "buffer/buffer_pool.h"
#include "capi/frame.h"
#include "capi/instance_manager.h"
#include "core/image.h"
#include "io/file_constants.h"
#include "io/image_io.h"
#include "pxcore/pxcore.h"

using namespace pxcore::internal;

namespace {
InstanceManager& Registry() { return InstanceManager::Instance(); }

std::shared_ptr<img::buffer::IfcBufferFactory> ReadPool() {
  return img::buffer::MultiFormatBufferPool::Create(
      img::buffer::FixedFormatVectorBufferPool::Factory::Create(), 5);
}

// The counted path. A NUL inside it would make the file functions open another name
// than the one whose extension was checked, so such a path is refused (5). Counted
// terminating NULs belong to the path's extension, which then names no file type: the
// caller's unknown-type failure (code 3 with its text) answers for them.
int32_t TakePath(const char* filePath, uint64_t filePathSize, const char* unknownTypeText,
                 std::string& path) {
  std::string taken(filePath, filePathSize);
  const auto nul = taken.find('\0');
  if (nul != std::string::npos) {
    if (taken.find_first_not_of('\0', nul) != std::string::npos)
      return StoreLastError(5, "filePath must not contain a NUL character!");
    if (img::io::FileTypeOfExtension(img::io::LowerCaseExtension(taken)) ==
        img::io::FileType::None)
      return StoreLastError(3, unknownTypeText);
  }
  path = std::move(taken);
  return 0;
}

constexpr const char* kReaderUnknownType = "ImageReader: Unknown file format!";
constexpr const char* kWriterUnknownType = "ImageWriter: Unknown file format invalid!";
constexpr const char* kWriterWrongEnding = "ImageWriter: FileFormat is incorrect to file ending!";

int32_t Quality(int32_t quality) {
  return static_cast<uint32_t>(quality) > 100u ? 100 : quality;
}

template <class Write>
int32_t Writer(pxcore_IMAGE_HANDLE inputImageHandle, const char* filePath, uint64_t filePathSize,
               const char* unknownTypeText, Write write) {
  return GuardedCall([&]() -> int32_t {
    auto buffer = Registry().GetImageBuffer(inputImageHandle);
    if (!buffer) return InvalidHandle("inputImageHandle");
    if (int32_t code = RefusePackedFormat(buffer->PixelFormat(), "ImageWriter")) return code;
    if (!filePath) return NullPointer("filePath");
    if (filePathSize == 0) return StoreLastError(5, "filePathSize is 0!");
    std::string path;
    if (int32_t code = TakePath(filePath, filePathSize, unknownTypeText, path)) return code;
    const std::unique_ptr<img::IfcImage> image = buffer->CreateImage();
    write(image, path);
    return 0;
  });
}
}  // namespace

pxcore_RETURN_CODE pxcore_ImageReader_Read(const char* filePath, uint64_t filePathSize,
                                           pxcore_IMAGE_HANDLE* outputImageHandle) {
  return GuardedCall([&]() -> int32_t {
    if (!filePath) return NullPointer("filePath");
    if (filePathSize == 0) return StoreLastError(5, "filePathSize is 0!");
    if (!outputImageHandle) return NullPointer("outputImageHandle");
    std::string path;
    if (int32_t code = TakePath(filePath, filePathSize, kReaderUnknownType, path)) return code;
    auto image = img::io::ImageReader::readImage(path, ReadPool());
    *outputImageHandle = Registry().AddImageBuffer(image->Buffer());
    return 0;
  });
}

pxcore_RETURN_CODE pxcore_ImageReaderRead_ReadAsPixelFormat(const char* filePath,
                                                            uint64_t filePathSize,
                                                            int32_t pixelFormat,
                                                            pxcore_IMAGE_HANDLE* outputImageHandle) {
  return GuardedCall([&]() -> int32_t {
    if (!filePath) return NullPointer("filePath");
    if (filePathSize == 0) return StoreLastError(5, "filePathSize is 0!");
    if (pixelFormat == 0)
      return StoreLastError(7, "ImageReader can't interpret image as \"Invalid\" pixel format!");
    // An unknown id makes the packed test throw; the guarded call reports it as 1.
    if (int32_t code = RefusePackedFormat(pixelFormat, "ImageReader")) return code;
    if (!outputImageHandle) return NullPointer("outputImageHandle");
    std::string path;
    if (int32_t code = TakePath(filePath, filePathSize, kReaderUnknownType, path)) return code;
    auto image = img::io::ImageReader::readImage(path, ReadPool(), pixelFormat);
    *outputImageHandle = Registry().AddImageBuffer(image->Buffer());
    return 0;
  });
}

pxcore_RETURN_CODE pxcore_ImageWriter_Write(pxcore_IMAGE_HANDLE inputImageHandle,
                                            const char* filePath, uint64_t filePathSize) {
  return Writer(inputImageHandle, filePath, filePathSize, kWriterUnknownType,
                [](const std::unique_ptr<img::IfcImage>& i, const std::string& p) {
                  img::io::ImageWriter::writeImage(i, p);
                });
}

pxcore_RETURN_CODE pxcore_ImageWriter_WriteAsBMP(pxcore_IMAGE_HANDLE inputImageHandle,
                                                 const char* filePath, uint64_t filePathSize) {
  return Writer(inputImageHandle, filePath, filePathSize, kWriterWrongEnding,
                [](const std::unique_ptr<img::IfcImage>& i, const std::string& p) {
                  img::io::ImageWriter::writeImage(i, p, {static_cast<int32_t>(img::io::ImageFileFormat::Bmp), 0});
                });
}

pxcore_RETURN_CODE pxcore_ImageWriter_WriteAsJPG(pxcore_IMAGE_HANDLE inputImageHandle,
                                                 int32_t quality, const char* filePath,
                                                 uint64_t filePathSize) {
  const int32_t q = Quality(quality);
  return Writer(inputImageHandle, filePath, filePathSize, kWriterWrongEnding,
                [q](const std::unique_ptr<img::IfcImage>& i, const std::string& p) {
                  img::io::ImageWriter::writeImage(i, p, {static_cast<int32_t>(img::io::ImageFileFormat::Jpeg), q});
                });
}

pxcore_RETURN_CODE pxcore_ImageWriter_WriteAsPNG(pxcore_IMAGE_HANDLE inputImageHandle,
                                                 int32_t quality, const char* filePath,
                                                 uint64_t filePathSize) {
  const int32_t q = Quality(quality);
  return Writer(inputImageHandle, filePath, filePathSize, kWriterWrongEnding,
                [q](const std::unique_ptr<img::IfcImage>& i, const std::string& p) {
                  img::io::ImageWriter::writeImage(i, p, {static_cast<int32_t>(img::io::ImageFileFormat::Png), q});
                });
}

pxcore_RETURN_CODE pxcore_ImageWriter_WriteAsRAW(pxcore_IMAGE_HANDLE inputImageHandle,
                                                 const char* filePath, uint64_t filePathSize) {
  return Writer(inputImageHandle, filePath, filePathSize, kWriterWrongEnding,
                [](const std::unique_ptr<img::IfcImage>& i, const std::string& p) {
                  img::io::ImageWriter::writeImage(i, p, {static_cast<int32_t>(img::io::ImageFileFormat::Raw), 0});
                });
}
