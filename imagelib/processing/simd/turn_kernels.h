#pragma once
// The transposition behind the quarter turns: d[j][i] = s[i][j] for cells of `unit`
// bytes, i below rows and j below columns, each row located by its own pointer (so row
// order and strides are the caller's). The walk goes in bands of target rows; each band
// reads a few cache lines of every source row and writes its target rows front to back,
// so source and target lines are each fetched once and the pages in use stay few.
#include <cstdint>

namespace img::processing::simd {

// Cell by cell: every unit.
void Transpose_Plain(unsigned unit, const uint8_t* const* s, uint64_t columns, uint64_t rows, uint8_t* const* d);

// Square blocks in 128-bit registers for units 1, 2, 3 and 4, the edges cell by cell;
// false (nothing written) for other units.
bool Transpose_Ssse3(unsigned unit, const uint8_t* const* s, uint64_t columns, uint64_t rows, uint8_t* const* d);

// The target rows of one band of the walk: a caller that needs to act between bands
// transposes this many columns a call.
uint64_t TransposeBandColumns(unsigned unit);

// The highest of the two that the dispatch level allows.
void Transpose(unsigned unit, const uint8_t* const* s, uint64_t columns, uint64_t rows, uint8_t* const* d);

}  // namespace img::processing::simd
