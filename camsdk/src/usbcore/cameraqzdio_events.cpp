// CCameraQZDIO: camera events, the error monitor, the transactions with the
// camera, and the loss of a camera that leaves one unanswered.
#include "usbcore/cameraqzdio.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "recording/videorecoder.h"
#include "wirelink/core_protocol.h"

namespace {

// The longest a caller waits for the camera to answer one transaction: a
// camera that answers at all does so in milliseconds, and a setting, a stop
// or a poll through the bridge must come back well within 3 s.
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
      [](CORE_USB_HANDLE handle, uint32_t* words, std::vector<uint8_t>*) {
        return CORE_USB_ExecuteCommand(handle, core::CORE_CMD_ID_GET_ERROR, nullptr, words) == 0;
      },
      kAnswerWait);
  if (poll.outcome == usbcore::DioLink::Outcome::Closed || self->cameraLost_) return;
  // A camera that leaves the poll unanswered is gone: that is when its loss is known.
  if (poll.outcome == usbcore::DioLink::Outcome::Unanswered) {
    self->CameraLost();
    return;
  }
  uint32_t word = 0;
  if (poll.ok)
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
      [](CORE_USB_HANDLE handle, uint32_t*, std::vector<uint8_t>*) {
        const uint32_t params[4] = {0, 0, 0, 0};
        return CORE_USB_ExecuteCommand(handle, core::CORE_CMD_ID_ERROR_ACK, params, nullptr) == 0;
      },
      kAnswerWait);
}

// --- transactions with the camera ---

namespace {

// A transfer this large may take as long as the transport gives it.
constexpr uint32_t kBulkBytes = 64u << 10;

}  // namespace

bool CCameraQZDIO::Transact(usbcore::DioLink::Call call, uint32_t bytes, uint32_t* words,
                            std::vector<uint8_t>* data) {
  if (cameraLost_) return false;
  const usbcore::DioLink::Ref link = Link();
  if (!link) return false;
  auto wait = kAnswerWait;
  if (bytes > kBulkBytes && transport_ != nullptr)
    wait += std::chrono::milliseconds(CORE_USB_GetTimeout(transport_));
  auto result = link->Run(std::move(call), wait);
  switch (result.outcome) {
    case usbcore::DioLink::Outcome::Done:
      if (words) std::copy(std::begin(result.words), std::end(result.words), words);
      if (data) *data = std::move(result.data);
      return result.ok;
    case usbcore::DioLink::Outcome::Unanswered: CameraLost(); return false;
    case usbcore::DioLink::Outcome::Closed: break;
  }
  return false;
}

namespace {

// The four parameter words of a transaction, zeros for none.
std::array<uint32_t, 4> ParamsOf(const uint32_t* params) {
  std::array<uint32_t, 4> words{};
  if (params) std::copy(params, params + 4, words.begin());
  return words;
}

}  // namespace

// What a transaction sends goes with it, and what it reads comes back in its
// own data: a caller that stopped waiting leaves the call nothing of its own.

uint32_t CCameraQZDIO::Execute(uint32_t commandId, const uint32_t* params, uint32_t* response) {
  return Transact([commandId, p = ParamsOf(params)](CORE_USB_HANDLE handle, uint32_t* words, std::vector<uint8_t>*) {
           return CORE_USB_ExecuteCommand(handle, commandId, p.data(), words) == 0;
         }, 0, response, nullptr) ? 0 : 1;
}

uint32_t CCameraQZDIO::SetData(uint32_t commandId, const uint32_t* params, const void* data, uint32_t bytes,
                               uint32_t* response) {
  std::vector<uint8_t> copy;
  if (data) copy.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes);
  return Transact([commandId, p = ParamsOf(params), copy = std::move(copy), hasData = data != nullptr](
                      CORE_USB_HANDLE handle, uint32_t* words, std::vector<uint8_t>*) {
           return CORE_USB_SetCameraData(handle, commandId, p.data(), hasData ? copy.data() : nullptr,
                                         static_cast<uint32_t>(copy.size()), words) == 0;
         }, bytes, response, nullptr) ? 0 : 1;
}

uint32_t CCameraQZDIO::GetData(uint32_t commandId, const uint32_t* params, void* buffer, uint32_t capacity,
                               uint32_t* received, uint32_t* response) {
  std::vector<uint8_t> read;
  const bool wanted = buffer != nullptr;
  if (!Transact([commandId, p = ParamsOf(params), capacity, wanted](CORE_USB_HANDLE handle, uint32_t* words,
                                                                    std::vector<uint8_t>* data) {
        // The count received goes in the first four bytes, the bytes after it.
        data->assign(4 + (wanted ? capacity : 0), 0);
        uint32_t got = 0;
        const bool ok = CORE_USB_GetCameraData(handle, commandId, p.data(), wanted ? data->data() + 4 : nullptr,
                                               capacity, &got, words) == 0;
        std::memcpy(data->data(), &got, 4);
        return ok;
      }, capacity, response, &read))
    return 1;
  uint32_t got = 0;
  if (read.size() >= 4) std::memcpy(&got, read.data(), 4);
  if (wanted && read.size() >= 4) std::memcpy(buffer, read.data() + 4, std::min<std::size_t>(capacity, read.size() - 4));
  if (received) *received = got;
  return 0;
}

