#pragma once
// Kernel events share one dispatcher lock, so a thread can wait for any of
// several of them (the worker thread waits on three plus its timer).

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "kernel/support.h"

namespace kernel {

struct KEvent {
  std::uint32_t type = kNotificationEvent;
  bool signalled = false;
  std::vector<std::condition_variable*> waiters;
};

namespace detail {

std::mutex& dispatcherLock();
void setLocked(KEvent& event);
// Index of the event that ended the wait, none at the deadline (no deadline: waits without limit).
std::optional<std::size_t> waitAny(std::span<KEvent* const> events,
                                   std::optional<std::chrono::steady_clock::time_point> deadline);

}  // namespace detail
}  // namespace kernel
