// CCameraQZDIO: image-processing settings. The camera forms its images
// itself; these check the application's values, write the camera codes and
// keep the values. A level adjustment becomes a custom tone curve.
#include <algorithm>
#include <cmath>

#include "usbcore/cameraqzdio.h"
#include "usbcore/coreproperties.h"
#include "wirelink/core_protocol.h"

using namespace usbcore;

namespace {

constexpr uint32_t kBandEnhanceBytes = 72;

int32_t SharpnessCode(int32_t v) {
  switch (v) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 2;
    case 5: return 3;
    case 6: return 4;
    default: return -1;
  }
}

int32_t ColorModeCode(int32_t v) { return v == 0 ? 0 : v == 1 ? 1 : v == 5 ? 2 : -1; }

}  // namespace

// A one-value setting through its camera code: refused values give `invalid`.
int CCameraQZDIO::WriteCoded(uint32_t property, int32_t code, tagCAM_ERROR invalid) {
  if (code < 0) return Fail(invalid);
  if (!WriteProperty(property, {static_cast<uint32_t>(code)})) return Fail(kCAM_API_INTERNAL_ERROR);
  return 1;
}

int CCameraQZDIO::SetIPOrientation(int bSynchronized, tagCAM_IP_ORIENTATION orientation, int32_t) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(80, GetState())) return 0;
  std::lock_guard lock(roiLock_);
  if (roi_) roi_->SetOrientation(orientation);
  if (recRoi_) recRoi_->SetOrientation(orientation);
  return 1;
}

int CCameraQZDIO::GetIPOrientation(int bSynchronized, tagCAM_IP_ORIENTATION* orientation, int32_t*) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(81, GetState())) return 0;
  if (orientation == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  std::lock_guard lock(roiLock_);
  int value = 0;
  if (roi_) roi_->GetOrientation(&value);
  *orientation = static_cast<tagCAM_IP_ORIENTATION>(value);
  return 1;
}

int CCameraQZDIO::SetIPSharpness(int bSynchronized, tagCAM_IP_SHARPNESS sharpness) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(82, GetState())) return 0;
  if (!WriteCoded(CORE_PROPERTY_ID_IMG_SHARPNESS, SharpnessCode(sharpness), kCAM_IP_INVALID_SHARPNESS)) return 0;
  m_kIpSharpness = sharpness;
  return 1;
}

int CCameraQZDIO::GetIPSharpness(int bSynchronized, tagCAM_IP_SHARPNESS* sharpness) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(83, GetState())) return 0;
  if (sharpness == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *sharpness = static_cast<tagCAM_IP_SHARPNESS>(m_kIpSharpness.load());
  return 1;
}

int CCameraQZDIO::SetIPColor(int bSynchronized, tagCAM_IP_COLOR_MODE mode) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(84, GetState())) return 0;
  if (!WriteCoded(CORE_PROPERTY_ID_IMG_COLOR_MODE, ColorModeCode(mode), kCAM_IP_INVALID_COLOR_MODE)) return 0;
  m_kIpColorMode = mode;
  return 1;
}

int CCameraQZDIO::GetIPColor(int bSynchronized, tagCAM_IP_COLOR_MODE* mode) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(85, GetState())) return 0;
  if (mode == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *mode = static_cast<tagCAM_IP_COLOR_MODE>(m_kIpColorMode.load());
  return 1;
}

int CCameraQZDIO::SetIPLuminanceLevel(int bSynchronized, const tagCAM_IP_LEVEL_ADJUST_EX* level) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(94, GetState())) return 0;
  if (level == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  const auto inShadow = static_cast<uint32_t>(level->InShadow), inHigh = static_cast<uint32_t>(level->InHilight);
  const auto outShadow = static_cast<uint32_t>(level->OutShadow), outHigh = static_cast<uint32_t>(level->OutHilight);
  if (level->ch != 0 || inShadow > 16383 || inHigh > 16383 || outShadow > 4095 || outHigh > 4095 ||
      !(level->Gamma >= 0.0 && level->Gamma <= 10.0) || inShadow >= inHigh || outShadow >= outHigh)
    return Fail(kCAM_IP_INVALID_LEVEL_ADJUST);
  const bool identity = inShadow == 0 && inHigh == 16383 && outShadow == 0 && outHigh == 4095 &&
                        std::fabs(level->Gamma - 1.0) <= 0.001;
  if (identity) {
    if (!WriteProperty(CORE_PROPERTY_ID_IMG_CUSTOM_CONTRAST, {0})) return Fail(kCAM_API_INTERNAL_ERROR);
    std::lock_guard lock(paramLock_);
    for (int k = 0; k < 4096; ++k) m_asCustomToneCurve[k] = static_cast<int16_t>(k);
    m_bCustomToneCurve = false;
  } else {
    const int s = static_cast<int>(inShadow * 4095 / 16383);
    const int h = static_cast<int>(inHigh * 4095 / 16383);
    std::vector<int16_t> curve(4096);
    for (int k = 0; k < 4096; ++k) {
      const double t = std::clamp(double(k - s) / double(h - s), 0.0, 1.0);
      const double v = std::pow(t, level->Gamma) * (double(outHigh) - double(outShadow)) + outShadow + 0.5;
      curve[k] = static_cast<int16_t>(std::clamp(static_cast<int>(v), 0, 4095));
    }
    if (!SetCustomLutToCamera(curve.data(), m_kIpContrastMode)) return 0;
    std::lock_guard lock(paramLock_);
    m_asCustomToneCurve = curve;
    m_bCustomToneCurve = true;
  }
  std::lock_guard lock(paramLock_);
  m_level = *level;
  return 1;
}

