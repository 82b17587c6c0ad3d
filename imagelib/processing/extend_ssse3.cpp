// Built with -mssse3; called only after Ssse3Allowed(). Mono bytes spread into three or
// four components, 16 pixels a step.
#include <tmmintrin.h>

#include "processing/extend_kernels.h"

namespace img::processing {

uint64_t ExtendMono8To3Ssse3(const uint8_t* s, uint64_t pixels, uint8_t* d) {
  const __m128i first = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
  const __m128i second = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
  const __m128i third = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
  uint64_t i = 0;
  for (; i + 16 <= pixels; i += 16, d += 48) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_shuffle_epi8(v, first));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_shuffle_epi8(v, second));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32), _mm_shuffle_epi8(v, third));
  }
  return i;
}

uint64_t ExtendMono8To4Ssse3(const uint8_t* s, uint64_t pixels, uint8_t* d) {
  const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
  uint64_t i = 0;
  for (; i + 16 <= pixels; i += 16, d += 64) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    for (int q = 0; q < 4; ++q) {
      // Pixel 4q + j into bytes 4j to 4j + 2; the fourth byte's index has its top bit set.
      const char a = char(4 * q), b = char(4 * q + 1), c = char(4 * q + 2), e = char(4 * q + 3), z = char(0x80);
      const __m128i spread = _mm_setr_epi8(a, a, a, z, b, b, b, z, c, c, c, z, e, e, e, z);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * q), _mm_or_si128(_mm_shuffle_epi8(v, spread), alpha));
    }
  }
  return i;
}

}  // namespace img::processing
