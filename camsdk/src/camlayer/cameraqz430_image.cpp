// CCameraQZ430: image processing and shading, white balance, and the focus
// indicator that the receive thread computes from each live frame's raw
// focus value.
#include <algorithm>
#include <chrono>
#include <cstdint>

#include "camlayer/cameraqz430.h"
#include "simulated/simtrace.h"

#define QZ(member) "CCameraQZ430::" member
#define QZ_TRACE(source, ...) SIM_TRACE(source, __VA_ARGS__)

namespace {
constexpr const char* kInvalidParam = "kCAM_API_INVALID_PARAM";
}  // namespace

uint32_t CCameraQZ430::TickCount() const {
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

// ---- Image processing ------------------------------------------------------------------------

int CCameraQZ430::SetIPOrientation(int bSynchronized, tagCAM_IP_ORIENTATION orientation, int32_t) {
  const char* member = QZ("SetIPOrientation");
  if (!Admit(member, bSynchronized, Sync::MustBe1, 80)) return 0;
  const auto value = static_cast<uint32_t>(orientation);
  if (value > 3) return Fail(member, kCAM_IP_INVALID_ORIENTATION, "kCAM_IP_INVALID_ORIENTATION");
  if (!CheckInit()) return 0;
  std::lock_guard live(m_csStart);
  m_pCameraDriver->InstructCamera(ID_QZ430_SDKCMD_LV_PAUSE_ON);
  m_kOrientation = static_cast<int32_t>(value);
  UpdateLvFrameInfo();
  m_pCameraDriver->InstructCamera(ID_QZ430_SDKCMD_LV_PAUSE_OFF);
  return EndOk(member);
}

int CCameraQZ430::GetIPOrientation(int bSynchronized, tagCAM_IP_ORIENTATION* orientation, int32_t*) {
  const char* member = QZ("GetIPOrientation");
  if (!Admit(member, bSynchronized, Sync::MustBe1, 81)) return 0;
  if (orientation == nullptr) return Fail(member, kCAM_API_INVALID_PARAM, kInvalidParam);
  *orientation = static_cast<tagCAM_IP_ORIENTATION>(m_kOrientation.load());
  return EndOk(member);
}

int CCameraQZ430::SetIPSharpness(int bSynchronized, tagCAM_IP_SHARPNESS sharpness) {
  const char* member = QZ("SetIPSharpness");
  if (!Admit(member, bSynchronized, Sync::MustBe1, 82)) return 0;
  double value = 0.0;
  if (CvtSharpnessToKesaVal(static_cast<int>(sharpness), &value) != 1)
    return Fail(member, kCAM_IP_INVALID_SHARPNESS, "kCAM_IP_INVALID_SHARPNESS");
  if (!CheckInit()) return 0;
  if (const tagCAM_ERROR r = m_pCameraDriver->SetIpSharpness(value); r != kCAM_NO_ERROR)
    return LinkFail(member, r, "SetIpSharpness");
  return EndOk(member);
}

int CCameraQZ430::GetIPSharpness(int bSynchronized, tagCAM_IP_SHARPNESS* sharpness) {
  const char* member = QZ("GetIPSharpness");
  if (!Admit(member, bSynchronized, Sync::MustBe1, 83)) return 0;
  if (sharpness == nullptr) return Fail(member, kCAM_API_INVALID_PARAM, kInvalidParam);
  if (!CheckInit()) return 0;
  double value = 0.0;
  if (const tagCAM_ERROR r = m_pCameraDriver->GetIpSharpness(&value); r != kCAM_NO_ERROR)
    return LinkFail(member, r, "GetIpSharpness");
  int level = 0;
  if (CvtSharpnessToQzVal(value, &level) != 1) return Fail(member, kCAM_API_INTERNAL_ERROR, "kCAM_API_INTERNAL_ERROR");
  *sharpness = static_cast<tagCAM_IP_SHARPNESS>(level);
  return EndOk(member);
}

int CCameraQZ430::SetIPColor(int bSynchronized, tagCAM_IP_COLOR_MODE mode) {
  const char* member = QZ("SetIPColor");
  if (!Admit(member, bSynchronized, Sync::MustBe1, 84)) return 0;
  const auto value = static_cast<int32_t>(mode);
  if (value < 6 || value > 15) return Fail(member, kCAM_IP_INVALID_COLOR_MODE, "kCAM_IP_INVALID_COLOR_MODE");
  if (!CheckInit()) return 0;
  std::lock_guard live(m_csStart);
  m_pCameraDriver->InstructCamera(ID_QZ430_SDKCMD_LV_PAUSE_ON);
  if (const tagCAM_ERROR r = m_pCameraDriver->SetIpColorEx(value); r != kCAM_NO_ERROR) {
    m_pCameraDriver->InstructCamera(ID_QZ430_SDKCMD_LV_PAUSE_OFF);
    return LinkFail(member, r, "SetIpColorEx");
  }
  m_kColorMode = value;
  UpdateLvFrameInfo();
  // A new colour mode brings its own exposure preset: a held lock no longer holds.
  m_kAeLock = 1;
  m_pCameraDriver->InstructCamera(ID_QZ430_SDKCMD_LV_PAUSE_OFF);
  return EndOk(member);
}

int CCameraQZ430::GetIPColor(int bSynchronized, tagCAM_IP_COLOR_MODE* mode) {
  const char* member = QZ("GetIPColor");
  if (!Admit(member, bSynchronized, Sync::MustBe1, 85)) return 0;
  if (mode == nullptr) return Fail(member, kCAM_API_INVALID_PARAM, kInvalidParam);
  if (!CheckInit()) return 0;
  int32_t value = 0;
  if (const tagCAM_ERROR r = m_pCameraDriver->GetIpColorEx(&value); r != kCAM_NO_ERROR)
    return LinkFail(member, r, "GetIpColorEx");
  *mode = static_cast<tagCAM_IP_COLOR_MODE>(value);
  return EndOk(member);
}

int CCameraQZ430::SetIPLuminanceLevel(int bSynchronized, const tagCAM_IP_LEVEL_ADJUST_EX* level) {
  const char* member = QZ("SetIPLuminanceLevel");
  QZ_TRACE(member, "CCameraQZ430::SetIPLuminanceLevel Start\n");
  if (bSynchronized != 1) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return 0;
  }
  if (CheckFuncEnable(94, m_lState.load()) != 1) return 0;
  if (level == nullptr) {
    SetError(kCAM_IP_INVALID_LEVEL_ADJUST);
    return 0;
  }
  // Kept for the application only; the channel stays as it was.
  m_LevelAdjust.InShadow = level->InShadow;
  m_LevelAdjust.InHilight = level->InHilight;
  m_LevelAdjust.Gamma = level->Gamma;
  m_LevelAdjust.OutShadow = level->OutShadow;
  m_LevelAdjust.OutHilight = level->OutHilight;
  QZ_TRACE(member, "CCameraQZ430::SetIPLuminanceLevel End\n");
  return 1;
}

