#pragma once
// The numbers behind hot-pixel detection and correction: the four second differences of
// a pixel against its eight same-colour neighbours, the outlier test on them, and the
// row kernels of the detection pass. Samples are uint8_t or uint16_t, always used with
// all their bits; all arithmetic is 32-bit integer (squares and thresholds wrap).
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/geometry.h"
#include "processing/hotpixel_simd.h"
#include "processing/simd/simd_level.h"

namespace img::processing {

struct SecondDifferences {
  int32_t horizontal = 0;    // 2C - W - E
  int32_t antiDiagonal = 0;  // 2C - NE - SW
  int32_t vertical = 0;      // 2C - N - S
  int32_t diagonal = 0;      // 2C - NW - SE

  SecondDifferences() = default;
  SecondDifferences(int32_t horizontal, int32_t antiDiagonal, int32_t vertical, int32_t diagonal)
      : horizontal(horizontal), antiDiagonal(antiDiagonal), vertical(vertical), diagonal(diagonal) {}
  template <class T>
  SecondDifferences(const T* nw, const T* n, const T* ne, const T* w, const T* c, const T* e,
                    const T* sw, const T* s, const T* se)
      : horizontal(2 * int32_t(*c) - *w - *e),
        antiDiagonal(2 * int32_t(*c) - *ne - *sw),
        vertical(2 * int32_t(*c) - *n - *s),
        diagonal(2 * int32_t(*c) - *nw - *se) {}

  static uint32_t Square(int32_t d) { return uint32_t(d) * uint32_t(d); }

