#include "u3v/event_u3v.h"

#include <cstdio>
#include <cstring>

#include "capi/last_error.h"
#include "capi/producer_info.h"
#include "u3v/device_u3v.h"

namespace VRN_GenTL {

using namespace GenTL;
using VRN_LibUtil::Lock;

EvtU3vCore::EvtU3vCore(DevU3vCore* device, int32_t type, uint32_t eventSizeMax, uint32_t infoDataSizeMax)
    : Event(type, eventSizeMax, infoDataSizeMax), device_(device), owner_(device->weak_from_this()), type_(type) {}

EvtU3vCore::~EvtU3vCore() { Shutdown(); }

std::shared_ptr<DevU3vCore> EvtU3vCore::Device() {
  auto owner = owner_.lock();
  return owner ? std::shared_ptr<DevU3vCore>(owner, device_) : nullptr;
}

bool EvtU3vCore::CancelAll() {
  auto device = Device();
  bool last = true;
  if (!device) return last;
  for (auto* context : pendingWaits_) last = device->CancelEventContext(*context) == GC_ERR_SUCCESS;
  return last;
}

void EvtU3vCore::Shutdown() {
  std::unique_lock<std::mutex> guard(waitLock_);
  if (shutDown_ && waiters_ == 0) return;
  shutDown_ = true;
  {
    LastErrorGuard quiet;
    if (CancelAll())
      if (auto device = Device()) device->FlushEventQueue(type_);
  }
  // Every waiter has been cancelled; each leaves once its request has ended.
  waitersLeft_.wait(guard, [&] { return waiters_ == 0; });
}

uint32_t EvtU3vCore::GetNumInQueue() {
  EventInfoRecord info{};
  auto device = Device();
  return device && device->GetEventInfo(type_, info) == GC_ERR_SUCCESS ? info.queued : 0;
}

uint64_t EvtU3vCore::GetNumFired() {
  EventInfoRecord info{};
  auto device = Device();
  return device && device->GetEventInfo(type_, info) == GC_ERR_SUCCESS ? info.fired : 0;
}

bool EvtU3vCore::IsWaiting() {
  std::lock_guard<std::mutex> guard(waitLock_);
  return !pendingWaits_.empty();
}

// Ends the first wait no kill has reached yet. Its request may have ended
// with an event a moment ago, before its thread came back for it: the cancel
// then finds nothing, and that thread hands the kill on to its next wait. A
// kill of a live event never fails.
GC_ERROR EvtU3vCore::DoKill() {
  std::lock_guard<std::mutex> guard(waitLock_);
  auto device = Device();
  for (auto* context : pendingWaits_) {
    if (context->killed) continue;
    context->killed = true;
    if (device) {
      LastErrorGuard quiet;
      device->CancelEventContext(*context);
    }
    return GC_ERR_SUCCESS;
  }
  KeepKill();
  return GC_ERR_SUCCESS;
}

GC_ERROR EvtU3vCore::DoFlush() {
  std::lock_guard<std::mutex> guard(waitLock_);
  auto device = Device();
  if (!device) return GC_ERR_SUCCESS;
  if (!CancelAll()) return GC_ERR_SUCCESS;
  return device->FlushEventQueue(type_);
}

GC_ERROR EvtU3vCore::TakeEvent(void* data, size_t n, uint64_t timeoutMs, uint32_t& received) {
  auto device = Device();
  if (!device) return Fail(GC_ERR_ABORT, "Device module is not open!");
  {
    std::lock_guard<std::mutex> guard(waitLock_);
    if (shutDown_) return Fail(GC_ERR_ABORT, "Event is being unregistered!");
  }
  std::unique_ptr<EventContext> context;
  GC_ERROR result = device->RequestEventData(type_, data, static_cast<uint32_t>(n), context, received);
  if (result != GC_ERR_NO_DATA) return result;
  {
    std::lock_guard<std::mutex> guard(waitLock_);
    pendingWaits_.push_back(context.get());
    ++waiters_;
    // Unregistered meanwhile: this wait ends at once.
    if (shutDown_) device->CancelEventContext(*context);
  }
  // Waits without the event's locks, so a kill or flush reaches it.
  lock.unlock();
  result = device->WaitEventContext(*context, data, static_cast<uint32_t>(n), timeoutMs, received);
  if (result == GC_ERR_TIMEOUT) {
    {
      LastErrorGuard quiet;
      device->CancelEventContext(*context);
    }
    // Whether the event came in the meantime decides.
    result = device->WaitEventContext(*context, data, static_cast<uint32_t>(n), 0, received);
    if (result != GC_ERR_SUCCESS) result = Fail(GC_ERR_TIMEOUT, "Waiting for event data timed out!");
  }
  lock.lock();
  {
    std::lock_guard<std::mutex> guard(waitLock_);
    std::erase(pendingWaits_, context.get());
    // A kill aimed at this wait: it ends it, unless its event came first and
    // the next wait ends instead. Never lost, also not to a time-out.
    if (context->killed) {
      if (result == GC_ERR_SUCCESS)
        KeepKill();
      else
        result = Fail(GC_ERR_ABORT, "Event was killed!");
    }
  }
  if (result != GC_ERR_SUCCESS) {
    LastErrorGuard quiet;
    device->CancelEventContext(*context);
    uint32_t ignored = 0;
    device->WaitEventContext(*context, nullptr, 0, GENTL_INFINITE, ignored);
  }
  const GC_ERROR released = device->ReleaseEventContext(context);
  if (result == GC_ERR_SUCCESS) result = released;
  {
    std::lock_guard<std::mutex> guard(waitLock_);
    --waiters_;
  }
  waitersLeft_.notify_all();
  return result;
}

GC_ERROR EvtU3vCore::DoGetData(void* pBuffer, size_t* piSize, uint64_t timeoutMs) {
  std::vector<uint8_t> scratch;
  void* target = pBuffer;
  if (!pBuffer) {
    scratch.assign(*piSize, 0);
    target = scratch.data();
  }
  uint32_t received = 0;
  const GC_ERROR result = TakeEvent(target, *piSize, timeoutMs, received);
  if (result != GC_ERR_SUCCESS) return result;
  if (!pBuffer) {
    *piSize = 0;
  } else {
    uint16_t length = 0;
    if (received >= 10) std::memcpy(&length, static_cast<uint8_t*>(pBuffer) + 8, 2);
    *piSize = size_t{length} + 12;
  }
  return GC_ERR_SUCCESS;
}

GC_ERROR EvtU3vCoreNewBuf::DoGetData(void* pBuffer, size_t* piSize, uint64_t timeoutMs) {
  uint8_t record[16] = {};
  if (pBuffer)
    std::memcpy(record, pBuffer, sizeof record);
  else
    *piSize = sizeof record;
  uint32_t received = 0;
  const GC_ERROR result = TakeEvent(record, sizeof record, timeoutMs, received);
  if (result != GC_ERR_SUCCESS) return result;
  if (pBuffer) std::memcpy(pBuffer, record, sizeof record);
  *piSize = sizeof record;
  if (auto device = Device()) device->CountDelivered();
  return GC_ERR_SUCCESS;
}

namespace {

GC_ERROR WrongSize(const char* event, const char* command, size_t expected, size_t provided) {
  return Fail(GC_ERR_INVALID_PARAMETER, "Invalid input buffer size for ", event, "::", command,
              "! Expected: ", expected, ", Provided: ", provided, ".");
}

}  // namespace

GC_ERROR EvtU3vCore::DoGetDataInfo(const void* pInBuffer, size_t iInSize, int32_t command, INFO_DATATYPE* piType,
                                   void* pOutBuffer, size_t* piOutSize) {
  const auto* in = static_cast<const uint8_t*>(pInBuffer);
  const bool newBuffer = type_ == EVENT_NEW_BUFFER;
  const char* event = newBuffer ? "EVENT_NEW_BUFFER" : "EVENT_REMOTE_DEVICE";
  static const char* const names[] = {"EVENT_DATA_ID", "EVENT_DATA_VALUE", "EVENT_DATA_NUMID"};
  if (command < EVENT_DATA_ID || command > EVENT_DATA_NUMID) {
    if (piType) *piType = 0;
    if (piOutSize) *piOutSize = 0;
    return Fail(GC_ERR_INVALID_PARAMETER, "Info command ", command, " is not implemented!");
  }
  if (newBuffer ? iInSize != 16 : iInSize < 24) return WrongSize(event, names[command], newBuffer ? 16 : 24, iInSize);
  if (command == EVENT_DATA_NUMID && pOutBuffer && piOutSize) std::memset(pOutBuffer, 0, *piOutSize);
  if (newBuffer) {
    uint64_t value = 0;
    std::memcpy(&value, in + (command == EVENT_DATA_VALUE ? 8 : 0), 8);
    if (command == EVENT_DATA_NUMID) return CopyValueOut(value, INFO_DATATYPE_UINT64, pOutBuffer, piOutSize, piType);
    return CopyValueOut(reinterpret_cast<void*>(value), INFO_DATATYPE_PTR, pOutBuffer, piOutSize, piType);
  }
  uint16_t id = 0;
  std::memcpy(&id, in + 14, 2);
  switch (command) {
    case EVENT_DATA_ID: {
      char text[5];
      std::snprintf(text, sizeof text, "%04x", unsigned{id});
      return CopyValueOut(text, sizeof text, INFO_DATATYPE_STRING, pOutBuffer, piOutSize, piType);
    }
    case EVENT_DATA_VALUE:
      return CopyValueOut(in + 12, iInSize - 12, INFO_DATATYPE_BUFFER, pOutBuffer, piOutSize, piType);
    default: return CopyValueOut(uint64_t{id}, INFO_DATATYPE_UINT64, pOutBuffer, piOutSize, piType);
  }
}

}  // namespace VRN_GenTL
