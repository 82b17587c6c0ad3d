#pragma once
// The classic conversion mode: each output pixel interpolated at the corner point of its
// 2x2 cell (red and blue from four samples weighted 9, 3, 3, 1, green the mean of the
// cell's two greens), BayerGR8 and BayerRG8 into 3- and 4-byte pixels.
#include <cstdint>

#include "core/pixel_format.h"
#include "processing/simd/simd_level.h"

namespace img::processing::simd {

struct ClassicRowArgs {
  const uint8_t* redNear;   // the rows of the red taps: weight 3 and weight 1
  const uint8_t* redFar;
  const uint8_t* blueNear;  // likewise for blue
  const uint8_t* blueFar;
  const uint8_t* cellTop;   // rows y and y + 1: the greens of the cells
  const uint8_t* cellBottom;
  uint8_t* out;             // pixel 0 of the output row
  uint64_t x0, x1;          // the pixels done, 1 <= x0 and x1 + 3 <= width
  uint64_t width;           // samples readable in each row
  uint32_t redColumns;      // parity of the red and the blue columns
  uint32_t blueColumns;
  uint32_t greenAtEven;     // 1 when pixel (even x, y) is green
};

// One interior row; four bytes when withAlpha (alpha 255), blue first when bgr.
using ClassicRowFn = void (*)(const ClassicRowArgs&);
ClassicRowFn ClassicRow(SimdLevel level, bool withAlpha, bool bgr);

// The per-level tables, index 2 * withAlpha + bgr.
const ClassicRowFn* ClassicRowTable_Plain();
const ClassicRowFn* ClassicRowTable_Avx();
const ClassicRowFn* ClassicRowTable_Avx2();

// Two neighbouring interior rows Y and Y + 1, which share the input rows Y - 1 to Y + 3:
// the bytes of two single rows.
struct ClassicPairArgs {
  const uint8_t* rows[5];   // sample 0 of the rows Y - 1 to Y + 3
  uint8_t* out[2];          // pixel 0 of output rows Y and Y + 1
  uint64_t x0, x1, width;   // as for one row
  uint32_t redColumns, blueColumns;
  uint32_t redOwn;          // 1 when row Y holds red samples (blue lies on the others)
  uint32_t greenAtEven;     // of row Y
};

// Row Y + k (k = 0 or 1) of a pair as a single row.
inline ClassicRowArgs RowOfPair(const ClassicPairArgs& p, int k) {
  const auto taps = [&](uint32_t own, const uint8_t*& nearRow, const uint8_t*& farRow) {
    nearRow = own ? p.rows[1 + k] : p.rows[2 + k];
    farRow = own ? p.rows[3 + k] : p.rows[k];
  };
  ClassicRowArgs r;
  taps(p.redOwn ^ uint32_t(k), r.redNear, r.redFar);
  taps(p.redOwn ^ uint32_t(k) ^ 1u, r.blueNear, r.blueFar);
  r.cellTop = p.rows[1 + k];
  r.cellBottom = p.rows[2 + k];
  r.out = p.out[k];
  r.x0 = p.x0;
  r.x1 = p.x1;
  r.width = p.width;
  r.redColumns = p.redColumns;
  r.blueColumns = p.blueColumns;
  r.greenAtEven = p.greenAtEven ^ uint32_t(k);
  return r;
}

using ClassicPairFn = void (*)(const ClassicPairArgs&);
ClassicPairFn ClassicPair(SimdLevel level, bool withAlpha, bool bgr);
const ClassicPairFn* ClassicPairTable_Plain();
const ClassicPairFn* ClassicPairTable_Avx();
const ClassicPairFn* ClassicPairTable_Avx2();

// The whole image: width and height even and at least 4, rows packed without gaps.
void DemosaicClassicImage(SimdLevel level, PixelFormatClass pattern, const uint8_t* input,
                          uint8_t* output, uint64_t width, uint64_t height, bool withAlpha,
                          bool bgr);

}  // namespace img::processing::simd
