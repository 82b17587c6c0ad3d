#include "boardlayer/CommandLock.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "platform/message_queue.h"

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

namespace {
// The gates the calling thread is inside: a close on that thread waits only
// for the others' calls, never for its own.
thread_local std::vector<const CallGate*> t_inside;
}  // namespace

bool CallGate::enter() {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  ++inside_;
  t_inside.push_back(this);
  return true;
}

void CallGate::leave() {
  const auto mine = std::find(t_inside.rbegin(), t_inside.rend(), this);
  if (mine != t_inside.rend()) t_inside.erase(std::next(mine).base());
  std::lock_guard lock(mutex_);
  --inside_;
  left_.notify_all();
}

void CallGate::close() {
  const auto own = static_cast<int>(std::count(t_inside.begin(), t_inside.end(), this));
  std::unique_lock lock(mutex_);
  closed_ = true;
  left_.wait(lock, [&] { return inside_ == own; });
}

void CallGate::open() {
  std::lock_guard lock(mutex_);
  closed_ = false;
}

void Departures::letGo() {
  std::lock_guard lock(mutex_);
  away_.insert(platform::currentThreadId());
}

bool Departures::left() {
  std::lock_guard lock(mutex_);
  const auto mine = away_.find(platform::currentThreadId());
  if (mine == away_.end()) return false;
  away_.erase(mine);
  left_.notify_all();
  return away_.empty() && endWhenLeft_;
}

bool Departures::waitOrHandOver() {
  std::unique_lock lock(mutex_);
  if (away_.count(platform::currentThreadId())) {
    endWhenLeft_ = true;
    return false;
  }
  left_.wait(lock, [&] { return away_.empty(); });
  return true;
}

void Departures::waitForOthers() {
  const uint32_t me = platform::currentThreadId();
  std::unique_lock lock(mutex_);
  left_.wait(lock, [&] { return away_.size() == away_.count(me); });
}

}  // namespace boardlayer
