#include "control_channel.h"

#include <algorithm>

#include "bytes.h"
#include "device.h"

namespace u3v {
namespace {

inline constexpr std::uint32_t kTagControl = kernel::tag("U3cc");

// A camera may tell any response time: a wait for it always ends.
std::uint32_t finiteWait(std::uint64_t ms) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(ms, kernel::kWaitForever - 1));
}

void freeCommand(ControlTransaction* tx) {
  kernel::poolFree(tx->command);
  tx->command = nullptr;
  tx->commandLength = 0;
}

// An acknowledge of the waiting transaction, under the lock.
void takeAck(ControlTransaction* tx, const std::uint8_t* buffer) {
  const std::uint16_t status = getLe<std::uint16_t>(buffer + 4), id = getLe<std::uint16_t>(buffer + 6);
  const std::uint16_t scd = getLe<std::uint16_t>(buffer + 8);
  if (status != 0) {
    tx->status = STATUS_UNSUCCESSFUL;
  } else if (id == kReadMemAck) {
    if (tx->data) kernel::copy(tx->data, buffer + 12, std::min<std::uint32_t>(tx->length, scd));
    tx->status = scd > tx->length ? STATUS_BUFFER_OVERFLOW : STATUS_SUCCESS;
    tx->bytesDone = scd;
  } else if (id == kWriteMemAck) {
    tx->bytesDone = scd ? getLe<std::uint16_t>(buffer + 14) : tx->length;
    tx->status = STATUS_SUCCESS;
  }
  tx->deviceStatus = status;
  tx->pendingTimeout = id == kPendingAck ? getLe<std::uint16_t>(buffer + 14) : 0;
  tx->asked = tx->pendingTimeout;
  tx->answered = id != kPendingAck;
  kernel::eventSet(tx->done);
}

// The camera still answers a transaction that ended here before its answer:
// the one waiting now (if any) comes after it, a response time after that
// one's answer at the earliest. Under the lock.
void heardBefore(ControlChannel* ch, ControlTransaction* tx, const std::uint8_t* buffer) {
  const bool more = getLe<std::uint16_t>(buffer + 6) == kPendingAck;
  ch->before.asked = more ? getLe<std::uint16_t>(buffer + 14) : 0;
  ch->before.any = more;
  if (!tx || tx->ended) return;
  // Never 0: its waiter would take the notice for its own answer.
  const std::uint32_t wait = more ? ch->before.asked : ch->responseTimeoutMs;
  tx->pendingTimeout = static_cast<std::uint16_t>(std::clamp<std::uint32_t>(wait, 1, 0xFFFF));
  kernel::eventSet(tx->done);
}

// Acknowledges, on the reader's completion path. One of a transaction a
// cancel ended still tells how long the camera stays busy with it.
void OnAck(std::uint8_t* buffer, std::uint32_t bytes, void* context, void*, bool*, bool*) {
  auto* ch = static_cast<ControlChannel*>(context);
  kernel::spinLockAcquire(ch->lock);
  ControlTransaction* tx = ch->pending;
  if (ch->initialised && ch->open) {
    if (tx && ParseControlAck(buffer, bytes, tx->requestId)) {
      if (!tx->ended) {
        takeAck(tx, buffer);
      } else {
        tx->answered = getLe<std::uint16_t>(buffer + 6) != kPendingAck;
        tx->asked = tx->answered ? 0 : getLe<std::uint16_t>(buffer + 14);
      }
    } else if (ch->before.any && ParseControlAck(buffer, bytes, ch->before.requestId)) {
      heardBefore(ch, tx, buffer);
    }
  }
  kernel::spinLockRelease(ch->lock);
}

// Ends the transaction now: its waiter neither resends nor waits longer. One
// whose answer is already taken keeps it: the camera did what it was asked,
// though its waiter has not run yet. Under the lock.
void endLocked(ControlTransaction* tx, NTSTATUS status) {
  if (tx->ended || tx->answered) return;
  tx->ended = status;
  tx->status = status;
  tx->pendingTimeout = 0;
  kernel::eventSet(tx->done);
}

void abortLocked(ControlChannel* ch, NTSTATUS status) {
  ch->refusal = status;
  if (ch->pending) endLocked(ch->pending, status);
}

void OnRelease(NTSTATUS, void* context, void*) {
  auto* ch = static_cast<ControlChannel*>(context);
  kernel::spinLockAcquire(ch->lock);
  if (!ch->pending) kernel::eventClear(ch->idle);  // new transactions wait for the restart
  kernel::spinLockRelease(ch->lock);
}

