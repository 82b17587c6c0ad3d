#include "cameracapture.h"

#include <cstdio>
#include <mutex>
#include <set>

#include "cameraloans.h"
#include "camsdk/camapi.h"
#include "jiglog.h"
#include "jigsleep.h"

namespace {

CAM_HANDLE cam(void* camera) { return static_cast<CAM_HANDLE>(camera); }

constexpr int kPollMs = 10;
constexpr int kCaptureTimeoutMs = 15000;

// The capture objects alive: a camera may call the callback with an object
// that is gone (its give-back was refused, or a call was under way as it came).
struct LiveCaptures {
  std::mutex mutex;
  std::set<const CJig_GetCameraCapture*> objects;
};
LiveCaptures& liveCaptures() {
  static LiveCaptures* const captures = new LiveCaptures;
  return *captures;
}

}  // namespace

CJig_GetCameraCapture::CJig_GetCameraCapture(const char* className) : m_className(className) {
  LiveCaptures& live = liveCaptures();
  std::lock_guard lock(live.mutex);
  live.objects.insert(this);
}

CJig_GetCameraCapture::~CJig_GetCameraCapture() {
  LiveCaptures& live = liveCaptures();
  std::lock_guard lock(live.mutex);
  live.objects.erase(this);
}

void CJig_GetCameraCapture::setModel(const Model& model) {
  m_JigSetting.imageType = model.imageType;
  m_JigSetting.width = model.width;
  m_JigSetting.height = model.height;
  m_JigSetting.iso = model.iso;
  m_JigSetting.isoGain = model.isoGain;
  m_JigSetting.expMode = 0;
  m_JigSetting.aeLock = 0;
  m_JigSetting.shutter = {2, 1};
  m_JigSetting.blackShutter = {model.blackShutterSeconds, 1};
  m_JigSetting.preCaptureMode = 0;
  m_JigSetting.orientation = model.orientation;
  m_JigSetting.aeAdjustment = 0;
  m_JigSetting.eepromWord = model.jigWord;
  m_JigSetting.sizeMode = 0;
  m_JigSetting.pixelDefectsMode = 0;
  m_SavedSetting.eepromWord = model.restoreWord;
  m_lEepromAddress1 = model.address1;
  m_lEepromAddress2 = model.address2;
  m_dTemperatureLow = model.temperatureLow;
  m_dTemperatureHigh = model.temperatureHigh;
}

// The QZ470BW and QZ610 settings: every call is made in its order, and the
// operation fails when the camera refused any of them, since a value it did
// not tell must not be written back, nor a still taken under a setting it
// did not take.
int CJig_GetCameraCapture::GetCameraSetting(void* camera, JigCameraSetting* s) {
  CAM_HANDLE h = cam(camera);
  logGetStart();
  bool ok = CAM_SIA_GetCCDImageTypeEx(h, 1, reinterpret_cast<tagCAM_SIA_CCD_IMAGE_TYPE*>(&s->imageType)) != 0;
  ok = CAM_SIA_GetImageSizeEx(h, 1, &s->width, &s->height) != 0 && ok;
  ok = CAM_EXP_GetIsoEx(h, 1, &s->iso) != 0 && ok;
  ok = CAM_EXP_GetIsoGainEx(h, 1, &s->isoGain, nullptr) != 0 && ok;
  const bool modeRead = CAM_EXP_GetModeEx(h, 1, reinterpret_cast<tagCAM_EXP_MODE*>(&s->expMode)) != 0;
  ok = modeRead && ok;
  if (modeRead && s->expMode != 0) {
    ok = CAM_AE_GetLockEx(h, 1, reinterpret_cast<tagCAM_AE_LOCK_STATE*>(&s->aeLock)) != 0 && ok;
    ok = CAM_EXP_GetAeShutterSpeedEx(h, 1, &s->shutter) != 0 && ok;
    ok = CAM_AE_GetAdjustmentEx(h, 1, &s->aeAdjustment) != 0 && ok;
  } else if (modeRead) {
    ok = CAM_EXP_GetManualShutterSpeedEx(h, 1, &s->shutter) != 0 && ok;
  }
  ok = CAM_SIA_GetPreCaptureModeEx(h, 1, reinterpret_cast<tagCAM_SIA_PRECAPTUREMODE*>(&s->preCaptureMode)) != 0 && ok;
  int32_t scratch = 0;
  ok = CAM_IP_GetOrientationEx(h, 1, reinterpret_cast<tagCAM_IP_ORIENTATION*>(&s->orientation), &scratch) != 0 && ok;
  logGetEnd(ok);
  return ok ? 1 : 0;
}

