#pragma once
// Logkit64: the stand-in for the outside logging library that the camera SDK
// and its support libraries write their trace, channel and coverage lines to.
// Lines go to one plain-text file (LOGKIT_LOG_FILE, else "Logkit64.log" beside
// this library); tests may also capture them in memory.

#include <cstdarg>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#if defined(LOGKIT_BUILD)
#define LOGKIT_API __attribute__((visibility("default")))
#else
#define LOGKIT_API
#endif

extern "C" {

// Free text.
LOGKIT_API void OutputDebugLog(const wchar_t* text);
// A trace line with its category ("[Comm]", "[Cover]", "[AppInfo]") and origin.
LOGKIT_API void LogTraceStdF(const wchar_t* text, const wchar_t* category, const wchar_t* source,
                             std::uint32_t line);

// A trace line composed from a wide printf format, as the Windows wide
// functions read it: %s and %c take wide text (%hs, %S narrow), %I64d is a
// 64-bit integer, and a null %s prints "(null)".
LOGKIT_API void LogTraceV(const wchar_t* format, ...);
// The same with category and origin ("ONE TIME %s", "[Cover]", file, line).
LOGKIT_API void LogTraceStdV(const wchar_t* format, const wchar_t* category, const wchar_t* source,
                             std::int32_t line, ...);

// The four channels; the numbers are the caller's own and are written as given.
LOGKIT_API void _log_comm(std::int32_t id, const wchar_t* text, std::int64_t a, std::int32_t b, std::int32_t c,
                          std::int64_t d);
LOGKIT_API void _log_error(std::int32_t id, const wchar_t* text, std::int64_t a, std::int32_t b, std::int64_t c);
LOGKIT_API void _log_ui(std::int32_t id, const wchar_t* text, std::int64_t a, std::int32_t b, std::int32_t c,
                        std::int32_t d, std::int64_t e);
LOGKIT_API void _log_loginfo(std::int32_t id, const wchar_t* text, std::int64_t a, std::int32_t b);

// Cycle counters 0..kLogkitCounters-1 (others are ignored and read as 0).
LOGKIT_API void CycleStart(std::int32_t counter);
LOGKIT_API void CycleEnd(std::int32_t counter);
LOGKIT_API std::int64_t GetCallCount(std::int32_t counter);
// Milliseconds for a difference of two performance-counter values.
LOGKIT_API double CycleToTimeSpan(std::int64_t ticks);
// Milliseconds spent between CycleStart and CycleEnd of a counter, summed.
LOGKIT_API double GetCycleTimeSpan(std::int32_t counter);
LOGKIT_API void ResetAll();

// Coverage sequence marks: every mark starts pending (1) until written.
LOGKIT_API std::int32_t ReadCoverSequence(std::int32_t sequence);
LOGKIT_API void WriteCoverSequence(std::int32_t sequence, std::int32_t value);

}  // extern "C"

namespace logkit {

inline constexpr int kCounters = 256;

// One line as the library received it.
struct Record {
  std::string channel;  // "debug", "trace", "comm", "error", "ui", "info"
  std::wstring text;
  std::wstring category;  // trace lines only
  std::wstring source;    // trace lines only
  std::uint32_t line = 0;
  std::vector<std::int64_t> numbers;  // channel lines: the numeric arguments in order
};

// The Windows reading of a wide printf format (see LogTraceV).
LOGKIT_API std::wstring formatWide(const wchar_t* format, va_list args);

// Test control surface: keep every received line in memory until stopCapture.
LOGKIT_API void startCapture();
LOGKIT_API void stopCapture();
LOGKIT_API std::vector<Record> captured();

// Where lines are written (an empty path writes no file).
LOGKIT_API void setLogFile(const std::filesystem::path& file);
LOGKIT_API std::filesystem::path logFile();

}  // namespace logkit
