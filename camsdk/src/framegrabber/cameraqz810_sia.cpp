// CCameraQZ810: still capture of the active sensor: the still settings the
// sub-camera keeps, the transfer types and application sizes of a capture,
// the expected capture time and the steps around a capture.
#include <cstdlib>
#include <mutex>

#include "boardlayer/VirtualCamera.h"
#include "entry/sdkframe.h"
#include "framegrabber/cameraqz810.h"
#include "processing/rawprocmgr.h"
#include "qelpixbase/qelpixbase.h"

namespace {

constexpr int32_t kStateSWTrigger = 10;
constexpr int32_t kFnCaptureSIA = 66;
constexpr tagCAM_ERROR kDevelopError = static_cast<tagCAM_ERROR>(174);
constexpr double kFrameMs = 66.66666666666667;  // the shortest exposure a capture counts with

bool isRawType(long type) { return type == 1 || type == 7 || type == 8; }

}  // namespace

// ---- still settings ---------------------------------------------------------------------------------

// A getter of a sub-camera setting kept as a long: a null output is the caller's error.
template <class Out, class Getter>
int CCameraQZ810::ForwardGet(int32_t function, int bSynchronized, Out* out, Getter getter) {
  return Forward(function, bSynchronized, [&](CCameraQZ810Sub& s) {
    if (!out) {
      SetError(kCAM_API_INVALID_PARAM);
      return -1;
    }
    long v = 0;
    if (!getter(s, &v)) return 0;
    *out = static_cast<Out>(v);
    return 1;
  }) == 1 ? 1 : 0;
}

int CCameraQZ810::SetSIABytesAChannel(int bSynchronized, int32_t bytes) {
  return Forward(55, bSynchronized, [&](CCameraQZ810Sub& s) { return s.SetSIABytesAChannel(bytes); }, true);
}

int CCameraQZ810::GetSIABytesAChannel(int bSynchronized, int32_t* bytes) {
  return ForwardGet(56, bSynchronized, bytes, [](CCameraQZ810Sub& s, long* v) { return s.GetSIABytesAChannel(v); });
}

int CCameraQZ810::SetSIAShiftBitsFor16(int bSynchronized, int32_t bits) {
  return Forward(57, bSynchronized, [&](CCameraQZ810Sub& s) { return s.SetSIAShiftBitsFor16(bits); });
}

int CCameraQZ810::GetSIAShiftBitsFor16(int bSynchronized, int32_t* bits) {
  return ForwardGet(58, bSynchronized, bits, [](CCameraQZ810Sub& s, long* v) { return s.GetSIAShiftBitsFor16(v); });
}

int CCameraQZ810::SetSIACCDImageType(int bSynchronized, tagCAM_SIA_CCD_IMAGE_TYPE type) {
  return Forward(70, bSynchronized, [&](CCameraQZ810Sub& s) { return s.SetSIACCDImageType(type); });
}

int CCameraQZ810::GetSIACCDImageType(int bSynchronized, tagCAM_SIA_CCD_IMAGE_TYPE* type) {
  return ForwardGet(71, bSynchronized, type, [](CCameraQZ810Sub& s, long* v) { return s.GetSIACCDImageType(v); });
}

int CCameraQZ810::SetSIAAccumulateMode(int bSynchronized, tagCAM_SIA_ACCUMULATE_MODE mode) {
  return Forward(51, bSynchronized, [&](CCameraQZ810Sub& s) { return s.SetSIAAccumulateMode(mode); });
}

int CCameraQZ810::GetSIAAccumulateMode(int bSynchronized, tagCAM_SIA_ACCUMULATE_MODE* mode) {
  return ForwardGet(52, bSynchronized, mode, [](CCameraQZ810Sub& s, long* v) { return s.GetSIAAccumulateMode(v); });
}

int CCameraQZ810::SetSIAAccumulateTimes(int bSynchronized, int32_t times) {
  return Forward(53, bSynchronized, [&](CCameraQZ810Sub& s) { return s.SetSIAAccumulateTimes(times); });
}

int CCameraQZ810::GetSIAAccumulateTimes(int bSynchronized, int32_t* times) {
  return ForwardGet(54, bSynchronized, times, [](CCameraQZ810Sub& s, long* v) { return s.GetSIAAccumulateTimes(v); });
}

