// CCameraQZDIO: exposure mode, exposure times, automatic exposure settings,
// ISO and exposure rotation. The camera runs the automatic exposure itself;
// the object keeps the application's values and hands the exposure time over
// when the mode changes between manual and automatic.
#include "usbcore/cameraqzdio.h"
#include "usbcore/coreproperties.h"
#include "wirelink/core_protocol.h"

using namespace usbcore;

namespace {

constexpr uint32_t kMinExposureUs = 28;
constexpr uint32_t kMaxExposureUs = 122573218;

// Camera code of an exposure mode; -1 for a mode this family refuses.
int32_t ExpModeCode(int32_t mode) {
  switch (mode) {
    case 0: return 0;
    case 1: return 1;
    case 4: return 2;
    case 7: return 3;
    case 9: return 4;
    case 10: return 6;
    case 11: return 5;
    default: return -1;
  }
}

bool IsOneTime(int32_t mode) { return mode == kCAM_EXP_AE_NORMAL_ONE_TIME || mode == kCAM_EXP_AE_SFL2_ONE_TIME; }

}  // namespace

bool CCameraQZDIO::ToMicroseconds(const tagCAM_RATIONAL* time, uint32_t* us) {
  const auto n = static_cast<uint32_t>(time->numerator);
  const auto d = static_cast<uint32_t>(time->denominator);
  uint32_t value = n * 1000000u;  // 32-bit arithmetic without a denominator
  if (d != 0) {
    const double exact = double(n) / double(d) * 1000.0 * 1000.0;
    if (exact > double(kMaxExposureUs)) return false;
    value = static_cast<uint32_t>(exact);
  }
  if (value < kMinExposureUs || value > kMaxExposureUs) return false;
  *us = value;
  return true;
}

// Writes the exposure time and reads back what the camera took.
bool CCameraQZDIO::WriteExposureTime(uint32_t us, int32_t* taken) {
  if (!WriteProperty(CORE_PROPERTY_ID_EXP_AE_EXP_TIME_US, {us})) return false;
  uint32_t back = 0;
  if (GetProperty(CORE_PROPERTY_ID_EXP_AE_EXP_TIME_US, &back, 1) != 0) return false;
  *taken = static_cast<int32_t>(back);
  return true;
}

int CCameraQZDIO::SetEXPAdjustment(int bSynchronized, int32_t value) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(22, GetState())) return 0;
  if (value < -6 || value > 6) return Fail(kCAM_AE_INVALID_ADJUSTMENT_PARAM);
  if (value == m_lExpAeCorrection) return 1;
  if (!WriteProperty(CORE_PROPERTY_ID_EXP_AE_ADJ_VALUE, {static_cast<uint32_t>(value)}))
    return Fail(kCAM_API_INTERNAL_ERROR);
  m_lExpAeCorrection = value;
  return 1;
}

int CCameraQZDIO::GetEXPAdjustment(int bSynchronized, int32_t* value) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(23, GetState())) return 0;
  if (value == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *value = m_lExpAeCorrection;
  return 1;
}

int CCameraQZDIO::SetEXPAeRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(30, GetState())) return 0;
  return SetAreaRegion(region, CROIControllerQZ2::kAe, &CCameraQZDIO::CheckAeRegionSize, kCAM_AE_INVALID_REGION);
}

int CCameraQZDIO::GetEXPAeRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(31, GetState())) return 0;
  return GetAreaRegion(region, CROIControllerQZ2::kAe);
}

int CCameraQZDIO::SetEXPMode(int bSynchronized, tagCAM_EXP_MODE mode) {
  Trace("CCameraQZDIO::SetEXPMode Start.\n");
  const bool oneTime = IsOneTime(mode);
  if (bSynchronized != (oneTime ? 0 : 1)) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(oneTime ? 34 : 32, GetState())) return 0;
  if (m_kAeLock != 1) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  const int32_t code = ExpModeCode(mode);
  if (code < 0) return Fail(kCAM_EXP_INVALID_MODE);
  const int32_t current = m_kExpMode;
  if (current != 0 && mode == 0) {
    if (!WriteProperty(CORE_PROPERTY_ID_EXP_AE_EXP_TIME_US, {static_cast<uint32_t>(aeExposureUs_.load())}))
      return Fail(kCAM_API_INTERNAL_ERROR);
    manualExposureUs_ = aeExposureUs_.load();
  } else if (current == 0 && mode != 0) {
    if (!WriteProperty(CORE_PROPERTY_ID_EXP_AE_EXP_TIME_US, {static_cast<uint32_t>(manualExposureUs_.load())}))
      return Fail(kCAM_API_INTERNAL_ERROR);
    aeExposureUs_ = manualExposureUs_.load();
  }
  if (!WriteProperty(CORE_PROPERTY_ID_EXP_MODE, {static_cast<uint32_t>(code)})) return Fail(kCAM_API_INTERNAL_ERROR);
  m_kExpMode = mode;
  m_kAeStatus = 3;
  return 1;
}

