#include "wirelink_log.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "logkit/logkit.h"
#include "platform/ini.h"
#include "platform/module.h"
#include "platform/text.h"

namespace wirelink {
namespace {

std::atomic<bool> enabled{false};

// The ANSI code page is UTF-8 here; bytes that are not valid UTF-8 are taken one by one.
std::wstring widen(const char* text) {
  if (auto wide = platform::utf8ToWide(text)) return *wide;
  std::wstring out;
  for (const char* p = text; *p; ++p) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
  return out;
}

void write(const char* source, unsigned line, const char* text) {
  LogTraceStdF(widen(text).c_str(), L"[Info]", widen(source).c_str(), line);
}

// What DllMain does at process attach.
__attribute__((constructor)) void attach() { loadLogSetting(); }

}  // namespace

bool logEnabled() { return enabled.load(std::memory_order_relaxed); }

void loadLogSetting() {
  const auto ini = platform::modulePathOf(reinterpret_cast<const void*>(&loadLogSetting)).parent_path() /
                   "Wirelink.ini";
  enabled = platform::ini::getInt(ini, "Log", "OutputLog", 0) == 1;
}

void trace(const char* source, unsigned line, const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  write(source, line, text);
}

MethodTrace::MethodTrace(const char* method, unsigned line) : method_(method), line_(line) {
  if (logEnabled()) trace(method_, line_, "%s Start", method_);
}

MethodTrace::~MethodTrace() {
  if (logEnabled()) trace(method_, line_, "%s %s", method_, end_);
}

}  // namespace wirelink
