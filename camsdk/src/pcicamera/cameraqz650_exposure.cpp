// The PCI camera's exposure controls: exposure mode, AE lock, adjustment and
// target, one-time AE, shutter speeds, sensitivity, limits, the AE and
// histogram regions and coefficients, SFL2, exposure rotation, and the device
// information and external trigger operations.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "pcicamera/cameraqz650.h"
#include "pcicamera/qz650trace.h"
#include "platform/ini.h"

using qz650::Trace;

namespace {

constexpr tagCAM_ERROR kAeInvalidAdjustment = static_cast<tagCAM_ERROR>(24);
constexpr tagCAM_ERROR kAeInvalidLockState = static_cast<tagCAM_ERROR>(28);
constexpr tagCAM_ERROR kAeInvalidTarget = static_cast<tagCAM_ERROR>(29);
constexpr tagCAM_ERROR kExpInvalidMode = static_cast<tagCAM_ERROR>(35);
constexpr tagCAM_ERROR kExpInvalidShutter = static_cast<tagCAM_ERROR>(36);
constexpr tagCAM_ERROR kExpInvalidIso = static_cast<tagCAM_ERROR>(37);
constexpr tagCAM_ERROR kExpInvalidIsoGain = static_cast<tagCAM_ERROR>(38);
constexpr tagCAM_ERROR kExpInvalidGainedMode = static_cast<tagCAM_ERROR>(39);
constexpr tagCAM_ERROR kExpInvalidCount = static_cast<tagCAM_ERROR>(42);
constexpr tagCAM_ERROR kExpInvalidOneTimeTimeout = static_cast<tagCAM_ERROR>(43);
constexpr tagCAM_ERROR kExpInvalidLimit = static_cast<tagCAM_ERROR>(44);
constexpr tagCAM_ERROR kSerialBlocked = static_cast<tagCAM_ERROR>(134);
constexpr tagCAM_ERROR kInvalidDevice = static_cast<tagCAM_ERROR>(137);
constexpr tagCAM_ERROR kInvalidOpenDelay = static_cast<tagCAM_ERROR>(142);
constexpr tagCAM_ERROR kExpInvalidRotationCount = static_cast<tagCAM_ERROR>(163);

constexpr uint32_t kTriggerOutputOff = 1u << 2, kTriggerPolarity = 1u << 3, kTriggerLiveMode = 1u << 4;
constexpr uint32_t kTriggerStateMask = 0x60;

bool IsOneTime(int32_t mode) { return mode == 7 || mode == 10; }
bool IsServedMode(int32_t mode) {
  return mode == 0 || mode == 1 || mode == 4 || mode == 7 || mode == 9 || mode == 10 || mode == 11 || mode == 12;
}

// A rational time in microseconds: numerator and denominator unsigned, the product in 64 bits.
uint64_t Microseconds(const tagCAM_RATIONAL& t) {
  return uint64_t{static_cast<uint32_t>(t.numerator)} * 1000000u / static_cast<uint32_t>(t.denominator);
}

// 8.8 fixed point; a fraction that rounds up to 256 carries into the integer byte.
uint16_t EncodeCoefficient(double c) {
  const auto whole = static_cast<uint32_t>(c);
  const auto fraction = static_cast<uint32_t>((c - whole) * 256.0 + 0.5);
  return static_cast<uint16_t>((whole << 8) + fraction);
}
double DecodeCoefficient(uint16_t word) { return (word & 0xFF) / 256.0 + ((word >> 8) & 1); }

}  // namespace

// ---- shared steps ------------------------------------------------------------------------------

int CCameraQZ650::EnterSetting(int bSynchronized, int32_t functionId) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  return CheckFuncEnable(functionId, m_kCurrentState);
}

int CCameraQZ650::WriteParam(const char* member, ID_QZ650_SDKPRM id, const char* name, const void* data,
                             uint32_t length) {
  if (const tagCAM_ERROR r = m_pCommunication->SetCameraParam(id, data, length, 0); r != kCAM_NO_ERROR) {
    Trace(member, "%s Error( SetCameraParam( %s ) ).\n", member, name);
    return Fail(r);
  }
  return 1;
}

int CCameraQZ650::ReadParam(const char* member, ID_QZ650_SDKPRM id, const char* name, void* data, uint32_t length) {
  if (const tagCAM_ERROR r = m_pCommunication->GetCameraParam(id, data, length, 0); r != kCAM_NO_ERROR) {
    Trace(member, "%s Error( GetCameraParam( %s ) ).\n", member, name);
    return Fail(r);
  }
  return 1;
}

