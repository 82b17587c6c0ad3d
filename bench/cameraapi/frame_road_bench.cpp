// Time per frame of the camera API's frame road (wait for the finished
// buffer, read its base pointer, queue it again) and of vision-e2e-acquire's
// loop (with the chunk nodes) through the exported functions, beside the same
// loops made straight on the mock producer's GenTL functions. Four buffers
// circulate; the mock fills them as fast as it can.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "gentl/gentl.h"
#include "mock_device.h"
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
    DSGetBufferChunkData = reinterpret_cast<GenTL::PDSGetBufferChunkData>(module->symbol("DSGetBufferChunkData"));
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
  GenTL::PDSGetBufferChunkData DSGetBufferChunkData = nullptr;
};

Producer& Mock() {
  static Producer producer;
  return producer;
}

void Require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// The mock's stream opened through the exports, with kBuffers buffers of the
// whole payload queued and the acquisition started.
struct ExportRoad {
  ExportRoad(uint32_t width, uint32_t height, bool chunks) {
    Mock().Configure(width, height);
    Mock().control.MockTL_SetChunkMode(chunks ? 1 : 0);
    const std::string path = MockPath();
    Require(VISION_Library_Initialize() == 0, "initialize");
    const auto opened = vision_bench::OpenMockDevice(path);
    library = opened.library;
    map = opened.map;
    VISION_DEVICE* device = opened.device;
    VISION_DATA_STREAM_DESCRIPTOR* streamDescriptor = nullptr;
    Require(VISION_Device_GetDataStream(device, 0, &streamDescriptor) == 0, "stream");
    Require(VISION_DataStreamDescriptor_OpenDataStream(streamDescriptor, &stream) == 0, "open stream");
    size_t payload = 0;
    Require(VISION_DataStream_GetPayloadSize(stream, &payload) == 0, "payload");
    memory.assign(kBuffers, std::vector<uint8_t>(payload));
    for (auto& block : memory) {
      VISION_BUFFER* buffer = nullptr;
      Require(VISION_DataStream_AnnounceBuffer(stream, block.data(), block.size(), nullptr, nullptr, nullptr, &buffer) ==
                  0,
              "announce");
      Require(VISION_DataStream_QueueBuffer(stream, buffer) == 0, "queue");
    }
    Require(VISION_DataStream_StartAcquisitionInfinite(stream, 0) == 0, "start");
  }
  ~ExportRoad() {
    VISION_DataStream_Destruct(stream);
    VISION_ProducerLibrary_Destruct(library);
    VISION_Library_Close();
  }
  VISION_PRODUCER_LIBRARY* library = nullptr;
  VISION_DATA_STREAM* stream = nullptr;
  VISION_NODE_MAP* map = nullptr;
  std::vector<std::vector<uint8_t>> memory;
};

void BM_FrameRoadThroughTheExports(benchmark::State& state) {
  ExportRoad road(static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)), false);
  for (auto _ : state) {
    VISION_BUFFER* buffer = nullptr;
    void* base = nullptr;
    if (VISION_DataStream_WaitForFinishedBuffer(road.stream, 1000, &buffer) != 0 ||
        VISION_Buffer_GetBasePtr(buffer, &base) != 0 || VISION_DataStream_QueueBuffer(road.stream, buffer) != 0) {
      state.SkipWithError("frame road failed");
      break;
    }
    benchmark::DoNotOptimize(base);
  }
  state.SetItemsProcessed(state.iterations());
}

// What vision-e2e-acquire does per frame: frame ID, base, pixel format, the
// chunk data through the node map's chunk nodes and ChunkWidth read back.
void BM_AcquireLoopThroughTheExports(benchmark::State& state) {
  ExportRoad road(static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)), true);
  VISION_NODE* node = nullptr;
  VISION_INTEGER_NODE* chunkWidth = nullptr;
  Require(VISION_NodeMap_FindNode(road.map, "ChunkWidth", 11, &node) == 0 &&
              VISION_Node_ToIntegerNode(node, &chunkWidth) == 0,
          "ChunkWidth");
  for (auto _ : state) {
    VISION_BUFFER* buffer = nullptr;
    void* base = nullptr;
    size_t frameId = 0, format = 0;
    int64_t width = 0;
    if (VISION_DataStream_WaitForFinishedBuffer(road.stream, 1000, &buffer) != 0 ||
        VISION_Buffer_GetFrameID(buffer, &frameId) != 0 || VISION_Buffer_GetBasePtr(buffer, &base) != 0 ||
        VISION_Buffer_GetPixelFormat(buffer, &format) != 0 || VISION_NodeMap_UpdateChunkNodes(road.map, buffer) != 0 ||
        VISION_IntegerNode_GetValue(chunkWidth, 0, &width) != 0 || width != state.range(0) ||
        VISION_DataStream_QueueBuffer(road.stream, buffer) != 0) {
      state.SkipWithError("acquisition loop failed");
      break;
    }
    benchmark::DoNotOptimize(base);
  }
  state.SetItemsProcessed(state.iterations());
}

// The same loops straight on the mock's GenTL functions: range(2) 1 adds the
// frame ID, the pixel format and the chunk records, and reads the width
// from its chunk.
void BM_FrameRoadStraightOnGenTL(benchmark::State& state) {
  const auto width = static_cast<uint32_t>(state.range(0));
  const auto height = static_cast<uint32_t>(state.range(1));
  const bool chunks = state.range(2) != 0;
  auto& p = Mock();
  p.Configure(width, height);
  p.control.MockTL_SetChunkMode(chunks ? 1 : 0);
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
  INFO_DATATYPE payloadType = 0;
  size_t payload = 0, payloadSize = sizeof payload;
  Require(p.DSGetInfo(ds, STREAM_INFO_PAYLOAD_SIZE, &payloadType, &payload, &payloadSize) == 0, "payload");
  std::vector<std::vector<uint8_t>> memory(kBuffers, std::vector<uint8_t>(payload));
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
        p.DSGetBufferInfo(ds, data.BufferHandle, BUFFER_INFO_BASE, &type, &base, &baseSize) != 0) {
      state.SkipWithError("frame road failed");
      break;
    }
    if (chunks) {
      uint64_t frameId = 0, format = 0;
      size_t valueSize = sizeof frameId;
      SINGLE_CHUNK_DATA records[8];
      size_t count = 8;
      uint32_t chunkWidth = 0;
      bool ok = p.DSGetBufferInfo(ds, data.BufferHandle, BUFFER_INFO_FRAMEID, &type, &frameId, &valueSize) == 0;
      valueSize = sizeof format;
      ok = ok && p.DSGetBufferInfo(ds, data.BufferHandle, BUFFER_INFO_PIXELFORMAT, &type, &format, &valueSize) == 0;
      ok = ok && p.DSGetBufferChunkData(ds, data.BufferHandle, records, &count) == 0 && count > 1;
      if (ok) std::memcpy(&chunkWidth, static_cast<uint8_t*>(base) + records[1].ChunkOffset, sizeof chunkWidth);
      if (!ok || chunkWidth != width) {
        state.SkipWithError("acquisition loop failed");
        break;
      }
      benchmark::DoNotOptimize(frameId);
    }
    if (p.DSQueueBuffer(ds, data.BufferHandle) != 0) {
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
BENCHMARK(BM_FrameRoadStraightOnGenTL)->Args({64, 64, 0})->Args({640, 480, 0})->UseRealTime();
BENCHMARK(BM_AcquireLoopThroughTheExports)->Args({640, 480})->UseRealTime();
BENCHMARK(BM_FrameRoadStraightOnGenTL)->Args({640, 480, 1})->UseRealTime();
