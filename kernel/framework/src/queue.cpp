// I/O queues and the requests that come through device handles.
#include <algorithm>
#include <cstring>

#include "fx.h"

namespace kmdf {

FxRequest::~FxRequest() = default;

namespace {

// Cancels the request in its queue if it still waits there; false when the
// driver holds it instead.
bool cancelIfQueued(FxRequest* request) {
  FxQueue* queue = nullptr;
  {
    std::lock_guard lock(request->mutex);
    if (request->completed) return false;  // its completion is on the way
    if (request->inQueue) queue = request->queue;
    if (queue) addRef(queue);
  }
  if (!queue) return false;
  const bool cancelled = queue->cancelQueued(request);
  release(queue);
  return cancelled;
}

// Tells the driver of the cancel of a request it holds marked cancelable.
void runDriverCancel(FxRequest* request) {
  PFN_WDF_REQUEST_CANCEL routine;
  {
    std::lock_guard lock(request->mutex);
    routine = request->completed ? nullptr : request->evtCancel;
    if (!routine) return;
    request->evtCancel = nullptr;
    request->cancelRunning = true;
  }
  routine(handleOf<WDFREQUEST>(request));
  {
    std::lock_guard lock(request->mutex);
    request->cancelRunning = false;
    request->cancelRan = true;
  }
  request->cancelDone.notify_all();
}

// The request's cancel routine: finds it while it lives, then lets its queue
// cancel it if it still waits there. A request the driver holds stays the
// driver's until it completes it (or puts it back in a queue, where the
// cancel then reaches it), so that nothing the driver completes it with is
// lost; a driver that marked it cancelable learns of the cancel.
std::function<bool()> cancelRoutine(FxRequest* request) {
  std::weak_ptr<FxRequest::Alive> weak = request->alive;
  return [weak] {
    auto alive = weak.lock();
    if (!alive) return false;
    FxRequest* r;
    {
      std::lock_guard lock(alive->mutex);
      r = alive->request;
      if (!r) return false;
      addRef(r);
    }
    const bool held = !cancelIfQueued(r);
    if (held) runDriverCancel(r);
    release(r);
    return held;
  };
}

void forget(FxRequest* request) {
  {
    std::lock_guard lock(request->alive->mutex);
    request->alive->request = nullptr;
  }
  release(request);  // the creation reference of a request from a handle
}

}  // namespace

void watchCancel(FxRequest* request) {
  // Cancelled before the routine was in place: cancel it now.
  if (request->io && !request->io->setHoldingCancelRoutine(cancelRoutine(request))) cancelIfQueued(request);
}

void completeRequest(FxRequest* request, NTSTATUS status, ULONG_PTR information) {
  FxQueue* queue;
  {
    std::lock_guard lock(request->mutex);
    if (request->completed) return;
    request->completed = true;
    request->status = status;
    request->information = information;
    queue = request->queue;
    request->queue = nullptr;
    request->inQueue = false;
  }
  if (request->requestType == WdfRequestTypeCreate) {
    if (request->onCreateDone) request->onCreateDone(status);
  } else if (request->io) {
    const std::size_t n = std::min<std::size_t>({information, request->outputLength, request->systemBuffer.size()});
    request->io->completeStatus(status, std::span<const std::uint8_t>(request->systemBuffer.data(), n));
  }
  if (queue) {
    queue->released(request);
    release(queue);
  }
  forget(request);
}

// ---- queues ---------------------------------------------------------------------

NTSTATUS FxQueue::enqueue(FxRequest* request, bool atHead) {
  FxRef keep(request);  // it may complete on another thread before we are done
  {
    std::lock_guard lock(mutex);
    if (!accepting) return STATUS_INVALID_DEVICE_STATE;
    addRef(this);  // for the request while this queue owns it
    {
      std::lock_guard r(request->mutex);
      request->queue = this;
      request->inQueue = true;
    }
    if (atHead) {
      pending.push_front(request);
    } else {
      pending.push_back(request);
    }
  }
  watchCancel(request);
  dispatch();
  return STATUS_SUCCESS;
}

void FxQueue::dispatch() {
  if (config.DispatchType == WdfIoQueueDispatchManual) return;
  const bool sequential = config.DispatchType == WdfIoQueueDispatchSequential;
  const unsigned limit = sequential ? 1
                         : config.Settings.Parallel.NumberOfPresentedRequests == 0xFFFFFFFFu ||
                                 config.Settings.Parallel.NumberOfPresentedRequests == 0
                             ? ~0u
                             : config.Settings.Parallel.NumberOfPresentedRequests;
  std::unique_lock lock(mutex);
  // One thread at a time presents a sequential queue's requests.
  if (sequential && dispatching) return;
  dispatching = true;
  while (accepting && !pending.empty() && presented < limit) {
    FxRequest* request = pending.front();
    pending.pop_front();
    ++presented;
    {
      std::lock_guard r(request->mutex);
      request->inQueue = false;
    }
    lock.unlock();
    present(request);
    lock.lock();
  }
  dispatching = false;
}

void FxQueue::present(FxRequest* request) {
  FxRef keep(this);
  const auto q = handleOf<WDFQUEUE>(this);
  const auto r = handleOf<WDFREQUEST>(request);
  switch (request->requestType) {
    case WdfRequestTypeDeviceControl:
      if (config.EvtIoDeviceControl) {
        config.EvtIoDeviceControl(q, r, request->outputLength, request->inputLength, request->ioControlCode);
        return;
      }
      break;
    case WdfRequestTypeRead:
      if (config.EvtIoRead) {
        config.EvtIoRead(q, r, request->outputLength);
        return;
      }
      break;
    case WdfRequestTypeWrite:
      if (config.EvtIoWrite) {
        config.EvtIoWrite(q, r, request->inputLength);
        return;
      }
      break;
    default:
      break;
  }
  if (config.EvtIoDefault) {
    config.EvtIoDefault(q, r);
    return;
  }
  completeRequest(request, STATUS_INVALID_DEVICE_REQUEST, 0);
}

void FxQueue::released(FxRequest*) {
  PFN_WDF_IO_QUEUE_STATE done = nullptr;
  WDFCONTEXT context = nullptr;
  {
    std::lock_guard lock(mutex);
    if (presented > 0) --presented;
    if (!accepting && presented == 0 && pending.empty() && purgeDone) {
      done = purgeDone;
      context = purgeContext;
      purgeDone = nullptr;
    }
    idle.notify_all();
  }
  if (done) done(handleOf<WDFQUEUE>(this), context);
  dispatch();
}

bool FxQueue::cancelQueued(FxRequest* request) {
  {
    std::lock_guard lock(mutex);
    auto it = std::find(pending.begin(), pending.end(), request);
    if (it == pending.end()) return false;  // presented meanwhile: the driver owns it
    pending.erase(it);
    ++presented;
    std::lock_guard r(request->mutex);
    request->inQueue = false;
  }
  if (config.EvtIoCanceledOnQueue) {
    FxRef keep(this);
    config.EvtIoCanceledOnQueue(handleOf<WDFQUEUE>(this), handleOf<WDFREQUEST>(request));
  } else {
    completeRequest(request, STATUS_CANCELLED, 0);
  }
  return true;
}

NTSTATUS FxQueue::retrieveNext(FxRequest** request) {
  std::lock_guard lock(mutex);
  if (pending.empty()) return STATUS_NO_MORE_ENTRIES;
  FxRequest* r = pending.front();
  pending.pop_front();
  ++presented;
  std::lock_guard l(r->mutex);
  r->inQueue = false;
  *request = r;
  return STATUS_SUCCESS;
}

void FxQueue::purge(PFN_WDF_IO_QUEUE_STATE done, WDFCONTEXT context, bool wait) {
  std::deque<FxRequest*> cancelled;
  bool finished;
  {
    std::lock_guard lock(mutex);
    accepting = false;
    for (FxRequest* r : pending) addRef(r);
    cancelled = pending;
    purgeDone = done;
    purgeContext = context;
  }
  for (FxRequest* r : cancelled) {
    cancelQueued(r);
    release(r);
  }
  {
    std::unique_lock lock(mutex);
    if (wait) idle.wait(lock, [&] { return presented == 0 && pending.empty(); });
    finished = presented == 0 && pending.empty() && purgeDone;
    if (finished) purgeDone = nullptr;
  }
  if (finished && done) done(handleOf<WDFQUEUE>(this), context);
}

void FxQueue::afterChildrenDeleted() {
  purge(nullptr, nullptr, false);
  if (device) {
    FxQueue* self = this;
    device->defaultQueue.compare_exchange_strong(self, nullptr);
  }
}

}  // namespace kmdf

