#pragma once
// PipeReader keeps a set of transfers outstanding on an IN pipe and hands
// their data to its owner in submission order, recovering from errors by
// restarting itself from a work item. PipeWriter sends one OUT transfer
// synchronously with one recovery. HaltEndpoint halts a pipe's endpoint.

#include <atomic>
#include <cstdint>

#include "usb_transfer.h"

namespace u3v {

using ReaderData = void (*)(std::uint8_t* buffer, std::uint32_t bytes, void* context, void* userData, bool* stop,
                            bool* error);
using ReaderRelease = void (*)(NTSTATUS status, void* context, void* userData);
using ReaderNotice = void (*)(void* context);
// Gives a buffer, or none; may set the end flag to have no more submitted.
using ReaderProvider = void (*)(std::uint8_t** buffer, std::uint32_t* length, bool* end, void* context,
                                void** userData);
using ReaderError = void (*)(std::uint32_t errorCode, void* context);

enum ReaderMode : std::uint32_t { kReaderUnconfigured = 0, kReaderProvider = 2, kReaderOwnBuffers = 3 };
enum ReaderErrorCode : std::uint32_t { kReaderFailed = 0, kReaderOutOfOrder = 1 };
enum ReaderState : std::uint32_t {
  kRunNone = 0, kRunStart = 1, kRunSubmit = 2, kRunWait = 3, kRunProcess = 4, kRunError = 5, kRunStopped = 6
};

struct PipeReader {
  U3vDevice* device = nullptr;
  std::uint32_t pipeSlot = 0;
  std::uint32_t mode = kReaderUnconfigured;
  std::uint32_t errorCode = 0;
  ReaderData onData = nullptr;
  ReaderRelease onRelease = nullptr;
  ReaderNotice onStarted = nullptr;
  ReaderProvider provider = nullptr;
  ReaderError onError = nullptr;
  ReaderNotice onRestarted = nullptr;
  void* context = nullptr;
  std::uint32_t bufferSize = 0, transferCount = 0;
  std::uint8_t** ownBuffers = nullptr;
  UsbTransfer* transfers = nullptr;
  kernel::KMutex* configMutex = nullptr;
  kernel::SpinLock* runLock = nullptr;
  std::atomic<std::int64_t> runOwner{-1};
  kernel::KMutex* restartMutex = nullptr;
  bool running = false, stoppedByItself = false, justStarted = false, stopRequested = false;
  std::uint32_t previousState = kRunNone, state = kRunNone;
  std::uint32_t head = 0;
  std::int32_t outstanding = 0;
  bool endFlag = false;
  UsbTransfer* current = nullptr;
  std::uint64_t armed = 0;
  std::atomic<std::uint64_t> sent{0};  // read by observers beside the reader's own thread
  std::atomic<bool> stopFlag{false};
  std::atomic<std::int32_t> pendingRecoveries{0};
  // Completions not yet taken up by the state machine: one that is waiting
  // while the head transfer is not done came out of order.
  std::atomic<std::int32_t> notices{0};
  std::atomic<std::uint32_t> restarts{0};
};

NTSTATUS PipeReader_Init(PipeReader* reader, U3vDevice* device, std::uint32_t pipeSlot);
NTSTATUS PipeReader_ConfigureOwnBuffers(PipeReader* reader, std::uint32_t bufferSize, std::uint32_t count,
                                        ReaderData onData, ReaderRelease onRelease, ReaderError onError,
                                        ReaderNotice onRestarted, void* context);
NTSTATUS PipeReader_ConfigureProvider(PipeReader* reader, std::uint32_t count, ReaderData onData,
                                      ReaderRelease onRelease, ReaderProvider provider, ReaderError onError,
                                      ReaderNotice onRestarted, void* context);
// Called once after the first submission that follows a start.
void PipeReader_SetStarted(PipeReader* reader, ReaderNotice onStarted);
NTSTATUS PipeReader_Start(PipeReader* reader);
NTSTATUS PipeReader_Stop(PipeReader* reader);
NTSTATUS PipeReader_Restart(PipeReader* reader);
// Cancels the transfers in flight and submits them again (a reader that
// stopped itself is restarted): what a transfer the device never ends needs.
NTSTATUS PipeReader_Resubmit(PipeReader* reader);
NTSTATUS PipeReader_Unconfigure(PipeReader* reader);
void PipeReader_Free(PipeReader* reader);

struct PipeWriter {
  U3vDevice* device = nullptr;
  std::uint32_t pipeSlot = 0;
  UsbTransfer transfer;
  std::atomic<std::uint64_t> sent{0};
  kernel::KMutex* mutex = nullptr;
  bool initialised = false;
};

NTSTATUS PipeWriter_Init(PipeWriter* writer, U3vDevice* device, std::uint32_t pipeSlot);
NTSTATUS PipeWriter_Send(PipeWriter* writer, std::uint32_t timeoutMs, const void* buffer, std::uint32_t length);
void PipeWriter_Free(PipeWriter* writer);

NTSTATUS HaltEndpoint(WDFUSBDEVICE usb, WDFUSBPIPE pipe);

}  // namespace u3v
