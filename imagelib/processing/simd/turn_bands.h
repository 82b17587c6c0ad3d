#pragma once
// The band walk of the transposition, included only by the per-level sources.
#include <algorithm>
#include <cstdint>
#include <cstring>

namespace img::processing::simd {
// Each level's source gets its own copies: nothing built with wider instructions may be
// picked by the linker for another level.
namespace {

// Target rows per band: a whole number of cache lines of each source row, enough that a
// source page is visited a few times only, few enough that the target lines and pages in
// use stay in the first-level cache and the translation buffer.
constexpr uint64_t BandOf(unsigned unit) { return unit == 3 ? 512 : unit == 6 ? 256 : std::max(512u / unit, 1u); }

template <unsigned B>
inline void Cells(const uint8_t* const* s, uint64_t i0, uint64_t i1, uint64_t j0, uint64_t j1, uint8_t* const* d) {
  for (uint64_t j = j0; j < j1; ++j) {
    uint8_t* out = d[j];
    for (uint64_t i = i0; i < i1; ++i) std::memcpy(out + i * B, s[i] + j * B, B);
  }
}

// block(rows, sourceByte, targets, targetByte) transposes the N x N cells starting at
// rows[0..N) + sourceByte into targets[0..N) + targetByte; the edges go cell by cell.
template <unsigned B, unsigned N, class Block>
void TransposeBands(const uint8_t* const* s, uint64_t columns, uint64_t rows, uint8_t* const* d, Block block) {
  constexpr uint64_t band = BandOf(B);
  for (uint64_t j0 = 0; j0 < columns; j0 += band) {
    const uint64_t jEnd = std::min(j0 + band, columns);
    uint64_t i0 = 0;
    for (; i0 + N <= rows; i0 += N) {
      uint64_t j = j0;
      for (; j + N <= jEnd; j += N) block(s + i0, j * B, d + j, i0 * B);
      Cells<B>(s, i0, i0 + N, j, jEnd, d);
    }
    Cells<B>(s, i0, rows, j0, jEnd, d);
  }
}

}  // namespace
}  // namespace img::processing::simd
