// CCameraQZDIO: camera events and the error monitor.
#include "usbcore/cameraqzdio.h"

#include <chrono>
#include <mutex>

#include "wirelink/core_protocol.h"

void CCameraQZDIO::ReceiveEventThread(uint32_t eventId, uint32_t value, void* user) {
  static_cast<CCameraQZDIO*>(user)->ReceiveEventLoop(eventId, value);
}

void CCameraQZDIO::ReceiveEventLoop(uint32_t eventId, uint32_t value) {
  if (eventId != core::CORE_EVENT_ID_UPDATE_DONE) return;
  {
    // The camera may end its writing before the update thread has reported
    // its last step: the end comes after it. Bounded, in case an
    // application's progress callback never returns.
    std::unique_lock lock(updateLock_);
    updateEnded_.wait_for(lock, std::chrono::seconds(30), [&] { return !updateRunning_; });
  }
  if (value == 0) {
    Callback(static_cast<tagCAM_CALLBACK_ID>(kDIO_UPDATE_PROGRESS), 100, 0, kCAM_NO_ERROR);
    return;
  }
  const auto failed = static_cast<tagCAM_ERROR>(155);
  SetErrorPair(failed, kCAM_DETAIL_NONE);
  Callback(static_cast<tagCAM_CALLBACK_ID>(kDIO_UPDATE_FAILED), 100, 0, failed);
}

void CCameraQZDIO::MonitorError(uint32_t id, void* user) {
  auto* self = static_cast<CCameraQZDIO*>(user);
  if (self->Transport() == nullptr || self->monitorTimer_.load() != id) return;
  uint32_t response[4] = {};
  if (CORE_USB_ExecuteCommand(self->Transport(), core::CORE_CMD_ID_GET_ERROR, nullptr, response) != 0) {
    self->SetErrorPair(kCAM_API_INTERNAL_ERROR, kCAM_DETAIL_NONE);
    response[0] = 0;
  }
  tagCAM_ERROR code = kCAM_NO_ERROR;
  switch (response[0]) {
    case 2: code = kCAM_CCD_COOL_WARNING; break;
    case 3: code = kCAM_CCD_HOT_WARNING; break;
    case 4: code = static_cast<tagCAM_ERROR>(118); break;
    default: return;
  }
  // Reported once: the monitor ends here (a kill from inside its procedure does not wait).
  uint32_t expected = id;
  if (!self->monitorTimer_.compare_exchange_strong(expected, 0)) return;
  mmtimer::kill(id);
  int32_t state = -1;
  {
    std::lock_guard lock(self->stateLock_);
    state = self->state_;
    self->state_ = DIO_STATE_ERROR;
  }
  if (state == DIO_STATE_LIVE || state == DIO_STATE_HDR_LIVE) self->StopTimer(&self->lvTimer_);
  if (state == DIO_STATE_RECORD) self->StopTimer(&self->recTimer_);
  if (state == DIO_STATE_STILL) self->StopTimer(&self->siaTimer_);
  self->SetErrorPair(code, kCAM_DETAIL_NONE);
  self->TraceFormat("CCameraQZDIO::MonitorError-Callback(kCAM_ERROREX) ErrorID:%d\n", static_cast<int>(code));
  self->Callback(kCAM_ERROREX, 0, 0, code);
  const uint32_t params[4] = {0, 0, 0, 0};
  CORE_USB_ExecuteCommand(self->Transport(), core::CORE_CMD_ID_ERROR_ACK, params, nullptr);
}
