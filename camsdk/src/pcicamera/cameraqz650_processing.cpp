// The PCI camera's image-processing settings: orientation, sharpness, colour
// mode, contrast and the user level curve in the camera's look-up tables,
// colour space, black-and-white coefficients, noise reduction, bleach
// correction, the shading set and switches, pixel-defect correction; the
// camera-module variant's contrast with its target following the curve.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "pcicamera/cameraqz650.h"
#include "pcicamera/qz650trace.h"

using qz650::Trace;

namespace {

constexpr tagCAM_ERROR kIpInvalidOrientation = static_cast<tagCAM_ERROR>(58);
constexpr tagCAM_ERROR kIpInvalidSharpness = static_cast<tagCAM_ERROR>(59);
constexpr tagCAM_ERROR kIpInvalidColorMode = static_cast<tagCAM_ERROR>(60);
constexpr tagCAM_ERROR kIpInvalidLevelAdjust = static_cast<tagCAM_ERROR>(61);
constexpr tagCAM_ERROR kIpInvalidNoiseReduction = static_cast<tagCAM_ERROR>(63);
constexpr tagCAM_ERROR kIpInvalidBwCoefficient = static_cast<tagCAM_ERROR>(143);
constexpr tagCAM_ERROR kIpInvalidColorSpace = static_cast<tagCAM_ERROR>(158);
constexpr tagCAM_ERROR kIpInvalidBleachMode = static_cast<tagCAM_ERROR>(165);
constexpr tagCAM_ERROR kIpInvalidContrastMode = static_cast<tagCAM_ERROR>(190);

bool IsLive(int32_t state) { return state == ID_CAMERA_STATE_LV || state == ID_CAMERA_STATE_HDR_LV; }

uint16_t EncodeCoefficient(double c) {
  const auto whole = static_cast<uint32_t>(c);
  return static_cast<uint16_t>((whole << 8) + static_cast<uint32_t>((c - whole) * 256.0 + 0.5));
}

}  // namespace

// Live view pauses around settings the camera takes into its processing.
class CCameraQZ650::LivePause {
 public:
  explicit LivePause(CCommunicationKorvel& link) : link_(link) { link_.InstructCamera(ID_QZ650_SDKCMD_LV_PAUSE_ON); }
  ~LivePause() { link_.InstructCamera(ID_QZ650_SDKCMD_LV_PAUSE_OFF); }
  LivePause(const LivePause&) = delete;
  LivePause& operator=(const LivePause&) = delete;

 private:
  CCommunicationKorvel& link_;
};

int CCameraQZ650::SetIPOrientation(int bSynchronized, tagCAM_IP_ORIENTATION orientation, int32_t) {
  if (!EnterSetting(bSynchronized, 80)) return 0;
  if (static_cast<uint32_t>(orientation) > 3) return Fail(kIpInvalidOrientation);
  {
    // The receive thread copies live frames by the live-view controller's geometry.
    std::lock_guard frames(m_csFrame);
    for (CROIControllerQZ650* roi : {m_pLvRoi.get(), m_pSiaRoi.get(), m_pRecRoi.get()})
      if (!roi->SetOrientationMode(&orientation)) return Fail(roi->GetError());
  }
  if (IsLive(m_kCurrentState)) {
    LivePause pause(*m_pCommunication);
    if (!SetAllRegions()) return 0;
    std::lock_guard frames(m_csFrame);
    m_eOrientationMode = orientation;
    SetLvDmaFrameInfo();
    return 1;
  }
  m_eOrientationMode = orientation;
  return 1;
}

int CCameraQZ650::GetIPOrientation(int bSynchronized, tagCAM_IP_ORIENTATION* orientation, int32_t*) {
  return ReportKept(bSynchronized, 81, orientation, m_eOrientationMode.load());
}

