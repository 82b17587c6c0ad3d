// Device kernels of the exposure merge. One thread per element with a bounds check: no
// warp-synchronous staging, which devices from compute capability 7.0 on do not guarantee.
#include <cuda_runtime.h>

#include "device_formulas.h"
#include "kernels.h"

namespace dunegpu {

namespace {

constexpr unsigned kBlockX = 32, kBlockY = 4, kBlock = kBlockX * kBlockY;

__device__ inline uint32_t flatIndex() {
  return (blockIdx.x * blockDim.y + threadIdx.y) * blockDim.x + threadIdx.x;
}

unsigned blocksFor(uint32_t n) { return (n + kBlock - 1) / kBlock; }

template <typename S>
__global__ void preScalling(const S* src, uint32_t* acc, uint32_t gain, uint8_t shift,
                            uint32_t count) {
  const uint32_t i = flatIndex();
  if (i < count) acc[i] = preScale(src[i], gain, shift);
}

template <uint32_t C>
__global__ void calcWeightMerge(const uint32_t* acc, uint16_t* weights, uint16_t width,
                                uint16_t height, WeightRamp ramp) {
  const uint32_t x = blockIdx.x * blockDim.x + threadIdx.x;
  const uint32_t y = 1 + blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= width || y + 1 >= height) return;
  // Columns 0 and width-1 use a window moved one column inward.
  const uint32_t cx = x == 0 ? 1 : (x == width - 1u ? width - 2u : x);
  uint32_t best = 0;
  for (uint32_t c = 0; c < C; ++c) {
    uint32_t sum = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        sum += uint32_t((2 - abs(dx)) * (2 - abs(dy))) *
               acc[((y + dy) * width + cx + dx) * C + c];
    best = dmax(best, sum);
  }
  weights[y * width + x] = weightOf(ramp, (best + 8) >> 4);
}

template <typename S, uint32_t C>
__global__ void blendImage(uint32_t* acc, const S* frame, const uint16_t* weights, uint32_t gain,
                           uint16_t shift, uint32_t mode, uint32_t floorValue, uint32_t pixels) {
  const uint32_t p = flatIndex();
  if (p >= pixels) return;
  const uint32_t w = weights[p];
  for (uint32_t c = 0; c < C; ++c) {
    const uint32_t i = p * C + c;
    acc[i] = blendSample(acc[i], preScale(frame[i], gain, shift), w, mode, floorValue);
  }
}

template <typename T>
__global__ void blendImageSide(T* image, uint16_t width, uint16_t height, uint32_t channels) {
  // Rows first, then columns, and after a barrier the corners from their diagonal inner
  // neighbours, which overrides whatever the first two steps left there.
  for (uint32_t x = threadIdx.x; x < width; x += blockDim.x)
    for (uint32_t c = 0; c < channels; ++c) {
      image[x * channels + c] = image[(width + x) * channels + c];
      image[((height - 1u) * width + x) * channels + c] =
          image[((height - 2u) * width + x) * channels + c];
    }
  for (uint32_t y = threadIdx.x + 1; y + 1 < height; y += blockDim.x)
    for (uint32_t c = 0; c < channels; ++c) {
      image[(y * width) * channels + c] = image[(y * width + 1) * channels + c];
      image[(y * width + width - 1u) * channels + c] = image[(y * width + width - 2u) * channels + c];
    }
  __syncthreads();
  if (threadIdx.x == 0) {
    for (uint32_t c = 0; c < channels; ++c) {
      image[c] = image[(width + 1) * channels + c];
      image[(width - 1u) * channels + c] = image[(2u * width - 2u) * channels + c];
      image[((height - 1u) * width) * channels + c] = image[((height - 2u) * width + 1) * channels + c];
      image[((height - 1u) * width + width - 1u) * channels + c] =
          image[((height - 2u) * width + width - 2u) * channels + c];
    }
  }
}

template <typename D>
__global__ void postScalling(const uint32_t* acc, D* out, uint32_t outMax, uint32_t fullScale,
                             uint32_t count) {
  const uint32_t i = flatIndex();
  if (i < count) out[i] = D(postScale(acc[i], outMax, fullScale));
}

int lastError() { return cudaGetLastError(); }

}  // namespace