int CCameraQZ810::GetSIACaptureImageSize(int bSynchronized, int32_t* width, int32_t* height, int32_t* deliveredWidth,
                                         int32_t* deliveredHeight) {
  return Read(65, bSynchronized, [&](CCameraQZ810Sub& s) {
    long w = 0, h = 0, type = 0;
    s.GetSIACCDImageType(&type);
    tagCAM_RECTANGLE_EX trimming{};
    if (!isRawType(type) && s.IsSIATrimming() && s.GetSIATrimmingRegion(&trimming, 0)) {
      w = std::labs(static_cast<long>(trimming.right) - trimming.left) + 1;
      h = std::labs(static_cast<long>(trimming.bottom) - trimming.top) + 1;
    } else {
      DetermineSIADestinationSizeForCopy(&w, &h);
    }
    for (int32_t* out : {width, deliveredWidth})
      if (out) *out = static_cast<int32_t>(w);
    for (int32_t* out : {height, deliveredHeight})
      if (out) *out = static_cast<int32_t>(h);
    return 1;
  }, width, height, deliveredWidth, deliveredHeight);
}

// ---- sizes, types and areas of a capture ------------------------------------------------------------------

int CCameraQZ810::DetermineSIADestinationSizeForCopy(long* width, long* height) {
  tagCAM_SIA_CCD_IMAGE_TYPE type{};
  tagCAM_SIA_BINNING_MODE binning{};
  int32_t w = 0, h = 0;
  tagCAM_SIA_SHIFT_MODE mode{};
  GetSIACCDImageType(1, &type);
  GetSIABinningMode(1, &binning);
  if (!GetSIAImageSizeAndMode(1, &w, &h, &mode)) return 0;
  auto put = [&](long x, long y) {
    if (width) *width = x;
    if (height) *height = y;
  };
  if (!isRawType(type)) {
    put(w, h);
    return 1;
  }
  if (mode == 1) {
    put(4302, 3150);
  } else if (mode == 4) {
    put(1434, 3150);
  } else if (mode == 0) {
    switch (binning) {
      case 0: put(1434, 1050); break;
      case 1: put(type == 1 ? 718 : 1434, 525); break;
      case 2: put(type == 1 ? 360 : 1434, 263); break;
      default: break;
    }
  }
  return 1;
}

int CCameraQZ810::SelectSIASingleImageTypeID(tagE_IMAGETYPE* type) {
  if (!type) return 0;
  tagCAM_SIA_CCD_IMAGE_TYPE ccd{};
  tagCAM_SIA_BINNING_MODE binning{};
  int32_t bytes = 1;
  GetSIACCDImageType(1, &ccd);
  GetSIABytesAChannel(1, &bytes);
  GetSIABinningMode(1, &binning);
  int id = 2;
  if (binning >= 0 && binning <= 2) {
    static constexpr int kEight[3] = {2, 1, 0}, kSixteen[3] = {31, 32, 34}, kPaired[3] = {31, 33, 35};
    const bool colour = m_kColorMode == kCAM_IP_COLOR, mono = m_kColorMode == 1;
    if (ccd == 0 && colour && bytes == 1) id = kEight[binning];
    else if ((ccd == 0 && ((colour && bytes == 2) || mono)) || (ccd == 1 && (colour || mono))) id = kSixteen[binning];
    else if ((ccd == 7 || ccd == 8) && (colour || mono)) id = kPaired[binning];
  }
  *type = static_cast<tagE_IMAGETYPE>(id);
  return 1;
}

int CCameraQZ810::SelectSIAShiftImageTypeID(tagE_IMAGETYPE* type) {
  if (!type) return 0;
  *type = static_cast<tagE_IMAGETYPE>(31);
  return 1;
}

long CCameraQZ810::GetSIAMaskLineCount(tagE_IMAGETYPE, long binning) {
  CCameraQZ810Sub* sub = CurrentSub();
  if (!sub) return 0;
  const long id = sub->SiaImageTypeID();
  if (id >= 13 && id <= 15) return 0;
  return binning == 1 ? 1 : binning == 2 ? 3 : 0;
}