using namespace kmdf;

NTSTATUS WdfIoQueueCreate(WDFDEVICE device, PWDF_IO_QUEUE_CONFIG config, PWDF_OBJECT_ATTRIBUTES attributes,
                          WDFQUEUE* queue) {
  auto* d = objectOf<FxDevice>(device, FxType::Device);
  if (!d || !config || config->DispatchType == WdfIoQueueDispatchInvalid) return STATUS_INVALID_PARAMETER;
  if (config->DefaultQueue && d->defaultQueue.load()) return STATUS_INVALID_DEVICE_STATE;
  auto* q = new FxQueue;
  q->device = d;
  q->config = *config;
  const NTSTATUS status = initObject(q, attributes, d);
  if (!NT_SUCCESS(status)) {
    discard(q);
    return status;
  }
  if (config->DefaultQueue) d->defaultQueue = q;
  if (queue) *queue = handleOf<WDFQUEUE>(q);
  return STATUS_SUCCESS;
}

WDFDEVICE WdfIoQueueGetDevice(WDFQUEUE queue) {
  auto* q = objectOf<FxQueue>(queue, FxType::Queue);
  return q ? handleOf<WDFDEVICE>(q->device) : nullptr;
}

void WdfIoQueuePurge(WDFQUEUE queue, PFN_WDF_IO_QUEUE_STATE purgeComplete, WDFCONTEXT context) {
  if (auto* q = objectOf<FxQueue>(queue, FxType::Queue)) q->purge(purgeComplete, context, false);
}