// A reader that failed because the camera is gone restarts no more: the
// transaction waiting for its acknowledge would wait out its whole time.
void OnReaderError(std::uint32_t, void* context) {
  auto* ch = static_cast<ControlChannel*>(context);
  if (!ch->device || !ch->device->usb || NT_SUCCESS(WdfUsbTargetDeviceIsConnectedSynchronous(ch->device->usb))) return;
  kernel::spinLockAcquire(ch->lock);
  abortLocked(ch, STATUS_DEVICE_NOT_CONNECTED);
  kernel::spinLockRelease(ch->lock);
}

void OnRestarted(void* context) {
  auto* ch = static_cast<ControlChannel*>(context);
  kernel::spinLockAcquire(ch->lock);
  if (ControlTransaction* tx = ch->pending) {
    if (!tx->ended && !tx->answered) {  // an answer already taken is not sent for again
      tx->status = STATUS_PIPE_BROKEN;
      tx->pendingTimeout = 0;
      kernel::eventSet(tx->done);
    }
  } else {
    kernel::eventSet(ch->idle);
  }
  kernel::spinLockRelease(ch->lock);
}

// Sends the transaction's command; called and returning with the lock held.
NTSTATUS send(ControlChannel* ch, ControlTransaction* tx, bool resend) {
  if (!ch->open) return STATUS_ACCESS_DENIED;
  if (!resend) {
    if (tx->commandId == kWriteMem && ch->nextRequestId == 0) return STATUS_INVALID_PARAMETER;
    tx->requestId = ch->nextRequestId;
    ch->nextRequestId = ch->nextRequestId == 0xFFFF ? 1 : static_cast<std::uint16_t>(ch->nextRequestId + 1);
  }
  // A resend keeps the id the command went out with (also the very first id, 0).
  NTSTATUS status = BuildControlCommand(tx);
  if (!NT_SUCCESS(status)) return status;
  if (tx->commandLength > ch->maxCommandLength) {
    freeCommand(tx);
    return STATUS_BUFFER_OVERFLOW;
  }
  kernel::spinLockRelease(ch->lock);
  status = PipeWriter_Send(&ch->writer, 1000, tx->command, tx->commandLength);
  kernel::spinLockAcquire(ch->lock);
  if (!NT_SUCCESS(status)) freeCommand(tx);
  return status;
}

// Why a transaction of this thread may not start: the camera is going, or a
// request or own work the thread serves was cancelled. Under the lock.
NTSTATUS refusedLocked(ControlChannel* ch) {
  if (ch->refusal) return ch->refusal;
  const std::uint64_t self = kernel::currentThreadId();
  for (const ControlCaller* c = ch->callers; c; c = c->next)
    if (c->thread == self && c->cancelled) return c->cancelled;
  return STATUS_SUCCESS;
}

NTSTATUS refused(ControlChannel* ch) {
  kernel::spinLockAcquire(ch->lock);
  const NTSTATUS status = refusedLocked(ch);
  kernel::spinLockRelease(ch->lock);
  return status;
}

// The right to start, in slices: a cancel or a removal that comes meanwhile
// ends the wait behind another caller's transaction.
NTSTATUS waitIdle(ControlChannel* ch) {
  constexpr std::uint32_t kSlice = 50;
  std::uint32_t left = CtrlCh_IdleWaitMs(ch->responseTimeoutMs);
  for (;;) {
    if (const NTSTATUS status = refused(ch); !NT_SUCCESS(status)) return status;
    const std::uint32_t slice = left < kSlice ? left : kSlice;
    if (kernel::eventWait(ch->idle, slice) != STATUS_IO_TIMEOUT) return STATUS_SUCCESS;
    left -= slice;
    if (!left) return STATUS_DEVICE_BUSY;
  }
}

