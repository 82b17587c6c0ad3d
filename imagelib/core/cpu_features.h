#pragma once
// Processor features for picking vector kernels at run time: the platform's
// probe, under the names the library's dispatchers use.
#include <cstdint>

#include "platform/processor.h"

namespace zorpu {

using CpuFeatures = platform::cpu::Features;
using CpuidLeaves = platform::cpu::CpuidLeaves;

inline void Cpuid(uint32_t out[4], int32_t leaf) { platform::cpu::cpuid(out, leaf); }
inline CpuFeatures FeaturesFromLeaves(const CpuidLeaves& leaves) { return platform::cpu::featuresFromLeaves(leaves); }
inline CpuFeatures DetectCpuFeatures() { return platform::cpu::detectFeatures(); }
inline const CpuFeatures& GetCpuFeatures() { return platform::cpu::features(); }

}  // namespace zorpu
