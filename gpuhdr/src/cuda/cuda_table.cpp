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
  return HDR_ERR_PARAM;
}

// The compression steps have no device code in this library yet.
template <typename... A>
int32_t withoutDeviceCode(A...) {
  return HDR_ERR_UNSUPPORTED;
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
    withoutDeviceCode<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, double, double,
                      const int32_t*, const int32_t*, int32_t, double, const double*,
                      const uint16_t*>,
    withoutDeviceCode<int32_t>,
    withoutDeviceCode<>,
    withoutDeviceCode<>,
    withoutDeviceCode<>,
    withoutDeviceCode<uint16_t*, uint16_t*, double*>,
    withoutDeviceCode<double>,
    withoutDeviceCode<int32_t*, int32_t*, double*>,
    cpu::calcScalingParams,
    withoutDeviceCode<double, int32_t>,
    withoutDeviceCode<>,
    withoutDeviceCode<>,
    withoutDeviceCode<int32_t, int32_t, int32_t, int32_t>,
    withoutDeviceCode<int32_t, int32_t>,
    withoutDeviceCode<double>,
    withoutDeviceCode<double, int32_t, double, int32_t, int32_t, int32_t>,
    diagnosis,
};

}  // namespace qeldune
