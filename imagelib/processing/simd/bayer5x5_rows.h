#pragma once
// The interior rows of the gradient-corrected 5x5 demosaic at each vector level, used by
// the 5x5 modules. "first" is the colour of the row's own site, as for the 3x3 rows.
#include <cstdint>

#include "processing/simd/bayer3x3_rows.h"

namespace img::processing::simd {

struct Row5x5Args {
  const uint8_t* rows[5];  // sample 0 of the rows y - 2 to y + 2
  uint8_t* out;            // pixel 0 of output row y
  uint64_t x0, x1;         // the pixels done: 2 <= x0 and x1 + 3 <= width
  uint32_t greenParity;    // parity of the row's green columns
  uint32_t alpha;          // the alpha value of the four-component kinds
  int32_t max;             // the filters clamp to 0 .. max
};

// Kinds Bytes3, Bytes4, Words3, Words4 and P32; signed sums, division truncating toward
// zero, the clamp on the filtered values only.
using Row5x5Fn = void (*)(const Row5x5Args&);
Row5x5Fn Row5x5(SimdLevel level, RowKind kind, bool swapped);

// The per-level tables, index 2 * kind + swapped (no Mono8).
const Row5x5Fn* Row5x5Table_Plain();
const Row5x5Fn* Row5x5Table_Avx();
const Row5x5Fn* Row5x5Table_Avx2();
// The 512-bit rows of 8-bit samples (Bytes3, Bytes4; they need VBMI), null for the others.
const Row5x5Fn* Row5x5Table_Avx512();

}  // namespace img::processing::simd
