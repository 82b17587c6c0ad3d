// The 256-bit colour kernels with fused multiply-add. Built with -mavx2 -mfma; reached
// only when the processor and the dispatcher allow AVX2.
#include <immintrin.h>

#include "processing/simd/color_words32.h"

namespace img::processing::simd {
namespace {
using color::Order;

// The 256-bit registers of the shared kernel: fused products, in the kernel's order.
struct V256 {
  using I = __m256i;
  static constexpr int32_t kLanes = 8;
  struct Row3 {
    __m256 m0, m1, m2;
    explicit Row3(const float* r)
        : m0(_mm256_set1_ps(r[0])), m1(_mm256_set1_ps(r[1])), m2(_mm256_set1_ps(r[2])) {}
  };
  static __m256 Set1(float v) { return _mm256_set1_ps(v); }
  static I Set1(int32_t v) { return _mm256_set1_epi32(v); }
  static I Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void Store(uint8_t* p, I v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static I And(I a, I b) { return _mm256_and_si256(a, b); }
  static I Or(I a, I b) { return _mm256_or_si256(a, b); }
  template <int n> static I Srl(I a) { return _mm256_srli_epi32(a, n); }
  template <int n> static I Sll(I a) { return _mm256_slli_epi32(a, n); }
  static __m256 ToFloat(I a) { return _mm256_cvtepi32_ps(a); }
  template <Order order>
  static I Output(const Row3& r, __m256 x0, __m256 x1, __m256 x2, __m256 max) {
    __m256 s;
    if constexpr (order == Order::Fma2_1_0)
      s = _mm256_fmadd_ps(r.m2, x2, _mm256_fmadd_ps(r.m1, x1, _mm256_mul_ps(r.m0, x0)));
    else
      s = _mm256_fmadd_ps(r.m0, x0, _mm256_fmadd_ps(r.m2, x2, _mm256_mul_ps(r.m1, x1)));
    s = _mm256_min_ps(_mm256_max_ps(s, _mm256_setzero_ps()), max);
    return _mm256_cvtps_epi32(s);
  }
};

}  // namespace

bool CorrectColor256_RGBa8(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, const float* m) {
  return Words32<V256, Order::Fma2_1_0, false>(d, s, w, h, m);
}
bool CorrectColor256_BGRa8(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, const float* m) {
  float bm[9];
  color::ByteMatrix(m, true, bm);
  return Words32<V256, Order::Fma2_1_0, false>(d, s, w, h, bm);
}
bool CorrectColor256_RGB10p32(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, const float* m) {
  return Words32<V256, Order::Fma0_2_1, true>(d, s, w, h, m);
}

}  // namespace img::processing::simd
