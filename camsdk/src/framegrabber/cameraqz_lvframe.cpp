// CCameraQZ: a live frame from the board's read-data event to the
// application: the expected-transfer check, packet counting, passing frames
// over, the copy into the application's buffer, the per-frame work of the
// controllers on the task thread and the frame report; the look-up-table
// helpers and the trimmed-copy helpers of the models' still copies.
#include <algorithm>
#include <cstring>

#include "boardlayer/VirtualCamera.h"
#include "controllers/calibrationcycle.h"
#include "entry/colorformat.h"
#include "framegrabber/cameraqz.h"
#include "framegrabber/imageinfo.h"
#include "processing/blockcombine.h"
#include "processing/pixelcopy.h"

namespace {

constexpr tagMALRESULT kReported = static_cast<tagMALRESULT>(1);

// Signals a balancer's completion to a synchronous caller waiting for it.
template <class Balancer>
void signalCalibrationEnd(Balancer* balancer) {
  if (auto* cycle = dynamic_cast<CBalancerCalibration*>(balancer)) cycle->SignalCalibrateEvent();
}

}  // namespace

// ---- read-data-complete ---------------------------------------------------------------------

bool CCameraQZ::IsExpectationFrame(uint32_t scanCount) {
  if (scanCount == 0) return true;
  // Only after the camera's very first scan does it adopt the board's count.
  if (m_dwScanCount == 1) m_dwScanCount = scanCount;
  return scanCount == m_dwScanCount;
}

tagCAM_ERROR CCameraQZ::CorrectLVMovieProcessFor2DividedDataInLacked(long lacked, long* transCount) {
  if (lacked == 0) return kCAM_NO_ERROR;
  const bool odd = ((lacked % 2) + 2) % 2 == 1;
  const bool second = *transCount == 2;
  return static_cast<tagCAM_ERROR>(odd == second ? 10002 : 10003);
}

tagMALRESULT CCameraQZ::PassOverLVTransfer() {
  long r = m_pCCameraDriver ? m_pCCameraDriver->StopScan(static_cast<tagMAL_STARTSTOPMODES>(0)) : 0;
  PossessPassContinuativeLV(r);
  return MAL_OK;
}

void CCameraQZ::ReportLVMovieError() {
  // A transfer that failed because the head stopped answering ends live view
  // as the loss does, with its code, once.
  if (m_bHeadLost) {
    StartLVTimeOutIn(1);
    return;
  }
  ReserveReportAbove(static_cast<tagMAL_MESSAGE>(kCAM_1FRAMETRANSFEREX), reinterpret_cast<uintptr_t>(m_pLVInformation),
                     kCAM_LV_MOVIE_ERROR, nullptr, static_cast<CCameraCore*>(this), 1);
}

