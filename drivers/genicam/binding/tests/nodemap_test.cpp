// Lazy module initialisation, node maps, nodes and ports over the fake camera API.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "call_helpers.h"
#include "fake_vision_api.h"
#include "vision/binding.h"

namespace {

using namespace vision::core;

template <typename H>
H* handle(uintptr_t value) {
  return reinterpret_cast<H*>(value);
}
uintptr_t value(const void* h) { return reinterpret_cast<uintptr_t>(h); }

// A camera API string answer: size (NUL counted) for a null buffer, else the text.
int answer(const std::string& text, char* buffer, size_t* size) {
  if (buffer == nullptr) {
    *size = text.size() + 1;
    return 0;
  }
  if (*size < text.size() + 1) return fakevision::fail(6, "too small");
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return 0;
}

class TestModule : public Module {
 public:
  VISION_MODULE* ModuleHandle() const override { return handle<VISION_MODULE>(0x50); }
};

class NodeMaps : public ::testing::Test {
 protected:
  void SetUp() override {
    fakevision::reset();
    fakevision::on(&VISION_Module_GetNodeMap, [](VISION_MODULE* m, size_t index, VISION_NODE_MAP** map) {
      EXPECT_EQ(value(m), 0x50u);
      *map = handle<VISION_NODE_MAP>(0x60 + index);
      return 0;
    });
    fakevision::on(&VISION_Module_GetPort, [](VISION_MODULE*, VISION_PORT** port) {
      *port = handle<VISION_PORT>(0x70);
      return 0;
    });
  }
  void TearDown() override { fakevision::reset(); }

  void nodeMapCount(size_t count) {
    fakevision::on(&VISION_Module_GetNumNodeMaps, [count](VISION_MODULE*, size_t* n) {
      *n = count;
      return 0;
    });
  }
};

TEST_F(NodeMaps, FailedInitializeIsRetriedAndTheResultKept) {
  int calls = 0;
  fakevision::on(&VISION_Module_GetNumNodeMaps, [&calls](VISION_MODULE*, size_t* n) {
    if (++calls == 1) return fakevision::fail(11, "not yet");
    *n = 2;
    return 0;
  });
  auto module = std::make_shared<TestModule>();
  EXPECT_THROW(module->NodeMaps(), NotFoundException);
  const auto maps = module->NodeMaps();
  ASSERT_EQ(maps.size(), 2u);
  EXPECT_EQ(value(maps[0]->Handle()), 0x60u);
  EXPECT_EQ(value(maps[1]->Handle()), 0x61u);
  EXPECT_EQ(module->NodeMaps(), maps);  // the same objects, nothing asked again
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(fakevision::count("VISION_Module_GetPort"), 1u);
}

TEST_F(NodeMaps, ModuleWithoutNodeMapsStillGetsItsPort) {
  nodeMapCount(0);
  auto module = std::make_shared<TestModule>();
  EXPECT_TRUE(module->NodeMaps().empty());
  EXPECT_EQ(fakevision::count("VISION_Module_GetNodeMap"), 0u);
  EXPECT_EQ(fakevision::count("VISION_Module_GetPort"), 1u);
}

TEST_F(NodeMaps, TwoThreadsOnAFreshModuleInitializeOnce) {
  fakevision::on(&VISION_Module_GetNumNodeMaps, [](VISION_MODULE*, size_t* n) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    *n = 3;
    return 0;
  });
  auto module = std::make_shared<TestModule>();
  std::vector<std::shared_ptr<NodeMap>> first, second;
  std::thread a([&] { first = module->NodeMaps(); });
  std::thread b([&] { second = module->NodeMaps(); });
  a.join();
  b.join();
  EXPECT_EQ(fakevision::count("VISION_Module_GetNumNodeMaps"), 1u);
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first, second);
}

