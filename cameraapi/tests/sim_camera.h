#pragma once
// The camera API over the system's own producer with simulated USB3 Vision
// cameras: each camera plugged here is pulled again at the end, and the
// library is closed, so every test starts with none.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "last_error.h"
#include "platform/installed_drivers.h"
#include "platform/module.h"
#include "qel_vision_api/vision_api.h"
#include "u3vsim.h"

namespace vision_test {

using Clock = std::chrono::steady_clock;

inline long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class SimCamera : public ::testing::Test {
 protected:
  void TearDown() override {
    VISION_Library_Close();
    for (const int camera : plugged) u3vsim_unplug(camera, 1);
    platform::unloadInstalledDrivers();
  }

  // A camera of a GUID no other test used, plugged; its GUID in `guid`.
  int Plug(const std::string& profile = "width=64;height=48;link=0") {
    static int serial = 0;
    char id[32];
    std::snprintf(id, sizeof id, "GUIDW%07d", ++serial);
    guid = id;
    const int camera = u3vsim_plug(("guid=" + guid + ";" + profile).c_str());
    EXPECT_GT(camera, 0);
    if (camera > 0) plugged.push_back(camera);
    return camera;
  }

  // The library, the producer, its system and first interface, opened anew.
  void OpenInterface() {
    ASSERT_EQ(VISION_Library_Initialize(), 0);
    const std::string path = (platform::programFolder() / "tavren_u3vgentlk.cti").string();
    VISION_SYSTEM_DESCRIPTOR* systemDescriptor = nullptr;
    VISION_INTERFACE_DESCRIPTOR* interfaceDescriptor = nullptr;
    ASSERT_EQ(VISION_ProducerLibrary_Construct(path.c_str(), path.size() + 1, &library), 0) << ReadLastError().text;
    ASSERT_EQ(VISION_ProducerLibrary_GetSystem(library, &systemDescriptor), 0) << ReadLastError().text;
    ASSERT_EQ(VISION_SystemDescriptor_OpenSystem(systemDescriptor, &system), 0) << ReadLastError().text;
    ASSERT_EQ(VISION_System_UpdateInterfaces(system, 0), 0) << ReadLastError().text;
    ASSERT_EQ(VISION_System_GetInterface(system, 0, &interfaceDescriptor), 0) << ReadLastError().text;
    ASSERT_EQ(VISION_InterfaceDescriptor_OpenInterface(interfaceDescriptor, &itf), 0) << ReadLastError().text;
  }

  // The camera of `guid` opened under the interface, its node map and Width.
  void OpenDevice() {
    ASSERT_EQ(VISION_Interface_UpdateDevices(itf, 0), 0) << ReadLastError().text;
    size_t count = 0;
    ASSERT_EQ(VISION_Interface_GetNumDevices(itf, &count), 0);
    VISION_DEVICE_DESCRIPTOR* found = nullptr;
    for (size_t i = 0; i < count && !found; ++i) {
      VISION_DEVICE_DESCRIPTOR* descriptor = nullptr;
      ASSERT_EQ(VISION_Interface_GetDevice(itf, i, &descriptor), 0);
      // A key ends with "|" and the device's ID.
      char key[1024] = {};
      size_t size = sizeof key;
      const std::string tail = "|" + guid;
      if (VISION_DeviceDescriptor_GetKey(descriptor, key, &size) == 0 && std::string(key).size() >= tail.size() &&
          std::string(key).compare(std::string(key).size() - tail.size(), tail.size(), tail) == 0)
        found = descriptor;
    }
    ASSERT_NE(found, nullptr) << guid << " is not listed";
    ASSERT_EQ(VISION_DeviceDescriptor_OpenDevice(found, 3, &device), 0) << ReadLastError().text;
    VISION_REMOTE_DEVICE* remote = nullptr;
    VISION_MODULE* module = nullptr;
    ASSERT_EQ(VISION_Device_GetRemoteDevice(device, &remote), 0) << ReadLastError().text;
    ASSERT_EQ(VISION_RemoteDevice_ToModule(remote, &module), 0) << ReadLastError().text;
    ASSERT_EQ(VISION_Module_GetNodeMap(module, 0, &map), 0) << ReadLastError().text;
    width = Integer("Width");
  }

  // A new camera plugged and opened under a new tree: its id and its Width as read.
  void PlugAndOpen(int& camera, int64_t& width) {
    camera = Plug();
    ASSERT_GT(camera, 0);
    ASSERT_NO_FATAL_FAILURE(OpenInterface());
    ASSERT_NO_FATAL_FAILURE(OpenDevice());
    width = ReadWidth();
    ASSERT_GT(width, 0) << ReadLastError().text;
  }

  VISION_INTEGER_NODE* Integer(const char* name) {
    VISION_NODE* node = nullptr;
    VISION_INTEGER_NODE* integer = nullptr;
    EXPECT_EQ(VISION_NodeMap_FindNode(map, name, std::strlen(name) + 1, &node), 0) << name << ": " << ReadLastError().text;
    EXPECT_EQ(VISION_Node_ToIntegerNode(node, &integer), 0) << name;
    return integer;
  }

  // Width read from the camera itself, past the feature cache; -1 when refused.
  int64_t ReadWidth() {
    int64_t value = -1;
    if (VISION_IntegerNode_GetValue(width, 1, &value) != 0) return -1;
    return value;
  }

  // The device's first stream, `count` buffers of memory of the test's own,
  // of the payload size, announced and queued; each handed back is counted
  // in `handedBack` (the memory given back must be the memory announced),
  // and, as a caller does, overwritten with 0x5a and freed right there.
  void OpenStream(int count = 4) {
    VISION_DATA_STREAM_DESCRIPTOR* descriptor = nullptr;
    ASSERT_EQ(VISION_Device_GetDataStream(device, 0, &descriptor), 0) << ReadLastError().text;
    ASSERT_EQ(VISION_DataStreamDescriptor_OpenDataStream(descriptor, &stream), 0) << ReadLastError().text;
    size_t payload = 0;
    ASSERT_EQ(VISION_DataStream_GetPayloadSize(stream, &payload), 0) << ReadLastError().text;
    {
      std::lock_guard<std::mutex> lock(memoryMutex);
      memory.clear();
      for (int i = 0; i < count; ++i) memory.push_back(std::make_unique<std::vector<uint8_t>>(payload));
    }
    for (int i = 0; i < count; ++i) {
      VISION_BUFFER* buffer = nullptr;
      std::vector<uint8_t>& block = *memory[i];
      ASSERT_EQ(VISION_DataStream_AnnounceBuffer(stream, block.data(), block.size(), block.data(), &HandBack, this,
                                                 &buffer),
                0)
          << ReadLastError().text;
      ASSERT_EQ(VISION_DataStream_QueueBuffer(stream, buffer), 0) << ReadLastError().text;
      buffers.push_back(buffer);
    }
  }
  // One more buffer of the test's memory announced but never queued (a
  // revoke takes it back at any time), handed back as those of OpenStream.
  VISION_BUFFER* AnnounceSpare() {
    size_t payload = 0;
    EXPECT_EQ(VISION_DataStream_GetPayloadSize(stream, &payload), 0) << ReadLastError().text;
    uint8_t* block = nullptr;
    {
      std::lock_guard<std::mutex> lock(memoryMutex);
      memory.push_back(std::make_unique<std::vector<uint8_t>>(payload));
      block = memory.back()->data();
    }
    VISION_BUFFER* spare = nullptr;
    EXPECT_EQ(VISION_DataStream_AnnounceBuffer(stream, block, payload, block, &HandBack, this, &spare), 0)
        << ReadLastError().text;
    return spare;
  }
  static void HandBack(void* buffer, void* userPtr, void* context) {
    auto& self = *static_cast<SimCamera*>(context);
    if (buffer != userPtr) return;
    ++self.handedBack;
    {
      std::lock_guard<std::mutex> lock(self.memoryMutex);
      for (auto& block : self.memory)
        if (block && block->data() == buffer) {
          std::memset(block->data(), 0x5a, block->size());
          block.reset();
        }
    }
    // Once, on the thread that hands the buffer back, with no lock of the test held.
    if (self.inHandBack) std::exchange(self.inHandBack, nullptr)();
  }

  // Whether the camera has logged a request since its log held `before` bytes.
  bool RequestArrives(int camera, size_t before) {
    for (int i = 0; i < 500; ++i) {
      if (u3vsim_log(camera, nullptr, 0) != before) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Whether within 5 s the camera logged an access of that kind ("READMEM",
  // "WRITEMEM") at that address after its log's first `before` bytes.
  bool Arrives(int camera, const char* kind, uint64_t address, size_t before) {
    char line[64];
    std::snprintf(line, sizeof line, "%s %llx ", kind, static_cast<unsigned long long>(address));
    for (int i = 0; i < 500; ++i) {
      std::string log(u3vsim_log(camera, nullptr, 0) + 1, '\0');
      log.resize(u3vsim_log(camera, log.data(), log.size()));
      // From the first new byte; from the start only once the log dropped its older half.
      if (log.find(line, before <= log.size() ? before : 0) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // The camera's SI Control register, which a stream's start and stop write:
  // from the SBRM, whose address is at 0x1D8, the SIRM's address, 4 bytes on.
  uint64_t StreamControlAddress() {
    VISION_REMOTE_DEVICE* remote = nullptr;
    VISION_MODULE* module = nullptr;
    VISION_PORT* port = nullptr;
    EXPECT_EQ(VISION_Device_GetRemoteDevice(device, &remote), 0) << ReadLastError().text;
    EXPECT_EQ(VISION_RemoteDevice_ToModule(remote, &module), 0) << ReadLastError().text;
    EXPECT_EQ(VISION_Module_GetPort(module, &port), 0) << ReadLastError().text;
    uint64_t sbrm = 0, sirm = 0;
    EXPECT_EQ(VISION_Port_Read(port, 0x1D8, &sbrm, sizeof sbrm), 0) << ReadLastError().text;
    EXPECT_EQ(VISION_Port_Read(port, sbrm + 0x20, &sirm, sizeof sirm), 0) << ReadLastError().text;
    return sirm + 0x04;
  }

  // Whether every block of the caller's memory was handed back (and freed).
  bool AllHandedBack() {
    std::lock_guard<std::mutex> lock(memoryMutex);
    for (const auto& block : memory)
      if (block) return false;
    return true;
  }

  std::vector<int> plugged;
  std::string guid;
  VISION_PRODUCER_LIBRARY* library = nullptr;
  VISION_SYSTEM* system = nullptr;
  VISION_INTERFACE* itf = nullptr;
  VISION_DEVICE* device = nullptr;
  VISION_NODE_MAP* map = nullptr;
  VISION_INTEGER_NODE* width = nullptr;
  VISION_DATA_STREAM* stream = nullptr;
  std::vector<VISION_BUFFER*> buffers;
  std::mutex memoryMutex;
  std::vector<std::unique_ptr<std::vector<uint8_t>>> memory;
  std::atomic<int> handedBack{0};
  std::function<void()> inHandBack;  // set before the close that hands back
};

}  // namespace vision_test
