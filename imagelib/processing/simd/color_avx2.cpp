// The 256-bit colour kernels with fused multiply-add. Built with -mavx2 -mfma; reached
// only when the processor and the dispatcher allow AVX2.
#include <immintrin.h>

#include "processing/simd/color_kernels.h"

namespace img::processing::simd {
namespace {
using color::Order;

struct Row3 {
  __m256 m0, m1, m2;
  explicit Row3(const float* r)
      : m0(_mm256_set1_ps(r[0])), m1(_mm256_set1_ps(r[1])), m2(_mm256_set1_ps(r[2])) {}
};

template <Order order>
__m256i Output(const Row3& r, __m256 x0, __m256 x1, __m256 x2, __m256 max) {
  __m256 s;
  if constexpr (order == Order::Fma2_1_0)
    s = _mm256_fmadd_ps(r.m2, x2, _mm256_fmadd_ps(r.m1, x1, _mm256_mul_ps(r.m0, x0)));
  else
    s = _mm256_fmadd_ps(r.m0, x0, _mm256_fmadd_ps(r.m2, x2, _mm256_mul_ps(r.m1, x1)));
  s = _mm256_min_ps(_mm256_max_ps(s, _mm256_setzero_ps()), max);
  return _mm256_cvtps_epi32(s);
}

// Four-byte pixels, 8 a step: RGBa8/BGRa8 (8-bit samples, the fourth byte kept) and
// RGB10p32 (10-bit fields, bits 30 and 31 cleared).
template <bool packed>
bool Words32(uint8_t* dst, const uint8_t* src, int32_t w, int32_t h, const float* m) {
  constexpr Order order = packed ? Order::Fma0_2_1 : Order::Fma2_1_0;
  constexpr int shift = packed ? 10 : 8;
  const Row3 r0(m), r1(m + 3), r2(m + 6);
  const __m256 max = _mm256_set1_ps(packed ? 1023.0f : 255.0f);
  const __m256i field = _mm256_set1_epi32(packed ? 1023 : 255);
  const __m256i keep = _mm256_set1_epi32(packed ? 0 : int32_t(0xFF000000u));
  const int64_t rowBytes = 4 * int64_t(w);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = src + y * rowBytes;
    uint8_t* d = dst + y * rowBytes;
    int32_t x = 0;
    for (; x + 8 <= w; x += 8) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * x));
      const __m256 x0 = _mm256_cvtepi32_ps(_mm256_and_si256(v, field));
      const __m256 x1 = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, shift), field));
      const __m256 x2 = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, 2 * shift), field));
      __m256i out = _mm256_and_si256(v, keep);
      out = _mm256_or_si256(out, Output<order>(r0, x0, x1, x2, max));
      out = _mm256_or_si256(out, _mm256_slli_epi32(Output<order>(r1, x0, x1, x2, max), shift));
      out = _mm256_or_si256(out, _mm256_slli_epi32(Output<order>(r2, x0, x1, x2, max), 2 * shift));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * x), out);
    }
    for (; x < w; ++x) {
      if constexpr (packed)
        color::Pixel10p32<order>(d + 4 * x, s + 4 * x, m);
      else
        color::Pixel8a<order>(d + 4 * x, s + 4 * x, m);
    }
  }
  return true;
}
}  // namespace

bool CorrectColor256_RGBa8(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, const float* m) {
  return Words32<false>(d, s, w, h, m);
}
bool CorrectColor256_BGRa8(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, const float* m) {
  float bm[9];
  color::ByteMatrix(m, true, bm);
  return Words32<false>(d, s, w, h, bm);
}
bool CorrectColor256_RGB10p32(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, const float* m) {
  return Words32<true>(d, s, w, h, m);
}

}  // namespace img::processing::simd
