#include "pipe_reader.h"

#include "device.h"

namespace u3v {
namespace {

inline constexpr std::uint32_t kTagReader = kernel::tag("U3pr");

struct WORKITEM_CONTEXT {
  PipeReader* reader;
  bool ran;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(WORKITEM_CONTEXT, WorkItemContext)

// Statuses of a camera that is gone: not errors when starting or stopping.
bool gone(NTSTATUS s) {
  return s == STATUS_DEVICE_NOT_CONNECTED || s == STATUS_DEVICE_DOES_NOT_EXIST || s == STATUS_INVALID_DEVICE_STATE ||
         s == static_cast<NTSTATUS>(0xC0007000u);
}

bool connected(const PipeReader* r) {
  return NT_SUCCESS(WdfUsbTargetDeviceIsConnectedSynchronous(r->device->usb));
}

NTSTATUS resetPipe(PipeReader* r) {
  if (!connected(r)) return STATUS_SUCCESS;
  const NTSTATUS s = WdfUsbTargetPipeResetSynchronously(r->device->pipes[r->pipeSlot], nullptr, nullptr);
  return gone(s) ? STATUS_SUCCESS : s;
}

void releaseAll(PipeReader* r, NTSTATUS status) {
  for (std::uint32_t i = 0; i < r->transferCount; ++i) {
    UsbTransfer* t = &r->transfers[i];
    if (r->mode == kReaderProvider && !t->buffer) continue;  // holds nothing of the owner's
    if (r->onRelease) r->onRelease(status, r->context, t->userData);
    if (r->mode == kReaderProvider) UsbTransfer_DetachBuffer(t);
  }
}

void freeTransfers(PipeReader* r) {
  if (r->transfers) {
    for (std::uint32_t i = 0; i < r->transferCount; ++i) {
      UsbTransfer_WaitQuiet(&r->transfers[i]);
      UsbTransfer_Free(&r->transfers[i]);
      r->transfers[i].~UsbTransfer();
    }
    kernel::poolFree(r->transfers);
  }
  if (r->ownBuffers) {
    for (std::uint32_t i = 0; i < r->transferCount; ++i) kernel::poolFree(r->ownBuffers[i]);
    kernel::poolFree(r->ownBuffers);
  }
  r->transfers = nullptr;
  r->ownBuffers = nullptr;
  r->transferCount = 0;
  r->bufferSize = 0;
  r->mode = kReaderUnconfigured;
}

void Run(PipeReader* r);

void OnTransferNotice(UsbTransfer* t, void*) {
  PipeReader* r = t->reader;
  r->notices.fetch_add(1);
  Run(r);
}

void RecoveryWork(WDFWORKITEM item);

void RecoveryCleanup(WDFOBJECT object) {
  WORKITEM_CONTEXT* c = WorkItemContext(object);
  if (c && !c->ran) c->reader->pendingRecoveries.fetch_sub(1);  // deleted before it could run
}

void queueRecovery(PipeReader* r) {
  WDF_WORKITEM_CONFIG config;
  WDF_WORKITEM_CONFIG_INIT(&config, RecoveryWork);
  WDF_OBJECT_ATTRIBUTES a;
  WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&a, WORKITEM_CONTEXT);
  a.ParentObject = r->device->pipes[r->pipeSlot];
  a.EvtCleanupCallback = RecoveryCleanup;
  WDFWORKITEM item;
  r->pendingRecoveries.fetch_add(1);
  if (!NT_SUCCESS(WdfWorkItemCreate(&config, &a, &item))) {
    r->pendingRecoveries.fetch_sub(1);
    return;
  }
  *WorkItemContext(item) = WORKITEM_CONTEXT{r, false};
  WdfWorkItemEnqueue(item);
}

// State 2: arm and send every idle transfer, oldest slot first, so the ring
// of outstanding transfers stays in submission order.
std::uint32_t submit(PipeReader* r) {
  if (r->endFlag) return kRunWait;
  for (std::uint32_t n = 0; n < r->transferCount && r->outstanding < static_cast<std::int32_t>(r->transferCount); ++n) {
    UsbTransfer* t = &r->transfers[(r->head + static_cast<std::uint32_t>(r->outstanding)) % r->transferCount];
    if (t->state != kTransferAttached && t->state != kTransferReady) break;
    if (!NT_SUCCESS(UsbTransfer_Rearm(t))) return kRunStopped;
    if (r->mode == kReaderProvider) {
      std::uint8_t* buffer = nullptr;
      std::uint32_t length = 0;
      void* user = nullptr;
      r->provider(&buffer, &length, &r->endFlag, r->context, &user);
      if (!buffer || !length) break;
      if (!NT_SUCCESS(UsbTransfer_AttachBuffer(t, buffer, length, user))) return kRunStopped;
    }
    t->sequence = r->armed++;
    if (!NT_SUCCESS(UsbTransfer_Submit(t, &r->sent))) {
      r->errorCode = kReaderFailed;
      return kRunError;
    }
    ++r->outstanding;
    if (r->endFlag) break;
  }
  if (r->justStarted && r->onStarted) {
    r->justStarted = false;
    r->onStarted(r->context);
  }
  return kRunWait;
}

void machine(PipeReader* r) {
  for (;;) {
    if (r->stopFlag) r->state = kRunStopped;
    std::uint32_t next = r->state;
    switch (r->state) {
      case kRunStart:
        r->outstanding = 0;
        r->head = 0;
        r->notices = 0;
        next = kRunSubmit;
        break;
      case kRunSubmit:
        next = submit(r);
        break;
      case kRunWait: {
        if (r->outstanding <= 0) {
          next = kRunStopped;
          break;
        }
        UsbTransfer* h = &r->transfers[r->head];
        if (!kernel::eventIsSignalled(h->completionEvent)) {
          if (r->notices.load() > 0) {  // a later transfer finished first
            r->errorCode = kReaderOutOfOrder;
            r->current = nullptr;
            next = kRunError;
            break;
          }
          return;  // wait for the next completion
        }
        --r->outstanding;
        r->notices.fetch_sub(1);
        r->current = h;
        r->head = (r->head + 1) % r->transferCount;
        next = kRunProcess;
        break;
      }
      case kRunProcess: {
        UsbTransfer* t = r->current;
        if (t->status != STATUS_SUCCESS) {
          r->errorCode = kReaderFailed;
          next = kRunError;
          break;
        }
        bool stop = false, error = false;
        r->onData(t->buffer, t->length, r->context, t->userData, &stop, &error);
        if (r->mode == kReaderProvider) UsbTransfer_DetachBuffer(t);
        UsbTransfer_MarkReady(t);
        next = stop ? kRunStopped : error ? kRunError : kRunSubmit;
        if (error) r->errorCode = kReaderFailed;
        break;
      }
      case kRunError:
        if (r->onError) r->onError(r->errorCode, r->context);
        for (std::uint32_t i = 0; i < r->transferCount; ++i) {
          UsbTransfer* t = &r->transfers[i];
          if (r->onRelease && (r->mode != kReaderProvider || t->buffer))
            r->onRelease(t == r->current ? STATUS_UNSUCCESSFUL : STATUS_CANCELLED, r->context, t->userData);
          if (r->mode == kReaderProvider) UsbTransfer_DetachBuffer(t);
          UsbTransfer_MarkReady(t);
        }
        r->stoppedByItself = true;
        queueRecovery(r);
        next = kRunStopped;
        break;
      case kRunStopped:
        r->outstanding = 0;
        r->head = 0;
        r->previousState = r->state;
        return;
      default:
        r->stopFlag = true;
        next = kRunStopped;
        break;
    }
    r->previousState = r->state;
    r->state = next;
  }
}

// Runs the state machine under the run lock. A completion that arrives on
// the thread already running it (a send that completed at once) is left to
// that run, which finds it through the notice count.
void Run(PipeReader* r) {
  const auto self = static_cast<std::int64_t>(kernel::currentThreadId());
  if (r->runOwner.load() == self) return;
  kernel::spinLockAcquire(r->runLock);
  r->runOwner = self;
  machine(r);
  r->runOwner = -1;
  kernel::spinLockRelease(r->runLock);
}

void runFrom(PipeReader* r, std::uint32_t state, bool stop) {
  const auto self = static_cast<std::int64_t>(kernel::currentThreadId());
  kernel::spinLockAcquire(r->runLock);
  r->runOwner = self;
  if (stop) {
    r->stopFlag = true;
  } else {
    r->previousState = kRunNone;
    r->state = state;
    r->outstanding = 0;
    r->stopFlag = false;
  }
  machine(r);
  r->runOwner = -1;
  kernel::spinLockRelease(r->runLock);
}

NTSTATUS startLocked(PipeReader* r) {
  if (r->running) return STATUS_SUCCESS;
  if (r->mode == kReaderUnconfigured) return STATUS_ACCESS_DENIED;
  HaltEndpoint(r->device->usb, r->device->pipes[r->pipeSlot]);  // with the reset below: the endpoint reset
  const NTSTATUS status = resetPipe(r);
  if (!NT_SUCCESS(status)) return status;
  r->justStarted = true;
  r->endFlag = false;
  runFrom(r, kRunStart, false);
  r->running = true;
  return STATUS_SUCCESS;
}

// Stop; waitRecoveries is false on the recovery work item itself.
NTSTATUS stopLocked(PipeReader* r, bool waitRecoveries) {
  kernel::mutexAcquire(r->restartMutex);
  if (!r->running) {
    kernel::mutexRelease(r->restartMutex);
    return STATUS_SUCCESS;
  }
  r->stopRequested = true;
  runFrom(r, kRunStopped, true);
  if (waitRecoveries) {
    kernel::mutexRelease(r->restartMutex);
    while (r->pendingRecoveries.load() > 0) kernel::sleep(20);
    kernel::mutexAcquire(r->restartMutex);
  }
  for (std::uint32_t i = 0; i < r->transferCount; ++i) {
    UsbTransfer* t = &r->transfers[i];
    if (t->inFlight) UsbTransfer_Cancel(t);
    kernel::eventWait(t->idleEvent, kernel::kWaitForever);
    UsbTransfer_WaitQuiet(t);
  }
  NTSTATUS status = STATUS_SUCCESS;
  if (connected(r)) status = WdfUsbTargetPipeAbortSynchronously(r->device->pipes[r->pipeSlot], nullptr, nullptr);
  if (NT_SUCCESS(status) || gone(status) || !connected(r)) {
    for (std::uint32_t i = 0; i < r->transferCount; ++i) UsbTransfer_MarkReady(&r->transfers[i]);
    r->running = r->stoppedByItself = r->stopRequested = false;
    status = STATUS_SUCCESS;
  }
  kernel::mutexRelease(r->restartMutex);
  return status;
}

// The restart of a reader that stopped itself; fromWorkItem skips waiting for
// the recoveries (it is one).
NTSTATUS restart(PipeReader* r, bool fromWorkItem) {
  if (!fromWorkItem)
    while (r->pendingRecoveries.load() > 0) kernel::sleep(20);
  kernel::mutexAcquire(r->restartMutex);
  NTSTATUS status = STATUS_SUCCESS;
  // A camera that is gone stays stopped: restarting it would only fail again.
  if (r->stoppedByItself && !r->stopRequested && connected(r)) {
    status = stopLocked(r, false);
    if (NT_SUCCESS(status)) status = startLocked(r);
    if (NT_SUCCESS(status)) {
      r->restarts.fetch_add(1);
      if (r->onRestarted) r->onRestarted(r->context);
    }
  }
  kernel::mutexRelease(r->restartMutex);
  return status;
}

void RecoveryWork(WDFWORKITEM item) {
  WORKITEM_CONTEXT* c = WorkItemContext(item);
  PipeReader* r = c->reader;
  restart(r, true);
  c->ran = true;
  WdfObjectDelete(item);
  // Last: a stop that sees no recovery pending tears the pipe (the item's parent) down.
  r->pendingRecoveries.fetch_sub(1);
}

NTSTATUS configure(PipeReader* r, std::uint32_t mode, std::uint32_t bufferSize, std::uint32_t count) {
  if (r->running) return STATUS_ACCESS_DENIED;
  freeTransfers(r);
  r->transfers = static_cast<UsbTransfer*>(kernel::poolAllocate(sizeof(UsbTransfer) * count, kTagReader));
  if (!r->transfers) return STATUS_NO_MEMORY;
  for (std::uint32_t i = 0; i < count; ++i) new (&r->transfers[i]) UsbTransfer;
  r->transferCount = count;
  r->bufferSize = bufferSize;
  r->mode = mode;
  if (mode == kReaderOwnBuffers) {
    r->ownBuffers = static_cast<std::uint8_t**>(kernel::poolAllocate(sizeof(std::uint8_t*) * count, kTagReader));
    bool all = r->ownBuffers != nullptr;
    for (std::uint32_t i = 0; all && i < count; ++i)
      all = (r->ownBuffers[i] = static_cast<std::uint8_t*>(kernel::poolAllocate(bufferSize, kTagReader))) != nullptr;
    if (!all) {
      freeTransfers(r);
      return STATUS_NO_MEMORY;
    }
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    const NTSTATUS status = UsbTransfer_Init(&r->transfers[i], i, r->device, r, r->pipeSlot, true, kNoTimeout,
                                             r->ownBuffers ? r->ownBuffers[i] : nullptr, r->ownBuffers ? bufferSize : 0,
                                             nullptr, OnTransferNotice, r, OnTransferNotice, r, nullptr, true);
    if (!NT_SUCCESS(status)) {
      releaseAll(r, STATUS_DELETE_PENDING);
      freeTransfers(r);
      return status;
    }
  }
  return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS PipeReader_Init(PipeReader* r, U3vDevice* device, std::uint32_t pipeSlot) {
  if (!r || !device || pipeSlot >= kPipeSlots || !device->pipes[pipeSlot]) return STATUS_INVALID_PARAMETER;
  WDFUSBPIPE pipe = device->pipes[pipeSlot];
  if (WdfUsbTargetPipeGetType(pipe) != WdfUsbPipeTypeBulk || !WdfUsbTargetPipeIsInEndpoint(pipe))
    return STATUS_INVALID_PARAMETER;
  r->device = device;
  r->pipeSlot = pipeSlot;
  r->configMutex = kernel::mutexCreate();
  r->restartMutex = kernel::mutexCreate();
  r->runLock = kernel::spinLockCreate();
  if (!r->configMutex || !r->restartMutex || !r->runLock) {
    PipeReader_Free(r);
    return STATUS_NO_MEMORY;
  }
  return STATUS_SUCCESS;
}

NTSTATUS PipeReader_ConfigureOwnBuffers(PipeReader* r, std::uint32_t bufferSize, std::uint32_t count,
                                        ReaderData onData, ReaderRelease onRelease, ReaderError onError,
                                        ReaderNotice onRestarted, void* context) {
  if (!r || !r->configMutex) return STATUS_INVALID_PARAMETER;
  kernel::mutexAcquire(r->configMutex);
  NTSTATUS status = r->running ? STATUS_ACCESS_DENIED
                    : !count || !bufferSize || !onData || !onRelease || !onError ? STATUS_INVALID_PARAMETER
                                                                                   : STATUS_SUCCESS;
  if (NT_SUCCESS(status)) {
    r->onData = onData, r->onRelease = onRelease, r->onError = onError, r->onRestarted = onRestarted;
    r->provider = nullptr, r->context = context;
    status = configure(r, kReaderOwnBuffers, bufferSize, count);
  }
  kernel::mutexRelease(r->configMutex);
  return status;
}

NTSTATUS PipeReader_ConfigureProvider(PipeReader* r, std::uint32_t count, ReaderData onData, ReaderRelease onRelease,
                                      ReaderProvider provider, ReaderError onError, ReaderNotice onRestarted,
                                      void* context) {
  if (!r || !r->configMutex) return STATUS_INVALID_PARAMETER;
  kernel::mutexAcquire(r->configMutex);
  NTSTATUS status = r->running ? STATUS_ACCESS_DENIED
                    : !count || !onData || !onRelease || !provider || !onError ? STATUS_INVALID_PARAMETER
                                                                               : STATUS_SUCCESS;
  if (NT_SUCCESS(status)) {
    r->onData = onData, r->onRelease = onRelease, r->onError = onError, r->onRestarted = onRestarted;
    r->provider = provider, r->context = context;
    status = configure(r, kReaderProvider, 0, count);
  }
  kernel::mutexRelease(r->configMutex);
  return status;
}

void PipeReader_SetStarted(PipeReader* r, ReaderNotice onStarted) {
  if (r) r->onStarted = onStarted;
}

NTSTATUS PipeReader_Start(PipeReader* r) {
  if (!r || !r->configMutex) return STATUS_INVALID_PARAMETER;
  kernel::mutexAcquire(r->configMutex);
  kernel::mutexAcquire(r->restartMutex);
  const NTSTATUS status = startLocked(r);
  kernel::mutexRelease(r->restartMutex);
  kernel::mutexRelease(r->configMutex);
  return status;
}

NTSTATUS PipeReader_Stop(PipeReader* r) {
  if (!r || !r->configMutex) return STATUS_INVALID_PARAMETER;
  kernel::mutexAcquire(r->configMutex);
  const NTSTATUS status = stopLocked(r, true);
  kernel::mutexRelease(r->configMutex);
  return status;
}

NTSTATUS PipeReader_Restart(PipeReader* r) {
  if (!r || !r->configMutex) return STATUS_INVALID_PARAMETER;
  kernel::mutexAcquire(r->configMutex);
  const NTSTATUS status = restart(r, false);
  kernel::mutexRelease(r->configMutex);
  return status;
}

NTSTATUS PipeReader_Resubmit(PipeReader* r) {
  if (!r || !r->configMutex) return STATUS_INVALID_PARAMETER;
  kernel::mutexAcquire(r->configMutex);
  NTSTATUS status = STATUS_SUCCESS;
  if (r->stoppedByItself) {
    status = restart(r, false);
  } else if (r->running) {
    status = stopLocked(r, true);
    kernel::mutexAcquire(r->restartMutex);
    if (NT_SUCCESS(status)) status = startLocked(r);
    kernel::mutexRelease(r->restartMutex);
  }
  kernel::mutexRelease(r->configMutex);
  return status;
}

NTSTATUS PipeReader_Unconfigure(PipeReader* r) {
  if (!r || !r->configMutex) return STATUS_INVALID_PARAMETER;
  kernel::mutexAcquire(r->configMutex);
  NTSTATUS status = STATUS_ACCESS_DENIED;
  if (!r->running) {
    releaseAll(r, STATUS_DELETE_PENDING);
    freeTransfers(r);
    status = STATUS_SUCCESS;
  }
  kernel::mutexRelease(r->configMutex);
  return status;
}

void PipeReader_Free(PipeReader* r) {
  if (!r) return;
  if (r->configMutex && r->restartMutex && r->runLock) {
    PipeReader_Stop(r);
    while (r->pendingRecoveries.load() > 0) kernel::sleep(20);
    PipeReader_Unconfigure(r);
  }
  kernel::mutexFree(r->configMutex);
  kernel::mutexFree(r->restartMutex);
  kernel::spinLockFree(r->runLock);
  r->configMutex = r->restartMutex = nullptr;
  r->runLock = nullptr;
}

// ---- writer and endpoint halt -------------------------------------------------------

NTSTATUS PipeWriter_Init(PipeWriter* w, U3vDevice* device, std::uint32_t pipeSlot) {
  if (!w || !device || pipeSlot != kControlOut) return STATUS_INVALID_PARAMETER;
  if (!device->pipes[pipeSlot]) return STATUS_INSUFFICIENT_RESOURCES;
  w->mutex = kernel::mutexCreate();
  if (!w->mutex) return STATUS_NO_MEMORY;
  w->device = device;
  w->pipeSlot = pipeSlot;
  w->initialised = true;
  return STATUS_SUCCESS;
}

NTSTATUS PipeWriter_Send(PipeWriter* w, std::uint32_t timeoutMs, const void* buffer, std::uint32_t length) {
  if (!w || !w->initialised || !buffer || !length) return STATUS_INVALID_PARAMETER;
  kernel::mutexAcquire(w->mutex);
  auto* data = static_cast<std::uint8_t*>(const_cast<void*>(buffer));  // an OUT transfer only reads it
  NTSTATUS status = STATUS_UNSUCCESSFUL;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (w->transfer.state != kTransferFree) UsbTransfer_Free(&w->transfer);
    status = UsbTransfer_Init(&w->transfer, 0, w->device, nullptr, w->pipeSlot, false, timeoutMs, data, length,
                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, false);
    if (NT_SUCCESS(status)) status = UsbTransfer_Submit(&w->transfer, &w->sent);
    if (NT_SUCCESS(status) || attempt == 1) break;
    // One recovery: the endpoint reset, then the second try.
    WDFUSBPIPE pipe = w->device->pipes[w->pipeSlot];
    WdfUsbTargetPipeAbortSynchronously(pipe, nullptr, nullptr);
    const NTSTATUS halt = HaltEndpoint(w->device->usb, pipe);
    const NTSTATUS reset = WdfUsbTargetPipeResetSynchronously(pipe, nullptr, nullptr);
    const NTSTATUS recovery = !NT_SUCCESS(halt) ? halt : !NT_SUCCESS(reset) ? reset : halt;
    if (!NT_SUCCESS(recovery)) {
      status = recovery;
      break;
    }
  }
  if (!NT_SUCCESS(status) && w->transfer.state != kTransferFree) UsbTransfer_Free(&w->transfer);
  kernel::mutexRelease(w->mutex);
  return status;
}

void PipeWriter_Free(PipeWriter* w) {
  if (!w || !w->initialised) return;
  if (w->transfer.state != kTransferFree) UsbTransfer_Free(&w->transfer);
  kernel::mutexFree(w->mutex);
  w->mutex = nullptr;
  w->initialised = false;
}

NTSTATUS HaltEndpoint(WDFUSBDEVICE usb, WDFUSBPIPE pipe) {
  if (!usb || !pipe) return STATUS_INVALID_PARAMETER;
  WDF_USB_PIPE_INFORMATION info;
  WDF_USB_PIPE_INFORMATION_INIT(&info);
  WdfUsbTargetPipeGetInformation(pipe, &info);
  WDF_USB_CONTROL_SETUP_PACKET setup{};
  setup.Packet.bm.Byte = 0x02;  // host to device, standard, endpoint
  setup.Packet.bRequest = 3;    // SET_FEATURE
  setup.Packet.wValue.Value = 0;  // ENDPOINT_HALT
  setup.Packet.wIndex.Value = info.EndpointAddress;
  WDF_REQUEST_SEND_OPTIONS options;
  WDF_REQUEST_SEND_OPTIONS_INIT(&options, WDF_REQUEST_SEND_OPTION_SYNCHRONOUS);
  WDF_REQUEST_SEND_OPTIONS_SET_TIMEOUT(&options, -50000000LL);
  return WdfUsbTargetDeviceSendControlTransferSynchronously(usb, nullptr, &options, &setup, nullptr, nullptr);
}

}  // namespace u3v