int launchPreScale(const void* frame, int sampleBytes, uint32_t* acc, uint32_t gain,
                   uint32_t shift, uint32_t samples) {
  const dim3 block(kBlockX, kBlockY);
  if (sampleBytes == 1)
    preScalling<<<blocksFor(samples), block>>>(static_cast<const uint8_t*>(frame), acc, gain,
                                                uint8_t(shift), samples);
  else
    preScalling<<<blocksFor(samples), block>>>(static_cast<const uint16_t*>(frame), acc, gain,
                                                uint8_t(shift), samples);
  return lastError();
}

int launchWeightMap(const uint32_t* acc, uint16_t* weights, uint32_t width, uint32_t height,
                    uint32_t channels, uint32_t fullScale, float weightLo, float weightHi,
                    float valueLo, float valueHi) {
  const WeightRamp ramp = weightRamp(fullScale, valueLo, valueHi, weightLo, weightHi);
  const dim3 block(64, 4);
  const dim3 grid((width + 63) / 64, (height - 2 + 3) / 4);
  if (channels == 1)
    calcWeightMerge<1><<<grid, block>>>(acc, weights, uint16_t(width), uint16_t(height), ramp);
  else
    calcWeightMerge<3><<<grid, block>>>(acc, weights, uint16_t(width), uint16_t(height), ramp);
  return lastError();
}

int launchBlend(uint32_t* acc, const void* frame, int sampleBytes, const uint16_t* weights,
                uint32_t channels, uint32_t gain, uint32_t shift, uint32_t mode,
                uint32_t floorValue, uint32_t pixels) {
  const dim3 block(kBlockX, kBlockY);
  const unsigned blocks = blocksFor(pixels);
  const auto* f8 = static_cast<const uint8_t*>(frame);
  const auto* f16 = static_cast<const uint16_t*>(frame);
  if (channels == 1 && sampleBytes == 1)
    blendImage<uint8_t, 1><<<blocks, block>>>(acc, f8, weights, gain, uint16_t(shift), mode, floorValue, pixels);
  else if (channels == 1)
    blendImage<uint16_t, 1><<<blocks, block>>>(acc, f16, weights, gain, uint16_t(shift), mode, floorValue, pixels);
  else if (sampleBytes == 1)
    blendImage<uint8_t, 3><<<blocks, block>>>(acc, f8, weights, gain, uint16_t(shift), mode, floorValue, pixels);
  else
    blendImage<uint16_t, 3><<<blocks, block>>>(acc, f16, weights, gain, uint16_t(shift), mode, floorValue, pixels);
  return lastError();
}

int launchBorder32(uint32_t* image, uint32_t width, uint32_t height, uint32_t channels) {
  blendImageSide<<<1, 512>>>(image, uint16_t(width), uint16_t(height), channels);
  return lastError();
}

int launchPostScale(const uint32_t* acc, void* out, int outBytes, uint32_t outMax,
                    uint32_t fullScale, uint32_t samples) {
  const dim3 block(kBlockX, kBlockY);
  if (outBytes == 1)
    postScalling<<<blocksFor(samples), block>>>(acc, static_cast<uint8_t*>(out), outMax, fullScale, samples);
  else
    postScalling<<<blocksFor(samples), block>>>(acc, static_cast<uint16_t*>(out), outMax, fullScale, samples);
  return lastError();
}


// ---- tone compression ----

