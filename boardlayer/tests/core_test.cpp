#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "boardlayer/MalCore.h"
#include "platform/events.h"
#include "platform/text_sink.h"
#include "test_support.h"

using namespace std::chrono_literals;

namespace {

class TestCore : public MinimalCore {
 public:
  tagMALRESULT InitializeBaseClass(void*) override { return InitializeMalCore(1, 1, 0, 0, this); }

  std::vector<tagCALLBACK_FUNC> entries() {
    std::vector<tagCALLBACK_FUNC> out;
    for (auto* e : m_vecCallbackFunc) out.push_back(*e);
    return out;
  }
  tagMALRESULT Start(bool indirect) { return InitializeMalCore(indirect ? 1 : 0, 1, 0, 0, this); }
  tagMALRESULT Stop() { return ExitMalCore(); }
  tagMALRESULT MakeCallbackWindow() { return CreateWindowProcForCallBack(); }
  tagMALRESULT FileVersion(const char* path, uint64_t* v) { return QueryFileVersion(path, v); }
  uint32_t SendCount() const { return m_ulSendListCount; }
};

TEST(CMalCoreRegistry, NewObjectHoldsOnlyTheNoCallbackPlaceholder) {
  TestCore core;
  auto e = core.entries();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].callback, &CMalCore::NoCallback);
  EXPECT_EQ(e[0].user, &core);
  unsigned long d1 = 9;
  long d2 = 9;
  EXPECT_EQ(core.GetLastMalErr(&d1, &d2), 257);
  EXPECT_EQ(d1, 0u);
  EXPECT_EQ(d2, 0);
}

TEST(CMalCoreRegistry, RegistrationOrderAndPlaceholder) {
  TestCore core;
  CallRecorder a, b;
  EXPECT_EQ(core.RegisterCallback(nullptr, &a), MAL_ERR_INVALID_PARAM);
  EXPECT_EQ(core.RegisterCallbackEx(nullptr, &a), MAL_ERR_INVALID_PARAM);

  // The last RegisterCallback becomes primary; re-registering moves it up with the new user.
  ASSERT_EQ(core.RegisterCallback(&CallRecorder::First, &a), MAL_OK);
  ASSERT_EQ(core.RegisterCallback(&CallRecorder::Second, &b), MAL_OK);
  auto e = core.entries();
  ASSERT_EQ(e.size(), 2u);  // placeholder gone
  EXPECT_EQ(e[0].callback, &CallRecorder::Second);
  ASSERT_EQ(core.RegisterCallback(&CallRecorder::First, &b), MAL_OK);
  e = core.entries();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].callback, &CallRecorder::First);
  EXPECT_EQ(e[0].user, &b);

  // Ex keeps the first user and the position.
  ASSERT_EQ(core.RegisterCallbackEx(&CallRecorder::Second, &a), MAL_OK);
  e = core.entries();
  EXPECT_EQ(e[1].callback, &CallRecorder::Second);
  EXPECT_EQ(e[1].user, &b);

  // Unregistering something unknown changes nothing; removing the last brings the placeholder back.
  EXPECT_EQ(core.UnregisterCallbackEx(&CMalCore::NoCallback, nullptr), MAL_OK);
  EXPECT_EQ(core.entries().size(), 2u);
  EXPECT_EQ(core.UnregisterCallbackEx(&CallRecorder::First, nullptr), MAL_OK);
  EXPECT_EQ(core.UnregisterCallbackEx(&CallRecorder::Second, nullptr), MAL_OK);
  e = core.entries();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].callback, &CMalCore::NoCallback);
  EXPECT_EQ(e[0].user, &core);
}

struct RunningCore : ::testing::Test {
  void SetUp() override { ASSERT_EQ(core.Start(true), MAL_OK); }
  void TearDown() override { core.Stop(); }
  TestCore core;
  CallRecorder a, b;
};

