// CCameraQZ: the still capture. CaptureSIA starts an exposure; the board's
// capture-complete messages start the transfer of the single and the shift
// image block by block through the DMA transfer buffer; each block is copied
// into the application's buffer before the next is asked for; accumulated
// exposures restart the camera; one time-out covers the whole capture.
// The board, event and timer handlers all run under m_hSIAMutex.
#include <algorithm>
#include <chrono>
#include <thread>

#include "boardlayer/VirtualCamera.h"
#include "entry/sdkframe.h"
#include "framegrabber/cameraqz.h"
#include "framegrabber/imageinfo.h"
#include "platform/mmtimer.h"

namespace {

constexpr int32_t kFnCaptureSIA = 66;
constexpr int32_t kFnStopSIA = 67;
constexpr int32_t kFnContinueSIACapture = 68;

void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

long tick() { return static_cast<long>(CCameraQZ::GetHighTickCount()); }

}  // namespace

// ---- helpers ----------------------------------------------------------------------------------

void CCameraQZ::ReportSIA(uint64_t wParam, tagCAM_ERROR error) {
  // A still that failed because the head stopped answering ends as the loss
  // ends it, with its code, once.
  if (error != kCAM_NO_ERROR && m_bHeadLost && m_lSIAState != ID_CAMSTT_SIA_IDLE) {
    StartSIATimeOutIn(1);
    return;
  }
  ReserveReportAbove(static_cast<tagMAL_MESSAGE>(kCAM_SIA_CAPTUREEX), wParam, error, nullptr,
                     static_cast<CCameraCore*>(this), 1);
}

long CCameraQZ::PrepareSIATransfer(tagE_IMAGETYPE type) {
  m_lSIAShiftIndex = 0;
  // A trimmed image starts at the region's corner even when its first block lies outside it.
  m_lTrimCopyRow = m_lTrimCopyColumn = 0;
  long sum = m_pCCameraDriver->SetActiveExtent(MAL_AXIS_X, GetSIATransSizeX(type), 0);
  sum += m_pCCameraDriver->SetActiveExtent(MAL_AXIS_Y, GetSIATransSizeY(type), 0);
  sum += m_pCCameraDriver->PrepareToScan(static_cast<tagMAL_MESSAGE>(0), GetSIAPacketSize(type), 1, 1, 0, 1, 0);
  return sum;
}

