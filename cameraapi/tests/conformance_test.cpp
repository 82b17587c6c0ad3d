// A conformance check of every export, made from the export table: an
// export whose first parameter is a handle, called after initialisation with
// a handle the library never issued (or a null one), gives 10 with that
// parameter's name in the text and touches none of its other arguments; with
// valid handles, each pointer it tests gives 8 with its name when null.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <thread>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "device_tree.h"
#include "last_error.h"
#include "update_file.h"
#include "qel_vision_api/vision_api.h"

namespace {

using vision_test::ReadLastError;

constexpr size_t kScratchSize = 4096;
constexpr uint8_t kPattern = 0xA5;

// Arguments that pass every check after the handle's: pointers into the
// scratch memory, non-zero numbers, no callbacks.
template <class T>
T ArgumentFor(uint8_t* scratch) {
  if constexpr (std::is_pointer_v<T>) {
    if constexpr (std::is_function_v<std::remove_pointer_t<T>>) {
      return nullptr;
    } else {
      return reinterpret_cast<T>(scratch);
    }
  } else {
    return static_cast<T>(1);
  }
}

template <class... A, size_t... I>
int32_t CallWithHandle(int32_t (*function)(A...), void* handle, uint8_t* scratch, size_t handleIndex,
                       std::index_sequence<I...>) {
  [[maybe_unused]] const auto argument = [&](auto tag, size_t index) {
    using T = typename decltype(tag)::type;
    if constexpr (std::is_pointer_v<T> && !std::is_function_v<std::remove_pointer_t<T>>) {
      if (index == handleIndex) return reinterpret_cast<T>(handle);
    }
    return ArgumentFor<T>(scratch);
  };
  return function(argument(std::type_identity<A>{}, I)...);
}

template <class... A>
int32_t Call(int32_t (*function)(A...), void* handle, uint8_t* scratch, size_t handleIndex) {
  return CallWithHandle(function, handle, scratch, handleIndex, std::index_sequence_for<A...>{});
}

// A callback of any signature that does nothing.
template <class F>
struct Noop;
template <class R, class... A>
struct Noop<R (*)(A...)> {
  static R Call(A...) {
    if constexpr (!std::is_void_v<R>) return R{};
  }
};

// Each argument from its slot: pointers as given (a callback: a no-op unless
// null), numbers 1.
template <class... A, size_t... I>
int32_t CallWithSlots(int32_t (*function)(A...), void* const* slots, std::index_sequence<I...>) {
  [[maybe_unused]] const auto argument = [&](auto tag, size_t index) {
    using T = typename decltype(tag)::type;
    if constexpr (std::is_pointer_v<T> && std::is_function_v<std::remove_pointer_t<T>>) {
      return slots[index] ? &Noop<T>::Call : static_cast<T>(nullptr);
    } else if constexpr (std::is_pointer_v<T>) {
      return reinterpret_cast<T>(slots[index]);
    } else {
      return static_cast<T>(1);
    }
  };
  return function(argument(std::type_identity<A>{}, I)...);
}

template <class... A>
int32_t CallSlots(int32_t (*function)(A...), void* const* slots) {
  return CallWithSlots(function, slots, std::index_sequence_for<A...>{});
}

struct Row {
  const char* name;
  const char* parameters;
  int flag;
  int32_t (*call)(void* handle, uint8_t* scratch, size_t handleIndex);
  int32_t (*callSlots)(void* const* slots);
};

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
#define VISION_EXPORT(name, ordinal, flag, instance, family, built, params, args) \
  {#name, #params, flag, [](void* h, uint8_t* s, size_t i) { return Call(&name, h, s, i); }, \
   [](void* const* slots) { return CallSlots(&name, slots); }},
#include "qel_vision_api/vision_exports.inc"
#undef VISION_EXPORT
  };
  return rows;
}

struct Parameter {
  std::string type, name;
};

