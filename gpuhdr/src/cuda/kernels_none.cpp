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

}  // namespace dunegpu