int CCameraQZ650::SetIPSharpness(int bSynchronized, tagCAM_IP_SHARPNESS sharpness) {
  if (!EnterSetting(bSynchronized, 82)) return 0;
  if (sharpness != 0 && sharpness != 1 && sharpness != 2 && sharpness != 5 && sharpness != 6)
    return Fail(kIpInvalidSharpness);
  if (sharpness == m_kSharpness) return 1;
  const auto value = static_cast<uint32_t>(GetSharpnessForFw(sharpness));
  if (!WriteParam("CCameraQZ650::SetIPSharpness", ID_QZ650_SDKPRM_IP_SHARP, "ID_QZ650_SDKPRM_IP_SHARP", &value, 4))
    return 0;
  m_kSharpness = sharpness;
  return 1;
}

int CCameraQZ650::GetIPSharpness(int bSynchronized, tagCAM_IP_SHARPNESS* sharpness) {
  return ReportKept(bSynchronized, 83, sharpness, m_kSharpness);
}

int CCameraQZ650::SetIPColor(int bSynchronized, tagCAM_IP_COLOR_MODE mode) {
  static constexpr const char* kMember = "CCameraQZ650::SetIPColor";
  if (!EnterSetting(bSynchronized, 84)) return 0;
  if (mode != 0 && mode != 1 && mode != 5) return Fail(kIpInvalidColorMode);
  if (mode == m_kColorMode) return 1;
  LivePause pause(*m_pCommunication);
  const int32_t lv = GetLvModeForFw(m_kLvBinningMode, m_lLvBytePerChannel, m_kLvCCDImageType, mode);
  Trace(kMember, "CCameraQZ650::SetIPColor-GetLvModeForFw Value : %d", static_cast<int>(lv));
  const auto value = static_cast<uint32_t>(lv);
  if (!WriteParam(kMember, ID_QZ650_SDKPRM_LV_MOD, "ID_QZ650_SDKPRM_LV_MOD", &value, 4)) return 0;
  std::lock_guard frames(m_csFrame);
  m_kColorMode = mode;
  SetLvDmaFrameInfo();
  return 1;
}

int CCameraQZ650::GetIPColor(int bSynchronized, tagCAM_IP_COLOR_MODE* mode) {
  return ReportKept(bSynchronized, 85, mode, m_kColorMode.load());
}

int CCameraQZ650::SetCustomLutToCamera(const uint16_t* level, int32_t mode) {
  static constexpr const char* kMember = "CCameraQZ650::SetCustomLutToCamera";
  if (mode < 0 || mode > 3) return Fail(kIpInvalidContrastMode);
  LivePause pause(*m_pCommunication);
  // 4096 entries each: every fourth entry of the 16,384-entry index curves selects a level, as 10 bits.
  std::vector<uint16_t> tables(8192);
  for (std::size_t i = 0; i < 4096; ++i) {
    tables[i] = static_cast<uint16_t>(level[m_ausContrastLut[mode][i * 4] & 0x3FFF] >> 4);
    tables[4096 + i] = static_cast<uint16_t>(level[m_ausEdgeLut[mode][i * 4] & 0x3FFF] >> 4);
  }
  if (SettingInt("OutputLut", 0) != 0 && !m_szIniFilePath.empty()) {
    WriteValueList(tables.data(), 4096, m_szIniFilePath.parent_path() / "QZ650_ContrastLut.csv");
    WriteValueList(tables.data() + 4096, 4096, m_szIniFilePath.parent_path() / "QZ650_EdgeLut.csv");
  }
  const uint16_t lut[2] = {static_cast<uint16_t>(GetLutModeForFw(mode)), 1};
  if (!WriteParam(kMember, ID_QZ650_SDKPRM_IP_LUT, "ID_QZ650_SDKPRM_IP_LUT", lut, sizeof lut)) return 0;
  // Transfer mode 2: never the bulk transfer, whatever the length.
  if (const tagCAM_ERROR r = m_pCommunication->SetCameraParam(ID_QZ650_SDKPRM_IP_CUSTOM_LUT, tables.data(),
                                                              static_cast<uint32_t>(tables.size() * 2), 2);
      r != kCAM_NO_ERROR) {
    Trace(kMember, "%s Error( SetCameraParam( ID_QZ650_SDKPRM_IP_CUSTOM_LUT ) ).\n", kMember);
    return Fail(r);
  }
  return 1;
}