namespace {

__constant__ ColourConstants cmColour;
__constant__ uint8_t cmZ2Coefs[16];
__constant__ uint8_t cmZ4Coefs[16];

template <typename S>
__global__ void rgbToYccKernel(const S* src, uint16_t* ycc, uint32_t r, uint32_t b, int32_t yMax,
                               int32_t cMin, int32_t cMax, uint32_t pixels) {
  const uint32_t p = flatIndex();
  if (p >= pixels) return;
  const S* px = src + 3 * p;
  const Ycc o = rgbToYcc(px[r], px[1], px[b], yMax, cMin, cMax);
  ycc[3 * p] = uint16_t(o.y);
  ycc[3 * p + 1] = uint16_t(o.cb);
  ycc[3 * p + 2] = uint16_t(o.cr);
}

template <typename S>
__global__ void logKernel(const S* src, uint32_t stride, uint16_t* out, uint32_t bits,
                          uint32_t pixels) {
  const uint32_t p = flatIndex();
  if (p < pixels) out[p] = logLuminance(src[p * stride], bits);
}

__global__ void gridFilterKernel(const uint16_t* logY, uint16_t* grid, uint32_t width,
                                 uint32_t gw, uint32_t gh, uint32_t reach, uint32_t z,
                                 uint32_t u, uint32_t shift) {
  const int32_t gx = int32_t(blockIdx.x * blockDim.x + threadIdx.x);
  const int32_t gy = int32_t(blockIdx.y * blockDim.y + threadIdx.y);
  if (gx >= int32_t(gw) || gy >= int32_t(gh)) return;
  auto sample = [&](int32_t x, int32_t y) { return int32_t(logY[size_t(y) * z * width + size_t(x) * z]); };
  const int32_t c = sample(gx, gy);
  uint32_t sw = 3, swt = 3u * uint32_t(c);
  for (int32_t k = int32_t(reach); k >= 4; k -= 4) {
    const int32_t dxs[8] = {-k, k, 0, 0, -k, k, -k, k};
    const int32_t dys[8] = {0, 0, -k, k, -k, -k, k, k};
    for (int n = 0; n < 8; ++n) {
      const int32_t tx = gx + dxs[n], ty = gy + dys[n];
      if (tx < 0 || tx >= int32_t(gw) || ty < 0 || ty >= int32_t(gh)) continue;
      const int32_t t = sample(tx, ty);
      const uint32_t w = gridWeight(c, t, u);
      sw += w;
      swt += w * uint32_t(t);
    }
  }
  const uint32_t r = uint32_t(float(1u << shift) / float(sw) + 0.5f);
  grid[size_t(gy) * gw + gx] = uint16_t((uint64_t(r) * swt + (1u << (shift - 1))) >> shift);
}

__global__ void upsampleKernel(const uint16_t* grid, const uint16_t* logY, uint16_t* base,
                               int16_t* texture, uint32_t width, uint32_t height, uint32_t gw,
                               uint32_t gh, uint32_t z, uint32_t u, uint32_t cap) {
  const uint32_t x = blockIdx.x * blockDim.x + threadIdx.x;
  const uint32_t y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= width || y >= height) return;
  const uint8_t* coef = z == 2 ? cmZ2Coefs : cmZ4Coefs;
  const int32_t gx = int32_t(x / z), gy = int32_t(y / z);
  const int32_t px = int32_t(x % z), py = int32_t(y % z);
  const int32_t l = logY[size_t(y) * width + x];
  uint32_t sw = 0, swt = 0;
  for (int32_t j = 0; j < 4; ++j) {
    const int32_t cy = dmin(dmax(gy - 1 + j, 0), int32_t(gh) - 1);
    for (int32_t m = 0; m < 4; ++m) {
      const int32_t cx = dmin(dmax(gx - 1 + m, 0), int32_t(gw) - 1);
      const int32_t g = grid[size_t(cy) * gw + cx];
      const uint32_t spatial = uint32_t(coef[abs(int32_t(z) * (m - 1) - px)]) *
                               coef[abs(int32_t(z) * (j - 1) - py)];
      const uint32_t w = (spatial * upsampleWeight(l, g, u, cap) + 1) >> 1;
      sw += w;
      swt += w * uint32_t(g);
    }
  }
  if (sw < 160) {
    swt += (160 - sw) * uint32_t(l);
    sw = 160;
  }
  const uint32_t r = uint32_t(524288.0 / sw + 0.5);
  const uint32_t b = (r * swt + (1u << 18)) >> 19;
  base[size_t(y) * width + x] = uint16_t(b);
  texture[size_t(y) * width + x] = int16_t(uint16_t(l - int32_t(b)));
}

