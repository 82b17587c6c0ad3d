#include "controllers/exposurecontrollerqz640.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "boardlayer/VirtualCamera.h"
#include "controllers/autoaetargetvalueqz640.h"
#include "entry/sdkframe.h"
#include "platform/ini.h"

namespace {

constexpr long kIsoQZ640[] = {100, 200, 400, 800, 1600, 3200};
constexpr double kLargestHistCoef = 1.9999999999999998;

}  // namespace

CExposureControllerQZ640::CExposureControllerQZ640(void** parts, CAM_IMAGE_INFO_CIF3* imageInfo)
    : CExposureControllerQZ620(parts), m_pImageInfo(imageInfo) {
  m_pExposureTime = &m_cExposureTimeQZ640;
  m_dMovementReferenceWidth = 1600.0;
  m_lEffectiveTarget = 150;
  GetSpeed(&m_stAeShutterSpeed, m_pExposureTime->GetMinIndex());
  m_stManualShutterSpeed = m_stAeShutterSpeed;
  m_dPreviousSFLSpeed = m_dPreviousSFL2Speed = GetSpeed(m_pExposureTime->GetMinIndex());
  const auto ini = CurrentDirectoryIni();
  const char* const defaults[3] = {"1.0", "0.125", "0.01"};
  for (int i = 0; i < 3; ++i) {
    const std::string key = "BorderValue" + std::to_string(i + 1);
    const std::string text = platform::ini::getString(ini, "SFL2", key, defaults[i]);
    if (!text.empty()) m_dBorderValue[i] = std::strtod(text.c_str(), nullptr);
  }
  const int targets[4] = {1, 10, 50, 100};
  for (int i = 0; i < 4; ++i)
    m_lTempTargetValue[i] = platform::ini::getInt(ini, "SFL2", "TempTargetValue" + std::to_string(i + 1), targets[i]);
}

CExposureControllerQZ640::~CExposureControllerQZ640() = default;

int CExposureControllerQZ640::CheckGetISOValue(long iso, uint16_t* code) const {
  return LookupIsoCode(kIsoQZ640, std::size(kIsoQZ640), iso, code);
}

int CExposureControllerQZ640::CheckGetISO(uint16_t code, long* iso) const {
  return LookupIso(kIsoQZ640, std::size(kIsoQZ640), code, iso);
}

// ---- regions ----------------------------------------------------------------------------------

int CExposureControllerQZ640::SetAeRegionWith(const tagCAM_RECTANGLE_EX* region, int noOrientation, bool remember) {
  const tagCAM_RECTANGLE_EX wanted = RegionOrFull(region);
  tagCAM_RECTANGLE_EX current{};
  if (noOrientation)
    GetRegion2(1, &current);
  else
    GetRegion(1, &current);
  if (current.left != wanted.left || current.top != wanted.top || current.right != wanted.right ||
      current.bottom != wanted.bottom)
    ResetExposedStatus();
  const bool sent = PlaceRegion(
      wanted, noOrientation, kCAM_AE_INVALID_REGION, remember && m_pBoard ? m_wLastAeArea : nullptr,
      remember && m_pBoard ? "Set AE Region( X Y W H ) = ( %d %d %d %d )\n" : nullptr, [&](uint16_t* area) {
        if (!m_pBoard) return true;
        uint16_t hist[4] = {area[0], area[1], area[2], area[3]};
        return SetAeAreaToFW(area, 8) && SetAeHistAreaToFW(hist, 8);
      });
  if (!sent) return 0;
  m_stAeRegion = wanted;
  MemoryLVCondition();
  return 1;
}

int CExposureControllerQZ640::SetRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) {
  std::lock_guard lock(m_lock);
  if (!CheckFunc(ID_FNC_EXP_SETREGION) || !CheckSync(bSynchronized)) return 0;
  return SetAeRegionWith(region, 0, true);
}

int CExposureControllerQZ640::SetRegion2(int bSynchronized, const tagCAM_RECTANGLE_EX* region) {
  std::lock_guard lock(m_lock);
  if (!CheckFunc(ID_FNC_EXP_SETREGION) || !CheckSync(bSynchronized)) return 0;
  return SetAeRegionWith(region, 1, false);
}

