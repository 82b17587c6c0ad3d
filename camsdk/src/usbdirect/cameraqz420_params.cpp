// CCameraQZ420 parameter operations: exposure and automatic exposure, the
// focus indicator, white balance, image processing, shading and the debug
// register. Each translates the SDK's values into the camera's parameters,
// writes them through the link and keeps the SDK's value.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <optional>
#include <thread>

#include "controllers/exposuretimeqz420.h"
#include "platform/ini.h"
#include "platform/regular_file.h"
#include "usbdirect/cameraqz420.h"
#include "usbdirect/cameraqz420trace.h"

namespace {

constexpr tagCAM_ERROR kOnePushTimeout = static_cast<tagCAM_ERROR>(48);
constexpr tagCAM_ERROR kWbRegionError = static_cast<tagCAM_ERROR>(201);
constexpr auto kOnePushWait = std::chrono::milliseconds(30000);
constexpr auto kOnePushPoll = std::chrono::milliseconds(10);
// The wait after an AE-region change is one frame time; a camera's odd rate value never holds the caller longer.
constexpr uint64_t kAeRegionWaitMaxMs = 1000;

uint32_t AeModeRegister(int32_t mode) { return mode == 1 ? 2 : 0; }
uint32_t WbModeRegister(int32_t mode) { return mode == 0 ? 2 : mode == 1 ? 1 : 0; }
uint32_t ColorModeRegister(int32_t mode) {
  switch (mode) {
    case 1: return 4;
    case 6: return 1;
    case 7: return 2;
    case 9: return 3;
    default: return 0;
  }
}
uint32_t ContrastRegister(int32_t mode) {
  switch (mode) {
    case 1: return 1;
    case 2: return 3;
    case 4: return 2;
    default: return 0;
  }
}

uint32_t GainRegister(double gain) { return static_cast<uint32_t>(gain * 256 + 0.5); }

}  // namespace

// ---- conversions ------------------------------------------------------------------------------

uint32_t CCameraQZ420::GetAETargetBase(int32_t colorMode) const {
  if (m_autoAeTargetMode == 0) return m_aeTarget;
  if (colorMode == 1 || colorMode == 6 || colorMode == 7) return 4500;
  return colorMode == 9 ? 2700 : 0;
}

uint32_t CCameraQZ420::CalcAETargetLevel(int32_t adjustment, int32_t colorMode, int32_t) const {
  const double base = GetAETargetBase(colorMode);
  const double level = base * std::pow(2.0, adjustment / (adjustment < 0 ? 3.0 : 6.0));
  return std::min<uint32_t>(static_cast<uint32_t>(level), 0x3FFF);
}

uint32_t CCameraQZ420::ConvertShutterSpeedToMicroseconds(const tagCAM_RATIONAL& speed) {
  // A negative or overlong speed ends outside every range rather than wrapping into it.
  int64_t us = int64_t{speed.numerator} * 1000000;
  if (speed.denominator != 0) us /= speed.denominator;
  return static_cast<uint32_t>(std::clamp<int64_t>(us, 0, UINT32_MAX));
}

void CCameraQZ420::ConvertMicrosecondsToShutterSpeed(uint32_t microseconds, tagCAM_RATIONAL* speed) {
  if (!speed) return;
  auto at = [](long index) {
    unsigned long us = 0;
    CExposureTimeQZ420::GetSpeedMicroseconds(index, &us);
    return static_cast<uint64_t>(us);
  };
  long lo = 0, hi = CExposureTimeQZ420::GetMaxIndex();
  long chosen;
  if (microseconds <= at(lo)) {
    chosen = lo;
  } else if (microseconds >= at(hi)) {
    chosen = hi;
  } else {
    while (hi - lo > 1) {
      const long mid = (lo + hi) / 2;
      if (at(mid) == microseconds) lo = hi = mid;
      else if (at(mid) < microseconds) lo = mid;
      else hi = mid;
    }
    // The nearer neighbour, the upper one on equal distance.
    chosen = (microseconds - at(lo) < at(hi) - microseconds) ? lo : hi;
  }
  CExposureTimeQZ420::GetSpeed(chosen, speed);
}

// ---- exposure ------------------------------------------------------------------------------------

