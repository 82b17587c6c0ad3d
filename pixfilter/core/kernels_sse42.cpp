// SSE4.2 body of the 5x5 filter: the 32-bit products in one instruction.
#include <smmintrin.h>

#include "core/kernels_simd.h"

namespace pixkern::sse42 {
namespace {

#include "core/filter5x5_blocks.h"

struct MulSse41 {
  static __m128i lo(__m128i a, __m128i b) { return _mm_mullo_epi32(a, b); }
};

}  // namespace

unsigned Filter5x5Symmetric(const u16* (&rows)[5], i16* dst, unsigned count, const int (&k)[5][5], int shift) {
  return Filter5x5Blocks<MulSse41>(rows, dst, count, k, shift);
}

}  // namespace pixkern::sse42
