#pragma once
// Window copies of the USB-core camera's frames into the application's
// buffer: turned to the region controller's orientation (0 as is, 1 rows
// reversed, 2 columns reversed, 3 both, any other value as 0), channels
// swapped or reversed, samples shifted to the requested depth, and still
// exposures added (mode 1) or averaged with weight count (mode 2) into what
// the buffer holds (any other mode copies). Row lengths are in pixels (words
// for packed sources); pixel sizes in bytes for 8-bit data, samples for
// 16-bit data. Packed 10-bit words hold channel 0 in bits 20-29, 1 in 10-19
// and 2 in 0-9. Each returns 1, or 0 with nothing written for a null
// pointer, a pixel size below 3 where three channels are read or written, or
// a window outside the rows or the source height given.

#include <cstdint>

namespace usbcore {

// The row kernels the copies use from now on: the widest the processor has (and
// SENCOR_USBCORE_SIMD allows) for null or any other text, at most that of "plain", "ssse3"
// or "avx2"; for programs that compare the levels in one run.
void CapCopyLevel(const char* level);

int CopyMono16Oriented(uint16_t* dst, uint32_t dstRowLength, const uint16_t* src, uint32_t srcRowLength, uint32_t x0,
                       uint32_t y0, uint32_t width, uint32_t height, int orientation, int shift);
int CopyRgb8Oriented(uint8_t* dst, uint32_t dstRowLength, uint32_t dstPixelSize, const uint8_t* src,
                     uint32_t srcRowLength, uint32_t srcPixelSize, uint32_t x0, uint32_t y0, uint32_t width,
                     uint32_t height, int orientation, int shift, int swap);
int CopyRgb16Oriented(uint16_t* dst, uint32_t dstRowLength, uint32_t dstPixelSize, const uint16_t* src,
                      uint32_t srcRowLength, uint32_t srcPixelSize, uint32_t x0, uint32_t y0, uint32_t width,
                      uint32_t height, int orientation, int shift, int swap);
// Each byte is the high byte of its 16-bit sample.
int CopyRgb16To8Oriented(uint8_t* dst, uint32_t dstRowLength, uint32_t dstPixelSize, const uint16_t* src,
                         uint32_t srcRowLength, uint32_t srcPixelSize, uint32_t x0, uint32_t y0, uint32_t width,
                         uint32_t height, int orientation, int swap);
// Destination channel k takes source channel 2 - k.
int AccumulateRgb8Oriented(uint8_t* dst, uint32_t dstRowLength, uint32_t dstPixelSize, const uint8_t* src,
                           uint32_t srcRowLength, uint32_t srcHeight, uint32_t srcPixelSize, uint32_t x0, uint32_t y0,
                           uint32_t width, uint32_t height, int mode, uint32_t count, int orientation);
// Three samples per pixel, or one (channel 2) with the monochrome flag 1.
int AccumulatePacked10Oriented(uint16_t* dst, uint32_t dstRowLength, const uint32_t* src, uint32_t srcRowLength,
                               uint32_t srcHeight, uint32_t x0, uint32_t y0, uint32_t width, uint32_t height, int shift,
                               int mode, uint32_t count, int orientation, int monochrome);
int AccumulateRgb8(uint8_t* dst, uint32_t dstRowLength, const uint8_t* src, uint32_t srcRowLength, uint32_t x0,
                   uint32_t width, uint32_t height, int mode, uint32_t count);
// As AccumulateRgb8 into four-byte pixels whose fourth byte becomes 0.
int AccumulateRgb8ToRgbx(uint8_t* dst, uint32_t dstRowLength, const uint8_t* src, uint32_t srcRowLength, uint32_t x0,
                         uint32_t width, uint32_t height, int mode, uint32_t count);
int AccumulatePacked10(uint16_t* dst, uint32_t dstRowLength, const uint32_t* src, uint32_t srcRowLength, uint32_t x0,
                       uint32_t width, uint32_t height, int shift, int mode, uint32_t count);

}  // namespace usbcore
