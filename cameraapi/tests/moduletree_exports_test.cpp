// The system and interface exports over the mock producer: descriptors,
// opened modules, the interface list with its found and lost callbacks, keys,
// refusals and the end of everything with the producer library.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "last_error.h"
#include "mock_producer.h"
#include "qel_vision_api/vision_api.h"

namespace {

using vision_test::MockControl;
using vision_test::MockPath;
using vision_test::ReadLastError;

std::string fs_canonical(const std::string& p) { return std::filesystem::canonical(p).string(); }

template <class Handle, class Get>
std::string Key(Handle handle, Get get) {
  return vision_test::ReadString(handle, get);
}

struct Events {
  std::vector<std::string> log;
  std::vector<VISION_INTERFACE_DESCRIPTOR*> found;
};

void OnFound(VISION_INTERFACE_DESCRIPTOR* descriptor, void* context) {
  auto* events = static_cast<Events*>(context);
  events->found.push_back(descriptor);
  events->log.push_back("found " + Key(descriptor, VISION_InterfaceDescriptor_GetKey));
}

void OnLost(const char* id, size_t idSize, void* context) {
  static_cast<Events*>(context)->log.push_back("lost " + std::string(id) + " " + std::to_string(idSize));
}

class ModuleTreeExports : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(VISION_Library_Initialize(), 0);
    mock->MockTL_Reset();
    mock->MockTL_ClearTree();
    mock->MockTL_AddInterface("A", nullptr, nullptr);
    mock->MockTL_AddInterface("B", nullptr, nullptr);
    ASSERT_EQ(VISION_ProducerLibrary_Construct(path.c_str(), path.size() + 1, &library), 0) << ReadLastError().text;
    mock->MockTL_ClearCallLog();
  }
  void TearDown() override {
    VISION_ProducerLibrary_Destruct(library);
    EXPECT_EQ(VISION_Library_Close(), 0);
  }

  void OpenSystem() {
    ASSERT_EQ(VISION_ProducerLibrary_GetSystem(library, &systemDescriptor), 0);
    ASSERT_EQ(VISION_SystemDescriptor_OpenSystem(systemDescriptor, &system), 0) << ReadLastError().text;
    ASSERT_EQ(VISION_System_RegisterInterfaceFoundCallback(system, OnFound, &events, &foundHandle), 0);
    ASSERT_EQ(VISION_System_RegisterInterfaceLostCallback(system, OnLost, &events, &lostHandle), 0);
  }

  VISION_INTERFACE_DESCRIPTOR* Interface(size_t index) {
    VISION_INTERFACE_DESCRIPTOR* descriptor = nullptr;
    EXPECT_EQ(VISION_System_GetInterface(system, index, &descriptor), 0) << ReadLastError().text;
    return descriptor;
  }

  const std::string path = MockPath();
  MockControl mock{path};
  VISION_PRODUCER_LIBRARY* library = nullptr;
  VISION_SYSTEM_DESCRIPTOR* systemDescriptor = nullptr;
  VISION_SYSTEM* system = nullptr;
  VISION_CALLBACK_HANDLE foundHandle = nullptr;
  VISION_CALLBACK_HANDLE lostHandle = nullptr;
  Events events;
};

