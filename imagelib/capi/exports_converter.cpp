// pxcore_ImageConverter_*: a long-lived converter with its own pool.
#include "buffer/buffer_pool.h"
#include "buffer/raw_buffer.h"
#include "capi/frame.h"
#include "capi/instance_manager.h"
#include "processing/image_converter.h"
#include "pxcore/pxcore.h"

using namespace pxcore::internal;

namespace {
InstanceManager& Registry() { return InstanceManager::Instance(); }
}  // namespace

pxcore_RETURN_CODE pxcore_ImageConverter_Construct(pxcore_IMAGE_CONVERTER_HANDLE* imageConverterHandle) {
  return GuardedCall([=]() -> int32_t {
    if (!imageConverterHandle) return NullPointer("imageConverterHandle");
    auto pool = img::buffer::MultiFormatBufferPool::Create(
        img::buffer::FixedFormatVectorBufferPool::Factory::Create(), 5);
    auto converter = std::make_shared<img::processing::ImageConverter>(std::move(pool));
    *imageConverterHandle = Registry().AddImageConverter(converter);
    return 0;
  });
}

pxcore_RETURN_CODE pxcore_ImageConverter_Convert(pxcore_IMAGE_CONVERTER_HANDLE imageConverterHandle,
                                                 pxcore_IMAGE_HANDLE inputImageHandle,
                                                 int32_t outputPixelFormat,
                                                 pxcore_IMAGE_HANDLE* outputImageHandle) {
  return GuardedCall([=]() -> int32_t {
    auto converter = Registry().GetImageConverter(imageConverterHandle);
    if (!converter) return InvalidHandle("imageConverterHandle");
    auto input = Registry().GetImageBuffer(inputImageHandle);
    if (!input) return InvalidHandle("inputImageHandle");
    if (!outputImageHandle) return NullPointer("outputImageHandle");
    std::shared_ptr<img::IfcImage> source = input->CreateImage();
    auto result = converter->ConvertPixelFormat(source, outputPixelFormat);
    *outputImageHandle = Registry().AddImageBuffer(result->Buffer());
    return 0;
  });
}

pxcore_RETURN_CODE pxcore_ImageConverter_ConvertToBuffer(
    pxcore_IMAGE_CONVERTER_HANDLE imageConverterHandle, pxcore_IMAGE_HANDLE inputImageHandle,
    int32_t outputPixelFormat, void* outputImageBuffer, uint64_t outputImageBufferSize,
    pxcore_IMAGE_HANDLE* outputImageHandle) {
  return GuardedCall([=]() -> int32_t {
    auto converter = Registry().GetImageConverter(imageConverterHandle);
    if (!converter) return InvalidHandle("imageConverterHandle");
    auto input = Registry().GetImageBuffer(inputImageHandle);
    if (!input) return InvalidHandle("inputImageHandle");
    if (!outputImageBuffer) return NullPointer("outputImageBuffer");
    if (!outputImageHandle) return NullPointer("outputImageHandle");
    const img::Size size = input->Size();
    const uint64_t required = img::buffer::ByteCountOf(outputPixelFormat, size);
    if (outputImageBufferSize < required)
      return StoreLastError(4, "outputImageBuffer is too small!");
    std::shared_ptr<img::IfcImage> source = input->CreateImage();
    converter->ConvertPixelFormat(source, outputPixelFormat,
                                  static_cast<uint8_t*>(outputImageBuffer), outputImageBufferSize);
    auto wrapped = img::buffer::RawImageBuffer::CreateBuffer(
        outputPixelFormat, static_cast<uint8_t*>(outputImageBuffer), size);
    *outputImageHandle = Registry().AddImageBuffer(wrapped);
    return 0;
  });
}

pxcore_RETURN_CODE pxcore_ImageConverter_Destruct(pxcore_IMAGE_CONVERTER_HANDLE imageConverterHandle) {
  return GuardedCall([=]() -> int32_t {
    if (!Registry().GetImageConverter(imageConverterHandle))
      return InvalidHandle("imageConverterHandle");
    Registry().RemoveImageConverter(imageConverterHandle);
    return 0;
  });
}

pxcore_RETURN_CODE pxcore_ImageConverter_GetConversionMode(
    pxcore_IMAGE_CONVERTER_HANDLE imageConverterHandle, int32_t* conversionMode) {
  return GuardedCall([=]() -> int32_t {
    auto converter = Registry().GetImageConverter(imageConverterHandle);
    if (!converter) return InvalidHandle("imageConverterHandle");
    if (!conversionMode) return NullPointer("conversionMode");
    *conversionMode = converter->GetConversionMode();
    return 0;
  });
}

pxcore_RETURN_CODE pxcore_ImageConverter_SetConversionMode(
    pxcore_IMAGE_CONVERTER_HANDLE imageConverterHandle, int32_t conversionMode) {
  return GuardedCall([=]() -> int32_t {
    auto converter = Registry().GetImageConverter(imageConverterHandle);
    if (!converter) return InvalidHandle("imageConverterHandle");
    converter->SetConversionMode(conversionMode);
    return 0;
  });
}

pxcore_RETURN_CODE pxcore_ImageConverter_GetSupportedOutputPixelFormats(
    pxcore_IMAGE_CONVERTER_HANDLE imageConverterHandle, int32_t inputPixelFormat,
    int32_t* outputPixelFormats, uint64_t* outputPixelFormatsSize) {
  return GuardedCall([=]() -> int32_t {
    auto converter = Registry().GetImageConverter(imageConverterHandle);
    if (!converter) return InvalidHandle("imageConverterHandle");
    if (!outputPixelFormatsSize) return NullPointer("outputPixelFormatsSize");
    const auto list = converter->GetSupportedOutputPixelFormats(inputPixelFormat);
    if (!outputPixelFormats) {
      *outputPixelFormatsSize = list.size();
      return 0;
    }
    if (*outputPixelFormatsSize < list.size())
      return StoreLastError(4, "*outputPixelFormats is too small!");
    std::copy(list.begin(), list.end(), outputPixelFormats);
    *outputPixelFormatsSize = list.size();
    return 0;
  });
}

pxcore_RETURN_CODE pxcore_ImageConverter_PreAllocateConversion(
    pxcore_IMAGE_CONVERTER_HANDLE imageConverterHandle, int32_t inputPixelFormat,
    int32_t outputPixelFormat, uint64_t width, uint64_t height, uint64_t bufferCount) {
  return GuardedCall([=]() -> int32_t {
    auto converter = Registry().GetImageConverter(imageConverterHandle);
    if (!converter) return InvalidHandle("imageConverterHandle");
    converter->PreAllocateConversion(inputPixelFormat, outputPixelFormat, {width, height},
                                     bufferCount);
    return 0;
  });
}
