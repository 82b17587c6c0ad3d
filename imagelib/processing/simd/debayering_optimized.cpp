#include "processing/simd/debayering_optimized.h"

namespace img::processing {

DebayeringOptimized::DebayeringOptimized() : features(zorpu::GetCpuFeatures()) {}

bool DebayeringOptimized::Process(const uint8_t*, uint64_t, uint64_t, int32_t, uint8_t*, uint64_t,
                                  int32_t, int32_t) const {
  return false;  // no kernels yet: every step runs its module
}

}  // namespace img::processing