long CCameraQZ::ArmSIAScan() {
  void* out = nullptr;
  // The board is told the buffer's size: a frame that would not fit is not written.
  long sum = m_pCCameraDriver->ReadData(m_pvDMATransBuf.get(), &out, m_dwDMATransBufSize);
  OutputDebugLogFormatA("READ_DATA Adr:%lX\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(m_pvDMATransBuf.get())));
  sum += m_pCCameraDriver->StartScan(static_cast<tagMAL_STARTSTOPMODES>(0));
  ++m_dwScanCount;
  m_bScanning = 1;
  OutputDebugLogA("START_SCAN\n");
  return sum;
}

long CCameraQZ::StopSIAScan() {
  m_bScanning = 0;
  OutputDebugLogA("STOP_SCAN\n");
  return m_pCCameraDriver->StopScan(static_cast<tagMAL_STARTSTOPMODES>(0));
}

tagMALRESULT CCameraQZ::TakeSIABlock(tagE_IMAGETYPE type, int32_t next, const char* trace) {
  long sum = StopSIAScan();
  // A copy of 0 is a block the trimming region misses (or one the model keeps
  // out of the buffer): the transfer goes on either way.
  CopySIAImageData(type);
  sum += ArmSIAScan();
  sum += InstructHead(static_cast<tagE_INSID>(next));
  if (sum == 0) return MAL_OK;
  OutputDebugLogA(trace);
  ReportSIA(kCAM_SIA_NORMALCAPTURE, kCAM_SIA_CAPTURE_ERROR);
  return MAL_ERR_FAILED;
}

int CCameraQZ::RestoreSIAPreCapture() {
  if (!m_bSIAPreCaptureSuspended) return 1;
  uint16_t on = 1;
  if (!WriteCameraWords(ID_CAMPRM_SIA_PRECAPTURE, &on, 2)) return 0;
  m_bSIAPreCaptureSuspended = 0;
  return 1;
}

void CCameraQZ::ArmEmulatedStillRead() {
  // An emulated or simulated board delivers a still only into a read armed beforehand.
  const int level = m_pCCameraDriver->GetVirtualLevel();
  if (level != VIRTUAL_EMULATOR && level != VIRTUAL_SIMULATOR) return;
  void* out = nullptr;
  m_pCCameraDriver->ReadData(m_pvDMATransBuf.get(), &out, m_dwDMATransBufSize);
  OutputDebugLogFormatA("READ_DATA Adr:%lX\n",
                        static_cast<unsigned long>(reinterpret_cast<uintptr_t>(m_pvDMATransBuf.get())));
}

void CCameraQZ::SetSIAApplicationImage(void* buffer) {
  m_pvSIAAppBuf = buffer;
  long width = 0, height = 0;
  DetermineSIADestinationSizeForCopy(&width, &height);
  m_lSIAAppWidth = width;
  m_lSIAAppHeight = height;
}

int CCameraQZ::ExclusiveSIAStart() {
  m_hSIAMutex->lock();
  return 1;
}

int CCameraQZ::ExclusiveSIAEnd() {
  m_hSIAMutex->unlock();
  return 1;
}

void CCameraQZ::SIAStopWait() {}

int CCameraQZ::ExecSIAPatchProcessInCaptureStop() {
  if (!ChangeIPLUTMode(static_cast<tagE_IP_LUT_MODE>(0), 0)) return 0;
  if (m_kSIAExpAdjustmentMode == 2 && !ChangeEXPAdjustmentStateSIA(static_cast<tagE_EXP_ADJUSTMENT_MODE>(2)))
    return 0;
  if (m_pCBlackBalancer && !m_pCBlackBalancer->CorrectCurrentRGBOffset(1, BB_CORRECTION_LIVE)) {
    CopyPartError(m_pCBlackBalancer);
    return 0;
  }
  return 1;
}

// ---- application operations -----------------------------------------------------------------

int CCameraQZ::CaptureSIA(int bSynchronized, void* pvBuffer) {
  OutputDebugLogFormatA("%ld, CaptureSIA\n", tick());
  // The state is judged and claimed under the still lock, which every start
  // holds from its check to its claim: of two starts at once one finds the
  // other's state. Held through the start also so that a time-out as short as
  // the start itself finds the capture state, not the idle one.
  std::lock_guard lock(*m_hSIAMutex);
  if (!CheckAsyncCallbackState(bSynchronized, kFnCaptureSIA) || RefuseOnLostHead()) return 0;
  OutputDebugLogFormatA("CaptureSIA() State=%ld\n", static_cast<long>(m_lCurrentState.load()));
  CheckSIANoiseReductionAndAccumulateMode();
  CheckSIAColor();
  if (m_pCCameraDriver) {
    const SIAApplicationImage found = CurrentSIAApplicationImage();
    auto refuse = [&] {
      PutBackSIAApplicationImage(found);
      return 0;
    };
    SetSIAApplicationImage(pvBuffer);
    m_lSIAAccumulateCount = 0;
    m_bSIAShiftCaptured = 0;
    m_bSIAPreCaptureSuspended = 0;
    m_bSIAContinueRequested = 0;
    if (SelectSIASingleImageTypeID(&m_lSIASingleImageType) == 1) {
      uint16_t lines = static_cast<uint16_t>(GetSIADMALineSize(m_lSIASingleImageType));
      if (!WriteCameraWords(ID_CAMPRM_SIA_SINGLE_DMALINESIZE, &lines, 2)) {
        OutputDebugLogA("Err-シングル静止画像DMA転送ライン数設定\n");
        return refuse();
      }
    }
    if (SelectSIAShiftImageTypeID(&m_lSIAShiftImageType) == 1) {
      uint16_t lines = static_cast<uint16_t>(GetSIADMALineSize(m_lSIAShiftImageType));
      if (!WriteCameraWords(ID_CAMPRM_SIA_SHIFT_DMALINESIZE, &lines, 2)) {
        OutputDebugLogA("Err-画素シフト静止画像DMA転送ライン数設定\n");
        return refuse();
      }
    }
    if (!ExecSIAPatchProcessInCaptureStart()) {
      OutputDebugLogA("Err-静止画撮影開始時に必要な処理実行\n");
      return refuse();
    }
    if (!StartSIATimeOut()) return refuse();
    StartSIACaptureProgressTime();
    ArmEmulatedStillRead();
    m_bScanning = 0;
    m_bSIAStopped = 0;
    m_lCurrentState = ID_CAMSTT_CAPTURE;
    m_lSIAState = ID_CAMSTT_SIA_CAPTURE;
    EndSIAUnlessStarted(InstructHead(static_cast<tagE_INSID>(ID_CAMINST_SIA_START)));
  } else {
    m_bScanning = 0;
    m_bSIAStopped = 0;
  }
  OutputDebugLogFormatA("%ld, CaptureSIA() ret\n", tick());
  return 1;
}

bool CCameraQZ::CheckSIAContinueRequest(int bSynchronized) {
  if (bSynchronized != 0) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return false;
  }
  if (!CheckState(kFnContinueSIACapture)) return false;
  if (m_lSIAState != ID_CAMSTT_SIA_IDLE_TRANS_SHIFT) {
    SetError(kCAM_API_CALLED_IN_INVALID_STATE);
    return false;
  }
  return true;
}

