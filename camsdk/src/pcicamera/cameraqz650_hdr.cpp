// The PCI camera's HDR: the HDR settings held by the HDR controller, switching
// HDR on and off with the live settings it forces and restores, the camera's
// exposure rotation through the bracket, and the merged live frame copied
// into the application's buffer.
#include <algorithm>
#include <cstring>

#include "pcicamera/cameraqz650.h"
#include "pcicamera/qz650trace.h"
#include "processing/blockcombine.h"
#include "processing/hdrprocqz.h"
#include "processing/hdrtuning.h"
#include "processing/pixelcopy.h"

using qz650::Trace;

namespace {

constexpr tagCAM_ERROR kHdrRefused = static_cast<tagCAM_ERROR>(8);
constexpr tagCAM_ERROR kLvMovieError = static_cast<tagCAM_ERROR>(73);
constexpr auto kNoReport = static_cast<tagCAM_CALLBACK_ID>(-1);

bool IsMono(int32_t colorMode) { return colorMode == 1 || colorMode == 5; }

// The frame's region of the merged image as 8-bit blue, green, red from the samples
// red, green, blue (a monochrome sample three times), `pixel` bytes a pixel with a
// fourth byte of 0; compressed samples are bytes, merged ones their high byte.
void CropMergedToBgr8(uint8_t* work, std::size_t pixel, const uint16_t* source, bool compressed, bool mono,
                      const DmaFrameInfo& info) {
  const auto* bytes8 = reinterpret_cast<const uint8_t*>(source);
  const std::size_t channels = mono ? 1 : 3;
  for (std::size_t y = 0; y < info.regionHeight; ++y) {
    uint8_t* row = work + y * info.regionWidth * pixel;
    for (std::size_t x = 0; x < info.regionWidth; ++x) {
      const std::size_t at = ((info.regionTop + y) * std::size_t{info.width} + info.regionLeft + x) * channels;
      for (std::size_t c = 0; c < 3; ++c) {
        const std::size_t sample = at + (mono ? 0 : 2 - c);
        row[x * pixel + c] = compressed ? bytes8[sample] : static_cast<uint8_t>(source[sample] >> 8);
      }
      if (pixel == 4) row[x * 4 + 3] = 0;
    }
  }
}

}  // namespace

// ---- the settings ------------------------------------------------------------------------------

int CCameraQZ650::EnterHdrSetting(int bSynchronized, int32_t functionId) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(functionId, m_kCurrentState)) return 0;
  if (!m_pHdrProc) return Fail(kHdrRefused);
  return 1;
}

int CCameraQZ650::SetIPHdrMode(int bSynchronized, const tagCAM_IP_HDR_START_PARAM* param) {
  static constexpr const char* kMember = "CCameraQZ650::SetIPHdrMode";
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(169, m_kCurrentState)) return 0;
  if (param == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  auto refused = [&](const char* why) {
    Trace(kMember, "%s Error(%s)\n", kMember, why);
    return Fail(kHdrRefused);
  };
  if (!m_pHdrProc) return refused("CHDRProcQZ");
  tagCAM_IP_HDR_START_PARAM current{};
  m_pHdrProc->GetStartParam(&current);
  if ((param->Mode > 0) == (current.Mode > 0)) return refused("Same status");
  const int32_t state = m_kCurrentState;
  if (state != ID_CAMERA_STATE_IDLE && state != ID_CAMERA_STATE_HDR_IDLE)
    return refused("not ID_CAMERA_STATE_IDLE or ID_CAMERA_STATE_HDR_IDLE");
  if (m_kLvCCDImageType != 0) return refused("not kCAM_LV_CCD_IMAGE_NORMAL");
  if (m_kSiaCCDImageType != 0) return refused("not kCAM_SIA_CCD_IMAGE_NORMAL");
  m_pCommunication->InstructCamera(ID_QZ650_SDKCMD_LV_PAUSE_ON);
  const int ok = SetIPHdrModeEx(param);
  m_pCommunication->InstructCamera(ID_QZ650_SDKCMD_LV_PAUSE_OFF);
  return ok;
}

