#pragma once
// Block combination: a rectangular block of a source image is copied,
// converted, added, subtracted or averaged into a position of a destination
// image, for placing transfer pieces and accumulating still exposures.
// Common arguments: destination, its row stride in pixels, destination x and
// y, source, its row stride in pixels, source x and y, block width and height,
// operation code, then the routine's parameters. Operation codes: 1 copy,
// 2 copy doubled into 2 x 2 blocks, 3 saturating add, 4 saturating subtract,
// 5 (and 6 for 48-bit results) mean, 7 running mean with weight n, 8 running
// mean after a left shift, 9 gain n. Each returns 1, or 0 with nothing written
// for a code it does not handle, a weight below 1 where it divides, a shift
// out of range, a null pointer, a negative value or a block outside a stride.

#include <cstddef>
#include <cstdint>

namespace pixroutines {

// Mono 16 (low 12 bits used) to mono 16; codes 1, 3, 8.
int CombineBlockMono16(void* dst, int32_t dstStride, int32_t dstX, int32_t dstY, const void* src, int32_t srcStride,
                       int32_t srcX, int32_t srcY, int32_t width, int32_t height, int32_t code, int32_t shift,
                       int32_t n);
// Mono 16 to RGB 48 with the same value in each channel; codes 1, 3-9.
int CombineBlockMono10ToRGB48(void* dst, int32_t dstStride, int32_t dstX, int32_t dstY, const void* src,
                              int32_t srcStride, int32_t srcX, int32_t srcY, int32_t width, int32_t height,
                              int32_t code, int32_t shift, int32_t n);
// BGR 24 to BGR 24; codes 1, 3, 4, 5, 7.
int CombineBlockBGR24(void* dst, int32_t dstStride, int32_t dstX, int32_t dstY, const void* src, int32_t srcStride,
                      int32_t srcX, int32_t srcY, int32_t width, int32_t height, int32_t code, int32_t n);
// BGR 32 to BGR 24 rows aligned to 4 bytes (dstWidth is the destination
// width in pixels); codes 1, 3, 4, 5, 7, 9.
int CombineBlockBGR32ToBGR24(void* dst, int32_t dstWidth, int32_t dstX, int32_t dstY, const void* src,
                             int32_t srcStride, int32_t srcX, int32_t srcY, int32_t width, int32_t height,
                             int32_t code, int32_t n);
// BGR 32 to BGR 32; codes 1, 2, 3, 4, 5, 7.
int CombineBlockBGR32(void* dst, int32_t dstStride, int32_t dstX, int32_t dstY, const void* src, int32_t srcStride,
                      int32_t srcX, int32_t srcY, int32_t width, int32_t height, int32_t code, int32_t n);
// RGB 48 to RGB 48 with a signed shift (right when negative); codes 1, 3, 8.
int CombineBlockRGB48(void* dst, int32_t dstStride, int32_t dstX, int32_t dstY, const void* src, int32_t srcStride,
                      int32_t srcX, int32_t srcY, int32_t width, int32_t height, int32_t code, int32_t shift,
                      int32_t n);
// Packed 30 (bits 0-9, 10-19, 20-29 to channels 0, 1, 2) to RGB 48; codes 1, 3-9.
int CombineBlock32ToRGB48(void* dst, int32_t dstStride, int32_t dstX, int32_t dstY, const void* src,
                          int32_t srcStride, int32_t srcX, int32_t srcY, int32_t width, int32_t height, int32_t code,
                          int32_t shift, int32_t n);
// Bytes (widths and x in bytes); codes 1, 3, 7.
int CombineBlock8(void* dst, int32_t dstStride, int32_t dstX, int32_t dstY, const void* src, int32_t srcStride,
                  int32_t srcX, int32_t srcY, int32_t width, int32_t height, int32_t code, int32_t n);

// rows rows of rowBytes bytes, row r from src + r * srcPitch to dst + r * dstPitch (either
// pitch may be negative); as memmove row by row where the two overlap. Large blocks go past
// the caches as memcpy's own do.
void CopyRowBytes(void* dst, std::ptrdiff_t dstPitch, const void* src, std::ptrdiff_t srcPitch, size_t rowBytes,
                  size_t rows);

// A contiguous source block (width pixels per row) placed at (dstX, dstY):
// 32-bit pixels unchanged, or the low 12 bits of each 32-bit word as a
// 16-bit sample.
int CopyBlock32(void* dst, int32_t dstX, int32_t dstY, int32_t dstStride, const void* src, int32_t width,
                int32_t height);
int CopyBlockRaw12(void* dst, int32_t dstX, int32_t dstY, int32_t dstStride, const void* src, int32_t width,
                   int32_t height);

}  // namespace pixroutines
