#pragma once
// Device handles with synchronous and overlapped I/O-control requests, reads
// and writes, served by device objects registered in the process under a name,
// in place of kernel-driver devices opened by path (\\.\MalAd0 and the like).
// A device may offer pipes, opened as sub-paths of its name ("<name>\\PIPE01").

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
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
};

// One request as a device sees it. The device completes it once, at once or
// later from any thread; after cancellation a completion is ignored.
class QZ_PLATFORM_API IoRequest {
 public:
  enum class Kind { Control, Read, Write };

  IoRequest(Kind kind, std::uint32_t code, std::span<const std::uint8_t> input, void* output,
            std::size_t outputSize, Event* event, std::string pipe = {});
  IoRequest(const IoRequest&) = delete;
  IoRequest& operator=(const IoRequest&) = delete;

  Kind kind() const { return kind_; }
  std::uint32_t code() const { return code_; }
  // What is written (Write) or sent with a control request.
  const std::vector<std::uint8_t>& input() const { return input_; }
  // The pipe the handle was opened on; empty for the device itself.
  const std::string& pipe() const { return pipe_; }
  std::size_t outputSize() const { return outputSize_; }

  // Copies at most outputSize bytes of output into the caller's buffer, records
  // the status and signals the caller. False when it was already completed or cancelled.
  bool complete(IoStatus status, std::span<const std::uint8_t> output = {});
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
  bool cancel();

  bool isDone() const;
  IoStatus status() const;
  std::size_t transferred() const;

 private:
  bool finishLocked(IoStatus status, std::size_t transferred);

  const Kind kind_;
  const std::uint32_t code_;
  const std::vector<std::uint8_t> input_;
  void* const output_;
  const std::size_t outputSize_;
  Event* const event_;
  const std::string pipe_;
  mutable std::mutex mutex_;
  bool done_ = false;
  IoStatus status_ = IoStatus::Pending;
  std::size_t transferred_ = 0;
};

// A device served inside the process.
class QZ_PLATFORM_API DeviceObject {
 public:
  virtual ~DeviceObject();
  // Serves one request: completes it at once and returns false, or keeps it
  // and returns true. A kept request is pending for its caller even when
  // another thread completes it before submit returns.
  virtual bool submit(const std::shared_ptr<IoRequest>& request) = 0;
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
  // Opens the device of that name, or one of its pipes ("<name>\\<pipe>"), without sharing.
  static std::unique_ptr<DeviceHandle> open(const std::string& name, IoStatus* why = nullptr);
  // Cancels every request still pending (their buffers belong to the caller), then closes.
  ~DeviceHandle();
  DeviceHandle(const DeviceHandle&) = delete;
  DeviceHandle& operator=(const DeviceHandle&) = delete;

  // Synchronous request: returns when the device has completed it.
  IoStatus ioControl(std::uint32_t code, const void* input, std::size_t inputSize, void* output,
                     std::size_t outputSize, std::size_t* returned = nullptr);
  // Overlapped request: Success when it completed at once, Pending while it goes on, else the failure.
  IoStatus ioControl(std::uint32_t code, const void* input, std::size_t inputSize, void* output,
                     std::size_t outputSize, Overlapped& overlapped);
  // Overlapped read of the device into the buffer.
  IoStatus read(void* buffer, std::size_t size, Overlapped& overlapped);
  // Overlapped write of the bytes (copied before the call returns).
  IoStatus write(const void* data, std::size_t size, Overlapped& overlapped);

  // Cancels every request of this handle still pending (CancelIo).
  void cancel();
  // Cancels one request; false when it had already ended.
  static bool cancel(const Overlapped& overlapped);

  // Status of the overlapped request (Pending while it goes on), optionally
  // waiting without limit for it to end.
  static IoStatus result(const Overlapped& overlapped, std::size_t* transferred, bool wait);
  // Waits up to the time-out (kInfinite: no limit) for the request to end; true when it has.
  static bool wait(const Overlapped& overlapped, std::chrono::milliseconds timeout);

 private:
  DeviceHandle(std::string name, std::string pipe, std::shared_ptr<DeviceObject> device);
  IoStatus start(const std::shared_ptr<IoRequest>& request);
  std::shared_ptr<IoRequest> make(IoRequest::Kind kind, std::uint32_t code, const void* input,
                                  std::size_t inputSize, void* output, std::size_t outputSize, Event* event);

  const std::string name_;
  const std::string pipe_;
  const std::shared_ptr<DeviceObject> device_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<IoRequest>> pending_;
};

}  // namespace platform