int CCameraQZ420::SetEXPAdjustment(int bSynchronized, int32_t adjustment) {
  QZ420_ENTER("SetEXPAdjustment", 22);
  if (adjustment < -6 || adjustment > 6) return Fail(kCAM_AE_INVALID_ADJUSTMENT_PARAM);
  if (!SetParam(ID_CAM_CMD_AE_TARGET, CalcAETargetLevel(adjustment, m_colorMode, m_contrastMode))) return 0;
  m_expAdjustment = adjustment;
  QZ420_ENDE("SetEXPAdjustment");
}

int CCameraQZ420::GetEXPAdjustment(int bSynchronized, int32_t* adjustment) {
  QZ420_ENTER("GetEXPAdjustment", 23);
  if (!adjustment) return Fail(kCAM_API_INVALID_PARAM);
  *adjustment = m_expAdjustment;
  QZ420_ENDE("GetEXPAdjustment");
}

int CCameraQZ420::SetEXPTargetValue(int bSynchronized, uint32_t target) {
  QZ420_ENTER("SetEXPTargetValue", 24);
  if (target > 0x4000) return Fail(kCAM_AE_INVALID_TARGET_VALUE);
  if (m_autoAeTargetMode == 1) {
    QZ420_ENDE("SetEXPTargetValue");  // the colour mode chooses the target
  }
  const uint32_t old = m_aeTarget;
  m_aeTarget = target;
  if (!SetParam(ID_CAM_CMD_AE_TARGET, CalcAETargetLevel(m_expAdjustment, m_colorMode, m_contrastMode))) {
    m_aeTarget = old;
    return 0;
  }
  QZ420_ENDE("SetEXPTargetValue");
}

int CCameraQZ420::GetEXPTargetValue(int bSynchronized, uint32_t* target) {
  QZ420_ENTER("GetEXPTargetValue", 25);
  if (!target) return Fail(kCAM_API_INVALID_PARAM);
  *target = GetAETargetBase(m_colorMode);
  QZ420_END("GetEXPTargetValue");
}

int CCameraQZ420::SetAutoAETargetValueMode(int bSynchronized, int32_t mode) {
  QZ420_ENTER("SetAutoAETargetValueMode", 28);
  m_autoAeTargetMode = mode;
  if (mode == 1) {
    if (!SetParam(ID_CAM_CMD_AE_TARGET, CalcAETargetLevel(m_expAdjustment, m_colorMode, m_contrastMode))) return 0;
    m_aeTarget = GetAETargetBase(m_colorMode);
  }
  QZ420_END("SetAutoAETargetValueMode");
}

int CCameraQZ420::GetAutoAETargetValueMode(int bSynchronized, int32_t* mode) {
  QZ420_ENTER("GetAutoAETargetValueMode", 29);
  if (!mode) return Fail(kCAM_API_INVALID_PARAM);
  *mode = m_autoAeTargetMode;
  QZ420_END("GetAutoAETargetValueMode");
}

int CCameraQZ420::SetEXPAeRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) {
  QZ420_ENTER("SetEXPAeRegion", 30);
  const tagCAM_RECTANGLE_EX wanted = region ? *region : tagCAM_RECTANGLE_EX{0, 0, 0, 0};
  if (!m_lvRoi->SetAeRegion(&wanted)) return Fail(kCAM_ROI_INVALID_AE_REGION);
  const bool held = m_expMode == 1;
  if (held && !SetParam(ID_CAM_CMD_AE_MODE, 0)) return 0;
  if (!SetAeAreaToCamera()) return 0;
  if (held) {
    uint32_t rate = 0, count = 1;
    if (!m_link->GetCameraParam(ID_CAM_CMD_FRAME_RATE, &rate, &count)) return FailFromLink();
    if (rate != 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint64_t>(1000000000u / rate, kAeRegionWaitMaxMs)));
    if (!SetParam(ID_CAM_CMD_AE_MODE, 2)) return 0;
  }
  QZ420_END("SetEXPAeRegion");
}

// The camera's area (x, y, width, height) must be the controller's area on the
// sensor; then the controller's region in application coordinates. A
// disagreement fails without a new error.
int CCameraQZ420::RegionOnCamera(int32_t id, int (ROIControllerQZ420::*onRegister)(tagCAM_RECTANGLE_EX*),
                                 int (ROIControllerQZ420::*region)(tagCAM_RECTANGLE_EX*), tagCAM_RECTANGLE_EX* out) {
  uint32_t area[4] = {};
  uint32_t count = 4;
  if (!m_link->GetCameraParam(id, area, &count)) return FailFromLink();
  tagCAM_RECTANGLE_EX sensor{};
  if (!(m_lvRoi.get()->*onRegister)(&sensor)) return Fail(m_lvRoi->GetError());
  if (static_cast<int64_t>(area[0]) != sensor.left || static_cast<int64_t>(area[1]) != sensor.top ||
      int64_t{area[0]} + area[2] != int64_t{sensor.right} + 1 || int64_t{area[1]} + area[3] != int64_t{sensor.bottom} + 1)
    return 0;
  if (!(m_lvRoi.get()->*region)(out)) return Fail(m_lvRoi->GetError());
  return 1;
}