int CCameraQZ650::GetIPHdrMode(int bSynchronized, tagCAM_IP_HDR_START_PARAM* param) {
  if (!EnterHdrSetting(bSynchronized, 170)) return 0;
  if (param == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  m_pHdrProc->GetStartParam(param);
  return 1;
}

int CCameraQZ650::SetIPHdrParam(int bSynchronized, const tagCAM_IP_HDR_UPDATE_PARAM* param) {
  if (!EnterHdrSetting(bSynchronized, 171)) return 0;
  if (param == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  for (const int32_t value : {param->Brightness, param->Texture, param->Contrast, param->Saturation})
    if (static_cast<uint32_t>(value) > 100) return Fail(kCAM_API_INVALID_PARAM);
  hdrtuning::SetToneParams(m_pHdrProc->m_Tone, *param);
  return 1;
}

int CCameraQZ650::GetIPHdrParam(int bSynchronized, tagCAM_IP_HDR_UPDATE_PARAM* param) {
  if (!EnterHdrSetting(bSynchronized, 172)) return 0;
  if (param == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  m_pHdrProc->GetUpdateParam(param);
  return 1;
}

int CCameraQZ650::IsGpuHdrSupported(int bSynchronized, int32_t* supported) {
  if (!EnterHdrSetting(bSynchronized, 173)) return 0;
  if (supported == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  if (m_pHdrProc->FindCudaFunc() != 1) {
    Trace("CCameraQZ650::IsGpuHdrSupported", "CCameraQZ650::IsGpuHdrSupported Error(FindCudaFunc)\n");
    return Fail(kHdrRefused);
  }
  *supported = m_pHdrProc->m_DeviceCount > 0 ? 1 : 0;
  return 1;
}

int CCameraQZ650::SetIPHdrSetMergeExParams(int bSynchronized, int32_t value1, double value2, double value3,
                                           int32_t value4) {
  if (!EnterHdrSetting(bSynchronized, 174)) return 0;
  HdrMergeSettings& m = m_pHdrProc->m_MergeSettings;
  m.kMergeLessYgapMode = value1;
  m.dMergeTW = value2;
  m.dMergeThR = value3;
  m.nGainBit = value4;
  return 1;
}

int CCameraQZ650::GetIPHdrSetMergeExParams(int bSynchronized, int32_t* value1, double* value2, double* value3,
                                           int32_t* value4) {
  if (!EnterHdrSetting(bSynchronized, 175)) return 0;
  if (!hdrtuning::GetMergeSettings(m_pHdrProc->m_MergeSettings, value1, value2, value3, value4))
    return Fail(kCAM_API_INVALID_PARAM);
  return 1;
}

int CCameraQZ650::SetIPHdrMergeExParams(int bSynchronized, double** rangesA, double** rangesB) {
  if (!EnterHdrSetting(bSynchronized, 176)) return 0;
  if (!hdrtuning::SetMergeTables(m_pHdrProc->m_MergeSettings, rangesA, rangesB)) return Fail(kCAM_API_INVALID_PARAM);
  return 1;
}

int CCameraQZ650::GetIPHdrMergeExParams(int bSynchronized, double** rangesA, double** rangesB) {
  if (!EnterHdrSetting(bSynchronized, 177)) return 0;
  if (!hdrtuning::GetMergeTables(m_pHdrProc->m_MergeSettings, rangesA, rangesB)) return Fail(kCAM_API_INVALID_PARAM);
  return 1;
}

int CCameraQZ650::SetIPHdrSetCompressExParams(int bSynchronized, double* values7, int32_t value, double scale,
                                              int32_t* valuesA6, int32_t* valuesB6) {
  if (!EnterHdrSetting(bSynchronized, 178)) return 0;
  if (!hdrtuning::SetCompress(m_pHdrProc->m_CompressSettings, values7, value, scale, valuesA6, valuesB6))
    return Fail(kCAM_API_INVALID_PARAM);
  return 1;
}

int CCameraQZ650::GetIPHdrSetCompressExParams(int bSynchronized, double* values7, int32_t* value, double* scale,
                                              int32_t* valuesA6, int32_t* valuesB6) {
  if (!EnterHdrSetting(bSynchronized, 179)) return 0;
  if (!hdrtuning::GetCompress(m_pHdrProc->m_CompressSettings, values7, value, scale, valuesA6, valuesB6))
    return Fail(kCAM_API_INVALID_PARAM);
  return 1;
}

int CCameraQZ650::SetIPHdrCalcDetgExParams(int bSynchronized, double value1, double value2, double value3,
                                           double value4, double value5) {
  if (!EnterHdrSetting(bSynchronized, 180)) return 0;
  m_pHdrProc->m_DetailGain = HdrDetailGainSet{value1, value2, value3, value4, value5};
  return 1;
}

int CCameraQZ650::GetIPHdrCalcDetgExParams(int bSynchronized, double* value1, double* value2, double* value3,
                                           double* value4, double* value5) {
  if (!EnterHdrSetting(bSynchronized, 181)) return 0;
  if (!hdrtuning::GetDetailGain(m_pHdrProc->m_DetailGain, value1, value2, value3, value4, value5))
    return Fail(kCAM_API_INVALID_PARAM);
  return 1;
}

// ---- switching HDR and the live settings it forces ---------------------------------------------

int CCameraQZ650::SetIPHdrModeEx(const tagCAM_IP_HDR_START_PARAM* param) {
  if (param->Mode <= 0) {
    // Switching off always succeeds; a failure of the controller is only kept.
    if (const int r = m_pHdrProc->SetHDRMode(param, 1920, 1200); r != 0)
      SetError(static_cast<tagCAM_ERROR>(r), kCAM_DETAIL_NONE);
    m_pHdrProc->ResetExpTableBracket();
    m_pCommunication->StopLiveHdr();
    m_bLiveHdrActive = 0;
    m_kCurrentState = ID_CAMERA_STATE_IDLE;
    ResetLiveHDRMode();
    return 1;
  }
  tagCAM_IP_HDR_START_PARAM current{};
  m_pHdrProc->GetStartParam(&current);
  if (current.Mode > 0) return 0;
  if (const int r = m_pHdrProc->SetHDRMode(param, 1920, 1200); r != 0) return Fail(static_cast<tagCAM_ERROR>(r));
  if (!SetLiveHDRMode()) return 0;
  m_bLiveHdrActive = 1;
  m_kCurrentState = ID_CAMERA_STATE_HDR_IDLE;
  return 1;
}

int CCameraQZ650::SetLiveHDRMode() {
  static constexpr const char* kMember = "CCameraQZ650::SetLiveHDRMode";
  m_pHdrProc->m_ExposureMode = static_cast<uint32_t>(m_kExpMode.load());
  m_pHdrProc->m_LiveBytesPerChannel = static_cast<uint32_t>(m_lLvBytePerChannel);
  m_pHdrProc->m_StillBytesPerChannel = static_cast<uint32_t>(m_lSiaBytePerChannel);
  m_pHdrProc->m_ContrastMode = static_cast<uint32_t>(m_kContrastMode);
  if (m_kExpMode != 0) {
    const auto mode = static_cast<uint32_t>(GetExpModeForFw(0));
    if (!WriteParam(kMember, ID_QZ650_SDKPRM_AE_MOD, "ID_QZ650_SDKPRM_AE_MOD", &mode, 4)) return 0;
    m_kExpMode = 0;
  }
  if (m_lLvBytePerChannel != 2) {
    const int32_t value = GetLvModeForFw(m_kLvBinningMode, 2, m_kLvCCDImageType, m_kColorMode);
    Trace(kMember, "%s-GetLvModeForFw Value : %d\n", kMember, static_cast<int>(value));
    const auto mode = static_cast<uint32_t>(value);
    if (!WriteParam(kMember, ID_QZ650_SDKPRM_LV_MOD, "ID_QZ650_SDKPRM_LV_MOD", &mode, 4)) return 0;
    m_lLvBytePerChannel = 2;
    SetLvDmaFrameInfo();
  }
  m_lSiaBytePerChannel = 2;
  if (m_kContrastMode != 3) {
    const uint16_t lut[2] = {static_cast<uint16_t>(GetLutModeForFw(3)), 0};
    if (!WriteParam(kMember, ID_QZ650_SDKPRM_IP_LUT, "ID_QZ650_SDKPRM_IP_LUT", lut, sizeof lut)) return 0;
    m_kContrastMode = 3;
  }
  return 1;
}

int CCameraQZ650::ResetLiveHDRMode() {
  static constexpr const char* kMember = "CCameraQZ650::ResetLiveHDRMode";
  const int32_t mode = m_kExpMode;
  if (mode == 7 || mode == 10) {
    if (m_kCurrentState != ID_CAMERA_STATE_HDR_LV) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
    m_pCommunication->InstructCamera(ID_QZ650_SDKCMD_EXP_ONETIME_START);
  }
  const auto savedMode = static_cast<int32_t>(m_pHdrProc->m_ExposureMode);
  const auto expMode = static_cast<uint32_t>(GetExpModeForFw(savedMode));
  if (!WriteParam(kMember, ID_QZ650_SDKPRM_AE_MOD, "ID_QZ650_SDKPRM_AE_MOD", &expMode, 4)) return 0;
  m_kExpMode = savedMode;
  const auto savedBytes = static_cast<int32_t>(m_pHdrProc->m_LiveBytesPerChannel);
  const int32_t value = GetLvModeForFw(m_kLvBinningMode, savedBytes, m_kLvCCDImageType, m_kColorMode);
  Trace(kMember, "%s-GetLvModeForFw Value : %d\n", kMember, static_cast<int>(value));
  const auto lvMode = static_cast<uint32_t>(value);
  if (!WriteParam(kMember, ID_QZ650_SDKPRM_LV_MOD, "ID_QZ650_SDKPRM_LV_MOD", &lvMode, 4)) return 0;
  m_lLvBytePerChannel = savedBytes;
  SetLvDmaFrameInfo();
  m_lSiaBytePerChannel = static_cast<int32_t>(m_pHdrProc->m_StillBytesPerChannel);
  const auto contrast = static_cast<int32_t>(m_pHdrProc->m_ContrastMode);
  if (m_bCustomLut == 0) {
    const uint16_t lut[2] = {static_cast<uint16_t>(GetLutModeForFw(contrast)), 0};
    if (!WriteParam(kMember, ID_QZ650_SDKPRM_IP_LUT, "ID_QZ650_SDKPRM_IP_LUT", lut, sizeof lut)) return 0;
  } else if (!SetCustomLutToCamera(m_ausLevelLut.data(), contrast)) {
    return 0;
  }
  m_kContrastMode = contrast;
  return 1;
}

// ---- the exposure bracket and the camera's rotation --------------------------------------------

int CCameraQZ650::SetHDRExp() {
  m_pHdrProc->ResetExpTableBracket();
  tagCAM_RATIONAL base{};
  if (m_kExpMode == 1) {
    base = {static_cast<int32_t>(m_ulExpTimeUs.load()), 1000000};
  } else if (m_kExpMode == 0) {
    uint32_t times[10] = {};
    if (!ReadParam("CCameraQZ650::SetHDRExp", ID_QZ650_SDKPRM_EXP_T2, "ID_QZ650_SDKPRM_EXP_T2", times, sizeof times))
      return 0;
    base = {static_cast<int32_t>(times[0]), 1000000};
  } else {
    return 0;
  }
  if (m_pHdrProc->SetExpTable(base) != 1) return Fail(kCAM_IP_HDR_INVALID_PARAMETER);
  return 1;
}

int CCameraQZ650::SetExpRotMode() {
  static constexpr const char* kMember = "CCameraQZ650::SetExpRotMode";
  tagCAM_IP_HDR_START_PARAM start{};
  m_pHdrProc->GetStartParam(&start);
  const uint16_t rotation[2] = {static_cast<uint16_t>(start.MergeNum),
                                static_cast<uint16_t>(SettingInt("HdrFrameRate", 1))};
  if (!WriteParam(kMember, ID_QZ650_SDKPRM_EXP_ROT, "ID_QZ650_SDKPRM_EXP_ROT", rotation, sizeof rotation)) return 0;
  return WriteParam(kMember, ID_QZ650_SDKPRM_EXP_T, "ID_QZ650_SDKPRM_EXP_T", m_pHdrProc->m_ExpTimes,
                    sizeof m_pHdrProc->m_ExpTimes);
}

int CCameraQZ650::ResetExpRotMode() {
  static constexpr const char* kMember = "CCameraQZ650::ResetExpRotMode";
  uint32_t table[10] = {};
  if (!ReadParam(kMember, ID_QZ650_SDKPRM_EXP_T, "ID_QZ650_SDKPRM_EXP_T", table, sizeof table)) return 0;
  table[0] = static_cast<uint32_t>(m_pHdrProc->m_BaseExposure);
  const uint16_t rotation[2] = {1, static_cast<uint16_t>(SettingInt("HdrFrameRate", 1))};
  if (!WriteParam(kMember, ID_QZ650_SDKPRM_EXP_ROT, "ID_QZ650_SDKPRM_EXP_ROT", rotation, sizeof rotation)) return 0;
  return WriteParam(kMember, ID_QZ650_SDKPRM_EXP_T, "ID_QZ650_SDKPRM_EXP_T", table, sizeof table);
}

void CCameraQZ650::SetHdrMergeFormat(int32_t binning) {
  HdrMergeFormat& f = m_pHdrProc->m_Merge;
  f.width = binning == 1 ? 960 : 1920;
  f.height = binning == 1 ? 600 : 1200;
  f.imageKind = IsMono(m_kColorMode) ? 1 : 3;
  f.colourSelector = f.outputSelector = IsMono(m_kColorMode) ? 0 : 2;
  f.bits = 10;
  f.bytes = 2;
}

tagCAM_ERROR CCameraQZ650::StartLiveHdr() {
  SetHdrMergeFormat(m_kLvBinningMode);
  if (!SetHDRExp()) return kLvMovieError;
  if (const int r = m_pHdrProc->SetHDRMergeParams(); r != 0) return static_cast<tagCAM_ERROR>(r);
  if (!SetExpRotMode()) return kLvMovieError;
  tagCAM_IP_HDR_START_PARAM start{};
  m_pHdrProc->GetStartParam(&start);
  m_pCommunication->StartLiveHdr(start.MergeNum, IsMono(m_kColorMode) ? 1 : 0);
  return kCAM_NO_ERROR;
}

// ---- the merged live frame ---------------------------------------------------------------------

const uint16_t* CCameraQZ650::MergeHdrBracket(int32_t bytesPerChannel, bool* compressed) {
  // Failures are kept as the last error: the frame goes on with what the controller holds.
  int merged = 0;
  {
    std::lock_guard bracket(m_pHdrProc->BracketLock());  // the frame thread writes the inputs
    merged = m_pHdrProc->HDRMerge();
  }
  if (merged != 0) SetError(static_cast<tagCAM_ERROR>(merged), kCAM_DETAIL_NONE);
  tagCAM_IP_HDR_START_PARAM start{};
  m_pHdrProc->GetStartParam(&start);
  *compressed = start.OutputMode == 0 || start.OutputMode == 2;
  if (*compressed) {
    if (const int r = m_pHdrProc->HDRCompress(bytesPerChannel); r != 0)
      SetError(static_cast<tagCAM_ERROR>(r), kCAM_DETAIL_NONE);
  }
  return *compressed ? m_pHdrProc->CompressedOutput() : m_pHdrProc->RealHdrOutput();
}

// The crop is read from the whole frame, which must lie inside the merged image.
bool CCameraQZ650::HdrCropFits(const DmaFrameInfo& info) const {
  const HdrMergeFormat& f = m_pHdrProc->m_Merge;
  return std::size_t{info.width} * info.height <= std::size_t{f.width} * f.height &&
         info.regionLeft + info.regionWidth <= info.width && info.regionTop + info.regionHeight <= info.height;
}

int CCameraQZ650::CopyLvHDRImage(const KorvelFrameBuffer* frame) {
  uint8_t* app = m_pLvAppBuffer;
  if (app == nullptr || frame == nullptr) return 0;
  const DmaFrameInfo& info = frame->info;
  if (info.lvImageType == 1) {
    std::memcpy(app, frame->buffer + 4096, std::size_t{info.width} * info.height * 2);
    return 1;
  }
  const int32_t code = GetOrientationCodeForCopy(m_eOrientationMode);
  const auto bytes = static_cast<int32_t>(m_pHdrProc->m_LiveBytesPerChannel);
  bool compressed = false;
  const uint16_t* source = MergeHdrBracket(bytes, &compressed);
  uint8_t* work = WorkBuffer();
  const auto width = static_cast<int32_t>(info.width);
  const auto left = static_cast<int32_t>(info.regionLeft), top = static_cast<int32_t>(info.regionTop);
  const auto cropWidth = static_cast<int32_t>(info.regionWidth), cropHeight = static_cast<int32_t>(info.regionHeight);
  const auto outWidth = static_cast<int32_t>(info.outputWidth), outHeight = static_cast<int32_t>(info.outputHeight);
  if (source == nullptr || work == nullptr) return 1;
  if (!HdrCropFits(info)) return 0;
  if (bytes == 1) {
    CropMergedToBgr8(work, 4, source, compressed, IsMono(m_kColorMode), info);
    pixroutines::MMX32to32StretchBlt(app, outWidth, outHeight, work, cropWidth, cropHeight, code);
    return 1;
  }
  const int32_t shift = compressed ? m_lLvShiftBitsFor16 : 0;
  if (info.bytesPerPixel == 4) {
    pixroutines::CombineBlockRGB48(work, cropWidth, 0, 0, source, width, left, top, cropWidth, cropHeight, 1, shift, 1);
    pixroutines::MMX48to48StretchBlt(app, outWidth, outHeight, work, cropWidth, cropHeight, code);
  } else if (info.bytesPerPixel == 2) {
    pixroutines::CombineBlockMono16(work, cropWidth, 0, 0, source, width, left, top, cropWidth, cropHeight, 1, shift, 1);
    pixroutines::MMX16to16StretchBlt(app, outWidth, outHeight, work, cropWidth, cropHeight, code);
  }
  return 1;
}

// ---- HDR stills ----------------------------------------------------------------------------------

int CCameraQZ650::StartStillHdr() {
  SetHdrMergeFormat(m_kSiaBinningMode);
  m_lSiaHdrFrame = 0;
  if (!SetHDRExp()) return 0;
  if (const int r = m_pHdrProc->SetHDRMergeParams(); r != 0) return Fail(static_cast<tagCAM_ERROR>(r));
  if (!SetExpRotMode()) return Fail(static_cast<tagCAM_ERROR>(209));
  m_pCommunication->StartStillHdr(IsMono(m_kColorMode) ? 1 : 0);
  return 1;
}

CallbackNotice CCameraQZ650::HandleHdrStillFrame(KorvelFrameBuffer* frame) {
  static constexpr const char* kMember = "CCameraQZ650::ReceiveCameraFrameThread";
  StopTimer(m_nSiaTimerId);
  tagCAM_IP_HDR_START_PARAM start{};
  m_pHdrProc->GetStartParam(&start);
  const int32_t count = std::clamp<int32_t>(start.MergeNum, 1, 10);
  m_lSiaHdrFrame = m_lSiaHdrFrame + 1;
  tagCAM_ERROR error = kCAM_NO_ERROR;
  if (m_lSiaHdrFrame < count && m_bSiaInternalStop == 0) {
    ReleaseFrame(frame);
    // The next exposure of the bracket, alone in the camera's table.
    uint32_t table[10] = {};
    table[0] = m_pHdrProc->m_ExpTimes[m_lSiaHdrFrame];
    m_pCommunication->SetStillHdrIndex(m_lSiaHdrFrame);
    if (WriteParam(kMember, ID_QZ650_SDKPRM_EXP_T, "ID_QZ650_SDKPRM_EXP_T", table, sizeof table) &&
        StartTimer(m_lTimeout, [](uint32_t, void* user) { static_cast<CCameraQZ650*>(user)->ProcTimeOutSia(); },
                   m_nSiaTimerId) &&
        m_pCommunication->InstructCamera(ID_QZ650_SDKCMD_SGL_START) == kCAM_NO_ERROR)
      return CallbackNotice{kNoReport, 0, 0, kCAM_NO_ERROR};
    StopTimer(m_nSiaTimerId);
    std::memset(m_abySiaImageInfo, 0, sizeof m_abySiaImageInfo);
    error = static_cast<tagCAM_ERROR>(101);
  } else {
    // A failed copy is reported as a success, as the merge and compression failures are.
    CopySiaHDRImage(frame);
    MakeSiaImageInfo(frame);
    ReleaseFrame(frame);
  }
  m_pCommunication->StopStillHdr();
  // Back to one exposure: the saved single exposure first in the bracket's table.
  uint32_t table[10] = {};
  std::copy(std::begin(m_pHdrProc->m_ExpTimes), std::end(m_pHdrProc->m_ExpTimes), table);
  table[0] = static_cast<uint32_t>(m_pHdrProc->m_BaseExposure);
  const uint16_t rotation[2] = {1, static_cast<uint16_t>(SettingInt("HdrFrameRate", 1))};
  WriteParam(kMember, ID_QZ650_SDKPRM_EXP_ROT, "ID_QZ650_SDKPRM_EXP_ROT", rotation, sizeof rotation);
  WriteParam(kMember, ID_QZ650_SDKPRM_EXP_T, "ID_QZ650_SDKPRM_EXP_T", table, sizeof table);
  m_kCurrentState = ID_CAMERA_STATE_HDR_IDLE;
  Trace(kMember, "%s-Callback(kCAM_SIA_CAPTUREEX) ErrorID:%d\n", kMember, static_cast<int>(error));
  return EndStill(CallbackNotice{static_cast<tagCAM_CALLBACK_ID>(3), 0, 0, error});
}

int CCameraQZ650::CopySiaHDRImage(const KorvelFrameBuffer* frame) {
  uint8_t* app = m_pSiaAppBuffer;
  if (app == nullptr || frame == nullptr) return 0;
  const auto bytes = static_cast<int32_t>(m_pHdrProc->m_StillBytesPerChannel);
  bool compressed = false;
  const uint16_t* source = MergeHdrBracket(bytes, &compressed);
  uint8_t* work = WorkBuffer();
  const DmaFrameInfo& info = frame->info;
  const auto width = static_cast<int32_t>(info.width);
  const auto left = static_cast<int32_t>(info.regionLeft), top = static_cast<int32_t>(info.regionTop);
  const auto cropWidth = static_cast<int32_t>(info.regionWidth), cropHeight = static_cast<int32_t>(info.regionHeight);
  const auto outWidth = static_cast<int32_t>(info.outputWidth), outHeight = static_cast<int32_t>(info.outputHeight);
  if (source == nullptr || work == nullptr) return 1;
  if (!HdrCropFits(info)) return 0;
  const int32_t code = GetOrientationCodeForCopy(m_eOrientationMode);
  if (bytes == 1) {
    // 24-bit pixels as the still's others.
    CropMergedToBgr8(work, 3, source, compressed, IsMono(m_kColorMode), info);
    pixroutines::MMX24to24StretchBlt2(app, outWidth, outHeight, outWidth * 3, work, cropWidth, cropHeight,
                                      cropWidth * 3, code);
    return 1;
  }
  const int32_t shift = compressed ? m_lSiaShiftBitsFor16 : 0;
  if (info.bytesPerPixel == 4) {
    pixroutines::CombineBlockRGB48(work, cropWidth, 0, 0, source, width, left, top, cropWidth, cropHeight, 1, shift, 1);
  } else if (info.bytesPerPixel == 2) {
    pixroutines::CombineBlockMono10ToRGB48(work, cropWidth, 0, 0, source, width, left, top, cropWidth, cropHeight, 1,
                                           shift, 1);
  } else {
    return 1;
  }
  pixroutines::MMX48to48StretchBlt(app, outWidth, outHeight, work, cropWidth, cropHeight, code);
  return 1;
}
