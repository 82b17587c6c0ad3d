#include "boardlayer/CommandLock.h"

namespace boardlayer {

bool TimedRecursiveLock::tryLockFor(std::chrono::milliseconds timeout) {
  const auto me = std::this_thread::get_id();
  std::unique_lock lock(mutex_);
  if (depth_ > 0 && owner_ == me) {
    ++depth_;
    return true;
  }
  if (!released_.wait_for(lock, timeout, [&] { return depth_ == 0; })) return false;
  owner_ = me;
  depth_ = 1;
  return true;
}

void TimedRecursiveLock::unlock() {
  std::lock_guard lock(mutex_);
  if (depth_ == 0 || owner_ != std::this_thread::get_id()) return;
  if (--depth_ == 0) {
    owner_ = {};
    released_.notify_one();
  }
}

}  // namespace boardlayer
