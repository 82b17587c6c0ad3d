#pragma once
// A system folder of the test's own whose Drivers hold the simulated QZ2USB
// driver module, its version record and a QZ2USB3X64.ini naming the cameras.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/installed_drivers.h"
#include "platform/module.h"
#include "qz2usb/qz2usb_control.h"

namespace qz2usbtest {

namespace fs = std::filesystem;

struct Qz2usbFolder {
  // The ini's text ("[Camera0]\n..."); empty for no file.
  void Install(const std::string& ini) {
    platform::unloadInstalledDrivers();
    root_ = fs::temp_directory_path() / ("qz2usb-" + std::to_string(::getpid()) + "-" + std::to_string(++serial_));
    drivers_ = root_ / "Drivers";
    fs::create_directories(drivers_);
    const fs::path built = platform::programFolder() / "system" / "Drivers";
    for (const char* name : {"QZ2USB3X64.sys", "QZ2USB3X64.sys.version"})
      fs::copy_file(built / name, drivers_ / name, fs::copy_options::overwrite_existing);
    if (!ini.empty()) std::ofstream(drivers_ / "QZ2USB3X64.ini") << ini;
    setenv("QZ_SYSTEM_DIR", root_.c_str(), 1);
    qz2usb_log_clear();
  }
  void Remove() {
    platform::unloadInstalledDrivers();
    unsetenv("QZ_SYSTEM_DIR");
    if (!root_.empty()) fs::remove_all(root_);
    qz2usb_log_clear();
  }

  fs::path root_, drivers_;
  static inline int serial_ = 0;
};

class Qz2usbSystem : public testing::Test, protected Qz2usbFolder {
 protected:
  void TearDown() override { Remove(); }
};

}  // namespace qz2usbtest
