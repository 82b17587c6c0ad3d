#pragma once
// Row driver of the vector modules: whole steps in place, the tail copied
// into a zeroed staging buffer, processed as one step and copied back, so no
// step reads or writes past a row.
#include <xmmintrin.h>

#include <cstring>

#include "pixkern/flt_processor.h"

namespace flt::steps {

// step(in, out) handles N samples of 16 bits.
template <unsigned N, class Step>
inline void Rows16(const u16* source, u16* destination, u64 count, Step step) {
  u64 i = 0;
  for (; i + N <= count; i += N) step(source + i, destination + i);
  if (i == count) return;
  alignas(32) u16 in[N] = {};
  alignas(32) u16 out[N];
  const u64 rest = count - i;
  std::memcpy(in, source + i, rest * sizeof(u16));
  step(in, out);
  std::memcpy(destination + i, out, rest * sizeof(u16));
}

// Rows of the shading sub-multiply: step(row, dark, low, high) on N samples,
// dark null for no subtraction, low and high null together for no gain.
template <unsigned N, class Step>
inline void SubMulRows(u16* image, const u16* dark, const u16* gainLow, const u16* gainHigh, u32 count, Step step) {
  const bool scale = gainLow && gainHigh;
  u32 i = 0;
  for (; i + N <= count; i += N)
    step(image + i, dark ? dark + i : nullptr, scale ? gainLow + i : nullptr, scale ? gainHigh + i : nullptr);
  if (i == count) return;
  const u32 rest = count - i;
  alignas(32) u16 row[N] = {}, dk[N] = {}, lo[N] = {}, hi[N] = {};
  std::memcpy(row, image + i, rest * 2);
  if (dark) std::memcpy(dk, dark + i, rest * 2);
  if (scale) {
    std::memcpy(lo, gainLow + i, rest * 2);
    std::memcpy(hi, gainHigh + i, rest * 2);
  }
  step(row, dark ? dk : nullptr, scale ? lo : nullptr, scale ? hi : nullptr);
  std::memcpy(image + i, row, rest * 2);
}

// The thread's rounding set to round down (only the two rounding-control
// bits) for the life of the object, then put back.
class RoundDown {
 public:
  RoundDown() : saved_(_mm_getcsr()) { _mm_setcsr((saved_ & ~0x6000u) | 0x2000u); }
  ~RoundDown() { _mm_setcsr((_mm_getcsr() & ~0x6000u) | (saved_ & 0x6000u)); }

 private:
  unsigned saved_;
};

}  // namespace flt::steps
