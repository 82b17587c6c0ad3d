// Detail gain, level scaling, recomposition, colour correction and colour output of the
// processor table.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "cpu_slots.h"

namespace qeldune::cpu {

namespace {

constexpr double kLogDecade = 128 * 2.302585092994046;

bool colourOrder(int32_t order) { return order == 1 || order == 2; }

int32_t chromaLimit(int32_t bits, int64_t v) {
  const int64_t half = int64_t{1} << (bits - 1);
  return int32_t(clampTo<int64_t>(v, -half, half - 1));
}

// Y, Cb, Cr at the compression's depth to RGB of outBits in the given order.
int32_t yccToRgb(const void* src, void* dst, int32_t outBits, int32_t outBytes, int32_t outOrder) {
  if (!colourOrder(g_cpu.cOrder) || !colourOrder(outOrder)) return HDR_ERR_PARAM;
  // Only a reduction of depth is defined; a wider output than the compression is refused.
  if (outBits > g_cpu.cBits) return HDR_ERR_PARAM;
  const int32_t bytes = g_cpu.cBytes;
  const int32_t down = g_cpu.cBits - outBits;
  const int64_t top = (int64_t{1} << outBits) - 1;
  const size_t n = compressPixels();
  auto out = [&](int64_t v) { return int32_t(std::min(std::max<int64_t>(v, 0) >> down, top)); };
  for (size_t p = 0; p < n; ++p) {
    const int64_t y = loadU(src, 3 * p, bytes);
    const int64_t cb = loadS(src, 3 * p + 1, bytes);
    const int64_t cr = loadS(src, 3 * p + 2, bytes);
    const int32_t r = out((16384 * y + 22968 * cr - 16 * cb + 8192) >> 14);
    const int32_t g = out((16384 * y - 5654 * cb - 11703 * cr + 8192) >> 14);
    const int32_t b = out((16384 * y + 29016 * cb - 2 * cr + 8192) >> 14);
    store(dst, 3 * p, outBytes, outOrder == 1 ? r : b);
    store(dst, 3 * p + 1, outBytes, g);
    store(dst, 3 * p + 2, outBytes, outOrder == 1 ? b : r);
  }
  return HDR_OK;
}

int32_t applyLut(const void* src, void* dst, int32_t channels, int32_t outBits, int32_t outBytes) {
  if (outBits > g_cpu.cBits) return HDR_ERR_PARAM;
  const int32_t down = g_cpu.cBits - outBits;
  const size_t n = compressPixels() * size_t(channels);
  for (size_t i = 0; i < n; ++i)
    store(dst, i, outBytes, g_cpu.toneLut[loadU(src, i, g_cpu.cBytes)] >> down);
  return HDR_OK;
}

int32_t saturate(const void* src, void* dst, double gain) {
  if (!colourOrder(g_cpu.cOrder)) return HDR_ERR_PARAM;
  const int32_t bits = g_cpu.cBits;
  const int32_t bytes = g_cpu.cBytes;
  const int64_t g = truncToI64(gain * 1024 + 0.5);
  const uint32_t mask = (1u << bits) - 1u;
  const size_t n = compressPixels();
  for (size_t p = 0; p < n; ++p) {
    const uint32_t y = loadU(src, 3 * p, bytes) & mask;
    const int64_t cb = loadS(src, 3 * p + 1, bytes);
    const int64_t cr = loadS(src, 3 * p + 2, bytes);
    store(dst, 3 * p, bytes, int32_t(y));
    store(dst, 3 * p + 1, bytes, chromaLimit(bits, (g * cb + 512) >> 10));
    store(dst, 3 * p + 2, bytes, chromaLimit(bits, (g * cr + 512) >> 10));
  }
  return HDR_OK;
}

}  // namespace

void buildToneTables(int32_t lutMode, const double* coefs, const uint16_t* table) {
  for (int32_t k = 0; k < 65536; ++k)
    g_cpu.expTable[k] =
        k <= 1420 ? uint32_t(std::exp((k - 1420) / 128.0) * 65536 + 0.5) : 65536u;
  const int32_t entries = 1 << g_cpu.cBits;
  const double w = entries - 1;
  uint16_t* lut = g_cpu.toneLut;
  for (int32_t j = 0; j < entries; ++j) {
    if (lutMode == 2) {
      lut[j] = table[j];
    } else if (lutMode == 1) {
      const double c = j / w;
      const double c4 = c * c * c * c;
      const double v = (coefs[1] * c + coefs[0] + coefs[2] * c * c + coefs[3] * c * c * c +
                        coefs[4] * c4 + coefs[5] * c4 * c + coefs[6] * c4 * c * c) *
                       w;
      lut[j] = uint16_t(truncToI32(std::min(w, std::max(0.0, v))));
    } else {
      const double v = std::pow(j / w, 1.0 / g_cpu.gamma) * w + 0.5;
      lut[j] = uint16_t(truncToI32(std::min(w, std::max(0.0, v))));
    }
  }
}

int32_t enhanceTexture(double gain) {
  if (!compressReady()) return HDR_ERR_PARAM;
  const auto* texture = static_cast<const int16_t*>(g_cpu.port[HDR_OUTPUT_TEXTURE]);
  auto* enhanced = static_cast<int16_t*>(g_cpu.port[HDR_OUTPUT_ENHTEXTURE]);
  const size_t n = compressPixels();
  for (size_t i = 0; i < n; ++i) enhanced[i] = int16_t(truncToI32(texture[i] * gain + 0.5));
  return HDR_OK;
}

int32_t getBtMaxMinMean(int32_t* max, int32_t* min, double* mean) {
  if (!compressReady()) return HDR_ERR_PARAM;
  const auto* base = static_cast<const uint16_t*>(g_cpu.port[HDR_OUTPUT_BASE]);
  const auto* enhanced = static_cast<const int16_t*>(g_cpu.port[HDR_OUTPUT_ENHTEXTURE]);
  const size_t n = compressPixels();
  int32_t hi = INT32_MIN;
  int32_t lo = INT32_MAX;
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const int32_t v = int32_t(base[i]) + enhanced[i];
    hi = std::max(hi, v);
    lo = std::min(lo, v);
    sum += v;
  }
  *max = hi;
  *min = lo;
  *mean = sum / double(n);
  return HDR_OK;
}