int CCameraQZ650::SetRegionOf(int32_t kind, const tagCAM_RECTANGLE_EX* region) {
  using Setter = int (CROIControllerQZ650::*)(const tagCAM_RECTANGLE_EX*);
  using Getter = int (CROIControllerQZ650::*)(tagCAM_RECTANGLE_EX*);
  Setter set = nullptr;
  Getter area = nullptr;
  switch (kind) {
    case ID_QZ650_EVA_AREA_AE: set = &CROIControllerQZ650::SetAeRegion, area = &CROIControllerQZ650::GetAeAreaOnRegister; break;
    case ID_QZ650_EVA_AREA_WB: set = &CROIControllerQZ650::SetWbRegion, area = &CROIControllerQZ650::GetWbAreaOnRegister; break;
    case ID_QZ650_EVA_AREA_BB: set = &CROIControllerQZ650::SetBbRegion, area = &CROIControllerQZ650::GetBbAreaOnRegister; break;
    case ID_QZ650_EVA_AREA_FCS: set = &CROIControllerQZ650::SetFcsRegion, area = &CROIControllerQZ650::GetFcsAreaOnRegister; break;
    case ID_QZ650_EVA_AREA_AE_HIST:
      set = &CROIControllerQZ650::SetAeHistRegion, area = &CROIControllerQZ650::GetAeHistAreaOnRegister;
      break;
    default: return Fail(kCAM_API_INVALID_PARAM);
  }
  // No rectangle is the whole current image.
  const tagCAM_RECTANGLE_EX wanted = region != nullptr ? *region : tagCAM_RECTANGLE_EX{};
  tagCAM_RECTANGLE_EX device{};
  if (!((*m_pLvRoi).*set)(&wanted) || !((*m_pLvRoi).*area)(&device)) return Fail(m_pLvRoi->GetError());
  return SetEvaluationArea(kind, &device);
}

int CCameraQZ650::GetRegionFromController(int32_t kind, tagCAM_RECTANGLE_EX* out) {
  using Getter = int (CROIControllerQZ650::*)(tagCAM_RECTANGLE_EX*);
  Getter get = nullptr;
  switch (kind) {
    case ID_QZ650_EVA_AREA_AE: get = &CROIControllerQZ650::GetAeRegion; break;
    case ID_QZ650_EVA_AREA_WB: get = &CROIControllerQZ650::GetWbRegion; break;
    case ID_QZ650_EVA_AREA_BB: get = &CROIControllerQZ650::GetBbRegion; break;
    case ID_QZ650_EVA_AREA_FCS: get = &CROIControllerQZ650::GetFcsRegion; break;
    case ID_QZ650_EVA_AREA_AE_HIST: get = &CROIControllerQZ650::GetAeHistRegion; break;
    default:
      *out = tagCAM_RECTANGLE_EX{};
      return 1;
  }
  if (!((*m_pLvRoi).*get)(out)) return Fail(m_pLvRoi->GetError());
  return 1;
}

