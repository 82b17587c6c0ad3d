#pragma once
// 128-bit float lanes: what the SSE2, SSE4.2 and SSE tags share. In an
// unnamed namespace, so each instruction set's source keeps its own copy.
#include <emmintrin.h>

#include "floatshading/expr.h"

namespace simd_et {
namespace {

struct Sse128Ops {
  static constexpr int kLanes = 4;
  // Float images unaligned; an aligned int image (raw) feeds the conversion
  // directly.
  template <int A>
  static __m128 LoadF(const float* p) {
    return _mm_loadu_ps(p);
  }
  template <int A>
  static __m128i LoadI(const int* p) {
    if constexpr (A == 1) return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  static __m128 Set1(float v) { return _mm_set1_ps(v); }
  static __m128 Apply(Mul32f, __m128 a, __m128 b) { return _mm_mul_ps(a, b); }
  static __m128 Apply(Add32f, __m128 a, __m128 b) { return _mm_add_ps(a, b); }
  // A NaN difference gives the second operand of the maximum: 0.
  static __m128 Apply(Subs32f, __m128 a, __m128 b) { return _mm_max_ps(_mm_sub_ps(a, b), _mm_setzero_ps()); }
  // a < b ? a : b: a NaN on either side gives b.
  static __m128 Apply(Min32f, __m128 a, __m128 b) { return _mm_min_ps(a, b); }
  static __m128 Apply(Max32f, __m128 a, __m128 b) { return _mm_max_ps(a, b); }
  static __m128 Apply(Div32f, __m128 a, __m128 b) { return _mm_div_ps(a, b); }
  static __m128 ToFloat(__m128i v) { return _mm_cvtepi32_ps(v); }
  static __m128i ToInt(__m128 v) { return _mm_cvtps_epi32(v); }
  static void StoreF(float* p, __m128 v) { _mm_storeu_ps(p, v); }
  static float ReduceLanes(__m128 v) {
    alignas(16) float l[4];
    _mm_store_ps(l, v);
    return (l[0] + l[2]) + (l[1] + l[3]);
  }
};

}  // namespace
}  // namespace simd_et
