// Reading every feature of a large camera description through the exports:
// by index of the node map's list and of the root category's sub-nodes,
// beside the look-up by name. The description has 26,004 nodes, of which
// 18,002 are features: 8,000 over registers of the mock camera's port, the
// rest constant, and one register per port-backed feature that no category
// lists. One iteration reads all 18,002 once; GenApi's cache answers every
// read after the first, so the three differ only in how the node is reached.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "mock_device.h"
#include "mockgentl/mock_tl.h"
#include "platform/module.h"
#include "qel_vision_api/vision_api.h"

namespace {

constexpr int kRegisterFeatures = 8000;
constexpr int kConstantFeatures = 10002;
constexpr uint64_t kFirstRegister = 0x8000;

void Require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

std::string FeatureName(int i) { return "Feature" + std::to_string(i); }

std::string Description() {
  std::ostringstream x;
  x << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
       "<RegisterDescription ModelName=\"Large\" VendorName=\"Mock\" ToolTip=\"\" StandardNameSpace=\"None\"\n"
       "  SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\" MajorVersion=\"1\"\n"
       "  MinorVersion=\"0\" SubMinorVersion=\"0\" ProductGuid=\"0\" VersionGuid=\"0\"\n"
       "  xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n  <Category Name=\"Root\">\n";
  for (int i = 0; i < kRegisterFeatures + kConstantFeatures; ++i) x << "    <pFeature>" << FeatureName(i) << "</pFeature>\n";
  x << "  </Category>\n";
  for (int i = 0; i < kRegisterFeatures; ++i)
    x << "  <Integer Name=\"" << FeatureName(i) << "\">\n    <pValue>" << FeatureName(i) << "Reg</pValue>\n  </Integer>\n"
      << "  <IntReg Name=\"" << FeatureName(i) << "Reg\">\n    <Address>" << kFirstRegister + 4 * i
      << "</Address>\n    <Length>4</Length>\n    <AccessMode>RO</AccessMode>\n    <pPort>Device</pPort>\n"
      << "    <Sign>Unsigned</Sign>\n    <Endianess>LittleEndian</Endianess>\n  </IntReg>\n";
  for (int i = kRegisterFeatures; i < kRegisterFeatures + kConstantFeatures; ++i)
    x << "  <Integer Name=\"" << FeatureName(i) << "\">\n    <Value>" << i << "</Value>\n  </Integer>\n";
  x << "  <Port Name=\"Device\"/>\n</RegisterDescription>\n";
  return x.str();
}

// The mock camera serving the large description, opened through the exports.
struct LargeMap {
  LargeMap() {
    const std::string path = (platform::programFolder() / "mockgentl.cti").string();
    std::string error;
    mock = platform::Module::load(path, &error);
    Require(mock && control.bind([&](const char* n) { return mock->symbol(n); }), "mock producer");
    control.MockTL_Reset();
    const std::string xml = Description();
    Require(control.MockTL_SetPortXML("Device", "Large.xml", xml.data(), xml.size(), 0x10000, 0) == 0, "xml");
    Require(VISION_Library_Initialize() == 0, "initialize");
    map = vision_bench::OpenMockDevice(path).map;
    size_t count = 0;
    Require(VISION_NodeMap_GetNumNodes(map, &count) == 0 && count == 26004, "26,004 nodes");
    for (int i = 0; i < kRegisterFeatures + kConstantFeatures; ++i) names.push_back(FeatureName(i));
    // Where each feature sits in the node map's list.
    for (size_t i = 0; i < count; ++i) {
      VISION_NODE* node = nullptr;
      VISION_INTEGER_NODE* integer = nullptr;
      Require(VISION_NodeMap_GetNode(map, i, &node) == 0, "node");
      char name[64];
      size_t size = sizeof name;
      Require(VISION_Node_GetName(node, name, &size) == 0, "name");
      if (std::string(name).rfind("Feature", 0) == 0 && std::string(name).find("Reg") == std::string::npos &&
          VISION_Node_ToIntegerNode(node, &integer) == 0)
        featureIndices.push_back(i);
    }
    Require(featureIndices.size() == names.size(), "18,002 features");
    VISION_NODE* root = nullptr;
    Require(VISION_NodeMap_FindNode(map, "Root", 5, &root) == 0 && VISION_Node_ToCategoryNode(root, &category) == 0,
            "root");
  }
  ~LargeMap() { VISION_Library_Close(); }

  static int64_t Value(VISION_NODE* node) {
    VISION_INTEGER_NODE* integer = nullptr;
    int64_t value = 0;
    Require(VISION_Node_ToIntegerNode(node, &integer) == 0 && VISION_IntegerNode_GetValue(integer, 0, &value) == 0,
            "read");
    return value;
  }

  std::unique_ptr<platform::Module> mock;
  MockTLControl control;
  VISION_NODE_MAP* map = nullptr;
  VISION_CATEGORY_NODE* category = nullptr;
  std::vector<std::string> names;
  std::vector<size_t> featureIndices;
};

LargeMap& Map() {
  static LargeMap map;
  return map;
}

void BM_ReadEveryFeatureByName(benchmark::State& state) {
  auto& m = Map();
  for (auto _ : state) {
    int64_t sum = 0;
    for (const auto& name : m.names) {
      VISION_NODE* node = nullptr;
      Require(VISION_NodeMap_FindNode(m.map, name.c_str(), name.size() + 1, &node) == 0, "find");
      sum += LargeMap::Value(node);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["features"] = static_cast<double>(m.names.size());
}

void BM_ReadEveryFeatureByNodeMapIndex(benchmark::State& state) {
  auto& m = Map();
  for (auto _ : state) {
    int64_t sum = 0;
    for (const size_t index : m.featureIndices) {
      VISION_NODE* node = nullptr;
      Require(VISION_NodeMap_GetNode(m.map, index, &node) == 0, "node");
      sum += LargeMap::Value(node);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["features"] = static_cast<double>(m.featureIndices.size());
}

void BM_ReadEveryFeatureByCategoryIndex(benchmark::State& state) {
  auto& m = Map();
  size_t count = 0;
  Require(VISION_CategoryNode_GetNumSubNodes(m.category, &count) == 0, "sub-nodes");
  for (auto _ : state) {
    int64_t sum = 0;
    for (size_t k = 0; k < count; ++k) {
      VISION_NODE* node = nullptr;
      Require(VISION_CategoryNode_GetSubNode(m.category, k, &node) == 0, "sub-node");
      sum += LargeMap::Value(node);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["features"] = static_cast<double>(count);
}

BENCHMARK(BM_ReadEveryFeatureByName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadEveryFeatureByNodeMapIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadEveryFeatureByCategoryIndex)->Unit(benchmark::kMillisecond);

}  // namespace
