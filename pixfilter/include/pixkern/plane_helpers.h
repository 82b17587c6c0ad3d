#pragma once
// Row-pair offset correction of a 16-bit Bayer image, the mosaic's four
// planes apart and together, and the per-pixel maps of a distortion model.
#include <cstddef>
#include <cstdint>

#include "pixkern/raw_data.h"

// Raises the samples of every other pair of mosaic rows (pairs at rows 0, 4,
// 8 ... with firstPairs, else at 2, 6, 10 ...) by the amount their local
// same-colour mean falls short of the rows two above and two below; radius r
// gives a window of 2r + 1 same-colour samples. Stride in bytes. Fewer than 4
// rows change nothing; an odd last row is left alone; a raised sample stops at 65535.
PIXKERN_API void Correct(std::uint16_t* image, std::size_t width, std::size_t height, std::size_t stride,
                         unsigned radius, bool firstPairs);

namespace cam {

// R G / G B mosaic to its planes (R, G1, G2, B) and back. Strides in bytes; an
// odd last column is neither read nor written, an odd last row fills R and G1 only.
PIXKERN_API void SplitRGGB(unsigned width, unsigned height, unsigned sourceStride, unsigned planeStride,
                           const std::uint16_t* source, const tRawRGGB& planes);
PIXKERN_API void CombineRGGB(unsigned width, unsigned height, unsigned planeStride, unsigned destinationStride,
                             const tRawRGGB& planes, std::uint16_t* destination);

// Source coordinates of a fifth-order polynomial model over the basis 1, u, v,
// u^2, v^2, u^2 v, u v^2, u^3, v^3, sqrt(u^2 + v^2), with (u, v) the offset from
// the centre over half the height; the constant terms are ignored. False,
// nothing written, for any other order.
PIXKERN_API bool GenerateXYMaps(int order, const double* coefficientsX, const double* coefficientsY, unsigned width,
                                unsigned height, float* mapX, float* mapY, unsigned reserved);

}  // namespace cam
