// The device GenApi's firmware updater works on, asked out of order.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "exceptions.h"
#include "firmware/firmware_updater.h"
#include "instance_manager.h"
#include "internal_device_tree.h"
#include "mock_producer.h"
#include "moduletree/interface.h"

namespace {

using namespace vision::internal;
namespace api = vision::api;

TEST(FirmwareUpdatableDeviceTest, RequestsBeforeTheOpenFindNoDevice) {
  const std::string path = vision_test::MockPath();
  vision_test::MockControl mock(path);
  ASSERT_EQ(api::VISION_Library_Initialize(), 0);
  mock->MockTL_Reset();
  VISION_PRODUCER_LIBRARY* library = nullptr;
  VISION_DEVICE_DESCRIPTOR* handle = nullptr;
  vision_test::OpenFirstDeviceDescriptor(path, &library, &handle);
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  FirmwareUpdatableDevice device(InstanceManager::Get().Find<DeviceDescriptor>(handle), std::chrono::milliseconds(0));
  for (const auto& request : {+[](FirmwareUpdatableDevice& d) { d.GetNodeMap(); },
                              +[](FirmwareUpdatableDevice& d) { d.ResetAndReconnect(0, 0); }}) {
    try {
      request(device);
      ADD_FAILURE() << "answered without a device";
    } catch (const InternalErrorException& e) {
      EXPECT_STREQ(e.what(), "Device is not open!");
    }
  }
  device.Open();
  EXPECT_NE(device.GetNodeMap(), nullptr);
  api::VISION_ProducerLibrary_Destruct(library);
  EXPECT_EQ(api::VISION_Library_Close(), 0);
}

}  // namespace
