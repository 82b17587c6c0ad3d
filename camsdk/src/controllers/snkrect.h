#pragma once
// Arithmetic on the region controllers' records, safe for any value.

#include <algorithm>
#include <cstdint>

#include "controllers/roicontrollerqz420.h"

namespace snkrect {

// Conversion toward zero, saturated so that no value is out of range.
inline int32_t trunc32(double v) {
  if (!(v == v)) return 0;
  return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}
inline uint32_t truncU32(double v) {
  if (!(v == v)) return 0;
  return static_cast<uint32_t>(std::clamp(v, 0.0, 4294967295.0));
}
inline int32_t clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Right and bottom from left, top and the sizes.
inline void setEnds(tagSNK_RECT* r) {
  r->lRight = clamp32(int64_t{r->lLeft} + r->uWidth - 1);
  r->lBottom = clamp32(int64_t{r->lTop} + r->uHeight - 1);
}

// The whole image of that size, set flag 0.
inline tagSNK_RECT wholeRect(uint32_t width, uint32_t height) {
  tagSNK_RECT r{0, width, height, 0, 0, 0, 0};
  setEnds(&r);
  return r;
}

inline uint32_t rectWidth(const tagSNK_RECT& r) { return static_cast<uint32_t>(int64_t{r.lRight} - r.lLeft + 1); }
inline uint32_t rectHeight(const tagSNK_RECT& r) { return static_cast<uint32_t>(int64_t{r.lBottom} - r.lTop + 1); }

}  // namespace snkrect
