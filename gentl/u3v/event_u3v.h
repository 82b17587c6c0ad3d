#pragma once
// Events of a USB3 Vision camera as the kernel driver queues them: one
// overlapped wait request per EventGetData that finds no event waiting,
// cancelled by EventKill and EventFlush, drained before its record goes.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "libutil/kernel_object.h"
#include "modules/event.h"

namespace VRN_GenTL {

class DevU3vCore;

// One wait the driver holds: its record and its request.
struct EventContext {
  std::vector<uint8_t> record;
  VRN_LibUtil::IKernelObject::AsyncOpPtr op;
  bool killed = false;  // an EventKill is this wait's: it ends it, or the next one
};

class EvtU3vCore : public Event {
 public:
  EvtU3vCore(DevU3vCore* device, int32_t type, uint32_t eventSizeMax, uint32_t infoDataSizeMax);
  ~EvtU3vCore() override;

  void Shutdown() override;

 protected:
  GC_ERROR DoGetDataInfo(const void* pInBuffer, size_t iInSize, int32_t command, INFO_DATATYPE* piType,
                         void* pOutBuffer, size_t* piOutSize) override;
  uint32_t GetNumInQueue() override;
  uint64_t GetNumFired() override;
  GC_ERROR DoGetData(void* pBuffer, size_t* piSize, uint64_t timeoutMs) override;
  GC_ERROR DoFlush() override;
  GC_ERROR DoKill() override;
  bool IsWaiting() override;

  // One event into `data` (n bytes); the received size on success.
  GC_ERROR TakeEvent(void* data, size_t n, uint64_t timeoutMs, uint32_t& received);

  // The device while it exists: a caller still inside the event after its
  // device has gone finds it expired.
  std::shared_ptr<DevU3vCore> Device();
  DevU3vCore* const device_;
  const std::weak_ptr<Object> owner_;
  const int32_t type_;

 private:
  // Cancels every pending wait; true when the last cancel succeeded or none was pending.
  bool CancelAll();

  std::mutex waitLock_;
  std::condition_variable waitersLeft_;
  std::vector<EventContext*> pendingWaits_;
  size_t waiters_ = 0;  // threads inside a wait, pending or not yet
  bool shutDown_ = false;
};

class EvtU3vCoreNewBuf : public EvtU3vCore {
 public:
  explicit EvtU3vCoreNewBuf(DevU3vCore* device) : EvtU3vCore(device, GenTL::EVENT_NEW_BUFFER, 16, 8) {}

 protected:
  GC_ERROR DoGetData(void* pBuffer, size_t* piSize, uint64_t timeoutMs) override;
};

}  // namespace VRN_GenTL
