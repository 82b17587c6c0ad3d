#include "controllers/exposurecontrollerqz.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "boardlayer/VirtualCamera.h"
#include "entry/sdkframe.h"
#include "platform/ini.h"

namespace {

// k of the effective target of a negative adjustment: target x 64 / k.
constexpr long kNegativeAdjustmentDivisor[6] = {256, 203, 161, 128, 101, 80};  // -6 .. -1

}  // namespace

std::filesystem::path CExposureControllerQZ::CurrentDirectoryIni() {
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  return ec ? std::filesystem::path("Sencor.ini") : cwd / "Sencor.ini";
}

CExposureControllerQZ::CExposureControllerQZ(void** parts) : CFgController(parts) {}

CExposureControllerQZ::~CExposureControllerQZ() = default;

uint32_t CExposureControllerQZ::TickCount() const {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int CExposureControllerQZ::NotSupported() {
  SetError(kCAM_API_NOT_SUPPORTED);
  return 0;
}

bool CExposureControllerQZ::CheckSync(int bSynchronized) {
  if (bSynchronized != 0) return true;
  SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
  return false;
}

bool CExposureControllerQZ::CheckFunc(long function) {
  if (GetFuncEnable(function, m_lEXPState)) return true;
  SetError(kCAM_API_CALLED_IN_INVALID_STATE);
  return false;
}

bool CExposureControllerQZ::CheckBoardConfigured() {
  tagE_CONFIGSTATUS status = CONFIG_NOT_CONFIGURED;
  const tagMALRESULT r = m_pBoard->GetFPGAConfigurationStatus(&status);
  if (r != MAL_OK) {
    ConvertCameraBoardFuncError(r);
    return false;
  }
  if (status != CONFIG_CONFIGURED) {
    SetError(kCAM_IFCARD_CONFIGURATION_NOT_COMPLETED);
    return false;
  }
  return true;
}

// ---- hardware members -------------------------------------------------------------------------

int CExposureControllerQZ::ParamId(Param which) const {
  switch (which) {
    case Param::ManualSpeed: return 27;
    case Param::Iso: return 19;
    case Param::GainedMode: return 28;
    case Param::AeArea: return 21;
    case Param::AeAdjustment: return 22;
    case Param::RealLimit: return 29;
    case Param::Rotation: return 30;
    case Param::HistArea: return 31;
    case Param::HistCoef: return 32;
    case Param::IsoGain: return 108;
  }
  return 0;
}

int CExposureControllerQZ::SendParam(Param which, uint16_t* words, long bytes) {
  if (!m_pBoard) return 0;
  return WriteParam(ParamId(which), words, bytes) ? 1 : 0;
}

int CExposureControllerQZ::ReadParamOf(Param which, uint16_t* words, long bytes) {
  if (!m_pBoard) return 0;
  return ReadParam(ParamId(which), words, bytes) ? 1 : 0;
}

int CExposureControllerQZ::SetManualShutterSpeedToFW(uint16_t* words, long bytes) {
  if (!m_pBoard) return 0;
  OutputDebugLogFormatA("SetManualShutterSpeedToFW %d/%d\n", words[1], words[0]);
  return SendParam(Param::ManualSpeed, words, bytes);
}
int CExposureControllerQZ::SetIsoToFW(uint16_t* w, long n) { return SendParam(Param::Iso, w, n); }
int CExposureControllerQZ::SetGainedExposureModeToFW(uint16_t* w, long n) { return SendParam(Param::GainedMode, w, n); }
int CExposureControllerQZ::SetAeAreaToFW(uint16_t* w, long n) { return SendParam(Param::AeArea, w, n); }
int CExposureControllerQZ::SetAeHistAreaToFW(uint16_t* w, long n) { return SendParam(Param::HistArea, w, n); }
int CExposureControllerQZ::GetAeHistAreaToFW(uint16_t* w, long n) { return ReadParamOf(Param::HistArea, w, n); }
int CExposureControllerQZ::SetAeHistCoefToFW(uint16_t* w, long n) { return SendParam(Param::HistCoef, w, n); }
int CExposureControllerQZ::GetAeHistCoefToFW(uint16_t* w, long n) { return ReadParamOf(Param::HistCoef, w, n); }
int CExposureControllerQZ::SetIsoGainToFW(uint16_t* w, long n) { return SendParam(Param::IsoGain, w, n); }
int CExposureControllerQZ::GetIsoGainToFW(uint16_t* w, long n) { return ReadParamOf(Param::IsoGain, w, n); }
int CExposureControllerQZ::SetRealExposureLimitToFW(uint16_t* w, long n) { return SendParam(Param::RealLimit, w, n); }
int CExposureControllerQZ::GetRealExposureLimitToFW(uint16_t* w, long n) {
  return ReadParamOf(Param::RealLimit, w, n);
}
int CExposureControllerQZ::SetExposureRotationToFW(uint16_t* w, long n) { return SendParam(Param::Rotation, w, n); }
int CExposureControllerQZ::SetAeAdjustmentToFW(uint16_t* w, long n) { return SendParam(Param::AeAdjustment, w, n); }

// ---- grid and searches ------------------------------------------------------------------------

double CExposureControllerQZ::Seconds(const tagCAM_RATIONAL& speed) {
  return static_cast<double>(speed.numerator) / static_cast<double>(speed.denominator);
}

bool CExposureControllerQZ::ReferenceOf(const tagCAM_RATIONAL& speed, long* reference) {
  if (speed.denominator == 0) return false;
  const double r = Seconds(speed) * 100000 + 0.5;
  if (!(r > std::numeric_limits<int32_t>::min() && r < std::numeric_limits<int32_t>::max())) return false;
  *reference = static_cast<int32_t>(r);
  return true;
}

double CExposureControllerQZ::GetSpeed(long index) const { return m_pExposureTime->GetApp(index); }

void CExposureControllerQZ::GetSpeed(tagCAM_RATIONAL* speed, long index) const {
  *speed = tagCAM_RATIONAL{static_cast<int32_t>(m_pExposureTime->GetAppNumerator(index)),
                           static_cast<int32_t>(m_pExposureTime->GetAppDenominator(index))};
}

double CExposureControllerQZ::GetFWSpeed(long index, long adjustment) const {
  return m_pExposureTime->GetAdjustment(index, adjustment);
}

int CExposureControllerQZ::DispersionBinarySearch(long reference, long* index) const {
  long low = m_pExposureTime->GetMinIndex(), high = m_pExposureTime->GetMaxIndex();
  if (reference < m_pExposureTime->GetReference(low) || reference > m_pExposureTime->GetReference(high)) return 0;
  while (low <= high) {
    const long middle = (low + high) / 2;
    const long r = m_pExposureTime->GetReference(middle);
    if (r == reference) {
      *index = middle;
      return 1;
    }
    if (r < reference)
      low = middle + 1;
    else
      high = middle - 1;
  }
  return 0;
}

int CExposureControllerQZ::ContinuityBinarySearch(long reference, long* index) const {
  long low = m_pExposureTime->GetMinIndex(), high = m_pExposureTime->GetMaxIndex();
  if (reference < m_pExposureTime->GetReference(low) || reference > m_pExposureTime->GetReference(high)) return 0;
  while (high - low > 1) {
    const long middle = (low + high) / 2;
    const long r = m_pExposureTime->GetReference(middle);
    if (r == reference) {
      *index = middle;
      return 1;
    }
    if (r < reference)
      low = middle;
    else
      high = middle;
  }
  const long below = reference - m_pExposureTime->GetReference(low);
  const long above = m_pExposureTime->GetReference(high) - reference;
  *index = below < above ? low : high;
  return 1;
}

long CExposureControllerQZ::GetSpeedIndex(tagCAM_RATIONAL speed) const {
  long reference = 0, index = -1;
  if (!ReferenceOf(speed, &reference) || !DispersionBinarySearch(reference, &index)) return -1;
  return index;
}

int CExposureControllerQZ::BinarySearchNearestShutterSpeed(double seconds, long* index, tagCAM_RATIONAL* speed,
                                                          tagCAM_RATIONAL* next) const {
  const long min = m_pExposureTime->GetMinIndex(), max = m_pExposureTime->GetMaxIndex();
  long low = min, high = max;
  if (!(seconds > GetSpeed(min))) {
    high = low;
  } else if (!(seconds < GetSpeed(max))) {
    low = high;
  } else {
    while (high - low > 1) {
      const long middle = (low + high) / 2;
      const double t = GetSpeed(middle);
      if (t == seconds) {
        low = middle;
        high = middle + 1;
        break;
      }
      if (t < seconds)
        low = middle;
      else
        high = middle;
    }
  }
  *index = low;
  if (speed) GetSpeed(speed, low);
  if (next) GetSpeed(next, high);
  return 1;
}

double CExposureControllerQZ::GetCurrentAdjustmentGain() const {
  return std::pow(2.0, static_cast<double>(m_lAdjustment) / 3.0);
}

int CExposureControllerQZ::GetAdjustedShutterSpeed(const tagCAM_RATIONAL& speed, long* index,
                                                   tagCAM_RATIONAL* out) const {
  return BinarySearchNearestShutterSpeed(Seconds(speed) * GetCurrentAdjustmentGain(), index, out, nullptr);
}

int CExposureControllerQZ::GetReadjustedShutterSpeed(const tagCAM_RATIONAL& speed, long* index,
                                                     tagCAM_RATIONAL* out) const {
  return BinarySearchNearestShutterSpeed(Seconds(speed) / GetCurrentAdjustmentGain(), index, out, nullptr);
}

// ---- common helpers ---------------------------------------------------------------------------

long CExposureControllerQZ::StateOfMode(tagCAM_EXP_MODE mode) {
  if (mode == 0) return 0;
  if (mode == 7 || mode == 8 || mode == 10) return 1;
  return 2;
}

long CExposureControllerQZ::EffectiveTargetFor(unsigned long target, long adjustment) const {
  if (adjustment < 0 && adjustment >= -6)
    return static_cast<long>(target * 64 / kNegativeAdjustmentDivisor[adjustment + 6]);
  return static_cast<long>(target);
}

int CExposureControllerQZ::SetAdjustmentToHW(long adjustment) {
  const uint16_t word = adjustment >= 0 ? static_cast<uint16_t>(adjustment)
                                        : static_cast<uint16_t>(static_cast<uint16_t>(-adjustment) | 0x80);
  if (static_cast<int16_t>(word) == m_sLastAdjustment) return 1;
  uint16_t words[1] = {word};
  if (!SetAeAdjustmentToFW(words, 2)) return 0;
  m_sLastAdjustment = static_cast<int16_t>(word);
  return 1;
}

int CExposureControllerQZ::SetShutterSpeedData(long index) {
  uint16_t words[2] = {static_cast<uint16_t>(m_pExposureTime->GetFWDenominator(index)),
                       static_cast<uint16_t>(m_pExposureTime->GetFWNumerator(index))};
  if (!m_pBoard || (words[0] == m_wLastShutterSpeed[0] && words[1] == m_wLastShutterSpeed[1])) return 1;
  if (!SetManualShutterSpeedToFW(words, 4)) return 0;
  m_wLastShutterSpeed[0] = words[0];
  m_wLastShutterSpeed[1] = words[1];
  return 1;
}

int CExposureControllerQZ::SetAeShutterSpeed(tagCAM_RATIONAL* speed) {
  long reference = 0, index = 0;
  if (!ReferenceOf(*speed, &reference) || !ContinuityBinarySearch(reference, &index)) {
    SetError(kCAM_EXP_INVALID_SHUTTER_SPEED);
    return 0;
  }
  if (!SetShutterSpeedData(index)) return 0;
  GetSpeed(speed, index);
  return 1;
}

int CExposureControllerQZ::IsChangeRegion(const tagCAM_RECTANGLE_EX& region) {
  tagCAM_RECTANGLE_EX current{};
  GetRegion(1, &current);
  return current.left != region.left || current.top != region.top || current.right != region.right ||
         current.bottom != region.bottom;
}

int CExposureControllerQZ::ChangeMode(int bSynchronized, tagCAM_EXP_MODE mode) {
  if (!CheckFunc(ID_FNC_EXP_SETMODE)) return 0;
  if (!IsEnableAeMode(mode)) {
    SetError(kCAM_EXP_INVALID_MODE);
    return 0;
  }
  if (IsOneTimeAe(mode) ? bSynchronized != 0 : bSynchronized == 0) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return 0;
  }
  if (mode == kCAM_EXP_AE_CUSTOM && !m_pEvaluateFunction) {
    SetError(static_cast<tagCAM_ERROR>(31));
    return 0;
  }
  if (mode == kCAM_EXP_MANUAL && m_eMode != kCAM_EXP_MANUAL) {
    tagCAM_RATIONAL speed = m_stAeShutterSpeed;
    if (!SetAeShutterSpeed(&speed)) return 0;
    m_stAeShutterSpeed = speed;
    m_stManualShutterSpeed = speed;
  } else if (mode != kCAM_EXP_MANUAL && m_eMode == kCAM_EXP_MANUAL) {
    m_stAeShutterSpeed = m_stManualShutterSpeed;
  }
  if (mode != m_eMode) ResetExposedStatus();
  m_eMode = mode;
  SetAeParam(mode);
  m_lEXPState = StateOfMode(mode);
  int unused = 0;
  JudgeOneTimeExposureTimeout(1, 0, &unused);
  return 1;
}

