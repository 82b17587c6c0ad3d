// CCameraQZ430: live view and still capture, the receive thread that turns
// the link's frames into the application's pixels and callbacks, and the
// recorder's callback.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include "camlayer/cameraqz430.h"
#include "entry/sdkframe.h"
#include "logkit/logkit.h"
#include "platform/ini.h"
#include "platform/message_queue.h"
#include "platform/regular_file.h"
#include "recording/videorecoder.h"
#include "simulated/simframecopy.h"
#include "simulated/simtrace.h"

#define QZ(member) "CCameraQZ430::" member
#define QZ_TRACE(source, ...) SIM_TRACE(source, __VA_ARGS__)

namespace {

constexpr uint32_t kQuitMessage = 0x0012;
// Posted by BeginRun to the receive thread; wParam: the run.
constexpr uint32_t kRunMessage = WM_REQUEST_FRAME + 1;

bool isColourMode(int32_t mode) { return mode == 0 || mode == 6 || mode == 7 || mode == 9 || mode == 10 || mode == 11; }
bool isMonoMode(int32_t mode) { return mode == 1 || mode == 8 || (mode >= 12 && mode <= 15); }

void putWord(uint8_t* record, int offset, int32_t value) { std::memcpy(record + offset, &value, sizeof value); }

void release(RequestFrameBuffer* frame) {
  if (frame != nullptr) frame->inUse.store(0);
}

}  // namespace

// ---- Live view -------------------------------------------------------------------------

int CCameraQZ430::StartLVMovie(int bSynchronized, unsigned char* buffer) {
  std::lock_guard start(m_csStart);
  if (!Admit(QZ("StartLVMovie"), bSynchronized, Sync::MustBe0, 118)) return 0;
  if (buffer == nullptr) return Fail(QZ("StartLVMovie"), kCAM_API_INVALID_PARAM, "kCAM_API_INVALID_PARAM");
  if (!CheckInit()) return 0;
  CCommunicationKESASDK& link = *m_pCameraDriver;
  if (const tagCAM_ERROR r = link.SetLvBinningModeEx(m_kLvBinning); r != kCAM_NO_ERROR)
    return LinkFail(QZ("StartLVMovie"), r, "SetLvBinningModeEx");
  if (const tagCAM_ERROR r = link.SetLvImageSizeEx(m_lLvWidth, m_lLvHeight); r != kCAM_NO_ERROR)
    return LinkFail(QZ("StartLVMovie"), r, "SetLvImageSizeEx");
  // A recording before may have left its one byte per channel in the wrapper.
  if (const tagCAM_ERROR r = link.SetLvBytesAChannelEx(m_lLvBytesAChannel); r != kCAM_NO_ERROR)
    return LinkFail(QZ("StartLVMovie"), r, "SetLvBytesAChannelEx");
  if (UpdateLvSetting(m_lLvWidth, m_lLvHeight, m_lLvWidth, m_lLvHeight, m_rcLvRoi, m_rcAeRegion, m_rcWbRegion,
                      m_rcFcsRegion) != 1)
    return 0;
  const int32_t previous = m_lState.load();
  UpdateLvFrameInfo();
  link.SetTimeoutEx(static_cast<int32_t>(m_dwTimeout.load()));
  if (g_OutputLog == 1) ResetAll();
  m_pbyLvMemory = buffer;
  m_bRequestFrame = 1;
  BeginRun();
  m_lState = ID_QZ430_STATE_LIVE;
  if (link.InstructCamera(ID_QZ430_SDKCMD_LV_START) != kCAM_NO_ERROR) {
    m_lState = previous;
    return Fail(QZ("StartLVMovie"), kCAM_LV_MOVIE_ERROR, "kCAM_LV_MOVIE_ERROR");
  }
  return EndOk(QZ("StartLVMovie"));
}

int CCameraQZ430::StopLVMovie(int bSynchronized) {
  tagCAM_ERROR r = kCAM_NO_ERROR;
  {
    std::lock_guard start(m_csStart);
    if (!Admit(QZ("StopLVMovie"), bSynchronized, Sync::MustBe1, 119)) return 0;
    // Idle first: a frame still posted afterwards is only released.
    m_lState = ID_QZ430_STATE_IDLE;
    r = m_pCameraDriver ? m_pCameraDriver->InstructCamera(ID_QZ430_SDKCMD_LV_STOP) : kCAM_NO_ERROR;
  }
  // No copy into the application's buffer may be under way when this returns,
  // unless this is the receive thread itself (a stop from inside the frame's callback).
  // Waited for without the start lock: the callback may stop or change live view itself,
  // and finds live view already idle.
  if (r == kCAM_NO_ERROR && !OnReceiveThread())
    while (m_bLvFrameBusy.load() == 1) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return EndOk(QZ("StopLVMovie"));
}

