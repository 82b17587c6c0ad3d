// CCameraQZ: the board's events, the task handlers and the one routine through
// which every report reaches the application.
#include <cstdio>

#include "boardlayer/VirtualCamera.h"
#include "entry/sdkframe.h"
#include "framegrabber/cameraqz.h"
#include "platform/clock.h"
#include "platform/message_queue.h"

namespace {

const char* boardMessageName(tagMAL_MESSAGE msg) {
  static const char* const kNames[] = {
      "CAM_INIT_COMPLETE\n",
      "CAM_ERROR_HAPPEN\n",
      "CAM_SIA_CAPTURE_COMPLETE_SINGLE\n",
      "CAM_SIA_CAPTURE_COMPLETE_SHIFT\n",
      "CAM_EXT_TRIGGER\n",
      "CAM_SIA_CAPTURE_DARK_START\n",
      "CAM_LIGHT_PATH_SHUTTER_COMPLETE\n",
      "CAM_UPDATE_INIT_COMPLETE\n",
      "CAM_UPDATE_WRITE_COMPLETE\n",
      "CAM_UPDATE_RETRY_COMPLETE\n",
      "CAM_UPDATE_STOP\n",
      "CAM_UPDATE_MODE_CHANGE_COMPLETE\n",
      "CAM_UPDATE_MODE_CLEAR_COMPLETE\n",
      "CAM_QZ630_CAMERAHEAD_INIT_COMPLETE\n",
      "CAM_QZ630_CAMERAHEAD_POWER_ON_COMPLETE\n",
      "CAM_QZ630_CAMERAHEAD_POWER_OFF_COMPLETE\n",
      "CAM_LNK_PORT_OPEN_COMPLETE\n",
      "CAM_LNK_PORT_CLOSE_COMPLETE\n",
      "CAM_LNK_FRAME_RECEIVE\n",
      "CAM_LNK_SEND_FRAME_COMPLETE\n",
      "CAM_LNK_FRAME_RECEIVE_READY\n",
      "CAM_COLOR_CCD_INIT_COMPLETE\n",
      "CAM_COLOR_CCD_NON_INIT_COMPLETE\n",
      "CAM_MONOCHROME_CCD_INIT_COMPLETE\n",
      "CAM_MONOCHROME_CCD_NON_INIT_COMPLETE\n",
      "CAM_CU_UPDATE_MODE_CHANGE_COMPLETE\n",
  };
  if (msg >= 0 && msg <= 25) return kNames[msg];
  if (msg == MM_READDATA_COMPLETE) return "MM_READDATA_COMPLETE\n";
  return nullptr;
}

}  // namespace

double CCameraQZ::GetHighTickCount() {
  const int64_t count = platform::performanceCounter();
  return static_cast<double>(count) / static_cast<double>(g_PerformanceFrequency) * 1000.0;
}

tagMALRESULT CCameraQZ::PreCameraBoardCallback(tagMAL_MESSAGE msg, uint64_t wParam, int64_t lParam, void* p1,
                                               void* p2, void* user) {
  return static_cast<CCameraQZ*>(user)->CameraBoardCallback(msg, wParam, lParam, p1, p2, user);
}