uint32_t CCameraQZDIO::SetProperty(uint32_t propertyId, const uint32_t* values, uint32_t count) {
  return Transact([propertyId, v = std::vector<uint32_t>(values, values + count)](CORE_USB_HANDLE handle, uint32_t*,
                                                                                   std::vector<uint8_t>*) {
           return CORE_USB_SetCameraProperty(handle, propertyId, v.data(), static_cast<uint32_t>(v.size())) == 0;
         }, count * 4, nullptr, nullptr) ? 0 : 1;
}

uint32_t CCameraQZDIO::GetProperty(uint32_t propertyId, uint32_t* values, uint32_t count) {
  std::vector<uint8_t> read;
  if (!Transact([propertyId, count](CORE_USB_HANDLE handle, uint32_t*, std::vector<uint8_t>* data) {
        data->assign(std::size_t{count} * 4, 0);
        return CORE_USB_GetCameraProperty(handle, propertyId, data->data(), count) == 0;
      }, count * 4, nullptr, &read))
    return 1;
  std::memcpy(values, read.data(), std::min<std::size_t>(read.size(), std::size_t{count} * 4));
  return 0;
}

bool CCameraQZDIO::Command(uint32_t commandId) { return Execute(commandId, nullptr, nullptr) == 0; }

bool CCameraQZDIO::WriteProperty(uint32_t id, std::initializer_list<uint32_t> values) {
  return SetProperty(id, values.begin(), static_cast<uint32_t>(values.size())) == 0;
}

// --- the camera's loss ---

void CCameraQZDIO::CameraLost() {
  if (cameraLost_.exchange(true)) return;
  // The transactions waiting beside this one end now, and so does the monitor.
  if (const usbcore::DioLink::Ref link = Link()) link->GiveUp();
  StopTimer(&monitorTimer_);
  {
    // What runs now ends with the loss, reported after it.
    std::lock_guard lost(lostLock_);
    std::lock_guard lock(stateLock_);
    if (state_ != starting_) lostEnds_.push_back(state_);
    state_ = DIO_STATE_ERROR;
  }
  SetErrorPair(kCAM_COM_TIMEOUT, kCAM_DETAIL_NONE);
  Trace("CCameraQZDIO::CameraLost the camera did not answer.\n");
  StartTimer(1, &CCameraQZDIO::ProcCameraLost, &lostTimer_);
}

bool CCameraQZDIO::EndsWithTheLoss(int32_t state) {
  if (!cameraLost_) return false;
  {
    std::lock_guard lost(lostLock_);
    // Reported after the loss, with the loss's code.
    if (!lossReported_) {
      lostEnds_.push_back(state);
      return true;
    }
  }
  EndLostOperation(state);
  return true;
}

void CCameraQZDIO::ProcCameraLost(uint32_t id, void* user) {
  auto* self = static_cast<CCameraQZDIO*>(user);
  // The id stays while the report runs: a delete waits for it (StopTimer).
  if (self->lostTimer_.load() != id) return;
  self->TraceFormat("CCameraQZDIO::CameraLost-Callback(kCAM_ERROREX) ErrorID:%d\n",
                    static_cast<int>(kCAM_COM_TIMEOUT));
  self->Callback(kCAM_ERROREX, 0, 0, kCAM_COM_TIMEOUT);
  std::vector<int32_t> ends;
  {
    std::lock_guard lost(self->lostLock_);
    self->lossReported_ = true;
    ends.swap(self->lostEnds_);
  }
  for (const int32_t state : ends) self->EndLostOperation(state);
  uint32_t expected = id;
  self->lostTimer_.compare_exchange_strong(expected, 0);
}

void CCameraQZDIO::AwaitLossReport() {
  // Due in a millisecond; the timer thread may be ending a poll first.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (lostTimer_.load() != 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void CCameraQZDIO::EndLostOperation(int32_t state) {
  // Its receiver would wait out the transport's time-out for a frame that does not come.
  auto endLiveOutput = [this](std::atomic<uint32_t>* timer) {
    StopTimer(timer);
    {
      std::lock_guard lock(lvReadyLock_);
      lvBufferReady_ = false;
    }
    CORE_USB_StopLiveThread(transport_);
  };
  switch (state) {
    case DIO_STATE_LIVE:
    case DIO_STATE_HDR_LIVE:
      endLiveOutput(&lvTimer_);
      EndPendingMeasurements();
      Callback(kCAM_1FRAMETRANSFEREX, 0, 0, kCAM_COM_TIMEOUT);
      break;
    case DIO_STATE_RECORD:
      endLiveOutput(&recTimer_);
      if (recorder_) recorder_->StopRecord(recChannel_, 0);
      Callback(kCAM_REC_1FRAMERECORDEX, 0, 0, kCAM_COM_TIMEOUT);
      break;
    case DIO_STATE_STILL:
      StopTimer(&siaTimer_);
      {
        std::lock_guard lock(siaLock_);
        siaBuffer_ = nullptr;
      }
      CORE_USB_StopStillThread(transport_, 1);
      Callback(kCAM_SIA_CAPTUREEX, 0, 0, kCAM_COM_TIMEOUT);
      break;
    case DIO_STATE_TRIGGER:
      CORE_USB_StopTrigThread(transport_);
      trgBuffer_ = nullptr;
      Callback(kCAM_SIA_CAPTUREEX, 3, 0, kCAM_COM_TIMEOUT);
      break;
    default:
      break;
  }
}
