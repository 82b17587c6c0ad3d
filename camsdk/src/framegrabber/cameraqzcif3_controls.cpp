// CCameraQZCIF3: exposure and image-processing settings that go straight to
// the controllers, orientation and contrast with the live ROI kept, random-
// trigger capture, and the head's maintenance data.
#include "boardlayer/VirtualCamera.h"
#include "entry/sdkframe.h"
#include "controllers/blackbalancercore.h"
#include "controllers/exposurecontrollercore.h"
#include "controllers/focusindicatorcore.h"
#include "controllers/whitebalancercore.h"
#include "framegrabber/cameraqzcif3.h"
#include "processing/imageprocessercore.h"

namespace {

constexpr tagCAM_ERROR kInvalidBleachMode = static_cast<tagCAM_ERROR>(165);
constexpr tagCAM_ERROR kCannotRandomTrigger = static_cast<tagCAM_ERROR>(173);
constexpr tagCAM_ERROR kRandomTriggerUnavailable = static_cast<tagCAM_ERROR>(189);

}  // namespace

// A setting handed to a part that may be missing (then 1); the part's failure copies its errors.
// A getter's outputs must be given.
template <class Part, class Call, class... Out>
int CCameraQZCIF3::ForwardOptional(int32_t function, int bSynchronized, bool syncOnly, Part* part, Call call,
                                   Out*... outputs) {
  if (!CheckState(function)) return 0;
  if (syncOnly && bSynchronized == 0) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return 0;
  }
  if (!HasAnOutput(outputs...)) return 0;
  if (!part) return 1;
  if (call(part)) return 1;
  CopyPartError(part);
  return 0;
}

// ---- exposure -----------------------------------------------------------------------------------

int CCameraQZCIF3::SetEXPTargetValue(int bSynchronized, uint32_t target) {
  return ForwardOptional(81, bSynchronized, true, m_pCExposureController, [&](CExposureControllerCore* ec) {
    int automatic = 0;
    // The automatic target keeps its own value.
    if (ec->GetAutoAETargetValueMode(&automatic) && automatic != 0) return 1;
    return ec->SetTargetValue(bSynchronized, target);
  });
}

int CCameraQZCIF3::SetEXPAeHistRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) {
  return ForwardOptional(203, bSynchronized, false, m_pCExposureController,
                         [&](CExposureControllerCore* ec) { return ec->SetHistRegion(bSynchronized, region); });
}

int CCameraQZCIF3::GetEXPAeHistRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  return ForwardOptional(204, bSynchronized, false, m_pCExposureController,
                         [&](CExposureControllerCore* ec) { return ec->GetHistRegion(bSynchronized, region); });
}

int CCameraQZCIF3::SetEXPAeHistCoef(int bSynchronized, double red, double green, double blue) {
  return ForwardOptional(205, bSynchronized, false, m_pCExposureController, [&](CExposureControllerCore* ec) {
    return ec->SetHistCoef(bSynchronized, red, green, blue);
  });
}

int CCameraQZCIF3::GetEXPAeHistCoef(int bSynchronized, double* red, double* green, double* blue) {
  return ForwardOptional(206, bSynchronized, false, m_pCExposureController, [&](CExposureControllerCore* ec) {
    return ec->GetHistCoef(bSynchronized, red, green, blue);
  });
}

int CCameraQZCIF3::SetEXPSFL2Param(int bSynchronized, tagCAM_AE_SFL2_MODE mode, double threshold, double allowable) {
  if (!m_pCExposureController) {
    if (CheckState(229)) SetError(kCAM_API_INTERNAL_ERROR);
    return 0;
  }
  return ForwardOptional(229, bSynchronized, false, m_pCExposureController, [&](CExposureControllerCore* ec) {
    return ec->SetSFL2Param(bSynchronized, mode, threshold, allowable);
  });
}

