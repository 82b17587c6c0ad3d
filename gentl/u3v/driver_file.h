#pragma once
// A camera's device of the kernel driver as its remote port holds it: opened
// with the access a GenTL open mode asks for, and the request layer through
// which the device, stream and event objects reach the driver. Changing the
// connection waits for requests being sent on it, so no request uses a
// connection another thread is closing or reopening.

#include <atomic>
#include <chrono>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "libutil/kernel_object.h"
#include "u3v/kernel_status.h"

namespace VRN_GenTL {

// "\\.\TAVREN_u3vcore-NN", the number in at least two decimal digits.
std::string CameraDevicePath(uint32_t deviceNumber);

class CameraDriverFile {
 public:
  using AsyncOpPtr = KernelRequestLayer::AsyncOpPtr;
  explicit CameraDriverFile(uint32_t deviceNumber);

  // Mode 2 read-only (shared for reading), 3 control (read-write, shared for
  // reading), 4 exclusive; another mode closes the connection and fails.
  GC_ERROR OpenDriverFile(uint32_t mode);
  uint32_t OpenMode() const { return openMode_; }
  uint32_t DeviceNumber() const { return deviceNumber_; }
  bool IsOpen() const { return kernel_.IsOpen(); }

  GC_ERROR SendRequest(uint32_t code, const void* input, uint32_t inputSize, void* output, uint32_t& outputSize);
  GC_ERROR SendRequestAsync(uint32_t code, const void* input, uint32_t inputSize, void* output,
                            uint32_t& outputSize, AsyncOpPtr& op);
  GC_ERROR WaitRequest(AsyncOpPtr op, uint32_t timeoutMs, uint32_t& transferred);
  GC_ERROR CancelRequest(AsyncOpPtr op);
  GC_ERROR ReleaseRequest(AsyncOpPtr op);
  // Ends the requests other threads wait in (a register read the camera
  // keeps waiting with its PENDING_ACKs): what a close does first.
  void CancelRequests() { kernel_.CancelAll(); }
  // Ends only the requests that one thread began before the time and waits
  // in: a call that holds a lock another thread's call waits for.
  void CancelRequestsOf(std::thread::id thread, std::chrono::steady_clock::time_point startedBefore) {
    kernel_.CancelThread(thread, startedBefore);
  }
  // A close of the device: the requests other threads wait in end, and the
  // camera's registers are refused until AllowRegisterAccess. A read that
  // began beside the close would hold the camera, and with it the close's
  // own requests; returns once no register access is under way.
  void EndRegisterAccess();
  void AllowRegisterAccess() { registersRefused_ = false; }
  bool RegisterAccessUnderWay() const { return registerAccesses_.load() > 0; }

  // The camera's registers and description URLs; a record whose length does
  // not fit the request's 32 bits is refused before it is made.
  GC_ERROR ReadMemory(uint64_t address, void* buffer, size_t* size);
  GC_ERROR WriteMemory(uint64_t address, const void* buffer, size_t* size);
  GC_ERROR GetNumUrls(uint32_t* count);
  GC_ERROR GetUrls(char* text, size_t* size);
  GC_ERROR GetUrlInfo(uint32_t index, int32_t command, GenTL::INFO_DATATYPE* type, void* buffer, size_t* size);

 private:
  // Sends the record in and out; a negative status in it is reported after `refused`.
  GC_ERROR Exchange(uint32_t code, std::vector<uint8_t>& record, const char* refused);
  GC_ERROR Transfer(uint32_t code, uint64_t address, void* read, const void* write, size_t* size);
  GC_ERROR OpenLocked(uint32_t mode);
  // Opens read-only unless open; leaves the shared lock held on success.
  GC_ERROR LockOpen(std::shared_lock<std::shared_mutex>& shared);

  VRN_LibUtil::KernelObjectWin kernel_;
  std::atomic<int> registerAccesses_{0};
  std::atomic<bool> registersRefused_{false};
  uint32_t openMode_ = 0;
  const uint32_t deviceNumber_;
  std::shared_mutex connection_;
  KernelRequestLayer layer_;
};

}  // namespace VRN_GenTL
