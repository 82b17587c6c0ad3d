#pragma once
// Helpers of the movie path tests: a temporary folder per test, a coder that
// records what the server hands it, and a collector of callback events that
// waits for them without assuming how fast the server thread runs.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "recording/vcoder.h"

namespace rectest {

inline std::filesystem::path makeTempDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string("qz-movie-") + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" +
                     info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  const auto dir = std::filesystem::temp_directory_path() / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Polls a condition that no event announces; generous for loaded machines.
template <class Pred>
bool waitUntil(Pred pred, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The process's file size limit at zero bytes while it lives (writes beyond
// it fail instead of ending the process).
class NoFileTakesBytes {
 public:
  NoFileTakesBytes() {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    signal_ = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit none{0, saved_.rlim_max};
    ok_ = ::setrlimit(RLIMIT_FSIZE, &none) == 0;
  }
  ~NoFileTakesBytes() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, signal_);
  }
  NoFileTakesBytes(const NoFileTakesBytes&) = delete;
  NoFileTakesBytes& operator=(const NoFileTakesBytes&) = delete;
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  void (*signal_)(int) = SIG_DFL;
  bool ok_ = false;
};

// Events as the callback saw them, in order.
class EventLog {
 public:
  void add(int code, uint64_t channel = 0) {
    std::lock_guard lock(m_);
    events_.push_back({code, channel});
    cv_.notify_all();
  }
  // Waits until the code has been seen (count times); generous for loaded machines.
  bool waitFor(int code, size_t count = 1, std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, limit, [&] { return countLocked(code) >= count; });
  }
  std::vector<int> codes() const {
    std::lock_guard lock(m_);
    std::vector<int> out;
    for (const auto& e : events_) out.push_back(e.first);
    return out;
  }
  std::vector<std::pair<int, uint64_t>> events() const {
    std::lock_guard lock(m_);
    return events_;
  }

 private:
  size_t countLocked(int code) const {
    size_t n = 0;
    for (const auto& e : events_) n += e.first == code ? 1 : 0;
    return n;
  }
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::pair<int, uint64_t>> events_;
};

// A coder that keeps the times and first bytes of the frames it is given and
// fails on request.
class RecordingCoder : public CVCoder {
 public:
  struct Shared {
    std::mutex m;
    std::vector<int32_t> times;
    std::vector<uint8_t> firstBytes;
    int opens = 0, closes = 0;
    uint32_t failAtFrame = 0;  // 1-based; 0 = never
    uint32_t closeError = 0;
    bool closeFails = false;  // Close returns 0 without an error code
    // Open writes these bytes to the path (as a coder's file header would), then succeeds or not.
    std::string header;
    bool openFails = false;
    std::function<void()> duringOpen;  // what another program does while the coder opens
    bool flushFails = false;  // FlushFile cannot make sure the frames reach the file
    std::function<void(size_t)> atFrame;  // runs as the nth frame (from 1) is written
  };
  explicit RecordingCoder(Shared& shared) : s_(shared) {}
  int Open(const char* path) override { return OpenMovie(path, -1); }
  // As the real coders do, the header goes through the server's descriptor.
  int OpenOn(const char* path, int file) override { return file < 0 ? 0 : OpenMovie(path, file); }
  int WriteFrame(uint8_t* frame) override {
    std::lock_guard lock(s_.m);
    s_.times.push_back(m_lFrameTime);
    s_.firstBytes.push_back(frame[0]);
    if (s_.atFrame) s_.atFrame(s_.times.size());
    if (s_.failAtFrame != 0 && s_.times.size() == s_.failAtFrame) {
      SetErrorCode(0x80044000 + 110);
      return 0;
    }
    return 1;
  }
  // Its file holds the header alone, written at once.
  int FlushFile() override {
    std::lock_guard lock(s_.m);
    return s_.flushFails ? 0 : 1;
  }
  int Close() override {
    std::lock_guard lock(s_.m);
    ++s_.closes;
    if (s_.closeError != 0) SetErrorCode(s_.closeError);
    return s_.closeError == 0 && !s_.closeFails;
  }
  uint32_t SetImageSize(const tagSIZE* size) override {
    return static_cast<uint32_t>((3 * size->cx + 3) / 4 * 4 * size->cy);
  }
  int SetColorDepth(int bits) override { return bits == 8 ? 8 : 24; }

 private:
  int OpenMovie(const char* path, int file) {
    std::lock_guard lock(s_.m);
    ++s_.opens;
    if (s_.duringOpen) s_.duringOpen();
    if (!s_.header.empty()) {
      if (file >= 0) {
        if (::pwrite(file, s_.header.data(), s_.header.size(), 0) != static_cast<ssize_t>(s_.header.size()))
          return 0;
      } else if (std::FILE* f = std::fopen(path, "wb"); f != nullptr) {
        std::fwrite(s_.header.data(), 1, s_.header.size(), f);
        std::fclose(f);
      }
    }
    return s_.openFails ? 0 : 1;
  }

  Shared& s_;
};

}  // namespace rectest