int CCameraQZCIF3::GetExposureRotation(int bSynchronized, uint32_t* count, tagCAM_ROTATE_RATIONALS* speeds) {
  return ForwardOptional(202, bSynchronized, true, m_pCExposureController, [&](CExposureControllerCore* ec) {
    long n = 0;
    if (!ec->GetRotationCount(bSynchronized, &n)) return 0;
    if (count) *count = static_cast<uint32_t>(n);
    return ec->GetManualShutterSpeed2(bSynchronized, speeds);
  });
}

int CCameraQZCIF3::SetAutoAETargetValueMode(int bSynchronized, int32_t mode) {
  return ForwardOptional(230, bSynchronized, true, m_pCExposureController,
                         [&](CExposureControllerCore* ec) { return ec->SetAutoAETargetValueMode(mode); });
}

int CCameraQZCIF3::GetAutoAETargetValueMode(int bSynchronized, int32_t* mode) {
  return ForwardOptional(231, bSynchronized, true, m_pCExposureController, [&](CExposureControllerCore* ec) {
    int value = 0;
    if (!ec->GetAutoAETargetValueMode(&value)) return 0;
    *mode = value;
    return 1;
  }, mode);
}

// ---- image processing ---------------------------------------------------------------------------

int CCameraQZCIF3::SetIPOrientation(int bSynchronized, tagCAM_IP_ORIENTATION orientation, int32_t angle) {
  if (!CheckState(126)) return 0;
  if (!m_pCImageProcesser) return 1;
  if (!m_pCImageProcesser->SetOrientation(bSynchronized, orientation, angle)) {
    CopyPartError(m_pCImageProcesser);
    return 0;
  }
  if (!RenewSIATrimmingRegion()) return 0;
  if (!m_pCROIController || !IsLVROIActive()) return 1;
  // The ROI and every measurement region are set again in the turned image.
  std::unique_lock lock(*m_hLVStopMutex);
  PauseLVMovie();
  RenewLVROI();
  auto renew = [](auto* part) {
    tagCAM_RECTANGLE_EX region{};
    if (part && part->GetRegion(1, &region)) part->SetRegion2(1, &region);
  };
  renew(m_pCExposureController);
  renew(m_pCFocusIndicator);
  renew(m_pCWhiteBalancer);
  renew(m_pCBlackBalancer);
  RestartLVMovie();
  return 1;
}

int CCameraQZCIF3::SetIPContrastMode(int bSynchronized, tagCAM_IP_CONTRAST_MODE mode) {
  if (!CheckState(134)) return 0;
  if (!m_pCImageProcesser) return 1;
  OutputDebugLogA("SetIPContrastMode() Start\n");
  std::unique_lock lock(*m_hLVStopMutex);
  PauseLVMovie();
  int result = 0;
  if (!m_pCImageProcesser->SetContrastMode(bSynchronized, mode)) {
    CopyPartError(m_pCImageProcesser);
  } else {
    if (m_pCExposureController) m_pCExposureController->SetContrastMode(mode);
    tagCAM_EXP_MODE exposure{};
    if (GetEXPMode(1, &exposure))
      result = ChangeIPLUTMode(GetIPLUTModeForLV(m_lHWRevision, m_kLVBinningMode, exposure), 1);
  }
  RestartLVMovie();
  OutputDebugLogA("SetIPContrastMode() End\n");
  return result;
}

int CCameraQZCIF3::SetIP3x4Matrix(int bSynchronized, tagCAM_EST_DECIMAL (*matrix)[4]) {
  return ForwardOptional(138, bSynchronized, false, m_pCImageProcesser,
                         [&](CImageProcesserCore* ip) { return ip->Set3x4Matrix(bSynchronized, matrix); });
}

int CCameraQZCIF3::GetIP3x4Matrix(int bSynchronized, tagCAM_EST_DECIMAL (*matrix)[4]) {
  return ForwardOptional(139, bSynchronized, false, m_pCImageProcesser,
                         [&](CImageProcesserCore* ip) { return ip->Get3x4Matrix(bSynchronized, matrix); });
}

