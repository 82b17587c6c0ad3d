// Events, spin locks and kernel mutexes.
#include <algorithm>
#include <new>

#include "sync_internal.h"

namespace kernel {
namespace detail {

std::mutex& dispatcherLock() {
  static std::mutex* m = new std::mutex;
  return *m;
}

void setLocked(KEvent& event) {
  event.signalled = true;
  for (auto* cv : event.waiters) cv->notify_all();
}

std::optional<std::size_t> waitAny(std::span<KEvent* const> events,
                                   std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::unique_lock lock(dispatcherLock());
  std::condition_variable cv;
  for (auto* e : events) e->waiters.push_back(&cv);
  auto take = [&]() -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (!events[i]->signalled) continue;
      if (events[i]->type == kSynchronizationEvent) events[i]->signalled = false;
      return i;
    }
    return std::nullopt;
  };
  std::optional<std::size_t> won;
  while (!(won = take())) {
    if (!deadline) {
      cv.wait(lock);
    } else if (cv.wait_until(lock, *deadline) == std::cv_status::timeout) {
      won = take();
      break;
    }
  }
  for (auto* e : events) std::erase(e->waiters, &cv);
  return won;
}

}  // namespace detail

// ---- events ------------------------------------------------------------------

KEvent* eventCreate() {
  void* block = poolAllocate(sizeof(KEvent), kTagEvent);
  return block ? new (block) KEvent : nullptr;
}

NTSTATUS eventInitialize(KEvent* event, std::uint32_t type, std::uint32_t initialState) {
  if (!event) return STATUS_INVALID_PARAMETER;
  if (type != kNotificationEvent && type != kSynchronizationEvent) return STATUS_INVALID_PARAMETER;
  if (initialState != kSignalled && initialState != kNotSignalled) return STATUS_INVALID_PARAMETER;
  std::lock_guard lock(detail::dispatcherLock());
  event->type = type;
  event->signalled = initialState == kSignalled;
  return STATUS_SUCCESS;
}

NTSTATUS eventSet(KEvent* event) {
  if (!event) return STATUS_INVALID_PARAMETER;
  std::lock_guard lock(detail::dispatcherLock());
  detail::setLocked(*event);
  return STATUS_SUCCESS;
}

NTSTATUS eventClear(KEvent* event) {
  if (!event) return STATUS_INVALID_PARAMETER;
  std::lock_guard lock(detail::dispatcherLock());
  event->signalled = false;
  return STATUS_SUCCESS;
}

NTSTATUS eventWait(KEvent* event, std::uint32_t timeoutMs) {
  if (!event) return STATUS_INVALID_PARAMETER;
  if (timeoutMs == 0) {
    // A poll looks without consuming, whatever the event's type.
    std::lock_guard lock(detail::dispatcherLock());
    return event->signalled ? STATUS_SUCCESS : STATUS_DEVICE_BUSY;
  }
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (timeoutMs != kWaitForever) deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  KEvent* const one[] = {event};
  return detail::waitAny(one, deadline) ? STATUS_SUCCESS : STATUS_IO_TIMEOUT;
}

bool eventIsSignalled(const KEvent* event) {
  if (!event) return false;
  std::lock_guard lock(detail::dispatcherLock());
  return event->signalled;
}

void eventFree(KEvent* event) {
  if (!event) return;
  event->~KEvent();
  poolFree(event);
}

// ---- spin locks ----------------------------------------------------------------

namespace {
thread_local std::uint8_t currentLevel = 0;  // 0 passive, 2 dispatch
constexpr std::uint8_t kDispatchLevel = 2;
}  // namespace

struct SpinLock {
  std::mutex mutex;
  std::uint8_t savedLevel = 0;
};

SpinLock* spinLockCreate() {
  void* block = poolAllocate(sizeof(SpinLock), kTagLock);
  return block ? new (block) SpinLock : nullptr;
}

NTSTATUS spinLockInitialize(SpinLock* lock) {
  if (!lock) return STATUS_INVALID_PARAMETER;
  lock->savedLevel = 0;
  return STATUS_SUCCESS;
}

NTSTATUS spinLockClear(SpinLock* lock) { return spinLockInitialize(lock); }

NTSTATUS spinLockAcquire(SpinLock* lock) {
  if (!lock) return STATUS_INVALID_PARAMETER;
  lock->mutex.lock();
  lock->savedLevel = currentLevel;
  currentLevel = kDispatchLevel;
  return STATUS_SUCCESS;
}

NTSTATUS spinLockRelease(SpinLock* lock) {
  if (!lock) return STATUS_INVALID_PARAMETER;
  currentLevel = lock->savedLevel;
  lock->mutex.unlock();
  return STATUS_SUCCESS;
}

void spinLockFree(SpinLock* lock) {
  if (!lock) return;
  lock->~SpinLock();
  poolFree(lock);
}

// ---- kernel mutexes -------------------------------------------------------------

struct KMutex {
  std::recursive_mutex mutex;
};

KMutex* mutexCreate() {
  void* block = poolAllocate(sizeof(KMutex), kTagGeneral);
  return block ? new (block) KMutex : nullptr;
}

NTSTATUS mutexAcquire(KMutex* mutex) {
  if (!mutex) return STATUS_INVALID_PARAMETER;
  mutex->mutex.lock();
  return STATUS_SUCCESS;
}

NTSTATUS mutexRelease(KMutex* mutex) {
  if (!mutex) return STATUS_INVALID_PARAMETER;
  mutex->mutex.unlock();
  return STATUS_SUCCESS;
}

void mutexFree(KMutex* mutex) {
  if (!mutex) return;
  mutex->~KMutex();
  poolFree(mutex);
}

}  // namespace kernel