int CCameraQZ650::GetRegionOf(int bSynchronized, int32_t functionId, int32_t kind, tagCAM_RECTANGLE_EX* region) {
  if (!EnterSetting(bSynchronized, functionId)) return 0;
  if (region == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  return GetRegionFromController(kind, region);
}

// ---- device information and external trigger --------------------------------------------------

int CCameraQZ650::GetVirtualCameraName(int bSynchronized, char* name, uint32_t size, tagCAM_VIRTUAL_LEVEL* level) {
  if (!EnterSetting(bSynchronized, 10)) return 0;
  if (name == nullptr || size == 0 || level == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  // A name that does not fit is cut, and still ends in its terminator.
  std::snprintf(name, size, "%s", "Korvel");
  *level = static_cast<tagCAM_VIRTUAL_LEVEL>(0);
  return 1;
}

int CCameraQZ650::GetSerialNumber(int bSynchronized, tagCAM_DEVICE_ID device, char* serial) {
  static constexpr const char* kMember = "CCameraQZ650::GetSerialNumber";
  if (!EnterSetting(bSynchronized, 12)) return 0;
  if (serial == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  if (device != 0) return Fail(kInvalidDevice);
  uint16_t status[2] = {};
  if (!ReadParam(kMember, ID_QZ650_SDKPRM_CAM_STS, "ID_QZ650_SDKPRM_CAM_STS", status, sizeof status)) return 0;
  if (status[0] == 1) return Fail(kSerialBlocked);
  uint8_t unit[32] = {};
  if (!ReadParam(kMember, ID_QZ650_SDKPRM_CU_ID, "ID_QZ650_SDKPRM_CU_ID", unit, sizeof unit)) return 0;
  std::memcpy(serial, unit + 8, 8);
  return 1;
}

int CCameraQZ650::GetCCDTemperature(int bSynchronized, double* temperature) {
  if (!EnterSetting(bSynchronized, 17)) return 0;
  if (temperature == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  uint16_t words[4] = {};
  if (!ReadParam("CCameraQZ650::GetCCDTemperature", ID_QZ650_SDKPRM_TEMP, "ID_QZ650_SDKPRM_TEMP", words, sizeof words))
    return 0;
  *temperature = words[0] / 100.0;
  return 1;
}

int CCameraQZ650::GetImagerPixelSize(int bSynchronized, int32_t width, int32_t height, double* pixelWidth,
                                     double* pixelHeight) {
  if (!EnterSetting(bSynchronized, 18)) return 0;
  if (pixelWidth == nullptr || pixelHeight == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  // A zero size has no pixel pitch.
  if (width <= 0 || height <= 0) return Fail(kCAM_API_INVALID_PARAM);
  *pixelWidth = 11251.2 / width;
  *pixelHeight = 7032.0 / height;
  return 1;
}

int CCameraQZ650::SetExternalTriggerCondition(int bSynchronized, int, int, double outputOpenDelay, int outputEnable,
                                              int outputPolarity, tagCAM_EXT_TRG_LIVE_MODE outputLiveMode) {
  static constexpr const char* kMember = "CCameraQZ650::SetExternalTriggerCondition";
  if (!EnterSetting(bSynchronized, 13)) return 0;
  if (!(outputOpenDelay >= 0.0 && outputOpenDelay <= 2.0)) return Fail(kInvalidOpenDelay);
  if (outputLiveMode != 0 && outputLiveMode != 1) return Fail(kCAM_API_INVALID_PARAM);
  const auto delay = static_cast<uint32_t>(outputOpenDelay * 1000000.0);
  if (!WriteParam(kMember, ID_QZ650_SDKPRM_ODLY, "ID_QZ650_SDKPRM_ODLY", &delay, 4)) return 0;
  uint32_t word = 0;
  if (!ReadParam(kMember, ID_QZ650_SDKPRM_EXTTRG, "ID_QZ650_SDKPRM_EXTTRG", &word, 4)) return 0;
  word &= ~(kTriggerOutputOff | kTriggerPolarity | kTriggerLiveMode);
  if (outputEnable != 1) word |= kTriggerOutputOff;
  if (outputPolarity == 1) word |= kTriggerPolarity;
  if (outputLiveMode == 1) word |= kTriggerLiveMode;
  return WriteParam(kMember, ID_QZ650_SDKPRM_EXTTRG, "ID_QZ650_SDKPRM_EXTTRG", &word, 4);
}

int CCameraQZ650::GetExternalTriggerCondition(int bSynchronized, int*, int*, double* outputOpenDelay,
                                              int* outputEnable, int* outputPolarity,
                                              tagCAM_EXT_TRG_LIVE_MODE* outputLiveMode) {
  static constexpr const char* kMember = "CCameraQZ650::GetExternalTriggerCondition";
  if (!EnterSetting(bSynchronized, 14)) return 0;
  if (outputOpenDelay == nullptr || outputEnable == nullptr || outputPolarity == nullptr || outputLiveMode == nullptr)
    return Fail(kCAM_API_INVALID_PARAM);
  uint32_t delay = 0, word = 0;
  if (!ReadParam(kMember, ID_QZ650_SDKPRM_ODLY, "ID_QZ650_SDKPRM_ODLY", &delay, 4)) return 0;
  if (!ReadParam(kMember, ID_QZ650_SDKPRM_EXTTRG, "ID_QZ650_SDKPRM_EXTTRG", &word, 4)) return 0;
  *outputOpenDelay = delay / 1000000.0;
  *outputEnable = (word & kTriggerOutputOff) == 0 ? 1 : 0;
  *outputPolarity = (word & kTriggerPolarity) != 0 ? 1 : 0;
  *outputLiveMode = static_cast<tagCAM_EXT_TRG_LIVE_MODE>((word & kTriggerLiveMode) != 0 ? 1 : 0);
  return 1;
}

int CCameraQZ650::SetExternalTriggerState(int bSynchronized, tagCAM_EXTERNAL_TRIGGER_STATE_EX state) {
  static constexpr const char* kMember = "CCameraQZ650::SetExternalTriggerState";
  if (!EnterSetting(bSynchronized, 15)) return 0;
  if (static_cast<uint32_t>(state) > 2) return Fail(kCAM_API_INVALID_PARAM);
  uint32_t word = 0;
  if (!ReadParam(kMember, ID_QZ650_SDKPRM_EXTTRG, "ID_QZ650_SDKPRM_EXTTRG", &word, 4)) return 0;
  word &= ~kTriggerStateMask;
  if (state == 1) word |= 0x40;
  if (state == 2) word |= 0x60;
  return WriteParam(kMember, ID_QZ650_SDKPRM_EXTTRG, "ID_QZ650_SDKPRM_EXTTRG", &word, 4);
}

int CCameraQZ650::GetExternalTriggerState(int bSynchronized, tagCAM_EXTERNAL_TRIGGER_STATE_EX* state) {
  if (!EnterSetting(bSynchronized, 16)) return 0;
  if (state == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  uint32_t word = 0;
  if (!ReadParam("CCameraQZ650::GetExternalTriggerState", ID_QZ650_SDKPRM_EXTTRG, "ID_QZ650_SDKPRM_EXTTRG", &word, 4))
    return 0;
  const uint32_t bits = word & kTriggerStateMask;
  *state = static_cast<tagCAM_EXTERNAL_TRIGGER_STATE_EX>((bits & 0x40) == 0 ? 0 : bits == 0x60 ? 2 : 1);
  return 1;
}

// ---- exposure mode, lock, adjustment and target ------------------------------------------------

int CCameraQZ650::SetEXPAdjustment(int bSynchronized, int32_t coefficient) {
  if (!EnterSetting(bSynchronized, 22)) return 0;
  if (coefficient < -6 || coefficient > 6) return Fail(kAeInvalidAdjustment);
  if (!WriteParam("CCameraQZ650::SetEXPAdjustment", ID_QZ650_SDKPRM_AE_ADJ, "ID_QZ650_SDKPRM_AE_ADJ", &coefficient, 4))
    return 0;
  m_lExpAdjustment = coefficient;
  return 1;
}

int CCameraQZ650::GetEXPAdjustment(int bSynchronized, int32_t* coefficient) {
  return ReportKept(bSynchronized, 23, coefficient, m_lExpAdjustment);
}

int CCameraQZ650::SetEXPMode(int bSynchronized, tagCAM_EXP_MODE mode) {
  static constexpr const char* kMember = "CCameraQZ650::SetEXPMode";
  Trace(kMember, "%s Start.\n", kMember);
  if (!CheckFuncEnable(32, m_kCurrentState)) return 0;
  if (!IsServedMode(mode)) return Fail(kExpInvalidMode);
  if (m_kAeLock == 0) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  const uint32_t value = static_cast<uint32_t>(GetExpModeForFw(mode));
  if (IsOneTime(mode)) {
    // The result comes later through the callback, from a live picture.
    if (bSynchronized != 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
    if (m_kCurrentState != ID_CAMERA_STATE_LV) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
    if (mode == m_kExpMode) {
      Trace(kMember, "%s End( m_kExpMode == kExpMode )\n", kMember);
      return 1;
    }
    if (!WriteParam(kMember, ID_QZ650_SDKPRM_AE_MOD, "ID_QZ650_SDKPRM_AE_MOD", &value, 4)) return 0;
    // Taken before the request goes out, so that an early result finds the mode it ends.
    m_kExpMode = mode;
    m_lExposedStatus = 3;
    m_pCommunication->InstructCamera(ID_QZ650_SDKCMD_EXP_ONETIME_START);
  } else {
    if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
    if (mode == m_kExpMode) {
      Trace(kMember, "%s End( m_kExpMode == kExpMode )\n", kMember);
      return 1;
    }
    if (!WriteParam(kMember, ID_QZ650_SDKPRM_AE_MOD, "ID_QZ650_SDKPRM_AE_MOD", &value, 4)) return 0;
    m_kExpMode = mode;
    m_lExposedStatus = 3;
  }
  Trace(kMember, "%s End.\n", kMember);
  return 1;
}

int CCameraQZ650::GetEXPMode(int bSynchronized, tagCAM_EXP_MODE* mode) {
  return ReportKept(bSynchronized, 33, mode, m_kExpMode.load());
}

int CCameraQZ650::SetEXPAeLock(int bSynchronized, tagCAM_AE_LOCK_STATE state) {
  if (!EnterSetting(bSynchronized, 35)) return 0;
  if (state != 0 && state != 1) return Fail(kAeInvalidLockState);
  const int32_t mode = m_kExpMode;
  if (mode == 0 || IsOneTime(mode)) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  if (state == m_kAeLock) return 1;
  // Locked is manual exposure in the camera; the AE mode is kept to come back to.
  const uint32_t value = state == 0 ? 0u : static_cast<uint32_t>(mode);
  if (!WriteParam("CCameraQZ650::SetEXPAeLock", ID_QZ650_SDKPRM_AE_MOD, "ID_QZ650_SDKPRM_AE_MOD", &value, 4)) return 0;
  m_kAeLock = state;
  return 1;
}

int CCameraQZ650::GetEXPAeLock(int bSynchronized, tagCAM_AE_LOCK_STATE* state) {
  if (!EnterSetting(bSynchronized, 36)) return 0;
  if (state == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  if (m_kExpMode == 0) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  *state = static_cast<tagCAM_AE_LOCK_STATE>(m_kAeLock);
  return 1;
}

int CCameraQZ650::SetEXPTargetValue(int bSynchronized, uint32_t target) {
  if (!EnterSetting(bSynchronized, 24)) return 0;
  if (target > 255) return Fail(kAeInvalidTarget);
  // The camera chooses its own target meanwhile.
  if (m_bAutoAeTargetValueMode == 1) return 1;
  return WriteParam("CCameraQZ650::SetEXPTargetValue", ID_QZ650_SDKPRM_AE_TGT, "ID_QZ650_SDKPRM_AE_TGT", &target, 4);
}

int CCameraQZ650::GetEXPTargetValue(int bSynchronized, uint32_t* target) {
  if (!EnterSetting(bSynchronized, 25)) return 0;
  if (target == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  uint32_t word = 0;
  if (!ReadParam("CCameraQZ650::GetEXPTargetValue", ID_QZ650_SDKPRM_AE_TGT, "ID_QZ650_SDKPRM_AE_TGT", &word, 4))
    return 0;
  *target = word & 0xFFFF;
  return 1;
}

int CCameraQZ650::SetAutoAETargetValueMode(int bSynchronized, int32_t mode) {
  static constexpr const char* kMember = "CCameraQZ650::SetAutoAETargetValueMode";
  if (!EnterSetting(bSynchronized, 28)) return 0;
  if (mode == m_bAutoAeTargetValueMode) return 1;
  uint32_t word = 0;
  if (!ReadParam(kMember, ID_QZ650_SDKPRM_AE_TGT, "ID_QZ650_SDKPRM_AE_TGT", &word, 4)) return 0;
  word = (word & 0xFFFF) | (mode == 1 ? 0x10000u : 0u);
  if (!WriteParam(kMember, ID_QZ650_SDKPRM_AE_TGT, "ID_QZ650_SDKPRM_AE_TGT", &word, 4)) return 0;
  m_bAutoAeTargetValueMode = mode;
  return 1;
}

int CCameraQZ650::GetAutoAETargetValueMode(int bSynchronized, int32_t* mode) {
  return ReportKept(bSynchronized, 29, mode, m_bAutoAeTargetValueMode);
}

int CCameraQZ650::GetEXPExposedStatus(int bSynchronized, tagCAM_AE_STATUS* status) {
  if (!EnterSetting(bSynchronized, 45)) return 0;
  if (status == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  if (m_kExpMode == 0) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  *status = static_cast<tagCAM_AE_STATUS>(m_lExposedStatus.load());
  return 1;
}

int CCameraQZ650::StopExpOneTime(int bSynchronized) {
  if (!EnterSetting(bSynchronized, 54)) return 0;
  if (!IsOneTime(m_kExpMode)) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  m_pCommunication->InstructCamera(ID_QZ650_SDKCMD_EXP_ONETIME_CANCEL);
  const uint32_t manual = 0;
  if (!WriteParam("CCameraQZ650::StopExpOneTime", ID_QZ650_SDKPRM_AE_MOD, "ID_QZ650_SDKPRM_AE_MOD", &manual, 4))
    return 0;
  m_kExpMode = 0;
  return 1;
}

// The receive thread's end of a one-time AE; the report goes out with no lock held.
CallbackNotice CCameraQZ650::FinishExpOneTime(int64_t result) {
  const int32_t previous = m_kExpMode;
  if (!IsOneTime(previous)) return CallbackNotice{static_cast<tagCAM_CALLBACK_ID>(-1), 0, 0, kCAM_NO_ERROR};
  m_kExpMode = 0;
  const uint32_t manual = 0;
  m_pCommunication->SetCameraParam(ID_QZ650_SDKPRM_AE_MOD, &manual, 4, 0);
  tagCAM_ERROR error = kCAM_NO_ERROR;
  if (result != 0) error = static_cast<tagCAM_ERROR>(previous == 7 ? 33 : 164);
  return CallbackNotice{kCAM_EXP_SETMODEEX, static_cast<uint64_t>(previous), 0, error};
}

// ---- shutter speed, sensitivity and limits -----------------------------------------------------

int CCameraQZ650::WriteShutterSpeed(const char* member, const tagCAM_RATIONAL* speed) {
  const uint64_t microseconds = Microseconds(*speed);
  if (!CheckExposureTime(microseconds)) return Fail(kExpInvalidShutter);
  const uint32_t times[10] = {static_cast<uint32_t>(microseconds)};
  return WriteParam(member, ID_QZ650_SDKPRM_EXP_T, "ID_QZ650_SDKPRM_EXP_T", times, sizeof times);
}

int CCameraQZ650::SetEXPAeShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) {
  if (!EnterSetting(bSynchronized, 37)) return 0;
  if (speed == nullptr || speed->denominator == 0) return Fail(kCAM_API_INVALID_PARAM);
  if (m_kExpMode == 0) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  return WriteShutterSpeed("CCameraQZ650::SetEXPAeShutterSpeed", speed);
}

int CCameraQZ650::GetEXPAeShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) {
  if (!EnterSetting(bSynchronized, 38)) return 0;
  if (speed == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  if (m_kExpMode == 0) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  *speed = {static_cast<int32_t>(m_ulExpTimeUs.load()), 1000000};
  return 1;
}

int CCameraQZ650::SetEXPManualShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) {
  if (!EnterSetting(bSynchronized, 39)) return 0;
  if (speed == nullptr || speed->denominator == 0) return Fail(kCAM_API_INVALID_PARAM);
  if (m_kExpMode != 0) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  return WriteShutterSpeed("CCameraQZ650::SetEXPManualShutterSpeed", speed);
}

int CCameraQZ650::GetEXPManualShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) {
  if (!EnterSetting(bSynchronized, 40)) return 0;
  if (speed == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  if (m_kExpMode != 0) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  uint32_t times[10] = {};
  if (!ReadParam("CCameraQZ650::GetEXPManualShutterSpeed", ID_QZ650_SDKPRM_EXP_T2, "ID_QZ650_SDKPRM_EXP_T2", times,
                 sizeof times))
    return 0;
  *speed = {static_cast<int32_t>(times[0]), 1000000};
  return 1;
}

int CCameraQZ650::SetEXPIso(int bSynchronized, int32_t iso) {
  if (!EnterSetting(bSynchronized, 41)) return 0;
  if (iso != 200 && iso != 400 && iso != 800 && iso != 1600 && iso != 3200 && iso != 6400 && iso != 12800)
    return Fail(kExpInvalidIso);
  if (iso == m_lExpIso) return 1;
  const auto index = static_cast<uint32_t>(GetIsoForFw(iso));
  if (!WriteParam("CCameraQZ650::SetEXPIso", ID_QZ650_SDKPRM_SNS, "ID_QZ650_SDKPRM_SNS", &index, 4)) return 0;
  m_lExpIso = iso;
  return 1;
}

int CCameraQZ650::GetEXPIso(int bSynchronized, int32_t* iso) {
  return ReportKept(bSynchronized, 42, iso, m_lExpIso);
}

int CCameraQZ650::SetEXPIsoGain(int bSynchronized, int32_t vgaGain, int32_t) {
  if (!EnterSetting(bSynchronized, 43)) return 0;
  const auto gain = static_cast<uint32_t>(vgaGain);
  if (gain > 480) return Fail(kExpInvalidIsoGain);
  return WriteParam("CCameraQZ650::SetEXPIsoGain", ID_QZ650_SDKPRM_GAIN, "ID_QZ650_SDKPRM_GAIN", &gain, 4);
}

int CCameraQZ650::GetEXPIsoGain(int bSynchronized, int32_t* vgaGain, int32_t*) {
  if (!EnterSetting(bSynchronized, 44)) return 0;
  if (vgaGain == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  uint32_t gain = 0;
  if (!ReadParam("CCameraQZ650::GetEXPIsoGain", ID_QZ650_SDKPRM_GAIN, "ID_QZ650_SDKPRM_GAIN", &gain, 4)) return 0;
  *vgaGain = static_cast<int32_t>(gain & 0xFFFF);
  return 1;
}

int CCameraQZ650::SetEXPOneTimeAEConditions(int bSynchronized, int32_t count, int32_t timeout) {
  if (!EnterSetting(bSynchronized, 52)) return 0;
  if (count < 1 || count > 100) return Fail(kExpInvalidCount);
  if (static_cast<uint32_t>(timeout) > 65535) return Fail(kExpInvalidOneTimeTimeout);
  if (count == m_lOneTimeAeAppropriateCount && timeout == m_lOneTimeAeTimeout) return 1;
  const uint32_t words[2] = {static_cast<uint32_t>(count), static_cast<uint32_t>(timeout)};
  if (!WriteParam("CCameraQZ650::SetEXPOneTimeAEConditions", ID_QZ650_SDKPRM_OT, "ID_QZ650_SDKPRM_OT", words,
                  sizeof words))
    return 0;
  m_lOneTimeAeAppropriateCount = count;
  m_lOneTimeAeTimeout = timeout;
  return 1;
}

int CCameraQZ650::GetEXPOneTimeAEConditions(int bSynchronized, int32_t* count, int32_t* timeout) {
  if (!EnterSetting(bSynchronized, 53)) return 0;
  if (count == nullptr || timeout == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *count = m_lOneTimeAeAppropriateCount;
  *timeout = m_lOneTimeAeTimeout;
  return 1;
}

int CCameraQZ650::SetEXPGainedExposureMode(int bSynchronized, tagCAM_EXP_GAINED_EXPOSURE_MODE mode) {
  if (!EnterSetting(bSynchronized, 46)) return 0;
  if (mode != 0 && mode != 1) return Fail(kExpInvalidGainedMode);
  if (mode == m_kGainedExposureMode) return 1;
  const auto value = static_cast<uint32_t>(mode);
  if (!WriteParam("CCameraQZ650::SetEXPGainedExposureMode", ID_QZ650_SDKPRM_EXP_LMD, "ID_QZ650_SDKPRM_EXP_LMD", &value,
                  4))
    return 0;
  m_kGainedExposureMode = mode;
  return 1;
}

int CCameraQZ650::GetEXPGainedExposureMode(int bSynchronized, tagCAM_EXP_GAINED_EXPOSURE_MODE* mode) {
  return ReportKept(bSynchronized, 47, mode, m_kGainedExposureMode);
}

int CCameraQZ650::SetEXPRealExposureLimit(int bSynchronized, tagCAM_RATIONAL* limit) {
  if (!EnterSetting(bSynchronized, 48)) return 0;
  if (limit == nullptr || limit->denominator == 0) return Fail(kExpInvalidLimit);
  const uint64_t microseconds = Microseconds(*limit);
  if (microseconds < 10000 || microseconds > 10000000) return Fail(kExpInvalidLimit);
  const auto value = static_cast<uint32_t>(microseconds);
  if (!WriteParam("CCameraQZ650::SetEXPRealExposureLimit", ID_QZ650_SDKPRM_EXP_LIM, "ID_QZ650_SDKPRM_EXP_LIM", &value,
                  4))
    return 0;
  m_ratRealExposureLimit = *limit;
  return 1;
}

int CCameraQZ650::GetEXPRealExposureLimit(int bSynchronized, tagCAM_RATIONAL* limit) {
  return ReportKept(bSynchronized, 49, limit, m_ratRealExposureLimit);
}

// ---- regions, histogram, SFL2 and exposure rotation --------------------------------------------

int CCameraQZ650::SetEXPAeRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) {
  if (!EnterSetting(bSynchronized, 30)) return 0;
  if (!SetRegionOf(ID_QZ650_EVA_AREA_AE, region)) return 0;
  return SetRegionOf(ID_QZ650_EVA_AREA_AE_HIST, region);
}

int CCameraQZ650::GetEXPAeRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  return GetRegionOf(bSynchronized, 31, ID_QZ650_EVA_AREA_AE, region);
}

int CCameraQZ650::SetEXPAeHistRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) {
  if (!EnterSetting(bSynchronized, 55)) return 0;
  return SetRegionOf(ID_QZ650_EVA_AREA_AE_HIST, region);
}

int CCameraQZ650::GetEXPAeHistRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  return GetRegionOf(bSynchronized, 56, ID_QZ650_EVA_AREA_AE_HIST, region);
}

int CCameraQZ650::SetEXPAeHistCoef(int bSynchronized, double red, double green, double blue) {
  if (!EnterSetting(bSynchronized, 57)) return 0;
  // Written so that NaN fails too.
  for (double c : {red, green, blue})
    if (!(c >= 0.0 && c < 2.0)) return Fail(kCAM_API_INVALID_PARAM);
  const uint16_t words[4] = {EncodeCoefficient(red), EncodeCoefficient(green), EncodeCoefficient(blue), 0};
  return WriteParam("CCameraQZ650::SetEXPAeHistCoef", ID_QZ650_SDKPRM_HIS_COEF, "ID_QZ650_SDKPRM_HIS_COEF", words,
                    sizeof words);
}

int CCameraQZ650::GetEXPAeHistCoef(int bSynchronized, double* red, double* green, double* blue) {
  if (!EnterSetting(bSynchronized, 58)) return 0;
  if (red == nullptr || green == nullptr || blue == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  uint16_t words[4] = {};
  if (!ReadParam("CCameraQZ650::GetEXPAeHistCoef", ID_QZ650_SDKPRM_HIS_COEF, "ID_QZ650_SDKPRM_HIS_COEF", words,
                 sizeof words))
    return 0;
  *red = DecodeCoefficient(words[0]);
  *green = DecodeCoefficient(words[1]);
  *blue = DecodeCoefficient(words[2]);
  return 1;
}

int CCameraQZ650::SetEXPSFL2Param(int bSynchronized, tagCAM_AE_SFL2_MODE mode, double threshold, double allowable) {
  if (!EnterSetting(bSynchronized, 59)) return 0;
  if (mode != 0 && mode != 1) return Fail(kCAM_API_INVALID_PARAM);
  for (double v : {threshold, allowable})
    if (!(v >= 0.0 && v <= 100.0)) return Fail(kCAM_API_INVALID_PARAM);
  const uint32_t words[3] = {mode != 0 ? 1u : 0u, static_cast<uint32_t>(threshold * 1000 + 0.0005),
                             static_cast<uint32_t>(allowable * 1000 + 0.0005)};
  return WriteParam("CCameraQZ650::SetEXPSFL2Param", ID_QZ650_SDKPRM_SFL2, "ID_QZ650_SDKPRM_SFL2", words, sizeof words);
}

int CCameraQZ650::SetExposureRotation(int bSynchronized, uint32_t count, tagCAM_ROTATE_RATIONALS* times) {
  static constexpr const char* kMember = "CCameraQZ650::SetExposureRotation";
  if (!EnterSetting(bSynchronized, 50)) return 0;
  if (count < 1 || count > 10) return Fail(kExpInvalidRotationCount);
  if (times == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  for (uint32_t i = 0; i < count; ++i)
    if (times->times[i].numerator == 0 || times->times[i].denominator == 0) return Fail(kCAM_API_INVALID_PARAM);
  const uint16_t rotation[2] = {static_cast<uint16_t>(count), static_cast<uint16_t>(SettingInt("HdrFrameRate", 1))};
  if (!WriteParam(kMember, ID_QZ650_SDKPRM_EXP_ROT, "ID_QZ650_SDKPRM_EXP_ROT", rotation, sizeof rotation)) return 0;
  uint32_t table[10] = {};
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t microseconds = Microseconds(times->times[i]);
    if (microseconds > 60000000) return Fail(kExpInvalidShutter);
    table[i] = static_cast<uint32_t>(microseconds);
  }
  if (!WriteParam(kMember, ID_QZ650_SDKPRM_EXP_T, "ID_QZ650_SDKPRM_EXP_T", table, sizeof table)) return 0;
  uint32_t used[10] = {};
  if (!ReadParam(kMember, ID_QZ650_SDKPRM_EXP_T2, "ID_QZ650_SDKPRM_EXP_T2", used, sizeof used)) return 0;
  std::fill(std::begin(m_alExpRotationTime), std::end(m_alExpRotationTime), 0);
  for (uint32_t i = 0; i < count; ++i) m_alExpRotationTime[i] = static_cast<int32_t>(used[i]);
  m_lExpRotationCount = static_cast<int32_t>(count);
  return 1;
}

int CCameraQZ650::GetExposureRotation(int bSynchronized, uint32_t* count, tagCAM_ROTATE_RATIONALS* times) {
  if (!EnterSetting(bSynchronized, 51)) return 0;
  if (count == nullptr || times == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  uint32_t used[10] = {};
  if (!ReadParam("CCameraQZ650::GetExposureRotation", ID_QZ650_SDKPRM_EXP_T2, "ID_QZ650_SDKPRM_EXP_T2", used,
                 sizeof used))
    return 0;
  const auto steps = static_cast<uint32_t>(std::clamp<int32_t>(m_lExpRotationCount, 0, 10));
  for (uint32_t i = 0; i < steps; ++i) times->times[i] = {static_cast<int32_t>(used[i]), 1000000};
  *count = steps;
  return 1;
}

// ---- the camera-module variant's target through the contrast curve -----------------------------

int CCameraQZM650::SetEXPTargetValue(int bSynchronized, uint32_t target) {
  static constexpr const char* kMember = "CCameraQZM650::SetEXPTargetValue";
  if (!EnterSetting(bSynchronized, 24)) return 0;
  if (target > 255) return Fail(kAeInvalidTarget);
  if (m_bAutoAeTargetValueMode == 1) {
    Trace(kMember, "%s End( m_bAutoAeTargetValueMode == TRUE ) End\n", kMember);
    return 1;
  }
  if (m_kContrastMode < 0 || m_kContrastMode > 3) return Fail(static_cast<tagCAM_ERROR>(190));
  // The camera's linear level whose output after the curve reaches the requested level.
  const std::vector<uint16_t>& curve = m_ausContrastLut[m_kContrastMode];
  uint32_t index = 0;
  for (uint32_t i = 0; i < curve.size(); ++i) {
    if (curve[i] >= target * 64) {
      index = i;
      break;
    }
  }
  const uint32_t word = index / 64;
  if (!WriteParam(kMember, ID_QZ650_SDKPRM_AE_TGT, "ID_QZ650_SDKPRM_AE_TGT", &word, 4)) return 0;
  m_lRequestedAeTarget = static_cast<int32_t>(target);
  return 1;
}

int CCameraQZM650::GetEXPTargetValue(int bSynchronized, uint32_t* target) {
  if (!EnterSetting(bSynchronized, 25)) return 0;
  if (target == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  uint32_t word = 0;
  if (!ReadParam("CCameraQZM650::GetEXPTargetValue", ID_QZ650_SDKPRM_AE_TGT, "ID_QZ650_SDKPRM_AE_TGT", &word, 4))
    return 0;
  if (m_kContrastMode >= 0 && m_kContrastMode <= 3) {
    // A camera word above 255 would index past the curve: it reads the curve's last entry.
    const std::size_t at = std::min<std::size_t>(std::size_t{word & 0xFFFF} * 64, kCurveEntries - 1);
    *target = m_ausContrastLut[m_kContrastMode][at] / 64u;
  }
  return 1;
}

int CCameraQZM650::SetAutoAETargetValueMode(int bSynchronized, int32_t mode) {
  static constexpr const char* kMember = "CCameraQZM650::SetIPContrastMode";
  if (!CCameraQZ650::SetAutoAETargetValueMode(bSynchronized, mode)) {
    Trace(kMember, "%s Error(Function CCameraQZ650::SetAutoAETargetValueMode() returned FALSE).\n", kMember);
    return 0;
  }
  uint32_t target = 0;
  if (!GetEXPTargetValue(bSynchronized, &target)) {
    Trace(kMember, "%s Error(Function GetEXPTargetValue() returned FALSE).\n", kMember);
    return 0;
  }
  m_lRequestedAeTarget = static_cast<int32_t>(target);
  return 1;
}

int CCameraQZM650::GetAutoAETargetValueMode(int bSynchronized, int32_t* mode) {
  if (!CCameraQZ650::GetAutoAETargetValueMode(bSynchronized, mode)) {
    Trace("CCameraQZM650::SetIPContrastMode",
          "CCameraQZM650::SetIPContrastMode Error(Function CCameraQZ650::GetAutoAETargetValueMode() returned FALSE).\n");
    return 0;
  }
  return 1;
}