// A node map of four nodes: Width (integer), PixelFormat (enumeration), Odd
// (an unknown kind 12) and a second node named Width.
class Nodes : public NodeMaps {
 protected:
  void SetUp() override {
    NodeMaps::SetUp();
    nodeMapCount(1);
    fakevision::on(&VISION_NodeMap_GetNumNodes, [](VISION_NODE_MAP*, size_t* n) {
      *n = 4;
      return 0;
    });
    fakevision::on(&VISION_NodeMap_GetNode, [](VISION_NODE_MAP*, size_t index, VISION_NODE** node) {
      *node = handle<VISION_NODE>(0x100 + index);
      return 0;
    });
    fakevision::on(&VISION_Node_GetType, [](VISION_NODE* node, int32_t* type) {
      *type = std::vector<int32_t>{0, 7, 12, 0}.at(value(node) - 0x100);
      return 0;
    });
    fakevision::on(&VISION_Node_GetName, [](VISION_NODE* node, char* name, size_t* size) {
      return answer(std::vector<std::string>{"Width", "PixelFormat", "Odd", "Width"}.at(value(node) - 0x100), name,
                    size);
    });
    fakevision::on(&VISION_Node_ToIntegerNode, [](VISION_NODE* node, VISION_INTEGER_NODE** typed) {
      *typed = handle<VISION_INTEGER_NODE>(value(node) + 0x1000);
      return 0;
    });
    fakevision::on(&VISION_IntegerNode_ToNode, [](VISION_INTEGER_NODE* typed, VISION_NODE** node) {
      *node = handle<VISION_NODE>(value(typed) - 0x1000);
      return 0;
    });
    fakevision::on(&VISION_Node_ToEnumerationNode, [](VISION_NODE* node, VISION_ENUMERATION_NODE** typed) {
      *typed = handle<VISION_ENUMERATION_NODE>(value(node) + 0x2000);
      return 0;
    });
    fakevision::on(&VISION_EnumerationNode_ToNode, [](VISION_ENUMERATION_NODE* typed, VISION_NODE** node) {
      *node = handle<VISION_NODE>(value(typed) - 0x2000);
      return 0;
    });
    fakevision::on(&VISION_NodeMap_FindNode,
                   [](VISION_NODE_MAP*, const char* name, size_t size, VISION_NODE** node) {
                     EXPECT_EQ(std::strlen(name) + 1, size);
                     for (auto known : {"Width", "PixelFormat", "Odd"})
                       if (std::string(name) == known) {
                         *node = handle<VISION_NODE>(0x100);
                         return 0;
                       }
                     return fakevision::fail(11, "Node not found");
                   });
    map = module->NodeMaps().at(0);
  }

  std::shared_ptr<TestModule> module = std::make_shared<TestModule>();
  std::shared_ptr<NodeMap> map;
};

TEST_F(Nodes, TypeCodesGiveTheirClasses) {
  auto width = map->FindNode<nodes::IntegerNode>("Width");
  EXPECT_EQ(value(width->Handle()), 0x100u);  // the first of the name
  EXPECT_EQ(value(width->TypedHandle()), 0x1100u);
  auto format = map->FindNode<nodes::EnumerationNode>("PixelFormat");
  EXPECT_EQ(value(format->Handle()), 0x101u);
  auto odd = map->FindNode("Odd");
  EXPECT_EQ(value(odd->Handle()), 0x102u);
  EXPECT_EQ(std::dynamic_pointer_cast<nodes::IntegerNode>(odd), nullptr);
  EXPECT_EQ(std::dynamic_pointer_cast<nodes::EnumerationNode>(odd), nullptr);
  EXPECT_EQ(map->FindNode("Width"), map->FindNode("Width"));
  EXPECT_EQ(fakevision::count("VISION_NodeMap_GetNumNodes"), 1u);
  EXPECT_EQ(width->ParentNodeMap(), map);
}

TEST_F(Nodes, WrongKindAndUnknownName) {
  try {
    map->FindNode<nodes::BooleanNode>("Width");
    FAIL() << "nothing thrown";
  } catch (const InvalidCastException& e) {
    EXPECT_STREQ(e.what(), "Invalid node cast!");
  }
  try {
    map->FindNode("Height");
    FAIL() << "nothing thrown";
  } catch (const NotFoundException& e) {
    EXPECT_STREQ(e.what(), "Error-Code: 11 (VISION_RETURN_CODE_NOT_FOUND) | Error-Description: Node not found");
  }
}