TEST_F(ModuleTreeExports, ListFoundLostAndKeys) {
  VISION_SYSTEM_DESCRIPTOR* again = nullptr;
  ASSERT_EQ(VISION_ProducerLibrary_GetSystem(library, &systemDescriptor), 0);
  ASSERT_EQ(VISION_ProducerLibrary_GetSystem(library, &again), 0);
  EXPECT_EQ(again, systemDescriptor);
  EXPECT_EQ(mock.CallsOf({"GCGetInfo 0"}).size(), 2u);  // size, then text: one query
  OpenSystem();
  EXPECT_EQ(mock.CallsOf({"TLOpen"}).size(), 1u);
  size_t count = 7;
  EXPECT_EQ(VISION_System_GetNumInterfaces(system, &count), 0);
  EXPECT_EQ(count, 0u);
  VISION_INTERFACE_DESCRIPTOR* none = nullptr;
  EXPECT_EQ(VISION_System_GetInterface(system, 0, &none), 12);
  EXPECT_EQ(ReadLastError().text, "index is out of range!");

  const std::string systemKey = path + "|MockSystem";
  ASSERT_EQ(VISION_System_UpdateInterfaces(system, 100), 0) << ReadLastError().text;
  EXPECT_EQ(events.log, (std::vector<std::string>{"found " + systemKey + "|A", "found " + systemKey + "|B"}));
  auto* a = Interface(0);
  EXPECT_EQ(Interface(0), a);
  EXPECT_EQ(a, events.found[0]);
  auto* b = Interface(1);

  mock->MockTL_ClearCallLog();
  events.log.clear();
  ASSERT_EQ(VISION_System_UpdateInterfaces(system, 0), 0);
  EXPECT_EQ(mock.CallLog(), std::vector<std::string>{"TLUpdateInterfaceList 0"});
  EXPECT_TRUE(events.log.empty());

  mock->MockTL_RemoveInterface("A");
  mock->MockTL_AddInterface("C", nullptr, nullptr);
  ASSERT_EQ(VISION_System_UpdateInterfaces(system, 0), 0);
  EXPECT_EQ(events.log, (std::vector<std::string>{"found " + systemKey + "|C", "lost A 2"}));
  size_t size = 0;
  EXPECT_EQ(VISION_InterfaceDescriptor_GetKey(a, nullptr, &size), 10);
  EXPECT_EQ(ReadLastError().text, "interfaceDescriptorHandle is invalid!");
  EXPECT_EQ(Interface(0), b);

  mock->MockTL_AddInterface("A", nullptr, nullptr);
  events.log.clear();
  ASSERT_EQ(VISION_System_UpdateInterfaces(system, 0), 0);
  EXPECT_EQ(events.log, (std::vector<std::string>{"found " + systemKey + "|A"}));

  EXPECT_EQ(Key(systemDescriptor, VISION_SystemDescriptor_GetKey), systemKey);
  EXPECT_EQ(Key(system, VISION_System_GetKey), systemKey);
  EXPECT_EQ(Key(b, VISION_InterfaceDescriptor_GetKey), systemKey + "|B");
  VISION_INTERFACE* opened = nullptr;
  ASSERT_EQ(VISION_InterfaceDescriptor_OpenInterface(b, &opened), 0) << ReadLastError().text;
  EXPECT_EQ(Key(opened, VISION_Interface_GetKey), systemKey + "|B");
  VISION_MODULE_DESCRIPTOR* view = nullptr;
  VISION_MODULE_DESCRIPTOR* viewAgain = nullptr;
  ASSERT_EQ(VISION_InterfaceDescriptor_ToModuleDescriptor(b, &view), 0);
  ASSERT_EQ(VISION_InterfaceDescriptor_ToModuleDescriptor(b, &viewAgain), 0);
  EXPECT_EQ(view, viewAgain);
  EXPECT_NE(static_cast<void*>(view), static_cast<void*>(b));
}

TEST_F(ModuleTreeExports, RefusalsKeepListAndHandles) {
  OpenSystem();
  ASSERT_EQ(VISION_System_UpdateInterfaces(system, 0), 0);
  auto* a = Interface(0);
  mock->MockTL_InjectError("TLOpenInterface", -1005, 0, "denied", 1);
  VISION_INTERFACE* opened = nullptr;
  EXPECT_EQ(VISION_InterfaceDescriptor_OpenInterface(a, &opened), 4);
  EXPECT_EQ(ReadLastError().text, "[Function: TLOpenInterface | Error-Code: -1005 (GC_ERR_ACCESS_DENIED) | Error-Text: denied]");
  EXPECT_EQ(opened, nullptr);

  mock->MockTL_RemoveInterface("B");
  struct Case {
    int32_t reported;
    int32_t code;
  };
  for (const Case c : {Case{-1014, 14}, Case{-1011, 1}}) {
    mock->MockTL_InjectError("TLUpdateInterfaceList", c.reported, 0, "no list", 1);
    events.log.clear();
    EXPECT_EQ(VISION_System_UpdateInterfaces(system, 0), c.code);
    EXPECT_TRUE(events.log.empty());
    EXPECT_EQ(Interface(0), a);
    size_t count = 0;
    EXPECT_EQ(VISION_System_GetNumInterfaces(system, &count), 0);
    EXPECT_EQ(count, 2u);
  }

  // Four listed, the ID at position 2 refused: nothing changes, nothing fires.
  mock->MockTL_AddInterface("B", nullptr, nullptr);
  mock->MockTL_AddInterface("C", nullptr, nullptr);
  mock->MockTL_AddInterface("D", nullptr, nullptr);
  mock->MockTL_InjectError("TLGetInterfaceID", -1010, 0, "lost id", 5);
  events.log.clear();
  EXPECT_EQ(VISION_System_UpdateInterfaces(system, 0), 1);
  EXPECT_TRUE(events.log.empty());
  EXPECT_EQ(Interface(0), a);
  size_t count = 0;
  EXPECT_EQ(VISION_System_GetNumInterfaces(system, &count), 0);
  EXPECT_EQ(count, 2u);
}