tagMALRESULT CCameraQZ::ExecLVReadDataComplete(uint64_t wParam, int64_t lParam, void*, void* p2, void*) {
  std::lock_guard lock(*m_hLVStopMutex);
  if (!IsExpectationFrame(static_cast<uint32_t>(lParam))) return MAL_OK;
  const int32_t lv = m_lLVState;
  if (lv == ID_CAMSTT_LV_PAUSE || lv == ID_CAMSTT_LV_EXEC_1FRAME_COMPLETE_PROC) m_lLVNop = GetLvNop();
  if (const int32_t tick = m_bLVSetSizeTick; tick != 0 && static_cast<uint32_t>(TickOr1() - tick) > 2)
    m_bLVSetSizeTick = 0;
  m_lLVNop = GetLVPassCount(m_lLVNop);
  if (m_lLVNop >= 1) {
    --m_lLVNop;
    return PassOverLVTransfer();
  }
  if (m_bLVSetSizeTick != 0) {
    // Within 2 ms of a start or a width change: this transfer and the next are old.
    m_bLVSetSizeTick = 0;
    m_lLVNop = 1;
    m_bLVFrameSkipped = 1;
    return PassOverLVTransfer();
  }
  if (lv != ID_CAMSTT_LV_MOVIE || !m_pCCameraDriver) return MAL_OK;
  const tagE_IMAGETYPE type = m_kLVImageType;
  const long total = GetLvTotalTransNum(type);
  ++m_lLVTransCount;
  if (total == 2 && wParam != 0) {
    if (tagCAM_ERROR e = CorrectLVMovieProcessFor2DividedDataInLacked(static_cast<long>(wParam), &m_lLVTransCount))
      m_kLVPendingError = e;
  }
  uint8_t* base = m_pvDMATransBuf.get();
  void* out = nullptr;
  if (m_lLVTransCount < total) {
    // The next packet goes to the second area while this one is copied.
    long r = m_pCCameraDriver->StopScan(static_cast<tagMAL_STARTSTOPMODES>(0));
    r += m_pCCameraDriver->ReadData(base + GetLvPacketSize(type), &out, 0);
    r += m_pCCameraDriver->StartScan(static_cast<tagMAL_STARTSTOPMODES>(0));
    ++m_dwScanCount;
    r += InstructHead(static_cast<tagE_INSID>(ID_CAMINST_LV_COMP_TRANS));
    const int copied = CopyLVImageData(base);
    if (r != 0 || !copied) {
      ReportLVMovieError();
      return kReported;
    }
    return MAL_OK;
  }
  long r = m_pCCameraDriver->StopScan(static_cast<tagMAL_STARTSTOPMODES>(0));
  r += PossessContinuativeLV(r);
  UpdateRecTrimming();
  if (total != 1) {
    r += m_pCCameraDriver->ReadData(base, &out, 0);
    r += m_pCCameraDriver->StartScan(static_cast<tagMAL_STARTSTOPMODES>(0));
    r += InstructHead(static_cast<tagE_INSID>(ID_CAMINST_LV_COMP_TRANS));
    ++m_dwScanCount;
  }
  if (r != 0) {
    ReportLVMovieError();
    return kReported;
  }
  // A frame the copy dropped (its header disagreed with the settings) is not
  // shown; the next one is already on its way.
  if (m_bLVFrameDropped.exchange(0)) return MAL_OK;
  SetLVState(ID_CAMSTT_LV_EXEC_1FRAME_COMPLETE_PROC);
  SendEvent(ME_CAM_LV_1FRAME_COMPLETE, static_cast<int64_t>(wParam), p2);
  return MAL_OK;
}

// ---- frame complete, on the task thread -------------------------------------------------------

tagMALNCODE CCameraQZ::meExecLV1FrameComplete(int32_t, int64_t, void*) {
  std::lock_guard lock(*m_hLVStopMutex);
  if (m_lLVState != ID_CAMSTT_LV_EXEC_1FRAME_COMPLETE_PROC) return kMalNStay;
  tagCAM_ERROR frameError = kCAM_NO_ERROR;
  if (m_kLVPendingError != kCAM_NO_ERROR) {
    SetError(m_kLVPendingError);
    frameError = m_kLVPendingError;
    m_kLVPendingError = kCAM_NO_ERROR;
  }
  UpdateLVImageSize();
  if (m_pCFocusIndicator && !m_pCFocusIndicator->CalculateIndicatorValue()) {
    CopyPartError(m_pCFocusIndicator);
    frameError = LastErrorValue();
  }
  if (m_pCExposureController) {
    int complete = 0;
    tagCAM_EXP_MODE mode = kCAM_EXP_MANUAL;
    tagCAM_ERROR aeError = kCAM_NO_ERROR;
    const int bits = m_lLVBytesAChannel == 1 ? 32 : 16;
    if (!m_pCExposureController->ExecAeControl(this, m_pbyLVBuffer, static_cast<int>(m_lLVDestWidth),
                                               static_cast<int>(m_lLVDestHeight), bits, &complete, &mode)) {
      CopyPartError(m_pCExposureController);
      aeError = frameError = LastErrorValue();
    }
    if (complete == 1)
      ReserveReportAbove(static_cast<tagMAL_MESSAGE>(kCAM_EXP_SETMODEEX), static_cast<uint64_t>(mode), aeError,
                         nullptr, static_cast<CCameraCore*>(this), 1);
  }
  auto calibration = [&](auto* balancer, int32_t report) {
    if (!balancer) return;
    int32_t ended = 0;
    const int ok = balancer->ExecCalibrationProcess(&ended);
    if (!ended) return;
    tagCAM_ERROR error = kCAM_NO_ERROR;
    if (!ok) {
      CopyPartError(balancer);
      error = LastErrorValue();
    }
    signalCalibrationEnd(balancer);
    if (report == kCAM_BB_CALIBRATEEX) ExecOBCorection();
    ReserveReportAbove(static_cast<tagMAL_MESSAGE>(report), 0, error, nullptr, static_cast<CCameraCore*>(this), 1);
  };
  calibration(m_pCWhiteBalancer, kCAM_WB_CALIBRATEEX);
  calibration(m_pCBlackBalancer, kCAM_BB_CALIBRATEEX);
  const long bytes = m_lLVBytesAChannel;
  if (m_pCImageProcesser && (bytes == 1 || bytes == 2))
    m_pCImageProcesser->ExecLUTProcess(m_pbyLVBuffer, bytes == 1 ? 0 : 2, m_lLVDestWidth, m_lLVDestHeight);
  ModifyLVImageData();
  StopLVTimeOut();
  SetLVState(ID_CAMSTT_LV_PAUSE);
  SetLvInformation();
  ReserveReportAbove(static_cast<tagMAL_MESSAGE>(kCAM_1FRAMETRANSFEREX), reinterpret_cast<uintptr_t>(m_pLVInformation),
                     frameError, nullptr, static_cast<CCameraCore*>(this), 1);
  return kMalNStay;
}

