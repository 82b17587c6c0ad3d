#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <unistd.h>

#include "platform/debug_output.h"
#include "platform/registry.h"
#include "platform/version_info.h"

namespace {

class RegistryView : public ::testing::Test {
 protected:
  void SetUp() override {
    file = std::filesystem::path(::testing::TempDir()) / ("registry_" + std::to_string(::getpid()) + ".ini");
    std::filesystem::remove(file);
    platform::registry::setFile(file);
  }
  void TearDown() override {
    platform::registry::setFile({});
    std::filesystem::remove(file);
  }
  std::filesystem::path file;
};

TEST_F(RegistryView, ValuesByKeyPath) {
  const char* key = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\uc480\\Parameters";
  EXPECT_FALSE(platform::registry::getValue(key, "Usb3FirmwarePath"));
  ASSERT_TRUE(platform::registry::setValue(key, "Usb3FirmwarePath", "C:\\fw"));
  EXPECT_EQ(platform::registry::getValue(key, "usb3firmwarepath").value_or(""), "C:\\fw");  // any case
  EXPECT_EQ(platform::registry::getValue("hkey_local_machine\\system\\currentcontrolset\\services\\UC480\\Parameters",
                                         "Usb3FirmwarePath")
                .value_or(""),
            "C:\\fw");
  ASSERT_TRUE(platform::registry::setValue(key, "Usb3FirmwarePath", std::nullopt));
  EXPECT_FALSE(platform::registry::getValue(key, "Usb3FirmwarePath"));
}

TEST_F(RegistryView, PresentDevicesAndTheWindowsFolder) {
  const std::string enumKey = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\";
  platform::registry::setValue(enumKey + "A", "HardwareID", "USB\\VID_1409&PID_3880;USB\\VID_1409");
  platform::registry::setValue(enumKey + "A", "Service", "uc480usb");
  platform::registry::setValue(enumKey + "A\\Deeper", "HardwareID", "not a device of its own");
  platform::registry::setValue(enumKey + "B", "Service", "none");
  const auto devices = platform::registry::presentDevices();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].firstHardwareId, "USB\\VID_1409&PID_3880");
  EXPECT_EQ(devices[0].service, "uc480usb");
  EXPECT_EQ(devices[1].firstHardwareId, "");
  EXPECT_EQ(platform::registry::windowsFolder(), file.parent_path());
  platform::registry::setValue("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "SystemRoot",
                               "/opt/windows");
  EXPECT_EQ(platform::registry::windowsFolder(), std::filesystem::path("/opt/windows"));
}

// A registry of thousands of devices is listed from one reading of its file.
TEST_F(RegistryView, ThousandsOfPresentDevicesAreListedPromptly) {
  constexpr int kDevices = 4000;
  {
    std::ofstream out(file, std::ios::binary);
    for (int i = 0; i < kDevices; ++i)
      out << "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\Device" << i << "]\nHardwareID=USB\\VID_"
          << i << ";more\nService=svc" << i << "\n";
  }
  const auto start = std::chrono::steady_clock::now();
  const auto devices = platform::registry::presentDevices();
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(devices.size(), static_cast<std::size_t>(kDevices));
  EXPECT_EQ(devices[1234].firstHardwareId, "USB\\VID_1234");
  EXPECT_EQ(devices[3999].service, "svc3999");
  EXPECT_LT(took, std::chrono::seconds(3));  // a hang guard: one reading takes milliseconds
}

TEST(VersionInfo, FileVersionParts) {
  EXPECT_EQ(platform::parseFileVersion("4, 93, 0, 12"), (std::array<std::uint32_t, 4>{4, 93, 0, 12}));
  EXPECT_EQ(platform::parseFileVersion("4.93.0.12"), (std::array<std::uint32_t, 4>{4, 93, 0, 12}));
  EXPECT_FALSE(platform::parseFileVersion("4.93"));
  EXPECT_EQ(platform::packFileVersion("11.1.1.85", 2).value(), (2ull << 32) | 0x0B010155u);
  EXPECT_FALSE(platform::readVersionInfo("/nonexistent/file"));
}

TEST(DebugOutput, GoesToTheSinkWhileOneIsSet) {
  platform::outputDebugString("dropped");
  platform::CollectingTextSink sink;
  platform::TextSink* previous = platform::setDebugOutputSink(&sink);
  platform::outputDebugString("Error 1 (x) in file y line: 2\n");
  platform::setDebugOutputSink(previous);
  platform::outputDebugString("dropped too");
  EXPECT_EQ(sink.texts(), std::vector<std::string>{"Error 1 (x) in file y line: 2\n"});
}

}  // namespace