int CCameraQZ::ContinueSIACapture(int bSynchronized, void* pvBuffer) {
  // Under the still mutex, so that the state test cannot pass a time-out or
  // stop that is ending the capture this moment.
  std::lock_guard lock(*m_hSIAMutex);
  if (!CheckSIAContinueRequest(bSynchronized)) return 0;
  if (!m_pCCameraDriver) return 1;
  m_pvSIAAppBuf = pvBuffer;
  m_bSIAContinueRequested = 1;
  if (StartSIACaptureShiftImage() == 1) m_lSIAState = ID_CAMSTT_SIA_TRANS_SHIFT;
  return 1;
}

int CCameraQZ::StopSIA(int bSynchronized) {
  std::unique_lock lock(*m_hSIAMutex);
  OutputDebugLogFormatA("%ld, StopSIA()\n", tick());
  if (bSynchronized == 0) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    OutputDebugLogFormatA("%ld, StopSIA() 同期モードチェック\n", tick());
    return 0;
  }
  if (!CheckState(kFnStopSIA)) {
    OutputDebugLogFormatA("%ld, StopSIA() 状態チェック\n", tick());
    return 0;
  }
  if (m_pCCameraDriver) {
    if (m_bScanning) StopSIAScan();
    SIAStopWait();
    const int32_t state = m_lSIAState;
    if (state == ID_CAMSTT_SIA_CAPTURE) {
      InstructHead(static_cast<tagE_INSID>(ID_CAMINST_SIA_STOP));
      settle();
      // A lost head keeps no pre-capture setting: the stop goes on without it.
      if (!RestoreSIAPreCapture() && !m_bHeadLost) {
        OutputDebugLogFormatA("%ld, StopSIA() F/WにプレキャプチャーONコマンド送信\n", tick());
        return 0;
      }
    } else {
      InstructHead(static_cast<tagE_INSID>(ID_CAMINST_SIA_TRANS_STOP));
      settle();
      if (state == ID_CAMSTT_SIA_TRANS_SHIFT && !RestoreSIAPreCapture() && !m_bHeadLost) {
        OutputDebugLogFormatA("%ld, StopSIA() F/WにプレキャプチャーONコマンド送信2\n", tick());
        return 0;
      }
    }
    ExecSIAPatchProcessInCaptureStop();
    StopSIATimeOut();
    EndSIACaptureProgressTime();
  }
  m_bSIAStopped = 1;
  m_lCurrentState = ID_CAMSTT_IDLE;
  m_lSIAState = ID_CAMSTT_SIA_IDLE;
  OutputDebugLogFormatA("%ld, StopSIA() ret\n", tick());
  lock.unlock();
  settle();
  return 1;
}

// ---- board handlers ---------------------------------------------------------------------------

