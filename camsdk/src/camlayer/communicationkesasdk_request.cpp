// The link's wrapper camera with its two frame buffers, the commands of the
// camera object, and the live and still request threads that pull frames
// with KESA_CaptureEx and post them to the receive thread.
#include <algorithm>
#include <chrono>
#include <new>

#include "camlayer/communicationkesasdk.h"
#include "camlayer/linktrace.h"

using namespace std::chrono_literals;
using QZ430_COMMON_DEFINE::QZ430_REQEST_FRAME_ERROR;

namespace {

constexpr tagCAM_ERROR kNoStillThread = static_cast<tagCAM_ERROR>(97);
// How long a live capture holds a stop or a pause before the wrapper's live
// stop ends it, and how long after that a capture is taken to be a still.
constexpr auto kCaptureInFlight = 50ms;
constexpr auto kStillAfterStop = 1s;

// A shutter speed (seconds as a fraction with a non-zero denominator) in microseconds.
int64_t Microseconds(const KesaRational& speed) {
  return static_cast<int64_t>(uint64_t{speed.numerator} * 1'000'000 / speed.denominator);
}

}  // namespace

tagCAM_ERROR CCommunicationKESASDK::CreateCamera(const char* cameraId, uint32_t bufferSize) {
  LinkTrace("CreateCamera", "Start.\n");
  if (!m_hLibrary) {
    LinkTrace("CreateCamera", "End(Error:m_hLibrary == null).\n");
    return kCAM_API_INTERNAL_ERROR;
  }
  if (KesaCameraHandle old = m_pCameraObj.exchange(nullptr)) m_functions.DeleteCameraEx(old, 1);
  KesaCameraHandle camera = m_functions.CreateCameraEx(cameraId, 1);
  auto fail = [&](tagCAM_ERROR code) {
    if (camera) m_functions.DeleteCameraEx(camera, 1);
    LinkTrace("CreateCamera", "End.\n");
    return code;
  };
  if (!camera) {
    LinkTrace("CreateCamera", "Error:%d.\n", 0);
    return fail(kCAM_API_LIB_INITIALIZE_ERROR);
  }
  try {
    // A camera made again without a delete keeps one still thread and two records.
    if (m_hRequestFrameThread_Sgl.joinable()) {
      m_bSglThreadRun = 0;
      m_bSglRequest = 0;
      if (m_hSglEvent) m_hSglEvent->set();
      m_hRequestFrameThread_Sgl.join();
    }
    ReleaseAllBuffer();
    CloseAllEventHandle();
    for (int i = 0; i < 2; ++i) {
      auto record = std::make_unique<RequestFrameBuffer>();
      record->buffer = new uint8_t[bufferSize];
      m_vecFrameBuffer.push_back(std::move(record));
    }
    m_hSglEvent = std::make_unique<platform::Event>(platform::Event::Reset::Manual, false);
    m_bSglRequest = 1;
    m_bSglThreadRun = 1;
    m_pCameraObj = camera;
    try {
      m_hRequestFrameThread_Sgl = std::thread([this] { RequestCameraFrameThread_Sgl(); });
    } catch (const std::system_error&) {
      m_pCameraObj = nullptr;
      m_bSglThreadRun = 0;
      LinkTrace("CreateCamera", "Error(_beginthreadex).\n");
      ReleaseAllBuffer();
      CloseAllEventHandle();
      return fail(kCAM_WINAPI_ERROR);
    }
  } catch (const std::bad_alloc&) {
    m_pCameraObj = nullptr;
    LinkTrace("CreateCamera", "Error(kCAM_OUT_OF_MEMORY).\n");
    ReleaseAllBuffer();
    CloseAllEventHandle();
    return fail(kCAM_OUT_OF_MEMORY);
  } catch (...) {
    m_pCameraObj = nullptr;
    LinkTrace("CreateCamera", "Error(kCAM_API_INTERNAL_ERROR).\n");
    ReleaseAllBuffer();
    CloseAllEventHandle();
    return fail(kCAM_API_INTERNAL_ERROR);
  }
  LinkTrace("CreateCamera", "End.\n");
  return kCAM_NO_ERROR;
}

