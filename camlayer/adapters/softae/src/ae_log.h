#pragma once
// Text output of the soft auto exposure: switched on by [Log] UseLog in the
// settings file beside the plug-in, written to the logger
// "Acquisition.SoftAE" of the monitoring library or, without it, to the
// debugger output.

#include <cstdint>
#include <filesystem>
#include <string>

namespace log4wv {
class Logger;
}

namespace kvi::cam {

// The settings file: the plug-in's path with the extension "ini".
std::filesystem::path SoftAESettingsPath();
// Reads [Log] UseLog (default 0) and sets the log switch; run by each controller's constructor.
void ReadSoftAELogSwitch();
void SetSoftAELogSwitch(bool on);
bool SoftAELogSwitch();

// The logger, or null when the monitoring library is not there or its log
// manager is not set up yet (then the next call asks again).
log4wv::Logger* GetSoftAELogger();

void LogDebugText(const std::wstring& text);
void LogText(int level, const std::wstring& text);

// The line of one controller step and its level; nothing is built while the switch is off.
std::wstring AEResultLine(std::uint32_t flags, double ratio, std::uint64_t projectedNs, std::uint64_t oldWorkNs,
                          std::uint64_t newWorkNs, double oldGain, double newGain, int* level);
void LogAEResult(std::uint32_t flags, double ratio, std::uint64_t projectedNs, std::uint64_t oldWorkNs,
                 std::uint64_t newWorkNs, double oldGain, double newGain);

// Tests: a settings file of their own, and the monitoring probe run again
// (or answered "absent" without looking).
void SetSoftAESettingsPathForTests(const std::filesystem::path& path);
void ResetSoftAELoggerForTests(bool allowMonitoring);

}  // namespace kvi::cam