int CCameraQZ420::GetEXPAeRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  QZ420_ENTER("GetEXPAeRegion", 31);
  if (!region) return Fail(kCAM_API_INVALID_PARAM);
  if (!RegionOnCamera(ID_CAM_CMD_AE_AREA, &ROIControllerQZ420::GetAeAreaOnRegister, &ROIControllerQZ420::GetAeRegion,
                      region))
    return 0;
  QZ420_END("GetEXPAeRegion");
}

int CCameraQZ420::SetEXPMode(int bSynchronized, tagCAM_EXP_MODE mode) {
  QZ420_ENTER("SetEXPMode", 32);
  const int32_t value = static_cast<int32_t>(mode);
  if (value < 0 || value >= 2) return Fail(kCAM_EXP_INVALID_MODE);
  if (m_aeLock == 0) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  if (!SetParam(ID_CAM_CMD_AE_MODE, AeModeRegister(value))) return 0;
  if (m_expMode == 1 && value == 0) {
    // Manual starts from where the automatic exposure stands.
    uint32_t us = 0, count = 1;
    if (!m_link->GetCameraParam(ID_CAM_CMD_EXPOSURE_TIME, &us, &count)) return FailFromLink();
    ConvertMicrosecondsToShutterSpeed(us, &m_manualShutter);
  }
  {
    // Under the frame lock: a live frame measured under the old mode leaves no status behind.
    const auto frame = LockFramesForChange();
    m_exposedStatus = 3;
    m_expMode = value;
  }
  QZ420_ENDE("SetEXPMode");
}

int CCameraQZ420::GetEXPMode(int bSynchronized, tagCAM_EXP_MODE* mode) {
  QZ420_ENTER("GetEXPMode", 33);
  if (!mode) return Fail(kCAM_API_INVALID_PARAM);
  *mode = static_cast<tagCAM_EXP_MODE>(m_expMode.load());
  QZ420_END("GetEXPMode");
}

int CCameraQZ420::SetEXPAeLock(int bSynchronized, tagCAM_AE_LOCK_STATE state) {
  QZ420_ENTER("SetEXPAeLock", 35);
  const int32_t value = static_cast<int32_t>(state);
  if (value < 0 || value >= 2) return Fail(kCAM_AE_INVALID_LOCK_STATE);
  if (m_expMode != 1) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  if (value != m_aeLock) {
    if (!SetParam(ID_CAM_CMD_AE_MODE, value == 1 ? 2u : 0u)) return 0;
    m_aeLock = value;
  }
  QZ420_END("SetEXPAeLock");
}

int CCameraQZ420::GetEXPAeLock(int bSynchronized, tagCAM_AE_LOCK_STATE* state) {
  QZ420_ENTER("GetEXPAeLock", 36);
  if (!state) return Fail(kCAM_API_INVALID_PARAM);
  if (m_expMode != 1) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  *state = static_cast<tagCAM_AE_LOCK_STATE>(m_aeLock);
  QZ420_END("GetEXPAeLock");
}

int CCameraQZ420::GetEXPExposedStatus(int bSynchronized, tagCAM_AE_STATUS* status) {
  QZ420_ENTER("GetEXPExposedStatus", 45);
  if (!status) return Fail(kCAM_API_INVALID_PARAM);
  if (m_expMode != 1) return Fail(kCAM_EXP_INVALID_MODE);
  const int32_t value = m_exposedStatus;
  *status = static_cast<tagCAM_AE_STATUS>(value);
  QZ420_TRACE("GetEXPExposedStatus", "CCameraQZ420::GetEXPExposedStatus Status:%d Ende\n", value);
  return 1;
}

int CCameraQZ420::SetEXPAeShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) {
  QZ420_ENTER("SetEXPAeShutterSpeed", 37);
  if (!speed) return Fail(kCAM_API_INVALID_PARAM);
  if (m_expMode != 1 || m_aeLock != 1) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  const uint32_t us = ConvertShutterSpeedToMicroseconds(*speed);
  if (us < m_shutterMin || us > m_shutterMax) return Fail(kCAM_EXP_INVALID_SHUTTER_SPEED);
  QZ420_ENDE("SetEXPAeShutterSpeed");
}

