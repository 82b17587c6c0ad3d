#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/events.h"
#include "platform/message_queue.h"
#include "platform/text_sink.h"

using namespace std::chrono_literals;
using platform::Event;

namespace {

TEST(Event, AutoResetReleasesOneWaitAndClears) {
  Event e(Event::Reset::Auto);
  EXPECT_FALSE(e.wait(0ms));
  e.set();
  EXPECT_TRUE(e.isSet());
  EXPECT_TRUE(e.wait(0ms));
  EXPECT_FALSE(e.isSet());
  EXPECT_FALSE(e.wait(10ms));
}

TEST(Event, ManualResetStaysSetUntilReset) {
  Event e(Event::Reset::Manual, true);
  EXPECT_TRUE(e.wait(0ms));
  EXPECT_TRUE(e.wait(0ms));
  e.reset();
  EXPECT_FALSE(e.wait(5ms));
}

TEST(Event, SetFromAnotherThreadWakesWaiter) {
  Event e(Event::Reset::Auto);
  std::thread t([&] {
    std::this_thread::sleep_for(20ms);
    e.set();
  });
  EXPECT_TRUE(e.wait(platform::kInfinite));
  t.join();
}

TEST(Event, PulseReleasesCurrentWaitersOnlyAndLeavesClear) {
  Event manual(Event::Reset::Manual);
  manual.pulse();  // nobody waits: lost
  EXPECT_FALSE(manual.wait(0ms));

  std::atomic<int> released{0};
  std::array<std::thread, 2> waiters;
  for (auto& w : waiters) w = std::thread([&] {
      if (manual.wait(2000ms)) ++released;
    });
  // Give both a chance to block, then pulse until both are released.
  for (int i = 0; i < 200 && released < 2; ++i) {
    std::this_thread::sleep_for(5ms);
    manual.pulse();
  }
  for (auto& w : waiters) w.join();
  EXPECT_EQ(released, 2);
  EXPECT_FALSE(manual.isSet());
}

TEST(WaitAny, ReturnsLowestSignalledIndexAndClearsAutoEvents) {
  Event a(Event::Reset::Auto), b(Event::Reset::Manual), c(Event::Reset::Auto);
  std::array<Event*, 3> all{&a, &b, &c};
  EXPECT_FALSE(platform::waitAny(all, 10ms).has_value());
  c.set();
  b.set();
  EXPECT_EQ(platform::waitAny(all, 0ms), 1u);
  EXPECT_EQ(platform::waitAny(all, 0ms), 1u);  // manual stays set
  b.reset();
  EXPECT_EQ(platform::waitAny(all, 0ms), 2u);
  EXPECT_FALSE(c.isSet());
  EXPECT_FALSE(platform::waitAny(all, 0ms).has_value());
}

TEST(WaitAny, WakesOnLaterSignalAndTimesOutOtherwise) {
  Event a(Event::Reset::Auto), b(Event::Reset::Auto);
  std::array<Event*, 2> all{&a, &b};
  std::thread t([&] {
    std::this_thread::sleep_for(20ms);
    b.set();
  });
  EXPECT_EQ(platform::waitAny(all, platform::kInfinite), 1u);
  t.join();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(platform::waitAny(all, 30ms).has_value());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

TEST(ThreadQueue, PostsReachTheOwnerInOrderAndNeedAQueue) {
  std::atomic<platform::ThreadId> id{0};
  Event ready(Event::Reset::Manual);
  std::vector<platform::ThreadMessage> got;
  std::thread owner([&] {
    EXPECT_FALSE(platform::getThreadMessage(0ms).has_value());  // no queue yet
    platform::createThreadQueue();
    id = platform::currentThreadId();
    ready.set();
    while (auto m = platform::getThreadMessage(platform::kInfinite)) {
      got.push_back(*m);
      if (m->message == 99) break;
    }
  });
  ready.wait();
  EXPECT_NE(id.load(), 0u);
  EXPECT_NE(id.load(), platform::currentThreadId());
  EXPECT_TRUE(platform::postThreadMessage(id, 1, 10, -10));
  EXPECT_TRUE(platform::postThreadMessage(id, 2, 20, -20));
  EXPECT_TRUE(platform::postThreadMessage(id, 99, 0, 0));
  owner.join();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].message, 1u);
  EXPECT_EQ(got[0].lParam, -10);
  EXPECT_EQ(got[1].wParam, 20u);
  // The thread has ended: its queue is gone.
  EXPECT_FALSE(platform::hasThreadQueue(id));
  EXPECT_FALSE(platform::postThreadMessage(id, 1, 0, 0));
}

TEST(ThreadQueue, CloseHandsBackWaitingMessagesAndRefusesLaterPosts) {
  platform::createThreadQueue();
  const auto me = platform::currentThreadId();
  EXPECT_TRUE(platform::postThreadMessage(me, 5, 1, 2));
  EXPECT_TRUE(platform::postThreadMessage(me, 6, 3, 4));
  auto first = platform::peekThreadMessage();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->message, 5u);
  auto left = platform::closeThreadQueue();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].message, 6u);
  EXPECT_FALSE(platform::postThreadMessage(me, 7, 0, 0));
  EXPECT_FALSE(platform::peekThreadMessage().has_value());
}

TEST(ThreadQueue, RemovingOneKindLeavesTheOthersInOrder) {
  platform::createThreadQueue();
  const auto me = platform::currentThreadId();
  for (std::uint32_t i = 0; i < 6; ++i) EXPECT_TRUE(platform::postThreadMessage(me, i % 2 ? 9 : 8, i, 0));
  auto removed = platform::removeThreadMessages(9);
  ASSERT_EQ(removed.size(), 3u);
  EXPECT_EQ(removed[0].wParam, 1u);
  EXPECT_EQ(removed[2].wParam, 5u);
  EXPECT_TRUE(platform::removeThreadMessages(9).empty());
  for (std::uint64_t w : {0u, 2u, 4u}) {
    auto m = platform::peekThreadMessage();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->message, 8u);
    EXPECT_EQ(m->wParam, w);
  }
  EXPECT_FALSE(platform::peekThreadMessage());
  platform::closeThreadQueue();
  EXPECT_TRUE(platform::removeThreadMessages(8).empty());  // no queue: nothing, no fault
}

TEST(TextSink, CollectsTextsFromThreads) {
  platform::CollectingTextSink sink;
  std::thread t([&] { sink.setText("one"); });
  EXPECT_TRUE(sink.waitForCount(1, 2000ms));
  t.join();
  EXPECT_EQ(sink.texts(), std::vector<std::string>{"one"});
  EXPECT_FALSE(sink.waitForCount(2, 5ms));
  platform::TextSink& base = sink;
  EXPECT_EQ(base.sendMessage(1, 2, 3), 0);
}

}  // namespace
