#include "core/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define PXCORE_X86 1
#endif

namespace zorpu {

void Cpuid(uint32_t out[4], int32_t leaf) {
#ifdef PXCORE_X86
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid_count(static_cast<unsigned>(leaf), 0u, a, b, c, d);
  out[0] = a; out[1] = b; out[2] = c; out[3] = d;
#else
  (void)leaf;
  out[0] = out[1] = out[2] = out[3] = 0;
#endif
}

namespace {
bool Bit(uint32_t reg, int bit) { return (reg >> bit) & 1u; }

uint64_t ReadXcr0() {
#ifdef PXCORE_X86
  uint32_t lo = 0, hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (static_cast<uint64_t>(hi) << 32) | lo;
#else
  return 0;
#endif
}
}  // namespace

CpuFeatures FeaturesFromLeaves(const CpuidLeaves& l) {
  CpuFeatures f;
  if (l.maxLeaf >= 1) {
    f.sse = Bit(l.leaf1Edx, 25);
    f.sse2 = Bit(l.leaf1Edx, 26);
    f.sse3 = Bit(l.leaf1Ecx, 0);
    f.ssse3 = Bit(l.leaf1Ecx, 9);
    f.sse41 = Bit(l.leaf1Ecx, 19);
    f.sse42 = Bit(l.leaf1Ecx, 20);
    // AVX needs the OS to save the YMM state too (OSXSAVE, then XCR0 bits 1 and 2),
    // otherwise the first AVX instruction faults.
    const bool osSavesYmm = Bit(l.leaf1Ecx, 27) && (l.xcr0 & 0x6u) == 0x6u;
    f.avx = Bit(l.leaf1Ecx, 28) && osSavesYmm;
    if (l.maxLeaf >= 7) f.avx2 = Bit(l.leaf7Ebx, 5) && osSavesYmm;
  }
  return f;
}

CpuFeatures DetectCpuFeatures() {
  CpuidLeaves l;
  uint32_t r[4];
  Cpuid(r, 0);
  l.maxLeaf = static_cast<int32_t>(r[0]);
  if (l.maxLeaf >= 1) {
    Cpuid(r, 1);
    l.leaf1Ecx = r[2];
    l.leaf1Edx = r[3];
    if (Bit(l.leaf1Ecx, 27)) l.xcr0 = ReadXcr0();
  }
  if (l.maxLeaf >= 7) {
    Cpuid(r, 7);
    l.leaf7Ebx = r[1];
  }
  return FeaturesFromLeaves(l);
}

const CpuFeatures& GetCpuFeatures() {
  static const CpuFeatures features = DetectCpuFeatures();
  return features;
}

}  // namespace zorpu
