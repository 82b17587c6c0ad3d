// The Bayer to mono 2x2 rows with 256-bit vectors. Sums are exact integers, and the
// division by 999 is an exact multiply and shift, so each pixel is what the plain
// per-pixel form gives.
#include <immintrin.h>

#include "processing/simd/mono2x2_rows.h"

namespace img::processing::simd {

namespace {

// The eight 32-bit sums divided by 999: each lane's 64-bit product, shifted.
__m256i By999(__m256i sums) {
  const __m256i m = _mm256_set1_epi64x(int64_t(kBy999Multiplier));
  const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(sums, m), kBy999Shift);
  const __m256i odd = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(sums, 32), m), kBy999Shift);
  return _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
}

// Pairs of 16-bit weights (left, right) for pmaddwd, one pair per cell.
__m256i WeightPairs(int32_t left, int32_t right) {
  return _mm256_set1_epi32(int32_t(uint32_t(uint16_t(left)) | uint32_t(uint16_t(right)) << 16));
}

}  // namespace

uint64_t Mono2x2Row8_Avx2(const Mono2x2Row& row) {
  // Sixteen pixels a step: the byte pairs (x, x + 1) of even x are adjacent words after
  // widening, those of odd x too when loaded one sample later.
  const __m256i evenTop = WeightPairs(row.even[0], row.even[1]), evenBottom = WeightPairs(row.even[2], row.even[3]);
  const __m256i oddTop = WeightPairs(row.odd[0], row.odd[1]), oddBottom = WeightPairs(row.odd[2], row.odd[3]);
  const auto widen = [](const uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  };
  uint64_t x = 0;
  for (; x + 16 <= row.count; x += 16) {
    const __m256i even = By999(_mm256_add_epi32(_mm256_madd_epi16(widen(row.top + x), evenTop),
                                                _mm256_madd_epi16(widen(row.bottom + x), evenBottom)));
    const __m256i odd = By999(_mm256_add_epi32(_mm256_madd_epi16(widen(row.top + x + 1), oddTop),
                                               _mm256_madd_epi16(widen(row.bottom + x + 1), oddBottom)));
    // Even and odd results side by side again: words 0-7 in the low lane, 8-15 in the high.
    const __m256i words = _mm256_packus_epi32(_mm256_unpacklo_epi32(even, odd), _mm256_unpackhi_epi32(even, odd));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row.out + x),
                     _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1)));
  }
  return x;
}

uint64_t Mono2x2Row16_Avx2(const Mono2x2Row& row) {
  // Eight pixels a step in 32-bit lanes, whole 16-bit samples: lanes alternate even and
  // odd cells.
  const auto alternate = [&](int k) { return _mm256_setr_epi32(row.even[k], row.odd[k], row.even[k], row.odd[k],
                                                                row.even[k], row.odd[k], row.even[k], row.odd[k]); };
  const __m256i w0 = alternate(0), w1 = alternate(1), w2 = alternate(2), w3 = alternate(3);
  const __m256i max = _mm256_set1_epi32(int32_t(row.max));
  const auto widen = [](const uint8_t* p, uint64_t x) {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * x)));
  };
  uint64_t x = 0;
  for (; x + 8 <= row.count; x += 8) {
    __m256i sums = _mm256_add_epi32(_mm256_mullo_epi32(widen(row.top, x), w0), _mm256_mullo_epi32(widen(row.top, x + 1), w1));
    sums = _mm256_add_epi32(sums, _mm256_mullo_epi32(widen(row.bottom, x), w2));
    sums = _mm256_add_epi32(sums, _mm256_mullo_epi32(widen(row.bottom, x + 1), w3));
    const __m256i v = _mm256_min_epu32(By999(sums), max);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row.out + 2 * x),
                     _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
  }
  return x;
}

}  // namespace img::processing::simd