int CCameraQZCIF3::GetAntiHalationMode(int bSynchronized, tagCAM_IP_ANTI_HALATION_MODE* mode, int32_t* asymmetry,
                                       int32_t* saturation, int32_t* strength, CAM_IP_NOISE_SUPPRESSION_INFO* info) {
  if (!CheckState(210)) return 0;
  if (m_bRawDevelopAvailable != 1) return NotSupported();
  if (!HasAnOutput(mode, asymmetry, saturation, strength, info)) return 0;
  if (!m_pCImageProcesser) return 1;
  long a = 0, b = 0, c = 0;
  if (!m_pCImageProcesser->GetAntiHalationMode(bSynchronized, mode, &a, &b, &c)) {
    CopyPartError(m_pCImageProcesser);
    return 0;
  }
  if (asymmetry) *asymmetry = static_cast<int32_t>(a);
  if (saturation) *saturation = static_cast<int32_t>(b);
  if (strength) *strength = static_cast<int32_t>(c);
  if (!info) return 1;
  long iso = 0;
  if (m_pCExposureController) m_pCExposureController->GetIso(1, &iso);
  if (!m_pCImageProcesser->GetAntiHalationMode2(bSynchronized, info, m_pusEEPROMNRData.get(), 1536, iso)) {
    CopyPartError(m_pCImageProcesser);
    return 0;
  }
  return 1;
}

int CCameraQZCIF3::GetDevNoiseReductionMode(int bSynchronized, tagCAM_IP_DEV_NR_MODE* mode) {
  if (!CheckState(212)) return 0;
  if (m_bRawDevelopAvailable != 1) return NotSupported();
  if (!m_pCImageProcesser) return 1;
  if (m_pCImageProcesser->GetDevNoiseReductionMode(bSynchronized, mode)) return 1;
  CopyPartError(m_pCImageProcesser);
  return 0;
}

int CCameraQZCIF3::SetBleachCorrectionMode(int bSynchronized, tagCAM_IP_BLEACH_CORRECTION_MODE mode) {
  if (!CheckStateThenSync(bSynchronized, 213)) return 0;
  if (mode != 0 && mode != 1) {
    SetError(kInvalidBleachMode);
    return 0;
  }
  m_lBleachCorrectionMode = mode;
  return 1;
}

int CCameraQZCIF3::GetBleachCorrectionMode(int bSynchronized, tagCAM_IP_BLEACH_CORRECTION_MODE* mode) {
  if (!CheckStateThenSync(bSynchronized, 214)) return 0;
  if (!mode) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  *mode = static_cast<tagCAM_IP_BLEACH_CORRECTION_MODE>(m_lBleachCorrectionMode);
  return 1;
}

int CCameraQZCIF3::IsAntiHalationAvailable(int bSynchronized, int32_t* available) {
  if (!CheckStateThenSync(bSynchronized, 215)) return 0;
  if (available) *available = m_bRawDevelopAvailable.load();
  return 1;
}

int CCameraQZCIF3::IsDevNoiseReductionAvailable(int bSynchronized, int32_t* available) {
  if (!CheckStateThenSync(bSynchronized, 216)) return 0;
  if (available) *available = m_bRawDevelopAvailable.load();
  return 1;
}

int CCameraQZCIF3::SetIPPixelDefectsMode(int bSynchronized, tagCAM_IP_PIXEC_DEFECTS_MODE mode) {
  return ForwardOptional(236, bSynchronized, true, m_pCImageProcesser,
                         [&](CImageProcesserCore* ip) { return ip->SetPixelDefectsMode(bSynchronized, mode); });
}

int CCameraQZCIF3::GetIPPixelDefectsMode(int bSynchronized, tagCAM_IP_PIXEC_DEFECTS_MODE* mode) {
  return ForwardOptional(237, bSynchronized, true, m_pCImageProcesser,
                         [&](CImageProcesserCore* ip) { return ip->GetPixelDefectsMode(bSynchronized, mode); });
}