int CCameraQZ430::ContinueLVMovie(int bSynchronized, unsigned char* buffer) {
  if (!Admit(QZ("ContinueLVMovie"), bSynchronized, Sync::MustBe0, 120)) return 0;
  if (buffer == nullptr) return Fail(QZ("ContinueLVMovie"), kCAM_API_INVALID_PARAM, "kCAM_API_INVALID_PARAM");
  m_pbyLvMemory = buffer;
  m_bRequestFrame = 1;
  return EndOk(QZ("ContinueLVMovie"));
}

int CCameraQZ430::GetLVMovieState(int bSynchronized, tagCAM_LV_MOVIE_STATE* state) {
  if (!Admit(QZ("GetLVMovieState"), bSynchronized, Sync::Not0, 121)) return 0;
  if (state == nullptr) return Fail(QZ("GetLVMovieState"), kCAM_API_INVALID_PARAM, "kCAM_API_INVALID_PARAM");
  *state = static_cast<tagCAM_LV_MOVIE_STATE>(m_lState.load() == ID_QZ430_STATE_LIVE ? 0 : 1);
  return EndOk(QZ("GetLVMovieState"));
}

// ---- Still capture ------------------------------------------------------------------------

int CCameraQZ430::CaptureSIA(int bSynchronized, void* buffer) {
  std::lock_guard start(m_csStart);
  if (!Admit(QZ("CaptureSIA"), bSynchronized, Sync::Not1, 157)) return 0;
  if (buffer == nullptr) return Fail(QZ("CaptureSIA"), kCAM_API_INVALID_PARAM, "kCAM_API_INVALID_PARAM");
  if (!CheckInit()) return 0;
  BeginRun();
  const int32_t previous = m_lState.exchange(ID_QZ430_STATE_CAPTURE);
  UpdateSiaFrameInfo();
  m_pCameraDriver->SetTimeoutEx(static_cast<int32_t>(m_dwTimeout.load()));
  m_bSiaStopRequest = 0;
  m_pbySiaMemory = static_cast<uint8_t*>(buffer);
  if (m_pCameraDriver->InstructCamera(ID_QZ430_SDKCMD_SGL_START) != kCAM_NO_ERROR) {
    m_lState = previous;
    return Fail(QZ("CaptureSIA"), kCAM_SIA_CAPTURE_ERROR, "kCAM_SIA_CAPTURE_ERROR");
  }
  return EndOk(QZ("CaptureSIA"));
}

int CCameraQZ430::StopSIA(int bSynchronized) {
  if (!Admit(QZ("StopSIA"), bSynchronized, Sync::Not0, -1)) return 0;
  {
    std::lock_guard frame(m_csFrame);
    if (!CheckFuncEnable(158, m_lState.load())) return 0;
    // The receive thread ends the capture (a frame, a failure, a time-out or the
    // cancel) under this lock; each way sets the event while a stop is requested.
    m_bSiaStopRequest = 1;
    if (m_pCameraDriver) m_pCameraDriver->InstructCamera(ID_QZ430_SDKCMD_SGL_CANCEL);
  }
  if (m_hSiaStopEvent) {
    // A cancel that came before the wrapper's capture was under way stopped
    // nothing: it is sent again until the capture has ended (the event is set
    // under the frame lock, before the next still may begin).
    while (!m_hSiaStopEvent->wait(std::chrono::milliseconds(100))) {
      std::lock_guard frame(m_csFrame);
      if (m_hSiaStopEvent->isSet()) break;
      if (m_pCameraDriver) m_pCameraDriver->InstructCamera(ID_QZ430_SDKCMD_SGL_CANCEL);
    }
    m_hSiaStopEvent->reset();
  }
  return EndOk(QZ("StopSIA"));
}

int CCameraQZ430::GetSIAImageInformation(int bSynchronized, CAM_SIA_IMAGE_INFO* info) {
  if (!Admit(QZ("GetSIAImageInformation"), bSynchronized, Sync::MustBe1, 156)) return 0;
  if (info == nullptr) return Fail(QZ("GetSIAImageInformation"), kCAM_API_INVALID_PARAM, "kCAM_API_INVALID_PARAM");
  {
    std::lock_guard frame(m_csFrame);
    std::memcpy(info, m_SiaImageInfo.data(), kSiaInfoBytes);
  }
  return EndOk(QZ("GetSIAImageInformation"));
}