int CCameraQZ810::GetSIAValidAreas(tagCAM_RECTANGLE_EX* first, tagCAM_RECTANGLE_EX* second) {
  CCameraQZ810Sub* sub = CurrentSub();
  if (!sub || !first || !second) return 0;
  const int32_t* g = sub->CCDGeometry();
  auto area = [&](int from) { return tagCAM_RECTANGLE_EX{g[from], g[from + 1], g[from + 2], g[from + 3]}; };
  long w = 0, h = 0, mode = 0, binning = 0;
  sub->GetSIAImageSizeAndMode(&w, &h, &mode);
  sub->GetSIABinningMode(&binning);
  const long id = sub->SiaImageTypeID();
  if (mode == 0) {
    if (binning >= 0 && binning <= 2) *first = area(static_cast<int>((id >= 13 && id <= 15 ? 16 : 0) + 4 * binning));
    *second = {};
  } else if (mode == 1) {
    const bool cropped = id == 16 || id == 17;
    *first = area(cropped ? 16 : 0);
    *second = area(cropped ? 28 : 12);
  }
  return 1;
}

long CCameraQZ810::GetSIADevelopImageBytes() {
  CCameraQZ810Sub* sub = CurrentSub();
  if (!sub) return 0;
  long w = 0, h = 0, mode = 0, binning = 0;
  sub->GetSIAImageSizeAndMode(&w, &h, &mode);
  sub->GetSIABinningMode(&binning);
  if (mode == 1) return 4302L * 3150 * 2;
  if (mode == 4) return 1434L * 3150 * 2;
  if (mode != 0) return 0;
  static constexpr long kSingle[3] = {1434L * 1050 * 2, 718L * 525 * 2, 360L * 263 * 2};
  return binning >= 0 && binning <= 2 ? kSingle[binning] : 0;
}

double CCameraQZ810::SIACorrectTime(long binning, long type) {
  if (binning == 0 && type == 1) return 270.0;
  if (binning == 0 && type == 2) return 400.0;
  if (binning == 2 && type == 0) return 120.0;
  return 0.0;
}

// ---- around a capture -----------------------------------------------------------------------------------

int CCameraQZ810::ExecSIAPatchProcessInCaptureStart() {
  CCameraQZ810Sub* sub = CurrentSub();
  if (!sub) return 0;
  // Stills take the plain look-up table and no gain-following adjustment.
  sub->ChangeIPLUTMode(static_cast<tagE_IP_LUT_MODE>(0), 0);
  tagE_EXP_ADJUSTMENT_MODE mode{};
  sub->GetExpAdjustmentMode(&mode);
  m_kSIAExpAdjustmentMode = mode;
  if (mode == 2) sub->SetExpAdjustmentMode(static_cast<tagE_EXP_ADJUSTMENT_MODE>(1), 1);
  return 1;
}

int CCameraQZ810::ExecSIAPatchProcessInCaptureStop() {
  CCameraQZ810Sub* sub = CurrentSub();
  if (!sub) return 0;
  sub->ChangeIPLUTMode(static_cast<tagE_IP_LUT_MODE>(0), 0);
  if (m_kSIAExpAdjustmentMode == 2) sub->SetExpAdjustmentMode(static_cast<tagE_EXP_ADJUSTMENT_MODE>(2), 1);
  return 1;
}

int CCameraQZ810::StartSIACaptureProgressTime() {
  CCameraQZ810Sub* sub = CurrentSub();
  if (!sub) return 0;
  tagCAM_RATIONAL speed{};
  long accumulate = 0, times = 1, w = 0, h = 0, mode = 0, bytes = 1, binning = 0;
  const bool read = sub->GetShutterSpeed(&speed) && sub->GetSIAAccumulateMode(&accumulate) &&
                    (accumulate == 0 || sub->GetSIAAccumulateTimes(&times)) &&
                    sub->GetSIAImageSizeAndMode(&w, &h, &mode) && sub->GetSIABytesAChannel(&bytes) &&
                    sub->GetSIABinningMode(&binning);
  if (!read) {
    SetErrors(sub->LastError(), sub->DetailError());
    return 0;
  }
  double t = speed.denominator != 0 ? static_cast<double>(speed.numerator) / speed.denominator * 1000.0 : 0.0;
  if (t <= kFrameMs) t = kFrameMs;
  if (mode != 0 || bytes != 1) {
    m_lSIAExpectedCaptureTime = 0;
  } else {
    m_lSIAExpectedCaptureTime = static_cast<long>(
        static_cast<double>(times) * (SIACorrectTime(binning, m_lSIASingleImageType) + (t + kFrameMs)) + 0.5);
  }
  m_lSIACaptureProgress = 0;
  const auto now = static_cast<uint32_t>(static_cast<int64_t>(GetHighTickCount()));
  m_dwSIAProgressStartTick = now;
  m_dwSIAProgressEndTick = now;
  return 1;
}