// ---- copy ---------------------------------------------------------------------------------------

int32_t CCameraQZ::LVOrientationCode() {
  tagCAM_IP_ORIENTATION orientation{};
  long angle = 0;
  if (!m_pCImageProcesser || !m_pCImageProcesser->GetOrientation(1, &orientation, &angle)) return 0;
  return OrientationCopyCode(orientation);
}

int32_t CCameraQZ::OrientationCopyCode(long orientation) {
  static constexpr int32_t kCodes[] = {0, 11, 10, 12};
  return orientation >= 0 && orientation <= 3 ? kCodes[orientation] : 0;
}

void CCameraQZ::SoftZoom(tagCAM_LV_ZOOM_RATE_VALUE value, void* dst, const void* src, long* width, long* height,
                         long offX, long offY) {
  const long c = value == ZOOM_RATE_4 ? 2 : value == ZOOM_RATE_8 ? 4 : 0;
  if (c == 0) return;
  const long w = *width / c, h = *height / c;
  *width = w;
  *height = h;
  if (m_lLVBytesAChannel == 1)
    pixroutines::CombineBlockBGR32(dst, w, 0, 0, src, c * w, offX, offY, w, h, 1, 1);
  else if (m_lLVBytesAChannel == 2)
    pixroutines::CombineBlock8(dst, 2 * w, 0, 0, src, 2 * c * w, 2 * offX, offY, 2 * w, h, 1, 1);
}

