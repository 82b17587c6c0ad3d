// The child list manager over the mock producer's interface list.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bounded.h"
#include "call_wrapper.h"
#include "library_state.h"
#include "mock_producer.h"
#include "moduletree/child_manager.h"
#include "moduletree/system.h"
#include "producer/gentl_call.h"
#include "producer/producer_library.h"

namespace {

using namespace vision::internal;
using vision_test::MockControl;
using vision_test::MockPath;

struct FakeSystem;

struct Child {
  Child(const std::string& childId, const std::shared_ptr<FakeSystem>& owner, const std::shared_ptr<GenTLProxy>&)
      : id(childId), parent(owner) {}
  std::string id;
  std::weak_ptr<FakeSystem> parent;
};

struct FakeSystem : TGenTLChildManager<Child, std::string, unsigned int, FakeSystem>,
                    std::enable_shared_from_this<FakeSystem> {
  FakeSystem(GenTL::TL_HANDLE handle, const std::shared_ptr<GenTLProxy>& p) : TGenTLChildManager(p), tl(handle) {}
  GenTL::GC_ERROR CallUpdateList(GenTL::bool8_t* changed, std::uint64_t timeout) override {
    return GenTLCall::TLUpdateInterfaceList(*childProxy, tl, changed, timeout);
  }
  GenTL::GC_ERROR CallGetNumChildren(std::uint32_t* count) override {
    return GenTLCall::TLGetNumInterfaces(*childProxy, tl, count);
  }
  GenTL::GC_ERROR CallGetChildID(unsigned int position, std::string& id) override {
    return ReadStringID(
        [&](char* buffer, size_t* size) { return GenTLCall::TLGetInterfaceID(*childProxy, tl, position, buffer, size); },
        id, GetChildIDFunctionName());
  }
  std::string UpdateListFunctionName() const override { return "TLUpdateInterfaceList"; }
  std::string GetNumChildrenFunctionName() const override { return "TLGetNumInterfaces"; }
  std::string GetChildIDFunctionName() const override { return "TLGetInterfaceID"; }
  std::shared_ptr<FakeSystem> GetSelf() override { return shared_from_this(); }
  using TGenTLChildManager::ReadStringID;
  GenTL::TL_HANDLE tl;
};

class ChildManager : public ::testing::Test {
 protected:
  void SetUp() override {
    mock->MockTL_Reset();
    mock->MockTL_ClearTree();
    for (const char* id : {"A", "B", "C", "D"}) mock->MockTL_AddInterface(id, nullptr, nullptr);
    library = std::make_shared<ProducerLibrary>(MockPath());
    GenTL::TL_HANDLE tl = nullptr;
    ASSERT_EQ(GenTLCall::TLOpen(*library->GetProxy(), &tl), 0);
    system = std::make_shared<FakeSystem>(tl, library->GetProxy());
    system->RegisterFoundCallback([this](const std::shared_ptr<Child>& c) { events.push_back("found " + c->id); });
    system->RegisterLostCallback([this](const std::string& id) { events.push_back("lost " + id); });
  }
  void TearDown() override {
    system.reset();
    library.reset();
  }

  std::vector<std::string> Ids() {
    std::vector<std::string> ids;
    for (const auto& c : system->GetChildren()) ids.push_back(c->id);
    return ids;
  }

