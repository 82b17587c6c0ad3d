#pragma once
// A camera's features behind the fake camera API: one node map of named
// nodes with values, ranges, access modes and enumeration entries, and a log
// of every write ("Name=value"). A node's plain and typed handles are the
// same value; entries are nodes of their own ("EnumEntry_<feature>_<entry>").

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crest_camera.h"
#include "fake_tree.h"
#include "fake_vision_api.h"
#include "platform/debug_output.h"
#include "platform/text_sink.h"

namespace fakecamera {

struct Feature {
  std::string name;
  int32_t type = 0;  // the camera API's node type codes: 0 integer ... 8 entry
  int32_t access = 4;
  int64_t integer = 0, integerMin = 0, integerMax = 0, integerIncrement = 1;
  double number = 0, numberMin = 0, numberMax = 0, numberIncrement = 0;
  int32_t incrementType = 1;
  std::string text;
  bool flag = false;
  std::vector<std::string> entries;  // entry node names of an enumeration
  std::string current;               // its current entry's node name
  bool refused = false;              // a command the camera answers with a refusal
};

class FakeFeatures {
 public:
  FakeFeatures() { Script(); }

  Feature& Integer(const std::string& name, int64_t value) { return Add(name, 0).integer = value, nodes_.back(); }
  Feature& Float(const std::string& name, double value) { return Add(name, 3).number = value, nodes_.back(); }
  Feature& String(const std::string& name, const std::string& value) { return Add(name, 4).text = value, nodes_.back(); }
  Feature& Boolean(const std::string& name, bool value) { return Add(name, 1).flag = value, nodes_.back(); }
  Feature& Command(const std::string& name) { return Add(name, 2); }
  Feature& Register(const std::string& name) { return Add(name, 5); }
  // Entries given by their symbolic names; the first is current.
  Feature& Enumeration(const std::string& name, const std::vector<std::string>& symbols) {
    Feature& feature = Add(name, 7);
    std::vector<std::string> entries;
    for (const auto& symbol : symbols) entries.push_back("EnumEntry_" + name + "_" + symbol);
    for (const auto& entry : entries) Add(entry, 8);
    Feature& e = Find(name);
    e.entries = entries;
    e.current = entries.empty() ? "" : entries.front();
    (void)feature;
    return e;
  }
  Feature& Find(const std::string& name) {
    for (auto& node : nodes_)
      if (node.name == name) return node;
    throw std::out_of_range(name);
  }
  std::vector<std::string> Writes() {
    std::lock_guard lock(mutex_);
    return writes_;
  }

  // From the first access of the feature `name` on (any feature for ""), the camera answers no
  // access: each fails as a port access the camera did not answer in time does, and is counted.
  void SilenceFrom(const std::string& name) {
    std::lock_guard lock(mutex_);
    silenceFrom_ = name;
    silent_ = name.empty();
  }
  std::size_t UnansweredCount() {
    std::lock_guard lock(mutex_);
    return unanswered_;
  }
  // For an access of the feature: true (and counted) when the camera does not answer it.
  bool Unanswered(const std::string& name) {
    std::lock_guard lock(mutex_);
    if (!silent_ && !silenceFrom_.empty() && name == silenceFrom_) silent_ = true;
    if (silent_) ++unanswered_;
    return silent_;
  }
  static int NoAnswer() {
    return fakevision::fail(1, "[Function: GCReadPort | Error-Code: -1011 (GC_ERR_TIMEOUT) | Error-Text: Could not "
                               "read port! Code: -1011.]");
  }

  // The node map over these features, as the camera's remote device gives it.
  std::shared_ptr<vision::core::NodeMap> Map() {
    struct Map : vision::core::NodeMap {
      explicit Map(VISION_NODE_MAP* h) : NodeMap(h) {}
    };
    return std::make_shared<Map>(reinterpret_cast<VISION_NODE_MAP*>(0x5000));
  }

 private:
  Feature& Add(const std::string& name, int32_t type) {
    nodes_.push_back(Feature{});
    nodes_.back().name = name;
    nodes_.back().type = type;
    return nodes_.back();
  }
  template <typename H>
  Feature& Node(H* handle) {
    return nodes_.at(reinterpret_cast<uintptr_t>(handle) - 0x10000);
  }
  template <typename H>
  H* Handle(const Feature& feature) {
    for (size_t i = 0; i < nodes_.size(); ++i)
      if (&nodes_[i] == &feature) return reinterpret_cast<H*>(0x10000 + i);
    return nullptr;
  }
  void Write(const std::string& text) {
    std::lock_guard lock(mutex_);
    writes_.push_back(text);
  }
  static int Text(const std::string& text, char* buffer, size_t* size) {
    if (buffer == nullptr) return *size = text.size() + 1, 0;
    if (*size < text.size() + 1) return fakevision::fail(6, "too small");
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
  }
  template <typename From, typename To>
  static void Identity(int (*convert)(From*, To**)) {
    fakevision::on(convert, [](From* from, To** to) { return *to = reinterpret_cast<To*>(from), 0; });
  }
  void Script();

