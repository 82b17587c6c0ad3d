#pragma once
// Rows of the 2 x 2 mono binning of byte samples: output value x pools samples 2x and
// 2x + 1 of two rows.
#include <cstdint>

namespace img::processing::simd {

// out[x] = min((top[2x] + top[2x + 1] + bottom[2x] + bottom[2x + 1]) >> shift, 255) for
// the leading x below count, a multiple of 32; the number done is returned, the plain
// loop does the rest. Reads no sample at or past 2 x count.
uint64_t Bin2x2Row8_Avx2(const uint8_t* top, const uint8_t* bottom, uint8_t* out, uint64_t count, unsigned shift);

// The same for pixels of three byte components (RGB8, BGR8), each component pooled on
// its own: out[3x + k] from samples 6x + k and 6x + 3 + k of both rows, for the leading
// x below count, a multiple of 8. Reads no sample at or past 6 x count.
uint64_t Bin2x2Row8x3_Avx2(const uint8_t* top, const uint8_t* bottom, uint8_t* out, uint64_t count, unsigned shift);

// The same for 16-bit samples: out[x] = (top[2x] + top[2x + 1] + bottom[2x] +
// bottom[2x + 1]) >> shift, limited to `max`, for the leading x below count, a multiple
// of 16. The sums are exact 32-bit integers, whatever the samples hold.
uint64_t Bin2x2Row16_Avx2(const uint16_t* top, const uint16_t* bottom, uint16_t* out, uint64_t count, unsigned shift,
                          uint32_t max);

}  // namespace img::processing::simd