tagMALRESULT CCameraQZ::ExecCaptureCompleteSingle(uint64_t, int64_t, void*, void*, void*) {
  std::lock_guard lock(*m_hSIAMutex);
  OutputDebugLogA("--------------静止画撮影完了 Start--------------\n");
  tagMALRESULT result = MAL_OK;
  if (m_lSIAState == ID_CAMSTT_SIA_CAPTURE && m_pCCameraDriver) {
    long sum = PrepareSIATransfer(m_lSIASingleImageType);
    sum += ArmSIAScan();
    sum += InstructHead(static_cast<tagE_INSID>(ID_CAMINST_SIA_TRANS_SINGLE));
    if (sum != 0) {
      ReportSIA(kCAM_SIA_NORMALCAPTURE, kCAM_SIA_CAPTURE_ERROR);
      result = MAL_ERR_FAILED;
    } else {
      m_lSIAState = ID_CAMSTT_SIA_TRANS_SINGLE;
    }
  }
  OutputDebugLogA("--------------静止画撮影完了 End--------------\n");
  return result;
}

tagMALRESULT CCameraQZ::ExecCaptureCompleteShift(uint64_t, int64_t, void*, void*, void*) {
  std::lock_guard lock(*m_hSIAMutex);
  switch (m_lSIAState.load()) {
    case ID_CAMSTT_SIA_CAPTURE: {
      if (!m_pCCameraDriver) return MAL_OK;
      long sum = PrepareSIATransfer(m_lSIAShiftImageType);
      sum += ArmSIAScan();
      sum += InstructHead(static_cast<tagE_INSID>(ID_CAMINST_SIA_TRANS_SHIFT));
      if (sum != 0) {
        OutputDebugLogA("kCAM_SIA_CAPTURE_ERROR No.2\n");
        ReportSIA(kCAM_SIA_NORMALCAPTURE, kCAM_SIA_CAPTURE_ERROR);
        return MAL_ERR_FAILED;
      }
      m_lSIAState = ID_CAMSTT_SIA_TRANS_SHIFT;
      return MAL_OK;
    }
    case ID_CAMSTT_SIA_IDLE_TRANS_SHIFT:
      m_bSIAShiftCaptured = 1;
      if (StartSIACaptureShiftImage() == 1) m_lSIAState = ID_CAMSTT_SIA_TRANS_SHIFT;
      return MAL_OK;
    case ID_CAMSTT_SIA_TRANS_SINGLE:
      // Remembered: the shift image waits for the single transfer and the continue.
      m_bSIAShiftCaptured = 1;
      return MAL_OK;
    default:
      return MAL_OK;
  }
}

tagMALRESULT CCameraQZ::ExecSIAReadDataComplete(uint64_t wParam, int64_t lParam, void* p1, void* p2, void* user) {
  // The header is read only for a transfer of the still's own, under the still mutex: a block
  // completed for anything else (a live frame left from before the still) may meet the board
  // writing the still into the same buffer.
  switch (m_lSIAState.load()) {
    case ID_CAMSTT_SIA_TRANS_SINGLE: return ExecSIASingleReadDataComplete(wParam, lParam, p1, p2, user);
    case ID_CAMSTT_SIA_TRANS_SHIFT: return ExecSIAShiftReadDataComplete(wParam, lParam, p1, p2, user);
    default: return MAL_OK;
  }
}

