#include "entry/sdkframe.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <type_traits>

#include "logkit/logkit.h"
#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/module.h"

const void* g_hModule = nullptr;
int32_t g_OutputLog = 0;
int64_t g_PerformanceFrequency = 1;

namespace sdkframe {
namespace {

// Both stay usable through the process's static teardown (nothing to destroy),
// since a camera left open at exit still reads the path from its live thread;
// and neither owns heap memory, which an unloaded library would leave behind.
std::mutex& settingsMutex() {
  static std::mutex m;
  static_assert(std::is_trivially_destructible_v<std::mutex>);
  return m;
}

// The settings file's path; empty when none was given or it is too long to keep.
std::array<char, 4096>& settingsPath() {
  static std::array<char, 4096> p{};
  return p;
}

// UTF-8 into a fixed wide buffer without allocating; every invalid sequence
// becomes U+FFFD so a cut multi-byte character at the end stays harmless.
void toWide(const char* text, wchar_t* out, int outChars) {
  std::memset(out, 0, sizeof(wchar_t) * static_cast<std::size_t>(outChars));
  if (text == nullptr) return;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  int n = 0;
  while (*s != 0 && n < outChars - 1) {
    char32_t cp;
    int len;
    if (s[0] < 0x80) {
      cp = s[0];
      len = 1;
    } else if ((s[0] & 0xE0) == 0xC0) {
      cp = s[0] & 0x1F;
      len = 2;
    } else if ((s[0] & 0xF0) == 0xE0) {
      cp = s[0] & 0x0F;
      len = 3;
    } else if ((s[0] & 0xF8) == 0xF0) {
      cp = s[0] & 0x07;
      len = 4;
    } else {
      out[n++] = 0xFFFD;
      ++s;
      continue;
    }
    int i = 1;
    for (; i < len && (s[i] & 0xC0) == 0x80; ++i) cp = (cp << 6) | (s[i] & 0x3F);
    const bool valid = i == len && !(len == 2 && cp < 0x80) && !(len == 3 && cp < 0x800) &&
                       !(len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) && !(cp >= 0xD800 && cp <= 0xDFFF);
    out[n++] = valid ? static_cast<wchar_t>(cp) : static_cast<wchar_t>(0xFFFD);
    s += i;
  }
}

// Start-up: what DllMain does at process attach.
__attribute__((constructor)) void attachLibrary() {
  const int64_t frequency = platform::performanceFrequency();
  g_PerformanceFrequency = frequency > 0 ? frequency : 1;
  g_hModule = reinterpret_cast<const void*>(&attachLibrary);
  const auto module = platform::modulePathOf(g_hModule);
  if (!module.empty()) loadSettings(module.parent_path() / "Sencor.ini");
}

}  // namespace

std::filesystem::path settingsFile() {
  std::lock_guard lock(settingsMutex());
  return std::filesystem::path(settingsPath().data());
}

void loadSettings(const std::filesystem::path& file) {
  {
    const std::string text = file.string();
    std::lock_guard lock(settingsMutex());
    auto& kept = settingsPath();
    kept.fill('\0');
    if (text.size() < kept.size()) std::memcpy(kept.data(), text.data(), text.size());
  }
  g_OutputLog = platform::ini::getInt(file, "Log", "OutputLog", 0);
}

}  // namespace sdkframe

void FormatWideA(const char* format, va_list args, wchar_t* out) {
  char narrow[sdkframe::kTextChars] = {};
  if (format != nullptr) std::vsnprintf(narrow, sizeof narrow, format, args);
  sdkframe::toWide(narrow, out, sdkframe::kTextChars);
}

void OutputDebugLogA(const char* text) {
  if (g_OutputLog == 0) return;
  wchar_t wide[sdkframe::kTextChars];
  sdkframe::toWide(text, wide, sdkframe::kTextChars);
  OutputDebugLog(wide);
}

void OutputDebugLogFormatA(const char* format, ...) {
  if (g_OutputLog == 0) return;
  wchar_t wide[sdkframe::kTextChars];
  va_list args;
  va_start(args, format);
  FormatWideA(format, args, wide);
  va_end(args);
  OutputDebugLog(wide);
}

void LogTraceStdFormatA(const char* format, const wchar_t* category, const wchar_t* source, uint32_t line, ...) {
  if (g_OutputLog == 0) return;
  wchar_t wide[sdkframe::kTextChars];
  va_list args;
  va_start(args, line);
  FormatWideA(format, args, wide);
  va_end(args);
  LogTraceStdF(wide, category, source, line);
}

void LogTraceStdA(const char* text, const wchar_t* category, const wchar_t* source, uint32_t line) {
  if (g_OutputLog == 0) return;
  wchar_t wide[sdkframe::kTextChars];
  sdkframe::toWide(text, wide, sdkframe::kTextChars);
  LogTraceStdF(wide, category, source, line);
}

void LogCommA(int32_t id, const char* text, int64_t a, int32_t b, int32_t c, int64_t d) {
  if (g_OutputLog == 0) return;
  wchar_t wide[sdkframe::kTextChars];
  sdkframe::toWide(text, wide, sdkframe::kTextChars);
  _log_comm(id, wide, a, b, c, d);
}

void LogErrorA(int32_t id, const char* text, int64_t a, int32_t b, int64_t c) {
  if (g_OutputLog == 0) return;
  wchar_t wide[sdkframe::kTextChars];
  sdkframe::toWide(text, wide, sdkframe::kTextChars);
  _log_error(id, wide, a, b, c);
}

void LogUiA(int32_t id, const char* text, int64_t a, int32_t b, int32_t c, int32_t d, int64_t e) {
  if (g_OutputLog == 0) return;
  wchar_t wide[sdkframe::kTextChars];
  sdkframe::toWide(text, wide, sdkframe::kTextChars);
  _log_ui(id, wide, a, b, c, d, e);
}

void LogInfoA(int32_t id, const char* text, int64_t a, int32_t b) {
  if (g_OutputLog == 0) return;
  wchar_t wide[sdkframe::kTextChars];
  sdkframe::toWide(text, wide, sdkframe::kTextChars);
  _log_loginfo(id, wide, a, b);
}

double GetPerformanceTimeMs() {
  const int64_t count = platform::performanceCounter();
  if (count < 0) {
    OutputDebugLogA("QueryPerformanceCounter() Error!");
    return 0.0;
  }
  return static_cast<double>(count) / static_cast<double>(g_PerformanceFrequency) * 1000.0;
}

int IsSimulatorEnabled(const char* section) {
  if (section == nullptr) return 0;
  return platform::ini::getInt(sdkframe::settingsFile(), section, "Simulator", 0) != 0 ? 1 : 0;
}

CProfilerA::CProfilerA(const char* sourcePath, int32_t sourceLine) : sourcePath_(sourcePath), sourceLine_(sourceLine) {
  CycleStart(64);
  startCount_ = platform::performanceCounter();
}

CProfilerA::~CProfilerA() {
  endCount_ = platform::performanceCounter();
  if (g_OutputLog != 1) return;
  CycleEnd(64);
  const long long count = GetCallCount(64);
  const double ms = CycleToTimeSpan(endCount_ - startCount_);
  OutputDebugLogFormatA(",%s(%ld),[Debug],Profile Time=%lf[ms] Count=%lld\n", sourcePath_ ? sourcePath_ : "",
                        static_cast<long>(sourceLine_), ms, count);
}
