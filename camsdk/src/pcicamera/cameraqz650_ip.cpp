// The PCI camera's image-processing settings: orientation, sharpness, colour,
// contrast and colour space, black-and-white coefficients, noise reduction,
// the luminance level curve in the camera's custom tables, bleach correction,
// shading (calculation by the shading module, mode, data into the camera's
// shading memory) and pixel defects; and the camera-module variant's contrast,
// which its AE target follows.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "pcicamera/cameraqz650.h"
#include "pcicamera/qz650trace.h"
#include "platform/regular_file.h"
#include "processing/hdrprocqz.h"
#include "qelpixbase/held.h"
#include "qelpixbase/qelpixbase.h"
#include "qeltessin/qeltessin.h"

using qz650::Trace;

namespace {

constexpr tagCAM_ERROR kBleachInvalidMode = static_cast<tagCAM_ERROR>(165);
constexpr int32_t kShadingIndexes = 40;
constexpr uint32_t kShadingImageBytes = 4747072;  // 1936 x 1226 samples of 16 bits

// 8.8 fixed point as the camera takes its coefficients.
uint16_t Fixed88(double c) {
  const auto whole = static_cast<uint32_t>(c);
  return static_cast<uint16_t>((whole << 8) + static_cast<uint32_t>((c - whole) * 256.0 + 0.5));
}

bool IsLive(int32_t state) { return state == ID_CAMERA_STATE_LV || state == ID_CAMERA_STATE_HDR_LV; }

// Live view is paused for the bracketed camera accesses and resumed on every path.
class LivePause {
 public:
  explicit LivePause(CCommunicationKorvel& link) : link_(link) { link_.InstructCamera(ID_QZ650_SDKCMD_LV_PAUSE_ON); }
  ~LivePause() { link_.InstructCamera(ID_QZ650_SDKCMD_LV_PAUSE_OFF); }
  LivePause(const LivePause&) = delete;
  LivePause& operator=(const LivePause&) = delete;

 private:
  CCommunicationKorvel& link_;
};

}  // namespace

// ---- orientation, sharpness, colour, contrast --------------------------------------------------

int CCameraQZ650::SetIPOrientation(int bSynchronized, tagCAM_IP_ORIENTATION orientation, int32_t) {
  if (!EnterSetting(bSynchronized, 80)) return 0;
  if (static_cast<uint32_t>(orientation) > 3) return Fail(kCAM_IP_INVALID_ORIENTATION);
  const bool live = IsLive(m_kCurrentState);
  EvaluationAreas areas{};
  {
    // The receive thread checks and crops its frames through the controllers.
    std::lock_guard frames(m_csFrame);
    for (CROIControllerQZ650* roi : {m_pLvRoi.get(), m_pSiaRoi.get(), m_pRecRoi.get()})
      if (roi != nullptr && !roi->SetOrientationMode(&orientation)) return Fail(roi->GetError());
    if (live && !ReadEvaluationAreas(&areas)) return 0;
  }
  if (live) {
    LivePause pause(*m_pCommunication);
    if (!WriteEvaluationAreas(areas)) return 0;
    std::lock_guard frames(m_csFrame);
    SetLvDmaFrameInfo();
  }
  std::lock_guard frames(m_csFrame);
  m_eOrientationMode = orientation;
  return 1;
}

int CCameraQZ650::GetIPOrientation(int bSynchronized, tagCAM_IP_ORIENTATION* orientation, int32_t*) {
  return ReportKept(bSynchronized, 81, orientation, m_eOrientationMode);
}

int CCameraQZ650::SetIPSharpness(int bSynchronized, tagCAM_IP_SHARPNESS sharpness) {
  if (!EnterSetting(bSynchronized, 82)) return 0;
  if (sharpness != 0 && sharpness != 1 && sharpness != 2 && sharpness != 5 && sharpness != 6)
    return Fail(kCAM_IP_INVALID_SHARPNESS);
  const int32_t value = GetSharpnessForFw(sharpness);
  if (sharpness == m_kSharpness) return 1;
  const auto word = static_cast<uint32_t>(value);
  if (!WriteParam("CCameraQZ650::SetIPSharpness", ID_QZ650_SDKPRM_IP_SHARP, "ID_QZ650_SDKPRM_IP_SHARP", &word, 4))
    return 0;
  m_kSharpness = sharpness;
  return 1;
}

