// Time per frame of the camera API's frame road (wait for the finished
// buffer, read its base pointer, queue it again) through the exported
// functions, beside the same loop made straight on the mock producer's GenTL
// functions. Four buffers circulate; the mock fills them as fast as it can.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "gentl/gentl.h"
#include "mockgentl/mock_tl.h"
#include "platform/module.h"
#include "qel_vision_api/vision_api.h"

namespace {

constexpr size_t kBuffers = 4;
constexpr uint32_t kMono8 = 0x01080001;

std::string MockPath() { return (platform::programFolder() / "mockgentl.cti").string(); }

// The mock loaded (the same instance the camera API loads) and bound.
struct Producer {
  Producer() {
    std::string error;
    module = platform::Module::load(MockPath(), &error);
    if (!module || !control.bind([&](const char* n) { return module->symbol(n); }))
      throw std::runtime_error("mock producer: " + error);
#define BIND(name, params) name = reinterpret_cast<GenTL::P##name>(module->symbol(#name));
    GENTL_REQUIRED_FUNCTIONS(BIND)
#undef BIND
  }
  void Configure(uint32_t width, uint32_t height) const {
    control.MockTL_Reset();
    control.MockTL_SetStreamFormat(width, height, kMono8);
  }
  std::unique_ptr<platform::Module> module;
  MockTLControl control;
#define MEMBER(name, params) GenTL::P##name name = nullptr;
  GENTL_REQUIRED_FUNCTIONS(MEMBER)
#undef MEMBER
};

Producer& Mock() {
  static Producer producer;
  return producer;
}

void Require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

void BM_FrameRoadThroughTheExports(benchmark::State& state) {
  const auto width = static_cast<uint32_t>(state.range(0));
  const auto height = static_cast<uint32_t>(state.range(1));
  Mock().Configure(width, height);
  const std::string path = MockPath();
  Require(VISION_Library_Initialize() == 0, "initialize");
  VISION_PRODUCER_LIBRARY* library = nullptr;
  VISION_SYSTEM_DESCRIPTOR* systemDescriptor = nullptr;
  VISION_SYSTEM* system = nullptr;
  VISION_INTERFACE_DESCRIPTOR* interfaceDescriptor = nullptr;
  VISION_INTERFACE* itf = nullptr;
  VISION_DEVICE_DESCRIPTOR* deviceDescriptor = nullptr;
  VISION_DEVICE* device = nullptr;
  VISION_DATA_STREAM_DESCRIPTOR* streamDescriptor = nullptr;
  VISION_DATA_STREAM* stream = nullptr;
  Require(VISION_ProducerLibrary_Construct(path.c_str(), path.size() + 1, &library) == 0, "producer");
  Require(VISION_ProducerLibrary_GetSystem(library, &systemDescriptor) == 0, "system");
  Require(VISION_SystemDescriptor_OpenSystem(systemDescriptor, &system) == 0, "open system");
  Require(VISION_System_UpdateInterfaces(system, 0) == 0, "interfaces");
  Require(VISION_System_GetInterface(system, 0, &interfaceDescriptor) == 0, "interface");
  Require(VISION_InterfaceDescriptor_OpenInterface(interfaceDescriptor, &itf) == 0, "open interface");
  Require(VISION_Interface_UpdateDevices(itf, 0) == 0, "devices");
  Require(VISION_Interface_GetDevice(itf, 0, &deviceDescriptor) == 0, "device");
  Require(VISION_DeviceDescriptor_OpenDevice(deviceDescriptor, 3, &device) == 0, "open device");
  Require(VISION_Device_GetDataStream(device, 0, &streamDescriptor) == 0, "stream");
  Require(VISION_DataStreamDescriptor_OpenDataStream(streamDescriptor, &stream) == 0, "open stream");
  std::vector<std::vector<uint8_t>> memory(kBuffers, std::vector<uint8_t>(size_t{width} * height));
  for (auto& block : memory) {
    VISION_BUFFER* buffer = nullptr;
    Require(VISION_DataStream_AnnounceBuffer(stream, block.data(), block.size(), nullptr, nullptr, nullptr, &buffer) ==
                0,
            "announce");
    Require(VISION_DataStream_QueueBuffer(stream, buffer) == 0, "queue");
  }
  Require(VISION_DataStream_StartAcquisitionInfinite(stream, 0) == 0, "start");
  for (auto _ : state) {
    VISION_BUFFER* buffer = nullptr;
    void* base = nullptr;
    if (VISION_DataStream_WaitForFinishedBuffer(stream, 1000, &buffer) != 0 ||
        VISION_Buffer_GetBasePtr(buffer, &base) != 0 || VISION_DataStream_QueueBuffer(stream, buffer) != 0) {
      state.SkipWithError("frame road failed");
      break;
    }
    benchmark::DoNotOptimize(base);
  }
  VISION_DataStream_Destruct(stream);
  VISION_ProducerLibrary_Destruct(library);
  VISION_Library_Close();
  state.SetItemsProcessed(state.iterations());
}

void BM_FrameRoadStraightOnGenTL(benchmark::State& state) {
  const auto width = static_cast<uint32_t>(state.range(0));
  const auto height = static_cast<uint32_t>(state.range(1));
  auto& p = Mock();
  p.Configure(width, height);
  using namespace GenTL;
  TL_HANDLE tl = nullptr;
  IF_HANDLE itf = nullptr;
  DEV_HANDLE dev = nullptr;
  DS_HANDLE ds = nullptr;
  EVENT_HANDLE event = nullptr;
  char id[256];
  size_t size = sizeof id;
  Require(p.GCInitLib() == 0 && p.TLOpen(&tl) == 0 && p.TLUpdateInterfaceList(tl, nullptr, 0) == 0, "system");
  Require(p.TLGetInterfaceID(tl, 0, id, &size) == 0 && p.TLOpenInterface(tl, id, &itf) == 0, "interface");
  size = sizeof id;
  Require(p.IFUpdateDeviceList(itf, nullptr, 0) == 0 && p.IFGetDeviceID(itf, 0, id, &size) == 0 &&
              p.IFOpenDevice(itf, id, DEVICE_ACCESS_CONTROL, &dev) == 0,
          "device");
  size = sizeof id;
  Require(p.DevGetDataStreamID(dev, 0, id, &size) == 0 && p.DevOpenDataStream(dev, id, &ds) == 0, "stream");
  std::vector<std::vector<uint8_t>> memory(kBuffers, std::vector<uint8_t>(size_t{width} * height));
  std::vector<BUFFER_HANDLE> buffers;
  for (auto& block : memory) {
    BUFFER_HANDLE buffer = nullptr;
    Require(p.DSAnnounceBuffer(ds, block.data(), block.size(), nullptr, &buffer) == 0 && p.DSQueueBuffer(ds, buffer) == 0,
            "announce");
    buffers.push_back(buffer);
  }
  Require(p.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &event) == 0 && p.DSStartAcquisition(ds, 0, GENTL_INFINITE) == 0,
          "start");
  for (auto _ : state) {
    EVENT_NEW_BUFFER_DATA data{};
    size_t dataSize = sizeof data;
    INFO_DATATYPE type = 0;
    void* base = nullptr;
    size_t baseSize = sizeof base;
    if (p.EventGetData(event, &data, &dataSize, 1000) != 0 ||
        p.DSGetBufferInfo(ds, data.BufferHandle, BUFFER_INFO_BASE, &type, &base, &baseSize) != 0 ||
        p.DSQueueBuffer(ds, data.BufferHandle) != 0) {
      state.SkipWithError("frame road failed");
      break;
    }
    benchmark::DoNotOptimize(base);
  }
  p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT);
  p.DSFlushQueue(ds, ACQ_QUEUE_ALL_DISCARD);
  for (BUFFER_HANDLE buffer : buffers) p.DSRevokeBuffer(ds, buffer, nullptr, nullptr);
  p.GCUnregisterEvent(ds, EVENT_NEW_BUFFER);
  p.DSClose(ds);
  p.DevClose(dev);
  p.IFClose(itf);
  p.TLClose(tl);
  p.GCCloseLib();
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_FrameRoadThroughTheExports)->Args({64, 64})->Args({640, 480})->UseRealTime();
BENCHMARK(BM_FrameRoadStraightOnGenTL)->Args({64, 64})->Args({640, 480})->UseRealTime();
