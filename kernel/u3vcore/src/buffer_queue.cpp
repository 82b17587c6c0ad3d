// The buffer queue: announce, revoke, queue, query and flush; the stream takes
// the head of the input list and returns each buffer when its block ends.
#include "buffer_queue.h"

#include <cstddef>
#include <new>

#include "bytes.h"
#include "device.h"
#include "events.h"

namespace u3v {
namespace {

inline constexpr std::uint32_t kTagBuffer = kernel::tag("U3bf");

template <kernel::ListEntry StreamBuffer::*Link>
StreamBuffer* bufferOf(kernel::ListEntry* e) {
  const auto offset = reinterpret_cast<std::size_t>(&(static_cast<StreamBuffer*>(nullptr)->*Link));
  return reinterpret_cast<StreamBuffer*>(reinterpret_cast<std::uint8_t*>(e) - offset);
}

bool linked(const kernel::ListEntry& e) { return e.flink != nullptr; }

void append(BufferList& list, kernel::ListEntry& entry) {
  kernel::listInsertTail(&list.head, &entry);
  ++list.count;
}
void unlink(BufferList& list, kernel::ListEntry& entry) {
  if (!linked(entry)) return;
  kernel::listRemoveEntry(&list.head, &entry);
  entry = {};
  --list.count;
}

void lock(BufferList& l) { kernel::spinLockAcquire(l.lock); }
void unlock(BufferList& l) { kernel::spinLockRelease(l.lock); }

// Both with the output lock held.
void setState(StreamBuffer* b, std::uint32_t state) { SetBufferWord(b, kBufState, state); }
std::uint32_t state(const StreamBuffer* b) { return BufferWord(b, kBufState); }

// A buffer leaves the input list unfilled: its record's per-fill fields and
// its leader and trailer areas no longer describe the block it held before.
// With the output lock held.
void forgetFill(StreamBuffer* b) {
  kernel::zero(b->record + kBufDataReceived, kBufHandle - kBufDataReceived);
  if (b->leaderArea) kernel::zero(b->leaderArea, b->leaderRoom);
  if (b->trailerArea) kernel::zero(b->trailerArea, b->trailerRoom);
}

// The record as it stands, copied under the output lock.
void snapshot(BufferQueue* q, const StreamBuffer* b, std::uint8_t* to) {
  lock(q->output);
  kernel::copy(to, b->record, kBufferRecordSize);
  unlock(q->output);
}

// Visits every announced buffer; the announced lock is held.
template <class Visit>
void forEachAnnounced(BufferQueue* q, Visit&& visit) {
  for (kernel::ListEntry* e = q->announced.head.flink; e != &q->announced.head;) {
    StreamBuffer* b = bufferOf<&StreamBuffer::announced>(e);
    e = e->flink;
    visit(b);
  }
}

// The buffer a caller's handle names, when it is announced here.
StreamBuffer* find(BufferQueue* q, const std::uint8_t* record) {
  const std::uint64_t handle = getLe<std::uint64_t>(record + kBufHandle);
  StreamBuffer* found = nullptr;
  lock(q->announced);
  forEachAnnounced(q, [&](StreamBuffer* b) {
    if (reinterpret_cast<std::uint64_t>(b) == handle) found = b;
  });
  unlock(q->announced);
  return found;
}

void unlockAreas(StreamBuffer* b) {
  for (kernel::Mdl** mdl : {&b->payloadMdl, &b->infoMdl}) {
    if (!*mdl) continue;
    kernel::mdlUnlock(*mdl);
    kernel::mdlRelease(*mdl);
    *mdl = nullptr;
  }
}

NTSTATUS lockArea(void* address, std::uint32_t size, kernel::Mdl** mdl, std::uint8_t** base) {
  *mdl = kernel::mdlDescribe(address, size);
  if (!*mdl) return STATUS_NO_MEMORY;
  if (!NT_SUCCESS(kernel::mdlProbeAndLock(*mdl))) {
    kernel::mdlRelease(*mdl);
    *mdl = nullptr;
    return STATUS_NO_MEMORY;
  }
  *base = static_cast<std::uint8_t*>(kernel::mdlMap(*mdl));
  return *base ? STATUS_SUCCESS : STATUS_NO_MEMORY;
}

void freeBuffer(StreamBuffer* b) {
  unlockAreas(b);
  b->~StreamBuffer();
  kernel::poolFree(b);
}

// Consumption of a new-buffer event: the buffer leaves the output list, delivered.
void onBufferEventConsumed(const std::uint8_t*, std::uint32_t, void* context1, void* context2) {
  auto* b = static_cast<StreamBuffer*>(context1);
  auto* q = static_cast<BufferQueue*>(context2);
  lock(q->output);
  if (linked(b->output)) {
    unlink(q->output, b->output);
    setState(b, kBufferDelivered);
  }
  unlock(q->output);
}

EventQueueSet* eventsOf(BufferQueue* q) { return q->device ? q->device->channels.eventQueues : nullptr; }

// The event queues' lock, taken before any list lock: a buffer joins or leaves
// the output list and gets or loses its new-buffer event as one step for
// whoever takes events, so no event ever names a buffer that is not filled.
class EventsHeld {
public:
  explicit EventsHeld(BufferQueue* q) : set_(eventsOf(q)) {
    if (set_ && !set_->queuesLock) set_ = nullptr;
    if (set_) kernel::spinLockAcquire(set_->queuesLock);
  }
  ~EventsHeld() {
    if (set_) kernel::spinLockRelease(set_->queuesLock);
  }
  EventsHeld(const EventsHeld&) = delete;
  EventsHeld& operator=(const EventsHeld&) = delete;
  EventQueueSet* set() const { return set_; }

private:
  EventQueueSet* set_;
};

// Takes the head of the input list, and runs step on it under the output lock.
template <class Step>
StreamBuffer* popInput(BufferQueue* q, Step step) {
  lock(q->input);
  StreamBuffer* b = nullptr;
  if (kernel::listIsNotEmpty(&q->input.head)) {
    b = bufferOf<&StreamBuffer::input>(kernel::listFirst(&q->input.head));
    unlink(q->input, b->input);
    lock(q->output);
    step(b);
    unlock(q->output);
  }
  unlock(q->input);
  return b;
}

// A buffer on the output list reaches the consumer by its new-buffer event;
// pushed with the queues lock held and no list lock, as the event's consumer
// takes the output lock.
void announceFilled(const EventsHeld& events, BufferQueue* q, StreamBuffer* b) {
  std::uint8_t data[16];
  kernel::copy(data, b->record + kBufId, 16);
  EvtQ_PushHeld(events.set(), kEventNewBuffer, data, 16, onBufferEventConsumed, nullptr, b, q);
}

// A new-buffer event whose buffer a flush took off the output list.
bool offOutput(void* context1, void* context2) {
  auto* b = static_cast<StreamBuffer*>(context1);
  auto* q = static_cast<BufferQueue*>(context2);
  lock(q->output);
  const bool off = !linked(b->output);
  unlock(q->output);
  return off;
}

}  // namespace

NTSTATUS BufQ_Init(BufferQueue* q, U3vDevice* device) {
  if (!q || !device) return STATUS_INVALID_PARAMETER;
  if (q->initialised) return STATUS_ACCESS_DENIED;
  q->device = device;
  bool ok = true;
  for (BufferList* l : {&q->announced, &q->input, &q->output}) {
    kernel::listInitialize(&l->head);
    l->lock = kernel::spinLockCreate();
    ok = ok && l->lock && NT_SUCCESS(kernel::spinLockInitialize(l->lock));
  }
  q->records = kernel::lookasideCreate();
  ok = ok && q->records && NT_SUCCESS(kernel::lookasideInitialize(q->records, sizeof(StreamBuffer), 1));
  q->commands = kernel::mutexCreate();
  if (!ok || !q->commands) {
    BufQ_Free(q);
    return STATUS_NO_MEMORY;
  }
  q->initialised = 1;
  return STATUS_SUCCESS;
}

void BufQ_Free(BufferQueue* q) {
  if (!q) return;
  if (q->initialised) BufQ_ReleaseAll(q);
  q->initialised = 0;
  for (BufferList* l : {&q->announced, &q->input, &q->output}) {
    kernel::spinLockFree(l->lock);
    l->lock = nullptr;
  }
  kernel::lookasideDestroy(q->records);
  q->records = nullptr;
  kernel::mutexFree(q->commands);
  q->commands = nullptr;
}

NTSTATUS BufQ_Announce(BufferQueue* q, std::uint8_t* record) {
  const std::uint32_t infoSize = getLe<std::uint32_t>(record + kBufInfoSize);
  const std::uint32_t trailerOffset = getLe<std::uint32_t>(record + kBufTrailerOffset);
  // The leader goes before the trailer offset and the trailer after it, inside the area.
  if (infoSize < kLeaderRoom + kTrailerRoom || trailerOffset < kLeaderRoom ||
      std::uint64_t{trailerOffset} + kTrailerRoom > infoSize) {
    putLe<std::uint64_t>(record + kBufHandle, 0);
    return STATUS_INVALID_PARAMETER;
  }
  void* block = kernel::poolAllocate(sizeof(StreamBuffer), kTagBuffer);
  if (!block) return STATUS_NO_MEMORY;
  auto* b = new (block) StreamBuffer;
  kernel::copy(b->record, record, kBufferRecordSize);
  putLe<std::uint64_t>(b->record + kBufHandle, reinterpret_cast<std::uint64_t>(b));
  b->queue = q;
  b->payloadSize = getLe<std::uint32_t>(record + kBufSize);
  NTSTATUS status = lockArea(reinterpret_cast<void*>(getLe<std::uint64_t>(record + kBufAddress)), b->payloadSize,
                             &b->payloadMdl, &b->payloadBase);
  if (NT_SUCCESS(status))
    status = lockArea(reinterpret_cast<void*>(getLe<std::uint64_t>(record + kBufInfoAddress)), infoSize, &b->infoMdl,
                      &b->infoBase);
  if (!NT_SUCCESS(status)) {
    freeBuffer(b);
    putLe<std::uint64_t>(record + kBufHandle, 0);
    return STATUS_NO_MEMORY;
  }
  b->leaderArea = b->infoBase;
  b->leaderRoom = trailerOffset;
  b->trailerArea = b->infoBase + trailerOffset;
  b->trailerRoom = infoSize - trailerOffset;
  kernel::zero(b->record + kBufDataReceived, kBufHandle - kBufDataReceived);
  setState(b, kBufferAnnounced);
  b->initialised = 1;
  kernel::copy(record, b->record, kBufferRecordSize);  // before the stream can see the buffer
  lock(q->announced);
  append(q->announced, b->announced);
  unlock(q->announced);
  return STATUS_SUCCESS;
}

NTSTATUS BufQ_Revoke(BufferQueue* q, std::uint8_t* record) {
  StreamBuffer* b = find(q, record);
  if (!b) return STATUS_INVALID_PARAMETER;
  NTSTATUS status = STATUS_SUCCESS;
  {
    // Under the queues lock no new-buffer event of this buffer is consumed while it goes.
    EventsHeld events(q);
    EvtQ_RemoveBufferEvents(events.set(), getLe<std::uint64_t>(b->record + kBufId));
    lock(q->announced);
    lock(q->input);
    lock(q->output);
    // Idle or delivered: on no list, and nothing fills it. A delivered buffer
    // is the consumer's, and GenTL lets it revoke one it holds. A buffer the
    // stream still holds stays, whatever its state says.
    const std::uint32_t now = state(b);
    if ((now != kBufferNotAnnounced && now != kBufferAnnounced && now != kBufferDelivered) ||
        b->outstanding.load() != 0 || linked(b->input) || linked(b->output)) {
      status = STATUS_ACCESS_DENIED;
    } else {
      unlink(q->announced, b->announced);
    }
    unlock(q->output);
    unlock(q->input);
    unlock(q->announced);
  }
  if (!NT_SUCCESS(status)) return status;
  freeBuffer(b);
  putLe<std::uint64_t>(record + kBufHandle, 0);
  putLe<std::uint32_t>(record + kBufState, kBufferNotAnnounced);
  return STATUS_SUCCESS;
}

NTSTATUS BufQ_Queue(BufferQueue* q, std::uint8_t* record) {
  StreamBuffer* b = find(q, record);
  if (!b) return STATUS_INVALID_PARAMETER;
  NTSTATUS status = STATUS_ACCESS_DENIED;
  std::uint8_t now[kBufferRecordSize];
  lock(q->input);
  lock(q->output);
  if (state(b) == kBufferAnnounced || state(b) == kBufferDelivered) {
    append(q->input, b->input);
    setState(b, kBufferQueued);
    status = STATUS_SUCCESS;
  }
  kernel::copy(now, b->record, kBufferRecordSize);
  unlock(q->output);
  unlock(q->input);
  kernel::copy(record, now, kBufferRecordSize);
  return status;
}

NTSTATUS BufQ_Query(BufferQueue* q, std::uint8_t* record) {
  StreamBuffer* b = find(q, record);
  if (!b) return STATUS_INVALID_PARAMETER;
  std::uint8_t now[kBufferRecordSize];
  snapshot(q, b, now);
  kernel::copy(record, now, kBufferRecordSize);
  return STATUS_SUCCESS;
}

NTSTATUS BufQ_Flush(BufferQueue* q, std::uint32_t operation) {
  if (operation < 1 || operation > 5) return STATUS_INVALID_PARAMETER;
  // A buffer that leaves the output list here takes its new-buffer event with
  // it, as the GenTL flushes have it: else the event would later hand out a
  // buffer that is idle, queued again or being filled.
  EventsHeld events(q);
  const auto discardOutput = [q] {
    lock(q->output);
    while (kernel::listIsNotEmpty(&q->output.head)) {
      StreamBuffer* b = bufferOf<&StreamBuffer::output>(kernel::listFirst(&q->output.head));
      unlink(q->output, b->output);
      setState(b, kBufferAnnounced);
    }
    unlock(q->output);
  };
  switch (operation) {
    case 1:
      // One buffer at a time, each announced like a filled one once it is out.
      // It received nothing since it was queued: what it says of an earlier
      // fill goes, so it reports no new data and no earlier frame.
      for (;;) {
        StreamBuffer* b = popInput(q, [q](StreamBuffer* taken) {
          forgetFill(taken);
          append(q->output, taken->output);
          setState(taken, kBufferFilled);
        });
        if (!b) return STATUS_SUCCESS;
        announceFilled(events, q, b);
      }
    case 2:
      discardOutput();
      break;
    case 3:
    case 4:
      if (operation == 3) discardOutput();
      lock(q->announced);
      lock(q->input);
      lock(q->output);
      forEachAnnounced(q, [&](StreamBuffer* b) {
        if (state(b) == kBufferFilling) return;  // the stream's until its block ends
        if (!linked(b->input) && !linked(b->output)) append(q->input, b->input);
        if (operation == 3 || linked(b->input)) setState(b, kBufferQueued);
      });
      unlock(q->output);
      unlock(q->input);
      unlock(q->announced);
      break;
    default:
      lock(q->announced);
      lock(q->input);
      lock(q->output);
      forEachAnnounced(q, [&](StreamBuffer* b) {
        if (state(b) == kBufferFilling) return;
        unlink(q->input, b->input);
        unlink(q->output, b->output);
        setState(b, kBufferAnnounced);
      });
      unlock(q->output);
      unlock(q->input);
      unlock(q->announced);
      break;
  }
  if (operation != 4) EvtQ_RemoveBufferEvents(events.set(), offOutput);
  return STATUS_SUCCESS;
}

void BufQ_ReleaseAll(BufferQueue* q) {
  if (!q || !q->initialised) return;
  kernel::mutexAcquire(q->commands);
  BufQ_Flush(q, 5);
  for (;;) {
    std::uint8_t record[kBufferRecordSize];
    lock(q->announced);
    lock(q->output);
    StreamBuffer* b = nullptr;
    forEachAnnounced(q, [&](StreamBuffer* candidate) {
      if (!b && candidate->outstanding.load() == 0 && state(candidate) != kBufferFilling) b = candidate;
    });
    if (b) kernel::copy(record, b->record, kBufferRecordSize);
    unlock(q->output);
    unlock(q->announced);
    if (!b) break;
    if (!NT_SUCCESS(BufQ_Revoke(q, record))) break;
  }
  kernel::mutexRelease(q->commands);
}

NTSTATUS BufQ_CheckBuffers(BufferQueue* q, std::uint64_t requiredPayload) {
  if (!q || !q->initialised) return STATUS_ACCESS_DENIED;
  bool big = true;
  lock(q->announced);
  const std::uint32_t count = q->announced.count;
  forEachAnnounced(q, [&](StreamBuffer* b) { big = big && b->payloadSize >= requiredPayload; });
  unlock(q->announced);
  return count >= 3 && big ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
}

std::uint32_t BufQ_Count(BufferQueue* q, BufferList BufferQueue::*list) {
  BufferList& l = q->*list;
  lock(l);
  const std::uint32_t n = l.count;
  unlock(l);
  return n;
}

StreamBuffer* BufQ_TakeNext(BufferQueue* q) {
  StreamBuffer* b = popInput(q, [](StreamBuffer* taken) {
    setState(taken, kBufferFilling);
    kernel::zero(taken->record + kBufDataReceived, kBufHandle - kBufDataReceived);
  });
  if (b) {
    b->fullSegments = 0;
    b->payloadFilled = 0;
    b->leaderValid = b->trailerValid = false;
    return b;
  }
  // No queued buffer: the block is received into the queue's scratch areas and dropped.
  void* element = nullptr;
  if (!NT_SUCCESS(kernel::lookasideAllocate(q->records, &element)) || !element) return nullptr;
  auto* d = new (element) StreamBuffer;
  d->leaderArea = q->scratchLeader;
  d->leaderRoom = kLeaderRoom;
  d->trailerArea = q->scratchTrailer;
  d->trailerRoom = kTrailerRoom;
  d->discard = 1;
  d->queue = q;
  return d;
}

void BufQ_Return(BufferQueue* q, StreamBuffer* b) {
  if (b->discard) {
    // Segments taken ahead for a block that never came are no discarded block.
    if (BufferWord(b, kBufDataReceived)) ++q->discardedBlocks;
    b->~StreamBuffer();
    void* element = b;
    kernel::lookasideFree(q->records, &element);
    return;
  }
  if (!BufferWord(b, kBufDataReceived)) {
    lock(q->input);
    lock(q->output);
    setState(b, kBufferQueued);
    unlock(q->output);
    append(q->input, b->input);
    unlock(q->input);
    return;
  }
  EventsHeld events(q);
  lock(q->output);
  setState(b, kBufferFilled);
  append(q->output, b->output);
  unlock(q->output);
  announceFilled(events, q, b);
}

void BufQ_SetWord(StreamBuffer* b, std::uint32_t offset, std::uint32_t value) {
  if (b->queue) lock(b->queue->output);
  SetBufferWord(b, offset, value);
  if (b->queue) unlock(b->queue->output);
}

NTSTATUS BufferCommandIoctl(BufferQueue* q, std::uint8_t* record, std::uint32_t length) {
  if (!q || !q->initialised) return STATUS_ACCESS_DENIED;
  const std::uint32_t sub = getLe<std::uint32_t>(record + 4);
  if (sub < 1 || sub > 5) return STATUS_NOT_SUPPORTED;
  if (sub != 5 && length < 12 + kBufferRecordSize) return STATUS_INVALID_PARAMETER;
  kernel::mutexAcquire(q->commands);
  NTSTATUS status;
  switch (sub) {
    case 1: status = BufQ_Announce(q, record + 12); break;
    case 2: status = BufQ_Revoke(q, record + 12); break;
    case 3: status = BufQ_Queue(q, record + 12); break;
    case 4: status = BufQ_Query(q, record + 12); break;
    default: status = BufQ_Flush(q, getLe<std::uint32_t>(record + 8)); break;
  }
  kernel::mutexRelease(q->commands);
  putLe<std::uint32_t>(record, static_cast<std::uint32_t>(status));
  return status;
}

}  // namespace u3v
