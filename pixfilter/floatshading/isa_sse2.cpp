// The SSE2 expression kernels, and the SSE tag of the means and float images.
#include <emmintrin.h>

#include "floatshading/sse128_ops.h"

namespace simd_et {

template <>
struct IsaOps<SSE2> : Sse128Ops {
  // The low 16 bits of each lane, each lane on its own: sign-extended from
  // bit 15 so that the signed pack keeps them exactly.
  static __m128i Narrow(__m128i low, __m128i high) {
    low = _mm_srai_epi32(_mm_slli_epi32(low, 16), 16);
    high = _mm_srai_epi32(_mm_slli_epi32(high, 16), 16);
    return _mm_packs_epi32(low, high);
  }
};

template <>
struct IsaOps<SSE> : Sse128Ops {
  // The means and float images read aligned float images aligned too.
  template <int A>
  static __m128 LoadF(const float* p) {
    if constexpr (A == 1) return _mm_load_ps(p);
    return _mm_loadu_ps(p);
  }
};

}  // namespace simd_et

#include "floatshading/dispatch.h"

namespace simd_et {

SIMD_ET_DISPATCHERS(SSE2)
SIMD_ET_MEANS(SSE)

void ComputeDarkImageSSE(const DarkImageArgs& args) { DarkImageOn<SSE>(args); }
void ComputeGainImageSSE(const GainImageArgs& args) { GainImageOn<SSE>(args); }

}  // namespace simd_et