// ---- random-trigger capture ---------------------------------------------------------------------

int CCameraQZCIF3::StartRandomTriggerCapture(int bSynchronized, void* buffer) {
  // Judged and claimed in one step under the still lock, which every start
  // holds from its check to its claim: a start refused because another one
  // runs touches neither the head's trigger, the scan nor the buffer.
  std::lock_guard lock(*m_hSIAMutex);
  if (!CheckState(218)) return 0;
  if (!CheckAsyncCallbackState(bSynchronized, 218)) return 0;
  // A head known lost would take no trigger: refused at once, nothing changed.
  if (RefuseOnLostHead()) return 0;
  TakeSIASettings();
  if (m_kSiaImageMode != 0) {
    SetError(kCannotRandomTrigger);
    return 0;
  }
  if (!IsRandomTriggerAvailable()) {
    SetError(m_bHeadLost ? kCAM_COM_TIMEOUT : kRandomTriggerUnavailable);
    return 0;
  }
  PrepareRandomTriggerCapture();
  if (m_pCCameraDriver) {
    const SIAApplicationImage found = CurrentSIAApplicationImage();
    SetSIAApplicationImage(buffer);
    SelectSIASingleImageTypeID(&m_lSIASingleImageType);
    if (!ExecSIAPatchProcessInCaptureStart()) {
      OutputDebugLogA("Err-静止画撮影開始時に必要な処理実行\n");
      PutBackSIAApplicationImage(found);
      return 0;
    }
    m_akSIAValidArea[0] = {};
    m_akSIAValidArea[1] = {};
    GetSIAValidAreas(&m_akSIAValidArea[0], &m_akSIAValidArea[1]);
    ArmEmulatedStillRead();
    m_bScanning = 0;
    m_bSIAStopped = 0;
    // The trigger's frame may come as soon as the head takes the instruction:
    // the states are the capture's before it is sent.
    const int32_t state = m_lCurrentState.exchange(kRandomTriggerState);
    const int32_t sia = m_lSIAState.exchange(ID_CAMSTT_SIA_CAPTURE);
    if (const tagMALRESULT r = InstructHead(static_cast<tagE_INSID>(62)); r != MAL_OK) {
      // A capture the head did not take leaves the camera as it was found,
      // also when this is what finds the head lost; the caller keeps its buffer.
      LeaveUnstartedRandomTrigger(state, sia);
      PutBackSIAApplicationImage(found);
      ConvertCameraBoardFuncError(r);
      return 0;
    }
  }
  return 1;
}

void CCameraQZCIF3::LeaveUnstartedRandomTrigger(int32_t state, int32_t sia) {
  // With the still mutex held: a time-out that the loss started finds no capture.
  StopSIATimeOut();
  m_pCCameraDriver->StopScan(static_cast<tagMAL_STARTSTOPMODES>(0));
  m_bSIAStopped = 1;
  m_lCurrentState = state;
  m_lSIAState = sia;
  ExecSIAPatchProcessInCaptureStop();
  FinishRandomTriggerCapture();
}

int CCameraQZCIF3::ContinueRandomTriggerCapture(int bSynchronized, void* buffer) {
  // Judged where it is claimed, under the still lock with every start and
  // stop: a still or live view started beside it keeps the camera.
  std::lock_guard lock(*m_hSIAMutex);
  if (!CheckState(219)) return 0;
  if (bSynchronized != 0) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return 0;
  }
  if (!m_pCCameraDriver) return 1;
  if (RefuseOnLostHead()) return 0;
  void* const previous = m_pvSIAAppBuf;
  m_pvSIAAppBuf = buffer;
  const int32_t state = m_lCurrentState.exchange(kRandomTriggerState);
  const int32_t sia = m_lSIAState.exchange(ID_CAMSTT_SIA_CAPTURE);
  if (const tagMALRESULT r = InstructHead(static_cast<tagE_INSID>(21)); r != MAL_OK) {
    // Refused: the capture waits as it did, with the buffer handed over before;
    // a time-out that a loss found here started ends nothing.
    StopSIATimeOut();
    m_pvSIAAppBuf = previous;
    m_lCurrentState = state;
    m_lSIAState = sia;
    ConvertCameraBoardFuncError(r);
    return 0;
  }
  return 1;
}