NTSTATUS execute(ControlChannel* ch, ControlTransaction* tx) {
  if (const NTSTATUS status = waitIdle(ch); !NT_SUCCESS(status)) return status;
  kernel::spinLockAcquire(ch->lock);
  NTSTATUS result = STATUS_SUCCESS;
  if (!ch->initialised || !ch->open) {
    result = STATUS_ACCESS_DENIED;
  } else if (ch->pending) {
    result = STATUS_UNSUCCESSFUL;
  } else if (const NTSTATUS refusal = refusedLocked(ch); !NT_SUCCESS(refusal)) {
    result = refusal;
  } else {
    tx->thread = kernel::currentThreadId();
    ch->pending = tx;
    result = send(ch, tx, false);
    std::uint32_t retries = 0, wait = finiteWait(ch->responseTimeoutMs);
    if (ch->before.any && !ch->brief) wait = finiteWait(std::uint64_t{wait} + ch->before.asked);
    while (NT_SUCCESS(result)) {
      kernel::spinLockRelease(ch->lock);
      const NTSTATUS waited = kernel::eventWait(tx->done, wait);
      kernel::spinLockAcquire(ch->lock);
      if (tx->ended) {  // a cancel or a removal: whatever the camera still sends
        result = tx->ended;
        break;
      }
      // Its answer is taken, though the wait ran out as it came: the
      // camera did it, and it is not sent again.
      if (tx->answered) break;
      // Taken under the lock once it is seen: a PENDING_ACK may arrive while
      // the command is still being sent, before this thread waits at all.
      const std::uint16_t extension = NT_SUCCESS(waited) ? tx->pendingTimeout : 0;
      tx->pendingTimeout = 0;
      bool resend = false;
      if (ch->brief && (waited == STATUS_IO_TIMEOUT || extension)) {
        result = STATUS_IO_TIMEOUT;  // what a leaving camera delays is not waited for
        break;
      } else if (waited == STATUS_IO_TIMEOUT && retries == 0) {
        // An acknowledge the camera holds back keeps its transfer from ever
        // ending, and every later one queues behind it: take the transfers
        // back and submit them afresh before the resend.
        kernel::spinLockRelease(ch->lock);
        result = PipeReader_Resubmit(&ch->reader);
        kernel::spinLockAcquire(ch->lock);
        resend = NT_SUCCESS(result);
      } else if (!NT_SUCCESS(waited)) {
        result = waited;
      } else if (tx->status == STATUS_PIPE_BROKEN) {
        if (retries == 0) {
          tx->status = STATUS_SUCCESS;
          resend = true;
        } else {
          result = STATUS_PIPE_BROKEN;
        }
      } else if (extension) {
        wait = extension;  // the camera asked for more time
        continue;
      } else {
        break;
      }
      if (!resend) break;
      ++retries;
      wait = finiteWait(ch->responseTimeoutMs);
      freeCommand(tx);
      result = send(ch, tx, true);
    }
    // Ended before the camera's answer: the next one hears of it.
    ch->before = tx->ended && !tx->answered ? ControlChannel::Unanswered{true, tx->requestId, tx->asked}
                                            : ControlChannel::Unanswered{};
  }
  ch->pending = nullptr;
  kernel::eventSet(ch->idle);
  kernel::spinLockRelease(ch->lock);
  return result;
}

NTSTATUS transact(ControlChannel* ch, std::uint16_t command, std::uint64_t address, std::uint8_t* data,
                  std::uint32_t length, std::uint32_t* bytesDone) {
  auto* tx = static_cast<ControlTransaction*>(kernel::poolAllocate(sizeof(ControlTransaction), kTagControl));
  if (!tx) return STATUS_NO_MEMORY;
  new (tx) ControlTransaction;
  tx->done = kernel::eventCreate();
  if (!tx->done || !NT_SUCCESS(kernel::eventInitialize(tx->done, kernel::kSynchronizationEvent, kernel::kNotSignalled))) {
    kernel::eventFree(tx->done);
    kernel::poolFree(tx);
    return STATUS_NO_MEMORY;
  }
  tx->channel = ch;
  tx->commandId = command;
  tx->address = address;
  tx->data = data;
  tx->length = length;
  NTSTATUS result = execute(ch, tx);
  if (NT_SUCCESS(result)) {
    if (tx->status < 0)
      result = tx->status;
    else if (bytesDone)
      *bytesDone = tx->bytesDone;
  }
  freeCommand(tx);
  kernel::eventFree(tx->done);
  tx->~ControlTransaction();
  kernel::poolFree(tx);
  return result;
}

// A request in pieces of at most `piece` bytes, each advancing by what the
// camera reported done. A piece reported done with 0 bytes ends the request:
// resending it would never finish.
NTSTATUS split(ControlChannel* ch, std::uint16_t command, std::uint64_t address, std::uint8_t* data,
               std::uint32_t length, std::uint32_t piece, std::uint32_t* bytesDone) {
  if (!data || !length) return STATUS_INVALID_PARAMETER;
  if (!ch || !ch->initialised || !ch->open) return STATUS_ACCESS_DENIED;
  if (!piece) return STATUS_INVALID_PARAMETER;
  if (length <= piece) return transact(ch, command, address, data, length, bytesDone);
  std::uint32_t total = 0;
  NTSTATUS status = STATUS_SUCCESS;
  while (total < length) {
    const std::uint32_t n = std::min(piece, length - total);
    std::uint32_t done = 0;
    status = transact(ch, command, address + total, data + total, n, &done);
    if (!NT_SUCCESS(status)) break;
    if (done == 0) {
      status = STATUS_UNSUCCESSFUL;
      break;
    }
    total += std::min(done, n);
  }
  if (bytesDone) *bytesDone = total;
  return status;
}

}  // namespace