tagMALRESULT CCameraQZ::CameraBoardCallback(tagMAL_MESSAGE msg, uint64_t wParam, int64_t lParam, void* p1, void* p2,
                                            void* user) {
  const int tick = static_cast<int>(GetHighTickCount());
  OutputDebugLogFormatA("%d, CCameraQZ::CameraBoardCallback Start Message:%ld WPARAM:%ld LPARAM:%ld\n", tick,
                        static_cast<long>(msg), static_cast<long>(wParam), static_cast<long>(lParam));
  if (const char* name = boardMessageName(msg)) OutputDebugLogA(name);
  tagMALRESULT result = MAL_ERR_FAILED;
  switch (static_cast<int>(msg)) {
    case CAM_INIT_COMPLETE:
    case CAM_QZ630_CAMERAHEAD_INIT_COMPLETE:
    case CAM_COLOR_CCD_INIT_COMPLETE:
    case CAM_MONOCHROME_CCD_INIT_COMPLETE:
      result = ExecCameraInitComplete(wParam, lParam, p1, p2, user);
      break;
    case CAM_ERROR_HAPPEN:
      result = SendEvent(ME_CAM_ERROR_HAPPEN, static_cast<int64_t>(wParam), p2);
      break;
    case CAM_SIA_CAPTURE_COMPLETE_SINGLE:
      CompleteAsynchronous();
      result = ExecCaptureCompleteSingle(wParam, lParam, p1, p2, user);
      break;
    case CAM_SIA_CAPTURE_COMPLETE_SHIFT:
      CompleteAsynchronous();
      result = ExecCaptureCompleteShift(wParam, lParam, p1, p2, user);
      break;
    case 4: case 5: case 6: case 7: case 8: case 9: case 10:
      result = SendEvent(static_cast<int32_t>(msg), static_cast<int64_t>(wParam), p2);
      break;
    case CAM_UPDATE_MODE_CHANGE_COMPLETE:
    case CAM_UPDATE_MODE_CLEAR_COMPLETE:
      result = ExecCameraInitComplete(wParam, lParam, p1, p2, user);
      EstEventFunc(0, msg, p2);
      break;
    case 14: case 15: case 20: case 22: case 24:
      result = SendEvent(ME_CAM_EST_MESSAGE, msg, p2);
      break;
    case CAM_LNK_PORT_OPEN_COMPLETE:
      SendEvent(ME_CAM_LNK_PORT_OPEN_COMPLETE, static_cast<int64_t>(wParam), p2);
      result = MAL_OK;
      break;
    case CAM_LNK_PORT_CLOSE_COMPLETE:
      SendEvent(ME_CAM_LNK_PORT_CLOSE_COMPLETE, static_cast<int64_t>(wParam), p2);
      result = MAL_OK;
      break;
    case CAM_LNK_FRAME_RECEIVE:
      SendEvent(ME_CAM_LNK_FRAME_RECEIVE, static_cast<int64_t>(wParam), p2);
      result = MAL_OK;
      break;
    case CAM_LNK_SEND_FRAME_COMPLETE:
      if (const uint32_t thread = m_dwDownlinkSendThreadId.load())
        platform::postThreadMessage(thread, MM_CAMERA_NOTIFY2, 0, 0);
      result = MAL_OK;
      break;
    case CAM_CU_UPDATE_MODE_CHANGE_COMPLETE:
      result = SendEvent(ME_CAM_INIT_COMPLETE, static_cast<int64_t>(wParam), p2);
      EstEventFunc(0, msg, p2);
      break;
    case MM_READDATA_COMPLETE: {
      const uint32_t slot = m_dwReadDataToggle.fetch_add(1) & 1;
      m_dReadDataTime[slot] = GetHighTickCount();
      result = ExecReadDataComplete(wParam, lParam, p1, p2, user);
      break;
    }
    default:
      break;
  }
  if (result != MAL_OK) OutputDebugLogFormatA("CameraBoardCallback error/rlt:%ld\n", static_cast<long>(result));
  OutputDebugLogFormatA("%d, CCameraQZ::CameraBoardCallback End Message:%ld WPARAM:%ld LPARAM:%ld\n", tick,
                        static_cast<long>(msg), static_cast<long>(wParam), static_cast<long>(lParam));
  return result;
}