TEST_F(Nodes, ValueCallsReachTheTypedHandle) {
  fakevision::on(&VISION_IntegerNode_GetValue, [](VISION_INTEGER_NODE* typed, int32_t policy, int64_t* v) {
    *v = static_cast<int64_t>(value(typed)) * 10 + policy;
    return 0;
  });
  auto width = map->FindNode<nodes::IntegerNode>("Width");
  EXPECT_EQ(width->Value(nodes::NodeCacheUsePolicy::IgnoreCache), 0x1100 * 10 + 1);
  EXPECT_EQ(width->Value(), 0x1100 * 10);
  std::string chosen;
  fakevision::on(&VISION_EnumerationNode_SetCurrentEntryBySymbolicValue,
                 [&chosen](VISION_ENUMERATION_NODE*, const char* text, size_t size) {
                   chosen.assign(text, size);
                   return 0;
                 });
  map->FindNode<nodes::EnumerationNode>("PixelFormat")->SetCurrentEntry("Mono8");
  EXPECT_EQ(chosen, std::string("Mono8", 6));  // the NUL counted
}

TEST_F(Nodes, NullEventOrBufferIsRefusedBeforeAnyCall) {
  try {
    map->UpdateEventNodes(nullptr);
    FAIL() << "nothing thrown";
  } catch (const InvalidArgumentException& e) {
    EXPECT_STREQ(e.what(), "The given event is a nullptr!");
  }
  EXPECT_THROW(map->UpdateChunkNodes(nullptr), InvalidArgumentException);
  EXPECT_EQ(fakevision::count("VISION_NodeMap_UpdateEventNodes"), 0u);
  EXPECT_EQ(fakevision::count("VISION_NodeMap_UpdateChunkNodes"), 0u);
}

TEST_F(Nodes, NodeMapGoneIsAnExpiredPointer) {
  auto width = map->FindNode<nodes::IntegerNode>("Width");
  map.reset();
  module.reset();
  try {
    width->ParentNodeMap();
    FAIL() << "nothing thrown";
  } catch (const InternalErrorException& e) {
    EXPECT_STREQ(e.what(), "Pointer has expired!");
  }
}

TEST_F(Nodes, NodeMapFailingPartWayKeepsNoHalfList) {
  auto fresh = std::make_shared<TestModule>();
  int nodeCalls = 0;
  fakevision::on(&VISION_NodeMap_GetNode, [&nodeCalls](VISION_NODE_MAP*, size_t index, VISION_NODE** node) {
    if (++nodeCalls == 3) return fakevision::fail(10, "nodeMapHandle is invalid!");
    *node = handle<VISION_NODE>(0x100 + index);
    return 0;
  });
  auto freshMap = fresh->NodeMaps().at(0);
  EXPECT_THROW(freshMap->FindNode("Odd"), InvalidInstanceException);
  EXPECT_EQ(value(freshMap->FindNode("Width")->Handle()), 0x100u);
  EXPECT_EQ(value(freshMap->FindNode("Odd")->Handle()), 0x102u);
}

// Entries, commands, float increments, registers and changed callbacks over
// one node map: PixelFormat with the entries Mono8 and Mono16 and a third
// whose name is that of an integer node, Reset, Gain and LUT.
class NodeKinds : public NodeMaps {
 protected:
  struct Kind {
    std::string name;
    int32_t type;
  };
  static inline const std::vector<Kind> kinds{{"PixelFormat", 7},  {"EnumEntry_PixelFormat_Mono8", 8},
                                              {"EnumEntry_PixelFormat_Mono16", 8}, {"Width", 0},
                                              {"Reset", 2},        {"Gain", 3},
                                              {"LUT", 5}};
  template <typename H>
  static H* typedHandle(VISION_NODE* node, uintptr_t kind) {
    return handle<H>(value(node) + kind);
  }