int CCameraQZDIO::GetIPLuminanceLevel(int bSynchronized, tagCAM_IP_LEVEL_ADJUST_EX* level) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(95, GetState())) return 0;
  if (level == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  if (level->ch != 0) return Fail(kCAM_IP_INVALID_LEVEL_ADJUST);
  std::lock_guard lock(paramLock_);
  *level = m_level;
  level->ch = 0;
  return 1;
}

int CCameraQZDIO::SetIPContrastMode(int bSynchronized, tagCAM_IP_CONTRAST_MODE mode) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(86, GetState())) return 0;
  const int32_t code = ToContrastCode(mode);
  if (code < 0) return Fail(kCAM_IP_INVALID_CONTRAST_MODE);
  if (m_bCustomToneCurve) {
    std::vector<int16_t> curve;
    {
      std::lock_guard lock(paramLock_);
      curve = m_asCustomToneCurve;
    }
    if (!SetCustomLutToCamera(curve.data(), mode)) return 0;
  } else if (!WriteCoded(CORE_PROPERTY_ID_IMG_CONTRAST, code, kCAM_IP_INVALID_CONTRAST_MODE)) {
    return 0;
  }
  m_kIpContrastMode = mode;
  return 1;
}

int CCameraQZDIO::GetIPContrastMode(int bSynchronized, tagCAM_IP_CONTRAST_MODE* mode) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(87, GetState())) return 0;
  if (mode == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *mode = static_cast<tagCAM_IP_CONTRAST_MODE>(m_kIpContrastMode.load());
  return 1;
}

int CCameraQZDIO::SetIPNoiseReduction(int bSynchronized, tagCAM_IP_NOISE_REDUCTION mode) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(92, GetState())) return 0;
  if (mode == m_kIpNRMode) return 1;
  const int32_t code = mode == 0 ? 2 : mode == 1 ? 1 : -1;
  if (!WriteCoded(CORE_PROPERTY_ID_IMG_NOISE_REDUCTION, code, kCAM_IP_INVALID_NOISE_REDUCTION)) return 0;
  m_kIpNRMode = mode;
  return 1;
}

int CCameraQZDIO::GetIPNoiseReduction(int bSynchronized, tagCAM_IP_NOISE_REDUCTION* mode) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(93, GetState())) return 0;
  if (mode == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *mode = static_cast<tagCAM_IP_NOISE_REDUCTION>(m_kIpNRMode.load());
  return 1;
}

int CCameraQZDIO::SetIPCustomBWCoefficient(int bSynchronized, double red, double green, double blue) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(90, GetState())) return 0;
  const double values[3] = {red, green, blue};
  uint32_t codes[3];
  for (int i = 0; i < 3; ++i) {
    if (!(values[i] >= 0.0 && values[i] < 2.0)) return Fail(kCAM_IP_INVALID_CUSTOM_BW_COEFFICIENT);
    codes[i] = static_cast<uint32_t>(values[i] * 1024.0 + 0.5);
  }
  if (SetProperty(CORE_PROPERTY_ID_IMG_CUSTOM_BW_COEF_R, codes, 3) != 0)
    return Fail(kCAM_API_INTERNAL_ERROR);
  std::lock_guard lock(paramLock_);
  for (int i = 0; i < 3; ++i) m_dBwCoefficient[i] = values[i];
  return 1;
}

int CCameraQZDIO::GetIPCustomBWCoefficient(int bSynchronized, double* red, double* green, double* blue) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(91, GetState())) return 0;
  if (!red || !green || !blue) return Fail(kCAM_API_INVALID_PARAM);
  std::lock_guard lock(paramLock_);
  *red = m_dBwCoefficient[0];
  *green = m_dBwCoefficient[1];
  *blue = m_dBwCoefficient[2];
  return 1;
}

int CCameraQZDIO::SetIPColorSpace(int bSynchronized, tagCAM_IP_COLOR_SPACE_MODE mode) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(88, GetState())) return 0;
  if (mode < 0 || mode > 2) return Fail(kCAM_IP_INVALID_COLOR_SPACE_MODE);
  const bool linear = mode == 2;
  const std::pair<uint32_t, uint32_t> row[] = {{CORE_PROPERTY_ID_IMG_CMX_MODE, linear ? 2u : 0u},
                                               {CORE_PROPERTY_ID_IMG_ADJ_MODE, linear ? 2u : 0u},
                                               {CORE_PROPERTY_ID_IMG_CHROMA_SUP_MODE, linear ? 1u : 0u},
                                               {CORE_PROPERTY_ID_IMG_FPNR_MODE, linear ? 0u : 1u},
                                               {CORE_PROPERTY_ID_IMG_COLOR_SPACE, static_cast<uint32_t>(mode)}};
  for (const auto& [property, value] : row) {
    if (linear && property == CORE_PROPERTY_ID_IMG_COLOR_SPACE) break;
    if (!WriteProperty(property, {value})) return Fail(kCAM_API_INTERNAL_ERROR);
  }
  m_kIpColorSpace = mode;
  if (linear) Trace("CCameraQZDIO::SetIPColorSpace End(Linear).\n");
  return 1;
}

