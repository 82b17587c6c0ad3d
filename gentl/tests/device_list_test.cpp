// The camera list and single records asked of the kernel driver's control
// device: the real driver with simulated cameras, and a control device of the
// test's own for cameras arriving between the two list requests and failures.

#include <gtest/gtest.h>

#include <cstring>

#include "internal_support.h"
#include "platform/device_io.h"
#include "platform/installed_drivers.h"
#include "u3v/device_list.h"
#include "u3vsim.h"

namespace {

using gentl_test::LastError;

using namespace VRN_GenTL;
using namespace GenTL;


// Reports `count` cameras to the size query and `count + extra` to the list
// query; `status` (when negative) goes into the record instead.
class ListDevice : public platform::DeviceObject {
 public:
  bool submit(const std::shared_ptr<platform::IoRequest>& r) override {
    std::vector<uint8_t> record = r->input();
    uint32_t capacity = 0;
    std::memcpy(&capacity, record.data() + 4, 4);
    const uint32_t answer = capacity == 0 ? count : count + extra;
    std::memcpy(record.data() + 8, &answer, 4);
    std::memcpy(record.data(), &status, 4);
    if (answer <= capacity)
      for (uint32_t i = 0; i < answer; ++i) std::memcpy(record.data() + 12 + 493 * i, &i, 4);
    if (failWith) {
      r->completeStatus(failWith);
      return false;
    }
    r->complete(platform::IoStatus::Success, record);
    return false;
  }
  bool sharesHandles() const override { return true; }
  uint32_t count = 0, extra = 0;
  int32_t status = 0, failWith = 0;
};

class DeviceListFake : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::registerDevice(kControlDevicePath, device));
    uint32_t os = 0;
    ASSERT_EQ(control.Open(kControlDevicePath, os), 0);
  }
  void TearDown() override { platform::unregisterDevice(kControlDevicePath); }
  std::shared_ptr<ListDevice> device = std::make_shared<ListDevice>();
  VRN_LibUtil::KernelObjectWin control;
  std::vector<U3vCoreDeviceDescriptor> cameras{U3vCoreDeviceDescriptor{}};
};

TEST_F(DeviceListFake, CountsAndFailures) {
  struct Case {
    uint32_t count, extra;
    int32_t status, failWith;
    GC_ERROR code;
    size_t listed;
    const char* text;
  } cases[] = {
      {0, 0, 0, 0, GC_ERR_SUCCESS, 0, nullptr},
      {3, 0, 0, 0, GC_ERR_SUCCESS, 3, nullptr},
      {2, 1, 0, 0, GC_ERR_CUSTOM_ID, 0, "Querying camera list from core failed! Did 5 iterations."},
      // A count past any machine's cameras is refused before a record is made for it.
      {65537, 0, 0, 0, GC_ERR_INVALID_PARAMETER, 0, "Querying the device list from the core failed! Count: 65537."},
      {1, 0, static_cast<int32_t>(0xC000000Du), 0, GC_ERR_INVALID_PARAMETER, 0,
       "Querying the device list size from the core failed! Code: c000000d."},
      {1, 0, 0, static_cast<int32_t>(0xC000000Du), GC_ERR_INVALID_PARAMETER, 0,
       "Querying device list size from the core failed! Code: c00000e9, OS-Code: 87."},
  };
  for (const auto& c : cases) {
    device->count = c.count;
    device->extra = c.extra;
    device->status = c.status;
    device->failWith = c.failWith;
    EXPECT_EQ(QueryCameraList(control, cameras), c.code) << c.count << " " << c.extra;
    ASSERT_EQ(cameras.size(), c.listed);
    for (size_t i = 0; i < cameras.size(); ++i) EXPECT_EQ(uint32_t{cameras[i].deviceId}, i);
    if (c.text) {
      EXPECT_EQ(LastError(), std::make_pair(c.code, std::string(c.text)));
    }
  }
}

TEST(DeviceListDriver, ThreeCamerasInPlugOrderAndSingleRecords) {
  int ids[3];
  const char* guids[3] = {"GUIDA0000001", "GUIDB0000002", "GUIDC0000003"};
  for (int i = 0; i < 3; ++i) {
    ids[i] = u3vsim_plug((std::string("link=0;guid=") + guids[i]).c_str());
    ASSERT_GT(ids[i], 0);
  }
  VRN_LibUtil::KernelObjectWin control;
  uint32_t os = 0;
  ASSERT_EQ(control.Open(kControlDevicePath, os), 0);
  std::vector<U3vCoreDeviceDescriptor> cameras;
  ASSERT_EQ(QueryCameraList(control, cameras), GC_ERR_SUCCESS);
  ASSERT_EQ(cameras.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_STREQ(cameras[i].guid, guids[i]);
  EXPECT_LT(uint32_t{cameras[0].deviceId}, uint32_t{cameras[1].deviceId});

  U3vCoreDeviceDescriptor one{};
  ASSERT_EQ(QueryCameraDescriptor(control, cameras[1].deviceId, one), GC_ERR_SUCCESS);
  EXPECT_EQ(std::memcmp(&one, &cameras[1], sizeof one), 0);
  U3vCoreDeviceDescriptor untouched{};
  untouched.deviceId = 4242;
  EXPECT_LT(QueryCameraDescriptor(control, 4242, untouched), 0);
  EXPECT_EQ(LastError().second.rfind("Querying device device descriptor from the core failed! Code: c00000e9, OS-Code: ", 0),
            0u);
  EXPECT_EQ(uint32_t{untouched.deviceId}, 4242u);

  control.Close();
  for (int id : ids) EXPECT_EQ(u3vsim_unplug(id, 1), 0);
  platform::unloadInstalledDrivers();
}

}  // namespace
