#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/mmtimer.h"

namespace mmtimer {
namespace {

using Clock = std::chrono::steady_clock;

struct Timer {
  Clock::time_point due;
  Procedure procedure;
  void* user;
  std::chrono::milliseconds period{0};  // 0: one-shot
};

class Service {
 public:
  uint32_t start(uint32_t delayMs, Procedure procedure, void* user, uint32_t periodMs) {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    uint32_t id = ++lastId_;
    if (id == 0) id = ++lastId_;
    timers_[id] = Timer{Clock::now() + std::chrono::milliseconds(delayMs), procedure, user,
                        std::chrono::milliseconds(periodMs)};
    wake_.notify_all();
    return id;
  }

  bool kill(uint32_t id, bool waitForProcedure) {
    std::unique_lock lock(mutex_);
    bool wasPending = timers_.erase(id) != 0;
    // A periodic timer killed while its procedure runs is not armed again.
    if (running_ == id && !killedRunning_) {
      killedRunning_ = true;
      wasPending = wasPending || runningPeriodic_;
    }
    // A procedure never waits for itself.
    if (waitForProcedure && std::this_thread::get_id() != thread_.get_id())
      done_.wait(lock, [&] { return running_ != id; });
    return wasPending;
  }

  std::size_t pending() {
    std::lock_guard lock(mutex_);
    return timers_.size();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (timers_.empty()) {
        wake_.wait(lock);
        continue;
      }
      auto next = timers_.begin();
      for (auto it = timers_.begin(); it != timers_.end(); ++it)
        if (it->second.due < next->second.due) next = it;
      // A copy: the timer may be killed (and its entry freed) during the wait.
      const Clock::time_point due = next->second.due;
      if (Clock::now() < due) {
        wake_.wait_until(lock, due);
        continue;
      }
      const uint32_t id = next->first;
      const Timer timer = next->second;
      timers_.erase(next);
      running_ = id;
      runningPeriodic_ = timer.period.count() > 0;
      killedRunning_ = false;
      lock.unlock();
      if (timer.procedure != nullptr) timer.procedure(id, timer.user);
      lock.lock();
      if (timer.period.count() > 0 && !killedRunning_) {
        Timer again = timer;
        again.due = std::max(timer.due + timer.period, Clock::now());
        timers_[id] = again;
      }
      running_ = 0;
      killedRunning_ = false;
      done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;  // a procedure has returned
  uint32_t running_ = 0;          // timer whose procedure runs now
  bool runningPeriodic_ = false;
  bool killedRunning_ = false;    // and it was killed meanwhile
  std::map<uint32_t, Timer> timers_;
  uint32_t lastId_ = 0;
  std::thread thread_;
};

// Lives as long as the process: timers may be killed during static destruction.
Service& service() {
  static Service* s = new Service;
  return *s;
}

}  // namespace

uint32_t start(uint32_t delayMs, Procedure procedure, void* user) {
  try {
    return service().start(delayMs, procedure, user, 0);
  } catch (...) {
    return 0;
  }
}

uint32_t startPeriodic(uint32_t periodMs, Procedure procedure, void* user) {
  if (periodMs == 0) return 0;
  try {
    return service().start(periodMs, procedure, user, periodMs);
  } catch (...) {
    return 0;
  }
}

bool kill(uint32_t id) { return id != 0 && service().kill(id, false); }

bool killWaiting(uint32_t id) { return id != 0 && service().kill(id, true); }

std::size_t pending() { return service().pending(); }

}  // namespace mmtimer
