// A camera's device of the driver module opened with the access of a GenTL
// open mode, and requests sent through it, with a simulated camera.

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "internal_support.h"
#include "platform/installed_drivers.h"
#include "u3v/device_list.h"
#include "u3v/driver_file.h"
#include "u3vsim.h"

namespace {

using gentl_test::LastError;

using namespace VRN_GenTL;
using namespace GenTL;


TEST(CameraDriverFile, PathHasAtLeastTwoDigits) {
  EXPECT_EQ(CameraDevicePath(7), "\\\\.\\TAVREN_u3vcore-07");
  EXPECT_EQ(CameraDevicePath(123), "\\\\.\\TAVREN_u3vcore-123");
}

class CameraDriverFileSim : public testing::Test {
 protected:
  void SetUp() override {
    camera = u3vsim_plug("link=0");
    ASSERT_GT(camera, 0);
    VRN_LibUtil::KernelObjectWin control;
    uint32_t os = 0;
    ASSERT_EQ(control.Open(kControlDevicePath, os), 0);
    std::vector<U3vCoreDeviceDescriptor> cameras;
    ASSERT_EQ(QueryCameraList(control, cameras), GC_ERR_SUCCESS);
    ASSERT_EQ(cameras.size(), 1u);
    number = cameras[0].deviceId;
    std::memcpy(vendor, cameras[0].vendorName, sizeof vendor);
  }
  void TearDown() override {
    if (camera > 0) u3vsim_unplug(camera, 1);
    platform::unloadInstalledDrivers();
  }
  // The ABRM manufacturer name, read through the request layer.
  std::string Manufacturer(CameraDriverFile& file, GC_ERROR& code) {
    std::vector<uint8_t> record(20 + 64, 0);
    const uint64_t address = 0x4;
    const uint32_t length = 64;
    std::memcpy(record.data() + 4, &address, 8);
    std::memcpy(record.data() + 12, &length, 4);
    uint32_t size = static_cast<uint32_t>(record.size());
    code = file.SendRequest(IOCTL_U3VCORE_READ_MEMORY, record.data(), size, record.data(), size);
    return reinterpret_cast<const char*>(record.data() + 20);
  }
  int camera = 0;
  uint32_t number = 0;
  char vendor[64] = {};
};

TEST_F(CameraDriverFileSim, ModesAccessAndOnDemandOpen) {
  CameraDriverFile file(number);
  EXPECT_FALSE(file.IsOpen());
  GC_ERROR code = 1;
  EXPECT_EQ(Manufacturer(file, code), vendor);  // opened read-only on demand
  EXPECT_EQ(code, GC_ERR_SUCCESS);
  EXPECT_EQ(file.OpenMode(), 2u);

  ASSERT_EQ(file.OpenDriverFile(3), GC_ERR_SUCCESS);
  EXPECT_EQ(file.OpenMode(), 3u);
  // Control access is taken: a second control open is refused, read-only is not.
  CameraDriverFile other(number);
  EXPECT_EQ(other.OpenDriverFile(3), GC_ERR_ACCESS_DENIED);
  EXPECT_EQ(other.OpenMode(), 0u);
  EXPECT_EQ(LastError().second, "Opening driver file '" + CameraDevicePath(number) + "' failed! Code c000000e, OS Code: 5.");
  EXPECT_EQ(other.OpenDriverFile(2), GC_ERR_SUCCESS);

  EXPECT_EQ(file.OpenDriverFile(5), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(LastError().second, "Invalid open flags: 5!");
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.OpenMode(), 0u);
}

TEST_F(CameraDriverFileSim, RegistersAndUrls) {
  CameraDriverFile file(number);
  char text[64] = {};
  struct SizeCase {
    size_t size;
    const char* error;
  } sizes[] = {{0, "Data buffer size is 0!"},
               {0x100000000ull, "Data buffer size is too large (Maximum: UINT32_MAX)!"},
               {0xFFFFFFF0ull, "Data buffer size is too large (Maximum: UINT32_MAX)!"}};  // record would wrap
  for (const auto& c : sizes) {
    size_t size = c.size;
    EXPECT_EQ(file.ReadMemory(0x4, text, &size), GC_ERR_INVALID_PARAMETER) << c.size;
    EXPECT_EQ(LastError().second, c.error);
    size = c.size;
    EXPECT_EQ(file.WriteMemory(0x4, text, &size), GC_ERR_INVALID_PARAMETER) << c.size;
  }
  EXPECT_FALSE(file.IsOpen());  // refused before any request
  size_t size = sizeof text;
  ASSERT_EQ(file.ReadMemory(0x4, text, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(size, sizeof text);
  EXPECT_STREQ(text, vendor);

  uint32_t count = 0;
  ASSERT_EQ(file.GetNumUrls(&count), GC_ERR_SUCCESS);
  ASSERT_GE(count, 1u);
  size_t needed = 0;
  ASSERT_EQ(file.GetUrls(nullptr, &needed), GC_ERR_SUCCESS);
  ASSERT_GT(needed, 1u);
  std::string urls(needed, '\x7f');
  size = needed - 1;
  EXPECT_EQ(file.GetUrls(urls.data(), &size), GC_ERR_ERROR);
  EXPECT_EQ(LastError().second, "Could not retrieve port URLs! Code: -1001.");
  size = needed;
  ASSERT_EQ(file.GetUrls(urls.data(), &size), GC_ERR_SUCCESS);
  EXPECT_EQ(size, needed);
  EXPECT_EQ(urls.back(), '\0');
  EXPECT_EQ(urls.rfind("local:", 0), 0u) << urls;

  GenTL::INFO_DATATYPE type = 0;
  char url[512] = {};
  size = sizeof url;
  ASSERT_EQ(file.GetUrlInfo(0, GenTL::URL_INFO_URL, &type, url, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(type, GenTL::INFO_DATATYPE_STRING);
  EXPECT_STREQ(url, urls.c_str());
  size = sizeof url;
  EXPECT_EQ(file.GetUrlInfo(count, GenTL::URL_INFO_URL, &type, url, &size), GC_ERR_ERROR);
  EXPECT_EQ(LastError().second, "Could not retrieve port URL info! Code: -1001.");
}

TEST_F(CameraDriverFileSim, GoneCameraAndConcurrentModeChanges) {
  CameraDriverFile file(number);
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::thread reader([&] {
    while (!stop) {
      GC_ERROR code = 0;
      Manufacturer(file, code);
      if (code != GC_ERR_SUCCESS) ++failures;
    }
  });
  for (int i = 0; i < 50; ++i) ASSERT_EQ(file.OpenDriverFile(i % 2 ? 2 : 3), GC_ERR_SUCCESS);
  stop = true;
  reader.join();
  EXPECT_EQ(failures, 0);

  ASSERT_EQ(u3vsim_unplug(camera, 1), 0);
  camera = 0;
  CameraDriverFile gone(number);
  EXPECT_EQ(gone.OpenDriverFile(2), GC_ERR_NOT_AVAILABLE);
  EXPECT_EQ(LastError().second, "Opening driver file '" + CameraDevicePath(number) + "' failed! Code c000000e, OS Code: 2.");
}

}  // namespace
