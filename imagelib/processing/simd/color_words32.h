#pragma once
// The four-byte colour kernel of the vector levels, included only by the per-level
// sources, each with its own registers (V) and its own order of the sums: RGBa8/BGRa8
// (8-bit samples in memory order, the fourth byte kept) and RGB10p32 (10-bit fields,
// bits 30 and 31 cleared), V::kLanes pixels a step.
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

}  // namespace
}  // namespace img::processing::simd
