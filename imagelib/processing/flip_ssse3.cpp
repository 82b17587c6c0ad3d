// Built with -mssse3; called only after Ssse3Allowed(). Intrinsics and plain loops only,
// so that nothing here is inlined into code for other processors.
#include <tmmintrin.h>

#include "processing/flip_kernels.h"

namespace img::processing {

uint64_t SwapBytes3Ssse3(const uint8_t* src, uint8_t* dst, uint64_t pixels) {
  // Byte 15 is the next pixel's first byte, stored as it is: the next step, or the plain
  // loop after the last one, writes it again in its place.
  const __m128i shuffle = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  const uint64_t bytes = pixels * 3;
  const uint64_t steps = bytes >= 16 ? (bytes - 16) / 15 + 1 : 0;
  for (uint64_t i = 0; i < steps; ++i) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 15 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 15 * i), _mm_shuffle_epi8(x, shuffle));
  }
  return steps * 5;
}

}  // namespace img::processing