TEST_F(RunningCore, BoardEventsReachOnlyThePrimaryCallbackOnTheEventThread) {
  core.RegisterCallbackEx(&CallRecorder::First, &a);
  core.RegisterCallback(&CallRecorder::Second, &b);
  EXPECT_EQ(core.SendMalMessage(CAM_EXT_TRIGGER, 4, -5), MAL_OK);
  ASSERT_TRUE(b.waitFor(1));
  const auto call = b.snapshot()[0];
  EXPECT_EQ(call.message, CAM_EXT_TRIGGER);
  EXPECT_EQ(call.wParam, 4u);
  EXPECT_EQ(call.lParam, -5);
  EXPECT_EQ(call.p1, nullptr);
  EXPECT_EQ(call.p2, &core);
  EXPECT_EQ(call.thread, core.WaitEventsThreadId());
  EXPECT_EQ(a.count(), 0u);
}

TEST_F(RunningCore, RequestsReachTheirTargetsAndUnknownTargetsAreDropped) {
  core.RegisterCallbackEx(&CallRecorder::First, &a);
  core.RegisterCallbackEx(&CallRecorder::Second, &b);
  EXPECT_EQ(core.RequestCallback(WM_MAL_CALLBACK, 0, 0, nullptr, nullptr, MAL_CALLBACK_ALL), MAL_ERR_INVALID_PARAM);
  EXPECT_EQ(core.CreateCallbackExMsg(WM_MAL_CALLBACK, 0, 0, nullptr, nullptr, MAL_CALLBACK_ALL), nullptr);

  // Every callback, each with its own user.
  ASSERT_EQ(core.RequestCallback(CAM_EXT_TRIGGER, 1, 2, &core, nullptr, MAL_CALLBACK_ALL), MAL_OK);
  ASSERT_TRUE(a.waitFor(1));
  ASSERT_TRUE(b.waitFor(1));
  EXPECT_EQ(a.snapshot()[0].message, CAM_EXT_TRIGGER);
  EXPECT_EQ(b.snapshot()[0].user, &b);

  // A named target alone; an unregistered one is dropped (the record is freed).
  ASSERT_EQ(core.RequestCallback(CAM_ERROR_HAPPEN, 0, 0, nullptr, nullptr, &CallRecorder::Second), MAL_OK);
  ASSERT_EQ(core.RequestCallback(CAM_ERROR_HAPPEN, 0, 0, nullptr, nullptr, &CMalCore::NoCallback), MAL_OK);
  ASSERT_TRUE(b.waitFor(2));
  // The primary (first in the registry) by target 1.
  ASSERT_EQ(core.RequestCallback(CAM_UPDATE_STOP, 0, 0, nullptr, nullptr, MAL_CALLBACK_PRIMARY), MAL_OK);
  ASSERT_TRUE(a.waitFor(2));
  EXPECT_EQ(a.snapshot()[1].message, CAM_UPDATE_STOP);
  EXPECT_EQ(b.count(), 2u);
  EXPECT_EQ(core.CallbackFuncEx(CAM_INIT_COMPLETE, 0, 0, nullptr, nullptr, &CMalCore::NoCallback),
            MAL_ERR_INVALID_PARAM);
  EXPECT_EQ(core.CallbackFuncEx(CAM_INIT_COMPLETE, 0, 0, nullptr, nullptr, nullptr), MAL_ERR_INVALID_PARAM);
}