int CCameraQZ810::StartSIADevelopProgress() {
  CCameraQZ810Sub* sub = CurrentSub();
  if (!sub || !m_pRawProcMgr || m_kColorMode == 1) return 1;
  long w = 0, h = 0, mode = 0, ccd = 0, bytes = 1, bleach = 0;
  sub->GetSIAImageSizeAndMode(&w, &h, &mode);
  sub->GetSIACCDImageType(&ccd);
  sub->GetSIABytesAChannel(&bytes);
  if (ccd == 1 || (mode == 0 && bytes != 2)) return 1;
  sub->GetBleachCorrectionMode(&bleach);
  StartDevelopProgressSteps(mode == 0 ? 1 : (mode == 1 ? 10 : 1) + (bleach == 1 ? 1 : 0), mode);
  return 1;
}

int CCameraQZ810::IsRandomTriggerAvailable() {
  tagCAM_EXP_MODE mode{};
  if (GetEXPMode(1, &mode) != 1) return 0;
  tagCAM_RATIONAL speed{};
  if ((mode != kCAM_EXP_MANUAL ? GetEXPAeShutterSpeed(1, &speed) : GetEXPManualShutterSpeed(1, &speed)) != 1) return 0;
  if (speed.denominator == 0) return 1;
  return static_cast<double>(speed.numerator) / static_cast<double>(speed.denominator) <= 5e-5 ? 0 : 1;
}

// ---- a capture in the software trigger's state --------------------------------------------------------

int CCameraQZ810::CaptureSIA(int bSynchronized, void* buffer) {
  OutputDebugLogFormatA("%ld, CCameraQZ810::CaptureSIA - Start\n", static_cast<long>(GetHighTickCount()));
  // The state that chooses the path is the one the start claims from: both under the still lock.
  std::lock_guard lock(*m_hSIAMutex);
  if (m_lCurrentState != kStateSWTrigger) return CCameraQZCIF3::CaptureSIA(bSynchronized, buffer);
  if (!CheckAsyncCallbackState(bSynchronized, kFnCaptureSIA)) {
    SetErrors(LastError(), static_cast<tagCAM_ERROR>(1000));
    return 0;
  }
  if (RefuseOnLostHead()) return 0;
  if (m_pCCameraDriver) {
    if (!BeginSIACapture(buffer)) {
      if (LastError() == kCAM_WINAPI_CANNOT_START_TIMEOUT_TIMER) SetErrors(LastError(), static_cast<tagCAM_ERROR>(1000));
      return 0;
    }
    tagCAM_SIA_SHIFT_MODE mode{};
    GetSIAImageSizeAndMode(1, nullptr, nullptr, &mode);
    // The trigger's own exposure leaves the shift count alone for a single still.
    if (mode != 0) SetSIAShiftCount(ShiftFramesPerGroup(mode));
    StartSIADevelopProgress();
    m_lCurrentState = ID_CAMSTT_CAPTURE;
    m_lSIAState = ID_CAMSTT_SIA_CAPTURE;
    m_bSIATimelapse = 1;
    if (mode == 0) {
      EndSIAUnlessStarted(InstructHead(static_cast<tagE_INSID>(ID_CAMINST_SIA_SW_TRIGGER)));
    } else {
      if (m_pRawProcMgr) m_pRawProcMgr->ClearShiftImages();
      if (!SetSIAShiftStep(mode, 0)) {
        StopSIATimeOut();
        EndSIACaptureProgressTime();
        m_bSIATimelapse = 0;
        return 0;
      }
      EndSIAUnlessStarted(InstructHead(static_cast<tagE_INSID>(ID_CAMINST_SIA_START_SHIFT_GROUP)));
    }
  }
  if (!m_pWorkBufferPool && m_pBufferPool) m_pBufferPool->Commit();
  m_bScanning = 0;
  m_bSIAStopped = 0;
  OutputDebugLogFormatA("%ld, CCameraQZ810::CaptureSIA() - End\n", static_cast<long>(GetHighTickCount()));
  return 1;
}

