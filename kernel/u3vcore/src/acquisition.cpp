// Acquisition control: the transfer plan programmed into the SIRM, the stream
// channel started and stopped around SI Control bit 0.
#include "acquisition.h"

#include "bootstrap.h"
#include "buffer_queue.h"
#include "bytes.h"
#include "device.h"
#include "events.h"

#include <memory>

namespace u3v {
namespace {

constexpr std::uint32_t kAcquisitionCommandCode = 0x222020, kStreamInfoCode = 0x222024, kStartCode = 0x222028,
                        kStopCode = 0x22202C;

// Signalled when the stream has delivered its count; a start that came first
// has ended that acquisition already.
void onWorker(void* context, std::uint32_t notification) {
  if (notification == kernel::kWorkerSignalled) Acq_Finish(static_cast<AcquisitionObject*>(context));
}

NTSTATUS writeSiControl(AcquisitionObject* a, std::uint32_t value) {
  const NTSTATUS status = WriteSiControl(a->device, value);
  if (NT_SUCCESS(status)) a->config.siControl = value;
  return status;
}

// The stream's part is done whatever the camera did; a switch-off the camera
// did not confirm is owed to the next start or preparation, and reported.
NTSTATUS stopLocked(AcquisitionObject* a) {
  if (!a->active) return STATUS_INSUFFICIENT_RESOURCES;
  StreamChannel* stream = a->device->stream;
  StrmCh_HoldSiControl(stream, SiWriter::Stop);
  const std::uint32_t off = a->config.siControl & ~1u;
  NTSTATUS written = STATUS_SUCCESS;
  if (stream && stream->suspended) {
    a->config.siControl |= 1;  // the camera sleeps: its stream goes off at the wake
  } else if (written = WriteSiControl(a->device, off); !NT_SUCCESS(written)) {
    a->config.siControl |= 1;  // the camera may still stream
    a->offOwed = 1;
  } else {
    a->config.siControl = off;
  }
  StrmCh_ReleaseSiControl(stream);
  const NTSTATUS status = stream ? StrmCh_Stop(stream) : STATUS_ACCESS_DENIED;
  a->active = 0;
  return NT_SUCCESS(written) ? status : written;
}

NTSTATUS readSirm(AcquisitionObject* a) {
  std::uint8_t sirm[kSirmSize] = {};
  const NTSTATUS status = ReadSirm(a->device, sirm);
  if (NT_SUCCESS(status)) StreamConfiguration_FromSirm(&a->config, sirm);
  return status;
}

// The camera's stream off, where an acquisition's end or a wake owed that,
// by a start or its preparation: before a start programs the camera anew.
// It ends the driver's own write of it still in flight, which its exchanges
// would wait behind, and writes again unless that write reached the camera.
// Owed until a write reached it.
NTSTATUS switchOffOwedLocked(AcquisitionObject* a) {
  if (!a->offOwed) return STATUS_SUCCESS;
  StreamChannel* stream = a->device->stream;
  StrmCh_HoldSiControl(stream, SiWriter::Start);
  NTSTATUS status = STATUS_SUCCESS;
  if (a->config.siControl & 1) status = writeSiControl(a, a->config.siControl & ~1u);
  StrmCh_ReleaseSiControl(stream);
  if (NT_SUCCESS(status)) a->offOwed = 0;
  return status;
}

// Before the stream's own reads of the SIRM (a start's preparation, a stream
// information refresh), as before a start: the driver's own work on the
// camera ends rather than be waited behind, and the switch-off of a stream
// that is not running is written here. A running stream's own writes are
// left alone: they switch it on again.
NTSTATUS endOwnWorkBeforeSirm(AcquisitionObject* a) {
  EventChannel_EndRestartWrite(a->device);
  return a->offOwed || Acq_CountedEndDue(a) ? Acq_SwitchOffOwed(a) : STATUS_SUCCESS;
}

}  // namespace

bool Acq_FinishStreamLocked(AcquisitionObject* a) {
  StreamChannel* stream = a->device->stream;
  if (!a->active || !stream || !StrmCh_Finished(stream)) return false;
  StrmCh_Stop(stream);
  a->active = 0;
  a->offOwed = 1;
  return true;
}

NTSTATUS Acq_Init(AcquisitionObject* a, U3vDevice* device) {
  if (!a || !device) return STATUS_INVALID_PARAMETER;
  std::destroy_at(a);
  std::construct_at(a);
  a->device = device;
  a->mutex = kernel::mutexCreate();
  a->worker = kernel::workerCreate();
  NTSTATUS status = a->mutex && a->worker ? STATUS_SUCCESS : STATUS_NO_MEMORY;
  if (NT_SUCCESS(status)) status = kernel::workerInitialize(a->worker, kernel::kNoPeriod, onWorker, a);
  if (NT_SUCCESS(status)) status = kernel::workerStart(a->worker);
  if (NT_SUCCESS(status)) status = kernel::workerSetPriority(a->worker, 90);
  a->initialised = 1;
  if (!NT_SUCCESS(status)) Acq_Free(a);
  return status;
}

void Acq_Free(AcquisitionObject* a) {
  if (!a || !a->initialised) return;
  if (a->active) Acq_Stop(a);
  if (a->worker) kernel::workerFree(a->worker);
  kernel::mutexFree(a->mutex);
  std::destroy_at(a);
  std::construct_at(a);
}

NTSTATUS Acq_Command(AcquisitionObject* a, std::uint32_t command) {
  U3vDevice* d = a->device;
  switch (command) {
    case 1: {
      NTSTATUS status = endOwnWorkBeforeSirm(a);
      if (NT_SUCCESS(status)) status = ReadSirm(d, nullptr);
      if (NT_SUCCESS(status) && d->stream && d->stream->initialised) StrmCh_RefreshInfo(d->stream);
      return status;
    }
    case 2: return BufQ_CheckBuffers(d->channels.bufferQueue, getLe<std::uint64_t>(d->bootstrap.sirm + 8));
    case 3:
    case 4: {
      if (!d->streamAvailable || !d->stream) return STATUS_INSUFFICIENT_RESOURCES;
      // A stream's close writes the switch-off still owed: the camera is
      // left with its stream off, not streaming for the next opener.
      const NTSTATUS owed = command == 4 ? endOwnWorkBeforeSirm(a) : STATUS_SUCCESS;
      SetInfoCounter(d->stream, kInfoLeaders, 0);
      SetInfoCounter(d->stream, kInfoDiscarded, 0);
      if (command == 4) {
        for (std::uint32_t at : {kInfoOrderFaults, kInfoReaderErrors, kInfoRestarts}) SetInfoCounter(d->stream, at, 0);
        SetInfoWord(d->stream, kInfoRestartFlag, 0);
      }
      return owed;
    }
    default: return STATUS_SUCCESS;
  }
}

// Without the acquisition's lock but for the store of a refresh and the
// switch-off a stopped stream still owes: what is asked of a running
// acquisition (grabbing, the counts) never waits for a start or stop that
// waits for the camera.
NTSTATUS Acq_GetStreamInfo(AcquisitionObject* a, bool refresh, std::uint8_t* block) {
  U3vDevice* d = a->device;
  if (refresh) {
    std::uint8_t sirm[kSirmSize] = {};
    NTSTATUS status = endOwnWorkBeforeSirm(a);
    if (NT_SUCCESS(status)) status = ReadSirm(d, sirm);
    if (!NT_SUCCESS(status)) return status;
    kernel::mutexAcquire(a->mutex);
    StreamConfiguration_FromSirm(&a->config, sirm);
    kernel::mutexRelease(a->mutex);
  }
  if (!d->stream || !d->stream->initialised || !d->channels.bufferQueue || !d->channels.bufferQueue->initialised)
    return STATUS_ACCESS_DENIED;
  StrmCh_RefreshInfo(d->stream);
  StrmCh_CopyInfo(d->stream, block);
  return STATUS_SUCCESS;
}

NTSTATUS Acq_Start(AcquisitionObject* a, std::uint64_t buffersToAcquire) {
  U3vDevice* d = a->device;
  // One that has its count is over, though its worker may not have ended it
  // yet: the camera's stream goes off first, as a stop would leave it.
  Acq_FinishStreamLocked(a);
  if (a->active || !d->streamAvailable || !d->stream) return STATUS_INSUFFICIENT_RESOURCES;
  EventChannel_EndRestartWrite(d);
  NTSTATUS status = switchOffOwedLocked(a);
  if (!NT_SUCCESS(status)) return status;
  if (d->deviceDescriptor.idVendor == kVendorToggleSiControl) {
    status = WriteSiControl(d, getLe<std::uint32_t>(d->bootstrap.sirm + 4) | 1);
    if (NT_SUCCESS(status)) status = WriteSiControl(d, getLe<std::uint32_t>(d->bootstrap.sirm + 4) & ~1u);
    if (!NT_SUCCESS(status)) {
      // The camera's stream may be on after the failed toggle: switched off
      // here, or owed to the next start, preparation or close.
      a->config.siControl = getLe<std::uint32_t>(d->bootstrap.sirm + 4) | 1;
      a->offOwed = 1;
      switchOffOwedLocked(a);
      return status;
    }
  }
  a->active = 1;
  status = readSirm(a);
  if (NT_SUCCESS(status)) {
    StrmCh_ComputeTransferPlan(&a->config, kMaxStreamTransfer);
    std::uint8_t sirm[kSirmSize] = {};
    StreamConfiguration_ToSirm(&a->config, sirm);
    status = WriteSirmTransferRegisters(d, sirm);
  }
  if (NT_SUCCESS(status) && EvtQ_IsEnabled(d->channels.eventQueues, kEventNewBuffer))
    EvtQ_Flush(d->channels.eventQueues, kEventNewBuffer);
  if (NT_SUCCESS(status)) status = StrmCh_Start(d->stream, &a->config, buffersToAcquire, kStreamTransfers);
  if (NT_SUCCESS(status)) {
    StrmCh_HoldSiControl(d->stream, SiWriter::Start);
    status = writeSiControl(a, a->config.siControl | 1);
    StrmCh_ReleaseSiControl(d->stream);
  }
  if (NT_SUCCESS(status)) {
    a->buffersToAcquire = buffersToAcquire;
  } else {
    stopLocked(a);
    a->active = 0;
  }
  return status;
}

NTSTATUS Acq_Stop(AcquisitionObject* a) {
  if (!a || !a->initialised) return STATUS_ACCESS_DENIED;
  kernel::mutexAcquire(a->mutex);
  const NTSTATUS status = stopLocked(a);
  kernel::mutexRelease(a->mutex);
  return status;
}

// The lock is held for the stream's part only: the camera's part is work of
// the driver's own, which a start or stop that comes meanwhile ends, so
// nothing waits for the camera behind it. A buffer command may have done the
// stream's part first: the switch-off is still this one's.
void Acq_Finish(AcquisitionObject* a) {
  if (!a || !a->initialised) return;
  kernel::mutexAcquire(a->mutex);
  Acq_FinishStreamLocked(a);
  const bool owed = a->offOwed && (a->config.siControl & 1);
  StreamChannel* stream = a->device->stream;
  const std::uint32_t generation = StrmCh_SiGeneration(stream);
  kernel::mutexRelease(a->mutex);
  if (owed) StrmCh_OwnSiControlWrite(stream, generation, false, 1);
}

void Acq_EndCounted(AcquisitionObject* a) {
  if (!a || !a->initialised) return;
  kernel::mutexAcquire(a->mutex);
  Acq_FinishStreamLocked(a);
  kernel::mutexRelease(a->mutex);
}

bool Acq_CountedEndDue(AcquisitionObject* a) {
  StreamChannel* stream = a && a->device ? a->device->stream : nullptr;
  return stream && StrmCh_Finished(stream) && stream->streaming;
}

NTSTATUS Acq_SwitchOffOwed(AcquisitionObject* a) {
  if (!a || !a->initialised) return STATUS_ACCESS_DENIED;
  kernel::mutexAcquire(a->mutex);
  Acq_FinishStreamLocked(a);
  const NTSTATUS status = switchOffOwedLocked(a);
  kernel::mutexRelease(a->mutex);
  return status;
}

void Acq_StopWorker(AcquisitionObject* a) {
  if (a && a->initialised && a->worker) kernel::workerStop(a->worker);
}

NTSTATUS AcquisitionIoctl(AcquisitionObject* a, std::uint32_t code, std::uint8_t* record, std::uint32_t length) {
  if (!a || !a->initialised) return STATUS_ACCESS_DENIED;
  NTSTATUS status = STATUS_NOT_SUPPORTED;
  // Commands and stream information do without the lock.
  const auto locked = [a](auto body) {
    kernel::mutexAcquire(a->mutex);
    const NTSTATUS result = body();
    kernel::mutexRelease(a->mutex);
    return result;
  };
  switch (code) {
    case kAcquisitionCommandCode:
      if (length >= 8) status = Acq_Command(a, getLe<std::uint32_t>(record + 4));
      break;
    case kStreamInfoCode:
      if (length >= 5 + kStreamInfoSize) status = Acq_GetStreamInfo(a, record[4] != 0, record + 5);
      break;
    case kStartCode:
      if (length >= 16) status = locked([&] { return Acq_Start(a, getLe<std::uint64_t>(record + 8)); });
      break;
    case kStopCode:
      if (length >= 8) status = locked([&] { return stopLocked(a); });
      break;
    default: break;
  }
  if (status != STATUS_NOT_SUPPORTED) putLe<std::uint32_t>(record, static_cast<std::uint32_t>(status));
  return status;
}

}  // namespace u3v