// Block reduction with barriers at every stride, then atomics into the mapped record.
template <typename T>
__global__ void serchMinMaxMean(const T* samples, Stats* record, uint32_t count) {
  __shared__ int32_t smin[256];
  __shared__ int32_t smax[256];
  __shared__ long long ssum[256];
  int32_t lo = INT32_MAX, hi = INT32_MIN;
  long long sum = 0;
  for (uint32_t i = blockIdx.x * blockDim.x + threadIdx.x; i < count; i += gridDim.x * blockDim.x) {
    const int32_t v = int32_t(samples[i]);
    lo = min(lo, v);
    hi = max(hi, v);
    sum += v;
  }
  smin[threadIdx.x] = lo;
  smax[threadIdx.x] = hi;
  ssum[threadIdx.x] = sum;
  __syncthreads();
  for (uint32_t stride = blockDim.x / 2; stride > 0; stride /= 2) {
    if (threadIdx.x < stride) {
      smin[threadIdx.x] = min(smin[threadIdx.x], smin[threadIdx.x + stride]);
      smax[threadIdx.x] = max(smax[threadIdx.x], smax[threadIdx.x + stride]);
      ssum[threadIdx.x] += ssum[threadIdx.x + stride];
    }
    __syncthreads();
  }
  if (threadIdx.x == 0) {
    atomicMin(&record->minimum, smin[0]);
    atomicMax(&record->maximum, smax[0]);
    atomicAdd(reinterpret_cast<unsigned long long*>(&record->sum),
              static_cast<unsigned long long>(ssum[0]));
  }
}

__global__ void enhTexture(const int16_t* texture, int16_t* out, float gain, uint32_t n) {
  const uint32_t i = flatIndex();
  if (i < n) out[i] = enhance(texture[i], gain);
}

__global__ void levelScalingKernel(const uint16_t* base, int16_t* out, float scale, float offset,
                                   uint32_t n) {
  const uint32_t i = flatIndex();
  if (i < n) out[i] = levelScale(base[i], scale, offset);
}

__global__ void compositionBaseTexture(const int16_t* scaled, const int16_t* enhanced,
                                       uint16_t* out, int32_t maximum, uint32_t shift, uint32_t n) {
  const uint32_t i = flatIndex();
  if (i < n) out[i] = compose(scaled[i], enhanced[i], maximum, shift);
}

__global__ void mergeTexture(const uint16_t* base, const int16_t* enhanced, uint16_t* out,
                             uint32_t n) {
  const uint32_t i = flatIndex();
  if (i < n) out[i] = uint16_t(base[i] + uint16_t(enhanced[i]));
}

// Colour correction of one pixel: Y1, Cb', Cr'.
__device__ inline void correctPixel(const uint16_t* compY, const uint16_t* ycc, uint32_t p,
                                    int32_t yMax, int32_t cMin, int32_t cMax, int32_t out[3]) {
  const int32_t y1 = compY[p];
  const int32_t y0 = ycc[3 * p];
  const int32_t cb = int16_t(ycc[3 * p + 1]);
  const int32_t cr = int16_t(ycc[3 * p + 2]);
  const int64_t g = deviceChromaGain(y1, y0, cb, cr, yMax, cmColour);
  out[0] = y1;
  out[1] = applyChromaGain(cb, g, cMin, cMax);
  out[2] = applyChromaGain(cr, g, cMin, cMax);
}

__global__ void ccCorrectionByY(const uint16_t* compY, const uint16_t* ycc, uint16_t* out,
                                int32_t yMax, int32_t cMin, int32_t cMax, uint32_t pixels) {
  const uint32_t p = flatIndex();
  if (p >= pixels) return;
  int32_t c[3];
  correctPixel(compY, ycc, p, yMax, cMin, cMax, c);
  for (int k = 0; k < 3; ++k) out[3 * p + k] = uint16_t(c[k]);
}

