// Feature files of large node maps: a description of N streamable integer
// registers (N + 1 nodes) opened by GenApi, its features stored into a
// feature bag and loaded back over a memory port, and stored to a file and
// loaded back through the exports over the mock camera, for N of 10^4,
// 3 x 10^4 and 10^5. Each should take time in proportion to N.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "GenApi/GenApi.h"
#include "GenApi/Persistence.h"
#include "mock_device.h"
#include "mockgentl/mock_tl.h"
#include "platform/module.h"
#include "qel_vision_api/vision_api.h"

namespace {

constexpr uint64_t kFirstRegister = 0x5000000;  // past the largest description's bytes

void Require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// Between iterations, outside the timed part: what the last one left in the
// processor's caches (a map of 10^4 features fits the last level, one of
// 10^5 does not) is pushed out, so that each starts cold, as a camera's load
// after other work does.
void EvictCaches(benchmark::State& state) {
  state.PauseTiming();
  static std::vector<uint8_t> sweep(size_t{256} << 20);
  for (size_t i = 0; i < sweep.size(); i += 64) sweep[i] = static_cast<uint8_t>(sweep[i] + 1);
  benchmark::DoNotOptimize(sweep.data());
  state.ResumeTiming();
}

std::string Description(int64_t features) {
  std::ostringstream x;
  x << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
       "<RegisterDescription ModelName=\"Large\" VendorName=\"Mock\" ToolTip=\"\" StandardNameSpace=\"None\"\n"
       "  SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\" MajorVersion=\"1\"\n"
       "  MinorVersion=\"0\" SubMinorVersion=\"0\" ProductGuid=\"0\" VersionGuid=\"0\"\n"
       "  xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n";
  for (int64_t i = 0; i < features; ++i)
    x << "  <IntReg Name=\"Feature" << i << "\"><Streamable>Yes</Streamable><Address>" << kFirstRegister + 4 * i
      << "</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>"
         "<Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>\n";
  x << "  <Port Name=\"Device\"/>\n</RegisterDescription>\n";
  return x.str();
}

// The mock camera serving the description of `features` registers, opened
// through the exports; reopened when another size is asked for.
class LargeCamera {
public:
  static LargeCamera& For(int64_t features) {
    static std::unique_ptr<LargeCamera> camera;
    if (!camera || camera->features_ != features) {
      camera.reset();
      camera.reset(new LargeCamera(features));
    }
    return *camera;
  }
  ~LargeCamera() {
    VISION_Library_Close();
    std::error_code ignored;
    std::filesystem::remove(stored, ignored);
    std::filesystem::remove(scratch, ignored);
  }

  // The mock's log of GenTL calls, which grows with every call, emptied
  // outside the timed part.
  void ClearCallLog(benchmark::State& state) {
    state.PauseTiming();
    control_.MockTL_ClearCallLog();
    state.ResumeTiming();
    EvictCaches(state);
  }

  VISION_NODE_MAP* map = nullptr;
  std::string stored, scratch;

private:
  explicit LargeCamera(int64_t features) : features_(features) {
    const std::string path = (platform::programFolder() / "mockgentl.cti").string();
    std::string error;
    mock_ = platform::Module::load(path, &error);
    Require(mock_ && control_.bind([&](const char* n) { return mock_->symbol(n); }), "mock producer");
    control_.MockTL_Reset();
    const std::string xml = Description(features);
    Require(control_.MockTL_SetPortXML("Device", "Large.xml", xml.data(), xml.size(), 0x10000, 0) == 0, "xml");
    const std::string registers(static_cast<size_t>(4 * features), '\0');
    Require(control_.MockTL_WritePortMemory("Device", kFirstRegister, registers.data(), registers.size()) == 0,
            "registers");
    Require(VISION_Library_Initialize() == 0, "initialize");
    map = vision_bench::OpenMockDevice(path).map;
    const auto folder = std::filesystem::temp_directory_path();
    stored = (folder / ("feature_file_bench_" + std::to_string(getpid()) + ".txt")).string();
    scratch = (folder / ("feature_file_bench_" + std::to_string(getpid()) + "_scratch.txt")).string();
    Require(VISION_NodeMap_StoreToFile(map, stored.c_str(), stored.size() + 1) == 0, "first store");
  }

