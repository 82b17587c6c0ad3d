// Argument checks shared by the exports and the implementation tables.
#pragma once

#include <cstdint>

#include "gpuhdr/QelDuneF64.h"

namespace qeldune {

// Fails for NaN: a value passes only if it compares inside the range.
inline bool inRange(double v, double lo, double hi) { return v >= lo && v <= hi; }

inline bool validBitDepth(int32_t bits, int32_t bytes) {
  return bits >= 8 && bits <= 16 && bytes >= 1 && bytes <= 2 && bytes >= (bits + 7) / 8;
}

inline bool validDimension(int32_t v) { return v >= 3 && v <= 8192; }

inline bool validColourLayout(int32_t channels, int32_t order) {
  return (channels == 1 && order == 0) || (channels == 3 && (order == 1 || order == 2));
}

inline bool validRangePair(const HDR_Range& values, const HDR_Range& weights) {
  return inRange(values.lo, 0.0, 1.0) && inRange(values.hi, 0.0, 1.0) && values.lo < values.hi &&
         inRange(weights.lo, 0.0, 1.0) && inRange(weights.hi, 0.0, 1.0);
}

inline bool validSlot(int32_t slot) { return slot >= 0 && slot < HDR_INPUT_SLOTS; }
inline bool validPort(int32_t port) { return port >= 0 && port < HDR_PORT_COUNT; }

}  // namespace qeldune