template <typename D>
__global__ void yccToRgbKernel(const uint16_t* ycc, D* out, uint32_t r, uint32_t b,
                               uint32_t outMax, uint32_t shift, uint32_t pixels) {
  const uint32_t p = flatIndex();
  if (p >= pixels) return;
  uint32_t rgb[3];
  yccToRgb(ycc[3 * p], int16_t(ycc[3 * p + 1]), int16_t(ycc[3 * p + 2]), shift, outMax, rgb);
  out[3 * p + r] = D(rgb[0]);
  out[3 * p + 1] = D(rgb[1]);
  out[3 * p + b] = D(rgb[2]);
}

__global__ void satuCorrect(const uint16_t* ycc, uint16_t* out, int32_t gain, int32_t yMax,
                            int32_t cMin, int32_t cMax, uint32_t pixels) {
  const uint32_t p = flatIndex();
  if (p >= pixels) return;
  out[3 * p] = uint16_t(dmin(int32_t(ycc[3 * p]), yMax));
  out[3 * p + 1] = uint16_t(saturateChroma(int16_t(ycc[3 * p + 1]), gain, cMin, cMax));
  out[3 * p + 2] = uint16_t(saturateChroma(int16_t(ycc[3 * p + 2]), gain, cMin, cMax));
}

__device__ inline uint16_t tone(cudaTextureObject_t table, uint32_t v) {
  return uint16_t(tex1Dfetch<unsigned short>(table, int(v & 0xFFFF)));
}

__global__ void lookupKernel(const uint16_t* in, uint16_t* out, cudaTextureObject_t table,
                             uint32_t n) {
  const uint32_t i = flatIndex();
  if (i < n) out[i] = tone(table, in[i]);
}

template <typename D>
__global__ void postScalling16(const uint16_t* in, D* out, uint32_t outMax, uint32_t inMax,
                               uint32_t n) {
  const uint32_t i = flatIndex();
  if (i < n) out[i] = D(postScale(in[i], outMax, inMax));
}

__global__ void cclutgsatu(const uint16_t* compY, const uint16_t* ycc, uint16_t* out,
                           int32_t yMax, int32_t cMin, int32_t cMax, cudaTextureObject_t table,
                           int32_t gain, uint32_t pixels) {
  const uint32_t p = flatIndex();
  if (p >= pixels) return;
  int32_t c[3];
  correctPixel(compY, ycc, p, yMax, cMin, cMax, c);
  uint32_t rgb[3];
  yccToRgb(c[0], c[1], c[2], 0, uint32_t(yMax), rgb);
  const Ycc o = rgbToYcc(tone(table, rgb[0]), tone(table, rgb[1]), tone(table, rgb[2]), yMax,
                         cMin, cMax);
  out[3 * p] = uint16_t(o.y);
  out[3 * p + 1] = uint16_t(saturateChroma(o.cb, gain, cMin, cMax));
  out[3 * p + 2] = uint16_t(saturateChroma(o.cr, gain, cMin, cMax));
}

template <typename D>
__global__ void ccSatuLut(const uint16_t* compY, const uint16_t* ycc, D* out, uint32_t r,
                          uint32_t b, int32_t yMax, int32_t cMin, int32_t cMax,
                          cudaTextureObject_t table, int32_t gain, uint32_t shift,
                          uint32_t pixels) {
  const uint32_t p = flatIndex();
  if (p >= pixels) return;
  int32_t c[3];
  correctPixel(compY, ycc, p, yMax, cMin, cMax, c);
  uint32_t rgb[3];
  yccToRgb(dmin(dmax(c[0], 0), yMax), saturateChroma(c[1], gain, cMin, cMax),
           saturateChroma(c[2], gain, cMin, cMax), 0, uint32_t(yMax), rgb);
  out[3 * p + r] = D(tone(table, rgb[0]) >> shift);
  out[3 * p + 1] = D(tone(table, rgb[1]) >> shift);
  out[3 * p + b] = D(tone(table, rgb[2]) >> shift);
}

dim3 flatBlock() { return dim3(kBlockX, kBlockY); }

}  // namespace