int CCameraQZ420::GetEXPAeShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) {
  QZ420_ENTER("GetEXPAeShutterSpeed", 38);
  if (!speed) return Fail(kCAM_API_INVALID_PARAM);
  if (m_expMode != 1) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  uint32_t us = 0, count = 1;
  if (!m_link->GetCameraParam(ID_CAM_CMD_EXPOSURE_TIME, &us, &count)) return FailFromLink();
  ConvertMicrosecondsToShutterSpeed(us, speed);
  QZ420_END("GetEXPAeShutterSpeed");
}

int CCameraQZ420::SetEXPManualShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) {
  QZ420_ENTER("SetEXPManualShutterSpeed", 39);
  if (!speed) return Fail(kCAM_API_INVALID_PARAM);
  if (m_expMode != 0) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  const uint32_t us = ConvertShutterSpeedToMicroseconds(*speed);
  if (us < m_shutterMin || us > m_shutterMax) return Fail(kCAM_EXP_INVALID_SHUTTER_SPEED);
  if (!SetParam(ID_CAM_CMD_EXPOSURE_TIME, us)) return 0;
  m_manualShutter = *speed;
  QZ420_ENDE("SetEXPManualShutterSpeed");
}

int CCameraQZ420::GetEXPManualShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) {
  QZ420_ENTER("GetEXPManualShutterSpeed", 40);
  if (!speed) return Fail(kCAM_API_INVALID_PARAM);
  if (m_expMode != 0) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  *speed = m_manualShutter;
  QZ420_END("GetEXPManualShutterSpeed");
}

int CCameraQZ420::SetEXPIso(int bSynchronized, int32_t iso) {
  QZ420_ENTER("SetEXPIso", 41);
  if (!IsValidIso(iso)) return Fail(kCAM_EXP_INVALID_ISO);
  uint32_t code = 0;
  ConvertIsoSDKtoCamera(iso, &code);
  if (!SetParam(ID_CAM_CMD_ISO_GAIN, code)) return 0;
  // The automatic exposure's longest time follows the gain.
  uint32_t limits[2] = {};
  uint32_t count = 2;
  if (!m_link->GetCameraParam(ID_CAM_CMD_AE_EXPOSURE_LIMIT, limits, &count)) return FailFromLink();
  if (code == 256) limits[1] = 500000;
  else if (code == 512) limits[1] = 1000000;
  else if (code == 1024) limits[1] = 2000000;
  if (!m_link->SetCameraParam(ID_CAM_CMD_AE_EXPOSURE_LIMIT, limits, 2)) return FailFromLink();
  m_iso = iso;
  QZ420_END("SetEXPIso");
}

int CCameraQZ420::GetEXPIso(int bSynchronized, int32_t* iso) {
  QZ420_ENTER("GetEXPIso", 42);
  if (!iso) return Fail(kCAM_API_INVALID_PARAM);
  *iso = m_iso;
  QZ420_END("GetEXPIso");
}

// ---- focus indicator --------------------------------------------------------------------------------

int CCameraQZ420::GetFCSIndicatorValue(int bSynchronized, int32_t* value, int32_t* peak, int32_t* rawValue,
                                       int32_t* rawPeak) {
  QZ420_ENTER("GetFCSIndicatorValue", 74);
  if (!value || !peak || !rawValue || !rawPeak) return Fail(kCAM_API_INVALID_PARAM);
  *value = m_focus.relative;
  *peak = m_focus.relativeMaximum;
  *rawValue = static_cast<int32_t>(m_focus.value);
  *rawPeak = static_cast<int32_t>(m_focus.maximum);
  QZ420_END("GetFCSIndicatorValue");
}

int CCameraQZ420::SetFCSRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) {
  QZ420_ENTER("SetFCSRegion", 75);
  const tagCAM_RECTANGLE_EX wanted = region ? *region : tagCAM_RECTANGLE_EX{0, 0, 0, 0};
  if (!m_lvRoi->SetFcsRegion(&wanted)) return Fail(kCAM_ROI_INVALID_FOCUS_REGION);
  if (!SetFcsAreaToCamera()) return 0;
  QZ420_END("SetFCSRegion");
}

