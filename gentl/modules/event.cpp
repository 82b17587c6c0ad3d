#include "modules/event.h"

#include "capi/last_error.h"
#include "capi/producer_info.h"

namespace VRN_GenTL {

using namespace GenTL;
using VRN_LibUtil::Lock;

EventSource::~EventSource() {
  // Deinit of a source still initialised; the module's close has unregistered
  // the module class's events by now.
  if (eventsInitialised_) eventsInitialised_ = false;
}

GC_ERROR EventSource::Init() {
  Lock guard(lock);
  if (eventsInitialised_) return Fail(GC_ERR_RESOURCE_IN_USE, "Event source object is initialized already!");
  GC_ERROR result = InitEvents();
  if (result >= 0) eventsInitialised_ = true;
  return result;
}

GC_ERROR EventSource::Deinit() {
  Lock guard(lock);
  if (eventsInitialised_) {
    DeinitEvents();
    eventsInitialised_ = false;
  }
  return GC_ERR_SUCCESS;
}

GC_ERROR EventSource::DoRegisterEvent(int32_t, EVENT_HANDLE*) {
  return Fail(GC_ERR_NOT_IMPLEMENTED, "Not implemented!");
}

GC_ERROR EventSource::DoUnregisterEvent(int32_t) { return Fail(GC_ERR_NOT_IMPLEMENTED, "Not implemented!"); }

GC_ERROR EventSource::RegisterEvent(int32_t type, EVENT_HANDLE* phEvent) {
  Lock guard(lock);
  if (!phEvent) return Fail(GC_ERR_INVALID_PARAMETER, "Event handle pointer is NULL!");
  if (!eventsInitialised_) return Fail(GC_ERR_ACCESS_DENIED, "Event source object is not initialized!");
  if (!IsEventTypeImplemented(type))
    return Fail(GC_ERR_NOT_IMPLEMENTED, "The event type ", type, " is not implemented by the transport layer!");
  if (!IsEventTypeAvailable(type)) {
    if (type == EVENT_REMOTE_DEVICE)
      return Fail(GC_ERR_NOT_AVAILABLE, "The remote device does not support remote device events!");
    return Fail(GC_ERR_NOT_AVAILABLE, "The event type ", type, " is not available!");
  }
  if (IsEventTypeRegistered(type)) return Fail(GC_ERR_RESOURCE_IN_USE, "Event type ", type, " is registered already!");
  return DoRegisterEvent(type, phEvent);
}

GC_ERROR EventSource::UnregisterEvent(int32_t type) {
  Lock guard(lock);
  if (!eventsInitialised_) return Fail(GC_ERR_INVALID_HANDLE, "Event source object is not initialized!");
  if (!IsEventTypeImplemented(type)) return Fail(GC_ERR_NOT_IMPLEMENTED, "Event type ", type, " is not implemented!");
  if (!IsEventTypeRegistered(type)) return Fail(GC_ERR_NOT_INITIALIZED, "Event type ", type, " is not registered!");
  return DoUnregisterEvent(type);
}

GC_ERROR Event::GetData(void* pBuffer, size_t* piSize, uint64_t timeoutMs) {
  Lock guard(lock);
  if (!piSize) return Fail(GC_ERR_INVALID_PARAMETER, "Size pointer is NULL!");
  if (pBuffer && *piSize < eventSizeMax_)
    return Fail(GC_ERR_BUFFER_TOO_SMALL, "Buffer is too small! Required: ", eventSizeMax_, ", Provided: ", *piSize,
                ".");
  if (pendingKills_ > 0) {
    GC_ERROR code = Fail(GC_ERR_ABORT, "Event was killed! Number of remaining GetData() rejects: ", pendingKills_, ".");
    --pendingKills_;
    return code;
  }
  return DoGetData(pBuffer, piSize, timeoutMs);
}

GC_ERROR Event::Kill() {
  Lock guard(lock);
  if (IsWaiting()) return DoKill();
  ++pendingKills_;
  return GC_ERR_SUCCESS;
}

GC_ERROR Event::Flush() {
  Lock guard(lock);
  return DoFlush();
}

GC_ERROR Event::DoGetDataInfo(const void*, size_t, int32_t, INFO_DATATYPE*, void*, size_t*) {
  return Fail(GC_ERR_NOT_IMPLEMENTED, "Not implemented!");
}

GC_ERROR Event::GetDataInfo(const void* pInBuffer, size_t iInSize, int32_t command, INFO_DATATYPE* piType,
                            void* pOutBuffer, size_t* piOutSize) {
  Lock guard(lock);
  if (!pInBuffer) return Fail(GC_ERR_INVALID_PARAMETER, "Input buffer pointer is NULL!");
  if (iInSize == 0) return Fail(GC_ERR_INVALID_PARAMETER, "Input buffer size is 0!");
  if (!piType) return Fail(GC_ERR_INVALID_PARAMETER, "piType is NULL!");
  if (!piOutSize) return Fail(GC_ERR_INVALID_PARAMETER, "Output buffer size pointer is NULL!");
  return DoGetDataInfo(pInBuffer, iInSize, command, piType, pOutBuffer, piOutSize);
}

GC_ERROR Event::GetInfo(uint32_t command, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  switch (command) {
    case EVENT_EVENT_TYPE: return CopyValueOut(eventType_, INFO_DATATYPE_INT32, pBuffer, piSize, piType);
    case EVENT_NUM_IN_QUEUE:
      return CopyValueOut(size_t{GetNumInQueue()}, INFO_DATATYPE_SIZET, pBuffer, piSize, piType);
    case EVENT_NUM_FIRED: return CopyValueOut(GetNumFired(), INFO_DATATYPE_UINT64, pBuffer, piSize, piType);
    case EVENT_SIZE_MAX:
      if (eventSizeMax_ == kNoFixedMaximum) return Fail(GC_ERR_NOT_AVAILABLE, "EVENT_SIZE_MAX is not known a priori!");
      return CopyValueOut(size_t(eventSizeMax_), INFO_DATATYPE_SIZET, pBuffer, piSize, piType);
    case EVENT_INFO_DATA_SIZE_MAX:
      if (infoDataSizeMax_ == kNoFixedMaximum)
        return Fail(GC_ERR_NOT_AVAILABLE, "EVENT_INFO_DATA_SIZE_MAX is not known a priori!");
      return CopyValueOut(size_t(infoDataSizeMax_), INFO_DATATYPE_SIZET, pBuffer, piSize, piType);
    default:
      if (piType) *piType = INFO_DATATYPE_UNKNOWN;
      if (piSize) *piSize = 0;
      return Fail(GC_ERR_NOT_IMPLEMENTED, "Info command ", static_cast<int32_t>(command), " is not implemented!");
  }
}

}  // namespace VRN_GenTL
