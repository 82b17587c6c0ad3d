#pragma once
// Templates of the classic-mode interior rows, included only by the per-level sources
// after bayer3x3_kernels.h, whose stores they share.
#include "processing/simd/bayer_classic.h"

namespace img::processing::simd {
namespace {

// The colour with samples on columns of parity cx at pixel x: the vertical pairs
// 3 * near + far of the two columns, weighted 3 and 1 again.
inline uint32_t ClassicColour(const uint8_t* nearRow, const uint8_t* farRow, uint32_t cx,
                              uint64_t x) {
  const auto v = [&](uint64_t c) { return 3u * nearRow[c] + farRow[c]; };
  return ((x & 1) == cx ? 3 * v(x) + v(x + 2) : 3 * v(x + 1) + v(x - 1)) >> 4;
}

inline uint32_t ClassicGreen(const ClassicRowArgs& r, uint64_t x) {
  const bool greenHere = ((x & 1) == 0) == (r.greenAtEven != 0);
  return greenHere ? (r.cellTop[x] + r.cellBottom[x + 1]) >> 1
                   : (r.cellTop[x + 1] + r.cellBottom[x]) >> 1;
}

template <bool withAlpha, bool bgr>
inline void ClassicPixel(const ClassicRowArgs& r, uint64_t x) {
  const uint32_t red = ClassicColour(r.redNear, r.redFar, r.redColumns, x);
  const uint32_t blue = ClassicColour(r.blueNear, r.blueFar, r.blueColumns, x);
  uint8_t* p = r.out + x * (withAlpha ? 4 : 3);
  p[0] = uint8_t(bgr ? blue : red);
  p[1] = uint8_t(ClassicGreen(r, x));
  p[2] = uint8_t(bgr ? red : blue);
  if (withAlpha) p[3] = 255;
}

template <bool withAlpha, bool bgr>
void PlainClassicRow(const ClassicRowArgs& r) {
  for (uint64_t x = r.x0; x <= r.x1; ++x) ClassicPixel<withAlpha, bgr>(r, x);
}

#if defined(__AVX__)

// Blocks of V::kBytes pixels in 16-bit lanes: lane i holds pixel x + 2i (phase A) and
// x + 2i + 1 (phase B). The loads at x - 1, x + 1 and x + 3 give the columns x - 1 + 2i to
// x + 3 + 2i; the last reaches three columns past the block, so blocks end three pixels
// before the row's last.
template <class V>
struct ClassicLanes {
  using T = typename V::T;
  static constexpr uint64_t kPixels = V::kBytes;

  static bool Fits(uint64_t x, const ClassicRowArgs& r) {
    return x + kPixels + 2 <= r.width - 1 && x + kPixels - 1 <= r.x1;
  }
  static T Add(T a, T b) { return V::template Add<16>(a, b); }
  static T Times3(T a) { return Add(Add(a, a), a); }
  // Columns x - 1 + 2i .. x + 3 + 2i of a row, as lanes: index column offset + 1.
  static void Columns(const uint8_t* row, uint64_t x, T c[5]) {
    const T low = V::template LowMask<16>();
    const T a = V::Load(row + x - 1), b = V::Load(row + x + 1), e = V::Load(row + x + 3);
    c[0] = V::And(a, low);
    c[1] = V::template Shr<16, 8>(a);
    c[2] = V::And(b, low);
    c[3] = V::template Shr<16, 8>(b);
    c[4] = V::And(e, low);
  }
  // A colour from the columns of its near and far rows, both phases merged into bytes.
  static T Colour(const T n[5], const T f[5], bool ownColumnAtA) {
    T v[5];
    for (int k = 0; k < 5; ++k) v[k] = Add(Times3(n[k]), f[k]);
    T a, b;
    if (ownColumnAtA) {  // A: near 0, far 2; B: near 2, far 0 (offsets from pixel A)
      a = V::template Shr<16, 4>(Add(Times3(v[1]), v[3]));
      b = V::template Shr<16, 4>(Add(Times3(v[3]), v[1]));
    } else {  // A: near 1, far -1; B: near 1, far 3
      a = V::template Shr<16, 4>(Add(Times3(v[2]), v[0]));
      b = V::template Shr<16, 4>(Add(Times3(v[2]), v[4]));
    }
    return Merge(a, b);
  }
  // A green at A: (top A + bottom A+1); otherwise (top A+1 + bottom A); B likewise.
  static T Green(const T top[5], const T bottom[5], bool greenA) {
    const T a = greenA ? Add(top[1], bottom[2]) : Add(top[2], bottom[1]);
    const T b = greenA ? Add(top[3], bottom[2]) : Add(top[2], bottom[3]);
    return Merge(V::template Shr<16, 1>(a), V::template Shr<16, 1>(b));
  }
  static T Merge(T a, T b) { return V::Or(a, V::template Shl<16, 8>(b)); }