TEST_F(ModuleTreeExports, CharacterEncodingChecksItsSize) {
  OpenSystem();
  const int64_t wide = 1;
  mock->MockTL_OverrideInfo("TLGetInfo", 8, 5, &wide, 8);
  int32_t encoding = -1;
  EXPECT_EQ(VISION_System_GetCharacterEncoding(system, &encoding), 1);
  EXPECT_EQ(ReadLastError().text,
            "[Function: TLGetInfo | Info-Command: 8 (TL_INFO_CHAR_ENCODING) | Error: expectedDataSize (4) != "
            "deliveredDataSize (8)]");
  const int32_t utf8 = 1;
  mock->MockTL_OverrideInfo("TLGetInfo", 8, 0, &utf8, 4);
  EXPECT_EQ(VISION_System_GetCharacterEncoding(system, &encoding), 0);
  EXPECT_EQ(encoding, 1);
}

TEST_F(ModuleTreeExports, EverythingEndsWithItsProducerLibrary) {
  OpenSystem();
  ASSERT_EQ(VISION_System_UpdateInterfaces(system, 0), 0);
  auto* a = Interface(0);
  VISION_INTERFACE* opened = nullptr;
  ASSERT_EQ(VISION_InterfaceDescriptor_OpenInterface(a, &opened), 0);
  mock->MockTL_ClearCallLog();
  ASSERT_EQ(VISION_ProducerLibrary_Destruct(library), 0);
  size_t size = 0;
  EXPECT_EQ(VISION_SystemDescriptor_GetKey(systemDescriptor, nullptr, &size), 10);
  EXPECT_EQ(VISION_System_GetKey(system, nullptr, &size), 10);
  EXPECT_EQ(VISION_InterfaceDescriptor_GetKey(a, nullptr, &size), 10);
  EXPECT_EQ(VISION_Interface_GetKey(opened, nullptr, &size), 10);
  // Children first, the producer last.
  EXPECT_EQ(mock.CallsOf({"GCCloseLib", "TLClose", "IFClose"}),
            (std::vector<std::string>{"IFClose", "TLClose", "GCCloseLib"}));
  EXPECT_EQ(VISION_System_Destruct(system), 10);
  EXPECT_EQ(ReadLastError().text, "systemHandle is invalid!");
}

struct Reentry {
  VISION_SYSTEM* system;
  std::vector<int32_t> codes;
};

void UpdateFromFound(VISION_INTERFACE_DESCRIPTOR*, void* context) {
  auto* r = static_cast<Reentry*>(context);
  r->codes.push_back(VISION_System_UpdateInterfaces(r->system, 0));
  VISION_CALLBACK_HANDLE h = nullptr;
  r->codes.push_back(VISION_System_RegisterInterfaceLostCallback(r->system, OnLost, nullptr, &h));
  r->codes.push_back(VISION_System_UnregisterInterfaceFoundCallback(r->system, h));
  size_t count = 0;
  r->codes.push_back(VISION_System_GetNumInterfaces(r->system, &count));
}

TEST_F(ModuleTreeExports, FoundCallbackReenteringItsSystemGetsOneAtOnce) {
  OpenSystem();
  Reentry reentry{system, {}};
  VISION_CALLBACK_HANDLE h = nullptr;
  ASSERT_EQ(VISION_System_RegisterInterfaceFoundCallback(system, UpdateFromFound, &reentry, &h), 0);
  ASSERT_EQ(VISION_System_UpdateInterfaces(system, 0), 0);
  // Two interfaces found: each time the update and the registrations are refused, the read works.
  EXPECT_EQ(reentry.codes, (std::vector<int32_t>{1, 1, 1, 0, 1, 1, 1, 0}));
}

void OnDeviceLost(const char* id, size_t, void* context) {
  static_cast<std::vector<std::string>*>(context)->push_back(id);
}

