// The PCI camera's still capture: the still settings, the start and stop of
// a still, the receive thread's still branch (single and accumulated frames,
// raw sensor data), the still copy into the application's buffer and the
// still's image information.
#include <chrono>
#include <cstring>

#include "pcicamera/cameraqz650.h"
#include "pcicamera/qz650trace.h"
#include "platform/regular_file.h"
#include "processing/blockcombine.h"
#include "processing/pixelcopy.h"
#include "processing/rawprocmgr.h"

using qz650::Trace;

namespace {

constexpr tagCAM_ERROR kCannotStartTimer = static_cast<tagCAM_ERROR>(9);
constexpr tagCAM_ERROR kSiaInvalidAccumulateMode = static_cast<tagCAM_ERROR>(88);
constexpr tagCAM_ERROR kSiaInvalidAccumulateTimes = static_cast<tagCAM_ERROR>(89);
constexpr tagCAM_ERROR kSiaInvalidBytes = static_cast<tagCAM_ERROR>(90);
constexpr tagCAM_ERROR kSiaInvalidImageSize = static_cast<tagCAM_ERROR>(92);
constexpr tagCAM_ERROR kSiaCannotSetMode = static_cast<tagCAM_ERROR>(93);
constexpr tagCAM_ERROR kSiaInvalidBinning = static_cast<tagCAM_ERROR>(94);
constexpr tagCAM_ERROR kSiaCannotSetBinning = static_cast<tagCAM_ERROR>(95);
constexpr tagCAM_ERROR kSiaInvalidCcdImageType = static_cast<tagCAM_ERROR>(100);
constexpr tagCAM_ERROR kSiaCaptureError = static_cast<tagCAM_ERROR>(101);
constexpr auto kNoReport = static_cast<tagCAM_CALLBACK_ID>(-1);
constexpr auto kStillReport = static_cast<tagCAM_CALLBACK_ID>(3);

bool IsRawType(int32_t type) { return type == 1 || type == 7 || type == 8 || type == 9; }

// Frames one still takes in each capture mode.
int32_t FramesOfMode(int32_t mode) {
  switch (mode) {
    case 1: return 9;
    case 2: return 4;
    case 3: return 36;
    default: return 1;
  }
}

void Put32(uint8_t* record, std::size_t at, uint32_t value) { std::memcpy(record + at, &value, 4); }

}  // namespace

// ---- settings ----------------------------------------------------------------------------------

int CCameraQZ650::SetSIAImageSizeAndMode(int bSynchronized, int32_t width, int32_t height, tagCAM_SIA_SHIFT_MODE mode) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(141, m_kCurrentState)) return 0;
  const int32_t capture = mode;
  const bool small = (width == 1920 && height == 1200) || (width == 960 && height == 600);
  const bool large = (width == 5760 && height == 3600) || (width == 2880 && height == 1800);
  const bool paired = (small && (capture == 0 || capture == 2)) || (large && (capture == 1 || capture == 3));
  if (!paired) return Fail(kSiaInvalidImageSize);
  if (capture != 0 && (m_kSiaBinningMode == 1 || IsLiveHdrActive())) return Fail(kSiaCannotSetMode);
  // A size the still region controller refuses is not taken either.
  const tagSNK_IMAGESIZE size{static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
  if (!m_pSiaRoi->SetImageSizeApp(&size)) {
    Trace("CCameraQZ650::SetSIAImageSizeAndMode", "CCameraQZ650::SetSIAImageSizeAndMode Error( SetImageSizeApp ).\n");
    return Fail(m_pSiaRoi->GetError());
  }
  m_lSiaWidth = width;
  m_lSiaHeight = height;
  m_kSiaCaptureMode = capture;
  m_lSiaFrameCount = FramesOfMode(capture);
  return 1;
}

int CCameraQZ650::GetSIAImageSizeAndMode(int bSynchronized, int32_t* width, int32_t* height,
                                         tagCAM_SIA_SHIFT_MODE* mode) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(142, m_kCurrentState)) return 0;
  if (width == nullptr || height == nullptr || mode == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *width = m_lSiaWidth;
  *height = m_lSiaHeight;
  *mode = static_cast<tagCAM_SIA_SHIFT_MODE>(m_kSiaCaptureMode);
  return 1;
}

