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

uint64_t Bin2x2Row8x3_Avx2(const uint8_t* top, const uint8_t* bottom, uint8_t* out, uint64_t count, unsigned shift) {
  // Eight pixels a step from 48 bytes of each row. Each 128-bit lane takes the 12 bytes of
  // two output pixels (four input pixels) and sets the samples to pool side by side, so
  // that one multiply by one adds each pair into a word: lanes of `first` hold output
  // pixels 0-1 and 4-5, those of `second` 2-3 and 6-7, so that the unsigned pack (which
  // also limits to 255, serving the saturating sum) leaves pixels 0-3 in the low lane and
  // 4-7 in the high one, each lane's twelve bytes then closed up by one shuffle and one
  // permutation. Every load lies inside the step's 48 bytes: the last lane's twelve bytes
  // are the top of a load 4 bytes earlier.
  const auto pairs = [](int base) {
    const auto at = [base](int i) { return char(i < 0 ? -1 : base + i); };
    return _mm_setr_epi8(at(0), at(3), at(1), at(4), at(2), at(5), at(6), at(9), at(7), at(10), at(8), at(11),
                         at(-1), at(-1), at(-1), at(-1));
  };
  const __m256i firstOrder = _mm256_broadcastsi128_si256(pairs(0));
  const __m256i secondOrder = _mm256_setr_m128i(pairs(0), pairs(4));
  const __m256i ones = _mm256_set1_epi8(1);
  const __m256i close = _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, -1, -1, -1, -1));
  const __m256i gather = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  const __m128i s = _mm_cvtsi32_si128(int(shift));
  const auto lanes = [](const uint8_t* p, int low, int high) {
    return _mm256_setr_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + low)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + high)));
  };
  const auto sums = [&](const uint8_t* row, int low, int high, __m256i order) {
    return _mm256_maddubs_epi16(_mm256_shuffle_epi8(lanes(row, low, high), order), ones);
  };
  uint64_t x = 0;
  for (; x + 8 <= count; x += 8) {
    const uint8_t* t = top + 6 * x;
    const uint8_t* b = bottom + 6 * x;
    const __m256i first = _mm256_srl_epi16(_mm256_add_epi16(sums(t, 0, 24, firstOrder), sums(b, 0, 24, firstOrder)), s);
    const __m256i second =
        _mm256_srl_epi16(_mm256_add_epi16(sums(t, 12, 32, secondOrder), sums(b, 12, 32, secondOrder)), s);
    const __m256i bytes =
        _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(_mm256_packus_epi16(first, second), close), gather);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x), _mm256_castsi256_si128(bytes));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 3 * x + 16), _mm256_extracti128_si256(bytes, 1));
  }
  return x;
}

uint64_t Bin2x2Row16_Avx2(const uint16_t* top, const uint16_t* bottom, uint16_t* out, uint64_t count, unsigned shift,
                          uint32_t max) {
  // Each 32-bit lane holds one sample pair: its low and high words added as 32-bit
  // integers. The unsigned pack of the limited sums interleaves the 128-bit lanes, which
  // the last permutation restores.
  const __m256i low = _mm256_set1_epi32(0xFFFF);
  const __m256i limit = _mm256_set1_epi32(int(max));
  const __m128i s = _mm_cvtsi32_si128(int(shift));
  const auto pairs = [&](const uint16_t* row, uint64_t x) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 2 * x));
    return _mm256_add_epi32(_mm256_and_si256(v, low), _mm256_srli_epi32(v, 16));
  };
  const auto value = [&](uint64_t x) {
    return _mm256_min_epu32(_mm256_srl_epi32(_mm256_add_epi32(pairs(top, x), pairs(bottom, x)), s), limit);
  };
  uint64_t x = 0;
  for (; x + 16 <= count; x += 16)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                        _mm256_permute4x64_epi64(_mm256_packus_epi32(value(x), value(x + 8)), 0xD8));
  return x;
}

}  // namespace img::processing::simd