int CCameraQZ430::GetIPLuminanceLevel(int bSynchronized, tagCAM_IP_LEVEL_ADJUST_EX* level) {
  const char* member = QZ("GetIPLuminanceLevel");
  QZ_TRACE(member, "CCameraQZ430::GetIPLuminanceLevel Start\n");
  if (bSynchronized != 1) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return 0;
  }
  if (CheckFuncEnable(95, m_lState.load()) != 1) return 0;
  if (level == nullptr) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  *level = m_LevelAdjust;
  QZ_TRACE(member, "CCameraQZ430::GetIPLuminanceLevel End\n");
  return 1;
}

int CCameraQZ430::SetIPContrastMode(int bSynchronized, tagCAM_IP_CONTRAST_MODE mode) {
  const char* member = QZ("SetIPContrastMode");
  if (!Admit(member, bSynchronized, Sync::MustBe1, 86)) return 0;
  double gamma = 0.0;
  if (CvtContrastToKesaVal(static_cast<int>(mode), &gamma) != 1)
    return Fail(member, kCAM_IP_INVALID_CONTRAST_MODE, "kCAM_IP_INVALID_CONTRAST_MODE");
  if (!CheckInit()) return 0;
  if (const tagCAM_ERROR r = m_pCameraDriver->SetIpGamma(gamma); r != kCAM_NO_ERROR) return LinkFail(member, r, "SetIpGamma");
  return EndOk(member);
}