// "(VISION_X* xHandle, size_t n)" as its parameters.
std::vector<Parameter> Parse(const std::string& text) {
  std::vector<Parameter> parameters;
  std::string inner = text.substr(1, text.size() - 2);
  size_t start = 0;
  while (start < inner.size()) {
    size_t end = inner.find(',', start);
    if (end == std::string::npos) end = inner.size();
    std::string one = inner.substr(start, end - start);
    const size_t first = one.find_first_not_of(' ');
    one = one.substr(first == std::string::npos ? one.size() : first);
    const size_t space = one.find_last_of(" *");
    if (space != std::string::npos) parameters.push_back({one.substr(0, space + 1), one.substr(space + 1)});
    start = end + 1;
  }
  return parameters;
}

// The handle an export resolves first, where it is not its first parameter.
const std::map<std::string, std::string> kResolvedFirst = {
    {"VISION_DeviceDescriptor_UnregisterInformationChangedCallback", "callbackHandle"},
};

class Conformance : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(VISION_Library_Initialize(), 0); }
  void TearDown() override { EXPECT_EQ(VISION_Library_Close(), 0); }
};

TEST_F(Conformance, AHandleNeverIssuedOrNullGivesTenWithItsNameAndTouchesNothing) {
  alignas(16) static uint8_t scratch[kScratchSize];
  alignas(16) static uint8_t neverIssued[64];
  size_t checked = 0;
  for (const Row& row : Rows()) {
    if (row.flag != 0) continue;
    const auto parameters = Parse(row.parameters);
    size_t index = 0;
    std::string name;
    if (const auto special = kResolvedFirst.find(row.name); special != kResolvedFirst.end()) {
      name = special->second;
      for (size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].name == name) index = i;
    } else if (!parameters.empty() && parameters[0].type.rfind("VISION_", 0) == 0 &&
               parameters[0].type.find("**") == std::string::npos && parameters[0].name.size() > 6 &&
               parameters[0].name.compare(parameters[0].name.size() - 6, 6, "Handle") == 0) {
      name = parameters[0].name;
    } else {
      continue;  // no handle comes first: the constructors and the library's own exports
    }
    for (void* handle : {static_cast<void*>(neverIssued), static_cast<void*>(nullptr)}) {
      std::memset(scratch, kPattern, sizeof scratch);
      const int32_t code = row.call(handle, scratch, index);
      const std::string text = ReadLastError().text;
      EXPECT_EQ(code, 10) << row.name << (handle ? " (never issued)" : " (null)") << ": " << text;
      EXPECT_EQ(text, name + " is invalid!") << row.name;
      bool untouched = true;
      for (uint8_t byte : scratch) untouched = untouched && byte == kPattern;
      EXPECT_TRUE(untouched) << row.name << " wrote into an argument";
    }
    ++checked;
  }
  // Every flag-0 export but the three constructors and the environment's.
  EXPECT_GT(checked, 380u);
  RecordProperty("checked", static_cast<int>(checked));
}

// A pointer argument's place in the order the bodies test them.
enum class Tested {
  no,      // a number, a handle the body resolves, or a context that may be null
  result,  // the out pointer of a handle result or of a callback handle: before the operation
  input,   // strings and buffers in, the callback: after the results, before the operation
  buffer,  // a copy-out buffer with its size after it: null asks for the size
  out,     // a copy-out value or size: tested after the operation
};

// Exports whose callback may be null.
const std::set<std::string> kOptionalCallback = {"VISION_DataStream_AnnounceBuffer"};
// Exports that test their inputs before their handle result's out pointer.
const std::set<std::string> kInputsFirst = {"VISION_ProducerLibrary_Construct",
                                            "VISION_EnumerationNode_FindEntryBySymbolicValue"};

Tested Classify(const std::string& row, const std::vector<Parameter>& parameters, size_t i) {
  std::string type = parameters[i].type;
  type.erase(type.find_last_not_of(' ') + 1);
  const std::string& name = parameters[i].name;
  const bool pointer = type.find('*') != std::string::npos;
  if (type.size() > 9 && type.compare(type.size() - 9, 9, "_CALLBACK") == 0)
    return kOptionalCallback.count(row) ? Tested::no : Tested::input;
  if (!pointer) return Tested::no;
  if (type.rfind("VISION_", 0) == 0)
    return type.find("**") != std::string::npos || type == "VISION_CALLBACK_HANDLE*" ? Tested::result : Tested::no;
  if (name == "context" || name == "userPtr") return Tested::no;
  // A GetInfo body tests the data type's pointer before its query.
  if (type.rfind("const ", 0) == 0 || name == "infoDataType") return Tested::input;
  // Memory with its size after it: copied out into when the size comes by pointer.
  if (i + 1 < parameters.size() && parameters[i + 1].name == name + "Size")
    return parameters[i + 1].type.find('*') != std::string::npos ? Tested::buffer : Tested::input;
  return Tested::out;
}

