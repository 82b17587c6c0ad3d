// CCameraQZ: the exposure-mode, one-time AE, chroma-key and patch steps that
// the QZ610 and the QZ640 perform alike.
#include "controllers/blackbalancercore.h"
#include "controllers/exposurecontrollercore.h"
#include "entry/sdkframe.h"
#include "framegrabber/cameraqz.h"
#include "processing/imageprocessercore.h"

int CCameraQZ::SetEXPModeAndLUT(int bSynchronized, tagCAM_EXP_MODE mode, const char* model) {
  OutputDebugLogFormatA("%s::SetEXPMode() kExpMode:%ld\n", model, static_cast<long>(mode));
  if (!CheckState(77)) return 0;
  if (!m_pCExposureController) {
    SetError(kCAM_API_INTERNAL_ERROR);
    return 0;
  }
  // Under the live mutex: the mode reads the last frame's information and
  // rewrites the tables the live frame is being run through.
  std::lock_guard lock(*m_hLVStopMutex);
  if (!m_pCExposureController->SetMode(bSynchronized, mode)) {
    CopyPartError(m_pCExposureController);
    return 0;
  }
  const int32_t state = m_lCurrentState;
  if ((state == ID_CAMSTT_MOVIE || state == ID_CAMSTT_RECORD) &&
      !ChangeIPLUTMode(GetIPLUTModeForLV(m_lHWRevision, m_kLVBinningMode, mode), 0))
    return 0;
  if (!ChangeEXPAdjustmentState(GetExpAdjustmentMode(mode))) return 0;
  OutputDebugLogFormatA("%s::SetEXPMode() OK\n", model);
  return 1;
}

int CCameraQZ::StopExpOneTimeToManual(int bSynchronized) {
  if (!CheckState(84)) return 0;
  if (!m_pCExposureController) {
    SetError(kCAM_API_INTERNAL_ERROR);
    return 0;
  }
  if (!m_pCExposureController->StopOneTime(bSynchronized)) {
    CopyPartError(m_pCExposureController);
    return 0;
  }
  return SetEXPMode(1, kCAM_EXP_MANUAL);
}

int CCameraQZ::SetIPChromaKeyMatrixOf(int bSynchronized, tagCAM_EST_DECIMAL (*matrix)[2]) {
  return Feature(140, m_pCImageProcesser,
                 [&](CImageProcesserCore* p) { return p->SetChromaKeyMatrix(bSynchronized, matrix); });
}

int CCameraQZ::GetIPChromaKeyMatrixOf(int bSynchronized, tagCAM_EST_DECIMAL (*matrix)[2]) {
  return Feature(141, m_pCImageProcesser,
                 [&](CImageProcesserCore* p) { return p->GetChromaKeyMatrix(bSynchronized, matrix); });
}

int CCameraQZ::ExecLVPatchProcessSensor() {
  if (!m_pCExposureController || !m_pCBlackBalancer) {
    SetError(kCAM_API_INTERNAL_ERROR);
    return 0;
  }
  tagCAM_EXP_MODE mode = kCAM_EXP_MANUAL;
  m_pCExposureController->GetMode(1, &mode);
  if (!ChangeIPLUTMode(GetIPLUTModeForLV(m_lHWRevision, m_kLVBinningMode, mode), 0)) return 0;
  if (!m_pCBlackBalancer->CorrectCurrentRGBOffset(1, BB_CORRECTION_LIVE)) {
    CopyPartError(m_pCBlackBalancer);
    return 0;
  }
  if (!m_pCExposureController->ResetExposedStatus()) {
    CopyPartError(m_pCExposureController);
    return 0;
  }
  return 1;
}

int CCameraQZ::ExecSIAPatchProcessSensor() {
  if (!ChangeIPLUTMode(GetIPLUTModeForSIA(), 0)) return 0;
  if (!m_pCExposureController || !m_pCBlackBalancer) {
    SetError(kCAM_API_INTERNAL_ERROR);
    return 0;
  }
  m_pCExposureController->GetAdjustmentMode(&m_kSIAExpAdjustmentMode);
  if (m_kSIAExpAdjustmentMode == 2 && !ChangeEXPAdjustmentStateSIA(static_cast<tagE_EXP_ADJUSTMENT_MODE>(1)))
    return 0;
  if (!m_pCBlackBalancer->CorrectCurrentRGBOffset(1, BB_CORRECTION_STILL)) {
    CopyPartError(m_pCBlackBalancer);
    return 0;
  }
  return 1;
}
