// The cameras' start-up thread: a wait returns only once the body has ended,
// a second start waits for the first, and an owner destroyed meanwhile waits too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "entry/startupthread.h"
#include "platform/events.h"

namespace {

using namespace std::chrono_literals;

TEST(StartupThread, WaitsEndOnlyOnceTheBodyHasEnded) {
  StartupThread thread;
  thread.wait();  // none started: at once
  std::atomic<int> ended{0};
  platform::Event release(platform::Event::Reset::Manual);
  thread.start([&] {
    release.wait(10s);
    ++ended;
  });
  std::atomic<bool> waited{false};
  std::thread waiter([&] {
    thread.wait();
    waited = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(waited.load()) << "the wait returned while the body still ran";
  release.set();
  waiter.join();
  EXPECT_EQ(ended.load(), 1);

  // A second start waits for the body before it; the owner's end waits for the last.
  std::atomic<int> order{0}, first{-1}, second{-1};
  {
    StartupThread owner;
    owner.start([&] {
      std::this_thread::sleep_for(50ms);
      first = order++;
    });
    owner.start([&] {
      std::this_thread::sleep_for(50ms);
      second = order++;
    });
  }
  EXPECT_EQ(first.load(), 0);
  EXPECT_EQ(second.load(), 1);
}

}  // namespace