tagMALRESULT CCameraQZ::ExecSIASingleReadDataComplete(uint64_t, int64_t, void*, void*, void*) {
  std::lock_guard lock(*m_hSIAMutex);
  // A block that arrives after a stop or time-out ended the transfer is not ours.
  if (m_lSIAState != ID_CAMSTT_SIA_TRANS_SINGLE || !m_pCCameraDriver) return MAL_OK;
  if (m_pFrameImageInfo && m_pvDMATransBuf) ParseSIAFrameHeader();
  OutputDebugLogA("--------------DMA転送完了→積算静止画撮影開始 Start--------------\n");
  struct Frame {
    ~Frame() { OutputDebugLogA("--------------DMA転送完了→積算静止画撮影開始 End--------------\n"); }
  } frame;
  const tagE_IMAGETYPE single = m_lSIASingleImageType;
  const long index = ++m_lSIAShiftIndex;
  const long blocks = GetSIATotalTransNum(single);
  if (index < blocks)
    return TakeSIABlock(single, ID_CAMINST_SIA_COMP_TRANS_SINGLE, "kCAM_SIA_CAPTURE_ERROR No.3\n");
  if (m_kSIAPreCaptureMode == 1 && m_bSIAPixelShift) {
    // The block is read before the board is told it may go on into the same buffer.
    long sum = StopSIAScan();
    CopySIAImageData(single);
    sum += InstructHead(static_cast<tagE_INSID>(ID_CAMINST_SIA_COMP_TRANS_SINGLE));
    tagCAM_ERROR error = kCAM_NO_ERROR;
    if (sum != 0) {
      OutputDebugLogA("kCAM_SIA_CAPTURE_ERROR No.4\n");
      error = kCAM_SIA_CAPTURE_ERROR;
    } else {
      m_lSIAState = ID_CAMSTT_SIA_IDLE_TRANS_SHIFT;
    }
    RotateSIAImage(single);
    ReportSIA(kCAM_SIA_PRECAPTURE, error);
    return error != kCAM_NO_ERROR ? MAL_ERR_FAILED : MAL_OK;
  }
  const long sum = StopSIAScan();
  tagE_IMAGETYPE type = single;
  if (m_kSIACCDImageType == kCAM_SIA_CCD_IMAGE_NORMAL) {
    type = ResizeSIAImage(type);
    if (m_pCImageProcesser) {
      m_pCImageProcesser->ExecLUTProcess(m_pvDMATransBuf.get(), m_lSIABytesAChannel - 1, GetSIATransSizeXPixel(type),
                                         GetSIATransSizeYPixel(type));
      OutputDebugLogA("ExecLUTProcess normal()\n");
    }
    ModifySIAImageData(type);
  }
  CopySIAImageData(type);
  const long endSum = sum + InstructHead(static_cast<tagE_INSID>(ID_CAMINST_SIA_COMP_TRANS_SINGLE));
  const long done = ++m_lSIAAccumulateCount;
  if (m_kSIAAccumulateMode != 0 && done < m_lSIAAccumulateTimes && m_kSIACCDImageType == kCAM_SIA_CCD_IMAGE_NORMAL) {
    CorrectSIACaptureCompleteTime(done);
    OutputDebugLogFormatA("静止画撮影開始要求:%ld\n", done);
    const long restart = endSum + InstructHead(static_cast<tagE_INSID>(ID_CAMINST_SIA_START));
    if (restart != 0) {
      OutputDebugLogA("kCAM_SIA_CAPTURE_ERROR No.5\n");
      ReportSIA(kCAM_SIA_NORMALCAPTURE, kCAM_SIA_CAPTURE_ERROR);
      return MAL_ERR_FAILED;
    }
    m_lSIAState = ID_CAMSTT_SIA_CAPTURE;
    return MAL_OK;
  }
  ExecSIAPatchProcessInCaptureStop();
  StopSIATimeOut();
  EndSIACaptureProgressTime();
  tagCAM_ERROR error = kCAM_NO_ERROR;
  if (endSum == 0) {
    m_lCurrentState = ID_CAMSTT_IDLE;
    m_lSIAState = ID_CAMSTT_SIA_IDLE;
  } else {
    OutputDebugLogA("kCAM_SIA_CAPTURE_ERROR No.6\n");
    error = kCAM_SIA_CAPTURE_ERROR;
  }
  RotateSIAImage(type);
  OutputDebugLogA("ExecSIASingleReadDataComplete() kCAM_SIA_NORMALCAPTURE\n");
  ReportSIA(kCAM_SIA_NORMALCAPTURE, error);
  return error != kCAM_NO_ERROR ? MAL_ERR_FAILED : MAL_OK;
}

