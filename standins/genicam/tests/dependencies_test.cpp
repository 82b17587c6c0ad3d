// Selectors, the depending-node graph, availability, node callbacks and polling.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "genapi_test_support.h"

using namespace genapi_test;
using GenICam_3_2_TAVREN::AccessException;

namespace {

std::vector<std::string> Names(const FeatureList_t& list) {
  std::vector<std::string> out;
  for (auto* v : list) out.push_back(v->GetNode()->GetName().str());
  return out;
}

std::vector<std::string> Names(const NodeList_t& list) {
  std::vector<std::string> out;
  for (auto* n : list) out.push_back(n->GetName().str());
  return out;
}

bool Contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// Counts firings per node and notes whether the node-map lock was held, from any thread.
struct Recorder {
  INodeMap* map = nullptr;
  std::map<std::string, int> fired;
  bool lockHeldEveryTime = true;
  bool otherThreadGotTheLock = false;
  void OnChange(INode* node) {
    ++fired[node->GetName().str()];
    lockHeldEveryTime = lockHeldEveryTime && map->GetLock().IsHeldByCurrentThread();
    std::thread other([&] {
      if (map->GetLock().TryLock()) {
        otherThreadGotTheLock = true;
        map->GetLock().Unlock();
      }
    });
    other.join();
  }
};

class Camera : public ::testing::Test {
protected:
  void SetUp() override {
    Load(ref, ReadAll(DataPath("camera.xml")), &port);
    port.bytes[0x205] = 0x10;  // WidthMax 4096
    rec.map = ref._Ptr();
  }
  INode* Node(const char* name) { return ref->GetNode(name); }
  CallbackHandleType Watch(const char* name, ECallbackType type = cbPostInsideLock) {
    return Register(Node(name), rec, &Recorder::OnChange, type);
  }
  MemoryPort port;
  CNodeMapRef ref;
  Recorder rec;
};

}  // namespace

TEST_F(Camera, SelectorsKnowWhatTheySelectAndFeaturesTheirSelectors) {
  CSelectorPtr selector(Node("GainSelector"));
  EXPECT_TRUE(selector->IsSelector());
  FeatureList_t list;
  selector->GetSelectedFeatures(list);
  EXPECT_EQ(Names(list), std::vector<std::string>{"Gain"});
  CSelectorPtr gain(Node("Gain"));
  EXPECT_FALSE(gain->IsSelector());
  gain->GetSelectingFeatures(list);
  EXPECT_EQ(Names(list), std::vector<std::string>{"GainSelector"});
  gain->GetSelectedFeatures(list);
  EXPECT_TRUE(list.empty());
}

TEST_F(Camera, DependingNodesFollowValuesAcrossFormulasAndIndexedRegisters) {
  NodeList_t list;
  Node("Width")->GetChildren(list, ctDependingNodes);
  auto depending = Names(list);
  EXPECT_TRUE(Contains(depending, "PayloadSize"));
  EXPECT_FALSE(Contains(depending, "Height"));
  Node("WidthReg")->GetChildren(list, ctDependingNodes);
  EXPECT_TRUE(Contains(Names(list), "Width"));
  EXPECT_TRUE(Contains(Names(list), "PayloadSize"));
  Node("GainSelector")->GetChildren(list, ctDependingNodes);
  EXPECT_TRUE(Contains(Names(list), "GainReg"));
  EXPECT_TRUE(Contains(Names(list), "Gain"));
  Node("PayloadSize")->GetChildren(list, ctInvalidatingChildren);
  auto invalidating = Names(list);
  EXPECT_TRUE(Contains(invalidating, "Width"));
  EXPECT_TRUE(Contains(invalidating, "Height"));
  EXPECT_TRUE(Contains(invalidating, "PixelFormat"));
}

TEST_F(Camera, SelectingAnotherGainReadsAnotherRegister) {
  CFloatPtr gain(Node("Gain"));
  gain->SetValue(3.0);
  CEnumerationPtr(Node("GainSelector"))->FromString("Blue");
  EXPECT_EQ(gain->GetValue(), 0.0);
  gain->SetValue(6.0);
  float f;
  std::memcpy(&f, port.bytes.data() + 0x258, 4);
  EXPECT_EQ(f, 6.0f);
  CEnumerationPtr(Node("GainSelector"))->FromString("All");
  EXPECT_EQ(gain->GetValue(), 3.0);
}

