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