int32_t calcScalingParams(double mean, int32_t max, int32_t min, double toneRange, double ratio,
                          double* scale, int32_t* offset) {
  const double k = kLogDecade * toneRange / double(int64_t{max} - min);
  const double s = k * ratio;
  const double o = ((1 - ratio) * mean - max) * k;
  // Non-finite or out-of-range results (infinite tone range, NaN mean or ratio) are refused.
  if (!std::isfinite(s) || !(o > -2147483648.0 && o < 2147483648.0)) {
    *scale = 1.0;
    *offset = -1420;
    return HDR_ERR_PARAM;
  }
  *scale = s;
  *offset = int32_t(o);
  return HDR_OK;
}

int32_t levelScaling(double scale, int32_t offset) {
  if (!compressReady()) return HDR_ERR_PARAM;
  const auto* base = static_cast<const uint16_t*>(g_cpu.port[HDR_OUTPUT_BASE]);
  auto* scaled = static_cast<int16_t*>(g_cpu.port[HDR_OUTPUT_SCALEDBASE]);
  const double add = offset + 0.5;
  const size_t n = compressPixels();
  for (size_t i = 0; i < n; ++i) scaled[i] = int16_t(truncToI32(base[i] * scale + add));
  return HDR_OK;
}

int32_t composition() {
  if (!compressReady()) return HDR_ERR_PARAM;
  const auto* scaled = static_cast<const int16_t*>(g_cpu.port[HDR_OUTPUT_SCALEDBASE]);
  const auto* enhanced = static_cast<const int16_t*>(g_cpu.port[HDR_OUTPUT_ENHTEXTURE]);
  void* out = g_cpu.port[HDR_OUTPUT_COMPY];
  const int32_t bits = g_cpu.cBits;
  const uint32_t top = (1u << bits) - 1u;
  const size_t n = compressPixels();
  for (size_t i = 0; i < n; ++i) {
    const int32_t v = clampTo(int32_t(scaled[i]) + enhanced[i], -1420, 0);
    store(out, i, g_cpu.cBytes, int32_t(std::min(g_cpu.expTable[v + 1420] >> (16 - bits), top)));
  }
  return HDR_OK;
}

int32_t ccCorrectionByY() {
  if (!compressReady() || !colourOrder(g_cpu.cOrder)) return HDR_ERR_PARAM;
  const void* compY = g_cpu.port[HDR_OUTPUT_COMPY];
  const void* ycc = g_cpu.port[HDR_OUTPUT_YCC];
  void* out = g_cpu.port[HDR_OUTPUT_CCYCC];
  const int32_t bits = g_cpu.cBits;
  const int32_t bytes = g_cpu.cBytes;
  const size_t n = compressPixels();
  for (size_t p = 0; p < n; ++p) {
    const int64_t yn = loadU(compY, p, bytes);
    const int64_t yo = loadU(ycc, 3 * p, bytes);
    const int64_t cb = loadS(ycc, 3 * p + 1, bytes);
    const int64_t cr = loadS(ycc, 3 * p + 2, bytes);
    const int64_t g = chromaGain(yn, yo, cb, cr, bits, g_cpu.axes);
    store(out, 3 * p, bytes, int32_t(yn));
    store(out, 3 * p + 1, bytes, chromaLimit(bits, signround(cb * g)));
    store(out, 3 * p + 2, bytes, chromaLimit(bits, signround(cr * g)));
  }
  return HDR_OK;
}