// One valid handle of each kind, over the mock's device "D1" opened with
// control access, its stream with one buffer and its remote device's nodes.
class NullPointers : public vision_test::DeviceTree {
 protected:
  void SetUp() override {
    DeviceTree::SetUp();
    if (HasFatalFailure()) return;
    VISION_SYSTEM_DESCRIPTOR* systemDescriptor = nullptr;
    VISION_INTERFACE_DESCRIPTOR* interfaceDescriptor = nullptr;
    VISION_DEVICE* opened = OpenDevice();
    ASSERT_NE(opened, nullptr);
    VISION_REMOTE_DEVICE* remote = nullptr;
    VISION_MODULE* module = nullptr;
    VISION_NODE_MAP* map = nullptr;
    VISION_DATA_STREAM_DESCRIPTOR* streamDescriptor = nullptr;
    VISION_DATA_STREAM* stream = nullptr;
    VISION_BUFFER* buffer = nullptr;
    VISION_MODULE_DESCRIPTOR* moduleDescriptor = nullptr;
    VISION_EVENT_SUPPORTING_MODULE* eventModule = nullptr;
    VISION_PORT* port = nullptr;
    VISION_PORT_URL* url = nullptr;
    ASSERT_EQ(VISION_ProducerLibrary_GetSystem(library, &systemDescriptor), 0);
    ASSERT_EQ(VISION_System_GetInterface(system, 0, &interfaceDescriptor), 0);
    ASSERT_EQ(VISION_Device_GetRemoteDevice(opened, &remote), 0);
    ASSERT_EQ(VISION_RemoteDevice_ToModule(remote, &module), 0);
    ASSERT_EQ(VISION_Module_GetNodeMap(module, 0, &map), 0) << ReadLastError().text;
    ASSERT_EQ(VISION_Device_GetDataStream(opened, 0, &streamDescriptor), 0);
    ASSERT_EQ(VISION_DataStreamDescriptor_OpenDataStream(streamDescriptor, &stream), 0) << ReadLastError().text;
    // A buffer with one frame of chunks, and one of two parts.
    mock->MockTL_SetStreamFormat(64, 16, 0x01080001);
    mock->MockTL_SetChunkMode(1);
    buffer = OneFrame(stream, 64 * 16 + 256);
    mock->MockTL_SetChunkMode(0);
    mock->MockTL_SetMultiPart(2);
    VISION_BUFFER* parts = OneFrame(stream, 2 * 64 * 16);
    ASSERT_FALSE(HasFailure());
    VISION_BUFFER_CHUNK* chunk = nullptr;
    VISION_BUFFER_PART* part = nullptr;
    ASSERT_EQ(VISION_Buffer_UpdateChunks(buffer), 0) << ReadLastError().text;
    ASSERT_EQ(VISION_Buffer_GetChunk(buffer, 0, &chunk), 0) << ReadLastError().text;
    ASSERT_EQ(VISION_Buffer_UpdateParts(parts), 0) << ReadLastError().text;
    ASSERT_EQ(VISION_Buffer_GetPart(parts, 0, &part), 0) << ReadLastError().text;
    // A remote-device event waiting in its controller.
    VISION_EVENT_CONTROLLER* controller = nullptr;
    VISION_EVENT* event = nullptr;
    const uint8_t payload[] = {1, 2, 3, 4};
    ASSERT_EQ(VISION_EventSupportingModule_EnableEvents(eventModuleOf(opened), 3, &controller), 0)
        << ReadLastError().text;
    ASSERT_EQ(mock->MockTL_PostEvent(3, 77, payload, sizeof payload), 1);
    ASSERT_EQ(VISION_EventController_WaitForEvent(controller, 1000, &event), 0) << ReadLastError().text;
    VISION_FIRMWARE_UPDATER* updater = nullptr;
    VISION_FIRMWARE_UPDATE_PROGRESS_OBSERVER* observer = nullptr;
    VISION_FIRMWARE_UPDATE_INFORMATION* information = nullptr;
    ASSERT_EQ(VISION_FirmwareUpdater_Construct(&updater), 0);
    ASSERT_EQ(VISION_FirmwareUpdateProgressObserver_Construct(&observer), 0);
    updateFile = (std::filesystem::temp_directory_path() / ("vision_null_pointers_" + std::to_string(getpid()) + ".zip"))
                     .string();
    vision_test::WriteZip(updateFile, {{"updates.ini", "[one]\nDescription=For every camera\nVersion=2.0\n"
                                                       "VersionStyle=dotted\nFile=one.bin\n"},
                                       {"one.bin", "2.0"}});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(VISION_FirmwareUpdater_CollectAllFirmwareUpdateInformation(updater, updateFile.c_str(),
                                                                         updateFile.size() + 1),
              0)
        << ReadLastError().text;
    ASSERT_EQ(VISION_FirmwareUpdater_GetFirmwareUpdateInformation(updater, 0, &information), 0)
        << ReadLastError().text;
    ASSERT_EQ(VISION_DeviceDescriptor_ToModuleDescriptor(device, &moduleDescriptor), 0);
    ASSERT_EQ(VISION_Device_ToEventSupportingModule(opened, &eventModule), 0);
    ASSERT_EQ(VISION_Module_GetPort(module, &port), 0);
    ASSERT_EQ(VISION_Port_GetURL(port, 0, &url), 0) << ReadLastError().text;
    handles = {{"VISION_PRODUCER_LIBRARY*", library},
               {"VISION_SYSTEM_DESCRIPTOR*", systemDescriptor},
               {"VISION_SYSTEM*", system},
               {"VISION_INTERFACE_DESCRIPTOR*", interfaceDescriptor},
               {"VISION_INTERFACE*", itf},
               {"VISION_DEVICE_DESCRIPTOR*", device},
               {"VISION_DEVICE*", opened},
               {"VISION_REMOTE_DEVICE*", remote},
               {"VISION_DATA_STREAM_DESCRIPTOR*", streamDescriptor},
               {"VISION_DATA_STREAM*", stream},
               {"VISION_BUFFER*", buffer},
               {"VISION_MODULE_DESCRIPTOR*", moduleDescriptor},
               {"VISION_MODULE*", module},
               {"VISION_NODE_MAP*", map},
               {"VISION_EVENT_SUPPORTING_MODULE*", eventModule},
               {"VISION_PORT*", port},
               {"VISION_PORT_URL*", url},
               {"VISION_BUFFER_CHUNK*", chunk},
               {"VISION_BUFFER_PART*", part},
               {"VISION_EVENT_CONTROLLER*", controller},
               {"VISION_EVENT*", event},
               {"VISION_FIRMWARE_UPDATER*", updater},
               {"VISION_FIRMWARE_UPDATE_PROGRESS_OBSERVER*", observer},
               {"VISION_FIRMWARE_UPDATE_INFORMATION*", information}};
    const auto node = [&](const char* name) {
      VISION_NODE* found = nullptr;
      EXPECT_EQ(VISION_NodeMap_FindNode(map, name, std::strlen(name) + 1, &found), 0) << name;
      return found;
    };
    VISION_INTEGER_NODE* integer = nullptr;
    VISION_FLOAT_NODE* floating = nullptr;
    VISION_ENUMERATION_NODE* enumeration = nullptr;
    VISION_ENUMERATION_ENTRY_NODE* entry = nullptr;
    VISION_BOOLEAN_NODE* boolean = nullptr;
    VISION_COMMAND_NODE* command = nullptr;
    VISION_STRING_NODE* string = nullptr;
    VISION_REGISTER_NODE* reg = nullptr;
    VISION_CATEGORY_NODE* category = nullptr;
    ASSERT_EQ(VISION_Node_ToIntegerNode(node("Width"), &integer), 0);
    ASSERT_EQ(VISION_Node_ToFloatNode(node("ExposureTime"), &floating), 0);
    ASSERT_EQ(VISION_Node_ToEnumerationNode(node("PixelFormat"), &enumeration), 0);
    ASSERT_EQ(VISION_EnumerationNode_FindEntryBySymbolicValue(enumeration, "Mono8", 6, &entry), 0);
    ASSERT_EQ(VISION_Node_ToBooleanNode(node("ChunkModeActive"), &boolean), 0);
    ASSERT_EQ(VISION_Node_ToCommandNode(node("AcquisitionStart"), &command), 0);
    ASSERT_EQ(VISION_Node_ToStringNode(node("DeviceVendorName"), &string), 0);
    ASSERT_EQ(VISION_Node_ToRegisterNode(node("FileAccessBuffer"), &reg), 0);
    ASSERT_EQ(VISION_Node_ToCategoryNode(node("Root"), &category), 0);
    handles.insert({{"VISION_NODE*", node("Width")},
                    {"VISION_INTEGER_NODE*", integer},
                    {"VISION_FLOAT_NODE*", floating},
                    {"VISION_ENUMERATION_NODE*", enumeration},
                    {"VISION_ENUMERATION_ENTRY_NODE*", entry},
                    {"VISION_BOOLEAN_NODE*", boolean},
                    {"VISION_COMMAND_NODE*", command},
                    {"VISION_STRING_NODE*", string},
                    {"VISION_REGISTER_NODE*", reg},
                    {"VISION_CATEGORY_NODE*", category}});
  }

