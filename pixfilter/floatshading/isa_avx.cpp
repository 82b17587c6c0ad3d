// The AVX expression kernels: 256-bit float arithmetic, the narrowing on the
// two 128-bit halves (no AVX2 instruction), unaligned loads throughout.
#include <immintrin.h>

#include "floatshading/expr.h"

namespace simd_et {

template <>
struct IsaOps<AVX> {
  static constexpr int kLanes = 8;
  template <int A>
  static __m256 LoadF(const float* p) {
    return _mm256_loadu_ps(p);
  }
  template <int A>
  static __m256i LoadI(const int* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  static __m256 Set1(float v) { return _mm256_set1_ps(v); }
  static __m256 Apply(Mul32f, __m256 a, __m256 b) { return _mm256_mul_ps(a, b); }
  static __m256 Apply(Add32f, __m256 a, __m256 b) { return _mm256_add_ps(a, b); }
  static __m256 Apply(Subs32f, __m256 a, __m256 b) { return _mm256_max_ps(_mm256_sub_ps(a, b), _mm256_setzero_ps()); }
  static __m256 Apply(Min32f, __m256 a, __m256 b) { return _mm256_min_ps(a, b); }
  static __m256 Apply(Max32f, __m256 a, __m256 b) { return _mm256_max_ps(a, b); }
  static __m256 Apply(Div32f, __m256 a, __m256 b) { return _mm256_div_ps(a, b); }
  static __m256 ToFloat(__m256i v) { return _mm256_cvtepi32_ps(v); }
  static __m256i ToInt(__m256 v) { return _mm256_cvtps_epi32(v); }
  static __m128i Narrow(__m256i v) {
    return _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extractf128_si256(v, 1));
  }
  static void StoreF(float* p, __m256 v) { _mm256_storeu_ps(p, v); }
  static float ReduceLanes(__m256 v) {
    alignas(32) float l[8];
    _mm256_store_ps(l, v);
    float sum = 0.0f;
    for (float lane : l) sum += lane;
    return sum;
  }
};

}  // namespace simd_et

#include "floatshading/dispatch.h"

namespace simd_et {

SIMD_ET_DISPATCHERS(AVX)
SIMD_ET_MEANS(AVX)

void ComputeDarkImageAVX(const DarkImageArgs& args) { DarkImageOn<AVX>(args); }
void ComputeGainImageAVX(const GainImageArgs& args) { GainImageOn<AVX>(args); }

}  // namespace simd_et