TEST_F(ModuleTreeExports, InformationViewsParentsAndTheDeviceList) {
  OpenSystem();
  EXPECT_EQ(Key(system, VISION_System_GetVendorName), "Mock");
  EXPECT_EQ(Key(systemDescriptor, VISION_SystemDescriptor_GetModelName), "MockTL");
  EXPECT_EQ(Key(system, VISION_System_GetID), "MockSystem");
  EXPECT_EQ(Key(system, VISION_System_GetCTIFullPath), fs_canonical(path));
  uint32_t minor = 0;
  EXPECT_EQ(VISION_System_GetGenTLVersionMinor(system, &minor), 0);
  EXPECT_EQ(minor, 5u);
  int32_t type = -1;
  size_t size = 0;
  EXPECT_EQ(VISION_System_GetInfo(system, 0, &type, nullptr, &size), 0);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(size, std::string("MockSystem").size() + 1);
  EXPECT_EQ(VISION_System_GetInfo(system, 0, nullptr, nullptr, &size), 8);
  EXPECT_EQ(ReadLastError().text, "infoDataType is not a valid pointer!");
  VISION_PRODUCER_LIBRARY* parent = nullptr;
  EXPECT_EQ(VISION_System_GetParentLibrary(system, &parent), 0);
  EXPECT_EQ(parent, library);
  VISION_MODULE* module = nullptr;
  VISION_EVENT_SUPPORTING_MODULE* eventModule = nullptr;
  ASSERT_EQ(VISION_System_ToModule(system, &module), 0);
  ASSERT_EQ(VISION_System_ToEventSupportingModule(system, &eventModule), 0);
  EXPECT_EQ(static_cast<void*>(module), static_cast<void*>(eventModule));

  mock->MockTL_ClearTree();
  mock->MockTL_AddInterface("A", "Interface A", "U3V");
  MockTL_DeviceInfo d1{};
  d1.id = "D1";
  mock->MockTL_AddDevice("A", &d1);
  ASSERT_EQ(VISION_System_UpdateInterfaces(system, 0), 0);
  auto* a = Interface(0);
  EXPECT_EQ(Key(a, VISION_InterfaceDescriptor_GetDisplayName), "Interface A");
  VISION_SYSTEM* owner = nullptr;
  EXPECT_EQ(VISION_InterfaceDescriptor_GetParentSystem(a, &owner), 0);
  EXPECT_EQ(owner, system);
  VISION_INTERFACE* itf = nullptr;
  ASSERT_EQ(VISION_InterfaceDescriptor_OpenInterface(a, &itf), 0);
  EXPECT_EQ(Key(itf, VISION_Interface_GetTLType), "U3V");
  std::vector<std::string> lost;
  VISION_CALLBACK_HANDLE lostDevice = nullptr;
  ASSERT_EQ(VISION_Interface_RegisterDeviceLostCallback(itf, OnDeviceLost, &lost, &lostDevice), 0);
  ASSERT_EQ(VISION_Interface_UpdateDevices(itf, 0), 0);
  size_t devices = 0;
  EXPECT_EQ(VISION_Interface_GetNumDevices(itf, &devices), 0);
  EXPECT_EQ(devices, 1u);
  VISION_DEVICE_DESCRIPTOR* device = nullptr;
  ASSERT_EQ(VISION_Interface_GetDevice(itf, 0, &device), 0);
  VISION_DEVICE_DESCRIPTOR* deviceAgain = nullptr;
  ASSERT_EQ(VISION_Interface_GetDevice(itf, 0, &deviceAgain), 0);
  EXPECT_EQ(device, deviceAgain);
  mock->MockTL_RemoveDevice("A", "D1");
  ASSERT_EQ(VISION_Interface_UpdateDevices(itf, 0), 0);
  EXPECT_EQ(lost, std::vector<std::string>{"D1"});
  EXPECT_EQ(VISION_Interface_GetDevice(itf, 0, &device), 12);
  EXPECT_EQ(VISION_Interface_Destruct(itf), 0);
  EXPECT_EQ(VISION_Interface_Destruct(itf), 10);
  EXPECT_EQ(ReadLastError().text, "interfaceHandle is invalid!");
}

TEST_F(ModuleTreeExports, SystemDestructTwice) {
  OpenSystem();
  EXPECT_EQ(VISION_System_Destruct(system), 0);
  EXPECT_EQ(mock.CallsOf({"TLClose"}).size(), 1u);
  EXPECT_EQ(VISION_System_Destruct(system), 10);
  EXPECT_EQ(ReadLastError().text, "systemHandle is invalid!");
}

}  // namespace