tagCAM_ERROR CCommunicationKESASDK::DeleteCamera() {
  LinkTrace("DeleteCamera", "Start.\n");
  const KesaCameraHandle camera = m_pCameraObj.load();
  if (!camera) {
    LinkTrace("DeleteCamera", "End(Error:m_pCameraObj == null).\n");
    return kCAM_API_INTERNAL_ERROR;
  }
  m_bSglThreadRun = 0;
  m_bSglRequest = 0;
  if (m_hSglEvent) m_hSglEvent->set();
  if (m_hRequestFrameThread_Sgl.joinable()) m_hRequestFrameThread_Sgl.join();
  ReleaseAllBuffer();
  CloseAllEventHandle();
  if (m_functions.DeleteCameraEx(camera, 1) == 1) {
    m_pCameraObj = nullptr;
    LinkTrace("DeleteCamera", "End.\n");
    return kCAM_NO_ERROR;
  }
  const tagCAM_ERROR code = GetKesaSdkError();
  LinkTrace("DeleteCamera", "End(Error:%d).\n", code);
  return code;
}

void CCommunicationKESASDK::ReleaseAllBuffer() {
  LinkTrace("ReleaseAllBuffer", "Start.\n");
  for (auto& record : m_vecFrameBuffer) delete[] record->buffer;
  m_vecFrameBuffer.clear();
  LinkTrace("ReleaseAllBuffer", "End.\n");
}

void CCommunicationKESASDK::CloseAllEventHandle() {
  LinkTrace("CloseAllEventHandle", "start.\n");
  m_hSglEvent.reset();
  LinkTrace("CloseAllEventHandle", "end.\n");
}

tagCAM_ERROR CCommunicationKESASDK::SetTimeoutEx(int32_t timeout) {
  LinkTrace("SetTimeoutEx", "Start(Time[msec]=%d).\n", timeout);
  if (!m_pCameraObj.load()) {
    LinkTrace("SetTimeoutEx", "End(Error:m_pCameraObj == null).\n");
    return kCAM_API_INTERNAL_ERROR;
  }
  m_lTimeout = timeout == 0 ? -1 : timeout;
  LinkTrace("SetTimeoutEx", "End.\n");
  return kCAM_NO_ERROR;
}

tagCAM_ERROR CCommunicationKESASDK::GetTimeoutEx(int32_t* timeout) {
  LinkTrace("GetTimeoutEx", "Start.\n");
  int value = 0;
  const tagCAM_ERROR r = Read<int*>("GetTimeoutEx", m_functions.GetTimeoutEx, &value);
  if (r == kCAM_NO_ERROR) *timeout = value == -1 ? 0 : value;
  return r;
}

tagCAM_ERROR CCommunicationKESASDK::UpdateAcqFrmInfo(const AcqFrmInfo* info) {
  std::lock_guard lock(m_infoLock);
  m_AcqFrmInfo = info ? *info : AcqFrmInfo{};
  return kCAM_NO_ERROR;
}

AcqFrmInfo CCommunicationKESASDK::CurrentInfo() {
  std::lock_guard lock(m_infoLock);
  return m_AcqFrmInfo;
}

void CCommunicationKESASDK::SetReceiveThreadID(uint32_t threadId) { m_dwReceiveThreadID = threadId; }

tagCAM_ERROR CCommunicationKESASDK::InstructCamera(int32_t command) {
  LinkTrace("InstructCamera", "(CmdID:%d) Start.\n", command);
  tagCAM_ERROR result = kCAM_NO_ERROR;
  // No command waits for the receive thread, so a command from inside a callback only waits its turn.
  std::lock_guard serial(m_csCommand);
  switch (command) {
    case ID_QZ430_SDKCMD_LV_START: result = DispatchCmdLvStart(); break;
    case ID_QZ430_SDKCMD_LV_STOP: result = DispatchCmdLvStop(); break;
    case ID_QZ430_SDKCMD_LV_PAUSE_ON: result = DispatchCmdLvPauseOn(); break;
    case ID_QZ430_SDKCMD_LV_PAUSE_OFF: result = DispatchCmdLvPauseOff(); break;
    case ID_QZ430_SDKCMD_SGL_START: result = DispatchCmdSglStart(); break;
    case ID_QZ430_SDKCMD_SGL_CANCEL: result = DispatchCmdSglCancel(); break;
    default: break;
  }
  LinkTrace("InstructCamera", "End.\n");
  return result;
}

