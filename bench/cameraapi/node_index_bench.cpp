// Reading every feature of a large camera description through the exports:
// by index of the node map's list and of the root category's sub-nodes,
// beside the look-up by name. The description has 42,005 nodes, of which
// 18,002 are features: 8,000 over registers of the mock camera's port, the
// rest constant, and one register per port-backed feature that no category
// lists; besides, a selector enumeration of 16,000 entries that selects the
// first 16,000 features. One iteration reads all 18,002 once; GenApi's cache
// answers every read after the first, so the three differ only in how the
// node is reached. The same for every entry of the enumeration and every
// node it selects, by index and by name.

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
constexpr int kSelectorEntries = 16000;
constexpr uint64_t kFirstRegister = 0x8000;

void Require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

std::string FeatureName(int i) { return "Feature" + std::to_string(i); }
std::string EntryName(int i) { return "Entry" + std::to_string(i); }

std::string Description() {
  std::ostringstream x;
  x << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
       "<RegisterDescription ModelName=\"Large\" VendorName=\"Mock\" ToolTip=\"\" StandardNameSpace=\"None\"\n"
       "  SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\" MajorVersion=\"1\"\n"
       "  MinorVersion=\"0\" SubMinorVersion=\"0\" ProductGuid=\"0\" VersionGuid=\"0\"\n"
       "  xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n  <Category Name=\"Root\">\n";
  for (int i = 0; i < kRegisterFeatures + kConstantFeatures; ++i) x << "    <pFeature>" << FeatureName(i) << "</pFeature>\n";
  x << "  </Category>\n  <Enumeration Name=\"Selector\">\n";
  for (int i = 0; i < kSelectorEntries; ++i)
    x << "    <EnumEntry Name=\"" << EntryName(i) << "\"><Value>" << i << "</Value></EnumEntry>\n";
  for (int i = 0; i < kSelectorEntries; ++i) x << "    <pSelected>" << FeatureName(i) << "</pSelected>\n";
  x << "    <Value>0</Value>\n  </Enumeration>\n";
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
    Require(VISION_NodeMap_GetNumNodes(map, &count) == 0 && count == 42005, "42,005 nodes");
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
    Require(VISION_NodeMap_FindNode(map, "Selector", 9, &selector) == 0 &&
                VISION_Node_ToEnumerationNode(selector, &enumeration) == 0,
            "selector");
    for (int i = 0; i < kSelectorEntries; ++i) entryNames.push_back(EntryName(i));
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
  VISION_NODE* selector = nullptr;
  VISION_ENUMERATION_NODE* enumeration = nullptr;
  std::vector<std::string> names;
  std::vector<std::string> entryNames;
  std::vector<size_t> featureIndices;
};

LargeMap& Map() {
  static LargeMap map;
  return map;
}

// One iteration reaches every element with reach(i) and reads it with read.
template <class Reach, class Read>
void ReadEvery(benchmark::State& state, size_t count, const char* counter, Reach reach, Read read) {
  for (auto _ : state) {
    int64_t sum = 0;
    for (size_t i = 0; i < count; ++i) sum += read(reach(i));
    benchmark::DoNotOptimize(sum);
  }
  state.counters[counter] = static_cast<double>(count);
}

// Every element of a list by its index: the list's count export, then its
// element export for each index.
template <class List, class Element>
void ReadEveryByIndex(benchmark::State& state, List list, int32_t (*count)(List, size_t*),
                      int32_t (*at)(List, size_t, Element**), int64_t (*read)(Element*), const char* counter) {
  size_t n = 0;
  Require(count(list, &n) == 0, "count");
  ReadEvery(
      state, n, counter,
      [&](size_t i) {
        Element* element = nullptr;
        Require(at(list, i, &element) == 0, "by index");
        return element;
      },
      read);
}

// Every element of a list by its name, through the list's look-up export.
template <class List, class Element>
void ReadEveryByName(benchmark::State& state, List list, int32_t (*find)(List, const char*, size_t, Element**),
                     const std::vector<std::string>& names, size_t count, int64_t (*read)(Element*),
                     const char* counter) {
  ReadEvery(
      state, count, counter,
      [&](size_t i) {
        Element* element = nullptr;
        Require(find(list, names[i].c_str(), names[i].size() + 1, &element) == 0, "by name");
        return element;
      },
      read);
}

int64_t EntryValue(VISION_ENUMERATION_ENTRY_NODE* entry) {
  int64_t value = 0;
  Require(VISION_EnumerationEntryNode_GetValue(entry, &value) == 0, "entry value");
  return value;
}

void BM_ReadEveryFeatureByName(benchmark::State& state) {
  auto& m = Map();
  ReadEveryByName(state, m.map, VISION_NodeMap_FindNode, m.names, m.names.size(), LargeMap::Value, "features");
}

void BM_ReadEveryFeatureByNodeMapIndex(benchmark::State& state) {
  auto& m = Map();
  ReadEvery(
      state, m.featureIndices.size(), "features",
      [&](size_t i) {
        VISION_NODE* node = nullptr;
        Require(VISION_NodeMap_GetNode(m.map, m.featureIndices[i], &node) == 0, "node");
        return node;
      },
      LargeMap::Value);
}

void BM_ReadEveryFeatureByCategoryIndex(benchmark::State& state) {
  ReadEveryByIndex(state, Map().category, VISION_CategoryNode_GetNumSubNodes, VISION_CategoryNode_GetSubNode,
                   LargeMap::Value, "features");
}

void BM_EveryEnumerationEntryBySymbolicValue(benchmark::State& state) {
  auto& m = Map();
  ReadEveryByName(state, m.enumeration, VISION_EnumerationNode_FindEntryBySymbolicValue, m.entryNames,
                  m.entryNames.size(), EntryValue, "entries");
}

void BM_EveryEnumerationEntryByIndex(benchmark::State& state) {
  ReadEveryByIndex(state, Map().enumeration, VISION_EnumerationNode_GetNumEntries, VISION_EnumerationNode_GetEntry,
                   EntryValue, "entries");
}

void BM_EverySelectedNodeByName(benchmark::State& state) {
  auto& m = Map();
  ReadEveryByName(state, m.selector, VISION_Node_FindSelectedNode, m.names, kSelectorEntries, LargeMap::Value,
                  "selected");
}

void BM_EverySelectedNodeByIndex(benchmark::State& state) {
  ReadEveryByIndex(state, Map().selector, VISION_Node_GetNumSelectedNodes, VISION_Node_GetSelectedNode,
                   LargeMap::Value, "selected");
}

BENCHMARK(BM_ReadEveryFeatureByName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadEveryFeatureByNodeMapIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadEveryFeatureByCategoryIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EveryEnumerationEntryBySymbolicValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EveryEnumerationEntryByIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EverySelectedNodeByName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EverySelectedNodeByIndex)->Unit(benchmark::kMillisecond);

}  // namespace