int uploadColourConstants(const ColourConstants& k) {
  return cudaMemcpyToSymbol(cmColour, &k, sizeof k);
}

int uploadUpsampleCoefs(const uint8_t z2[16], const uint8_t z4[16]) {
  cudaError_t e = cudaMemcpyToSymbol(cmZ2Coefs, z2, 16);
  if (e == cudaSuccess) e = cudaMemcpyToSymbol(cmZ4Coefs, z4, 16);
  return e;
}

int launchRgbToYcc(const void* src, int srcBytes, uint16_t* ycc, int order, int32_t yMax,
                   int32_t cMin, int32_t cMax, uint32_t pixels) {
  const uint32_t r = order == 2 ? 2 : 0, b = order == 2 ? 0 : 2;
  if (srcBytes == 1)
    rgbToYccKernel<<<blocksFor(pixels), flatBlock()>>>(static_cast<const uint8_t*>(src), ycc, r, b,
                                                       yMax, cMin, cMax, pixels);
  else
    rgbToYccKernel<<<blocksFor(pixels), flatBlock()>>>(static_cast<const uint16_t*>(src), ycc, r, b,
                                                       yMax, cMin, cMax, pixels);
  return lastError();
}

int launchLog(const void* src, int srcBytes, uint32_t stride, uint16_t* out, uint32_t bits,
              uint32_t pixels) {
  if (srcBytes == 1)
    logKernel<<<blocksFor(pixels), flatBlock()>>>(static_cast<const uint8_t*>(src), stride, out,
                                                  bits, pixels);
  else
    logKernel<<<blocksFor(pixels), flatBlock()>>>(static_cast<const uint16_t*>(src), stride, out,
                                                  bits, pixels);
  return lastError();
}

int launchGridFilter(const uint16_t* logY, uint16_t* grid, uint32_t width, uint32_t gridWidth,
                     uint32_t gridHeight, uint32_t tapRadius, uint32_t z, uint32_t u) {
  const uint32_t reach = tapRadius & ~3u;
  uint32_t significant = 0;
  for (uint32_t v = 2 * reach + 1; v; v >>= 1) ++significant;
  const dim3 grid2((gridWidth + 31) / 32, (gridHeight + 3) / 4);
  gridFilterKernel<<<grid2, flatBlock()>>>(logY, grid, width, gridWidth, gridHeight, reach, z, u,
                                           10 + significant);
  return lastError();
}

int launchUpsample(const uint16_t* grid, const uint16_t* logY, uint16_t* base, int16_t* texture,
                   uint32_t width, uint32_t height, uint32_t gridWidth, uint32_t gridHeight,
                   uint32_t z, uint32_t u, uint32_t cap) {
  const dim3 blocks((width + 31) / 32, (height + 3) / 4);
  upsampleKernel<<<blocks, flatBlock()>>>(grid, logY, base, texture, width, height, gridWidth,
                                          gridHeight, z, u, cap);
  return lastError();
}

int launchStats(const void* samples, int type, uint32_t count, Stats* record) {
  switch (type) {
    case kI8: serchMinMaxMean<<<8, 256>>>(static_cast<const int8_t*>(samples), record, count); break;
    case kU8: serchMinMaxMean<<<8, 256>>>(static_cast<const uint8_t*>(samples), record, count); break;
    case kI16: serchMinMaxMean<<<8, 256>>>(static_cast<const int16_t*>(samples), record, count); break;
    case kU16: serchMinMaxMean<<<8, 256>>>(static_cast<const uint16_t*>(samples), record, count); break;
    case kI32: serchMinMaxMean<<<8, 256>>>(static_cast<const int32_t*>(samples), record, count); break;
    default: break;
  }
  return lastError();
}

int launchEnhance(const int16_t* texture, int16_t* out, float gain, uint32_t n) {
  enhTexture<<<blocksFor(n), flatBlock()>>>(texture, out, gain, n);
  return lastError();
}

int launchLevel(const uint16_t* base, int16_t* out, float scale, float offset, uint32_t n) {
  levelScalingKernel<<<blocksFor(n), flatBlock()>>>(base, out, scale, offset, n);
  return lastError();
}