tagCAM_ERROR CCommunicationKESASDK::DispatchCmdLvStart() {
  if (m_hRequestFrameThread_Lv.joinable()) {
    LinkTrace("DispatchCmdLvStart", "End(Already create LvThread).\n");
    return kCAM_NO_ERROR;
  }
  const KesaCameraHandle camera = m_pCameraObj.load();
  if (!m_functions.LV_StartMovieEx) return kCAM_API_INTERNAL_ERROR;
  m_functions.SetTimeoutEx(camera, 1, m_lTimeout.load());
  if (m_functions.LV_StartMovieEx(camera, 1) != 1) {
    const tagCAM_ERROR code = GetKesaSdkError();
    LinkTrace("DispatchCmdLvStart", "KESA_LV_StartMovieEx return FALSE(Error:%d).\n", code);
    return code;
  }
  m_bLvThreadRun = 1;
  m_bLvPauseRequest = 0;
  // Flags of the thread before would let a pause pass before this thread has stopped capturing.
  m_bLvPaused = 0;
  m_bLvThreadEnded = 0;
  m_bLvGivenUp = 0;
  m_lvExposureUs = 0;
  try {
    m_hRequestFrameThread_Lv = std::thread([this] { RequestCameraFrameThread_Lv(); });
  } catch (const std::system_error&) {
    m_bLvThreadRun = 0;
    LinkTrace("DispatchCmdLvStart", "Error( _beginthreadex ).\n");
    return kCAM_WINAPI_ERROR;
  }
  return kCAM_NO_ERROR;
}

tagCAM_ERROR CCommunicationKESASDK::DispatchCmdLvStop() {
  if (!m_hRequestFrameThread_Lv.joinable()) {
    LinkTrace("DispatchCmdLvStop", "End(m_hRequestFrameThread_Lv == NULL).\n");
    return kCAM_NO_ERROR;
  }
  {
    std::lock_guard mark(m_lvCaptureLock);
    m_bLvThreadRun = 0;
  }
  // A capture waiting for a frame that does not come is given up, not waited for.
  const bool stopped = EndLiveCaptureUntil([this] { return m_bLvThreadEnded.load() == 1; });
  m_hRequestFrameThread_Lv.join();
  FreeAllRecords();
  if (!stopped && m_functions.LV_StopMovieEx) m_functions.LV_StopMovieEx(m_pCameraObj.load(), 1);
  return kCAM_NO_ERROR;
}

tagCAM_ERROR CCommunicationKESASDK::DispatchCmdLvPauseOn() {
  if (!m_hRequestFrameThread_Lv.joinable()) return kCAM_NO_ERROR;
  if (m_bLvPauseRequest == 1) {
    LinkTrace("DispatchCmdLvPauseOn", "End(Already Pause on...).\n");
    return kCAM_NO_ERROR;
  }
  {
    std::lock_guard mark(m_lvCaptureLock);
    m_bLvPauseRequest = 1;
  }
  // The wrapper's live view stopped under a waiting capture is the pause's own stop.
  if (EndLiveCaptureUntil([this] { return m_bLvPaused.load() == 1 || m_bLvThreadEnded.load() == 1; }))
    return kCAM_NO_ERROR;
  if (m_functions.LV_StopMovieEx(m_pCameraObj.load(), 1) != 1) {
    const tagCAM_ERROR code = GetKesaSdkError();
    LinkTrace("DispatchCmdLvPauseOn", "End(Error:KESA_LV_StopMovieEx %d).\n", code);
    return code;
  }
  return kCAM_NO_ERROR;
}