int CExposureControllerQZ::SetManualShutterSpeedOnGrid(tagCAM_RATIONAL* speed) {
  if (!speed) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  long reference = 0, index = 0;
  const double seconds = speed->denominator ? Seconds(*speed) : std::numeric_limits<double>::quiet_NaN();
  if (!(seconds >= GetSpeed(m_pExposureTime->GetMinIndex()) && seconds <= GetSpeed(m_pExposureTime->GetMaxIndex())) ||
      !ReferenceOf(*speed, &reference) || !ContinuityBinarySearch(reference, &index)) {
    SetError(kCAM_EXP_INVALID_SHUTTER_SPEED);
    return 0;
  }
  if (!m_pBoard) {
    m_stManualShutterSpeed = *speed;
    return 1;
  }
  uint16_t words[2] = {static_cast<uint16_t>(m_pExposureTime->GetFWDenominator(index)),
                       static_cast<uint16_t>(m_pExposureTime->GetFWNumerator(index))};
  if (words[0] != m_wLastShutterSpeed[0] || words[1] != m_wLastShutterSpeed[1]) {
    if (!SetManualShutterSpeedToFW(words, 4)) return 0;
    m_wLastShutterSpeed[0] = words[0];
    m_wLastShutterSpeed[1] = words[1];
  }
  GetSpeed(&m_stManualShutterSpeed, index);
  return 1;
}

