#pragma once
// Member traces of the simulated camera family: "Class::Operation ..." texts
// with [AppInfo] and the qualified operation as the source, only while
// tracing is on (nothing is formatted otherwise).

#include <cstdint>

#include "entry/sdkframe.h"

namespace simtrace {

// `source` is "Class::Operation"; the text is printf-formatted.
void write(const char* source, uint32_t line, const char* format, ...) __attribute__((format(printf, 3, 4)));

}  // namespace simtrace

#define SIM_TRACE(source, ...)                                              \
  do {                                                                      \
    if (g_OutputLog == 1) simtrace::write(source, __LINE__, __VA_ARGS__);   \
  } while (0)

// The same from a helper, with the line of the operation that called it.
#define SIM_TRACE_AT(where, source, ...)                                          \
  do {                                                                            \
    if (g_OutputLog == 1) simtrace::write(source, (where).line(), __VA_ARGS__);   \
  } while (0)
