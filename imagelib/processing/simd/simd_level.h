#pragma once
// The one vector-level dispatcher of the library: the highest level the processor and
// its operating system allow, lowered (never raised) by TAVREN_PXCORE_SIMD, so that every
// lower path can be run on one machine.
#include <cstdint>

#include "core/cpu_features.h"

namespace img::processing {

enum class SimdLevel : int32_t { Plain = 0, Ssse3 = 1, Avx = 2, Avx2 = 3, Avx512 = 4 };

// The highest level the features allow (AVX and AVX2 only with their register state
// saved by the operating system, as the probe reports it). The features name no AVX-512,
// so this stops at AVX2.
SimdLevel LevelOfFeatures(const zorpu::CpuFeatures& features);

// AVX-512 F, DQ, BW and VL with the operating system saving the opmask and both halves
// of the 512-bit registers (XCR0 bits 5 to 7 besides SSE and YMM).
bool Avx512OfLeaves(const zorpu::CpuidLeaves& leaves);

// LevelOfFeatures of the leaves' features, raised to AVX-512 where AVX2 and those allow.
SimdLevel LevelOfLeaves(const zorpu::CpuidLeaves& leaves);

// The lower of the two; an override that names no level changes nothing.
SimdLevel CapLevel(SimdLevel level, const char* override);

// LevelOfLeaves of this processor capped by TAVREN_PXCORE_SIMD (plain, ssse3, avx, avx2,
// avx512), read once per process.
SimdLevel ActiveSimdLevel();

const char* SimdLevelName(SimdLevel level);

inline bool Ssse3Allowed() { return ActiveSimdLevel() >= SimdLevel::Ssse3; }

}  // namespace img::processing
