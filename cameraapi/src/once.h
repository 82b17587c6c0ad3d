#pragma once
// Call-once that a throwing body leaves unset, so the next call builds again.
// std::call_once promises the same, but its pthread_once underneath leaves
// the flag taken when the body throws under ThreadSanitizer, and the next
// caller waits for good.

#include <atomic>
#include <mutex>
#include <utility>

namespace vision::internal {

class OnceFlag {
 public:
  OnceFlag() = default;
  OnceFlag(const OnceFlag&) = delete;
  OnceFlag& operator=(const OnceFlag&) = delete;

 private:
  template <class Body>
  friend void CallOnce(OnceFlag& flag, Body&& body);
  std::mutex mutex;
  std::atomic<bool> done{false};
};

// Concurrent callers wait for the build; once it has returned, none waits.
template <class Body>
void CallOnce(OnceFlag& flag, Body&& body) {
  if (flag.done.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(flag.mutex);
  if (flag.done.load(std::memory_order_relaxed)) return;
  std::forward<Body>(body)();
  flag.done.store(true, std::memory_order_release);
}

}  // namespace vision::internal
