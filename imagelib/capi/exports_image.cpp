// pxcore_Image_*: creating, inspecting, copying, converting and destroying images.
#include <cstring>

#include "buffer/buffer_pool.h"
#include "buffer/raw_buffer.h"
#include "buffer/vector_buffer.h"
#include "capi/frame.h"
#include "capi/instance_manager.h"
#include "core/image.h"
#include "processing/image_converter.h"
#include "pxcore/pxcore.h"

using namespace pxcore::internal;

namespace {
InstanceManager& Registry() { return InstanceManager::Instance(); }

std::shared_ptr<img::buffer::MultiFormatBufferPool> CallPool(uint64_t minimum) {
  return img::buffer::MultiFormatBufferPool::Create(
      img::buffer::FixedFormatVectorBufferPool::Factory::Create(), minimum);
}

// The storage size the caller's memory must have; false for an unknown format or a
// size whose byte count leaves 64 bits.
bool RequiredStorage(int32_t format, const img::Size& size, uint64_t& required) {
  try {
    required = img::buffer::ByteCountOf(format, size);
    return true;
  } catch (const ModuleException&) {
    return false;
  }
}
// Owned, zeroed memory for the converted image, or null where AllocBuffer would refuse
// the request (or it holds no bytes): the conversion then runs first, as its failures
// come before the buffer's.
std::shared_ptr<img::buffer::IfcImageBuffer> OwnedOutput(int32_t format, const img::Size& size) {
  if (format != 0 && (size.width == 0 || size.height == 0)) return nullptr;
  if (!img::IsTemplateFormat(format)) return nullptr;
  uint64_t bytes = 0;
  if (!RequiredStorage(format, size, bytes) || bytes == 0) return nullptr;
  return img::buffer::VectorImageBuffer::AllocBuffer(format, size);
}

// The converted image in memory of its own, as a copy of the pooled result.
std::shared_ptr<img::buffer::IfcImageBuffer> OwnedCopy(img::IfcImage& converted) {
  auto owned = img::buffer::VectorImageBuffer::AllocBuffer(
      converted.PixelFormat(), {converted.Width(), converted.Height()});
  if (const uint64_t bytes = converted.ByteCount())
    std::memcpy(owned->Data(), converted.PixelPointer(0, 0), bytes);
  return owned;
}
}  // namespace

pxcore_RETURN_CODE pxcore_Image_Construct(int32_t pixelFormat, uint64_t width, uint64_t height,
                                          pxcore_IMAGE_HANDLE* imageHandle) {
  return GuardedCall([=]() -> int32_t {
    if (!imageHandle) return NullPointer("imageHandle");
    auto buffer = img::buffer::VectorImageBuffer::AllocBuffer(pixelFormat, {width, height});
    *imageHandle = Registry().AddImageBuffer(buffer);
    return 0;
  });
}

pxcore_RETURN_CODE pxcore_Image_ConstructFromBuffer(int32_t pixelFormat, void* buffer,
                                                    uint64_t bufferSize, uint64_t width,
                                                    uint64_t height,
                                                    pxcore_IMAGE_HANDLE* imageHandle) {
  return GuardedCall([=]() -> int32_t {
    if (!buffer) return NullPointer("buffer");
    if (!imageHandle) return NullPointer("imageHandle");
    uint64_t required = 0;
    if (!RequiredStorage(pixelFormat, {width, height}, required))
      return StoreLastError(1, "Calculating the required storage size failed!");
    if (bufferSize < required)
      return StoreLastError(5, "*buffer is too small to hold the specified pixels!");
    auto image = img::buffer::RawImageBuffer::CreateBuffer(
        pixelFormat, static_cast<uint8_t*>(buffer), {width, height});
    *imageHandle = Registry().AddImageBuffer(image);
    return 0;
  });
}

pxcore_RETURN_CODE pxcore_Image_Clone(pxcore_IMAGE_HANDLE imageHandle,
                                      pxcore_IMAGE_HANDLE* outputImageHandle) {
  return GuardedCall([=]() -> int32_t {
    auto buffer = Registry().GetImageBuffer(imageHandle);
    if (!buffer) return InvalidHandle("imageHandle");
    if (!outputImageHandle) return NullPointer("outputImageHandle");
    img::processing::ImageConverter converter(CallPool(1));
    std::shared_ptr<img::IfcImage> source = buffer->CreateImage();
    auto result = converter.ConvertPixelFormat(source, source->PixelFormat());
    *outputImageHandle = Registry().AddImageBuffer(result->Buffer());
    return 0;
  });
}

pxcore_RETURN_CODE pxcore_Image_ConvertTo(pxcore_IMAGE_HANDLE imageHandle, int32_t outputPixelFormat,
                                          int32_t conversionMode,
                                          pxcore_IMAGE_HANDLE* outputImageHandle) {
  return GuardedCall([=]() -> int32_t {
    auto buffer = Registry().GetImageBuffer(imageHandle);
    if (!buffer) return InvalidHandle("imageHandle");
    if (!outputImageHandle) return NullPointer("outputImageHandle");
    img::processing::ImageConverter converter(CallPool(1));
    converter.SetConversionMode(conversionMode);
    std::shared_ptr<img::IfcImage> source = buffer->CreateImage();
    // A conversion the chain cannot make is refused before its output is allocated.
    converter.CheckConversion(*source, outputPixelFormat);
    // Owned memory, so the new image keeps no pool alive; the last step writes it
    // directly, with no pooled result to copy.
    if (auto owned = OwnedOutput(outputPixelFormat, buffer->Size())) {
      auto converted = converter.ConvertPixelFormatInto(source, outputPixelFormat, owned->Data(),
                                                        owned->ByteCount());
      if (converted->PixelPointer(0, 0) != owned->Data()) owned = OwnedCopy(*converted);
      *outputImageHandle = Registry().AddImageBuffer(owned);
      return 0;
    }
    auto converted = converter.ConvertPixelFormat(source, outputPixelFormat);
    *outputImageHandle = Registry().AddImageBuffer(OwnedCopy(*converted));
    return 0;
  });
}

