#pragma once
// Sharpness kernels: luminance rows, the symmetric 5 x 5 high-pass into a
// signed detail row, and adding the detail with clamping. The vector forms
// finish every row, short ones included, through a staging step, so their
// results equal the plain ones for any count.
#include <emmintrin.h>
#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstring>

#include "pixkern/flt_processor.h"

namespace flt::sharpen {

// The six distinct weights of the symmetric kernel.
struct Weights {
  i32 corner, edge, middle, diagonal, inner, centre;
  explicit Weights(const i32 k[25])
      : corner(k[0]), edge(k[1]), middle(k[2]), diagonal(k[6]), inner(k[7]), centre(k[12]) {}
};

inline u16 Avg(u32 x, u32 y) { return static_cast<u16>((x + y + 1) >> 1); }

inline u16 ClampSum(i32 v, u16 max) { return static_cast<u16>(v < 0 ? 0 : (v > max ? max : v)); }

namespace plain {

inline void SharpenRows(const u16* r, const u16* g, const u16* b, i32 count, u16* out) {
  for (i32 i = 0; i < count; ++i) out[i] = Avg(g[i], Avg(r[i], Avg(r[i], b[i])));
}

inline void SharpenApply(const u16* const w[5], i16* out, i32 count, const i32 kernel[25], i32 shift) {
  const Weights k(kernel);
  const int s = std::min(std::max(shift, 0), 31);
  for (i32 i = 0; i < count; ++i) {
    const auto at = [&](int r, int d) { return static_cast<i32>(w[r][i + d]); };
    const i32 sum = k.corner * (at(0, 0) + at(0, 4) + at(4, 0) + at(4, 4)) +
                    k.edge * (at(0, 1) + at(0, 3) + at(4, 1) + at(4, 3) + at(1, 0) + at(1, 4) + at(3, 0) + at(3, 4)) +
                    k.middle * (at(0, 2) + at(4, 2) + at(2, 0) + at(2, 4)) +
                    k.diagonal * (at(1, 1) + at(1, 3) + at(3, 1) + at(3, 3)) +
                    k.inner * (at(1, 2) + at(3, 2) + at(2, 1) + at(2, 3)) + k.centre * at(2, 2);
    const i32 v = sum >> s;
    out[i] = static_cast<i16>(std::clamp(v, -32768, 32767));
  }
}

inline void AddOffsetClamp3(u16* a, u16* b, u16* c, const i16* d, i32 count, u16 max) {
  for (i32 i = 0; i < count; ++i) {
    a[i] = ClampSum(a[i] + d[i], max);
    b[i] = ClampSum(b[i] + d[i], max);
    c[i] = ClampSum(c[i] + d[i], max);
  }
}

inline void AddOffsetClamp(u16* destination, const u16* source, const i16* d, i32 count, u16 max) {
  for (i32 i = 0; i < count; ++i) destination[i] = ClampSum(source[i] + d[i], max);
}

}  // namespace plain

// Rows of N samples per step; the rest of the rows (with the window's
// four-sample margin) go through zeroed staging rows and one more step.
template <int N, class Step>
inline void ApplyRows(const u16* const w[5], i16* out, i32 count, Step step) {
  i32 i = 0;
  for (; i + N <= count; i += N) {
    const u16* rows[5] = {w[0] + i, w[1] + i, w[2] + i, w[3] + i, w[4] + i};
    step(rows, out + i);
  }
  if (i >= count) return;
  const i32 rest = count - i;
  alignas(32) u16 stage[5][N + 4] = {};
  const u16* rows[5];
  for (int r = 0; r < 5; ++r) {
    std::memcpy(stage[r], w[r] + i, static_cast<std::size_t>(rest + 4) * 2);
    rows[r] = stage[r];
  }
  alignas(32) i16 result[N];
  step(rows, result);
  std::memcpy(out + i, result, static_cast<std::size_t>(rest) * 2);
}

// Rows of the clamped add: step(rows..., detail) over N samples in place.
template <int N, int Rows, class Step>
inline void OffsetRows(u16* const rows[Rows], const i16* d, i32 count, Step step) {
  i32 i = 0;
  for (; i + N <= count; i += N) {
    u16* at[Rows];
    for (int r = 0; r < Rows; ++r) at[r] = rows[r] + i;
    step(at, d + i);
  }
  if (i >= count) return;
  const std::size_t bytes = static_cast<std::size_t>(count - i) * 2;
  alignas(32) u16 stage[Rows][N] = {};
  alignas(32) i16 detail[N] = {};
  u16* at[Rows];
  for (int r = 0; r < Rows; ++r) {
    std::memcpy(stage[r], rows[r] + i, bytes);
    at[r] = stage[r];
  }
  std::memcpy(detail, d + i, bytes);
  step(at, detail);
  for (int r = 0; r < Rows; ++r) std::memcpy(rows[r] + i, stage[r], bytes);
}

namespace sse2 {

inline __m128i MulLo32(__m128i a, __m128i b) {
  const __m128i even = _mm_mul_epu32(a, b);
  const __m128i odd = _mm_mul_epu32(_mm_srli_si128(a, 4), _mm_srli_si128(b, 4));
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                            _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// Sum of samples at the given (row, offset) places, widened to two halves of
// four 32-bit lanes.
struct Wide {
  __m128i lo, hi;
};
inline Wide Load(const u16* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i zero = _mm_setzero_si128();
  return {_mm_unpacklo_epi16(v, zero), _mm_unpackhi_epi16(v, zero)};
}
inline Wide Add(Wide a, Wide b) { return {_mm_add_epi32(a.lo, b.lo), _mm_add_epi32(a.hi, b.hi)}; }
inline Wide Mul(Wide a, i32 k) {
  const __m128i w = _mm_set1_epi32(k);
  return {MulLo32(a.lo, w), MulLo32(a.hi, w)};
}

inline void SharpenRows(const u16* r, const u16* g, const u16* b, i32 count, u16* out) {
  i32 i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i vr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + i));
    const __m128i vg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + i));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const __m128i y = _mm_avg_epu16(vg, _mm_avg_epu16(vr, _mm_avg_epu16(vr, vb)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), y);
  }
  plain::SharpenRows(r + i, g + i, b + i, count - i, out + i);
}