int CCameraQZ650::SetSIAImageSize(int bSynchronized, int32_t width, int32_t height) {
  return SetSIAImageSizeAndMode(bSynchronized, width, height, static_cast<tagCAM_SIA_SHIFT_MODE>(m_kSiaCaptureMode));
}

int CCameraQZ650::GetSIAImageSize(int bSynchronized, int32_t* width, int32_t* height) {
  tagCAM_SIA_SHIFT_MODE mode{};
  return GetSIAImageSizeAndMode(bSynchronized, width, height, &mode);
}

int CCameraQZ650::SetSIABinningMode(int bSynchronized, tagCAM_SIA_BINNING_MODE mode) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(143, m_kCurrentState)) return 0;
  if (static_cast<uint32_t>(mode) > 1) return Fail(kSiaInvalidBinning);
  if (mode == 1 && m_kSiaCaptureMode != 0) return Fail(kSiaCannotSetBinning);
  m_kSiaBinningMode = mode;
  return 1;
}

int CCameraQZ650::GetSIABinningMode(int bSynchronized, tagCAM_SIA_BINNING_MODE* mode) {
  return ReportKept(bSynchronized, 144, mode, m_kSiaBinningMode, true);
}

int CCameraQZ650::SetSIABytesAChannel(int bSynchronized, int32_t bytes) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(145, m_kCurrentState)) return 0;
  if (bytes != 1 && bytes != 2) return Fail(kSiaInvalidBytes);
  m_lSiaBytePerChannel = bytes;
  return 1;
}

int CCameraQZ650::GetSIABytesAChannel(int bSynchronized, int32_t* bytes) {
  return ReportKept(bSynchronized, 146, bytes, m_lSiaBytePerChannel, true);
}

int CCameraQZ650::SetSIAShiftBitsFor16(int bSynchronized, int32_t shiftBits) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(147, m_kCurrentState)) return 0;
  if (shiftBits < -6 || shiftBits > 6) return Fail(static_cast<tagCAM_ERROR>(91));
  m_lSiaShiftBitsFor16 = shiftBits;
  return 1;
}

int CCameraQZ650::GetSIAShiftBitsFor16(int bSynchronized, int32_t* shiftBits) {
  return ReportKept(bSynchronized, 148, shiftBits, m_lSiaShiftBitsFor16, true);
}

int CCameraQZ650::SetSIAROI(int bSynchronized, const tagCAM_RECTANGLE_EX* region) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(149, m_kCurrentState)) return 0;
  tagCAM_RECTANGLE_EX current{};
  if (!m_pSiaRoi->GetROI(&current)) {
    Trace("CCameraQZ650::SetSIAROI", "CCameraQZ650::SetSIAROI Error( m_pSiaRoi->GetROI ).\n");
    return Fail(m_pSiaRoi->GetError());
  }
  const tagCAM_RECTANGLE_EX wanted = region != nullptr ? *region : tagCAM_RECTANGLE_EX{};
  if (std::memcmp(&wanted, &current, sizeof wanted) == 0) return 1;
  if (!m_pSiaRoi->SetROI(&wanted)) {
    Trace("CCameraQZ650::SetSIAROI", "CCameraQZ650::SetSIAROI Error( m_pSiaRoi->SetROI ).\n");
    return Fail(m_pSiaRoi->GetError());
  }
  return 1;
}

int CCameraQZ650::GetSIAROI(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(150, m_kCurrentState)) return 0;
  if (region == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  if (!m_pSiaRoi->GetROI(region)) return Fail(m_pSiaRoi->GetError());
  return 1;
}

int CCameraQZ650::SetSIAAccumulateMode(int bSynchronized, tagCAM_SIA_ACCUMULATE_MODE mode) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(151, m_kCurrentState)) return 0;
  if (static_cast<uint32_t>(mode) > 2) return Fail(kSiaInvalidAccumulateMode);
  m_kSiaAccumulateMode = mode;
  return 1;
}

int CCameraQZ650::GetSIAAccumulateMode(int bSynchronized, tagCAM_SIA_ACCUMULATE_MODE* mode) {
  return ReportKept(bSynchronized, 152, mode, m_kSiaAccumulateMode, true);
}

int CCameraQZ650::SetSIAAccumulateTimes(int bSynchronized, int32_t times) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(153, m_kCurrentState)) return 0;
  if (times < 1 || times > 64) return Fail(kSiaInvalidAccumulateTimes);
  m_lSiaAccumulateTimes = times;
  return 1;
}

