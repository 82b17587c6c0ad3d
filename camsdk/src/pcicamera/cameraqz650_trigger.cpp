// The PCI camera's random-trigger capture: one still frame for each external
// trigger, delivered into the buffer the application handed over last.
#include <chrono>
#include <cstring>
#include <thread>

#include "pcicamera/cameraqz650.h"
#include "pcicamera/qz650trace.h"

namespace {

using qz650::Trace;

constexpr auto kCannotRandomTrigger = static_cast<tagCAM_ERROR>(173);
constexpr auto kSiaCopyError = static_cast<tagCAM_ERROR>(101);
constexpr uint64_t kRandomTriggerFrame = 3;

}  // namespace

int CCameraQZ650::SetRandomTriggerCondition(int bSynchronized, int triggerType, int polarity) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(165, m_kCurrentState)) return 0;
  const uint16_t words[2] = {static_cast<uint16_t>(triggerType == 1 ? 1 : 0), static_cast<uint16_t>(polarity == 1 ? 1 : 0)};
  if (const tagCAM_ERROR r = m_pCommunication->SetCameraParam(ID_QZ650_SDKPRM_RTG, words, sizeof words, 0);
      r != kCAM_NO_ERROR) {
    Trace("CCameraQZ650::SetRandomTriggerCondition",
          "CCameraQZ650::SetRandomTriggerCondition Error( SetCameraParam( ID_QZ650_SDKPRM_RTG ) ).\n");
    return Fail(r);
  }
  m_stRandomTriggerCondition[0] = triggerType;
  m_stRandomTriggerCondition[1] = polarity;
  return 1;
}

int CCameraQZ650::GetRandomTriggerCondition(int bSynchronized, int* triggerType, int* polarity) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(166, m_kCurrentState)) return 0;
  if (triggerType == nullptr || polarity == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *triggerType = m_stRandomTriggerCondition[0];
  *polarity = m_stRandomTriggerCondition[1];
  return 1;
}

int CCameraQZ650::StartRandomTriggerCapture(int bSynchronized, void* buffer) {
  static constexpr const char* kMember = "CCameraQZ650::StartRandomTriggerCapture";
  // A next or a stop waits until the capture has started or failed.
  std::lock_guard start(m_csRandomTrigger);
  if (bSynchronized != 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(162, m_kCurrentState)) return 0;
  if (buffer == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  if (m_kSiaCaptureMode != 0) {
    Trace(kMember, "%s Error( kCAM_SIA_CANNOT_RANDOM_TRIGGER ).\n", kMember);
    return Fail(kCannotRandomTrigger);
  }
  uint32_t trigger = 0;
  if (!ReadParam(kMember, ID_QZ650_SDKPRM_EXTTRG, "ID_QZ650_SDKPRM_EXTTRG", &trigger, 4)) return 0;
  // The trigger output must be off (bit 2 set) while the input takes the frames.
  if ((trigger & 4u) == 0) {
    Trace(kMember, "%s Error( kCAM_API_CALLED_IN_INVALID_STATE ).\n", kMember);
    return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  }
  // Taken before anything is written: a start that another thread made meanwhile keeps the
  // camera, its still mode and its buffer.
  int32_t saved = 0;
  const int32_t taken = ClaimStart(162, ID_CAMERA_STATE_RANDOM_TRIGGER, &saved);
  if (taken < 0) return 0;
  const int32_t mode = GetSiaModeForFw(m_kSiaBinningMode, m_lSiaBytePerChannel, m_kSiaCCDImageType, m_kSiaCaptureMode,
                                       m_kColorMode);
  Trace(kMember, "CCameraQZ650::CaptureSIA-GetSiaModeForFw Value : %d\n", static_cast<int>(mode));
  const auto value = static_cast<uint32_t>(mode);
  if (!WriteParam(kMember, ID_QZ650_SDKPRM_SGL_MOD, "ID_QZ650_SDKPRM_SGL_MOD", &value, 4)) {
    ReturnStart(taken, saved);
    return 0;
  }
  {
    std::lock_guard frames(m_csFrame);
    m_pSiaAppBuffer = static_cast<uint8_t*>(buffer);
    SetSiaDmaFrameInfo();
  }
  if (m_pCommunication->InstructCamera(ID_QZ650_SDKCMD_TRIGGER_START) != kCAM_NO_ERROR) {
    ReturnStart(taken, saved);
    Trace(kMember, "%s Error( InstructCamera( ID_QZ650_SDKCMD_TRIGGER_START ) ).\n", kMember);
    return Fail(kCannotRandomTrigger);
  }
  return 1;
}

int CCameraQZ650::ContinueRandomTriggerCapture(int bSynchronized, void* buffer) {
  std::lock_guard trigger(m_csRandomTrigger);
  if (bSynchronized != 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(163, m_kCurrentState)) return 0;
  if (buffer == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  // A refused next keeps the buffer handed over before: the armed trigger's still goes there.
  std::lock_guard frames(m_csFrame);
  uint8_t* const previous = m_pSiaAppBuffer.exchange(static_cast<uint8_t*>(buffer));
  if (const tagCAM_ERROR r = m_pCommunication->InstructCamera(ID_QZ650_SDKCMD_TRIGGER_NEXT); r != kCAM_NO_ERROR) {
    m_pSiaAppBuffer = previous;
    return Fail(r);
  }
  return 1;
}

int CCameraQZ650::StopRandomTriggerCapture(int bSynchronized) {
  {
    std::lock_guard trigger(m_csRandomTrigger);
    if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
    // Checked and ended in one step with the frame path's own end of the capture.
    std::lock_guard frames(m_csFrame);
    if (!CheckFuncEnable(164, m_kCurrentState)) {
      Trace("CCameraQZ650::StopRandomTriggerCapture", "CCameraQZ650::StopRandomTriggerCapture Error\n");
      return 0;
    }
    m_kCurrentState = ID_CAMERA_STATE_IDLE;
  }
  if (m_pCommunication->InstructCamera(ID_QZ650_SDKCMD_TRIGGER_STOP) != kCAM_NO_ERROR) {
    Trace("CCameraQZ650::StopRandomTriggerCapture",
          "CCameraQZ650::StopRandomTriggerCapture Error( InstructCamera( ID_QZ650_SDKCMD_TRIGGER_STOP ) ).\n");
    return 0;
  }
  // A triggered frame being delivered is delivered before this returns; the receive thread
  // itself (a stop from inside the callback) does not wait for itself.
  if (platform::currentThreadId() != m_dwReceiveThreadId) {
    while (m_bFrameInProcess == 1) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 1;
}

CallbackNotice CCameraQZ650::HandleTriggerFrame(KorvelFrameBuffer* frame) {
  m_bFrameInProcess = 1;
  tagCAM_ERROR error = kCAM_NO_ERROR;
  if (CopySiaImage(frame)) {
    MakeSiaImageInfo(frame);
  } else {
    std::memset(m_abySiaImageInfo, 0, sizeof m_abySiaImageInfo);
    error = kSiaCopyError;
  }
  ReleaseFrame(frame);
  return CallbackNotice{kCAM_SIA_CAPTUREEX, kRandomTriggerFrame, 0, error};
}
