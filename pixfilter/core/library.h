#pragma once
// Library-wide state of pixkern: processor flags, the instruction-set cap,
// the implementation in force, settings and the use count's release hooks.

#include <filesystem>
#include <functional>
#include <string_view>

#include "core/impl.h"
#include "platform/processor.h"
#include "tensa/rows.h"

// The floating-point code's instruction sets, filled once at start-up.
struct tCpuFeatures {
  bool hasSSE = false;
  bool hasSSE2 = false;
  bool hasSSE42 = false;
  bool hasAVX = false;
};
extern tCpuFeatures gCpuFeatures;

namespace pixkern {

// One cap for the library and its modules: PIXKERN_SIMD=plain|sse2|sse42|avx|avx2,
// read once; it only lowers what the processor allows.
enum class IsaLevel : int { Plain = 0, Sse2 = 1, Sse42 = 2, Avx = 3, Avx2 = 4 };
// The named level, or Avx2 (no cap) for no or an unknown name.
IsaLevel IsaCapFromText(const char* text);
IsaLevel IsaCap();

// The flags from the probe under a cap: SSE4.2 only on "GenuineIntel", AVX as
// the probe reports it (both register states saved by the system).
tCpuFeatures CpuFeaturesFrom(const platform::cpu::Features& probe, IsaLevel cap);

// Whether TENSA runs the unit and the cap allows it.
bool UnitAllowed(tensa::ESIMDUnit unit);

enum class ImplKind { Cpp, Sse2, Sse42, Sse42OnSse2 };
// The one object of each kind; they hold no data and live as long as the library.
CPixfiltImplBase& ImplOf(ImplKind kind);
// The implementation in force, or null before start-up and after unload.
CPixfiltImplBase* CurrentImpl();
void InstallImpl(ImplKind kind);

// The choice at load: the keys are read only after their probe succeeded.
using KeyReader = std::function<int(std::string_view key, int defaultValue)>;
ImplKind ChooseAtLoad(bool sse2Runs, bool sse42Runs, const KeyReader& readKey);

// pixkern.ini beside the library's own module; empty when its path cannot be had.
std::filesystem::path SettingsPath();
int ReadPixFiltInt(std::string_view key, int defaultValue);
bool IsModernTransformEnabled();
int GetModernThreadCount(int defaultValue);
int GetModernTileWidth(int defaultValue);
int GetModernTileHeight(int defaultValue);

// The thread count rules, apart from the process-wide state.
unsigned ClampThreadCount(int value);
// SetNumberOfDecoderCores on a given topology and default; false when refused.
bool DecoderCores(unsigned requested, const platform::cpu::Topology& topology, unsigned& defaultCount,
                  unsigned* previous);

// Run, in order of registration, when the last user calls fltUninitialize.
void AddReleaseHook(std::function<void()> hook);
// Called once by fltInitializeFloat (set by the floating-point part).
void SetFloatInitializer(std::function<void()> initializer);

}  // namespace pixkern