tagMALRESULT CCameraQZ::ExecSIAShiftReadDataComplete(uint64_t wParam, int64_t, void* p1, void*, void*) {
  std::lock_guard lock(*m_hSIAMutex);
  if (m_lSIAState != ID_CAMSTT_SIA_TRANS_SHIFT || !m_pCCameraDriver) return MAL_OK;
  if (m_pFrameImageInfo && m_pvDMATransBuf) ParseSIAFrameHeader();
  const tagE_IMAGETYPE shift = m_lSIAShiftImageType;
  const long index = ++m_lSIAShiftIndex;
  const long blocks = GetSIATotalTransNum(shift);
  m_bScanning = 0;
  if (index < blocks)
    return TakeSIABlock(shift, ID_CAMINST_SIA_COMP_TRANS_SHIFT, "kCAM_SIA_CAPTURE_ERROR No.7\n");
  StopSIAScan();
  CopySIAImageData(shift);
  InstructHead(static_cast<tagE_INSID>(ID_CAMINST_SIA_END_TRANS_SHIFT));
  SendEvent(ME_CAM_SIA_ALL_SHIFTED_IMAGE_COMPLETE, static_cast<int64_t>(wParam), p1);
  return MAL_OK;
}

tagMALNCODE CCameraQZ::meExecSIAAllShiftedImageComplete(int32_t, int64_t, void*) {
  std::lock_guard lock(*m_hSIAMutex);
  // The shift image's end may meet a stop or time-out that already ended the capture.
  if (m_lSIAState != ID_CAMSTT_SIA_TRANS_SHIFT) return kMalNStay;
  const long done = ++m_lSIAAccumulateCount;
  if (m_kSIAAccumulateMode != 0 && done < m_lSIAAccumulateTimes && m_kSIACCDImageType == kCAM_SIA_CCD_IMAGE_NORMAL) {
    long r = 0;
    if (m_kSIAPreCaptureMode == 1 && !m_bSIAPreCaptureSuspended) {
      // The further exposures deliver no pre-capture image.
      uint16_t off = 0;
      r = m_pCCameraDriver ? WriteHeadParam(static_cast<tagE_PRMID>(ID_CAMPRM_SIA_PRECAPTURE), &off, 2)
                           : 0;
      m_bSIAPreCaptureSuspended = 1;
    }
    CorrectSIACaptureCompleteTime(done);
    r += m_pCCameraDriver ? InstructHead(static_cast<tagE_INSID>(ID_CAMINST_SIA_START)) : 0;
    if (r == 0) {
      m_lSIAState = ID_CAMSTT_SIA_CAPTURE;
    } else {
      OutputDebugLogA("kCAM_SIA_CAPTURE_ERROR No.8\n");
      ReportSIA(kCAM_SIA_NORMALCAPTURE, kCAM_SIA_CAPTURE_ERROR);
    }
    return kMalNStay;
  }
  long r = 0;
  if (m_bSIAPreCaptureSuspended) {
    uint16_t on = 1;
    r = m_pCCameraDriver ? WriteHeadParam(static_cast<tagE_PRMID>(ID_CAMPRM_SIA_PRECAPTURE), &on, 2)
                         : 0;
    m_bSIAPreCaptureSuspended = 0;
  }
  ExecSIAPatchProcessInCaptureStop();
  StopSIATimeOut();
  EndSIACaptureProgressTime();
  tagCAM_ERROR error = kCAM_NO_ERROR;
  if (r == 0) {
    m_lCurrentState = ID_CAMSTT_IDLE;
    m_lSIAState = ID_CAMSTT_SIA_IDLE;
  } else {
    OutputDebugLogA("kCAM_SIA_CAPTURE_ERROR No.9\n");
    error = kCAM_SIA_CAPTURE_ERROR;
  }
  RotateSIAImage(m_lSIASingleImageType);
  OutputDebugLogA("meExecSIAAllShiftedImageComplete() kCAM_SIA_NORMALCAPTURE\n");
  ReportSIA(kCAM_SIA_NORMALCAPTURE, error);
  return kMalNStay;
}

tagMALNCODE CCameraQZ::meExecSIACaptureDarkStart(int32_t, int64_t, void*) {
  ReportSIA(kCAM_SIA_DARKCAPTURE_START, kCAM_NO_ERROR);
  return kMalNStay;
}

int CCameraQZ::StartSIACaptureShiftImage() {
  std::lock_guard pair(*m_csCamera);
  if (!m_bSIAContinueRequested || !m_bSIAShiftCaptured) return 0;
  m_lSIAAppWidth = m_lSIAWidth;
  m_lSIAAppHeight = m_lSIAHeight;
  m_bSIAPixelShift = 0;
  PrepareSIATransfer(m_lSIAShiftImageType);
  ArmSIAScan();
  InstructHead(static_cast<tagE_INSID>(ID_CAMINST_SIA_TRANS_SHIFT));
  m_bSIAContinueRequested = 0;
  m_bSIAShiftCaptured = 0;
  return 1;
}

