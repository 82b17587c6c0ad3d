#pragma once
// Ending the waits of other threads on an object that is about to go.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace vision::internal {

// Sends `kill` until every thread listed in `inside` but this one has left
// (the list is guarded by `lock`, and `left` is told each departure). A kill
// that comes between two steps of a wait finds no wait, so it is sent again.
// The calls of this thread (a callback ending its own object) are not waited for.
template <class Kill>
void KillUntilOthersLeft(std::unique_lock<std::mutex>& lock, std::condition_variable& left,
                         const std::vector<std::thread::id>& inside, Kill&& kill) {
  const auto othersLeft = [&] {
    return std::all_of(inside.begin(), inside.end(),
                       [](const std::thread::id& id) { return id == std::this_thread::get_id(); });
  };
  while (!othersLeft()) {
    lock.unlock();
    kill();
    lock.lock();
    left.wait_for(lock, std::chrono::milliseconds(10), othersLeft);
  }
}

}  // namespace vision::internal
