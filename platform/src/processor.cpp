#include "platform/processor.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define QZ_X86 1
#endif

namespace platform::cpu {
namespace {

bool Bit(std::uint32_t reg, int bit) { return (reg >> bit) & 1u; }

std::uint64_t ReadXcr0() {
#ifdef QZ_X86
  std::uint32_t lo = 0, hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (static_cast<std::uint64_t>(hi) << 32) | lo;
#else
  return 0;
#endif
}

// The online processors as the kernel lists them ("0-3,6"): how many run from
// number 0 without a gap.
unsigned LeadingOnline(const std::string& list) {
  std::set<unsigned> online;
  std::stringstream in(list);
  std::string range;
  while (std::getline(in, range, ',')) {
    unsigned first = 0, last = 0;
    char dash = 0;
    std::stringstream r(range);
    if (!(r >> first)) continue;
    if (r >> dash >> last && dash == '-') {
      for (unsigned n = first; n <= last && n < 4096; ++n) online.insert(n);
    } else {
      online.insert(first);
    }
  }
  unsigned count = 0;
  while (online.count(count)) ++count;
  return count;
}

std::optional<unsigned> ReadNumber(const std::string& file) {
  std::ifstream in(file);
  unsigned v = 0;
  if (in >> v) return v;
  return std::nullopt;
}

std::mutex g_topologyLock;
std::optional<Topology> g_override;

}  // namespace

void cpuid(std::uint32_t out[4], std::int32_t leaf) {
#ifdef QZ_X86
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid_count(static_cast<unsigned>(leaf), 0u, a, b, c, d);
  out[0] = a;
  out[1] = b;
  out[2] = c;
  out[3] = d;
#else
  (void)leaf;
  out[0] = out[1] = out[2] = out[3] = 0;
#endif
}

Features featuresFromLeaves(const CpuidLeaves& l) {
  Features f;
  char vendor[13] = {};
  std::memcpy(vendor, l.vendor, 12);
  f.vendor = vendor;
  if (l.maxLeaf >= 1) {
    f.sse = Bit(l.leaf1Edx, 25);
    f.sse2 = Bit(l.leaf1Edx, 26);
    f.sse3 = Bit(l.leaf1Ecx, 0);
    f.ssse3 = Bit(l.leaf1Ecx, 9);
    f.sse41 = Bit(l.leaf1Ecx, 19);
    f.sse42 = Bit(l.leaf1Ecx, 20);
    const bool osSavesYmm = Bit(l.leaf1Ecx, 27) && (l.xcr0 & 0x6u) == 0x6u;
    f.avx = Bit(l.leaf1Ecx, 28) && osSavesYmm;
    f.fma = Bit(l.leaf1Ecx, 12) && osSavesYmm;
    if (l.maxLeaf >= 7) f.avx2 = Bit(l.leaf7Ebx, 5) && osSavesYmm;
  }
  return f;
}

CpuidLeaves readLeaves() {
  CpuidLeaves l;
  std::uint32_t r[4];
  cpuid(r, 0);
  l.maxLeaf = static_cast<std::int32_t>(r[0]);
  l.vendor[0] = r[1];
  l.vendor[1] = r[3];
  l.vendor[2] = r[2];
  if (l.maxLeaf >= 1) {
    cpuid(r, 1);
    l.leaf1Ecx = r[2];
    l.leaf1Edx = r[3];
    if (Bit(l.leaf1Ecx, 27)) l.xcr0 = ReadXcr0();
  }
  if (l.maxLeaf >= 7) {
    cpuid(r, 7);
    l.leaf7Ebx = r[1];
  }
  return l;
}

Features detectFeatures() { return featuresFromLeaves(readLeaves()); }

const Features& features() {
  static const Features probed = detectFeatures();
  return probed;
}

Topology detectTopology() {
  Topology t;
  std::string online;
  {
    std::ifstream in("/sys/devices/system/cpu/online");
    std::getline(in, online);
  }
  t.logicalProcessors = online.empty() ? std::thread::hardware_concurrency() : LeadingOnline(online);
  if (t.logicalProcessors == 0) t.logicalProcessors = 1;
  // A core is one (package, core) pair, whatever number of threads it runs.
  std::set<std::pair<unsigned, unsigned>> cores;
  for (unsigned n = 0; n < t.logicalProcessors; ++n) {
    const std::string dir = "/sys/devices/system/cpu/cpu" + std::to_string(n) + "/topology/";
    const auto package = ReadNumber(dir + "physical_package_id");
    const auto core = ReadNumber(dir + "core_id");
    if (!package || !core) {
      cores.clear();
      break;
    }
    cores.emplace(*package, *core);
  }
  t.physicalCores = cores.empty() ? 1u : static_cast<unsigned>(cores.size());
  return t;
}

Topology topology() {
  {
    std::lock_guard lock(g_topologyLock);
    if (g_override) return *g_override;
  }
  static const Topology machine = detectTopology();
  return machine;
}

void overrideTopology(std::optional<Topology> topology) {
  std::lock_guard lock(g_topologyLock);
  g_override = topology;
}

std::optional<unsigned> l1CacheLineSize() {
  const std::string base = "/sys/devices/system/cpu/cpu0/cache/index";
  unsigned largest[4] = {0, 0, 0, 0};
  bool listed = false;
  for (int i = 0; i < 16; ++i) {
    const std::string dir = base + std::to_string(i) + "/";
    const auto level = ReadNumber(dir + "level");
    if (!level) continue;
    listed = true;
    const auto line = ReadNumber(dir + "coherency_line_size");
    if (line && *level >= 1 && *level <= 3) largest[*level] = std::max(largest[*level], *line);
  }
#ifdef QZ_X86
  // No cache list from the kernel: the processor's own cache descriptions.
  if (!listed) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid(0, a, b, c, d);
    for (unsigned sub = 0; a >= 4 && sub < 16; ++sub) {
      unsigned ea = 0, eb = 0, ec = 0, ed = 0;
      __cpuid_count(4u, sub, ea, eb, ec, ed);
      if ((ea & 0x1Fu) == 0) break;
      listed = true;
      const unsigned level = (ea >> 5) & 7u;
      if (level >= 1 && level <= 3) largest[level] = std::max(largest[level], (eb & 0xFFFu) + 1);
    }
    __cpuid(0x80000000u, a, b, c, d);
    if (!listed && a >= 0x80000005u) {
      __cpuid(0x80000005u, a, b, c, d);
      listed = true;
      largest[1] = c & 0xFFu;
    }
  }
#endif
  if (!listed) return std::nullopt;
  return largest[1];
}

}  // namespace platform::cpu