int CCameraQZ650::GetSIAAccumulateTimes(int bSynchronized, int32_t* times) {
  return ReportKept(bSynchronized, 154, times, m_lSiaAccumulateTimes, true);
}

int CCameraQZ650::GetSIACaptureImageSize(int bSynchronized, int32_t* width, int32_t* height, int32_t*, int32_t*) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(155, m_kCurrentState)) return 0;
  if (width == nullptr || height == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  const int32_t type = m_kSiaCCDImageType, mode = m_kSiaCaptureMode;
  int32_t w = m_lSiaWidth, h = m_lSiaHeight;
  if (type == 0) {
    tagCAM_RECTANGLE_EX roi{};
    if (m_pSiaRoi->IsActive() && m_pSiaRoi->GetROI(&roi)) {
      w = roi.right - roi.left + 1;
      h = roi.bottom - roi.top + 1;
    }
  } else if (type == 9 || (mode == 0 && m_kSiaBinningMode == 0)) {
    w = 1936, h = 1226;
  } else if (mode == 0) {
    w = 968, h = 608;
  } else if (type == 8) {
    w = 1936, h = 1226 * FramesOfMode(mode);
  } else if (mode == 1) {
    w = 5808, h = 3678;
  } else if (mode == 2) {
    w = 1936, h = 3678;
  } else {
    w = 5808, h = 11034;
  }
  *width = w;
  *height = h;
  return 1;
}

int CCameraQZ650::GetSIAImageInformation(int bSynchronized, CAM_SIA_IMAGE_INFO* info) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(156, m_kCurrentState)) return 0;
  if (info == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  std::lock_guard lock(m_csFrame);
  std::memcpy(info, m_abySiaImageInfo, sizeof m_abySiaImageInfo);
  return 1;
}

int CCameraQZ650::GetSIACaptureProgress(int bSynchronized, int32_t* percent, int32_t* done, int32_t* planned) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(159, m_kCurrentState)) return 0;
  if (percent == nullptr || done == nullptr || planned == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  if (m_kSiaCaptureMode != 0 && m_kSiaCCDImageType != 9) {
    *percent = m_pRawProcMgr ? static_cast<int32_t>(m_pRawProcMgr->ProgressPercent()) : 1;
    *done = 1;
    *planned = 1;
  } else if (m_kSiaAccumulateMode != 0) {
    *done = m_lSiaAccumulateCount;
    *planned = m_lSiaAccumulateTimes;
  } else {
    *done = 1;
    *planned = 1;
  }
  return 1;
}

int CCameraQZ650::SetSIACCDImageType(int bSynchronized, tagCAM_SIA_CCD_IMAGE_TYPE type) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(160, m_kCurrentState)) return 0;
  if (type != 0 && !IsRawType(type)) return Fail(kSiaInvalidCcdImageType);
  m_kSiaCCDImageType = type;
  return 1;
}

int CCameraQZ650::GetSIACCDImageType(int bSynchronized, tagCAM_SIA_CCD_IMAGE_TYPE* type) {
  return ReportKept(bSynchronized, 161, type, m_kSiaCCDImageType, true);
}

// ---- capture -----------------------------------------------------------------------------------

