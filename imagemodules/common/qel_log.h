#pragma once
// Logging conventions of the image processor modules: one-time coverage lines,
// the run's list of error lines, and the trace calls into the logging library.

#include <atomic>
#include <string>
#include <vector>

#include "logkit/logkit.h"

namespace qel {

// The lines an algorithm collects while it runs; the command prints them when
// the run fails.
using LogList = std::vector<std::wstring>;

inline constexpr int kLogError = 4000;
inline constexpr int kLogWarn = 4001;
inline constexpr int kLogInfo = 4002;

// "<level> yyyy/mm/dd hh:mm:ss <message>" appended when the holder has a list.
// The format is read as the Windows wide printf reads it (%s takes wide text).
void AppendLogLine(LogList* list, int level, const wchar_t* format, ...);

// The same wide printf reading into a string (used for the run's lines).
std::wstring formatLine(const std::wstring& format, va_list args);

}  // namespace qel

// Writes the statement's coverage line the first time it runs in the process.
#define QEL_COVER(sourceFile)                                                      \
  do {                                                                             \
    static std::atomic<bool> qelCovered{false};                                   \
    if (!qelCovered.exchange(true, std::memory_order_relaxed))                    \
      ::LogTraceStdV(L"ONE TIME %s", L"[Cover]", sourceFile, __LINE__, L"true");  \
  } while (0)