tagCAM_ERROR CCommunicationKESASDK::DispatchCmdLvPauseOff() {
  if (!m_hRequestFrameThread_Lv.joinable()) return kCAM_NO_ERROR;
  if (m_bLvPauseRequest == 0) {
    LinkTrace("DispatchCmdLvPauseOff", "End(Already Pause off...).\n");
    return kCAM_NO_ERROR;
  }
  if (m_functions.LV_StartMovieEx(m_pCameraObj.load(), 1) != 1) {
    const tagCAM_ERROR code = GetKesaSdkError();
    LinkTrace("DispatchCmdLvPauseOff", "End(Error:KESA_LV_StartMovieEx %d).\n", code);
    return code;
  }
  m_bLvPauseRequest = 0;
  return kCAM_NO_ERROR;
}

tagCAM_ERROR CCommunicationKESASDK::DispatchCmdSglStart() {
  if (!m_hRequestFrameThread_Sgl.joinable()) {
    LinkTrace("DispatchCmdSglStart", "End(Error:m_hRequestFrameThread_Sgl == NULL).\n");
    return kNoStillThread;
  }
  m_bSglCancel = 0;
  m_bSglRequest = 1;
  m_hSglEvent->set();
  return kCAM_NO_ERROR;
}

tagCAM_ERROR CCommunicationKESASDK::DispatchCmdSglCancel() {
  if (!m_hRequestFrameThread_Sgl.joinable()) {
    LinkTrace("DispatchCmdSglCancel", "Error(m_hRequestFrameThread_Sgl is NULL).\n");
    return kNoStillThread;
  }
  m_bSglCancel = 1;
  // Without the lock: the still thread holds it while its capture waits.
  if (m_functions.SIA_StopEx(m_pCameraObj.load(), 1) != 1) {
    const tagCAM_ERROR code = GetKesaSdkError();
    LinkTrace("DispatchCmdSglCancel", "End(Error:%d).\n", code);
    return code;
  }
  LinkTrace("DispatchCmdSglCancel", "end.\n");
  return kCAM_NO_ERROR;
}

bool CCommunicationKESASDK::BeginLiveCapture() {
  std::lock_guard mark(m_lvCaptureLock);
  if (m_bLvThreadRun.load() != 1 || m_bLvPauseRequest.load() == 1 || m_bLvGivenUp.load() == 1) return false;
  m_bLvCapturing = true;
  m_lvCaptureSince = std::chrono::steady_clock::now();
  return true;
}

void CCommunicationKESASDK::EndLiveCapture() {
  std::lock_guard mark(m_lvCaptureLock);
  m_bLvCapturing = false;
}

template <class Done>
bool CCommunicationKESASDK::EndLiveCaptureUntil(Done&& done) {
  CaptureEnd end;
  // Only a capture well inside the wrapper: one that entered a stopped live
  // view would be taken for a still.
  const auto inFlight = [](std::chrono::steady_clock::duration inWrapper) { return inWrapper >= kCaptureInFlight; };
  while (!done()) {
    EndLiveCapture(end, inFlight, false);
    std::this_thread::sleep_for(5ms);
  }
  return end.stopped;
}

void CCommunicationKESASDK::EndLiveCapture(CaptureEnd& end,
                                           const std::function<bool(std::chrono::steady_clock::duration)>& due,
                                           bool giveUp) {
  const KesaCameraHandle camera = m_pCameraObj.load();
  const auto now = std::chrono::steady_clock::now();
  if (!end.stopped) {
    {
      std::lock_guard mark(m_lvCaptureLock);
      if (!m_bLvCapturing || !due(now - m_lvCaptureSince)) return;
      // Marked while the capture is marked: the live thread sees it once the capture is back.
      if (giveUp) m_bLvGivenUp = 1;
    }
    end.stopped = true;
    end.stoppedAt = now;
    if (m_functions.LV_StopMovieEx) m_functions.LV_StopMovieEx(camera, 1);
  } else if (!end.stillStopped && now - end.stoppedAt >= kStillAfterStop && m_functions.SIA_StopEx) {
    // A capture that came in late all the same waits as a still: that ends too.
    end.stillStopped = true;
    m_functions.SIA_StopEx(camera, 1);
  }
}