int CCameraQZ430::GetIPContrastMode(int bSynchronized, tagCAM_IP_CONTRAST_MODE* mode) {
  const char* member = QZ("GetIPContrastMode");
  if (!Admit(member, bSynchronized, Sync::MustBe1, 87)) return 0;
  if (mode == nullptr) return Fail(member, kCAM_API_INVALID_PARAM, kInvalidParam);
  if (!CheckInit()) return 0;
  double gamma = 0.0;
  if (const tagCAM_ERROR r = m_pCameraDriver->GetIpGamma(&gamma); r != kCAM_NO_ERROR) return LinkFail(member, r, "GetIpGamma");
  int value = 0;
  if (CvtContrastToQzVal(gamma, &value) != 1) return Fail(member, kCAM_API_INTERNAL_ERROR, "kCAM_API_INTERNAL_ERROR");
  *mode = static_cast<tagCAM_IP_CONTRAST_MODE>(value);
  return EndOk(member);
}

int CCameraQZ430::SetIPColorSpace(int bSynchronized, tagCAM_IP_COLOR_SPACE_MODE mode) {
  const char* member = QZ("SetIPColorSpace");
  QZ_TRACE(member, "CCameraQZ430::SetIPColorSpace Start(Mode:%d).\n", static_cast<int>(mode));
  if (bSynchronized != 1) return Fail(member, kCAM_WRONG_SYNCHRONIZED_MODE, "kCAM_WRONG_SYNCHRONIZED_MODE");
  if (CheckFuncEnable(88, m_lState.load()) != 1) return 0;
  if (static_cast<uint32_t>(mode) > 2) return Fail(member, kCAM_IP_INVALID_COLOR_SPACE_MODE, "kCAM_IP_INVALID_COLOR_SPACE_MODE");
  if (!CheckInit()) return 0;
  if (const tagCAM_ERROR r = m_pCameraDriver->SetIpColorSpace(static_cast<int32_t>(mode)); r != kCAM_NO_ERROR)
    return LinkFail(member, r, "SetIpColorSpace");
  return EndOk(member);
}

int CCameraQZ430::GetIPColorSpace(int bSynchronized, tagCAM_IP_COLOR_SPACE_MODE* mode) {
  const char* member = QZ("GetIPColorSpace");
  if (!Admit(member, bSynchronized, Sync::MustBe1, 89)) return 0;
  if (mode == nullptr) return Fail(member, kCAM_API_INVALID_PARAM, kInvalidParam);
  if (!CheckInit()) return 0;
  int32_t value = 0;
  if (const tagCAM_ERROR r = m_pCameraDriver->GetIpColorSpace(&value); r != kCAM_NO_ERROR)
    return LinkFail(member, r, "GetIpColorSpace");
  *mode = static_cast<tagCAM_IP_COLOR_SPACE_MODE>(value);
  return EndOk(member);
}

// ---- Shading ----------------------------------------------------------------------------------

int CCameraQZ430::GetIPShadingDataSize(int bSynchronized, int32_t* size) {
  const char* member = QZ("GetIPShadingDataSize");
  if (!Admit(member, bSynchronized, Sync::MustBe1, 96)) return 0;
  if (size == nullptr) return Fail(member, kCAM_API_INVALID_PARAM, kInvalidParam);
  if (!CheckInit()) return 0;
  if (const tagCAM_ERROR r = m_pCameraDriver->GetIpShadingDataSize(size); r != kCAM_NO_ERROR)
    return LinkFail(member, r, "GetIpShadingDataSize");
  return EndOk(member);
}

int CCameraQZ430::CalcIPShadingData(int bSynchronized, uint32_t countA, void** imagesA, uint32_t countB,
                                    void** imagesB, void* output1, void* output2) {
  const char* member = QZ("CalcIPShadingData");
  if (!Admit(member, bSynchronized, Sync::MustBe1, 97)) return 0;
  if (imagesA == nullptr || imagesB == nullptr || output1 == nullptr || output2 == nullptr || countA == 0 || countB == 0)
    return Fail(member, kCAM_API_INVALID_PARAM, kInvalidParam);
  if (!CheckInit()) return 0;
  if (const tagCAM_ERROR r = m_pCameraDriver->CalcShadingData(
          countA, reinterpret_cast<uint16_t**>(imagesA), countB, reinterpret_cast<uint16_t**>(imagesB),
          static_cast<uint16_t*>(output1), static_cast<uint16_t*>(output2));
      r != kCAM_NO_ERROR)
    return LinkFail(member, r, "CalcShadingData");
  return EndOk(member);
}