  int64_t features_;
  std::unique_ptr<platform::Module> mock_;
  MockTLControl control_;
};

// Register bytes behind GenApi's port, with nothing in between.
class MemoryPort : public GenApi::IPort {
public:
  explicit MemoryPort(int64_t features) : bytes_(static_cast<size_t>(4 * features), 0) {}
  GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
  void Read(void* buffer, int64_t address, int64_t length) override {
    std::memcpy(buffer, At(address, length), static_cast<size_t>(length));
  }
  void Write(const void* buffer, int64_t address, int64_t length) override {
    std::memcpy(At(address, length), buffer, static_cast<size_t>(length));
  }

private:
  uint8_t* At(int64_t address, int64_t length) {
    const auto offset = static_cast<uint64_t>(address) - kFirstRegister;
    Require(offset + static_cast<uint64_t>(length) <= bytes_.size(), "register address");
    return bytes_.data() + offset;
  }
  std::vector<uint8_t> bytes_;
};

// The node map of `features` registers over a memory port, and its bag.
struct BagOverMemory {
  explicit BagOverMemory(int64_t features) : port(features) {
    const std::string xml = Description(features);
    GenApi::CNodeMapFactory factory(GenApi::ContentType_Xml, xml.data(), xml.size());
    map.reset(factory.CreateNodeMap("Device"));
    Require(map->Connect(&port, "Device"), "connect");
    Require(bag.StoreToBag(map.get()) == features, "first store");
  }
  MemoryPort port;
  std::unique_ptr<GenApi::INodeMap> map;
  GenApi::CFeatureBag bag;
};

void BM_BagStore(benchmark::State& state) {
  BagOverMemory camera(state.range(0));
  for (auto _ : state) {
    GenApi::CFeatureBag bag;
    benchmark::DoNotOptimize(bag.StoreToBag(camera.map.get()));
    // Every value read from the device again, as after a change.
    state.PauseTiming();
    camera.map->InvalidateNodes();
    state.ResumeTiming();
    EvictCaches(state);
  }
  state.counters["features"] = static_cast<double>(state.range(0));
}

void BM_BagLoad(benchmark::State& state) {
  BagOverMemory camera(state.range(0));
  for (auto _ : state) {
    Require(camera.bag.LoadFromBag(camera.map.get()), "load");
    EvictCaches(state);
  }
  state.counters["features"] = static_cast<double>(state.range(0));
}

void BM_OpenNodeMap(benchmark::State& state) {
  const std::string xml = Description(state.range(0));
  // Parsed and built each time, as a camera's node map is opened.
  for (auto _ : state) {
    GenApi::CNodeMapFactory factory(GenApi::ContentType_Xml, xml.data(), xml.size());
    std::unique_ptr<GenApi::INodeMap> map(factory.CreateNodeMap("Device"));
    benchmark::DoNotOptimize(map.get());
    map.reset();
    EvictCaches(state);
  }
  state.counters["nodes"] = static_cast<double>(state.range(0) + 1);
}

// The camera's node map opened through the exports: its description read
// through the port and built, as a camera driver opens it.
void BM_OpenThroughExports(benchmark::State& state) {
  const std::string path = (platform::programFolder() / "mockgentl.cti").string();
  std::string error;
  auto mock = platform::Module::load(path, &error);
  MockTLControl control;
  Require(mock && control.bind([&](const char* n) { return mock->symbol(n); }), "mock producer");
  control.MockTL_Reset();
  const std::string xml = Description(state.range(0));
  Require(control.MockTL_SetPortXML("Device", "Large.xml", xml.data(), xml.size(), 0x10000, 0) == 0, "xml");
  for (auto _ : state) {
    Require(VISION_Library_Initialize() == 0, "initialize");
    VISION_NODE_MAP* map = vision_bench::OpenMockDevice(path).map;
    size_t count = 0;
    Require(VISION_NodeMap_GetNumNodes(map, &count) == 0 && count == static_cast<size_t>(state.range(0) + 1), "nodes");
    VISION_Library_Close();
    state.PauseTiming();
    control.MockTL_ClearCallLog();
    state.ResumeTiming();
    EvictCaches(state);
  }
  state.counters["nodes"] = static_cast<double>(state.range(0) + 1);
}

void BM_StoreToFile(benchmark::State& state) {
  auto& camera = LargeCamera::For(state.range(0));
  for (auto _ : state) {
    Require(VISION_NodeMap_StoreToFile(camera.map, camera.scratch.c_str(), camera.scratch.size() + 1) == 0, "store");
    camera.ClearCallLog(state);
  }
  state.counters["features"] = static_cast<double>(state.range(0));
}

void BM_LoadFromFile(benchmark::State& state) {
  auto& camera = LargeCamera::For(state.range(0));
  for (auto _ : state) {
    Require(VISION_NodeMap_LoadFromFile(camera.map, camera.stored.c_str(), camera.stored.size() + 1) == 0, "load");
    camera.ClearCallLog(state);
  }
  state.counters["features"] = static_cast<double>(state.range(0));
}

// The fastest of the repetitions beside the others: on a shared machine the
// rest of its work slows some of them.
double Fastest(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }
void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Fastest);
}

BENCHMARK(BM_BagStore)->Apply(Sizes);
BENCHMARK(BM_BagLoad)->Apply(Sizes);
BENCHMARK(BM_OpenNodeMap)->Apply(Sizes);
BENCHMARK(BM_OpenThroughExports)->Apply(Sizes);
BENCHMARK(BM_StoreToFile)->Apply(Sizes);
BENCHMARK(BM_LoadFromFile)->Apply(Sizes);

}  // namespace
