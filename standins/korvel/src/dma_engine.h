#pragma once
// The board's DMA engine: a thread of its own ("korvel-dma") moves each frame into the mapped
// buffer while the driver's read waits for the transfer's end, as on the board, so the frame's
// cost lies with the board and not with the thread that asked for it.

#include <pthread.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace korvel {

class DmaEngine {
 public:
  DmaEngine() = default;
  DmaEngine(const DmaEngine&) = delete;
  DmaEngine& operator=(const DmaEngine&) = delete;
  ~DmaEngine() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // Runs the transfer on the engine's thread (started with the first) and returns when it ends.
  void Transfer(const std::function<void()>& transfer) {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return job_ == nullptr; });  // one transfer at a time
    if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
    job_ = &transfer;
    const std::uint64_t mine = ++posted_;
    wake_.notify_all();
    idle_.wait(lock, [&] { return finished_ >= mine; });
  }

 private:
  void Loop() {
    pthread_setname_np(pthread_self(), "korvel-dma");
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return quit_ || job_ != nullptr; });
      if (job_ == nullptr) return;  // quit with nothing to move
      const std::function<void()>* job = job_;
      lock.unlock();
      (*job)();
      lock.lock();
      job_ = nullptr;
      ++finished_;
      idle_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  const std::function<void()>* job_ = nullptr;
  std::uint64_t posted_ = 0, finished_ = 0;
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace korvel
