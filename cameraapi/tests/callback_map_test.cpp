// Callback lists: handles, calls, and a callback that touches its own list.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

#include "bounded.h"
#include "call_wrapper.h"
#include "callback_map.h"
#include "instance.h"

namespace vision::internal {
namespace {

using namespace std::chrono_literals;

using vision_test::FinishesWithin;

TEST(CallbackMap, OneFunctionTwiceGivesTwoHandlesAndTwoCalls) {
  CallbackMap<void(int)> map;
  int sum = 0;
  auto add = [&](int v) { sum += v; };
  const auto first = map.Register(add);
  const auto second = map.Register(add);
  EXPECT_NE(first, second);
  map.Invoke(5);
  EXPECT_EQ(sum, 10);
  map.Unregister(first);
  map.Invoke(5);
  EXPECT_EQ(sum, 15);
}

TEST(CallbackMap, UnregisteringTwiceOrAForeignHandleIsNoError) {
  CallbackMap<void()> map;
  CallbackMap<void()> other;
  int calls = 0;
  const auto handle = map.Register([&] { ++calls; });
  const auto foreign = other.Register([] {});
  EXPECT_NO_THROW(map.Unregister(foreign));
  EXPECT_NO_THROW(map.Unregister(handle));
  EXPECT_NO_THROW(map.Unregister(handle));
  map.InvokeAll();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(other.Size(), 1u);
}

// Registering or unregistering on the list that is calling, on the same
// thread, would take its mutex twice: it fails at once and changes nothing.
TEST(CallbackMap, ACallbackTouchingItsOwnListFailsAtOnceAndLeavesItUnchanged) {
  CallbackMap<void()> map;
  VISION_CALLBACK_HANDLE self = nullptr;
  int calls = 0;
  std::string registerError, unregisterError;
  self = map.Register([&] {
    ++calls;
    try {
      map.Register([] {});
    } catch (const std::system_error& e) {
      registerError = e.what();
    }
    try {
      map.Unregister(self);
    } catch (const std::system_error& e) {
      unregisterError = e.what();
    }
  });
  ASSERT_TRUE(FinishesWithin([&] { map.InvokeAll(); }));
  const std::string deadlock = std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur)).what();
  EXPECT_EQ(registerError, deadlock);
  EXPECT_EQ(unregisterError, deadlock);
  EXPECT_EQ(map.Size(), 1u);
  map.InvokeAll();
  EXPECT_EQ(calls, 2);
}

// At an export the same failure is code 1 with the system error's text.
TEST(CallbackMap, ARegistrationFromItsOwnCallbackIsCodeOneAtAnExport) {
  GetLibraryState().Initialize();
  CallbackMap<void()> map;
  map.Register([&] { map.Register([] {}); });
  std::int32_t code = -1;
  ASSERT_TRUE(FinishesWithin([&] {
    code = CallAndTranslateExceptions(
        [&] {
          map.InvokeAll();
          return 0;
        },
        0);
    EXPECT_EQ(LibraryState::LastErrorText(),
              std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur)).what());
  }));
  GetLibraryState().Close();
  EXPECT_EQ(code, 1);
  EXPECT_EQ(map.Size(), 1u);
}

TEST(CallbackMap, AnotherThreadRegistersOnceTheRunningCallbacksReturn) {
  CallbackMap<void()> map;
  std::promise<void> entered, release;
  auto released = release.get_future().share();
  map.Register([&, released] {
    entered.set_value();
    released.wait_for(10s);
  });
  std::thread invoker([&] { map.InvokeAll(); });
  ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);
  auto registration = std::async(std::launch::async, [&] { map.Register([] {}); });
  EXPECT_EQ(registration.wait_for(100ms), std::future_status::timeout);
  release.set_value();
  EXPECT_EQ(registration.wait_for(10s), std::future_status::ready);
  invoker.join();
  EXPECT_EQ(map.Size(), 2u);
}

TEST(CallbackMap, AnEmptyFunctionStopsTheCallsAndReleasesTheList) {
  CallbackMap<void()> map;
  map.Register(std::function<void()>());
  EXPECT_THROW(map.InvokeAll(), std::bad_function_call);
  EXPECT_TRUE(FinishesWithin([&] { map.Register([] {}); }));
}

TEST(CallbackMap, RemovingAnEntryDestroysWhatItCaptured) {
  CallbackMap<void()> map;
  auto token = std::make_shared<int>(1);
  std::weak_ptr<int> watch = token;
  const auto handle = map.Register([token] {});
  token.reset();
  EXPECT_FALSE(watch.expired());
  map.Unregister(handle);
  EXPECT_TRUE(watch.expired());
}

TEST(Instance, DestructionCallbacksRunOnceWhenTheObjectGoes) {
  int first = 0, withdrawn = 0;
  {
    auto object = std::make_unique<Instance>();
    object->RegisterDestructionCallback([&] { ++first; });
    object->UnregisterDestructionCallback(object->RegisterDestructionCallback([&] { ++withdrawn; }));
    EXPECT_EQ(first, 0);
  }
  EXPECT_EQ(first, 1);
  EXPECT_EQ(withdrawn, 0);
}

}  // namespace
}  // namespace vision::internal
