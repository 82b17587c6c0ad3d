// The 2 x 2 mono binning of byte samples with 256-bit vectors: the sums are exact 16-bit
// integers, so each value is what the plain per-pixel form gives.
#include <immintrin.h>

#include "processing/simd/binning_rows.h"

namespace img::processing::simd {

uint64_t Bin2x2Row8_Avx2(const uint8_t* top, const uint8_t* bottom, uint8_t* out, uint64_t count, unsigned shift) {
  // Each sample pair adds into one word (a multiply by one with the neighbour's sum);
  // the unsigned pack limits to 255 and interleaves the 128-bit lanes, which the last
  // permutation restores.
  const __m256i ones = _mm256_set1_epi8(1);
  const __m128i s = _mm_cvtsi32_si128(int(shift));
  const auto pairs = [&](const uint8_t* row, uint64_t x) {
    return _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 2 * x)), ones);
  };
  uint64_t x = 0;
  for (; x + 32 <= count; x += 32) {
    const __m256i low = _mm256_srl_epi16(_mm256_add_epi16(pairs(top, x), pairs(bottom, x)), s);
    const __m256i high = _mm256_srl_epi16(_mm256_add_epi16(pairs(top, x + 16), pairs(bottom, x + 16)), s);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                        _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xD8));
  }
  return x;
}

}  // namespace img::processing::simd
