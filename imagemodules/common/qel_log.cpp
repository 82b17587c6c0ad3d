#include "qel_log.h"

#include <cstdarg>
#include <ctime>
#include <cwchar>

namespace qel {

std::wstring formatLine(const std::wstring& format, va_list args) {
  // glibc reads %s of a wide format as narrow text: spell the wide form out.
  std::wstring conversion;
  conversion.reserve(format.size() + 8);
  for (std::size_t i = 0; i < format.size(); ++i) {
    conversion += format[i];
    if (format[i] != L'%') continue;
    std::size_t j = i + 1;
    while (j < format.size() && std::wcschr(L"-+ #0123456789.*", format[j])) ++j;
    if (j < format.size() && format[j] == L'%') {
      conversion.append(format, i + 1, j - i);
      i = j;
      continue;
    }
    conversion.append(format, i + 1, j - i - 1);
    if (j < format.size() && format[j] == L's') conversion += L'l';
    if (j < format.size()) conversion += format[j];
    i = j;
  }
  wchar_t buffer[2048];
  va_list copy;
  va_copy(copy, args);
  const int n = std::vswprintf(buffer, 2048, conversion.c_str(), copy);
  va_end(copy);
  if (n < 0) buffer[2047] = L'\0';  // truncated: keep what fits
  return buffer;
}

void AppendLogLine(LogList* list, int level, const wchar_t* format, ...) {
  if (!list || !format) return;
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  wchar_t date[32], time[32];
  std::swprintf(date, 32, L"%04d/%02d/%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  std::swprintf(time, 32, L"%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  const wchar_t* word = level == kLogError  ? L"ERROR"
                        : level == kLogWarn ? L"WARN "
                        : level == kLogInfo ? L"INFO "
                                            : L"Unknown";
  va_list args;
  va_start(args, format);
  std::wstring message = formatLine(format, args);
  va_end(args);
  std::wstring line = std::wstring(word) + L" " + date + L" " + time + L" " + message;
  if (line.size() > 2047) line.resize(2047);
  list->push_back(std::move(line));
}

}  // namespace qel
