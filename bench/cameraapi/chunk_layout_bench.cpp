// A 64 MB frame with chunk mode on through the node map's chunk calls
// (GetHasBufferSupportedChunks, then UpdateChunkNodes): the camera's own frame, and
// the same buffer zero-filled, which holds no chunk layout and is refused at its
// first trailer. Then the chunk and event adapters of a large node map (10^3 to
// 10^5 nodes, a few chunk and event ports among them), per frame and per event:
// each should cost what the ports it touches do, whatever the map's size.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "GenApi/Adapters.h"
#include "GenApi/GenApi.h"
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

// A description of `nodes` nodes: integer registers over the device port, and
// among them, spread through it, kChunkPorts chunk ports (two of each ID in the
// first pairs) and kEventPorts event ports, each with a register over it.
constexpr int kChunkPorts = 16;
constexpr int kChunkIds = 12;
constexpr int kEventPorts = 4;
constexpr uint32_t kFirstChunkId = 0x1000;
constexpr uint32_t kFirstEventId = 0x9000;

std::string LargeDescription(int64_t nodes) {
  std::ostringstream x;
  x << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
       "<RegisterDescription ModelName=\"Large\" VendorName=\"Mock\" StandardNameSpace=\"None\"\n"
       "  SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\" MajorVersion=\"1\"\n"
       "  MinorVersion=\"0\" SubMinorVersion=\"0\" ProductGuid=\"0\" VersionGuid=\"0\"\n"
       "  xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n";
  const auto value = [&](const std::string& name, const std::string& port) {
    x << "  <IntReg Name=\"" << name << "\"><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>"
      << port << "</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>\n";
  };
  constexpr int kPorts = kChunkPorts + kEventPorts;
  const int64_t fillers = nodes - 1 - 2 * kPorts;
  for (int64_t i = 0, port = 0; i < fillers || port < kPorts; ++i) {
    if (port < kPorts && i >= port * fillers / kPorts) {
      const std::string name = "Port" + std::to_string(port);
      value(name + "Value", name);
      if (port < kChunkPorts)
        x << "  <Port Name=\"" << name << "\"><ChunkID>" << std::hex << kFirstChunkId + port % kChunkIds << std::dec
          << "</ChunkID></Port>\n";
      else
        x << "  <Port Name=\"" << name << "\"><EventID>" << std::hex << kFirstEventId + port - kChunkPorts << std::dec
          << "</EventID></Port>\n";
      ++port;
    }
    if (i < fillers)
      x << "  <IntReg Name=\"Filler" << i << "\"><Address>" << 4 * i << "</Address><Length>4</Length>"
           "<AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign>"
           "<Endianess>LittleEndian</Endianess></IntReg>\n";
  }
  x << "  <Port Name=\"Device\"/>\n</RegisterDescription>\n";
  return x.str();
}

// A GigE Vision frame: a 4 KiB image, then a 4-byte chunk of each ID, each
// followed by its ID and length.
std::vector<uint8_t> LargeMapFrame() {
  std::vector<uint8_t> frame;
  const auto put = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) frame.push_back(static_cast<uint8_t>(v >> (24 - 8 * i)));
  };
  frame.assign(4096, 0x55);
  put(1);
  put(4096);
  for (uint32_t id = 0; id < kChunkIds; ++id) {
    put(id);
    put(kFirstChunkId + id);
    put(4);
  }
  return frame;
}

class NoPort : public GenApi::IPort {
public:
  GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
  void Read(void* buffer, int64_t, int64_t length) override { std::memset(buffer, 0, static_cast<size_t>(length)); }
  void Write(const void*, int64_t, int64_t) override {}
};

struct LargeMap {
  explicit LargeMap(int64_t nodes) {
    const std::string xml = LargeDescription(nodes);
    GenApi::CNodeMapFactory factory(GenApi::ContentType_Xml, xml.data(), xml.size());
    map.reset(factory.CreateNodeMap("Device"));
    Require(map->GetNumNodes() == static_cast<uint64_t>(nodes), "node count");
    Require(map->Connect(&port, "Device"), "connect");
  }
  int64_t Value(const std::string& name) {
    return dynamic_cast<GenApi::IInteger*>(map->GetNode(GenICam::gcstring(name)))->GetValue();
  }
  NoPort port;
  std::unique_ptr<GenApi::INodeMap> map;
};

// Per frame: arg 1 = 0 attaches it afresh (a frame of a new layout ID, or of
// none), 1 updates the attached layout (the same ID again).
void BM_ChunkFrameOnALargeMap(benchmark::State& state) {
  LargeMap large(state.range(0));
  const bool update = state.range(1) != 0;
  auto frame = LargeMapFrame();
  const auto length = static_cast<int64_t>(frame.size());
  GenApi::CChunkAdapterGEV adapter(large.map.get());
  GenApi::AttachStatistics_t statistics;
  adapter.AttachBuffer(frame.data(), length, &statistics);
  Require(statistics.NumChunkPorts == kChunkPorts && statistics.NumAttachedChunks == kChunkPorts &&
              large.Value("Port13Value") == 1,
          "attached chunks");
  for (auto _ : state) {
    if (update) adapter.UpdateBuffer(frame.data(), length, &statistics);
    else adapter.AttachBuffer(frame.data(), length, &statistics);
  }
  state.counters["nodes"] = static_cast<double>(state.range(0));
}

void BM_EventOnALargeMap(benchmark::State& state) {
  LargeMap large(state.range(0));
  GenApi::CEventAdapterGEV adapter(large.map.get());
  std::vector<uint8_t> message(28, 0);
  message[10] = static_cast<uint8_t>((kFirstEventId + 2) >> 8);
  message[11] = static_cast<uint8_t>(kFirstEventId + 2);
  message[24] = 0x12;
  message[25] = 0x34;
  adapter.DeliverMessage(message.data(), static_cast<uint32_t>(message.size()));
  Require(large.Value("Port18Value") == 0x12340000, "event data");
  for (auto _ : state) adapter.DeliverMessage(message.data(), static_cast<uint32_t>(message.size()));
  state.counters["nodes"] = static_cast<double>(state.range(0));
}

}  // namespace

BENCHMARK(BM_ChunkFrameOnALargeMap)
    ->ArgNames({"nodes", "update"})
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EventOnALargeMap)->ArgName("nodes")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChunkCallsOnA64MBFrame)->ArgName("zeros")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
