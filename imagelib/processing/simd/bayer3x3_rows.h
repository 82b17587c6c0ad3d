#pragma once
// The interior rows of the bilinear 3x3 demosaic at each vector level, shared by the 3x3
// modules and the fast path. A row holds one colour site and green; "first" is the colour
// of the row's own site (red on a red row), "third" the other one.
#include <cstdint>

#include "processing/simd/simd_level.h"

namespace img::processing::simd {

// What one output pixel holds, in memory order of (first, green, third) unless swapped.
enum class RowKind : int32_t {
  Bytes3,  // 8-bit samples, three bytes
  Bytes4,  // 8-bit samples, three bytes and alpha
  Words3,  // 16-bit samples, three words
  Words4,  // 16-bit samples, three words and alpha
  P32,     // 16-bit samples, one word: 10-bit fields at bits 0, 10 and 20
  Mono8,   // 8-bit samples, the luminance of the three
};
constexpr int kRowKinds = 6;

struct Row3x3Args {
  const uint8_t* above;   // sample 0 of the rows y - 1, y and y + 1
  const uint8_t* centre;
  const uint8_t* below;
  uint8_t* out;           // pixel 0 of output row y
  uint64_t x0, x1;        // the pixels done: x0 to x1, with 1 <= x0 and x1 + 2 <= width
  uint64_t width;         // samples readable in each row: columns 0 to width - 1
  uint32_t greenParity;   // parity of the row's green columns
  uint32_t alpha;         // the alpha value of the four-component kinds
  // 16-bit samples: bits that may be set in the rows y - 1 and y (their OR), and where a
  // row may put the OR of row y + 1 at the columns it reads (left unchanged by rows that do
  // not look). A frame gets the first two rows from SampleBits16 and each next row from the
  // row before it; rows whose samples leave the top two bits clear add in 16 bits.
  uint32_t sampleBits = 0xFFFF;
  uint32_t* belowBits = nullptr;
  // Outputs far larger than the caches: rows may store their whole cache lines past the
  // caches (they do not read them first), ordered before they return.
  bool stream = false;
};

// Images whose output holds this many bytes or more are stored past the caches, which they
// would only flush.
constexpr uint64_t kRowStreamBytes = uint64_t(32) << 20;

// One row at the given kind; swapped writes (third, green, first) in place of
// (first, green, third), and for Mono8 takes the first colour as blue.
using Row3x3Fn = void (*)(const Row3x3Args&);

// The row function of the level (Ssse3 counts as plain). Every level gives the same bytes.
Row3x3Fn Row3x3(SimdLevel level, RowKind kind, bool swapped);

// The OR of the n 16-bit samples at p.
uint32_t SampleBits16(const uint8_t* p, uint64_t n);

// The per-level tables, index 2 * kind + swapped.
const Row3x3Fn* Row3x3Table_Plain();
const Row3x3Fn* Row3x3Table_Avx();
const Row3x3Fn* Row3x3Table_Avx2();
// The 512-bit rows of 8-bit samples (Bytes3 and Bytes4 need VBMI besides), null for the
// other kinds, which take the 256-bit rows there.
const Row3x3Fn* Row3x3Table_Avx512();

// The luminance of one pixel: single-precision products, red plus green rounded, plus
// blue rounded, truncated.
uint8_t Luminance(uint32_t r, uint32_t g, uint32_t b);

}  // namespace img::processing::simd
