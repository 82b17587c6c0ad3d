// The device descriptor exports over the mock producer: the device
// information, whether an access can open the device, keys, parents and the
// module-descriptor view.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "device_tree.h"
#include "last_error.h"
#include "mock_producer.h"
#include "qel_vision_api/vision_api.h"

namespace {

using vision_test::MockControl;
using vision_test::MockPath;
using vision_test::ReadLastError;

constexpr int32_t kAccessStatus = 5;  // DEVICE_INFO_ACCESS_STATUS
constexpr int32_t kInt32 = 5;         // INFO_DATATYPE_INT32

template <class Handle, class Get>
std::string Text(Handle handle, Get get) {
  return vision_test::ReadString(handle, get);
}

class DeviceExports : public vision_test::DeviceTree {
 protected:
  void SetAccessStatus(int32_t status) {
    mock->MockTL_OverrideInfo("IFGetDeviceInfo", kAccessStatus, kInt32, &status, sizeof status);
  }
  size_t InfoCalls() const { return mock.CallsOf({"IFGetDeviceInfo"}).size(); }
};

TEST_F(DeviceExports, OpenableByAccessAndStatus) {
  struct Case {
    int32_t access;
    std::vector<int8_t> byStatus;  // answers for access status 0 to 6
  };
  const std::vector<Case> cases = {
      {2, {0, 1, 1, 0, 0, 0, 0}},
      {3, {0, 1, 0, 0, 0, 0, 0}},
      {4, {0, 1, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    for (int32_t status = 0; status <= 6; ++status) {
      SetAccessStatus(status);
      int8_t openable = -1;
      ASSERT_EQ(VISION_DeviceDescriptor_GetIsOpenable(device, c.access, &openable), 0) << ReadLastError().text;
      EXPECT_EQ(openable, c.byStatus[status]) << "access " << c.access << " status " << status;
      if (c.access == 2) {
        int8_t exclusive = -1;
        ASSERT_EQ(VISION_DeviceDescriptor_GetIsOpenableExclusive(device, &exclusive), 0);
        EXPECT_EQ(exclusive, c.byStatus[status]) << "status " << status;
      }
    }
  }
  SetAccessStatus(1);
  mock->MockTL_ClearCallLog();
  for (const int32_t access : {0, 1, 7, 1000}) {
    int8_t openable = -1;
    ASSERT_EQ(VISION_DeviceDescriptor_GetIsOpenable(device, access, &openable), 0);
    EXPECT_EQ(openable, 0) << "access " << access;
  }
  EXPECT_EQ(InfoCalls(), 0u);
  int8_t openable = -1;
  ASSERT_EQ(VISION_DeviceDescriptor_GetIsOpenable(device, 3, &openable), 0);
  EXPECT_GT(InfoCalls(), 0u);
}

TEST_F(DeviceExports, InformationKeyAndViews) {
  EXPECT_EQ(Text(device, VISION_DeviceDescriptor_GetVendorName), "Vend");
  EXPECT_EQ(Text(device, VISION_DeviceDescriptor_GetModelName), "Mod");
  EXPECT_EQ(Text(device, VISION_DeviceDescriptor_GetSerialNumber), "SN42");
  EXPECT_EQ(Text(device, VISION_DeviceDescriptor_GetDisplayName), "Cam One");
  EXPECT_EQ(Text(device, VISION_DeviceDescriptor_GetUserDefinedName), "left");
  EXPECT_EQ(Text(device, VISION_DeviceDescriptor_GetTLType), "U3V");
  const std::string systemKey = std::filesystem::canonical(path).string() + "|" + Text(system, VISION_System_GetID);
  EXPECT_EQ(Text(device, VISION_DeviceDescriptor_GetKey), systemKey + "|A|D1");
  int32_t status = -1;
  ASSERT_EQ(VISION_DeviceDescriptor_GetAccessStatus(device, &status), 0);
  EXPECT_EQ(status, 1);

  int32_t type = -1;
  size_t size = 0;
  EXPECT_EQ(VISION_DeviceDescriptor_GetInfo(device, 0, &type, nullptr, &size), 0);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(VISION_DeviceDescriptor_GetInfo(device, 0, nullptr, nullptr, &size), 8);
  EXPECT_EQ(ReadLastError().text, "infoDataType is not a valid pointer!");

  VISION_INTERFACE* parent = nullptr;
  ASSERT_EQ(VISION_DeviceDescriptor_GetParentInterface(device, &parent), 0);
  EXPECT_EQ(parent, itf);
  EXPECT_EQ(VISION_DeviceDescriptor_GetParentInterface(device, nullptr), 8);
  EXPECT_EQ(ReadLastError().text, "interfaceHandle is not a valid pointer!");

  VISION_MODULE_DESCRIPTOR* view = nullptr;
  VISION_MODULE_DESCRIPTOR* again = nullptr;
  ASSERT_EQ(VISION_DeviceDescriptor_ToModuleDescriptor(device, &view), 0);
  ASSERT_EQ(VISION_DeviceDescriptor_ToModuleDescriptor(device, &again), 0);
  EXPECT_EQ(view, again);
  EXPECT_EQ(Text(view, VISION_ModuleDescriptor_GetID), "D1");
}

TEST_F(DeviceExports, WrongSizedStatusAndTheInterfaceGoing) {
  const int64_t wide = 1;
  mock->MockTL_OverrideInfo("IFGetDeviceInfo", kAccessStatus, kInt32, &wide, sizeof wide);
  int32_t status = -1;
  EXPECT_EQ(VISION_DeviceDescriptor_GetAccessStatus(device, &status), 1);
  EXPECT_NE(ReadLastError().text.find("DEVICE_INFO_ACCESS_STATUS"), std::string::npos) << ReadLastError().text;
  int8_t openable = -1;
  EXPECT_EQ(VISION_DeviceDescriptor_GetIsOpenable(device, 2, &openable), 1);
  EXPECT_EQ(openable, -1);

  // The descriptors and their views leave with the interface that owns them.
  VISION_MODULE_DESCRIPTOR* view = nullptr;
  ASSERT_EQ(VISION_DeviceDescriptor_ToModuleDescriptor(device, &view), 0);
  ASSERT_EQ(VISION_Interface_Destruct(itf), 0);
  VISION_INTERFACE* parent = nullptr;
  EXPECT_EQ(VISION_DeviceDescriptor_GetParentInterface(device, &parent), 10);
  EXPECT_EQ(ReadLastError().text, "deviceDescriptorHandle is invalid!");
  EXPECT_EQ(Text(view, VISION_ModuleDescriptor_GetID), "(failed)");
  EXPECT_EQ(ReadLastError().text, "moduleDescriptorHandle is invalid!");
}

}  // namespace

namespace {

bool EndsWith(const std::string& line, const std::string& tail) {
  return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(DeviceExports, OpenRemoteDeviceViewsAndDestruct) {
  VISION_DEVICE* dev = nullptr;
  EXPECT_EQ(VISION_DeviceDescriptor_OpenDevice(device, 3, nullptr), 8);
  EXPECT_EQ(ReadLastError().text, "deviceHandle is not a valid pointer!");
  EXPECT_TRUE(mock.CallsOf({"IFOpenDevice"}).empty());
  ASSERT_EQ(VISION_DeviceDescriptor_OpenDevice(device, 3, &dev), 0) << ReadLastError().text;
  const auto opens = mock.CallsOf({"IFOpenDevice"});
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_TRUE(EndsWith(opens[0], " 3")) << opens[0];
  EXPECT_EQ(Text(dev, VISION_Device_GetKey), Text(device, VISION_DeviceDescriptor_GetKey));
  EXPECT_EQ(Text(dev, VISION_Device_GetID), "D1");
  EXPECT_EQ(Text(dev, VISION_Device_GetVendorName), "Vend");
  EXPECT_EQ(Text(dev, VISION_Device_GetSerialNumber), "SN42");
  int32_t status = -1;
  ASSERT_EQ(VISION_Device_GetAccessStatus(dev, &status), 0) << ReadLastError().text;
  const int64_t wide = 1;
  mock->MockTL_OverrideInfo("DevGetInfo", kAccessStatus, kInt32, &wide, sizeof wide);
  EXPECT_EQ(VISION_Device_GetAccessStatus(dev, &status), 1);
  EXPECT_NE(ReadLastError().text.find("DEVICE_INFO_ACCESS_STATUS"), std::string::npos) << ReadLastError().text;
  VISION_INTERFACE* parent = nullptr;
  ASSERT_EQ(VISION_Device_GetParentInterface(dev, &parent), 0);
  EXPECT_EQ(parent, itf);

  VISION_REMOTE_DEVICE* remote = nullptr;
  VISION_REMOTE_DEVICE* remoteAgain = nullptr;
  ASSERT_EQ(VISION_Device_GetRemoteDevice(dev, &remote), 0) << ReadLastError().text;
  ASSERT_EQ(VISION_Device_GetRemoteDevice(dev, &remoteAgain), 0);
  EXPECT_EQ(remote, remoteAgain);
  EXPECT_EQ(mock.CallsOf({"DevGetPort"}).size(), 1u);
  VISION_MODULE* remoteModule = nullptr;
  ASSERT_EQ(VISION_RemoteDevice_ToModule(remote, &remoteModule), 0);
  EXPECT_EQ(static_cast<void*>(remoteModule), static_cast<void*>(remote));
  VISION_DEVICE* local = nullptr;
  ASSERT_EQ(VISION_RemoteDevice_GetLocalDevice(remote, &local), 0);
  EXPECT_EQ(local, dev);

  VISION_MODULE* module = nullptr;
  VISION_MODULE* moduleAgain = nullptr;
  ASSERT_EQ(VISION_Device_ToModule(dev, &module), 0);
  ASSERT_EQ(VISION_Device_ToModule(dev, &moduleAgain), 0);
  EXPECT_EQ(module, moduleAgain);
  EXPECT_NE(static_cast<void*>(module), static_cast<void*>(dev));

  mock->MockTL_InjectError("DevClose", -1001, 0, "refused", 0);
  mock->MockTL_ClearCallLog();
  ASSERT_EQ(VISION_Device_Destruct(dev), 0);
  EXPECT_EQ(mock.CallsOf({"DevClose"}).size(), 1u);
  EXPECT_EQ(VISION_Device_Destruct(dev), 10);
  EXPECT_EQ(ReadLastError().text, "deviceHandle is invalid!");
  EXPECT_EQ(VISION_Device_GetRemoteDevice(dev, &remote), 10);
  EXPECT_EQ(VISION_RemoteDevice_GetLocalDevice(remote, &local), 10);
  EXPECT_EQ(ReadLastError().text, "remoteDeviceHandle is invalid!");
}

TEST_F(DeviceExports, RemotePortRefusedClosesTheNewDevice) {
  mock->MockTL_InjectError("DevGetPort", -1003, 0, "no port", 0);
  VISION_DEVICE* dev = nullptr;
  EXPECT_EQ(VISION_DeviceDescriptor_OpenDevice(device, 3, &dev), 15);
  EXPECT_EQ(dev, nullptr);
  EXPECT_EQ(mock.CallsOf({"DevClose"}).size(), 1u);
}

}  // namespace