int CExposureControllerQZ::ReadAvePixelsParam(tagCAM_AREA_AVE_EX* average) {
  if (!m_pBoard) return 1;
  uint16_t words[2] = {};
  if (!ReadParam(24, words, 4)) return 0;
  if (average) *average = tagCAM_AREA_AVE_EX{words[0] & 0xFF, words[0] >> 8, words[1] & 0xFF};
  return 1;
}

// ---- public operations ------------------------------------------------------------------------

int CExposureControllerQZ::SetDefaultParameters() {
  std::lock_guard lock(m_lock);
  tagCAM_EXP_MODE mode = kCAM_EXP_MANUAL;
  GetMode(1, &mode);
  if (mode != kCAM_EXP_MANUAL) {
    tagCAM_AE_LOCK_STATE lockState{};
    GetLock(1, &lockState);
    if (lockState != 1) SetLock(1, static_cast<tagCAM_AE_LOCK_STATE>(1));
  }
  if (mode != kCAM_EXP_AE_NORMAL) SetMode(1, kCAM_EXP_AE_NORMAL);
  tagCAM_RATIONAL shortest{};
  GetSpeed(&shortest, m_pExposureTime->GetMinIndex());
  if (!SetAeShutterSpeed(&shortest)) return 0;
  m_stAeShutterSpeed = shortest;
  m_stSavedShutterSpeed = shortest;
  return 1;
}

