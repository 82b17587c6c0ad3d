// Launchers of the merge kernels on the default stream. Each returns the runtime's error of
// the launch (0 when it was queued); the caller synchronises.
#pragma once

#include <cstdint>

namespace dunegpu {

int launchPreScale(const void* frame, int sampleBytes, uint32_t* acc, uint32_t gain,
                   uint32_t shift, uint32_t samples);
int launchWeightMap(const uint32_t* acc, uint16_t* weights, uint32_t width, uint32_t height,
                    uint32_t channels, uint32_t fullScale, float weightLo, float weightHi,
                    float valueLo, float valueHi);
int launchBlend(uint32_t* acc, const void* frame, int sampleBytes, const uint16_t* weights,
                uint32_t channels, uint32_t gain, uint32_t shift, uint32_t mode,
                uint32_t floorValue, uint32_t pixels);
int launchBorder32(uint32_t* image, uint32_t width, uint32_t height, uint32_t channels);
int launchPostScale(const uint32_t* acc, void* out, int outBytes, uint32_t outMax,
                    uint32_t fullScale, uint32_t samples);

}  // namespace dunegpu

#include "device_formulas.h"

namespace dunegpu {

// Minimum, maximum and sum of an image, as the statistics kernel leaves them.
struct Stats {
  int32_t minimum;
  int32_t maximum;
  uint64_t sum;
};

// Sample types of the statistics kernel.
enum StatsType { kI8 = 0, kU8 = 1, kI16 = 2, kU16 = 3, kI32 = 4 };

int uploadColourConstants(const ColourConstants& k);
int uploadUpsampleCoefs(const uint8_t z2[16], const uint8_t z4[16]);

int launchRgbToYcc(const void* src, int srcBytes, uint16_t* ycc, int order, int32_t yMax,
                   int32_t cMin, int32_t cMax, uint32_t pixels);
int launchLog(const void* src, int srcBytes, uint32_t stride, uint16_t* out, uint32_t bits,
              uint32_t pixels);
int launchGridFilter(const uint16_t* logY, uint16_t* grid, uint32_t width, uint32_t gridWidth,
                     uint32_t gridHeight, uint32_t tapRadius, uint32_t z, uint32_t u);
int launchUpsample(const uint16_t* grid, const uint16_t* logY, uint16_t* base, int16_t* texture,
                   uint32_t width, uint32_t height, uint32_t gridWidth, uint32_t gridHeight,
                   uint32_t z, uint32_t u, uint32_t cap);
int launchStats(const void* samples, int type, uint32_t count, Stats* record);
int launchEnhance(const int16_t* texture, int16_t* out, float gain, uint32_t n);
int launchLevel(const uint16_t* base, int16_t* out, float scale, float offset, uint32_t n);
int launchCompose(const int16_t* scaled, const int16_t* enhanced, uint16_t* out, int32_t maximum,
                  uint32_t shift, uint32_t n);
int launchMergeTexture(const uint16_t* base, const int16_t* enhanced, uint16_t* out, uint32_t n);
int launchColourCorrect(const uint16_t* compY, const uint16_t* ycc, uint16_t* out, int32_t yMax,
                        int32_t cMin, int32_t cMax, uint32_t pixels);
int launchYccToRgb(const uint16_t* ycc, void* out, int outBytes, int order, uint32_t outMax,
                   uint32_t shift, uint32_t pixels);
int launchSaturate(const uint16_t* ycc, uint16_t* out, int32_t gain, int32_t yMax, int32_t cMin,
                   int32_t cMax, uint32_t pixels);
int launchLookup(const uint16_t* in, uint16_t* out, uint64_t texture, uint32_t samples);
int launchPostScale16(const uint16_t* in, void* out, int outBytes, uint32_t outMax,
                      uint32_t inMax, uint32_t n);
int launchCcLutSat(const uint16_t* compY, const uint16_t* ycc, uint16_t* out, int32_t yMax,
                   int32_t cMin, int32_t cMax, uint64_t texture, int32_t gain, uint32_t pixels);
int launchCcSatLut(const uint16_t* compY, const uint16_t* ycc, void* out, int outBytes, int order,
                   int32_t yMax, int32_t cMin, int32_t cMax, uint64_t texture, int32_t gain,
                   uint32_t shift, uint32_t pixels);

}  // namespace dunegpu