int CCameraQZ650::SetIPContrastMode(int bSynchronized, tagCAM_IP_CONTRAST_MODE mode) {
  if (!EnterSetting(bSynchronized, 86)) return 0;
  if (static_cast<uint32_t>(mode) > 3) return Fail(kIpInvalidContrastMode);
  if (mode == m_kContrastMode) return 1;
  if (m_bCustomLut == 0) {
    const uint16_t lut[2] = {static_cast<uint16_t>(GetLutModeForFw(mode)), 0};
    if (!WriteParam("CCameraQZ650::SetIPContrastMode", ID_QZ650_SDKPRM_IP_LUT, "ID_QZ650_SDKPRM_IP_LUT", lut,
                    sizeof lut))
      return 0;
  } else if (!SetCustomLutToCamera(m_ausLevelLut.data(), mode)) {
    return 0;
  }
  m_kContrastMode = mode;
  return 1;
}

int CCameraQZ650::GetIPContrastMode(int bSynchronized, tagCAM_IP_CONTRAST_MODE* mode) {
  return ReportKept(bSynchronized, 87, mode, m_kContrastMode);
}

int CCameraQZ650::SetIPColorSpace(int bSynchronized, tagCAM_IP_COLOR_SPACE_MODE mode) {
  if (!EnterSetting(bSynchronized, 88)) return 0;
  if (mode != 0 && mode != 1) return Fail(kIpInvalidColorSpace);
  if (mode == m_kColorSpace) return 1;
  const auto value = static_cast<uint32_t>(mode);
  if (!WriteParam("CCameraQZ650::SetIPColorSpace", ID_QZ650_SDKPRM_IP_CSPC, "ID_QZ650_SDKPRM_IP_CSPC", &value, 4))
    return 0;
  m_kColorSpace = mode;
  return 1;
}

int CCameraQZ650::GetIPColorSpace(int bSynchronized, tagCAM_IP_COLOR_SPACE_MODE* mode) {
  return ReportKept(bSynchronized, 89, mode, m_kColorSpace.load());
}

int CCameraQZ650::SetIPCustomBWCoefficient(int bSynchronized, double red, double green, double blue) {
  if (!EnterSetting(bSynchronized, 90)) return 0;
  // Written so that NaN fails too.
  for (double c : {red, green, blue})
    if (!(c >= 0.0 && c < 2.0)) return Fail(kIpInvalidBwCoefficient);
  const uint16_t words[4] = {EncodeCoefficient(red), EncodeCoefficient(green), EncodeCoefficient(blue), 0};
  if (!WriteParam("CCameraQZ650::SetIPCustomBWCoefficient", ID_QZ650_SDKPRM_IP_CMONO, "ID_QZ650_SDKPRM_IP_CMONO",
                  words, sizeof words))
    return 0;
  m_adCustomBWCoef[0] = red;
  m_adCustomBWCoef[1] = green;
  m_adCustomBWCoef[2] = blue;
  return 1;
}

