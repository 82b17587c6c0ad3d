// Module open and close, composite child lists and the system's interface
// registers, with test module classes of the kinds the producer builds on.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <new>
#include <ostream>
#include <thread>
#include <stdexcept>
#include <string>
#include <vector>

#include "capi/producer_state.h"
#include "internal_support.h"
#include "modules/system.h"

namespace {

using namespace GenTL;
using namespace VRN_GenTL;

using gentl_test::LastError;

uint64_t H(void* handle) { return reinterpret_cast<uint64_t>(handle); }

// A child of that class for every name the full list lacks.
template <typename Child>
GC_ERROR AddNew(Module* parent, CompositeModule::ChildList& all, const std::vector<std::string>& names,
                bool8_t* pbChanged) {
  bool changed = false;
  for (auto& name : names) {
    bool known = false;
    for (auto& child : all) known = known || dynamic_cast<Module*>(child.get())->GetID() == name;
    if (!known) {
      all.push_back(std::make_shared<Child>(parent, name));
      changed = true;
    }
  }
  if (pbChanged) *pbChanged = changed;
  return GC_ERR_SUCCESS;
}

// A leaf module without description, like a buffer; one read-write register.
class Leaf : public Module {
 public:
  Leaf(Module* parent, std::string identifier) : Module(parent) { id = std::move(identifier); }
  std::string GetModuleKind() override { return "TLBuffer"; }
  std::string GetPortTLType() override { return "U3V"; }
  uint32_t GetTLTypeCode() override { return 4; }
  GC_ERROR failOpened = GC_ERR_SUCCESS;
  int closes = 0;

 protected:
  GC_ERROR InitRegisters() override {
    return AddRegister(0, VRN_LibUtil::kAccessReadWrite, 0, nullptr, nullptr, nullptr) < 0 ? GC_ERR_ERROR
                                                                                          : GC_ERR_SUCCESS;
  }
  GC_ERROR OnOpened() override { return failOpened < 0 ? Fail(failOpened, "opened hook failed") : GC_ERR_SUCCESS; }
  GC_ERROR OnClose() override {
    ++closes;
    return GC_ERR_SUCCESS;
  }
};

class TestInterface : public Interface {
 public:
  TestInterface(Module* parent, std::string identifier) : Interface(parent) { id = std::move(identifier); }
  std::string GetPortTLType() override { return "U3V"; }
  uint32_t GetTLTypeCode() override { return 4; }
  std::string GetDisplayName() override { return "Display " + id; }
  std::vector<std::string> source;  // what the "bus" reports
  std::vector<std::string> lost;    // filtered out while open
  int listChanges = 0;
  bool reenter = false;

