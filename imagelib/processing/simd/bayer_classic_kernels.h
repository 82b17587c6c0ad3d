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
template <class V, bool withAlpha, bool bgr>
void VectorClassicRow(const ClassicRowArgs& r) {
  using T = typename V::T;
  constexpr uint64_t kPixels = V::kBytes;
  const T low = V::template LowMask<16>();
  const T alpha = V::template Alpha<1>(255);
  uint64_t x = r.x0;
  const uint32_t px = uint32_t(x & 1);
  // Columns x - 1 + 2i .. x + 3 + 2i of a row, as lanes: index column offset + 1.
  const auto columns = [&](const uint8_t* row, T c[5]) {
    const T a = V::Load(row + x - 1), b = V::Load(row + x + 1), e = V::Load(row + x + 3);
    c[0] = V::And(a, low);
    c[1] = V::template Shr<16, 8>(a);
    c[2] = V::And(b, low);
    c[3] = V::template Shr<16, 8>(b);
    c[4] = V::And(e, low);
  };
  const auto add = [](T a, T b) { return V::template Add<16>(a, b); };
  const auto times3 = [&](T a) { return add(add(a, a), a); };
  const auto colour = [&](const uint8_t* nearRow, const uint8_t* farRow, uint32_t cx, T& a, T& b) {
    T n[5], f[5], v[5];
    columns(nearRow, n);
    columns(farRow, f);
    for (int k = 0; k < 5; ++k) v[k] = add(times3(n[k]), f[k]);
    if (px == cx) {  // A: near 0, far 2; B: near 2, far 0 (offsets from pixel A)
      a = V::template Shr<16, 4>(add(times3(v[1]), v[3]));
      b = V::template Shr<16, 4>(add(times3(v[3]), v[1]));
    } else {  // A: near 1, far -1; B: near 1, far 3
      a = V::template Shr<16, 4>(add(times3(v[2]), v[0]));
      b = V::template Shr<16, 4>(add(times3(v[2]), v[4]));
    }
  };
  const bool greenA = (px == 0) == (r.greenAtEven != 0);
  for (; x + kPixels + 2 <= r.width - 1 && x + kPixels - 1 <= r.x1; x += kPixels) {
    T redA, redB, blueA, blueB;
    colour(r.redNear, r.redFar, r.redColumns, redA, redB);
    colour(r.blueNear, r.blueFar, r.blueColumns, blueA, blueB);
    T top[5], bottom[5];
    columns(r.cellTop, top);
    columns(r.cellBottom, bottom);
    // A green at A: (top A + bottom A+1); otherwise (top A+1 + bottom A); B likewise.
    const T greenAv = greenA ? add(top[1], bottom[2]) : add(top[2], bottom[1]);
    const T greenBv = greenA ? add(top[3], bottom[2]) : add(top[2], bottom[3]);
    const auto merge = [](T a, T b) { return V::Or(a, V::template Shl<16, 8>(b)); };
    const T red = merge(redA, redB), blue = merge(blueA, blueB);
    const T green = merge(V::template Shr<16, 1>(greenAv), V::template Shr<16, 1>(greenBv));
    V::template StoreBlock<withAlpha ? RowKind::Bytes4 : RowKind::Bytes3, bgr>(
        r.out + x * (withAlpha ? 4 : 3), red, green, blue, alpha);
  }
  for (; x <= r.x1; ++x) ClassicPixel<withAlpha, bgr>(r, x);
}

#endif  // __AVX__

template <template <bool, bool> class Row>
const ClassicRowFn* MakeClassicTable() {
  static const ClassicRowFn table[4] = {&Row<false, false>::Run, &Row<false, true>::Run,
                                        &Row<true, false>::Run, &Row<true, true>::Run};
  return table;
}

}  // namespace
}  // namespace img::processing::simd
