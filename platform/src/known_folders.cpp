#include "platform/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace platform {
namespace {

std::optional<std::filesystem::path> homeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
  // No HOME (a service account): ask the password database.
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) {
    return std::filesystem::path(pw->pw_dir);
  }
  return std::nullopt;
}

// XDG folders must be absolute; a relative value is ignored as the basedir rules say.
std::optional<std::filesystem::path> xdgFolder(const char* variable, const char* fallbackBelowHome) {
  if (const char* v = std::getenv(variable); v && *v) {
    std::filesystem::path p(v);
    if (p.is_absolute()) return p;
  }
  auto home = homeFolder();
  if (!home) return std::nullopt;
  return *home / fallbackBelowHome;
}

}  // namespace

std::optional<std::filesystem::path> roamingSettingsFolder() { return xdgFolder("XDG_CONFIG_HOME", ".config"); }

std::optional<std::filesystem::path> userDataFolder() { return xdgFolder("XDG_DATA_HOME", ".local/share"); }

}  // namespace platform