TEST_F(RunningCore, IndirectEventsRunOnTheIndirectThreadOneRecordPerPost) {
  core.RegisterCallback(&CallRecorder::First, &a);
  int marker = 0;
  ASSERT_EQ(core.ThrowEventIndirectly(0u, CAM_LNK_FRAME_RECEIVE, 7, 100, &marker), MAL_OK);
  ASSERT_EQ(core.ThrowEventIndirectly(0u, CAM_LNK_FRAME_RECEIVE, 8, 200, &marker), MAL_OK);
  ASSERT_TRUE(a.waitFor(2));
  const auto calls = a.snapshot();
  EXPECT_EQ(calls[0].lParam, 100);  // the second post did not overwrite the first
  EXPECT_EQ(calls[1].lParam, 200);
  EXPECT_EQ(calls[0].p1, &marker);
  EXPECT_EQ(calls[0].thread, core.IndirectCallThreadId());

  // To another thread's queue, and as text to a sink.
  platform::createThreadQueue();
  ASSERT_EQ(core.ThrowEventIndirectly(platform::currentThreadId(), CAM_EXT_TRIGGER, 3, 33, nullptr), MAL_OK);
  auto m = platform::getThreadMessage(3000ms);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->message, static_cast<uint32_t>(CAM_EXT_TRIGGER));
  EXPECT_EQ(m->lParam, 33);
  platform::closeThreadQueue();

  platform::CollectingTextSink sink;
  static const char kText[] = "log line";
  ASSERT_EQ(core.ThrowEventIndirectly(&sink, WM_MAL_LOG_TEXT, 0, reinterpret_cast<int64_t>(kText), nullptr), MAL_OK);
  ASSERT_TRUE(sink.waitForCount(1, 3000ms));
  EXPECT_EQ(sink.texts()[0], "log line");
}

TEST_F(RunningCore, TargetWindowReceivesEventsAsTextInsteadOfCallbacks) {
  core.RegisterCallback(&CallRecorder::First, &a);
  platform::CollectingTextSink sink;
  EXPECT_EQ(core.RegisterCallbackHWND(nullptr), MAL_ERR_INVALID_PARAM);
  ASSERT_EQ(core.RegisterCallbackHWND(&sink), MAL_OK);
  int p1 = 0, p2 = 0;
  ASSERT_EQ(core.CallbackFunc(CAM_SIA_CAPTURE_COMPLETE_SINGLE, 12, -34, &p1, &p2), MAL_OK);
  char expected[160];
  std::snprintf(expected, sizeof expected, "%d,%lld,%lld,%p,%p,%p", 2, 12LL, -34LL, static_cast<void*>(&p1),
                static_cast<void*>(&p2), static_cast<void*>(&core));
  ASSERT_EQ(sink.texts().size(), 1u);
  EXPECT_EQ(sink.texts()[0], expected);
  // A request in this mode is reported, not delivered, and its record freed.
  ASSERT_EQ(core.RequestCallback(CAM_INIT_COMPLETE, 0, 0, nullptr, nullptr, MAL_CALLBACK_ALL), MAL_OK);
  ASSERT_TRUE(sink.waitForCount(2, 3000ms));
  EXPECT_EQ(a.count(), 0u);
}

TEST_F(RunningCore, ExitJoinsTheThreadsAndClosesTheirQueues) {
  const auto events = core.WaitEventsThreadId();
  const auto indirect = core.IndirectCallThreadId();
  ASSERT_NE(events, 0u);
  ASSERT_NE(indirect, 0u);
  // Requests still queued when the threads stop are freed, not leaked.
  for (int i = 0; i < 5; ++i) core.RequestCallback(CAM_INIT_COMPLETE, 0, 0, nullptr, nullptr, MAL_CALLBACK_ALL);
  EXPECT_EQ(core.Stop(), MAL_OK);
  EXPECT_EQ(core.WaitEventsThreadId(), 0u);
  EXPECT_FALSE(platform::hasThreadQueue(events));
  EXPECT_FALSE(platform::hasThreadQueue(indirect));
  // Without an event thread a request cannot be delivered: refused, not lost.
  EXPECT_EQ(core.RequestCallback(CAM_INIT_COMPLETE, 0, 0, nullptr, nullptr, MAL_CALLBACK_ALL), MAL_ERR_NOT_READY);
  EXPECT_EQ(core.ThrowEventIndirectly(0u, CAM_INIT_COMPLETE, 0, 0, nullptr), MAL_ERR_NOT_READY);
}