int CCameraQZ420::GetFCSRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  QZ420_ENTER("GetFCSRegion", 76);
  if (!region) return Fail(kCAM_API_INVALID_PARAM);
  if (!RegionOnCamera(ID_CAM_CMD_FCS_AREA, &ROIControllerQZ420::GetFcsAreaOnRegister,
                      &ROIControllerQZ420::GetFcsRegion, region))
    return 0;
  QZ420_END("GetFCSRegion");
}

int CCameraQZ420::ResetFCS(int bSynchronized) {
  QZ420_ENTER("ResetFCS", 77);
  m_focus.value = m_focus.maximum = 0;
  m_focus.relative = m_focus.relativeMaximum = 0;
  QZ420_END("ResetFCS");
}

int CCameraQZ420::StartFCS(int bSynchronized) {
  QZ420_ENTER("StartFCS", 78);
  m_focus.value = m_focus.maximum = 0;
  m_focus.relative = m_focus.relativeMaximum = 0;
  m_focusRunning = 1;
  QZ420_END("StartFCS");
}

int CCameraQZ420::StopFCS(int bSynchronized) {
  QZ420_ENTER("StopFCS", 79);
  m_focusRunning = 0;
  QZ420_END("StopFCS");
}

// ---- white balance ---------------------------------------------------------------------------------------

int CCameraQZ420::SetWBMode(int bSynchronized, tagCAM_WB_MODE mode) {
  QZ420_ENTER("SetWBMode", 61);
  const int32_t value = static_cast<int32_t>(mode);
  if (value < 0 || value >= 3) return Fail(kCAM_WB_INVALID_MODE);
  if (!SetParam(ID_CAM_CMD_WB_MODE, WbModeRegister(value))) return 0;
  m_wbMode = value;
  if (value == 1) {
    // One-push runs in the camera, which reads 0 once it is done.
    const auto deadline = std::chrono::steady_clock::now() + kOnePushWait;
    for (;;) {
      uint32_t now = 1, count = 1;
      if (!m_link->GetCameraParam(ID_CAM_CMD_WB_MODE, &now, &count)) return FailFromLink();
      if (now == 0) break;
      if (std::chrono::steady_clock::now() >= deadline) return Fail(kOnePushTimeout);
      std::this_thread::sleep_for(kOnePushPoll);
    }
  }
  QZ420_END("SetWBMode");
}

int CCameraQZ420::GetWBMode(int bSynchronized, tagCAM_WB_MODE* mode) {
  QZ420_ENTER("GetWBMode", 62);
  if (!mode) return Fail(kCAM_API_INVALID_PARAM);
  *mode = static_cast<tagCAM_WB_MODE>(m_wbMode);
  QZ420_END("GetWBMode");
}

int CCameraQZ420::SetWBRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  QZ420_ENTER("SetWBRegion", 63);
  const tagCAM_RECTANGLE_EX wanted = region ? *region : tagCAM_RECTANGLE_EX{0, 0, 0, 0};
  if (!m_lvRoi->SetWbRegion(&wanted)) return Fail(kWbRegionError);
  if (!SetWbAreaToCamera()) return 0;
  QZ420_END("SetWBRegion");
}

int CCameraQZ420::GetWBRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  QZ420_ENTER("GetWBRegion", 64);
  if (!region) return Fail(kCAM_API_INVALID_PARAM);
  if (!RegionOnCamera(ID_CAM_CMD_WB_AREA, &ROIControllerQZ420::GetWbAreaOnRegister, &ROIControllerQZ420::GetWbRegion,
                      region))
    return 0;
  QZ420_END("GetWBRegion");
}

int CCameraQZ420::SetWBRGBGain(int bSynchronized, double red, double green, double blue) {
  QZ420_ENTER("SetWBRGBGain", 65);
  if (m_wbMode != 1 && m_wbMode != 2) return Fail(kCAM_WB_CANNOT_SET_GAIN_IN_CURRENT_MODE);
  // Written as !(inside) so that a NaN is refused too.
  if (!(red >= 1.0 && red <= 15.9) || !(blue >= 1.0 && blue <= 15.9) || green != 1.0)
    return Fail(kCAM_WB_INVALID_GAIN);
  if (!SetParam(ID_CAM_CMD_WB_GAIN_R, GainRegister(red)) || !SetParam(ID_CAM_CMD_WB_GAIN_G, GainRegister(green)) ||
      !SetParam(ID_CAM_CMD_WB_GAIN_B, GainRegister(blue)))
    return 0;
  QZ420_END("SetWBRGBGain");
}

