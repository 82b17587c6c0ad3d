#pragma once
// A recursive lock with a bounded wait, for the command channel of a board.
// Built on a mutex and a condition variable, so thread checkers see every wait.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "boardlayer/export.h"

namespace boardlayer {

class BOARDEX_API TimedRecursiveLock {
 public:
  // True when the calling thread holds the lock within the time-out.
  bool tryLockFor(std::chrono::milliseconds timeout);
  void unlock();

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  std::thread::id owner_;
  int depth_ = 0;
};

// Holds the lock for a scope once tryLockFor succeeded.
class BOARDEX_API CommandHold {
 public:
  CommandHold() = default;
  CommandHold(const CommandHold&) = delete;
  CommandHold& operator=(const CommandHold&) = delete;
  ~CommandHold() {
    if (lock_) lock_->unlock();
  }
  bool acquire(TimedRecursiveLock* lock, std::chrono::milliseconds timeout) {
    if (!lock || !lock->tryLockFor(timeout)) return false;
    lock_ = lock;
    return true;
  }

 private:
  TimedRecursiveLock* lock_ = nullptr;
};

}  // namespace boardlayer
