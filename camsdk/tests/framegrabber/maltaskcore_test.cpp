// The task base: dispatch through the task table, reports, indirect work,
// status words, the message ring and the polling thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "framegrabber/maltaskcore.h"
#include "platform/events.h"
#include "platform/message_queue.h"

using namespace std::chrono_literals;

namespace {

struct Seen {
  int32_t eventId;
  int64_t param;
  uint32_t code;
};

class TestTask : public CMalTaskCore {
 public:
  TestTask() { CMalCore::RegisterCallback(&TestTask::Report, this); }
  ~TestTask() override { ExitBaseClass(); }

  tagMALRESULT Initialize(long, long* const) override { return MAL_OK; }
  tagMALRESULT Exit() override { return ExitBaseClass(); }

  tagMALNCODE ExecEventFunc(uint32_t code, int32_t eventId, int64_t param, void* object) override {
    {
      std::lock_guard l(lock);
      handled.push_back(Seen{eventId, param, code});
    }
    if (object) {
      // The handler asks for two reports: only the first may be reserved.
      reserveResults[0] = ReserveReportAbove(static_cast<tagMAL_MESSAGE>(100 + eventId), 1, 2, nullptr, nullptr, 0);
      reserveResults[1] = ReserveReportAbove(static_cast<tagMAL_MESSAGE>(200 + eventId), 1, 2, nullptr, nullptr, 0);
    }
    return static_cast<tagMALNCODE>(param);  // the parameter picks the handler's result
  }
  void TerminateEvent(int32_t eventId, int64_t, void*) override {
    terminated.push_back(eventId);
  }
  // The test waits for the whole dispatch, transition and reserved report included.
  tagMALRESULT HookCallback(tagMAL_MESSAGE message, uint64_t wParam, int64_t lParam) override {
    const tagMALRESULT r = CMalTaskCore::HookCallback(message, wParam, lParam);
    if (static_cast<uint32_t>(message) == WM_MAL_TASK_EVENT) done.set();
    return r;
  }
  void PollingFunc(void*) override {
    polls++;
    if (checkWaitOnOwnThread) ownThreadWait = WaitStopPolling() == MAL_OK ? 1 : 2;
  }

  static tagMALRESULT Report(tagMAL_MESSAGE msg, uint64_t, int64_t, void*, void*, void* user) {
    auto* self = static_cast<TestTask*>(user);
    std::lock_guard l(self->lock);
    self->reports.push_back(static_cast<int>(msg));
    self->reportThreads.push_back(platform::currentThreadId());
    self->reported.set();
    return MAL_OK;
  }

  bool start(int indirect, int polling = 0) {
    tagMAL_TASKCORE_BASE_PARAM p{1, 0, indirect, polling, 0, 0};
    return InitializeBaseClass(&p) == MAL_OK;
  }
  // Sends and waits until the event thread has dealt with it.
  void handle(int32_t eventId, int64_t param, void* object = nullptr) {
    done.reset();
    ASSERT_EQ(SendEvent(eventId, param, object), MAL_OK);
    ASSERT_TRUE(done.wait(10s));
  }
  long state() {
    long s = -1;
    GetCurrentState(&s);
    return s;
  }
  std::vector<int> reportsSeen() {
    std::lock_guard l(lock);
    return reports;
  }

