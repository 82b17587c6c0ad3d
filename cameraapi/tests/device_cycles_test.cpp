// A program that keeps its interface and opens and closes its camera again
// and again: over the mock producer and over the system's own producer with a
// simulated camera, with and without a node of the device's map read in
// between, the heap in use stays where it was after the first few hundred
// cycles.

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "mock_producer.h"
#include "platform/installed_drivers.h"
#include "platform/module.h"
#include "qel_vision_api/vision_api.h"
#include "u3vsim.h"

// Present only in a sanitizer build; weak, so that the plain build links without it.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));
extern "C" int __asan_address_is_poisoned(const volatile void* address) __attribute__((weak));

namespace {

// Bytes the program holds on the heap: the sanitizer's own count when it runs
// (freed blocks in its quarantine are not in it), else malloc's.
std::size_t HeapInUse() {
  if (__sanitizer_get_current_allocated_bytes != nullptr) return __sanitizer_get_current_allocated_bytes();
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

enum class Producer { Mock, System };

struct Row {
  const char* name;
  Producer producer;
  bool readNode;  // a node of the remote device's map read before the close
};

// The row's name in the test's listing.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

std::string ProducerPath(Producer producer) {
  const char* file = producer == Producer::Mock ? "mockgentl.cti" : "tavren_u3vgentlk.cti";
  return (platform::programFolder() / file).string();
}

class DeviceCycles : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    if (GetParam().producer == Producer::Mock) {
      mock = std::make_unique<vision_test::MockControl>(ProducerPath(Producer::Mock));
      (*mock)->MockTL_Reset();
    } else {
      camera = u3vsim_plug("guid=GUIDC0000001;width=64;height=48;link=0");
      ASSERT_GT(camera, 0);
    }
    ASSERT_EQ(VISION_Library_Initialize(), 0);
    const std::string path = ProducerPath(GetParam().producer);
    VISION_SYSTEM_DESCRIPTOR* systemDescriptor = nullptr;
    VISION_SYSTEM* system = nullptr;
    VISION_INTERFACE_DESCRIPTOR* interfaceDescriptor = nullptr;
    ASSERT_EQ(VISION_ProducerLibrary_Construct(path.c_str(), path.size() + 1, &library), 0);
    ASSERT_EQ(VISION_ProducerLibrary_GetSystem(library, &systemDescriptor), 0);
    ASSERT_EQ(VISION_SystemDescriptor_OpenSystem(systemDescriptor, &system), 0);
    ASSERT_EQ(VISION_System_UpdateInterfaces(system, 0), 0);
    ASSERT_EQ(VISION_System_GetInterface(system, 0, &interfaceDescriptor), 0);
    ASSERT_EQ(VISION_InterfaceDescriptor_OpenInterface(interfaceDescriptor, &itf), 0);
    ASSERT_EQ(VISION_Interface_UpdateDevices(itf, 0), 0);
    ASSERT_EQ(VISION_Interface_GetDevice(itf, 0, &descriptor), 0);
  }
  void TearDown() override {
    if (library) VISION_ProducerLibrary_Destruct(library);
    VISION_Library_Close();
    if (camera > 0) {
      u3vsim_unplug(camera, 1);
      platform::unloadInstalledDrivers();
    }
  }

  // One open and destruct, the destroyed device's handle in *destroyed; a
  // failure is reported with the cycle.
  void Cycle(int cycle, VISION_DEVICE** destroyed = nullptr) {
    VISION_DEVICE* device = nullptr;
    ASSERT_EQ(VISION_DeviceDescriptor_OpenDevice(descriptor, 3, &device), 0) << "cycle " << cycle;
    if (GetParam().readNode) {
      VISION_REMOTE_DEVICE* remote = nullptr;
      VISION_MODULE* module = nullptr;
      VISION_NODE_MAP* map = nullptr;
      VISION_NODE* node = nullptr;
      VISION_INTEGER_NODE* width = nullptr;
      int64_t value = 0;
      ASSERT_EQ(VISION_Device_GetRemoteDevice(device, &remote), 0) << "cycle " << cycle;
      ASSERT_EQ(VISION_RemoteDevice_ToModule(remote, &module), 0);
      ASSERT_EQ(VISION_Module_GetNodeMap(module, 0, &map), 0);
      ASSERT_EQ(VISION_NodeMap_FindNode(map, "Width", 6, &node), 0);
      ASSERT_EQ(VISION_Node_ToIntegerNode(node, &width), 0);
      ASSERT_EQ(VISION_IntegerNode_GetValue(width, 0, &value), 0);
      ASSERT_GT(value, 0);
    }
    ASSERT_EQ(VISION_Device_Destruct(device), 0) << "cycle " << cycle;
    if (destroyed) *destroyed = device;
    // The mock's record of every call is its own, kept for the tests to read.
    if (mock) (*mock)->MockTL_ClearCallLog();
  }

  std::unique_ptr<vision_test::MockControl> mock;
  int camera = 0;
  VISION_PRODUCER_LIBRARY* library = nullptr;
  VISION_DEVICE_DESCRIPTOR* descriptor = nullptr;
  VISION_INTERFACE* itf = nullptr;
};

// Whatever a destroyed device left in its parent would grow the heap in every
// cycle; the allocator's and the driver framework's own blocks come and go.
// The simulated camera keeps a log of every request it serves (each open
// reads the camera's description), a text that doubles its room now and then:
// over the mock producer the heap must not grow at all beyond 16 bytes a
// cycle, over the system's producer it must stay where it was in most cycles.
TEST_P(DeviceCycles, OpeningAndDestroyingADeviceUnderOneInterfaceLeavesTheHeapFlat) {
  const bool simulatedCamera = GetParam().producer == Producer::System;
  const int warmUp = simulatedCamera ? 60 : 200;
  const int measured = simulatedCamera ? 200 : 1000;
  constexpr std::size_t kPerCycle = 16;
  for (int cycle = 1; cycle <= warmUp; ++cycle) ASSERT_NO_FATAL_FAILURE(Cycle(cycle));
  const std::size_t before = HeapInUse();
  std::size_t last = before;
  int grown = 0;
  for (int cycle = warmUp + 1; cycle <= warmUp + measured; ++cycle) {
    ASSERT_NO_FATAL_FAILURE(Cycle(cycle));
    const std::size_t now = HeapInUse();
    if (now > last) ++grown;
    last = now;
  }
  EXPECT_LE(grown, measured / 5) << "the heap grew in " << grown << " of " << measured << " cycles";
  if (!simulatedCamera) {
    EXPECT_LE(last, before + kPerCycle * measured)
        << "heap in use " << before << " after " << warmUp << " cycles, " << last << " after " << warmUp + measured;
  }
}

// The device's memory goes with its last reference: nothing of it stays in the
// interface it was opened under (a weak reference there would keep the whole
// object's block). Freed memory is what the address sanitizer poisons.
TEST_P(DeviceCycles, ADestroyedDeviceLeavesNothingInItsInterface) {
  if (__asan_address_is_poisoned == nullptr) GTEST_SKIP() << "needs the address sanitizer";
  VISION_DEVICE* device = nullptr;
  ASSERT_NO_FATAL_FAILURE(Cycle(1, &device));
  EXPECT_NE(__asan_address_is_poisoned(device), 0) << "the device's memory is still held";
}

INSTANTIATE_TEST_SUITE_P(Producers, DeviceCycles,
                         ::testing::Values(Row{"Mock", Producer::Mock, false}, Row{"MockNodeRead", Producer::Mock, true},
                                           Row{"System", Producer::System, false},
                                           Row{"SystemNodeRead", Producer::System, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