void CCameraQZ::ParseSIAFrameHeader() {
  const tagE_IMAGETYPE type = m_lSIAState == ID_CAMSTT_SIA_TRANS_SHIFT ? m_lSIAShiftImageType : m_lSIASingleImageType;
  const size_t bytes = std::min<size_t>(static_cast<size_t>(std::max(GetSIAPacketSize(type), 0L)), m_dwDMATransBufSize);
  CImageInfo reader;
  reader.OutputDumpLog(m_pvDMATransBuf.get(), bytes);
  reader.OutputTextLog(m_pvDMATransBuf.get(), bytes);
  auto* info = static_cast<CAM_IMAGE_INFO*>(m_pFrameImageInfo);
  uint32_t flags = 0;
  reader.ParseImageInfo(m_pvDMATransBuf.get(), bytes, info, &flags);
  info->SIAW = static_cast<uint16_t>(m_lSIAAppWidth);
  info->SIAH = static_cast<uint16_t>(m_lSIAAppHeight);
}

// ---- masking ----------------------------------------------------------------------------------

long CCameraQZ::GetSIAMaskLineCount(tagE_IMAGETYPE type, long binning) {
  struct Row {
    int32_t type;
    long lines[3];
  };
  static constexpr Row kRows[] = {{0, {1, 2, 4}}, {1, {1, 3, 3}}, {2, {1, 0, 0}},
                                  {10, {1, 2, 4}}, {11, {1, 3, 3}}, {12, {1, 0, 0}}};
  if (binning < 1 || binning > 3) return 0;
  for (const Row& row : kRows)
    if (row.type == type) return row.lines[binning - 1];
  return 0;
}

int CCameraQZ::ModifySIAImageData(tagE_IMAGETYPE type) {
  if (m_kSIACCDImageType != kCAM_SIA_CCD_IMAGE_NORMAL || !m_pvDMATransBuf) return 1;
  const long lines = GetSIAMaskLineCount(type, m_kSIABinningMode);
  if (lines == 0) return 1;
  void* data = CImageInfo().SkipHeader(m_pvDMATransBuf.get());
  long width = GetSIATransSizeXPixel(type);
  if (type >= 10 && type <= 13) width *= 2;
  MaskTopAndBottomOfSIAImageData(data, width, GetSIATransSizeYPixel(type), lines);
  return 1;
}

// ---- time-out ---------------------------------------------------------------------------------

void CCameraQZ::StopSIATimeOut() {
  // Called with the still mutex held: the kill never waits, since a handler
  // that has fired may be waiting for that mutex; it sees its id gone and returns.
  if (const uint32_t id = m_nSIATimerId.exchange(0)) mmtimer::kill(id);
}

bool CCameraQZ::StartSIATimeOut() { return StartSIATimeOutIn(m_dwTimeout); }

bool CCameraQZ::RefuseOnLostHead() {
  if (!m_bHeadLost) return false;
  SetError(kCAM_COM_TIMEOUT);
  return true;
}

void CCameraQZ::EndSIAUnlessStarted(tagMALRESULT started) {
  // Nothing would follow a start the head did not take, even without a time-out
  // set: the capture ends at once as its time-out ends it, with the head's loss
  // when that is why. Called with the still mutex held.
  if (started != MAL_OK) StartSIATimeOutIn(1);
}

bool CCameraQZ::StartSIATimeOutIn(uint32_t timeout) {
  StopSIATimeOut();
  if (timeout == 0) return true;  // no time-out: the capture waits for its end or a stop
  const uint32_t id = mmtimer::start(timeout, &CCameraQZ::PreMmTimerProcForSIACaptureTimeOut, this);
  if (id == 0) {
    SetError(kCAM_WINAPI_CANNOT_START_TIMEOUT_TIMER);
    OutputDebugLogA("Err-静止画撮影開始時にタイマ作成\n");
    return false;
  }
  m_nSIATimerLast = id;
  m_nSIATimerId = id;
  return true;
}