  std::deque<Feature> nodes_;
  std::vector<std::string> writes_;
  std::mutex mutex_;
  std::string silenceFrom_;
  bool silent_ = false;
  std::size_t unanswered_ = 0;
};

inline void FakeFeatures::Script() {
  using namespace fakevision;
  on(&VISION_NodeMap_GetNumNodes, [this](VISION_NODE_MAP*, size_t* n) { return *n = nodes_.size(), 0; });
  on(&VISION_NodeMap_GetNode, [](VISION_NODE_MAP*, size_t i, VISION_NODE** n) {
    return *n = reinterpret_cast<VISION_NODE*>(0x10000 + i), 0;
  });
  on(&VISION_NodeMap_FindNode, [this](VISION_NODE_MAP*, const char* name, size_t, VISION_NODE** n) {
    for (size_t i = 0; i < nodes_.size(); ++i)
      if (nodes_[i].name == name) return *n = reinterpret_cast<VISION_NODE*>(0x10000 + i), 0;
    return fail(11, std::string("Node not found: ") + name);
  });
  on(&VISION_NodeMap_GetHasNode, [this](VISION_NODE_MAP*, const char* name, size_t, int8_t* has) {
    *has = 0;
    for (auto& node : nodes_)
      if (node.name == name) *has = 1;
    return 0;
  });
  on(&VISION_Node_GetName, [this](VISION_NODE* n, char* t, size_t* s) { return Text(Node(n).name, t, s); });
  on(&VISION_Node_GetType, [this](VISION_NODE* n, int32_t* t) { return *t = Node(n).type, 0; });
  on(&VISION_Node_GetAccessStatus, [this](VISION_NODE* n, int32_t* a) { return *a = Node(n).access, 0; });
  Identity(&VISION_Node_ToIntegerNode);
  Identity(&VISION_Node_ToFloatNode);
  Identity(&VISION_Node_ToStringNode);
  Identity(&VISION_Node_ToBooleanNode);
  Identity(&VISION_Node_ToCommandNode);
  Identity(&VISION_Node_ToRegisterNode);
  Identity(&VISION_Node_ToEnumerationNode);
  Identity(&VISION_Node_ToEnumerationEntryNode);
  Identity(&VISION_IntegerNode_ToNode);
  Identity(&VISION_FloatNode_ToNode);
  Identity(&VISION_StringNode_ToNode);
  Identity(&VISION_BooleanNode_ToNode);
  Identity(&VISION_CommandNode_ToNode);
  Identity(&VISION_RegisterNode_ToNode);
  Identity(&VISION_EnumerationNode_ToNode);
  Identity(&VISION_EnumerationEntryNode_ToNode);
  // A value access that reaches the camera: unanswered while it is silent.
  const auto asked = [this](auto* node) { return Unanswered(Node(node).name); };
  on(&VISION_IntegerNode_GetValue, [this, asked](VISION_INTEGER_NODE* n, int32_t, int64_t* v) {
    return asked(n) ? NoAnswer() : (*v = Node(n).integer, 0);
  });
  on(&VISION_IntegerNode_GetMinimum, [this, asked](VISION_INTEGER_NODE* n, int64_t* v) {
    return asked(n) ? NoAnswer() : (*v = Node(n).integerMin, 0);
  });
  on(&VISION_IntegerNode_GetMaximum, [this, asked](VISION_INTEGER_NODE* n, int64_t* v) {
    return asked(n) ? NoAnswer() : (*v = Node(n).integerMax, 0);
  });
  on(&VISION_IntegerNode_GetIncrement, [this, asked](VISION_INTEGER_NODE* n, int64_t* v) {
    return asked(n) ? NoAnswer() : (*v = Node(n).integerIncrement, 0);
  });
  on(&VISION_IntegerNode_SetValue, [this, asked](VISION_INTEGER_NODE* n, int64_t v) {
    if (asked(n)) return NoAnswer();
    Node(n).integer = v;
    Write(Node(n).name + "=" + std::to_string(v));
    return 0;
  });
  on(&VISION_FloatNode_GetValue, [this, asked](VISION_FLOAT_NODE* n, int32_t, double* v) {
    return asked(n) ? NoAnswer() : (*v = Node(n).number, 0);
  });
  on(&VISION_FloatNode_GetMinimum, [this, asked](VISION_FLOAT_NODE* n, double* v) {
    return asked(n) ? NoAnswer() : (*v = Node(n).numberMin, 0);
  });
  on(&VISION_FloatNode_GetMaximum, [this, asked](VISION_FLOAT_NODE* n, double* v) {
    return asked(n) ? NoAnswer() : (*v = Node(n).numberMax, 0);
  });
  on(&VISION_FloatNode_GetIncrement, [this, asked](VISION_FLOAT_NODE* n, double* v) {
    return asked(n) ? NoAnswer() : (*v = Node(n).numberIncrement, 0);
  });
  on(&VISION_FloatNode_GetIncrementType, [this, asked](VISION_FLOAT_NODE* n, int32_t* v) {
    return asked(n) ? NoAnswer() : (*v = Node(n).incrementType, 0);
  });
  on(&VISION_FloatNode_SetValue, [this, asked](VISION_FLOAT_NODE* n, double v) {
    if (asked(n)) return NoAnswer();
    Node(n).number = v;
    Write(Node(n).name + "=" + std::to_string(v));
    return 0;
  });
  on(&VISION_StringNode_GetValue, [this, asked](VISION_STRING_NODE* n, int32_t, char* t, size_t* s) {
    return asked(n) ? NoAnswer() : Text(Node(n).text, t, s);
  });
  on(&VISION_BooleanNode_GetValue, [this, asked](VISION_BOOLEAN_NODE* n, int32_t, int8_t* v) {
    return asked(n) ? NoAnswer() : (*v = Node(n).flag, 0);
  });
  on(&VISION_BooleanNode_SetValue, [this, asked](VISION_BOOLEAN_NODE* n, int8_t v) {
    if (asked(n)) return NoAnswer();
    Node(n).flag = v > 0;
    Write(Node(n).name + "=" + std::to_string(v));
    return 0;
  });
  on(&VISION_CommandNode_Execute, [this, asked](VISION_COMMAND_NODE* n) {
    if (asked(n)) return NoAnswer();
    if (Node(n).refused)
      return fakevision::fail(1, "[Function: GCWritePort | Error-Code: -1005 (GC_ERR_ACCESS_DENIED) | Error-Text: "
                                 "Could not write port! Code: -1005.]");
    Write(Node(n).name);
    return 0;
  });
  on(&VISION_CommandNode_WaitUntilDone, [this, asked](VISION_COMMAND_NODE* n, uint64_t ms) {
    if (asked(n)) return NoAnswer();
    Write(Node(n).name + " wait " + std::to_string(ms));
    return 0;
  });
  on(&VISION_RegisterNode_Read, [](VISION_REGISTER_NODE*, int32_t, uint8_t* bytes, uint64_t size) {
    for (uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(0xA0 + i);
    return 0;
  });
  on(&VISION_EnumerationNode_GetNumEntries,
     [this](VISION_ENUMERATION_NODE* n, size_t* count) { return *count = Node(n).entries.size(), 0; });
  on(&VISION_EnumerationNode_GetEntry, [this](VISION_ENUMERATION_NODE* n, size_t i, VISION_ENUMERATION_ENTRY_NODE** e) {
    return *e = Handle<VISION_ENUMERATION_ENTRY_NODE>(Find(Node(n).entries.at(i))), 0;
  });
  on(&VISION_EnumerationNode_GetCurrentEntry,
     [this, asked](VISION_ENUMERATION_NODE* n, int32_t, VISION_ENUMERATION_ENTRY_NODE** e) {
       return asked(n) ? NoAnswer() : (*e = Handle<VISION_ENUMERATION_ENTRY_NODE>(Find(Node(n).current)), 0);
     });
  on(&VISION_EnumerationNode_SetCurrentEntry,
     [this, asked](VISION_ENUMERATION_NODE* n, VISION_ENUMERATION_ENTRY_NODE* e) {
       if (asked(n)) return NoAnswer();
       Node(n).current = Node(e).name;
       Write(Node(n).name + "=" + Node(e).name);
       return 0;
     });
  on(&VISION_EnumerationNode_SetCurrentEntryBySymbolicValue,
     [this, asked](VISION_ENUMERATION_NODE* n, const char* symbol, size_t) {
       if (asked(n)) return NoAnswer();
       Node(n).current = "EnumEntry_" + Node(n).name + "_" + symbol;
       Write(Node(n).name + "=" + symbol);
       return 0;
     });
}

// The fake camera API with a module tree (the device manager's) and one
// camera's features; the debugger output is collected.
class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fakevision::reset();
    tree = std::make_unique<fakevision::FakeTree>();
    features = std::make_unique<FakeFeatures>();
    previousSink = platform::setDebugOutputSink(&sink);
  }
  void TearDown() override {
    platform::setDebugOutputSink(previousSink);
    vision::DeviceManager::Instance().Reset(true);
    features.reset();
    tree.reset();
    fakevision::reset();
  }

  std::unique_ptr<fakevision::FakeTree> tree;
  std::unique_ptr<FakeFeatures> features;
  platform::CollectingTextSink sink;
  platform::TextSink* previousSink = nullptr;
};

}  // namespace fakecamera
