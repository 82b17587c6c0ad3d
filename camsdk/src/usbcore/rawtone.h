#pragma once
// The USB-core camera's packed raw frames (9, 10, 12 or 14 bits per sample
// in 16-byte blocks, lowest bits first), the expansion of its reported tone
// tables into edge and colour tables, and its YUV 4:2:2 live frames.

#include <cstdint>

namespace usbcore {

struct RawPlaneDesc {
  uint32_t width;   // samples
  uint32_t height;  // rows
  uint32_t bits;    // per sample
  uint32_t pitch;   // bytes per row; 0 for a packed plane means the standard packed pitch
  void* data;
};

// Standard packed pitch: whole 128-byte groups per row; 0 for width 0, a bit
// depth other than 9, 10, 12, 14, or a pitch beyond 32 bits.
uint32_t GetPackedRawStride(const RawPlaneDesc* plane);

// Packed to 16-bit samples, shifted by destination bits - source bits; a
// final partial block yields the samples inside the width. 1, or 0 for a
// null descriptor or data, zero sizes, differing widths or heights, another
// bit depth, or a pitch too short for a row (either side).
int UnpackRawBlocks(const RawPlaneDesc* dst, const RawPlaneDesc* src);
// 16-bit samples (masked to the bit depth) to packed blocks, every bit of a
// block written. Same refusals, and equal bit depths are required.
int PackRawBlocks(const RawPlaneDesc* dst, const RawPlaneDesc* src);

// Reported table: 256 coarse entries, then the fine table (16 entries for
// the 4096-entry edge table, 64 for the 16384-entry colour table). 0 for a
// layout type above 4 (edge) or 6 (colour), or a null pointer.
int TableToLutEdge(uint16_t* out, const uint16_t* table, uint32_t layoutType);
int TableToLut(uint16_t* out, const uint16_t* table, uint32_t layoutType);

// Y0 U Y1 V pairs to B, G, R bytes of 4-byte pixels (byte 3 not written);
// an odd last pixel is left as it is. Nothing is done for null pointers, a
// pixel size below 4 or rows shorter than the width.
void ConvertYuv422ToBgrx(uint8_t* dst, uint32_t dstRowLength, uint32_t dstPixelSize, const uint8_t* src,
                         uint32_t srcRowLength, uint32_t width, uint32_t height);

}  // namespace usbcore