int CExposureControllerQZ::SetAdjustment(int bSynchronized, long adjustment) {
  std::lock_guard lock(m_lock);
  if (!CheckFunc(ID_FNC_EXP_SETADJUSTMENT) || !CheckSync(bSynchronized)) return 0;
  if (adjustment < -6 || adjustment > 6) {
    SetError(kCAM_AE_INVALID_ADJUSTMENT_PARAM);
    return 0;
  }
  long effective = m_lEffectiveTarget, sent = 0;
  if (m_eAdjustmentMode == EXP_ADJUSTMENT_IN_CAMERA) {
    effective = EffectiveTargetFor(m_ulTargetValue, adjustment);
    sent = adjustment < 0 ? 0 : adjustment;
  }
  if (!SetAdjustmentToHW(sent)) return 0;
  m_lEffectiveTarget = effective;
  m_lAdjustment = adjustment;
  return 1;
}

int CExposureControllerQZ::GetAdjustment(int bSynchronized, long* adjustment) {
  if (!adjustment) return 0;
  std::lock_guard lock(m_lock);
  if (!CheckFunc(ID_FNC_EXP_GETADJUSTMENT) || !CheckSync(bSynchronized)) return 0;
  *adjustment = m_lAdjustment;
  return 1;
}

int CExposureControllerQZ::RegisterEvaluateFunction(int bSynchronized, CAM_AE_EVALUATE_FUNCTION function,
                                                    void* user) {
  std::lock_guard lock(m_lock);
  if (!CheckFunc(ID_FNC_EXP_REGISTEREVALUATEFUNCTION) || !CheckSync(bSynchronized)) return 0;
  if (!function) {
    SetError(static_cast<tagCAM_ERROR>(25));
    return 0;
  }
  m_pEvaluateFunction = function;
  m_pEvaluateUser = user;
  return 1;
}

int CExposureControllerQZ::SetRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) {
  std::lock_guard lock(m_lock);
  if (!CheckFunc(ID_FNC_EXP_SETREGION) || !CheckSync(bSynchronized)) return 0;
  const tagCAM_RECTANGLE_EX wanted = RegionOrFull(region);
  if (IsChangeRegion(wanted)) ResetExposedStatus();
  if (!PlaceRegion(wanted, 0, kCAM_AE_INVALID_REGION, nullptr, nullptr,
                   [&](uint16_t* area) { return SetAeAreaToFW(area, 8) != 0; }))
    return 0;
  m_stAeRegion = wanted;
  MemoryLVCondition();
  return 1;
}

int CExposureControllerQZ::GetRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  std::lock_guard lock(m_lock);
  if (!CheckFunc(ID_FNC_EXP_GETREGION) || !CheckSync(bSynchronized)) return 0;
  if (!region) return 1;
  tagCAM_RECTANGLE_EX stored = m_stAeRegion;
  if (m_pConverter)
    m_pConverter->ConvertRegionInCurrentLVCondition(&m_stLVCondition, &stored, region, 0);
  else
    *region = stored;
  return 1;
}

