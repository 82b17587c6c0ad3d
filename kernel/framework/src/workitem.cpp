// Work items, run in order on their device's thread, and the timers that
// end sent requests at their time-out.
#include <map>

#include "fx.h"

namespace kmdf {

void FxWorkItem::beforeChildrenDeleted() {
  // A queued run is dropped; a running one keeps its reference until it returns.
  std::lock_guard lock(mutex);
  queued = false;
}

namespace {

struct Timers {
  std::mutex mutex;
  std::condition_variable cv;
  std::multimap<std::chrono::steady_clock::time_point, std::uint64_t> due;
  std::map<std::uint64_t, std::function<void()>> callbacks;
  std::uint64_t next = 1;
  bool running = false;
};

Timers& timers() {
  static auto* t = new Timers;
  return *t;
}

// The timer thread ends when nothing is due, and starts again with the next timer.
void timerThread() {
  auto& t = timers();
  std::unique_lock lock(t.mutex);
  while (!t.due.empty()) {
    const auto first = t.due.begin();
    if (std::chrono::steady_clock::now() < first->first) {
      t.cv.wait_until(lock, first->first);
      continue;
    }
    const std::uint64_t id = first->second;
    t.due.erase(first);
    auto it = t.callbacks.find(id);
    if (it == t.callbacks.end()) continue;
    auto fire = std::move(it->second);
    t.callbacks.erase(it);
    lock.unlock();
    fire();
    lock.lock();
  }
  t.running = false;
}

}  // namespace

std::uint64_t scheduleTimer(std::chrono::steady_clock::time_point deadline, std::function<void()> fire) {
  auto& t = timers();
  std::lock_guard lock(t.mutex);
  const std::uint64_t id = t.next++;
  t.callbacks.emplace(id, std::move(fire));
  t.due.emplace(deadline, id);
  if (!t.running) {
    t.running = true;
    std::thread(timerThread).detach();
  }
  t.cv.notify_all();
  return id;
}

bool cancelTimer(std::uint64_t id) {
  auto& t = timers();
  std::lock_guard lock(t.mutex);
  if (!t.callbacks.erase(id)) return false;
  std::erase_if(t.due, [&](const auto& e) { return e.second == id; });
  t.cv.notify_all();
  return true;
}

}  // namespace kmdf

using namespace kmdf;

NTSTATUS WdfWorkItemCreate(PWDF_WORKITEM_CONFIG config, PWDF_OBJECT_ATTRIBUTES attributes, WDFWORKITEM* workItem) {
  if (!config || !config->EvtWorkItemFunc || !attributes || !attributes->ParentObject || !workItem)
    return STATUS_INVALID_PARAMETER;
  FxDevice* device = deviceOf(static_cast<FxObject*>(attributes->ParentObject));
  if (!device) return STATUS_INVALID_DEVICE_REQUEST;  // a work item belongs to a device's object
  auto* w = new FxWorkItem;
  w->config = *config;
  w->device = device;
  const NTSTATUS status = initObject(w, attributes, nullptr);
  if (!NT_SUCCESS(status)) {
    discard(w);
    return status;
  }
  *workItem = handleOf<WDFWORKITEM>(w);
  return STATUS_SUCCESS;
}

void WdfWorkItemEnqueue(WDFWORKITEM workItem) {
  auto* w = objectOf<FxWorkItem>(workItem, FxType::WorkItem);
  if (!w) return;
  {
    std::lock_guard lock(treeMutex());
    if (w->deleting) return;
  }
  {
    std::lock_guard lock(w->mutex);
    if (w->queued) return;  // one run pending is enough
    w->queued = true;
  }
  addRef(w);
  const bool posted = w->device->executor.post([w] {
    bool run;
    {
      std::lock_guard lock(w->mutex);
      run = w->queued;
      w->queued = false;
      w->running = run;
      w->runner = std::this_thread::get_id();
    }
    if (run) w->config.EvtWorkItemFunc(handleOf<WDFWORKITEM>(w));
    {
      std::lock_guard lock(w->mutex);
      w->running = false;
      w->runner = {};
      w->idle.notify_all();
    }
    release(w);
  });
  if (!posted) {  // the device is going
    {
      std::lock_guard lock(w->mutex);
      w->queued = false;
      w->idle.notify_all();
    }
    release(w);
  }
}

WDFOBJECT WdfWorkItemGetParentObject(WDFWORKITEM workItem) {
  auto* w = objectOf<FxWorkItem>(workItem, FxType::WorkItem);
  if (!w) return nullptr;
  std::lock_guard lock(treeMutex());
  return w->parent;
}

void WdfWorkItemFlush(WDFWORKITEM workItem) {
  auto* w = objectOf<FxWorkItem>(workItem, FxType::WorkItem);
  if (!w) return;
  std::unique_lock lock(w->mutex);
  if (w->runner == std::this_thread::get_id()) return;  // never wait for ourselves
  w->idle.wait(lock, [&] { return !w->queued && !w->running; });
}
