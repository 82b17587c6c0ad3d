// Event queues and the event channel.
#include "events.h"

#include <cstddef>

#include "bootstrap.h"
#include "bytes.h"
#include "device.h"

namespace u3v {
namespace {

inline constexpr std::uint32_t kTagEvent = kernel::tag("U3ev");
constexpr NTSTATUS STATUS_NOT_IMPLEMENTED_ = static_cast<NTSTATUS>(0xC0000002u);
constexpr std::uint32_t kEventControlCode = 0x222030, kEventInfoCode = 0x222034, kWaitEventCode = 0x222038;

struct QueuedEvent {
  std::uint8_t* data;
  std::uint32_t size;
  EventConsumed consumed;
  EventRelease release;
  void* context1;
  void* context2;
  kernel::ListEntry link;
};

struct WAIT_QUEUE_CONTEXT {
  EventQueueSet* set;
  std::uint32_t index;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(WAIT_QUEUE_CONTEXT, WaitQueueContext)

QueuedEvent* eventOf(kernel::ListEntry* e) {
  return reinterpret_cast<QueuedEvent*>(reinterpret_cast<std::uint8_t*>(e) - offsetof(QueuedEvent, link));
}

std::uint32_t waitIndex(std::uint32_t type) { return type == kEventNewBuffer ? 0 : 1; }

NTSTATUS checkType(const EventQueueSet* set, std::uint32_t type) {
  if (type != kEventNewBuffer && type != kEventRemoteDevice) return STATUS_NOT_IMPLEMENTED_;
  if (type == kEventRemoteDevice && !set->device->eventAvailable) return STATUS_NOT_SUPPORTED;
  return STATUS_SUCCESS;
}

}  // namespace

void EvtQ_SetLimits(EventQueueSet* set) {
  set->minimumSize[kEventNewBuffer] = set->maximumSize[kEventNewBuffer] = 16;
  set->minimumSize[kEventRemoteDevice] = 24;
  set->maximumSize[kEventRemoteDevice] = getLe<std::uint32_t>(set->device->bootstrap.eirm + 4);
}

namespace {

// The size rule of push and pop: data within the limits, none outside them.
bool fits(const EventQueueSet* set, std::uint32_t type, bool hasData, std::uint32_t size) {
  const bool inRange = size != 0 && size >= set->minimumSize[type] && size <= set->maximumSize[type];
  return inRange == hasData;
}

void freeEvent(QueuedEvent* e) {
  if (e->release) e->release(e->context1, e->context2);
  kernel::poolFree(e->data);
  kernel::poolFree(e);
}

bool hasEvents(EventSlot& slot) {
  kernel::spinLockAcquire(slot.lock);
  const bool any = slot.count != 0;
  kernel::spinLockRelease(slot.lock);
  return any;
}

QueuedEvent* takeOldest(EventSlot& slot) {
  kernel::spinLockAcquire(slot.lock);
  kernel::ListEntry* first = kernel::listIsNotEmpty(&slot.events) ? kernel::listRemoveHead(&slot.events) : nullptr;
  if (first) --slot.count;
  kernel::spinLockRelease(slot.lock);
  return first ? eventOf(first) : nullptr;
}

NTSTATUS pop(EventQueueSet* set, std::uint32_t type, std::uint8_t* destination, std::uint32_t size) {
  if (!set->initialised) return STATUS_ACCESS_DENIED;
  EventSlot& slot = set->slots[type];
  if (!hasEvents(slot)) return STATUS_INSUFFICIENT_RESOURCES;
  if (!fits(set, type, destination != nullptr, size)) return STATUS_INVALID_PARAMETER;
  QueuedEvent* e = takeOldest(slot);
  if (!e) return STATUS_INSUFFICIENT_RESOURCES;
  kernel::copy(destination, e->data, e->size < size ? e->size : size);
  if (e->consumed) e->consumed(e->data, e->size, e->context1, e->context2);
  freeEvent(e);
  return STATUS_SUCCESS;
}

// After a push, under the queues lock: the oldest parked wait of the type gets the event.
void completeParked(EventQueueSet* set, std::uint32_t type) {
  const std::uint32_t w = waitIndex(type);
  WDFREQUEST request = nullptr;
  if (!set->waits[w] || !NT_SUCCESS(WdfIoQueueRetrieveNextRequest(set->waits[w], &request))) return;
  --set->parked[w];
  void* buffer = nullptr;
  std::size_t length = 0;
  NTSTATUS status = WdfRequestRetrieveInputBuffer(request, 0, &buffer, &length);
  if (NT_SUCCESS(status) && length >= 20) {
    auto* record = static_cast<std::uint8_t*>(buffer);
    status = pop(set, type, record + 20, getLe<std::uint32_t>(record + 16));
  } else if (NT_SUCCESS(status)) {
    status = STATUS_INVALID_PARAMETER;
  }
  if (NT_SUCCESS(status)) {
    WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, length);
    return;
  }
  ++set->parked[w];
  if (!NT_SUCCESS(WdfRequestRequeue(request))) {
    --set->parked[w];
    WdfRequestCompleteWithInformation(request, status, 0);
  }
}

void onWaitCancelled(WDFQUEUE queue, WDFREQUEST request) {
  // A cancel may come from inside a requeue made under the queues lock: it
  // takes no lock of ours.
  if (WAIT_QUEUE_CONTEXT* c = WaitQueueContext(queue)) --c->set->parked[c->index];
  WdfRequestCompleteWithInformation(request, STATUS_CANCELLED, 0);
}

NTSTATUS flushLocked(EventQueueSet* set, std::uint32_t type) {
  EventSlot& slot = set->slots[type];
  kernel::spinLockAcquire(slot.lock);
  while (kernel::listIsNotEmpty(&slot.events)) {
    QueuedEvent* e = eventOf(kernel::listRemoveHead(&slot.events));
    --slot.count;
    ++set->counter[type];
    if (e->consumed) e->consumed(e->data, e->size, e->context1, e->context2);
    freeEvent(e);
  }
  kernel::spinLockRelease(slot.lock);
  return STATUS_SUCCESS;
}

NTSTATUS waitForEvent(EventQueueSet* set, std::uint8_t* record, std::uint32_t length, WDFREQUEST request) {
  const std::uint32_t type = getLe<std::uint32_t>(record + 4);
  const std::uint32_t n = getLe<std::uint32_t>(record + 16);
  NTSTATUS status = checkType(set, type);
  if (!NT_SUCCESS(status)) return status;
  EvtQ_SetLimits(set);
  if (length != 20 + std::uint64_t{n} || n != set->maximumSize[type]) return STATUS_INVALID_PARAMETER;
  kernel::spinLockAcquire(set->queuesLock);
  status = pop(set, type, record + 20, n);
  kernel::spinLockRelease(set->queuesLock);
  if (status != STATUS_INSUFFICIENT_RESOURCES) return status;
  // Parked outside the queues lock: the forward may run the next queued request
  // on this thread, and a buffer command takes its queue's lock before ours.
  // Written before the request can be completed or cancelled on another thread.
  putLe<std::uint32_t>(record, static_cast<std::uint32_t>(STATUS_PENDING));
  const std::uint32_t w = waitIndex(type);
  ++set->parked[w];
  status = request && set->waits[w] ? WdfRequestForwardToIoQueue(request, set->waits[w]) : STATUS_INVALID_DEVICE_STATE;
  if (!NT_SUCCESS(status)) {
    --set->parked[w];
    return status;
  }
  // An event pushed between the pop and the forward found no parked wait.
  kernel::spinLockAcquire(set->queuesLock);
  if (hasEvents(set->slots[type])) completeParked(set, type);
  kernel::spinLockRelease(set->queuesLock);
  return STATUS_PENDING;
}

NTSTATUS eventControl(EventQueueSet* set, const std::uint8_t* record) {
  const std::uint32_t type = getLe<std::uint32_t>(record + 4);
  NTSTATUS status = checkType(set, type);
  if (!NT_SUCCESS(status)) return status;
  switch (getLe<std::uint32_t>(record + 8)) {
    case 1:
      if (set->enabled[type]) return STATUS_ACCESS_DENIED;
      kernel::spinLockAcquire(set->slots[type].lock);
      set->counter[type] = 0;
      kernel::spinLockRelease(set->slots[type].lock);
      set->enabled[type] = 1;
      return STATUS_SUCCESS;
    case 2:
      if (!set->enabled[type]) return STATUS_ACCESS_DENIED;
      EvtQ_Flush(set, type);
      set->enabled[type] = 0;
      return STATUS_SUCCESS;
    case 3: return EvtQ_Flush(set, type);
    default: return STATUS_INVALID_PARAMETER;
  }
}

NTSTATUS eventInfo(EventQueueSet* set, std::uint8_t* record) {
  const std::uint32_t type = getLe<std::uint32_t>(record + 4);
  const NTSTATUS status = checkType(set, type);
  if (!NT_SUCCESS(status)) return status;
  EvtQ_SetLimits(set);
  EventSlot& slot = set->slots[type];
  kernel::spinLockAcquire(slot.lock);
  putLe<std::uint32_t>(record + 8, slot.count);
  putLe<std::uint64_t>(record + 16, set->counter[type]);
  putLe<std::uint32_t>(record + 24, set->maximumSize[type]);
  kernel::spinLockRelease(slot.lock);
  return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS EvtQ_Init(EventQueueSet* set, U3vDevice* device) {
  if (!set || !device) return STATUS_INVALID_PARAMETER;
  if (set->initialised) return STATUS_ACCESS_DENIED;
  set->device = device;
  for (std::uint32_t w = 0; w < 2; ++w) {
    WDF_IO_QUEUE_CONFIG config;
    WDF_IO_QUEUE_CONFIG_INIT(&config, WdfIoQueueDispatchManual);
    config.EvtIoCanceledOnQueue = onWaitCancelled;
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, WAIT_QUEUE_CONTEXT);
    const NTSTATUS status = WdfIoQueueCreate(device->device, &config, &attributes, &set->waits[w]);
    if (!NT_SUCCESS(status)) {
      EvtQ_Free(set);
      return status;
    }
    *WaitQueueContext(set->waits[w]) = WAIT_QUEUE_CONTEXT{set, w};
  }
  set->queuesLock = kernel::spinLockCreate();
  bool locks = set->queuesLock && NT_SUCCESS(kernel::spinLockInitialize(set->queuesLock));
  for (EventSlot& slot : set->slots) {
    kernel::listInitialize(&slot.events);
    slot.lock = kernel::spinLockCreate();
    locks = locks && slot.lock && NT_SUCCESS(kernel::spinLockInitialize(slot.lock));
  }
  if (!locks) {
    EvtQ_Free(set);
    return STATUS_NO_MEMORY;
  }
  EvtQ_SetLimits(set);
  set->initialised = 1;
  return STATUS_SUCCESS;
}

void EvtQ_Free(EventQueueSet* set) {
  if (!set) return;
  if (set->initialised) {
    for (std::uint32_t type : {kEventNewBuffer, kEventRemoteDevice}) {
      kernel::spinLockAcquire(set->queuesLock);
      flushLocked(set, type);
      kernel::spinLockRelease(set->queuesLock);
    }
  }
  set->initialised = 0;
  // Parked waits end as cancelled, then the queues go.
  for (WDFQUEUE& queue : set->waits) {
    if (!queue) continue;
    WdfIoQueuePurgeSynchronously(queue);
    WdfObjectDelete(queue);
    queue = nullptr;
  }
  for (EventSlot& slot : set->slots) {
    kernel::spinLockFree(slot.lock);
    slot.lock = nullptr;
  }
  kernel::spinLockFree(set->queuesLock);
  set->queuesLock = nullptr;
}

namespace {

NTSTATUS push(EventQueueSet* set, std::uint32_t type, const void* data, std::uint32_t size, EventConsumed consumed,
              EventRelease release, void* context1, void* context2, bool held) {
  if (!set || !set->initialised) return STATUS_ACCESS_DENIED;
  if (type >= kEventTypes || !set->enabled[type]) return STATUS_INSUFFICIENT_RESOURCES;
  if (!fits(set, type, data != nullptr, size)) return STATUS_INVALID_PARAMETER;
  const NTSTATUS status = checkType(set, type);
  if (!NT_SUCCESS(status)) return status;
  auto* e = static_cast<QueuedEvent*>(kernel::poolAllocate(sizeof(QueuedEvent), kTagEvent));
  std::uint8_t* copy = size ? static_cast<std::uint8_t*>(kernel::poolAllocate(size, kTagEvent)) : nullptr;
  if (!e || (size && !copy)) {
    kernel::poolFree(e);
    kernel::poolFree(copy);
    return STATUS_NO_MEMORY;
  }
  kernel::copy(copy, data, size);
  *e = QueuedEvent{copy, size, consumed, release, context1, context2, {}};
  if (!held) kernel::spinLockAcquire(set->queuesLock);
  EventSlot& slot = set->slots[type];
  kernel::spinLockAcquire(slot.lock);
  ++set->counter[type];
  kernel::listInsertTail(&slot.events, &e->link);
  ++slot.count;
  kernel::spinLockRelease(slot.lock);
  completeParked(set, type);
  if (!held) kernel::spinLockRelease(set->queuesLock);
  return STATUS_SUCCESS;
}

// Drops the queued events of a type that `drop` picks, without their consumed
// callbacks; the caller holds the queues lock.
template <class Drop>
void removeEvents(EventQueueSet* set, std::uint32_t type, Drop drop) {
  if (!set || !set->initialised) return;
  EventSlot& slot = set->slots[type];
  kernel::spinLockAcquire(slot.lock);
  for (kernel::ListEntry* at = slot.events.flink; at != &slot.events;) {
    QueuedEvent* e = eventOf(at);
    at = at->flink;
    if (drop(*e)) {
      kernel::listRemoveEntry(&slot.events, &e->link);
      --slot.count;
      freeEvent(e);
    }
  }
  kernel::spinLockRelease(slot.lock);
}

}  // namespace

NTSTATUS EvtQ_Push(EventQueueSet* set, std::uint32_t type, const void* data, std::uint32_t size,
                   EventConsumed consumed, EventRelease release, void* context1, void* context2) {
  return push(set, type, data, size, consumed, release, context1, context2, false);
}

NTSTATUS EvtQ_PushHeld(EventQueueSet* set, std::uint32_t type, const void* data, std::uint32_t size,
                       EventConsumed consumed, EventRelease release, void* context1, void* context2) {
  return push(set, type, data, size, consumed, release, context1, context2, true);
}

NTSTATUS EvtQ_Pop(EventQueueSet* set, std::uint32_t type, std::uint8_t* destination, std::uint32_t size) {
  if (!set || type >= kEventTypes) return STATUS_INVALID_PARAMETER;
  return pop(set, type, destination, size);
}

NTSTATUS EvtQ_Flush(EventQueueSet* set, std::uint32_t type) {
  if (!set || !set->initialised) return STATUS_ACCESS_DENIED;
  NTSTATUS status = checkType(set, type);
  if (!NT_SUCCESS(status)) return status;
  if (!set->enabled[type]) return STATUS_ACCESS_DENIED;
  kernel::spinLockAcquire(set->queuesLock);
  status = flushLocked(set, type);
  kernel::spinLockRelease(set->queuesLock);
  return status;
}

void EvtQ_FlushAll(EventQueueSet* set, bool disable) {
  if (!set || !set->initialised) return;
  for (std::uint32_t type = 0; type < kEventTypes; ++type) {
    EvtQ_Flush(set, type);
    if (disable) set->enabled[type] = 0;
  }
}

bool EvtQ_IsEnabled(EventQueueSet* set, std::uint32_t type) {
  return set && set->initialised && type < kEventTypes && set->enabled[type] != 0;
}

void EvtQ_RemoveBufferEvents(EventQueueSet* set, std::uint64_t bufferId) {
  removeEvents(set, kEventNewBuffer,
               [bufferId](const QueuedEvent& e) { return e.size >= 8 && getLe<std::uint64_t>(e.data) == bufferId; });
}

void EvtQ_RemoveBufferEvents(EventQueueSet* set, bool (*gone)(void* context1, void* context2)) {
  removeEvents(set, kEventNewBuffer, [gone](const QueuedEvent& e) { return gone(e.context1, e.context2); });
}

NTSTATUS EventIoctl(EventQueueSet* set, std::uint32_t code, std::uint8_t* record, std::uint32_t length,
                    WDFREQUEST request) {
  if (!set || !set->initialised) return STATUS_ACCESS_DENIED;
  NTSTATUS status = STATUS_NOT_SUPPORTED;
  switch (code) {
    case kEventControlCode:
      status = length == 12 ? eventControl(set, record) : STATUS_INVALID_PARAMETER;
      break;
    case kEventInfoCode:
      status = length == 28 ? eventInfo(set, record) : STATUS_INVALID_PARAMETER;
      break;
    case kWaitEventCode:
      status = length >= 20 ? waitForEvent(set, record, length, request) : STATUS_INVALID_PARAMETER;
      if (status == STATUS_PENDING) return status;  // the status word says so already
      break;
    default: return status;
  }
  putLe<std::uint32_t>(record, static_cast<std::uint32_t>(status));
  return status;
}

// ---- the event channel ---------------------------------------------------------------

bool ParseEventPacket(const std::uint8_t* p, std::uint32_t n) {
  if (!p || n < 24 || getLe<std::uint32_t>(p) != kEventPrefix || getLe<std::uint16_t>(p + 6) != kEventCommand)
    return false;
  if (n != std::uint32_t{getLe<std::uint16_t>(p + 8)} + 12) return false;
  return n == 24 || getLe<std::uint16_t>(p + 14) != 0x4FFF;  // test events carry no data
}

namespace {

void onEventPacket(std::uint8_t* buffer, std::uint32_t bytes, void* context, void*, bool*, bool*) {
  auto* ch = static_cast<EventChannel*>(context);
  if (!ch->initialised || !ch->started || !ParseEventPacket(buffer, bytes)) return;
  EvtQ_Push(ch->device->channels.eventQueues, kEventRemoteDevice, buffer, bytes, nullptr, nullptr, nullptr, nullptr);
}

void onEventRelease(NTSTATUS, void*, void*) {}
void onEventError(std::uint32_t, void*) {}

// After the reader's own recovery the camera is told to send events again:
// work of the driver's own, which a stop of the channel ends (it does not
// wait for the camera behind it).
void onEventReaderRestarted(void* context) {
  auto* ch = static_cast<EventChannel*>(context);
  OwnWork own(&ch->device->control, ch);
  if (ch->started) WriteEiControl(ch->device, getLe<std::uint32_t>(ch->eirm) | 1);
}

}  // namespace

NTSTATUS EvtCh_Init(EventChannel* ch, U3vDevice* device) {
  if (!ch || !device) return STATUS_INVALID_PARAMETER;
  if (ch->initialised) return STATUS_ACCESS_DENIED;
  if (!device->interfaces[kEventInterface] || !device->pipes[kEventIn]) return STATUS_INSUFFICIENT_RESOURCES;
  ch->device = device;
  const NTSTATUS status = PipeReader_Init(&ch->reader, device, kEventIn);
  if (NT_SUCCESS(status)) ch->initialised = 1;
  return status;
}

NTSTATUS EvtCh_Start(EventChannel* ch, const std::uint8_t* eirm) {
  if (!ch || !ch->initialised || ch->started) return STATUS_ACCESS_DENIED;
  const std::uint32_t maxTransfer = getLe<std::uint32_t>(eirm + 4);
  if (maxTransfer > kMaxEventTransfer) return STATUS_INVALID_PARAMETER;
  kernel::copy(ch->eirm, eirm, sizeof ch->eirm);
  // Camera events are taken up to the length the camera just reported, asked or not.
  if (EventQueueSet* set = ch->device->channels.eventQueues) EvtQ_SetLimits(set);
  NTSTATUS status = PipeReader_ConfigureOwnBuffers(&ch->reader, maxTransfer, 2, onEventPacket, onEventRelease,
                                                   onEventError, onEventReaderRestarted, ch);
  if (NT_SUCCESS(status)) status = PipeReader_Start(&ch->reader);
  if (NT_SUCCESS(status)) {
    ch->started = 1;
    status = WriteEiControl(ch->device, getLe<std::uint32_t>(eirm) | 1);
  }
  if (!NT_SUCCESS(status)) EvtCh_Stop(ch);
  return status;
}

void EvtCh_SwitchOff(EventChannel* ch) {
  if (!ch || !ch->initialised || !ch->started.exchange(0)) return;
  CtrlCh_CancelCaller(&ch->device->control, ch, STATUS_CANCELLED);  // a restart's write, now unwanted
  WriteEiControl(ch->device, getLe<std::uint32_t>(ch->eirm) & ~1u);
}

NTSTATUS EvtCh_Stop(EventChannel* ch) {
  if (!ch || !ch->initialised) return STATUS_SUCCESS;
  EvtCh_SwitchOff(ch);
  PipeReader_Stop(&ch->reader);
  PipeReader_Unconfigure(&ch->reader);
  kernel::zero(ch->eirm, sizeof ch->eirm);
  return STATUS_SUCCESS;
}

void EvtCh_Free(EventChannel* ch) {
  if (!ch || !ch->initialised) return;
  EvtCh_Stop(ch);
  PipeReader_Free(&ch->reader);
  ch->initialised = 0;
}

}  // namespace u3v
