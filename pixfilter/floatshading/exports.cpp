// The exported floating-point shading functions.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "core/library.h"
#include "floatshading/context.h"
#include "floatshading/exports_internal.h"
#include "floatshading/keyed.h"
#include "pixkern/floatshading.h"

using namespace pixkern::floatshading;

namespace {

const int* AsInt(const unsigned int* raw) { return reinterpret_cast<const int*>(raw); }

template <class T>
bool RowsOn(const T* first, int stride, std::size_t boundary) {
  const auto at = reinterpret_cast<std::uintptr_t>(first);
  return at % boundary == 0 && (at + static_cast<std::uintptr_t>(stride) * sizeof(T)) % boundary == 0;
}

}  // namespace

namespace pixkern::floatshading {

// The percentile level: counters walked from the top bin down to bin 1 until
// their sum exceeds the threshold. Values at or above the bin count fall in
// the top bin, never past the counters.
float PercentileLevel(const unsigned int* bright, int width, int height, int rawStride, int bins, float percentile) {
  std::vector<std::uint32_t> counts(static_cast<std::size_t>(bins), 0);
  for (int r = 0; r < height; ++r) {
    const unsigned int* row = bright + static_cast<std::ptrdiff_t>(r) * rawStride;
    for (int c = 0; c < width; ++c) ++counts[std::min<unsigned int>(row[c], static_cast<unsigned int>(bins - 1))];
  }
  const float pixels = static_cast<float>(static_cast<std::int32_t>(std::int64_t{width} * height));
  const int threshold = static_cast<int>(static_cast<double>(pixels * (100.0f - percentile) / 100.0f) + 0.5);
  std::int64_t sum = 0;
  for (int i = bins - 1; i >= 1; --i) {
    sum += counts[static_cast<std::size_t>(i)];
    if (sum > threshold) return static_cast<float>(i);
  }
  return 0.0f;
}

bool ShadingCorrection(int key, int bands, const ShadingRequest& q) {
  if (!q.dark) return false;
  if (q.gain) {
    return RunKeyed(key, simd_et::ShadingGainArgs{AsInt(q.raw), q.width, q.height, q.rawStride, q.dark, q.x, q.y,
                                                  q.floatStride, q.gain, q.output, q.outputStride, q.darkFactor,
                                                  q.gainFactor, q.maximum, bands});
  }
  return RunKeyed(key, simd_et::ShadingDarkArgs{AsInt(q.raw), q.width, q.height, q.rawStride, q.dark, q.x, q.y,
                                                q.floatStride, q.output, q.outputStride, q.darkFactor, q.gainFactor,
                                                q.maximum, bands});
}

bool OffsetCorrectionWithGain(int key, int bands, const ShadingRequest& q) {
  return RunKeyed(key, simd_et::ShadingOffsetGainArgs{AsInt(q.raw), q.width, q.height, q.rawStride, q.dark, q.x,
                                                      q.y, q.floatStride, q.gain, q.output, q.outputStride,
                                                      q.offset, q.darkFactor, q.gainFactor, q.maximum, bands});
}

bool StandardProcessing(int key, int bands, const unsigned int* raw, int width, int height, int rawStride,
                        float black, float gain, float maximum, unsigned short* output, int outputStride) {
  return RunKeyed(key, simd_et::StandardProcessingArgs{AsInt(raw), width, height, rawStride, black, gain, maximum,
                                                       output, outputStride, bands});
}

}  // namespace pixkern::floatshading

float* AllocBufferFloat32f(int width, int height, int* stride, int) {
  if (!stride || width < 1 || height < 1) return nullptr;
  const std::int64_t floats = ((std::int64_t{width} * 4 + 31) >> 2) & ~std::int64_t{7};
  const std::int64_t bytes = floats * height * 4;
  if (floats > std::numeric_limits<int>::max() || bytes > std::numeric_limits<int>::max()) return nullptr;
  *stride = static_cast<int>(floats);
  return static_cast<float*>(std::aligned_alloc(32, static_cast<std::size_t>(bytes)));
}

void FreeBufferFloat32f(float* buffer) { std::free(buffer); }