int CJig_GetCameraCapture::SetCameraSetting(void* camera, JigCameraSetting s) {
  CAM_HANDLE h = cam(camera);
  logSetStart();
  bool ok = CAM_SIA_SetCCDImageTypeEx(h, 1, static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(s.imageType)) != 0;
  ok = CAM_SIA_SetImageSizeEx(h, 1, s.width, s.height) != 0 && ok;
  ok = CAM_EXP_SetIsoEx(h, 1, s.iso) != 0 && ok;
  ok = CAM_EXP_SetIsoGainEx(h, 1, s.isoGain, 3) != 0 && ok;
  ok = CAM_EXP_SetModeEx(h, 1, static_cast<tagCAM_EXP_MODE>(s.expMode)) != 0 && ok;
  ok = CAM_EXP_SetManualShutterSpeedEx(h, 1, &s.shutter) != 0 && ok;
  if (s.expMode != 0) {
    ok = CAM_AE_SetAdjustmentEx(h, 1, s.aeAdjustment) != 0 && ok;
    ok = CAM_AE_SetLockEx(h, 1, static_cast<tagCAM_AE_LOCK_STATE>(s.aeLock)) != 0 && ok;
  }
  ok = WriteEepromWord(camera, s.eepromWord) != 0 && ok;
  ok = CAM_SIA_SetPreCaptureModeEx(h, 1, static_cast<tagCAM_SIA_PRECAPTUREMODE>(s.preCaptureMode)) != 0 && ok;
  ok = CAM_IP_SetOrientationEx(h, 1, static_cast<tagCAM_IP_ORIENTATION>(s.orientation), 0) != 0 && ok;
  logSetEnd(ok);
  return ok ? 1 : 0;
}

int CJig_GetCameraCapture::WriteEepromWord(void* camera, uint16_t word) {
  if (CAM_EST_SetEepromDataEx(cam(camera), 1, static_cast<uint32_t>(m_lEepromAddress1), 1, &word) != 1) return 0;
  return CAM_EST_SetEepromDataEx(cam(camera), 1, static_cast<uint32_t>(m_lEepromAddress2), 1, &word) == 1 ? 1 : 0;
}

int CJig_GetCameraCapture::WaitForTemperature(void* camera) {
  double reading = 0.0;
  for (int i = 0; i < 100; ++i) {
    jigSleep(500);
    CAM_GetCCDTemperatureEx(cam(camera), 1, &reading);
    if (m_dTemperatureLow < reading && reading < m_dTemperatureHigh) return 1;
  }
  return 0;
}

void CJig_GetCameraCapture::OnCaptureCallback(void* camera, tagCAM_CALLBACK_ID id, uint64_t wParam, int64_t,
                                              tagCAM_ERROR, void* user) {
  if (id != kCAM_SIA_CAPTUREEX || wParam != 0) return;
  // However it ended, the still's buffer is the jig's again.
  jig::givenBack(camera, jig::Loan::Still);
  LiveCaptures& live = liveCaptures();
  std::lock_guard lock(live.mutex);
  if (user != nullptr && live.objects.count(static_cast<const CJig_GetCameraCapture*>(user)) != 0)
    static_cast<CJig_GetCameraCapture*>(user)->m_bCaptureDone = 1;
}

int CJig_GetCameraCapture::CaptureOneFrame(void* camera, void* buffer) {
  m_bCaptureDone = 0;
  // A still that has not completed when the wait gives up leaves the buffer
  // with the camera: its owner frees it only once the still has ended.
  jig::lend(camera, jig::Loan::Still, buffer);
  if (!jig::settle(camera, jig::Loan::Still, buffer, CAM_SIA_CaptureEx(cam(camera), 0, buffer) != 0)) return 0;
  for (int waited = 0; waited < kCaptureTimeoutMs; waited += kPollMs) {
    if (m_bCaptureDone == 1) {
      m_bCaptureDone = 0;
      return 1;
    }
    jigSleep(kPollMs);
  }
  return 0;
}