  void SetUp() override {
    NodeMaps::SetUp();
    nodeMapCount(1);
    fakevision::on(&VISION_NodeMap_GetNumNodes, [](VISION_NODE_MAP*, size_t* n) { return *n = kinds.size(), 0; });
    fakevision::on(&VISION_NodeMap_GetNode, [](VISION_NODE_MAP*, size_t i, VISION_NODE** node) {
      return *node = handle<VISION_NODE>(0x100 + i), 0;
    });
    fakevision::on(&VISION_Node_GetType, [](VISION_NODE* node, int32_t* type) {
      return *type = kinds.at(value(node) - 0x100).type, 0;
    });
    fakevision::on(&VISION_Node_GetName, [](VISION_NODE* node, char* name, size_t* size) {
      return answer(kinds.at((value(node) & 0xfff) - 0x100).name, name, size);
    });
    // Each kind's typed handle is the plain one plus the kind's offset.
    fakevision::on(&VISION_Node_ToEnumerationNode, [](VISION_NODE* n, VISION_ENUMERATION_NODE** t) {
      return *t = typedHandle<VISION_ENUMERATION_NODE>(n, 0x1000), 0;
    });
    fakevision::on(&VISION_EnumerationNode_ToNode, [](VISION_ENUMERATION_NODE* t, VISION_NODE** n) {
      return *n = handle<VISION_NODE>(value(t) - 0x1000), 0;
    });
    fakevision::on(&VISION_Node_ToEnumerationEntryNode, [](VISION_NODE* n, VISION_ENUMERATION_ENTRY_NODE** t) {
      return *t = typedHandle<VISION_ENUMERATION_ENTRY_NODE>(n, 0x2000), 0;
    });
    fakevision::on(&VISION_EnumerationEntryNode_ToNode, [](VISION_ENUMERATION_ENTRY_NODE* t, VISION_NODE** n) {
      return *n = handle<VISION_NODE>(value(t) - 0x2000), 0;
    });
    fakevision::on(&VISION_Node_ToIntegerNode, [](VISION_NODE* n, VISION_INTEGER_NODE** t) {
      return *t = typedHandle<VISION_INTEGER_NODE>(n, 0x3000), 0;
    });
    fakevision::on(&VISION_IntegerNode_ToNode, [](VISION_INTEGER_NODE* t, VISION_NODE** n) {
      return *n = handle<VISION_NODE>(value(t) - 0x3000), 0;
    });
    fakevision::on(&VISION_Node_ToCommandNode, [](VISION_NODE* n, VISION_COMMAND_NODE** t) {
      return *t = typedHandle<VISION_COMMAND_NODE>(n, 0x4000), 0;
    });
    fakevision::on(&VISION_CommandNode_ToNode, [](VISION_COMMAND_NODE* t, VISION_NODE** n) {
      return *n = handle<VISION_NODE>(value(t) - 0x4000), 0;
    });
    fakevision::on(&VISION_Node_ToFloatNode, [](VISION_NODE* n, VISION_FLOAT_NODE** t) {
      return *t = typedHandle<VISION_FLOAT_NODE>(n, 0x5000), 0;
    });
    fakevision::on(&VISION_FloatNode_ToNode, [](VISION_FLOAT_NODE* t, VISION_NODE** n) {
      return *n = handle<VISION_NODE>(value(t) - 0x5000), 0;
    });
    fakevision::on(&VISION_Node_ToRegisterNode, [](VISION_NODE* n, VISION_REGISTER_NODE** t) {
      return *t = typedHandle<VISION_REGISTER_NODE>(n, 0x6000), 0;
    });
    fakevision::on(&VISION_RegisterNode_ToNode, [](VISION_REGISTER_NODE* t, VISION_NODE** n) {
      return *n = handle<VISION_NODE>(value(t) - 0x6000), 0;
    });
    fakevision::on(&VISION_NodeMap_FindNode, [](VISION_NODE_MAP*, const char*, size_t, VISION_NODE** node) {
      return *node = handle<VISION_NODE>(0x100), 0;
    });
    map = module->NodeMaps().at(0);
  }

