// The SSE4.2 expression kernels: SSE4.1 compare-and-blend minimum and the
// unsigned-saturating pack.
#include <smmintrin.h>

#include "floatshading/sse128_ops.h"

namespace simd_et {

template <>
struct IsaOps<SSE42> : Sse128Ops {
  using Sse128Ops::Apply;
  // b where b <= a, else a: a NaN on either side gives a.
  static __m128 Apply(Min32f, __m128 a, __m128 b) { return _mm_blendv_ps(a, b, _mm_cmple_ps(b, a)); }
  static __m128i Narrow(__m128i low, __m128i high) { return _mm_packus_epi32(low, high); }
};

}  // namespace simd_et

#include "floatshading/dispatch.h"

namespace simd_et {

SIMD_ET_DISPATCHERS(SSE42)

}  // namespace simd_et