int CCameraQZ650::GetIPSharpness(int bSynchronized, tagCAM_IP_SHARPNESS* sharpness) {
  return ReportKept(bSynchronized, 83, sharpness, m_kSharpness);
}

int CCameraQZ650::SetIPColor(int bSynchronized, tagCAM_IP_COLOR_MODE mode) {
  if (!EnterSetting(bSynchronized, 84)) return 0;
  if (mode != 0 && mode != 1 && mode != 5) return Fail(kCAM_IP_INVALID_COLOR_MODE);
  if (mode == m_kColorMode) return 1;
  LivePause pause(*m_pCommunication);
  const int32_t value = GetLvModeForFw(m_kLvBinningMode, m_lLvBytePerChannel, m_kLvCCDImageType, mode);
  Trace("CCameraQZ650::SetIPColor", "CCameraQZ650::SetIPColor-GetLvModeForFw Value : %d\n", static_cast<int>(value));
  const auto word = static_cast<uint32_t>(value);
  if (!WriteParam("CCameraQZ650::SetIPColor", ID_QZ650_SDKPRM_LV_MOD, "ID_QZ650_SDKPRM_LV_MOD", &word, 4)) return 0;
  // The receive thread checks its frames against the colour mode.
  std::lock_guard frames(m_csFrame);
  m_kColorMode = mode;
  SetLvDmaFrameInfo();
  return 1;
}

int CCameraQZ650::GetIPColor(int bSynchronized, tagCAM_IP_COLOR_MODE* mode) {
  return ReportKept(bSynchronized, 85, mode, m_kColorMode);
}

int CCameraQZ650::SetIPContrastMode(int bSynchronized, tagCAM_IP_CONTRAST_MODE mode) {
  if (!EnterSetting(bSynchronized, 86)) return 0;
  if (static_cast<uint32_t>(mode) > 3) return Fail(kCAM_IP_INVALID_CONTRAST_MODE);
  if (IsLiveHdrActive() && m_pHdrProc) {
    // The camera keeps its linear curve while HDR is on; the choice is restored when it ends.
    m_pHdrProc->m_ContrastMode = static_cast<uint32_t>(mode);
    m_kContrastMode = mode;
    return 1;
  }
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
  const int32_t value =
      IsLiveHdrActive() && m_pHdrProc ? static_cast<int32_t>(m_pHdrProc->m_ContrastMode) : m_kContrastMode;
  return ReportKept(bSynchronized, 87, mode, value);
}

int CCameraQZ650::SetIPColorSpace(int bSynchronized, tagCAM_IP_COLOR_SPACE_MODE mode) {
  if (!EnterSetting(bSynchronized, 88)) return 0;
  if (mode != 0 && mode != 1) return Fail(kCAM_IP_INVALID_COLOR_SPACE_MODE);
  if (mode == m_kColorSpace) return 1;
  const auto word = static_cast<uint32_t>(mode);
  if (!WriteParam("CCameraQZ650::SetIPColorSpace", ID_QZ650_SDKPRM_IP_CSPC, "ID_QZ650_SDKPRM_IP_CSPC", &word, 4))
    return 0;
  m_kColorSpace = mode;
  return 1;
}

int CCameraQZ650::GetIPColorSpace(int bSynchronized, tagCAM_IP_COLOR_SPACE_MODE* mode) {
  return ReportKept(bSynchronized, 89, mode, m_kColorSpace);
}

