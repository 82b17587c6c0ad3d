// CCameraQZDIO: HDR. The camera cycles through the bracket's exposure times,
// the HDR controller merges the bracket and compresses its tone range, and
// the result is copied into the application's buffer. The controller is
// shared by the application's thread and the transport's callback threads:
// every use of it is under hdrLock_, which is never held across a callback
// of the application or a command to the camera.
#include <algorithm>
#include <cstring>

#include "platform/ini.h"
#include "processing/hdrprocqz.h"
#include "processing/hdrtuning.h"
#include "usbcore/cameraqzdio.h"
#include "usbcore/coreproperties.h"
#include "usbcore/orientedcopy.h"
#include "wirelink/core_protocol.h"

using namespace usbcore;

namespace {

uint32_t Word(const uint8_t* frame, uint32_t offset) { return core::readU32(frame + offset); }

// Camera code of the exposure mode written back when HDR ends.
uint32_t HdrOffExposureCode(int32_t mode) {
  switch (mode) {
    case 1: return 1;
    case 4: return 2;
    case 7: return 3;
    case 9: return 4;
    case 10: return 6;
    case 11:
    case 12: return 5;
    default: return 0;
  }
}

}  // namespace

void CCameraQZDIO::CreateHdrProc() {
  std::lock_guard lock(hdrLock_);
  if (m_pHdrProc) return;
  auto proc = std::make_unique<CHDRProcQZ>();
  int32_t width = 0, height = 0;
  GetHdrMaxSize(&width, &height);
  const int result = proc->Initialize(uint64_t(std::max(width, 0)) * uint64_t(std::max(height, 0)) * 6);
  if (result != 0) {
    // Without its libraries the camera works on without HDR.
    TraceFormat("CCameraQZDIO::InitCamera HDR controller not available (%d).\n", result);
    return;
  }
  m_pHdrProc = std::move(proc);
}

int CCameraQZDIO::HdrCheck(int bSynchronized, int32_t functionId) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(functionId, GetState())) return 0;
  std::lock_guard lock(hdrLock_);
  if (!m_pHdrProc) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  return 1;
}

int CCameraQZDIO::CheckEnableHdrMode() {
  const int32_t mode = m_kExpMode;
  const char* why = nullptr;
  if (mode == kCAM_EXP_AE_NORMAL_ONE_TIME || mode == kCAM_EXP_AE_SFL_ONE_TIME || mode == kCAM_EXP_AE_SFL2_ONE_TIME)
    why = "Invalid exposure mode";
  else if (m_kLvCCDImageType != 0)
    why = "Invalid sensor mode(Live)";
  else if (m_kSiaCCDImageType != 0)
    why = "Invalid sensor mode(Sia)";
  else if (siaShiftMode_ != 0)
    why = "Invalid shift mode(Sia)";
  if (why == nullptr) return 1;
  TraceFormat("CCameraQZDIO::CheckEnableHdrMode %s.\n", why);
  return 0;
}