tagMALRESULT CCameraQZ::ExecCameraInitComplete(uint64_t wParam, int64_t, void*, void* p2, void*) {
  const int32_t state = m_lCurrentState;
  const int32_t step = m_eUpdateStep;
  const bool pass = state == ID_CAMSTT_CAMINIT ||
                    ((step == 1 || step == 4) && (state == ID_CAMSTT_CAMPOWEROFF || state == ID_CAMSTT_CAMNONINIT));
  if (!pass) return MAL_OK;
  OutputDebugLogA("SendEvent((long) ME_CAM_INIT_COMPLETE, wParam, pCaller)\n");
  return SendEvent(ME_CAM_INIT_COMPLETE, static_cast<int64_t>(wParam), p2);
}

tagMALRESULT CCameraQZ::ExecReadDataComplete(uint64_t wParam, int64_t lParam, void* p1, void* p2, void* user) {
  OutputDebugLogA("CCameraQZ::ExecReadDataComplete Start\n");
  tagMALRESULT result = MAL_OK;
  switch (m_lCurrentState.load()) {
    case ID_CAMSTT_MOVIE:
    case ID_CAMSTT_RECORD:
      result = ExecLVReadDataComplete(wParam, lParam, p1, p2, user);
      break;
    case ID_CAMSTT_CAPTURE:
    case 8:
    case 10:
      result = ExecSIAReadDataComplete(wParam, lParam, p1, p2, user);
      break;
    default:
      break;
  }
  OutputDebugLogFormatA("CCameraQZ::ExecReadDataComplete End ReturnValue:%d\n", static_cast<int>(result));
  return result;
}

tagMALNCODE CCameraQZ::ExecEventFunc(uint32_t code, int32_t eventId, int64_t param, void* object) {
  OutputDebugLogFormatA("ExecEventFunc:%x\n", code);
  static const char* const kCodeTraces[] = {
      "EF_CAM_EST_UPDATE_STOP\n",        "EF_CAM_LNK_PORT_OPEN_COMPLETE\n", "EF_CAM_LNK_PORT_CLOSE_COMPLETE\n",
      "EF_CAM_LNK_SEND_FRAME_COMPLETE\n", "EF_CAM_LNK_FRAME_RECEIVE\n",     "EF_CAM_EST_MESSAGE\n"};
  if (code >= 11 && code <= 16) OutputDebugLogA(kCodeTraces[code - 11]);
  switch (code) {
    case 1: return meExecInitComplete(eventId, param, object);
    case 2: return meErrorHappen(eventId, param, object);
    case 3: return meExecLV1FrameComplete(eventId, param, object);
    case 4: return meExecSIAAllShiftedImageComplete(eventId, param, object);
    case 5:
      CompleteAsynchronous();
      ReserveReportAbove(static_cast<tagMAL_MESSAGE>(kCAM_EXT_TRIGGEREX), 0, 0, nullptr, this, 1);
      return kMalNStay;
    case 6: return meExecSIACaptureDarkStart(eventId, param, object);
    case 7:
      CompleteLightPathShutterChange();
      ReserveReportAbove(static_cast<tagMAL_MESSAGE>(kCAM_LIGHT_PATH_SHUTTEREX), 0, 0, nullptr, this, 1);
      return kMalNStay;
    case 8: case 9: case 10: case 11: {
      // Update init, write, retry complete and stop: the next update step.
      int32_t step = m_eUpdateStep;
      ExecUpdateStep(&step);
      return kMalNStay;
    }
    case 16:
      OutputDebugLogFormatA("lEventId:%x lEventParam:%x\n", static_cast<unsigned>(eventId),
                            static_cast<unsigned>(param));
      EstEventFunc(eventId, param, object);
      return kMalNStay;
    case 12: return meExecLnkOpenComplete(eventId, param, object);
    case 13: return meExecLnkCloseComplete(eventId, param, object);
    case 14: return meExecLnkSendFrameComplete(eventId, param, object);
    case 15: return meExecLnkReceiveFrame(eventId, param, object);
    default:
      return kMalNStay;
  }
}

