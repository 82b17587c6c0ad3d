#include "settings_files.h"

#include <mutex>

#include "cdk/factory.h"
#include "platform/ini.h"
#include "platform/module.h"
#include "platform/text.h"

namespace cmos {
namespace {
std::mutex g_lock;
std::filesystem::path g_testPath;
}  // namespace

std::optional<std::filesystem::path> GetModuleSettingsPath() {
  {
    std::lock_guard lock(g_lock);
    if (!g_testPath.empty()) return g_testPath;
  }
  const auto module = platform::modulePathOf(kvi::cdk::GetModuleInstance());
  if (module.empty()) return std::nullopt;
  // "libcmosdrv.so" here stands for "cmosdrv.dll": the settings are "cmosdrv.ini" beside it.
  return module.parent_path() / "cmosdrv.ini";
}

void SetModuleSettingsPathForTests(const std::filesystem::path& path) {
  std::lock_guard lock(g_lock);
  g_testPath = path;
}

int ModuleSetting(const char* key, int defaultValue) {
  const auto path = GetModuleSettingsPath();
  return path ? platform::ini::getInt(*path, "GENERAL", key, defaultValue) : defaultValue;
}

bool IsLedDisabled() { return ModuleSetting("DisableLED", 0) == 1; }

std::filesystem::path ConfigurationSettingsPath() {
  const auto directory = kvi::cdk::GetConfigDirectory();
  const std::string text = directory ? platform::wideToUtf8(*directory).value_or("") : std::string();
  return text + "qynwv.ini";
}

}  // namespace cmos
