#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/events.h"
#include "platform/mmtimer.h"

using namespace std::chrono_literals;

namespace {

struct Probe {
  platform::Event entered{platform::Event::Reset::Manual};
  platform::Event release{platform::Event::Reset::Manual};
  std::atomic<int> calls{0};
  std::atomic<bool> returned{false};
  std::atomic<uint32_t> selfKill{0};
};

void slowProcedure(uint32_t, void* user) {
  auto* p = static_cast<Probe*>(user);
  p->calls++;
  p->entered.set();
  p->release.wait(10s);
  p->returned = true;
}

void countProcedure(uint32_t, void* user) {
  auto* p = static_cast<Probe*>(user);
  p->calls++;
  p->entered.set();
}

void killsItself(uint32_t id, void* user) {
  auto* p = static_cast<Probe*>(user);
  // Must not wait for its own end.
  mmtimer::killWaiting(id);
  p->selfKill = id;
  p->entered.set();
}

TEST(MmTimer, KillBeforeExpiryPreventsTheCall) {
  Probe p;
  const uint32_t id = mmtimer::start(200, &countProcedure, &p);
  ASSERT_NE(id, 0u);
  EXPECT_TRUE(mmtimer::killWaiting(id));
  EXPECT_FALSE(p.entered.wait(400ms));
  EXPECT_EQ(p.calls, 0);
  EXPECT_FALSE(mmtimer::kill(id));
}

TEST(MmTimer, WaitingKillReturnsOnlyAfterARunningProcedure) {
  Probe p;
  const uint32_t id = mmtimer::start(1, &slowProcedure, &p);
  ASSERT_TRUE(p.entered.wait(10s));
  std::atomic<bool> killed{false};
  std::thread killer([&] {
    EXPECT_FALSE(mmtimer::killWaiting(id));  // no longer pending, but running
    killed = true;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(killed);
  p.release.set();
  killer.join();
  EXPECT_TRUE(p.returned);
  EXPECT_EQ(p.calls, 1);
}

TEST(MmTimer, PlainKillDoesNotWaitAndAProcedureMayKillItself) {
  Probe slow;
  const uint32_t id = mmtimer::start(1, &slowProcedure, &slow);
  ASSERT_TRUE(slow.entered.wait(10s));
  EXPECT_FALSE(mmtimer::kill(id));
  EXPECT_FALSE(slow.returned);
  slow.release.set();

  Probe self;
  const uint32_t selfId = mmtimer::start(1, &killsItself, &self);
  ASSERT_TRUE(self.entered.wait(10s));
  EXPECT_EQ(self.selfKill, selfId);
  // The first procedure is finished before its probe goes.
  mmtimer::killWaiting(id);
}

TEST(MmTimer, PeriodicTimerRepeatsUntilKilledAlsoFromInsideItsProcedure) {
  EXPECT_EQ(mmtimer::startPeriodic(0, &countProcedure, nullptr), 0u);

  Probe p;
  const uint32_t id = mmtimer::startPeriodic(5, &countProcedure, &p);
  ASSERT_NE(id, 0u);
  for (int i = 0; i < 1000 && p.calls < 3; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_GE(p.calls, 3);
  EXPECT_TRUE(mmtimer::killWaiting(id));
  const int after = p.calls;
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(p.calls, after);

  // Killed while its procedure runs: it is not armed again.
  Probe slow;
  const uint32_t slowId = mmtimer::startPeriodic(1, &slowProcedure, &slow);
  ASSERT_TRUE(slow.entered.wait(10s));
  EXPECT_TRUE(mmtimer::kill(slowId));
  slow.release.set();
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(slow.calls, 1);

  Probe self;
  const uint32_t selfId = mmtimer::startPeriodic(1, &killsItself, &self);
  ASSERT_TRUE(self.entered.wait(10s));
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(self.selfKill, selfId);
  EXPECT_FALSE(mmtimer::kill(selfId));  // not armed again
}

}  // namespace