tagMALNCODE CCameraQZ::meExecInitComplete(int32_t, int64_t, void*) {
  if (m_eUpdateStep != 0) {
    int32_t step = m_eUpdateStep;
    ExecUpdateStep(&step);
    return kMalNStay;
  }
  int32_t next = ID_CAMSTT_CAMNONINIT;
  tagCAM_ERROR error = kCAM_NO_ERROR;
  uint16_t word = 0;
  const uint32_t timer = m_nInitTimerId.exchange(0);
  if (tagMALRESULT r = ReadStatusWord(&word); r != MAL_OK) {
    ConvertCameraBoardFuncError(r);
    StopTimeOutDetection(timer, m_dwTimeout);
    error = LastErrorValue();
  } else {
    const uint16_t init = CheckCamInitStatus(word);
    StopTimeOutDetection(timer, m_dwTimeout);
    if (init == kStatusInitComplete) {
      error = SetDefaultParameters() ? kCAM_NO_ERROR : LastErrorValue();
      if (!CheckHWVersion()) error = LastErrorValue();
      next = ID_CAMSTT_IDLE;
    } else if (init == kStatusInitFailed) {
      long code = 0;
      if (tagMALRESULT e = ReadHeadError(&code); e != MAL_OK) {
        ConvertCameraBoardFuncError(e);
      } else {
        OutputDebugLogFormatA("CCameraQZ::meExecInitComplete Camera Error = %d\n", static_cast<int>(code));
        tagCAM_ERROR last = kCAM_NO_ERROR, detail = kCAM_DETAIL_NONE;
        if (m_pCErrorConverter) m_pCErrorConverter->ConvertCameraError(static_cast<uint32_t>(code), &last, &detail);
        SetErrors(last, detail);
      }
      error = LastErrorValue();
    } else {
      SetError(kCAM_IFCARD_ERROR);
      error = kCAM_IFCARD_ERROR;
    }
  }
  int32_t expected = ID_CAMSTT_CAMINIT;
  // The time-out may have ended the initialisation meanwhile: one report only.
  if (!m_lCurrentState.compare_exchange_strong(expected, next)) return kMalNStay;
  ReserveReportAbove(static_cast<tagMAL_MESSAGE>(kCAM_INITCAMERAEX), 0, error, nullptr, this, 1);
  return kMalNStay;
}

tagMALNCODE CCameraQZ::meErrorHappen(int32_t, int64_t, void*) {
  long code = 0;
  if (tagMALRESULT r = m_pCCameraDriver ? ReadHeadError(&code) : MAL_ERR_FAILED; r != MAL_OK) {
    ConvertCameraBoardFuncError(r);
  } else {
    tagCAM_ERROR last = kCAM_NO_ERROR, detail = kCAM_DETAIL_NONE;
    if (m_pCErrorConverter) m_pCErrorConverter->ConvertCameraError(static_cast<uint32_t>(code), &last, &detail);
    SetErrors(last, detail);
    OutputDebugLogFormatA("meErrorHappen/lErrorCode:%ld, m_lLastError:%ld, m_lDetailError:%ld\n", code,
                          static_cast<long>(last), static_cast<long>(detail));
  }
  const tagCAM_ERROR error = LastErrorValue();
  if (error == 123) SetErrorLightPathShutter();
  if (error == 162) {
    LnkSetReceiveStatus(kCAM_LNK_ERROR);
    LnkSetSendStatus(kCAM_LNK_ERROR);
  }
  CompleteAsynchronous();
  ReserveReportAbove(static_cast<tagMAL_MESSAGE>(kCAM_ERROREX), 0, error, nullptr, this, 1);
  return kMalNStay;
}

int CCameraQZ::LnkSetReceiveStatus(tagCAM_LNK_STATUS status) {
  if (status < 0 || status > kCAM_LNK_ERROR) return 0;
  m_lLnkReceiveStatus = status;
  return 1;
}

int CCameraQZ::LnkSetSendStatus(tagCAM_LNK_STATUS status) {
  if (status < 0 || status > kCAM_LNK_ERROR) return 0;
  m_lLnkSendStatus = status;
  return 1;
}

