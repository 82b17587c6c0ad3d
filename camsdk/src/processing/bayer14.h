#pragma once
// A 14-bit Bayer frame to 8-bit colour pixels: each output pixel from its
// site and its eight neighbours (the region needs one sample of margin on
// every side), rows shared among a few workers.

#include <cstdint>

namespace pixroutines {

// Colour of a site: 0 red, 1 green on a red row, 2 green on a blue row, 3 blue;
// patterns 0 RGGB, 1 GRBG, 2 GBRG, 3 BGGR.
int GetBayerColor(int32_t pattern, int32_t x, int32_t y);

// Converts `rows` x `columns` samples of `source` (sourceWidth samples a row)
// from (firstColumn, firstRow) into the first three bytes of pixels `pixelStep`
// bytes apart, rows `rowStride` bytes apart; byte order 1 writes blue, green,
// red, any other red, green, blue. Returns 0.
int ConvertBayer14ToRgb8(uint8_t* destination, int32_t columns, int32_t rows, int32_t pixelStep, int32_t rowStride,
                         int32_t byteOrder, const uint16_t* source, int32_t sourceWidth, int32_t firstColumn,
                         int32_t firstRow, int32_t pattern);

}  // namespace pixroutines
