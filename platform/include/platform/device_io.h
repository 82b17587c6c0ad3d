#pragma once
// Device handles with synchronous and overlapped I/O-control requests, reads
// and writes, served by device objects registered in the process under a name,
// in place of kernel-driver devices opened by path (\\.\MalAd0 and the like).
// A device may offer pipes, opened as sub-paths of its name ("<name>\\PIPE01").
// A name that no device holds first loads the installed drivers
// (platform/installed_drivers.h), whose entries may register it.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/events.h"
#include "platform/export.h"

namespace platform {

enum class IoStatus {
  Success,
  Pending,           // overlapped request goes on; its event is set when it ends
  InvalidParameter,  // the device rejected the request's code or buffers
  Failed,            // any other device failure
  Cancelled,         // the handle was closed while the request was pending
  NotFound,          // no device of that name
  Busy,              // the device is already open (devices are opened without sharing)
  TimedOut,          // a bounded request that did not end in time; it was cancelled
};

// Access rights as CreateFile takes them; generic rights reach a device as
// the file rights they stand for.
inline constexpr std::uint32_t kGenericRead = 0x80000000u;
inline constexpr std::uint32_t kGenericWrite = 0x40000000u;
inline constexpr std::uint32_t kGenericExecute = 0x20000000u;
inline constexpr std::uint32_t kGenericAll = 0x10000000u;
inline constexpr std::uint32_t kFileGenericRead = 0x120089u;
inline constexpr std::uint32_t kFileGenericWrite = 0x120116u;
inline constexpr std::uint32_t kFileGenericExecute = 0x1200A0u;
inline constexpr std::uint32_t kFileAllAccess = 0x1F01FFu;
inline constexpr std::uint32_t kFileShareRead = 1;
inline constexpr std::uint32_t kFileShareWrite = 2;
inline constexpr std::uint32_t kFileShareDelete = 4;
QZ_PLATFORM_API std::uint32_t mapGenericAccess(std::uint32_t desiredAccess);

// System errors (GetLastError codes) as the callers of a device see them.
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorGenFailure = 31;
inline constexpr std::uint32_t kErrorNotSupported = 50;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorSemTimeout = 121;
inline constexpr std::uint32_t kErrorOperationAborted = 995;
// The system error of a device's failure status (an NTSTATUS); 0 for success.
QZ_PLATFORM_API std::uint32_t systemErrorOf(std::int32_t status);

// One request as a device sees it. The device completes it once, at once or
// later from any thread; after cancellation a completion is ignored.
class QZ_PLATFORM_API IoRequest {
 public:
  enum class Kind { Control, Read, Write };

  IoRequest(Kind kind, std::uint32_t code, std::span<const std::uint8_t> input, void* output,
            std::size_t outputSize, Event* event, std::string pipe = {}, std::uint64_t file = 0);
  IoRequest(const IoRequest&) = delete;
  IoRequest& operator=(const IoRequest&) = delete;

  Kind kind() const { return kind_; }
  std::uint32_t code() const { return code_; }
  // What is written (Write) or sent with a control request.
  const std::vector<std::uint8_t>& input() const { return input_; }
  // The pipe the handle was opened on; empty for the device itself.
  const std::string& pipe() const { return pipe_; }
  std::size_t outputSize() const { return outputSize_; }
  // The open handle the request came through (see DeviceObject::create).
  std::uint64_t file() const { return file_; }

