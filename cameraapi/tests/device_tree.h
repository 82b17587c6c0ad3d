#pragma once
// A test over the mock producer's tree, opened through the exports down to
// the descriptor of device "D1" on interface "A".

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "last_error.h"
#include "mock_producer.h"
#include "qel_vision_api/vision_api.h"

namespace vision_test {

// The producer at path loaded and its system opened, through the exports.
inline void OpenMockSystem(const std::string& path, VISION_PRODUCER_LIBRARY** library, VISION_SYSTEM** system) {
  ASSERT_EQ(VISION_ProducerLibrary_Construct(path.c_str(), path.size() + 1, library), 0) << ReadLastError().text;
  VISION_SYSTEM_DESCRIPTOR* systemDescriptor = nullptr;
  ASSERT_EQ(VISION_ProducerLibrary_GetSystem(*library, &systemDescriptor), 0);
  ASSERT_EQ(VISION_SystemDescriptor_OpenSystem(systemDescriptor, system), 0) << ReadLastError().text;
}

class DeviceTree : public ::testing::Test {
 protected:
  explicit DeviceTree(std::string producerPath = MockPath()) : path(std::move(producerPath)) {}
  void SetUp() override {
    ASSERT_EQ(VISION_Library_Initialize(), 0);
    mock->MockTL_Reset();
    mock->MockTL_ClearTree();
    mock->MockTL_AddInterface("A", nullptr, nullptr);
    MockTL_DeviceInfo d1{};
    d1.id = "D1";
    d1.vendor = "Vend";
    d1.model = "Mod";
    d1.serialNumber = "SN42";
    d1.displayName = "Cam One";
    d1.userDefinedName = "left";
    mock->MockTL_AddDevice("A", &d1);
    BeforeOpen();
    OpenToTheDescriptor();
    if (HasFatalFailure()) return;
    mock->MockTL_ClearCallLog();
  }
  // The producer loaded, down to device "D1"'s descriptor.
  void OpenToTheDescriptor() {
    OpenMockSystem(path, &library, &system);
    if (HasFatalFailure()) return;
    ASSERT_EQ(VISION_System_UpdateInterfaces(system, 0), 0);
    VISION_INTERFACE_DESCRIPTOR* a = nullptr;
    ASSERT_EQ(VISION_System_GetInterface(system, 0, &a), 0);
    ASSERT_EQ(VISION_InterfaceDescriptor_OpenInterface(a, &itf), 0) << ReadLastError().text;
    ASSERT_EQ(VISION_Interface_UpdateDevices(itf, 0), 0);
    ASSERT_EQ(VISION_Interface_GetDevice(itf, 0, &device), 0) << ReadLastError().text;
  }
  void TearDown() override {
    VISION_ProducerLibrary_Destruct(library);
    EXPECT_EQ(VISION_Library_Close(), 0);
  }

  // The mock set up further before the producer is loaded.
  virtual void BeforeOpen() {}

  // Device "D1" opened with control access.
  // The mock's GigE Vision variant, device "G1" on interface "A" beside "D1":
  // its descriptor, second in the interface's list.
  VISION_DEVICE_DESCRIPTOR* AddGigEDevice() {
    MockTL_DeviceInfo g1{};
    g1.id = "G1";
    g1.tlType = "GEV";
    EXPECT_EQ(mock->MockTL_AddDevice("A", &g1), 0);
    EXPECT_EQ(VISION_Interface_UpdateDevices(itf, 0), 0);
    VISION_DEVICE_DESCRIPTOR* gige = nullptr;
    EXPECT_EQ(VISION_Interface_GetDevice(itf, 1, &gige), 0) << ReadLastError().text;
    return gige;
  }
  VISION_DEVICE* OpenDevice() {
    VISION_DEVICE* opened = nullptr;
    EXPECT_EQ(VISION_DeviceDescriptor_OpenDevice(device, 3, &opened), 0) << ReadLastError().text;
    return opened;
  }

  // The description the mock camera serves, as text.
  std::string CameraXml(int32_t gige = 0) {
    size_t size = 0;
    mock->MockTL_GetCameraXML(gige, nullptr, &size);
    std::string xml(size, '\0');
    mock->MockTL_GetCameraXML(gige, xml.data(), &size);
    return xml.c_str();
  }

  const std::string path;
  MockControl mock{path};
  VISION_PRODUCER_LIBRARY* library = nullptr;
  VISION_SYSTEM* system = nullptr;
  VISION_INTERFACE* itf = nullptr;
  VISION_DEVICE_DESCRIPTOR* device = nullptr;
};

}  // namespace vision_test
