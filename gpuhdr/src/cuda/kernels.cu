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

}  // namespace dunegpu
