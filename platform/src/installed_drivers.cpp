#include "platform/installed_drivers.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/module.h"

namespace platform {
namespace {

struct Driver {
  std::unique_ptr<DriverObject> object;
  std::unique_ptr<Module> module;
};

struct Drivers {
  // Recursive: a driver's entry may open a device name, which asks to load again.
  std::recursive_mutex mutex;
  bool loaded = false;
  std::vector<Driver> running;
};

Drivers& drivers() {
  static Drivers* d = new Drivers;  // drivers stay loaded through exit
  return *d;
}

}  // namespace

std::filesystem::path systemFolder() {
  if (const char* dir = std::getenv("QZ_SYSTEM_DIR"); dir && *dir) return dir;
  return modulePathOf(reinterpret_cast<const void*>(&systemFolder)).parent_path() / "system";
}

void loadInstalledDrivers() {
  auto& d = drivers();
  std::lock_guard lock(d.mutex);
  if (d.loaded) return;
  d.loaded = true;
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(systemFolder() / "Drivers", ec)) {
    if (entry.path().extension() == ".sys" && entry.is_regular_file(ec)) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    auto module = Module::load(file);
    if (!module) continue;
    auto entry = reinterpret_cast<DriverEntryFunction>(module->symbol("DriverEntry"));
    if (!entry) continue;
    auto object = std::make_unique<DriverObject>();
    object->name = file.stem().string();
    object->registryPath = "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" + object->name;
    if (entry(object.get(), object->registryPath.c_str()) < 0) continue;
    d.running.push_back(Driver{std::move(object), std::move(module)});
  }
}

std::vector<std::string> installedDrivers() {
  auto& d = drivers();
  std::lock_guard lock(d.mutex);
  std::vector<std::string> names;
  for (const auto& driver : d.running) names.push_back(driver.object->name);
  return names;
}

void unloadInstalledDrivers() {
  auto& d = drivers();
  std::lock_guard lock(d.mutex);
  while (!d.running.empty()) {
    Driver driver = std::move(d.running.back());
    d.running.pop_back();
    if (driver.object->unload) driver.object->unload(driver.object.get());
    driver.module.reset();
  }
  d.loaded = false;
}

}  // namespace platform