TEST_F(Camera, AWriteFiresTheNodeAndItsDependentsOnceInsideTheLock) {
  Watch("Width");
  Watch("PayloadSize");
  Watch("Height");
  Watch("PayloadSize", cbPostOutsideLock);
  CIntegerPtr(Node("Width"))->SetValue(640);
  EXPECT_EQ(rec.fired, (std::map<std::string, int>{{"Width", 1}, {"PayloadSize", 1}}));
  EXPECT_TRUE(rec.lockHeldEveryTime);
  EXPECT_FALSE(rec.otherThreadGotTheLock);
  EXPECT_FALSE(ref->GetLock().IsHeldByCurrentThread());
}

TEST_F(Camera, AfterDeregisterNothingFires) {
  CallbackHandleType width = Watch("Width");
  CallbackHandleType payload = Watch("PayloadSize");
  EXPECT_TRUE(Node("Width")->DeregisterCallback(width));
  EXPECT_TRUE(Deregister(payload));
  EXPECT_FALSE(Node("Width")->DeregisterCallback(width));
  CIntegerPtr(Node("Width"))->SetValue(320);
  EXPECT_TRUE(rec.fired.empty());
}

namespace {
struct SelfRemover {
  CallbackHandleType handle = 0;
  int calls = 0;
  void OnChange(INode* node) {
    ++calls;
    node->DeregisterCallback(handle);
  }
};
}  // namespace

TEST_F(Camera, ACallbackMayDeregisterItselfWhileItRuns) {
  SelfRemover remover;
  remover.handle = Register(Node("Width"), remover, &SelfRemover::OnChange);
  CIntegerPtr(Node("Width"))->SetValue(320);
  CIntegerPtr(Node("Width"))->SetValue(640);
  EXPECT_EQ(remover.calls, 1);
}

namespace {
struct Thrower {
  void OnChange(INode*) { throw GenICam_3_2_TAVREN::RuntimeException("from the callback"); }
};
}  // namespace

TEST_F(Camera, AThrowingCallbackReachesTheWriterAndLeavesTheMapUsable) {
  Thrower thrower;
  CallbackHandleType h = Register(Node("Width"), thrower, &Thrower::OnChange);
  EXPECT_THROW(CIntegerPtr(Node("Width"))->SetValue(320), GenICam_3_2_TAVREN::RuntimeException);
  EXPECT_EQ(port.bytes[0x200], 0x40);  // the write itself went through
  EXPECT_FALSE(ref->GetLock().IsHeldByCurrentThread());
  EXPECT_TRUE(Deregister(h));
  CIntegerPtr(Node("Width"))->SetValue(640);
  EXPECT_EQ(CIntegerPtr(Node("Width"))->GetValue(), 640);
}

TEST(Callbacks, AStaleOrUnknownHandleIsRefused) {
  CallbackHandleType handle = 0;
  Recorder rec;
  {
    CNodeMapRef ref;
    ref._LoadXMLFromString(ReadAll(DataPath("camera.xml")).c_str());
    rec.map = ref._Ptr();
    handle = Register(ref->GetNode("Width"), rec, &Recorder::OnChange);
  }
  EXPECT_FALSE(Deregister(handle));  // its node map is gone
  EXPECT_FALSE(Deregister(0));
  int notACallback = 0;
  EXPECT_FALSE(Deregister(reinterpret_cast<CallbackHandleType>(&notACallback)));
}

TEST_F(Camera, PollingFiresANodeOnceItsPollingTimeHasRunOut) {
  Watch("DeviceTemperature");
  ref->Poll(99);
  EXPECT_TRUE(rec.fired.empty());
  ref->Poll(1);
  EXPECT_EQ(rec.fired["DeviceTemperature"], 1);
  ref->Poll(50);
  EXPECT_EQ(rec.fired["DeviceTemperature"], 1);
  ref->Poll(50);
  EXPECT_EQ(rec.fired["DeviceTemperature"], 2);
  EXPECT_TRUE(rec.lockHeldEveryTime);
}

TEST_F(Camera, InvalidateNodesDropsEveryCachedValueAndFiresEachCallbackOnce) {
  CIntegerPtr width(Node("Width"));
  width->SetValue(640);
  size_t reads = port.Reads();
  width->GetValue();
  EXPECT_EQ(port.Reads(), reads);
  Watch("Width");
  Watch("Height");
  ref->InvalidateNodes();
  EXPECT_EQ(rec.fired, (std::map<std::string, int>{{"Width", 1}, {"Height", 1}}));
  port.bytes[0x200] = 0x40;
  port.bytes[0x201] = 0x01;
  EXPECT_EQ(width->GetValue(), 320);
}

