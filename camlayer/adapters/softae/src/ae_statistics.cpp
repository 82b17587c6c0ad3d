#include "ae_statistics.h"

#include <algorithm>
#include <cmath>

namespace kvi::cam {

std::int64_t GammaLevel(double p, std::int64_t range, std::int64_t v) {
  if (p <= 0.0 || range == 0) return v;
  const double n = static_cast<double>(range);
  return static_cast<std::int64_t>(std::floor(n / std::pow(n, p) * std::pow(static_cast<double>(v), p) + 0.5));
}

double InverseNormal(double t) {
  static const double a[] = {-3.969683028665376e+01, 2.209460984245205e+02, -2.759285104469687e+02,
                             1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
  static const double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                             6.680131188771972e+01,  -1.328068155288572e+01};
  static const double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                             -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
  static const double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                             3.754408661907416e+00};
  constexpr double low = 0.02425, high = 1.0 - low;
  if (t <= 0.0) return -HUGE_VAL;
  if (t >= 1.0) return HUGE_VAL;
  if (t < low) {
    const double q = std::sqrt(-2.0 * std::log(t));
    return (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
           ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1.0);
  }
  if (t <= high) {
    const double q = t - 0.5, r = q * q;
    return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
           (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1.0);
  }
  const double q = std::sqrt(-2.0 * std::log(1.0 - t));
  return -(((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
         ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1.0);
}

bool ComputeChannelStatistics(const std::uint32_t* bins, std::uint32_t count, std::uint32_t a, double x, double& mean,
                              double& peak) {
  mean = 0.0;
  peak = 0.0;
  if (!bins || count == 0) return false;
  std::uint64_t total = 0;
  std::uint32_t last = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    total += bins[i];
    if (bins[i]) last = i;
  }
  if (total == 0) return false;
  auto need = std::max<std::int64_t>(4, static_cast<std::int64_t>(std::floor(x * static_cast<double>(total) + 0.5)));
  std::uint32_t d = last;
  while (d > 0 && static_cast<std::int64_t>(bins[d]) < need) {
    need -= bins[d];
    --d;
  }
  const std::uint32_t g = a <= 4096 ? 1 : a <= 16384 ? 4 : 16;
  const bool unsaturated = a < 5 * g || std::int64_t{d} <= std::max<std::int64_t>(44 * g, std::int64_t{a} - 5 * g);
  std::uint64_t weighted = 0;
  if (unsaturated) {
    for (std::uint32_t i = 0; i <= d; ++i) weighted += std::uint64_t{i} * bins[i];
    mean = static_cast<double>(weighted) / static_cast<double>(total);
    peak = d;
    return true;
  }
  const std::int64_t limit = std::min<std::int64_t>(std::int64_t{a} - 40 * g, std::int64_t{last} + 1);
  std::uint64_t below = 0;
  for (std::int64_t i = 0; i < limit; ++i) below += bins[i];
  const double t = static_cast<double>(below) / static_cast<double>(total);
  const double u = t < 0.1 ? 2.5 : t >= 0.95 ? 1.35 : 1.8 / (0.2 * InverseNormal(t) + 1.0);
  peak = d * u;
  for (std::uint32_t i = 0; i < count; ++i) weighted += std::uint64_t{i} * bins[i];
  mean = static_cast<double>(weighted) / static_cast<double>(total);
  return true;
}

}  // namespace kvi::cam