  std::shared_ptr<TestModule> module = std::make_shared<TestModule>();
  std::shared_ptr<NodeMap> map;
};

TEST_F(NodeKinds, EntriesAndTheCurrentEntryComeFromTheNodeMap) {
  size_t entries = 3;
  fakevision::on(&VISION_EnumerationNode_GetNumEntries, [&entries](VISION_ENUMERATION_NODE*, size_t* n) {
    return *n = entries, 0;
  });
  fakevision::on(&VISION_EnumerationNode_GetEntry, [](VISION_ENUMERATION_NODE*, size_t i, VISION_ENUMERATION_ENTRY_NODE** e) {
    // the third "entry" is the integer node Width
    return *e = handle<VISION_ENUMERATION_ENTRY_NODE>(0x2000 + 0x101 + i), 0;
  });
  fakevision::on(&VISION_EnumerationNode_GetCurrentEntry,
                 [](VISION_ENUMERATION_NODE*, int32_t policy, VISION_ENUMERATION_ENTRY_NODE** e) {
                   EXPECT_EQ(policy, 1);
                   return *e = handle<VISION_ENUMERATION_ENTRY_NODE>(0x2102), 0;
                 });
  VISION_ENUMERATION_ENTRY_NODE* chosen = nullptr;
  fakevision::on(&VISION_EnumerationNode_SetCurrentEntry,
                 [&chosen](VISION_ENUMERATION_NODE*, VISION_ENUMERATION_ENTRY_NODE* e) { return chosen = e, 0; });
  auto format = map->FindNode<nodes::EnumerationNode>("PixelFormat");
  const auto list = format->Entries();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], map->FindNode<nodes::EnumerationEntryNode>("EnumEntry_PixelFormat_Mono8"));
  EXPECT_EQ(list[1], map->FindNode<nodes::EnumerationEntryNode>("EnumEntry_PixelFormat_Mono16"));
  EXPECT_EQ(list[2], nullptr);  // a node of that name, but no entry
  EXPECT_EQ(format->CurrentEntry(nodes::NodeCacheUsePolicy::IgnoreCache), list[1]);
  format->SetCurrentEntry(list[1]);
  EXPECT_EQ(value(chosen), 0x2102u);
  EXPECT_THROW(format->SetCurrentEntry(std::shared_ptr<nodes::EnumerationEntryNode>()), InvalidArgumentException);
  entries = 0;
  const size_t finds = fakevision::count("VISION_NodeMap_FindNode");
  EXPECT_TRUE(format->Entries().empty());
  EXPECT_EQ(fakevision::count("VISION_NodeMap_FindNode"), finds);
  entries = 1;
  map.reset();
  module.reset();
  try {
    format->Entries();
    FAIL() << "nothing thrown";
  } catch (const InternalErrorException& e) {
    EXPECT_STREQ(e.what(), "Pointer has expired!");
  }
}

