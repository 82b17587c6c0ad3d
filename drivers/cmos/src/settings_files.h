#pragma once
// The plug-in's settings files: its own "cmosdrv.ini" beside the module
// (section "GENERAL") and "qynwv.ini" in the configuration directory the
// camera layer gives the factories (one section per model name).

#include <filesystem>
#include <optional>
#include <string>

namespace cmos {

// The plug-in's own settings file; none when the module path cannot be told.
std::optional<std::filesystem::path> GetModuleSettingsPath();
// Tests point the plug-in's own settings file elsewhere; an empty path returns to the default.
void SetModuleSettingsPathForTests(const std::filesystem::path& path);

int ModuleSetting(const char* key, int defaultValue);
bool IsLedDisabled();

// The configuration directory with "qynwv.ini" appended directly.
std::filesystem::path ConfigurationSettingsPath();

}  // namespace cmos
