// AVX2 body of the 9-3-3-1 interpolation: the SSE2 chain of averages sixteen
// steps at a time, so its results equal the SSE2 body's exactly.
#include <immintrin.h>

#include "core/kernels_simd.h"

namespace pixkern::avx2 {
namespace {

__m256i Load(const u16* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// (x + y) >> 1, the rounding-down twin of _mm256_avg_epu16.
__m256i FloorAvg(__m256i x, __m256i y) {
  return _mm256_sub_epi16(_mm256_avg_epu16(x, y), _mm256_and_si256(_mm256_xor_si256(x, y), _mm256_set1_epi16(1)));
}

__m256i Quarter(__m256i near, __m256i far) { return FloorAvg(_mm256_avg_epu16(near, far), near); }

// Left/right values of 16 steps as 32 interleaved outputs; the unpacks work
// within 128-bit halves, so the halves are put back in order.
void StorePairs(u16* out, __m256i left, __m256i right) {
  const __m256i low = _mm256_unpacklo_epi16(left, right), high = _mm256_unpackhi_epi16(left, right);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(low, high, 0x20));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16), _mm256_permute2x128_si256(low, high, 0x31));
}

}  // namespace

unsigned Interpolate9331(const u16* a, const u16* b, const u16* c, u16* out1, u16* out2, unsigned count) {
  const unsigned blocks = (count / 2) / 16;
  for (unsigned n = 0; n < blocks; ++n) {
    const unsigned k = 16 * n;
    const u16 *A = a + k, *B = b + k, *C = c + k;
    const __m256i b1 = Load(B + 1), a1 = Load(A + 1), c1 = Load(C + 1);
    const __m256i bl = Quarter(b1, Load(B)), br = Quarter(b1, Load(B + 2));
    const __m256i al = Quarter(a1, Load(A)), ar = Quarter(a1, Load(A + 2));
    const __m256i cl = Quarter(c1, Load(C)), cr = Quarter(c1, Load(C + 2));
    StorePairs(out1 + 2 * k, Quarter(bl, al), Quarter(br, ar));
    StorePairs(out2 + 2 * k, Quarter(bl, cl), Quarter(br, cr));
  }
  return blocks * 32;
}

}  // namespace pixkern::avx2
