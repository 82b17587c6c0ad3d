#pragma once
// Ending the waits of other threads on an object that is about to go.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace vision::internal {

// Whether every thread listed in `inside` but this one has left.
inline bool OthersLeft(const std::vector<std::thread::id>& inside) {
  return std::all_of(inside.begin(), inside.end(),
                     [](const std::thread::id& id) { return id == std::this_thread::get_id(); });
}

// Sends `kill` until every thread listed in `watched` but this one has left
// (the list is guarded by `lock`, and `left` is told each departure), or
// until `deadline`; true when they have left. A kill that comes between two
// steps of a wait finds no wait, so it is sent again. The calls of this
// thread (a callback ending its own object) are not waited for.
template <class Kill>
bool KillUntilOthersLeftBy(std::unique_lock<std::mutex>& lock, std::condition_variable& left,
                           const std::vector<std::thread::id>& watched, Kill&& kill,
                           std::chrono::steady_clock::time_point deadline) {
  const auto othersLeft = [&] { return OthersLeft(watched); };
  while (!othersLeft()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    lock.unlock();
    kill();
    lock.lock();
    left.wait_for(lock, std::chrono::milliseconds(10), othersLeft);
  }
  return true;
}

template <class Kill>
void KillUntilOthersLeft(std::unique_lock<std::mutex>& lock, std::condition_variable& left,
                         const std::vector<std::thread::id>& inside, Kill&& kill) {
  KillUntilOthersLeftBy(lock, left, inside, kill, std::chrono::steady_clock::time_point::max());
}

}  // namespace vision::internal
