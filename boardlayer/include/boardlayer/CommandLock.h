#pragma once
// A recursive lock with a bounded wait, for the command channel of a board,
// a gate that lets a board's end wait for the calls inside it, and the record
// of the board's threads that stopped themselves. Built on a mutex and a
// condition variable, so thread checkers see every wait.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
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

// A board's threads that stopped themselves (an exit or a release called from
// inside their own callbacks): such a thread is let go, not joined, goes on
// out of the board's code and says so when it leaves. The board's end waits
// for them; when it is one of them that ends the board, the last to leave does.
class BOARDEX_API Departures {
 public:
  // The calling thread stopped itself and is let go.
  void letGo();
  // The calling thread, let go, leaves the board's code: true when it is the
  // last and the board was released meanwhile, so the caller ends the board.
  bool left();
  // Waits until the threads let go have left, and true: the caller may end
  // the board. When the caller is one of them it does not wait, and false:
  // the last to leave ends the board.
  bool waitOrHandOver();
  // Waits for the threads let go other than the caller.
  void waitForOthers();

 private:
  std::mutex mutex_;
  std::condition_variable left_;
  std::multiset<std::uint32_t> away_;  // their thread identifiers
  bool endWhenLeft_ = false;
};

}  // namespace boardlayer