  // Copies at most outputSize bytes of output into the caller's buffer, records
  // the status and signals the caller. False when it was already completed or cancelled.
  bool complete(IoStatus status, std::span<const std::uint8_t> output = {});
  // The same with the device's own status (an NTSTATUS), which also decides
  // the caller's system error.
  bool completeStatus(std::int32_t status, std::span<const std::uint8_t> output = {});
  // Lets the device write the caller's buffer in place (a read of many bytes);
  // the callback runs under the request's lock and only when still pending.
  template <class Fill>
  bool completeWith(IoStatus status, Fill&& fill) {
    std::lock_guard lock(mutex_);
    if (done_) return false;
    const std::size_t n = fill(output_, outputSize_);
    return finishLocked(status, n);
  }
  // The same, where the fill decides the status as well: it returns {status, bytes}.
  template <class Fill>
  bool finishWith(Fill&& fill) {
    std::lock_guard lock(mutex_);
    if (done_) return false;
    const auto [status, n] = fill(output_, outputSize_);
    return finishLocked(status, n);
  }
  // Ends a pending request as cancelled. With a cancel routine, the routine
  // runs first (no lock held) and may complete the request itself; whatever
  // it does, the request has ended when cancel returns (a request the device
  // keeps, see setHoldingCancelRoutine, with the device's own completion).
  bool cancel();
  // Lets the device learn of a cancel; false when the request has ended already.
  bool setCancelRoutine(std::function<void()> routine);
  // The same for a device that may be in the middle of completing the request:
  // the routine returns true when the device keeps it, and then the cancel
  // waits for the device's own completion (which must come soon) instead of
  // ending the request. False when the request has ended or a cancel came already.
  bool setHoldingCancelRoutine(std::function<bool()> routine);
  // Whether a cancel reached the request.
  bool cancelRequested() const;

  bool isDone() const;
  IoStatus status() const;
  std::size_t transferred() const;
  // The caller's system error for the outcome (0 while pending or after success).
  std::uint32_t systemError() const;

 private:
  bool finishLocked(IoStatus status, std::size_t transferred, std::uint32_t systemError = kNoError);
  static constexpr std::uint32_t kNoError = ~0u;  // derive the error from the status

  const Kind kind_;
  const std::uint32_t code_;
  const std::vector<std::uint8_t> input_;
  void* const output_;
  const std::size_t outputSize_;
  Event* const event_;
  const std::string pipe_;
  const std::uint64_t file_;
  mutable std::mutex mutex_;
  bool done_ = false;
  IoStatus status_ = IoStatus::Pending;
  std::uint32_t systemError_ = 0;
  std::size_t transferred_ = 0;
  bool cancelRequested_ = false;
  mutable std::condition_variable ended_;
  std::function<bool()> cancelRoutine_;
};

// An open of a device as the device sees it.
struct FileOpen {
  std::uint64_t file;       // names the handle in its requests, cleanup and close
  std::uint32_t access;     // generic rights already mapped to file rights
  std::uint32_t shareMode;  // kFileShareRead and the like
  std::string pipe;         // empty for the device itself
};

// A device served inside the process.
class QZ_PLATFORM_API DeviceObject {
 public:
  virtual ~DeviceObject();
  // Serves one request: completes it at once and returns false, or keeps it
  // and returns true. A kept request is pending for its caller even when
  // another thread completes it before submit returns.
  virtual bool submit(const std::shared_ptr<IoRequest>& request) = 0;
  // A handle is being opened: 0 admits it, a failure status (an NTSTATUS) refuses it.
  virtual std::int32_t create(const FileOpen& /*open*/) { return 0; }
  // A handle is closing: cleanup, its pending requests cancelled, then close.
  virtual void cleanup(std::uint64_t /*file*/) {}
  virtual void close(std::uint64_t /*file*/) {}
  // True when create decides about sharing; otherwise the device keeps one
  // unshared handle per name.
  virtual bool sharesHandles() const { return false; }
  // The only handle is closing; its pending requests are cancelled right after.
  virtual void closed() {}
  // Whether "<name>\\<pipe>" may be opened; each pipe is opened without sharing too.
  virtual bool hasPipe(const std::string& /*pipe*/) const { return false; }
};

// Makes the device reachable by name; false when the name is taken.
QZ_PLATFORM_API bool registerDevice(const std::string& name, std::shared_ptr<DeviceObject> device);
QZ_PLATFORM_API void unregisterDevice(const std::string& name);

// Device interfaces by class: the paths registered under a class GUID
// ("{00873FDF-...}", compared without regard to case), in place of the SetupAPI
// enumeration of present device interfaces.
QZ_PLATFORM_API bool registerDeviceInterface(const std::string& classGuid, const std::string& path);
QZ_PLATFORM_API void unregisterDeviceInterface(const std::string& classGuid, const std::string& path);
// The paths of that class in registration order.
QZ_PLATFORM_API std::vector<std::string> deviceInterfaces(const std::string& classGuid);

// What an overlapped request needs of its caller: an event to signal (may be
// null) and, filled by the handle, the request in flight.
struct Overlapped {
  Event* event = nullptr;
  std::shared_ptr<IoRequest> request;
};

class QZ_PLATFORM_API DeviceHandle {
 public:
  // Opens the device of that name, or one of its pipes ("<name>\\<pipe>"), for reading and writing without sharing.
  static std::unique_ptr<DeviceHandle> open(const std::string& name, IoStatus* why = nullptr);
  // Opens with the access rights (generic or file rights) and share mode of
  // CreateFile; the device may refuse. On failure the system error says why
  // (kErrorFileNotFound when no device has the name).
  static std::unique_ptr<DeviceHandle> open(const std::string& name, std::uint32_t desiredAccess,
                                            std::uint32_t shareMode, std::uint32_t* systemError);
  // Cancels every request still pending (their buffers belong to the caller), then closes.
  ~DeviceHandle();
  DeviceHandle(const DeviceHandle&) = delete;
  DeviceHandle& operator=(const DeviceHandle&) = delete;