int CCameraQZ420::GetWBRGBGain(int bSynchronized, double* red, double* green, double* blue) {
  QZ420_ENTER("GetWBRGBGain", 66);
  if (!red || !green || !blue) return Fail(kCAM_API_INVALID_PARAM);
  uint32_t v[3] = {};
  const int32_t ids[3] = {ID_CAM_CMD_WB_GAIN_R, ID_CAM_CMD_WB_GAIN_G, ID_CAM_CMD_WB_GAIN_B};
  for (int i = 0; i < 3; ++i) {
    uint32_t count = 1;
    if (!m_link->GetCameraParam(ids[i], &v[i], &count)) return FailFromLink();
  }
  auto gain = [](uint32_t value) { return (value & 0xFF) / 256.0 + (value >> 8); };
  *red = gain(v[0]);
  *green = gain(v[1]);
  *blue = gain(v[2]);
  QZ420_END("GetWBRGBGain");
}

// ---- image processing -------------------------------------------------------------------------------------

int CCameraQZ420::SetIPOrientation(int bSynchronized, tagCAM_IP_ORIENTATION orientation, int32_t) {
  QZ420_ENTER("SetIPOrientation", 80);
  const int32_t value = static_cast<int32_t>(orientation);
  if (value < 0 || value >= 4) return Fail(kCAM_IP_INVALID_ORIENTATION);
  // The frame paths crop through the controllers under the frame lock.
  const auto frame = LockFramesForChange();
  for (auto* roi : {m_lvRoi.get(), m_siaRoi.get(), m_recRoi.get()})
    if (!roi->SetOrientationMode(&orientation)) return Fail(roi->GetError());
  if (m_state == QZ420_STATE_LIVE) {
    if (!SetLVReadoutArea() || !SetMeasurementAreas()) return 0;
  } else if (m_state == QZ420_STATE_RECORD) {
    if (!SetRECReadoutArea()) return 0;
  }
  m_orientation = value;
  QZ420_END("SetIPOrientation");
}

int CCameraQZ420::GetIPOrientation(int bSynchronized, tagCAM_IP_ORIENTATION* orientation, int32_t*) {
  QZ420_ENTER("GetIPOrientation", 81);
  if (!orientation) return Fail(kCAM_API_INVALID_PARAM);
  *orientation = static_cast<tagCAM_IP_ORIENTATION>(m_orientation.load());
  QZ420_END("GetIPOrientation");
}

int CCameraQZ420::SetIPSharpness(int bSynchronized, tagCAM_IP_SHARPNESS sharpness) {
  QZ420_ENTER("SetIPSharpness", 82);
  const int32_t level = static_cast<int32_t>(sharpness);
  if (level < 1 || level > 3) return Fail(kCAM_IP_INVALID_SHARPNESS);
  uint32_t v[3] = {};
  ConvertSharpnessSDKtoCamera(level, &v[0], &v[1], &v[2]);
  if (!SetParam(ID_CAM_CMD_SHARPNESS, v[0]) || !SetParam(ID_CAM_CMD_SHARPNESS_LIMIT, v[1]) ||
      !SetParam(ID_CAM_CMD_SHARPNESS_CORING, v[2]))
    return 0;
  QZ420_TRACE("SetIPSharpness", "CCameraQZ420::SetIPSharpness Sharpness:%u Limit:%u Coring:%u\n", v[0], v[1], v[2]);
  m_sharpness = level;
  QZ420_END("SetIPSharpness");
}

int CCameraQZ420::GetIPSharpness(int bSynchronized, tagCAM_IP_SHARPNESS* sharpness) {
  QZ420_ENTER("GetIPSharpness", 83);
  if (!sharpness) return Fail(kCAM_API_INVALID_PARAM);
  *sharpness = static_cast<tagCAM_IP_SHARPNESS>(m_sharpness);
  QZ420_END("GetIPSharpness");
}