int CCameraQZDIO::GetEXPMode(int bSynchronized, tagCAM_EXP_MODE* mode) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(33, GetState())) return 0;
  if (mode == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *mode = static_cast<tagCAM_EXP_MODE>(m_kExpMode.load());
  return 1;
}

int CCameraQZDIO::SetEXPAeLock(int bSynchronized, tagCAM_AE_LOCK_STATE state) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(35, GetState())) return 0;
  if (m_kExpMode != kCAM_EXP_AE_NORMAL) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  if (state != 0 && state != 1) return Fail(kCAM_AE_INVALID_LOCK_STATE);
  if (state == m_kAeLock) return 1;
  if (!WriteProperty(CORE_PROPERTY_ID_EXP_AE_LOCK, {state == 0 ? 1u : 0u})) return Fail(kCAM_API_INTERNAL_ERROR);
  m_kAeLock = state;
  return 1;
}

int CCameraQZDIO::GetEXPAeLock(int bSynchronized, tagCAM_AE_LOCK_STATE* state) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(36, GetState())) return 0;
  if (state == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  if (m_kExpMode != kCAM_EXP_AE_NORMAL) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  *state = static_cast<tagCAM_AE_LOCK_STATE>(m_kAeLock.load());
  return 1;
}

int CCameraQZDIO::SetEXPTargetValue(int bSynchronized, uint32_t target) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(24, GetState())) return 0;
  if (target > 16383) return Fail(kCAM_AE_INVALID_TARGET_VALUE);
  if (m_bExpAeTargetModeAuto != 0) return 1;
  if (!WriteProperty(CORE_PROPERTY_ID_EXP_AE_TARGET, {target})) return Fail(kCAM_API_INTERNAL_ERROR);
  return 1;
}

int CCameraQZDIO::GetEXPTargetValue(int bSynchronized, uint32_t* target) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(25, GetState())) return 0;
  if (target == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  if (GetProperty(CORE_PROPERTY_ID_EXP_AE_TARGET, target, 1) != 0)
    return Fail(kCAM_API_INTERNAL_ERROR);
  return 1;
}

int CCameraQZDIO::GetEXPExposedStatus(int bSynchronized, tagCAM_AE_STATUS* status) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(45, GetState())) return 0;
  if (status == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  if (m_kExpMode == 0) return Fail(kCAM_EXP_INVALID_MODE);
  *status = static_cast<tagCAM_AE_STATUS>(m_kAeStatus.load());
  return 1;
}

int CCameraQZDIO::StopExpOneTime(int bSynchronized) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(54, GetState())) return 0;
  if (!IsOneTime(m_kExpMode)) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  if (!WriteProperty(CORE_PROPERTY_ID_EXP_MODE, {0})) return Fail(kCAM_API_INTERNAL_ERROR);
  if (!WriteProperty(CORE_PROPERTY_ID_EXP_AE_EXP_TIME_US, {static_cast<uint32_t>(aeExposureUs_.load())}))
    return Fail(kCAM_API_INTERNAL_ERROR);
  manualExposureUs_ = aeExposureUs_.load();
  m_kExpMode = kCAM_EXP_MANUAL;
  m_kAeStatus = 3;
  return 1;
}

int CCameraQZDIO::SetEXPAeShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(37, GetState())) return 0;
  if (speed == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  if (m_kExpMode == 0) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  uint32_t us = 0;
  if (!ToMicroseconds(speed, &us)) return Fail(kCAM_EXP_INVALID_SHUTTER_SPEED);
  int32_t taken = 0;
  if (!WriteExposureTime(us, &taken)) return Fail(kCAM_API_INTERNAL_ERROR);
  aeExposureUs_ = taken;
  return 1;
}

int CCameraQZDIO::GetEXPAeShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(38, GetState())) return 0;
  if (speed == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  if (m_kExpMode == 0) return Fail(kCAM_EXP_INVALID_MODE);
  *speed = {aeExposureUs_.load(), 1000000};
  return 1;
}

