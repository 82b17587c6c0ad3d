// Per-pixel arithmetic of the processor table, kept apart so tests can reach it directly.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace qeldune {

// Saturating double to integer conversions: out-of-range inputs must not be undefined.
inline int64_t truncToI64(double v) {
  if (!(v == v)) return 0;
  if (v >= 9.2e18) return INT64_MAX;
  if (v <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(v);
}
inline uint32_t truncToU32(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 4294967295.0) return UINT32_MAX;
  return static_cast<uint32_t>(v);
}
inline int32_t truncToI32(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

template <typename T>
constexpr T clampTo(T v, T lo, T hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

// Exposure scaling of the merge: the ratio as a fixed-point gain with F fraction bits.
struct MergeGain {
  uint32_t g;
  uint32_t round;
  int32_t shift;
  uint32_t apply(uint32_t s) const { return (g * s + round) >> shift; }
};
inline MergeGain mergeGain(double ratio, int32_t fractionBits) {
  MergeGain m;
  m.g = truncToU32(ratio * std::ldexp(1.0, fractionBits) + 0.5);
  m.round = fractionBits >= 1 ? (1u << (fractionBits - 1)) : 0u;
  m.shift = fractionBits;
  return m;
}

// x / 1024 to the nearest integer, halves away from zero.
inline int64_t signround(int64_t x) {
  const int64_t m = ((std::llabs(x) >> 9) + 1) >> 1;
  return x < 0 ? -m : m;
}

// Angle in whole degrees of a / b (0 <= a <= b) at bit depth c >= 10, from a
// 64-entry reciprocal table and an arctangent table over 0..64.
int32_t atanDeg(int64_t a, int64_t b, int32_t c);

// Hue in degrees (-179..180) of a normalised Cb, Cr pair.
int32_t hueDegrees(int64_t cb, int64_t cr, int32_t c);

// Hue sector 0..5 of the colour axes for a hue o.
int32_t hueSector(int32_t o, const int32_t angles[6]);

struct ColourAxes {
  int32_t angle[6];
  int32_t threshold[6];
  int32_t hueSlope[6];
  int32_t riseSlope[6];
  int32_t fallSlope[6];
};

// Slope tables from the axis angles and Y thresholds (a zero divisor gives slope 0).
void buildColourAxes(const int32_t angles[6], const int32_t thresholds[6], ColourAxes& out);

// Chroma gain (1024 = 1.0) for a pixel whose luminance changes from yo to yn.
int64_t chromaGain(int64_t yn, int64_t yo, int64_t cb, int64_t cr, int32_t bits,
                   const ColourAxes& axes);

}  // namespace qeldune
