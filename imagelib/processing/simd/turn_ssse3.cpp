// The transposition in 128-bit registers: 16 x 16 bytes, 8 x 8 words and 4 x 4 cells of
// three or four bytes a block, by interleaving pairs of rows at doubling widths. Built
// with -mssse3; reached only when the dispatcher allows SSSE3.
#include <tmmintrin.h>

#include "processing/simd/turn_bands.h"
#include "processing/simd/turn_kernels.h"

namespace img::processing::simd {
namespace {

using V = __m128i;

V Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
void Store(uint8_t* p, V v) { _mm_storeu_si128(reinterpret_cast<V*>(p), v); }

// Four vectors, each holding cells from two rows side by side (lo32/hi32 of row pairs),
// into their four columns: the last two stages of every width.
inline void Columns4(const V* a, V* out) {
  out[0] = _mm_unpacklo_epi64(a[0], a[1]);
  out[1] = _mm_unpackhi_epi64(a[0], a[1]);
  out[2] = _mm_unpacklo_epi64(a[2], a[3]);
  out[3] = _mm_unpackhi_epi64(a[2], a[3]);
}

// b[0..4): the 32-bit groups of four row groups (rows 0-3, 4-7, ...), one column
// group each, into the group's four columns.
inline void Quarter(const V* b, V* out) {
  const V c[4] = {_mm_unpacklo_epi32(b[0], b[1]), _mm_unpacklo_epi32(b[2], b[3]), _mm_unpackhi_epi32(b[0], b[1]),
                  _mm_unpackhi_epi32(b[2], b[3])};
  Columns4(c, out);
}

// Interleaves rows 2k and 2k + 1 of r[0..n): the low halves into a[k], the high ones
// into a[k + n / 2].
template <int n, class Low, class High>
inline void PairUp(const V* r, V* a, Low low, High high) {
#pragma GCC unroll 8
  for (int k = 0; k < n / 2; ++k) {
    a[k] = low(r[2 * k], r[2 * k + 1]);
    a[k + n / 2] = high(r[2 * k], r[2 * k + 1]);
  }
}
constexpr auto kLow8 = [](V x, V y) { return _mm_unpacklo_epi8(x, y); };
constexpr auto kHigh8 = [](V x, V y) { return _mm_unpackhi_epi8(x, y); };
constexpr auto kLow16 = [](V x, V y) { return _mm_unpacklo_epi16(x, y); };
constexpr auto kHigh16 = [](V x, V y) { return _mm_unpackhi_epi16(x, y); };

void Block1(const uint8_t* const* in, uint64_t sx, uint8_t* const* out, uint64_t dx) {
  V r[16], a[16], b[16], c[16];
#pragma GCC unroll 16
  for (int k = 0; k < 16; ++k) r[k] = Load(in[k] + sx);
  // a[k]: rows 2k and 2k + 1, columns 0-7; a[k + 8]: columns 8-15.
  PairUp<16>(r, a, kLow8, kHigh8);
  // b[4q + k]: rows 4k to 4k + 3, columns 4q to 4q + 3.
  PairUp<8>(a, b, kLow16, kHigh16);
  PairUp<8>(a + 8, b + 8, kLow16, kHigh16);
#pragma GCC unroll 4
  for (int q = 0; q < 16; q += 4) Quarter(b + q, c + q);
#pragma GCC unroll 16
  for (int j = 0; j < 16; ++j) Store(out[j] + dx, c[j]);
}

void Block2(const uint8_t* const* in, uint64_t sx, uint8_t* const* out, uint64_t dx) {
  V r[8], a[8], c[8];
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) r[k] = Load(in[k] + sx);
  // a[k]: rows 2k and 2k + 1, columns 0-3; a[k + 4]: columns 4-7.
  PairUp<8>(r, a, kLow16, kHigh16);
  Quarter(a, c);
  Quarter(a + 4, c + 4);
#pragma GCC unroll 8
  for (int j = 0; j < 8; ++j) Store(out[j] + dx, c[j]);
}

// Four rows of four 32-bit cells into their four columns.
inline void Cells4x4(const V* r, V* out) {
  const V a[4] = {_mm_unpacklo_epi32(r[0], r[1]), _mm_unpacklo_epi32(r[2], r[3]), _mm_unpackhi_epi32(r[0], r[1]),
                  _mm_unpackhi_epi32(r[2], r[3])};
  Columns4(a, out);
}

void Block4(const uint8_t* const* in, uint64_t sx, uint8_t* const* out, uint64_t dx) {
  V r[4], c[4];
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) r[k] = Load(in[k] + sx);
  Cells4x4(r, c);
#pragma GCC unroll 4
  for (int j = 0; j < 4; ++j) Store(out[j] + dx, c[j]);
}

// Three-byte cells widened to four, turned as such in four quarters of 4 x 4 and closed
// up again; the 24 bytes of each row are loaded and stored exactly, so nothing past the
// block is touched.
void Block3(const uint8_t* const* in, uint64_t sx, uint8_t* const* out, uint64_t dx) {
  const V widen = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const V close = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  // r[k], r[k + 8]: the left and right four cells of row k.
  V r[16], c[16];
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
    const uint8_t* p = in[k] + sx;
    const V left = _mm_loadu_si128(reinterpret_cast<const V*>(p));
    const V right = _mm_loadl_epi64(reinterpret_cast<const V*>(p + 16));
    r[k] = _mm_shuffle_epi8(left, widen);
    r[k + 8] = _mm_shuffle_epi8(_mm_alignr_epi8(right, left, 12), widen);
  }
  // c[4q + m]: column m of quarter q (left top, left bottom, right top, right bottom).
  Cells4x4(r, c);
  Cells4x4(r + 4, c + 4);
  Cells4x4(r + 8, c + 8);
  Cells4x4(r + 12, c + 12);
#pragma GCC unroll 4
  for (int m = 0; m < 4; ++m) {
    // Target rows m (left cells) and m + 4 (right cells): 4 cells from the top quarter,
    // then 4 from the bottom one.
#pragma GCC unroll 2
    for (int side = 0; side < 2; ++side) {
      const V top = _mm_shuffle_epi8(c[8 * side + m], close), bottom = _mm_shuffle_epi8(c[8 * side + 4 + m], close);
      uint8_t* p = out[m + 4 * side] + dx;
      _mm_storeu_si128(reinterpret_cast<V*>(p), _mm_or_si128(top, _mm_slli_si128(bottom, 12)));
      _mm_storel_epi64(reinterpret_cast<V*>(p + 16), _mm_srli_si128(bottom, 4));
    }
  }
}

// The block as a type of its own, so that the walk inlines it.
template <void (*block)(const uint8_t* const*, uint64_t, uint8_t* const*, uint64_t)>
constexpr auto Inline = [](const uint8_t* const* in, uint64_t sx, uint8_t* const* out, uint64_t dx) {
  block(in, sx, out, dx);
};

}  // namespace

bool Transpose_Ssse3(unsigned unit, const uint8_t* const* s, uint64_t columns, uint64_t rows, uint8_t* const* d) {
  switch (unit) {
    case 1: TransposeBands<1, 16>(s, columns, rows, d, Inline<Block1>); return true;
    case 2: TransposeBands<2, 8>(s, columns, rows, d, Inline<Block2>); return true;
    case 3: TransposeBands<3, 8>(s, columns, rows, d, Inline<Block3>); return true;
    case 4: TransposeBands<4, 4>(s, columns, rows, d, Inline<Block4>); return true;
    default: return false;
  }
}

}  // namespace img::processing::simd