  std::mutex lock;
  std::vector<Seen> handled;
  std::vector<int32_t> terminated;  // event thread only, read after done
  std::vector<int> reports;
  std::vector<uint32_t> reportThreads;
  platform::Event done{platform::Event::Reset::Manual};
  platform::Event reported{platform::Event::Reset::Auto};
  tagMALRESULT reserveResults[2] = {MAL_OK, MAL_OK};
  std::atomic<int> polls{0};
  std::atomic<bool> checkWaitOnOwnThread{false};
  std::atomic<int> ownThreadWait{0};
};

// Three states, three events. Event 0 moves 0 -> 1 (result 0) and 1 -> 2;
// event 1 is not handled in state 0; event 2 answers 999 in any state.
std::vector<tagEVENT_TABLE> threeStates() {
  const tagEVENT_TABLE e0s0{1, {1, 1, 1}}, none{0, {0, 0, 0}}, back{3, {999, 999, 999}};
  const tagEVENT_TABLE e0s1{1, {2, 2, 2}}, e1{2, {998, 998, 998}}, e0s2{1, {7, 7, 7}};
  return {e0s0, none, back,   // state 0
          e0s1, e1, back,     // state 1
          e0s2, e1, back};    // state 2; next state 7 lies outside the table
}

TEST(MalTaskCore, SendEventBeforeStartUpFails) {
  TestTask task;
  EXPECT_EQ(task.SendEvent(0, 0, nullptr), MAL_ERR_FAILED);
}

TEST(MalTaskCore, TableMovesStatesGoesBackAndRefusesWhatItDoesNotHold) {
  TestTask task;
  const auto table = threeStates();
  ASSERT_EQ(task.SetTaskTable(table.data(), 3, 3), MAL_OK);
  ASSERT_TRUE(task.start(0));

  // A handler code of 0 reaches TerminateEvent alone.
  task.handle(1, 0);
  EXPECT_EQ(task.terminated, (std::vector<int32_t>{1}));
  EXPECT_TRUE(task.handled.empty());
  EXPECT_EQ(task.state(), 0);

  task.handle(0, 0);  // A = 0 -> B = 1
  EXPECT_EQ(task.state(), 1);
  task.handle(2, kMalNBack);  // 999: back to A, B becomes the previous state
  EXPECT_EQ(task.state(), 0);
  EXPECT_EQ(task.GetPreviousState(), 1);

  // Event ids outside the columns are not handled; next states outside the rows keep the state.
  task.handle(7, 0);
  task.handle(-3, 0);
  EXPECT_EQ(task.terminated, (std::vector<int32_t>{1, 7, -3}));
  task.handle(0, 0);
  task.handle(0, 0);  // 1 -> 2
  EXPECT_EQ(task.state(), 2);
  task.handle(0, 0);  // next state 7: refused
  EXPECT_EQ(task.state(), 2);
  // 998 from the handler stays.
  task.handle(1, kMalNStay);
  EXPECT_EQ(task.state(), 2);
}

TEST(MalTaskCore, WithoutATableEveryEventReachesTheHandlerWithCodeZero) {
  TestTask task;
  ASSERT_TRUE(task.start(0));
  task.handle(5, 1);
  ASSERT_EQ(task.handled.size(), 1u);
  EXPECT_EQ(task.handled[0].code, 0u);
  EXPECT_EQ(task.handled[0].eventId, 5);
  EXPECT_EQ(task.state(), 0);
}

TEST(MalTaskCore, ASecondReservedReportIsRefusedAndOnlyTheFirstIsDelivered) {
  TestTask task;
  const auto table = threeStates();
  task.SetTaskTable(table.data(), 3, 3);
  ASSERT_TRUE(task.start(0));
  int marker = 0;
  task.handle(0, 0, &marker);
  EXPECT_EQ(task.reserveResults[0], MAL_OK);
  EXPECT_EQ(task.reserveResults[1], MAL_ERR_FAILED);
  // Delivered on the event thread after the transition, before the next event.
  task.handle(1, 0);
  EXPECT_EQ(task.reportsSeen(), (std::vector<int>{100}));
}

TEST(MalTaskCore, ReportsGoThroughTheIndirectCallThreadWhenAsked) {
  TestTask task;
  ASSERT_TRUE(task.start(1));
  ASSERT_EQ(task.SetIndirectCallCallback(1), MAL_OK);
  ASSERT_EQ(task.ReserveReportAbove(static_cast<tagMAL_MESSAGE>(3), 0, 0, nullptr, nullptr, 1), MAL_OK);
  ASSERT_TRUE(task.reported.wait(10s));
  std::lock_guard l(task.lock);
  EXPECT_EQ(task.reports, (std::vector<int>{3}));
  EXPECT_EQ(task.reportThreads[0], task.IndirectCallThreadId());
}

TEST(MalTaskCore, IndirectCallBackFormCarriesItsOwnRecordPerPost) {
  TestTask task;
  ASSERT_TRUE(task.start(1));
  struct Got {
    std::mutex lock;
    std::vector<int64_t> values;
    platform::Event all{platform::Event::Reset::Manual};
  } got;
  auto fn = [](tagMAL_MESSAGE, uint64_t, int64_t lParam, void*, void*, void* user) {
    auto* g = static_cast<Got*>(user);
    std::lock_guard l(g->lock);
    g->values.push_back(lParam);
    if (g->values.size() == 3) g->all.set();
    return MAL_OK;
  };
  for (int64_t v : {11, 22, 33})
    ASSERT_EQ(task.ThrowEventIndirectly(fn, static_cast<tagMAL_MESSAGE>(7), 0, v, nullptr, nullptr, &got), MAL_OK);
  ASSERT_TRUE(got.all.wait(10s));
  EXPECT_EQ(got.values, (std::vector<int64_t>{11, 22, 33}));
  EXPECT_EQ(task.SetIndirectCallCallback(1), MAL_OK);
  TestTask plain;
  EXPECT_EQ(plain.SetIndirectCallCallback(1), MAL_ERR_FAILED);  // no indirect-call thread
}

TEST(MalTaskCore, StatusWordsAndTheRing) {
  TestTask task;
  EXPECT_EQ(task.SetBitWishStatus(0x5), 0x5u);
  EXPECT_EQ(task.SetBitCompleteStatus(0x4), 0x4u);
  EXPECT_EQ(task.ChkStatus(), 0);
  EXPECT_EQ(task.SetBitCompleteStatus(0x1), 0x5u);
  EXPECT_EQ(task.ChkStatus(), 1);
  EXPECT_EQ(task.ClrBitWishStatus(0x4), 0x1u);
  EXPECT_EQ(task.ChkBitCompleteStatus(0x6), 0x4u);
  task.ClrStatus();
  EXPECT_EQ(task.GetWishStatus() | task.GetCompleteStatus(), 0u);

  tagMAL_MESSAGE msg{};
  uint64_t w = 0;
  int64_t l = 0;
  EXPECT_EQ(task.GetMessageQueue(&msg, &w, &l), MAL_ERR_FAILED);
  EXPECT_EQ(task.SetMessageQueue(static_cast<tagMAL_MESSAGE>(9), 8, 7), MAL_OK);
  EXPECT_EQ(task.GetMessageQueue(&msg, &w, &l), MAL_OK);
  EXPECT_EQ(msg, 9);
  EXPECT_EQ(w, 8u);
  EXPECT_EQ(l, 7);
  EXPECT_EQ(task.GetMessageQueue(&msg, &w, &l), MAL_ERR_FAILED);
  // 31 unread entries fit; the 32nd would make the ring look empty.
  for (int i = 0; i < 31; ++i) ASSERT_EQ(task.SetMessageQueue(static_cast<tagMAL_MESSAGE>(i), 0, i), MAL_OK) << i;
  EXPECT_EQ(task.SetMessageQueue(static_cast<tagMAL_MESSAGE>(99), 0, 99), MAL_ERR_FAILED);
  for (int i = 0; i < 31; ++i) {
    ASSERT_EQ(task.GetMessageQueue(&msg, &w, &l), MAL_OK);
    EXPECT_EQ(l, i);
  }
  EXPECT_EQ(task.GetMessageQueue(&msg, &w, &l), MAL_ERR_FAILED);
}

TEST(MalTaskCore, PollingRunsWhileStartedAndNeverWaitsForItself) {
  TestTask task;
  task.SetPollingInterval(10);
  ASSERT_TRUE(task.start(0, 1));
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(task.polls, 0);  // not started yet
  task.checkWaitOnOwnThread = true;
  task.StartPolling();
  for (int i = 0; i < 500 && task.ownThreadWait == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(task.ownThreadWait, 1);
  task.StopPolling();
  EXPECT_EQ(task.WaitStopPolling(), MAL_OK);
  const int after = task.polls;
  std::this_thread::sleep_for(60ms);
  EXPECT_LE(task.polls, after + 1);
  EXPECT_EQ(task.ExitBaseClass(), MAL_OK);
}

TEST(MalTaskCore, EventsLeftQueuedAtShutDownAreFreed) {
  TestTask task;
  const auto table = threeStates();
  task.SetTaskTable(table.data(), 3, 3);
  ASSERT_TRUE(task.start(1));
  task.SetIndirectCallCallback(1);
  for (int i = 0; i < 50; ++i) {
    task.SendEvent(1, 0, nullptr);
    task.ReserveReportAbove(static_cast<tagMAL_MESSAGE>(4), 0, 0, nullptr, nullptr, 1);
  }
  // LeakSanitizer checks what the stop leaves behind.
  EXPECT_EQ(task.ExitBaseClass(), MAL_OK);
  EXPECT_EQ(task.SendEvent(1, 0, nullptr), MAL_ERR_FAILED);
}

}  // namespace
