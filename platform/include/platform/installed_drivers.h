#pragma once
// Installed drivers: the in-process stand-in for the drivers a system has
// installed. The modules "*.sys" in "Drivers" of the system folder load once
// per process, in name order, the first time a device name is opened that no
// device holds and at the first device-interface enumeration. Each module's
// C export `int32_t DriverEntry(void* driver, const char* registryPath)` runs
// once and registers the module's devices; a module without it, or whose entry
// fails (a negative status), is unloaded again.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/export.h"

namespace platform {

// What DriverEntry receives as its driver object.
struct DriverObject {
  std::string name;          // the module's name without ".sys"
  std::string registryPath;  // "\Registry\Machine\System\CurrentControlSet\Services\<name>"
  // Set by the driver when it can be unloaded; runs before its module goes.
  void (*unload)(DriverObject* driver) = nullptr;
  void* context = nullptr;  // the driver's own
};

using DriverEntryFunction = std::int32_t (*)(void* driver, const char* registryPath);

// The folder QZ_SYSTEM_DIR names, else "system" in the output folder.
QZ_PLATFORM_API std::filesystem::path systemFolder();

// Loads and starts the installed drivers unless that happened already.
QZ_PLATFORM_API void loadInstalledDrivers();

// The names of the drivers running now, in load order.
QZ_PLATFORM_API std::vector<std::string> installedDrivers();

// Unloads every driver, last loaded first, calling its unload routine; the
// next open of an unknown name loads them again.
QZ_PLATFORM_API void unloadInstalledDrivers();

}  // namespace platform
