#pragma once
// Helpers shared by the board layer tests.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "boardlayer/MalCore.h"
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
