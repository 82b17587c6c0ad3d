#include "vision/pxcore.h"

#include <sstream>
#include <string>
#include <utility>

namespace pxcore {

Exception::~Exception() = default;

const char* ReturnCodeName(int32_t code) {
  static const char* const names[] = {"pxcore_RETURN_CODE_SUCCESS",          "pxcore_RETURN_CODE_ERROR",
                                      "pxcore_RETURN_CODE_INVALID_HANDLE",   "pxcore_RETURN_CODE_IO_ERROR",
                                      "pxcore_RETURN_CODE_BUFFER_TOO_SMALL", "pxcore_RETURN_CODE_INVALID_ARGUMENT",
                                      "pxcore_RETURN_CODE_OUT_OF_RANGE",
                                      "pxcore_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED"};
  return code >= 0 && code <= 7 ? names[code] : "";
}

void ThrowLastError() {
  int32_t code = 0;
  uint64_t length = 0;
  if (pxcore_Library_GetLastError(&code, nullptr, &length) != 0) throw Exception("Could not query the last error!");
  std::string text(length, '\0');
  if (pxcore_Library_GetLastError(&code, text.data(), &length) != 0)
    throw Exception("Could not query the last error!");
  std::ostringstream message;
  message << "[Error-Code: " << code << " (" << ReturnCodeName(code)
          << ") | Error-Description: " << text.c_str() << "]";
  const std::string m = message.str();
  switch (code) {
    case 3: throw IOException(m.c_str());
    case 4: throw BufferTooSmallException(m.c_str());
    case 5: throw InvalidArgumentException(m.c_str());
    case 6: throw OutOfRangeException(m.c_str());
    case 7: throw ImageFormatNotSupportedException(m.c_str());
    case 8: throw ImageFormatInterpretationException(m.c_str());
    default: throw Exception(m.c_str());
  }
}

namespace {

// One export call; any nonzero result, negative too, is a failure.
template <typename Call>
void CallPxCoreFunction(const Call& call) {
  if (call() != 0) ThrowLastError();
}

}  // namespace

Image::Image() {
  CallPxCoreFunction([&] { return pxcore_Image_Construct(0, 0, 0, &handle_); });
}

Image::Image(int32_t pixelFormat, void* buffer, size_t bufferSize, size_t width, size_t height) {
  CallPxCoreFunction(
      [&] { return pxcore_Image_ConstructFromBuffer(pixelFormat, buffer, bufferSize, width, height, &handle_); });
}

Image::Image(Image&& other) noexcept : handle_(std::exchange(other.handle_, 0)) {}

Image& Image::operator=(Image&& other) noexcept {
  if (this != &other) {
    if (handle_ != 0) pxcore_Image_Destruct(handle_);
    handle_ = std::exchange(other.handle_, 0);
  }
  return *this;
}

Image::~Image() {
  if (handle_ != 0) pxcore_Image_Destruct(handle_);
}

Image Image::ConvertTo(int32_t pixelFormat, int32_t conversionMode) const {
  pxcore_IMAGE_HANDLE converted = 0;
  CallPxCoreFunction([&] { return pxcore_Image_ConvertTo(handle_, pixelFormat, conversionMode, &converted); });
  return Image(converted);
}

size_t Image::Width() const {
  uint64_t width = 0;
  CallPxCoreFunction([&] { return pxcore_Image_GetWidth(handle_, &width); });
  return width;
}

size_t Image::Height() const {
  uint64_t height = 0;
  CallPxCoreFunction([&] { return pxcore_Image_GetHeight(handle_, &height); });
  return height;
}

int32_t Image::PixelFormat() const {
  int32_t format = 0;
  CallPxCoreFunction([&] { return pxcore_Image_GetPixelFormat(handle_, &format); });
  return format;
}

uint8_t* Image::Data() const {
  void* data = nullptr;
  CallPxCoreFunction([&] { return pxcore_Image_GetData(handle_, &data); });
  return static_cast<uint8_t*>(data);
}

size_t Image::ByteCount() const {
  uint64_t count = 0;
  CallPxCoreFunction([&] { return pxcore_Image_GetByteCount(handle_, &count); });
  return count;
}

AdaptiveHotpixelCorrector::AdaptiveHotpixelCorrector() {
  CallPxCoreFunction([&] { return pxcore_AdaptiveHotpixelCorrector_Construct(&handle_); });
}

AdaptiveHotpixelCorrector::~AdaptiveHotpixelCorrector() {
  if (handle_ != 0) pxcore_AdaptiveHotpixelCorrector_Destruct(handle_);
}

void AdaptiveHotpixelCorrector::SetSensitivity(int32_t level) {
  CallPxCoreFunction([&] { return pxcore_AdaptiveHotpixelCorrector_SetSensitivity(handle_, level); });
}

int32_t AdaptiveHotpixelCorrector::Sensitivity() const {
  int32_t level = 0;
  CallPxCoreFunction([&] { return pxcore_AdaptiveHotpixelCorrector_GetSensitivity(handle_, &level); });
  return level;
}

void AdaptiveHotpixelCorrector::SetGainFactorPercent(int32_t percent) {
  CallPxCoreFunction([&] { return pxcore_AdaptiveHotpixelCorrector_SetGainFactorPercent(handle_, percent); });
}

std::vector<pxcore_HOTPIXEL> AdaptiveHotpixelCorrector::Detect(const Image& image) {
  CallPxCoreFunction([&] { return pxcore_AdaptiveHotpixelCorrector_Detect(handle_, image.Handle()); });
  uint64_t count = 0;
  CallPxCoreFunction([&] { return pxcore_AdaptiveHotpixelCorrector_GetHotpixels(handle_, nullptr, &count); });
  std::vector<pxcore_HOTPIXEL> hotpixels(count, pxcore_HOTPIXEL{});
  CallPxCoreFunction([&] { return pxcore_AdaptiveHotpixelCorrector_GetHotpixels(handle_, hotpixels.data(), &count); });
  return hotpixels;
}

Image AdaptiveHotpixelCorrector::Correct(const Image& image, const std::vector<pxcore_HOTPIXEL>& hotpixels) {
  pxcore_IMAGE_HANDLE corrected = 0;
  CallPxCoreFunction([&] {
    return pxcore_AdaptiveHotpixelCorrector_Correct(handle_, image.Handle(), hotpixels.data(), hotpixels.size(),
                                                    &corrected);
  });
  return Image(corrected);
}

size_t CalculateStorageSizeOfPixels(int32_t pixelFormat, size_t pixelCount) {
  uint64_t size = 0;
  CallPxCoreFunction([&] { return pxcore_PixelFormat_CalculateStorageSizeOfPixels(pixelFormat, pixelCount, &size); });
  return size;
}

}  // namespace pxcore