int CCameraQZCIF3::StopRandomTriggerCapture(int bSynchronized) {
  ExclusiveSIAStart();
  struct End {
    CCameraQZCIF3* camera;
    ~End() { camera->ExclusiveSIAEnd(); }
  } end{this};
  if (!CheckStateThenSync(bSynchronized, 220)) return 0;
  tagMALRESULT stopped = MAL_OK;
  if (m_pCCameraDriver) {
    m_pCCameraDriver->StopScan(static_cast<tagMAL_STARTSTOPMODES>(0));
    OutputDebugLogA("STOP_SCAN\n");
    stopped = InstructHead(static_cast<tagE_INSID>(63));
    // A loss found here ends the capture below, not by its time-out.
    StopSIATimeOut();
  }
  // The capture ends also when the head did not take the stop: nothing of it
  // would follow, and the camera must stay deletable.
  m_lCurrentState = ID_CAMSTT_IDLE;
  m_lSIAState = ID_CAMSTT_SIA_IDLE;
  FinishRandomTriggerCapture();
  if (stopped != MAL_OK) {
    ConvertCameraBoardFuncError(stopped);
    return 0;
  }
  return 1;
}

bool CCameraQZCIF3::Instruct(int instruction) {
  if (!m_pCCameraDriver) return true;
  const tagMALRESULT r = InstructHead(static_cast<tagE_INSID>(instruction));
  if (r == MAL_OK) return true;
  ConvertCameraBoardFuncError(r);
  return false;
}

// ---- maintenance --------------------------------------------------------------------------------

int CCameraQZCIF3::GetWDRState(int bSynchronized, int* state) {
  if (!CheckStateThenSync(bSynchronized, 224)) return 0;
  if (!HasAnOutput(state)) return 0;
  int available = 0;
  const int result = CheckRawDevelopAvailable(&available);
  if (state) *state = available;
  return result;
}

int CCameraQZCIF3::ApplyShadingCorrectionData(int bSynchronized, void*, void*) {
  return CheckStateThenSync(bSynchronized, 228) ? 1 : 0;
}

int CCameraQZCIF3::SetAFEData(int, uint16_t address, uint32_t value) {
  if (!m_pCCameraDriver) return 1;
  uint16_t first = address;
  uint16_t second[2] = {static_cast<uint16_t>(value & 0xFFFF), static_cast<uint16_t>(value >> 16)};
  tagMALRESULT r = WriteHeadParam(static_cast<tagE_PRMID>(109), &first, 2, 0);
  if (r == MAL_OK) r = WriteHeadParam(static_cast<tagE_PRMID>(109), second, 4, 1);
  if (r == MAL_OK) return 1;
  ConvertCameraBoardFuncError(r);
  return 0;
}

int CCameraQZCIF3::GetFlsData(int, uint32_t address, uint16_t* data) {
  if (!data) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  if (!m_pCCameraDriver) return 1;
  uint16_t words[2] = {static_cast<uint16_t>(address & 0xFFFF), static_cast<uint16_t>(address >> 16)};
  tagMALRESULT r = WriteHeadParam(static_cast<tagE_PRMID>(125), words, 4, 0);
  long size = 16;
  if (r == MAL_OK) r = ReadHeadParam(static_cast<tagE_PRMID>(125), data, &size, 2);
  if (r == MAL_OK) return 1;
  ConvertCameraBoardFuncError(r);
  return 0;
}
