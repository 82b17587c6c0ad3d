// CCameraQZCIF3: the still capture's settings, work buffers, start, continue,
// stop, progress, time-outs and abort. The frames themselves are taken in
// cameraqzcif3_siaframes.cpp.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "boardlayer/VirtualCamera.h"
#include "entry/sdkframe.h"
#include "framegrabber/cameraqzcif3.h"
#include "platform/ini.h"
#include "processing/rawprocmgr.h"
#include "qelpixbase/qelpixbase.h"

namespace {

enum : int32_t {
  kFnSetSIABytesAChannel = 55,
  kFnGetSIABytesAChannel = 56,
  kFnSetSIABinningMode = 61,
  kFnGetSIACaptureImageSize = 65,
  kFnCaptureSIA = 66,
  kFnStopSIA = 67,
  kFnContinueSIACapture = 68,
  kFnGetSIACaptureProgress = 69,
  kFnGetSIACCDImageType = 71,
  kFnSetSIAImageSizeAndMode = 221,
  kFnGetSIAImageSizeAndMode = 222,
  kFnAttachSIAWorkBuffer = 232,
  kFnDetachSIAWorkBuffer = 233,
};

constexpr int32_t kPrmSIABinning = 82;
constexpr int32_t kPrmShiftStep = 93;
constexpr int32_t kPrmValidArea = 96;
constexpr tagCAM_ERROR kCannotSetShiftMode = static_cast<tagCAM_ERROR>(93);
constexpr tagCAM_ERROR kWorkBufferRefused = static_cast<tagCAM_ERROR>(181);
constexpr tagCAM_ERROR kWorkBufferNotDetached = static_cast<tagCAM_ERROR>(182);

void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

}  // namespace

// ---- helpers ----------------------------------------------------------------------------------

long CCameraQZCIF3::ShiftFramesPerGroup(long mode) {
  switch (mode) {
    case 1: case 3: return 9;
    case 2: case 4: return 4;
    default: return 0;
  }
}

long CCameraQZCIF3::ShiftFramesInTotal(long mode) { return mode == 3 ? 36 : ShiftFramesPerGroup(mode); }

void CCameraQZCIF3::SetUSERo(bool high) {
  if (!m_pCCameraDriver) return;
  uint32_t word = 0;
  if (!GetMemoryData(1, 108, 1, &word)) return;
  word = high ? word | 0x10000u : word & ~0x10000u;
  SetMemoryData(1, 108, 1, &word);
}

uint32_t CCameraQZCIF3::SIATick() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

long CCameraQZCIF3::SIAClockProgress(uint32_t elapsedMs, long expectedMs, bool capturing) {
  if (expectedMs <= 0) return capturing ? 0 : (elapsedMs != 0 ? 100 : 0);
  long p = static_cast<long>(static_cast<double>(elapsedMs) / static_cast<double>(expectedMs) * 100.0 + 0.5);
  if (capturing) return p > 99 ? 99 : p;
  return elapsedMs != 0 ? 100 : 0;
}

long CCameraQZCIF3::CorrectedCaptureTime(uint32_t elapsedMs, long done, long total) {
  if (done <= 0) return static_cast<long>(elapsedMs);
  const double rest = static_cast<double>(elapsedMs) / static_cast<double>(done) * static_cast<double>(total - done);
  return static_cast<long>(elapsedMs) + static_cast<long>(rest + 0.5);
}

// ---- settings ---------------------------------------------------------------------------------

int CCameraQZCIF3::SetSIABinningMode(int bSynchronized, tagCAM_SIA_BINNING_MODE mode) {
  if (!CheckStateThenSync(bSynchronized, kFnSetSIABinningMode)) return 0;
  if (IsOutsideSIABinningModeParam(mode)) {
    SetError(kCAM_SIA_INVALID_BINNING_MODE);
    return 0;
  }
  if (!IsSIABinningModeValid(mode, m_lSIAImageSize, m_kSiaImageMode)) {
    SetError(kCAM_SIA_CANNOT_SET_SPECIFIED_BINNING_MODE);
    return 0;
  }
  uint16_t word = static_cast<uint16_t>(mode);
  if (!WriteCameraWords(kPrmSIABinning, &word, 2)) return 0;
  m_kSIABinningMode = mode;
  if (m_pCBlackBalancer) m_pCBlackBalancer->SetSIABinningMode(mode);
  return 1;
}

