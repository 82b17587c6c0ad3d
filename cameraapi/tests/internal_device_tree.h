#pragma once
// The mock's first device descriptor, reached through the exports from a test
// of the internals (the object library's exports live in vision::api).

#include <gtest/gtest.h>

#include <string>

#include "bodies.h"
#include "mock_producer.h"

namespace vision_test {

// The producer library, left for the caller to destruct, and the descriptor.
inline void OpenFirstDeviceDescriptor(const std::string& path, VISION_PRODUCER_LIBRARY** library,
                                      VISION_DEVICE_DESCRIPTOR** deviceDescriptor) {
  namespace api = vision::api;
  VISION_SYSTEM_DESCRIPTOR* systemDescriptor = nullptr;
  VISION_SYSTEM* system = nullptr;
  VISION_INTERFACE_DESCRIPTOR* interfaceDescriptor = nullptr;
  VISION_INTERFACE* itf = nullptr;
  ASSERT_EQ(api::VISION_ProducerLibrary_Construct(path.c_str(), path.size() + 1, library), 0);
  ASSERT_EQ(api::VISION_ProducerLibrary_GetSystem(*library, &systemDescriptor), 0);
  ASSERT_EQ(api::VISION_SystemDescriptor_OpenSystem(systemDescriptor, &system), 0);
  ASSERT_EQ(api::VISION_System_UpdateInterfaces(system, 0), 0);
  ASSERT_EQ(api::VISION_System_GetInterface(system, 0, &interfaceDescriptor), 0);
  ASSERT_EQ(api::VISION_InterfaceDescriptor_OpenInterface(interfaceDescriptor, &itf), 0);
  ASSERT_EQ(api::VISION_Interface_UpdateDevices(itf, 0), 0);
  ASSERT_EQ(api::VISION_Interface_GetDevice(itf, 0, deviceDescriptor), 0);
}

// The same, then the first device opened and its remote device's first node map.
inline void OpenFirstRemoteNodeMap(const std::string& path, VISION_PRODUCER_LIBRARY** library, VISION_DEVICE** device,
                                   VISION_NODE_MAP** map) {
  namespace api = vision::api;
  VISION_DEVICE_DESCRIPTOR* deviceDescriptor = nullptr;
  VISION_REMOTE_DEVICE* remote = nullptr;
  VISION_MODULE* module = nullptr;
  OpenFirstDeviceDescriptor(path, library, &deviceDescriptor);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_EQ(api::VISION_DeviceDescriptor_OpenDevice(deviceDescriptor, 3, device), 0);
  ASSERT_EQ(api::VISION_Device_GetRemoteDevice(*device, &remote), 0);
  ASSERT_EQ(api::VISION_RemoteDevice_ToModule(remote, &module), 0);
  ASSERT_EQ(api::VISION_Module_GetNodeMap(module, 0, map), 0);
}

// The mock producer's first device opened, down to its remote device's first
// node map; a test may script the mock in BeforeOpen.
class MockNodeMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(vision::api::VISION_Library_Initialize(), 0);
    mock->MockTL_Reset();
    BeforeOpen();
    if (HasFatalFailure()) return;
    OpenFirstRemoteNodeMap(path, &library, &device, &map);
  }
  void TearDown() override {
    if (library) vision::api::VISION_ProducerLibrary_Destruct(library);
    vision::api::VISION_Library_Close();
  }
  virtual void BeforeOpen() {}

  const std::string path = MockPath();
  MockControl mock{path};
  VISION_PRODUCER_LIBRARY* library = nullptr;
  VISION_DEVICE* device = nullptr;
  VISION_NODE_MAP* map = nullptr;
};

}  // namespace vision_test
