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

}  // namespace dunegpu
