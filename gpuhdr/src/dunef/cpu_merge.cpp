// Exposure-bracket merge of the processor table.
#include <algorithm>
#include <cstring>

#include "cpu_slots.h"

namespace qeldune::cpu {

namespace {

struct Geometry {
  uint32_t width, height, channels;
  size_t samples() const { return size_t(width) * height * channels; }
};

Geometry mergeGeometry() {
  return {uint32_t(g_cpu.mWidth), uint32_t(g_cpu.mHeight), uint32_t(g_cpu.mChannels)};
}

uint32_t fullScale(int32_t bits) { return (1u << bits) - 1u; }

uint32_t frameMax(const MergeGain& gain) { return gain.apply(fullScale(g_cpu.mBits)); }

// Nothing to merge before the parameters, nor into a work buffer that has shrunk since.
bool mergeReady() { return g_cpu.mWidth > 0 && fitsWork(g_cpu.mWidth, g_cpu.mHeight); }

template <typename T>
void scaleInto(uint32_t* acc, const T* frame, size_t n, const MergeGain& gain) {
  for (size_t i = 0; i < n; ++i) acc[i] = gain.apply(frame[i]);
}

// 3x3 binomial sum (without rounding) of channel ch around (x, y).
template <typename T>
uint32_t kernelSum(const T* src, const Geometry& g, uint32_t x, uint32_t y, uint32_t ch) {
  const size_t stride = size_t(g.width) * g.channels;
  const T* c = src + size_t(y) * stride + size_t(x) * g.channels + ch;
  const T* n = c - stride;
  const T* s = c + stride;
  const size_t d = g.channels;
  return 4u * c[0] + 2u * (uint32_t(n[0]) + s[0] + c[-ptrdiff_t(d)] + c[d]) +
         (uint32_t(n[-ptrdiff_t(d)]) + n[d] + s[-ptrdiff_t(d)] + s[d]);
}

struct WeightRamp {
  uint32_t vLo, vHi;
  int32_t wLo, wHi;
  double slope;
  uint16_t at(uint32_t b) const {
    if (b <= vLo) return uint16_t(wLo);
    if (b > vHi) return uint16_t(wHi);
    return uint16_t(truncToI32((b - vLo) * slope + wLo + 0.5));
  }
};

WeightRamp weightRamp(uint32_t scale, const HDR_Range& values, const HDR_Range& weights) {
  WeightRamp r;
  r.vLo = truncToU32(scale * values.lo + 0.5);
  r.vHi = truncToU32(scale * values.hi + 0.5);
  r.wLo = truncToI32(weights.lo * 256 + 0.5);
  r.wHi = truncToI32(weights.hi * 256 + 0.5);
  r.slope = r.vHi == r.vLo ? 0.0 : double(r.wHi - r.wLo) / (double(r.vHi) - double(r.vLo));
  return r;
}

template <typename T>
void weightMap(uint16_t* weights, const T* src, const Geometry& g, const WeightRamp& ramp) {
  for (uint32_t y = 1; y + 1 < g.height; ++y) {
    for (uint32_t x = 1; x + 1 < g.width; ++x) {
      uint32_t largest = 0;
      for (uint32_t ch = 0; ch < g.channels; ++ch)
        largest = std::max(largest, kernelSum(src, g, x, y, ch));
      weights[size_t(y) * g.width + x] = ramp.at((largest + 8u) >> 4);
    }
  }
}

uint32_t blendSample(uint32_t a, uint32_t n, uint32_t w, int32_t mode) {
  if (mode == 0) return (w * a + (256u - w) * n + 128u) >> 8;
  if (w >= 256u) return (w * a + 128u) >> 8;
  if (mode == 1) {
    const uint32_t f = (uint32_t(truncToI32(g_cpu.mThR * 256)) * a + 128u) >> 8;
    return (std::max(n, f) * (256u - w) + w * a + 128u) >> 8;
  }
  uint32_t wn = 256u - w;
  uint32_t wo = w;
  if (a != 0 && n < a) {
    const uint32_t t = (n * 256u) / a;
    wn = (wn * std::max(t, uint32_t(truncToI32(g_cpu.mTW * 256))) + 128u) >> 8;
    wo = 256u - wn;
  }
  return (n * wn + a * wo + 128u) >> 8;
}

template <typename T>
void blend(uint32_t* acc, const T* frame, const uint16_t* weights, const Geometry& g,
           const MergeGain& gain, int32_t mode) {
  const size_t stride = size_t(g.width) * g.channels;
  const size_t d = g.channels;
  for (uint32_t y = 1; y + 1 < g.height; ++y) {
    uint32_t* row = acc + y * stride;
    const T* in = frame + y * stride;
    for (uint32_t x = 1; x + 1 < g.width; ++x) {
      const uint32_t w = weights[size_t(y) * g.width + x];
      for (uint32_t ch = 0; ch < g.channels; ++ch) {
        const size_t i = x * d + ch;
        row[i] = blendSample(row[i], gain.apply(in[i]), w, mode);
      }
    }
    std::memcpy(row, row + d, d * sizeof(uint32_t));
    std::memcpy(row + stride - d, row + stride - 2 * d, d * sizeof(uint32_t));
  }
  std::memcpy(acc, acc + stride, stride * sizeof(uint32_t));
  std::memcpy(acc + (g.height - 1) * stride, acc + (g.height - 2) * stride,
              stride * sizeof(uint32_t));
}

template <typename T>
void addNextTyped(const T* frame, const MergeGain& gain, const HDR_Range& values,
                  const HDR_Range& weights, int32_t source) {
  const Geometry g = mergeGeometry();
  auto* acc = static_cast<uint32_t*>(g_cpu.port[HDR_OUTPUT_MERGESUM]);
  auto* wmap = static_cast<uint16_t*>(g_cpu.port[HDR_OUTPUT_WEIGHT]);
  if (source == 0) {
    weightMap(wmap, acc, g, weightRamp(g_cpu.mMax, values, weights));
  } else {
    weightMap(wmap, frame, g, weightRamp(fullScale(g_cpu.mBits), values, weights));
  }
  if (g_cpu.mBlendMode >= 0 && g_cpu.mBlendMode <= 2)
    blend(acc, frame, wmap, g, gain, g_cpu.mBlendMode);
}

}  // namespace

int32_t setMergeParams(int32_t width, int32_t height, int32_t channels, int32_t bits,
                       int32_t bytes, int32_t order, int32_t fractionBits, int32_t blendMode,
                       double tw, double thr) {
  if (!fitsWork(width, height)) return HDR_ERR_PARAM;
  g_cpu.mWidth = width;
  g_cpu.mHeight = height;
  g_cpu.mBits = bits;
  g_cpu.mBytes = bytes;
  g_cpu.mChannels = channels;
  g_cpu.mOrder = order;
  g_cpu.mFractionBits = fractionBits;
  g_cpu.mBlendMode = blendMode;
  g_cpu.mTW = tw;
  g_cpu.mThR = thr;
  g_cpu.mMax = 0;
  return HDR_OK;
}

int32_t addFirst(int32_t slot, double ratio) {
  const void* frame = g_cpu.input[slot];
  if (!frame || !mergeReady()) return HDR_ERR_PARAM;
  const MergeGain gain = mergeGain(ratio, g_cpu.mFractionBits);
  auto* acc = static_cast<uint32_t*>(g_cpu.port[HDR_OUTPUT_MERGESUM]);
  const size_t n = mergeGeometry().samples();
  if (g_cpu.mBytes == 1) scaleInto(acc, static_cast<const uint8_t*>(frame), n, gain);
  else scaleInto(acc, static_cast<const uint16_t*>(frame), n, gain);
  g_cpu.mMax = frameMax(gain);
  return HDR_OK;
}

int32_t addNext(int32_t slot, double ratio, const HDR_Range* values, const HDR_Range* weights,
                int32_t source) {
  const void* frame = g_cpu.input[slot];
  if (!frame || !mergeReady()) return HDR_ERR_PARAM;
  const MergeGain gain = mergeGain(ratio, g_cpu.mFractionBits);
  if (g_cpu.mBytes == 1)
    addNextTyped(static_cast<const uint8_t*>(frame), gain, *values, *weights, source);
  else
    addNextTyped(static_cast<const uint16_t*>(frame), gain, *values, *weights, source);
  g_cpu.mMax = std::max(g_cpu.mMax, frameMax(gain));
  return HDR_OK;
}

int32_t postScaling(int32_t bits, int32_t bytes) {
  if (!mergeReady()) return HDR_ERR_PARAM;
  const uint32_t top = fullScale(bits);
  const double x = double(top) / g_cpu.mMax;
  const auto* acc = static_cast<const uint32_t*>(g_cpu.port[HDR_OUTPUT_MERGESUM]);
  void* out = g_cpu.port[HDR_OUTPUT_REALHDR];
  const size_t n = mergeGeometry().samples();
  for (size_t i = 0; i < n; ++i) {
    const double v = acc[i] * x + 0.5;
    // A NaN (an empty accumulator over a zero maximum) is taken as 0.
    const int32_t s = v >= top ? int32_t(top) : (v > 0.0 ? int32_t(v) : 0);
    store(out, i, bytes, s);
  }
  return HDR_OK;
}

int32_t merge(int32_t count, const double* ratios, const HDR_Range* values,
              const HDR_Range* weights, int32_t bits, int32_t bytes) {
  for (int32_t k = 0; k < count; ++k)
    if (!g_cpu.input[k]) return HDR_ERR_PARAM;
  if (!mergeReady()) return HDR_ERR_PARAM;
  addFirst(0, ratios[0]);
  for (int32_t k = 1; k < count; ++k) addNext(k, ratios[k], &values[k - 1], &weights[k - 1], 0);
  return postScaling(bits, bytes);
}

}  // namespace qeldune::cpu