int CCameraQZ650::CaptureSIA(int bSynchronized, void* buffer) {
  static constexpr const char* kMember = "CCameraQZ650::CaptureSIA";
  Trace(kMember, "%s Start.\n", kMember);
  if (bSynchronized == 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(157, m_kCurrentState)) return 0;
  if (buffer == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  if (IsLiveHdrActive() && m_kSiaCaptureMode != 0) return Fail(kSiaInvalidImageSize);
  // A full-sensor raw frame is one frame, whatever the capture mode.
  const bool shift = m_kSiaCaptureMode != 0 && m_kSiaCCDImageType != 9;
  // Taken before anything is written: a start that another thread made meanwhile keeps the
  // camera, its timer and its buffer.
  int32_t saved = 0;
  const int32_t taken = ClaimStart(157, ID_CAMERA_STATE_SIA, &saved);
  if (taken < 0) return 0;
  const int32_t mode = GetSiaModeForFw(m_kSiaBinningMode, m_lSiaBytePerChannel, m_kSiaCCDImageType, m_kSiaCaptureMode,
                                       m_kColorMode);
  Trace(kMember, "%s-GetSiaModeForFw Value : %d\n", kMember, static_cast<int>(mode));
  const auto value = static_cast<uint32_t>(mode);
  if (!WriteParam(kMember, ID_QZ650_SDKPRM_SGL_MOD, "ID_QZ650_SDKPRM_SGL_MOD", &value, 4)) {
    ReturnStart(taken, saved);
    return 0;
  }
  if (!StartTimer(m_lTimeout, [](uint32_t, void* user) { static_cast<CCameraQZ650*>(user)->ProcTimeOutSia(); },
                  m_nSiaTimerId)) {
    ReturnStart(taken, saved);
    Trace(kMember, "%s Error( StartTimer ).\n", kMember);
    return Fail(kCannotStartTimer);
  }
  {
    std::lock_guard frames(m_csFrame);
    m_lSiaAccumulateCount = 0;
    m_pSiaAppBuffer = static_cast<uint8_t*>(buffer);
    m_bSiaShift = shift ? 1 : 0;
    SetSiaDmaFrameInfo();
  }
  auto undo = [&](tagCAM_ERROR error) {
    StopTimer(m_nSiaTimerId);
    m_pCommunication->StopStillHdr();
    ReturnStart(taken, saved);
    return error == kCAM_NO_ERROR ? 0 : Fail(error);
  };
  if (IsLiveHdrActive() && !StartStillHdr()) return undo(kCAM_NO_ERROR);
  if (!SetShadingModeToFw(m_kShadingMode, 1)) {
    Trace(kMember, "%s Error( SetShadingModeToFw ).\n", kMember);
    return undo(kCAM_NO_ERROR);
  }
  int32_t command = ID_QZ650_SDKCMD_SGL_START;
  if (shift) {
    if (m_pRawProcMgr) m_pRawProcMgr->ClearShiftImages();
    PrepareRawProcess();
    command = ID_QZ650_SDKCMD_SFT_START;
  }
  if (m_pCommunication->InstructCamera(command) != kCAM_NO_ERROR) {
    Trace(kMember, "%s Error( InstructCamera( ID_QZ650_SDKCMD_SGL_START ) ).\n", kMember);
    return undo(kSiaCaptureError);
  }
  Trace(kMember, "%s End.\n", kMember);
  return 1;
}

int CCameraQZ650::StopSIA(int bSynchronized) {
  static constexpr const char* kMember = "CCameraQZ650::StopSIA";
  if (bSynchronized == 0) {
    Trace(kMember, "%s End by kCAM_WRONG_SYNCHRONIZED_MODE\n", kMember);
    return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  }
  {
    // Checked and asked in one step: the still that holds the state is the one that stops.
    std::lock_guard frames(m_csFrame);
    if (!CheckFuncEnable(158, m_kCurrentState)) {
      Trace(kMember, "%s End by ID_FUNCTION_STOP_SIA\n", kMember);
      return 0;
    }
    Trace(kMember, "%s m_kCurrentState = %d\n", kMember, static_cast<int>(m_kCurrentState.load()));
    m_bSiaInternalStop = 1;
  }
  m_pCommunication->InstructCamera(ID_QZ650_SDKCMD_SGL_CANCEL);
  // The receive thread ends the still; it is not waited for from that thread itself.
  if (platform::currentThreadId() == m_dwReceiveThreadId) return 1;
  Trace(kMember, "%s Cancele Event\n", kMember);
  // Every end of a still sets the event while a stop is pending; one that came before the
  // stop flag was seen has already left the still state.
  while (m_hSiaDoneEvent && !m_hSiaDoneEvent->wait(std::chrono::milliseconds(10))) {
    if (m_kCurrentState != ID_CAMERA_STATE_SIA) break;
    // The cancel ends only a frame wait in progress: one the request thread began after it is ended now.
    m_pCommunication->InstructCamera(ID_QZ650_SDKCMD_SGL_CANCEL);
  }
  Trace(kMember, "%s Event canceled\n", kMember);
  if (m_hSiaDoneEvent) m_hSiaDoneEvent->reset();
  Trace(kMember, "%s Not Signal\n", kMember);
  if (IsLiveHdrActive()) {
    m_pCommunication->StopStillHdr();
    ResetExpRotMode();
  }
  return 1;
}

void CCameraQZ650::ProcTimeOutSia() {
  CallbackNotice notice{kNoReport, 0, 0, kCAM_NO_ERROR};
  {
    std::lock_guard lock(m_csFrame);
    // The unit's loss report ends the still instead, with the loss's code.
    if (m_kCurrentState != ID_CAMERA_STATE_SIA || LossReportDue()) return;
    m_pCommunication->InstructCamera(m_bSiaShift ? ID_QZ650_SDKCMD_SFT_CANCEL : ID_QZ650_SDKCMD_SGL_CANCEL);
    // A sequence waiting for its next frame ends as well: the still's frames are not taken any more.
    if (m_bSiaShift) m_pCommunication->InstructCamera(ID_QZ650_SDKCMD_SFT_STOP);
    notice = EndStill(RequestFrameErrorProc(ID_CAMERA_STATE_SIA, 2));
  }
  Report(notice);
}

// A still's end: the done event for a pending stop, which then takes the report's place.
CallbackNotice CCameraQZ650::EndStill(const CallbackNotice& notice) {
  if (m_hSiaDoneEvent) m_hSiaDoneEvent->set();
  if (m_bSiaInternalStop == 1) return CallbackNotice{kNoReport, 0, 0, kCAM_NO_ERROR};
  return notice;
}

// ---- the receive thread's still branch ---------------------------------------------------------

CallbackNotice CCameraQZ650::HandleStillFrame(KorvelFrameBuffer* frame) {
  if (m_bSiaShift == 1) return HandleShiftFrame(frame);
  if (IsLiveHdrActive()) return HandleHdrStillFrame(frame);
  StopTimer(m_nSiaTimerId);
  tagCAM_ERROR error = kCAM_NO_ERROR;
  if (CopySiaImage(frame)) {
    // Further frames of an accumulated still, unless a stop is waiting.
    const bool more = m_kSiaAccumulateMode != 0 && m_lSiaAccumulateCount < m_lSiaAccumulateTimes &&
                      !IsRawType(static_cast<int32_t>(frame->info.siaImageType)) && m_bSiaInternalStop == 0;
    if (more) {
      ReleaseFrame(frame);
      if (StartTimer(m_lTimeout, [](uint32_t, void* user) { static_cast<CCameraQZ650*>(user)->ProcTimeOutSia(); },
                     m_nSiaTimerId) &&
          m_pCommunication->InstructCamera(ID_QZ650_SDKCMD_SGL_START) == kCAM_NO_ERROR)
        return CallbackNotice{kNoReport, 0, 0, kCAM_NO_ERROR};
      StopTimer(m_nSiaTimerId);
      error = kSiaCaptureError;
      std::memset(m_abySiaImageInfo, 0, sizeof m_abySiaImageInfo);
    } else {
      MakeSiaImageInfo(frame);
      ReleaseFrame(frame);
    }
  } else {
    std::memset(m_abySiaImageInfo, 0, sizeof m_abySiaImageInfo);
    error = kSiaCaptureError;
    ReleaseFrame(frame);
  }
  m_kCurrentState = IsLiveHdrActive() ? ID_CAMERA_STATE_HDR_IDLE : ID_CAMERA_STATE_IDLE;
  Trace("CCameraQZ650::ReceiveCameraFrameThread",
        "CCameraQZ650::ReceiveCameraFrameThread-Callback(kCAM_SIA_CAPTUREEX) ErrorID:%d\n", static_cast<int>(error));
  return EndStill(CallbackNotice{kStillReport, 0, 0, error});
}

int CCameraQZ650::CopySiaImage(const KorvelFrameBuffer* frame) {
  uint8_t* app = m_pSiaAppBuffer;
  if (app == nullptr || frame == nullptr) return 0;
  const DmaFrameInfo& info = frame->info;
  uint8_t* pixels = frame->buffer + 4096;
  if (IsRawType(static_cast<int32_t>(info.siaImageType))) {
    const std::size_t bytes = std::size_t{info.width} * info.height * 2;
    // Debug output: the pixels (1), or the raw frame container (2): header, calibration data, frame header, pixels.
    const int dump = SettingInt("OutputSiaBayer", 0);
    if ((dump == 1 || dump == 2) && !m_szIniFilePath.empty()) {
      // The earlier still's file is replaced only once this one is whole.
      platform::FileReplacement replacement(m_szIniFilePath.parent_path() / "QZ650_SiaSingle.raw");
      if (std::FILE* file = replacement.stream()) {
        if (dump == 2) {
          uint8_t header[58] = {};
          SetRawDataHeader(frame, header);
          std::fwrite(header, 1, sizeof header, file);
          std::fwrite(m_abyEepromData.data(), 1, m_abyEepromData.size(), file);
          std::fwrite(frame->buffer, 1, 4096, file);
        }
        std::fwrite(pixels, 1, bytes, file);
        replacement.commit();
      }
    }
    std::memcpy(app, pixels, bytes);
    return 1;
  }
  uint8_t* work = WorkBuffer();
  if (work == nullptr) return 0;
  const int32_t previous = m_lSiaAccumulateCount;
  m_lSiaAccumulateCount = previous + 1;
  const auto [operation, count] = GetSiaCombineStep(previous, m_kSiaAccumulateMode, m_lSiaBytePerChannel);
  const int32_t code = GetOrientationCodeForCopy(m_eOrientationMode);
  const auto width = static_cast<int32_t>(info.width), height = static_cast<int32_t>(info.height);
  const auto left = static_cast<int32_t>(info.regionLeft), top = static_cast<int32_t>(info.regionTop);
  const auto cropWidth = static_cast<int32_t>(info.regionWidth), cropHeight = static_cast<int32_t>(info.regionHeight);
  const auto outWidth = static_cast<int32_t>(info.outputWidth), outHeight = static_cast<int32_t>(info.outputHeight);
  const bool grey = m_kColorMode == 1 || m_kColorMode == 5;
  if (info.bytesPerChannel == 1) {
    if (grey && !pixroutines::ExpandMono8ToBGR32(pixels, pixels, width, height)) return 0;
    if (!pixroutines::CombineBlockBGR32ToBGR24(work, cropWidth, 0, 0, pixels, width, left, top, cropWidth, cropHeight,
                                               operation, count))
      return 0;
    return pixroutines::MMX24to24StretchBlt2(app, outWidth, outHeight, outWidth * 3, work, cropWidth, cropHeight,
                                             static_cast<int32_t>(pixroutines::AlignedRowBytes24(cropWidth)), code);
  }
  if (info.bytesPerChannel == 2) {
    const int ok = grey ? pixroutines::CombineBlockMono10ToRGB48(work, cropWidth, 0, 0, pixels, width, left, top,
                                                                 cropWidth, cropHeight, operation,
                                                                 m_lSiaShiftBitsFor16, count)
                        : pixroutines::CombineBlock32ToRGB48(work, cropWidth, 0, 0, pixels, width, left, top, cropWidth,
                                                             cropHeight, operation, m_lSiaShiftBitsFor16, count);
    if (!ok) return 0;
    return pixroutines::MMX48to48StretchBlt(app, outWidth, outHeight, work, cropWidth, cropHeight, code);
  }
  return 1;
}

CCameraQZ650::SiaCombineStep CCameraQZ650::GetSiaCombineStep(int32_t previous, int32_t accumulateMode,
                                                             int32_t bytesPerChannel) {
  // The first frame of a still replaces what the work buffer holds from the last one.
  if (previous == 0 || accumulateMode == 0) return {1, 1};
  if (accumulateMode == 1) return {3, 1};
  return {bytesPerChannel == 1 ? 7 : 8, previous + 1};
}

void CCameraQZ650::MakeSiaImageInfo(const KorvelFrameBuffer* frame) {
  uint8_t* record = m_abySiaImageInfo;
  const DmaFrameInfo& info = frame->info;
  Put32(record, 0, info.outputWidth);
  Put32(record, 4, info.outputHeight);
  Put32(record, 8, info.siaBinning);
  Put32(record, 16, static_cast<uint32_t>(m_eOrientationMode));
  Put32(record, 20, info.bytesPerChannel);
  Put32(record, 24, frame->exposureTime);
  Put32(record, 28, 1000000);
  Put32(record, 32, static_cast<uint32_t>(m_kColorSpace));
  std::memcpy(m_abyFrameHeader, frame->buffer, sizeof m_abyFrameHeader);
  const uint8_t* header = m_abyFrameHeader;
  std::memcpy(record + 40, &header, sizeof header);
}
