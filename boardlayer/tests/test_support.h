#pragma once
// Helpers shared by the board layer tests.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "boardlayer/MalCore.h"
#include "platform/events.h"
#include "platform/message_queue.h"

// Records every callback: message, parameters, user and the thread it ran on.
struct CallRecorder {
  struct Call {
    tagMAL_MESSAGE message;
    uint64_t wParam;
    int64_t lParam;
    void* p1;
    void* p2;
    void* user;
    platform::ThreadId thread;
    int which;  // 0: first, 1: second function
  };

  static tagMALRESULT First(tagMAL_MESSAGE m, uint64_t w, int64_t l, void* p1, void* p2, void* user) {
    return static_cast<CallRecorder*>(user)->add({m, w, l, p1, p2, user, platform::currentThreadId(), 0});
  }
  static tagMALRESULT Second(tagMAL_MESSAGE m, uint64_t w, int64_t l, void* p1, void* p2, void* user) {
    return static_cast<CallRecorder*>(user)->add({m, w, l, p1, p2, user, platform::currentThreadId(), 1});
  }

  tagMALRESULT add(const Call& c) {
    std::lock_guard lock(mutex);
    calls.push_back(c);
    cv.notify_all();
    return MAL_OK;
  }
  bool waitFor(size_t n, std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, timeout, [&] { return calls.size() >= n; });
  }
  // Waits until n calls of this message have arrived.
  bool waitForMessage(tagMAL_MESSAGE message, size_t n,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(30000)) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, timeout, [&] { return countLocked(message) >= n; });
  }
  size_t count(tagMAL_MESSAGE message) {
    std::lock_guard lock(mutex);
    return countLocked(message);
  }
  size_t countLocked(tagMAL_MESSAGE message) const {
    size_t n = 0;
    for (const auto& c : calls) n += c.message == message ? 1 : 0;
    return n;
  }
  std::vector<Call> snapshot() {
    std::lock_guard lock(mutex);
    return calls;
  }
  size_t count() {
    std::lock_guard lock(mutex);
    return calls.size();
  }

  std::mutex mutex;
  std::condition_variable cv;
  std::vector<Call> calls;
};

// A bottom-up 24-bit bitmap file of the given size; pixel (x, y) of the
// stored rows is (x, y, 7) in blue, green, red.
inline void writeBitmap(const std::filesystem::path& file, int w, int h) {
  const int row = (w * 3 + 3) & ~3;
  std::vector<uint8_t> data(54 + static_cast<size_t>(row) * h, 0);
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&data[at], &v, 4); };
  data[0] = 'B';
  data[1] = 'M';
  put32(2, static_cast<uint32_t>(data.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(w));
  put32(22, static_cast<uint32_t>(h));
  data[26] = 1;
  data[28] = 24;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &data[54 + static_cast<size_t>(y) * row + x * 3];
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = 7;
    }
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// The smallest concrete board object: base behaviour only.
class MinimalCore : public CMalCore {
 public:
  tagMALRESULT Initialize(long, long* const) override { return MAL_OK; }
  tagMALRESULT Exit() override { return ExitMalCore(); }
  tagMALRESULT Reset() override { return MAL_OK; }
  tagMALRESULT SetDefaultState() override { return MAL_OK; }
  unsigned long AddRef() override { return 1; }
  unsigned long Release() override { return 0; }
  tagMALRESULT QueryComponentVersion(uint64_t*, uint64_t*, uint64_t*, uint64_t*, uint64_t*) override {
    return MAL_OK;
  }
  tagMALRESULT InitializeBaseClass(void*) override { return MAL_OK; }
  tagMALRESULT ExitBaseClass() override { return ExitMalCore(); }
};

// A base object that owns the process's log task, for tests that read the log.
class LoggingCore : public MinimalCore {
 public:
  tagMALRESULT HookCallback(tagMAL_MESSAGE message, uint64_t, int64_t) override {
    if (message == CAM_EXT_TRIGGER) {
      Log("from the event thread");
      handled.set();
    }
    return MAL_OK;
  }
  platform::Event handled{platform::Event::Reset::Auto};

