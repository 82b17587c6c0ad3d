#pragma once
// A recursive lock with a bounded wait, for the command channel of a board,
// and a gate that lets a board's end wait for the calls inside it. Built on a
// mutex and a condition variable, so thread checkers see every wait.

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

// Counts the calls inside an object, so that its end can wait for them to
// leave; while closed, calls are refused instead of let in.
class BOARDEX_API CallGate {
 public:
  // False while the gate is closed.
  bool enter();
  void leave();
  // Refuses new calls and waits until those inside have left.
  void close();
  void open();

  // One call inside for a scope; entered() is false when the gate refused it.
  class Call {
   public:
    explicit Call(CallGate& gate) : gate_(gate), entered_(gate.enter()) {}
    ~Call() {
      if (entered_) gate_.leave();
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    bool entered() const { return entered_; }

   private:
    CallGate& gate_;
    const bool entered_;
  };

 private:
  std::mutex mutex_;
  std::condition_variable left_;
  int inside_ = 0;
  bool closed_ = false;
};

}  // namespace boardlayer