inline void SharpenApply(const u16* const w[5], i16* out, i32 count, const i32 kernel[25], i32 shift) {
  const Weights k(kernel);
  const __m128i s = _mm_cvtsi32_si128(std::min(std::max(shift, 0), 31));
  ApplyRows<8>(w, out, count, [&](const u16* const* p, i16* o) {
    const auto at = [&](int r, int d) { return Load(p[r] + d); };
    Wide sum = Mul(Add(Add(at(0, 0), at(0, 4)), Add(at(4, 0), at(4, 4))), k.corner);
    sum = Add(sum, Mul(Add(Add(Add(at(0, 1), at(0, 3)), Add(at(4, 1), at(4, 3))),
                           Add(Add(at(1, 0), at(1, 4)), Add(at(3, 0), at(3, 4)))),
                       k.edge));
    sum = Add(sum, Mul(Add(Add(at(0, 2), at(4, 2)), Add(at(2, 0), at(2, 4))), k.middle));
    sum = Add(sum, Mul(Add(Add(at(1, 1), at(1, 3)), Add(at(3, 1), at(3, 3))), k.diagonal));
    sum = Add(sum, Mul(Add(Add(at(1, 2), at(3, 2)), Add(at(2, 1), at(2, 3))), k.inner));
    sum = Add(sum, Mul(at(2, 2), k.centre));
    const __m128i packed = _mm_packs_epi32(_mm_sra_epi32(sum.lo, s), _mm_sra_epi32(sum.hi, s));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), packed);
  });
}

// row + detail clamped to 0..max with unsigned saturation.
inline __m128i AddClamp(__m128i row, __m128i detail, __m128i max) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i up = _mm_max_epi16(detail, zero);
  // The negative part as an unsigned count: -(-32768) is 32768, which a
  // saturating negation would cut to 32767.
  const __m128i down = _mm_sub_epi16(up, detail);
  const __m128i v = _mm_subs_epu16(_mm_adds_epu16(row, up), down);
  return _mm_sub_epi16(v, _mm_subs_epu16(v, max));  // unsigned minimum
}

inline void AddOffsetClamp3(u16* a, u16* b, u16* c, const i16* d, i32 count, u16 max) {
  const __m128i m = _mm_set1_epi16(static_cast<short>(max));
  u16* const rows[3] = {a, b, c};
  OffsetRows<8, 3>(rows, d, count, [&](u16* const* r, const i16* dp) {
    const __m128i detail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dp));
    for (int k = 0; k < 3; ++k) {
      auto* p = reinterpret_cast<__m128i*>(r[k]);
      _mm_storeu_si128(p, AddClamp(_mm_loadu_si128(p), detail, m));
    }
  });
}

inline void AddOffsetClamp(u16* destination, const u16* source, const i16* d, i32 count, u16 max) {
  if (destination != source) std::memmove(destination, source, static_cast<std::size_t>(std::max(count, 0)) * 2);
  const __m128i m = _mm_set1_epi16(static_cast<short>(max));
  u16* const rows[1] = {destination};
  OffsetRows<8, 1>(rows, d, count, [&](u16* const* r, const i16* dp) {
    auto* p = reinterpret_cast<__m128i*>(r[0]);
    _mm_storeu_si128(p, AddClamp(_mm_loadu_si128(p), _mm_loadu_si128(reinterpret_cast<const __m128i*>(dp)), m));
  });
}

}  // namespace sse2

