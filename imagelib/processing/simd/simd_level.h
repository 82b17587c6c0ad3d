#pragma once
// The one vector-level dispatcher of the library: the highest level the processor and
// its operating system allow, lowered (never raised) by TAVREN_PXCORE_SIMD, so that every
// lower path can be run on one machine.
#include <cstdint>

#include "core/cpu_features.h"

namespace img::processing {

enum class SimdLevel : int32_t { Plain = 0, Ssse3 = 1, Avx = 2, Avx2 = 3 };

// The highest level the features allow (AVX and AVX2 only with their register state
// saved by the operating system, as the probe reports it).
SimdLevel LevelOfFeatures(const zorpu::CpuFeatures& features);

// The lower of the two; an override that names no level changes nothing.
SimdLevel CapLevel(SimdLevel level, const char* override);

// LevelOfFeatures of this processor capped by TAVREN_PXCORE_SIMD (plain, ssse3, avx,
// avx2), read once per process.
SimdLevel ActiveSimdLevel();

const char* SimdLevelName(SimdLevel level);

inline bool Ssse3Allowed() { return ActiveSimdLevel() >= SimdLevel::Ssse3; }

}  // namespace img::processing
