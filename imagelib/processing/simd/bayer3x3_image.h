#pragma once
// A whole Bayer image by the 3x3 rule of the fast path: the interior rows by the shared
// row kernels of a level, the outermost rows and columns from the neighbours that exist.
#include <cstdint>

#include "core/pixel_format.h"
#include "processing/simd/bayer3x3_rows.h"

namespace img::processing::simd {

struct Bayer3x3Target {
  RowKind kind;   // Bytes3, Bytes4, P32 or Mono8
  bool bgrOrder;  // blue first (BGR8, BGRa8)
};

// input: width x height samples of the pattern (1 or 2 bytes each, rows without gaps);
// output: width x height pixels of the target. Width and height even and at least 2.
void Demosaic3x3Image(SimdLevel level, PixelFormatClass pattern, const uint8_t* input,
                      uint8_t* output, uint64_t width, uint64_t height, Bayer3x3Target target);

}  // namespace img::processing::simd