  void TearDown() override {
    if (!updateFile.empty()) std::filesystem::remove(updateFile);
    DeviceTree::TearDown();
  }

  // One frame into a buffer the producer allocates.
  VISION_BUFFER* OneFrame(VISION_DATA_STREAM* stream, size_t size) {
    VISION_BUFFER* buffer = nullptr;
    VISION_BUFFER* finished = nullptr;
    EXPECT_EQ(VISION_DataStream_AllocAndAnnounceBuffer(stream, size, nullptr, &buffer), 0) << ReadLastError().text;
    EXPECT_EQ(VISION_DataStream_QueueBuffer(stream, buffer), 0) << ReadLastError().text;
    EXPECT_EQ(VISION_DataStream_StartAcquisition(stream, 0, 1), 0) << ReadLastError().text;
    EXPECT_EQ(VISION_DataStream_WaitForFinishedBuffer(stream, 5000, &finished), 0) << ReadLastError().text;
    EXPECT_EQ(VISION_DataStream_StopAcquisition(stream, 0), 0) << ReadLastError().text;
    return buffer;
  }

  static VISION_EVENT_SUPPORTING_MODULE* eventModuleOf(VISION_DEVICE* device) {
    VISION_EVENT_SUPPORTING_MODULE* module = nullptr;
    EXPECT_EQ(VISION_Device_ToEventSupportingModule(device, &module), 0);
    return module;
  }

