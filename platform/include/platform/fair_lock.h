#pragma once
// A lock taken in the order asked for. A thread that asks again right after
// each long hold (a live thread's capture or frame request) would win over a
// waiting caller frame after frame with a plain mutex; here the caller waits
// only for the hold in progress.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

class FairLock {
 public:
  void lock() {
    std::unique_lock guard(m_guard);
    const std::uint64_t ticket = m_next++;
    m_turn.wait(guard, [&] { return m_serving == ticket; });
  }
  // As lock(), with `watch` called every `every` while the turn has not come
  // (without the lock's own guard held): it may end the hold in progress.
  template <class Watch>
  void lock(std::chrono::milliseconds every, Watch&& watch) {
    std::unique_lock guard(m_guard);
    const std::uint64_t ticket = m_next++;
    while (!m_turn.wait_for(guard, every, [&] { return m_serving == ticket; })) {
      guard.unlock();
      watch();
      guard.lock();
    }
  }
  void unlock() {
    {
      std::lock_guard guard(m_guard);
      ++m_serving;
    }
    m_turn.notify_all();
  }

 private:
  std::mutex m_guard;
  std::condition_variable m_turn;
  std::uint64_t m_next = 0;
  std::uint64_t m_serving = 0;
};

}  // namespace platform
