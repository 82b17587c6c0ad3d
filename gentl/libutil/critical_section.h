#pragma once
// The lock every producer object carries: recursive, so a hook called from
// inside an operation may enter its own object again.

#include <chrono>
#include <mutex>

namespace VRN_LibUtil {

class CriticalSection {
 public:
  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;
  // Waits for a thread that still holds the section before it goes away.
  virtual ~CriticalSection() {
    mutex_.lock();
    mutex_.unlock();
  }

  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }
  bool try_lock() { return mutex_.try_lock(); }
  // Waits in the lock's own queue, woken as the holder lets go.
  template <typename Rep, typename Period>
  bool try_lock_for(const std::chrono::duration<Rep, Period>& wait) {
    return mutex_.try_lock_for(wait);
  }

 private:
  std::recursive_timed_mutex mutex_;
};

using Lock = std::lock_guard<CriticalSection>;

}  // namespace VRN_LibUtil
