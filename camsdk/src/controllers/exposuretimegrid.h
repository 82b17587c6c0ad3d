#pragma once
// The shutter-speed list the frame-grabber exposure-time grids are made from.

#include <cstddef>
#include <cstdint>
#include <span>

namespace exposuregrid {

inline constexpr uint32_t kGridQZ610 = 1;  // also QZ620 and QZ630
inline constexpr uint32_t kGridQZ640 = 2;  // also QZ810

struct Speed {
  uint32_t numerator;    // firmware form
  uint32_t denominator;
  uint32_t grids;        // the grids the speed belongs to
};

// The speeds of one grid, shortest first.
std::span<const Speed> Speeds(uint32_t grid);
inline constexpr size_t kSpeedCountQZ610 = 401;
// Euclid's loop; the application form is the firmware form divided by it.
uint32_t GreatestCommonDivisor(uint32_t a, uint32_t b);
// Exposure time x 100000, rounded half up.
int32_t Reference(uint32_t numerator, uint32_t denominator);

}  // namespace exposuregrid