int CExposureControllerQZ::GetMode(int bSynchronized, tagCAM_EXP_MODE* mode) {
  std::lock_guard lock(m_lock);
  if (!CheckFunc(ID_FNC_EXP_GETMODE) || !CheckSync(bSynchronized)) return 0;
  if (mode) *mode = m_eMode;
  return 1;
}

int CExposureControllerQZ::SetLock(int bSynchronized, tagCAM_AE_LOCK_STATE lock) {
  std::lock_guard guard(m_lock);
  if (!CheckFunc(ID_FNC_EXP_SETLOCK) || !CheckSync(bSynchronized)) return 0;
  if (lock != 0 && lock != 1) {
    SetError(kCAM_AE_INVALID_LOCK_STATE);
    return 0;
  }
  m_eLockState = lock;
  m_lEXPState = lock == 0 ? 3 : 2;
  return 1;
}

int CExposureControllerQZ::GetLock(int bSynchronized, tagCAM_AE_LOCK_STATE* lock) {
  std::lock_guard guard(m_lock);
  if (!CheckFunc(ID_FNC_EXP_GETLOCK) || !CheckSync(bSynchronized)) return 0;
  if (lock) *lock = m_eLockState;
  return 1;
}

int CExposureControllerQZ::SetTargetValue(int bSynchronized, unsigned long value) {
  std::lock_guard lock(m_lock);
  if (!CheckFunc(ID_FNC_EXP_SETTARGETVALUE) || !CheckSync(bSynchronized)) return 0;
  if (value >= 256) {
    SetError(kCAM_AE_INVALID_TARGET_VALUE);
    return 0;
  }
  m_lEffectiveTarget = EffectiveTargetFor(value, m_lAdjustment);
  m_ulTargetValue = value;
  return 1;
}

int CExposureControllerQZ::GetTargetValue(int bSynchronized, unsigned long* value) {
  std::lock_guard lock(m_lock);
  if (!CheckFunc(ID_FNC_EXP_GETTARGETVALUE) || !CheckSync(bSynchronized)) return 0;
  if (value) *value = m_ulTargetValue;
  return 1;
}

int CExposureControllerQZ::GetExposedStatus(int bSynchronized, tagCAM_AE_STATUS* status) {
  std::lock_guard lock(m_lock);
  if (!GetFuncEnable(ID_FNC_EXP_GET_EXPOSEDSTATUS, m_lEXPState)) {
    OutputDebugLogFormatA("ID_FNC_EXP_GET_EXPOSEDSTATUS kCAM_API_CALLED_IN_INVALID_STATE EXPState:%ld\n", m_lEXPState);
    SetError(kCAM_API_CALLED_IN_INVALID_STATE);
    return 0;
  }
  if (!bSynchronized) {
    OutputDebugLogA("ID_FNC_EXP_GET_EXPOSEDSTATUS kCAM_WRONG_SYNCHRONIZED_MODE\n");
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return 0;
  }
  if (status) *status = m_eExposedStatus;
  return 1;
}

int CExposureControllerQZ::ResetExposedStatus() {
  std::lock_guard lock(m_lock);
  m_eExposedStatus = static_cast<tagCAM_AE_STATUS>(3);
  return 1;
}

int CExposureControllerQZ::SetAeShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) {
  std::lock_guard lock(m_lock);
  if (!speed) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  if (!CheckFunc(ID_FNC_EXP_SETAESHUTTERSPEED) || !CheckSync(bSynchronized)) return 0;
  tagCAM_RATIONAL current{};
  if (!GetAeShutterSpeed(bSynchronized, &current)) return 0;
  if (current.numerator == speed->numerator && current.denominator == speed->denominator) return 1;
  const tagCAM_EXP_MODE old = m_eMode;
  if (!SetMode(bSynchronized, kCAM_EXP_MANUAL)) {
    SetMode(IsOneTimeAe(old) ? 0 : bSynchronized, old);
    return 0;
  }
  if (!SetManualShutterSpeed(bSynchronized, speed)) {
    SetMode(IsOneTimeAe(old) ? 0 : bSynchronized, old);
    return 0;
  }
  return SetMode(IsOneTimeAe(old) ? 0 : bSynchronized, old);
}

int CExposureControllerQZ::GetAeShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) {
  std::lock_guard lock(m_lock);
  if (!GetFuncEnable(ID_FNC_EXP_GET_AESHUTTERSPEED, m_lEXPState)) {
    OutputDebugLogFormatA("ID_FNC_EXP_GET_AESHUTTERSPEED kCAM_API_CALLED_IN_INVALID_STATE EXPstate:%ld\n",
                          m_lEXPState);
    SetError(kCAM_API_CALLED_IN_INVALID_STATE);
    return 0;
  }
  if (!bSynchronized) {
    OutputDebugLogA("ID_FNC_EXP_GET_AESHUTTERSPEED kCAM_WRONG_SYNCHRONIZED_MODE\n");
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return 0;
  }
  if (!speed) return 1;
  if (m_eAdjustmentMode == EXP_ADJUSTMENT_BY_TIME) {
    long index = 0;
    GetAdjustedShutterSpeed(m_stAeShutterSpeed, &index, speed);
  } else {
    *speed = m_stAeShutterSpeed;
  }
  return 1;
}

