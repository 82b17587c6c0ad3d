#include "platform/registry.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

#include "platform/ini.h"
#include "platform/module.h"

namespace platform::registry {
namespace {

std::mutex g_lock;
std::filesystem::path g_file;

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

constexpr std::string_view kEnum = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum";

}  // namespace

std::filesystem::path file() {
  std::lock_guard lock(g_lock);
  if (!g_file.empty()) return g_file;
  if (const char* env = std::getenv("QZ_REGISTRY_FILE"); env && *env) return env;
  return programFolder() / "registry.ini";
}

void setFile(const std::filesystem::path& path) {
  std::lock_guard lock(g_lock);
  g_file = path;
}

std::optional<std::string> getValue(std::string_view keyPath, std::string_view name) {
  return ini::find(file(), keyPath, name);
}

bool setValue(std::string_view keyPath, std::string_view name, std::optional<std::string_view> value) {
  return ini::writeString(file(), keyPath, name, value);
}

namespace {

std::vector<std::string> subKeysIn(const ini::Document& registry, std::string_view keyPath) {
  const std::string prefix = lower(keyPath) + "\\";
  std::vector<std::string> out;
  for (const auto& section : registry.sections()) {
    if (section.size() <= prefix.size() || lower(section).compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = section.substr(prefix.size());
    if (rest.find('\\') == std::string::npos) out.push_back(rest);
  }
  return out;
}

}  // namespace

std::vector<std::string> subKeys(std::string_view keyPath) { return subKeysIn(ini::Document(file()), keyPath); }

std::filesystem::path windowsFolder() {
  if (auto root = getValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "SystemRoot"))
    return *root;
  return file().parent_path();
}

std::vector<Device> presentDevices() {
  // One reading of the file for the whole listing: it may hold thousands of devices.
  const ini::Document registry(file());
  std::vector<Device> out;
  for (const auto& key : subKeysIn(registry, kEnum)) {
    const std::string path = std::string(kEnum) + "\\" + key;
    const std::string ids = registry.find(path, "HardwareID").value_or("");
    out.push_back({ids.substr(0, ids.find(';')), registry.find(path, "Service").value_or("")});
  }
  return out;
}

}  // namespace platform::registry
