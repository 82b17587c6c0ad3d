#pragma once
// How the closes of one module on two threads take turns, and the once-only
// close of a module's producer handle.

#include <condition_variable>
#include <mutex>
#include <thread>

#include "handing_back.h"
#include "moduletree/port.h"

namespace vision::internal {

// A module's handle closed with the producer once, by whichever close comes
// first: the module's own close, or a second close ending what keeps the
// first one waiting. Every later asker gets the first answer; one that asks
// while the close runs waits for it (a producer's close, which calls nothing
// of the application).
class HandleClose {
 public:
  // True when the producer answered the close with success: it gave up
  // everything announced under the handle.
  template <class Close>
  bool Run(Close&& close) {
    std::unique_lock<std::mutex> lock(mutex);
    if (state == State::Open) {
      state = State::Closing;
      lock.unlock();
      const bool success = close();
      lock.lock();
      released = success;
      state = State::Closed;
      answered.notify_all();
      return success;
    }
    answered.wait(lock, [this] { return state == State::Closed; });
    return released;
  }
  // Whether a close, begun already, answered success; waits for its answer.
  bool AnsweredSuccess() const {
    std::unique_lock<std::mutex> lock(mutex);
    if (state == State::Open) return false;
    answered.wait(lock, [this] { return state == State::Closed; });
    return released;
  }
  // Whether a close of the handle has begun.
  bool Begun() const {
    std::lock_guard<std::mutex> lock(mutex);
    return state != State::Open;
  }

 private:
  enum class State { Open, Closing, Closed };
  mutable std::mutex mutex;
  mutable std::condition_variable answered;
  State state = State::Open;
  bool released = false;
};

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

  // Whether a close has run to its end.
  bool Ended() const {
    std::lock_guard<std::mutex> lock(mutex);
    return state == State::Closed;
  }
  // Until a close, begun or still to come, has ended, as for a second close.
  template <class EndWait>
  void AwaitEnd(EndWait&& endWait) {
    std::unique_lock<std::mutex> lock(mutex);
    AwaitEndLocked(lock, endWait);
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

  mutable std::mutex mutex;
  std::condition_variable ended;
  State state = State::Open;
  std::thread::id closer;
};

// A module's own handle closed after its children's closes: the calls under
// way given their grace, the handle closed once, and what the children's
// closes could not hand back (a callback of theirs closed this module, or a
// close on another thread closed its handle beside them) handed back, as the
// producer gave it up with the handle.
template <class Children, class CloseHandle>
void CloseAfterChildren(PortGate& gate, const HandleClose& handleClose, CloseHandle&& closeHandle,
                        const Children& children) {
  const bool closedBeside = handleClose.Begun();
  bool released = false;
  gate.CloseWith([&] { released = closeHandle(); });
  if (!released) return;
  for (const auto& child : children) child->HandBackReleased(closedBeside);
}

}  // namespace vision::internal
