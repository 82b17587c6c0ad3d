#pragma once
// Colour kernels of the pipelined colour transform: Bayer separation through
// tables, the colour twist, the green average and the 9-3-3-1 and pair
// interpolations. The vector forms of the separation, the average and the
// interpolations give the plain results exactly; the twist computes in
// single precision in the vector modules and in 10-bit fixed point in the
// reference module.
#include <emmintrin.h>
#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "pixkern/flt_processor.h"

namespace flt::colour {

inline u16 Avg(u32 x, u32 y) { return static_cast<u16>((x + y + 1) >> 1); }

// The three tables: even sites of even rows (red), both greens, odd sites
// of odd rows (blue).
template <class Entry>
class SeparatorTables : public ISeparatorBayer {
 public:
  SeparatorTables(const u16* r, const u16* g, const u16* b, i32 length)
      : red(r, r + length), green(g, g + length), blue(b, b + length) {}
  std::vector<Entry> red, green, blue;
};
using NormalSeparatorBayer = SeparatorTables<u16>;
using AVXSeparator = SeparatorTables<u32>;

// Weights x 1024 and offsets truncated, in 16 bits; the maximum in 32.
struct ColorTwisterC3 : IColorTwister {
  ColorTwisterC3(const float m[3][4], i32 max) : maximum(static_cast<u32>(max)) {
    for (int c = 0; c < 3; ++c) {
      for (int j = 0; j < 3; ++j) weights[c][j] = static_cast<i16>(static_cast<i32>(m[c][j] * 1024.0f));
      offsets[c] = static_cast<i16>(static_cast<i32>(m[c][3]));
    }
  }
  i16 weights[3][3];
  i16 offsets[3];
  u32 maximum;
};

// Each of the twelve coefficients and the maximum repeated over a vector of
// N floats. Over-aligned: new raises the allocation error when it fails.
template <int N>
struct alignas(4 * N) TwisterC3f : IColorTwister {
  TwisterC3f(const float m[3][4], i32 max) {
    for (int c = 0; c < 3; ++c)
      for (int j = 0; j < 4; ++j)
        for (int k = 0; k < N; ++k) v[4 * c + j][k] = m[c][j];
    for (int k = 0; k < N; ++k) v[12][k] = static_cast<float>(static_cast<u16>(max));
  }
  alignas(4 * N) float v[13][N];
};
using CColorTwisterC3f = TwisterC3f<4>;
using ColorTwisterC3f = TwisterC3f<8>;

namespace plain {

inline void SeparateBayerWithLut(const u16* even, const u16* odd, i32 count, const NormalSeparatorBayer& t, u16* r,
                                 u16* g1, u16* g2, u16* b) {
  for (i32 k = 0; k < count / 2; ++k) {
    r[k] = t.red[even[2 * k]];
    g1[k] = t.green[even[2 * k + 1]];
  }
  for (i32 k = 0; k < count / 2; ++k) {
    g2[k] = t.green[odd[2 * k]];
    b[k] = t.blue[odd[2 * k + 1]];
  }
}

inline void ColorTwist16(u16* p0, u16* p1, u16* p2, i32 count, const ColorTwisterC3& t) {
  for (i32 i = 0; i < count; ++i) {
    const i32 s[3] = {p0[i], p1[i], p2[i]};
    u16* out[3] = {p0 + i, p1 + i, p2 + i};
    u16 result[3];
    for (int c = 0; c < 3; ++c) {
      const i32 v = t.offsets[c] + ((t.weights[c][0] * s[0] + t.weights[c][1] * s[1] + t.weights[c][2] * s[2]) >> 10);
      result[c] = static_cast<u16>(v < 0 ? 0 : (static_cast<u32>(v) > t.maximum ? t.maximum : static_cast<u32>(v)));
    }
    for (int c = 0; c < 3; ++c) *out[c] = result[c];
  }
}

inline void AverageRows(const u16* a, const u16* b, u16* out, i32 count) {
  for (i32 i = 0; i < count; ++i) out[i] = Avg(a[i], b[i]);
}

// ((u with bit 0 cleared) + c + 1) >> 1, u = avg(h, avg(h, avg(x, c))), h = avg(p, q).
inline u16 Mix(u32 c, u32 p, u32 q, u32 x) {
  const u32 h = Avg(p, q);
  const u32 u = Avg(h, Avg(h, Avg(x, c)));
  return Avg(u & ~1u, c);
}

inline void Interpolate9331A(const u16* r0, const u16* r1, const u16* r2, u16* U, u16* V, i32 count, i32 from = 0) {
  for (i32 j = from; j < count / 2; ++j) {
    const u32 c = r1[j + 1], n = r0[j + 1], w = r1[j], e = r1[j + 2], s = r2[j + 1];
    U[2 * j] = Mix(c, n, w, r0[j]);
    U[2 * j + 1] = Mix(c, n, e, r0[j + 2]);
    V[2 * j] = Mix(c, w, s, r2[j]);
    V[2 * j + 1] = Mix(c, e, s, r2[j + 2]);
  }
}

inline void Interpolate9331B(const u16*, const u16* r1, const u16* r2, u16* U, u16* V, i32 count, i32 from = 0) {
  for (i32 j = from; j < count / 2; ++j) {
    const u32 c = r1[j + 1], e = r1[j + 2], s = r2[j + 1], se = r2[j + 2];
    const u32 t1 = Avg(s, e), t2 = Avg(c, se), t3 = Avg(t1, t2);
    const u32 t4 = Avg(t2, t3) & ~1u, t5 = Avg(t1, t3) & ~1u;
    U[2 * j] = Avg(c, t5);
    U[2 * j + 1] = Avg(e, t4);
    V[2 * j] = Avg(s, t4);
    V[2 * j + 1] = Avg(se, t5);
  }
}

// B: the same one step to the right in row b.
template <int Shift>
inline void InterpolatePairs(const u16* a, const u16* b, const u16* d, u16* U, u16* V, i32 count, i32 from = 0) {
  for (i32 j = from; j < count / 2; ++j) {
    U[2 * j] = Avg(a[j + 1], b[j + Shift]);
    U[2 * j + 1] = Avg(a[j + 1], b[j + Shift + 1]);
    V[2 * j] = Avg(d[j + 1], b[j + Shift]);
    V[2 * j + 1] = Avg(d[j + 1], b[j + Shift + 1]);
  }
}

inline void SplitPairs(const u16* pairs, u16* first, u16* second, i32 count) {
  for (i32 i = 0; i < count; ++i) {
    first[i] = pairs[2 * i];
    second[i] = pairs[2 * i + 1];
  }
}

}  // namespace plain

// The interpolations' vector body over blocks of L pairs (Ops: load, store,
// avg, clearBit0 and store2 on one vector of L samples): load(p) reads L
// samples, avg and andNotOne act lane by lane, store2(out, even, odd)
// writes 2L samples interleaved. The rest goes through the plain form.
template <int L, class Ops>
struct Interpolations {
  using V = decltype(Ops::load(static_cast<const u16*>(nullptr)));
  static void A(const u16* r0, const u16* r1, const u16* r2, u16* U, u16* Vr, i32 count) {
    i32 j = 0;
    for (; j + L <= count / 2; j += L) {
      const V c = Ops::load(r1 + j + 1), n = Ops::load(r0 + j + 1), w = Ops::load(r1 + j), e = Ops::load(r1 + j + 2),
              s = Ops::load(r2 + j + 1);
      const auto mix = [&](V p, V q, V x) {
        const V h = Ops::avg(p, q);
        return Ops::avg(Ops::clearBit0(Ops::avg(h, Ops::avg(h, Ops::avg(x, c)))), c);
      };
      Ops::store2(U + 2 * j, mix(n, w, Ops::load(r0 + j)), mix(n, e, Ops::load(r0 + j + 2)));
      Ops::store2(Vr + 2 * j, mix(w, s, Ops::load(r2 + j)), mix(e, s, Ops::load(r2 + j + 2)));
    }
    plain::Interpolate9331A(r0, r1, r2, U, Vr, count, j);
  }
  static void B(const u16* r0, const u16* r1, const u16* r2, u16* U, u16* Vr, i32 count) {
    i32 j = 0;
    for (; j + L <= count / 2; j += L) {
      const V c = Ops::load(r1 + j + 1), e = Ops::load(r1 + j + 2), s = Ops::load(r2 + j + 1),
              se = Ops::load(r2 + j + 2);
      const V t1 = Ops::avg(s, e), t2 = Ops::avg(c, se), t3 = Ops::avg(t1, t2);
      const V t4 = Ops::clearBit0(Ops::avg(t2, t3)), t5 = Ops::clearBit0(Ops::avg(t1, t3));
      Ops::store2(U + 2 * j, Ops::avg(c, t5), Ops::avg(e, t4));
      Ops::store2(Vr + 2 * j, Ops::avg(s, t4), Ops::avg(se, t5));
    }
    plain::Interpolate9331B(r0, r1, r2, U, Vr, count, j);
  }
  template <int Shift>
  static void Pairs(const u16* a, const u16* b, const u16* d, u16* U, u16* Vr, i32 count) {
    i32 j = 0;
    for (; j + L <= count / 2; j += L) {
      const V ca = Ops::load(a + j + 1), cd = Ops::load(d + j + 1), b0 = Ops::load(b + j + Shift),
              b1 = Ops::load(b + j + Shift + 1);
      Ops::store2(U + 2 * j, Ops::avg(ca, b0), Ops::avg(ca, b1));
      Ops::store2(Vr + 2 * j, Ops::avg(cd, b0), Ops::avg(cd, b1));
    }
    plain::InterpolatePairs<Shift>(a, b, d, U, Vr, count, j);
  }
  static void Average(const u16* a, const u16* b, u16* out, i32 count) {
    i32 i = 0;
    for (; i + L <= count; i += L) Ops::store(out + i, Ops::avg(Ops::load(a + i), Ops::load(b + i)));
    plain::AverageRows(a + i, b + i, out + i, count - i);
  }
};

// Three rows in place, N samples per step(a, b, c); the tail through zeroed
// staging rows, so no step reads or writes past count.
template <int N, class Step>
inline void TwistRows(u16* p0, u16* p1, u16* p2, i32 count, Step step) {
  i32 i = 0;
  for (; i + N <= count; i += N) step(p0 + i, p1 + i, p2 + i);
  if (i >= count) return;
  const std::size_t bytes = static_cast<std::size_t>(count - i) * 2;
  alignas(32) u16 stage[3][N] = {};
  u16* const rows[3] = {p0 + i, p1 + i, p2 + i};
  for (int r = 0; r < 3; ++r) std::memcpy(stage[r], rows[r], bytes);
  step(stage[0], stage[1], stage[2]);
  for (int r = 0; r < 3; ++r) std::memcpy(rows[r], stage[r], bytes);
}

struct Sse2Ops {
  static __m128i load(const u16* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void store(u16* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static __m128i avg(__m128i a, __m128i b) { return _mm_avg_epu16(a, b); }
  static __m128i clearBit0(__m128i a) { return _mm_andnot_si128(_mm_set1_epi16(1), a); }
  static void store2(u16* p, __m128i even, __m128i odd) {
    store(p, _mm_unpacklo_epi16(even, odd));
    store(p + 8, _mm_unpackhi_epi16(even, odd));
  }
};
using Sse2Interpolations = Interpolations<8, Sse2Ops>;

namespace sse2 {

// Steps of 8 samples; the tail through zeroed staging rows.
inline void ColorTwist16(u16* p0, u16* p1, u16* p2, i32 count, const CColorTwisterC3f& t) {
  const auto w = [&](int k) { return _mm_load_ps(t.v[k]); };
  const __m128 zero = _mm_setzero_ps(), top = w(12);
  const __m128i bias = _mm_set1_epi32(32768), flip = _mm_set1_epi16(static_cast<short>(0x8000));
  const auto step = [&](u16* a, u16* b, u16* c) {
    const __m128i z = _mm_setzero_si128();
    const __m128i va = Sse2Ops::load(a), vb = Sse2Ops::load(b), vc = Sse2Ops::load(c);
    __m128i out[3];
    for (int half = 0; half < 2; ++half) {
      const auto widen = [&](__m128i v) {
        return _mm_cvtepi32_ps(half == 0 ? _mm_unpacklo_epi16(v, z) : _mm_unpackhi_epi16(v, z));
      };
      const __m128 s1 = widen(va), s2 = widen(vb), s3 = widen(vc);
      for (int ch = 0; ch < 3; ++ch) {
        __m128 y = _mm_add_ps(_mm_mul_ps(w(4 * ch + 1), s2), _mm_mul_ps(w(4 * ch), s1));
        y = _mm_add_ps(_mm_add_ps(y, _mm_mul_ps(w(4 * ch + 2), s3)), w(4 * ch + 3));
        y = _mm_max_ps(zero, _mm_min_ps(y, top));
        const __m128i r = _mm_sub_epi32(_mm_cvtps_epi32(y), bias);
        out[ch] = half == 0 ? r : _mm_xor_si128(_mm_packs_epi32(out[ch], r), flip);
      }
    }
    Sse2Ops::store(a, out[0]);
    Sse2Ops::store(b, out[1]);
    Sse2Ops::store(c, out[2]);
  };
  TwistRows<8>(p0, p1, p2, count, step);
}

}  // namespace sse2

#if defined(__AVX2__)
struct Avx2Ops {
  static __m256i load(const u16* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void store(u16* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static __m256i avg(__m256i a, __m256i b) { return _mm256_avg_epu16(a, b); }
  static __m256i clearBit0(__m256i a) { return _mm256_andnot_si256(_mm256_set1_epi16(1), a); }
  static void store2(u16* p, __m256i even, __m256i odd) {
    const __m256i lo = _mm256_unpacklo_epi16(even, odd), hi = _mm256_unpackhi_epi16(even, odd);
    store(p, _mm256_permute2x128_si256(lo, hi, 0x20));
    store(p + 16, _mm256_permute2x128_si256(lo, hi, 0x31));
  }
};
using Avx2Interpolations = Interpolations<16, Avx2Ops>;

namespace avx2 {

// Eight pairs per step: even samples through one table, odd through the
// other, 32-bit gathers narrowed to 16 bits.
inline void SeparateRow(const u16* row, u16* first, u16* second, const u32* evenTable, const u32* oddTable,
                        i32 pairs) {
  const __m256i low = _mm256_set1_epi32(0xFFFF);
  i32 k = 0;
  for (; k + 8 <= pairs; k += 8) {
    const __m256i v = Avx2Ops::load(row + 2 * k);
    const __m256i e = _mm256_i32gather_epi32(reinterpret_cast<const int*>(evenTable), _mm256_and_si256(v, low), 4);
    const __m256i o = _mm256_i32gather_epi32(reinterpret_cast<const int*>(oddTable), _mm256_srli_epi32(v, 16), 4);
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(e, o), 0xD8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(first + k), _mm256_castsi256_si128(packed));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(second + k), _mm256_extracti128_si256(packed, 1));
  }
  for (; k < pairs; ++k) {
    first[k] = static_cast<u16>(evenTable[row[2 * k]]);
    second[k] = static_cast<u16>(oddTable[row[2 * k + 1]]);
  }
}

inline void SeparateBayerWithLut(const u16* even, const u16* odd, i32 count, const AVXSeparator& t, u16* r, u16* g1,
                                 u16* g2, u16* b) {
  SeparateRow(even, r, g1, t.red.data(), t.green.data(), count / 2);
  SeparateRow(odd, g2, b, t.green.data(), t.blue.data(), count / 2);
}

// Steps of 16 samples with fused multiply-adds; the tail through staging rows.
inline void ColorTwist16(u16* p0, u16* p1, u16* p2, i32 count, const ColorTwisterC3f& t) {
  const auto w = [&](int k) { return _mm256_load_ps(t.v[k]); };
  const __m256 top = w(12);
  const auto step = [&](u16* a, u16* b, u16* c) {
    const __m256i va = Avx2Ops::load(a), vb = Avx2Ops::load(b), vc = Avx2Ops::load(c);
    __m256i out[3];
    for (int half = 0; half < 2; ++half) {
      const auto widen = [&](__m256i v) {
        const __m128i h = half == 0 ? _mm256_castsi256_si128(v) : _mm256_extracti128_si256(v, 1);
        return _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(h));
      };
      const __m256 s1 = widen(va), s2 = widen(vb), s3 = widen(vc);
      for (int ch = 0; ch < 3; ++ch) {
        __m256 y = _mm256_fmadd_ps(w(4 * ch + 2), s3, _mm256_fmadd_ps(w(4 * ch), s1, _mm256_mul_ps(w(4 * ch + 1), s2)));
        y = _mm256_min_ps(_mm256_add_ps(y, w(4 * ch + 3)), top);
        const __m256i r = _mm256_cvtps_epi32(y);
        out[ch] = half == 0 ? r : _mm256_permute4x64_epi64(_mm256_packus_epi32(out[ch], r), 0xD8);
      }
    }
    Avx2Ops::store(a, out[0]);
    Avx2Ops::store(b, out[1]);
    Avx2Ops::store(c, out[2]);
  };
  TwistRows<16>(p0, p1, p2, count, step);
}

}  // namespace avx2
#endif

// The slots of one module: Separator and Twister are the module's object
// types, Interp its interpolation bodies; SEPARATE and TWIST name the
// functions that take them.
#define PIXKERN_COLOUR_SLOTS(Separator, SEPARATE, Twister, TWIST, Interp)                                        \
  std::unique_ptr<ISeparatorBayer>* CreateBayerSeparator(std::unique_ptr<ISeparatorBayer>* owner, const u16* r,   \
                                                         const u16* g, const u16* b, i32 length) override {      \
    *owner = std::make_unique<colour::Separator>(r, g, b, length);                                               \
    return owner;                                                                                                \
  }                                                                                                              \
  void SeparateBayerWithLut(const u16* even, const u16* odd, i32 count, const ISeparatorBayer* separator, u16* r, \
                            u16* g1, u16* g2, u16* b) override {                                                 \
    if (count > 0) SEPARATE(even, odd, count, static_cast<const colour::Separator&>(*separator), r, g1, g2, b);   \
  }                                                                                                              \
  std::unique_ptr<IColorTwister>* CreateColorTwister(std::unique_ptr<IColorTwister>* owner, const i32*,          \
                                                     const float matrix[3][4], i32 max) override {               \
    *owner = std::make_unique<colour::Twister>(matrix, max);                                                     \
    return owner;                                                                                                \
  }                                                                                                              \
  void ColorTwist16(u16* p0, u16* p1, u16* p2, i32 count, const IColorTwister* twister) override {               \
    if (count > 0) TWIST(p0, p1, p2, count, static_cast<const colour::Twister&>(*twister));                      \
  }                                                                                                              \
  void AverageRows(const u16* a, const u16* b, u16* out, i32 count) override { Interp::Average(a, b, out, count); } \
  void Interpolate9331A(const u16* r0, const u16* r1, const u16* r2, u16* u, u16* v, i32 count) override {       \
    Interp::A(r0, r1, r2, u, v, count);                                                                          \
  }                                                                                                              \
  void Interpolate9331B(const u16* r0, const u16* r1, const u16* r2, u16* u, u16* v, i32 count) override {       \
    Interp::B(r0, r1, r2, u, v, count);                                                                          \
  }                                                                                                              \
  void InterpolatePairsA(const u16* a, const u16* b, const u16* d, u16* u, u16* v, i32 count) override {         \
    Interp::template Pairs<0>(a, b, d, u, v, count);                                                             \
  }                                                                                                              \
  void InterpolatePairsB(const u16* a, const u16* b, const u16* d, u16* u, u16* v, i32 count) override {         \
    Interp::template Pairs<1>(a, b, d, u, v, count);                                                             \
  }                                                                                                              \
  void SplitPairs(const u16* pairs, u16* first, u16* second, i32 count) override {                               \
    colour::plain::SplitPairs(pairs, first, second, count);                                                      \
  }

// The reference module's interpolation bodies: the plain forms.
struct PlainInterpolations {
  static void A(const u16* r0, const u16* r1, const u16* r2, u16* U, u16* V, i32 count) {
    plain::Interpolate9331A(r0, r1, r2, U, V, count);
  }
  static void B(const u16* r0, const u16* r1, const u16* r2, u16* U, u16* V, i32 count) {
    plain::Interpolate9331B(r0, r1, r2, U, V, count);
  }
  template <int Shift>
  static void Pairs(const u16* a, const u16* b, const u16* d, u16* U, u16* V, i32 count) {
    plain::InterpolatePairs<Shift>(a, b, d, U, V, count);
  }
  static void Average(const u16* a, const u16* b, u16* out, i32 count) { plain::AverageRows(a, b, out, count); }
};

}  // namespace flt::colour