int CCameraQZ810::StopSIA(int bSynchronized) {
  OutputDebugLogFormatA("%ld, CCameraQZ810::StopSIA - Start\n", static_cast<long>(GetHighTickCount()));
  if (!m_bSIATimelapse) return CCameraQZCIF3::StopSIA(bSynchronized);
  // The trigger keeps running: a frame still on its way is handled and reported, a lost one times out.
  m_lCurrentState = kStateSWTrigger;
  OutputDebugLogFormatA("%ld, CCameraQZ810::StopSIA - End\n", static_cast<long>(GetHighTickCount()));
  return 1;
}

tagMALRESULT CCameraQZ810::ExecSIATimelapseReadDataComplete() {
  if (!m_pCCameraDriver) return MAL_OK;
  std::lock_guard lock(*m_hSIAMutex);
  OutputDebugLogA("--------------CCameraQZ810::ExecSIATimelapseReadDataComplete Start--------------\n");
  long sum = StopSIAScan();
  sum += InstructHead(static_cast<tagE_INSID>(ID_CAMINST_SIA_COMP_TRANS_SINGLE));
  if (sum != 0) {
    StopSIATimeOut();
    ReportSIA(kCAM_SIA_NORMALCAPTURE, kCAM_SIA_CAPTURE_ERROR);
    OutputDebugLogA("--------------CCameraQZ810::ExecSIATimelapseReadDataComplete End(Error)--------------\n");
    return MAL_ERR_FAILED;
  }
  tagCAM_ERROR error = kCAM_NO_ERROR;
  if (!ProduceTriggeredStill(&error)) {
    StopSIATimeOut();
    ReportSIA(kCAM_SIA_NORMALCAPTURE, kCAM_SIA_CAPTURE_ERROR);
    OutputDebugLogA("--------------CCameraQZ810::ExecSIATimelapseReadDataComplete End(Error)--------------\n");
    return MAL_ERR_FAILED;
  }
  ExecSIAPatchProcessInCaptureStop();
  StopSIATimeOut();
  m_lCurrentState = kStateSWTrigger;
  m_lSIAState = ID_CAMSTT_SIA_IDLE;
  m_bSIATimelapse = 0;
  ReportSIA(kCAM_SIA_NORMALCAPTURE, error);
  OutputDebugLogA("--------------CCameraQZ810::ExecSIATimelapseReadDataComplete End(Success)--------------\n");
  return MAL_OK;
}

bool CCameraQZ810::ProduceTriggeredStill(tagCAM_ERROR* error) {
  CCameraQZ810Sub* sub = CurrentSub();
  long ccd = 0, bytes = 1;
  StillFormat(sub, &ccd, &bytes);
  const tagE_IMAGETYPE single = m_lSIASingleImageType;
  if (sub && ccd != 0) {
    if (ccd != 1 || !CopyRawSIAFrame()) *error = kCAM_SIA_CAPTURE_ERROR;
    return true;
  }
  if (m_pImageInfo) {
    const long packet = GetSIAPacketSize(single);
    if (packet <= 0 || static_cast<uint32_t>(packet) > m_dwDMATransBufSize ||
        !m_pImageInfo->Attach(m_pvDMATransBuf.get(), static_cast<size_t>(packet)))
      return false;
  }
  if (bytes == 2 && m_kColorMode == kCAM_IP_COLOR) {
    if (!DevelopSIARawImage()) *error = kDevelopError;
  } else if (!CopySIAImageData(single)) {
    *error = kCAM_SIA_CAPTURE_ERROR;
  }
  return true;
}