int CCameraQZ430::SetIPShadingMode(int bSynchronized, int32_t, tagCAM_IP_SHADING_MODE mode) {
  const char* member = QZ("SetIPShadingMode");
  if (!Admit(member, bSynchronized, Sync::MustBe1, 98)) return 0;
  const auto value = static_cast<int32_t>(mode);
  if (value != 0 && value != 3) return Fail(member, kCAM_API_INVALID_PARAM, kInvalidParam);
  if (!CheckInit()) return 0;
  if (const tagCAM_ERROR r = m_pCameraDriver->SetIpShadingMode(0, value); r != kCAM_NO_ERROR)
    return LinkFail(member, r, "SetIpShadingMode");
  return EndOk(member);
}

int CCameraQZ430::GetIPShadingMode(int bSynchronized, tagCAM_IP_SHADING_MODE* mode) {
  const char* member = QZ("GetIPShadingMode");
  if (!Admit(member, bSynchronized, Sync::MustBe1, 99)) return 0;
  if (mode == nullptr) return Fail(member, kCAM_API_INVALID_PARAM, kInvalidParam);
  if (!CheckInit()) return 0;
  int32_t value = 0;
  if (const tagCAM_ERROR r = m_pCameraDriver->GetIpShadingMode(&value); r != kCAM_NO_ERROR)
    return LinkFail(member, r, "GetIpShadingMode");
  *mode = static_cast<tagCAM_IP_SHADING_MODE>(value);
  return EndOk(member);
}

int CCameraQZ430::SetIPShadingDataToCamera(int bSynchronized, int32_t, void* data1, void* data2) {
  const char* member = QZ("SetIPShadingDataToCamera");
  if (!Admit(member, bSynchronized, Sync::MustBe1, 100)) return 0;
  if (data1 == nullptr || data2 == nullptr) return Fail(member, kCAM_API_INVALID_PARAM, kInvalidParam);
  if (!CheckInit()) return 0;
  if (const tagCAM_ERROR r = m_pCameraDriver->SetIpShadingDataToCamera(0, data1, data2); r != kCAM_NO_ERROR)
    return LinkFail(member, r, "SetIpShadingDataToCamera");
  return EndOk(member);
}

// ---- White balance --------------------------------------------------------------------------

int CCameraQZ430::CalibrateWBBalance(int bSynchronized) {
  const char* member = QZ("CalibrateWBBalance");
  if (!Admit(member, bSynchronized, Sync::MustBe1, 60)) return 0;
  if (!CheckInit()) return 0;
  int32_t mode = 0;
  if (const tagCAM_ERROR r = m_pCameraDriver->GetWbModeEx(&mode); r != kCAM_NO_ERROR) return LinkFail(member, r, "GetWbModeEx");
  if (mode != 1) return Fail(member, kCAM_WB_CALIBRATE_ERROR, "kCAM_WB_CALIBRATE_ERROR");
  if (const tagCAM_ERROR r = m_pCameraDriver->WbCalibrateBalanceEx(); r != kCAM_NO_ERROR)
    return LinkFail(member, r, "WbCalibrateBalanceEx");
  if (const tagCAM_ERROR r = m_pCameraDriver->SetWbModeEx(2); r != kCAM_NO_ERROR) return LinkFail(member, r, "SetWbModeEx");
  return EndOk(member);
}

int CCameraQZ430::SetWBMode(int bSynchronized, tagCAM_WB_MODE mode) {
  const char* member = QZ("SetWBMode");
  if (!Admit(member, bSynchronized, Sync::MustBe1, 61)) return 0;
  if (static_cast<uint32_t>(mode) > 2) return Fail(member, kCAM_WB_INVALID_MODE, "kCAM_WB_INVALID_MODE");
  if (!CheckInit()) return 0;
  if (const tagCAM_ERROR r = m_pCameraDriver->SetWbModeEx(static_cast<int32_t>(mode)); r != kCAM_NO_ERROR)
    return LinkFail(member, r, "SetWbModeEx");
  return EndOk(member);
}

