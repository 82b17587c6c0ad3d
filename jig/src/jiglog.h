#pragma once
// The jig's trace log: narrow messages widened and handed to Logkit64 while
// [Log] OutputLog of Rigkit.ini (beside this library) reads 1.

#include <cstdint>

// 1 while the log is on; 0 at load.
extern int g_nOutputLog;

// Reads OutputLog into g_nOutputLog; keeps the flag when the library's own
// path cannot be had.
void ReadLogSetting();

// Each does nothing while g_nOutputLog is not 1.
void JigLogWrite(const char* message);
void JigLogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void JigLogTrace(const char* format, const wchar_t* category, const wchar_t* function, int32_t line, ...);
// Formats into 2048 narrow characters (longer text is cut) and widens into out
// (2048 wide characters).
void JigLogFormat(const char* format, wchar_t* out, ...);
