#pragma once
// Vector bodies of the row operations, one source per instruction set. Each
// does the leading blocks of a row and returns how many samples (outputs) it
// did; the caller hands the rest to the plain body.

#include "core/impl.h"

namespace pixkern::sse2 {

unsigned PackShifted(const u16* src, u8* dst, unsigned count, unsigned shift);
// Two-row interpolation: outputs done per row, a multiple of 16.
unsigned InterpolateQuad(const u16* a, const u16* b, const u16* c, u16* out1, u16* out2, unsigned count);
unsigned Interpolate9331(const u16* a, const u16* b, const u16* c, u16* out1, u16* out2, unsigned count);
unsigned InterpolatePairs(const u16* a, const u16* b, const u16* c, u16* out1, u16* out2, unsigned count);
// Advances the five rows by the outputs done.
unsigned Filter5x5Symmetric(const u16* (&rows)[5], i16* dst, unsigned count, const int (&k)[5][5], int shift);
unsigned ApplyRgb2Yrgb(const u16* const (&src)[3], u16* const (&dst)[4], unsigned count);
unsigned ApplyMrgb2Rgb(const u16* const (&src)[4], u16* const (&dst)[3], u16 max, unsigned count);
// Rounds to nearest whatever the caller's rounding mode, and restores it.
unsigned SubSpread(u16* row, u16 low, u16 high, unsigned count);
unsigned CvtByteToWord(const u8* src, u16* dst, unsigned count, unsigned bits);
unsigned AddS(const u16* src, u16* dst, unsigned count);
// Pixels done, a multiple of 8 (16 packed); at least one pixel is always left,
// since the stores of a block run into the next pixel.
unsigned InterleaveTriples(const u16* b, const u16* g, const u16* r, u16* dst, unsigned pixels);
unsigned PackTriplesShifted(const u16* b, const u16* g, const u16* r, u8* dst, unsigned pixels, unsigned shift);

}  // namespace pixkern::sse2

namespace pixkern::avx2 {

// Outputs done per row, a multiple of 32; the same values as the SSE2 body.
unsigned Interpolate9331(const u16* a, const u16* b, const u16* c, u16* out1, u16* out2, unsigned count);
// Whether the processor and PIXKERN_SIMD allow the 256-bit bodies.
bool Allowed();

}  // namespace pixkern::avx2

namespace pixkern::sse42 {

unsigned Filter5x5Symmetric(const u16* (&rows)[5], i16* dst, unsigned count, const int (&k)[5][5], int shift);
// Byte shuffles: whole blocks of 8 (16 packed) pixels, nothing written past them.
unsigned InterleaveTriples(const u16* b, const u16* g, const u16* r, u16* dst, unsigned pixels);
unsigned PackTriplesShifted(const u16* b, const u16* g, const u16* r, u8* dst, unsigned pixels, unsigned shift);

}  // namespace pixkern::sse42
