#pragma once
// The exports' work with the key and band count given, for the exports, the
// tuning context and the benchmarks.
namespace pixkern::floatshading {

struct ShadingRequest {
  const unsigned int* raw;
  int width, height, rawStride;
  const float* dark;
  int x, y, floatStride;
  const float* gain;
  unsigned short* output;
  int outputStride;
  float offset, darkFactor, gainFactor, maximum;
};

// Gain or dark-only shading (false without a dark image).
bool ShadingCorrection(int key, int bands, const ShadingRequest& request);
// Offset, dark and gain with both images given.
bool OffsetCorrectionWithGain(int key, int bands, const ShadingRequest& request);
bool StandardProcessing(int key, int bands, const unsigned int* raw, int width, int height, int rawStride,
                        float black, float gain, float maximum, unsigned short* output, int outputStride);
float PercentileLevel(const unsigned int* bright, int width, int height, int rawStride, int bins, float percentile);

}  // namespace pixkern::floatshading
