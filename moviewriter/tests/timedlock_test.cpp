// The writer's packet lock: exclusive, a bounded wait that gives up while it is
// held, and a waiter that gets it once it is let go.
#include "timedlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

TEST(TimedLock, ABoundedWaitGivesUpWhileTheLockIsHeldAndTakesItOnceFree) {
  TimedLock lock;
  std::unique_lock held(lock);
  std::atomic<int> outcome{-1};
  std::thread other([&] {
    const auto from = std::chrono::steady_clock::now();
    const bool taken = lock.try_lock_for(50ms);
    outcome = taken ? 1 : (std::chrono::steady_clock::now() - from >= 50ms ? 0 : 2);
    if (taken) lock.unlock();
  });
  other.join();
  EXPECT_EQ(outcome.load(), 0) << "1: taken while held, 2: gave up before its time";
  EXPECT_FALSE(lock.try_lock());

  // A waiter without limit goes on as soon as the holder lets go, and holds it then.
  std::atomic<bool> inside{false};
  std::thread waiter([&] {
    std::unique_lock mine(lock);
    inside = true;
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(inside.load());
  held.unlock();
  waiter.join();
  EXPECT_TRUE(inside.load());
  ASSERT_TRUE(lock.try_lock_for(10s));
  lock.unlock();
}

TEST(TimedLock, CountsStayExactUnderContention) {
  TimedLock lock;
  long count = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        std::unique_lock guard(lock, std::defer_lock);
        if (t % 2 == 0)
          guard.lock();
        else
          while (!guard.try_lock_for(1s)) {
          }
        ++count;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(count, 8000);
}
