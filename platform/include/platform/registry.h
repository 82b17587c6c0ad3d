#pragma once
// A view of the Windows registry kept in one INI file: each key is a section
// named by its full path ("HKEY_LOCAL_MACHINE\SYSTEM\..."), each value a line.
// Key paths and value names compare case-insensitively, as in the registry.
// The file is process-wide: QZ_REGISTRY_FILE names it, else "registry.ini"
// beside the program; tests point it elsewhere with setFile.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"

namespace platform::registry {

QZ_PLATFORM_API std::filesystem::path file();
// An empty path returns to the default.
QZ_PLATFORM_API void setFile(const std::filesystem::path& path);

// The value, or none when the key or value is missing (RegGetValue failing).
QZ_PLATFORM_API std::optional<std::string> getValue(std::string_view keyPath, std::string_view name);
// Sets a value (creating the key); none deletes it.
QZ_PLATFORM_API bool setValue(std::string_view keyPath, std::string_view name, std::optional<std::string_view> value);
// The keys directly below a key path, in file order.
QZ_PLATFORM_API std::vector<std::string> subKeys(std::string_view keyPath);

// The Windows directory: "SystemRoot" of HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion,
// else the folder of the registry file.
QZ_PLATFORM_API std::filesystem::path windowsFolder();

// A device present in the system, as the device-setup listing reports it.
struct Device {
  std::string firstHardwareId;
  std::string service;
};

// Every present device: the keys below HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Enum, each with
// "HardwareID" (ids separated by ';', the first counts) and "Service".
QZ_PLATFORM_API std::vector<Device> presentDevices();

}  // namespace platform::registry
