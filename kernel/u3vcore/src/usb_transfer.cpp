#include "usb_transfer.h"

#include "device.h"

namespace u3v {
namespace {

struct REQUEST_CONTEXT {
  UsbTransfer* transfer;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(REQUEST_CONTEXT, RequestContext)

struct MEMORY_CONTEXT {
  UsbTransfer* transfer;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(MEMORY_CONTEXT, MemoryContext)

void count(UsbTransfer* t, TransferCounter which) { t->counters[which].fetch_add(1); }

kernel::KEvent* makeEvent(std::uint32_t state) {
  kernel::KEvent* e = kernel::eventCreate();
  if (e && !NT_SUCCESS(kernel::eventInitialize(e, kernel::kNotificationEvent, state))) {
    kernel::eventFree(e);
    e = nullptr;
  }
  return e;
}

void OnComplete(WDFREQUEST request, WDFIOTARGET, PWDF_REQUEST_COMPLETION_PARAMS params, WDFCONTEXT) {
  REQUEST_CONTEXT* rc = RequestContext(request);
  UsbTransfer* t = rc ? rc->transfer : nullptr;
  if (!t) return;
  t->completing.fetch_add(1);
  t->status = params->IoStatus.Status;
  const auto* usb = params->Parameters.Usb.Completion;
  t->usbdStatus = usb ? usb->UsbdStatus : 0;
  t->length = usb ? static_cast<std::uint32_t>(usb->Parameters.PipeRead.Length) : 0;
  if (t->completionEvent) kernel::eventSet(t->completionEvent);
  const std::uint32_t sends = t->counters[kCountSent];
  if (t->status == STATUS_CANCELLED) {
    t->state = kTransferCancelled;
    count(t, kCountCancelled);
    if (t->onCancel) t->onCancel(t, t->cancelContext);
  } else {
    t->state = kTransferCompleted;
    count(t, kCountCompleted);
    if (t->onComplete) t->onComplete(t, t->completeContext);
  }
  // A callback that sent the transfer again leaves it busy: the idle event
  // belongs to that send now, or a stopper would free it while it is out.
  if (t->counters[kCountSent] == sends) kernel::eventSet(t->idleEvent);
  t->completing.fetch_sub(1);  // the last touch of the transfer
}

NTSTATUS bindBuffer(UsbTransfer* t) {
  if (!t->buffer) return STATUS_SUCCESS;  // nothing to bind yet
  if (t->memory) return WdfMemoryAssignBuffer(t->memory, t->buffer, t->bufferLength);
  WDF_OBJECT_ATTRIBUTES a;
  WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&a, MEMORY_CONTEXT);
  a.ParentObject = t->request;
  const NTSTATUS status = WdfMemoryCreatePreallocated(&a, t->buffer, t->bufferLength, &t->memory);
  if (NT_SUCCESS(status)) MemoryContext(t->memory)->transfer = t;
  return status;
}

NTSTATUS format(UsbTransfer* t) {
  if (!t->memory) return STATUS_SUCCESS;  // formatted once a buffer is bound
  const NTSTATUS status = WdfUsbTargetPipeIsInEndpoint(t->pipe)
                              ? WdfUsbTargetPipeFormatRequestForRead(t->pipe, t->request, t->memory, nullptr)
                              : WdfUsbTargetPipeFormatRequestForWrite(t->pipe, t->request, t->memory, nullptr);
  if (!NT_SUCCESS(status)) return status;
  if (t->asynchronous && (t->completionEvent || t->onComplete)) {
    WdfRequestSetCompletionRoutine(t->request, OnComplete, t);
    return WdfRequestAllocateTimer(t->request);
  }
  return STATUS_SUCCESS;
}

// Status, USBD status and length of a request that the framework finished.
void takeOutcome(UsbTransfer* t) {
  t->status = WdfRequestGetStatus(t->request);
  WDF_REQUEST_COMPLETION_PARAMS params;
  WDF_REQUEST_COMPLETION_PARAMS_INIT(&params);
  WdfRequestGetCompletionParams(t->request, &params);
  const auto* usb = params.Parameters.Usb.Completion;
  t->usbdStatus = usb ? usb->UsbdStatus : 0;
  t->length = usb ? static_cast<std::uint32_t>(usb->Parameters.PipeRead.Length) : 0;
}

}  // namespace

NTSTATUS UsbTransfer_Init(UsbTransfer* t, std::uint32_t slotIndex, U3vDevice* device, PipeReader* reader,
                          std::uint32_t pipeSlot, bool asynchronous, std::uint32_t timeoutMs, std::uint8_t* buffer,
                          std::uint32_t length, kernel::KEvent* completionEvent, TransferCallback onComplete,
                          void* completeContext, TransferCallback onCancel, void* cancelContext, void* userData,
                          bool createOwnEvent) {
  if (!t || !device || (!buffer) != (length == 0) || (completionEvent && createOwnEvent) || pipeSlot >= kPipeSlots)
    return STATUS_INVALID_PARAMETER;
  if (t->state != kTransferFree) return STATUS_ACCESS_DENIED;
  if (createOwnEvent) {
    t->completionEvent = makeEvent(kernel::kNotSignalled);
    if (!t->completionEvent) return STATUS_NO_MEMORY;
    t->ownsCompletionEvent = true;
  } else {
    t->completionEvent = completionEvent;
  }
  t->idleEvent = makeEvent(kernel::kSignalled);
  if (!t->idleEvent) {
    UsbTransfer_Free(t);
    return STATUS_NO_MEMORY;
  }
  t->slotIndex = slotIndex;
  t->buffer = buffer;
  t->bufferLength = length;
  t->timeoutMs = timeoutMs ? timeoutMs : 1000;
  t->asynchronous = asynchronous;
  t->pipeSlot = pipeSlot;
  t->onComplete = onComplete;
  t->completeContext = completeContext;
  t->onCancel = onCancel;
  t->cancelContext = cancelContext;
  t->userData = userData;
  t->reader = reader;
  t->device = device;
  t->pipe = device->pipes[pipeSlot];
  if (!t->pipe) {
    UsbTransfer_Free(t);
    return STATUS_INVALID_PARAMETER;
  }
  WDF_OBJECT_ATTRIBUTES a;
  WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&a, REQUEST_CONTEXT);
  a.ParentObject = t->pipe;
  NTSTATUS status = WdfRequestCreate(&a, WdfUsbTargetPipeGetIoTarget(t->pipe), &t->request);
  if (NT_SUCCESS(status)) {
    RequestContext(t->request)->transfer = t;
    status = bindBuffer(t);
  }
  if (NT_SUCCESS(status)) status = format(t);
  if (!NT_SUCCESS(status)) {
    UsbTransfer_Free(t);
    return status;
  }
  ULONG flags = WDF_REQUEST_SEND_OPTION_SYNCHRONOUS;
  if (asynchronous)
    flags = t->completionEvent || onComplete ? WDF_REQUEST_SEND_OPTION_IGNORE_TARGET_STATE
                                             : WDF_REQUEST_SEND_OPTION_SEND_AND_FORGET;
  WDF_REQUEST_SEND_OPTIONS_INIT(&t->options, flags);
  if (t->timeoutMs != kNoTimeout) WDF_REQUEST_SEND_OPTIONS_SET_TIMEOUT(&t->options, WDF_REL_TIMEOUT_IN_MS(t->timeoutMs));
  t->fixedBuffer = buffer != nullptr;
  t->state = kTransferReady;
  count(t, kCountReady);
  return STATUS_SUCCESS;
}

NTSTATUS UsbTransfer_AttachBuffer(UsbTransfer* t, std::uint8_t* buffer, std::uint32_t length, void* userData) {
  if (!t || !buffer || !length) return STATUS_INVALID_PARAMETER;
  if (t->deleting || t->fixedBuffer || t->inFlight || t->buffer) return STATUS_ACCESS_DENIED;
  t->buffer = buffer;
  t->bufferLength = length;
  t->userData = userData;
  NTSTATUS status = bindBuffer(t);
  if (NT_SUCCESS(status)) status = format(t);
  if (!NT_SUCCESS(status)) {
    UsbTransfer_DetachBuffer(t);
    return status;
  }
  t->state = kTransferAttached;
  count(t, kCountAttached);
  return STATUS_SUCCESS;
}

void UsbTransfer_DetachBuffer(UsbTransfer* t) {
  if (!t) return;
  t->buffer = nullptr;
  t->bufferLength = 0;
  t->userData = nullptr;
}

NTSTATUS UsbTransfer_Rearm(UsbTransfer* t) {
  if (!t || t->state == kTransferFree) return STATUS_ACCESS_DENIED;
  if (t->state == kTransferAttached) return STATUS_SUCCESS;
  WDF_REQUEST_REUSE_PARAMS reuse;
  WDF_REQUEST_REUSE_PARAMS_INIT(&reuse, WDF_REQUEST_REUSE_NO_FLAGS, STATUS_SUCCESS);
  NTSTATUS status = WdfRequestReuse(t->request, &reuse);
  if (NT_SUCCESS(status)) status = format(t);
  if (!NT_SUCCESS(status)) {
    UsbTransfer_Free(t);
    return status;
  }
  t->status = 0;
  t->usbdStatus = 0;
  t->length = 0;
  t->sequence = 0;
  if (t->fixedBuffer) {
    t->state = kTransferAttached;
  } else {
    UsbTransfer_DetachBuffer(t);
  }
  t->inFlight = false;
  return STATUS_SUCCESS;
}

NTSTATUS UsbTransfer_Submit(UsbTransfer* t, std::atomic<std::uint64_t>* sentCounter) {
  if (!t || t->deleting || t->inFlight || !t->buffer || t->state == kTransferFree) return STATUS_ACCESS_DENIED;
  if (t->completionEvent) kernel::eventClear(t->completionEvent);
  kernel::eventClear(t->idleEvent);
  t->inFlight = true;
  t->state = kTransferSent;
  t->status = 0;
  t->usbdStatus = 0;
  t->length = 0;
  count(t, kCountSent);
  NTSTATUS result = STATUS_SUCCESS;
  // The stamp goes on before the send: the completion may run before it returns.
  const std::uint64_t previous = sentCounter ? sentCounter->load() : 0;
  if (sentCounter) t->sequence = sentCounter->fetch_add(1) + 1;
  if (!WdfRequestSend(t->request, WdfUsbTargetPipeGetIoTarget(t->pipe), &t->options)) {
    t->state = kTransferCompleted;
    takeOutcome(t);
    result = t->status;
    if (NT_SUCCESS(result)) result = STATUS_UNSUCCESSFUL;
  } else if (!t->asynchronous) {
    t->state = kTransferCompleted;
    takeOutcome(t);
    result = t->status < 0 ? t->status : t->usbdStatus < 0 ? t->usbdStatus : STATUS_SUCCESS;
  } else {
    return STATUS_SUCCESS;  // the completion routine finishes the work
  }
  if (!NT_SUCCESS(result)) {
    if (sentCounter) sentCounter->store(previous), t->sequence = 0;
    if (t->completionEvent) kernel::eventSet(t->completionEvent);
  }
  kernel::eventSet(t->idleEvent);
  return result;
}

NTSTATUS UsbTransfer_Cancel(UsbTransfer* t) {
  if (!t || !t->request) return STATUS_INVALID_PARAMETER;
  if (!WdfRequestCancelSentRequest(t->request)) return STATUS_UNSUCCESSFUL;
  t->state = kTransferCancelled;
  return STATUS_SUCCESS;
}

void UsbTransfer_WaitQuiet(UsbTransfer* t) {
  while (t && t->completing.load()) kernel::sleep(1);
}

void UsbTransfer_MarkReady(UsbTransfer* t) {
  if (!t) return;
  t->state = kTransferReady;
  count(t, kCountReady);
}

void UsbTransfer_Free(UsbTransfer* t) {
  if (!t) return;
  t->deleting = true;
  if (t->request) WdfObjectDelete(t->request);  // the memory object goes with it
  if (t->ownsCompletionEvent) kernel::eventFree(t->completionEvent);
  if (t->idleEvent) kernel::eventFree(t->idleEvent);
  const std::uint32_t freed = t->counters[kCountFreed] + 1;
  t->request = nullptr;
  t->memory = nullptr;
  t->completionEvent = t->idleEvent = nullptr;
  t->ownsCompletionEvent = t->fixedBuffer = t->asynchronous = false;
  t->buffer = nullptr;
  t->bufferLength = 0;
  t->userData = t->completeContext = t->cancelContext = nullptr;
  t->onComplete = t->onCancel = nullptr;
  t->status = t->usbdStatus = 0;
  t->length = 0;
  t->sequence = 0;
  t->pipe = nullptr;
  t->reader = nullptr;
  t->device = nullptr;
  t->inFlight = false;
  for (auto& c : t->counters) c = 0;
  t->counters[kCountFreed] = freed;
  t->state = kTransferFree;
  t->deleting = false;
}

}  // namespace u3v