int CExposureControllerQZ640::GetRegion2(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  std::lock_guard lock(m_lock);
  if (!CheckFunc(ID_FNC_EXP_GETREGION) || !CheckSync(bSynchronized)) return 0;
  if (!region) return 1;
  tagCAM_RECTANGLE_EX stored = m_stAeRegion;
  if (m_pConverter)
    m_pConverter->ConvertRegionInCurrentLVCondition(&m_stLVCondition, &stored, region, 1);
  else
    *region = stored;
  return 1;
}

int CExposureControllerQZ640::SetHistRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) {
  if (!m_pBoard) return 0;
  std::lock_guard lock(m_lock);
  if (!CheckFunc(ID_FNC_EXP_SETHISTREGION) || !CheckSync(bSynchronized)) return 0;
  return PlaceRegion(RegionOrFull(region), 0, kCAM_AE_INVALID_REGION, nullptr, nullptr,
                     [&](uint16_t* area) { return SetAeHistAreaToFW(area, 8) != 0; })
             ? 1
             : 0;
}

int CExposureControllerQZ640::GetHistRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  if (!m_pBoard) return 0;
  std::lock_guard lock(m_lock);
  if (!CheckFunc(ID_FNC_EXP_GETHISTREGION) || !CheckSync(bSynchronized)) return 0;
  if (!region) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  uint16_t words[4] = {};
  if (!GetAeHistAreaToFW(words, 8)) return 0;
  const tagCAM_CCD_REGION sensor{words[0], words[1], words[2], words[3]};
  if (!m_pConverter || !m_pConverter->ConvertToMovieCoordinates(&sensor, region, 0)) {
    SetError(kCAM_AE_INVALID_REGION);
    return 0;
  }
  return 1;
}

// ---- mode, target and coefficients ------------------------------------------------------------

int CExposureControllerQZ640::SetAutoAETargetValue() {
  const CAutoAETargetValueQZ640::Input in{0, m_eMode, m_eIPColorMode, static_cast<int>(m_lContrastMode),
                                          m_dCustomBW[0], m_dCustomBW[1], m_dCustomBW[2]};
  CAutoAETargetValueQZ640::Output out{};
  CAutoAETargetValueQZ640::GetAutoAETargetValue(&out, &in);
  return SetTargetValue(1, out.target);
}

int CExposureControllerQZ640::RefreshTargetAndCoefficients() {
  if (m_iAutoAETargetValueMode && !SetAutoAETargetValue()) return 0;
  return UpdateHistCoef();
}

int CExposureControllerQZ640::SetMode(int bSynchronized, tagCAM_EXP_MODE mode) {
  std::lock_guard lock(m_lock);
  if (!ChangeMode(bSynchronized, mode)) return 0;
  return RefreshTargetAndCoefficients();
}

int CExposureControllerQZ640::SetIPColor(tagCAM_IP_COLOR_MODE mode) {
  std::lock_guard lock(m_lock);
  CExposureControllerQZ620::SetIPColor(mode);
  return RefreshTargetAndCoefficients();
}

int CExposureControllerQZ640::SetCustomBWCoefficient(double c1, double c2, double c3) {
  std::lock_guard lock(m_lock);
  CExposureControllerQZ620::SetCustomBWCoefficient(c1, c2, c3);
  return RefreshTargetAndCoefficients();
}

int CExposureControllerQZ640::SetAutoAETargetValueMode(int mode) {
  std::lock_guard lock(m_lock);
  m_iAutoAETargetValueMode = mode;
  return mode ? SetAutoAETargetValue() : 1;
}

int CExposureControllerQZ640::GetAutoAETargetValueMode(int* mode) {
  std::lock_guard lock(m_lock);
  if (!mode) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  *mode = m_iAutoAETargetValueMode;
  return 1;
}

int CExposureControllerQZ640::SetContrastMode(long mode) {
  std::lock_guard lock(m_lock);
  m_lContrastMode = mode;
  return m_iAutoAETargetValueMode ? SetAutoAETargetValue() : 1;
}

uint16_t CExposureControllerQZ640::HistCoefWord(double c) {
  const int integer = static_cast<int>(c);
  const int fraction = static_cast<int>((c - integer) * 256 + 0.5);
  return static_cast<uint16_t>(integer * 256 + fraction);
}