int CCameraQZ420::SetIPColor(int bSynchronized, tagCAM_IP_COLOR_MODE mode) {
  QZ420_ENTER("SetIPColor", 84);
  const int32_t value = static_cast<int32_t>(mode);
  if (value != 1 && value != 6 && value != 7 && value != 9) return Fail(kCAM_IP_INVALID_COLOR_MODE);
  if (!SetParam(ID_CAM_CMD_COLOR_MODE, ColorModeRegister(value))) return 0;
  if (value == 1) {
    // Three equal rows of luminance weights: grey.
    const int32_t matrix[9] = {77, 150, 29, 77, 150, 29, 77, 150, 29};
    if (!m_link->SetCameraParam(ID_CAM_CMD_COLOR_MATRIX, matrix, 9)) return FailFromLink();
  }
  if (!SetParam(ID_CAM_CMD_AE_TARGET, CalcAETargetLevel(m_expAdjustment, value, m_contrastMode))) return 0;
  const bool nine = value == 9;
  const uint32_t f00e = nine ? 4000 : ((m_lvBinning != 0 || m_lvRoi->GetDraftMode()) ? 1750 : 3500);
  if (!SetParam(ID_CAM_CMD_EXT_ACCESS, 1) || !SetParam(ID_CAM_CMD_REG_F005, nine ? 51 : 240) ||
      !SetParam(ID_CAM_CMD_REG_F00E, f00e) || !SetParam(ID_CAM_CMD_REG_F00F, nine ? 5 : 10) ||
      !SetParam(ID_CAM_CMD_EXT_ACCESS, 0))
    return 0;
  m_colorMode = value;
  QZ420_END("SetIPColor");
}

int CCameraQZ420::GetIPColor(int bSynchronized, tagCAM_IP_COLOR_MODE* mode) {
  QZ420_ENTER("GetIPColor", 85);
  if (!mode) return Fail(kCAM_API_INVALID_PARAM);
  *mode = static_cast<tagCAM_IP_COLOR_MODE>(m_colorMode.load());
  QZ420_END("GetIPColor");
}

int CCameraQZ420::SetIPContrastMode(int bSynchronized, tagCAM_IP_CONTRAST_MODE mode) {
  QZ420_ENTER("SetIPContrastMode", 86);
  const int32_t value = static_cast<int32_t>(mode);
  if (value < 1 || value > 4) return Fail(kCAM_IP_INVALID_CONTRAST_MODE);
  if (!SetParam(ID_CAM_CMD_CONTRAST, ContrastRegister(value))) return 0;
  m_contrastMode = value;
  QZ420_END("SetIPContrastMode");
}

int CCameraQZ420::GetIPContrastMode(int bSynchronized, tagCAM_IP_CONTRAST_MODE* mode) {
  QZ420_ENTER("GetIPContrastMode", 87);
  if (!mode) return Fail(kCAM_API_INVALID_PARAM);
  *mode = static_cast<tagCAM_IP_CONTRAST_MODE>(m_contrastMode.load());
  QZ420_END("GetIPContrastMode");
}

// ---- shading --------------------------------------------------------------------------------------------------

int CCameraQZ420::GetIPShadingDataSize(int bSynchronized, int32_t* size) {
  QZ420_ENTER("GetIPShadingDataSize", 96);
  if (!size) return Fail(kCAM_API_INVALID_PARAM);
  *size = static_cast<int32_t>(GetSensorWidth() * GetSensorHeight() * 2);
  QZ420_END("GetIPShadingDataSize");
}

int CCameraQZ420::CalcIPShadingData(int bSynchronized, uint32_t, void**, uint32_t countB, void** imagesB, void*,
                                    void* output2) {
  QZ420_ENTER("CalcIPShadingData", 97);
  if (countB == 0 || !imagesB || !output2) return Fail(kCAM_API_INVALID_PARAM);
  for (uint32_t i = 0; i < countB; ++i)
    if (!imagesB[i]) return Fail(kCAM_API_INVALID_PARAM);
  const auto* const* frames = reinterpret_cast<const uint16_t* const*>(imagesB);
  uint32_t means[4] = {};
  if (!GetWBEvaluation(frames, countB, means) || !CalcShadingDataByModule(frames, countB, means, output2))
    return Fail(kCAM_API_INTERNAL_ERROR);
  QZ420_END("CalcIPShadingData");
}

int CCameraQZ420::SetIPShadingMode(int bSynchronized, int32_t index, tagCAM_IP_SHADING_MODE mode) {
  QZ420_ENTER("SetIPShadingMode", 98);
  const int32_t value = static_cast<int32_t>(mode);
  if (index < 0 || index > 13 || (value != 0 && value != 2)) return Fail(kCAM_API_INVALID_PARAM);
  if (!SetParam(ID_CAM_CMD_SHADING_TABLE, static_cast<uint32_t>(index)) ||
      !SetParam(ID_CAM_CMD_SHADING_ENABLE, value == 2 ? 1u : 0u))
    return 0;
  m_shadingMode = value;
  QZ420_END("SetIPShadingMode");
}