  MockControl mock{MockPath()};
  std::shared_ptr<ProducerLibrary> library;
  std::shared_ptr<FakeSystem> system;
  std::vector<std::string> events;
};

TEST_F(ChildManager, FoundInOrderObjectsKeptLostByIdAndBackAsNewObjects) {
  EXPECT_TRUE(system->GetChildren().empty());
  system->UpdateChildren(100);
  EXPECT_EQ(events, (std::vector<std::string>{"found A", "found B", "found C", "found D"}));
  const auto first = system->GetChildren();
  events.clear();
  mock->MockTL_ClearCallLog();
  system->UpdateChildren(0);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(mock.CallLog(), std::vector<std::string>{"TLUpdateInterfaceList 0"});

  mock->MockTL_RemoveInterface("A");
  mock->MockTL_AddInterface("E", nullptr, nullptr);
  system->UpdateChildren(0);
  EXPECT_EQ(events, (std::vector<std::string>{"found E", "lost A"}));
  const auto second = system->GetChildren();
  ASSERT_EQ(second.size(), 4u);
  EXPECT_EQ(second[0], first[1]);  // B kept its object
  mock->MockTL_AddInterface("A", nullptr, nullptr);
  system->UpdateChildren(0);
  EXPECT_NE(system->GetChildren().back(), first[0]);
}

TEST_F(ChildManager, FailedPassLeavesListAndKeysAsTheyWere) {
  system->UpdateChildren(0);
  const auto before = system->GetChildren();
  events.clear();
  mock->MockTL_RemoveInterface("D");
  mock->MockTL_AddInterface("F", nullptr, nullptr);
  // The size query of position 2 is the fifth TLGetInterfaceID call.
  mock->MockTL_InjectError("TLGetInterfaceID", GenTL::GC_ERR_IO, 0, "gone", 5);
  const int32_t code = CallAndTranslateExceptions(
      [&]() -> int32_t {
        system->UpdateChildren(0);
        return 0;
      },
      1);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(LibraryState::LastErrorText(),
            "[Function: TLGetInterfaceID | Error-Code: -1010 (GC_ERR_IO) | Error-Text: gone]");
  EXPECT_EQ(system->GetChildren(), before);
  EXPECT_TRUE(events.empty());
  // The next pass still knows the children it had: only the change is reported.
  system->UpdateChildren(0);
  EXPECT_EQ(events, (std::vector<std::string>{"found F", "lost D"}));
  EXPECT_EQ(system->GetChildren()[0], before[0]);
}

TEST_F(ChildManager, CallbackReenteringItsModuleIsRefusedAtOnce) {
  std::vector<std::string> refusals;
  auto attempt = [&](auto&& call) {
    try {
      call();
      refusals.push_back("accepted");
    } catch (const InternalErrorException& e) {
      refusals.push_back(e.what());
    }
  };
  system->RegisterFoundCallback([&](const std::shared_ptr<Child>& c) {
    if (c->id != "A") return;
    attempt([&] { system->RegisterLostCallback([](const std::string&) {}); });
    attempt([&] { system->UnregisterFoundCallback(nullptr); });
    attempt([&] { system->UpdateChildren(0); });
    attempt([&] { (void)system->GetChildren(); });
  });
  system->UpdateChildren(0);
  const std::string base = "A found or lost callback cannot ";
  EXPECT_EQ(refusals, (std::vector<std::string>{base + "register a callback on the module that is calling it!",
                                                base + "unregister a callback on the module that is calling it!",
                                                base + "update on the module that is calling it!", "accepted"}));
  // Outside the callbacks all of it works again.
  EXPECT_NE(system->RegisterLostCallback([](const std::string&) {}), nullptr);
}

TEST(ChildManagerId, SizeZeroIsTheEmptyIdAndTextEndsAtItsNul) {
  std::string id = "old";
  EXPECT_EQ(FakeSystem::ReadStringID([](char*, size_t* size) { *size = 0; return GenTL::GC_ERR_SUCCESS; }, id, "F"), 0);
  EXPECT_EQ(id, "");
  const char text[] = {'a', 'b', '\0', 'c'};
  EXPECT_EQ(FakeSystem::ReadStringID(
                [&](char* buffer, size_t* size) {
                  if (buffer) std::memcpy(buffer, text, sizeof text);
                  *size = sizeof text;
                  return GenTL::GC_ERR_SUCCESS;
                },
                id, "F"),
            0);
  EXPECT_EQ(id, "ab");
  EXPECT_EQ(FakeSystem::ReadStringID([](char*, size_t*) { return GenTL::GC_ERR_IO; }, id, "F"), GenTL::GC_ERR_IO);
  EXPECT_EQ(id, "ab");
}

// The ID's size is the producer's word: one announced beyond what an answer may be is
// refused before anything is allocated for it, and the ID stays as it was.
TEST(ChildManagerId, ASizeBeyondTheBoundIsRefusedUnallocated) {
  std::string id = "old";
  bool asked = false;
  const auto huge = [&](char* buffer, size_t* size) {
    asked = asked || buffer != nullptr;
    *size = size_t{1} << 40;
    return GenTL::GC_ERR_SUCCESS;
  };
  try {
    const vision_test::AddressSpaceRoom room(size_t{64} << 20);
    FakeSystem::ReadStringID(huge, id, "TLGetInterfaceID");
    ADD_FAILURE() << "accepted";
  } catch (const InternalErrorException& e) {
    EXPECT_STREQ(e.what(),
                 "[Function: TLGetInterfaceID | Error: 1099511627776 bytes announced, more than the 67108864 an answer "
                 "may have]");
  }
  EXPECT_FALSE(asked);
  EXPECT_EQ(id, "old");
}

// An ID is read within a short buffer first, whatever size was announced: a producer
// that announces far more than its ID holds costs one short read; one that says it needs
// more, or fills the short buffer without an end, gets the size it announced.
TEST(ChildManagerId, AnAnnouncedSizeIsGivenOnlyWhenTheShortReadCannotHoldTheId) {
  struct Producer {
    size_t announced;
    std::string text;
    bool strict;  // refuses a buffer smaller than it announced
  };
  const struct {
    const char* what;
    Producer producer;
    std::vector<size_t> rooms;  // the buffer sizes the producer is given
  } cases[] = {
      {"64 MiB announced for a short ID", {size_t{64} << 20, "short", false}, {1024}},
      {"a producer that wants its size", {4096, "strict", true}, {1024, 4096}},
      {"an ID longer than the short read", {2000, std::string(1999, 'a'), false}, {1024, 2000}},
      {"a short size", {10, "nine char", false}, {10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<size_t> rooms;
    const auto getId = [&](char* buffer, size_t* size) {
      const Producer& p = c.producer;
      if (!buffer) {
        *size = p.announced;
        return GenTL::GC_ERR_SUCCESS;
      }
      rooms.push_back(*size);
      if (p.strict && *size < p.announced) return GenTL::GC_ERR_BUFFER_TOO_SMALL;
      // What fits, cut without its end when it does not.
      const size_t copied = std::min(*size, p.text.size() + 1);
      std::memcpy(buffer, p.text.c_str(), copied);
      *size = copied;
      return GenTL::GC_ERR_SUCCESS;
    };
    std::string id;
    EXPECT_EQ(FakeSystem::ReadStringID(getId, id, "F"), GenTL::GC_ERR_SUCCESS);
    EXPECT_EQ(id, c.producer.text);
    EXPECT_EQ(rooms, c.rooms);
  }
}

// The list keeps every ID it reads, so its IDs are bounded together as one answer is:
// seventeen IDs of 4 MiB, each within the bound, fail the pass at the seventeenth, and
// the list stays as it was.
TEST_F(ChildManager, IdsBeyondTheBoundTogetherFailThePass) {
  struct LongIds : FakeSystem {
    using FakeSystem::FakeSystem;
    GenTL::GC_ERROR CallGetNumChildren(std::uint32_t* count) override {
      *count = 1000;
      return GenTL::GC_ERR_SUCCESS;
    }
    GenTL::GC_ERROR CallGetChildID(unsigned int position, std::string& id) override {
      ++asked;
      id.assign(size_t{4} << 20, static_cast<char>('a' + position % 26));
      return GenTL::GC_ERR_SUCCESS;
    }
    int asked = 0;
  };
  auto longIds = std::make_shared<LongIds>(system->tl, library->GetProxy());
  try {
    longIds->UpdateChildren(0);
    ADD_FAILURE() << "accepted";
  } catch (const InternalErrorException& e) {
    EXPECT_STREQ(e.what(),
                 "[Function: TLGetInterfaceID | Error: 71303168 bytes announced, more than the 67108864 an answer "
                 "may have]");
  }
  EXPECT_EQ(longIds->asked, 17);
  EXPECT_TRUE(longIds->GetChildren().empty());
}

}  // namespace

namespace {

TEST(LostRegistryWatchers, OneEntryPerIdTheLatestHandleRemovedOnce) {
  vision::internal::LostRegistryWatchers watchers;
  std::vector<void*> removed;
  int first = 0, second = 0, other = 0;
  auto remove = [&](void* h) { removed.push_back(h); };
  // A child plugged in and out many times keeps one entry.
  for (int i = 0; i < 100; ++i) watchers.Watch("A", &first, remove);
  watchers.Watch("A", &second, remove);
  watchers.Watch("B", &other, remove);
  EXPECT_EQ(watchers.Size(), 2u);
  watchers.OnLost("A");
  watchers.OnLost("A");
  watchers.OnLost("unknown");
  EXPECT_EQ(removed, std::vector<void*>{&second});
  EXPECT_EQ(watchers.Size(), 1u);
}

}  // namespace
