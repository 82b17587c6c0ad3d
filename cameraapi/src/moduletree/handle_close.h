#pragma once
// The once-only close of a module's producer handle.

#include <condition_variable>
#include <mutex>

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
      bool success = false;
      try {
        success = close();
      } catch (...) {
        // Answered as a refusal: the askers waiting for it must not wait on.
      }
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

}  // namespace vision::internal
