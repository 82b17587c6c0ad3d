#pragma once
// The processor probe of the tree: which instruction sets the processor has
// and the operating system lets run (AVX only when it saves the YMM state),
// and the processor topology. Every library that picks vector kernels at run
// time reads this one probe.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/export.h"

namespace platform::cpu {

struct Features {
  std::string vendor;  // "GenuineIntel", "AuthenticAMD", ... (empty when unknown)
  bool sse = false;
  bool sse2 = false;
  bool sse3 = false;
  bool ssse3 = false;
  bool sse41 = false;
  bool sse42 = false;
  bool avx = false;
  bool avx2 = false;
  bool fma = false;
};

// Raw CPUID registers as read from the leaves.
struct CpuidLeaves {
  std::int32_t maxLeaf = 0;
  std::uint32_t vendor[3] = {0, 0, 0};  // leaf 0 EBX, EDX, ECX: the vendor text in order
  std::uint32_t leaf1Ecx = 0, leaf1Edx = 0, leaf7Ebx = 0;
  std::uint64_t xcr0 = 0;  // valid only when leaf 1 reports OSXSAVE
};

// CPUID of the leaf with sub-leaf 0: EAX, EBX, ECX, EDX (zeros off x86).
QZ_PLATFORM_API void cpuid(std::uint32_t out[4], std::int32_t leaf);

// The decision from the registers alone, so every branch is testable without
// the hardware. AVX, AVX2 and FMA need OSXSAVE and XCR0 bits 1 and 2 (SSE and
// YMM state both saved), otherwise their first instruction faults.
QZ_PLATFORM_API Features featuresFromLeaves(const CpuidLeaves& leaves);

QZ_PLATFORM_API CpuidLeaves readLeaves();
QZ_PLATFORM_API Features detectFeatures();
// Probed once per process.
QZ_PLATFORM_API const Features& features();

// Physical cores and logical processors (GetLogicalProcessorInformation and
// the active processor mask of GetSystemInfo). logicalProcessors counts the
// processors online from number 0 without a gap; both are at least 1.
struct Topology {
  unsigned physicalCores = 1;
  unsigned logicalProcessors = 1;
};

// The machine's topology, or the one a test put in its place.
QZ_PLATFORM_API Topology topology();
QZ_PLATFORM_API Topology detectTopology();
// For tests: the topology that topology() reports from now on; none puts the
// machine's back.
QZ_PLATFORM_API void overrideTopology(std::optional<Topology> topology);

// The largest line size of the level-1 caches (0 when the processor lists
// caches but none of level 1), or none when the caches cannot be listed.
QZ_PLATFORM_API std::optional<unsigned> l1CacheLineSize();

}  // namespace platform::cpu