int CCameraQZ420::GetIPShadingMode(int bSynchronized, tagCAM_IP_SHADING_MODE* mode) {
  QZ420_ENTER("GetIPShadingMode", 99);
  if (!mode) return Fail(kCAM_API_INVALID_PARAM);
  *mode = static_cast<tagCAM_IP_SHADING_MODE>(m_shadingMode);
  QZ420_END("GetIPShadingMode");
}

int CCameraQZ420::SetIPShadingDataToCamera(int bSynchronized, int32_t index, void*, void* data) {
  QZ420_ENTER("SetIPShadingDataToCamera", 100);
  if (!data || index < 0 || index > 13) return Fail(kCAM_API_INVALID_PARAM);
  if (!SetParam(ID_CAM_CMD_SHADING_TABLE, static_cast<uint32_t>(index))) return 0;
  const uint32_t width = GetSensorWidth(), height = GetSensorHeight();
  // One pair of values per 64-pixel block of a row, in chunks of at most 16,384 values.
  const uint32_t blocks = (width + 63) / 64;
  const uint32_t rowsPerChunk = 16384 / blocks;
  std::unique_ptr<uint32_t[]> chunk(new (std::nothrow) uint32_t[std::size_t(rowsPerChunk) * blocks]);
  if (!chunk) return Fail(kCAM_OUT_OF_MEMORY);
  // The debug copy replaces an earlier one only once whole.
  std::optional<platform::FileReplacement> partial;
  const auto settings = sdkframe::settingsFile();
  if (platform::ini::getInt(settings, "QZ420/QZ450", "OutputPartialShadingData", 0) != 0) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char name[64];
    std::snprintf(name, sizeof name, "PartialShadingData_%d%d%d.raw", utc.tm_hour, utc.tm_min, utc.tm_sec);
    partial.emplace(settings.parent_path() / name);
  }
  const auto* source = static_cast<const uint16_t*>(data);
  for (uint32_t first = 0; first < height; first += rowsPerChunk) {
    const uint32_t rows = std::min(rowsPerChunk, height - first);
    uint32_t* out = chunk.get();
    for (uint32_t y = first; y < first + rows; ++y) {
      const uint16_t* row = source + std::size_t(y) * width;
      for (uint32_t j = 0; j < blocks; ++j) {
        // Column 64j + 1 in the low half, column 64j in the high half (the last block of a row may be one column wide).
        const uint32_t x = 64 * j;
        const uint16_t next = x + 1 < width ? row[x + 1] : row[x];
        *out++ = next | uint32_t{row[x]} << 16;
      }
    }
    const uint32_t count = rows * blocks;
    if (!m_link->SetCameraParam(ID_CAM_CMD_SHADING_DATA, chunk.get(), count)) return FailFromLink();
    if (partial && partial->stream()) std::fwrite(chunk.get(), 4, count, partial->stream());
  }
  if (partial) partial->commit();
  QZ420_END("SetIPShadingDataToCamera");
}

// ---- debug register ----------------------------------------------------------------------------------------------

int CCameraQZ420::SetCameraDebugReg(int bSynchronized, tagCAM_DEBUG_REGISTER_EX, uint16_t, uint16_t value) {
  QZ420_ENTER("SetCameraDebugReg", 188);
  if (value >= 3) return Fail(kCAM_API_INVALID_PARAM);
  if (!SetParam(ID_CAM_CMD_EXT_ACCESS, 1) || !SetParam(ID_CAM_CMD_DEBUG_REG, value) ||
      !SetParam(ID_CAM_CMD_EXT_ACCESS, 0))
    return 0;
  QZ420_END("SetCameraDebugReg");
}

int CCameraQZ420::GetCameraDebugReg(int bSynchronized, tagCAM_DEBUG_REGISTER_EX, uint16_t, uint16_t* value) {
  QZ420_ENTER("GetCameraDebugReg", 189);
  if (!value) return Fail(kCAM_API_INVALID_PARAM);
  uint32_t v = 0, count = 1;
  if (!m_link->GetCameraParam(ID_CAM_CMD_DEBUG_REG, &v, &count)) return FailFromLink();
  *value = static_cast<uint16_t>(v & 0xFFFF);
  QZ420_END("GetCameraDebugReg");
}