pxcore_RETURN_CODE pxcore_Image_ConvertToBuffer(pxcore_IMAGE_HANDLE imageHandle,
                                                int32_t outputPixelFormat, void* outputImageBuffer,
                                                uint64_t outputImageBufferSize,
                                                int32_t conversionMode,
                                                pxcore_IMAGE_HANDLE* outputImageHandle) {
  return GuardedCall([=]() -> int32_t {
    auto buffer = Registry().GetImageBuffer(imageHandle);
    if (!buffer) return InvalidHandle("imageHandle");
    if (!outputImageBuffer) return NullPointer("outputImageBuffer");
    if (!outputImageHandle) return NullPointer("outputImageHandle");
    const img::Size size = buffer->Size();
    const uint64_t required = img::buffer::ByteCountOf(outputPixelFormat, size);
    if (outputImageBufferSize < required)
      return StoreLastError(4, "outputImageBuffer is too small!");
    img::processing::ImageConverter converter(CallPool(5));
    converter.SetConversionMode(conversionMode);
    std::shared_ptr<img::IfcImage> source = buffer->CreateImage();
    converter.ConvertPixelFormat(source, outputPixelFormat,
                                 static_cast<uint8_t*>(outputImageBuffer), outputImageBufferSize);
    auto wrapped = img::buffer::RawImageBuffer::CreateBuffer(
        outputPixelFormat, static_cast<uint8_t*>(outputImageBuffer), size);
    *outputImageHandle = Registry().AddImageBuffer(wrapped);
    return 0;
  });
}

pxcore_RETURN_CODE pxcore_Image_Destruct(pxcore_IMAGE_HANDLE imageHandle) {
  return GuardedCall([=]() -> int32_t {
    if (!Registry().GetImageBuffer(imageHandle)) return InvalidHandle("imageHandle");
    Registry().RemoveImageBuffer(imageHandle);
    return 0;
  });
}

namespace {
template <class T, class Read>
int32_t ImageGetter(pxcore_IMAGE_HANDLE imageHandle, T* out, const char* name, Read read) {
  return GuardedCall([=]() -> int32_t {
    auto buffer = Registry().GetImageBuffer(imageHandle);
    if (!buffer) return InvalidHandle("imageHandle");
    if (!out) return NullPointer(name);
    *out = read(*buffer);
    return 0;
  });
}
}  // namespace

pxcore_RETURN_CODE pxcore_Image_GetWidth(pxcore_IMAGE_HANDLE imageHandle, uint64_t* width) {
  return ImageGetter(imageHandle, width, "width",
                     [](img::buffer::IfcImageBuffer& b) { return b.Size().width; });
}

pxcore_RETURN_CODE pxcore_Image_GetHeight(pxcore_IMAGE_HANDLE imageHandle, uint64_t* height) {
  return ImageGetter(imageHandle, height, "height",
                     [](img::buffer::IfcImageBuffer& b) { return b.Size().height; });
}

pxcore_RETURN_CODE pxcore_Image_GetByteCount(pxcore_IMAGE_HANDLE imageHandle, uint64_t* byteCount) {
  return ImageGetter(imageHandle, byteCount, "byteCount",
                     [](img::buffer::IfcImageBuffer& b) { return b.ByteCount(); });
}

pxcore_RETURN_CODE pxcore_Image_GetPixelFormat(pxcore_IMAGE_HANDLE imageHandle, int32_t* pixelFormat) {
  return ImageGetter(imageHandle, pixelFormat, "pixelFormat",
                     [](img::buffer::IfcImageBuffer& b) { return b.PixelFormat(); });
}

pxcore_RETURN_CODE pxcore_Image_GetData(pxcore_IMAGE_HANDLE imageHandle, void** data) {
  return ImageGetter(imageHandle, data, "data", [](img::buffer::IfcImageBuffer& b) {
    return static_cast<void*>(b.Data());
  });
}

pxcore_RETURN_CODE pxcore_Image_GetPixelPointer(pxcore_IMAGE_HANDLE imageHandle, uint64_t xPos,
                                                uint64_t yPos, void** pixelPointer) {
  return GuardedCall([=]() -> int32_t {
    auto buffer = Registry().GetImageBuffer(imageHandle);
    if (!buffer) return InvalidHandle("imageHandle");
    if (!pixelPointer) return NullPointer("pixelPointer");
    const img::Size size = buffer->Size();
    if (size.width == 0 || size.height == 0) return StoreLastError(6, "Image is empty!");
    if (xPos >= size.width) return StoreLastError(6, "xPos is out of range!");
    if (yPos >= size.height) return StoreLastError(6, "yPos is out of range!");
    // Packed 10/12-bit pixels have no byte address of their own.
    const img::FormatRow* row = img::FindFormatRow(buffer->PixelFormat());
    if (row && row->bitsPerPixel != 8 * row->bytesPerPixel)
      return RefusePackedFormat(buffer->PixelFormat(), "GetPixelPointer");
    *pixelPointer = buffer->PixelPointer(xPos, yPos);
    return 0;
  });
}