// ---- Receive thread -------------------------------------------------------------------------

void CCameraQZ430::BeginRun() {
  std::lock_guard order(m_csRun);
  const uint32_t run = m_dwRun.fetch_add(1) + 1;
  platform::postThreadMessage(m_dwReceiveThreadId.load(), kRunMessage, run, 0);
}

void CCameraQZ430::ReceiveCameraFrameThread(platform::Event* started) {
  platform::createThreadQueue();
  m_dwReceiveThreadId = platform::currentThreadId();
  started->set();
  // The records handed to the application: this thread's own, valid during the callback.
  std::array<uint8_t, kLvInfoBytes> lvInfo{};
  std::array<uint8_t, kSiaInfoBytes> siaInfo{};
  std::array<uint8_t, kRecInfoBytes> recInfo{};
  std::array<uint8_t, kRecBufferBytes> recBuffer{};
  for (;;) {
    const auto message = platform::getThreadMessage();
    if (!message || message->message == kQuitMessage) break;
    if (message->message == kRunMessage) m_dwReceivedRun = static_cast<uint32_t>(message->wParam);
    if (message->message != WM_REQUEST_FRAME) continue;
    HandleFrameMessage(message->wParam, message->lParam, lvInfo.data(), siaInfo.data(), recInfo.data(),
                       recBuffer.data());
  }
  // Frames still waiting go back to the link unseen.
  for (const auto& left : platform::closeThreadQueue())
    if (left.message == WM_REQUEST_FRAME) release(reinterpret_cast<RequestFrameBuffer*>(left.wParam));
}

void CCameraQZ430::HandleFrameMessage(uint64_t wParam, int64_t lParam, uint8_t* lvInfo, uint8_t* siaInfo,
                                      uint8_t* recInfo, uint8_t* recBuffer) {
  // Marked before the state is read: a StopLVMovie that has set the idle state
  // either sees the mark and waits for this frame, callback included, or this
  // thread sees the idle state.
  m_bLvFrameBusy = 1;
  bool continueRecord = false;
  std::optional<CallbackNotice> notice;
  {
    std::lock_guard frame(m_csFrame);
    notice = HandleFrameLocked(reinterpret_cast<RequestFrameBuffer*>(wParam), lParam, lvInfo, siaInfo, recInfo,
                               recBuffer, &continueRecord);
  }
  uint8_t* image = nullptr;
  if (continueRecord) std::memcpy(&image, recBuffer, sizeof image);
  // Queued before the report, written after it: a stop from inside the report
  // keeps the frame, and the application may still work on the buffer.
  if (image != nullptr && m_pVideoRecoder && m_pVideoRecoder->ReserveRecord() != 1) {
    // No queue took the frame: the application hears only of frames the file
    // gets. A recording that goes on (its drop counted) takes the next frame
    // without waiting for a continue that will not come.
    if (m_lState.load() == ID_QZ430_STATE_RECORD && m_pVideoRecoder->AskRunning(-1) == 1) m_bRequestFrame = 1;
    image = nullptr;
    notice.reset();
  }
  // The application may call anything from its callback, this camera's frame lock included.
  if (notice) m_callback.Call(this, *notice);
  if (image != nullptr && m_pVideoRecoder) m_pVideoRecoder->ContinueRecord(image);
  // A failed recording is over: its files close with every frame reported,
  // and the recorder's reports (8, 9, 10) follow.
  if (std::exchange(m_bStopRecorder, false) && m_pVideoRecoder) m_pVideoRecoder->StopEveryRecord(0);
  m_bLvFrameBusy = 0;
}

