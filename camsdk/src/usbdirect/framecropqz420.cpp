// The 3-to-4-byte crop of the USB-direct cameras' live and recording copies.
#include "usbdirect/framecropqz420.h"

#include <cstring>

void QZ420CropToBgrx(uint8_t* work, const uint8_t* frame, uint32_t frameWidth, uint32_t left, uint32_t top,
                     uint32_t width, uint32_t height) {
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* src = frame + (std::size_t(top) + y) * frameWidth * 3 + std::size_t(left) * 3;
    uint8_t* dst = work + std::size_t(y) * width * 4;
    for (uint32_t x = 0; x < width; ++x, src += 3, dst += 4) {
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
    }
  }
}