int CCameraQZDIO::SetIPHdrMode(int bSynchronized, const tagCAM_IP_HDR_START_PARAM* param) {
  Trace("CCameraQZDIO::SetIPHdrMode Start.\n");
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  const int32_t previous = GetState();
  if (!CheckFuncEnable(169, previous)) return 0;
  if (param == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  if (!CheckEnableHdrMode()) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  {
    std::lock_guard lock(hdrLock_);
    if (!m_pHdrProc) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
    tagCAM_IP_HDR_START_PARAM current{};
    m_pHdrProc->GetStartParam(&current);
    const bool on = current.Mode != 0, wanted = param->Mode != 0;
    if (on == wanted) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
    int32_t width = 0, height = 0;
    GetHdrMaxSize(&width, &height);
    if (const int result = m_pHdrProc->SetHDRMode(param, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
        result != 0)
      return Fail(static_cast<tagCAM_ERROR>(result));
    if (!wanted) m_pHdrProc->ResetExpTableBracket();
    hdrMode_ = param->Mode;
  }
  // A partly switched camera is left as it is: the controller took the mode. A start that
  // another thread made meanwhile keeps its state.
  SetCameraModeForHdr(param->Mode != 0 ? 1 : 0);
  if (ClaimState({previous}, param->Mode != 0 ? DIO_STATE_HDR_IDLE : DIO_STATE_IDLE) < 0)
    return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  Trace("CCameraQZDIO::SetIPHdrMode End.\n");
  return 1;
}

int CCameraQZDIO::GetIPHdrMode(int bSynchronized, tagCAM_IP_HDR_START_PARAM* param) {
  if (!HdrCheck(bSynchronized, 170)) return 0;
  if (param == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  std::lock_guard lock(hdrLock_);
  m_pHdrProc->GetStartParam(param);
  return 1;
}

int CCameraQZDIO::SetIPHdrParam(int bSynchronized, const tagCAM_IP_HDR_UPDATE_PARAM* param) {
  if (!HdrCheck(bSynchronized, 171)) return 0;
  if (param == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  for (const int32_t value : {param->Brightness, param->Texture, param->Contrast, param->Saturation})
    if (static_cast<uint32_t>(value) > 100) return Fail(kCAM_IP_HDR_INVALID_PARAMETER);
  std::lock_guard lock(hdrLock_);
  hdrtuning::SetToneParams(m_pHdrProc->m_Tone, *param);
  return 1;
}

int CCameraQZDIO::GetIPHdrParam(int bSynchronized, tagCAM_IP_HDR_UPDATE_PARAM* param) {
  if (!HdrCheck(bSynchronized, 172)) return 0;
  if (param == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  std::lock_guard lock(hdrLock_);
  m_pHdrProc->GetUpdateParam(param);
  return 1;
}

int CCameraQZDIO::IsGpuHdrSupported(int bSynchronized, int32_t* supported) {
  if (!HdrCheck(bSynchronized, 173)) return 0;
  if (supported == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  std::lock_guard lock(hdrLock_);
  // A device search that lists no device answers 0: processor HDR remains.
  *supported = m_pHdrProc->FindCudaFunc() == 1 && m_pHdrProc->m_DeviceCount > 0 ? 1 : 0;
  return 1;
}

// --- extension values handed to the controller unchanged ---

int CCameraQZDIO::SetIPHdrSetMergeExParams(int bSynchronized, int32_t value1, double value2, double value3,
                                           int32_t value4) {
  if (!HdrCheck(bSynchronized, 174)) return 0;
  std::lock_guard lock(hdrLock_);
  auto& m = m_pHdrProc->m_MergeSettings;
  m.kMergeLessYgapMode = value1;
  m.dMergeTW = value2;
  m.dMergeThR = value3;
  m.nGainBit = value4;
  return 1;
}

int CCameraQZDIO::GetIPHdrSetMergeExParams(int bSynchronized, int32_t* value1, double* value2, double* value3,
                                           int32_t* value4) {
  if (!HdrCheck(bSynchronized, 175)) return 0;
  std::lock_guard lock(hdrLock_);
  if (!hdrtuning::GetMergeSettings(m_pHdrProc->m_MergeSettings, value1, value2, value3, value4))
    return Fail(kCAM_API_INVALID_PARAM);
  return 1;
}

int CCameraQZDIO::SetIPHdrMergeExParams(int bSynchronized, double** rangesA, double** rangesB) {
  if (!HdrCheck(bSynchronized, 176)) return 0;
  std::lock_guard lock(hdrLock_);
  if (!hdrtuning::SetMergeTables(m_pHdrProc->m_MergeSettings, rangesA, rangesB)) return Fail(kCAM_API_INVALID_PARAM);
  return 1;
}

int CCameraQZDIO::GetIPHdrMergeExParams(int bSynchronized, double** rangesA, double** rangesB) {
  if (!HdrCheck(bSynchronized, 177)) return 0;
  std::lock_guard lock(hdrLock_);
  if (!hdrtuning::GetMergeTables(m_pHdrProc->m_MergeSettings, rangesA, rangesB)) return Fail(kCAM_API_INVALID_PARAM);
  return 1;
}

int CCameraQZDIO::SetIPHdrSetCompressExParams(int bSynchronized, double* values7, int32_t value, double scale,
                                              int32_t* valuesA6, int32_t* valuesB6) {
  if (!HdrCheck(bSynchronized, 178)) return 0;
  std::lock_guard lock(hdrLock_);
  if (!hdrtuning::SetCompress(m_pHdrProc->m_CompressSettings, values7, value, scale, valuesA6, valuesB6))
    return Fail(kCAM_API_INVALID_PARAM);
  return 1;
}

int CCameraQZDIO::GetIPHdrSetCompressExParams(int bSynchronized, double* values7, int32_t* value, double* scale,
                                              int32_t* valuesA6, int32_t* valuesB6) {
  if (!HdrCheck(bSynchronized, 179)) return 0;
  std::lock_guard lock(hdrLock_);
  if (!hdrtuning::GetCompress(m_pHdrProc->m_CompressSettings, values7, value, scale, valuesA6, valuesB6))
    return Fail(kCAM_API_INVALID_PARAM);
  return 1;
}

int CCameraQZDIO::SetIPHdrCalcDetgExParams(int bSynchronized, double value1, double value2, double value3,
                                           double value4, double value5) {
  if (!HdrCheck(bSynchronized, 180)) return 0;
  std::lock_guard lock(hdrLock_);
  m_pHdrProc->m_DetailGain = HdrDetailGainSet{value1, value2, value3, value4, value5};
  return 1;
}

int CCameraQZDIO::GetIPHdrCalcDetgExParams(int bSynchronized, double* value1, double* value2, double* value3,
                                           double* value4, double* value5) {
  if (!HdrCheck(bSynchronized, 181)) return 0;
  std::lock_guard lock(hdrLock_);
  if (!hdrtuning::GetDetailGain(m_pHdrProc->m_DetailGain, value1, value2, value3, value4, value5))
    return Fail(kCAM_API_INVALID_PARAM);
  return 1;
}

// --- camera set-up ---

int CCameraQZDIO::SetCameraModeForHdr(int on) {
  const int32_t expMode = m_kExpMode;
  if (on) {
    const auto limit = static_cast<uint32_t>(GetFrameRateLimitCode(lvWidth_, lvHeight_, lvBinning_));
    if (!WriteProperty(CORE_PROPERTY_ID_EXP_FRAME_RATE_LIMIT, {limit}) ||
        !WriteProperty(CORE_PROPERTY_ID_EXP_MODE, {0}))
      return Fail(kCAM_API_INTERNAL_ERROR);
    {
      std::lock_guard lock(hdrLock_);
      hdrBaseExposure_ = {expMode == kCAM_EXP_MANUAL ? manualExposureUs_.load() : aeExposureUs_.load(), 1000000};
    }
    if (!WriteProperty(CORE_PROPERTY_ID_LIVE_IMAGE_TYPE, {1}) || !WriteProperty(CORE_PROPERTY_ID_IMG_CONTRAST, {3}) ||
        !WriteProperty(CORE_PROPERTY_ID_STILL_IMAGE_TYPE, {1}))
      return Fail(kCAM_API_INTERNAL_ERROR);
    std::lock_guard lock(hdrLock_);
    if (m_pHdrProc) {
      m_pHdrProc->m_ExposureMode = static_cast<uint32_t>(expMode);
      m_pHdrProc->m_LiveBytesPerChannel = static_cast<uint32_t>(lvBytesPerChannel_.load());
      m_pHdrProc->m_StillBytesPerChannel = static_cast<uint32_t>(m_lSiaBytePerChannel.load());
      m_pHdrProc->m_ContrastMode = static_cast<uint32_t>(m_kIpContrastMode.load());
    }
    return 1;
  }
  const auto normal = static_cast<uint32_t>(platform::ini::getInt(SettingsPath(), "QZDIO", "FrameRateLimitNormal", 1));
  if (!WriteProperty(CORE_PROPERTY_ID_EXP_FRAME_RATE_LIMIT, {normal}) ||
      !WriteProperty(CORE_PROPERTY_ID_EXP_MODE, {HdrOffExposureCode(expMode)}))
    return Fail(kCAM_API_INTERNAL_ERROR);
  m_kAeStatus = 3;
  {
    std::lock_guard lock(hdrLock_);
    hdrBaseExposure_ = {0, 0};
  }
  if (!WriteProperty(CORE_PROPERTY_ID_LIVE_IMAGE_TYPE, {lvBytesPerChannel_ == 2 ? 1u : 0u}))
    return Fail(kCAM_API_INTERNAL_ERROR);
  if (!m_bCustomToneCurve) {
    if (!WriteProperty(CORE_PROPERTY_ID_IMG_CONTRAST, {static_cast<uint32_t>(ToContrastCode(m_kIpContrastMode))}))
      return Fail(kCAM_API_INTERNAL_ERROR);
  } else {
    std::vector<int16_t> curve;
    {
      std::lock_guard lock(paramLock_);
      curve = m_asCustomToneCurve;
    }
    if (!SetCustomLutToCamera(curve.data(), m_kIpContrastMode)) return 0;
  }
  if (!WriteProperty(CORE_PROPERTY_ID_STILL_IMAGE_TYPE, {m_lSiaBytePerChannel == 2 ? 1u : 0u}))
    return Fail(kCAM_API_INTERNAL_ERROR);
  return 1;
}

int CCameraQZDIO::SetExpTblForHdr() {
  m_pHdrProc->ResetExpTableBracket();
  if (m_pHdrProc->SetExpTable(hdrBaseExposure_) != 1) return Fail(kCAM_IP_HDR_INVALID_PARAMETER);
  return 1;
}

int CCameraQZDIO::SetRotExpTimeForHdrLive(int on) {
  uint32_t mode = 0;
  if (on) {
    uint32_t count = 0;
    std::vector<uint32_t> times(10, 0);
    {
      std::lock_guard lock(hdrLock_);
      if (!m_pHdrProc) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
      tagCAM_IP_HDR_START_PARAM start{};
      m_pHdrProc->GetStartParam(&start);
      count = static_cast<uint32_t>(std::clamp(start.MergeNum, 0, 10));
      std::copy_n(m_pHdrProc->m_ExpTimes, count, times.begin());
    }
    if (!WriteProperty(CORE_PROPERTY_ID_EXP_ROT_COUNT, {count}) ||
        SetProperty(CORE_PROPERTY_ID_EXP_ROT_EXP_TIME_US1, times.data(), 10) != 0)
      return Fail(kCAM_API_INTERNAL_ERROR);
    mode = count > 1 ? 1 : 0;
  }
  if (!WriteProperty(CORE_PROPERTY_ID_EXP_ROT_MODE, {mode})) return Fail(kCAM_API_INTERNAL_ERROR);
  return 1;
}

// The rotation exposure off once an HDR live view has ended: a stop's write.
void CCameraQZDIO::EndHdrRotation() {
  if (!WriteProperty(CORE_PROPERTY_ID_EXP_ROT_MODE, {0}) && !cameraLost_)
    SetErrorPair(kCAM_API_INTERNAL_ERROR, kCAM_DETAIL_NONE);
}

// --- the bracket on the live and still paths ---

int CCameraQZDIO::StartHdrLive() {
  tagCAM_RECTANGLE_EX roi{};
  int orientation = 0;
  if (!LiveRegion(&roi, &orientation)) return kCAM_API_INTERNAL_ERROR;
  {
    std::lock_guard lock(hdrLock_);
    if (!m_pHdrProc) return kCAM_API_CALLED_IN_INVALID_STATE;
    HdrMergeFormat& f = m_pHdrProc->m_Merge;
    f.width = static_cast<uint32_t>(lvWidth_.load());
    f.height = static_cast<uint32_t>(roi.bottom - roi.top + 1);
    f.imageKind = 3;
    f.colourSelector = 2;
    f.outputSelector = 2;
    if (!SetExpTblForHdr()) return kCAM_IP_HDR_INVALID_PARAMETER;
    if (const int result = m_pHdrProc->SetHDRMergeParams(); result != 0) return result;
    std::fill(std::begin(m_pHdrProc->m_Bookkeeping), std::end(m_pHdrProc->m_Bookkeeping), 0);
    std::fill(std::begin(hdrCounters_), std::end(hdrCounters_), 0);
  }
  if (!SetRotExpTimeForHdrLive(1)) return kCAM_API_INTERNAL_ERROR;
  return 0;
}

// Rows of the frame's 16-bit samples into the controller's input buffer of that index.
void CCameraQZDIO::CopyFrameToMergeInput(const uint8_t* frame, int32_t index) {
  const HdrMergeFormat& f = m_pHdrProc->m_Merge;
  uint16_t* input = m_pHdrProc->InputBuffer(index);
  const uint32_t width = Word(frame, core::kFrameWidth);
  const uint32_t height = std::min(Word(frame, core::kFrameHeight), f.height);
  const uint32_t pitch = Word(frame, core::kFramePitch);
  if (input == nullptr || width > f.width) return;
  const auto* pixels =
      reinterpret_cast<const uint16_t*>(frame + core::kFrameHeaderBytes + Word(frame, core::kFrameInfoLength));
  CopyRgb16Oriented(input, f.width, 3, pixels, pitch / 6, 3, 0, 0, width, height, 0, 0, 0);
  m_pHdrProc->SetHDRMergeImage(input, index);
}

bool CCameraQZDIO::ReceiveHdrLiveFrame(const uint8_t* frame, tagCAM_ERROR* error) {
  std::lock_guard lock(hdrLock_);
  if (!m_pHdrProc || !m_pHdrProc->m_HdrActive) return false;
  tagCAM_IP_HDR_START_PARAM start{};
  m_pHdrProc->GetStartParam(&start);
  const int32_t count = std::clamp(start.MergeNum, 1, kHdrSlots);
  const uint32_t counter = Word(frame, 44);
  const auto index = static_cast<int32_t>(counter % static_cast<uint32_t>(count));
  CopyFrameToMergeInput(frame, index);
  hdrCounters_[index] = counter;
  for (int32_t i = 0; i < count; ++i)
    if (hdrCounters_[i] == 0) return false;  // the bracket is not complete yet
  {
    std::lock_guard ready(lvReadyLock_);
    if (!lvBufferReady_) return false;
    lvBufferReady_ = false;
  }
  if (!CopyLvImageForHdr(reinterpret_cast<uint16_t*>(lvBuffer_.load()), frame)) {
    *error = LastErrorValue();
    // The buffer stays with the camera for the next bracket.
    std::lock_guard ready(lvReadyLock_);
    lvBufferReady_ = true;
    return false;
  }
  return true;
}

int CCameraQZDIO::PrepareHdrStill() {
  tagCAM_RECTANGLE_EX region{};
  int orientation = 0;
  if (!StillRegion(&region, &orientation)) return kCAM_API_INTERNAL_ERROR;
  uint32_t first = 0;
  {
    std::lock_guard lock(hdrLock_);
    if (!m_pHdrProc) return kCAM_API_CALLED_IN_INVALID_STATE;
    HdrMergeFormat& f = m_pHdrProc->m_Merge;
    f.width = (static_cast<uint32_t>(siaWidth_.load()) + 31) & ~31u;
    f.height = static_cast<uint32_t>(region.bottom - region.top + 1);
    hdrStillIndex_ = 0;
    if (!SetExpTblForHdr()) return kCAM_IP_HDR_INVALID_PARAMETER;
    f.imageKind = 3;
    f.colourSelector = 2;
    f.outputSelector = 2;
    if (const int result = m_pHdrProc->SetHDRMergeParams(); result != 0) return result;
    first = m_pHdrProc->m_ExpTimes[0];
  }
  if (!WriteProperty(CORE_PROPERTY_ID_EXP_AE_EXP_TIME_US, {first})) return kCAM_SIA_CAPTURE_ERROR;
  return 0;
}

int CCameraQZDIO::ReceiveHdrStillFrame(const uint8_t* frame, tagCAM_ERROR* error) {
  uint32_t next = 0;
  {
    std::lock_guard lock(hdrLock_);
    if (!m_pHdrProc || !m_pHdrProc->m_HdrActive) {
      *error = kCAM_SIA_CAPTURE_ERROR;
      return -1;
    }
    tagCAM_IP_HDR_START_PARAM start{};
    m_pHdrProc->GetStartParam(&start);
    const int32_t count = std::clamp(start.MergeNum, 1, kHdrSlots);
    CopyFrameToMergeInput(frame, hdrStillIndex_);
    if (++hdrStillIndex_ >= count) {
      if (CopySiaImageForHdr(reinterpret_cast<uint16_t*>(siaBuffer_), frame)) return 1;
      *error = LastErrorValue();
      return -1;
    }
    next = m_pHdrProc->m_ExpTimes[hdrStillIndex_];
  }
  if (!WriteProperty(CORE_PROPERTY_ID_EXP_AE_EXP_TIME_US, {next})) {
    *error = kCAM_SIA_CAPTURE_ERROR;
    return -1;
  }
  if (CORE_USB_StartStillThread(Transport()) != 1 ||
      Execute(core::CORE_CMD_ID_STILL_START, nullptr, nullptr) != 0)
    Trace("CCameraQZDIO::ReceiveFrameSia next exposure not started.\n");
  return 0;
}

// --- merged image into the application's buffer ---

// Merge, compression for the tone-compressed outputs, and the copy of the
// region's window. 8-bit pixels get `pixelSize8` bytes (4 live, 3 still);
// 16-bit samples are shifted by `shift16` (merged live output: 0).
int CCameraQZDIO::CopyHdrImage(const HdrCopy& c) {
  if (const int result = m_pHdrProc->HDRMerge(); result != 0) {
    SetErrorPair(static_cast<tagCAM_ERROR>(result), kCAM_DETAIL_NONE);
    return 0;
  }
  tagCAM_IP_HDR_START_PARAM start{};
  m_pHdrProc->GetStartParam(&start);
  const bool compressed = start.OutputMode == 0 || start.OutputMode == 2;
  if (compressed) {
    if (const int result = m_pHdrProc->HDRCompress(c.bytes); result != 0) {
      SetErrorPair(static_cast<tagCAM_ERROR>(result), kCAM_DETAIL_NONE);
      return 0;
    }
  }
  const auto left = static_cast<uint32_t>(c.region.left);
  const auto width = static_cast<uint32_t>(c.region.right - c.region.left + 1);
  const auto height = static_cast<uint32_t>(c.region.bottom - c.region.top + 1);
  const uint16_t* source = compressed ? m_pHdrProc->CompressedOutput() : m_pHdrProc->RealHdrOutput();
  if (c.buffer == nullptr || source == nullptr) return Fail(kCAM_API_INTERNAL_ERROR);
  auto* bytes8 = reinterpret_cast<uint8_t*>(c.buffer);
  if (c.bytes == 2) {
    const int shift = compressed || c.shiftMerged ? c.shift16 : 0;
    CopyRgb16Oriented(c.buffer, width, 3, source, c.rowLength, 3, left, 0, width, height, c.orientation, shift, 0);
  } else if (compressed) {
    CopyRgb8Oriented(bytes8, width, c.pixelSize8, reinterpret_cast<const uint8_t*>(source), c.rowLength, 3, left, 0,
                     width, height, c.orientation, 0, 0);
  } else {
    CopyRgb16To8Oriented(bytes8, width, c.pixelSize8, source, c.rowLength, 3, left, 0, width, height, c.orientation,
                         0);
  }
  return 1;
}

int CCameraQZDIO::CopyLvImageForHdr(uint16_t* buffer, const uint8_t* frame) {
  HdrCopy c{buffer, lvBytesPerChannel_, {}, 0, Word(frame, core::kFrameWidth), 4, lvShiftBits_, false};
  LiveRegion(&c.region, &c.orientation);
  return CopyHdrImage(c);
}

int CCameraQZDIO::CopySiaImageForHdr(uint16_t* buffer, const uint8_t*) {
  // The bracket's rows are as long as the merge image.
  HdrCopy c{buffer, m_lSiaBytePerChannel, {}, 0, m_pHdrProc->m_Merge.width, 3, siaShiftBits_, true};
  StillRegion(&c.region, &c.orientation);
  return CopyHdrImage(c);
}
