// The library state on its own: nesting, the registries' clear, and unload.

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "bounded.h"
#include "library_state.h"

namespace vision::internal {
namespace {

TEST(LibraryState, InitialisationsNestAndOnlyTheLastCloseClearsTheRegistries) {
  LibraryState state;
  int clears = 0;
  state.AttachRegistries([&] { ++clears; });
  state.Close();
  EXPECT_EQ(clears, 0);
  EXPECT_FALSE(state.IsInitialized());
  state.Initialize();
  state.Initialize();
  state.Close();
  EXPECT_TRUE(state.IsInitialized());
  EXPECT_EQ(clears, 0);
  state.Close();
  EXPECT_FALSE(state.IsInitialized());
  EXPECT_EQ(clears, 1);
  EXPECT_EQ(state.InitializationCount(), 0u);
  state.DetachRegistries();
}

// The clear runs the application's callbacks (buffer revocations), which may
// close or initialise the library again: neither waits for the close under way.
TEST(LibraryState, TheClearMayCallBackIntoTheLibrary) {
  auto* state = new LibraryState;  // left behind if the close hangs
  int clears = 0;
  state->Initialize();
  state->AttachRegistries([&clears, state] {
    ++clears;
    state->Close();  // nothing left to close
    state->Initialize();
  });
  ASSERT_TRUE(vision_test::FinishesWithin([state] { state->Close(); }));
  EXPECT_EQ(clears, 1);
  EXPECT_TRUE(state->IsInitialized());
  EXPECT_EQ(state->InitializationCount(), 1u);
  state->DetachRegistries();
  state->Close();
  EXPECT_FALSE(state->IsInitialized());
  delete state;
}

// The registries are gone before the state at unload: the state's last close
// step must not reach them then.
TEST(LibraryState, UnloadAfterTheRegistriesTeardownDoesNotReachThem) {
  auto registriesAlive = std::make_shared<bool>(true);
  int clearsOfDeadRegistries = 0;
  {
    LibraryState state;
    state.AttachRegistries([&, registriesAlive] {
      if (!*registriesAlive) ++clearsOfDeadRegistries;
    });
    state.Initialize();
    // Teardown of the registries at unload.
    *registriesAlive = false;
    state.DetachRegistries();
  }
  EXPECT_EQ(clearsOfDeadRegistries, 0);
}

TEST(LibraryState, UnloadUndoesOneLevelOnly) {
  int clears = 0;
  {
    LibraryState state;
    state.AttachRegistries([&] { ++clears; });
    state.Initialize();
  }
  EXPECT_EQ(clears, 1);
  {
    LibraryState state;
    state.AttachRegistries([&] { ++clears; });
    state.Initialize();
    state.Initialize();
  }
  EXPECT_EQ(clears, 1);
}

TEST(LastError, StoreReturnsTheCodeAndKeepsItsOwnText) {
  EXPECT_EQ(StoreLastError(12, "index is out of range!"), 12);
  EXPECT_EQ(StoreLastError(9, LibraryState::LastErrorText()), 9);
  EXPECT_EQ(LibraryState::LastErrorText(), "index is out of range!");
}

TEST(LastError, EachThreadHasItsOwn) {
  StoreLastError(4, "mine");
  std::int32_t otherCode = -1;
  std::string otherText = "unset";
  std::thread([&] {
    otherCode = LibraryState::LastErrorCode();
    otherText = LibraryState::LastErrorText();
    StoreLastError(13, "theirs");
  }).join();
  EXPECT_EQ(otherCode, 0);
  EXPECT_EQ(otherText, "");
  EXPECT_EQ(LibraryState::LastErrorCode(), 4);
  EXPECT_EQ(LibraryState::LastErrorText(), "mine");
}

TEST(LibraryVersion, IsOneFourTwo) {
  EXPECT_EQ(GetLibraryVersion().GetVersionMajor(), 1u);
  EXPECT_EQ(GetLibraryVersion().GetVersionMinor(), 4u);
  EXPECT_EQ(GetLibraryVersion().GetVersionSubminor(), 2u);
}

}  // namespace
}  // namespace vision::internal