TEST_F(NodeKinds, CommandWaitFloatIncrementTypeAndRegisterBytes) {
  std::vector<uint64_t> waits;
  fakevision::on(&VISION_CommandNode_WaitUntilDone, [&waits](VISION_COMMAND_NODE* c, uint64_t ms) {
    EXPECT_EQ(value(c), 0x4104u);
    waits.push_back(ms);
    return ms < 100 ? fakevision::fail(13, "Execution waiting time expired.") : 0;
  });
  auto reset = std::dynamic_pointer_cast<nodes::CommandNode>(map->FindNode("Reset"));
  ASSERT_NE(reset, nullptr);
  reset->WaitUntilDone(Timeout(250));
  EXPECT_THROW(reset->WaitUntilDone(Timeout(5)), TimeoutException);
  EXPECT_EQ(waits, (std::vector<uint64_t>{250, 5}));

  fakevision::on(&VISION_FloatNode_GetIncrementType, [](VISION_FLOAT_NODE*, int32_t* t) { return *t = 1, 0; });
  EXPECT_EQ(map->FindNode<nodes::FloatNode>("Gain")->IncrementType(), nodes::NodeIncrementType::FixedIncrement);

  fakevision::on(&VISION_RegisterNode_Read, [](VISION_REGISTER_NODE* r, int32_t policy, uint8_t* bytes, uint64_t size) {
    EXPECT_EQ(value(r), 0x6106u);
    for (uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i + policy);
    return 0;
  });
  std::vector<uint8_t> written;
  fakevision::on(&VISION_RegisterNode_Write, [&written](VISION_REGISTER_NODE*, const uint8_t* bytes, uint64_t size) {
    if (size == 0) return fakevision::fail(8, "nothing to write");
    written.assign(bytes, bytes + size);
    return 0;
  });
  auto lut = map->FindNode<nodes::RegisterNode>("LUT");
  std::vector<uint8_t> bytes(4, 0);
  ReadRegisterFromCInterfaceFunction(*lut, 1, bytes);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3, 4}));
  WriteRegisterFromCInterfaceFunction(*lut, {9, 8});
  EXPECT_EQ(written, (std::vector<uint8_t>{9, 8}));
  EXPECT_THROW(WriteRegisterFromCInterfaceFunction(*lut, {}), InvalidArgumentException);
}

TEST_F(NodeKinds, ChangedCallbacksReachTheNodeAndEndWithIt) {
  VISION_NODE_CHANGED_CALLBACK adapter = nullptr;
  void* context = nullptr;
  std::vector<uintptr_t> unregistered;
  fakevision::on(&VISION_Node_RegisterChangedCallback,
                 [&](VISION_NODE* n, VISION_NODE_CHANGED_CALLBACK cb, void* ctx, VISION_CALLBACK_HANDLE* h) {
                   adapter = cb;
                   context = ctx;
                   *h = reinterpret_cast<VISION_CALLBACK_HANDLE>(value(n) + 0x10000);
                   return 0;
                 });
  fakevision::on(&VISION_Node_UnregisterChangedCallback, [&](VISION_NODE*, VISION_CALLBACK_HANDLE h) {
    unregistered.push_back(value(h));
    return 0;
  });
  auto gain = map->FindNode("Gain");
  std::vector<std::shared_ptr<nodes::Node>> told;
  gain->RegisterChangedCallback([&told](const std::shared_ptr<nodes::Node>& n) { told.push_back(n); });
  adapter(nullptr, context);  // the node handle passed is not used
  EXPECT_EQ(told, std::vector<std::shared_ptr<nodes::Node>>{gain});
  told.clear();
  gain.reset();
  map.reset();
  module.reset();
  EXPECT_EQ(unregistered, std::vector<uintptr_t>{0x10105});
}

struct TestPort : Port {
  explicit TestPort(VISION_PORT* h) : Port(h) {}
};

TEST(Ports, URLsBelongToTheirPort) {
  fakevision::reset();
  fakevision::on(&VISION_Port_GetNumURLs, [](VISION_PORT*, size_t* n) {
    *n = 2;
    return 0;
  });
  fakevision::on(&VISION_Port_GetURL, [](VISION_PORT* port, size_t index, VISION_PORT_URL** url) {
    *url = handle<VISION_PORT_URL>(value(port) + index + 1);
    return 0;
  });
  auto port = std::make_shared<TestPort>(handle<VISION_PORT>(0x70));
  const auto urls = port->URLs();
  ASSERT_EQ(urls.size(), 2u);
  EXPECT_EQ(value(urls[0]->Handle()), 0x71u);
  EXPECT_EQ(value(urls[1]->Handle()), 0x72u);
  EXPECT_EQ(urls[1]->ParentPort(), port);
  EXPECT_EQ(port->URLs(), urls);
  EXPECT_EQ(fakevision::count("VISION_Port_GetNumURLs"), 1u);
  port.reset();
  EXPECT_THROW(urls[0]->ParentPort(), InternalErrorException);
  fakevision::reset();
}

}  // namespace