int CCameraQZ::CopyLVImageData(void* packet) {
  const tagE_IMAGETYPE type = m_kLVImageType;
  const long count = m_lLVTransCount;
  const long total = GetLvTotalTransNum(type);
  long w = GetLvTransSizeXPixel(type), h = GetLvTransSizeYPixel(type);
  const long dstW = m_lLVDestWidth, dstH = m_lLVDestHeight;
  uint8_t* dst = m_pbyLVBuffer;
  if (!packet || !dst || w <= 0 || h <= 0 || dstW <= 0 || dstH <= 0) return 0;
  const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
  if (m_bLVSimulatorYUV && m_vLVYUVWork.size() >= pixels * 4) {
    static const CColorFormat converter;
    converter.YUV422ToRGB32(static_cast<const unsigned char*>(packet), static_cast<int32_t>(w),
                            static_cast<int32_t>(h), m_vLVYUVWork.data());
    std::memcpy(packet, m_vLVYUVWork.data(), pixels * 4);
  }
  DecodeLVImageData(packet, w, h);
  const void* src = packet;
  if (IsSoftZoom(m_lLVZoomValue) && m_pvClipBuf) {
    SoftZoom(m_lLVZoomValue, m_pvClipBuf.get(), packet, &w, &h, m_lLVSoftZoomX, m_lLVSoftZoomY);
    src = m_pvClipBuf.get();
  }
  const int32_t op = LVOrientationCode();
  const auto W = static_cast<int32_t>(w), H = static_cast<int32_t>(h);
  const auto DW = static_cast<int32_t>(dstW), DH = static_cast<int32_t>(dstH);
  if (total == 1) {
    if (count != 1) return 0;
    if (m_lLVBytesAChannel == 1) pixroutines::MMX32to32StretchBlt(dst, DW, DH, src, W, H, op);
    if (m_lLVBytesAChannel == 2) pixroutines::MMX16to16StretchBlt(dst, DW, DH, src, W, H, op);
    return 1;
  }
  if (count < 1 || count > total) return 0;
  const long q = (count - 1) * h / dstH, r = (count - 1) * h % dstH;
  // A packet that would land outside the destination is refused, never written.
  if (q * w + w > dstW || r + h > dstH) return 0;
  pixroutines::CopyBlock32(dst, static_cast<int32_t>(q * w), static_cast<int32_t>(r), DW, src, W, H);
  if (count == total) pixroutines::OrientImageInPlace32(dst, DW, DH, op);
  return 1;
}

long CCameraQZ::GetLvMaskLineCount(long lvBinning, long siaBinning) {
  static constexpr long kLines[] = {0, 1, 6, 16};
  if (lvBinning < 0 || lvBinning > 3 || siaBinning < 0 || siaBinning > 3) return 0;
  return kLines[std::max(lvBinning, siaBinning)];
}

int CCameraQZ::ModifyLVImageData() {
  if (m_kLVCCDImageType != kCAM_LV_CCD_IMAGE_NORMAL || m_lLVZoomValue != ZOOM_RATE_1 ||
      m_kSIACCDImageType != kCAM_SIA_CCD_IMAGE_NORMAL)
    return 1;
  const long lines = m_lLVDestHeight * GetLvMaskLineCount(m_kLVBinningMode, m_kSIABinningMode) / 512;
  if (lines != 0) MaskTopAndBottomOfLVImageData(m_pbyLVBuffer, m_lLVDestWidth, m_lLVDestHeight, lines);
  return 1;
}

int CCameraQZ::SetLvInformation() {
  if (!m_pLVInformation || !m_pFrameImageInfo) return 1;
  // Built aside and copied in one piece: a frame whose header names an unknown
  // pixel format leaves the previous record as it was.
  int32_t record[kLVInformationBytes / 4] = {};
  if (!CImageInfo::BuildFrameWords(*static_cast<const CAM_IMAGE_INFO*>(m_pFrameImageInfo), m_lLVDestWidth,
                                   m_lLVDestHeight, record))
    return 1;
  std::memcpy(m_pLVInformation, record, sizeof record);
  return 1;
}

// ---- exposure adjustment and look-up tables -------------------------------------------------

tagE_EXP_ADJUSTMENT_MODE CCameraQZ::GetExpAdjustmentMode(tagCAM_EXP_MODE mode) {
  switch (mode) {
    case kCAM_EXP_MANUAL: return static_cast<tagE_EXP_ADJUSTMENT_MODE>(0);
    case kCAM_EXP_AE_SFL:
    case kCAM_EXP_AE_SFL_PAUSE_SENSITIVE:
    case kCAM_EXP_AE_SFL_PAUSE_LOW_SENSITIVE:
    case kCAM_EXP_AE_SFL_ONE_TIME: return static_cast<tagE_EXP_ADJUSTMENT_MODE>(2);
    default: return static_cast<tagE_EXP_ADJUSTMENT_MODE>(1);
  }
}

int CCameraQZ::ChangeAdjustmentMode(tagE_EXP_ADJUSTMENT_MODE mode, int keep) {
  if (!m_pCExposureController) {
    SetError(kCAM_API_INTERNAL_ERROR);
    return 0;
  }
  if (m_pCExposureController->SetAdjustmentMode(mode, keep)) return SetEXPAdjustmentGainToLUT();
  tagCAM_ERROR last = kCAM_API_INTERNAL_ERROR, detail = kCAM_DETAIL_NONE;
  m_pCExposureController->GetDetailError(&last, &detail);
  if (last == kCAM_API_INVALID_PARAM)
    SetError(kCAM_API_INTERNAL_ERROR);
  else
    SetErrors(last, detail);
  return 0;
}