// ---- reports to the application -------------------------------------------------------------

tagMALRESULT CCameraQZ::DummyCallbackFunc(tagMAL_MESSAGE msg, uint64_t wParam, int64_t lParam, void* p1, void* p2,
                                          void* user) {
  auto* camera = static_cast<CCameraQZ*>(user);
  OutputDebugLogFormatA("DummyCallbackFunc message:%x pOwner:%x\n", static_cast<unsigned>(msg),
                        static_cast<unsigned>(reinterpret_cast<uintptr_t>(camera)));
  const int32_t id = static_cast<int32_t>(msg);
  if (!camera || id < 0 || id > kCAM_CALLBACK_ID_LAST) return MAL_ERR_FAILED;
  auto error = static_cast<tagCAM_ERROR>(lParam);
  if (id == kCAM_ERROREX && error == kCAM_COM_TIMEOUT) camera->m_bLossReportDue = false;
  if (id == kCAM_INITCAMERAEX && (error == kCAM_NO_ERROR || error == 155) &&
      camera->m_lCurrentState == ID_CAMSTT_IDLE) {
    camera->WarmupDMA();
    if (!camera->InitDefaultQZ()) error = camera->LastErrorValue();
    if (lParam == 155) camera->SetError(static_cast<tagCAM_ERROR>(155));
  }
  // The last channel ended: the camera goes back to what it was before, and
  // the report says whether that worked.
  if (id == 9) error = camera->EndRecording();
  // A live frame in a recording cache buffer is a recorded frame.
  bool recorded = false;
  uint8_t* recordedFrame = nullptr;
  if (id == kCAM_1FRAMETRANSFEREX && camera->m_pbyLVBuffer &&
      camera->m_pbyLVBuffer == camera->m_pbyRecCache[camera->m_dwRecCacheIndex & 1].get()) {
    intptr_t frameInfo = 0;
    if (!camera->TakeRecordedFrame(&wParam, &frameInfo, &recordedFrame)) return MAL_OK;
    p1 = reinterpret_cast<void*>(frameInfo);
    recorded = true;
  }
  if (!camera->m_appCallback.Callback() || (id == kCAM_1FRAMETRANSFEREX && camera->m_bLVStopRequest)) {
    if (recorded) camera->GiveRecordedFrame(recordedFrame);
    return MAL_OK;
  }
  // Reports of a stopped still capture that were still queued are dropped.
  if ((id == kCAM_SIA_CAPTUREEX || id == 13) && camera->m_bSIAStopped) return MAL_OK;
  if (id == kCAM_EXP_SETMODEEX && !camera->SetEXPMode(1, kCAM_EXP_MANUAL)) return MAL_ERR_FAILED;
  if (id == kCAM_LNK_RECEIVE) {
    OutputDebugLogA("kCAM_LNK_RECEIVE\n");
    // A frame the board announced without a buffer is fetched here.
    if (wParam == 0) {
      wParam = reinterpret_cast<uint64_t>(camera->m_abyLnkReceiveArea);
      uint32_t length = kLnkAreaBytes;
      if (!camera->LnkReceiveFrame(1, camera->m_abyLnkReceiveArea, &length)) error = static_cast<tagCAM_ERROR>(156);
    }
  }
  if (id == kCAM_LNK_SEND) OutputDebugLogA("kCAM_LNK_SEND\n");
  // Each report carries its own application lParam in p1.
  const CallbackNotice notice{recorded ? kCAM_REC_1FRAMERECORDEX : static_cast<tagCAM_CALLBACK_ID>(id), wParam,
                              reinterpret_cast<intptr_t>(p1), error};
  (void)p2;
  camera->m_appCallback.Call(camera, notice);
  if (recorded) camera->GiveRecordedFrame(recordedFrame);
  return MAL_OK;
}
