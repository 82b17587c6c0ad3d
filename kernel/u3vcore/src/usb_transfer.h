#pragma once
// One framework request bound to one of the camera's bulk pipes, with its
// buffer, events, callbacks and statistics.

#include <atomic>
#include <cstdint>

#include "kernel/support.h"
#include "kmdf/wdf.h"

namespace u3v {

struct U3vDevice;
struct PipeReader;
struct UsbTransfer;

// Pipe slots of a camera; RESET_PIPE names them 0x81, 0x01, 0x82 (or 0x182) and 0x83.
enum PipeSlot : std::uint32_t { kControlIn = 0, kControlOut = 1, kStreamIn = 2, kEventIn = 3, kPipeSlots = 4 };

enum TransferState : std::uint32_t {
  kTransferFree = 0, kTransferAttached = 1, kTransferSent = 2, kTransferCancelled = 3, kTransferCompleted = 4,
  kTransferReady = 5
};

enum TransferCounter : std::uint32_t {
  kCountFreed = 0, kCountAttached, kCountSent, kCountCancelled, kCountCompleted, kCountReady, kCounterCount
};

using TransferCallback = void (*)(UsbTransfer* transfer, void* context);

struct UsbTransfer {
  std::uint32_t slotIndex = 0;
  std::atomic<std::uint32_t> state{kTransferFree};
  std::uint64_t sequence = 0;
  NTSTATUS status = 0;
  USBD_STATUS usbdStatus = 0;
  std::uint32_t length = 0;
  std::uint8_t* buffer = nullptr;
  std::uint32_t bufferLength = 0;
  bool fixedBuffer = false;
  std::uint32_t timeoutMs = 0;
  std::uint32_t pipeSlot = 0;
  bool asynchronous = false;
  kernel::KEvent* completionEvent = nullptr;
  kernel::KEvent* idleEvent = nullptr;
  TransferCallback onComplete = nullptr;
  void* completeContext = nullptr;
  TransferCallback onCancel = nullptr;
  void* cancelContext = nullptr;
  void* userData = nullptr;
  bool ownsCompletionEvent = false;
  std::atomic<std::uint32_t> counters[kCounterCount] = {};
  U3vDevice* device = nullptr;
  std::atomic<bool> inFlight{false};
  // Completion routines still running: the transfer may go only once none is.
  std::atomic<std::uint32_t> completing{0};
  std::atomic<bool> deleting{false};
  PipeReader* reader = nullptr;
  WDFUSBPIPE pipe = nullptr;
  WDFREQUEST request = nullptr;
  WDFMEMORY memory = nullptr;
  WDF_REQUEST_SEND_OPTIONS options{};
};

inline constexpr std::uint32_t kNoTimeout = 0xFFFFFFFFu;

NTSTATUS UsbTransfer_Init(UsbTransfer* transfer, std::uint32_t slotIndex, U3vDevice* device, PipeReader* reader,
                          std::uint32_t pipeSlot, bool asynchronous, std::uint32_t timeoutMs, std::uint8_t* buffer,
                          std::uint32_t length, kernel::KEvent* completionEvent, TransferCallback onComplete,
                          void* completeContext, TransferCallback onCancel, void* cancelContext, void* userData,
                          bool createOwnEvent);
NTSTATUS UsbTransfer_AttachBuffer(UsbTransfer* transfer, std::uint8_t* buffer, std::uint32_t length, void* userData);
void UsbTransfer_DetachBuffer(UsbTransfer* transfer);
NTSTATUS UsbTransfer_Rearm(UsbTransfer* transfer);
NTSTATUS UsbTransfer_Submit(UsbTransfer* transfer, std::atomic<std::uint64_t>* sentCounter);
NTSTATUS UsbTransfer_Cancel(UsbTransfer* transfer);
void UsbTransfer_MarkReady(UsbTransfer* transfer);
void UsbTransfer_Free(UsbTransfer* transfer);
// Waits until no completion routine of the transfer is running (never call it from one).
void UsbTransfer_WaitQuiet(UsbTransfer* transfer);

}  // namespace u3v
