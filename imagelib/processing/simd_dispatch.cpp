#include "processing/simd_dispatch.h"

#include <cstdlib>
#include <cstring>

#include "core/cpu_features.h"

namespace img::processing {

bool Ssse3Allowed() {
  static const bool allowed = [] {
    const char* level = std::getenv("PXCORE_SIMD");
    return zorpu::GetCpuFeatures().ssse3 && !(level && std::strcmp(level, "plain") == 0);
  }();
  return allowed;
}

}  // namespace img::processing
