// The index accessors of long lists through the exports: an enumeration of
// 16,000 entries and a selector of 16,000 features. Reaching one element by
// its index is a look-up in the list built once, as it is by name: it asks
// for no memory of its own, where a copy of the list would take 16,000
// references each time.

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "bodies.h"
#include "failing_new.h"
#include "internal_device_tree.h"
#include "last_error.h"
#include "mock_producer.h"

namespace {

using vision_test::ReadLastError;

constexpr int kCount = 16000;

std::string Description() {
  std::ostringstream x;
  x << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
       "<RegisterDescription ModelName=\"Long\" VendorName=\"Mock\" ToolTip=\"\" StandardNameSpace=\"None\"\n"
       "  SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\" MajorVersion=\"1\"\n"
       "  MinorVersion=\"0\" SubMinorVersion=\"0\" ProductGuid=\"0\" VersionGuid=\"0\"\n"
       "  xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n"
       "  <Category Name=\"Root\"><pFeature>Selector</pFeature></Category>\n"
       "  <Enumeration Name=\"Selector\">\n";
  for (int i = 0; i < kCount; ++i) x << "    <EnumEntry Name=\"E" << i << "\"><Value>" << i << "</Value></EnumEntry>\n";
  for (int i = 0; i < kCount; ++i) x << "    <pSelected>F" << i << "</pSelected>\n";
  x << "    <Value>0</Value>\n  </Enumeration>\n";
  for (int i = 0; i < kCount; ++i) x << "  <Integer Name=\"F" << i << "\"><Value>" << i << "</Value></Integer>\n";
  x << "  <Port Name=\"Device\"/>\n</RegisterDescription>\n";
  return x.str();
}

class LongLists : public vision_test::MockNodeMapTest {
 protected:
  void BeforeOpen() override {
    const std::string xml = Description();
    ASSERT_EQ(mock->MockTL_SetPortXML("Device", "Long.xml", xml.data(), xml.size(), 0x10000, 0), 0);
  }
  void SetUp() override {
    MockNodeMapTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(VISION_NodeMap_FindNode(map, "Selector", 9, &selector), 0) << ReadLastError().text;
    ASSERT_EQ(VISION_Node_ToEnumerationNode(selector, &enumeration), 0);
  }

  VISION_NODE* selector = nullptr;
  VISION_ENUMERATION_NODE* enumeration = nullptr;
};

TEST_F(LongLists, AnElementByIndexIsALookUpAndOnePastTheEndIsOutOfRange) {
  struct Accessor {
    const char* what;
    std::function<int32_t(size_t*)> count;
    std::function<int32_t(size_t, void**)> at;
    std::function<int32_t(size_t, void**)> byName;  // the same element by its name
  };
  const auto name = [](const char* prefix, size_t i) { return prefix + std::to_string(i); };
  const std::vector<Accessor> accessors = {
      {"enumeration entries", [&](size_t* n) { return VISION_EnumerationNode_GetNumEntries(enumeration, n); },
       [&](size_t i, void** out) {
         return VISION_EnumerationNode_GetEntry(enumeration, i,
                                                     reinterpret_cast<VISION_ENUMERATION_ENTRY_NODE**>(out));
       },
       [&](size_t i, void** out) {
         const std::string symbolic = name("E", i);
         return VISION_EnumerationNode_FindEntryBySymbolicValue(
             enumeration, symbolic.c_str(), symbolic.size() + 1, reinterpret_cast<VISION_ENUMERATION_ENTRY_NODE**>(out));
       }},
      {"selected nodes", [&](size_t* n) { return VISION_Node_GetNumSelectedNodes(selector, n); },
       [&](size_t i, void** out) {
         return VISION_Node_GetSelectedNode(selector, i, reinterpret_cast<VISION_NODE**>(out));
       },
       [&](size_t i, void** out) {
         const std::string feature = name("F", i);
         return VISION_Node_FindSelectedNode(selector, feature.c_str(), feature.size() + 1,
                                                 reinterpret_cast<VISION_NODE**>(out));
       }},
  };
  for (const auto& a : accessors) {
    size_t count = 0;
    ASSERT_EQ(a.count(&count), 0) << a.what << ": " << ReadLastError().text;
    ASSERT_EQ(count, static_cast<size_t>(kCount)) << a.what;
    // Every element once, so that each has its handle; then all of them again.
    for (size_t i = 0; i < count; ++i) {
      void* byIndex = nullptr;
      void* byName = nullptr;
      ASSERT_EQ(a.at(i, &byIndex), 0) << a.what << " " << i << ": " << ReadLastError().text;
      ASSERT_EQ(a.byName(i, &byName), 0) << a.what << " " << i << ": " << ReadLastError().text;
      ASSERT_EQ(byIndex, byName) << a.what << " " << i;
    }
    const unsigned long long before = vision_test::BytesAllocatedOnThisThread();
    for (size_t i = 0; i < count; ++i) {
      void* element = nullptr;
      size_t again = 0;
      ASSERT_EQ(a.at(i, &element), 0) << a.what << " " << i;
      ASSERT_EQ(a.count(&again), 0) << a.what;
    }
    const unsigned long long perCall = (vision_test::BytesAllocatedOnThisThread() - before) / count;
    // A copy of the list would be 16,000 references a call.
    EXPECT_LT(perCall, 256u) << a.what << ": " << perCall << " bytes asked for a call";

    void* past = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(a.at(count, &past), 12) << a.what;
    EXPECT_EQ(ReadLastError().text, "index is out of range!") << a.what;
    EXPECT_EQ(past, reinterpret_cast<void*>(0x1)) << a.what;
  }
}

}  // namespace