std::optional<CallbackNotice> CCameraQZ430::HandleFrameLocked(RequestFrameBuffer* frame, int64_t lParam,
                                                              uint8_t* lvInfo, uint8_t* siaInfo, uint8_t* recInfo,
                                                              uint8_t* recBuffer, bool* continueRecord) {
  // The state before the run: a run's start moves the run on before its state.
  const int32_t state = m_lState.load();
  // Posted for a run that has ended: the link took its record back when it ended
  // that run, and may have handed it on since, so it is left alone.
  if (m_dwReceivedRun != m_dwRun.load()) return std::nullopt;
  const bool running = state == ID_QZ430_STATE_LIVE || state == ID_QZ430_STATE_RECORD || state == ID_QZ430_STATE_CAPTURE;
  if (running && lParam != 0) {
    release(frame);
    return RequestFrameErrorProc(state, lParam);
  }
  if (state == ID_QZ430_STATE_LIVE) {
    if (frame != nullptr && m_bFcsRunning == 1) CalculateFocusIndicator(static_cast<uint32_t>(frame->focusValue));
    if (frame == nullptr || m_bRequestFrame.exchange(0) != 1) {
      release(frame);
      return std::nullopt;
    }
    tagCAM_ERROR error = kCAM_NO_ERROR;
    std::memset(lvInfo, 0, kLvInfoBytes);
    if (CopyLvImage(frame) == 1) {
      putWord(lvInfo, 0, frame->info.width);
      putWord(lvInfo, 4, frame->info.height);
      putWord(lvInfo, 8, frame->info.lvBinning);
      putWord(lvInfo, 12, frame->info.colorMode);
      putWord(lvInfo, 16, m_kOrientation.load());
      putWord(lvInfo, 20, frame->info.bytesPerChannel);
      putWord(lvInfo, 24, frame->shutter.numerator);
      putWord(lvInfo, 28, frame->shutter.denominator);
      putWord(lvInfo, 88, frame->focusValue);
      putWord(lvInfo, 108, frame->frameNumber);
      putWord(lvInfo, 112, frame->info.colorSpace);
    } else {
      error = kCAM_LV_MOVIE_ERROR;
    }
    release(frame);
    return CallbackNotice{kCAM_1FRAMETRANSFEREX, reinterpret_cast<uint64_t>(lvInfo), 0, error};
  }
  if (state == ID_QZ430_STATE_RECORD) {
    if (frame == nullptr || m_bRequestFrame.exchange(0) != 1) {
      release(frame);
      return std::nullopt;
    }
    tagCAM_ERROR error = kCAM_NO_ERROR;
    std::memset(recInfo, 0, kRecInfoBytes);
    std::memset(recBuffer, 0, kRecBufferBytes);
    if (CopyRecImage(frame, recBuffer) == 1) {
      putWord(recInfo, 0, frame->info.width);
      putWord(recInfo, 4, frame->info.height);
      putWord(recInfo, 8, frame->info.recBinning);
      putWord(recInfo, 12, frame->info.colorMode);
      putWord(recInfo, 16, frame->info.orientation);
      putWord(recInfo, 20, frame->info.bytesPerChannel);
      putWord(recInfo, 24, frame->shutter.numerator);
      putWord(recInfo, 28, frame->shutter.denominator);
      putWord(recInfo, 108, frame->frameNumber);
      putWord(recInfo, 112, frame->info.colorSpace);
    } else {
      std::memset(recBuffer, 0, kRecBufferBytes);
      error = kCAM_API_INTERNAL_ERROR;
    }
    release(frame);
    *continueRecord = true;
    return CallbackNotice{kCAM_REC_1FRAMERECORDEX, reinterpret_cast<uint64_t>(recInfo),
                          reinterpret_cast<int64_t>(recBuffer), error};
  }
  if (state == ID_QZ430_STATE_CAPTURE) {
    tagCAM_ERROR error = kCAM_NO_ERROR;
    std::memset(siaInfo, 0, kSiaInfoBytes);
    if (frame != nullptr && CopySiaImage(frame) == 1) {
      putWord(siaInfo, 0, frame->info.width);
      putWord(siaInfo, 4, frame->info.height);
      putWord(siaInfo, 8, frame->info.siaBinning);
      putWord(siaInfo, 12, frame->info.colorMode);
      putWord(siaInfo, 16, frame->info.orientation);
      putWord(siaInfo, 20, frame->info.bytesPerChannel);
      putWord(siaInfo, 24, frame->shutter.numerator);
      putWord(siaInfo, 28, frame->shutter.denominator);
      putWord(siaInfo, 32, frame->info.colorSpace);
    } else {
      error = kCAM_SIA_CAPTURE_ERROR;
    }
    std::memcpy(m_SiaImageInfo.data(), siaInfo, kSiaInfoBytes);
    release(frame);
    m_lState = ID_QZ430_STATE_IDLE;
    if (m_bSiaStopRequest.load() != 0) {
      if (m_hSiaStopEvent) m_hSiaStopEvent->set();
      return std::nullopt;
    }
    return CallbackNotice{kCAM_SIA_CAPTUREEX, 0, 0, error};
  }
  release(frame);
  return std::nullopt;
}

