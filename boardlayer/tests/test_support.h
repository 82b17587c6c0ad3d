#pragma once
// Helpers shared by the board layer tests.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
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
