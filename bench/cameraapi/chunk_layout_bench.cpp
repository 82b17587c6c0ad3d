// A 64 MB frame with chunk mode on through the node map's chunk calls
// (GetHasBufferSupportedChunks, then UpdateChunkNodes): the camera's own frame, and
// the same buffer zero-filled, which holds no chunk layout and is refused at its
// first trailer.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "mock_device.h"
#include "mockgentl/mock_tl.h"
#include "platform/module.h"
#include "qel_vision_api/vision_api.h"

namespace {

constexpr uint32_t kSide = 8192;
constexpr uint32_t kMono8 = 0x01080001;

void Require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

std::string MockPath() { return (platform::programFolder() / "mockgentl.cti").string(); }

void BM_ChunkCallsOnA64MBFrame(benchmark::State& state) {
  const bool zeros = state.range(0) != 0;
  std::string error;
  const auto module = platform::Module::load(MockPath(), &error);
  MockTLControl mock;
  Require(module && mock.bind([&](const char* n) { return module->symbol(n); }), "mock producer");
  mock.MockTL_Reset();
  mock.MockTL_SetStreamFormat(kSide, kSide, kMono8);
  mock.MockTL_SetChunkMode(1);
  Require(VISION_Library_Initialize() == 0, "initialize");
  const auto opened = vision_bench::OpenMockDevice(MockPath());
  VISION_DATA_STREAM_DESCRIPTOR* descriptor = nullptr;
  VISION_DATA_STREAM* stream = nullptr;
  Require(VISION_Device_GetDataStream(opened.device, 0, &descriptor) == 0 &&
              VISION_DataStreamDescriptor_OpenDataStream(descriptor, &stream) == 0,
          "stream");
  size_t payload = 0;
  VISION_BUFFER* buffer = nullptr;
  VISION_BUFFER* finished = nullptr;
  Require(VISION_DataStream_GetPayloadSize(stream, &payload) == 0 &&
              VISION_DataStream_AllocAndAnnounceBuffer(stream, payload, nullptr, &buffer) == 0 &&
              VISION_DataStream_QueueBuffer(stream, buffer) == 0 && VISION_DataStream_StartAcquisition(stream, 0, 1) == 0 &&
              VISION_DataStream_WaitForFinishedBuffer(stream, 10000, &finished) == 0 &&
              VISION_DataStream_StopAcquisition(stream, 0) == 0,
          "frame");
  void* base = nullptr;
  Require(VISION_Buffer_GetBasePtr(buffer, &base) == 0, "base");
  if (zeros) std::memset(base, 0, payload);
  for (auto _ : state) {
    int8_t supported = 0;
    const bool asked = VISION_NodeMap_GetHasBufferSupportedChunks(opened.map, buffer, &supported) == 0;
    const bool updated = VISION_NodeMap_UpdateChunkNodes(opened.map, buffer) == 0;
    if (!asked || supported != (zeros ? 0 : 1) || updated == zeros) {
      state.SkipWithError("unexpected answer");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(payload));
  VISION_DataStream_Destruct(stream);
  VISION_ProducerLibrary_Destruct(opened.library);
  VISION_Library_Close();
}

}  // namespace

BENCHMARK(BM_ChunkCallsOnA64MBFrame)->ArgName("zeros")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