int CCameraQZ430::GetWBMode(int bSynchronized, tagCAM_WB_MODE* mode) {
  const char* member = QZ("GetWBMode");
  if (!Admit(member, bSynchronized, Sync::MustBe1, 62)) return 0;
  if (mode == nullptr) return Fail(member, kCAM_API_INVALID_PARAM, kInvalidParam);
  if (!CheckInit()) return 0;
  int32_t value = 0;
  if (const tagCAM_ERROR r = m_pCameraDriver->GetWbModeEx(&value); r != kCAM_NO_ERROR) return LinkFail(member, r, "GetWbModeEx");
  *mode = static_cast<tagCAM_WB_MODE>(value);
  return EndOk(member);
}

int CCameraQZ430::SetWBRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  if (!Admit(QZ("SetWBRegion"), bSynchronized, Sync::MustBe1, 63)) return 0;
  return SetRegion(QZ("SetWBRegion"), region, Family(2));
}

int CCameraQZ430::GetWBRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  if (!Admit(QZ("GetWBRegion"), bSynchronized, Sync::MustBe1, 64)) return 0;
  return GetRegion(QZ("GetWBRegion"), region, Family(2));
}

int CCameraQZ430::SetWBRGBGain(int bSynchronized, double red, double green, double blue) {
  const char* member = QZ("SetWBRGBGain");
  if (!Admit(member, bSynchronized, Sync::MustBe1, 65)) return 0;
  for (const double gain : {red, green, blue})
    if (!(gain * 100 >= 100 && gain * 100 <= 1000)) return Fail(member, kCAM_WB_INVALID_GAIN, "kCAM_WB_INVALID_GAIN");
  if (!CheckInit()) return 0;
  if (const tagCAM_ERROR r = m_pCameraDriver->SetWbRGBGainEx(red, green, blue); r != kCAM_NO_ERROR)
    return LinkFail(member, r, "SetWbRGBGainEx");
  return EndOk(member);
}

int CCameraQZ430::GetWBRGBGain(int bSynchronized, double* red, double* green, double* blue) {
  const char* member = QZ("GetWBRGBGain");
  if (!Admit(member, bSynchronized, Sync::MustBe1, 66)) return 0;
  if (red == nullptr || green == nullptr || blue == nullptr) return Fail(member, kCAM_API_INVALID_PARAM, kInvalidParam);
  if (!CheckInit()) return 0;
  if (const tagCAM_ERROR r = m_pCameraDriver->GetWbRGBGainEx(red, green, blue); r != kCAM_NO_ERROR)
    return LinkFail(member, r, "GetWbRGBGainEx");
  return EndOk(member);
}

// ---- Focus indicator ------------------------------------------------------------------------

int CCameraQZ430::GetFCSIndicatorValue(int bSynchronized, int32_t* value, int32_t* peak, int32_t* rawValue,
                                       int32_t* rawPeak) {
  const char* member = QZ("GetFCSIndicatorValue");
  if (!Admit(member, bSynchronized, Sync::MustBe1, 74)) return 0;
  if (value == nullptr || peak == nullptr || rawValue == nullptr || rawPeak == nullptr)
    return Fail(member, kCAM_API_INVALID_PARAM, kInvalidParam);
  {
    // One frame's values together: the receive thread writes them under the same lock.
    std::lock_guard frame(m_csFrame);
    *value = m_lFcsIndicator;
    *peak = m_lFcsIndicatorMax;
    *rawValue = static_cast<int32_t>(m_dwFcsRealValue);
    *rawPeak = static_cast<int32_t>(m_dwFcsRealMax);
  }
  return EndOk(member);
}

int CCameraQZ430::GetFCSIndicator32Value(int bSynchronized, int32_t*, int32_t*, uint32_t* rawValue, uint32_t* rawPeak) {
  const char* member = QZ("GetFCSIndicator32Value");
  if (!Admit(member, bSynchronized, Sync::MustBe1, 74)) return 0;
  if (rawValue == nullptr || rawPeak == nullptr) return Fail(member, kCAM_API_INVALID_PARAM, kInvalidParam);
  if (!CheckInit()) return 0;
  int32_t current = 0, peak = 0;
  if (const tagCAM_ERROR r = m_pCameraDriver->GetFcsRealIndicatorValue32Ex(&current, &peak); r != kCAM_NO_ERROR)
    return LinkFail(member, r, "GetFcsRealIndicatorValue32Ex");
  *rawValue = static_cast<uint32_t>(current);
  *rawPeak = static_cast<uint32_t>(peak);
  return EndOk(member);
}