int CExposureControllerQZ640::SetHistCoef(int bSynchronized, double r, double g, double b) {
  if (!m_pBoard) return 0;
  std::lock_guard lock(m_lock);
  if (!CheckFunc(ID_FNC_EXP_SETHISTCOEF) || !CheckSync(bSynchronized)) return 0;
  for (double c : {r, g, b})
    if (!(c >= 0 && c <= kLargestHistCoef)) {
      SetError(kCAM_API_INVALID_PARAM);
      return 0;
    }
  uint16_t words[3] = {HistCoefWord(r), HistCoefWord(g), HistCoefWord(b)};
  if (std::equal(words, words + 3, m_wLastHistCoef)) return 1;
  if (!SetAeHistCoefToFW(words, 6)) return 0;
  std::copy(words, words + 3, m_wLastHistCoef);
  return 1;
}

int CExposureControllerQZ640::GetHistCoef(int bSynchronized, double* r, double* g, double* b) {
  if (!m_pBoard) return 0;
  std::lock_guard lock(m_lock);
  if (!CheckFunc(ID_FNC_EXP_GETHISTREGION) || !CheckSync(bSynchronized)) return 0;
  if (!r || !g || !b) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  uint16_t words[3] = {};
  if (!GetAeHistCoefToFW(words, 6)) return 0;
  double* out[3] = {r, g, b};
  for (int i = 0; i < 3; ++i) *out[i] = (words[i] & 0xFF) / 256.0 + ((words[i] >> 8) & 1);
  return 1;
}

int CExposureControllerQZ640::UpdateHistCoef() {
  std::lock_guard lock(m_lock);
  if (!m_pBoard || !m_pImageInfo) return 0;
  m_lSFL2Channel = 1;
  double c[3] = {0, 0, 0};
  if (m_eIPColorMode == 5) {
    std::copy(m_dCustomBW, m_dCustomBW + 3, c);
  } else if (m_eSFL2Mode == 0) {
    c[0] = 0.299, c[1] = 0.587, c[2] = 0.114;
  } else if (m_eSFL2Mode == 1 && m_eIPColorMode == 0) {
    const uint32_t* a = m_pImageInfo->aeAverage;
    const uint32_t red = a[0], green = std::max(a[1], a[2]), blue = a[3];
    if (red > green && red > blue)
      m_lSFL2Channel = 0;
    else if (green >= red && green > blue)
      m_lSFL2Channel = 1;
    else
      m_lSFL2Channel = 2;
    c[m_lSFL2Channel] = 1.0;
  }
  return SetHistCoef(1, c[0], c[1], c[2]);
}

int CExposureControllerQZ640::SetSFL2Param(int bSynchronized, tagCAM_AE_SFL2_MODE mode, double ratio,
                                           double threshold) {
  std::lock_guard lock(m_lock);
  if (!CheckFunc(ID_FNC_EXP_SETSFL2PARAM) || !CheckSync(bSynchronized)) return 0;
  if (mode < 0 || mode > 2) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  m_eSFL2Mode = mode;
  m_dSFL2Ratio = ratio;
  m_dSFL2Threshold = threshold;
  if (mode == 0 && !UpdateHistCoef()) return 0;
  return 1;
}

int CExposureControllerQZ640::GetSFL2AeValue(int bSynchronized, unsigned long* value) {
  std::lock_guard lock(m_lock);
  if (!CheckSync(bSynchronized)) return 0;
  if (!value) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  *value = m_ulLastSFL2AeValue;
  return 1;
}

// ---- ISO gain and rotation --------------------------------------------------------------------

int CExposureControllerQZ640::GetIso(int bSynchronized, long* iso) {
  std::lock_guard lock(m_lock);
  if (!CheckSync(bSynchronized) || !iso) return 0;
  *iso = m_lIso;
  return 1;
}

int CExposureControllerQZ640::SetIsoGain(int bSynchronized, long gain, long second) {
  std::lock_guard lock(m_lock);
  if (!CheckSync(bSynchronized)) return 0;
  if (gain >= 1024 || second > 3) {
    SetError(kCAM_EXP_INVALID_ISO_GAIN);
    return 0;
  }
  if (!m_pBoard) return 1;
  if (!CheckBoardConfigured()) return 0;
  uint16_t words[2] = {static_cast<uint16_t>(gain), static_cast<uint16_t>(second)};
  return SetIsoGainToFW(words, 4);
}

int CExposureControllerQZ640::GetIsoGain(int bSynchronized, long* gain, long* second) {
  std::lock_guard lock(m_lock);
  if (!CheckSync(bSynchronized)) return 0;
  if (!m_pBoard) return 1;
  if (!CheckBoardConfigured()) return 0;
  uint16_t words[2] = {};
  if (!GetIsoGainToFW(words, 4)) return 0;
  if (gain) *gain = words[0] & 0x3FF;
  if (second) *second = words[1] & 3;
  return 1;
}

