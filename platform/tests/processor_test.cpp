#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/processor.h"

namespace {

using namespace platform::cpu;

constexpr std::uint32_t kOsxsave = 1u << 27, kAvx = 1u << 28, kFma = 1u << 12, kAvx2 = 1u << 5;

CpuidLeaves Leaves(std::int32_t maxLeaf, std::uint32_t ecx, std::uint32_t ebx7, std::uint64_t xcr0) {
  CpuidLeaves l;
  l.maxLeaf = maxLeaf;
  l.leaf1Ecx = ecx;
  l.leaf1Edx = (1u << 25) | (1u << 26);
  l.leaf7Ebx = ebx7;
  l.xcr0 = xcr0;
  return l;
}

TEST(ProcessorProbe, AvxAndFmaNeedTheOperatingSystemToSaveBothStates) {
  const struct {
    std::int32_t maxLeaf;
    std::uint32_t ecx, ebx7;
    std::uint64_t xcr0;
    bool avx, avx2, fma;
  } cases[] = {
      {7, kOsxsave | kAvx | kFma, kAvx2, 0x7, true, true, true},     // x87, SSE and YMM saved
      {7, kOsxsave | kAvx | kFma, kAvx2, 0x3, false, false, false},  // YMM state not saved
      {7, kOsxsave | kAvx | kFma, kAvx2, 0x5, false, false, false},  // YMM without SSE state
      {7, kAvx | kFma, kAvx2, 0x7, false, false, false},             // no OSXSAVE at all
      {7, kOsxsave | kAvx, kAvx2, 0x7, true, true, false},           // no FMA
      {6, kOsxsave | kAvx | kFma, kAvx2, 0x7, true, false, true},    // leaf 7 not available
      {0, kOsxsave | kAvx | kFma, kAvx2, 0x7, false, false, false},  // leaf 1 not available
  };
  for (const auto& c : cases) {
    const Features f = featuresFromLeaves(Leaves(c.maxLeaf, c.ecx, c.ebx7, c.xcr0));
    EXPECT_EQ(f.avx, c.avx) << c.maxLeaf << " " << c.ecx << " " << c.xcr0;
    EXPECT_EQ(f.avx2, c.avx2) << c.maxLeaf << " " << c.ecx << " " << c.xcr0;
    EXPECT_EQ(f.fma, c.fma) << c.maxLeaf << " " << c.ecx << " " << c.xcr0;
    EXPECT_EQ(f.sse2, c.maxLeaf >= 1);
  }
}

TEST(ProcessorProbe, SseLevelsAndVendorComeFromTheirBits) {
  CpuidLeaves l = Leaves(1, (1u << 19) | (1u << 9), 0, 0);
  std::memcpy(l.vendor, "GenuineIntel", 12);
  const Features f = featuresFromLeaves(l);
  EXPECT_EQ(f.vendor, "GenuineIntel");
  EXPECT_TRUE(f.sse && f.sse2 && f.ssse3 && f.sse41);
  EXPECT_FALSE(f.sse42);
  EXPECT_FALSE(f.sse3);
}

TEST(ProcessorProbe, AgreesWithTheCompilerRuntimeOnThisMachine) {
  EXPECT_EQ(&features(), &features());
  const Features& f = features();
#if defined(__x86_64__)
  EXPECT_FALSE(f.vendor.empty());
  EXPECT_TRUE(f.sse2);
  EXPECT_EQ(f.ssse3, bool(__builtin_cpu_supports("ssse3")));
  EXPECT_EQ(f.sse42, bool(__builtin_cpu_supports("sse4.2")));
  EXPECT_EQ(f.avx, bool(__builtin_cpu_supports("avx")));
  EXPECT_EQ(f.avx2, bool(__builtin_cpu_supports("avx2")));
  EXPECT_EQ(f.fma, bool(__builtin_cpu_supports("fma")));
#endif
}

TEST(ProcessorTopology, CountsCoresAndLogicalProcessorsAndTakesATestsTopology) {
  const Topology machine = detectTopology();
  EXPECT_GE(machine.physicalCores, 1u);
  EXPECT_GE(machine.logicalProcessors, machine.physicalCores);
  EXPECT_LE(machine.logicalProcessors, std::thread::hardware_concurrency());
  overrideTopology(Topology{4, 8});
  EXPECT_EQ(topology().physicalCores, 4u);
  EXPECT_EQ(topology().logicalProcessors, 8u);
  overrideTopology(std::nullopt);
  EXPECT_EQ(topology().physicalCores, machine.physicalCores);
  EXPECT_EQ(topology().logicalProcessors, machine.logicalProcessors);
}

}  // namespace
