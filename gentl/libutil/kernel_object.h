#pragma once
// The producer's connection to one device of the kernel driver: the control
// device or a camera's device, opened by path, with synchronous and
// overlapped I/O-control requests. Every operation answers a status word in
// the NTSTATUS convention and, where it fails in the system, the system error.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/device_io.h"
#include "platform/events.h"

namespace VRN_LibUtil {

namespace Status {
inline constexpr int32_t Success = 0;
inline constexpr int32_t Pending = 0x103;
inline constexpr int32_t Unsuccessful = static_cast<int32_t>(0xC0000001u);
inline constexpr int32_t NotImplemented = static_cast<int32_t>(0xC0000002u);
inline constexpr int32_t InvalidHandle = static_cast<int32_t>(0xC0000008u);
inline constexpr int32_t InvalidParameter = static_cast<int32_t>(0xC000000Du);
inline constexpr int32_t NoSuchDevice = static_cast<int32_t>(0xC000000Eu);
inline constexpr int32_t NoMemory = static_cast<int32_t>(0xC0000017u);
inline constexpr int32_t DeviceNotConnected = static_cast<int32_t>(0xC000009Du);
inline constexpr int32_t AccessDenied = static_cast<int32_t>(0xC0000022u);
inline constexpr int32_t IoTimeout = static_cast<int32_t>(0xC00000B5u);
inline constexpr int32_t UnexpectedIoError = static_cast<int32_t>(0xC00000E9u);
inline constexpr int32_t Cancelled = static_cast<int32_t>(0xC0000120u);
inline constexpr int32_t Busy = static_cast<int32_t>(0xC00002A5u);
}  // namespace Status

// System errors the connection reports besides those of the device layer.
inline constexpr uint32_t kWaitTimeout = 258;
inline constexpr uint32_t kErrorNotFound = 1168;  // cancelling a request that has ended
inline constexpr uint32_t kInfiniteWait = 0xFFFFFFFFu;

class IKernelObject {
 public:
  // An overlapped request in flight; shared by the connection's caller and any waiter.
  class AsyncOp {
   public:
    virtual ~AsyncOp();
  };
  using AsyncOpPtr = std::shared_ptr<AsyncOp>;

  virtual ~IKernelObject();
  virtual int32_t Open(const std::string& path, uint32_t& osError) = 0;
  virtual void Close() = 0;
  virtual int32_t IoControl(uint32_t code, const void* input, uint32_t inputSize, void* output,
                            uint32_t& outputSize, uint32_t& osError) = 0;
  virtual int32_t IoControlAsync(uint32_t code, const void* input, uint32_t inputSize, void* output,
                                 uint32_t& outputSize, AsyncOpPtr& op, uint32_t& osError) = 0;
  virtual int32_t WaitAsync(AsyncOpPtr op, uint32_t timeoutMs, uint32_t& transferred, uint32_t& osError) = 0;
  virtual int32_t CancelAsync(AsyncOpPtr op, uint32_t& osError) = 0;
  virtual int32_t ReleaseAsync(AsyncOpPtr op) = 0;
  virtual bool IsOpen() const = 0;
  virtual bool Probe(const std::string& path) = 0;
  virtual std::string GetPath() const = 0;
};

// One overlapped request: its event (manual reset) and the request itself.
class MyAsyncOp : public IKernelObject::AsyncOp {
 public:
  MyAsyncOp();
  // A request still running is cancelled first: it signals this event and
  // may write the caller's buffers until it has ended.
  ~MyAsyncOp() override;
  MyAsyncOp(const MyAsyncOp&) = delete;
  MyAsyncOp& operator=(const MyAsyncOp&) = delete;

  platform::Event event{platform::Event::Reset::Manual};
  platform::Overlapped overlapped;
};

class KernelObjectWin : public IKernelObject {
 public:
  KernelObjectWin() = default;
  ~KernelObjectWin() override;
  KernelObjectWin(const KernelObjectWin&) = delete;
  KernelObjectWin& operator=(const KernelObjectWin&) = delete;

  int32_t Open(const std::string& path, uint32_t& osError) override;
  // Open with the desired access and share mode of CreateFile.
  int32_t OpenWithAccess(const std::string& path, uint32_t desiredAccess, uint32_t shareMode, uint32_t& osError);
  void Close() override;
  int32_t IoControl(uint32_t code, const void* input, uint32_t inputSize, void* output, uint32_t& outputSize,
                    uint32_t& osError) override;
  int32_t IoControlAsync(uint32_t code, const void* input, uint32_t inputSize, void* output, uint32_t& outputSize,
                         AsyncOpPtr& op, uint32_t& osError) override;
  int32_t WaitAsync(AsyncOpPtr op, uint32_t timeoutMs, uint32_t& transferred, uint32_t& osError) override;
  int32_t CancelAsync(AsyncOpPtr op, uint32_t& osError) override;
  int32_t ReleaseAsync(AsyncOpPtr op) override;
  // Cancels every request in flight on the connection, those of other
  // threads too (CancelIoEx); callable beside them, without the owner's
  // connection lock. Returns once they have ended.
  void CancelAll();
  // The same for the requests one thread started before the time, the one
  // it waits in included (CancelSynchronousIo); the other threads' requests,
  // and the ones it began since, go on.
  void CancelThread(std::thread::id thread, std::chrono::steady_clock::time_point startedBefore);
  // Read without the owner's connection lock (a wait must not hold off a close).
  bool IsOpen() const override { return open_.load(); }
  bool Probe(const std::string& path) override;
  std::string GetPath() const override { return path_; }

 private:
  std::string path_;
  std::mutex handleMutex_;  // the handle against CancelAll; its users hold the owner's lock
  std::unique_ptr<platform::DeviceHandle> handle_;
  std::atomic<bool> open_{false};
};

}  // namespace VRN_LibUtil
