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
// Each source row and each target row of a band is a short run of lines far from the
// others, too short for the processor's own prefetch: the walk asks for the lines of the
// next N source rows while it turns the current ones, and for the next line of every
// target row when its blocks are about to reach it.
template <unsigned B, unsigned N, class Block>
void TransposeBands(const uint8_t* const* s, uint64_t columns, uint64_t rows, uint8_t* const* d, Block block) {
  constexpr uint64_t band = BandOf(B), line = 64;
  for (uint64_t j0 = 0; j0 < columns; j0 += band) {
    const uint64_t jEnd = std::min(j0 + band, columns);
    uint64_t i0 = 0;
    for (; i0 + N <= rows; i0 += N) {
      const bool ahead = i0 + 2 * N <= rows;
      // The targets' next line, as the blocks start writing into the current one.
      const bool nextLine = (i0 * B) % line < N * B;
      uint64_t j = j0;
      for (; j + N <= jEnd; j += N) {
        if (ahead && (j * B) % line < N * B)
          for (unsigned k = 0; k < N; ++k) __builtin_prefetch(s[i0 + N + k] + j * B, 0, 3);
        if (nextLine)
          for (unsigned k = 0; k < N; ++k) __builtin_prefetch(d[j + k] + i0 * B + line, 1, 3);
        block(s + i0, j * B, d + j, i0 * B);
      }
      Cells<B>(s, i0, i0 + N, j, jEnd, d);
    }
    Cells<B>(s, i0, rows, j0, jEnd, d);
  }
}

}  // namespace
}  // namespace img::processing::simd
