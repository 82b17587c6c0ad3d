// Node maps and nodes through the exports, over the mock camera.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "bounded.h"
#include "device_tree.h"
#include "last_error.h"
#include "platform/testkit/hostile_files.h"

namespace vision_test {
namespace {

using namespace std::chrono_literals;


class NodeMapExports : public DeviceTree {
 protected:
  // The remote device's module of a freshly opened device.
  VISION_MODULE* RemoteModule() {
    VISION_DEVICE* dev = OpenDevice();
    VISION_REMOTE_DEVICE* remote = nullptr;
    EXPECT_EQ(VISION_Device_GetRemoteDevice(dev, &remote), 0) << ReadLastError().text;
    VISION_MODULE* module = nullptr;
    EXPECT_EQ(VISION_RemoteDevice_ToModule(remote, &module), 0) << ReadLastError().text;
    return module;
  }
  size_t NumNodeMaps(VISION_MODULE* module) {
    size_t count = 99;
    EXPECT_EQ(VISION_Module_GetNumNodeMaps(module, &count), 0) << ReadLastError().text;
    return count;
  }
  VISION_NODE_MAP* NodeMapAt(VISION_MODULE* module, size_t index) {
    VISION_NODE_MAP* map = nullptr;
    EXPECT_EQ(VISION_Module_GetNodeMap(module, index, &map), 0) << ReadLastError().text;
    return map;
  }
  VISION_NODE* FindNode(VISION_NODE_MAP* map, const std::string& name) {
    VISION_NODE* node = nullptr;
    EXPECT_EQ(VISION_NodeMap_FindNode(map, name.c_str(), name.size() + 1, &node), 0) << ReadLastError().text;
    return node;
  }
  // The camera description served with another text for its remote port.
  void ServeCameraXml(const std::string& xml) {
    ASSERT_EQ(mock->MockTL_SetPortXML("Device", "Custom.xml", xml.data(), xml.size(), 0x10000, 0), 0);
  }
  // The mock camera's description with these nodes added.
  void ServeCameraXmlWith(const std::string& nodes) {
    std::string xml = CameraXml();
    xml.insert(xml.find("  <Port Name=\"Device\"/>"), nodes);
    ServeCameraXml(xml);
  }
};

TEST_F(NodeMapExports, RemoteDeviceHasTheCamerasNodeMapAndItsNodesOneHandleEach) {
  VISION_MODULE* module = RemoteModule();
  ASSERT_EQ(NumNodeMaps(module), 1u);
  VISION_NODE_MAP* map = NodeMapAt(module, 0);
  EXPECT_EQ(NodeMapAt(module, 0), map);
  VISION_NODE_MAP* none = nullptr;
  EXPECT_EQ(VISION_Module_GetNodeMap(module, 1, &none), 12);

  VISION_NODE* width = FindNode(map, "Width");
  EXPECT_EQ(FindNode(map, "Width"), width);
  size_t count = 0;
  ASSERT_EQ(VISION_NodeMap_GetNumNodes(map, &count), 0);
  ASSERT_GT(count, 20u);
  size_t found = 0;
  for (size_t i = 0; i < count; ++i) {
    VISION_NODE* node = nullptr;
    ASSERT_EQ(VISION_NodeMap_GetNode(map, i, &node), 0);
    if (node == width) ++found;
  }
  EXPECT_EQ(found, 1u);

  VISION_NODE* missing = reinterpret_cast<VISION_NODE*>(0x1);
  EXPECT_EQ(VISION_NodeMap_FindNode(map, "width", 6, &missing), 11);
  EXPECT_EQ(ReadLastError().text, "There is no node with the given name (width)!");
  int8_t has = 7;
  EXPECT_EQ(VISION_NodeMap_GetHasNode(map, "width", 6, &has), 0);
  EXPECT_EQ(has, 0);
  EXPECT_EQ(VISION_NodeMap_GetHasNode(map, "Width", 6, &has), 0);
  EXPECT_EQ(has, 1);
  EXPECT_EQ(VISION_NodeMap_GetNode(map, count, &missing), 12);
  EXPECT_EQ(ReadLastError().text, "index is out of range!");
  EXPECT_EQ(missing, reinterpret_cast<VISION_NODE*>(0x1));
  EXPECT_EQ(VISION_NodeMap_FindNode(map, nullptr, 1, nullptr), 8);
  EXPECT_EQ(ReadLastError().text, "nodeHandle is not a valid pointer!");
  for (const size_t size : {size_t{0}, SIZE_MAX}) {
    EXPECT_EQ(VISION_NodeMap_FindNode(map, "Width", size, &missing), 1) << size;
    EXPECT_EQ(ReadLastError().text, "string too long") << size;
  }

  VISION_NODE_MAP* parent = nullptr;
  ASSERT_EQ(VISION_Node_GetParentNodeMap(width, &parent), 0);
  EXPECT_EQ(parent, map);
}

// Every index of the map, and of every category in it, names the node its name
// finds, before and after the map's values changed and its nodes were
// invalidated; a second device's map, served another description, lists its
// own nodes.
TEST_F(NodeMapExports, EveryIndexNamesTheNodeItsNameFinds) {
  struct Walk {
    std::vector<VISION_NODE*> nodes;
    std::vector<std::vector<VISION_NODE*>> subNodes;  // one list per category, in the map's order
  };
  const auto walk = [&](VISION_NODE_MAP* map) {
    Walk seen;
    size_t count = 0;
    EXPECT_EQ(VISION_NodeMap_GetNumNodes(map, &count), 0) << ReadLastError().text;
    for (size_t i = 0; i < count; ++i) {
      VISION_NODE* node = nullptr;
      EXPECT_EQ(VISION_NodeMap_GetNode(map, i, &node), 0) << i << ": " << ReadLastError().text;
      const std::string name = ReadString(node, VISION_Node_GetName);
      EXPECT_EQ(FindNode(map, name), node) << i << ": " << name;
      seen.nodes.push_back(node);
    }
    VISION_NODE* past = reinterpret_cast<VISION_NODE*>(0x1);
    EXPECT_EQ(VISION_NodeMap_GetNode(map, count, &past), 12);
    EXPECT_EQ(ReadLastError().text, "index is out of range!");
    EXPECT_EQ(past, reinterpret_cast<VISION_NODE*>(0x1));
    for (auto* node : seen.nodes) {
      VISION_CATEGORY_NODE* category = nullptr;
      if (VISION_Node_ToCategoryNode(node, &category) != 0) continue;
      size_t subCount = 0;
      EXPECT_EQ(VISION_CategoryNode_GetNumSubNodes(category, &subCount), 0) << ReadLastError().text;
      std::vector<VISION_NODE*> subs;
      for (size_t k = 0; k < subCount; ++k) {
        VISION_NODE* sub = nullptr;
        EXPECT_EQ(VISION_CategoryNode_GetSubNode(category, k, &sub), 0) << ReadLastError().text;
        EXPECT_NE(std::find(seen.nodes.begin(), seen.nodes.end(), sub), seen.nodes.end()) << k;
        subs.push_back(sub);
      }
      EXPECT_EQ(VISION_CategoryNode_GetSubNode(category, subCount, &past), 12);
      EXPECT_EQ(ReadLastError().text, "index is out of range!");
      EXPECT_EQ(past, reinterpret_cast<VISION_NODE*>(0x1));
      seen.subNodes.push_back(subs);
    }
    return seen;
  };
  VISION_DEVICE* dev = OpenDevice();
  VISION_REMOTE_DEVICE* remote = nullptr;
  ASSERT_EQ(VISION_Device_GetRemoteDevice(dev, &remote), 0) << ReadLastError().text;
  VISION_MODULE* module = nullptr;
  ASSERT_EQ(VISION_RemoteDevice_ToModule(remote, &module), 0) << ReadLastError().text;
  VISION_NODE_MAP* map = NodeMapAt(module, 0);
  const Walk first = walk(map);
  ASSERT_GT(first.nodes.size(), 20u);
  ASSERT_FALSE(first.subNodes.empty());

  VISION_INTEGER_NODE* width = nullptr;
  ASSERT_EQ(VISION_Node_ToIntegerNode(FindNode(map, "Width"), &width), 0);
  ASSERT_EQ(VISION_IntegerNode_SetValue(width, 320), 0) << ReadLastError().text;
  ASSERT_EQ(VISION_NodeMap_InvalidateNodes(map), 0) << ReadLastError().text;
  const Walk again = walk(map);
  EXPECT_EQ(again.nodes, first.nodes);
  EXPECT_EQ(again.subNodes, first.subNodes);

  // The camera reopened with a description of one category and one feature more.
  ASSERT_EQ(VISION_Device_Destruct(dev), 0);
  ServeCameraXmlWith(
      "  <Category Name=\"Extra\">\n    <pFeature>Gain</pFeature>\n  </Category>\n"
      "  <Integer Name=\"Gain\">\n    <Value>7</Value>\n  </Integer>\n");
  VISION_NODE_MAP* other = NodeMapAt(RemoteModule(), 0);
  const Walk served = walk(other);
  EXPECT_EQ(served.nodes.size(), first.nodes.size() + 2);
  ASSERT_EQ(served.subNodes.size(), first.subNodes.size() + 1);
  EXPECT_NE(std::find(served.subNodes.begin(), served.subNodes.end(),
                      std::vector<VISION_NODE*>{FindNode(other, "Gain")}),
            served.subNodes.end());
}

TEST_F(NodeMapExports, NodeTypesPropertiesAndCasts) {
  VISION_NODE_MAP* map = NodeMapAt(RemoteModule(), 0);
  const struct {
    const char* name;
    int32_t type;
  } cases[] = {{"Width", 0},          {"ChunkModeActive", 1},  {"AcquisitionStart", 2},
               {"ExposureTime", 3},   {"DeviceVendorName", 4}, {"FileAccessBuffer", 5},
               {"Root", 6},           {"PixelFormat", 7},      {"EnumEntry_PixelFormat_Mono8", 8},
               {"Device", 9}};
  for (const auto& c : cases) {
    int32_t type = -1;
    ASSERT_EQ(VISION_Node_GetType(FindNode(map, c.name), &type), 0) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
  }
  VISION_NODE* width = FindNode(map, "Width");
  int32_t access = -1;
  ASSERT_EQ(VISION_Node_GetAccessStatus(width, &access), 0);
  EXPECT_EQ(access, 4);
  EXPECT_EQ(VISION_Node_GetNamespace(width, nullptr), 8);
  EXPECT_EQ(ReadLastError().text, "_namespace is not a valid pointer!");
  EXPECT_EQ(ReadString(width, VISION_Node_GetName), "Width");

  VISION_BOOLEAN_NODE* boolean = nullptr;
  VISION_NODE* chunkMode = FindNode(map, "ChunkModeActive");
  ASSERT_EQ(VISION_Node_ToBooleanNode(chunkMode, &boolean), 0);
  EXPECT_EQ(reinterpret_cast<void*>(boolean), reinterpret_cast<void*>(chunkMode));
  VISION_BOOLEAN_NODE* untouched = reinterpret_cast<VISION_BOOLEAN_NODE*>(0x1);
  EXPECT_EQ(VISION_Node_ToBooleanNode(width, &untouched), 9);
  EXPECT_EQ(ReadLastError().text, "Node cannot be cast to a boolean node!");
  EXPECT_EQ(untouched, reinterpret_cast<VISION_BOOLEAN_NODE*>(0x1));
  VISION_INTEGER_NODE* integer = nullptr;
  EXPECT_EQ(VISION_Node_ToIntegerNode(FindNode(map, "Device"), &integer), 9);
  EXPECT_EQ(ReadLastError().text, "Node cannot be cast to an integer node!");
}

TEST_F(NodeMapExports, AccessStatusCacheableFollowsGenApisYesNo) {
  ServeCameraXmlWith(
      "  <Integer Name=\"Gated\">\n    <pIsAvailable>ChunkModeActive</pIsAvailable>\n"
      "    <Value>1</Value>\n  </Integer>\n");
  VISION_NODE_MAP* map = NodeMapAt(RemoteModule(), 0);
  int8_t cacheable = 7;
  ASSERT_EQ(VISION_Node_GetIsAccessStatusCacheable(FindNode(map, "Width"), &cacheable), 0);
  EXPECT_EQ(cacheable, 1);
  ASSERT_EQ(VISION_Node_GetIsAccessStatusCacheable(FindNode(map, "Gated"), &cacheable), 0);
  EXPECT_EQ(cacheable, 0);
}

TEST_F(NodeMapExports, SelectorRelations) {
  std::string xml = CameraXml();
  const std::string extra =
      "  <Enumeration Name=\"GainSelector\">\n    <pSelected>Gain</pSelected>\n"
      "    <EnumEntry Name=\"All\"><Value>0</Value></EnumEntry>\n    <Value>0</Value>\n  </Enumeration>\n"
      "  <Integer Name=\"Gain\">\n    <Value>3</Value>\n  </Integer>\n";
  xml.insert(xml.find("  <Port Name=\"Device\"/>"), extra);
  ServeCameraXml(xml);
  VISION_NODE_MAP* map = NodeMapAt(RemoteModule(), 0);
  VISION_NODE* selector = FindNode(map, "GainSelector");
  VISION_NODE* gain = FindNode(map, "Gain");
  size_t count = 0;
  ASSERT_EQ(VISION_Node_GetNumSelectedNodes(selector, &count), 0) << ReadLastError().text;
  ASSERT_EQ(count, 1u);
  VISION_NODE* selected = nullptr;
  ASSERT_EQ(VISION_Node_GetSelectedNode(selector, 0, &selected), 0);
  EXPECT_EQ(selected, gain);
  VISION_NODE* byName = nullptr;
  ASSERT_EQ(VISION_Node_FindSelectedNode(selector, "Gain", 5, &byName), 0);
  EXPECT_EQ(byName, gain);
  EXPECT_EQ(VISION_Node_FindSelectedNode(selector, "Width", 6, &byName), 11);
  EXPECT_EQ(ReadLastError().text, "There is no selected node with the given name (Width)!");
  EXPECT_EQ(VISION_Node_GetSelectedNode(selector, 1, &byName), 12);
  EXPECT_EQ(VISION_Node_GetSelectedNode(gain, 0, &byName), 12);
  EXPECT_EQ(ReadLastError().text, "index is out of range!");
  VISION_NODE* selecting = nullptr;
  ASSERT_EQ(VISION_Node_GetSelectingNode(gain, 0, &selecting), 0) << ReadLastError().text;
  EXPECT_EQ(selecting, selector);
}

// The GenApi node map stays built but unconnected, so a retried load is
// refused by GenApi: the node map fails for good.
TEST_F(NodeMapExports, ADescriptionWhosePortNodeIsNotTheGenTLPortFailsEveryCall) {
  const std::string xml = CameraXml();  // its port node is "Device", the system's port "TLPort"
  ASSERT_EQ(mock->MockTL_SetPortXML("TLPort", "Tl.xml", xml.data(), xml.size(), 0x10000, 0), 0);
  VISION_MODULE* module = nullptr;
  ASSERT_EQ(VISION_System_ToModule(system, &module), 0);
  VISION_NODE_MAP* map = NodeMapAt(module, 0);
  VISION_NODE* node = nullptr;
  EXPECT_EQ(VISION_NodeMap_FindNode(map, "Width", 6, &node), 1);
  EXPECT_EQ(ReadLastError().text, "Could not connect node map with port (Port-Name: TLPort)!");
  EXPECT_EQ(VISION_NodeMap_FindNode(map, "Width", 6, &node), 1);
  EXPECT_EQ(ReadLastError().text, "Node map already created");
  EXPECT_EQ(VISION_NodeMap_PollNodes(map, 10), 1);
  EXPECT_EQ(node, nullptr);
}

TEST_F(NodeMapExports, OnlyLocalURLsGiveNodeMapsZippedOrNot) {
  const std::string xml = CameraXml();
  ASSERT_EQ(mock->MockTL_SetPortXML("Device", "Cam.xml", xml.data(), xml.size(), 0x10000, 1), 0);
  ASSERT_EQ(mock->MockTL_WritePortMemory("Device", 0x80000, xml.data(), xml.size()), 0);
  const std::string plain = "local:///Cam.xml;80000;" + [&] {
    char b[32];
    std::snprintf(b, sizeof b, "%zX", xml.size());
    return std::string(b);
  }();
  ASSERT_EQ(mock->MockTL_AddPortURL("Device", "file:///C:/Cam.xml", 2, "Cam.xml", 0, 0), 0);
  ASSERT_EQ(mock->MockTL_AddPortURL("Device", "http://example.com/Cam.xml", 1, "Cam.xml", 0, 0), 0);
  ASSERT_EQ(mock->MockTL_AddPortURL("Device", plain.c_str(), 0, "Cam.xml", 0x80000, xml.size()), 0);
  VISION_MODULE* module = RemoteModule();
  ASSERT_EQ(NumNodeMaps(module), 2u);
  for (size_t i = 0; i < 2; ++i) {
    int8_t has = 0;
    ASSERT_EQ(VISION_NodeMap_GetHasNode(NodeMapAt(module, i), "Width", 6, &has), 0) << i << ReadLastError().text;
    EXPECT_EQ(has, 1) << i;
  }
}

// A Local URL's size is the camera's word: a description announced at 4 GiB, ahead of
// the good URL, is passed over at once, before memory is taken for it, and the good URL
// still gives its node map; the device opens within a second with 200 MB to spare.
TEST_F(NodeMapExports, ALocalURLLargerThanADescriptionMayBeIsPassedOverUnread) {
  const std::string xml = CameraXml();
  ASSERT_EQ(mock->MockTL_WritePortMemory("Device", 0x80000, xml.data(), xml.size()), 0);
  char size[32];
  std::snprintf(size, sizeof size, "%zX", xml.size());
  constexpr uint64_t kHuge = uint64_t{4} << 30;
  ASSERT_EQ(mock->MockTL_ClearPortURLs("Device"), 0);
  ASSERT_EQ(mock->MockTL_AddPortURL("Device", "local:///Huge.xml;80000;100000000", 0, "Huge.xml", 0x80000, kHuge), 0);
  ASSERT_EQ(mock->MockTL_AddPortURL("Device", (std::string("local:///Cam.xml;80000;") + size).c_str(), 0, "Cam.xml",
                                    0x80000, xml.size()),
            0);
  const auto start = std::chrono::steady_clock::now();
  VISION_MODULE* module = nullptr;
  size_t maps = 0;
  {
    const AddressSpaceRoom room(uint64_t{200} << 20);
    ASSERT_TRUE(room.Limited());
    module = RemoteModule();
    maps = NumNodeMaps(module);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  ASSERT_EQ(maps, 1u);
  int8_t has = 0;
  ASSERT_EQ(VISION_NodeMap_GetHasNode(NodeMapAt(module, 0), "Width", 6, &has), 0) << ReadLastError().text;
  EXPECT_EQ(has, 1);
}

TEST_F(NodeMapExports, URLValuesRefusedByTheProducerAreParsedFromTheURLText) {
  const std::string xml = CameraXml();
  ASSERT_EQ(mock->MockTL_WritePortMemory("Device", 0x10000, xml.data(), xml.size()), 0);
  char size[32];
  std::snprintf(size, sizeof size, "%zX", xml.size());
  const std::string urls[] = {std::string("local:///Device.xml;10000;") + size + "?SchemaVersion=1.1.0",
                              std::string("local:Device.xml;0x10000;0x") + size,
                              std::string("local:Device.xml;10000"), std::string("local:Device.xml;1;2;3")};
  ASSERT_EQ(mock->MockTL_ClearPortURLs("Device"), 0);
  for (const auto& url : urls) ASSERT_EQ(mock->MockTL_AddPortURL("Device", url.c_str(), 0, "x", 0, 0), 0);
  // Address, size, scheme and file name answered as strings: the values the
  // library cannot take, so it reads them from the URL text.
  for (int32_t command : {7, 8, 9, 10}) mock->MockTL_OverrideInfo("GCGetPortURLInfo", command, 1, "x", 2);
  VISION_MODULE* module = RemoteModule();
  ASSERT_EQ(NumNodeMaps(module), 2u);
  for (size_t i = 0; i < 2; ++i) {
    int8_t has = 0;
    ASSERT_EQ(VISION_NodeMap_GetHasNode(NodeMapAt(module, i), "Width", 6, &has), 0) << ReadLastError().text;
    EXPECT_EQ(has, 1);
  }
}

TEST_F(NodeMapExports, LockIsRecursiveForItsThreadAndHoldsOthersOff) {
  VISION_NODE_MAP* map = NodeMapAt(RemoteModule(), 0);
  ASSERT_EQ(VISION_NodeMap_Lock(map), 0);
  ASSERT_EQ(VISION_NodeMap_Lock(map), 0);
  // A thread that holds nothing cannot take the holder's lock away.
  int32_t strangerUnlock = -1;
  ASSERT_TRUE(FinishesWithin([&] { strangerUnlock = VISION_NodeMap_Unlock(map); }));
  EXPECT_EQ(strangerUnlock, 1);
  auto poll = std::async(std::launch::async, [&] { return VISION_NodeMap_PollNodes(map, 5); });
  EXPECT_EQ(poll.wait_for(100ms), std::future_status::timeout);
  ASSERT_EQ(VISION_NodeMap_Unlock(map), 0);
  EXPECT_EQ(poll.wait_for(100ms), std::future_status::timeout);
  ASSERT_EQ(VISION_NodeMap_Unlock(map), 0);
  ASSERT_EQ(poll.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(poll.get(), 0);
  EXPECT_EQ(VISION_NodeMap_Unlock(map), 1);
  EXPECT_EQ(VISION_NodeMap_InvalidateNodes(map), 0);
}

TEST_F(NodeMapExports, TwoThreadsAskingAFreshModuleSeeOneCreation) {
  VISION_MODULE* module = nullptr;
  ASSERT_EQ(VISION_System_ToModule(system, &module), 0);
  mock->MockTL_ClearCallLog();
  size_t counts[2] = {99, 99};
  auto a = std::async(std::launch::async, [&] { counts[0] = NumNodeMaps(module); });
  auto b = std::async(std::launch::async, [&] { counts[1] = NumNodeMaps(module); });
  ASSERT_EQ(a.wait_for(10s), std::future_status::ready);
  ASSERT_EQ(b.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(counts[0], counts[1]);
  size_t urlLists = 0;
  for (const auto& line : mock.CallLog())
    if (line.rfind("GCGetNumPortURLs", 0) == 0) ++urlLists;
  EXPECT_EQ(urlLists, 1u);
}

class GenTL10NodeMaps : public DeviceTree {
 public:
  GenTL10NodeMaps() : DeviceTree(MockPath("mockgentl_v10.cti")) {}
};

TEST_F(GenTL10NodeMaps, ADeviceOpensWithARemoteDeviceWithoutNodeMaps) {
  VISION_DEVICE* dev = OpenDevice();
  ASSERT_NE(dev, nullptr);
  VISION_REMOTE_DEVICE* remote = nullptr;
  ASSERT_EQ(VISION_Device_GetRemoteDevice(dev, &remote), 0) << ReadLastError().text;
  VISION_MODULE* module = nullptr;
  ASSERT_EQ(VISION_RemoteDevice_ToModule(remote, &module), 0);
  size_t count = 99;
  ASSERT_EQ(VISION_Module_GetNumNodeMaps(module, &count), 0) << ReadLastError().text;
  EXPECT_EQ(count, 0u);
}

// The mock producer copied into a folder of the test's own, so that the debug
// overrides beside it are the test's own.
std::string OwnProducerCopy() {
  static int run = 0;
  const auto folder = std::filesystem::temp_directory_path() /
                      ("vision-overrides-" + std::to_string(::getpid()) + "-" + std::to_string(run++));
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(MockPath(), folder / "mockgentl.cti",
                             std::filesystem::copy_options::overwrite_existing);
  return (folder / "mockgentl.cti").string();
}

class DebugOverrides : public DeviceTree {
 protected:
  DebugOverrides() : DeviceTree(OwnProducerCopy()) {}
  void TearDown() override {
    DeviceTree::TearDown();
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(path).parent_path(), ignored);
  }
  // A freshly opened device's remote node maps, "" when its first finds Width.
  std::string RemoteNodeMaps(size_t* count) {
    VISION_DEVICE* dev = OpenDevice();
    VISION_REMOTE_DEVICE* remote = nullptr;
    VISION_MODULE* module = nullptr;
    VISION_NODE_MAP* map = nullptr;
    VISION_NODE* node = nullptr;
    std::string wrong;
    if (VISION_Device_GetRemoteDevice(dev, &remote) != 0 || VISION_RemoteDevice_ToModule(remote, &module) != 0 ||
        VISION_Module_GetNumNodeMaps(module, count) != 0 || VISION_Module_GetNodeMap(module, 0, &map) != 0 ||
        VISION_NodeMap_FindNode(map, "Width", 6, &node) != 0)
      wrong = ReadLastError().text;
    VISION_Device_Destruct(dev);
    return wrong;
  }
};

// A debug override that is no plain file of a description's size (a FIFO, a
// device link, a folder, a 5 MiB file) is no override: the device's node
// maps are those it has without one, at once.
TEST_F(DebugOverrides, AnOverrideThatIsNoPlainFileIsAsNone) {
  size_t without = 0;
  ASSERT_EQ(RemoteNodeMaps(&without), "");
  const auto override = std::filesystem::path(path).parent_path() / "tl_remotedevice_dbg.xml";
  std::ofstream(override, std::ios::binary) << CameraXml();
  size_t with = 0;
  ASSERT_EQ(RemoteNodeMaps(&with), "");
  EXPECT_EQ(with, without + 1);  // a plain override comes first
  EXPECT_EQ(platform::testkit::hostileAnswersHere(override, CameraXml(), [&] {
              size_t count = 0;
              const std::string wrong = RemoteNodeMaps(&count);
              if (!wrong.empty()) return wrong;
              return count == without ? std::string() : std::to_string(count) + " node maps";
            }),
            "");
}

}  // namespace
}  // namespace vision_test