  // 0 unless every square is above threshold (unsigned) and all four differences share
  // one sign; then the difference of the smallest square: the smoothest direction.
  // Written as selections rather than early returns: the correction runs it on every listed
  // pixel, and the outcome of each test follows no pattern from one pixel to the next.
  int32_t HotpixelDifference(uint32_t threshold) const {
    const uint32_t sd = Square(diagonal), sv = Square(vertical), sa = Square(antiDiagonal),
                   sh = Square(horizontal);
    const bool above = (sd > threshold) & (sv > threshold) & (sa > threshold) & (sh > threshold);
    const bool agree = diagonal < 0 ? (vertical < 0) & (antiDiagonal < 0) & (horizontal < 0)
                                    : (vertical > 0) & (antiDiagonal > 0) & (horizontal > 0);
    // The first of the smallest squares in the order diagonal, vertical, antiDiagonal, horizontal.
    int32_t best = diagonal;
    uint32_t square = sd;
    best = sv < square ? vertical : best;
    square = sv < square ? sv : square;
    best = sa < square ? antiDiagonal : best;
    square = sa < square ? sa : square;
    best = sh < square ? horizontal : best;
    return above & agree ? best : 0;
  }
};

// Column steps of a Bayer neighbourhood: a side whose distance-2 column is missing is
// taken whole from the other side.
struct BayerSides {
  std::ptrdiff_t left1, right1, left2, right2;
};
inline BayerSides BayerSidesAt(uint64_t x, uint64_t width) {
  if (x < 2) return {1, 1, 2, 2};
  if (x > width - 3) return {-1, -1, -2, -2};
  return {-1, 1, -2, 2};
}

// The row pointers point at column x of the rows the caller chose for each role.
template <class T>
SecondDifferences MakeGreenDifferences(const T* rowAbove2, const T* rowAbove1, const T* row,
                                       const T* rowBelow1, const T* rowBelow2, uint64_t x,
                                       uint64_t width) {
  const BayerSides s = BayerSidesAt(x, width);
  return SecondDifferences(rowAbove1 + s.left1, rowAbove2, rowAbove1 + s.right1, row + s.left2,
                           row, row + s.right2, rowBelow1 + s.left1, rowBelow2,
                           rowBelow1 + s.right1);
}

template <class T>
SecondDifferences MakeRedBlueDifferences(const T* rowAbove2, const T*, const T* row, const T*,
                                         const T* rowBelow2, uint64_t x, uint64_t width) {
  const BayerSides s = BayerSidesAt(x, width);
  return SecondDifferences(rowAbove2 + s.left2, rowAbove2, rowAbove2 + s.right2, row + s.left2,
                           row, row + s.right2, rowBelow2 + s.left2, rowBelow2,
                           rowBelow2 + s.right2);
}

namespace detail {
inline bool VectorRuns() {
  static const bool avx2 = ActiveSimdLevel() >= SimdLevel::Avx2;
  return avx2;
}

// The leading multiple of 8 of a chunk's n columns through the 256-bit run, its hits appended;
// returns the columns done.
template <class T>
uint64_t VectorRun(bool bayer, const HotpixelRun& run, uint64_t n, uint64_t x, uint64_t y,
                   std::vector<Position>& hits) {
  if (!VectorRuns()) return 0;
  uint32_t hot[512];
  const uint64_t m = std::min<uint64_t>(n, 512) & ~uint64_t{7};
  const bool narrow = sizeof(T) == 1;
  const uint32_t found = bayer ? (narrow ? HotpixelBayerRun8_Avx2(run, m, hot) : HotpixelBayerRun16_Avx2(run, m, hot))
                               : (narrow ? HotpixelMonoRun8_Avx2(run, m, hot) : HotpixelMonoRun16_Avx2(run, m, hot));
  for (uint32_t k = 0; k < found; ++k) hits.push_back({x + hot[k], y});
  return m;
}

// A hit: all four differences positive, each square above the threshold.
// Written without short-circuits so that it compiles to lane-wise compares.
inline bool IsHot(int32_t h, int32_t a, int32_t v, int32_t d, uint32_t threshold) {
  using S = SecondDifferences;
  return (h > 0) & (a > 0) & (v > 0) & (d > 0) & (S::Square(h) > threshold) &
         (S::Square(a) > threshold) & (S::Square(v) > threshold) & (S::Square(d) > threshold);
}

template <class T, bool GreenFirst>
void DetectHotpixelsBayerRow(const T* a2, const T* a1, const T* r, const T* b1, const T* b2,
                             const T* a2End, uint32_t slope, uint32_t offset, uint64_t y,
                             std::vector<Position>& hits) {
  const auto w = static_cast<uint64_t>(a2End - a2);
  auto isGreen = [](uint64_t x) { return ((x & 1) == 0) == GreenFirst; };
  auto edge = [&](uint64_t x) {
    const SecondDifferences d =
        isGreen(x) ? MakeGreenDifferences(a2 + x, a1 + x, r + x, b1 + x, b2 + x, x, w)
                   : MakeRedBlueDifferences(a2 + x, a1 + x, r + x, b1 + x, b2 + x, x, w);
    if (d.HotpixelDifference(offset + slope * uint32_t(r[x])) > 0) hits.push_back({x, y});
  };
  const uint64_t left = w < 2 ? w : 2;
  for (uint64_t x = 0; x < left; ++x) edge(x);
  // Interior columns without branches, a chunk at a time, so the compiler can widen the
  // loop; hits are rare and appended from the chunk's flags.
  constexpr uint64_t kChunk = 512;
  int32_t flags[kChunk];  // 32-bit lanes, and no alias of the samples
  uint64_t x = 2;
  while (x + 2 < w) {
    const uint64_t n = std::min<uint64_t>(kChunk, w - 2 - x);
    const T* c = r + x;
    const T *n2 = a2 + x, *s2 = b2 + x, *n1 = a1 + x, *s1 = b1 + x;
    const uint32_t phase = uint32_t(x & 1) ^ (GreenFirst ? 0u : 1u);  // 0: green at i even
    const std::ptrdiff_t first = std::ptrdiff_t(
        VectorRun<T>(true, HotpixelRun{n2, n1, c, s1, s2, phase, slope, offset}, n, x, y, hits));
    for (std::ptrdiff_t i = first; i < std::ptrdiff_t(n); ++i) {
      const int32_t c2 = 2 * int32_t(c[i]);
      const int32_t h = c2 - c[i - 2] - c[i + 2];
      const int32_t v = c2 - n2[i] - s2[i];
      const bool green = ((uint32_t(i) ^ phase) & 1u) == 0;
      // Both sites' diagonals, then the pick: loads in a branch would stop the widening.
      const int32_t aGreen = c2 - n1[i + 1] - s1[i - 1], aRedBlue = c2 - n2[i + 2] - s2[i - 2];
      const int32_t dGreen = c2 - n1[i - 1] - s1[i + 1], dRedBlue = c2 - n2[i - 2] - s2[i + 2];
      const int32_t a = green ? aGreen : aRedBlue;
      const int32_t d = green ? dGreen : dRedBlue;
      flags[i] = IsHot(h, a, v, d, offset + slope * uint32_t(c[i]));
    }
    for (uint64_t i = uint64_t(first); i < n; ++i)
      if (flags[i]) hits.push_back({x + i, y});
    x += n;
  }
  for (; x < w; ++x) edge(x);
}
}  // namespace detail

// One Bayer row with its green samples at the even columns.
template <class T>
void DetectHotpixelsBayerRowGreenFirst(const T* rowAbove2, const T* rowAbove1, const T* row,
                                       const T* rowBelow1, const T* rowBelow2,
                                       const T* rowAbove2End, uint32_t effectiveSlope,
                                       uint32_t effectiveOffset, uint64_t y,
                                       std::vector<Position>& hits) {
  detail::DetectHotpixelsBayerRow<T, true>(rowAbove2, rowAbove1, row, rowBelow1, rowBelow2,
                                           rowAbove2End, effectiveSlope, effectiveOffset, y, hits);
}

// One Bayer row with its green samples at the odd columns.
template <class T>
void DetectHotpixelsBayerRowGreenSecond(const T* rowAbove2, const T* rowAbove1, const T* row,
                                        const T* rowBelow1, const T* rowBelow2,
                                        const T* rowAbove2End, uint32_t effectiveSlope,
                                        uint32_t effectiveOffset, uint64_t y,
                                        std::vector<Position>& hits) {
  detail::DetectHotpixelsBayerRow<T, false>(rowAbove2, rowAbove1, row, rowBelow1, rowBelow2,
                                            rowAbove2End, effectiveSlope, effectiveOffset, y, hits);
}

// One mono row; the edge columns see their one inner neighbour on both sides.
template <class T>
void DetectHotpixelsMonoRow(const T* rowAbove, const T* row, const T* rowBelow,
                            const T* rowAboveEnd, uint32_t effectiveSlope,
                            uint32_t effectiveOffset, uint64_t y, std::vector<Position>& hits) {
  const auto w = static_cast<uint64_t>(rowAboveEnd - rowAbove);
  if (w < 2) return;
  auto edge = [&](uint64_t x, uint64_t side) {
    const SecondDifferences d(rowAbove + side, rowAbove + x, rowAbove + side, row + side, row + x,
                              row + side, rowBelow + side, rowBelow + x, rowBelow + side);
    if (d.HotpixelDifference(effectiveOffset + effectiveSlope * uint32_t(row[x])) > 0)
      hits.push_back({x, y});
  };
  edge(0, 1);
  constexpr uint64_t kChunk = 512;
  int32_t flags[kChunk];  // 32-bit lanes, and no alias of the samples
  for (uint64_t x = 1; x + 1 < w;) {
    const uint64_t n = std::min<uint64_t>(kChunk, w - 1 - x);
    const T *c = row + x, *up = rowAbove + x, *down = rowBelow + x;
    const std::ptrdiff_t first = std::ptrdiff_t(detail::VectorRun<T>(
        false, HotpixelRun{up, up, c, down, down, 0, effectiveSlope, effectiveOffset}, n, x, y, hits));
    for (std::ptrdiff_t i = first; i < std::ptrdiff_t(n); ++i) {
      const int32_t c2 = 2 * int32_t(c[i]);
      const int32_t h = c2 - c[i - 1] - c[i + 1];
      const int32_t v = c2 - up[i] - down[i];
      const int32_t a = c2 - up[i + 1] - down[i - 1];
      const int32_t d = c2 - up[i - 1] - down[i + 1];
      flags[i] = detail::IsHot(h, a, v, d, effectiveOffset + effectiveSlope * uint32_t(c[i]));
    }
    for (uint64_t i = uint64_t(first); i < n; ++i)
      if (flags[i]) hits.push_back({x + i, y});
    x += n;
  }
  edge(w - 1, w - 2);
}

}  // namespace img::processing