  std::map<std::string, void*> handles;
  std::string updateFile;
};

// Each pointer an export tests, null with every other argument valid, gives 8
// "<parameter> is not a valid pointer!"; a copy-out value or size only once
// its query has held (else the query's code), a copy-out buffer asks for the
// size. All of them null at once name the first in the bodies' order: handle
// and callback-handle results, then inputs, then the copy-outs.
TEST_F(NullPointers, EachNullPointerGivesEightWithItsNameInTheBodiesOrder) {
  constexpr size_t kSlot = 512;
  alignas(16) static uint8_t scratch[16 * kSlot];
  size_t checked = 0, exports = 0;
  std::vector<std::string> passedOver;
  for (const Row& row : Rows()) {
    if (row.flag != 0) continue;
    const auto parameters = Parse(row.parameters);
    if (parameters.size() > 16) continue;
    void* slots[16] = {};
    std::vector<Tested> tested(parameters.size());
    bool resolved = true, any = false;
    for (size_t i = 0; i < parameters.size(); ++i) {
      tested[i] = Classify(row.name, parameters, i);
      std::string type = parameters[i].type;
      type.erase(type.find_last_not_of(' ') + 1);
      slots[i] = scratch + i * kSlot;
      if (tested[i] == Tested::no && type.rfind("VISION_", 0) == 0 && type.find('*') != std::string::npos) {
        const auto handle = handles.find(type);
        if (handle == handles.end()) resolved = false;
        else slots[i] = handle->second;
      }
      if (tested[i] == Tested::no && type == "VISION_CALLBACK_HANDLE") resolved = false;
      any = any || tested[i] != Tested::no;
    }
    if (!any) continue;
    if (!resolved) {
      passedOver.push_back(row.name);
      continue;
    }
    ++exports;
    const auto run = [&](const std::vector<size_t>& nulls) {
      void* call[16];
      std::copy(std::begin(slots), std::end(slots), call);
      for (size_t i : nulls) call[i] = nullptr;
      std::memset(scratch, kPattern, sizeof scratch);
      const int32_t code = row.callSlots(call);
      return std::make_pair(code, code ? ReadLastError().text : std::string());
    };
    // The query with every pointer valid, for what the copy-outs answer after it.
    const bool copiesOut = std::find_if(tested.begin(), tested.end(), [](Tested t) {
                             return t == Tested::buffer || t == Tested::out;
                           }) != tested.end();
    const auto query = copiesOut ? run({}) : std::make_pair(0, std::string());
    std::vector<size_t> all;
    for (size_t i = 0; i < parameters.size(); ++i) {
      if (tested[i] == Tested::no) continue;
      all.push_back(i);
      const auto [code, text] = run({i});
      const std::string expected = parameters[i].name + " is not a valid pointer!";
      if (tested[i] == Tested::buffer) {
        EXPECT_EQ(code, query.first) << row.name << " with " << parameters[i].name << " null: " << text;
      } else if (tested[i] == Tested::out && query.first != 0) {
        EXPECT_EQ(code, query.first) << row.name << " with " << parameters[i].name << " null: " << text;
      } else {
        EXPECT_EQ(code, 8) << row.name << " with " << parameters[i].name << " null: " << text;
        EXPECT_EQ(text, expected) << row.name;
      }
      ++checked;
    }
    // The first in the bodies' order.
    const auto first = [&]() -> int {
      const bool inputsFirst = kInputsFirst.count(row.name) != 0;
      for (Tested kind : {inputsFirst ? Tested::input : Tested::result, inputsFirst ? Tested::result : Tested::input})
        for (size_t i : all)
          if (tested[i] == kind) return static_cast<int>(i);
      if (query.first != 0) return -1;
      for (size_t i : all)
        if (tested[i] == Tested::out) return static_cast<int>(i);
      return -1;
    }();
    const auto [code, text] = run(all);
    if (first >= 0) {
      EXPECT_EQ(text, parameters[static_cast<size_t>(first)].name + " is not a valid pointer!")
          << row.name << " with all its pointers null";
    } else {
      EXPECT_EQ(code, query.first) << row.name << " with all its pointers null: " << text;
    }
  }
  // Every flag-0 export with a pointer to test, each kind of handle here.
  std::string skipped;
  for (const auto& name : passedOver) skipped += name + " ";
  EXPECT_TRUE(passedOver.empty()) << "no handle here for: " << skipped;
  EXPECT_GT(exports, 340u);
  RecordProperty("exports", static_cast<int>(exports));
  RecordProperty("pointers", static_cast<int>(checked));
}

// Two threads letting go of one device at once: each gets 0, or 10 when the
// other was through first, and the device closes once.
class ConcurrentRelease : public vision_test::DeviceTree {};

TEST_F(ConcurrentRelease, TwoDestructsOfOneHandleCloseTheDeviceOnce) {
  for (int round = 0; round < 50; ++round) {
    VISION_DEVICE* dev = OpenDevice();
    ASSERT_NE(dev, nullptr);
    mock->MockTL_ClearCallLog();
    std::atomic<int> ready{0};
    int32_t codes[2] = {-1, -1};
    std::thread threads[2];
    for (int t = 0; t < 2; ++t) {
      threads[t] = std::thread([&, t] {
        ++ready;
        while (ready.load() < 2) {
        }
        codes[t] = VISION_Device_Destruct(dev);
      });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_TRUE((codes[0] == 0 || codes[0] == 10) && (codes[1] == 0 || codes[1] == 10) &&
                (codes[0] == 0 || codes[1] == 0))
        << codes[0] << " " << codes[1];
    EXPECT_EQ(mock.CallsOf({"DevClose"}).size(), 1u) << round;
  }
}

}  // namespace