  template <bool withAlpha, bool bgr>
  static void Store(const ClassicRowArgs& r, uint64_t x, T red, T green, T blue) {
    V::template StoreBlock<withAlpha ? RowKind::Bytes4 : RowKind::Bytes3, bgr>(
        r.out + x * (withAlpha ? 4 : 3), red, green, blue, V::template Alpha<1>(255));
  }
};

template <class V, bool withAlpha, bool bgr>
void VectorClassicRow(const ClassicRowArgs& r) {
  using L = ClassicLanes<V>;
  using T = typename L::T;
  uint64_t x = r.x0;
  const uint32_t px = uint32_t(x & 1);
  const bool greenA = (px == 0) == (r.greenAtEven != 0);
  for (; L::Fits(x, r); x += L::kPixels) {
    T n[5], f[5], top[5], bottom[5];
    L::Columns(r.redNear, x, n);
    L::Columns(r.redFar, x, f);
    const T red = L::Colour(n, f, px == r.redColumns);
    L::Columns(r.blueNear, x, n);
    L::Columns(r.blueFar, x, f);
    const T blue = L::Colour(n, f, px == r.blueColumns);
    L::Columns(r.cellTop, x, top);
    L::Columns(r.cellBottom, x, bottom);
    L::template Store<withAlpha, bgr>(r, x, red, L::Green(top, bottom, greenA), blue);
  }
  for (; x <= r.x1; ++x) ClassicPixel<withAlpha, bgr>(r, x);
}

// Two rows: the five input rows they read are spread into lanes once for both. Red and
// blue lie on rows of opposite parity, so whether row Y holds red fixes every tap row.
template <class V, bool withAlpha, bool bgr, bool redAtY>
uint64_t ClassicPairBlocks(const ClassicPairArgs& p, const ClassicRowArgs (&rows)[2]) {
  using L = ClassicLanes<V>;
  using T = typename L::T;
  uint64_t x = p.x0;
  const uint32_t px = uint32_t(x & 1);
  // The near and far rows (of the five) of row Y + k's colour that row Y holds or not.
  constexpr auto nearRow = [](bool own, int k) { return own ? 1 + k : 2 + k; };
  constexpr auto farRow = [](bool own, int k) { return own ? 3 + k : k; };
  for (; L::Fits(x, rows[0]); x += L::kPixels) {
    T c[5][5];
    for (int i = 0; i < 5; ++i) L::Columns(p.rows[i], x, c[i]);
    const auto row = [&](auto kc) {
      constexpr int k = decltype(kc)::value;
      constexpr bool redOwn = redAtY != (k == 1);
      const bool greenA = (px == 0) == (rows[k].greenAtEven != 0);
      const T red = L::Colour(c[nearRow(redOwn, k)], c[farRow(redOwn, k)], px == p.redColumns);
      const T blue = L::Colour(c[nearRow(!redOwn, k)], c[farRow(!redOwn, k)], px == p.blueColumns);
      L::template Store<withAlpha, bgr>(rows[k], x, red, L::Green(c[1 + k], c[2 + k], greenA), blue);
    };
    row(std::integral_constant<int, 0>());
    row(std::integral_constant<int, 1>());
  }
  return x;
}

template <class V, bool withAlpha, bool bgr>
void VectorClassicPair(const ClassicPairArgs& p) {
  const ClassicRowArgs rows[2] = {RowOfPair(p, 0), RowOfPair(p, 1)};
  const uint64_t x = p.redOwn ? ClassicPairBlocks<V, withAlpha, bgr, true>(p, rows)
                              : ClassicPairBlocks<V, withAlpha, bgr, false>(p, rows);
  for (const ClassicRowArgs& r : rows)
    for (uint64_t q = x; q <= r.x1; ++q) ClassicPixel<withAlpha, bgr>(r, q);
}

#endif  // __AVX__

template <template <bool, bool> class Row, class Fn = ClassicRowFn>
const Fn* MakeClassicTable() {
  static const Fn table[4] = {&Row<false, false>::Run, &Row<false, true>::Run,
                              &Row<true, false>::Run, &Row<true, true>::Run};
  return table;
}

// A pair as two single rows of a level.
template <template <bool, bool> class Row>
struct ClassicRowsOf {
  template <bool withAlpha, bool bgr>
  struct Pair {
    static void Run(const ClassicPairArgs& p) {
      Row<withAlpha, bgr>::Run(RowOfPair(p, 0));
      Row<withAlpha, bgr>::Run(RowOfPair(p, 1));
    }
  };
};

}  // namespace
}  // namespace img::processing::simd