void CCameraQZ::EndSIATimeOut() {
  m_nSIATimerId.exchange(0);
  mmtimer::killWaiting(m_nSIATimerLast.load());
  while (m_lSIATimeOutRunning.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void CCameraQZ::PreMmTimerProcForSIACaptureTimeOut(uint32_t timerId, void* user) {
  static_cast<CCameraQZ*>(user)->ExecSIACaptureMmTimeOutProc(timerId);
}

void CCameraQZ::ExecSIACaptureMmTimeOutProc(uint32_t timerId) {
  TimeOutRun run(m_lSIATimeOutRunning);
  // The handlers change what the board handlers change: they take the still mutex.
  std::unique_lock lock = LockForTimeOut(*m_hSIAMutex, m_nSIATimerId, timerId);
  if (!lock) return;
  switch (m_lSIAState.load()) {
    case ID_CAMSTT_SIA_CAPTURE: ExecSIATimeOutProcInCapture(timerId); break;
    case ID_CAMSTT_SIA_TRANS_SINGLE: ExecSIATimeOutProcInTransSingle(timerId); break;
    case ID_CAMSTT_SIA_TRANS_SHIFT: ExecSIATimeOutProcInTransShift(timerId); break;
    case ID_CAMSTT_SIA_IDLE_TRANS_SHIFT: ExecSIATimeOutProcInIdleTransShift(timerId); break;
    default: break;
  }
}

// The stage handlers run on the timer thread with the still mutex held.
bool CCameraQZ::BeginSIATimeOutStage(int32_t instruction, bool restorePreCapture) {
  m_lCurrentState = ID_CAMSTT_IDLE;
  m_lSIAState = ID_CAMSTT_SIA_IDLE;
  if (!m_pCCameraDriver) return false;
  if (m_bScanning) StopSIAScan();
  InstructHead(static_cast<tagE_INSID>(instruction));
  if (restorePreCapture) {
    RestoreSIAPreCapture();
    m_bSIAPreCaptureSuspended = 0;
  }
  return true;
}

void CCameraQZ::EndSIATimeOutStage(const char* trace, uint64_t wParam) {
  OutputDebugLogA(trace);
  ExecSIAPatchProcessInCaptureStop();
  EndSIACaptureProgressTime();
  const tagCAM_ERROR error = TimeOutError(kCAM_SIA_CAPTURE_TIMEOUT);
  SetError(error);
  ReportSIA(wParam, error);
}

void CCameraQZ::ExecSIATimeOutProcInCapture(uint32_t) {
  if (BeginSIATimeOutStage(ID_CAMINST_SIA_STOP, true))
    EndSIATimeOutStage("ExecSIATimeOutProcInCapture() kCAM_SIA_NORMALCAPTURE\n", kCAM_SIA_NORMALCAPTURE);
}

void CCameraQZ::ExecSIATimeOutProcInTransSingle(uint32_t) {
  if (BeginSIATimeOutStage(ID_CAMINST_SIA_TRANS_STOP, false))
    EndSIATimeOutStage("ExecSIATimeOutProcInTransSingle() kCAM_SIA_NORMALCAPTURE\n",
                       m_kSIAPreCaptureMode == 1 && m_bSIAPixelShift ? kCAM_SIA_PRECAPTURE : kCAM_SIA_NORMALCAPTURE);
}

void CCameraQZ::ExecSIATimeOutProcInTransShift(uint32_t) {
  if (BeginSIATimeOutStage(ID_CAMINST_SIA_TRANS_STOP, true))
    EndSIATimeOutStage("ExecSIATimeOutProcInTransShift() kCAM_SIA_NORMALCAPTURE\n", kCAM_SIA_NORMALCAPTURE);
}

void CCameraQZ::ExecSIATimeOutProcInIdleTransShift(uint32_t) {
  if (BeginSIATimeOutStage(ID_CAMINST_SIA_TRANS_STOP, false))
    EndSIATimeOutStage("ExecSIATimeOutProcInIdleTransShift() kCAM_SIA_NORMALCAPTURE\n", kCAM_SIA_NORMALCAPTURE);
}