  // A short wake-up period keeps the tests fast.
  tagMALRESULT Start(const char* file) {
    if (file) SetLogFileName(file);
    return InitializeMalCore(0, 1, 0, 10, this);
  }
  void Line(const char* text) { Log("%s", text); }
  void Raw(std::string text) { RegisterLog(text.data()); }
  void Flush() { FlushLog(); }
};

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Polls a condition that nothing signals, for as long as a loaded machine needs.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds most = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + most;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Two threads make a call each on the board at once (Exit twice, Initialize
// twice, Initialize beside Exit): their results, or none when either has not
// returned within the time. A board whose call did not return must be kept
// alive by the caller: a thread is still in it.
template <class Board, class First, class Second>
std::optional<std::pair<tagMALRESULT, tagMALRESULT>> bothCallsReturn(
    Board& board, First first, Second second, std::chrono::milliseconds most = std::chrono::seconds(10)) {
  struct Calls {
    std::atomic<bool> go{false};
    std::atomic<int> done{0};
    std::atomic<tagMALRESULT> results[2]{MAL_OK, MAL_OK};
  };
  auto calls = std::make_shared<Calls>();
  Board* const target = &board;
  auto run = [calls, target](int slot, auto call) {
    std::thread([calls, target, slot, call] {
      while (!calls->go) std::this_thread::yield();
      calls->results[slot] = call(*target);
      ++calls->done;
    }).detach();
  };
  run(0, first);
  run(1, second);
  calls->go = true;
  if (!eventually([&] { return calls->done == 2; }, most)) return std::nullopt;
  return std::pair{calls->results[0].load(), calls->results[1].load()};
}

template <class Board>
bool bothExitsReturn(Board& board, std::chrono::milliseconds most = std::chrono::seconds(10)) {
  const auto exit = [](Board& b) { return b.Exit(); };
  const auto results = bothCallsReturn(board, exit, exit, most);
  return results && results->first == MAL_OK && results->second == MAL_OK;
}

inline bool bothOk(tagMALRESULT first, tagMALRESULT second) { return first == MAL_OK && second == MAL_OK; }

// Twenty rounds of two calls at once, each on a board that make() returns
// (null fails the round), whose results `accept` takes; the board is exited after them.
template <class Make, class First, class Second, class Accept = decltype(&bothOk)>
void expectBothCallsReturnEachRound(Make make, First first, Second second, Accept accept = &bothOk) {
  for (int round = 0; round < 20; ++round) {
    auto board = make();
    ASSERT_TRUE(board) << "round " << round;
    const auto results = bothCallsReturn(*board, first, second);
    if (!results) {
      board.release();  // still in use by a call that did not return
      FAIL() << "a call did not return in round " << round;
    }
    EXPECT_TRUE(accept(results->first, results->second))
        << "round " << round << ": " << results->first << ", " << results->second;
    EXPECT_EQ(board->Exit(), MAL_OK) << "round " << round;
  }
}

// Twenty rounds of two exits at once, each of a board that make() returns
// initialised (null fails the round).
template <class Make>
void expectBothExitsReturnEachRound(Make make) {
  const auto exit = [](auto& b) { return b.Exit(); };
  expectBothCallsReturnEachRound(make, exit, exit);
}

// Twenty rounds of two starts at once, and of a start beside an exit, each on
// a board that make() returns not yet initialised. Both starts succeed; the
// start beside an exit succeeds, or is refused as `refusedStart` when the
// board refuses calls while it exits (MAL_OK: never).
template <class Make>
void expectStartsSerialisedEachRound(Make make, tagMALRESULT refusedStart = MAL_OK) {
  const auto start = [](auto& b) {
    long number = 0;
    return b.Initialize(1, &number);
  };
  const auto exit = [](auto& b) { return b.Exit(); };
  {
    SCOPED_TRACE("two starts");
    expectBothCallsReturnEachRound(make, start, start);
  }
  SCOPED_TRACE("a start beside an exit");
  expectBothCallsReturnEachRound(make, start, exit, [refusedStart](tagMALRESULT started, tagMALRESULT exited) {
    return (started == MAL_OK || started == refusedStart) && exited == MAL_OK;
  });
}
