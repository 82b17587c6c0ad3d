#pragma once
// Event sources (every module and port) keep the rules of GCRegisterEvent and
// GCUnregisterEvent; events keep those of EventGetData and its neighbours.
// The waiting and the data belong to the event classes.

#include <cstdint>

#include "modules/object.h"

namespace VRN_GenTL {

class EventSource : public Object {
 public:
  ~EventSource() override;

  GC_ERROR Init();
  GC_ERROR Deinit();
  GC_ERROR RegisterEvent(int32_t type, GenTL::EVENT_HANDLE* phEvent);
  GC_ERROR UnregisterEvent(int32_t type);
  bool EventsInitialised() const { return eventsInitialised_; }

 protected:
  virtual GC_ERROR InitEvents() { return GenTL::GC_ERR_SUCCESS; }
  virtual void DeinitEvents() {}
  virtual GC_ERROR DoRegisterEvent(int32_t type, GenTL::EVENT_HANDLE* phEvent);
  virtual GC_ERROR DoUnregisterEvent(int32_t type);
  virtual bool IsEventTypeImplemented(int32_t) { return false; }
  virtual bool IsEventTypeAvailable(int32_t) { return false; }
  virtual bool IsEventTypeRegistered(int32_t) { return false; }

 private:
  bool eventsInitialised_ = false;
};

class Event : public Object {
 public:
  static constexpr uint64_t kNoFixedMaximum = 4294967295u;

  Event(int32_t type, uint32_t eventSizeMax, uint32_t infoDataSizeMax)
      : eventType_(type), eventSizeMax_(eventSizeMax), infoDataSizeMax_(infoDataSizeMax) {}

  GC_ERROR GetInfo(uint32_t command, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override;

  GC_ERROR GetData(void* pBuffer, size_t* piSize, uint64_t timeoutMs);
  GC_ERROR GetDataInfo(const void* pInBuffer, size_t iInSize, int32_t command, INFO_DATATYPE* piType,
                       void* pOutBuffer, size_t* piOutSize);
  GC_ERROR Flush();
  GC_ERROR Kill();
  // Before its owner drops it: waiters are woken, and have left when this returns.
  virtual void Shutdown() {}

 protected:
  virtual GC_ERROR DoGetDataInfo(const void* pInBuffer, size_t iInSize, int32_t command, INFO_DATATYPE* piType,
                                 void* pOutBuffer, size_t* piOutSize);
  virtual uint32_t GetNumInQueue() = 0;
  virtual uint64_t GetNumFired() = 0;
  // Called with the lock held; leaves it while it blocks.
  virtual GC_ERROR DoGetData(void* pBuffer, size_t* piSize, uint64_t timeoutMs) = 0;
  virtual GC_ERROR DoFlush() = 0;
  virtual GC_ERROR DoKill() = 0;
  virtual bool IsWaiting() = 0;
  // A kill that found no wait left to end: the next GetData takes it. With the lock held.
  void KeepKill() { ++pendingKills_; }

 private:
  int32_t eventType_;
  uint64_t eventSizeMax_;
  uint64_t infoDataSizeMax_;
  uint32_t pendingKills_ = 0;
};

}  // namespace VRN_GenTL
