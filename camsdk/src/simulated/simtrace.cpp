#include "simulated/simtrace.h"

#include <cstdarg>
#include <cstdio>

namespace simtrace {

void write(const char* source, uint32_t line, const char* format, ...) {
  char text[sdkframe::kTextChars];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  wchar_t wideSource[128] = {};
  for (int i = 0; i < 127 && source[i] != '\0'; ++i) wideSource[i] = static_cast<unsigned char>(source[i]);
  LogTraceStdFormatA("%s", L"[AppInfo]", wideSource, line, text);
}

}  // namespace simtrace