std::optional<CallbackNotice> CCameraQZ430::RequestFrameErrorProc(int32_t state, int64_t kind) {
  const bool timeout = kind == QZ430_COMMON_DEFINE::kRequestTimeout;
  if (state == ID_QZ430_STATE_LIVE || state == ID_QZ430_STATE_RECORD) {
    if (m_pCameraDriver) m_pCameraDriver->InstructCamera(ID_QZ430_SDKCMD_LV_STOP);
    m_lState = ID_QZ430_STATE_IDLE;
    m_bStopRecorder = state == ID_QZ430_STATE_RECORD;
    const tagCAM_CALLBACK_ID id = state == ID_QZ430_STATE_LIVE ? kCAM_1FRAMETRANSFEREX : kCAM_REC_1FRAMERECORDEX;
    return CallbackNotice{id, 0, 0, timeout ? kCAM_LV_MOVIE_TIMEOUT : kCAM_LV_MOVIE_ERROR};
  }
  if (state != ID_QZ430_STATE_CAPTURE) return std::nullopt;
  m_lState = ID_QZ430_STATE_IDLE;
  if (kind != QZ430_COMMON_DEFINE::kRequestCanceled) SetError(timeout ? kCAM_SIA_CAPTURE_TIMEOUT : kCAM_SIA_CAPTURE_ERROR);
  // A capture that ends while StopSIA waits, however it ends, releases it without a callback.
  if (m_bSiaStopRequest.load() != 0 || kind == QZ430_COMMON_DEFINE::kRequestCanceled) {
    if (m_hSiaStopEvent) m_hSiaStopEvent->set();
    return std::nullopt;
  }
  return CallbackNotice{kCAM_SIA_CAPTUREEX, 0, 0, timeout ? kCAM_SIA_CAPTURE_TIMEOUT : kCAM_SIA_CAPTURE_ERROR};
}

// ---- Copies ----------------------------------------------------------------------------------

int CCameraQZ430::CopyLvImage(const RequestFrameBuffer* frame) {
  uint8_t* dst = m_pbyLvMemory.load();
  if (dst == nullptr || frame == nullptr || frame->buffer == nullptr) return 0;
  const AcqFrmInfo& f = frame->info;
  const int32_t orientation = m_kOrientation.load();
  if (f.lvImageType == 1) {
    simcopy::CopyImageMono16(dst, frame->buffer, f.width, f.height, orientation, 0);
    return 1;
  }
  if (f.lvImageType == 0 && f.bytesPerChannel == 1 && isColourMode(f.colorMode)) {
    simcopy::CopyImageColor8(dst, frame->buffer, f.width, f.height, 4, f.orientation);
    return 1;
  }
  if (f.lvImageType == 0 && f.bytesPerChannel == 1 && isMonoMode(f.colorMode)) {
    simcopy::CopyImageMono8ToColor(dst, frame->buffer, f.width, f.height, 4, f.orientation);
    return 1;
  }
  if (f.lvImageType == 0 && f.bytesPerChannel == 2 && isColourMode(f.colorMode)) {
    simcopy::CopyImageColor16(dst, frame->buffer, f.width, f.height, orientation, m_lLvShiftBits.load());
    return 1;
  }
  if (f.lvImageType == 0 && f.bytesPerChannel == 2 && isMonoMode(f.colorMode)) {
    simcopy::CopyImageMono16(dst, frame->buffer, f.width, f.height, orientation, m_lLvShiftBits.load());
    return 1;
  }
  QZ_TRACE(QZ("CopyLvImage"), "CCameraQZ430::CopyLvImage End(Error:Not supported format).\n");
  return 0;
}

void CCameraQZ430::WriteBayerDump(const RequestFrameBuffer* frame) {
  if (m_szIniFilePath.empty() || platform::ini::getInt(m_szIniFilePath, "QZ430", "OutputSiaBayer", 0) != 1) return;
  const auto file = std::filesystem::path(m_szIniFilePath).parent_path() / (std::string("Sencor64_") + ModelWord() + "_SiaSingle.raw");
  platform::writeRegularFile(file, frame->buffer, static_cast<std::size_t>(frame->info.width) * frame->info.height * 2);
}

