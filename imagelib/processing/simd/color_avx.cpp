// The 128-bit colour kernels. Built with -mavx; reached only when the processor and the
// dispatcher allow AVX.
#include <immintrin.h>

#include "processing/simd/color_words32.h"

namespace img::processing::simd {
namespace {
using color::Order;

// The 128-bit registers: products summed in the kernel's order.
struct V128 {
  using I = __m128i;
  static constexpr int32_t kLanes = 4;
  struct Row3 {
    __m128 m0, m1, m2;
    explicit Row3(const float* r) : m0(_mm_set1_ps(r[0])), m1(_mm_set1_ps(r[1])), m2(_mm_set1_ps(r[2])) {}
  };
  static __m128 Set1(float v) { return _mm_set1_ps(v); }
  static I Set1(int32_t v) { return _mm_set1_epi32(v); }
  static I Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void Store(uint8_t* p, I v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static I And(I a, I b) { return _mm_and_si128(a, b); }
  static I Or(I a, I b) { return _mm_or_si128(a, b); }
  template <int n> static I Srl(I a) { return _mm_srli_epi32(a, n); }
  template <int n> static I Sll(I a) { return _mm_slli_epi32(a, n); }
  static __m128 ToFloat(I a) { return _mm_cvtepi32_ps(a); }
  // The row's sum in the kernel's order, clamped (NaN gives 0) and rounded to int32 lanes.
  template <Order order>
  static I Output(const Row3& r, __m128 x0, __m128 x1, __m128 x2, __m128 max) {
    const __m128 a = _mm_mul_ps(r.m0, x0), b = _mm_mul_ps(r.m1, x1), c = _mm_mul_ps(r.m2, x2);
    __m128 s;
    if constexpr (order == Order::Add01_2)
      s = _mm_add_ps(_mm_add_ps(a, b), c);
    else
      s = _mm_add_ps(_mm_add_ps(b, c), a);
    s = _mm_min_ps(_mm_max_ps(s, _mm_setzero_ps()), max);
    return _mm_cvtps_epi32(s);
  }
};
using Row3 = V128::Row3;

// Exactly 12 bytes: a 16-byte store would overlap the next step's load and stall its
// store forwarding when correcting in place.
void Store12(uint8_t* d, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(d), v);
  const int32_t last = _mm_extract_epi32(v, 2);
  std::memcpy(d + 8, &last, 4);
}

// Three samples gathered by byte shuffles into int32 lanes, corrected, and shuffled back
// to their places in the 12 bytes of the step.
struct Shuffled3 {
  __m128i take[3], put[3];
  Row3 rows[3];
  __m128 max;

  __m128i Correct(const uint8_t* at) const {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128 x0 = _mm_cvtepi32_ps(_mm_shuffle_epi8(v, take[0]));
    const __m128 x1 = _mm_cvtepi32_ps(_mm_shuffle_epi8(v, take[1]));
    const __m128 x2 = _mm_cvtepi32_ps(_mm_shuffle_epi8(v, take[2]));
    __m128i out = _mm_setzero_si128();
    for (int k = 0; k < 3; ++k)
      out = _mm_or_si128(out, _mm_shuffle_epi8(V128::Output<Order::Add01_2>(rows[k], x0, x1, x2, max), put[k]));
    return out;
  }
};

uint8_t* Row(uint8_t* base, int32_t y, int32_t bytes) { return base + int64_t(y) * bytes; }
const uint8_t* Row(const uint8_t* base, int32_t y, int32_t bytes) { return base + int64_t(y) * bytes; }

// RGB8/BGR8: 16 bytes loaded, 12 used. A step runs only while its 16 bytes lie inside
// the row.
bool Bytes3(uint8_t* dst, const uint8_t* src, int32_t w, int32_t h, const float* m, bool blueFirst) {
  float bm[9];
  color::ByteMatrix(m, blueFirst, bm);
  const Shuffled3 step{
      {_mm_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1),
       _mm_setr_epi8(1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1),
       _mm_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1)},
      {_mm_setr_epi8(0, -1, -1, 4, -1, -1, 8, -1, -1, 12, -1, -1, -1, -1, -1, -1),
       _mm_setr_epi8(-1, 0, -1, -1, 4, -1, -1, 8, -1, -1, 12, -1, -1, -1, -1, -1),
       _mm_setr_epi8(-1, -1, 0, -1, -1, 4, -1, -1, 8, -1, -1, 12, -1, -1, -1, -1)},
      {Row3(bm), Row3(bm + 3), Row3(bm + 6)},
      _mm_set1_ps(255.0f)};
  const int32_t rowBytes = 3 * w;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = Row(src, y, rowBytes);
    uint8_t* d = Row(dst, y, rowBytes);
    int32_t x = 0;
    for (; 3 * x + 16 <= rowBytes; x += 4) Store12(d + 3 * x, step.Correct(s + 3 * x));
    for (; x < w; ++x) color::Pixel8<Order::Add01_2>(d + 3 * x, s + 3 * x, bm);
  }
  return true;
}

// RGB10/RGB12: one stream of pixel pairs, 16 bytes loaded and 12 used, stepping while a
// pair starts before the last row; the rest one pixel at a time.
bool Words(uint8_t* dst, const uint8_t* src, int32_t w, int32_t h, const float* m, float maxValue) {
  const Shuffled3 step{
      {_mm_setr_epi8(0, 1, -1, -1, 6, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
       _mm_setr_epi8(2, 3, -1, -1, 8, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
       _mm_setr_epi8(4, 5, -1, -1, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)},
      {_mm_setr_epi8(0, 1, -1, -1, -1, -1, 4, 5, -1, -1, -1, -1, -1, -1, -1, -1),
       _mm_setr_epi8(-1, -1, 0, 1, -1, -1, -1, -1, 4, 5, -1, -1, -1, -1, -1, -1),
       _mm_setr_epi8(-1, -1, -1, -1, 0, 1, -1, -1, -1, -1, 4, 5, -1, -1, -1, -1)},
      {Row3(m), Row3(m + 3), Row3(m + 6)},
      _mm_set1_ps(maxValue)};
  const int64_t pixels = int64_t(w) * h, pairsEnd = int64_t(w) * (h - 1);
  int64_t p = 0;
  for (; p < pairsEnd; p += 2) Store12(dst + 6 * p, step.Correct(src + 6 * p));
  for (; p < pixels; ++p) color::PixelWords<Order::Add01_2>(dst + 6 * p, src + 6 * p, m, maxValue);
  return true;
}


}  // namespace

bool CorrectColor128_RGB8(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, const float* m) {
  return Bytes3(d, s, w, h, m, false);
}
bool CorrectColor128_BGR8(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, const float* m) {
  return Bytes3(d, s, w, h, m, true);
}
bool CorrectColor128_RGBa8(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, const float* m) {
  return Words32<V128, Order::Add01_2, false>(d, s, w, h, m);
}
bool CorrectColor128_BGRa8(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, const float* m) {
  float bm[9];
  color::ByteMatrix(m, true, bm);
  return Words32<V128, Order::Add01_2, false>(d, s, w, h, bm);
}
bool CorrectColor128_RGB10(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, const float* m) {
  return Words(d, s, w, h, m, 1023.0f);
}
bool CorrectColor128_RGB12(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, const float* m) {
  return Words(d, s, w, h, m, 4095.0f);
}
bool CorrectColor128_RGB10p32(uint8_t* d, const uint8_t* s, int32_t w, int32_t h, const float* m) {
  return Words32<V128, Order::Add12_0, true>(d, s, w, h, m);
}

}  // namespace img::processing::simd