int CJig_GetCameraCapture::takeOver(void* camera) {
  CAM_HANDLE h = cam(camera);
  if (CAM_GetRegisteredCallbackEx(h, &m_pfnSavedCallback, &m_pSavedCallbackUser) == 0) return 0;
  if (CAM_RegisterCallbackEx(h, &CJig_GetCameraCapture::OnCaptureCallback, this) == 0) return 0;
  if (GetCameraSetting(camera, &m_SavedSetting) == 0) {
    CAM_RegisterCallbackEx(h, m_pfnSavedCallback, m_pSavedCallbackUser);
    return 0;
  }
  // The jig settings the camera did take are undone: its settings were read.
  if (SetCameraSetting(camera, m_JigSetting) == 0) {
    SetCameraSetting(camera, m_SavedSetting);
    CAM_RegisterCallbackEx(h, m_pfnSavedCallback, m_pSavedCallbackUser);
    return 0;
  }
  return 1;
}

int CJig_GetCameraCapture::giveBack(void* camera) {
  SetCameraSetting(camera, m_SavedSetting);
  return CAM_RegisterCallbackEx(cam(camera), m_pfnSavedCallback, m_pSavedCallbackUser) != 0 ? 1 : 0;
}

int CJig_GetCameraCapture::CaptureFrames(void* camera, int32_t count, void** buffers) {
  if (count == 0) return 1;
  if (takeOver(camera) == 0) return 0;
  for (int32_t i = 0; i < count; ++i) {
    if (CaptureOneFrame(camera, buffers[i]) == 0) {
      giveBack(camera);
      return 0;
    }
  }
  if (SetCameraSetting(camera, m_SavedSetting) == 0) {
    CAM_RegisterCallbackEx(cam(camera), m_pfnSavedCallback, m_pSavedCallbackUser);
    return 0;
  }
  return CAM_RegisterCallbackEx(cam(camera), m_pfnSavedCallback, m_pSavedCallbackUser) != 0 ? 1 : 0;
}

int CJig_GetCameraCapture::CaptureBlackFrames(void* camera, int32_t count, void** buffers,
                                              Jig_ProgressCallback callback, void* user, int32_t value) {
  if (takeOver(camera) == 0) return 0;
  WaitForTemperature(camera);
  // The detectors' thresholds follow this temperature: without it no dark
  // frame is worth taking.
  if (CAM_GetCCDTemperatureEx(cam(camera), 1, &m_dCaptureTemperature) == 0) {
    giveBack(camera);
    return 0;
  }
  if (callback != nullptr) callback(user, value++, "Black Data Capture Setting");
  tagCAM_RATIONAL black = m_JigSetting.blackShutter;
  if (CAM_EXP_SetManualShutterSpeedEx(cam(camera), 1, &black) != 1) {
    giveBack(camera);
    return 0;
  }
  for (int32_t i = 0; i < count; ++i) {
    if (CaptureOneFrame(camera, buffers[i]) != 1) {
      giveBack(camera);
      return 0;
    }
    if (callback != nullptr) {
      char text[256] = {};
      std::snprintf(text, sizeof text, "Get Black Data %d", static_cast<int>(i + 1));
      callback(user, value++, text);
    }
    jigSleep(100);
  }
  return giveBack(camera);
}

