// The back-end choice and both back ends, as the driver starts them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "u3vsim.h"
#include "u3vusb/backend.h"

namespace {

namespace fs = std::filesystem;

fs::path folderWith(const std::string& name, const std::string& ini) {
  const fs::path folder = fs::temp_directory_path() / ("u3vusb_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  if (!ini.empty()) std::ofstream(folder / "tavren_u3vcore.ini") << ini;
  return folder;
}

TEST(U3vUsbBackend, ChoiceFollowsTheIniFile) {
  const auto none = u3vusb::readChoice(folderWith("none", ""));
  EXPECT_EQ(none.backend, "sim");
  EXPECT_TRUE(none.cameras.empty());
  const auto usb = u3vusb::readChoice(folderWith("usb", "[USB]\nBackend=LibUSB\n"));
  EXPECT_EQ(usb.backend, "libusb");
  const auto sim = u3vusb::readChoice(
      folderWith("sim", "[USB]\nBackend=sim\n[Simulator]\nCameras=2\nCamera2=width=64;height=16\n"));
  EXPECT_EQ(sim.backend, "sim");
  EXPECT_EQ(sim.cameras, (std::vector<std::string>{"", "width=64;height=16"}));
}

TEST(U3vUsbBackend, SimulatorPlugsTheCamerasItNamesAndUnplugsThemAtStop) {
  const int before = u3vsim_plug("");
  ASSERT_GT(before, 0);
  u3vsim_unplug(before, 0);
  {
    auto backend = u3vusb::start(u3vusb::readChoice(
        folderWith("plug", "[USB]\nBackend=sim\n[Simulator]\nCameras=2\nCamera2=width=64;height=16\n")));
    ASSERT_TRUE(backend);
    EXPECT_EQ(backend->name(), "sim");
    EXPECT_EQ(backend->cameras(), 2u);
    const int second = before + 2;
    ASSERT_EQ(u3vsim_host_open(second), 0);
    std::uint8_t command[24] = {0x55, 0x33, 0x56, 0x43, 0x00, 0x40, 0x00, 0x08, 12, 0, 1, 0,
                                0x00, 0x00, 0x20, 0,   0,    0,    0,    0,    0,  0, 4, 0};  // READMEM Width
    ASSERT_EQ(u3vsim_host_transfer(second, 0x01, command, sizeof command, 1000), 24);
    std::uint8_t ack[64] = {};
    ASSERT_EQ(u3vsim_host_transfer(second, 0x81, ack, sizeof ack, 1000), 16);
    std::uint32_t width;
    std::memcpy(&width, ack + 12, 4);
    EXPECT_EQ(width, 64u);
  }
  EXPECT_EQ(u3vsim_host_open(before + 1), -3);  // unplugged at stop
}

TEST(U3vUsbBackend, UnknownBackEndIsRefused) {
  std::string error;
  EXPECT_FALSE(u3vusb::start(u3vusb::Choice{"usbip", {}}, &error));
  EXPECT_EQ(error, "unknown USB back end: usbip");
}

TEST(U3vUsbBackend, LibusbFindsNoCameraWhenNoneIsAttached) {
  std::string error;
  auto backend = u3vusb::start(u3vusb::Choice{"libusb", {}}, &error);
  if (!backend) GTEST_SKIP() << "no USB here: " << error;
  EXPECT_EQ(backend->name(), "libusb");
  EXPECT_EQ(backend->cameras(), 0u);
}

}  // namespace
