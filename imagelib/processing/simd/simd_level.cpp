#include "processing/simd/simd_level.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace img::processing {

SimdLevel LevelOfFeatures(const zorpu::CpuFeatures& f) {
  if (f.avx2 && f.avx) return SimdLevel::Avx2;
  if (f.avx) return SimdLevel::Avx;
  if (f.ssse3) return SimdLevel::Ssse3;
  return SimdLevel::Plain;
}

SimdLevel CapLevel(SimdLevel level, const char* override) {
  if (!override) return level;
  for (SimdLevel cap : {SimdLevel::Plain, SimdLevel::Ssse3, SimdLevel::Avx, SimdLevel::Avx2})
    if (std::strcmp(override, SimdLevelName(cap)) == 0) return cap < level ? cap : level;
  return level;
}

SimdLevel ActiveSimdLevel() {
  static const SimdLevel level =
      CapLevel(LevelOfFeatures(zorpu::GetCpuFeatures()), std::getenv("TAVREN_PXCORE_SIMD"));
  return level;
}

const char* SimdLevelName(SimdLevel level) {
  switch (level) {
    case SimdLevel::Plain: return "plain";
    case SimdLevel::Ssse3: return "ssse3";
    case SimdLevel::Avx: return "avx";
    case SimdLevel::Avx2: return "avx2";
  }
  return "plain";
}

}  // namespace img::processing
