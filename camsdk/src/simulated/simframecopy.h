#pragma once
// Copies of simulator frames into the application's buffers. Source pixels
// are 3 samples (colour) or 1 sample (mono) of 8 or 16 bits, rows without
// padding; the destination pixel size is given where it varies (a fourth
// destination byte is never written). The orientation picks the source pixel
// of destination row r, column c: 1 flips the rows, 2 mirrors the columns,
// 3 does both, any other value copies straight. 16-bit samples are shifted
// left by `shift` and cut to 16 bits (a shift of 16 or more gives 0).

#include <cstdint>

namespace simcopy {

void CopyImageMono16(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, int32_t orientation,
                     int32_t shift);
void CopyImageColor8(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, int32_t dstPixelBytes,
                     int32_t orientation);
void CopyImageColor16(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, int32_t orientation,
                      int32_t shift);
void CopyImageMono8ToColor(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, int32_t dstPixelBytes,
                           int32_t orientation);
void CopyImageMono16ToColor(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, int32_t orientation,
                            int32_t shift);

}  // namespace simcopy