int CCameraQZCIF3::SetSIABytesAChannel(int bSynchronized, int32_t bytes) {
  if (!CheckStateThenSync(bSynchronized, kFnSetSIABytesAChannel)) return 0;
  if (bytes != 1 && bytes != 2) {
    SetError(kCAM_SIA_INVALID_BYTES_A_CHANNEL);
    return 0;
  }
  if (m_pCImageProcesser && !m_pCImageProcesser->SetSIABytesAChannel(1, bytes)) {
    CopyPartError(m_pCImageProcesser);
    return 0;
  }
  m_lSIABytesAChannel = bytes;
  if (m_pCBlackBalancer) m_pCBlackBalancer->SelectLUT(bytes);
  return 1;
}

int CCameraQZCIF3::GetSIABytesAChannel(int bSynchronized, int32_t* bytes) {
  if (!CheckStateThenSync(bSynchronized, kFnGetSIABytesAChannel)) return 0;
  if (!HasAnOutput(bytes)) return 0;
  if (bytes) *bytes = static_cast<int32_t>(m_lSIABytesAChannel);
  return 1;
}

int CCameraQZCIF3::GetSIACCDImageType(int bSynchronized, tagCAM_SIA_CCD_IMAGE_TYPE* type) {
  if (!CheckStateThenSync(bSynchronized, kFnGetSIACCDImageType)) return 0;
  if (!HasAnOutput(type)) return 0;
  if (type) *type = m_kSIACCDImageType;
  return 1;
}

bool CCameraQZCIF3::IsRawSIAOutput() const {
  const long type = m_kSIACCDImageType;
  return type == 1 || type == 7 || type == 8;
}

int CCameraQZCIF3::GetSIACaptureImageSize(int bSynchronized, int32_t* width, int32_t* height, int32_t*, int32_t*) {
  if (!CheckStateThenSync(bSynchronized, kFnGetSIACaptureImageSize)) return 0;
  if (!HasAnOutput(width, height)) return 0;
  long w = 0, h = 0;
  if (!IsRawSIAOutput() && m_bSIATrimming && m_pCCoordinatesConverter) {
    tagCAM_RECTANGLE_EX r{};
    m_pCCoordinatesConverter->ConvertTrimmingRegion(&m_stSIATrimmingRegion, &r, 0);
    w = std::labs(static_cast<long>(r.right) - r.left) + 1;
    h = std::labs(static_cast<long>(r.bottom) - r.top) + 1;
  } else {
    DetermineSIADestinationSizeForCopy(&w, &h);
  }
  if (width) *width = static_cast<int32_t>(w);
  if (height) *height = static_cast<int32_t>(h);
  return 1;
}

int CCameraQZCIF3::SetSIAImageSizeAndMode(int bSynchronized, int32_t width, int32_t height,
                                          tagCAM_SIA_SHIFT_MODE mode) {
  if (!CheckStateThenSync(bSynchronized, kFnSetSIAImageSizeAndMode)) return 0;
  if (!IsSIAImageSizeValid(width, height, mode)) {
    SetError(kCAM_SIA_INVALID_IMAGE_SIZE);
    return 0;
  }
  if (mode != 0 && m_kSIABinningMode != 0) {
    SetError(kCannotSetShiftMode);
    return 0;
  }
  if (m_pCImageProcesser && !m_pCImageProcesser->SetSIAShiftMode(1, mode)) {
    CopyPartError(m_pCImageProcesser);
    return 0;
  }
  m_lSIAWidth = width;
  m_lSIAHeight = height;
  m_lSIAImageSize = GetSIAImageSizeID(width, height);
  m_kSiaImageMode = mode;
  if (m_pCCoordinatesConverter) m_pCCoordinatesConverter->SetSIAImageSize(m_lSIAImageSize);
  return 1;
}