// The newer models: the first settings call that fails ends the operation.
int CJig_CheckedCameraCapture::GetCameraSetting(void* camera, JigCameraSetting* s) {
  CAM_HANDLE h = cam(camera);
  logGetStart();
  int32_t scratch = 0;
  bool ok = CAM_SIA_GetCCDImageTypeEx(h, 1, reinterpret_cast<tagCAM_SIA_CCD_IMAGE_TYPE*>(&s->imageType)) != 0 &&
            CAM_SIA_GetImageSizeAndMode(h, 1, &s->width, &s->height,
                                        reinterpret_cast<tagCAM_SIA_SHIFT_MODE*>(&s->sizeMode)) != 0 &&
            CAM_EXP_GetIsoEx(h, 1, &s->iso) != 0 &&
            (!hasIsoGain() || CAM_EXP_GetIsoGainEx(h, 1, &s->isoGain, nullptr) != 0) &&
            CAM_EXP_GetModeEx(h, 1, reinterpret_cast<tagCAM_EXP_MODE*>(&s->expMode)) != 0;
  if (ok) {
    if (s->expMode != 0)
      ok = CAM_EXP_GetAeShutterSpeedEx(h, 1, &s->shutter) != 0 && CAM_AE_GetAdjustmentEx(h, 1, &s->aeAdjustment) != 0 &&
           CAM_AE_GetLockEx(h, 1, reinterpret_cast<tagCAM_AE_LOCK_STATE*>(&s->aeLock)) != 0;
    else
      ok = CAM_EXP_GetManualShutterSpeedEx(h, 1, &s->shutter) != 0;
  }
  ok = ok &&
       CAM_IP_GetOrientationEx(h, 1, reinterpret_cast<tagCAM_IP_ORIENTATION*>(&s->orientation), &scratch) != 0 &&
       CAM_IP_GetPixelDefectsMode(h, 1, reinterpret_cast<tagCAM_IP_PIXEC_DEFECTS_MODE*>(&s->pixelDefectsMode)) != 0;
  logGetEnd(ok);
  return ok ? 1 : 0;
}

int CJig_CheckedCameraCapture::SetCameraSetting(void* camera, JigCameraSetting s) {
  CAM_HANDLE h = cam(camera);
  logSetStart();
  bool ok = CAM_SIA_SetCCDImageTypeEx(h, 1, static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(s.imageType)) != 0 &&
            CAM_SIA_SetImageSizeAndMode(h, 1, s.width, s.height, static_cast<tagCAM_SIA_SHIFT_MODE>(s.sizeMode)) != 0 &&
            CAM_EXP_SetIsoEx(h, 1, s.iso) != 0 && (!hasIsoGain() || CAM_EXP_SetIsoGainEx(h, 1, s.isoGain, 3) != 0) &&
            CAM_EXP_SetModeEx(h, 1, static_cast<tagCAM_EXP_MODE>(s.expMode)) != 0;
  if (ok) {
    if (s.expMode != 0)
      ok = CAM_EXP_SetAeShutterSpeedEx(h, 1, &s.shutter) != 0 && CAM_AE_SetAdjustmentEx(h, 1, s.aeAdjustment) != 0 &&
           CAM_AE_SetLockEx(h, 1, static_cast<tagCAM_AE_LOCK_STATE>(s.aeLock)) != 0;
    else
      ok = CAM_EXP_SetManualShutterSpeedEx(h, 1, &s.shutter) != 0;
  }
  ok = ok && writeSettingWord(camera, s.eepromWord) != 0 &&
       CAM_IP_SetOrientationEx(h, 1, static_cast<tagCAM_IP_ORIENTATION>(s.orientation), 0) != 0 &&
       CAM_IP_SetPixelDefectsMode(h, 1, static_cast<tagCAM_IP_PIXEC_DEFECTS_MODE>(s.pixelDefectsMode)) != 0;
  logSetEnd(ok);
  return ok ? 1 : 0;
}

int CJig_CheckedCameraCapture::writeSettingWord(void* camera, uint16_t word) {
  return CAM_EST_SetEepromDataEx(cam(camera), 1, static_cast<uint32_t>(m_lEepromAddress1), 1, &word);
}

void CJig_GetCameraCapture::logGetEnd(bool ok) {
  if (!ok && g_nOutputLog == 1) JigLogPrintf("%s::GetCameraSetting - CameraParam Get Error\n", m_className);
}

void CJig_GetCameraCapture::logSetEnd(bool ok) {
  if (!ok && g_nOutputLog == 1) JigLogPrintf("%s::SetCameraSetting - CameraParam Set Error\n", m_className);
}

CJig_QZ470BWGetCameraCapture::CJig_QZ470BWGetCameraCapture() : CJig_GetCameraCapture("CJig_QZ470BWGetCameraCapture") {
  setModel({3, 1434, 1050, 200, 182, 4, 3, 23, 5, 345, 347, 19.0, 27.0});
}