std::chrono::microseconds CCommunicationKESASDK::LiveExposure() {
  int64_t us = m_lvExposureUs.load();
  // Read beside the capture, as every read is: the wrapper answers at once.
  KesaRational now{};
  if (m_functions.EXP_GetManualShutterSpeedEx &&
      m_functions.EXP_GetManualShutterSpeedEx(m_pCameraObj.load(), 1, &now) == 1 && now.denominator != 0)
    us = std::max(us, Microseconds(now));
  return std::chrono::microseconds(us);
}

void CCommunicationKESASDK::FreeAllRecords() {
  for (auto& record : m_vecFrameBuffer) record->inUse = 0;
}

RequestFrameBuffer* CCommunicationKESASDK::FirstFreeRecord() {
  for (auto& record : m_vecFrameBuffer)
    if (record->inUse.load() == 0) return record.get();
  return nullptr;
}

void CCommunicationKESASDK::RequestCameraFrameThread_Lv() {
  m_bLvPaused = 0;
  int32_t counter = 0;
  const KesaCameraHandle camera = m_pCameraObj.load();
  while (m_bLvThreadRun == 1) {
    if (m_bLvPauseRequest == 1) {
      m_bLvPaused = 1;
      std::this_thread::sleep_for(10ms);
      continue;
    }
    m_bLvPaused = 0;
    RequestFrameBuffer* record = FirstFreeRecord();
    if (!record) {
      // Both frames are with the camera object: wait for one to come back, off the processor.
      std::this_thread::sleep_for(1ms);
      continue;
    }
    KesaRect roi{};
    KesaRational shutter{};
    int focus = 0, peak = 0;
    bool began = false, ok = false;
    tagCAM_ERROR error = kCAM_NO_ERROR;
    bool captureFailed = false;
    {
      std::lock_guard lock(m_csLock);
      // Not after a stop, a pause or a call that gave the capture up while this thread waited for the lock.
      began = BeginLiveCapture();
      if (began) {
        LinkTrace("RequestCameraFrameThread_Lv", "KESA_SIA_CaptureEx start..\n");
        ok = m_functions.CaptureEx(camera, record->buffer) == 1;
        EndLiveCapture();
        captureFailed = !ok;
        if (ok) LinkTrace("RequestCameraFrameThread_Lv", "KESA_SIA_CaptureEx return TRUE.\n");
        const char* failed = ok ? nullptr : "KESA_SIA_CaptureEx return FALSE(Error:%d).\n";
        if (ok && !(ok = m_functions.LV_GetROI(camera, 1, &roi) == 1))
          failed = "KESA_LV_GetROI return FALSE(Error:%d).\n";
        if (ok && !(ok = m_functions.EXP_GetManualShutterSpeedEx(camera, 1, &shutter) == 1))
          failed = "KESA_EXP_GetManualShutterSpeedEx return FALSE(Error:%d).\n";
        if (ok && !(ok = m_functions.FCS_GetIndicatorValueEx(camera, 1, &focus, &peak) == 1))
          failed = "KESA_FCS_GetIndicatorValueEx return FALSE(Error:%d).\n";
        if (!ok) {
          error = GetKesaSdkError();
          LinkTrace("RequestCameraFrameThread_Lv", failed, error);
        }
      }
    }
    // A capture given up by a call that waited for it ends live view as its time-out does.
    const bool givenUp = m_bLvGivenUp.load() == 1;
    if (!givenUp) {
      if (!began) continue;
      // A capture ended by a stop or a pause: no failure of the camera's.
      if (captureFailed && (m_bLvThreadRun.load() != 1 || m_bLvPauseRequest.load() == 1)) continue;
    }
    if (!ok || givenUp) {
      m_functions.LV_StopMovieEx(camera, 1);
      platform::postThreadMessage(m_dwReceiveThreadID.load(), WM_REQUEST_FRAME, 0,
                                  givenUp || error == 102 ? QZ430_COMMON_DEFINE::kRequestTimeout
                                                          : QZ430_COMMON_DEFINE::kRequestFailed);
      FreeAllRecords();
      break;
    }
    if (shutter.denominator != 0)
      m_lvExposureUs = Microseconds(shutter);
    record->info = CurrentInfo();
    record->info.width = roi.right - roi.left;
    record->info.height = roi.bottom - roi.top;
    record->frameNumber = ++counter;
    record->shutter = {static_cast<int32_t>(shutter.numerator), static_cast<int32_t>(shutter.denominator)};
    record->focusValue = focus;
    record->inUse = 1;
    platform::postThreadMessage(m_dwReceiveThreadID.load(), WM_REQUEST_FRAME, reinterpret_cast<uint64_t>(record), 0);
  }
  m_bLvThreadEnded = 1;
  LinkTrace("RequestCameraFrameThread_Lv", "End.\n");
}