int CCameraQZCIF3::GetSIAImageSizeAndMode(int bSynchronized, int32_t* width, int32_t* height,
                                          tagCAM_SIA_SHIFT_MODE* mode) {
  if (!CheckStateThenSync(bSynchronized, kFnGetSIAImageSizeAndMode)) return 0;
  if (!HasAnOutput(width, height, mode)) return 0;
  if (width) *width = static_cast<int32_t>(m_lSIAWidth);
  if (height) *height = static_cast<int32_t>(m_lSIAHeight);
  if (mode) *mode = static_cast<tagCAM_SIA_SHIFT_MODE>(m_kSiaImageMode);
  return 1;
}

// ---- work buffers -----------------------------------------------------------------------------

int CCameraQZCIF3::AttachSIAWorkBuffer(int bSynchronized, uint64_t count, uint64_t* sizes, void** buffers) {
  auto fail = [&](int n, tagCAM_ERROR error) {
    SetError(error);
    OutputDebugLogFormatA("CCameraQZCIF3::AttachSIAWorkBuffer err%d=%d\n", n, static_cast<int>(error));
    return 0;
  };
  if (!CheckState(kFnAttachSIAWorkBuffer))
    return fail(1, kCAM_API_CALLED_IN_INVALID_STATE);
  if (bSynchronized == 0) return fail(2, kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!m_pWorkBufferPool) return fail(3, kWorkBufferRefused);
  if (count == 0 || !sizes || !buffers) return fail(4, kCAM_API_INVALID_PARAM);
  for (uint64_t i = 0; i < count; ++i) {
    if (m_pWorkBufferPool->AddBuffer(sizes[i], buffers[i]) != qel::S_OK) {
      // None of this call's buffers stays in the pool.
      m_pWorkBufferPool->Clear();
      return fail(5, kWorkBufferRefused);
    }
  }
  if (m_pWorkBufferPool->Commit() != qel::S_OK) return fail(6, kWorkBufferRefused);
  const int threshold =
      platform::ini::getInt(sdkframe::settingsFile(), "Debug", "AttachWorkBufferThreshold", 0);
  m_pWorkBufferPool->SetThreshold(threshold != 0 ? static_cast<uint32_t>(threshold) : 0xFFFFFFFFu);
  return 1;
}

int CCameraQZCIF3::DetachSIAWorkBuffer(int bSynchronized) {
  auto fail = [&](int n, tagCAM_ERROR error) {
    SetError(error);
    OutputDebugLogFormatA("CCameraQZCIF3::DetachSIAWorkBuffer err%d=%d\n", n, static_cast<int>(error));
    return 0;
  };
  if (!CheckState(kFnDetachSIAWorkBuffer)) return fail(1, kCAM_API_CALLED_IN_INVALID_STATE);
  if (bSynchronized == 0) return fail(2, kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!m_pWorkBufferPool) return fail(3, kWorkBufferNotDetached);
  if (m_pImageInfo) m_pImageInfo->Detach();
  if (m_pRawProcMgr) m_pRawProcMgr->Reset();
  if (m_pWorkBufferPool->Decommit() != qel::S_OK) return fail(4, kWorkBufferNotDetached);
  m_pWorkBufferPool->Clear();
  return 1;
}

// ---- capture ----------------------------------------------------------------------------------

int CCameraQZCIF3::GetSIAValidAreas(tagCAM_RECTANGLE_EX* first, tagCAM_RECTANGLE_EX* second) {
  if (!m_pCCameraDriver) return 1;
  auto read = [&](uint16_t index, tagCAM_RECTANGLE_EX* out) {
    uint16_t words[4] = {};
    long size = 8;
    if (tagMALRESULT r = ReadHeadParam(static_cast<tagE_PRMID>(kPrmValidArea), words, &size, index);
        r != MAL_OK) {
      ConvertCameraBoardFuncError(r);
      return false;
    }
    if (out) *out = {words[0], words[1], words[2], words[3]};
    return true;
  };
  const long mode = m_kSiaImageMode;
  if (mode == 0) return read(m_kSIABinningMode == 1 ? 4 : 0, first) ? 1 : 0;
  if (mode < 1 || mode > 4) return 1;
  const uint16_t index = mode == 1 ? 12 : mode == 3 ? 20 : 16;
  return read(0, first) && read(index, second) ? 1 : 0;
}