#if defined(__AVX2__)
namespace avx2 {

inline __m256i Load(const u16* p) {
  return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Eight 32-bit sums of the kernel at p[r] + base.
inline __m256i Sum8(const u16* const* p, int base, const Weights& k) {
  const auto at = [&](int r, int d) { return Load(p[r] + base + d); };
  const auto add = [](__m256i a, __m256i b) { return _mm256_add_epi32(a, b); };
  const auto mul = [](__m256i a, i32 w) { return _mm256_mullo_epi32(a, _mm256_set1_epi32(w)); };
  __m256i sum = mul(add(add(at(0, 0), at(0, 4)), add(at(4, 0), at(4, 4))), k.corner);
  sum = add(sum, mul(add(add(add(at(0, 1), at(0, 3)), add(at(4, 1), at(4, 3))),
                         add(add(at(1, 0), at(1, 4)), add(at(3, 0), at(3, 4)))),
                     k.edge));
  sum = add(sum, mul(add(add(at(0, 2), at(4, 2)), add(at(2, 0), at(2, 4))), k.middle));
  sum = add(sum, mul(add(add(at(1, 1), at(1, 3)), add(at(3, 1), at(3, 3))), k.diagonal));
  sum = add(sum, mul(add(add(at(1, 2), at(3, 2)), add(at(2, 1), at(2, 3))), k.inner));
  return add(sum, mul(at(2, 2), k.centre));
}

inline void SharpenRows(const u16* r, const u16* g, const u16* b, i32 count, u16* out) {
  i32 i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m256i vr = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + i));
    const __m256i vg = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g + i));
    const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
    const __m256i y = _mm256_avg_epu16(vg, _mm256_avg_epu16(vr, _mm256_avg_epu16(vr, vb)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), y);
  }
  sse2::SharpenRows(r + i, g + i, b + i, count - i, out + i);
}

inline void SharpenApply(const u16* const w[5], i16* out, i32 count, const i32 kernel[25], i32 shift) {
  const Weights k(kernel);
  const __m128i s = _mm_cvtsi32_si128(std::min(std::max(shift, 0), 31));
  ApplyRows<16>(w, out, count, [&](const u16* const* p, i16* o) {
    const __m256i lo = _mm256_sra_epi32(Sum8(p, 0, k), s);
    const __m256i hi = _mm256_sra_epi32(Sum8(p, 8, k), s);
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), _MM_SHUFFLE(3, 1, 2, 0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), packed);
  });
}

inline __m256i AddClamp(__m256i row, __m256i detail, __m256i max) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i up = _mm256_max_epi16(detail, zero);
  const __m256i down = _mm256_sub_epi16(up, detail);  // unsigned, as in the SSE2 form
  return _mm256_min_epu16(_mm256_subs_epu16(_mm256_adds_epu16(row, up), down), max);
}

inline void AddOffsetClamp3(u16* a, u16* b, u16* c, const i16* d, i32 count, u16 max) {
  const __m256i m = _mm256_set1_epi16(static_cast<short>(max));
  u16* const rows[3] = {a, b, c};
  OffsetRows<16, 3>(rows, d, count, [&](u16* const* r, const i16* dp) {
    const __m256i detail = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dp));
    for (int k = 0; k < 3; ++k) {
      auto* p = reinterpret_cast<__m256i*>(r[k]);
      _mm256_storeu_si256(p, AddClamp(_mm256_loadu_si256(p), detail, m));
    }
  });
}

inline void AddOffsetClamp(u16* destination, const u16* source, const i16* d, i32 count, u16 max) {
  if (destination != source) std::memmove(destination, source, static_cast<std::size_t>(std::max(count, 0)) * 2);
  const __m256i m = _mm256_set1_epi16(static_cast<short>(max));
  u16* const rows[1] = {destination};
  OffsetRows<16, 1>(rows, d, count, [&](u16* const* r, const i16* dp) {
    auto* p = reinterpret_cast<__m256i*>(r[0]);
    _mm256_storeu_si256(
        p, AddClamp(_mm256_loadu_si256(p), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dp)), m));
  });
}

}  // namespace avx2
#endif

// The four slots of a module over one kernel set.
#define PIXKERN_SHARPEN_SLOTS(ns)                                                                           \
  void SharpenRows(const u16* r, const u16* g, const u16* b, i32 count, u16* out) override {               \
    sharpen::ns::SharpenRows(r, g, b, count, out);                                                         \
  }                                                                                                        \
  void SharpenApply(const u16* window[5], i16* out, i32 count, const i32 kernel[25], i32 shift) override {   \
    sharpen::ns::SharpenApply(window, out, count, kernel, shift);                                          \
  }                                                                                                        \
  void AddOffsetClamp3(u16* a, u16* b, u16* c, const i16* d, i32 count, u16 max) override {                \
    sharpen::ns::AddOffsetClamp3(a, b, c, d, count, max);                                                 \
  }                                                                                                        \
  void AddOffsetClamp(u16* destination, const u16* source, const i16* d, i32 count, u16 max) override {    \
    sharpen::ns::AddOffsetClamp(destination, source, d, count, max);                                       \
  }

}  // namespace flt::sharpen