int CCameraQZ650::SetIPCustomBWCoefficient(int bSynchronized, double red, double green, double blue) {
  if (!EnterSetting(bSynchronized, 90)) return 0;
  // Written so that NaN fails too: it would reach the integer conversion.
  for (double c : {red, green, blue})
    if (!(c >= 0.0 && c < 2.0)) return Fail(kCAM_IP_INVALID_CUSTOM_BW_COEFFICIENT);
  const uint16_t words[4] = {Fixed88(red), Fixed88(green), Fixed88(blue), 0};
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
  if (mode != 0 && mode != 1 && mode != 1002 && mode != 1003) return Fail(kCAM_IP_INVALID_NOISE_REDUCTION);
  const int32_t value = GetNRModeForFw(mode);
  if (mode == m_kNRMode) return 1;
  LivePause pause(*m_pCommunication);
  const auto word = static_cast<uint32_t>(value);
  if (!WriteParam("CCameraQZ650::SetIPNoiseReduction", ID_QZ650_SDKPRM_IP_NR, "ID_QZ650_SDKPRM_IP_NR", &word, 4))
    return 0;
  m_kNRMode = mode;
  return 1;
}

int CCameraQZ650::GetIPNoiseReduction(int bSynchronized, tagCAM_IP_NOISE_REDUCTION* mode) {
  return ReportKept(bSynchronized, 93, mode, m_kNRMode);
}

// ---- the luminance level curve -----------------------------------------------------------------

int CCameraQZ650::SetIPLuminanceLevel(int bSynchronized, const tagCAM_IP_LEVEL_ADJUST_EX* level) {
  if (!EnterSetting(bSynchronized, 94)) return 0;
  // NaN and infinities fail the gamma test: they would reach pow and the integer conversion.
  if (level == nullptr || level->ch != 0 || static_cast<uint32_t>(level->InShadow) > 4095 ||
      static_cast<uint32_t>(level->InHilight) > 4095 || static_cast<uint32_t>(level->OutShadow) > 1023 ||
      static_cast<uint32_t>(level->OutHilight) > 1023 || !(level->Gamma >= 0.0 && level->Gamma <= 10.0) ||
      level->InShadow >= level->InHilight || level->OutShadow >= level->OutHilight)
    return Fail(kCAM_IP_INVALID_LEVEL_ADJUST);
  const bool identity = level->InShadow == 0 && level->InHilight == 4095 && level->OutShadow == 0 &&
                        level->OutHilight == 1023 && std::fabs(level->Gamma - 1.0) <= 0.001;
  if (identity) {
    for (std::size_t i = 0; i < m_ausLevelLut.size(); ++i) m_ausLevelLut[i] = static_cast<uint16_t>(i);
    const uint16_t lut[2] = {static_cast<uint16_t>(GetLutModeForFw(m_kContrastMode)), 0};
    if (!WriteParam("CCameraQZ650::SetIPLuminanceLevel", ID_QZ650_SDKPRM_IP_LUT, "ID_QZ650_SDKPRM_IP_LUT", lut,
                    sizeof lut))
      return 0;
    m_bCustomLut = 0;
  } else {
    const int64_t lo = int64_t{level->InShadow} * 16383 / 4095, hi = int64_t{level->InHilight} * 16383 / 4095;
    const int64_t olo = int64_t{level->OutShadow} * 16383 / 1023, ohi = int64_t{level->OutHilight} * 16383 / 1023;
    std::vector<uint16_t> table(kCurveEntries);
    for (std::size_t i = 0; i < kCurveEntries; ++i) {
      const double t = std::clamp(static_cast<double>(static_cast<int64_t>(i) - lo) / static_cast<double>(hi - lo),
                                  0.0, 1.0);
      table[i] = static_cast<uint16_t>(std::pow(t, level->Gamma) * static_cast<double>(ohi - olo) +
                                       static_cast<double>(olo));
    }
    if (!SetCustomLutToCamera(table.data(), m_kContrastMode)) return 0;
    m_ausLevelLut = std::move(table);
    m_bCustomLut = 1;
  }
  m_stLevelAdjust.inputShadow = level->InShadow;
  m_stLevelAdjust.inputHighlight = level->InHilight;
  m_stLevelAdjust.gamma = level->Gamma;
  m_stLevelAdjust.outputShadow = level->OutShadow;
  m_stLevelAdjust.outputHighlight = level->OutHilight;
  return 1;
}