int CExposureControllerQZ::GetManualShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) {
  std::lock_guard lock(m_lock);
  if (!GetFuncEnable(ID_FNC_EXP_GET_MANUALSHUTTERSPEED, m_lEXPState)) {
    OutputDebugLogFormatA("ID_FNC_EXP_GET_MANUALSHUTTERSPEED kCAM_API_CALLED_IN_INVALID_STATE EXPstate:%ld\n",
                          m_lEXPState);
    SetError(kCAM_API_CALLED_IN_INVALID_STATE);
    return 0;
  }
  if (!bSynchronized) {
    OutputDebugLogA("ID_FNC_EXP_GET_MANUALSHUTTERSPEED kCAM_WRONG_SYNCHRONIZED_MODE\n");
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return 0;
  }
  if (speed) *speed = m_stManualShutterSpeed;
  return 1;
}

int CExposureControllerQZ::SetIso(int bSynchronized, long iso) {
  std::lock_guard lock(m_lock);
  if (!CheckSync(bSynchronized)) return 0;
  uint16_t code = 0;
  if (!CheckGetISOValue(iso, &code)) {
    SetError(kCAM_EXP_INVALID_ISO);
    return 0;
  }
  uint16_t words[1] = {code};
  if (!SetIsoToFW(words, 2)) return 0;
  m_lIso = iso;
  return 1;
}

int CExposureControllerQZ::GetIso(int bSynchronized, long* iso) {
  std::lock_guard lock(m_lock);
  if (!CheckSync(bSynchronized)) return 0;
  if (!m_pBoard) {
    if (iso) *iso = m_lIso;
    return 1;
  }
  uint16_t code[1] = {};
  if (!ReadParam(19, code, 2)) return 0;
  long value = 0;
  if (!CheckGetISO(code[0], &value)) {
    SetError(kCAM_CAMERA_UNKNOWN_ERROR);
    return 0;
  }
  if (iso) *iso = value;
  return 1;
}

int CExposureControllerQZ::SetOneTimeAEConditions(int bSynchronized, long count, long timeout) {
  std::lock_guard lock(m_lock);
  if (!CheckFunc(ID_FNC_EXP_SETONETIMEAECONDITIONS) || !CheckSync(bSynchronized)) return 0;
  if (count < 1 || count > 100) {
    SetError(kCAM_EXP_INVALID_APPROPRIATEEXPCOUNT);
    return 0;
  }
  if (static_cast<unsigned long>(timeout) > 100000) {
    SetError(kCAM_EXP_INVALID_ONETIME_TIMEOUT);
    return 0;
  }
  m_lOneTimeAppropriateCount = count;
  m_dwOneTimeTimeout = static_cast<uint32_t>(timeout);
  return 1;
}

int CExposureControllerQZ::GetOneTimeAEConditions(int bSynchronized, long* count, long* timeout) {
  std::lock_guard lock(m_lock);
  if (!CheckFunc(ID_FNC_EXP_GETONETIMEAECONDITIONS) || !CheckSync(bSynchronized)) return 0;
  if (count) *count = m_lOneTimeAppropriateCount;
  if (timeout) *timeout = static_cast<long>(m_dwOneTimeTimeout);
  return 1;
}

int CExposureControllerQZ::StopOneTime(int bSynchronized) {
  std::lock_guard lock(m_lock);
  if (!CheckFunc(ID_FNC_EXP_STOPONETIME) || !CheckSync(bSynchronized)) return 0;
  int unused = 0;
  JudgeOneTimeExposureTimeout(1, 0, &unused);
  return 1;
}

int CExposureControllerQZ::StopExposure() {
  std::lock_guard lock(m_lock);
  if (IsOneTimeAe(m_eMode)) return SetMode(1, kCAM_EXP_MANUAL);
  return 1;
}

int CExposureControllerQZ::GetAeValue(int bSynchronized, unsigned long* value) {
  std::lock_guard lock(m_lock);
  if (!CheckSync(bSynchronized)) return 0;
  unsigned long v = 0;
  const int result = GetAeValueForNormalAuto(&v);
  if (result && value) *value = v;
  return result;
}

int CExposureControllerQZ::GetSFLAeValue(int bSynchronized, unsigned long* value) {
  std::lock_guard lock(m_lock);
  if (!CheckSync(bSynchronized)) return 0;
  if (value) *value = m_ulLastSFLAeValue;
  return 1;
}

