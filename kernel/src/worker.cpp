// Sleep, thread identity and the worker thread: a thread that calls back on
// start, on its signal event, on each period of its timer and once on stop.
#include <algorithm>
#include <atomic>
#include <new>
#include <thread>

#include "sync_internal.h"

namespace kernel {

void sleep(std::uint32_t milliseconds) {
  if (milliseconds == 0) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::uint64_t currentThreadId() {
  static std::atomic<std::uint64_t> next{1};
  thread_local const std::uint64_t id = next.fetch_add(1);
  return id;
}

bool isCurrentThread(std::uint64_t id) { return id == currentThreadId(); }

struct WorkerThread {
  WorkerCallback callback = nullptr;
  void* context = nullptr;
  std::uint32_t periodMs = kNoPeriod;
  std::atomic<std::uint32_t> timerChanged{0};
  KEvent signal, stop, reconfigure;  // synchronization events
  std::atomic<std::uint32_t> stopping{0};
  std::atomic<std::int32_t> priority{0};

  std::mutex mutex;                       // guards the fields below
  std::thread thread;
  bool referenced = false;                // a thread was started and not yet joined
  std::atomic<std::uint64_t> threadId{0};

  void run();
};

void WorkerThread::run() {
  threadId = currentThreadId();
  std::uint32_t notification = kWorkerStarted;
  bool deliver = true;
  bool timerOn = false;
  std::uint32_t period = 0;
  std::chrono::steady_clock::time_point due{};
  KEvent* const objects[] = {&stop, &signal, &reconfigure};
  for (;;) {
    if (timerChanged.exchange(0)) {
      std::uint32_t p;
      {
        std::lock_guard lock(detail::dispatcherLock());
        p = periodMs;
      }
      timerOn = p != kNoPeriod;
      period = p;
      if (timerOn) due = std::chrono::steady_clock::now() + std::chrono::milliseconds(period);
    }
    if (deliver) {
      callback(context, notification);
      if (notification == kWorkerStopping) break;
      deliver = false;
    }
    const auto result = detail::waitAny(objects, timerOn ? std::optional(due) : std::nullopt);
    if (!result) {
      // The timer expired: next expiry one period on, without piling up missed ones.
      due += std::chrono::milliseconds(period);
      const auto now = std::chrono::steady_clock::now();
      if (due <= now) due = now + std::chrono::milliseconds(period);
      notification = kWorkerTimer;
      deliver = true;
    } else if (*result == 0) {
      notification = kWorkerStopping;
      deliver = true;
    } else if (*result == 1) {
      notification = kWorkerSignalled;
      deliver = true;
    }
  }
}

WorkerThread* workerCreate() {
  void* block = poolAllocate(sizeof(WorkerThread), kTagWorker);
  return block ? new (block) WorkerThread : nullptr;
}

NTSTATUS workerInitialize(WorkerThread* worker, std::uint32_t periodMs, WorkerCallback callback, void* context) {
  if (!worker || periodMs == 0 || !callback) return STATUS_INVALID_PARAMETER;
  std::lock_guard lock(worker->mutex);
  if (worker->referenced) return STATUS_ACCESS_DENIED;  // never clear an object whose thread runs
  {
    std::lock_guard d(detail::dispatcherLock());
    for (KEvent* e : {&worker->signal, &worker->stop, &worker->reconfigure}) {
      e->type = kSynchronizationEvent;
      e->signalled = false;
    }
    worker->periodMs = periodMs;
  }
  worker->callback = callback;
  worker->context = context;
  worker->timerChanged = 0;
  worker->stopping = 0;
  worker->priority = 0;
  return STATUS_SUCCESS;
}

NTSTATUS workerStart(WorkerThread* worker) {
  if (!worker || !worker->callback) return STATUS_INVALID_PARAMETER;
  std::lock_guard lock(worker->mutex);
  if (worker->referenced) return STATUS_ACCESS_DENIED;
  worker->stopping = 0;
  worker->timerChanged = 1;
  eventClear(&worker->stop);
  try {
    worker->thread = std::thread([worker] { worker->run(); });
  } catch (const std::system_error&) {
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  worker->referenced = true;
  worker->priority = 8;  // a system thread's normal priority
  return STATUS_SUCCESS;
}

NTSTATUS workerSignal(WorkerThread* worker) { return worker ? eventSet(&worker->signal) : STATUS_INVALID_PARAMETER; }

NTSTATUS workerSetPeriod(WorkerThread* worker, std::uint32_t periodMs) {
  if (!worker || periodMs == 0) return STATUS_INVALID_PARAMETER;
  {
    std::lock_guard d(detail::dispatcherLock());
    worker->periodMs = periodMs;
  }
  worker->timerChanged = 1;
  return eventSet(&worker->reconfigure);
}

NTSTATUS workerSetPriority(WorkerThread* worker, std::uint32_t percent) {
  if (!worker || percent < 1 || percent > 100) return STATUS_INVALID_PARAMETER;
  std::lock_guard lock(worker->mutex);
  if (!worker->referenced) return STATUS_INSUFFICIENT_RESOURCES;
  worker->priority = std::max<std::int32_t>(1, static_cast<std::int32_t>(percent * 31 / 100));
  return STATUS_SUCCESS;
}

std::int32_t workerPriority(const WorkerThread* worker) { return worker ? worker->priority.load() : 0; }

NTSTATUS workerStop(WorkerThread* worker) {
  if (!worker) return STATUS_INVALID_PARAMETER;
  std::thread thread;
  {
    std::lock_guard lock(worker->mutex);
    if (!worker->referenced) return STATUS_INSUFFICIENT_RESOURCES;
    // The worker would wait for itself forever.
    if (worker->threadId.load() == currentThreadId()) return STATUS_ACCESS_DENIED;
    if (worker->stopping.exchange(1)) return STATUS_ACCESS_DENIED;
    eventSet(&worker->stop);
    thread = std::move(worker->thread);
  }
  thread.join();
  std::lock_guard lock(worker->mutex);
  worker->referenced = false;
  worker->threadId = 0;
  return STATUS_SUCCESS;
}

NTSTATUS workerFree(WorkerThread* worker) {
  if (!worker) return STATUS_INVALID_PARAMETER;
  if (worker->threadId.load() == currentThreadId()) return STATUS_ACCESS_DENIED;
  bool running;
  {
    std::lock_guard lock(worker->mutex);
    running = worker->referenced;
  }
  if (running) {
    const NTSTATUS status = workerStop(worker);
    if (!NT_SUCCESS(status)) return status;  // another thread's stop is in progress
  }
  worker->~WorkerThread();
  poolFree(worker);
  return STATUS_SUCCESS;
}

}  // namespace kernel