int CCameraQZDIO::SetEXPManualShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(39, GetState())) return 0;
  if (speed == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  if (m_kExpMode != 0) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  uint32_t us = 0;
  if (!ToMicroseconds(speed, &us)) return Fail(kCAM_EXP_INVALID_SHUTTER_SPEED);
  int32_t taken = 0;
  if (!WriteExposureTime(us, &taken)) return Fail(kCAM_API_INTERNAL_ERROR);
  manualExposureUs_ = taken;
  return 1;
}

int CCameraQZDIO::GetEXPManualShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(40, GetState())) return 0;
  if (speed == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  if (m_kExpMode != 0) return Fail(kCAM_EXP_INVALID_MODE);  // no HDR mode in this family's build
  *speed = {manualExposureUs_.load(), 1000000};
  return 1;
}

int CCameraQZDIO::SetEXPIso(int bSynchronized, int32_t iso) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(41, GetState())) return 0;
  if (iso != 100 && iso != 200 && iso != 400 && iso != 800 && iso != 1600 && iso != 3200)
    return Fail(kCAM_EXP_INVALID_ISO);
  if (!WriteProperty(CORE_PROPERTY_ID_EXP_ISO, {static_cast<uint32_t>(iso)})) return Fail(kCAM_API_INTERNAL_ERROR);
  m_lIso = iso;
  return 1;
}

int CCameraQZDIO::GetEXPIso(int bSynchronized, int32_t* iso) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(42, GetState())) return 0;
  if (iso == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *iso = m_lIso;
  return 1;
}

int CCameraQZDIO::SetEXPOneTimeAEConditions(int bSynchronized, int32_t count, int32_t timeout) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(52, GetState())) return 0;
  if (count < 1 || count > 100) return Fail(kCAM_EXP_INVALID_APPROPRIATEEXPCOUNT);
  if (static_cast<uint32_t>(timeout) > 65535) return Fail(kCAM_EXP_INVALID_ONETIME_TIMEOUT);
  if (count == m_lAEOneTimeCount && timeout == m_lAEOneTimeTimeOut) return 1;
  if (!WriteProperty(CORE_PROPERTY_ID_EXP_AE_ONETIME_EXP_COUNT, {static_cast<uint32_t>(count)}) ||
      !WriteProperty(CORE_PROPERTY_ID_EXP_AE_ONETIME_TIMEOUT, {static_cast<uint32_t>(timeout)}))
    return Fail(kCAM_API_INTERNAL_ERROR);
  m_lAEOneTimeCount = count;
  m_lAEOneTimeTimeOut = timeout;
  return 1;
}

int CCameraQZDIO::GetEXPOneTimeAEConditions(int bSynchronized, int32_t* count, int32_t* timeout) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(53, GetState())) return 0;
  if (count == nullptr || timeout == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *count = m_lAEOneTimeCount;
  *timeout = m_lAEOneTimeTimeOut;
  return 1;
}

int CCameraQZDIO::SetEXPIsoGain(int bSynchronized, int32_t gain, int32_t) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(43, GetState())) return 0;
  const uint32_t params[4] = {static_cast<uint32_t>(gain), 0, 0, 0};
  if (Execute(core::CORE_CMD_ID_ISO_GAIN_SET, params, nullptr) != 0)
    return Fail(kCAM_API_INTERNAL_ERROR);
  return 1;
}

int CCameraQZDIO::GetEXPIsoGain(int bSynchronized, int32_t* gain, int32_t*) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(44, GetState())) return 0;
  if (gain == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  uint32_t response[4] = {};
  if (Execute(core::CORE_CMD_ID_ISO_GAIN_GET, nullptr, response) != 0)
    return Fail(kCAM_API_INTERNAL_ERROR);
  *gain = static_cast<int32_t>(response[0]);
  return 1;
}

int CCameraQZDIO::SetEXPGainedExposureMode(int bSynchronized, tagCAM_EXP_GAINED_EXPOSURE_MODE mode) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(46, GetState())) return 0;
  if (mode != 0 && mode != 1) return Fail(kCAM_EXP_INVALID_GAINED_EXPOSURE_MODE);
  if (mode == m_kGainedExposureMode) return 1;
  if (!WriteProperty(CORE_PROPERTY_ID_EXP_LIVE_MODE, {static_cast<uint32_t>(mode)}))
    return Fail(kCAM_API_INTERNAL_ERROR);
  m_kGainedExposureMode = mode;
  return 1;
}

