// Start-up, settings, implementation choice and the small exports.
#include "core/library.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/impl_simd.h"
#include "pixkern/pixkern.h"
#include "platform/ini.h"
#include "platform/module.h"

tCpuFeatures gCpuFeatures;

namespace pixkern {
namespace {

// The settings are a few short lines; what lies past this is never read.
constexpr std::size_t kSettingsBytes = 64 * 1024;

std::atomic<CPixfiltImplBase*> g_current{nullptr};
std::atomic<int> g_useCount{0};
std::atomic<unsigned> g_defaultThreads{6};

std::mutex g_hookLock;
std::vector<std::function<void()>>& ReleaseHooks() {
  static std::vector<std::function<void()>> hooks;
  return hooks;
}
std::function<void()>& FloatInitializer() {
  static std::function<void()> initializer;
  return initializer;
}

// Static start-up (the flags), then what process attach does on Windows (the
// implementation); unload takes the implementation away again.
struct StartUp {
  StartUp() {
    gCpuFeatures = CpuFeaturesFrom(platform::cpu::features(), IsaCap());
    InstallImpl(ChooseAtLoad(UnitAllowed(tensa::SIMD_SSE2), UnitAllowed(tensa::SIMD_SSE42), ReadPixFiltInt));
  }
  ~StartUp() { g_current.store(nullptr); }
} g_startUp;

}  // namespace

IsaLevel IsaCapFromText(const char* text) {
  if (!text) return IsaLevel::Avx2;
  static constexpr struct {
    const char* name;
    IsaLevel level;
  } kLevels[] = {{"plain", IsaLevel::Plain},
                 {"sse2", IsaLevel::Sse2},
                 {"sse42", IsaLevel::Sse42},
                 {"avx", IsaLevel::Avx},
                 {"avx2", IsaLevel::Avx2}};
  for (const auto& l : kLevels)
    if (std::strcmp(text, l.name) == 0) return l.level;
  return IsaLevel::Avx2;
}

IsaLevel IsaCap() {
  static const IsaLevel cap = IsaCapFromText(std::getenv("PIXKERN_SIMD"));
  return cap;
}

}  // namespace pixkern

bool pixkern::avx2::Allowed() {
  static const bool allowed = IsaCap() >= IsaLevel::Avx2 && platform::cpu::features().avx2;
  return allowed;
}