void WdfIoQueuePurgeSynchronously(WDFQUEUE queue) {
  if (auto* q = objectOf<FxQueue>(queue, FxType::Queue)) q->purge(nullptr, nullptr, true);
}

void WdfIoQueueStart(WDFQUEUE queue) {
  auto* q = objectOf<FxQueue>(queue, FxType::Queue);
  if (!q) return;
  {
    std::lock_guard lock(q->mutex);
    q->accepting = true;
  }
  q->dispatch();
}

NTSTATUS WdfIoQueueRetrieveNextRequest(WDFQUEUE queue, WDFREQUEST* request) {
  auto* q = objectOf<FxQueue>(queue, FxType::Queue);
  if (!q || !request) return STATUS_INVALID_PARAMETER;
  FxRequest* r = nullptr;
  const NTSTATUS status = q->retrieveNext(&r);
  *request = NT_SUCCESS(status) ? handleOf<WDFREQUEST>(r) : nullptr;
  return status;
}

void WdfRequestGetParameters(WDFREQUEST request, PWDF_REQUEST_PARAMETERS parameters) {
  auto* r = objectOf<FxRequest>(request, FxType::Request);
  if (!r || !parameters) return;
  WDF_REQUEST_PARAMETERS_INIT(parameters);
  parameters->Type = r->requestType;
  switch (r->requestType) {
    case WdfRequestTypeCreate:
      parameters->Parameters.Create.SecurityContext = &r->security;
      parameters->Parameters.Create.ShareAccess = r->shareAccess;
      break;
    case WdfRequestTypeDeviceControl:
      parameters->Parameters.DeviceIoControl.OutputBufferLength = r->outputLength;
      parameters->Parameters.DeviceIoControl.InputBufferLength = r->inputLength;
      parameters->Parameters.DeviceIoControl.IoControlCode = r->ioControlCode;
      break;
    case WdfRequestTypeRead:
      parameters->Parameters.Read.Length = r->outputLength;
      break;
    case WdfRequestTypeWrite:
      parameters->Parameters.Write.Length = r->inputLength;
      break;
    default:
      break;
  }
}