int CExposureControllerQZ::AvePixels(int bSynchronized, tagCAM_AREA_AVE_EX* average) {
  std::lock_guard lock(m_lock);
  if (!CheckSync(bSynchronized)) return 0;
  return GetAvePixelsData(average);
}

int CExposureControllerQZ::GetAvePixelsData(tagCAM_AREA_AVE_EX* average) { return ReadAvePixelsParam(average); }

int CExposureControllerQZ::SetIsoGain(int bSynchronized, long gain, long) {
  std::lock_guard lock(m_lock);
  if (!CheckSync(bSynchronized)) return 0;
  if (gain >= 1024) {
    SetError(kCAM_EXP_INVALID_ISO_GAIN);
    return 0;
  }
  if (!m_pBoard) return 1;
  if (!CheckBoardConfigured()) return 0;
  uint16_t words[1] = {static_cast<uint16_t>(gain)};
  return SetIsoGainToFW(words, 2);
}

int CExposureControllerQZ::GetIsoGain(int bSynchronized, long* gain, long*) {
  std::lock_guard lock(m_lock);
  if (!CheckSync(bSynchronized)) return 0;
  if (!m_pBoard) return 1;
  if (!CheckBoardConfigured()) return 0;
  uint16_t words[1] = {};
  if (!GetIsoGainToFW(words, 2)) return 0;
  if (gain) *gain = words[0] & 0x3FF;
  return 1;
}

int CExposureControllerQZ::SetWBGain(double r, double g, double b) {
  std::lock_guard lock(m_lock);
  m_dWBGain[0] = r;
  m_dWBGain[1] = g;
  m_dWBGain[2] = b;
  return 1;
}

int CExposureControllerQZ::SetBBOffset(int16_t r, int16_t g, int16_t b) {
  std::lock_guard lock(m_lock);
  m_sBBOffset[0] = r;
  m_sBBOffset[1] = g;
  m_sBBOffset[2] = b;
  return 1;
}

int CExposureControllerQZ::SetLVBinningMode(tagCAM_LV_BINNING_MODE mode) {
  std::lock_guard lock(m_lock);
  m_eLVBinningMode = mode;
  return 1;
}

int CExposureControllerQZ::SetRegionBuffer(tagCAM_RECTANGLE_EX region) {
  std::lock_guard lock(m_lock);
  m_stAeRegionBuffer = region;
  return 1;
}

int CExposureControllerQZ::GetShutterSpeed(tagCAM_RATIONAL* speed) {
  std::lock_guard lock(m_lock);
  if (speed) *speed = m_lEXPState == 0 ? m_stManualShutterSpeed : m_stAeShutterSpeed;
  return 1;
}

int CExposureControllerQZ::SetAdjustmentMode(tagE_EXP_ADJUSTMENT_MODE mode, int keep) {
  std::lock_guard lock(m_lock);
  if (static_cast<uint32_t>(mode) > 2) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  if (mode == m_eAdjustmentMode) return 1;
  const tagE_EXP_ADJUSTMENT_MODE previous = m_eAdjustmentMode;
  tagCAM_RATIONAL ae = m_stAeShutterSpeed, saved = m_stSavedShutterSpeed;
  long savedIndex = m_lSavedIndex, effective = m_lEffectiveTarget, index = 0;
  if (mode == EXP_ADJUSTMENT_BY_TIME) {
    if (!SetAdjustmentToHW(0)) return 0;
    if (keep == 0) {
      GetReadjustedShutterSpeed(ae, &index, &ae);
    } else {
      index = savedIndex;
      ae = saved;
    }
    if (!SetShutterSpeedData(index)) return 0;
  } else if (mode == EXP_ADJUSTMENT_IN_CAMERA) {
    effective = EffectiveTargetFor(m_ulTargetValue, m_lAdjustment);
    if (!SetAdjustmentToHW(m_lAdjustment >= 0 ? m_lAdjustment : 0)) return 0;
    if (previous == EXP_ADJUSTMENT_BY_TIME) {
      if (keep) {
        saved = ae;
        BinarySearchNearestShutterSpeed(Seconds(saved), &savedIndex, nullptr, nullptr);
      }
      GetAdjustedShutterSpeed(ae, &index, &ae);
      if (!SetShutterSpeedData(index)) return 0;
    }
  } else {
    if (!SetAdjustmentToHW(0)) return 0;
    if (previous == EXP_ADJUSTMENT_BY_TIME) {
      GetAdjustedShutterSpeed(ae, &index, &ae);
      if (!SetShutterSpeedData(index)) return 0;
    }
  }
  m_stAeShutterSpeed = ae;
  m_stSavedShutterSpeed = saved;
  m_lSavedIndex = savedIndex;
  m_lEffectiveTarget = effective;
  m_eAdjustmentMode = mode;
  return 1;
}

