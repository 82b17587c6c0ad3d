// The 512-bit colour kernels. Built with AVX-512 F, BW, VL and DQ; reached only when the
// processor, its operating system and the dispatcher allow AVX-512.
#include <immintrin.h>

#include <algorithm>
#include <initializer_list>

#include "processing/simd/color_words32.h"

namespace img::processing::simd {
namespace {
using color::Order;

// The 512-bit registers of the shared four-byte kernel: fused products, in the order of
// the 256-bit kernels.
struct V512 {
  using I = __m512i;
  static constexpr int32_t kLanes = 16;
  struct Row3 {
    __m512 m0, m1, m2;
    explicit Row3(const float* r)
        : m0(_mm512_set1_ps(r[0])), m1(_mm512_set1_ps(r[1])), m2(_mm512_set1_ps(r[2])) {}
  };
  static __m512 Set1(float v) { return _mm512_set1_ps(v); }
  static I Set1(int32_t v) { return _mm512_set1_epi32(v); }
  static I Load(const uint8_t* p) { return _mm512_loadu_si512(p); }
  static void Store(uint8_t* p, I v) { _mm512_storeu_si512(p, v); }
  static I And(I a, I b) { return _mm512_and_si512(a, b); }
  static I Or(I a, I b) { return _mm512_or_si512(a, b); }
  template <int n> static I Srl(I a) { return _mm512_srli_epi32(a, n); }
  template <int n> static I Sll(I a) { return _mm512_slli_epi32(a, n); }
  using F = __m512;
  static __m512 ToFloat(I a) { return _mm512_cvtepi32_ps(a); }
  PXCORE_COLOR_BYTES3_OPS(_mm512)
  template <Order order>
  static I Output(const Row3& r, __m512 x0, __m512 x1, __m512 x2, __m512 max) {
    __m512 s;
    if constexpr (order == Order::Fma2_1_0)
      s = _mm512_fmadd_ps(r.m2, x2, _mm512_fmadd_ps(r.m1, x1, _mm512_mul_ps(r.m0, x0)));
    else
      s = _mm512_fmadd_ps(r.m0, x0, _mm512_fmadd_ps(r.m2, x2, _mm512_mul_ps(r.m1, x1)));
    s = _mm512_min_ps(_mm512_max_ps(s, _mm512_setzero_ps()), max);
    return _mm512_cvtps_epi32(s);
  }
};

// RGB8/BGR8, 16 pixels a step: the 48 bytes of a step are spread so that each 128-bit lane
// holds four pixels (12 bytes), as one step of the 128-bit kernel has them, and the sums
// are made in that kernel's order, unfused. Runs of four steps load and store whole
// 64-byte vectors; a single step's load is masked to its 48 bytes, so any row end is
// safe, and its store split in two (a masked store is slow on some processors). The last
// pixels of a row one at a time.
template <bool limit>
bool Bytes3(uint8_t* dst, const uint8_t* src, int32_t w, int32_t h, const float* bm) {
  // A 16-byte shuffle pattern in each 128-bit lane.
  const auto lanes = [](std::initializer_list<int8_t> pattern) {
    alignas(64) int8_t all[64];
    for (int lane = 0; lane < 4; ++lane) std::copy(pattern.begin(), pattern.end(), all + 16 * lane);
    return _mm512_load_si512(all);
  };
  const __m512i take[3] = {lanes({0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1}),
                           lanes({1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1}),
                           lanes({2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1})};
  // The packed bytes of a lane (four reds, greens, blues, blues again) in pixel order.
  const __m512i interleave = lanes({0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1});
  // Dwords 3k .. 3k + 2 of the step into lane k, and back.
  const __m512i spread = _mm512_setr_epi32(0, 1, 2, 0, 3, 4, 5, 0, 6, 7, 8, 0, 9, 10, 11, 0);
  const __m512i together = _mm512_setr_epi32(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 3, 7, 11, 15);
  constexpr __mmask16 kStep = 0x0FFF;
  const V512::Row3 rows[3] = {V512::Row3(bm), V512::Row3(bm + 3), V512::Row3(bm + 6)};
  const __m512 max = _mm512_set1_ps(255.0f);
  const int64_t rowBytes = 3 * int64_t(w);
  // One step of 16 pixels from the spread dwords to its bytes, lane by lane (12 bytes
  // in each 128-bit lane).
  const auto step = [&](__m512i v) { return Bytes3Step<V512, limit>(v, take, interleave, rows, max); };
  // Four steps (192 bytes) in three whole loads and stores: dword g of the run is dword
  // 12q + 3L + t of step q, lane L; each step spread from, and each store gathered from,
  // a pair of vectors.
  alignas(64) int32_t fromPair[2][16], toPair[3][16];
  for (int i = 0; i < 16; ++i) {
    const int lane = i / 4, t = std::min(i % 4, 2);
    fromPair[0][i] = 3 * lane + t;       // steps 0 and 1 from loads 0 and 1: dword g
    fromPair[1][i] = 8 + 3 * lane + t;   // steps 2 and 3 from loads 1 and 2: dword g - 16
    for (int k = 0; k < 3; ++k) {
      const int g = 16 * k + i, q = g / 12, r = g % 12;
      toPair[k][i] = 16 * (q - k) + 4 * (r / 3) + r % 3;
    }
  }
  const __m512i fromLow = _mm512_load_si512(fromPair[0]), fromHigh = _mm512_load_si512(fromPair[1]);
  const __m512i to[3] = {_mm512_load_si512(toPair[0]), _mm512_load_si512(toPair[1]), _mm512_load_si512(toPair[2])};
  const __m512i twelve = _mm512_set1_epi32(12);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = src + int64_t(y) * rowBytes;
    uint8_t* d = dst + int64_t(y) * rowBytes;
    int64_t x = 0;
    for (; x + 64 <= w; x += 64) {
      const uint8_t* p = s + 3 * x;
      const __m512i a = _mm512_loadu_si512(p), b = _mm512_loadu_si512(p + 64), c = _mm512_loadu_si512(p + 128);
      const __m512i o0 = step(_mm512_permutex2var_epi32(a, fromLow, b));
      const __m512i o1 = step(_mm512_permutex2var_epi32(a, _mm512_add_epi32(fromLow, twelve), b));
      const __m512i o2 = step(_mm512_permutex2var_epi32(b, fromHigh, c));
      const __m512i o3 = step(_mm512_permutex2var_epi32(b, _mm512_add_epi32(fromHigh, twelve), c));
      uint8_t* q = d + 3 * x;
      _mm512_storeu_si512(q, _mm512_permutex2var_epi32(o0, to[0], o1));
      _mm512_storeu_si512(q + 64, _mm512_permutex2var_epi32(o1, to[1], o2));
      _mm512_storeu_si512(q + 128, _mm512_permutex2var_epi32(o2, to[2], o3));
    }
    for (; x + 16 <= w; x += 16) {
      const __m512i out = _mm512_permutexvar_epi32(
          together, step(_mm512_permutexvar_epi32(spread, _mm512_maskz_loadu_epi32(kStep, s + 3 * x))));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 3 * x), _mm512_castsi512_si256(out));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * x + 32), _mm512_extracti32x4_epi32(out, 2));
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

bool CorrectColor512_RGB8(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, const float* m) {
  return Bytes3(d, s, w, h, m, false);
}
bool CorrectColor512_BGR8(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, const float* m) {
  return Bytes3(d, s, w, h, m, true);
}
bool CorrectColor512_RGBa8(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, const float* m) {
  return Words32<V512, Order::Fma2_1_0, false>(d, s, w, h, m);
}
bool CorrectColor512_BGRa8(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, const float* m) {
  float bm[9];
  color::ByteMatrix(m, true, bm);
  return Words32<V512, Order::Fma2_1_0, false>(d, s, w, h, bm);
}
bool CorrectColor512_RGB10p32(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, const float* m) {
  return Words32<V512, Order::Fma0_2_1, true>(d, s, w, h, m);
}

}  // namespace img::processing::simd
