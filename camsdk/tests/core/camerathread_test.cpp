// The cameras' worker thread: a wait returns only once the body has ended, a
// second start waits for the first, an owner destroyed meanwhile waits too, and
// only the body's own thread counts as the current one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/camerathread.h"
#include "platform/events.h"

namespace {

using namespace std::chrono_literals;

TEST(CameraThread, WaitsEndOnlyOnceTheBodyHasEnded) {
  CameraThread thread;
  thread.wait();  // none started: at once
  std::atomic<int> ended{0};
  std::atomic<bool> currentInside{false};
  platform::Event release(platform::Event::Reset::Manual);
  EXPECT_TRUE(thread.tryStart([&] {
    currentInside = thread.isCurrent();
    release.wait(10s);
    ++ended;
  }));
  EXPECT_FALSE(thread.isCurrent());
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
  EXPECT_TRUE(currentInside.load());

  // A second start waits for the body before it; the owner's end waits for the last.
  std::atomic<int> order{0}, first{-1}, second{-1};
  {
    CameraThread owner;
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
