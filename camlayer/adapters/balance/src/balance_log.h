#pragma once
// Lines of the balance adapters to the monitoring library's loggers, written
// only while that library is loaded in the process.

#include <string>

namespace kvi::cam {

// Writes the line at level 5 to the named logger; nothing for an empty line,
// without the monitoring library or while its log manager is not set up.
void LogBalanceLine(const wchar_t* loggerName, const std::wstring& line);

}  // namespace kvi::cam
