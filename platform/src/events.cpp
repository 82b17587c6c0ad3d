#include "platform/events.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace platform {

// One lock for every event keeps a wait on several events free of lock-order
// problems; events are signalled rarely, so it never contends much.
static std::mutex& eventLock() {
  static std::mutex m;
  return m;
}

struct Event::Waiter {
  std::condition_variable cv;
};

Event::Event(Reset reset, bool initiallySet) : reset_(reset), set_(initiallySet) {}

Event::~Event() = default;

void Event::set() {
  std::lock_guard lock(eventLock());
  set_ = true;
  for (Waiter* w : waiters_) w->cv.notify_one();
}

void Event::reset() {
  std::lock_guard lock(eventLock());
  set_ = false;
}

void Event::pulse() {
  std::lock_guard lock(eventLock());
  if (waiters_.empty()) {
    set_ = false;
    return;
  }
  if (reset_ == Reset::Auto) {
    // The first waiter to run takes it and clears it again.
    set_ = true;
  } else {
    ++pulses_;
    set_ = false;
  }
  for (Waiter* w : waiters_) w->cv.notify_one();
}

bool Event::isSet() const {
  std::lock_guard lock(eventLock());
  return set_;
}

bool Event::wait(std::chrono::milliseconds timeout) {
  Event* self = this;
  return waitAny(std::span<Event* const>(&self, 1), timeout).has_value();
}

std::optional<std::size_t> waitAny(std::span<Event* const> events, std::chrono::milliseconds timeout) {
  std::unique_lock lock(eventLock());
  std::vector<std::uint64_t> pulsesAtStart;
  pulsesAtStart.reserve(events.size());
  for (Event* e : events) pulsesAtStart.push_back(e->pulses_);

  auto signalled = [&]() -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < events.size(); ++i) {
      Event* e = events[i];
      if (e->set_) {
        if (e->reset_ == Event::Reset::Auto) e->set_ = false;
        return i;
      }
      if (e->pulses_ != pulsesAtStart[i]) return i;
    }
    return std::nullopt;
  };
  if (auto hit = signalled()) return hit;
  if (timeout.count() == 0) return std::nullopt;

  Event::Waiter waiter;
  for (Event* e : events) e->waiters_.push_back(&waiter);
  std::optional<std::size_t> hit;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (timeout < std::chrono::milliseconds::zero()) {
      waiter.cv.wait(lock);
    } else if (waiter.cv.wait_until(lock, deadline) == std::cv_status::timeout) {
      hit = signalled();
      break;
    }
    if ((hit = signalled())) break;
  }
  for (Event* e : events) {
    auto& ws = e->waiters_;
    ws.erase(std::find(ws.begin(), ws.end(), &waiter));
  }
  return hit;
}

}  // namespace platform
