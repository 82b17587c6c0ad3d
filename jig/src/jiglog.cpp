#include "jiglog.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <string>

#include "logkit/logkit.h"
#include "platform/ini.h"
#include "platform/module.h"
#include "platform/text.h"

int g_nOutputLog = 0;

namespace {

constexpr std::size_t kTextSize = 2048;

// The ANSI code page is UTF-8 here; bytes that are no UTF-8 become U+FFFD
// rather than losing the message.
std::wstring widen(const char* text) {
  auto wide = platform::utf8ToWide(text);
  if (!wide) wide = platform::utf8ToWide(platform::sanitizeUtf8(text));
  std::wstring result = wide.value_or(std::wstring());
  if (result.size() >= kTextSize) result.resize(kTextSize - 1);
  return result;
}

std::string vformat(const char* format, va_list args) {
  char text[kTextSize] = {};
  std::vsnprintf(text, sizeof text, format, args);
  return text;
}

}  // namespace

void ReadLogSetting() {
  const auto module = platform::modulePathOf(reinterpret_cast<const void*>(&ReadLogSetting));
  if (module.empty()) return;
  g_nOutputLog = platform::ini::getInt(module.parent_path() / "Rigkit.ini", "Log", "OutputLog", 0);
}

void JigLogWrite(const char* message) {
  if (g_nOutputLog != 1 || message == nullptr) return;
  OutputDebugLog(widen(message).c_str());
}

void JigLogPrintf(const char* format, ...) {
  if (g_nOutputLog != 1) return;
  va_list args;
  va_start(args, format);
  const std::string text = vformat(format, args);
  va_end(args);
  OutputDebugLog(widen(text.c_str()).c_str());
}

void JigLogTrace(const char* format, const wchar_t* category, const wchar_t* function, int32_t line, ...) {
  if (g_nOutputLog != 1) return;
  va_list args;
  va_start(args, line);
  const std::string text = vformat(format, args);
  va_end(args);
  LogTraceStdF(widen(text.c_str()).c_str(), category, function, static_cast<std::uint32_t>(line));
}

void JigLogFormat(const char* format, wchar_t* out, ...) {
  if (g_nOutputLog != 1 || out == nullptr) return;
  va_list args;
  va_start(args, out);
  const std::string text = vformat(format, args);
  va_end(args);
  const std::wstring wide = widen(text.c_str());
  std::wmemcpy(out, wide.c_str(), wide.size() + 1);
}