  // Synchronous request: returns when the device has completed it.
  IoStatus ioControl(std::uint32_t code, const void* input, std::size_t inputSize, void* output,
                     std::size_t outputSize, std::size_t* returned = nullptr, std::uint32_t* systemError = nullptr);
  // The same, waiting at most the time-out: a device that keeps the request
  // longer has it cancelled (nothing writes the output afterwards), and the
  // answer is TimedOut with kErrorSemTimeout.
  IoStatus ioControl(std::uint32_t code, const void* input, std::size_t inputSize, void* output,
                     std::size_t outputSize, std::chrono::milliseconds timeout, std::size_t* returned = nullptr,
                     std::uint32_t* systemError = nullptr);
  // Overlapped request: Success when it completed at once, Pending while it goes on, else the failure.
  IoStatus ioControl(std::uint32_t code, const void* input, std::size_t inputSize, void* output,
                     std::size_t outputSize, Overlapped& overlapped);
  // Overlapped read of the device into the buffer.
  IoStatus read(void* buffer, std::size_t size, Overlapped& overlapped);
  // Overlapped write of the bytes (copied before the call returns).
  IoStatus write(const void* data, std::size_t size, Overlapped& overlapped);

  // Cancels every request of this handle still pending (CancelIo).
  void cancel();
  // Cancels the requests of this handle that one thread started and that are
  // still pending, a synchronous one it waits in too (CancelSynchronousIo);
  // the other threads' requests go on.
  void cancel(std::thread::id thread);
  // The same for only those of the thread's requests started before the
  // time: one it began since goes on.
  void cancel(std::thread::id thread, std::chrono::steady_clock::time_point startedBefore);
  // Cancels one request; false when it had already ended.
  static bool cancel(const Overlapped& overlapped);

  // Status of the overlapped request (Pending while it goes on), optionally
  // waiting without limit for it to end.
  static IoStatus result(const Overlapped& overlapped, std::size_t* transferred, bool wait);
  // The system error of an ended request (0 after success).
  static std::uint32_t systemError(const Overlapped& overlapped);
  // Waits up to the time-out (kInfinite: no limit) for the request to end; true when it has.
  static bool wait(const Overlapped& overlapped, std::chrono::milliseconds timeout);

 private:
  DeviceHandle(std::string name, std::string pipe, std::shared_ptr<DeviceObject> device, std::uint64_t file,
               bool counted);
  IoStatus start(const std::shared_ptr<IoRequest>& request);
  std::shared_ptr<IoRequest> make(IoRequest::Kind kind, std::uint32_t code, const void* input,
                                  std::size_t inputSize, void* output, std::size_t outputSize, Event* event);

  const std::string name_;
  const std::string pipe_;
  const std::shared_ptr<DeviceObject> device_;
  const std::uint64_t file_;
  const bool counted_;  // holds the name's one unshared open
  // Each request in flight with the thread that started it, and when.
  struct Started {
    std::shared_ptr<IoRequest> request;
    std::thread::id thread;
    std::chrono::steady_clock::time_point at;
  };
  std::mutex mutex_;
  std::vector<Started> pending_;
};

}  // namespace platform
