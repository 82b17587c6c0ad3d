#pragma once
// The plain form of every kernel of the modules: pixkern_Ref runs it, and the
// vector modules run it for what their steps do not cover, so all three give
// one result.
#include <algorithm>
#include <cstring>

#include "pixkern/flt_processor.h"

namespace flt::plain {

inline u64 LutCount(const LutPlane& plane) { return (plane.extent3 * plane.extent4) >> 1; }

inline void ApplyLut(const u16* source, u16* destination, u64 count, const u16* table) {
  for (u64 i = 0; i < count; ++i) destination[i] = table[source[i]];
}

inline void ShiftRight(const u16* source, u16* destination, u32 shift, u32 count) {
  for (u32 i = 0; i < count; ++i) destination[i] = shift >= 16 ? 0 : static_cast<u16>(source[i] >> shift);
}

inline void ClampCopy(const u16* source, u16* destination, u32 count, u16 max) {
  for (u32 i = 0; i < count; ++i) destination[i] = std::min(source[i], max);
}

inline void InterleaveBGR(const u16* a, const u16* b, const u16* c, u32 count, u16* out) {
  for (u32 i = 0; i < count; ++i) {
    out[3 * i] = a[i];
    out[3 * i + 1] = b[i];
    out[3 * i + 2] = c[i];
  }
}

// Null rows as the vector modules take them: no dark row subtracts nothing,
// a missing gain row leaves the difference unscaled.
inline void SubMulShading(u16* image, const u16* dark, const u16* gainLow, const u16* gainHigh, u32 count,
                          u32 shift) {
  const bool scale = gainLow && gainHigh;
  const u64 limit = shift >= 16 ? 65535u : (u64{1} << shift) - 1;
  for (u32 i = 0; i < count; ++i) {
    const u64 v = image[i];
    const u64 d = dark ? (dark[i] > v ? 0 : v - dark[i]) : v;
    if (!scale) {
      image[i] = static_cast<u16>(d);
      continue;
    }
    const u64 gain = (u64{gainHigh[i]} << 16) | gainLow[i];
    const u64 r = shift >= 64 ? 0 : (d * gain) >> shift;
    image[i] = static_cast<u16>(std::min(r, limit));
  }
}

inline void ConvertTo8(const u16* source, u8* destination, i32 count, u32 shift) {
  for (i32 i = 0; i < count; ++i) {
    const u32 v = shift >= 16 ? 0u : static_cast<u32>(source[i] >> shift);
    destination[i] = static_cast<u8>(std::min(v, 255u));
  }
}

inline void SubSpread(u16* row, u16 low, u16 high, u32 count) {
  if (high <= low) {
    std::fill(row, row + count, u16{0});
    return;
  }
  const u64 range = static_cast<u64>(high - low);
  for (u32 i = 0; i < count; ++i) {
    const u64 v = row[i];
    if (v <= low) {
      row[i] = 0;
      continue;
    }
    const u64 r = ((v - low) * high + range / 2) / range;
    row[i] = static_cast<u16>(std::min<u64>(r, 65535));
  }
}

// One group of five bytes to four samples.
inline void Unpack10Group(const u8* b, u16* s) {
  s[0] = static_cast<u16>(b[0] | (b[1] & 3) << 8);
  s[1] = static_cast<u16>(b[1] >> 2 | (b[2] & 15) << 6);
  s[2] = static_cast<u16>(b[2] >> 4 | (b[3] & 63) << 4);
  s[3] = static_cast<u16>(b[3] >> 6 | b[4] << 2);
}

// The last count samples (fewer than four): only the bytes that hold them are
// read, through a zeroed group.
inline void Unpack10Tail(const u8* packed, u16* out, u64 count) {
  if (count == 0) return;
  u8 group[5] = {};
  u16 samples[4];
  std::memcpy(group, packed, (count * 10 + 7) / 8);
  Unpack10Group(group, samples);
  std::memcpy(out, samples, count * sizeof(u16));
}

inline void Unpack10(const u8* packed, u16* out, u64 count) {
  const u64 groups = count / 4;
  for (u64 g = 0; g < groups; ++g) Unpack10Group(packed + 5 * g, out + 4 * g);
  Unpack10Tail(packed + 5 * groups, out + 4 * groups, count % 4);
}

}  // namespace flt::plain
