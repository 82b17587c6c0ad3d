#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/device_io.h"
#include "platform/installed_drivers.h"
#include "platform/module.h"

namespace fs = std::filesystem;
using platform::DeviceHandle;

namespace {

// A system folder of the test's own whose Drivers hold the test modules.
struct InstalledDrivers : ::testing::Test {
  void SetUp() override {
    platform::unloadInstalledDrivers();
    root = fs::temp_directory_path() / ("qz-system-" + std::to_string(::getpid()));
    fs::create_directories(root / "Drivers");
    const fs::path built = platform::programFolder() / "platform_testdrivers";
    for (const char* name : {"a_counter.sys", "b_counter.sys", "c_failing.sys", "d_noentry.sys"})
      fs::copy_file(built / name, root / "Drivers" / name, fs::copy_options::overwrite_existing);
    std::ofstream(root / "Drivers" / "notes.txt") << "not a driver\n";
    std::ofstream(root / "Drivers" / "broken.sys") << "not a module either\n";
    setenv("QZ_SYSTEM_DIR", root.c_str(), 1);
  }
  void TearDown() override {
    platform::unloadInstalledDrivers();
    unsetenv("QZ_SYSTEM_DIR");
    fs::remove_all(root);
  }
  // How often the entry of the module serving the device ran, and its registry path.
  static std::pair<int, std::string> ask(DeviceHandle& h) {
    char out[256] = {};
    std::size_t n = 0;
    EXPECT_EQ(h.ioControl(1, nullptr, 0, out, sizeof out, &n), platform::IoStatus::Success);
    int entries = 0;
    std::memcpy(&entries, out, 4);
    return {entries, std::string(out + 4, n - 4)};
  }
  fs::path root;
};

TEST_F(InstalledDrivers, FirstOpenOfUnknownNameRunsEachEntryOnce) {
  EXPECT_EQ(platform::systemFolder(), root);
  EXPECT_TRUE(platform::installedDrivers().empty());
  auto a = DeviceHandle::open("InstalledA");
  ASSERT_TRUE(a);
  // Loaded in name order; the failing module and the one without entry went again.
  EXPECT_EQ(platform::installedDrivers(), (std::vector<std::string>{"a_counter", "b_counter"}));
  EXPECT_EQ(ask(*a), std::pair(1, std::string("\\Registry\\Machine\\System\\CurrentControlSet\\Services\\a_counter")));
  std::uint32_t error = 0;
  EXPECT_FALSE(DeviceHandle::open("InstalledC", platform::kGenericRead, 0, &error));
  EXPECT_EQ(error, platform::kErrorFileNotFound);
  EXPECT_FALSE(DeviceHandle::open("NoDriverHasThis", platform::kGenericRead, 0, &error));
  EXPECT_EQ(error, platform::kErrorFileNotFound);
  auto b = DeviceHandle::open("InstalledB");
  ASSERT_TRUE(b);
  EXPECT_EQ(ask(*b).first, 1);  // later opens load nothing again
  EXPECT_EQ(ask(*a).first, 1);
  a.reset();
  b.reset();

  platform::unloadInstalledDrivers();
  EXPECT_TRUE(platform::installedDrivers().empty());
  // The next open of an unknown name loads them afresh.
  auto again = DeviceHandle::open("InstalledA");
  ASSERT_TRUE(again);
  EXPECT_EQ(ask(*again).first, 1);
}

TEST_F(InstalledDrivers, EnumerationLoadsThemToo) {
  EXPECT_TRUE(platform::deviceInterfaces("{00000000-0000-0000-0000-000000000000}").empty());
  EXPECT_EQ(platform::installedDrivers().size(), 2u);
}

TEST(InstalledDriversFolder, OutputSystemFolderWithoutVariable) {
  platform::unloadInstalledDrivers();
  unsetenv("QZ_SYSTEM_DIR");
  EXPECT_EQ(platform::systemFolder(), platform::programFolder() / "system");
  std::uint32_t error = 0;
  EXPECT_FALSE(DeviceHandle::open("InstalledA", platform::kGenericRead, 0, &error));
  EXPECT_EQ(error, platform::kErrorFileNotFound);  // no module registers that name
  // The modules installed in the output's system folder are the ones running.
  std::vector<std::string> installed;
  const auto drivers = platform::programFolder() / "system" / "Drivers";
  if (std::filesystem::is_directory(drivers)) {
    for (const auto& entry : std::filesystem::directory_iterator(drivers))
      if (entry.path().extension() == ".sys") installed.push_back(entry.path().stem().string());
  }
  std::sort(installed.begin(), installed.end());
  EXPECT_EQ(platform::installedDrivers(), installed);
  platform::unloadInstalledDrivers();
}

}  // namespace
