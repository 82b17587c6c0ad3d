#pragma once
// Processor features for picking vector kernels at run time.
#include <cstdint>

namespace zorpu {

struct CpuFeatures {
  bool sse = false;
  bool sse2 = false;
  bool sse3 = false;
  bool ssse3 = false;
  bool sse41 = false;
  bool sse42 = false;
  bool avx = false;
  bool avx2 = false;
};

// CPUID of leaf with sub-leaf 0: EAX, EBX, ECX, EDX.
void Cpuid(uint32_t out[4], int32_t leaf);

// Raw CPUID bits as read from the leaves, and whether the OS saves the AVX state.
struct CpuidLeaves {
  int32_t maxLeaf = 0;
  uint32_t leaf1Ecx = 0, leaf1Edx = 0, leaf7Ebx = 0;
  uint64_t xcr0 = 0;  // valid only when leaf 1 reports OSXSAVE
};

// Pure decision from the registers, so every branch is testable without the hardware.
CpuFeatures FeaturesFromLeaves(const CpuidLeaves& leaves);

CpuFeatures DetectCpuFeatures();
const CpuFeatures& GetCpuFeatures();

}  // namespace zorpu