int CCameraQZDIO::GetEXPGainedExposureMode(int bSynchronized, tagCAM_EXP_GAINED_EXPOSURE_MODE* mode) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(47, GetState())) return 0;
  if (mode == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *mode = static_cast<tagCAM_EXP_GAINED_EXPOSURE_MODE>(m_kGainedExposureMode.load());
  return 1;
}

int CCameraQZDIO::SetEXPRealExposureLimit(int bSynchronized, tagCAM_RATIONAL* limit) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(48, GetState())) return 0;
  if (limit == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  uint32_t us = 0;
  if (!ToMicroseconds(limit, &us)) return Fail(kCAM_EXP_INVALID_SHUTTER_SPEED);
  if (!WriteProperty(CORE_PROPERTY_ID_EXP_LIVE_EXP_TIME_LIMIT_US, {us})) return Fail(kCAM_API_INTERNAL_ERROR);
  std::lock_guard lock(paramLock_);
  m_ratRealExposureLimit = *limit;
  return 1;
}

int CCameraQZDIO::GetEXPRealExposureLimit(int bSynchronized, tagCAM_RATIONAL* limit) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(49, GetState())) return 0;
  if (limit == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  std::lock_guard lock(paramLock_);
  *limit = m_ratRealExposureLimit;
  return 1;
}

int CCameraQZDIO::SetExposureRotation(int bSynchronized, uint32_t count, tagCAM_ROTATE_RATIONALS* times) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(50, GetState())) return 0;
  if (count < 1 || count > 10) return Fail(kCAM_EXP_INVALID_ROTATION_COUNT);
  if (times == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  std::vector<uint32_t> us(10, 0);
  for (uint32_t i = 0; i < count; ++i)
    if (!ToMicroseconds(&times->times[i], &us[i])) return Fail(kCAM_EXP_INVALID_SHUTTER_SPEED);
  if (count < 2 && !WriteProperty(CORE_PROPERTY_ID_EXP_ROT_MODE, {0})) return Fail(kCAM_API_INTERNAL_ERROR);
  if (!WriteProperty(CORE_PROPERTY_ID_EXP_ROT_COUNT, {count})) return Fail(kCAM_API_INTERNAL_ERROR);
  if (SetProperty(CORE_PROPERTY_ID_EXP_ROT_EXP_TIME_US1, us.data(), 10) != 0)
    return Fail(kCAM_API_INTERNAL_ERROR);
  if (count >= 2 && !WriteProperty(CORE_PROPERTY_ID_EXP_ROT_MODE, {1})) return Fail(kCAM_API_INTERNAL_ERROR);
  std::lock_guard lock(paramLock_);
  m_lRotationCount = count;
  for (uint32_t i = 0; i < 10; ++i) m_aRotationSpeeds[i] = i < count ? times->times[i] : tagCAM_RATIONAL{0, 0};
  return 1;
}

int CCameraQZDIO::GetExposureRotation(int bSynchronized, uint32_t* count, tagCAM_ROTATE_RATIONALS* times) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(51, GetState())) return 0;
  if (count == nullptr || times == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  uint32_t cameraCount = 0;
  uint32_t us[10] = {};
  if (GetProperty(CORE_PROPERTY_ID_EXP_ROT_COUNT, &cameraCount, 1) != 0 ||
      GetProperty(CORE_PROPERTY_ID_EXP_ROT_EXP_TIME_US1, us, 10) != 0)
    return Fail(kCAM_API_INTERNAL_ERROR);
  *count = cameraCount;
  // The record holds ten entries, whatever count the camera reports.
  for (uint32_t i = 0; i < cameraCount && i < 10; ++i) times->times[i] = {static_cast<int32_t>(us[i]), 1000000};
  return 1;
}

int CCameraQZDIO::SetAutoAETargetValueMode(int bSynchronized, int32_t mode) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(28, GetState())) return 0;
  if (!WriteProperty(CORE_PROPERTY_ID_EXP_AE_TARGET_MODE, {mode != 0 ? 1u : 0u})) return Fail(kCAM_API_INTERNAL_ERROR);
  m_bExpAeTargetModeAuto = mode;
  return 1;
}

int CCameraQZDIO::GetAutoAETargetValueMode(int bSynchronized, int32_t* mode) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(29, GetState())) return 0;
  if (mode == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *mode = m_bExpAeTargetModeAuto;
  return 1;
}