int CExposureControllerQZ::GetAdjustmentMode(tagE_EXP_ADJUSTMENT_MODE* mode) {
  std::lock_guard lock(m_lock);
  if (mode) *mode = m_eAdjustmentMode;
  return 1;
}

double CExposureControllerQZ::GetAdjustmentGainForLUT() {
  std::lock_guard lock(m_lock);
  return m_eAdjustmentMode == EXP_ADJUSTMENT_BY_TIME ? GetCurrentAdjustmentGain() : 1.0;
}

int CExposureControllerQZ::SetParam(long blockDivisor, long blockValueDivisor, long brightBlockLimit,
                                    long brightLevel, long motionThreshold, long shortPause,
                                    long largeMotionThreshold, long longPause, long histogramShift) {
  std::lock_guard lock(m_lock);
  const long values[9] = {blockDivisor,  blockValueDivisor,    brightBlockLimit, brightLevel,   motionThreshold,
                          shortPause,    largeMotionThreshold, longPause,        histogramShift};
  for (int i = 0; i < 9; ++i) m_lAeParam[i] = values[i];
  const std::string shift = platform::ini::getString(CurrentDirectoryIni(), "AE Parameter", "HistgramShift", "5");
  if (!shift.empty()) m_lAeParam[8] = std::strtol(shift.c_str(), nullptr, 10);
  return 1;
}

int CExposureControllerQZ::SetAeParam(tagCAM_EXP_MODE mode) {
  std::lock_guard lock(m_lock);
  struct Row {
    long motion, shortPause, largeMotion, longPause;
    tagCAM_EXP_MODE counter;
  };
  // Modes without pause judge motion against thresholds no scene reaches.
  static constexpr Row kRows[13] = {
      {0, 0, 0, 0, kCAM_EXP_MANUAL},          {3000, 0, 5000, 0, kCAM_EXP_AE_NORMAL},
      {3000, 0, 5000, 0, kCAM_EXP_AE_SFL},      {3000, 0, 5000, 0, kCAM_EXP_AE_CUSTOM},
      {150, 1500, 1000, 2500, kCAM_EXP_AE_NORMAL}, {150, 1500, 1000, 2500, kCAM_EXP_AE_SFL},
      {300, 1500, 1000, 2500, kCAM_EXP_AE_SFL},  {3000, 0, 5000, 0, kCAM_EXP_AE_NORMAL},
      {3000, 0, 5000, 0, kCAM_EXP_AE_SFL},      {3000, 0, 5000, 0, kCAM_EXP_AE_SFL2},
      {3000, 0, 5000, 0, kCAM_EXP_AE_SFL2},     {150, 1500, 1000, 2500, kCAM_EXP_AE_SFL2},
      {300, 1500, 1000, 2500, kCAM_EXP_AE_SFL2},
  };
  if (mode <= 0 || mode > 12) return 1;
  const Row& row = kRows[mode];
  SetParam(32, 2, 2, 230, row.motion, row.shortPause, row.largeMotion, row.longPause, 5);
  ResetAEExecCounter(row.counter);
  return 1;
}

int CExposureControllerQZ::SetIPColor(tagCAM_IP_COLOR_MODE mode) {
  std::lock_guard lock(m_lock);
  m_eIPColorMode = mode;
  return 1;
}

int CExposureControllerQZ::GetExposureStatus(int* a, int* b, long* c) {
  std::lock_guard lock(m_lock);
  if (!m_pBoard) return 1;
  uint16_t word[1] = {};
  if (!ReadParam(26, word, 2)) return 0;
  if (a) *a = (word[0] >> 7) & 1;
  if (b) *b = (word[0] >> 4) & 1;
  if (c) *c = word[0] & 0x0F;
  return 1;
}

void CExposureControllerQZ::ResetAEExecCounterAll() {
  for (int i = 0; i < 4; ++i) m_lAeExecCounter[i] = m_lAeExecReset[i];
}

void CExposureControllerQZ::ResetAEExecCounter(tagCAM_EXP_MODE mode) {
  switch (mode) {
    case 0: m_lAeExecCounter[0] = m_lAeExecReset[0]; break;
    case 1: case 4: case 7: m_lAeExecCounter[1] = m_lAeExecReset[1]; break;
    case 3: m_lAeExecCounter[3] = m_lAeExecReset[3]; break;
    case 2: case 5: case 6: case 8: m_lAeExecCounter[2] = m_lAeExecReset[2]; break;
    default: break;
  }
}

int CExposureControllerQZ::LookupIsoCode(const long* table, size_t size, long iso, uint16_t* code) {
  for (size_t i = 0; i < size; ++i)
    if (table[i] == iso) {
      *code = static_cast<uint16_t>(i);
      return 1;
    }
  return 0;
}

int CExposureControllerQZ::LookupIso(const long* table, size_t size, uint16_t code, long* iso) {
  if (code >= size) return 0;
  *iso = table[code];
  return 1;
}