int CCameraQZ430::SetFCSRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) {
  if (!Admit(QZ("SetFCSRegion"), bSynchronized, Sync::MustBe1, 75)) return 0;
  return SetRegion(QZ("SetFCSRegion"), region, Family(3));
}

int CCameraQZ430::GetFCSRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  if (!Admit(QZ("GetFCSRegion"), bSynchronized, Sync::MustBe1, 76)) return 0;
  return GetRegion(QZ("GetFCSRegion"), region, Family(3));
}

int CCameraQZ430::ResetFCS(int bSynchronized) {
  const char* member = QZ("ResetFCS");
  if (!Admit(member, bSynchronized, Sync::MustBe1, 77)) return 0;
  if (!CheckInit()) return 0;
  if (const tagCAM_ERROR r = m_pCameraDriver->FcsResetEx(); r != kCAM_NO_ERROR) return LinkFail(member, r, "FcsResetEx");
  {
    std::lock_guard frame(m_csFrame);
    m_lFcsIndicator = m_lFcsIndicatorMax = 0;
    m_dwFcsRealValue = m_dwFcsRealMax = 0;
  }
  return EndOk(member);
}

int CCameraQZ430::StartFCS(int bSynchronized) {
  const char* member = QZ("StartFCS");
  if (!Admit(member, bSynchronized, Sync::MustBe1, 78)) return 0;
  if (!CheckInit()) return 0;
  if (const tagCAM_ERROR r = m_pCameraDriver->FcsStartEx(); r != kCAM_NO_ERROR) return LinkFail(member, r, "FcsStartEx");
  {
    std::lock_guard frame(m_csFrame);
    m_bFcsRunning = 1;
    m_lFcsIndicator = m_lFcsIndicatorMax = 0;
    m_dwFcsRealValue = m_dwFcsRealMax = 0;
  }
  return EndOk(member);
}

int CCameraQZ430::StopFCS(int bSynchronized) {
  const char* member = QZ("StopFCS");
  if (!Admit(member, bSynchronized, Sync::MustBe1, 79)) return 0;
  if (!CheckInit()) return 0;
  if (const tagCAM_ERROR r = m_pCameraDriver->FcsStopEx(); r != kCAM_NO_ERROR) return LinkFail(member, r, "FcsStopEx");
  {
    std::lock_guard frame(m_csFrame);
    m_bFcsRunning = 0;
  }
  return EndOk(member);
}

int CCameraQZ430::CalculateFocusIndicator(uint32_t value) {
  m_dwFcsRealValue = value;
  if (value > m_dwFcsRealMax) m_dwFcsRealMax = value;
  int32_t indicator = 0;
  if (m_dwFcsBaseValue == 0 && value != 0) m_dwFcsBaseValue = value;
  if (m_dwFcsBaseValue != 0) indicator = static_cast<int32_t>(value * 80.0 / m_dwFcsBaseValue);
  m_lFcsIndicator = indicator;
  ResetIndicatorValue();
  if (m_lFcsIndicator > m_lFcsIndicatorMax) m_lFcsIndicatorMax = m_lFcsIndicator;
  return 1;
}

void CCameraQZ430::ResetIndicatorValue() {
  const uint32_t now = TickCount();
  auto renormalise = [&] {
    m_dwFcsBaseValue = m_dwFcsRealValue;
    m_lFcsIndicator = 80;
    m_lFcsIndicatorMax = 80;
    m_bFcsHolding = 0;
  };
  if (m_lFcsIndicator <= 20 || m_lFcsIndicator >= 100) {
    renormalise();
  } else if (m_bFcsHolding == 0) {
    m_lFcsHeldIndicator = m_lFcsIndicator;
    m_dwFcsHeldTick = now;
    m_bFcsHolding = 1;
  } else if (m_lFcsIndicator < std::max(m_lFcsHeldIndicator - 5, 0) || m_lFcsIndicator > m_lFcsHeldIndicator + 5) {
    m_lFcsHeldIndicator = m_lFcsIndicator;
    m_dwFcsHeldTick = now;
  } else if (now - m_dwFcsHeldTick >= 5000) {
    renormalise();
  }
}
