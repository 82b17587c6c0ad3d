// Per-element arithmetic of the GPU kernels, callable from device code and from host tests.
#pragma once

#include <cmath>
#include <cstdint>

#if defined(__CUDACC__)
#define QZ_HD __host__ __device__
#else
#define QZ_HD
#endif

namespace dunegpu {

template <typename T>
QZ_HD inline T dmin(T a, T b) { return a < b ? a : b; }
template <typename T>
QZ_HD inline T dmax(T a, T b) { return a < b ? b : a; }

// Exposure scaling: (s x G + rounding) >> F.
QZ_HD inline uint32_t preScale(uint32_t s, uint32_t gain, uint32_t shift) {
  return (s * gain + ((1u << shift) >> 1)) >> shift;
}

// Merge weight from the brightness of the accumulator around a pixel, in single precision
// between the unrounded end weights.
struct WeightRamp {
  uint32_t vLo, vHi;
  float wLo, wHi, grad;
};

QZ_HD inline WeightRamp weightRamp(uint32_t fullScale, float valueLo, float valueHi, float weightLo,
                                   float weightHi) {
  WeightRamp r;
  r.vLo = uint32_t(floorf(float(fullScale) * valueLo + 0.5f));
  r.vHi = uint32_t(floorf(float(fullScale) * valueHi + 0.5f));
  r.wLo = weightLo * 256.0f;
  r.wHi = weightHi * 256.0f;
  r.grad = r.vHi == r.vLo ? 0.0f : (weightHi - weightLo) * 256.0f / float(r.vHi - r.vLo);
  return r;
}

QZ_HD inline uint16_t weightOf(const WeightRamp& r, uint32_t b) {
  float w;
  if (b <= r.vLo) w = r.wLo;
  else if (b > r.vHi) w = r.wHi;
  else w = fmaf(r.grad, float(b - r.vLo), r.wLo);
  return uint16_t(w + 0.5f);
}

// One blended sample; modes other than 1 and 2 blend plainly.
QZ_HD inline uint32_t blendSample(uint32_t a, uint32_t n, uint32_t w, uint32_t mode,
                                  uint32_t floorValue) {
  if (mode == 1 && w <= 255) n = dmax(n, (a * floorValue + 128) >> 8);
  if (mode == 2 && w <= 255 && a > n)
    w = 256 - ((dmax((n << 8) / a, floorValue) * (256 - w) + 128) >> 8);
  return (w * a + (256 - w) * n + 128) >> 8;
}

// Accumulator to the output depth, in single precision as the device does it.
QZ_HD inline uint32_t postScale(uint32_t a, uint32_t outMax, uint32_t fullScale) {
  const float v = fmaf(float(outMax) / float(fullScale), float(a), 0.5f);
  if (!(v > 0.0f)) return 0;
  return v >= float(outMax) ? outMax : dmin(uint32_t(v), outMax);
}

// Log luminance in the HDR log units: (round(ln(v) x 1024) + 4) >> 3 of v = sample << (16 -
// bits), in double precision, so it matches the processor's table for every input.
QZ_HD inline uint16_t logLuminance(uint32_t sample, uint32_t bits) {
  if (sample == 0) return 0;
  const uint32_t v = sample << (16 - bits);
  const int32_t l = int32_t(log(double(v)) * 1024.0 + 0.5);
  return uint16_t((l + 4) >> 3);
}

// Up-sampling spatial weight of distance i at grid step z.
QZ_HD inline uint8_t upsampleCoef(int i, int z) {
  const int v = int((1.0 - (double(i) / z - 0.35) * 0.55) * 3 + 0.5);
  return uint8_t(v < 0 ? 0 : (v > 3 ? 3 : v));
}

// ---- tone compression ----

struct Ycc {
  int32_t y, cb, cr;
};

// BT.601 at 2^15 with the caller's limits.
QZ_HD inline Ycc rgbToYcc(int32_t r, int32_t g, int32_t b, int32_t yMax, int32_t cMin,
                          int32_t cMax) {
  Ycc o;
  o.y = dmin(dmax((9795 * r + 19222 * g + 3751 * b + 16384) >> 15, 0), yMax);
  o.cb = dmin(dmax((-5529 * r - 10855 * g + 16384 * b + 16384) >> 15, cMin), cMax);
  o.cr = dmin(dmax((16384 * r - 13720 * g - 2664 * b + 16384) >> 15, cMin), cMax);
  return o;
}

// One channel of Y, Cb, Cr to RGB at 2^(14 + extra shift), limited to 0..outMax.
QZ_HD inline uint32_t yccChannel(int64_t v, uint32_t shift, uint32_t outMax) {
  const int64_t r = (v + 8192) >> (14 + shift);
  return uint32_t(r < 0 ? 0 : (r > int64_t(outMax) ? int64_t(outMax) : r));
}
QZ_HD inline void yccToRgb(int64_t y, int64_t cb, int64_t cr, uint32_t shift, uint32_t outMax,
                           uint32_t rgb[3]) {
  rgb[0] = yccChannel(16384 * y - 16 * cb + 22968 * cr, shift, outMax);
  rgb[1] = yccChannel(16384 * y - 5654 * cb - 11703 * cr, shift, outMax);
  rgb[2] = yccChannel(16384 * y + 29016 * cb - 2 * cr, shift, outMax);
}

// Range weight of the grid filter and of the up-sampling.
QZ_HD inline uint32_t gridWeight(int32_t c, int32_t t, uint32_t u) {
  const uint32_t d = uint32_t(c > t ? c - t : t - c) * u;
  return dmin((5251u - dmin(d, 5251u)) >> 10, 3u);
}
QZ_HD inline uint32_t upsampleWeight(int32_t l, int32_t g, uint32_t u, uint32_t cap) {
  const uint32_t d = uint32_t(l > g ? l - g : g - l) * u;
  return dmin((cap - dmin(d, cap)) >> 9, 7u);
}

QZ_HD inline int16_t enhance(int16_t texture, float gain) {
  return int16_t(int32_t(float(texture) * gain + 0.5f));
}
QZ_HD inline int16_t levelScale(uint16_t base, float scale, float offset) {
  return int16_t(int32_t(double(fmaf(float(base), scale, offset)) + 0.5));
}
QZ_HD inline uint16_t compose(int16_t scaled, int16_t enhanced, int32_t maximum, uint32_t shift) {
  const int32_t v = dmin(dmax(int32_t(scaled) + enhanced, -1420), 0);
  const uint32_t x = uint32_t(exp2f(float(v) / 128.0f * 1.442695f) * 65536.0f + 0.5f);
  return uint16_t(dmin(dmin(int32_t(x >> shift), 65535), maximum));
}

// Colour-axis constants: eight entries repeating six with wrap-around (5, 0..5, 0).
struct ColourConstants {
  int16_t axis[8];
  uint16_t threshold[8];
  int32_t ythA[8];
  int32_t ythC[8];
  int32_t atanTable[65];
};

inline int32_t roundedSlope(double num, double den) {
  return den == 0.0 ? 0 : int32_t(num / den + 0.5);
}

inline ColourConstants colourConstants(const int32_t angles[6], const int32_t thresholds[6],
                                       int32_t bits) {
  ColourConstants k{};
  for (int e = 0; e < 8; ++e) {
    const int i = (e + 5) % 6;
    const int16_t a = int16_t(angles[i]);
    const int16_t h = int16_t(thresholds[i]);
    k.axis[e] = a;
    k.threshold[e] = uint16_t(bits <= 10 ? h >> (10 - bits) : h << (bits - 10));
    // A threshold of 0 or 1023 would divide by zero: its slope is 0.
    k.ythA[e] = roundedSlope((h - 1023.0) * 1024.0, h);
    k.ythC[e] = roundedSlope(h * 1024.0, h - 1023.0);
  }
  for (int t = 0; t <= 64; ++t)
    k.atanTable[t] = int32_t(std::lround(std::atan(t / 64.0) * 180.0 / 3.14159265358979323846));
  return k;
}

// x / 1024 to nearest, halves away from zero.
QZ_HD inline int64_t round1024(int64_t x) { return x >= 0 ? (x + 512) >> 10 : (x - 512) >> 10; }

// Hue angle from +Cr towards +Cb in whole degrees (-179..180).
QZ_HD inline int32_t hueAngle(int32_t cb, int32_t cr, const int32_t* atanTable) {
  const int32_t sx = cb < 0 ? -1 : 1, sy = cr < 0 ? -1 : 1;
  const int32_t ax = cb < 0 ? -cb : cb, ay = cr < 0 ? -cr : cr;
  const int32_t mn = dmin(ax, ay), mx = dmax(ax, ay);
  const int32_t q = (cb == 0 || cr == 0) ? 0 : sx * sy;
  int32_t t;
  if (mx > 1023) {
    const int32_t p = mx >> 10;
    const int32_t r = (4096 / p * (1024 - (mx & 1023)) + 4096 / (p + 1) * (mx & 1023) + 512) >> 10;
    t = dmin((r * mn) >> 16, 64);
  } else if (mx < 16) {
    t = 64;
  } else {
    t = dmin(((4096 / (mx >> 4)) * (mn >> 4)) >> 6, 64);
  }
  int32_t h = ax >= ay ? -q * atanTable[t] + 90 * sx : q * atanTable[t] + 90 * (1 - sy);
  if (h > 180) h -= 360;
  return h;
}

// Chroma gain (1024 = 1.0) of the device's colour correction; products in 64 bits, as a
// dark pixel made bright passes 32 bits at 16-bit depth.
QZ_HD inline int64_t deviceChromaGain(int64_t y1, int64_t y0, int32_t cb, int32_t cr,
                                      int64_t yMax, const ColourConstants& k) {
  const int32_t h = hueAngle(cb, cr, k.atanTable);
  int32_t s;
  if (h >= 1) s = h >= k.axis[4] ? 4 : (h >= k.axis[5] ? 5 : (h >= k.axis[6] ? 6 : 7));
  else s = h >= k.axis[1] ? 1 : (h >= k.axis[2] ? 2 : (h >= k.axis[3] ? 3 : 4));
  const int32_t i = s - 1;
  const int32_t span = k.axis[i] - k.axis[s] + (i == 3 ? 360 : 0);
  int32_t dist = k.axis[i] - h;
  if (dist < 0) dist += 360;
  const int64_t w = span == 0 ? 0 : int64_t(span - dist) * (1023 / span);
  auto gain = [&](int32_t j) -> int64_t {
    const int64_t th = k.threshold[j];
    if (y1 < th && y0 < th) return y0 == 0 ? 1024 : round1024((y1 * 1024 / y0) * 1024);
    if (y1 < th) return y0 == yMax ? 1024 : round1024((y1 * k.ythA[j] / (y0 - yMax)) * 1024);
    if (y0 < th) return y0 == 0 ? 1024 : round1024(((y1 - yMax) * 1024 / y0) * k.ythC[j]);
    return y0 == yMax ? 1024 : round1024(((y1 - yMax) * 1024 / (y0 - yMax)) * 1024);
  };
  return round1024(gain(s) * (1024 - w) + gain(i) * w);
}

QZ_HD inline int32_t applyChromaGain(int32_t c, int64_t g, int32_t cMin, int32_t cMax) {
  const int64_t p = c * g;
  return int32_t(p >= 0 ? dmin<int64_t>((p + 512) >> 10, cMax) : dmax<int64_t>(-((512 - p) >> 10), cMin));
}

QZ_HD inline int32_t saturateChroma(int32_t c, int32_t gain, int32_t cMin, int32_t cMax) {
  return dmin(dmax((c * gain + 512) >> 10, cMin), cMax);
}

}  // namespace dunegpu