int CCameraQZCIF3::SetSIAShiftStep(long mode, long group) {
  if (!m_pCCameraDriver) return 0;
  uint16_t step = mode == 2 || mode == 4 ? 1 : mode == 3 ? static_cast<uint16_t>(2 + group) : 0;
  return WriteCameraWords(kPrmShiftStep, &step, 2) ? 1 : 0;
}

int CCameraQZCIF3::StartSIADevelopProgress() {
  const long mode = m_kSiaImageMode;
  if ((mode == 0 && m_lSIABytesAChannel != 2) || !m_pRawProcMgr) return 1;
  long steps = 1;
  if (mode != 0) steps = (m_lBleachCorrectionMode == 1 ? 2 : 1) + ShiftFramesInTotal(mode);
  StartDevelopProgressSteps(steps, mode);
  return 1;
}

void CCameraQZCIF3::StartDevelopProgressSteps(long baseSteps, long mode) {
  m_pRawProcMgr->ClearProgress();
  int antiHalation = 0, noiseReduction = 0;
  GetDevelopModes(&antiHalation, &noiseReduction);
  const long steps = baseSteps + 1 + antiHalation + noiseReduction;
  m_pRawProcMgr->StartProgress(static_cast<uint16_t>(steps), static_cast<uint32_t>(GetSIADevelopImageBytes()),
                               static_cast<uint16_t>(mode));
}

bool CCameraQZCIF3::BeginSIACapture(void* buffer) {
  TakeSIASettings();
  m_akSIAValidArea[0] = {};
  m_akSIAValidArea[1] = {};
  GetSIAValidAreas(&m_akSIAValidArea[0], &m_akSIAValidArea[1]);
  const SIAApplicationImage found = CurrentSIAApplicationImage();
  SetSIAApplicationImage(buffer);
  m_lSIAAccumulateCount = 0;
  m_lSIAShiftCount = 0;
  SelectSIASingleImageTypeID(&m_lSIASingleImageType);
  SelectSIAShiftImageTypeID(&m_lSIAShiftImageType);
  if (!ExecSIAPatchProcessInCaptureStart()) {
    OutputDebugLogA("Err-静止画撮影開始時に必要な処理実行\n");
    PutBackSIAApplicationImage(found);
    return false;
  }
  if (!StartSIATimeOut()) {
    PutBackSIAApplicationImage(found);
    return false;
  }
  StartSIACaptureProgressTime();
  ArmEmulatedStillRead();
  return true;
}

int CCameraQZCIF3::CaptureSIA(int bSynchronized, void* buffer) {
  // Judged and claimed under the still lock, which every start holds from its
  // check to its claim; held through the start also so that a frame or
  // time-out finds the capture state, not the idle one.
  std::lock_guard lock(*m_hSIAMutex);
  if (!CheckAsyncCallbackState(bSynchronized, kFnCaptureSIA) || RefuseOnLostHead()) return 0;
  SetUSERoToLow();
  if (m_pCCameraDriver) {
    if (!BeginSIACapture(buffer)) return 0;
    const long mode = m_kSiaImageMode;
    SetSIAShiftCount(ShiftFramesPerGroup(mode));
    StartSIADevelopProgress();
    m_bScanning = 0;
    m_bSIAStopped = 0;
    m_bSIAStopRequested = 0;
    m_lCurrentState = ID_CAMSTT_CAPTURE;
    m_lSIAState = ID_CAMSTT_SIA_CAPTURE;
    if (mode == 0) {
      EndSIAUnlessStarted(InstructHead(static_cast<tagE_INSID>(ID_CAMINST_SIA_START)));
    } else {
      if (m_pRawProcMgr) m_pRawProcMgr->ClearShiftImages();
      if (!SetSIAShiftStep(mode, 0)) {
        // The camera stays in capture until StopSIA; on a head found lost here
        // no stop would reach it, and the capture ends at once.
        StopSIATimeOut();
        EndSIACaptureProgressTime();
        if (m_bHeadLost) {
          const tagCAM_ERROR error = LastError(), detail = DetailErrorValue();
          AbortSIACapture();
          SetErrors(error, detail);
        }
        return 0;
      }
      EndSIAUnlessStarted(InstructHead(static_cast<tagE_INSID>(ID_CAMINST_SIA_START_SHIFT_GROUP)));
    }
  }
  if (!m_pWorkBufferPool && m_pBufferPool) m_pBufferPool->Commit();
  m_bSIAStopped = 0;
  return 1;
}

