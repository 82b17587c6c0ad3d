#pragma once
// The PCI camera's trace lines: "[AppInfo]" with the qualified member
// ("CCameraQZ650::GetVersion") as their source, only while OutputLog is on.

#include <cstdarg>
#include <cstdio>
#include <string>

#include "entry/sdkframe.h"

namespace qz650 {

__attribute__((format(printf, 2, 3))) inline void Trace(const char* member, const char* format, ...) {
  if (g_OutputLog != 1) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  const std::string name(member);
  const std::wstring source(name.begin(), name.end());
  LogTraceStdFormatA("%s", L"[AppInfo]", source.c_str(), __LINE__, text);
}

}  // namespace qz650
