// The simulated cameras' own frame threads, through the driver's control surface.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "qz2usb/qz2usb_control.h"

namespace {

int ThreadsNamed(const char* name) {
  int count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    count += comm == name;
  }
  return count;
}

TEST(Qz2usbCameras, EachPluggedCameraMakesItsFramesOnAThreadOfItsOwn) {
  const auto ini = std::filesystem::temp_directory_path() / ("qz2usb_test_" + std::to_string(::getpid()) + ".ini");
  std::ofstream(ini) << "[Camera0]\nModel=QZ420-CU\n[Camera1]\nModel=QZ450-CU\n";
  const int before = ThreadsNamed("qz2usb-sim");
  ASSERT_EQ(qz2usb_plug_from_ini(ini.c_str()), 2);
  EXPECT_EQ(qz2usb_camera_count(), 2);
  EXPECT_EQ(ThreadsNamed("qz2usb-sim"), before + 2);
  qz2usb_unplug_all();
  EXPECT_EQ(qz2usb_camera_count(), 0);
  EXPECT_EQ(ThreadsNamed("qz2usb-sim"), before);
  std::filesystem::remove(ini);
}

}  // namespace
