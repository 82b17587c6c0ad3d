// The HDR controller's four built-in tone curves (16-bit in, 16-bit out): a
// monotone cubic through fixed points of each contrast mode, made once.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "processing/hdrprocqz.h"

namespace {

using Curve = std::array<std::uint16_t, kToneCurveSize>;

// Fritsch-Carlson monotone cubic through (x, y); non-decreasing data gives a
// non-decreasing curve.
Curve monotoneCurve(const std::vector<double>& x, const std::vector<double>& y) {
  const std::size_t n = x.size();
  std::vector<double> h(n - 1), d(n - 1), m(n);
  for (std::size_t k = 0; k + 1 < n; ++k) {
    h[k] = x[k + 1] - x[k];
    d[k] = (y[k + 1] - y[k]) / h[k];
  }
  for (std::size_t k = 1; k + 1 < n; ++k) {
    if (d[k - 1] * d[k] <= 0) {
      m[k] = 0;
      continue;
    }
    const double w1 = 2 * h[k] + h[k - 1], w2 = h[k] + 2 * h[k - 1];
    m[k] = (w1 + w2) / (w1 / d[k - 1] + w2 / d[k]);
  }
  auto end = [](double h0, double h1, double d0, double d1) {
    double s = ((2 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);
    if (s * d0 <= 0) return 0.0;
    if (d0 * d1 <= 0 && std::fabs(s) > 3 * std::fabs(d0)) return 3 * d0;
    return s;
  };
  m[0] = end(h[0], h[1], d[0], d[1]);
  m[n - 1] = end(h[n - 2], h[n - 3], d[n - 2], d[n - 3]);

  Curve out{};
  std::size_t k = 0;
  double last = 0;
  for (std::size_t i = 0; i < kToneCurveSize; ++i) {
    const double v = static_cast<double>(i);
    while (k + 2 < n && v > x[k + 1]) ++k;
    const double t = (v - x[k]) / h[k], t2 = t * t, t3 = t2 * t;
    const double value = (2 * t3 - 3 * t2 + 1) * y[k] + (t3 - 2 * t2 + t) * h[k] * m[k] +
                         (-2 * t3 + 3 * t2) * y[k + 1] + (t3 - t2) * h[k] * m[k + 1];
    last = std::max(last, std::clamp(std::round(value), 0.0, 65535.0));
    out[i] = static_cast<std::uint16_t>(last);
  }
  return out;
}

Curve throughPoints(double at256, double at4096, double at16384, double at32768) {
  return monotoneCurve({0, 256, 4096, 16384, 32768, 65535}, {0, at256, at4096, at16384, at32768, 65535});
}

}  // namespace

const std::uint16_t* HdrToneCurve(std::uint32_t contrastMode) {
  static const Curve strong = throughPoints(1418, 20172, 44372, 58964);
  static const Curve soft = throughPoints(384, 6144, 24228, 45196);
  static const Curve standard = throughPoints(900, 13936, 43012, 58964);
  static const Curve identity = [] {
    Curve c{};
    for (std::size_t i = 0; i < kToneCurveSize; ++i) c[i] = static_cast<std::uint16_t>(i);
    return c;
  }();
  switch (contrastMode) {
    case 0: return strong.data();
    case 2: return soft.data();
    case 3: return identity.data();
    default: return standard.data();
  }
}
