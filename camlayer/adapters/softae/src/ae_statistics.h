#pragma once
// Level statistics of one histogram channel for the soft auto exposure.

#include <cstdint>

namespace kvi::cam {

// N x (v / N)^p to the nearest level (halves up); v itself when p <= 0 or N = 0.
std::int64_t GammaLevel(double p, std::int64_t range, std::int64_t v);

// The inverse of the standard normal distribution function (Acklam's rational
// approximation); for 0 < t < 1.
double InverseNormal(double t);

// Mean and peak level of one channel over `a` levels; the peak is the level
// that the brightest share x of the pixels (at least four) reaches, stretched
// when it lies near saturation. False, with both 0, for no bins or no pixels.
bool ComputeChannelStatistics(const std::uint32_t* bins, std::uint32_t count, std::uint32_t a, double x, double& mean,
                              double& peak);

}  // namespace kvi::cam
