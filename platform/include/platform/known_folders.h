#pragma once
// Per-user folders, in place of the Windows known folders.

#include <filesystem>
#include <optional>

#include "platform/export.h"

namespace platform {

// Roaming application settings: $XDG_CONFIG_HOME, else ~/.config.
// None when neither the variable nor a home folder is known.
QZ_PLATFORM_API std::optional<std::filesystem::path> roamingSettingsFolder();

// Per-user application data: $XDG_DATA_HOME, else ~/.local/share.
QZ_PLATFORM_API std::optional<std::filesystem::path> userDataFolder();

}  // namespace platform