namespace pixkern {

tCpuFeatures CpuFeaturesFrom(const platform::cpu::Features& probe, IsaLevel cap) {
  tCpuFeatures f;
  f.hasAVX = probe.avx && cap >= IsaLevel::Avx;
  f.hasSSE = probe.sse && cap >= IsaLevel::Sse2;
  f.hasSSE2 = probe.sse2 && cap >= IsaLevel::Sse2;
  f.hasSSE42 = f.hasSSE && f.hasSSE2 && probe.vendor == "GenuineIntel" && probe.sse41 && probe.sse42 &&
               cap >= IsaLevel::Sse42;
  return f;
}

bool UnitAllowed(tensa::ESIMDUnit unit) {
  switch (unit) {
    case tensa::SIMD_SSE2: return IsaCap() >= IsaLevel::Sse2 && tensa::testSIMD(unit);
    case tensa::SIMD_SSE42: return IsaCap() >= IsaLevel::Sse42 && tensa::testSIMD(unit);
    default: return false;
  }
}

CPixfiltImplBase& ImplOf(ImplKind kind) {
  static CPixfiltImplCpp plain;
  static CPixfiltImplSSE2<CPixfiltImplCpp> sse2;
  static CPixfiltImplSSE42<CPixfiltImplCpp> sse42;
  static CPixfiltImplSSE42<CPixfiltImplSSE2<CPixfiltImplCpp>> sse42OnSse2;
  switch (kind) {
    case ImplKind::Sse2: return sse2;
    case ImplKind::Sse42: return sse42;
    case ImplKind::Sse42OnSse2: return sse42OnSse2;
    case ImplKind::Cpp: break;
  }
  return plain;
}

CPixfiltImplBase* CurrentImpl() { return g_current.load(std::memory_order_acquire); }

// The objects are never destroyed while the library is loaded, so a kernel
// still running on the previous one finishes safely.
void InstallImpl(ImplKind kind) { g_current.store(&ImplOf(kind), std::memory_order_release); }

ImplKind ChooseAtLoad(bool sse2Runs, bool sse42Runs, const KeyReader& readKey) {
  if (sse2Runs && readKey("EnableSSE2", 1) != 0) {
    if (sse42Runs && readKey("EnableSSE42", 1) != 0) return ImplKind::Sse42;
    return ImplKind::Sse2;
  }
  return ImplKind::Cpp;
}

std::filesystem::path SettingsPath() {
  const std::filesystem::path module = platform::modulePathOf(reinterpret_cast<const void*>(&SettingsPath));
  if (module.empty()) return {};
  return module.parent_path() / "pixkern.ini";
}

int ReadPixFiltInt(std::string_view key, int defaultValue) {
  const std::filesystem::path file = SettingsPath();
  if (file.empty()) return defaultValue;
  return platform::ini::getIntBounded(file, "PixFilt", key, defaultValue, kSettingsBytes);
}

bool IsModernTransformEnabled() { return ReadPixFiltInt("UseModernTransform", 0) != 0; }

unsigned ClampThreadCount(int value) {
  const unsigned v = static_cast<unsigned>(value);  // negative values count as large
  if (v >= 8) return 8;
  return v < 1 ? 1 : v;
}

// Bounded as MaxThreadCount is: every worker holds a plan of its own.
int GetModernThreadCount(int defaultValue) {
  return static_cast<int>(ClampThreadCount(ReadPixFiltInt("ModernThreadCount", defaultValue)));
}
int GetModernTileWidth(int defaultValue) { return ReadPixFiltInt("ModernTileWidth", defaultValue); }
int GetModernTileHeight(int defaultValue) { return ReadPixFiltInt("ModernTileHeight", defaultValue); }

bool DecoderCores(unsigned requested, const platform::cpu::Topology& topology, unsigned& defaultCount,
                  unsigned* previous) {
  if (requested == 0) return false;
  const unsigned cores = std::max(topology.physicalCores, 1u);
  const unsigned logical = std::max(topology.logicalProcessors, 1u);
  unsigned use = requested;
  if (requested == static_cast<unsigned>(-1)) {
    use = cores;
  } else if (requested == static_cast<unsigned>(-2)) {
    if (cores < 2) return false;
    use = cores - 1;
  } else if (requested == static_cast<unsigned>(-3)) {
    if (cores < 3) return false;
    use = cores - 2;
  } else if (requested > cores) {
    return false;
  }
  if (previous) *previous = defaultCount * cores / logical;
  defaultCount = std::min(8u, logical * use / cores);
  return true;
}

void AddReleaseHook(std::function<void()> hook) {
  std::lock_guard lock(g_hookLock);
  ReleaseHooks().push_back(std::move(hook));
}

void SetFloatInitializer(std::function<void()> initializer) {
  std::lock_guard lock(g_hookLock);
  FloatInitializer() = std::move(initializer);
}

}  // namespace pixkern

using namespace pixkern;

bool fltInitialize() {
  g_useCount.fetch_add(1);
  return true;
}

void fltUninitialize() {
  if (g_useCount.fetch_sub(1) != 1) return;
  std::vector<std::function<void()>> hooks;
  {
    std::lock_guard lock(g_hookLock);
    hooks = ReleaseHooks();
  }
  for (auto& hook : hooks) hook();
}

bool fltInitializeFloat() {
  std::function<void()> initializer;
  {
    std::lock_guard lock(g_hookLock);
    initializer = FloatInitializer();
  }
  if (initializer) initializer();
  return true;
}

bool fltUninitializeFloat() { return true; }

tensa::ESIMDUnit fltInitProcessor(tensa::ESIMDUnit requested) {
  if (requested == tensa::SIMD_SSE42 && UnitAllowed(tensa::SIMD_SSE42)) {
    InstallImpl(ImplKind::Sse42OnSse2);
    return tensa::SIMD_SSE42;
  }
  if ((requested == tensa::SIMD_SSE42 || requested == tensa::SIMD_SSE2) && UnitAllowed(tensa::SIMD_SSE2)) {
    InstallImpl(ImplKind::Sse2);
    return tensa::SIMD_SSE2;
  }
  InstallImpl(ImplKind::Cpp);
  return tensa::SIMD_NONE;
}

unsigned fltGetThreadCount() {
  static const int configured = ReadPixFiltInt("MaxThreadCount", static_cast<int>(g_defaultThreads.load()));
  return ClampThreadCount(configured);
}

extern "C" bool SetNumberOfDecoderCores(unsigned requestedCores, unsigned* previous) {
  unsigned count = g_defaultThreads.load();
  if (!DecoderCores(requestedCores, platform::cpu::topology(), count, previous)) return false;
  g_defaultThreads.store(count);
  return true;
}