int CExposureControllerQZ640::SetManualShutterSpeed2(int bSynchronized, tagCAM_ROTATE_RATIONALS* items, long count) {
  std::lock_guard lock(m_lock);
  if (!items) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  if (!CheckFunc(ID_FNC_EXP_SETMANUALSHUTTERSPEED) || !CheckSync(bSynchronized)) return 0;
  uint16_t words[20];
  for (long i = 0; i < 10; ++i) {
    words[2 * i] = 200;  // 1/200 s beyond the count
    words[2 * i + 1] = 1;
    if (i >= count) continue;
    long reference = 0, index = 0;
    if (!ReferenceOf(items->times[i], &reference) || !ContinuityBinarySearch(reference, &index)) {
      SetError(kCAM_EXP_INVALID_SHUTTER_SPEED);
      return 0;
    }
    words[2 * i] = static_cast<uint16_t>(m_pExposureTime->GetFWDenominator(index));
    words[2 * i + 1] = static_cast<uint16_t>(m_pExposureTime->GetFWNumerator(index));
  }
  if (!SetManualShutterSpeedToFW(words, 40)) return 0;
  m_wLastShutterSpeed[0] = words[0];
  m_wLastShutterSpeed[1] = words[1];
  m_stManualShutterSpeed = tagCAM_RATIONAL{words[1], words[0]};
  for (int i = 0; i < 10; ++i) m_stRotation[i] = tagCAM_RATIONAL{words[2 * i + 1], words[2 * i]};
  return 1;
}

int CExposureControllerQZ640::GetManualShutterSpeed2(int bSynchronized, tagCAM_ROTATE_RATIONALS* items) {
  std::lock_guard lock(m_lock);
  if (!items) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  if (!CheckFunc(ID_FNC_EXP_GET_MANUALSHUTTERSPEED) || !CheckSync(bSynchronized)) return 0;
  std::copy(m_stRotation, m_stRotation + 10, items->times);
  return 1;
}

int CExposureControllerQZ640::SetRotationCount(int bSynchronized, long count) {
  std::lock_guard lock(m_lock);
  if (!CheckFunc(ID_FNC_EXP_SETROTATIONCOUNT) || !CheckSync(bSynchronized)) return 0;
  uint16_t words[1] = {static_cast<uint16_t>(count)};
  if (!SetExposureRotationToFW(words, 2)) return 0;
  m_lRotationCount = count;
  return 1;
}

int CExposureControllerQZ640::GetRotationCount(int bSynchronized, long* count) {
  std::lock_guard lock(m_lock);
  if (!CheckFunc(ID_FNC_EXP_GETROTATIONCOUNT) || !CheckSync(bSynchronized)) return 0;
  if (count) *count = m_lRotationCount;
  return 1;
}

// ---- averages, counters and parameters --------------------------------------------------------

int CExposureControllerQZ640::GetAvePixelsData(tagCAM_AREA_AVE_EX* average) {
  if (!average) return 0;
  *average = tagCAM_AREA_AVE_EX{};
  if (m_pImageInfo) {
    const uint32_t* a = m_pImageInfo->aeAverage;
    *average = tagCAM_AREA_AVE_EX{static_cast<int32_t>(a[0]), static_cast<int32_t>(std::max(a[1], a[2])),
                                  static_cast<int32_t>(a[3])};
  }
  WeightAverages(average);
  return 1;
}

void CExposureControllerQZ640::ResetAEExecCounterAll() {
  CExposureControllerQZ::ResetAEExecCounterAll();
  m_lSFL2Counter = 5;
}

void CExposureControllerQZ640::ResetAEExecCounter(tagCAM_EXP_MODE mode) {
  if (mode >= 9 && mode <= 12)
    m_lSFL2Counter = 5;
  else
    CExposureControllerQZ::ResetAEExecCounterAll();
}

int CExposureControllerQZ640::SetAeParam(tagCAM_EXP_MODE mode) {
  std::lock_guard lock(m_lock);
  const int result = CExposureControllerQZ620::SetAeParam(mode);
  m_lAeParam[0] = 75;
  return result;
}

// ---- SFL2 AE ----------------------------------------------------------------------------------