int CCameraQZCIF3::ContinueSIACapture(int bSynchronized, void* buffer) {
  // Under the still mutex, so that the state test cannot pass a time-out or stop ending the capture.
  std::lock_guard lock(*m_hSIAMutex);
  if (!CheckSIAContinueRequest(bSynchronized)) return 0;
  if (!m_pCCameraDriver) {
    SetError(kCAM_API_INVALID_OBJECT);
    return 0;
  }
  const long mode = m_kSiaImageMode;
  m_pvSIAAppBuf = buffer;
  m_bSIAPixelShift = 0;
  SetSIAShiftCount(ShiftFramesPerGroup(mode));
  m_lCurrentState = ID_CAMSTT_CAPTURE;
  m_lSIAState = ID_CAMSTT_SIA_CAPTURE;
  if (!SetSIAShiftStep(mode, 0)) {
    m_lCurrentState = ID_CAMSTT_IDLE;
    m_lSIAState = ID_CAMSTT_SIA_IDLE;
    StopSIATimeOut();
    EndSIACaptureProgressTime();
    return 0;
  }
  EndSIAUnlessStarted(InstructHead(static_cast<tagE_INSID>(ID_CAMINST_SIA_START_SHIFT_GROUP)));
  return 1;
}

int CCameraQZCIF3::StopSIA(int bSynchronized) {
  // A stop the application asked for ends the capture quietly: a development
  // it cancels below must not report its failure.
  if (bSynchronized != 0) m_bSIAStopRequested = 1;
  if (m_pRawProcMgr) m_pRawProcMgr->SetCancel(1);
  std::unique_lock lock(*m_hSIAMutex);
  if (bSynchronized == 0) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return 0;
  }
  if (!CheckState(kFnStopSIA)) return 0;
  if (m_pCCameraDriver) {
    if (m_bScanning) StopSIAScan();
    SIAStopWait();
    SetSIAShiftCount(0);
    InstructHead(static_cast<tagE_INSID>(m_kSiaImageMode != 0 ? ID_CAMINST_SIA_STOP_SHIFT : ID_CAMINST_SIA_STOP));
    settle();
    ExecSIAPatchProcessInCaptureStop();
    StopSIATimeOut();
    EndSIACaptureProgressTime();
  }
  m_bSIAStopped = 1;
  m_lCurrentState = ID_CAMSTT_IDLE;
  m_lSIAState = ID_CAMSTT_SIA_IDLE;
  lock.unlock();
  settle();
  return 1;
}

void CCameraQZCIF3::AbortSIACapture() {
  m_lCurrentState = ID_CAMSTT_IDLE;
  m_lSIAState = ID_CAMSTT_SIA_IDLE;
  if (m_pCCameraDriver) {
    if (m_bScanning) StopSIAScan();
    InstructHead(static_cast<tagE_INSID>(m_kSiaImageMode != 0 ? ID_CAMINST_SIA_STOP_SHIFT : ID_CAMINST_SIA_STOP));
    SetSIAShiftCount(0);
  }
  if (m_pRawProcMgr) m_pRawProcMgr->SetCancel(1);
  StopSIATimeOut();
  ExecSIAPatchProcessInCaptureStop();
  EndSIACaptureProgressTime();
}

// ---- progress ---------------------------------------------------------------------------------

int CCameraQZCIF3::EndSIACaptureProgressTime() {
  m_dwSIAProgressEndTick = SIATick();
  return 1;
}

int CCameraQZCIF3::CorrectSIACaptureCompleteTime(long n) {
  if (n == 0) return 0;
  const long total = m_kSIAAccumulateMode != 0 ? m_lSIAAccumulateTimes : 1;
  m_lSIAExpectedCaptureTime = CorrectedCaptureTime(SIATick() - m_dwSIAProgressStartTick, n, total);
  return 1;
}