CJig_QZ610GetCameraCapture::CJig_QZ610GetCameraCapture() : CJig_GetCameraCapture("CJig_QZ610GetCameraCapture") {
  setModel({1, 1434, 1050, 200, 182, 2, 0, 25, 10, 345, 347, 20.0, 30.0});
}

CJig_QZ640GetCameraCapture::CJig_QZ640GetCameraCapture() : CJig_CheckedCameraCapture("CJig_QZ640GetCameraCapture") {
  setModel({7, 1600, 1200, 200, 182, 2, 0, 25, 10, 516, 516, 20.0, 30.0});
}

CJig_QZ650GetCameraCapture::CJig_QZ650GetCameraCapture() : CJig_CheckedCameraCapture("CJig_QZ650GetCameraCapture") {
  setModel({7, 1920, 1200, 400, 8, 2, 0, 25, 10, 16, 123, 20.0, 30.0});
}

// The word minus 1 at the first address, plus 1 at the second; a camera that
// took only one of them does not hold the word either.
int CJig_QZ650GetCameraCapture::writeSettingWord(void* camera, uint16_t word) {
  uint16_t below = static_cast<uint16_t>(word - 1);
  uint16_t above = static_cast<uint16_t>(word + 1);
  return CAM_EST_SetEepromDataEx(cam(camera), 1, static_cast<uint32_t>(m_lEepromAddress1), 1, &below) != 0 &&
                 CAM_EST_SetEepromDataEx(cam(camera), 1, static_cast<uint32_t>(m_lEepromAddress2), 1, &above) != 0
             ? 1
             : 0;
}

CJig_QZ660GetCameraCapture::CJig_QZ660GetCameraCapture() : CJig_CheckedCameraCapture("CJig_QZ660GetCameraCapture") {
  setModel({7, 4096, 3000, 100, 8, 2, 0, 25, 10, 82, 83, 20.0, 30.0});
}

void CJig_QZ660GetCameraCapture::logGetStart() {
  if (g_nOutputLog == 1)
    JigLogTrace("CJig_QZ660GetCameraCapture::GetCameraSetting Start.\n", L"[AppInfo]",
                L"CJig_QZ660GetCameraCapture::GetCameraSetting", __LINE__);
}

void CJig_QZ660GetCameraCapture::logGetEnd(bool ok) {
  if (g_nOutputLog == 1)
    JigLogTrace(ok ? "CJig_QZ660GetCameraCapture::GetCameraSetting End.\n"
                   : "CJig_QZ660GetCameraCapture::GetCameraSetting End(Error:Get Camera Information).\n",
                L"[AppInfo]", L"CJig_QZ660GetCameraCapture::GetCameraSetting", __LINE__);
}

void CJig_QZ660GetCameraCapture::logSetStart() {
  if (g_nOutputLog == 1)
    JigLogTrace("CJig_QZ660GetCameraCapture::SetCameraSetting Start.\n", L"[AppInfo]",
                L"CJig_QZ660GetCameraCapture::SetCameraSetting", __LINE__);
}

void CJig_QZ660GetCameraCapture::logSetEnd(bool ok) {
  if (g_nOutputLog == 1)
    JigLogTrace(ok ? "CJig_QZ660GetCameraCapture::SetCameraSetting End.\n"
                   : "CJig_QZ660GetCameraCapture::SetCameraSetting End(Error:Set Camera Information).\n",
                L"[AppInfo]", L"CJig_QZ660GetCameraCapture::SetCameraSetting", __LINE__);
}

CJig_QZ810BWGetCameraCapture::CJig_QZ810BWGetCameraCapture()
    : CJig_CheckedCameraCapture("CJig_QZ810BWGetCameraCapture") {
  setModel({7, 1360, 1024, 200, 182, 2, 0, 25, 10, 8704, 0, 20.0, 30.0});
}

CJig_QZ810CLGetCameraCapture::CJig_QZ810CLGetCameraCapture()
    : CJig_CheckedCameraCapture("CJig_QZ810CLGetCameraCapture") {
  setModel({7, 1360, 1024, 200, 182, 2, 0, 25, 10, 512, 0, 20.0, 30.0});
}