int CExposureControllerQZ640::GetSFL2AeValueFromImageInfo(int, int, unsigned long* value, long* aux,
                                                          double* saturationRatio) {
  if (!m_pImageInfo) return 0;
  const tagCAM_RECTANGLE_EX& r = m_stAeRegionBuffer;
  const int64_t area4 = std::llabs(int64_t{r.right} - r.left + 1) * std::llabs(int64_t{r.bottom} - r.top + 1) / 4;
  const uint32_t* h = ImageInfoHistogram();
  const int64_t threshold = static_cast<int64_t>(static_cast<double>(area4) * m_dSFL2Ratio) + 10;
  // A histogram that never passes the threshold reads as black.
  long found = 0;
  int64_t sum = 0;
  for (long bin = 255; bin >= 0; --bin) {
    sum += h[bin];
    if (sum > threshold) {
      found = bin;
      break;
    }
  }
  const long level = (0x3FFF - static_cast<long>(ImageInfoSaturationLevel())) >> 6;
  int64_t saturated = 0;
  if (level < 255)
    for (long bin = std::max(level + 1, 0L); bin < 256; ++bin) saturated += h[bin];
  // An AE region of no area has no saturated share.
  *saturationRatio = area4 > 0 ? static_cast<double>(saturated) / static_cast<double>(area4) : 0.0;
  *value = static_cast<unsigned long>((static_cast<uint64_t>(ImageInfoAeValueGain()) * found) >> 8);
  if (aux) *aux = found;
  OutputDebugLogFormatA("SFL2-AE:%d\n", static_cast<int>(*value));
  return 1;
}

double CExposureControllerQZ640::DetermineTargetValueForSaturationInSFL2Auto(double seconds) {
  if (seconds > m_dBorderValue[0]) return static_cast<double>(m_lTempTargetValue[0]);
  if (seconds > m_dBorderValue[1]) return static_cast<double>(m_lTempTargetValue[1]);
  if (seconds > m_dBorderValue[2]) return static_cast<double>(m_lTempTargetValue[2]);
  return static_cast<double>(m_lTempTargetValue[3]);
}

int CExposureControllerQZ640::CalcNextAeShutterSpeedForSFL2Auto(long value, double saturationRatio,
                                                                const tagCAM_RATIONAL& speed, long target,
                                                                double threshold, long* index,
                                                                tagCAM_RATIONAL* next) {
  const double t = Seconds(speed);
  double factor;
  if (value > target && t < m_dPreviousSFL2Speed && saturationRatio > threshold)
    factor = DetermineTargetValueForSaturationInSFL2Auto(t) / value;
  else
    factor = value == 0 ? static_cast<double>(target) : static_cast<double>(target) / value;
  BinarySearchNearestShutterSpeed(std::min(factor * t, 60.0), index, next, nullptr);
  m_dPreviousSFL2Speed = t;
  return 1;
}

tagCAM_AE_STATUS CExposureControllerQZ640::JudgeExposureStatusForSFL2Auto(long value, long index, long target) {
  return Judge(m_stSFL2Judgement, value, index, target, [&](long candidate, bool) {
    return CalcEstimatedAeValueForNormalAuto(candidate, value, index);
  });
}

int CExposureControllerQZ640::ExecAeControlForSFL2Auto(int width, int height) {
  std::lock_guard lock(m_lock);
  if (--m_lSFL2Counter > 0) return 1;
  ResetAEExecCounter(kCAM_EXP_AE_SFL2);
  if (m_eSFL2Mode == 1 && m_eIPColorMode == 0) UpdateHistCoef();
  unsigned long value = 0;
  long aux = 0;
  double saturationRatio = 0;
  if (!GetSFL2AeValueFromImageInfo(width, height, &value, &aux, &saturationRatio)) return 0;
  const long index = GetSpeedIndex(m_stAeShutterSpeed);
  if (index < 0) {
    SetError(kCAM_EXP_INVALID_SHUTTER_SPEED);
    return 0;
  }
  m_ulLastSFL2AeValue = value;
  m_eExposedStatus = JudgeExposureStatusForSFL2Auto(static_cast<long>(value), index, m_lEffectiveTarget);
  if (!IsExpFree() || m_eExposedStatus == 1) return 1;
  long nextIndex = 0;
  tagCAM_RATIONAL next{};
  CalcNextAeShutterSpeedForSFL2Auto(static_cast<long>(value), saturationRatio, m_stAeShutterSpeed,
                                    m_lEffectiveTarget, m_dSFL2Threshold, &nextIndex, &next);
  return ApplyNextSpeed(nextIndex, next);
}
