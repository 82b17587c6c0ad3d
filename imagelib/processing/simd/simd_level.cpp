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

bool Avx512OfLeaves(const zorpu::CpuidLeaves& l) {
  const auto bit = [](uint32_t v, int n) { return ((v >> n) & 1u) != 0; };
  const bool osSavesZmm = bit(l.leaf1Ecx, 27) && (l.xcr0 & 0xE6u) == 0xE6u;
  return l.maxLeaf >= 7 && osSavesZmm && bit(l.leaf7Ebx, 16) && bit(l.leaf7Ebx, 17) && bit(l.leaf7Ebx, 30) &&
         bit(l.leaf7Ebx, 31);
}

SimdLevel LevelOfLeaves(const zorpu::CpuidLeaves& leaves) {
  const SimdLevel level = LevelOfFeatures(zorpu::FeaturesFromLeaves(leaves));
  return level == SimdLevel::Avx2 && Avx512OfLeaves(leaves) ? SimdLevel::Avx512 : level;
}

SimdLevel CapLevel(SimdLevel level, const char* override) {
  if (!override) return level;
  for (SimdLevel cap : {SimdLevel::Plain, SimdLevel::Ssse3, SimdLevel::Avx, SimdLevel::Avx2, SimdLevel::Avx512})
    if (std::strcmp(override, SimdLevelName(cap)) == 0) return cap < level ? cap : level;
  return level;
}

SimdLevel ActiveSimdLevel() {
  static const SimdLevel level =
      CapLevel(LevelOfLeaves(platform::cpu::readLeaves()), std::getenv("TAVREN_PXCORE_SIMD"));
  return level;
}

const char* SimdLevelName(SimdLevel level) {
  switch (level) {
    case SimdLevel::Plain: return "plain";
    case SimdLevel::Ssse3: return "ssse3";
    case SimdLevel::Avx: return "avx";
    case SimdLevel::Avx2: return "avx2";
    case SimdLevel::Avx512: return "avx512";
  }
  return "plain";
}

}  // namespace img::processing