namespace {

NTSTATUS retrieve(WDFREQUEST request, bool input, std::size_t minimum, PVOID* buffer, std::size_t* length) {
  auto* r = objectOf<FxRequest>(request, FxType::Request);
  if (!r || !buffer) return STATUS_INVALID_PARAMETER;
  *buffer = nullptr;
  if (length) *length = 0;
  std::size_t n;
  if (r->requestType == WdfRequestTypeDeviceControl) {
    n = input ? r->inputLength : r->outputLength;
  } else if (r->requestType == (input ? WdfRequestTypeWrite : WdfRequestTypeRead)) {
    n = input ? r->inputLength : r->outputLength;
  } else {
    return STATUS_INVALID_DEVICE_REQUEST;
  }
  if (n == 0 || n < minimum) return STATUS_BUFFER_TOO_SMALL;
  *buffer = r->systemBuffer.data();
  if (length) *length = n;
  return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS WdfRequestRetrieveInputBuffer(WDFREQUEST request, std::size_t minimumRequiredSize, PVOID* buffer,
                                       std::size_t* length) {
  return retrieve(request, true, minimumRequiredSize, buffer, length);
}

NTSTATUS WdfRequestRetrieveOutputBuffer(WDFREQUEST request, std::size_t minimumRequiredSize, PVOID* buffer,
                                        std::size_t* length) {
  return retrieve(request, false, minimumRequiredSize, buffer, length);
}

void WdfRequestComplete(WDFREQUEST request, NTSTATUS status) {
  auto* r = objectOf<FxRequest>(request, FxType::Request);
  if (!r) return;
  ULONG_PTR information;
  {
    std::lock_guard lock(r->mutex);
    information = r->information;
  }
  completeRequest(r, status, information);
}

void WdfRequestCompleteWithInformation(WDFREQUEST request, NTSTATUS status, ULONG_PTR information) {
  if (auto* r = objectOf<FxRequest>(request, FxType::Request)) completeRequest(r, status, information);
}

void WdfRequestSetInformation(WDFREQUEST request, ULONG_PTR information) {
  auto* r = objectOf<FxRequest>(request, FxType::Request);
  if (!r) return;
  std::lock_guard lock(r->mutex);
  r->information = information;
}

WDFFILEOBJECT WdfRequestGetFileObject(WDFREQUEST request) {
  auto* r = objectOf<FxRequest>(request, FxType::Request);
  return r ? handleOf<WDFFILEOBJECT>(r->file) : nullptr;
}

NTSTATUS WdfRequestMarkCancelableEx(WDFREQUEST request, PFN_WDF_REQUEST_CANCEL cancel) {
  auto* r = objectOf<FxRequest>(request, FxType::Request);
  if (!r || !r->io || !cancel) return STATUS_INVALID_PARAMETER;
  std::lock_guard lock(r->mutex);
  // Set before the check: a cancel that comes after it finds the routine.
  r->evtCancel = cancel;
  if (!r->io->cancelRequested()) return STATUS_SUCCESS;
  r->evtCancel = nullptr;
  return STATUS_CANCELLED;
}

NTSTATUS WdfRequestUnmarkCancelable(WDFREQUEST request) {
  auto* r = objectOf<FxRequest>(request, FxType::Request);
  if (!r) return STATUS_INVALID_PARAMETER;
  std::unique_lock lock(r->mutex);
  r->cancelDone.wait(lock, [r] { return !r->cancelRunning; });
  r->evtCancel = nullptr;
  return r->cancelRan ? STATUS_CANCELLED : STATUS_SUCCESS;
}

WDFQUEUE WdfRequestGetIoQueue(WDFREQUEST request) {
  auto* r = objectOf<FxRequest>(request, FxType::Request);
  if (!r) return nullptr;
  std::lock_guard lock(r->mutex);
  return handleOf<WDFQUEUE>(r->queue);
}

NTSTATUS WdfRequestForwardToIoQueue(WDFREQUEST request, WDFQUEUE destination) {
  auto* r = objectOf<FxRequest>(request, FxType::Request);
  auto* to = objectOf<FxQueue>(destination, FxType::Queue);
  if (!r || !to || !r->io) return STATUS_INVALID_PARAMETER;
  FxQueue* from;
  {
    std::lock_guard lock(r->mutex);
    from = r->queue;
    if (r->completed || r->inQueue || from == to) return STATUS_INVALID_DEVICE_REQUEST;
  }
  {
    std::lock_guard lock(to->mutex);
    if (!to->accepting) return STATUS_INVALID_DEVICE_STATE;
  }
  NTSTATUS status = to->enqueue(r);
  if (!NT_SUCCESS(status)) return status;  // still the driver's to complete
  if (from) {
    from->released(r);
    release(from);
  }
  return STATUS_SUCCESS;
}

NTSTATUS WdfRequestRequeue(WDFREQUEST request) {
  auto* r = objectOf<FxRequest>(request, FxType::Request);
  if (!r) return STATUS_INVALID_PARAMETER;
  FxQueue* queue;
  {
    std::lock_guard lock(r->mutex);
    queue = r->queue;
    if (!queue || r->completed || r->inQueue) return STATUS_INVALID_DEVICE_REQUEST;
  }
  if (queue->config.DispatchType != WdfIoQueueDispatchManual) return STATUS_INVALID_DEVICE_REQUEST;
  {
    std::lock_guard lock(queue->mutex);
    if (queue->presented > 0) --queue->presented;
    queue->pending.push_front(r);
    std::lock_guard l(r->mutex);
    r->inQueue = true;
  }
  watchCancel(r);
  return STATUS_SUCCESS;
}