int32_t YCCtoRGB(int32_t sourcePort, int32_t bits, int32_t bytes, int32_t order) {
  if (!compressReady()) return HDR_ERR_PARAM;
  int32_t target = HDR_OUTPUT_RGB;
  if (!g_cpu.lutLast) {
    if (sourcePort == HDR_OUTPUT_YCC) return colourOrder(g_cpu.cOrder) && colourOrder(order) ? HDR_OK : HDR_ERR_PARAM;
    if (sourcePort == HDR_OUTPUT_SATYCC) target = HDR_OUTPUT_HDR;
  }
  return yccToRgb(g_cpu.port[sourcePort], g_cpu.port[target], bits, bytes, order);
}

int32_t gammaCorrect(int32_t bits, int32_t bytes) {
  if (!compressReady()) return HDR_ERR_PARAM;
  if (g_cpu.cChannels == 1)
    return applyLut(g_cpu.port[HDR_OUTPUT_COMPY], g_cpu.port[HDR_OUTPUT_HDR], 1, bits, bytes);
  const int32_t target = g_cpu.lutLast ? HDR_OUTPUT_HDR : HDR_OUTPUT_GAMMARGB;
  return applyLut(g_cpu.port[HDR_OUTPUT_RGB], g_cpu.port[target], 3, bits, bytes);
}

int32_t saturationCorrect(double gain) {
  if (!compressReady()) return HDR_ERR_PARAM;
  const int32_t source = g_cpu.lutLast ? HDR_OUTPUT_CCYCC : HDR_OUTPUT_YCC;
  return saturate(g_cpu.port[source], g_cpu.port[HDR_OUTPUT_SATYCC], gain);
}

int32_t compress2(double scale, int32_t offset, double saturation, int32_t bits, int32_t bytes,
                  int32_t order) {
  if (!compressReady()) return HDR_ERR_PARAM;
  void* const* port = g_cpu.port;
  const int32_t cBits = g_cpu.cBits;
  const int32_t cBytes = g_cpu.cBytes;
  const int32_t cOrder = g_cpu.cOrder;
  if (g_cpu.cChannels != 1 && g_cpu.cChannels != 3) return HDR_OK;
  int32_t rc = levelScaling(scale, offset);
  if (rc == HDR_OK) rc = composition();
  if (g_cpu.cChannels == 1)
    return rc == HDR_OK ? applyLut(port[HDR_OUTPUT_COMPY], port[HDR_OUTPUT_HDR], 1, bits, bytes)
                        : rc;
  if (rc == HDR_OK) rc = ccCorrectionByY();
  if (rc != HDR_OK) return rc;
  if (g_cpu.lutLast) {
    rc = saturate(port[HDR_OUTPUT_CCYCC], port[HDR_OUTPUT_SATYCC], saturation);
    if (rc == HDR_OK)
      rc = yccToRgb(port[HDR_OUTPUT_SATYCC], port[HDR_OUTPUT_RGB], cBits, cBytes, cOrder);
    if (rc == HDR_OK) rc = applyLut(port[HDR_OUTPUT_RGB], port[HDR_OUTPUT_HDR], 3, bits, bytes);
    return rc;
  }
  rc = yccToRgb(port[HDR_OUTPUT_CCYCC], port[HDR_OUTPUT_RGB], cBits, cBytes, cOrder);
  if (rc == HDR_OK)
    rc = applyLut(port[HDR_OUTPUT_RGB], port[HDR_OUTPUT_GAMMARGB], 3, cBits, cBytes);
  if (rc == HDR_OK) rgbToYcc(port[HDR_OUTPUT_GAMMARGB], port[HDR_OUTPUT_YCC]);
  if (rc == HDR_OK) rc = saturate(port[HDR_OUTPUT_YCC], port[HDR_OUTPUT_SATYCC], saturation);
  if (rc == HDR_OK) rc = yccToRgb(port[HDR_OUTPUT_SATYCC], port[HDR_OUTPUT_HDR], bits, bytes, order);
  return rc;
}

}  // namespace qeldune::cpu