void CCommunicationKESASDK::RequestCameraFrameThread_Sgl() {
  const KesaCameraHandle camera = m_pCameraObj.load();
  auto post = [&](int64_t result) {
    FreeAllRecords();
    platform::postThreadMessage(m_dwReceiveThreadID.load(), WM_REQUEST_FRAME, 0, result);
  };
  while (m_bSglThreadRun == 1) {
    m_hSglEvent->wait();
    m_hSglEvent->reset();
    if (m_bSglThreadRun != 1) break;
    if (m_bSglRequest == 0) continue;
    RequestFrameBuffer* record = FirstFreeRecord();
    if (!record) {
      LinkTrace("RequestCameraFrameThread_Sgl", "No empty buffer.\n");
      post(QZ430_COMMON_DEFINE::kRequestFailed);
      continue;
    }
    record->inUse = 1;
    std::unique_lock lock(m_csLock);
    if (m_bSglCancel == 1) {
      lock.unlock();
      LinkTrace("RequestCameraFrameThread_Sgl", "KESA_SIA_CaptureEx is canceled.\n");
      post(QZ430_COMMON_DEFINE::kRequestCanceled);
      continue;
    }
    m_functions.SetTimeoutEx(camera, 1, m_lTimeout.load());
    if (m_functions.CaptureEx(camera, record->buffer) == 1) {
      int width = 0, height = 0;
      KesaRational shutter{};
      const char* failed = nullptr;
      if (m_functions.SIA_GetCaptureImageSizeEx(camera, 1, &width, &height) != 1)
        failed = "KESA_SIA_GetCaptureImageSizeEx return FALSE(Error:%d).\n";
      else if (m_functions.EXP_GetManualShutterSpeedEx(camera, 1, &shutter) != 1)
        failed = "KESA_EXP_GetManualShutterSpeedEx return FALSE(Error:%d).\n";
      if (failed) {
        const tagCAM_ERROR error = GetKesaSdkError();
        lock.unlock();
        LinkTrace("RequestCameraFrameThread_Sgl", failed, error);
        post(QZ430_COMMON_DEFINE::kRequestFailed);
        continue;
      }
      record->info = CurrentInfo();
      record->info.width = width;
      record->info.height = height;
      record->shutter = {static_cast<int32_t>(shutter.numerator), static_cast<int32_t>(shutter.denominator)};
      lock.unlock();
      LinkTrace("RequestCameraFrameThread_Sgl", "KESA_SIA_CaptureEx is success.\n");
      platform::postThreadMessage(m_dwReceiveThreadID.load(), WM_REQUEST_FRAME, reinterpret_cast<uint64_t>(record),
                                  0);
      continue;
    }
    const tagCAM_ERROR error = GetKesaSdkError();
    lock.unlock();
    if (m_bSglCancel == 1 || error == kCAM_NO_ERROR) {
      LinkTrace("RequestCameraFrameThread_Sgl", "KESA_SIA_CaptureEx is canceled.\n");
      post(QZ430_COMMON_DEFINE::kRequestCanceled);
    } else if (error == 102) {
      LinkTrace("RequestCameraFrameThread_Sgl", "KESA_SIA_CaptureEx is timeout.\n");
      post(QZ430_COMMON_DEFINE::kRequestTimeout);
    } else {
      LinkTrace("RequestCameraFrameThread_Sgl", "KESA_SIA_CaptureEx return Error(%d).\n", error);
      post(QZ430_COMMON_DEFINE::kRequestFailed);
    }
  }
  LinkTrace("RequestCameraFrameThread_Sgl", "End.");
}