int CCameraQZ650::GetIPLuminanceLevel(int bSynchronized, tagCAM_IP_LEVEL_ADJUST_EX* level) {
  if (!EnterSetting(bSynchronized, 95)) return 0;
  if (level == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *level = {m_stLevelAdjust.channel,     m_stLevelAdjust.inputShadow,  m_stLevelAdjust.inputHighlight,
            m_stLevelAdjust.gamma,       m_stLevelAdjust.outputShadow, m_stLevelAdjust.outputHighlight};
  return 1;
}

int CCameraQZ650::SetCustomLutToCamera(const uint16_t* levelTable, int32_t mode) {
  static constexpr const char* kMember = "CCameraQZ650::SetCustomLutToCamera";
  if (levelTable == nullptr || mode < 0 || mode > 3) return Fail(kCAM_IP_INVALID_CONTRAST_MODE);
  LivePause pause(*m_pCommunication);
  // The index tables hold one used entry in four: entry 4i of the 16,384-entry curve.
  uint16_t tables[2][4096];
  for (std::size_t i = 0; i < 4096; ++i) {
    tables[0][i] = static_cast<uint16_t>(levelTable[std::min<std::size_t>(m_ausContrastLut[mode][i * 4], kCurveEntries - 1)] >> 4);
    tables[1][i] = static_cast<uint16_t>(levelTable[std::min<std::size_t>(m_ausEdgeLut[mode][i * 4], kCurveEntries - 1)] >> 4);
  }
  if (SettingInt("OutputLut", 0) != 0 && !m_szIniFilePath.empty()) {
    WriteValueList(tables[0], 4096, m_szIniFilePath.parent_path() / "QZ650_ContrastLut.csv");
    WriteValueList(tables[1], 4096, m_szIniFilePath.parent_path() / "QZ650_EdgeLut.csv");
  }
  const uint16_t lut[2] = {static_cast<uint16_t>(GetLutModeForFw(mode)), 1};
  if (!WriteParam(kMember, ID_QZ650_SDKPRM_IP_LUT, "ID_QZ650_SDKPRM_IP_LUT", lut, sizeof lut)) return 0;
  // Sent whole on the command channel: the access layer would take 16,384 bytes to its bulk transfer.
  if (const tagCAM_ERROR r = m_pCommunication->SetCameraParam(ID_QZ650_SDKPRM_IP_CUSTOM_LUT, tables, sizeof tables, 2);
      r != kCAM_NO_ERROR) {
    Trace(kMember, "%s Error( SetCameraParam( custom tables ) ).\n", kMember);
    return Fail(r);
  }
  return 1;
}

int CCameraQZ650::SetBleachCorrectionMode(int bSynchronized, tagCAM_IP_BLEACH_CORRECTION_MODE mode) {
  if (!EnterSetting(bSynchronized, 103)) return 0;
  if (mode != 0 && mode != 1) return Fail(kBleachInvalidMode);
  m_kBleachCorrectionMode = mode;
  return 1;
}

int CCameraQZ650::GetBleachCorrectionMode(int bSynchronized, tagCAM_IP_BLEACH_CORRECTION_MODE* mode) {
  return ReportKept(bSynchronized, 104, mode, m_kBleachCorrectionMode);
}

int CCameraQZ650::Set8ColorAdjustmentMode(int, tagCAM_IP_8COLOR_ADJUSTMENT_MODE, uint16_t, uint16_t, uint16_t,
                                          uint32_t) {
  return NotSupported();
}

// ---- shading and pixel defects -----------------------------------------------------------------

int CCameraQZ650::GetIPShadingDataSize(int bSynchronized, int32_t* size) {
  return ReportKept(bSynchronized, 96, size, kShadingImageBytes);
}

__attribute__((no_sanitize("vptr"))) int CCameraQZ650::CalcIPShadingData(int bSynchronized, uint32_t countA,
                                                                         void** imagesA, uint32_t countB,
                                                                         void** imagesB, void* output1,
                                                                         void* output2) {
  static constexpr const char* kMember = "CCameraQZ650::CalcIPShadingData";
  if (!EnterSetting(bSynchronized, 97)) return 0;
  if (output1 == nullptr && output2 == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  auto failed = [&] {
    Trace(kMember, "%s Error\n", kMember);
    return Fail(kCAM_API_INTERNAL_ERROR);
  };
  // Channel means over the centre window of 844 x 854 samples of the second set.
  QELTESSIN::ShadingCalcParam record{};
  if (imagesB != nullptr && countB > 0) {
    constexpr uint32_t side = 844, x0 = (kRawWidth - side) / 2, y0 = (kRawHeight - side) / 2 + 10;
    double total[4] = {};
    for (uint32_t n = 0; n < countB; ++n) {
      const auto* image = static_cast<const uint16_t*>(imagesB[n]);
      if (image == nullptr) return Fail(kCAM_API_INVALID_PARAM);
      // 64-bit sums: a window of bright samples passes 32 bits.
      uint64_t sum[4] = {}, count[4] = {};
      for (uint32_t y = y0; y < y0 + side + 10; ++y)
        for (uint32_t x = x0; x < x0 + side; ++x) {
          const uint32_t site = (y & 1) * 2 + (x & 1);
          sum[site] += image[std::size_t{y} * kRawWidth + x] & 0x7FFF;
          ++count[site];
        }
      for (int s = 0; s < 4; ++s) total[s] += static_cast<double>(sum[s]) / count[s];
    }
    for (int s = 0; s < 4; ++s) record.level[s] = std::max(0, static_cast<int32_t>(total[s] / countB + 0.5));
  }
  record.width = kRawWidth;
  record.height = kRawHeight;
  record.significantBits = 14;
  record.reserved1 = 1;
  record.reserved2 = 0;
  record.firstEffectiveRow = 10;
  record.effectiveWidth = kRawWidth;
  record.effectiveHeight = kRawHeight - 10;
  record.blackLevel = 0;
  record.reserved3 = 3;
  record.reserved4 = 10;
  record.reserved5 = 0;

  qel::Held<qel::IQelService> service;
  qel::Held<QELTESSIN::IShadingCalcCmd> command;
  if (CreateShadingCalcServiceInstance(service.put(), nullptr, nullptr) != qel::S_OK || !service) return failed();
  void* made = nullptr;
  if (service->CreateCmdInstance(QELTESSIN::IID_IShadingCalcCmd, &made) != qel::S_OK || made == nullptr)
    return failed();
  command.reset(static_cast<QELTESSIN::IShadingCalcCmd*>(made));
  auto makeList = [&](qel::Held<qel::IQelImageList>& list, uint32_t count, void** images) {
    if (QelPixbase_CreateImageList(list.put()) != qel::S_OK || !list) return false;
    for (uint32_t n = 0; images != nullptr && n < count; ++n) {
      qel::Held<qel::IQelImage> image;
      if (images[n] == nullptr ||
          QelPixbase_CreateImage(image.put(), qel::kKindSingle, kRawWidth, kRawHeight, 16, 1, 14) != qel::S_OK ||
          !image || image->GetByteCount() < kShadingImageBytes || image->GetData() == nullptr)
        return false;
      std::memcpy(image->GetData(), images[n], kShadingImageBytes);
      if (list->Append(image.get()) != qel::S_OK) return false;
    }
    return true;
  };
  qel::Held<qel::IQelImageList> second, first;
  if (!makeList(second, countB, imagesB) || !makeList(first, countA, imagesA)) return failed();
  record.firstFrames = first->GetCount() > 0 ? first.get() : nullptr;
  record.secondFrames = second->GetCount() > 0 ? second.get() : nullptr;
  qel::Held<qel::IQelImage> out1, out2;
  if (command->SetParam(&record) != qel::S_OK || command->Execute() != qel::S_OK ||
      command->GetOutput(out1.put(), out2.put()) != qel::S_OK)
    return failed();
  // Each output goes to its buffer as far as the image holds samples, never past the buffer's size.
  auto copyOut = [](void* to, qel::IQelImage* image) {
    if (to == nullptr) return true;
    if (image == nullptr || image->GetData() == nullptr) return false;
    std::memcpy(to, image->GetData(), std::min<std::uint64_t>(image->GetByteCount(), kShadingImageBytes));
    return true;
  };
  if (!copyOut(output2, out2.get()) || !copyOut(output1, out1.get())) return failed();
  return 1;
}

int CCameraQZ650::SetIPShadingMode(int bSynchronized, int32_t index, tagCAM_IP_SHADING_MODE mode) {
  if (!EnterSetting(bSynchronized, 98)) return 0;
  if (static_cast<uint32_t>(index) >= kShadingIndexes) return Fail(kCAM_API_INVALID_PARAM);
  if (const tagCAM_ERROR r =
          m_pCommunication->WriteMemory(1, Korvel_REG_ADR_SHADING_INDEX, static_cast<uint32_t>(index));
      r != kCAM_NO_ERROR)
    return Fail(r);
  if (!SetShadingModeToFw(mode, 0)) return 0;
  m_kShadingMode = mode;
  return 1;
}

int CCameraQZ650::GetIPShadingMode(int bSynchronized, tagCAM_IP_SHADING_MODE* mode) {
  return ReportKept(bSynchronized, 99, mode, m_kShadingMode);
}

int CCameraQZ650::SetIPShadingDataToCamera(int bSynchronized, int32_t index, void* correction, void* gain) {
  static constexpr const char* kMember = "CCameraQZ650::SetIPShadingDataToCamera";
  if (!EnterSetting(bSynchronized, 100)) return 0;
  if (static_cast<uint32_t>(index) >= kShadingIndexes || gain == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  const platform::LargeBuffer memory = platform::allocateLargeBuffer(kShadingBytes);
  auto* data = reinterpret_cast<uint32_t*>(memory.get());
  if (!data) return Fail(static_cast<tagCAM_ERROR>(187));
  if (!CreateShadingDataForCamera(data, kShadingPitch, static_cast<const uint16_t*>(gain),
                                  static_cast<const uint16_t*>(correction)))
    return 0;
  if (const tagCAM_ERROR r = m_pCommunication->TransferShadingDataToCamera(data, kShadingWidth, kShadingRows,
                                                                           kShadingPitch, static_cast<uint32_t>(index));
      r != kCAM_NO_ERROR) {
    Trace(kMember, "%s Error( TransferShadingDataToCamera ).\n", kMember);
    return Fail(r);
  }
  if (SettingInt("ShadingDataComp", 0) != 0) {
    // A check of what the camera holds now; it never changes the result.
    const platform::LargeBuffer back = platform::allocateLargeBuffer(kShadingBytes);
    if (back && m_pCommunication->GetShadingDataFromMemory(back.get(), kShadingBytes, static_cast<uint32_t>(index)) == 1) {
      if (!m_szIniFilePath.empty()) {
        const auto folder = m_szIniFilePath.parent_path();
        platform::writeRegularFile(folder / "ShadingMemoryWriteData.bin", data, kShadingBytes);
        platform::writeRegularFile(folder / "ShadingMemoryReadData.bin", back.get(), kShadingBytes);
      }
      const bool same = std::memcmp(data, back.get(), kShadingBytes) == 0;
      Trace(kMember, "%s ShadingData(Index:%d) Compare %s.\n", kMember, static_cast<int>(index), same ? "OK" : "NG");
    }
  }
  return 1;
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
  // Only deletion and the error queries are left: the application recreates the camera.
  m_kCurrentState = ID_CAMERA_STATE_ERROR;
  return 1;
}

// ---- the camera-module variant: its AE target follows the contrast curve ------------------------

int CCameraQZM650::SetIPContrastMode(int bSynchronized, tagCAM_IP_CONTRAST_MODE mode) {
  static constexpr const char* kMember = "CCameraQZM650::SetIPContrastMode";
  if (!CCameraQZ650::SetIPContrastMode(bSynchronized, mode)) {
    Trace(kMember, "%s Error(Function CCameraQZ650::SetIPContrastMode() returned FALSE).\n", kMember);
    return 0;
  }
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