int CCameraQZ650::GetIPCustomBWCoefficient(int bSynchronized, double* red, double* green, double* blue) {
  if (!EnterSetting(bSynchronized, 91)) return 0;
  if (red == nullptr || green == nullptr || blue == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *red = m_adCustomBWCoef[0];
  *green = m_adCustomBWCoef[1];
  *blue = m_adCustomBWCoef[2];
  return 1;
}

int CCameraQZ650::SetIPNoiseReduction(int bSynchronized, tagCAM_IP_NOISE_REDUCTION mode) {
  if (!EnterSetting(bSynchronized, 92)) return 0;
  if (mode != 0 && mode != 1 && mode != 1002 && mode != 1003) return Fail(kIpInvalidNoiseReduction);
  if (mode == m_kNRMode) return 1;
  LivePause pause(*m_pCommunication);
  const auto value = static_cast<uint32_t>(GetNRModeForFw(mode));
  if (!WriteParam("CCameraQZ650::SetIPNoiseReduction", ID_QZ650_SDKPRM_IP_NR, "ID_QZ650_SDKPRM_IP_NR", &value, 4))
    return 0;
  m_kNRMode = mode;
  return 1;
}

int CCameraQZ650::GetIPNoiseReduction(int bSynchronized, tagCAM_IP_NOISE_REDUCTION* mode) {
  return ReportKept(bSynchronized, 93, mode, m_kNRMode);
}

int CCameraQZ650::SetIPLuminanceLevel(int bSynchronized, const tagCAM_IP_LEVEL_ADJUST_EX* level) {
  if (!EnterSetting(bSynchronized, 94)) return 0;
  if (level == nullptr) return Fail(kIpInvalidLevelAdjust);
  const auto inShadow = static_cast<uint32_t>(level->InShadow), inHilight = static_cast<uint32_t>(level->InHilight);
  const auto outShadow = static_cast<uint32_t>(level->OutShadow), outHilight = static_cast<uint32_t>(level->OutHilight);
  // NaN and infinities fail the gamma's range.
  const bool valid = level->ch == 0 && inShadow <= 4095 && inHilight <= 4095 && outShadow <= 1023 &&
                     outHilight <= 1023 && std::isfinite(level->Gamma) && level->Gamma >= 0.0 && level->Gamma <= 10.0 &&
                     inShadow < inHilight && outShadow < outHilight;
  if (!valid) return Fail(kIpInvalidLevelAdjust);
  const bool identity = inShadow == 0 && inHilight == 4095 && outShadow == 0 && outHilight == 1023 &&
                        std::fabs(level->Gamma - 1.0) <= 0.001;
  if (identity) {
    for (std::size_t i = 0; i < kCurveEntries; ++i) m_ausLevelLut[i] = static_cast<uint16_t>(i);
    const uint16_t lut[2] = {static_cast<uint16_t>(GetLutModeForFw(m_kContrastMode)), 0};
    if (!WriteParam("CCameraQZ650::SetIPLuminanceLevel", ID_QZ650_SDKPRM_IP_LUT, "ID_QZ650_SDKPRM_IP_LUT", lut,
                    sizeof lut))
      return 0;
    m_bCustomLut = 0;
  } else {
    const uint32_t lo = inShadow * 16383 / 4095, hi = inHilight * 16383 / 4095;
    const uint32_t olo = outShadow * 16383 / 1023, ohi = outHilight * 16383 / 1023;
    std::vector<uint16_t> table(kCurveEntries);
    for (std::size_t i = 0; i < kCurveEntries; ++i) {
      const double t = std::clamp((static_cast<double>(i) - lo) / static_cast<double>(hi - lo), 0.0, 1.0);
      table[i] = static_cast<uint16_t>(std::pow(t, level->Gamma) * (ohi - olo) + olo);
    }
    if (!SetCustomLutToCamera(table.data(), m_kContrastMode)) return 0;
    m_ausLevelLut = std::move(table);
    m_bCustomLut = 1;
  }
  m_stLevelAdjust = {0, level->InShadow, level->InHilight, level->Gamma, level->OutShadow, level->OutHilight};
  return 1;
}

int CCameraQZ650::GetIPLuminanceLevel(int bSynchronized, tagCAM_IP_LEVEL_ADJUST_EX* level) {
  if (!EnterSetting(bSynchronized, 95)) return 0;
  if (level == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *level = {m_stLevelAdjust.channel,   m_stLevelAdjust.inputShadow,  m_stLevelAdjust.inputHighlight,
            m_stLevelAdjust.gamma,     m_stLevelAdjust.outputShadow, m_stLevelAdjust.outputHighlight};
  return 1;
}

int CCameraQZ650::SetBleachCorrectionMode(int bSynchronized, tagCAM_IP_BLEACH_CORRECTION_MODE mode) {
  if (!EnterSetting(bSynchronized, 103)) return 0;
  if (mode != 0 && mode != 1) return Fail(kIpInvalidBleachMode);
  m_kBleachCorrectionMode = mode;
  return 1;
}

int CCameraQZ650::GetBleachCorrectionMode(int bSynchronized, tagCAM_IP_BLEACH_CORRECTION_MODE* mode) {
  return ReportKept(bSynchronized, 104, mode, m_kBleachCorrectionMode);
}

// ---- shading and pixel defects -----------------------------------------------------------------

int CCameraQZ650::GetIPShadingDataSize(int bSynchronized, int32_t* size) {
  return ReportKept(bSynchronized, 96, size, std::size_t{kRawWidth} * kRawHeight * 2);
}

int CCameraQZ650::SetIPShadingMode(int bSynchronized, int32_t index, tagCAM_IP_SHADING_MODE mode) {
  if (!EnterSetting(bSynchronized, 98)) return 0;
  if (static_cast<uint32_t>(index) > 39) return Fail(kCAM_API_INVALID_PARAM);
  if (const tagCAM_ERROR r = m_pCommunication->WriteMemory(1, Korvel_REG_ADR_SHADING_INDEX, static_cast<uint32_t>(index));
      r != kCAM_NO_ERROR)
    return Fail(r);
  if (!SetShadingModeToFw(mode, 0)) return 0;
  m_kShadingMode = mode;
  return 1;
}

int CCameraQZ650::GetIPShadingMode(int bSynchronized, tagCAM_IP_SHADING_MODE* mode) {
  return ReportKept(bSynchronized, 99, mode, m_kShadingMode);
}

int CCameraQZ650::SetIPPixelDefectsMode(int bSynchronized, tagCAM_IP_PIXEC_DEFECTS_MODE mode) {
  static constexpr const char* kMember = "CCameraQZ650::SetIPPixelDefectsMode";
  if (!EnterSetting(bSynchronized, 101)) return 0;
  if (mode != 0 && mode != 1) return Fail(kCAM_API_INVALID_PARAM);
  uint16_t switches[4] = {};
  if (!ReadParam(kMember, ID_QZ650_SDKPRM_IP_SW, "ID_QZ650_SDKPRM_IP_SW", switches, sizeof switches)) return 0;
  switches[0] = mode == 1 ? 1 : 0;
  if (!WriteParam(kMember, ID_QZ650_SDKPRM_IP_SW, "ID_QZ650_SDKPRM_IP_SW", switches, sizeof switches)) return 0;
  m_kIpPixelDefectsMode = mode;
  return 1;
}

int CCameraQZ650::GetIPPixelDefectsMode(int bSynchronized, tagCAM_IP_PIXEC_DEFECTS_MODE* mode) {
  return ReportKept(bSynchronized, 102, mode, m_kIpPixelDefectsMode);
}

int CCameraQZ650::SetDetectAndSetPixelDefectsDone(int bSynchronized) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  // Only deletion and the error queries are left: the camera is made again afterwards.
  m_kCurrentState = ID_CAMERA_STATE_ERROR;
  return 1;
}

// ---- the camera-module variant's contrast ------------------------------------------------------

int CCameraQZM650::SetIPContrastMode(int bSynchronized, tagCAM_IP_CONTRAST_MODE mode) {
  static constexpr const char* kMember = "CCameraQZM650::SetIPContrastMode";
  if (!CCameraQZ650::SetIPContrastMode(bSynchronized, mode)) {
    Trace(kMember, "%s Error(Function CCameraQZ650::SetIPContrastMode() returned FALSE).\n", kMember);
    return 0;
  }
  // The camera's target follows the new curve.
  if (m_bAutoAeTargetValueMode == 0 && !SetEXPTargetValue(bSynchronized, static_cast<uint32_t>(m_lRequestedAeTarget))) {
    Trace(kMember, "%s Error(Function SetEXPTargetValue() returned FALSE).\n", kMember);
    return 0;
  }
  return 1;
}

int CCameraQZM650::GetIPContrastMode(int bSynchronized, tagCAM_IP_CONTRAST_MODE* mode) {
  if (!CCameraQZ650::GetIPContrastMode(bSynchronized, mode)) {
    Trace("CCameraQZM650::SetIPContrastMode",
          "CCameraQZM650::SetIPContrastMode Error(Function CCameraQZ650::GetIPContrastMode() returned FALSE).\n");
    return 0;
  }
  return 1;
}