int CCameraQZ::ChangeEXPAdjustmentState(tagE_EXP_ADJUSTMENT_MODE mode) { return ChangeAdjustmentMode(mode, 0); }

int CCameraQZ::ChangeEXPAdjustmentStateSIA(tagE_EXP_ADJUSTMENT_MODE mode) { return ChangeAdjustmentMode(mode, 1); }

int CCameraQZ::SetEXPAdjustmentGainToLUT() {
  if (m_pCExposureController && m_pCImageProcesser)
    m_pCImageProcesser->SetEXPAdjustmentGainToLUT(m_pCExposureController->GetAdjustmentGainForLUT());
  return 1;
}

// ---- trimmed copies ---------------------------------------------------------------------------

int CCameraQZ::DetermineCopyRegionForTrimming(const tagCAM_RECTANGLE_EX* trimming, const tagCAM_RECTANGLE_EX* transfer,
                                              long* x, long* y, long* w, long* h) {
  *x = *y = *w = *h = 0;
  if (!m_pCCoordinatesConverter || !trimming || !transfer) return 0;
  tagRECT a{}, b{};
  m_pCCoordinatesConverter->ConvertPixelRegionToLineRegion(*trimming, &a);
  m_pCCoordinatesConverter->ConvertPixelRegionToLineRegion(*transfer, &b);
  tagRECT cut{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (cut.left >= cut.right || cut.top >= cut.bottom) return 0;
  cut.left -= b.left;
  cut.right -= b.left;
  cut.top -= b.top;
  cut.bottom -= b.top;
  tagCAM_RECTANGLE_EX pixel{};
  m_pCCoordinatesConverter->ConvertLineRegionToPixelRegion(cut, &pixel);
  *x = pixel.left;
  *y = pixel.top;
  *w = std::abs(pixel.right - pixel.left) + 1;
  *h = std::abs(pixel.bottom - pixel.top) + 1;
  return 1;
}

int CCameraQZ::DetermineCopyPositionForTrimming(long first, long stepY, long stepX, long limitY, long limitX, long* y,
                                                long* x) {
  // The block position belongs to this camera: two cameras never share it.
  if (first == 1) m_lTrimCopyRow = m_lTrimCopyColumn = 0;
  *y = m_lTrimCopyRow;
  *x = m_lTrimCopyColumn;
  m_lTrimCopyColumn += stepX;
  if (m_lTrimCopyColumn >= limitX) {
    m_lTrimCopyColumn = 0;
    m_lTrimCopyRow += stepY;
  }
  if (m_lTrimCopyRow >= limitY) m_lTrimCopyRow = m_lTrimCopyColumn = 0;
  return 1;
}

int CCameraQZ::RenewSIATrimmingRegion() {
  if (!RenewRectSIATrimmingRegion(&m_stLVCondition)) return 0;
  MemoryLVCondition();
  return 1;
}

void CCameraQZ::DetermineMMXOperationForSIACopy(long* operation, long* factor, long accumulateMode,
                                                long accumulateTimes, long preCaptureMode, long bytesAChannel) {
  const long n = m_lSIAAccumulateCount + 1;
  const bool preCaptureImage = preCaptureMode == 1 && m_bSIAPixelShift;
  static constexpr long kNormal[] = {1, 3, 7};
  static constexpr long kPreCapture[] = {1, 9, 1};
  long op = accumulateMode >= 0 && accumulateMode <= 2 ? (preCaptureImage ? kPreCapture : kNormal)[accumulateMode] : 1;
  long f = 1;
  if (op == 7) {
    if (n == 1)
      op = 1;
    else
      f = n;
  } else if (op == 3 && n == 1) {
    op = 1;
  } else if (op == 9) {
    f = accumulateTimes;
  }
  if (op == 7 && bytesAChannel == 2) op = 8;
  *operation = op;
  *factor = f;
}
