// The image library tavren_pxcore as the driver uses it: owning image and
// hot-pixel corrector objects whose failures throw the pxcore exceptions.
#pragma once

#include <pxcore/pxcore.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace pxcore {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const char* message) : std::runtime_error(message) {}
  Exception(const Exception&) = default;
  ~Exception() override;
};

#define PXCORE_EXCEPTION(Name)                                \
  class Name : public Exception {                             \
   public:                                                    \
    explicit Name(const char* message) : Exception(message) {} \
    Name(const Name&) = default;                              \
    ~Name() override = default;                               \
  };
PXCORE_EXCEPTION(IOException)
PXCORE_EXCEPTION(BufferTooSmallException)
PXCORE_EXCEPTION(InvalidArgumentException)
PXCORE_EXCEPTION(OutOfRangeException)
PXCORE_EXCEPTION(ImageFormatNotSupportedException)
PXCORE_EXCEPTION(ImageFormatInterpretationException)
#undef PXCORE_EXCEPTION

// The name a message gives the library's return code; empty for codes
// without one (8 included).
const char* ReturnCodeName(int32_t code);

// Throws the exception of the calling thread's last error after a failed call.
[[noreturn]] void ThrowLastError();

// Movable owner of one image handle; 0 holds nothing.
class Image {
 public:
  // An image of format 0 and size 0 by 0.
  Image();
  // An image over the caller's memory, which must outlive it.
  Image(int32_t pixelFormat, void* buffer, size_t bufferSize, size_t width, size_t height);
  explicit Image(pxcore_IMAGE_HANDLE handle) noexcept : handle_(handle) {}
  Image(Image&& other) noexcept;
  Image& operator=(Image&& other) noexcept;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  ~Image();

  Image ConvertTo(int32_t pixelFormat, int32_t conversionMode) const;
  size_t Width() const;
  size_t Height() const;
  int32_t PixelFormat() const;
  uint8_t* Data() const;
  size_t ByteCount() const;
  pxcore_IMAGE_HANDLE Handle() const noexcept { return handle_; }

 private:
  pxcore_IMAGE_HANDLE handle_ = 0;
};

class AdaptiveHotpixelCorrector {
 public:
  AdaptiveHotpixelCorrector();
  AdaptiveHotpixelCorrector(const AdaptiveHotpixelCorrector&) = delete;
  AdaptiveHotpixelCorrector& operator=(const AdaptiveHotpixelCorrector&) = delete;
  ~AdaptiveHotpixelCorrector();

  void SetSensitivity(int32_t level);
  int32_t Sensitivity() const;
  void SetGainFactorPercent(int32_t percent);
  std::vector<pxcore_HOTPIXEL> Detect(const Image& image);
  // An empty list gives an image holding 0: the library writes no handle then.
  Image Correct(const Image& image, const std::vector<pxcore_HOTPIXEL>& hotpixels);

 private:
  pxcore_ADAPTIVE_HOTPIXEL_CORRECTOR_HANDLE handle_ = 0;
};

size_t CalculateStorageSizeOfPixels(int32_t pixelFormat, size_t pixelCount);

}  // namespace pxcore
