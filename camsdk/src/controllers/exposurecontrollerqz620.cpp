#include "controllers/exposurecontrollerqz620.h"

#include "entry/sdkframe.h"

CExposureControllerQZ620::CExposureControllerQZ620(void** parts) : CExposureControllerQZ610(parts) {
  // Normal and SFL AE every fifth frame, custom AE every second.
  const long reset[4] = {0, 5, 5, 1};
  for (int i = 0; i < 4; ++i) m_lAeExecCounter[i] = m_lAeExecReset[i] = reset[i];
}

CExposureControllerQZ620::~CExposureControllerQZ620() = default;

int CExposureControllerQZ620::SetGainedExposureMode(int bSynchronized, unsigned long mode) {
  std::lock_guard lock(m_lock);
  if (!CheckFunc(ID_FNC_EXP_SETGAINEDEXPOSUREMODE) || !CheckSync(bSynchronized)) return 0;
  if (mode > 1) {
    SetError(kCAM_EXP_INVALID_GAINED_EXPOSURE_MODE);
    return 0;
  }
  uint16_t words[1] = {static_cast<uint16_t>(mode != 0 ? 1 : 0)};
  if (!SetGainedExposureModeToFW(words, 2)) return 0;
  m_ulGainedExposureMode = mode;
  return 1;
}

int CExposureControllerQZ620::GetGainedExposureMode(int bSynchronized, long* mode) {
  std::lock_guard lock(m_lock);
  if (!CheckFunc(ID_FNC_EXP_GETGAINEDEXPOSUREMODE) || !CheckSync(bSynchronized)) return 0;
  if (!m_pBoard) {
    if (mode) *mode = static_cast<long>(m_ulGainedExposureMode);
    return 1;
  }
  uint16_t word[1] = {};
  if (!ReadParam(28, word, 2)) return 0;
  if (word[0] > 1) {
    SetError(kCAM_CAMERA_UNKNOWN_ERROR);
    return 0;
  }
  if (mode) *mode = word[0];
  return 1;
}

int CExposureControllerQZ620::SetRealExposureLimit(int bSynchronized, tagCAM_RATIONAL* limit) {
  std::lock_guard lock(m_lock);
  if (!CheckFunc(ID_FNC_EXP_SETREALEXPOSURELIMIT) || !CheckSync(bSynchronized)) return 0;
  if (!limit || limit->denominator == 0 || static_cast<uint32_t>(limit->numerator) >= 0x4000 ||
      static_cast<uint32_t>(limit->denominator) > 0xFFFF) {
    SetError(kCAM_EXP_INVALID_REAL_EXPOSURE_LIMIT);
    return 0;
  }
  const double seconds = Seconds(*limit);
  if (!(seconds >= 0.01 && seconds <= 10)) {
    SetError(kCAM_EXP_INVALID_REAL_EXPOSURE_LIMIT);
    return 0;
  }
  uint16_t words[2] = {static_cast<uint16_t>(limit->denominator), static_cast<uint16_t>(limit->numerator)};
  return SetRealExposureLimitToFW(words, 4);
}

int CExposureControllerQZ620::GetRealExposureLimit(int bSynchronized, tagCAM_RATIONAL* limit) {
  std::lock_guard lock(m_lock);
  if (!CheckFunc(ID_FNC_EXP_GETREALEXPOSURELIMIT) || !CheckSync(bSynchronized)) return 0;
  if (!limit) {
    SetError(kCAM_EXP_INVALID_REAL_EXPOSURE_LIMIT);
    return 0;
  }
  uint16_t words[2] = {};
  if (!GetRealExposureLimitToFW(words, 4)) return 0;
  *limit = tagCAM_RATIONAL{words[1], words[0]};
  return 1;
}

int CExposureControllerQZ620::SetCustomBWCoefficient(double c1, double c2, double c3) {
  std::lock_guard lock(m_lock);
  m_dCustomBW[0] = c1;
  m_dCustomBW[1] = c2;
  m_dCustomBW[2] = c3;
  return 1;
}

int CExposureControllerQZ620::SetAECoefficientUse(int use) {
  std::lock_guard lock(m_lock);
  m_bAECoefficientUse = use;
  return 1;
}

void CExposureControllerQZ620::WeightAverages(tagCAM_AREA_AVE_EX* average) const {
  if (m_bAECoefficientUse != 1 || !average) return;
  const double v = average->red * m_dCustomBW[0] + average->green * m_dCustomBW[1] + average->blue * m_dCustomBW[2];
  // A negative or out-of-range weighting reads as saturated.
  const int32_t w = !(v >= 0 && v < 255) ? 255 : static_cast<int32_t>(v);
  *average = tagCAM_AREA_AVE_EX{w, w, w};
}

int CExposureControllerQZ620::GetAvePixelsData(tagCAM_AREA_AVE_EX* average) {
  OutputDebugLogA("QZ620 : GetAvePixelsData\n");
  if (!ReadAvePixelsParam(average)) return 0;
  WeightAverages(average);
  return 1;
}

void CExposureControllerQZ620::PauseWaitColourChecks(int* wait) {
  if (m_eIPColorMode == 5 && (m_dCustomBW[0] != m_dPauseCoefficients[0] || m_dCustomBW[1] != m_dPauseCoefficients[1] ||
                              m_dCustomBW[2] != m_dPauseCoefficients[2]))
    *wait = 12;
  for (int i = 0; i < 3; ++i) m_dPauseCoefficients[i] = m_dCustomBW[i];
}