int launchCompose(const int16_t* scaled, const int16_t* enhanced, uint16_t* out, int32_t maximum,
                  uint32_t shift, uint32_t n) {
  compositionBaseTexture<<<blocksFor(n), flatBlock()>>>(scaled, enhanced, out, maximum, shift, n);
  return lastError();
}

int launchMergeTexture(const uint16_t* base, const int16_t* enhanced, uint16_t* out, uint32_t n) {
  mergeTexture<<<blocksFor(n), flatBlock()>>>(base, enhanced, out, n);
  return lastError();
}

int launchColourCorrect(const uint16_t* compY, const uint16_t* ycc, uint16_t* out, int32_t yMax,
                        int32_t cMin, int32_t cMax, uint32_t pixels) {
  ccCorrectionByY<<<blocksFor(pixels), flatBlock()>>>(compY, ycc, out, yMax, cMin, cMax, pixels);
  return lastError();
}

int launchYccToRgb(const uint16_t* ycc, void* out, int outBytes, int order, uint32_t outMax,
                   uint32_t shift, uint32_t pixels) {
  const uint32_t r = order == 2 ? 2 : 0, b = order == 2 ? 0 : 2;
  if (outBytes == 1)
    yccToRgbKernel<<<blocksFor(pixels), flatBlock()>>>(ycc, static_cast<uint8_t*>(out), r, b,
                                                       outMax, shift, pixels);
  else
    yccToRgbKernel<<<blocksFor(pixels), flatBlock()>>>(ycc, static_cast<uint16_t*>(out), r, b,
                                                       outMax, shift, pixels);
  return lastError();
}

int launchSaturate(const uint16_t* ycc, uint16_t* out, int32_t gain, int32_t yMax, int32_t cMin,
                   int32_t cMax, uint32_t pixels) {
  satuCorrect<<<blocksFor(pixels), flatBlock()>>>(ycc, out, gain, yMax, cMin, cMax, pixels);
  return lastError();
}

int launchLookup(const uint16_t* in, uint16_t* out, uint64_t texture, uint32_t samples) {
  lookupKernel<<<blocksFor(samples), flatBlock()>>>(in, out, texture, samples);
  return lastError();
}

int launchPostScale16(const uint16_t* in, void* out, int outBytes, uint32_t outMax,
                      uint32_t inMax, uint32_t n) {
  if (outBytes == 1)
    postScalling16<<<blocksFor(n), flatBlock()>>>(in, static_cast<uint8_t*>(out), outMax, inMax, n);
  else
    postScalling16<<<blocksFor(n), flatBlock()>>>(in, static_cast<uint16_t*>(out), outMax, inMax, n);
  return lastError();
}

int launchCcLutSat(const uint16_t* compY, const uint16_t* ycc, uint16_t* out, int32_t yMax,
                   int32_t cMin, int32_t cMax, uint64_t texture, int32_t gain, uint32_t pixels) {
  cclutgsatu<<<blocksFor(pixels), flatBlock()>>>(compY, ycc, out, yMax, cMin, cMax, texture, gain,
                                                 pixels);
  return lastError();
}

int launchCcSatLut(const uint16_t* compY, const uint16_t* ycc, void* out, int outBytes, int order,
                   int32_t yMax, int32_t cMin, int32_t cMax, uint64_t texture, int32_t gain,
                   uint32_t shift, uint32_t pixels) {
  const uint32_t r = order == 2 ? 2 : 0, b = order == 2 ? 0 : 2;
  if (outBytes == 1)
    ccSatuLut<<<blocksFor(pixels), flatBlock()>>>(compY, ycc, static_cast<uint8_t*>(out), r, b,
                                                  yMax, cMin, cMax, texture, gain, shift, pixels);
  else
    ccSatuLut<<<blocksFor(pixels), flatBlock()>>>(compY, ycc, static_cast<uint16_t*>(out), r, b,
                                                  yMax, cMin, cMax, texture, gain, shift, pixels);
  return lastError();
}

}  // namespace dunegpu
