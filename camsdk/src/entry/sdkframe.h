#pragma once
// The frame every class of Sencor64 shares: the library's settings file and
// logging switch, the performance-counter frequency, the narrow-text logging
// functions over Logkit64 and the trace conventions built on them, the scope
// timer CProfilerA and SafeReleaseRefComm.

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <filesystem>

#include "camsdk/camtypes.h"

// Address inside this library; its module is "the library" (settings beside it).
extern const void* g_hModule;
// [Log] OutputLog of Sencor.ini; exactly 1 switches every trace line on.
extern int32_t g_OutputLog;
// Ticks per second of the performance counter (1 when unknown).
extern int64_t g_PerformanceFrequency;

// One-time coverage lines are a build choice; they never change at run time.
inline constexpr bool kCoverageSwitch = true;

namespace sdkframe {

inline constexpr int kTextChars = 2048;

// "Sencor.ini" beside the library.
std::filesystem::path settingsFile();

// Reads the logging switch from a settings file and makes it the library's
// settings file. Done once when the library is loaded; tests call it to load
// a settings file of their own.
void loadSettings(const std::filesystem::path& file);

}  // namespace sdkframe

// Logging functions; none writes anything while g_OutputLog is 0.
void OutputDebugLogA(const char* text);
void OutputDebugLogFormatA(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogTraceStdFormatA(const char* format, const wchar_t* category, const wchar_t* source, uint32_t line, ...)
    __attribute__((format(printf, 1, 5)));
void LogTraceStdA(const char* text, const wchar_t* category, const wchar_t* source, uint32_t line);
// Formats into 2048 narrow bytes (longer texts are cut to 2047), then converts
// into the caller's buffer of kTextChars wide characters.
void FormatWideA(const char* format, va_list args, wchar_t* out);
void LogCommA(int32_t id, const char* text, int64_t a, int32_t b, int32_t c, int64_t d);
void LogErrorA(int32_t id, const char* text, int64_t a, int32_t b, int64_t c);
void LogUiA(int32_t id, const char* text, int64_t a, int32_t b, int32_t c, int32_t d, int64_t e);
void LogInfoA(int32_t id, const char* text, int64_t a, int32_t b);

// Milliseconds of the performance counter since its origin; a counter that
// cannot be read logs "QueryPerformanceCounter() Error!" and counts as 0.
double GetPerformanceTimeMs();

// Simulator key of a model section of the settings file ([QZ650] Simulator).
int IsSimulatorEnabled(const char* section);

// Scope timer: a routine that profiles itself opens one at its start when
// g_OutputLog is 1; closing writes the profile line.
class CProfilerA {
 public:
  CProfilerA(const char* sourcePath, int32_t sourceLine);
  virtual ~CProfilerA();
  CProfilerA(const CProfilerA&) = delete;
  CProfilerA& operator=(const CProfilerA&) = delete;

 private:
  const char* sourcePath_;
  int32_t sourceLine_;
  int64_t startCount_ = 0;
  int64_t endCount_ = 0;
};

// Releases an image-module interface (its second operation, Release) when
// the pointer is set; the pointer itself is left as it was.
template <class Interface>
void SafeReleaseRefComm(Interface** ppInterface) {
  if (ppInterface != nullptr && *ppInterface != nullptr) (*ppInterface)->Release();
}

#define SENCOR_WIDEN2(x) L##x
#define SENCOR_WIDEN(x) SENCOR_WIDEN2(x)

// One-time coverage line of this site: "ONE TIME true" with [Cover], the first
// time the site is passed while tracing is on.
#define SENCOR_COVER()                                                                                       \
  do {                                                                                                       \
    static std::atomic<bool> sencorCovered_{false};                                                          \
    if (g_OutputLog == 1 && kCoverageSwitch && !sencorCovered_.load(std::memory_order_relaxed) &&           \
        !sencorCovered_.exchange(true, std::memory_order_relaxed))                                           \
      LogTraceStdFormatA("ONE TIME %s", L"[Cover]", SENCOR_WIDEN(__FILE__), __LINE__, "true");               \
  } while (0)

// Entry trace of an exported function: the format (and values) with [Comm]
// and the function's name (wide) as the source.
#define SENCOR_TRACE(source, format, ...)                                                          \
  do {                                                                                             \
    if (g_OutputLog == 1) LogTraceStdFormatA(format, L"[Comm]", source, __LINE__ __VA_OPT__(, ) __VA_ARGS__); \
  } while (0)

// Member trace of a class: "Class::Method Start." / "... End." with [AppInfo].
#define SENCOR_MEMBER_TRACE(source, format, ...)                                                      \
  do {                                                                                                \
    if (g_OutputLog == 1) LogTraceStdFormatA(format, L"[AppInfo]", source, __LINE__ __VA_OPT__(, ) __VA_ARGS__); \
  } while (0)
