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
// in lanes of twice the sample width, signed. The loads at x - 2, x and x + 2 give the
// columns x - 2 + 2i to x + 3 + 2i; the last ends at the block's second right neighbour.
template <class V, RowKind kind, bool swapped>
void VectorRow5x5(const Row5x5Args& r) {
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
  const auto clamp = [&](T v) { return V::template Min<kB>(V::template Max<kB>(v, zero), top); };
  // Quotient by 2^k toward zero: negative values get 2^k - 1 added first.
  const auto div = [&](T v, auto k) {
    constexpr int n = decltype(k)::value;
    const T bias = V::And(V::template Sra<kB, kB - 1>(v), V::template Set1<kB>((1 << n) - 1));
    return V::template Sra<kB, n>(add(v, bias));
  };
  uint64_t x = r.x0;
  const bool greenA = (x & 1) == r.greenParity;
  for (; x + kPixels - 1 <= r.x1; x += kPixels) {
    T s[5][6];  // row, column offset from x - 2
    for (int row = 0; row < 5; ++row)
      for (int k = 0; k < 3; ++k) {
        const T v = V::Load(r.rows[row] + (x - 2 + 2 * uint64_t(k)) * sizeof(S));
        s[row][2 * k] = V::And(v, low);
        s[row][2 * k + 1] = V::template Shr<kB, kB / 2>(v);
      }
    T first[2], green[2], third[2];
    for (int ph = 0; ph < 2; ++ph) {
      const int o = ph + 2;  // the pixel's column in s
      const T c = s[2][o];
      const T cross2 = add(add(s[0][o], s[4][o]), add(s[2][o - 2], s[2][o + 2]));
      if ((ph == 0) == greenA) {
        const T corners = add(add(s[1][o - 1], s[1][o + 1]), add(s[3][o - 1], s[3][o + 1]));
        const T c10 = add(V::template Shl<kB, 3>(c), add(c, c));
        const T horzPairs = add(s[2][o - 1], s[2][o + 1]), vertPairs = add(s[1][o], s[3][o]);
        const T horz2 = add(s[2][o - 2], s[2][o + 2]), vert2 = add(s[0][o], s[4][o]);
        const T common = sub(c10, add(corners, corners));
        // horz: + 8 (l1 + r1) - 2 (l2 + r2) + (u2 + d2); vert likewise across.
        const T horz = add(sub(add(common, V::template Shl<kB, 3>(horzPairs)), add(horz2, horz2)), vert2);
        const T vert = add(sub(add(common, V::template Shl<kB, 3>(vertPairs)), add(vert2, vert2)), horz2);
        first[ph] = clamp(div(horz, std::integral_constant<int, 4>()));
        green[ph] = c;
        third[ph] = clamp(div(vert, std::integral_constant<int, 4>()));
      } else {
        const T corners = add(add(s[1][o - 1], s[1][o + 1]), add(s[3][o - 1], s[3][o + 1]));
        const T cross1 = add(add(s[1][o], s[3][o]), add(s[2][o - 1], s[2][o + 1]));
        const T g = sub(add(V::template Shl<kB, 2>(c), add(cross1, cross1)), cross2);
        const T c12 = add(V::template Shl<kB, 3>(c), V::template Shl<kB, 2>(c));
        const T d = sub(add(c12, V::template Shl<kB, 2>(corners)), add(add(cross2, cross2), cross2));
        first[ph] = c;
        green[ph] = clamp(div(g, std::integral_constant<int, 3>()));
        third[ph] = clamp(div(d, std::integral_constant<int, 4>()));
      }
    }
    const T f = V::Or(first[0], V::template Shl<kB, kB / 2>(first[1]));
    const T g = V::Or(green[0], V::template Shl<kB, kB / 2>(green[1]));
    const T t = V::Or(third[0], V::template Shl<kB, kB / 2>(third[1]));
    V::template StoreBlock<kind, swapped>(r.out + x * P::kBytes, f, g, t, alpha);
  }
  for (; x <= r.x1; ++x) PlainPixel5x5<kind, swapped>(r, x);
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
