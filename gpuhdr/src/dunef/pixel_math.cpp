#include "pixel_math.h"

#include <algorithm>

namespace qeldune {

namespace {

struct AtanTables {
  int32_t rec[64];
  int32_t at[65];
  AtanTables() {
    rec[0] = 0;
    for (int i = 1; i < 64; ++i) rec[i] = 4096 / i;
    for (int l = 0; l <= 64; ++l)
      at[l] = static_cast<int32_t>(std::lround(std::atan(l / 64.0) * 180.0 / M_PI));
  }
};
const AtanTables& atanTables() {
  static const AtanTables t;
  return t;
}

// The reciprocal table extended past its 64 entries, for chroma beyond the bit depth.
int64_t recip(const AtanTables& t, int64_t i) { return i < 64 ? t.rec[i] : 4096 / i; }

// Angular span from axis a to axis b, going round through +-180 when the signs differ.
int32_t axisSpan(int32_t a, int32_t b, int k) {
  if ((a < 0) == (b < 0)) return b - a;
  if (k < 5) return (180 - std::abs(a)) + (180 - std::abs(b));
  return std::abs(a) + std::abs(b);
}

int32_t slopeOrZero(double num, double den) {
  return den == 0.0 ? 0 : truncToI32(num / den + 0.5);
}

}  // namespace

int32_t atanDeg(int64_t a, int64_t b, int32_t c) {
  const AtanTables& t = atanTables();
  int64_t l;
  if (b >= (int64_t{1} << (c - 6))) {
    const int64_t i = b >> (c - 6);
    const int64_t f = b - (i << (c - 6));
    const int64_t r = recip(t, i) * ((int64_t{1} << (c - 6)) - f) + recip(t, i + 1) * f;
    const int64_t rr = ((r >> (c - 7)) + 1) >> 1;
    l = ((a * rr) << 6) >> (c + 6);
  } else {
    if (c < 12) {
      a <<= (12 - c);
      b <<= (12 - c);
    } else {
      a >>= (c - 12);
      b >>= (c - 12);
    }
    l = b > 0 ? ((recip(t, b) * a) << 6) >> 12 : 64;
  }
  return t.at[std::min<int64_t>(l, 64)];
}

int32_t hueDegrees(int64_t cb, int64_t cr, int32_t c) {
  int32_t theta;
  if (cr == 0) {
    theta = cb < 0 ? 270 : 90;
  } else if (cb == 0) {
    theta = cr < 0 ? 180 : 0;
  } else if (std::llabs(cb) <= std::llabs(cr)) {
    const int32_t t = atanDeg(std::llabs(cb), std::llabs(cr), c);
    if (cr > 0 && cb > 0) theta = t;
    else if (cr < 0 && cb > 0) theta = 180 - t;
    else if (cr < 0) theta = 180 + t;
    else theta = t == 0 ? 0 : 360 - t;
  } else {
    const int32_t t = atanDeg(std::llabs(cr), std::llabs(cb), c);
    if (cr > 0 && cb > 0) theta = 90 - t;
    else if (cr < 0 && cb > 0) theta = 90 + t;
    else if (cr < 0) theta = 270 - t;
    else theta = 270 + t;
  }
  return theta <= 180 ? theta : theta - 360;
}

int32_t hueSector(int32_t o, const int32_t a[6]) {
  if (a[1] <= o && o < a[0]) return 0;
  if (a[2] <= o && o < a[1]) return 1;
  if (a[0] <= o && o < a[5]) return 5;
  if (a[5] <= o && o < a[4]) return 4;
  if (a[4] <= o && o < a[3]) return 3;
  return 2;
}

void buildColourAxes(const int32_t angles[6], const int32_t thresholds[6], ColourAxes& out) {
  for (int k = 0; k < 6; ++k) {
    out.angle[k] = angles[k];
    out.threshold[k] = thresholds[k];
  }
  for (int k = 0; k < 6; ++k) {
    const int32_t d = axisSpan(angles[k], angles[(k + 1) % 6], k);
    out.hueSlope[k] = d == 0 ? 0 : std::abs(truncToI32(1023.0 / d));
    const double tk = thresholds[k];
    out.riseSlope[k] = slopeOrZero(tk * 1024.0, tk - 1023.0);
    out.fallSlope[k] = slopeOrZero((tk - 1023.0) * 1024.0, tk);
  }
}

int64_t chromaGain(int64_t yn, int64_t yo, int64_t cb, int64_t cr, int32_t bits,
                   const ColourAxes& axes) {
  int64_t fs = (int64_t{1} << bits) - 1;
  int32_t h = 0;
  if (bits <= 10) {
    const int32_t up = 10 - bits;
    yo <<= up;
    yn <<= up;
    cb <<= up;
    cr <<= up;
    fs <<= up;
  } else {
    h = bits - 10;
  }
  const int32_t c = std::max(bits, 10);
  const int32_t o = hueDegrees(cb, cr, c);
  const int32_t k = hueSector(o, axes.angle);
  const int32_t k2 = k == 5 ? 0 : k + 1;

  auto axisGain = [&](int32_t i) -> int64_t {
    const int64_t t = int64_t{axes.threshold[i]} << h;
    if (yo >= t && yn >= t) return yo - fs != 0 ? (yn - fs) * 1024 / (yo - fs) : 1024;
    if (yo >= t) return yo - fs != 0 ? yn * axes.fallSlope[i] / (yo - fs) : 1024;
    if (yn >= t) return yo != 0 ? signround(((yn - fs) * 1024 / yo) * axes.riseSlope[i]) : 1024;
    return yo != 0 ? yn * 1024 / yo : 1024;
  };
  const int64_t g0 = axisGain(k);
  const int64_t g1 = axisGain(k2);

  int64_t w0;
  int64_t w1;
  if (k == 2 && o < 0) {
    w1 = int64_t{axes.angle[2] - o} * axes.hueSlope[2];
    w0 = 1024 - w1;
  } else if (k == 2) {
    w0 = int64_t{o - axes.angle[3]} * axes.hueSlope[2];
    w1 = 1024 - w0;
  } else {
    w0 = int64_t{std::abs(axes.angle[k2] - o)} * axes.hueSlope[k];
    w1 = 1024 - w0;
  }
  return signround(w0 * g0 + w1 * g1);
}

}  // namespace qeldune
