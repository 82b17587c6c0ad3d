#pragma once
// Rows of the Bayer to mono 2x2 luminance: output pixel x of a row is the weighted sum of
// the cell whose top-left sample is x, divided by 999. The cells of even and odd x have
// their own four weights (top-left, top-right, bottom-left, bottom-right), settled once
// per row from its parity.
#include <cstdint>

#include "processing/simd/simd_level.h"

namespace img::processing::simd {

struct Mono2x2Row {
  const uint8_t* top;      // sample 0 of rows y and y + 1
  const uint8_t* bottom;
  uint8_t* out;            // pixel 0 of output row y
  uint64_t count;          // output pixels 0 to count - 1; samples 0 to count are read
  int32_t even[4];         // the weights of even and odd cells
  int32_t odd[4];
  uint32_t max;            // the output's largest value
};

// x / 999 for every x below 2^26 (999 x 65535 is the largest 2x2 sum).
constexpr uint64_t kBy999Multiplier = 34394133;
constexpr unsigned kBy999Shift = 35;
constexpr uint32_t DivideBy999(uint32_t x) { return uint32_t((x * kBy999Multiplier) >> kBy999Shift); }

// The 256-bit kernels: the leading pixels of the row, a multiple of 16 (bytes) or 8
// (words); the number done is returned, the plain loop does the rest.
uint64_t Mono2x2Row8_Avx2(const Mono2x2Row& row);
uint64_t Mono2x2Row16_Avx2(const Mono2x2Row& row);

}  // namespace img::processing::simd
