// A simulated camera under a framework driver: the framework's test driver,
// installed in a system folder of the tests' own, takes the camera when it
// loads, and the raw host is then refused.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/device_io.h"
#include "platform/installed_drivers.h"
#include "platform/module.h"
#include "u3vsim.h"

namespace {

TEST(U3vSimDriver, ARawHostIsRefusedWhileTheDriverHoldsTheCamera) {
  platform::unloadInstalledDrivers();
  setenv("QZ_SYSTEM_DIR", (platform::programFolder() / "kmdf_testsystem").c_str(), 1);
  const int camera = u3vsim_plug("link=0");
  ASSERT_GT(camera, 0);
  {
    // The first open of its device name loads the driver, which is offered the camera.
    auto handle = platform::DeviceHandle::open("\\\\.\\TAVREN_u3vcore-01");
    ASSERT_TRUE(handle);
    EXPECT_LT(u3vsim_host_open(camera), 0);
    std::string log(u3vsim_log(camera, nullptr, 0) + 1, '\0');
    log.resize(u3vsim_log(camera, log.data(), log.size()));
    EXPECT_NE(log.find("CTRL 80 06 03"), std::string::npos) << log;  // the driver read a string
  }
  EXPECT_EQ(u3vsim_unplug(camera, 1), 0);
  platform::unloadInstalledDrivers();
  unsetenv("QZ_SYSTEM_DIR");
  EXPECT_TRUE(platform::installedDrivers().empty());
}

}  // namespace