std::uint32_t CtrlCh_IdleWaitMs(std::uint32_t responseTimeoutMs) {
  return finiteWait(std::uint64_t{responseTimeoutMs} * 21 / 10);
}

bool ParseControlAck(const std::uint8_t* b, std::uint32_t count, std::uint16_t requestId) {
  if (!b || count < 12 || getLe<std::uint32_t>(b) != kControlPrefix) return false;
  const std::uint16_t id = getLe<std::uint16_t>(b + 6), scd = getLe<std::uint16_t>(b + 8);
  bool size = false;
  if (id == kReadMemAck) size = count == static_cast<std::uint32_t>(scd) + 12;
  else if (id == kWriteMemAck) size = count == 16 || (count == 12 && scd == 0);
  else if (id == kPendingAck) size = count == 16;
  return size && getLe<std::uint16_t>(b + 10) == requestId;
}

NTSTATUS BuildControlCommand(ControlTransaction* tx) {
  if (!tx) return STATUS_INVALID_PARAMETER;
  std::uint32_t size = 0;
  if (tx->commandId == kReadMem) size = 24;
  else if (tx->commandId == kWriteMem) size = 20 + tx->length;
  else return STATUS_NOT_SUPPORTED;
  auto* c = static_cast<std::uint8_t*>(kernel::poolAllocate(size, kTagControl));
  if (!c) return STATUS_NO_MEMORY;
  putLe<std::uint32_t>(c, kControlPrefix);
  putLe<std::uint16_t>(c + 4, 0x4000);  // acknowledge requested
  putLe<std::uint16_t>(c + 6, tx->commandId);
  putLe<std::uint16_t>(c + 8, static_cast<std::uint16_t>(tx->commandId == kReadMem ? 12 : tx->length + 8));
  putLe<std::uint16_t>(c + 10, tx->requestId);
  putLe<std::uint64_t>(c + 12, tx->address);
  if (tx->commandId == kReadMem)
    putLe<std::uint16_t>(c + 22, static_cast<std::uint16_t>(tx->length));
  else
    kernel::copy(c + 20, tx->data, tx->length);
  freeCommand(tx);
  tx->command = c;
  tx->commandLength = size;
  return STATUS_SUCCESS;
}

NTSTATUS CtrlCh_Init(ControlChannel* ch, U3vDevice* device) {
  if (!ch || !device) return STATUS_INVALID_PARAMETER;
  if (ch->initialised) return STATUS_ACCESS_DENIED;
  if (!device->pipes[kControlIn] || !device->pipes[kControlOut]) return STATUS_INSUFFICIENT_RESOURCES;
  ch->device = device;
  ch->responseTimeoutMs = 1000;
  ch->maxCommandLength = ch->maxAckLength = kMaxControlTransfer;
  ch->nextRequestId = 0;
  ch->idle = kernel::eventCreate();
  ch->lock = kernel::spinLockCreate();
  NTSTATUS status = ch->idle && ch->lock ? kernel::eventInitialize(ch->idle, kernel::kSynchronizationEvent, kernel::kSignalled)
                                         : STATUS_NO_MEMORY;
  if (NT_SUCCESS(status)) status = PipeReader_Init(&ch->reader, device, kControlIn);
  if (NT_SUCCESS(status))
    status = PipeReader_ConfigureOwnBuffers(&ch->reader, kMaxControlTransfer, 2, OnAck, OnRelease, OnReaderError,
                                            OnRestarted, ch);
  if (NT_SUCCESS(status)) status = PipeWriter_Init(&ch->writer, device, kControlOut);
  if (!NT_SUCCESS(status)) {
    CtrlCh_Free(ch);
    return status;
  }
  ch->initialised = true;
  return STATUS_SUCCESS;
}

NTSTATUS CtrlCh_Configure(ControlChannel* ch, const ControlConfig& config) {
  if (!ch || !ch->initialised || ch->open) return STATUS_ACCESS_DENIED;
  if (config.maxAckLength > kMaxControlTransfer || config.maxAckLength == 0) return STATUS_INVALID_PARAMETER;
  ch->responseTimeoutMs = config.responseTimeoutMs;
  ch->maxCommandLength = config.maxCommandLength;
  ch->maxAckLength = config.maxAckLength;
  return PipeReader_ConfigureOwnBuffers(&ch->reader, config.maxAckLength, 2, OnAck, OnRelease, OnReaderError,
                                        OnRestarted, ch);
}