TEST(Availability, ImplementedAvailableAndLockedFoldIntoTheAccessMode) {
  const char* xml =
      "<RegisterDescription>"
      "<Integer Name='Plain'><pValue>Reg</pValue></Integer>"
      "<Integer Name='Unavailable'><pIsAvailable>Zero</pIsAvailable><pValue>Reg</pValue></Integer>"
      "<Integer Name='Unimplemented'><pIsImplemented>Zero</pIsImplemented><pValue>Reg</pValue></Integer>"
      "<Integer Name='Locked'><pIsLocked>One</pIsLocked><pValue>Reg</pValue></Integer>"
      "<Integer Name='Follows'><pIsAvailable>Flag</pIsAvailable><pValue>Reg</pValue></Integer>"
      "<Enumeration Name='Mode'><EnumEntry Name='A'><Value>0</Value></EnumEntry>"
      "<EnumEntry Name='B'><pIsAvailable>Zero</pIsAvailable><Value>1</Value></EnumEntry><Value>0</Value></Enumeration>"
      "<Boolean Name='Flag'><pValue>FlagReg</pValue></Boolean>"
      "<Boolean Name='FlagAlias'><pValue>Flag</pValue></Boolean>"
      "<Integer Name='Zero'><Value>0</Value></Integer><Integer Name='One'><Value>1</Value></Integer>"
      "<IntReg Name='Reg'><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>"
      "<IntReg Name='FlagReg'><Address>4</Address><Length>1</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>"
      "<Port Name='Device'/></RegisterDescription>";
  MemoryPort port;
  CNodeMapRef ref;
  Load(ref, xml, &port);
  struct Case {
    const char* node;
    EAccessMode mode;
  } cases[] = {{"Plain", RW}, {"Unavailable", NA}, {"Unimplemented", NI}, {"Locked", RO}, {"Follows", NA}};
  for (const auto& c : cases) {
    EXPECT_EQ(ref->GetNode(c.node)->GetAccessMode(), c.mode) << c.node;
    if (c.mode != RW) {
      EXPECT_THROW(CIntegerPtr(ref->GetNode(c.node))->SetValue(1), AccessException) << c.node;
    }
  }
  EXPECT_EQ(NA, 1);
  EXPECT_EQ(NI, 0);
  EXPECT_EQ(RO, 3);
  CBooleanPtr(ref->GetNode("FlagAlias"))->SetValue(true);
  EXPECT_EQ(port.bytes[4], 1);
  EXPECT_EQ(ref->GetNode("Follows")->GetAccessMode(), RW);
  StringList_t symbolics;
  CEnumerationPtr mode(ref->GetNode("Mode"));
  mode->GetSymbolics(symbolics);
  EXPECT_EQ(symbolics.size(), 1u);
  EXPECT_THROW(mode->SetIntValue(1), GenICam_3_2_TAVREN::OutOfRangeException);
  NodeList_t entries;
  mode->GetEntries(entries);
  EXPECT_EQ(entries.size(), 2u);
}

TEST_F(Camera, ThreadsWritingAndReadingTogetherSeeConsistentValues) {
  CEnumerationPtr(Node("PixelFormat"))->FromString("Mono8");
  Watch("PayloadSize");
  CIntegerPtr(Node("Width"))->SetValue(320);
  CIntegerPtr(Node("Height"))->SetValue(240);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0}, reads{0};
  auto writer = [&](const char* name, int64_t a, int64_t b) {
    for (int i = 0; i < 100; ++i) CIntegerPtr(Node(name))->SetValue(i % 2 ? a : b);
  };
  auto reader = [&] {
    const std::set<int64_t> allowed = {320 * 240, 320 * 480, 640 * 240, 640 * 480};
    while (!stop) {
      if (!allowed.count(CIntegerPtr(Node("PayloadSize"))->GetValue(false, true))) ++bad;
      ++reads;
    }
  };
  std::thread r1(reader), r2(reader);
  std::thread w1(writer, "Width", 640, 320), w2(writer, "Height", 480, 240);
  w1.join();
  w2.join();
  stop = true;
  r1.join();
  r2.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(rec.fired["PayloadSize"], 202);
  EXPECT_TRUE(rec.lockHeldEveryTime);
}
