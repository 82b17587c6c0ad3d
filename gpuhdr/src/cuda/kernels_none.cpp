// A build without the CUDA toolkit holds no device code: every launch finds no device.
#include "gpu_runtime.h"
#include "kernels.h"

namespace dunegpu {

int launchPreScale(const void*, int, uint32_t*, uint32_t, uint32_t, uint32_t) {
  return gpurt::kErrorNoDevice;
}
int launchWeightMap(const uint32_t*, uint16_t*, uint32_t, uint32_t, uint32_t, uint32_t, float,
                    float, float, float) {
  return gpurt::kErrorNoDevice;
}
int launchBlend(uint32_t*, const void*, int, const uint16_t*, uint32_t, uint32_t, uint32_t,
                uint32_t, uint32_t, uint32_t) {
  return gpurt::kErrorNoDevice;
}
int launchBorder32(uint32_t*, uint32_t, uint32_t, uint32_t) { return gpurt::kErrorNoDevice; }
int launchPostScale(const uint32_t*, void*, int, uint32_t, uint32_t, uint32_t) {
  return gpurt::kErrorNoDevice;
}


int uploadColourConstants(const ColourConstants&) { return gpurt::kErrorNoDevice; }
int uploadUpsampleCoefs(const uint8_t*, const uint8_t*) { return gpurt::kErrorNoDevice; }
int launchRgbToYcc(const void*, int, uint16_t*, int, int32_t, int32_t, int32_t, uint32_t) {
  return gpurt::kErrorNoDevice;
}
int launchLog(const void*, int, uint32_t, uint16_t*, uint32_t, uint32_t) {
  return gpurt::kErrorNoDevice;
}
int launchGridFilter(const uint16_t*, uint16_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                     uint32_t) {
  return gpurt::kErrorNoDevice;
}
int launchUpsample(const uint16_t*, const uint16_t*, uint16_t*, int16_t*, uint32_t, uint32_t,
                   uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  return gpurt::kErrorNoDevice;
}
int launchStats(const void*, int, uint32_t, Stats*) { return gpurt::kErrorNoDevice; }
int launchEnhance(const int16_t*, int16_t*, float, uint32_t) { return gpurt::kErrorNoDevice; }
int launchLevel(const uint16_t*, int16_t*, float, float, uint32_t) { return gpurt::kErrorNoDevice; }
int launchCompose(const int16_t*, const int16_t*, uint16_t*, int32_t, uint32_t, uint32_t) {
  return gpurt::kErrorNoDevice;
}
int launchMergeTexture(const uint16_t*, const int16_t*, uint16_t*, uint32_t) {
  return gpurt::kErrorNoDevice;
}
int launchColourCorrect(const uint16_t*, const uint16_t*, uint16_t*, int32_t, int32_t, int32_t,
                        uint32_t) {
  return gpurt::kErrorNoDevice;
}
int launchYccToRgb(const uint16_t*, void*, int, int, uint32_t, uint32_t, uint32_t) {
  return gpurt::kErrorNoDevice;
}
int launchSaturate(const uint16_t*, uint16_t*, int32_t, int32_t, int32_t, int32_t, uint32_t) {
  return gpurt::kErrorNoDevice;
}
int launchLookup(const uint16_t*, uint16_t*, uint64_t, uint32_t) { return gpurt::kErrorNoDevice; }
int launchPostScale16(const uint16_t*, void*, int, uint32_t, uint32_t, uint32_t) {
  return gpurt::kErrorNoDevice;
}
int launchCcLutSat(const uint16_t*, const uint16_t*, uint16_t*, int32_t, int32_t, int32_t, uint64_t,
                   int32_t, uint32_t) {
  return gpurt::kErrorNoDevice;
}
int launchCcSatLut(const uint16_t*, const uint16_t*, void*, int, int, int32_t, int32_t, int32_t,
                   uint64_t, int32_t, uint32_t, uint32_t) {
  return gpurt::kErrorNoDevice;
}

}  // namespace dunegpu