int CCameraQZDIO::GetIPColorSpace(int bSynchronized, tagCAM_IP_COLOR_SPACE_MODE* mode) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(89, GetState())) return 0;
  if (mode == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *mode = static_cast<tagCAM_IP_COLOR_SPACE_MODE>(m_kIpColorSpace.load());
  return 1;
}

int CCameraQZDIO::SetBleachCorrectionMode(int bSynchronized, tagCAM_IP_BLEACH_CORRECTION_MODE mode) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(103, GetState())) return 0;
  if (!WriteProperty(CORE_PROPERTY_ID_IMG_SHIFT_BC, {mode == 1 ? 1u : 0u})) return Fail(kCAM_API_INTERNAL_ERROR);
  m_kBleachCorrectionMode = mode;
  return 1;
}

int CCameraQZDIO::GetBleachCorrectionMode(int bSynchronized, tagCAM_IP_BLEACH_CORRECTION_MODE* mode) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(104, GetState())) return 0;
  if (mode == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *mode = static_cast<tagCAM_IP_BLEACH_CORRECTION_MODE>(m_kBleachCorrectionMode.load());
  return 1;
}

int CCameraQZDIO::SetIPObjectDetectionMode(int bSynchronized, tagCAM_IP_OBJECT_DETECTION_MODE mode) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(106, GetState())) return 0;
  const int32_t code = mode == 0 ? 0 : mode == 1 ? 2 : mode == 2 ? 1 : -1;
  if (!WriteCoded(CORE_PROPERTY_ID_IMG_DETECT_MODE, code, kCAM_API_INVALID_PARAM)) return 0;
  m_kIpObjectDetectionMode = mode;
  return 1;
}

int CCameraQZDIO::GetIPObjectDetectionMode(int bSynchronized, tagCAM_IP_OBJECT_DETECTION_MODE* mode) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(107, GetState())) return 0;
  if (mode == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *mode = static_cast<tagCAM_IP_OBJECT_DETECTION_MODE>(m_kIpObjectDetectionMode.load());
  return 1;
}

int CCameraQZDIO::SetIPBandEnhanceMode(int bSynchronized, tagCAM_IP_BAND_ENHANCE_MODE mode) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(108, GetState())) return 0;
  const int32_t code = mode == 0 || mode == 1 ? static_cast<int32_t>(mode) : -1;
  if (!WriteCoded(CORE_PROPERTY_ID_IMG_BAND_ENHANCE_MODE, code, kCAM_API_INVALID_PARAM)) return 0;
  m_kIpBandEnhanceMode = mode;
  return 1;
}

int CCameraQZDIO::GetIPBandEnhanceMode(int bSynchronized, tagCAM_IP_BAND_ENHANCE_MODE* mode) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(109, GetState())) return 0;
  if (mode == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *mode = static_cast<tagCAM_IP_BAND_ENHANCE_MODE>(m_kIpBandEnhanceMode.load());
  return 1;
}

int CCameraQZDIO::SetIPCustomBandEnhanceParam(int bSynchronized, tagCAM_IP_BAND_ENHANCE_PARAM_TYPE type,
                                              const void* data, uint32_t size) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(110, GetState())) return 0;
  if (data == nullptr || type != 0 || size != kBandEnhanceBytes) return Fail(kCAM_API_INVALID_PARAM);
  const uint32_t params[4] = {0, 0, 0, 0};
  uint32_t response[4] = {};
  if (SetData(core::CORE_CMD_ID_BNDENH_PRM_SET, params, data, kBandEnhanceBytes,
                             response) != 0)
    return Fail(kCAM_API_INTERNAL_ERROR);
  return 1;
}

int CCameraQZDIO::GetIPCustomBandEnhanceParam(int bSynchronized, tagCAM_IP_BAND_ENHANCE_PARAM_TYPE type, void* data,
                                              uint32_t* size) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(111, GetState())) return 0;
  if ((data == nullptr && size == nullptr) || type != 0) return Fail(kCAM_API_INVALID_PARAM);
  if (size) *size = kBandEnhanceBytes;
  if (data == nullptr) return 1;
  const uint32_t params[4] = {0, 0, 0, 0};
  uint32_t received = 0, response[4] = {};
  if (GetData(core::CORE_CMD_ID_BNDENH_PRM_GET, params, data, kBandEnhanceBytes, &received,
                             response) != 0)
    return Fail(kCAM_API_INTERNAL_ERROR);
  return 1;
}