bool ComputeSubMul32f(unsigned int* bright, int width, int height, int rawStride, unsigned int* darkFrame,
                      float* gainImage, int floatStride, float* darkImage, float k, int bins, float percentile) {
  if (!darkFrame) return true;
  const bool avx = gCpuFeatures.hasAVX, sse = gCpuFeatures.hasSSE;
  const simd_et::DarkImageArgs dark{AsInt(darkFrame), width, height, rawStride, floatStride, darkImage, k};
  if (avx)
    simd_et::ComputeDarkImageAVX(dark);
  else if (sse)
    simd_et::ComputeDarkImageSSE(dark);
  else
    simd_et::ComputeDarkImageStandard(dark);
  if (!bright || bins < 1) return true;
  const float level = PercentileLevel(bright, width, height, rawStride, bins, percentile);
  const simd_et::GainImageArgs gain{gainImage, darkImage, level, AsInt(bright), width, height, rawStride,
                                    floatStride, k, static_cast<float>(bins)};
  if (avx)
    simd_et::ComputeGainImageAVX(gain);
  else if (sse)
    simd_et::ComputeGainImageSSE(gain);
  else
    simd_et::ComputeGainImageStandard(gain);
  return true;
}

bool ApplyFloatingPointShadingCorrection(unsigned int* raw, int width, int height, int rawStride, float* dark, int x,
                                         int y, int floatStride, float* gain, unsigned short* output,
                                         int outputStride, float darkFactor, float gainFactor, float maximum) {
  if (!dark) return false;
  const CFloatingShadingCorrectionUtil& context = EnsureFloatingShadingCorrectionUtil();
  return ShadingCorrection(context.scKey, context.ShadingWorkerCount(width, height),
                           {raw, width, height, rawStride, dark, x, y, floatStride, gain, output, outputStride, 0.0f,
                            darkFactor, gainFactor, maximum});
}

bool ApplyFloatingPointShadingCorrectionWithOffsetCorrection(unsigned int* raw, int width, int height, int rawStride,
                                                             float* dark, int x, int y, int floatStride, float* gain,
                                                             unsigned short* output, int outputStride, float offset,
                                                             float darkFactor, float gainFactor, float maximum) {
  if (!dark) return false;
  const CFloatingShadingCorrectionUtil& context = EnsureFloatingShadingCorrectionUtil();
  const ShadingRequest q{raw,    width,        height, rawStride,  dark,       x,         y,      floatStride,
                         gain,   output,       outputStride, offset, darkFactor, gainFactor, maximum};
  const int bands = context.ShadingWorkerCount(width, height);
  if (gain) return OffsetCorrectionWithGain(context.scKey, bands, q);
  return RunKeyed(context.scKey, simd_et::ShadingOffsetDarkArgs{AsInt(raw), width, height, rawStride, dark, x, y,
                                                                floatStride, output, outputStride, offset,
                                                                darkFactor, gainFactor, maximum, bands});
}

bool ApplyFloatingPointStandardProcessingHV640(unsigned int* raw, int width, int height, int rawStride, float black,
                                               float gain, float maximum, unsigned short* output, int outputStride) {
  const CFloatingShadingCorrectionUtil& context = EnsureFloatingShadingCorrectionUtil();
  return StandardProcessing(context.spKey, context.StandardWorkerCount(width, height), raw, width, height, rawStride,
                            black, gain, maximum, output, outputStride);
}

bool ComputeFastMeanValueForIntImg(unsigned int* raw, int width, int height, int stride, float& mean) {
  const int bands = EnsureFloatingShadingCorrectionUtil().ShadingWorkerCount(width, height);
  int* image = const_cast<int*>(AsInt(raw));
  if (gCpuFeatures.hasAVX) {
    mean = RowsOn(image, stride, 32)
               ? simd_et::ComputeMeanOptMT<simd_et::AVX>(simd_et::CImgAccessor<1, int>{image, width, stride}, height, bands)
               : simd_et::ComputeMeanOptMT<simd_et::AVX>(simd_et::CImgAccessor<0, int>{image, width, stride}, height, bands);
  } else if (gCpuFeatures.hasSSE) {
    mean = RowsOn(image, stride, 16)
               ? simd_et::ComputeMeanOptMT<simd_et::SSE>(simd_et::CImgAccessor<1, int>{image, width, stride}, height, bands)
               : simd_et::ComputeMeanOptMT<simd_et::SSE>(simd_et::CImgAccessor<0, int>{image, width, stride}, height, bands);
  } else {
    mean = simd_et::ComputeMeanNoOptMT(simd_et::CImgAccessor<0, int>{image, width, stride}, height, bands);
  }
  return true;
}