TEST(CMalCoreWindow, CallbackWindowRunsCallbacksOnItsThread) {
  TestCore core;
  CallRecorder a;
  core.RegisterCallback(&CallRecorder::First, &a);
  ASSERT_EQ(core.MakeCallbackWindow(), MAL_OK);
  std::thread other([&] { core.CallbackFunc(CAM_EXT_TRIGGER, 1, 1, nullptr, &core); });
  other.join();
  EXPECT_EQ(a.count(), 0u);  // not yet: the window's thread runs it
  auto m = platform::getThreadMessage(3000ms);
  ASSERT_TRUE(m);
  EXPECT_TRUE(CMalCore::CallbackWndProc(*m));
  ASSERT_EQ(a.count(), 1u);
  EXPECT_EQ(a.snapshot()[0].thread, platform::currentThreadId());
  EXPECT_EQ(std::string(CMalCore::m_szWindowClass).rfind("Dummy ", 0), 0u);
  platform::closeThreadQueue();
}

TEST(CMalCoreWindow, CallbackWindowClassNameKeepsTheMilliseconds) {
  ASSERT_EQ(CMalCore::m_hCallbackDummyWnd.load(), 0u);  // the name is made with the process's first window
  auto millis = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  {
    TestCore core;
    const auto before = millis();
    ASSERT_EQ(core.MakeCallbackWindow(), MAL_OK);
    const auto after = millis();
    int h = 0, m = 0, s = 0, ms = -1;
    ASSERT_EQ(std::sscanf(CMalCore::m_szWindowClass, "Dummy %d:%d:%d.%d", &h, &m, &s, &ms), 4)
        << CMalCore::m_szWindowClass;
    bool seen = false;
    for (auto t = before; t <= after; ++t) seen = seen || ms == t % 1000;
    EXPECT_TRUE(seen) << CMalCore::m_szWindowClass;
  }
  platform::closeThreadQueue();
}

TEST(CMalCoreServices, SendListAddsOnceAndDeletes) {
  TestCore core, peer;
  EXPECT_EQ(core.DeleteSendList(&peer), MAL_ERR_FAILED);
  EXPECT_EQ(core.AddSendList(&peer), MAL_OK);
  EXPECT_EQ(core.AddSendList(&peer), MAL_OK);
  EXPECT_EQ(core.SendCount(), 1u);
  EXPECT_EQ(core.DeleteSendList(&core), MAL_OK);  // not listed: fine
  EXPECT_EQ(core.SendCount(), 1u);
  EXPECT_EQ(core.DeleteSendList(&peer), MAL_OK);
  EXPECT_EQ(core.SendCount(), 0u);
  EXPECT_EQ(core.GetCurrentSpec(nullptr, nullptr), MAL_ERR_NOT_SUPPORTED);
  EXPECT_EQ(core.QueryComponentCategory(nullptr, nullptr), MAL_ERR_NOT_SUPPORTED);
}

TEST(CMalCoreServices, FileVersionPacksFourNumbersAndPrivateBuild) {
  TestCore core;
  const auto dir = std::filesystem::temp_directory_path() / ("boardex-ver-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = (dir / "Thing.dll").string();
  struct Case {
    const char* text;
    tagMALRESULT result;
    uint64_t version;
  } cases[] = {
      {"FileVersion=11, 1, 1, 85\n", MAL_OK, (11ull << 24) | (1 << 16) | (1 << 8) | 85},
      {"FileVersion=2.3.4.5\nPrivateBuild=7\n", MAL_OK, (7ull << 32) | (2ull << 24) | (3 << 16) | (4 << 8) | 5},
      {"FileVersion=1 2 3 4\n", MAL_ERR_INVALID_PARAM, 0},
      {"Comments=none\n", MAL_ERR_FAILED, 0},
  };
  for (const auto& c : cases) {
    std::ofstream(file + ".version") << c.text;
    uint64_t v = 99;
    EXPECT_EQ(core.FileVersion(file.c_str(), &v), c.result) << c.text;
    EXPECT_EQ(v, c.version) << c.text;
  }
  uint64_t v = 1;
  EXPECT_EQ(core.FileVersion((dir / "missing.dll").c_str(), &v), MAL_ERR_INVALID_PARAM);
  std::filesystem::remove_all(dir);
}

}  // namespace
