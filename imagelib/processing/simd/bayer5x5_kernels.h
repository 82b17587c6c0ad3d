#pragma once
// Templates of the 5x5 interior rows, included only by the per-level sources after
// bayer3x3_kernels.h, whose registers and stores they share.
#include <algorithm>

#include "processing/simd/bayer5x5_rows.h"

namespace img::processing::simd {
namespace {

// Signed quotient by 2^k, truncating toward zero.
template <int k>
inline int32_t DivPow2(int32_t v) {
  return (v + (v < 0 ? (1 << k) - 1 : 0)) >> k;
}

template <RowKind kind, bool swapped>
inline void PlainPixel5x5(const Row5x5Args& r, uint64_t x) {
  using P = PixelStore<kind, swapped>;
  using S = typename P::Sample;
  const auto s = [&](int dy, int dx) {
    return int32_t(At<S>(r.rows[2 + dy], uint64_t(int64_t(x) + dx)));
  };
  const int32_t c = s(0, 0), u1 = s(-1, 0), d1 = s(1, 0), l1 = s(0, -1), r1 = s(0, 1);
  const int32_t u2 = s(-2, 0), d2 = s(2, 0), l2 = s(0, -2), r2 = s(0, 2);
  const int32_t corners = s(-1, -1) + s(-1, 1) + s(1, -1) + s(1, 1);
  const auto clamp = [&](int32_t v) { return uint32_t(std::clamp(v, 0, r.max)); };
  uint8_t* o = r.out + x * P::kBytes;
  if ((x & 1) == r.greenParity) {
    const int32_t horz = DivPow2<4>(10 * c + 8 * (l1 + r1) - 2 * (l2 + r2) - 2 * corners + (u2 + d2));
    const int32_t vert = DivPow2<4>(10 * c + 8 * (u1 + d1) - 2 * (u2 + d2) - 2 * corners + (l2 + r2));
    P::Put(o, clamp(horz), uint32_t(c), clamp(vert), r.alpha);
  } else {
    const int32_t green = DivPow2<3>(4 * c + 2 * (u1 + d1 + l1 + r1) - (u2 + d2 + l2 + r2));
    const int32_t diag = DivPow2<4>(12 * c + 4 * corners - 3 * (u2 + d2 + l2 + r2));
    P::Put(o, uint32_t(c), clamp(green), clamp(diag), r.alpha);
  }
}

template <RowKind kind, bool swapped>
void PlainRow5x5(const Row5x5Args& r) {
  for (uint64_t x = r.x0; x <= r.x1; ++x) PlainPixel5x5<kind, swapped>(r, x);
}

#if defined(__AVX__)

// Blocks as for the 3x3 rows: lane i holds pixel x + 2i (phase A) and x + 2i + 1 (phase B)
// in lanes of twice the sample width, signed. Each row is loaded only at the columns its
// taps need: rows y - 2 and y + 2 at x, rows y - 1 and y + 1 at x - 1 and x + 1 (summed at
// once, as every filter weighs them alike), row y at x - 2, x and x + 2; the last load ends
// at the block's second right neighbour. The filtered values are clamped at 0, so an
// arithmetic shift gives the quotient toward zero wherever it matters: a negative sum
// clamps to 0 whichever way it is rounded.
template <class V, RowKind kind, bool swapped, bool greenA>
uint64_t VectorBlocks5x5(const Row5x5Args& r) {
  using P = PixelStore<kind, swapped>;
  using S = typename P::Sample;
  static constexpr int kB = 16 * int(sizeof(S));  // lane bits
  constexpr uint64_t kPixels = V::kBytes / sizeof(S);
  using T = typename V::T;
  const T low = V::template LowMask<kB>();
  const T zero = V::template Set1<kB>(0), top = V::template Set1<kB>(r.max);
  const T alpha = V::template Alpha<sizeof(S)>(r.alpha);
  const auto add = [](T a, T b) { return V::template Add<kB>(a, b); };
  const auto sub = [](T a, T b) { return V::template Sub<kB>(a, b); };
  const auto lo = [&](T v) { return V::And(v, low); };
  const auto hi = [](T v) { return V::template Shr<kB, kB / 2>(v); };
  const auto load = [&](int row, uint64_t col) { return V::Load(r.rows[row] + col * sizeof(S)); };
  // Green site: horz and vert, both over 16.
  const auto greenSite = [&](T c, T h1, T h2, T v1, T v2, T corners, T& horz, T& vert) {
    const T base = sub(add(V::template Shl<kB, 2>(c), c), corners);  // 5c - corners
    const T hx = sub(add(base, V::template Shl<kB, 2>(h1)), h2);
    const T vx = sub(add(base, V::template Shl<kB, 2>(v1)), v2);
    horz = V::template Sra<kB, 4>(add(add(hx, hx), v2));
    vert = V::template Sra<kB, 4>(add(add(vx, vx), h2));
  };
  // Red or blue site: green over 8, the diagonal colour over 16.
  const auto colourSite = [&](T c, T cross1, T cross2, T corners, T& green, T& diag) {
    const T g2 = add(add(c, c), cross1);  // (4c + 2 cross1) / 2
    green = V::template Sra<kB, 3>(sub(add(g2, g2), cross2));
    const T d = V::template Shl<kB, 2>(add(add(add(c, c), c), corners));  // 12c + 4 corners
    diag = V::template Sra<kB, 4>(sub(d, add(add(cross2, cross2), cross2)));
  };
  uint64_t x = r.x0;
  for (; x + kPixels - 1 <= r.x1; x += kPixels) {
    const T a0 = load(0, x), a4 = load(4, x);
    const T v2A = add(lo(a0), lo(a4)), v2B = add(hi(a0), hi(a4));
    const T b1 = load(1, x - 1), b3 = load(3, x - 1), c1 = load(1, x + 1), c3 = load(3, x + 1);
    // Columns x - 1 to x + 2 of rows y - 1 and y + 1, summed.
    const T m1 = add(lo(b1), lo(b3)), m2 = add(hi(b1), hi(b3));
    const T m3 = add(lo(c1), lo(c3)), m4 = add(hi(c1), hi(c3));
    const T d0 = load(2, x - 2), d1 = load(2, x), d2 = load(2, x + 2);
    const T s0 = lo(d0), s1 = hi(d0), s2 = lo(d1), s3 = hi(d1), s4 = lo(d2), s5 = hi(d2);
    const T cornersA = add(m1, m3), cornersB = add(m2, m4);
    T f[2], g[2], t[2];
    if constexpr (greenA) {
      greenSite(s2, add(s1, s3), add(s0, s4), m2, v2A, cornersA, f[0], t[0]);
      g[0] = s2;
      colourSite(s3, add(m3, add(s2, s4)), add(v2B, add(s1, s5)), cornersB, g[1], t[1]);
      f[1] = s3;
    } else {
      colourSite(s2, add(m2, add(s1, s3)), add(v2A, add(s0, s4)), cornersA, g[0], t[0]);
      f[0] = s2;
      greenSite(s3, add(s2, s4), add(s1, s5), m3, v2B, cornersB, f[1], t[1]);
      g[1] = s3;
    }
    T first, green, third;
    if constexpr (sizeof(S) == 1) {
      // Packing with unsigned saturation is the clamp to 0 .. 255; the copied samples
      // pass unchanged.
      first = V::PackPhases(f[0], f[1]);
      green = V::PackPhases(g[0], g[1]);
      third = V::PackPhases(t[0], t[1]);
    } else {
      const auto clamp = [&](T v) { return V::template Min<kB>(V::template Max<kB>(v, zero), top); };
      // The copied centre is not clamped: samples above the range pass unchanged.
      const auto merge = [](T a, T b) { return V::Or(a, V::template Shl<kB, kB / 2>(b)); };
      if constexpr (greenA) {
        first = merge(clamp(f[0]), f[1]);
        green = merge(g[0], clamp(g[1]));
      } else {
        first = merge(f[0], clamp(f[1]));
        green = merge(clamp(g[0]), g[1]);
      }
      third = merge(clamp(t[0]), clamp(t[1]));
    }
    V::template StoreBlock<kind, swapped>(r.out + x * P::kBytes, first, green, third, alpha);
  }
  return x;
}

template <class V, RowKind kind, bool swapped>
void VectorRow5x5(const Row5x5Args& r) {
  const bool greenA = (r.x0 & 1) == r.greenParity;
  const uint64_t x = greenA ? VectorBlocks5x5<V, kind, swapped, true>(r)
                            : VectorBlocks5x5<V, kind, swapped, false>(r);
  for (uint64_t p = x; p <= r.x1; ++p) PlainPixel5x5<kind, swapped>(r, p);
}

#endif  // __AVX__

template <template <RowKind, bool> class Row>
const Row5x5Fn* Make5x5Table() {
  static const Row5x5Fn table[2 * 5] = {
      &Row<RowKind::Bytes3, false>::Run, &Row<RowKind::Bytes3, true>::Run,
      &Row<RowKind::Bytes4, false>::Run, &Row<RowKind::Bytes4, true>::Run,
      &Row<RowKind::Words3, false>::Run, &Row<RowKind::Words3, true>::Run,
      &Row<RowKind::Words4, false>::Run, &Row<RowKind::Words4, true>::Run,
      &Row<RowKind::P32, false>::Run,    &Row<RowKind::P32, true>::Run,
  };
  return table;
}

}  // namespace
}  // namespace img::processing::simd
