// CCameraQZDIO: camera events, the error monitor, and the commands of a stop
// with the loss of a camera that leaves one unanswered.
#include "usbcore/cameraqzdio.h"

#include <chrono>
#include <mutex>
#include <utility>
#include <vector>

#include "wirelink/core_protocol.h"

namespace {

// The longest a stop, or the error monitor, waits for the camera to answer
// one command: a camera that answers at all does so in milliseconds, and a
// stop through the bridge must come back well within 3 s.
constexpr std::chrono::milliseconds kAnswerWait{1500};

}  // namespace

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
  const usbcore::DioLink::Ref link = self->Link();
  if (!link || self->monitorTimer_.load() != id) return;
  // A camera that still owes an answer is not asked again: the polls would
  // only queue up behind it.
  if (link->Busy()) return;
  const auto poll = link->Run(
      [](CORE_USB_HANDLE handle, uint32_t* words) {
        return CORE_USB_ExecuteCommand(handle, core::CORE_CMD_ID_GET_ERROR, nullptr, words) == 0;
      },
      kAnswerWait);
  if (poll.outcome == usbcore::DioLink::Outcome::Closed || self->cameraLost_) return;
  // A poll not answered in time fails as any other.
  uint32_t word = 0;
  if (poll.outcome == usbcore::DioLink::Outcome::Done && poll.ok)
    word = poll.words[0];
  else
    self->SetErrorPair(kCAM_API_INTERNAL_ERROR, kCAM_DETAIL_NONE);
  tagCAM_ERROR code = kCAM_NO_ERROR;
  switch (word) {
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
  // Its result is not looked at; neither is it waited for longer than the poll.
  link->Run(
      [](CORE_USB_HANDLE handle, uint32_t*) {
        const uint32_t params[4] = {0, 0, 0, 0};
        return CORE_USB_ExecuteCommand(handle, core::CORE_CMD_ID_ERROR_ACK, params, nullptr) == 0;
      },
      kAnswerWait);
}

// --- the commands of a stop ---

CCameraQZDIO::StopAnswer CCameraQZDIO::RunStopCall(usbcore::DioLink::Call call) {
  if (cameraLost_) return StopAnswer::None;
  const usbcore::DioLink::Ref link = Link();
  if (!link) return StopAnswer::Failed;
  const auto result = link->Run(std::move(call), kAnswerWait);
  switch (result.outcome) {
    case usbcore::DioLink::Outcome::Done: return result.ok ? StopAnswer::Ok : StopAnswer::Failed;
    case usbcore::DioLink::Outcome::Unanswered: CameraLost(); return StopAnswer::None;
    case usbcore::DioLink::Outcome::Closed: break;
  }
  return StopAnswer::None;
}

bool CCameraQZDIO::StopCommand(uint32_t commandId) {
  return RunStopCall([commandId](CORE_USB_HANDLE handle, uint32_t*) {
           return CORE_USB_ExecuteCommand(handle, commandId, nullptr, nullptr) == 0;
         }) == StopAnswer::Ok;
}

bool CCameraQZDIO::StopWrite(uint32_t propertyId, std::initializer_list<uint32_t> values) {
  return RunStopCall([propertyId, v = std::vector<uint32_t>(values)](CORE_USB_HANDLE handle, uint32_t*) {
           return CORE_USB_SetCameraProperty(handle, propertyId, v.data(), static_cast<uint32_t>(v.size())) == 0;
         }) == StopAnswer::Ok;
}

void CCameraQZDIO::CameraLost() {
  if (cameraLost_.exchange(true)) return;
  // The monitor's poll waiting beside the stop ends now, and so does the monitor.
  if (const usbcore::DioLink::Ref link = Link()) link->GiveUp();
  StopTimer(&monitorTimer_);
  SetState(DIO_STATE_ERROR);
  SetErrorPair(kCAM_COM_TIMEOUT, kCAM_DETAIL_NONE);
  Trace("CCameraQZDIO::CameraLost the camera did not answer.\n");
  StartTimer(1, &CCameraQZDIO::ProcCameraLost, &lostTimer_);
}

void CCameraQZDIO::ProcCameraLost(uint32_t id, void* user) {
  auto* self = static_cast<CCameraQZDIO*>(user);
  uint32_t expected = id;
  if (!self->lostTimer_.compare_exchange_strong(expected, 0)) return;
  self->TraceFormat("CCameraQZDIO::CameraLost-Callback(kCAM_ERROREX) ErrorID:%d\n",
                    static_cast<int>(kCAM_COM_TIMEOUT));
  self->Callback(kCAM_ERROREX, 0, 0, kCAM_COM_TIMEOUT);
}
