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
  using F = __m256;
  static __m256 ToFloat(I a) { return _mm256_cvtepi32_ps(a); }
  PXCORE_COLOR_BYTES3_OPS(_mm256)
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

// RGB8/BGR8, 8 pixels a step: each 128-bit lane does what one step of the 128-bit kernel
// does (four pixels, 12 bytes; Bytes3Step). Runs of four steps (96 bytes) load and store
// whole 32-byte vectors, so the loop is mostly arithmetic; a single step runs only while
// the 28 bytes its lanes load lie inside the row; the rest one pixel at a time. In place,
// every load of a run comes before its stores and reaches no byte of the next run.
template <bool limit>
bool Bytes3(uint8_t* dst, const uint8_t* src, int32_t w, int32_t h, const float* bm) {
  const auto lanes = [](__m128i v) { return _mm256_broadcastsi128_si256(v); };
  const __m256i take[3] = {
      lanes(_mm_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1)),
      lanes(_mm_setr_epi8(1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1)),
      lanes(_mm_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1))};
  // The packed bytes of a lane (four of each channel, the third twice) in pixel order.
  const __m256i interleave = lanes(_mm_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1));
  // The 12 bytes of each lane side by side: dwords 0-2 and 4-6.
  const __m256i together = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  // Dwords 0-2 and 3-5 of a step's 24 bytes into the two lanes.
  const __m256i spread = _mm256_setr_epi32(0, 1, 2, 0, 3, 4, 5, 0);
  const V256::Row3 rows[3] = {V256::Row3(bm), V256::Row3(bm + 3), V256::Row3(bm + 6)};
  const __m256 max = _mm256_set1_ps(255.0f);
  // One step from its lanes of four pixels to its lanes of 12 result bytes.
  const auto step = [&](__m256i v) { return Bytes3Step<V256, limit>(v, take, interleave, rows, max); };
  // Four steps' lanes (dwords 0-2 and 4-6 of each) into three 32-byte stores: store k takes
  // the end of step k and the start of step k + 1.
  const __m256i endOf[3] = {_mm256_setr_epi32(0, 1, 2, 4, 5, 6, 0, 0), _mm256_setr_epi32(2, 4, 5, 6, 0, 0, 0, 0),
                            _mm256_setr_epi32(5, 6, 0, 0, 0, 0, 0, 0)};
  const __m256i startOf[3] = {_mm256_setr_epi32(0, 0, 0, 0, 0, 0, 0, 1), _mm256_setr_epi32(0, 0, 0, 0, 0, 1, 2, 4),
                              _mm256_setr_epi32(0, 0, 0, 1, 2, 4, 5, 6)};
  const auto joined = [&](int k, __m256i end, __m256i start) {
    const __m256i a = _mm256_permutevar8x32_epi32(end, endOf[k]), b = _mm256_permutevar8x32_epi32(start, startOf[k]);
    return k == 0   ? _mm256_blend_epi32(a, b, 0xC0)
           : k == 1 ? _mm256_blend_epi32(a, b, 0xF0)
                    : _mm256_blend_epi32(a, b, 0xFC);
  };
  const int64_t rowBytes = 3 * int64_t(w);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = src + int64_t(y) * rowBytes;
    uint8_t* d = dst + int64_t(y) * rowBytes;
    int64_t x = 0;
    for (; 3 * x + 96 <= rowBytes; x += 32) {
      const uint8_t* p = s + 3 * x;
      const __m256i v0 = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), spread);
      const __m256i v1 = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 36),
                                             reinterpret_cast<const __m128i*>(p + 24));
      const __m256i v2 = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 60),
                                             reinterpret_cast<const __m128i*>(p + 48));
      // Bytes 72 to 95 are dwords 2-4 and 5-7 of the last 32.
      const __m256i v3 = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64)),
                                                     _mm256_setr_epi32(2, 3, 4, 0, 5, 6, 7, 0));
      const __m256i o0 = step(v0), o1 = step(v1), o2 = step(v2), o3 = step(v3);
      uint8_t* q = d + 3 * x;
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), joined(0, o0, o1));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + 32), joined(1, o1, o2));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + 64), joined(2, o2, o3));
    }
    for (; 3 * x + 28 <= rowBytes; x += 8) {
      const __m256i v = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(s + 3 * x + 12),
                                            reinterpret_cast<const __m128i*>(s + 3 * x));
      const __m256i out = _mm256_permutevar8x32_epi32(step(v), together);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * x), _mm256_castsi256_si128(out));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 3 * x + 16), _mm256_extracti128_si256(out, 1));
    }
    for (; x < w; ++x) color::Pixel8<Order::Add01_2>(d + 3 * x, s + 3 * x, bm);
  }
  return true;
}

bool Bytes3(uint8_t* dst, const uint8_t* src, int32_t w, int32_t h, const float* m, bool blueFirst) {
  float bm[9];
  color::ByteMatrix(m, blueFirst, bm);
  return color::SumsStayInRange(bm) ? Bytes3<false>(dst, src, w, h, bm) : Bytes3<true>(dst, src, w, h, bm);
}

}  // namespace

bool CorrectColor256_RGB8(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, const float* m) {
  return Bytes3(d, s, w, h, m, false);
}
bool CorrectColor256_BGR8(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, const float* m) {
  return Bytes3(d, s, w, h, m, true);
}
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