 protected:
  GC_ERROR InitRegisters() override { return GC_ERR_SUCCESS; }
  GC_ERROR DoUpdateChildList(bool8_t* pbChanged, uint64_t) override {
    if (reenter) {
      EXPECT_EQ(UpdateChildList(nullptr, 0), GC_ERR_ACCESS_DENIED);
    }
    return AddNew<Leaf>(this, allChildren, source, pbChanged);
  }
  void OnChildListChanged() override { ++listChanges; }
  bool IsFilteredOut(const std::shared_ptr<Object>& child) override {
    auto* leaf = dynamic_cast<Leaf*>(child.get());
    for (auto& name : lost)
      if (leaf->GetID() == name) return true;
    return false;
  }
};

TEST(GentlModule, OpenAndCloseSequences) {
  auto leaf = std::make_shared<Leaf>(nullptr, "");
  EXPECT_EQ(leaf->Open(nullptr, 0), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(LastError().second, "Module handle pointer is NULL!");
  void* handle = nullptr;
  ASSERT_EQ(leaf->Open(&handle, 0), GC_ERR_SUCCESS);
  EXPECT_EQ(Handles().ObjectFromHandle(H(handle)).get(), leaf.get());
  void* again = nullptr;
  EXPECT_EQ(leaf->Open(&again, 0), GC_ERR_RESOURCE_IN_USE);
  EXPECT_EQ(LastError().second, "Module  is open already!");  // a buffer's empty identifier

  // A port without description still lists a URL, but has no file behind it.
  uint32_t count = 0;
  ASSERT_EQ(leaf->GetNumUrls(&count), GC_ERR_SUCCESS);
  EXPECT_EQ(count, 1u);
  uint64_t address = 0;
  INFO_DATATYPE type = 0;
  size_t size = sizeof address;
  EXPECT_EQ(leaf->GetUrlInfo(0, URL_INFO_FILE_REGISTER_ADDRESS, &type, &address, &size), GC_ERR_NOT_AVAILABLE);
  EXPECT_EQ(LastError().second, "Module port does not provide an xml file!");
  char url[64] = {};
  size = sizeof url;
  ASSERT_EQ(leaf->GetUrls(url, &size), GC_ERR_SUCCESS);
  EXPECT_STREQ(url, "local:Corlis_TLBufferPort_rev0.xml;0;0");

  ASSERT_EQ(leaf->Close(), GC_ERR_SUCCESS);
  EXPECT_EQ(Handles().ObjectFromHandle(H(handle)), nullptr);
  EXPECT_EQ(leaf->Close(), GC_ERR_NOT_AVAILABLE);
  EXPECT_EQ(LastError().second, "Module  is not open!");
  size = 4;
  uint32_t word = 0;
  EXPECT_EQ(leaf->Read(0, &word, &size), GC_ERR_INVALID_HANDLE);  // port released with the close
  EXPECT_EQ(size, 0u);

  // A failing opened hook leaves the module closed and unregistered.
  leaf->failOpened = GC_ERR_IO;
  int closes = leaf->closes;
  EXPECT_EQ(leaf->Open(&handle, 0), GC_ERR_IO);
  EXPECT_EQ(LastError(), std::make_pair(GC_ERROR{GC_ERR_IO}, std::string("opened hook failed")));
  EXPECT_FALSE(leaf->IsOpen());
  EXPECT_EQ(leaf->closes, closes + 1);
  EXPECT_EQ(Handles().ObjectFromHandle(H(handle)), nullptr);
  EXPECT_EQ(Handles().HandleFromObject(leaf.get()), 0u);
  EXPECT_EQ(leaf->Close(), GC_ERR_NOT_AVAILABLE);
  leaf->failOpened = GC_ERR_SUCCESS;
  ASSERT_EQ(leaf->Open(&handle, 0), GC_ERR_SUCCESS);  // and can be opened after all
}

TEST(GentlComposite, ChildListRules) {
  auto iface = std::make_shared<TestInterface>(nullptr, "IF0");
  void* handle = nullptr;
  ASSERT_EQ(iface->Open(&handle, 0), GC_ERR_SUCCESS);
  uint32_t count = 9;
  EXPECT_EQ(iface->GetNumChildren(&count), GC_ERR_NOT_AVAILABLE);
  EXPECT_EQ(LastError().second, "Module IF0 has not updated its child list yet!");
  std::string id;
  EXPECT_EQ(iface->GetChildIDByIndex(0, id), GC_ERR_INVALID_INDEX);
  EXPECT_EQ(LastError().second, "Index of 0 is out of bounds! Child module count is 0.");

  iface->source = {"A", "B"};
  bool8_t changed = 0;
  ASSERT_EQ(iface->UpdateChildList(&changed, 0), GC_ERR_SUCCESS);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(iface->listChanges, 1);
  ASSERT_EQ(iface->GetNumChildren(&count), GC_ERR_SUCCESS);
  EXPECT_EQ(count, 2u);
  ASSERT_EQ(iface->GetChildIDByIndex(1, id), GC_ERR_SUCCESS);
  EXPECT_EQ(id, "B");
  // Unchanged: no change answer, no hook.
  ASSERT_EQ(iface->UpdateChildList(&changed, 0), GC_ERR_SUCCESS);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(iface->listChanges, 1);
  // An update started while one runs (here from its own hook) is refused.
  iface->reenter = true;
  ASSERT_EQ(iface->UpdateChildList(nullptr, 0), GC_ERR_SUCCESS);
  iface->reenter = false;

  // A child that appeared since the update opens by identifier; the count stays.
  iface->source.push_back("C");
  void* child = nullptr;
  ASSERT_EQ(iface->OpenChild("C", &child, 0), GC_ERR_SUCCESS);
  ASSERT_EQ(iface->GetNumChildren(&count), GC_ERR_SUCCESS);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(iface->OpenChild("Z", &child, 0), GC_ERR_INVALID_ID);
  EXPECT_EQ(LastError().second, "Child module with ID Z not found!");
  EXPECT_EQ(iface->OpenChild("", &child, 0), GC_ERR_INVALID_PARAMETER);

  // A lost open child leaves the visible list, stays open, and closes with its parent.
  void* b = nullptr;
  ASSERT_EQ(iface->OpenChild("B", &b, 0), GC_ERR_SUCCESS);
  auto bObject = Handles().ObjectFromHandle(H(b));
  iface->lost = {"B"};
  ASSERT_EQ(iface->UpdateChildList(&changed, 0), GC_ERR_SUCCESS);
  EXPECT_EQ(changed, 1);
  ASSERT_EQ(iface->GetNumChildren(&count), GC_ERR_SUCCESS);
  EXPECT_EQ(count, 2u);  // A and C
  ASSERT_EQ(iface->GetChildIDByIndex(1, id), GC_ERR_SUCCESS);
  EXPECT_EQ(id, "C");
  auto* bLeaf = dynamic_cast<Leaf*>(bObject.get());
  ASSERT_NE(bLeaf, nullptr);
  EXPECT_TRUE(bLeaf->IsOpen());
  ASSERT_EQ(iface->Close(), GC_ERR_SUCCESS);
  EXPECT_FALSE(bLeaf->IsOpen());
  EXPECT_EQ(Handles().ObjectFromHandle(H(child)), nullptr);
  EXPECT_EQ(iface->GetNumChildren(&count), GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(LastError().second, "Module IF0 is not open!");
}

// A child whose open or information waits, as a device's does for its
// camera, until the call's end is asked for (as a cancel of the camera's
// read) or the test lets it go.
class WaitingLeaf : public Leaf {
 public:
  using Leaf::Leaf;
  std::atomic<int> waiting{0};
  std::atomic<bool> ended{false};
  std::atomic<bool> released{false};
  void EndCameraWaits() override { ended = true; }

 protected:
  GC_ERROR OnOpen(uint32_t) override { return Wait(); }
  GC_ERROR GetInfo(uint32_t, INFO_DATATYPE* piType, void*, size_t* piSize) override {
    *piType = INFO_DATATYPE_UNKNOWN;
    *piSize = 0;
    return Wait();
  }

 private:
  GC_ERROR Wait() {
    ++waiting;
    while (!ended && !released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return ended ? Fail(GC_ERR_ABORT, "wait ended") : GC_ERR_SUCCESS;
  }
};

class WaitingInterface : public TestInterface {
 public:
  using TestInterface::TestInterface;

 protected:
  GC_ERROR DoUpdateChildList(bool8_t* pbChanged, uint64_t) override {
    return AddNew<WaitingLeaf>(this, allChildren, source, pbChanged);
  }
};

// The parent closes while one or two threads open its child or ask for its
// information under the parent's lock.
struct CloseBesideChildCall {
  bool open;
  int callers;
};

void PrintTo(const CloseBesideChildCall& c, std::ostream* os) {
  *os << (c.open ? "OpenChild" : "ChildInfo") << "_" << c.callers << "Callers";
}

class GentlCompositeClose : public testing::TestWithParam<CloseBesideChildCall> {};

TEST_P(GentlCompositeClose, TheCloseEndsTheChildsWaitAndLeavesNoChildOpen) {
  const CloseBesideChildCall c = GetParam();
  auto iface = std::make_shared<WaitingInterface>(nullptr, "IF0");
  void* handle = nullptr;
  ASSERT_EQ(iface->Open(&handle, 0), GC_ERR_SUCCESS);
  iface->source = {"A"};
  ASSERT_EQ(iface->UpdateChildList(nullptr, 0), GC_ERR_SUCCESS);
  auto child = iface->GetChildByIndex(0);
  auto* leaf = dynamic_cast<WaitingLeaf*>(child.get());
  ASSERT_NE(leaf, nullptr);
  std::vector<void*> handles(c.callers, nullptr);
  std::vector<std::future<GC_ERROR>> calls;
  std::future<GC_ERROR> closed;
  // Whatever fails, the waits end before the threads are waited for.
  struct Release {
    WaitingLeaf* leaf;
    ~Release() { leaf->released = true; }
  } release{leaf};
  for (int i = 0; i < c.callers; ++i)
    calls.push_back(std::async(std::launch::async, [&, i] {
      if (c.open) return iface->OpenChild("A", &handles[i], 0);
      INFO_DATATYPE type = 0;
      size_t size = 0;
      return iface->GetChildInfoByID("A", 0, &type, nullptr, &size);
    }));
  for (int i = 0; i < 500 && leaf->waiting == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(leaf->waiting, 1);
  closed = std::async(std::launch::async, [&] { return iface->Close(); });
  ASSERT_EQ(closed.wait_for(std::chrono::seconds(5)), std::future_status::ready)
      << "the parent's close waited for the child's call";
  EXPECT_EQ(closed.get(), GC_ERR_SUCCESS);
  int ended = 0;
  for (int i = 0; i < c.callers; ++i) {
    ASSERT_EQ(calls[i].wait_for(std::chrono::seconds(5)), std::future_status::ready) << i;
    const GC_ERROR code = calls[i].get();
    // Ended in its wait, or turned away by the closed parent after it.
    if (code == GC_ERR_ABORT) ++ended;
    else EXPECT_EQ(code, GC_ERR_INVALID_HANDLE) << i;
    EXPECT_EQ(handles[i], nullptr) << "a handle was handed out";
  }
  EXPECT_GE(ended, 1);
  EXPECT_FALSE(leaf->IsOpen()) << "the child was left open";
  EXPECT_EQ(Handles().HandleFromObject(child.get()), 0u);
  // Every later call: the child opens and answers, and closes with its parent.
  ASSERT_EQ(iface->Open(&handle, 0), GC_ERR_SUCCESS);
  ASSERT_EQ(iface->UpdateChildList(nullptr, 0), GC_ERR_SUCCESS);
  auto next = iface->GetChildByIndex(0);  // the list was made anew
  ASSERT_NE(next, nullptr);
  dynamic_cast<WaitingLeaf&>(*next).released = true;
  void* again = nullptr;
  ASSERT_EQ(iface->OpenChild("A", &again, 0), GC_ERR_SUCCESS);
  EXPECT_NE(Handles().ObjectFromHandle(H(again)), nullptr);
  INFO_DATATYPE type = 0;
  size_t size = 0;
  EXPECT_EQ(iface->GetChildInfoByID("A", 0, &type, nullptr, &size), GC_ERR_SUCCESS);
  ASSERT_EQ(iface->Close(), GC_ERR_SUCCESS);
  EXPECT_EQ(Handles().ObjectFromHandle(H(again)), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Rows, GentlCompositeClose,
                         testing::Values(CloseBesideChildCall{true, 1}, CloseBesideChildCall{true, 2},
                                         CloseBesideChildCall{false, 1}, CloseBesideChildCall{false, 2}),
                         [](const testing::TestParamInfo<CloseBesideChildCall>& info) {
                           return std::string(info.param.open ? "OpenChild" : "ChildInfo") + "_" +
                                  std::to_string(info.param.callers) + "Callers";
                         });

// A system whose interface list comes from a test list.
class TestSystem : public System {
 public:
  std::vector<std::string> interfaces;

 protected:
  GC_ERROR DoUpdateChildList(bool8_t* pbChanged, uint64_t) override {
    return AddNew<TestInterface>(this, allChildren, interfaces, pbChanged);
  }
};

uint32_t Word(Port& port, uint64_t address) {
  uint32_t value = 0;
  size_t size = 4;
  EXPECT_EQ(port.Read(address, &value, &size), GC_ERR_SUCCESS);
  return value;
}

std::string Text(Port& port, uint64_t address, size_t length) {
  std::string bytes(length, '\0');
  EXPECT_EQ(port.Read(address, bytes.data(), &length), GC_ERR_SUCCESS);
  return bytes.c_str();
}

TEST(GentlSystem, InterfaceRegistersFollowTheList) {
  auto system = std::make_shared<TestSystem>();
  void* handle = nullptr;
  ASSERT_EQ(system->Open(&handle, 0), GC_ERR_SUCCESS);
  EXPECT_EQ(Word(*system, System::kInterfaceType), 100u);
  system->interfaces = {"U3V-0", "U3V-1"};
  ASSERT_EQ(system->UpdateChildList(nullptr, 0), GC_ERR_SUCCESS);
  // The first interface is selected without a write by the consumer.
  EXPECT_EQ(Word(*system, System::kInterfaceCount), 2u);
  EXPECT_EQ(Word(*system, System::kInterfaceSelector), 0u);
  EXPECT_EQ(Text(*system, System::kInterfaceID, 64), "U3V-0");
  EXPECT_EQ(Text(*system, System::kInterfaceDisplayName, 128), "Display U3V-0");
  EXPECT_EQ(Word(*system, System::kInterfaceType), 4u);
  uint32_t value = 1;
  size_t size = 4;
  ASSERT_EQ(system->Write(System::kInterfaceSelector, &value, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(Text(*system, System::kInterfaceID, 64), "U3V-1");
  value = 2;  // equal to the count
  EXPECT_EQ(system->Write(System::kInterfaceSelector, &value, &size), GC_ERR_INVALID_ADDRESS);
  EXPECT_EQ(Text(*system, System::kInterfaceID, 64), "");
  EXPECT_EQ(Word(*system, System::kInterfaceType), 100u);
  EXPECT_EQ(Word(*system, System::kInterfaceSelector), 1u);  // the refused value is not stored

  // Reconnect questions: not supported, and the enable register does not exist.
  uint8_t answer = 7;
  system->NotifyParent(system.get(), 1, &answer);
  EXPECT_EQ(answer, 0);
  answer = 7;
  system->NotifyParent(system.get(), 2, &answer);
  EXPECT_EQ(answer, 7);
  ASSERT_EQ(system->Close(), GC_ERR_SUCCESS);
}

// A port write whose callback reaches into the module, against the module's
// own close and open on another thread: both take the module's lock first.
TEST(GentlSystem, PortWritesAndReopeningDoNotDeadlock) {
  auto system = std::make_shared<TestSystem>();
  void* handle = nullptr;
  ASSERT_EQ(system->Open(&handle, 0), GC_ERR_SUCCESS);
  auto done = std::make_shared<std::promise<void>>();
  auto finished = std::make_shared<std::atomic<int>>(0);
  auto finish = [done, finished] {
    if (++*finished == 2) done->set_value();
  };
  std::thread([system, finish] {
    for (int i = 0; i < 100; ++i) {
      uint32_t value = 1;
      size_t size = 4;
      LastErrorGuard quiet;
      system->Write(System::kInterfaceUpdateList, &value, &size);
    }
    finish();
  }).detach();
  std::thread([system, finish] {
    for (int i = 0; i < 100; ++i) {
      void* h = nullptr;
      system->Close();
      system->Open(&h, 0);
    }
    finish();
  }).detach();
  if (done->get_future().wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "port write and close wait for each other";
    std::fflush(nullptr);
    std::_Exit(1);  // the two threads hold each other's lock for good
  }
  EXPECT_TRUE(system->IsOpen());
}

TEST(GentlSystem, ErrorToStatus) {
  struct Row {
    GC_ERROR code;
    uint32_t status;
  };
  for (auto row : {Row{0, 0}, Row{-1021, 0xC0000017}, Row{-1014, 0xC000000E}, Row{-1012, 0xC0000120},
                   Row{-1011, 0xC00000B5}, Row{-1010, 0xC00000E9}, Row{-1009, 0xC000000D}, Row{-1006, 0xC0000008},
                   Row{-1005, 0xC0000022}, Row{-1004, 0xC00002A5}, Row{-1003, 0xC0000002}, Row{-1001, 0xC0000001},
                   Row{-10000, 0xC0000001}}) {
    EXPECT_EQ(static_cast<uint32_t>(GenTLErrorToStatus(row.code)), row.status) << row.code;
  }
}

}  // namespace

// The exports of the objects linked into this program, as the library has them.
extern "C" GC_ERROR GCInitLib();
extern "C" GC_ERROR GCCloseLib();
extern "C" GC_ERROR IFClose(IF_HANDLE hIface);

namespace {

class ThrowingInterface : public TestInterface {
 public:
  using TestInterface::TestInterface;
  bool outOfMemory = false;

 protected:
  GC_ERROR OnClose() override {
    if (outOfMemory) throw std::bad_alloc();
    throw std::runtime_error("close hook broke");
  }
};

TEST(GentlExportBoundary, ExceptionsBecomeCodes) {
  ASSERT_EQ(GCInitLib(), GC_ERR_SUCCESS);
  for (bool outOfMemory : {false, true}) {
    auto iface = std::make_shared<ThrowingInterface>(nullptr, "L");
    iface->outOfMemory = outOfMemory;
    void* handle = nullptr;
    ASSERT_EQ(iface->Open(&handle, 0), GC_ERR_SUCCESS);
    GC_ERROR expected = outOfMemory ? GC_ERR_OUT_OF_MEMORY : GC_ERR_ERROR;
    EXPECT_EQ(IFClose(handle), expected);
    EXPECT_EQ(LastError(), std::make_pair(expected, std::string(outOfMemory ? "Out of memory!" : "close hook broke")));
  }
  EXPECT_EQ(GCCloseLib(), GC_ERR_SUCCESS);
}

}  // namespace