NTSTATUS CtrlCh_Open(ControlChannel* ch) {
  if (!ch || !ch->initialised) return STATUS_ACCESS_DENIED;
  if (ch->open) return STATUS_SUCCESS;
  kernel::spinLockAcquire(ch->lock);
  ch->refusal = 0;
  ch->brief = false;
  ch->before = {};
  kernel::spinLockRelease(ch->lock);
  ch->open = true;
  const NTSTATUS status = PipeReader_Start(&ch->reader);
  if (!NT_SUCCESS(status)) CtrlCh_Close(ch);
  return status;
}

NTSTATUS CtrlCh_Close(ControlChannel* ch) {
  if (!ch || !ch->initialised) return STATUS_ACCESS_DENIED;
  ch->open = false;
  return PipeReader_Stop(&ch->reader);
}

void CtrlCh_Free(ControlChannel* ch) {
  if (!ch) return;
  if (ch->initialised) CtrlCh_Close(ch);
  PipeReader_Free(&ch->reader);
  PipeWriter_Free(&ch->writer);
  kernel::eventFree(ch->idle);
  kernel::spinLockFree(ch->lock);
  ch->idle = nullptr;
  ch->lock = nullptr;
  ch->callers = nullptr;
  ch->refusal = 0;
  ch->brief = false;
  ch->initialised = ch->open = false;
}

void CtrlCh_Abort(ControlChannel* ch, NTSTATUS status) {
  if (!ch || !ch->initialised) return;
  kernel::spinLockAcquire(ch->lock);
  abortLocked(ch, status);
  kernel::spinLockRelease(ch->lock);
}

void CtrlCh_Resume(ControlChannel* ch) {
  if (!ch || !ch->initialised) return;
  kernel::spinLockAcquire(ch->lock);
  ch->refusal = 0;
  ch->brief = true;
  kernel::spinLockRelease(ch->lock);
}

bool CtrlCh_AddCaller(ControlChannel* ch, ControlCaller* caller, const void* tag) {
  if (!ch || !ch->initialised || !caller) return false;
  *caller = ControlCaller{};
  caller->tag = tag;
  caller->thread = kernel::currentThreadId();
  kernel::spinLockAcquire(ch->lock);
  caller->next = ch->callers;
  ch->callers = caller;
  kernel::spinLockRelease(ch->lock);
  return true;
}

void CtrlCh_RemoveCaller(ControlChannel* ch, ControlCaller* caller) {
  if (!ch || !ch->initialised || !caller) return;
  kernel::spinLockAcquire(ch->lock);
  for (ControlCaller** at = &ch->callers; *at; at = &(*at)->next) {
    if (*at == caller) {
      *at = caller->next;
      break;
    }
  }
  kernel::spinLockRelease(ch->lock);
}

void CtrlCh_CancelCaller(ControlChannel* ch, const void* tag, NTSTATUS status) {
  if (!ch || !ch->initialised) return;
  kernel::spinLockAcquire(ch->lock);
  for (ControlCaller* c = ch->callers; c; c = c->next) {
    if (c->tag != tag) continue;
    c->cancelled = status;
    if (ch->pending && ch->pending->thread == c->thread) endLocked(ch->pending, status);
  }
  kernel::spinLockRelease(ch->lock);
}

NTSTATUS ReadMemory(ControlChannel* ch, std::uint64_t address, void* destination, std::uint32_t length,
                    std::uint32_t* bytesDone) {
  const std::uint32_t piece = ch ? std::min<std::uint32_t>(ch->maxAckLength > 12 ? ch->maxAckLength - 12 : 0, 65535) : 0;
  return split(ch, kReadMem, address, static_cast<std::uint8_t*>(destination), length, piece, bytesDone);
}

NTSTATUS WriteMemory(ControlChannel* ch, std::uint64_t address, const void* source, std::uint32_t length,
                     std::uint32_t* bytesDone) {
  const std::uint32_t piece =
      ch ? std::min<std::uint32_t>(ch->maxCommandLength > 20 ? ch->maxCommandLength - 20 : 0, 65535) : 0;
  return split(ch, kWriteMem, address, static_cast<std::uint8_t*>(const_cast<void*>(source)), length, piece,
               bytesDone);
}

}  // namespace u3v