int CCameraQZ430::CopySiaImage(const RequestFrameBuffer* frame) {
  uint8_t* dst = m_pbySiaMemory.load();
  if (dst == nullptr || frame == nullptr || frame->buffer == nullptr) return 0;
  const AcqFrmInfo& f = frame->info;
  const int32_t orientation = m_kOrientation.load();
  const int32_t shift = m_lSiaShiftBits.load();
  if (f.siaImageType == 1 || f.siaImageType == 9) {
    WriteBayerDump(frame);
    simcopy::CopyImageMono16(dst, frame->buffer, f.width, f.height, orientation, 0);
    return 1;
  }
  if (f.siaImageType == 0 && f.bytesPerChannel == 1 && isColourMode(f.colorMode)) {
    simcopy::CopyImageColor8(dst, frame->buffer, f.width, f.height, 3, orientation);
    return 1;
  }
  if (f.siaImageType == 0 && f.bytesPerChannel == 1 && isMonoMode(f.colorMode)) {
    simcopy::CopyImageMono8ToColor(dst, frame->buffer, f.width, f.height, 3, orientation);
    return 1;
  }
  if (f.siaImageType == 0 && f.bytesPerChannel == 2 && isColourMode(f.colorMode)) {
    simcopy::CopyImageColor16(dst, frame->buffer, f.width, f.height, orientation, shift);
    return 1;
  }
  if (f.siaImageType == 0 && f.bytesPerChannel == 2 && isMonoMode(f.colorMode)) {
    simcopy::CopyImageMono16ToColor(dst, frame->buffer, f.width, f.height, orientation, shift);
    return 1;
  }
  QZ_TRACE(QZ("CopySiaImage"), "CCameraQZ430::CopySiaImage End(Error:Not supported format).\n");
  return 0;
}

int CCameraQZ430::CopyRecImage(const RequestFrameBuffer* frame, uint8_t* out) {
  if (frame == nullptr || out == nullptr || frame->buffer == nullptr || !m_pbyRecWorkBuffer) return 0;
  const AcqFrmInfo& f = frame->info;
  if (isColourMode(f.colorMode))
    simcopy::CopyImageColor8(m_pbyRecWorkBuffer.get(), frame->buffer, f.width, f.height, 4, f.orientation);
  else if (isMonoMode(f.colorMode))
    simcopy::CopyImageMono8ToColor(m_pbyRecWorkBuffer.get(), frame->buffer, f.width, f.height, 4, f.orientation);
  else
    return 0;
  uint8_t* image = m_pbyRecWorkBuffer.get();
  std::memcpy(out, &image, sizeof image);
  putWord(out, 8, f.width);
  putWord(out, 12, f.height);
  putWord(out, 16, 4);
  putWord(out, 20, 1);
  putWord(out, 24, 8);
  return 1;
}

// ---- Recorder callback --------------------------------------------------------------------------

int64_t CCameraQZ430::OnRecorderEvent(int event, uint64_t channel, int64_t context) {
  auto* self = reinterpret_cast<CCameraQZ430*>(context);
  if (self == nullptr) return 0;
  if (event > 0) {
    self->m_callback.Call(self, CallbackNotice{static_cast<tagCAM_CALLBACK_ID>(8), 0, event - 1, kCAM_NO_ERROR});
    if (self->m_pVideoRecoder && self->m_pVideoRecoder->AskRunning(-1) == 0) {
      // Idle, and the stream stopped, only from the recording's own state: a
      // failed frame has already done both, and what began since (a live
      // view, a delete) is not the recording's to end.
      int32_t recording = ID_QZ430_STATE_RECORD;
      if (self->m_lState.compare_exchange_strong(recording, ID_QZ430_STATE_IDLE) && self->m_pCameraDriver)
        self->m_pCameraDriver->InstructCamera(ID_QZ430_SDKCMD_LV_STOP);
      self->m_callback.Call(self, CallbackNotice{static_cast<tagCAM_CALLBACK_ID>(9), 0, 0, kCAM_NO_ERROR});
    }
    return 1;
  }
  if (event == 0) {
    int64_t file = 0;
    if (self->m_pVideoRecoder) {
      if (CVideoRecoder::tagRECORD* record = self->m_pVideoRecoder->FitChannel(static_cast<uint32_t>(channel))) {
        // The recorder knows whether the file is this recording's or one it put back.
        if (record->discard == 1)
          record->server.DiscardFile();
        else
          file = reinterpret_cast<int64_t>(record->path);
      }
    }
    self->m_callback.Call(self, CallbackNotice{static_cast<tagCAM_CALLBACK_ID>(10), 0, file, kCAM_NO_ERROR});
  }
  return 1;
}
