#pragma once
// The four-byte colour kernel of the vector levels, included only by the per-level
// sources, each with its own registers (V) and its own order of the sums: RGBa8/BGRa8
// (8-bit samples in memory order, the fourth byte kept) and RGB10p32 (10-bit fields,
// bits 30 and 31 cleared), V::kLanes pixels a step; and the step of the three-byte kernels.
#include <immintrin.h>

#include "processing/simd/color_kernels.h"

namespace img::processing::simd {
namespace {

template <class V, color::Order order, bool packed>
bool Words32(uint8_t* dst, const uint8_t* src, int32_t w, int32_t h, const float* m) {
  using I = typename V::I;
  constexpr int shift = packed ? 10 : 8;
  const typename V::Row3 r0(m), r1(m + 3), r2(m + 6);
  const auto max = V::Set1(packed ? 1023.0f : 255.0f);
  const I field = V::Set1(int32_t(packed ? 1023 : 255));
  const I keep = V::Set1(packed ? 0 : int32_t(0xFF000000u));
  const int64_t rowBytes = 4 * int64_t(w);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = src + y * rowBytes;
    uint8_t* d = dst + y * rowBytes;
    int32_t x = 0;
    for (; x + V::kLanes <= w; x += V::kLanes) {
      const I v = V::Load(s + 4 * x);
      const auto x0 = V::ToFloat(V::And(v, field));
      const auto x1 = V::ToFloat(V::And(V::template Srl<shift>(v), field));
      const auto x2 = V::ToFloat(V::And(V::template Srl<2 * shift>(v), field));
      I out = V::And(v, keep);
      out = V::Or(out, V::template Output<order>(r0, x0, x1, x2, max));
      out = V::Or(out, V::template Sll<shift>(V::template Output<order>(r1, x0, x1, x2, max)));
      out = V::Or(out, V::template Sll<2 * shift>(V::template Output<order>(r2, x0, x1, x2, max)));
      V::Store(d + 4 * x, out);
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

// The operations of Bytes3Step for registers I (integers) and F (floats) of the intrinsics
// with the given prefix (_mm256, _mm512), as members of the level's register struct.
#define PXCORE_COLOR_BYTES3_OPS(prefix)                                              \
  static I ToInt(F a) { return prefix##_cvtps_epi32(a); }                           \
  static F Mul(F a, F b) { return prefix##_mul_ps(a, b); }                          \
  static F Add(F a, F b) { return prefix##_add_ps(a, b); }                          \
  static F Min(F a, F b) { return prefix##_min_ps(a, b); }                          \
  static I Shuffle(I a, I b) { return prefix##_shuffle_epi8(a, b); }                \
  static I PackS32(I a, I b) { return prefix##_packs_epi32(a, b); }                 \
  static I PackU16(I a, I b) { return prefix##_packus_epi16(a, b); }

// One step of the three-byte kernels (RGB8/BGR8, memory-order matrix): each 128-bit lane
// of v holds four pixels in its first 12 bytes and gets back their 12 corrected bytes, the
// sums in the order of the 128-bit kernel, unfused. Only the upper limit is taken in
// floats, with the sum as the operand a NaN passes through; the rounded NaN, like any
// negative value, then packs to 0, as the plain form has it. Sums that stay in range need
// no limit: the packs' saturation, signed to 16 bits and unsigned to 8, is the limit.
template <class V, bool limit>
inline typename V::I Bytes3Step(typename V::I v, const typename V::I (&take)[3], typename V::I interleave,
                                const typename V::Row3 (&rows)[3], typename V::F max) {
  const auto x0 = V::ToFloat(V::Shuffle(v, take[0]));
  const auto x1 = V::ToFloat(V::Shuffle(v, take[1]));
  const auto x2 = V::ToFloat(V::Shuffle(v, take[2]));
  const auto value = [&](const typename V::Row3& r) {
    const auto sum = V::Add(V::Add(V::Mul(r.m0, x0), V::Mul(r.m1, x1)), V::Mul(r.m2, x2));
    return V::ToInt(limit ? V::Min(max, sum) : sum);
  };
  const auto third = value(rows[2]);
  const auto bytes = V::PackU16(V::PackS32(value(rows[0]), value(rows[1])), V::PackS32(third, third));
  return V::Shuffle(bytes, interleave);
}

}  // namespace
}  // namespace img::processing::simd
