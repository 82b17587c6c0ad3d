// Export bodies whose contract is easy to get subtly wrong: each case names
// the export and the behaviour it keeps, with the exact codes and texts.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bounded.h"
#include "device_tree.h"
#include "last_error.h"
#include "node_tree.h"
#include "qel_vision_api/vision_api.h"

namespace {

using vision_test::ReadLastError;

constexpr int32_t kBool8 = 11;                // INFO_DATATYPE_BOOL8
constexpr int32_t kPortInfoAccessWrite = 8;   // PORT_INFO_ACCESS_WRITE

class CarriedBodies : public vision_test::NodeTree {
 protected:
  void SetUp() override {
    NodeTree::SetUp();
    if (HasFatalFailure()) return;
    OpenRemoteNodeMap();
    if (HasFatalFailure()) return;
    VISION_REMOTE_DEVICE* remote = nullptr;
    ASSERT_EQ(VISION_Device_GetRemoteDevice(dev, &remote), 0);
    VISION_MODULE* module = nullptr;
    ASSERT_EQ(VISION_RemoteDevice_ToModule(remote, &module), 0);
    ASSERT_EQ(VISION_Module_GetPort(module, &port), 0) << ReadLastError().text;
    mock->MockTL_ClearCallLog();
  }

  VISION_PORT* port = nullptr;
};

struct Case {
  const char* name;
  std::function<void()> check;
};

TEST_F(CarriedBodies, EachExportKeepsItsFamilysContract) {
  const std::vector<Case> cases = {
      {"RegisterNode_Read refuses a null buffer before the register is read",
       [&] {
         auto* reg = As<VISION_REGISTER_NODE>("FileAccessBuffer", VISION_Node_ToRegisterNode);
         mock->MockTL_ClearCallLog();
         EXPECT_EQ(VISION_RegisterNode_Read(reg, 1, nullptr, 4), 8);
         EXPECT_EQ(ReadLastError().text, "buffer is not a valid pointer!");
         EXPECT_TRUE(mock.CallsOf({"GCReadPort"}).empty());
       }},
      {"CategoryNode_GetSubNode names its out pointer nodeHandle",
       [&] {
         auto* root = As<VISION_CATEGORY_NODE>("Root", VISION_Node_ToCategoryNode);
         EXPECT_EQ(VISION_CategoryNode_GetSubNode(root, 0, nullptr), 8);
         EXPECT_EQ(ReadLastError().text, "nodeHandle is not a valid pointer!");
       }},
      {"Port_GetIsWritable writes 1 or 0, not the producer's byte",
       [&] {
         for (const auto& [answer, expected] : {std::pair<uint8_t, int8_t>{2, 1}, {0xFF, 1}, {1, 1}, {0, 0}}) {
           mock->MockTL_OverrideInfo("GCGetPortInfo", kPortInfoAccessWrite, kBool8, &answer, 1);
           int8_t writable = -1;
           ASSERT_EQ(VISION_Port_GetIsWritable(port, &writable), 0) << ReadLastError().text;
           EXPECT_EQ(writable, expected) << int(answer);
         }
       }},
      {"EnumerationNode_SetCurrentEntryByValue hands GenApi the whole 64-bit value",
       [&] {
         auto* pixelFormat = As<VISION_ENUMERATION_NODE>("PixelFormat", VISION_Node_ToEnumerationNode);
         size_t count = 0;
         ASSERT_EQ(VISION_EnumerationNode_GetNumEntries(pixelFormat, &count), 0) << ReadLastError().text;
         ASSERT_GT(count, 1u);
         const auto current = [&] {
           VISION_ENUMERATION_ENTRY_NODE* entry = nullptr;
           EXPECT_EQ(VISION_EnumerationNode_GetCurrentEntry(pixelFormat, 1, &entry), 0) << ReadLastError().text;
           int64_t value = -1;
           EXPECT_EQ(VISION_EnumerationEntryNode_GetValue(entry, &value), 0) << ReadLastError().text;
           return value;
         };
         VISION_ENUMERATION_ENTRY_NODE* last = nullptr;
         ASSERT_EQ(VISION_EnumerationNode_GetEntry(pixelFormat, count - 1, &last), 0);
         int64_t value = 0;
         ASSERT_EQ(VISION_EnumerationEntryNode_GetValue(last, &value), 0);
         ASSERT_NE(current(), value);
         ASSERT_EQ(VISION_EnumerationNode_SetCurrentEntryByValue(pixelFormat, value), 0) << ReadLastError().text;
         EXPECT_EQ(current(), value);
         VISION_ENUMERATION_ENTRY_NODE* first = nullptr;
         ASSERT_EQ(VISION_EnumerationNode_GetEntry(pixelFormat, 0, &first), 0);
         int64_t firstValue = 0;
         ASSERT_EQ(VISION_EnumerationEntryNode_GetValue(first, &firstValue), 0);
         // The first entry's value with a bit above 32 names no entry.
         EXPECT_NE(VISION_EnumerationNode_SetCurrentEntryByValue(pixelFormat, firstValue | (int64_t{1} << 40)), 0);
         EXPECT_EQ(current(), value);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.check();
    mock->MockTL_ClearInfoOverrides();
  }
}

// A stream of the mock's device with one two-part frame delivered.
class CarriedStreamBodies : public vision_test::DeviceTree {
 protected:
  static constexpr uint32_t kWidth = 64;
  static constexpr uint32_t kHeight = 8;
  static constexpr size_t kPartSize = size_t{kWidth} * kHeight;

  void SetUp() override {
    DeviceTree::SetUp();
    if (HasFatalFailure()) return;
    mock->MockTL_SetStreamFormat(kWidth, kHeight, 0x01080001);  // Mono8
    mock->MockTL_SetMultiPart(2);
    dev = OpenDevice();
    VISION_DATA_STREAM_DESCRIPTOR* descriptor = nullptr;
    ASSERT_EQ(VISION_Device_GetDataStream(dev, 0, &descriptor), 0) << ReadLastError().text;
    ASSERT_EQ(VISION_DataStreamDescriptor_OpenDataStream(descriptor, &stream), 0) << ReadLastError().text;
    ASSERT_EQ(VISION_DataStream_AllocAndAnnounceBuffer(stream, 2 * kPartSize, nullptr, &buffer), 0)
        << ReadLastError().text;
    ASSERT_EQ(VISION_DataStream_QueueBuffer(stream, buffer), 0);
    ASSERT_EQ(VISION_DataStream_StartAcquisition(stream, 0, 1), 0) << ReadLastError().text;
    VISION_BUFFER* finished = nullptr;
    ASSERT_EQ(VISION_DataStream_WaitForFinishedBuffer(stream, 5000, &finished), 0) << ReadLastError().text;
    ASSERT_EQ(finished, buffer);
    mock->MockTL_ClearCallLog();
  }

  VISION_BUFFER_PART* Part(size_t index) {
    VISION_BUFFER_PART* part = nullptr;
    EXPECT_EQ(VISION_Buffer_GetPart(buffer, index, &part), 0) << ReadLastError().text;
    return part;
  }

  VISION_DEVICE* dev = nullptr;
  VISION_DATA_STREAM* stream = nullptr;
  VISION_BUFFER* buffer = nullptr;
};

TEST_F(CarriedStreamBodies, EachExportKeepsItsFamilysContract) {
  const std::vector<Case> cases = {
      {"BufferPart_Destruct gives up the handle, and GetPart hands the same part out again under it",
       [&] {
         ASSERT_EQ(VISION_Buffer_UpdateParts(buffer), 0) << ReadLastError().text;
         VISION_BUFFER_PART* part = Part(1);
         ASSERT_EQ(VISION_BufferPart_Destruct(part), 0);
         size_t width = 0;
         EXPECT_EQ(VISION_BufferPart_GetWidth(part, &width), 10);
         EXPECT_EQ(ReadLastError().text, "bufferPartHandle is invalid!");
         EXPECT_EQ(Part(1), part);
         ASSERT_EQ(VISION_BufferPart_GetWidth(part, &width), 0) << ReadLastError().text;
         EXPECT_EQ(width, kWidth);
       }},
      {"Buffer_UpdateParts makes new parts, and a part handle from before stays registered",
       [&] {
         ASSERT_EQ(VISION_Buffer_UpdateParts(buffer), 0) << ReadLastError().text;
         VISION_BUFFER_PART* before = Part(0);
         ASSERT_EQ(VISION_Buffer_UpdateParts(buffer), 0) << ReadLastError().text;
         VISION_BUFFER_PART* after = Part(0);
         EXPECT_NE(after, before);
         size_t height = 0;
         ASSERT_EQ(VISION_BufferPart_GetHeight(before, &height), 0) << ReadLastError().text;
         EXPECT_EQ(height, kHeight);
       }},
      {"StartAcquisition, StopAcquisition and Flush hand their values to the producer unchanged",
       [&] {
         ASSERT_EQ(VISION_DataStream_StopAcquisition(stream, 1), 0) << ReadLastError().text;
         ASSERT_EQ(VISION_DataStream_StartAcquisition(stream, 0, 0), 0) << ReadLastError().text;
         ASSERT_EQ(VISION_DataStream_StopAcquisition(stream, 0), 0) << ReadLastError().text;
         VISION_DataStream_Flush(stream, 77);
         EXPECT_EQ(mock.CallsOf({"DSStartAcquisition", "DSStopAcquisition", "DSFlushQueue"}),
                   (std::vector<std::string>{"DSStopAcquisition 1", "DSStartAcquisition 0 0", "DSStopAcquisition 0",
                                             "DSFlushQueue 77"}));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.check();
  }
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(CarriedStreamBodies, EventBodiesKeepTheirFamilysContract) {
  VISION_EVENT_SUPPORTING_MODULE* module = nullptr;
  ASSERT_EQ(VISION_Device_ToEventSupportingModule(dev, &module), 0);
  VISION_EVENT_CONTROLLER* controller = nullptr;
  ASSERT_EQ(VISION_EventSupportingModule_EnableEvents(module, 3, &controller), 0) << ReadLastError().text;
  const uint8_t payload[] = {9, 8, 7};
  const auto post = [&] { ASSERT_EQ(mock->MockTL_PostEvent(3, 5, payload, sizeof payload), 1); };
  const auto queued = [&] {
    size_t count = 99;
    EXPECT_EQ(VISION_EventController_GetNumEventsInQueue(controller, &count), 0) << ReadLastError().text;
    return count;
  };
  const std::vector<Case> cases = {
      {"EventController_FlushEvents discards the waiting events",
       [&] {
         post();
         post();
         ASSERT_EQ(queued(), 2u);
         ASSERT_EQ(VISION_EventController_FlushEvents(controller), 0) << ReadLastError().text;
         EXPECT_EQ(queued(), 0u);
         VISION_EVENT* none = nullptr;
         EXPECT_EQ(VISION_EventController_WaitForEvent(controller, 0, &none), 13);
         EXPECT_EQ(none, nullptr);
       }},
      {"EventController_FlushEvents refused with GC_ERR_IO or a code without a class gives 1 either way",
       [&] {
         mock->MockTL_InjectError("EventFlush", -1010, 0, "io", 1);
         EXPECT_EQ(VISION_EventController_FlushEvents(controller), 1);
         EXPECT_TRUE(Contains(ReadLastError().text, "[Function: EventFlush | Error-Code: -1010 (GC_ERR_IO)"))
             << ReadLastError().text;
         mock->MockTL_InjectError("EventFlush", -1004, 0, "busy", 1);
         EXPECT_EQ(VISION_EventController_FlushEvents(controller), 1);
         EXPECT_TRUE(
             Contains(ReadLastError().text, "[Function: EventFlush | Error-Code: -1004 (GC_ERR_RESOURCE_IN_USE)"))
             << ReadLastError().text;
       }},
      {"EventController_KillWait ends a wait with 3, and a refused kill leaves the controller usable",
       [&] {
         int32_t code = -1;
         std::string text;
         VISION_EVENT* killed = nullptr;
         std::thread waiter([&] {
           code = VISION_EventController_WaitForEvent(controller, ~uint64_t{0}, &killed);
           text = ReadLastError().text;
         });
         ASSERT_TRUE(vision_test::FinishesWithin([&] { EXPECT_EQ(VISION_EventController_KillWait(controller), 0); }));
         ASSERT_TRUE(vision_test::FinishesWithin([&] { waiter.join(); }));
         EXPECT_EQ(code, 3);
         EXPECT_TRUE(Contains(text, "[Function: EventGetData | Error-Code: -1012 (GC_ERR_ABORT)")) << text;
         EXPECT_EQ(killed, nullptr);
         mock->MockTL_InjectError("EventKill", -1005, 0, "denied", 1);
         EXPECT_EQ(VISION_EventController_KillWait(controller), 4);
         EXPECT_TRUE(Contains(ReadLastError().text, "EventKill")) << ReadLastError().text;
         post();
         VISION_EVENT* event = nullptr;
         EXPECT_EQ(VISION_EventController_WaitForEvent(controller, 1000, &event), 0) << ReadLastError().text;
         EXPECT_EQ(VISION_Event_Destruct(event), 0);
       }},
      {"Event_Destruct gives 0, then 10, and leaves the controller's other events",
       [&] {
         VISION_EVENT* first = nullptr;
         VISION_EVENT* second = nullptr;
         post();
         post();
         ASSERT_EQ(VISION_EventController_WaitForEvent(controller, 1000, &first), 0) << ReadLastError().text;
         ASSERT_EQ(VISION_EventController_WaitForEvent(controller, 1000, &second), 0) << ReadLastError().text;
         EXPECT_NE(first, second);
         EXPECT_EQ(VISION_Event_Destruct(first), 0);
         EXPECT_EQ(VISION_Event_Destruct(first), 10);
         EXPECT_EQ(ReadLastError().text, "eventHandle is invalid!");
         int32_t type = -1;
         EXPECT_EQ(VISION_Event_GetType(second, &type), 0) << ReadLastError().text;
         EXPECT_EQ(type, 3);
         EXPECT_EQ(VISION_Event_Destruct(second), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.check();
    mock->MockTL_ClearErrors();
  }
}

// The mock's tree with device "D1" open, for the bodies that take the tree
// down: the modules below a module are closed before it.
class CarriedTreeBodies : public vision_test::DeviceTree {
 protected:
  void SetUp() override {
    DeviceTree::SetUp();
    if (HasFatalFailure()) return;
    dev = OpenDevice();
    ASSERT_EQ(VISION_System_GetInterface(system, 0, &interfaceDescriptor), 0);
    mock->MockTL_ClearCallLog();
  }

  // The close calls of the log, in their order.
  std::vector<std::string> Closes() const {
    std::vector<std::string> closes;
    for (const auto& line : mock.CallsOf({"TLClose", "IFClose", "DevClose"}))
      closes.push_back(line.substr(0, line.find(' ')));
    return closes;
  }

  VISION_DEVICE* dev = nullptr;
  VISION_INTERFACE_DESCRIPTOR* interfaceDescriptor = nullptr;
};

TEST_F(CarriedTreeBodies, SystemDestructClosesItsChildrenFirstAndDropsTheirHandlesWhateverTLCloseSays) {
  VISION_MODULE* module = nullptr;
  VISION_EVENT_SUPPORTING_MODULE* events = nullptr;
  ASSERT_EQ(VISION_System_ToModule(system, &module), 0);
  ASSERT_EQ(VISION_System_ToEventSupportingModule(system, &events), 0);
  mock->MockTL_InjectError("TLClose", -1001, 0, "refused", 0);
  ASSERT_EQ(VISION_System_Destruct(system), 0);
  EXPECT_EQ(Closes(), (std::vector<std::string>{"DevClose", "IFClose", "TLClose"}));
  size_t count = 0;
  char id[64];
  size_t idSize = sizeof id;
  EXPECT_EQ(VISION_Module_GetNumNodeMaps(module, &count), 10);
  EXPECT_EQ(ReadLastError().text, "moduleHandle is invalid!");
  VISION_EVENT_CONTROLLER* controller = nullptr;
  EXPECT_EQ(VISION_EventSupportingModule_EnableEvents(events, 0, &controller), 10);
  EXPECT_EQ(VISION_System_GetNumInterfaces(system, &count), 10);
  EXPECT_EQ(VISION_InterfaceDescriptor_GetKey(interfaceDescriptor, id, &idSize), 10);
  EXPECT_EQ(VISION_Interface_GetNumDevices(itf, &count), 10);
  EXPECT_EQ(VISION_DeviceDescriptor_GetKey(device, id, &idSize), 10);
  EXPECT_EQ(VISION_Device_GetNumDataStreams(dev, &count), 10);
}

TEST_F(CarriedTreeBodies, InterfaceDestructDropsItsDevicesHandlesWhateverIFCloseSays) {
  mock->MockTL_InjectError("IFClose", -1001, 0, "refused", 0);
  ASSERT_EQ(VISION_Interface_Destruct(itf), 0);
  EXPECT_EQ(Closes(), (std::vector<std::string>{"DevClose", "IFClose"}));
  size_t count = 0;
  char id[64];
  size_t idSize = sizeof id;
  EXPECT_EQ(VISION_Interface_GetNumDevices(itf, &count), 10);
  EXPECT_EQ(ReadLastError().text, "interfaceHandle is invalid!");
  EXPECT_EQ(VISION_DeviceDescriptor_GetKey(device, id, &idSize), 10);
  EXPECT_EQ(VISION_Device_GetNumDataStreams(dev, &count), 10);
  // The system and its interface list stay.
  EXPECT_EQ(VISION_System_GetNumInterfaces(system, &count), 0);
  EXPECT_EQ(count, 1u);
  // The key begins with the producer's path, of any length.
  size_t keySize = 0;
  EXPECT_EQ(VISION_InterfaceDescriptor_GetKey(interfaceDescriptor, nullptr, &keySize), 0);
  std::string key(keySize, '\0');
  EXPECT_EQ(VISION_InterfaceDescriptor_GetKey(interfaceDescriptor, key.data(), &keySize), 0);
  EXPECT_EQ(key.c_str(), vision_test::ReadString(system, VISION_System_GetKey) + "|A");
}

struct LostKeys {
  std::vector<std::string> keys;
  static void Record(const char* key, size_t keySize, void* context) {
    static_cast<LostKeys*>(context)->keys.emplace_back(key, keySize - 1);
  }
};

TEST_F(CarriedTreeBodies, LostCallbackHandlesMeanSomethingToTheirOwnListOnly) {
  LostKeys devices;
  LostKeys interfaces;
  VISION_CALLBACK_HANDLE deviceLost = nullptr;
  VISION_CALLBACK_HANDLE interfaceLost = nullptr;
  ASSERT_EQ(VISION_Interface_RegisterDeviceLostCallback(itf, LostKeys::Record, &devices, &deviceLost), 0);
  ASSERT_EQ(VISION_System_RegisterInterfaceLostCallback(system, LostKeys::Record, &interfaces, &interfaceLost), 0);
  LostKeys stays;
  VISION_CALLBACK_HANDLE staying = nullptr;
  ASSERT_EQ(VISION_System_RegisterInterfaceLostCallback(system, LostKeys::Record, &stays, &staying), 0);
  // Each list's unregister given the other list's handle removes nothing.
  EXPECT_EQ(VISION_System_UnregisterInterfaceLostCallback(system, deviceLost), 0);
  EXPECT_EQ(VISION_Interface_UnregisterDeviceLostCallback(itf, interfaceLost), 0);
  EXPECT_EQ(VISION_Interface_UnregisterDeviceFoundCallback(itf, deviceLost), 0);
  EXPECT_EQ(VISION_System_UnregisterInterfaceFoundCallback(system, interfaceLost), 0);
  ASSERT_EQ(mock->MockTL_RemoveDevice("A", "D1"), 0);
  ASSERT_EQ(VISION_Interface_UpdateDevices(itf, 0), 0) << ReadLastError().text;
  EXPECT_EQ(devices.keys, std::vector<std::string>{"D1"});
  // Removed from its own list, it is not called again.
  EXPECT_EQ(VISION_Interface_UnregisterDeviceLostCallback(itf, deviceLost), 0);
  EXPECT_EQ(VISION_Interface_UnregisterDeviceLostCallback(itf, deviceLost), 0);
  EXPECT_EQ(VISION_System_UnregisterInterfaceLostCallback(system, interfaceLost), 0);
  MockTL_DeviceInfo d2{};
  d2.id = "D2";
  ASSERT_EQ(mock->MockTL_AddDevice("A", &d2), 0);
  ASSERT_EQ(VISION_Interface_UpdateDevices(itf, 0), 0);
  ASSERT_EQ(mock->MockTL_RemoveDevice("A", "D2"), 0);
  ASSERT_EQ(mock->MockTL_RemoveInterface("A"), 0);
  ASSERT_EQ(VISION_Interface_UpdateDevices(itf, 0), 0) << ReadLastError().text;
  ASSERT_EQ(VISION_System_UpdateInterfaces(system, 0), 0) << ReadLastError().text;
  EXPECT_EQ(devices.keys, std::vector<std::string>{"D1"});
  EXPECT_TRUE(interfaces.keys.empty());
  EXPECT_EQ(stays.keys, std::vector<std::string>{"A"});
}

// The library's own bodies: none of them touches the thread's last error when
// it succeeds, and the producer path list outlives a close.
TEST(CarriedLibraryBodies, InitializeCloseAndThePathCountLeaveTheLastErrorAndTheListAlone) {
  int8_t initialized = 5;
  EXPECT_EQ(VISION_Library_IsInitialized(nullptr), 8);
  EXPECT_EQ(ReadLastError().text, "isInitialized is not a valid pointer!");
  EXPECT_EQ(VISION_Library_Close(), 0);
  EXPECT_EQ(VISION_Library_Initialize(), 0);
  EXPECT_EQ(VISION_Library_Initialize(), 0);
  EXPECT_EQ(VISION_Library_IsInitialized(&initialized), 0);
  EXPECT_EQ(initialized, 1);
  const auto read = ReadLastError();
  EXPECT_EQ(read.code, 8);
  EXPECT_EQ(read.text, "isInitialized is not a valid pointer!");

  const char* saved = std::getenv("GENICAM_GENTL64_PATH");
  const std::string restore = saved != nullptr ? saved : "";
  setenv("GENICAM_GENTL64_PATH", platform::programFolder().string().c_str(), 1);
  ASSERT_EQ(VISION_EnvironmentInspector_UpdateCTIPaths(), 0) << ReadLastError().text;
  size_t count = 0;
  ASSERT_EQ(VISION_EnvironmentInspector_GetNumCTIPaths(&count), 0);
  EXPECT_GT(count, 0u);
  // The environment changing is not seen until the next update.
  unsetenv("GENICAM_GENTL64_PATH");
  size_t again = 0;
  EXPECT_EQ(VISION_EnvironmentInspector_GetNumCTIPaths(&again), 0);
  EXPECT_EQ(again, count);
  EXPECT_EQ(VISION_Library_Close(), 0);
  EXPECT_EQ(VISION_Library_Close(), 0);
  EXPECT_EQ(VISION_EnvironmentInspector_GetNumCTIPaths(&again), 2);
  EXPECT_EQ(VISION_Library_Initialize(), 0);
  again = 0;
  EXPECT_EQ(VISION_EnvironmentInspector_GetNumCTIPaths(&again), 0);
  EXPECT_EQ(again, count);
  EXPECT_EQ(VISION_Library_Close(), 0);
  if (saved != nullptr) setenv("GENICAM_GENTL64_PATH", restore.c_str(), 1);
}

}  // namespace
