#pragma once
// How the closes of one module on two threads take turns.

#include <condition_variable>
#include <mutex>
#include <thread>

#include "handing_back.h"
#include "moduletree/port.h"

namespace vision::internal {

// Held by the first close for as long as it runs. A close asked for again on
// another thread gives it the grace to end; past that, the first close is
// waiting for something (a camera that keeps a stop waiting), which
// `endWait` ends: the producer's close of the handle. Then it waits for the
// first close to end, so that its caller never goes on (lets the producer,
// the device or the buffers' memory go) while the first close still uses
// them. A close asked for again on the closing thread itself (from a
// callback the close runs) returns at once, and so does one from inside
// any close's hand-back, once it has ended the wait.
class CloseOnce {
 public:
  class Turn {
   public:
    template <class EndWait>
    Turn(CloseOnce& guard, EndWait&& endWait) : once(guard), first(guard.Begin(endWait)) {}
    ~Turn() {
      if (first) once.Finish();
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    // Whether this caller closes; false once the close of another has ended.
    bool First() const { return first; }

   private:
    CloseOnce& once;
    bool first;
  };

  // Until a close, begun or still to come, has ended, as for a second close.
  template <class EndWait>
  void AwaitEnd(EndWait&& endWait) {
    std::unique_lock<std::mutex> lock(mutex);
    AwaitEndLocked(lock, endWait);
  }
  // The same for a close begun already; nothing when none has begun.
  template <class EndWait>
  void AwaitEndIfBegun(EndWait&& endWait) {
    std::unique_lock<std::mutex> lock(mutex);
    if (state != State::Open) AwaitEndLocked(lock, endWait);
  }

 private:
  enum class State { Open, Closing, Closed };
  template <class EndWait>
  bool Begin(EndWait& endWait) {
    std::unique_lock<std::mutex> lock(mutex);
    if (state == State::Open) {
      state = State::Closing;
      closer = std::this_thread::get_id();
      return true;
    }
    AwaitEndLocked(lock, endWait);
    return false;
  }
  template <class EndWait>
  void AwaitEndLocked(std::unique_lock<std::mutex>& lock, EndWait& endWait) {
    const auto closed = [this] { return state == State::Closed; };
    if (state == State::Closing && closer == std::this_thread::get_id()) return;
    if (!ended.wait_until(lock, PortGate::GraceEnd(), closed)) {
      lock.unlock();
      endWait();
      lock.lock();
    }
    if (!HandingBack::Now()) ended.wait(lock, closed);
  }
  void Finish() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      state = State::Closed;
    }
    ended.notify_all();
  }

  std::mutex mutex;
  std::condition_variable ended;
  State state = State::Open;
  std::thread::id closer;
};

}  // namespace vision::internal
