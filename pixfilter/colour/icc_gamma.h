#pragma once
// The steps of ComputeGammaFromTransform that need no transform.
#include <cstdint>
#include <optional>

namespace pixkern::icc {

struct GammaPoint {
  std::uint16_t target;  // the level on the 16-bit scale
  std::uint32_t index;   // first ramp index whose mean reaches it
};

// means: the 65536 gray-ramp means, taken as non-decreasing. Empty when no
// index reaches the level.
std::optional<GammaPoint> FindGammaPoint(const std::uint16_t* means, double level);

// The exponent g in [0.001, 3] with 256 ((x1/256)^g + (x2/256)^g) = y1 + y2
// by bisection (at most 64 halvings), for the two points on the 8-bit scale.
double FitExponent(const GammaPoint& first, const GammaPoint& second);

}  // namespace pixkern::icc
