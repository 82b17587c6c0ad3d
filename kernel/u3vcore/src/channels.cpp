// The stream and event channels as bring-up, power and release see them, the
// objects behind the buffer, acquisition and event requests, and the gate
// that keeps requests out of a release.
#include <new>

#include "acquisition.h"
#include "bootstrap.h"
#include "buffer_queue.h"
#include "bytes.h"
#include "device.h"
#include "events.h"
#include "stream_channel.h"

namespace u3v {
namespace {

inline constexpr std::uint32_t kTagObjects = kernel::tag("U3ob");

template <class T>
T* make() {
  void* block = kernel::poolAllocate(sizeof(T), kTagObjects);
  return block ? new (block) T : nullptr;
}

template <class T>
void destroy(T*& object) {
  if (!object) return;
  object->~T();
  kernel::poolFree(object);
  object = nullptr;
}

// Makes the object of that slot when it is missing; a failed initialisation leaves none.
template <class T, class Init>
NTSTATUS ensure(T*& slot, Init init) {
  if (slot) return STATUS_SUCCESS;
  T* object = make<T>();
  if (!object) return STATUS_NO_MEMORY;
  const NTSTATUS status = init(object);
  if (!NT_SUCCESS(status)) {
    destroy(object);
    return status;
  }
  slot = object;
  return STATUS_SUCCESS;
}

bool gateBusy(U3vDevice* d) {
  kernel::spinLockAcquire(d->gate.lock);
  const bool busy = d->gate.inside > 0;
  kernel::spinLockRelease(d->gate.lock);
  return busy;
}

}  // namespace

// ---- the gate ---------------------------------------------------------------------------

void Gate_Enter(U3vDevice* d) {
  for (;;) {
    kernel::spinLockAcquire(d->gate.lock);
    const bool in = !d->gate.closing;
    if (in) ++d->gate.inside;
    kernel::spinLockRelease(d->gate.lock);
    if (in) return;
    kernel::sleep(1);
  }
}

void Gate_Leave(U3vDevice* d) {
  kernel::spinLockAcquire(d->gate.lock);
  --d->gate.inside;
  kernel::spinLockRelease(d->gate.lock);
}

void Gate_Close(U3vDevice* d) {
  kernel::spinLockAcquire(d->gate.lock);
  d->gate.closing = true;
  kernel::spinLockRelease(d->gate.lock);
  while (gateBusy(d)) kernel::sleep(1);
}

void Gate_Open(U3vDevice* d) {
  kernel::spinLockAcquire(d->gate.lock);
  d->gate.closing = false;
  kernel::spinLockRelease(d->gate.lock);
}

// ---- channels ----------------------------------------------------------------------------

NTSTATUS StreamChannel_Setup(U3vDevice* d) {
  return ensure(d->stream, [d](StreamChannel* ch) { return StrmCh_Init(ch, d, kStreamIn); });
}

void StreamChannel_Free(U3vDevice* d) {
  if (d->stream) StrmCh_Free(d->stream);
  destroy(d->stream);
}

// The acquisition's requests and its worker's stop are kept out while the
// stream is suspended or resumed.
void StreamChannel_Suspend(U3vDevice* d) {
  AcquisitionObject* a = d->channels.acquisition;
  if (a) kernel::mutexAcquire(a->mutex);
  if (d->stream && d->stream->streaming) StrmCh_Suspend(d->stream);
  if (a) kernel::mutexRelease(a->mutex);
}

// A running acquisition streams again after the camera woke, for the blocks
// it still wants, counting on from where it was. One stopped while the
// camera slept could not switch the camera's stream off: that is done now,
// as it is for one that reached its count. The camera's part is written
// without the acquisition's lock, as work of the driver's own that a start
// or stop meanwhile ends: neither waits for the camera behind the wake.
NTSTATUS StreamChannel_Restart(U3vDevice* d) {
  AcquisitionObject* a = d->channels.acquisition;
  if (!d->stream || !a) return STATUS_SUCCESS;
  kernel::mutexAcquire(a->mutex);
  NTSTATUS status = STATUS_SUCCESS;
  Acq_FinishStreamLocked(a);
  bool write = false, on = false;
  if (!a->active) {
    write = (a->config.siControl & 1) != 0;
    a->offOwed = write;
  } else {
    status = StrmCh_Resume(d->stream);
    write = on = NT_SUCCESS(status);
  }
  const std::uint32_t generation = StrmCh_SiGeneration(d->stream);
  kernel::mutexRelease(a->mutex);
  if (write) status = StrmCh_OwnSiControlWrite(d->stream, generation, on, 1);
  return status;
}

void Acquisition_TargetReached(U3vDevice* d) {
  AcquisitionObject* a = d->channels.acquisition;
  if (a && a->worker) kernel::workerSignal(a->worker);
}

NTSTATUS EventChannel_Setup(U3vDevice* d) {
  return ensure(d->events, [d](EventChannel* ch) { return EvtCh_Init(ch, d); });
}

NTSTATUS EventChannel_Start(U3vDevice* d, std::uint32_t eiControl, std::uint32_t maxTransfer, std::uint32_t testControl) {
  if (!d->events) return STATUS_SUCCESS;
  std::uint8_t eirm[kEirmSize];
  putLe<std::uint32_t>(eirm, eiControl);
  putLe<std::uint32_t>(eirm + 4, maxTransfer);
  putLe<std::uint32_t>(eirm + 8, testControl);
  return EvtCh_Start(d->events, eirm);
}

void EventChannel_Stop(U3vDevice* d) {
  if (d->events) EvtCh_Stop(d->events);
}

void EventChannel_SwitchOff(U3vDevice* d) {
  if (d->events) EvtCh_SwitchOff(d->events);
}

void EventChannel_Free(U3vDevice* d) {
  if (d->events) EvtCh_Free(d->events);
  destroy(d->events);
}

NTSTATUS EventChannel_Restart(U3vDevice* d) {
  if (!d->events) return STATUS_SUCCESS;
  std::uint8_t eirm[kEirmSize] = {};
  const NTSTATUS status = ReadEirm(d, eirm);
  return NT_SUCCESS(status) ? EvtCh_Start(d->events, eirm) : status;
}

// ---- the objects behind the requests ----------------------------------------------------------

NTSTATUS ChannelObjects_Create(U3vDevice* d) {
  ChannelObjects& o = d->channels;
  NTSTATUS status = ensure(o.eventQueues, [d](EventQueueSet* set) { return EvtQ_Init(set, d); });
  if (NT_SUCCESS(status)) status = ensure(o.bufferQueue, [d](BufferQueue* q) { return BufQ_Init(q, d); });
  d->bufferQueue = o.bufferQueue;
  if (NT_SUCCESS(status)) status = ensure(o.acquisition, [d](AcquisitionObject* a) { return Acq_Init(a, d); });
  return status;
}

void ChannelObjects_Destroy(U3vDevice* d) {
  ChannelObjects& o = d->channels;
  if (o.acquisition) Acq_Free(o.acquisition);
  destroy(o.acquisition);
  d->bufferQueue = nullptr;
  if (o.bufferQueue) BufQ_Free(o.bufferQueue);
  destroy(o.bufferQueue);
  if (o.eventQueues) EvtQ_Free(o.eventQueues);
  destroy(o.eventQueues);
}

// The acquisition's worker may end it meanwhile: asked under its lock.
bool Acquisition_Running(const U3vDevice* d) {
  AcquisitionObject* a = d->channels.acquisition;
  if (!a || !a->initialised) return false;
  kernel::mutexAcquire(a->mutex);
  const bool active = a->active != 0;
  kernel::mutexRelease(a->mutex);
  return active;
}

void Acquisition_Stop(U3vDevice* d, std::uint32_t) {
  if (Acquisition_Running(d)) Acq_Stop(d->channels.acquisition);
}

void Acquisition_Quiesce(U3vDevice* d) { Acq_StopWorker(d->channels.acquisition); }

void EventChannel_EndRestartWrite(U3vDevice* d) {
  if (d->events) CtrlCh_CancelCaller(&d->control, d->events, STATUS_CANCELLED);
}

void OwnWork_EndChannels(U3vDevice* d) {
  StrmCh_EndOwnSiWrites(d->stream);
  EventChannel_EndRestartWrite(d);
}

void BufQ_ReleaseAll(U3vDevice* d) { BufQ_ReleaseAll(d->channels.bufferQueue); }

void EventQueues_FlushAndDisable(U3vDevice* d) { EvtQ_FlushAll(d->channels.eventQueues, true); }

NTSTATUS DispatchChannelIoctl(U3vDevice* d, std::uint32_t code, std::uint8_t* record, std::uint32_t length,
                              WDFREQUEST request) {
  const ChannelObjects& o = d->channels;
  // The objects live from device add to release: without them the camera is
  // gone, and the record says so, or the caller would read its own bytes back.
  const auto gone = [record] {
    putLe<std::uint32_t>(record, static_cast<std::uint32_t>(STATUS_DEVICE_NOT_CONNECTED));
    return STATUS_DEVICE_NOT_CONNECTED;
  };
  switch (code) {
    case 0x22201C:
      if (!o.bufferQueue || !o.bufferQueue->initialised) return gone();
      // An acquisition that has its count reports stopped at once; until its
      // worker has ended it, segments may still hold a buffer: end that
      // first. The camera's stream is the worker's to switch off, which a
      // buffer command neither does nor waits for. A query of a buffer's
      // state needs nothing ended.
      if (getLe<std::uint32_t>(record + 4) != 4 && Acq_CountedEndDue(o.acquisition)) Acq_EndCounted(o.acquisition);
      return BufferCommandIoctl(o.bufferQueue, record, length);
    case 0x222020:
    case 0x222024:
    case 0x222028:
    case 0x22202C:
      if (!o.acquisition || !o.acquisition->initialised) return gone();
      return AcquisitionIoctl(o.acquisition, code, record, length);
    case 0x222030:
    case 0x222034:
    case 0x222038:
      if (!o.eventQueues || !o.eventQueues->initialised) return gone();
      return EventIoctl(o.eventQueues, code, record, length, request);
    default:
      return STATUS_NOT_SUPPORTED;
  }
}

}  // namespace u3v