int CCameraQZCIF3::GetSIACaptureProgress(int bSynchronized, int32_t* percent, int32_t* done, int32_t* total) {
  if (!CheckStateThenSync(bSynchronized, kFnGetSIACaptureProgress)) return 0;
  if (!HasAnOutput(percent, done, total)) return 0;
  long p = 0;
  const bool developing =
      m_kSIACCDImageType == kCAM_SIA_CCD_IMAGE_NORMAL && (m_lSIABytesAChannel == 2 || m_kSiaImageMode != 0);
  if (developing) {
    p = m_pRawProcMgr ? static_cast<long>(m_pRawProcMgr->ProgressPercent()) : 100;
  } else {
    const bool capturing = m_lCurrentState == ID_CAMSTT_CAPTURE;
    const uint32_t end = capturing ? SIATick() : m_dwSIAProgressEndTick.load();
    p = SIAClockProgress(end - m_dwSIAProgressStartTick, m_lSIAExpectedCaptureTime, capturing);
    // The clock-based percentage never goes back within a capture.
    long highest = m_lSIACaptureProgress.load();
    while (p > highest && !m_lSIACaptureProgress.compare_exchange_weak(highest, p)) {
    }
    p = m_lSIACaptureProgress.load();
  }
  if (percent) *percent = static_cast<int32_t>(p);
  if (done) *done = static_cast<int32_t>(m_lSIAAccumulateCount.load());
  if (total) *total = static_cast<int32_t>(m_kSIAAccumulateMode != 0 ? m_lSIAAccumulateTimes : 1);
  return 1;
}

// ---- time-outs --------------------------------------------------------------------------------

void CCameraQZCIF3::EndSIAByTimeOut(uint64_t kind) {
  if (m_bSIAStopRequested) return;  // the stop waiting for the mutex ends the capture
  // Only a lost head times out a random-trigger capture: it ends as its stop
  // ends it, and the application hears of it as of its frames.
  const bool randomTrigger = m_lCurrentState == kRandomTriggerState;
  AbortSIACapture();
  if (randomTrigger) FinishRandomTriggerCapture();
  const tagCAM_ERROR error = TimeOutError(kCAM_SIA_CAPTURE_TIMEOUT);
  SetError(error);
  ReportSIA(randomTrigger ? uint64_t{kCAM_SIA_RANDOM_TRIGGER} : kind, error);
}

void CCameraQZCIF3::ExecSIATimeOutProcInCapture(uint32_t) { EndSIAByTimeOut(kCAM_SIA_NORMALCAPTURE); }

void CCameraQZCIF3::ExecSIATimeOutProcInTransSingle(uint32_t) {
  EndSIAByTimeOut(m_kSIAPreCaptureMode == 1 && m_bSIAPixelShift ? kCAM_SIA_PRECAPTURE : kCAM_SIA_NORMALCAPTURE);
}

void CCameraQZCIF3::ExecSIATimeOutProcInTransShift(uint32_t) { EndSIAByTimeOut(kCAM_SIA_NORMALCAPTURE); }

// ---- board notifications ----------------------------------------------------------------------

tagMALRESULT CCameraQZCIF3::CameraBoardCallback(tagMAL_MESSAGE msg, uint64_t wParam, int64_t lParam, void* p1,
                                                void* p2, void* user) {
  if (msg != CAM_SIA_CAPTURE_COMPLETE_SINGLE) return CCameraQZ::CameraBoardCallback(msg, wParam, lParam, p1, p2, user);
  OutputDebugLogFormatA("%d, CCameraQZCIF3::CameraBoardCallback Start Message:%ld WPARAM:%ld LPARAM:%ld\n",
                        static_cast<int>(GetPerformanceTimeMs()), static_cast<long>(msg), static_cast<long>(wParam),
                        static_cast<long>(lParam));
  OutputDebugLogA("CAM_SIA_CAPTURE_COMPLETE_SINGLE\n");
  CompleteAsynchronous();
  tagCAM_SIA_SHIFT_MODE mode{};
  GetSIAImageSizeAndMode(1, nullptr, nullptr, &mode);
  const tagMALRESULT result = ExecCaptureComplete(mode);
  if (result != MAL_OK) OutputDebugLogFormatA("CameraBoardCallback error/rlt:%ld\n", static_cast<long>(result));
  return result;
}
