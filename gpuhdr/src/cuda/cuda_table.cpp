// The CUDA implementation table: host side of the merge on the device. The caller's work
// buffer is device memory; frames are uploaded into it, results copied back or written
// straight into mapped caller memory.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "checks.h"
#include "cpu_slots.h"
#include "cuda_state.h"
#include "function_table.h"
#include "device_formulas.h"
#include "kernels.h"

namespace qeldune {

HDR_CudaState g_cuda;

namespace {

constexpr int32_t device(int e) { return e == 0 ? HDR_OK : HDR_ERR_DEVICE + e; }

uint64_t pixelsRounded(uint32_t width, uint32_t height) {
  return (uint64_t{width} * height + 63) & ~uint64_t{63};
}
uint64_t align512(uint64_t x) { return (x + 511) & ~uint64_t{511}; }
uint64_t requiredBytes(uint32_t width, uint32_t height, uint32_t count) {
  const uint64_t p = pixelsRounded(width, height);
  return align512(6 * count * p) + kToneTableBytes + 20 * p;
}

uint8_t* at(void* base, uint64_t offset) { return static_cast<uint8_t*>(base) + offset; }

// Copies a port back to the caller's buffer when one was given and the port is not mapped.
int32_t copyPort(int32_t port, size_t bytes) {
  if (!g_cuda.hostPort[port]) return HDR_OK;
  if ((port == HDR_OUTPUT_REALHDR && g_cuda.port2Mapped) ||
      (port == HDR_OUTPUT_HDR && g_cuda.port18Mapped))
    return HDR_OK;
  return device(gpurt::copyToHost(g_cuda.hostPort[port], g_cuda.place[port], bytes));
}

int32_t* mappedFlag(int32_t port) {
  return port == HDR_OUTPUT_REALHDR ? &g_cuda.port2Mapped : &g_cuda.port18Mapped;
}

int32_t init(const HDR_InitParams* params) {
  std::memset(&g_cuda, 0, sizeof g_cuda);
  std::memcpy(&g_cuda.initHead, params, sizeof g_cuda.initHead);
  g_cuda.lutLast = params->bLutLast;
  int e = gpurt::setDevice(params->nCudaDevice);
  if (e == 0) e = gpurt::getDevice(&g_cuda.device);
  if (e == 0) e = gpurt::getDeviceProperties(&g_cuda.props, g_cuda.device);
  if (e == 0) {
    e = gpurt::setDeviceFlags(gpurt::kDeviceMapHost);
    if (e == gpurt::kErrorSetOnActiveProcess) e = 0;
  }
  if (e != 0) return device(e);
  // The library holds device code for compute capability 7.5 and newer only: an older
  // device is refused here rather than at the first launch.
  if (g_cuda.props.major * 10 + g_cuda.props.minor < 75) return device(gpurt::kErrorNoKernelImage);
  e = gpurt::hostRegister(g_cuda.stats, sizeof g_cuda.stats, gpurt::kHostRegisterMapped);
  if (e != 0) return device(e);
  g_cuda.statsMapped = 1;
  void* alias = nullptr;
  e = gpurt::hostGetDevicePointer(&alias, g_cuda.stats);
  g_cuda.statsDevice = static_cast<HDR_StatsRecord*>(alias);
  return device(e);
}

int32_t term() {
  // An init that never reached the device leaves nothing to release.
  if (!g_cuda.statsMapped && !g_cuda.textureBound && !g_cuda.port2Mapped && !g_cuda.port18Mapped)
    return HDR_OK;
  int e = gpurt::deviceSynchronize();
  if (e == 0 && g_cuda.statsMapped) e = gpurt::hostUnregister(g_cuda.stats);
  if (e == 0 && g_cuda.textureBound) e = gpurt::destroyTexture(g_cuda.toneTexture);
  if (e == 0 && g_cuda.port18Mapped) e = gpurt::hostUnregister(g_cuda.hostPort[HDR_OUTPUT_HDR]);
  if (e == 0 && g_cuda.port2Mapped) e = gpurt::hostUnregister(g_cuda.hostPort[HDR_OUTPUT_REALHDR]);
  return device(e);
}

int32_t getWorkBuffSize(int32_t width, int32_t height, int32_t count, uint32_t* size) {
  // Computed in 64 bits: a size past 32 bits would wrap to a buffer too small.
  const uint64_t bytes = requiredBytes(uint32_t(width), uint32_t(height), uint32_t(count));
  if (bytes > UINT32_MAX) return HDR_ERR_PARAM;
  *size = uint32_t(bytes);
  return HDR_OK;
}

int32_t setWorkBuff(void* buffer, int32_t width, int32_t height, int32_t count, uint32_t size) {
  const uint64_t required = requiredBytes(uint32_t(width), uint32_t(height), uint32_t(count));
  if (required > size) return HDR_ERR_PARAM;
  if (g_cuda.textureBound) {
    gpurt::destroyTexture(g_cuda.toneTexture);
    g_cuda.textureBound = 0;
  }
  g_cuda.count = uint32_t(count);
  g_cuda.width = uint32_t(width);
  g_cuda.height = uint32_t(height);
  g_cuda.requiredSize = uint32_t(required);
  g_cuda.workBuf = buffer;
  g_cuda.workBufSize = size;
  const uint64_t p = pixelsRounded(g_cuda.width, g_cuda.height);
  for (int32_t i = 0; i < HDR_INPUT_SLOTS; ++i) {
    void* place = i < count ? at(buffer, uint64_t(i) * 6 * p) : nullptr;
    g_cuda.devInput[i] = place;
    g_cuda.devInputCopy[i] = place;
  }
  g_cuda.toneTable = at(buffer, align512(6 * uint64_t(count) * p));
  uint8_t* s = at(g_cuda.toneTable, kToneTableBytes);
  const int planes[HDR_PORT_COUNT] = {0, -1, 14, 12, 6, 12, 0, 1, 2, 4, 4, 0, 4, 12, 14, 0, 0, 14, 14};
  for (int k = 0; k < HDR_PORT_COUNT; ++k) {
    g_cuda.defaultPlace[k] = planes[k] < 0 ? nullptr : s + uint64_t(planes[k]) * p;
    g_cuda.place[k] = g_cuda.defaultPlace[k];
  }
  // A mapping made before carving is dropped: map after carving.
  g_cuda.port2Mapped = 0;
  g_cuda.port18Mapped = 0;
  const int e = gpurt::createTextureU16(&g_cuda.toneTexture, g_cuda.toneTable, kToneTableBytes);
  if (e != 0) return device(e);
  g_cuda.textureBound = 1;
  return HDR_OK;
}

int32_t setMergeInputImg(const void* image, int32_t slot) {
  if (image) {
    if (g_cuda.mInputSize == 0) return HDR_ERR_NOSIZE;
    const int e = gpurt::copyToDevice(g_cuda.devInput[slot], image, g_cuda.mInputSize);
    if (e != 0) return device(e);
  }
  g_cuda.hostInput[slot] = image;
  return HDR_OK;
}

int32_t setRealHDRImg(void* buffer) {
  if (buffer) {
    if (g_cuda.cInputSize == 0) return HDR_ERR_NOSIZE;
    if (g_cuda.port2Mapped) return HDR_ERR_MAPPED;
    const int e = gpurt::copyToDevice(g_cuda.place[HDR_OUTPUT_REALHDR], buffer, g_cuda.cInputSize);
    if (e != 0) return device(e);
  }
  g_cuda.hostPort[HDR_OUTPUT_REALHDR] = buffer;
  return HDR_OK;
}

int32_t setOutputPort(void* buffer, int32_t port) {
  g_cuda.hostPort[port] = buffer;
  return HDR_OK;
}

int32_t hostRegisterMapped(void* buffer, uint32_t size, int32_t port) {
  if (port != HDR_OUTPUT_REALHDR && port != HDR_OUTPUT_HDR) return HDR_ERR_PARAM;
  if (*mappedFlag(port)) return HDR_ERR_MAPPED;
  int e = gpurt::hostRegister(buffer, size, gpurt::kHostRegisterMapped);
  if (e != 0) return device(e);
  void* alias = nullptr;
  e = gpurt::hostGetDevicePointer(&alias, buffer);
  if (e != 0) return device(e);
  g_cuda.place[port] = alias;
  g_cuda.hostPort[port] = buffer;
  *mappedFlag(port) = 1;
  return HDR_OK;
}

int32_t hostUnregisterMapped(int32_t port) {
  if (port != HDR_OUTPUT_REALHDR && port != HDR_OUTPUT_HDR) return HDR_ERR_PARAM;
  if (!*mappedFlag(port)) return HDR_ERR_NOT_MAPPED;
  const int e = gpurt::hostUnregister(g_cuda.hostPort[port]);
  if (e != 0) return device(e);
  g_cuda.place[port] = g_cuda.defaultPlace[port];
  g_cuda.hostPort[port] = nullptr;
  *mappedFlag(port) = 0;
  return HDR_OK;
}

int32_t setMergeParams(int32_t width, int32_t height, int32_t channels, int32_t bits,
                       int32_t bytes, int32_t order, int32_t fractionBits, int32_t blendMode,
                       double tw, double thr) {
  if (uint64_t(uint32_t(width)) * uint32_t(height) > uint64_t(g_cuda.width) * g_cuda.height)
    return HDR_ERR_PARAM;
  g_cuda.mWidth = uint16_t(width);
  g_cuda.mHeight = uint16_t(height);
  g_cuda.mChannels = uint8_t(channels);
  g_cuda.mBits = uint8_t(bits);
  g_cuda.mBytes = uint8_t(bytes);
  g_cuda.mOrder = order;
  g_cuda.mFractionBits = uint8_t(fractionBits);
  g_cuda.mBlendMode = blendMode;
  g_cuda.mTW = tw;
  g_cuda.mThR = thr;
  g_cuda.mInputSize = uint32_t(width) * uint32_t(height) * uint32_t(channels) * uint32_t(bytes);
  return HDR_OK;
}

uint32_t gainOf(double ratio) {
  const double g = std::floor(ratio * std::ldexp(1.0, g_cuda.mFractionBits) + 0.5);
  return g > 0 ? (g < 4294967295.0 ? uint32_t(g) : UINT32_MAX) : 0u;
}
uint32_t frameMax(uint32_t gain) {
  return dunegpu::preScale((1u << g_cuda.mBits) - 1u, gain, g_cuda.mFractionBits);
}
uint32_t mergePixels() { return uint32_t(g_cuda.mWidth) * g_cuda.mHeight; }
uint32_t mergeSamples() { return mergePixels() * g_cuda.mChannels; }
bool mergeReady() { return g_cuda.mInputSize != 0; }

// Weight map from the accumulator, blend of one frame and the border pass.
int addFrame(int32_t slot, uint32_t gain, const HDR_Range& values, const HDR_Range& weights) {
  auto* acc = static_cast<uint32_t*>(g_cuda.place[HDR_OUTPUT_MERGESUM]);
  auto* wmap = static_cast<uint16_t*>(g_cuda.place[HDR_OUTPUT_WEIGHT]);
  int e = dunegpu::launchWeightMap(acc, wmap, g_cuda.mWidth, g_cuda.mHeight, g_cuda.mChannels,
                                   g_cuda.mMax, float(weights.lo), float(weights.hi),
                                   float(values.lo), float(values.hi));
  const uint32_t floorValue =
      uint32_t((g_cuda.mBlendMode == 2 ? g_cuda.mTW : g_cuda.mThR) * 256);
  if (e == 0)
    e = dunegpu::launchBlend(acc, g_cuda.devInput[slot], g_cuda.mBytes, wmap, g_cuda.mChannels,
                             gain, g_cuda.mFractionBits, uint32_t(g_cuda.mBlendMode), floorValue,
                             mergePixels());
  if (e == 0) e = dunegpu::launchBorder32(acc, g_cuda.mWidth, g_cuda.mHeight, g_cuda.mChannels);
  if (e == 0) g_cuda.mMax = std::max(g_cuda.mMax, frameMax(gain));
  return e;
}

int32_t addFirst(int32_t slot, double ratio) {
  if (!mergeReady() || !g_cuda.hostInput[slot]) return HDR_ERR_PARAM;
  const uint32_t gain = gainOf(ratio);
  int e = dunegpu::launchPreScale(g_cuda.devInput[slot], g_cuda.mBytes,
                                  static_cast<uint32_t*>(g_cuda.place[HDR_OUTPUT_MERGESUM]), gain,
                                  g_cuda.mFractionBits, mergeSamples());
  if (e == 0) e = gpurt::deviceSynchronize();
  if (e == 0) g_cuda.mMax = frameMax(gain);
  return device(e);
}

int32_t addNext(int32_t slot, double ratio, const HDR_Range* values, const HDR_Range* weights,
                int32_t source) {
  // Only the accumulator can be the weight source on the device.
  if (source != 0) return HDR_ERR_PARAM;
  if (!mergeReady() || !g_cuda.hostInput[slot]) return HDR_ERR_PARAM;
  int e = addFrame(slot, gainOf(ratio), *values, *weights);
  if (e == 0) e = gpurt::deviceSynchronize();
  return device(e);
}

int scaleOut(int32_t bits, int32_t bytes) {
  g_cuda.mOutBytes = uint8_t(bytes);
  g_cuda.mOutMax = (1u << bits) - 1u;
  return dunegpu::launchPostScale(static_cast<const uint32_t*>(g_cuda.place[HDR_OUTPUT_MERGESUM]),
                                  g_cuda.place[HDR_OUTPUT_REALHDR], bytes, g_cuda.mOutMax,
                                  g_cuda.mMax, mergeSamples());
}

int32_t postScaling(int32_t bits, int32_t bytes) {
  if (!mergeReady()) return HDR_ERR_PARAM;
  int e = scaleOut(bits, bytes);
  if (e == 0) e = gpurt::deviceSynchronize();
  if (e != 0) return device(e);
  const int32_t rc = copyPort(HDR_OUTPUT_REALHDR, size_t(mergeSamples()) * bytes);
  return rc != HDR_OK ? rc : copyPort(HDR_OUTPUT_WEIGHT, size_t(mergePixels()) * 2);
}

int32_t merge(int32_t count, const double* ratios, const HDR_Range* values,
              const HDR_Range* weights, int32_t bits, int32_t bytes) {
  if (!mergeReady()) return HDR_ERR_PARAM;
  for (int32_t k = 0; k < count; ++k)
    if (!g_cuda.hostInput[k]) return HDR_ERR_PARAM;
  g_cuda.mCount = uint16_t(count);
  for (int32_t k = 0; k < count; ++k) {
    g_cuda.ratios[k] = float(ratios[k]);
    g_cuda.ranges[k][0] = float(values[k].lo);
    g_cuda.ranges[k][1] = float(values[k].hi);
    g_cuda.pairs[k][0] = float(weights[k].lo);
    g_cuda.pairs[k][1] = float(weights[k].hi);
  }
  const uint32_t first = gainOf(g_cuda.ratios[0]);
  int e = dunegpu::launchPreScale(g_cuda.devInput[0], g_cuda.mBytes,
                                  static_cast<uint32_t*>(g_cuda.place[HDR_OUTPUT_MERGESUM]),
                                  first, g_cuda.mFractionBits, mergeSamples());
  if (e == 0) e = gpurt::deviceSynchronize();
  if (e == 0) g_cuda.mMax = frameMax(first);
  // Frame k goes in with the range pair before it, as on the processor.
  for (int32_t k = 1; k < count && e == 0; ++k)
    e = addFrame(k, gainOf(g_cuda.ratios[k]), values[k - 1], weights[k - 1]);
  if (e == 0) e = scaleOut(bits, bytes);
  if (e == 0) e = gpurt::deviceSynchronize();
  if (e != 0) return device(e);
  return copyPort(HDR_OUTPUT_REALHDR, size_t(mergeSamples()) * bytes);
}

// ---- tone compression ----

uint32_t compressPixels() { return uint32_t(g_cuda.cWidth) * g_cuda.cHeight; }
bool compressReady() { return g_cuda.cInputSize != 0; }
bool colour() { return g_cuda.cOrder == 1 || g_cuda.cOrder == 2; }
int32_t yMax() { return (1 << g_cuda.cBits) - 1; }
int32_t chromaMin() { return -(1 << (g_cuda.cBits - 1)); }
int32_t chromaMax() { return (1 << (g_cuda.cBits - 1)) - 1; }
uint32_t gridWidth() { return g_cuda.cWidth / g_cuda.cGridStep; }
uint32_t gridHeight() { return g_cuda.cHeight / g_cuda.cGridStep; }
template <typename T>
T* placeOf(int32_t port) { return static_cast<T*>(g_cuda.place[port]); }

int32_t finish(int e) {
  if (e == 0) e = gpurt::deviceSynchronize();
  return device(e);
}

int32_t setCompressParams(int32_t width, int32_t height, int32_t channels, int32_t bits,
                          int32_t bytes, int32_t order, double sigma, double extent,
                          const int32_t* angles, const int32_t* thresholds, int32_t lutMode,
                          double gamma, const double* coefs, const uint16_t* table) {
  if (uint64_t(uint32_t(width)) * uint32_t(height) > uint64_t(g_cuda.width) * g_cuda.height)
    return HDR_ERR_PARAM;
  for (int k = 0; k < 6; ++k) {
    g_cuda.angles[k] = int16_t(angles[k]);
    g_cuda.thresholds[k] = int16_t(thresholds[k]);
  }
  int e = dunegpu::uploadColourConstants(dunegpu::colourConstants(angles, thresholds, bits));
  g_cuda.sigma = sigma;
  g_cuda.extent = extent;
  g_cuda.gamma = gamma;
  g_cuda.cWidth = uint16_t(width);
  g_cuda.cHeight = uint16_t(height);
  g_cuda.cChannels = uint8_t(channels);
  g_cuda.cBits = uint8_t(bits);
  g_cuda.cBytes = uint8_t(bytes);
  g_cuda.cOrder = order;
  g_cuda.callerTable = table;
  g_cuda.cInputSize = uint32_t(width) * uint32_t(height) * uint32_t(channels) * uint32_t(bytes);
  g_cuda.cGridStep = std::min(width, height) < 1024 ? 2 : 4;
  g_cuda.tapRadius = int32_t(extent * 1.2 * width / g_cuda.cGridStep / 100);
  const double scale128 = std::ldexp(1.0, int(std::floor(std::log2(2047 / std::log10(65536.0) / std::log(10.0)))));
  g_cuda.rangeSpread = scale128 * sigma * std::log(10.0);
  uint8_t z2[16], z4[16];
  for (int i = 0; i < 16; ++i) {
    z2[i] = dunegpu::upsampleCoef(i, 2);
    z4[i] = dunegpu::upsampleCoef(i, 4);
  }
  if (e == 0) e = dunegpu::uploadUpsampleCoefs(z2, z4);
  g_cuda.gridWeight = 5251;
  g_cuda.minWeight = 160;
  g_cuda.rangeFactor = uint32_t(0.5495 / g_cuda.rangeSpread * 4096 + 0.5);
  g_cuda.rangeFactor2 = g_cuda.rangeFactor;
  g_cuda.upCap = int32_t(g_cuda.rangeSpread * 0.2857 * g_cuda.rangeFactor + 0.5) + 4352;
  if (e != 0) return device(e);
  // The tone table of the processor table, uploaded whole.
  static uint16_t lut[65536];
  const int32_t entries = 1 << bits;
  const double w = entries - 1;
  if (lutMode == 2) {
    e = gpurt::copyToDevice(g_cuda.toneTable, table, size_t(entries) * 2);
  } else {
    std::memset(lut, 0, sizeof lut);
    for (int i = 0; i < 7 && lutMode == 1; ++i) g_cuda.coefs[i] = float(coefs[i]);
    for (int32_t j = 0; j < entries; ++j) {
      const double x = j / w;
      double v;
      if (lutMode == 1) {
        const double x4 = x * x * x * x;
        v = (coefs[1] * x + coefs[0] + coefs[2] * x * x + coefs[3] * x * x * x + coefs[4] * x4 +
             coefs[5] * x4 * x + coefs[6] * x4 * x * x) * w;
      } else {
        v = std::pow(x, gamma == 0 ? 1.0 : 1.0 / gamma) * w + 0.5;
      }
      lut[j] = uint16_t(std::min(w, std::max(0.0, v)));
    }
    e = gpurt::copyToDevice(g_cuda.toneTable, lut, sizeof lut);
  }
  return finish(e);
}

int rgbToYccInto(int32_t source, int32_t yLimit, int32_t cMin, int32_t cMax) {
  const int srcBytes = (g_cuda.cBytes == 2 || source == HDR_OUTPUT_GAMMARGB) ? 2 : 1;
  return dunegpu::launchRgbToYcc(g_cuda.place[source], srcBytes, placeOf<uint16_t>(HDR_OUTPUT_YCC),
                                 g_cuda.cOrder, yLimit, cMin, cMax, compressPixels());
}

int32_t RGBtoYCC(int32_t source) {
  if (!compressReady() || !colour()) return HDR_ERR_PARAM;
  const int32_t rc = finish(rgbToYccInto(source, yMax(), chromaMin(), chromaMax()));
  return rc != HDR_OK ? rc : copyPort(HDR_OUTPUT_YCC, size_t(compressPixels()) * g_cuda.cBytes * 3);
}

int logInto() {
  if (colour())
    return dunegpu::launchLog(g_cuda.place[HDR_OUTPUT_YCC], 2, 3, placeOf<uint16_t>(HDR_OUTPUT_LOGY),
                              g_cuda.cBits, compressPixels());
  return dunegpu::launchLog(g_cuda.place[HDR_OUTPUT_REALHDR], g_cuda.cBytes, 1,
                            placeOf<uint16_t>(HDR_OUTPUT_LOGY), g_cuda.cBits, compressPixels());
}

int32_t convertLog() {
  if (!compressReady()) return HDR_ERR_PARAM;
  const int32_t rc = finish(logInto());
  return rc != HDR_OK ? rc : copyPort(HDR_OUTPUT_LOGY, size_t(compressPixels()) * 2);
}

int32_t separate() {
  int e = dunegpu::launchGridFilter(placeOf<uint16_t>(HDR_OUTPUT_LOGY),
                                    placeOf<uint16_t>(HDR_OUTPUT_BFGRID), g_cuda.cWidth,
                                    gridWidth(), gridHeight(), uint32_t(g_cuda.tapRadius),
                                    g_cuda.cGridStep, g_cuda.rangeFactor);
  int32_t rc = finish(e);
  if (rc == HDR_OK) rc = copyPort(HDR_OUTPUT_BFGRID, size_t(gridWidth()) * gridHeight() * 2);
  if (rc != HDR_OK) return rc;
  e = dunegpu::launchUpsample(placeOf<uint16_t>(HDR_OUTPUT_BFGRID), placeOf<uint16_t>(HDR_OUTPUT_LOGY),
                              placeOf<uint16_t>(HDR_OUTPUT_BASE), placeOf<int16_t>(HDR_OUTPUT_TEXTURE),
                              g_cuda.cWidth, g_cuda.cHeight, gridWidth(), gridHeight(),
                              g_cuda.cGridStep, g_cuda.rangeFactor, uint32_t(g_cuda.upCap));
  rc = finish(e);
  if (rc == HDR_OK) rc = copyPort(HDR_OUTPUT_BASE, size_t(compressPixels()) * 2);
  if (rc == HDR_OK) rc = copyPort(HDR_OUTPUT_TEXTURE, size_t(compressPixels()) * 2);
  return rc;
}

int32_t separateTexture() {
  if (!compressReady()) return HDR_ERR_PARAM;
  return separate();
}

int32_t compress1() {
  if (!compressReady()) return HDR_ERR_PARAM;
  int e = 0;
  if (colour()) {
    const bool wide = g_cuda.cBytes == 2;
    e = rgbToYccInto(HDR_OUTPUT_REALHDR, wide ? 65535 : 255, wide ? -32768 : -128, wide ? 32767 : 127);
  }
  if (e == 0) e = logInto();
  int32_t rc = finish(e);
  if (rc == HDR_OK) rc = copyPort(HDR_OUTPUT_LOGY, size_t(compressPixels()) * 2);
  return rc == HDR_OK ? separate() : rc;
}

// Minimum, maximum and sum through the mapped statistics record.
int32_t statistics(int record, const void* samples, int type, uint32_t count, int32_t lo,
                   int32_t hi) {
  if (!g_cuda.statsMapped) return device(gpurt::kErrorNoDevice);
  g_cuda.stats[record] = {lo, hi, 0};
  int e = gpurt::deviceSynchronize();
  if (e == 0) e = dunegpu::launchStats(samples, type, count, g_cuda.statsDevice + record);
  return finish(e);
}

int32_t getBaseMaxMinMean(uint16_t* max, uint16_t* min, double* mean) {
  if (!compressReady()) return HDR_ERR_PARAM;
  const int32_t rc = statistics(0, g_cuda.place[HDR_OUTPUT_BASE], dunegpu::kU16, compressPixels(),
                                65535, 0);
  if (rc != HDR_OK) return rc;
  *max = uint16_t(g_cuda.stats[0].maximum);
  *min = uint16_t(g_cuda.stats[0].minimum);
  *mean = double(g_cuda.stats[0].sum) / compressPixels();
  return HDR_OK;
}

int32_t enhanceTexture(double gain) {
  if (!compressReady()) return HDR_ERR_PARAM;
  const int32_t rc = finish(dunegpu::launchEnhance(placeOf<int16_t>(HDR_OUTPUT_TEXTURE),
                                                   placeOf<int16_t>(HDR_OUTPUT_ENHTEXTURE),
                                                   float(gain), compressPixels()));
  return rc != HDR_OK ? rc : copyPort(HDR_OUTPUT_ENHTEXTURE, size_t(compressPixels()) * 2);
}

int32_t getBtMaxMinMean(int32_t* max, int32_t* min, double* mean) {
  if (!compressReady()) return HDR_ERR_PARAM;
  int32_t rc = finish(dunegpu::launchMergeTexture(placeOf<uint16_t>(HDR_OUTPUT_BASE),
                                                  placeOf<int16_t>(HDR_OUTPUT_ENHTEXTURE),
                                                  placeOf<uint16_t>(HDR_OUTPUT_COMPY),
                                                  compressPixels()));
  if (rc == HDR_OK)
    rc = statistics(1, g_cuda.place[HDR_OUTPUT_COMPY], dunegpu::kI16, compressPixels(), 32767,
                    -32768);
  if (rc != HDR_OK) return rc;
  *max = g_cuda.stats[1].maximum;
  *min = g_cuda.stats[1].minimum;
  *mean = double(int64_t(g_cuda.stats[1].sum)) / compressPixels();
  return HDR_OK;
}

int levelInto(double scale, int32_t offset) {
  return dunegpu::launchLevel(placeOf<uint16_t>(HDR_OUTPUT_BASE), placeOf<int16_t>(HDR_OUTPUT_SCALEDBASE),
                              float(scale), float(offset), compressPixels());
}

int composeInto() {
  return dunegpu::launchCompose(placeOf<int16_t>(HDR_OUTPUT_SCALEDBASE),
                                placeOf<int16_t>(HDR_OUTPUT_ENHTEXTURE),
                                placeOf<uint16_t>(HDR_OUTPUT_COMPY), yMax(), 16u - g_cuda.cBits,
                                compressPixels());
}

int32_t levelScaling(double scale, int32_t offset) {
  if (!compressReady()) return HDR_ERR_PARAM;
  const int32_t rc = finish(levelInto(scale, offset));
  return rc != HDR_OK ? rc : copyPort(HDR_OUTPUT_SCALEDBASE, size_t(compressPixels()) * 2);
}

int32_t composition() {
  if (!compressReady()) return HDR_ERR_PARAM;
  const int32_t rc = finish(composeInto());
  return rc != HDR_OK ? rc : copyPort(HDR_OUTPUT_COMPY, size_t(compressPixels()) * 2);
}

int32_t ccCorrectionByY() {
  if (!compressReady()) return HDR_ERR_PARAM;
  const int32_t rc = finish(dunegpu::launchColourCorrect(
      placeOf<uint16_t>(HDR_OUTPUT_COMPY), placeOf<uint16_t>(HDR_OUTPUT_YCC),
      placeOf<uint16_t>(HDR_OUTPUT_CCYCC), yMax(), chromaMin(), chromaMax(), compressPixels()));
  return rc != HDR_OK ? rc : copyPort(HDR_OUTPUT_CCYCC, size_t(compressPixels()) * 6);
}

int32_t YCCtoRGB(int32_t source, int32_t bits, int32_t bytes, int32_t order) {
  if (!compressReady()) return HDR_ERR_PARAM;
  if (colour() && order == 0) return HDR_ERR_PARAM;
  // Only a reduction of depth is defined: a negative shift is refused.
  if (bits > g_cuda.cBits) return HDR_ERR_PARAM;
  g_cuda.yccOutBits = uint8_t(bits);
  g_cuda.yccOutBytes = uint8_t(bytes);
  g_cuda.yccOrder = order;
  const int32_t target = source == HDR_OUTPUT_SATYCC ? HDR_OUTPUT_HDR : HDR_OUTPUT_RGB;
  const int32_t rc = finish(dunegpu::launchYccToRgb(
      placeOf<uint16_t>(source), g_cuda.place[target], bytes, order, (1u << bits) - 1u,
      uint32_t(g_cuda.cBits - bits), compressPixels()));
  return rc != HDR_OK ? rc : copyPort(target, size_t(compressPixels()) * bytes * 3);
}

// The one-channel tone table and output scaling: ports 17 and 18 share a place, so the
// scaling writes into port 18 only after every table output has been read.
int lookupAndScaleMono(int32_t bits, int32_t bytes) {
  int e = dunegpu::launchLookup(placeOf<uint16_t>(HDR_OUTPUT_COMPY),
                                placeOf<uint16_t>(HDR_OUTPUT_GAMMARGB), g_cuda.toneTexture,
                                compressPixels());
  void* target = g_cuda.place[HDR_OUTPUT_HDR];
  const bool shared = target == g_cuda.place[HDR_OUTPUT_GAMMARGB];
  // Threads run in no fixed order: scale into the Y, Cb, Cr place, which a one-channel
  // image leaves unused, and copy over once every table output has been read.
  void* scratch = shared ? g_cuda.place[HDR_OUTPUT_YCC] : target;
  if (e == 0)
    e = dunegpu::launchPostScale16(placeOf<uint16_t>(HDR_OUTPUT_GAMMARGB), scratch, bytes,
                                   (1u << bits) - 1u, uint32_t(yMax()), compressPixels());
  if (e == 0) e = gpurt::deviceSynchronize();
  if (e == 0 && shared)
    e = gpurt::copyDeviceToDevice(target, scratch, size_t(compressPixels()) * bytes);
  return e;
}

int32_t gammaCorrect(int32_t bits, int32_t bytes) {
  if (!compressReady()) return HDR_ERR_PARAM;
  if (colour()) {
    const int32_t rc = finish(dunegpu::launchLookup(placeOf<uint16_t>(HDR_OUTPUT_RGB),
                                                    placeOf<uint16_t>(HDR_OUTPUT_GAMMARGB),
                                                    g_cuda.toneTexture, compressPixels() * 3));
    return rc != HDR_OK ? rc : copyPort(HDR_OUTPUT_GAMMARGB, size_t(compressPixels()) * bytes * 3);
  }
  const int32_t rc = finish(lookupAndScaleMono(bits, bytes));
  return rc != HDR_OK ? rc : copyPort(HDR_OUTPUT_HDR, size_t(compressPixels()) * bytes);
}

int32_t saturationCorrect(double gain) {
  if (!compressReady()) return HDR_ERR_PARAM;
  g_cuda.saturation = gain;
  const int32_t g = int32_t(gain * 1024 + 0.5);
  const int32_t rc = finish(dunegpu::launchSaturate(
      placeOf<uint16_t>(HDR_OUTPUT_YCC), placeOf<uint16_t>(HDR_OUTPUT_SATYCC), g, yMax(),
      chromaMin(), chromaMax(), compressPixels()));
  return rc != HDR_OK ? rc : copyPort(HDR_OUTPUT_SATYCC, size_t(compressPixels()) * 6);
}

int32_t compress2(double scale, int32_t offset, double saturation, int32_t bits, int32_t bytes,
                  int32_t order) {
  if (!compressReady()) return HDR_ERR_PARAM;
  if (colour() && order == 0) return HDR_ERR_PARAM;
  if (bits > g_cuda.cBits) return HDR_ERR_PARAM;
  int e = levelInto(scale, offset);
  if (e == 0) e = composeInto();
  if (e == 0) e = gpurt::deviceSynchronize();
  const uint32_t shift = uint32_t(g_cuda.cBits - bits);
  const int32_t g = int32_t(saturation * 1024 + 0.5);
  if (e == 0 && colour() && !g_cuda.lutLast) {
    e = dunegpu::launchCcLutSat(placeOf<uint16_t>(HDR_OUTPUT_COMPY), placeOf<uint16_t>(HDR_OUTPUT_YCC),
                                placeOf<uint16_t>(HDR_OUTPUT_SATYCC), yMax(), chromaMin(),
                                chromaMax(), g_cuda.toneTexture, g, compressPixels());
    if (e == 0)
      e = dunegpu::launchYccToRgb(placeOf<uint16_t>(HDR_OUTPUT_SATYCC), g_cuda.place[HDR_OUTPUT_HDR],
                                  bytes == 2 ? 2 : 1, order, (1u << bits) - 1u, shift,
                                  compressPixels());
  } else if (e == 0 && colour()) {
    e = dunegpu::launchCcSatLut(placeOf<uint16_t>(HDR_OUTPUT_COMPY), placeOf<uint16_t>(HDR_OUTPUT_YCC),
                                g_cuda.place[HDR_OUTPUT_HDR], bytes, order, yMax(), chromaMin(),
                                chromaMax(), g_cuda.toneTexture, g, shift, compressPixels());
  } else if (e == 0) {
    e = lookupAndScaleMono(bits, bytes);
  }
  const int32_t rc = finish(e);
  if (rc != HDR_OK) return rc;
  return copyPort(HDR_OUTPUT_HDR, size_t(compressPixels()) * bytes * (colour() ? 3 : 1));
}

// Minimum, maximum and sum of a port or the tone table, for diagnosis code 257.
struct SearchRecord {
  int32_t place, type;
  uint32_t count;
  int32_t minimum, maximum, unused;
  uint64_t sum;
};

int32_t searchRecord(SearchRecord* r) {
  const void* samples = r->place == 29 ? g_cuda.toneTable
                        : (r->place >= 0 && r->place < HDR_PORT_COUNT ? g_cuda.place[r->place] : nullptr);
  if (!samples || r->type < dunegpu::kI8 || r->type > dunegpu::kI32) return HDR_ERR_PARAM;
  // No search past what the place holds: the tone table, the rest of the work buffer, or a
  // mapped port's width x height x 6 bytes.
  static const uint64_t sampleBytes[] = {1, 1, 2, 2, 4};
  const auto* p = static_cast<const uint8_t*>(samples);
  const auto* begin = static_cast<const uint8_t*>(g_cuda.workBuf);
  uint64_t room = uint64_t(g_cuda.width) * g_cuda.height * 6;
  if (r->place == 29) room = kToneTableBytes;
  else if (p >= begin && p < begin + g_cuda.workBufSize) room = uint64_t(begin + g_cuda.workBufSize - p);
  if (uint64_t(r->count) * sampleBytes[r->type] > room) return HDR_ERR_PARAM;
  static const int32_t lows[] = {127, 255, 32767, 65535, INT32_MAX};
  static const int32_t highs[] = {-128, 0, -32768, 0, INT32_MIN};
  const int32_t rc = statistics(0, samples, r->type, r->count, lows[r->type], highs[r->type]);
  r->minimum = g_cuda.stats[0].minimum;
  r->maximum = g_cuda.stats[0].maximum;
  r->sum = g_cuda.stats[0].sum;
  return rc;
}

int32_t diagnosis(int32_t code, void* out) {
  // The record's real size: it ends with the device's properties.
  if (code == 0) {
    std::memcpy(out, &g_cuda, sizeof g_cuda);
    return HDR_OK;
  }
  if (code == 1) {
    std::memcpy(&g_cuda, out, sizeof g_cuda);
    return HDR_OK;
  }
  if (code == 257) return searchRecord(static_cast<SearchRecord*>(out));
  return HDR_ERR_PARAM;
}

}  // namespace

const HDR_FunctionTable HDR_CudaFunctionTable = {
    init,
    term,
    getWorkBuffSize,
    setWorkBuff,
    setMergeInputImg,
    setRealHDRImg,
    setOutputPort,
    hostRegisterMapped,
    hostUnregisterMapped,
    setMergeParams,
    addFirst,
    addNext,
    postScaling,
    merge,
    setCompressParams,
    RGBtoYCC,
    convertLog,
    separateTexture,
    compress1,
    getBaseMaxMinMean,
    enhanceTexture,
    getBtMaxMinMean,
    cpu::calcScalingParams,
    levelScaling,
    composition,
    ccCorrectionByY,
    YCCtoRGB,
    gammaCorrect,
    saturationCorrect,
    compress2,
    diagnosis,
};

}  // namespace qeldune
