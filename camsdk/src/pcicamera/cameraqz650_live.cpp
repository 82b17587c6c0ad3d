// The PCI camera's live view: the live operations, the receive thread's
// frame path, the live copy into the application's buffer, the live image
// information, the focus indicator, frame errors and the live time-out.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "logkit/logkit.h"
#include "pcicamera/cameraqz650.h"
#include "pcicamera/qz650trace.h"
#include "platform/mmtimer.h"
#include "processing/bayer14.h"
#include "processing/blockcombine.h"
#include "processing/hdrprocqz.h"
#include "processing/pixelcopy.h"
#include "processing/rawprocmgr.h"

using qz650::Trace;

namespace {

constexpr tagCAM_ERROR kLvMovieError = static_cast<tagCAM_ERROR>(73);
constexpr tagCAM_ERROR kLvMovieTimeout = static_cast<tagCAM_ERROR>(74);
constexpr tagCAM_ERROR kLvInvalidImageSize = static_cast<tagCAM_ERROR>(66);
constexpr tagCAM_ERROR kLvInvalidBinning = static_cast<tagCAM_ERROR>(67);
constexpr tagCAM_ERROR kLvInvalidCcdImageType = static_cast<tagCAM_ERROR>(72);
constexpr tagCAM_ERROR kLvInvalidBytes = static_cast<tagCAM_ERROR>(147);
constexpr tagCAM_ERROR kLvInvalidShift = static_cast<tagCAM_ERROR>(148);
constexpr tagCAM_ERROR kCannotStartTimer = static_cast<tagCAM_ERROR>(9);
constexpr auto kNoReport = static_cast<tagCAM_CALLBACK_ID>(-1);

bool IsLive(int32_t state) { return state == ID_CAMERA_STATE_LV || state == ID_CAMERA_STATE_HDR_LV; }

void Put32(uint8_t* record, std::size_t at, uint32_t value) { std::memcpy(record + at, &value, 4); }

uint64_t TickMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace

void CCameraQZ650::Report(const CallbackNotice& notice) {
  if (notice.id == kNoReport) return;
  m_callback.Call(this, notice);
}

int32_t CCameraQZ650::GetOrientationCodeForCopy(int32_t orientation) {
  switch (orientation) {
    case 1: return 11;
    case 2: return 10;
    case 3: return 12;
    default: return 1;
  }
}

// ---- operations --------------------------------------------------------------------------------

int CCameraQZ650::StartLVMovie(int bSynchronized, unsigned char* buffer) {
  std::lock_guard live(m_csLiveView);
  Trace("CCameraQZ650::StartLVMovie", "CCameraQZ650::StartLVMovie Start.\n");
  if (bSynchronized != 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(118, m_kCurrentState)) return 0;
  if (buffer == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  // Taken before anything is written: a still, a trigger capture or a recording that another
  // thread started meanwhile keeps the camera, its modes and its timers.
  int32_t saved = 0;
  const int32_t taken = ClaimStart(118, ID_CAMERA_STATE_LV, &saved);
  if (taken < 0) return 0;
  const auto refuse = [&](int result) {
    ReturnStart(taken, saved);
    return result;
  };
  m_bLvSwDevFlg = SettingInt("LvSwDevFlg", 0) != 0 ? 1 : 0;
  const int32_t mode =
      m_bLvSwDevFlg ? 7 : GetLvModeForFw(m_kLvBinningMode, m_lLvBytePerChannel, m_kLvCCDImageType, m_kColorMode);
  Trace("CCameraQZ650::StartLVMovie", "CCameraQZ650::StartLVMovie-GetLvModeForFw Value : %d\n", static_cast<int>(mode));
  const auto value = static_cast<uint32_t>(mode);
  if (m_pCommunication->SetCameraParam(ID_QZ650_SDKPRM_LV_MOD, &value, 4, 0) != kCAM_NO_ERROR) {
    Trace("CCameraQZ650::StartLVMovie", "CCameraQZ650::StartLVMovie Error( SetCameraParam( ID_QZ650_SDKPRM_LV_MOD ) ).\n");
    return refuse(Fail(kLvMovieError));
  }
  if (!StartTimer(m_lTimeout, [](uint32_t, void* user) { static_cast<CCameraQZ650*>(user)->ProcTimeOutLv(); },
                  m_nLvTimerId))
    return refuse(Fail(kCannotStartTimer));
  if (!SetAllRegions()) {
    StopTimer(m_nLvTimerId);
    return refuse(0);
  }
  if (IsLiveHdrActive()) {
    if (const tagCAM_ERROR r = StartLiveHdr(); r != kCAM_NO_ERROR) {
      StopTimer(m_nLvTimerId);
      return refuse(Fail(r));
    }
  }
  if (!SetShadingModeToFw(m_kShadingMode, 0)) {
    StopTimer(m_nLvTimerId);
    return refuse(0);
  }
  if (g_OutputLog == 1) ResetAll();
  m_lExposedStatus = 3;
  m_pLvAppBuffer = buffer;
  m_bLvBufferReady = 1;
  {
    // The region a setter on another thread changes meanwhile.
    std::lock_guard frames(m_csFrame);
    SetLvDmaFrameInfo();
  }
  if (m_pCommunication->InstructCamera(ID_QZ650_SDKCMD_LV_START) != kCAM_NO_ERROR) {
    Trace("CCameraQZ650::StartLVMovie", "CCameraQZ650::StartLVMovie Error( InstructCamera( LV_START ) ).\n");
    StopTimer(m_nLvTimerId);
    return refuse(Fail(kLvMovieError));
  }
  Trace("CCameraQZ650::StartLVMovie", "CCameraQZ650::StartLVMovie End.\n");
  return 1;
}

int CCameraQZ650::StopLVMovie(int bSynchronized) {
  Trace("CCameraQZ650::StopLVMovie", "CCameraQZ650::StopLVMovie Start.\n");
  tagCAM_ERROR stopped;
  {
    std::lock_guard live(m_csLiveView);
    if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
    {
      // Checked and ended in one step under the lock the starts claim under: a time-out or a frame
      // error that ended the live view first leaves the next start its state.
      std::lock_guard frames(m_csFrame);
      if (!CheckFuncEnable(119, m_kCurrentState)) return 0;
      m_kCurrentState = m_kCurrentState == ID_CAMERA_STATE_HDR_LV ? ID_CAMERA_STATE_HDR_IDLE : ID_CAMERA_STATE_IDLE;
    }
    StopTimer(m_nLvTimerId);
    stopped = m_pCommunication->InstructCamera(ID_QZ650_SDKCMD_LV_STOP);
  }
  // No frame is being copied into the application's buffer once this returns. The
  // receive thread itself (a stop from inside the frame callback) does not wait for itself.
  if (stopped == kCAM_NO_ERROR && platform::currentThreadId() != m_dwReceiveThreadId) {
    while (m_bFrameInProcess == 1) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (IsLiveHdrActive()) {
    m_pCommunication->StopLiveHdr();
    ResetExpRotMode();
  }
  Trace("CCameraQZ650::StopLVMovie", "CCameraQZ650::StopLVMovie End.\n");
  return 1;
}

int CCameraQZ650::ContinueLVMovie(int bSynchronized, unsigned char* buffer) {
  if (bSynchronized != 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(120, m_kCurrentState)) return 0;
  if (buffer == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  if (!StartTimer(m_lTimeout, [](uint32_t, void* user) { static_cast<CCameraQZ650*>(user)->ProcTimeOutLv(); },
                  m_nLvTimerId)) {
    Trace("CCameraQZ650::ContinueLVMovie", "CCameraQZ650::ContinueLVMovie Error( StartTimer ).\n");
    return Fail(kCannotStartTimer);
  }
  m_pLvAppBuffer = buffer;
  m_bLvBufferReady = 1;
  return 1;
}

int CCameraQZ650::GetLVMovieState(int bSynchronized, tagCAM_LV_MOVIE_STATE* state) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(121, m_kCurrentState)) return 0;
  if (state == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *state = static_cast<tagCAM_LV_MOVIE_STATE>(IsLive(m_kCurrentState) ? 0 : 1);
  return 1;
}

int CCameraQZ650::ChangeLiveSetting(int32_t binning, int32_t bytesPerChannel, int32_t imageType,
                                    const char* operation) {
  const std::string member = std::string("CCameraQZ650::") + operation;
  const int32_t mode = GetLvModeForFw(binning, bytesPerChannel, imageType, m_kColorMode);
  Trace(member.c_str(), "%s-GetLvModeForFw Value : %d\n", member.c_str(), static_cast<int>(mode));
  m_pCommunication->InstructCamera(ID_QZ650_SDKCMD_LV_PAUSE_ON);
  const auto value = static_cast<uint32_t>(mode);
  if (const tagCAM_ERROR r = m_pCommunication->SetCameraParam(ID_QZ650_SDKPRM_LV_MOD, &value, 4, 0);
      r != kCAM_NO_ERROR) {
    m_pCommunication->InstructCamera(ID_QZ650_SDKCMD_LV_PAUSE_OFF);
    return Fail(r);
  }
  {
    // The receive thread checks its frames against these.
    std::lock_guard frames(m_csFrame);
    m_kLvBinningMode = binning;
    m_lLvBytePerChannel = bytesPerChannel;
    m_kLvCCDImageType = imageType;
    SetLvDmaFrameInfo();
  }
  m_pCommunication->InstructCamera(ID_QZ650_SDKCMD_LV_PAUSE_OFF);
  return 1;
}

int CCameraQZ650::SetLVImageSize(int bSynchronized, int32_t width, int32_t height) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(112, m_kCurrentState)) return 0;
  const bool known = (width == 1920 && height == 1200) || (width == 960 && height == 600) ||
                     (width == 3840 && height == 2400);
  if (!known) return Fail(kLvInvalidImageSize);
  if (width == m_lLvWidth && height == m_lLvHeight) return 1;
  m_pCommunication->InstructCamera(ID_QZ650_SDKCMD_LV_PAUSE_ON);
  const tagSNK_IMAGESIZE size{static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
  {
    std::lock_guard frames(m_csFrame);
    if (!m_pLvRoi->SetImageSizeApp(&size)) {
      m_pCommunication->InstructCamera(ID_QZ650_SDKCMD_LV_PAUSE_OFF);
      return Fail(m_pLvRoi->GetError());
    }
    m_lLvWidth = width;
    m_lLvHeight = height;
    SetLvDmaFrameInfo();
  }
  m_pCommunication->InstructCamera(ID_QZ650_SDKCMD_LV_PAUSE_OFF);
  return 1;
}

int CCameraQZ650::GetLVImageSize(int bSynchronized, int32_t* width, int32_t* height) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(113, m_kCurrentState)) return 0;
  if (width == nullptr || height == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *width = m_lLvWidth;
  *height = m_lLvHeight;
  return 1;
}

int CCameraQZ650::SetLVBinningMode(int bSynchronized, tagCAM_LV_BINNING_MODE mode) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(114, m_kCurrentState)) return 0;
  if (static_cast<uint32_t>(mode) > 1) return Fail(kLvInvalidBinning);
  if (mode == m_kLvBinningMode) return 1;
  return ChangeLiveSetting(mode, m_lLvBytePerChannel, m_kLvCCDImageType, "SetLVBinningMode");
}

int CCameraQZ650::GetLVBinningMode(int bSynchronized, tagCAM_LV_BINNING_MODE* mode) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(115, m_kCurrentState)) return 0;
  if (mode == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *mode = static_cast<tagCAM_LV_BINNING_MODE>(m_kLvBinningMode);
  return 1;
}

int CCameraQZ650::SetLVBytesAChannel(int bSynchronized, int32_t bytes) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(122, m_kCurrentState)) return 0;
  if (bytes != 1 && bytes != 2) return Fail(kLvInvalidBytes);
  if (bytes == m_lLvBytePerChannel) return 1;
  return ChangeLiveSetting(m_kLvBinningMode, bytes, m_kLvCCDImageType, "SetLVBytesAChannel");
}

int CCameraQZ650::GetLVBytesAChannel(int bSynchronized, int32_t* bytes) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(123, m_kCurrentState)) return 0;
  if (bytes == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  // With live HDR the application's frames have the bytes it chose; the camera sends 2.
  *bytes = IsLiveHdrActive() && m_pHdrProc ? static_cast<int32_t>(m_pHdrProc->m_LiveBytesPerChannel)
                                           : m_lLvBytePerChannel;
  return 1;
}

int CCameraQZ650::SetLVShiftBitsFor16(int bSynchronized, int32_t shiftBits) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(124, m_kCurrentState)) return 0;
  if (shiftBits < -6 || shiftBits > 6) return Fail(kLvInvalidShift);
  m_lLvShiftBitsFor16 = shiftBits;
  return 1;
}

int CCameraQZ650::GetLVShiftBitsFor16(int bSynchronized, int32_t* shiftBits) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(125, m_kCurrentState)) return 0;
  if (shiftBits == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *shiftBits = m_lLvShiftBitsFor16;
  return 1;
}

int CCameraQZ650::SetLVCCDImageType(int bSynchronized, tagCAM_LV_CCD_IMAGE_TYPE type) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(126, m_kCurrentState)) return 0;
  if (static_cast<uint32_t>(type) > 1) return Fail(kLvInvalidCcdImageType);
  if (type == m_kLvCCDImageType) return 1;
  return ChangeLiveSetting(m_kLvBinningMode, m_lLvBytePerChannel, type, "SetLVCCDImageType");
}

int CCameraQZ650::GetLVCCDImageType(int bSynchronized, tagCAM_LV_CCD_IMAGE_TYPE* type) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(127, m_kCurrentState)) return 0;
  if (type == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *type = static_cast<tagCAM_LV_CCD_IMAGE_TYPE>(m_kLvCCDImageType);
  return 1;
}

int CCameraQZ650::SetLVROI(int bSynchronized, const tagCAM_RECTANGLE_EX* region) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(116, m_kCurrentState)) return 0;
  tagCAM_RECTANGLE_EX current{};
  if (!m_pLvRoi->GetROI(&current)) return Fail(m_pLvRoi->GetError());
  const tagCAM_RECTANGLE_EX wanted = region != nullptr ? *region : tagCAM_RECTANGLE_EX{};
  if (std::memcmp(&wanted, &current, sizeof wanted) == 0) return 1;
  m_pCommunication->InstructCamera(ID_QZ650_SDKCMD_LV_PAUSE_ON);
  EvaluationAreas areas{};
  {
    // One wait for the frame lock: the new region, the frame description and the areas it gives.
    std::lock_guard frames(m_csFrame);
    if (!m_pLvRoi->SetROI(&wanted)) {
      m_pCommunication->InstructCamera(ID_QZ650_SDKCMD_LV_PAUSE_OFF);
      return Fail(m_pLvRoi->GetError());
    }
    SetLvDmaFrameInfo();
    if (!ReadEvaluationAreas(&areas)) {
      m_pCommunication->InstructCamera(ID_QZ650_SDKCMD_LV_PAUSE_OFF);
      return 0;
    }
  }
  if (!WriteEvaluationAreas(areas)) {
    m_pCommunication->InstructCamera(ID_QZ650_SDKCMD_LV_PAUSE_OFF);
    return 0;
  }
  m_pCommunication->InstructCamera(ID_QZ650_SDKCMD_LV_PAUSE_OFF);
  return 1;
}

int CCameraQZ650::GetLVROI(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(117, m_kCurrentState)) return 0;
  if (region == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  if (!m_pLvRoi->GetROI(region)) return Fail(m_pLvRoi->GetError());
  return 1;
}

// ---- the receive thread's frame path -----------------------------------------------------------

void CCameraQZ650::HandleFrameMessage(const platform::ThreadMessage& message) {
  auto* frame = reinterpret_cast<KorvelFrameBuffer*>(message.wParam);
  CallbackNotice notice{kNoReport, 0, 0, kCAM_NO_ERROR};
  {
    std::lock_guard lock(m_csFrame);
    const int32_t state = m_kCurrentState;
    const bool acquiring = IsLive(state) || state == ID_CAMERA_STATE_REC || state == ID_CAMERA_STATE_SIA ||
                           state == ID_CAMERA_STATE_RANDOM_TRIGGER;
    if (state == ID_CAMERA_STATE_SIA && message.lParam == 3 && m_bSiaInternalStop == 0) {
      // A cancellation no stop asked for is left from an earlier still's time-out: this still goes on.
      ReleaseFrame(frame);
    } else if (acquiring && message.lParam != 0) {
      ReleaseFrame(frame);
      // A request thread that failed on the unit's loss leaves the end to the
      // loss report, which follows at once: one report, with the loss's code.
      if (!LossReportDue()) {
        notice = RequestFrameErrorProc(state, message.lParam);
        if (state == ID_CAMERA_STATE_SIA) notice = EndStill(notice);
      }
    } else if ((state == ID_CAMERA_STATE_SIA || state == ID_CAMERA_STATE_RANDOM_TRIGGER) && frame != nullptr &&
               m_pSiaAppBuffer == nullptr) {
      // A frame left from an earlier capture while this one's start has not stored its buffer yet.
      ReleaseFrame(frame);
    } else if (IsLive(state) && frame != nullptr) {
      notice = HandleLiveFrame(frame);
    } else if (state == ID_CAMERA_STATE_SIA && frame != nullptr) {
      notice = HandleStillFrame(frame);
    } else if (state == ID_CAMERA_STATE_REC && frame != nullptr) {
      notice = HandleRecFrame(frame);
    } else if (state == ID_CAMERA_STATE_RANDOM_TRIGGER && frame != nullptr) {
      notice = HandleTriggerFrame(frame);
    } else {
      // No acquisition takes frames in this state: the record goes back.
      ReleaseFrame(frame);
    }
  }
  // The application is called with the frame lock released; the frame counts as in
  // process until it returns, so that a stop on another thread waits for it.
  if (notice.id != kNoReport) {
    Trace("CCameraQZ650::ReceiveCameraFrameThread",
          "CCameraQZ650::ReceiveCameraFrameThread-Callback(%d) ErrorID:%d\n", static_cast<int>(notice.id),
          static_cast<int>(notice.error));
    if (notice.id == kCAM_REC_1FRAMERECORDEX)
      ReportRecFrame(notice);
    else
      Report(notice);
  }
  m_bFrameInProcess = 0;
}

CallbackNotice CCameraQZ650::HandleLiveFrame(KorvelFrameBuffer* frame) {
  m_bFrameInProcess = 1;
  StopTimer(m_nLvTimerId);
  m_ulExpTimeUs = frame->exposureTime;
  m_lExposedStatus = frame->exposedStatus <= 2 ? static_cast<int32_t>(frame->exposedStatus) : 3;
  if (m_bFocusRunning == 1) UpdateFocusIndicator(frame->focusValue);
  if (!CheckFrameData(frame) || m_bLvBufferReady != 1) {
    ReleaseFrame(frame);
    return CallbackNotice{kNoReport, 0, 0, kCAM_NO_ERROR};
  }
  m_bLvBufferReady = 0;
  tagCAM_ERROR error = kCAM_NO_ERROR;
  if (IsLiveHdrActive() ? CopyLvHDRImage(frame) : CopyLvImage(frame)) {
    MakeLvImageInfo(frame);
  } else {
    std::memset(m_abyLvImageInfo, 0, sizeof m_abyLvImageInfo);
    error = kLvMovieError;
  }
  // The record goes back before the application is called: the DMA side refills it meanwhile.
  ReleaseFrame(frame);
  return CallbackNotice{kCAM_1FRAMETRANSFEREX, reinterpret_cast<uint64_t>(m_abyLvImageInfo), 0, error};
}

CallbackNotice CCameraQZ650::RequestFrameErrorProc(int32_t state, int64_t kind) {
  tagCAM_ERROR error = kind == 2 ? kLvMovieTimeout : kLvMovieError;
  auto id = static_cast<tagCAM_CALLBACK_ID>(1);
  switch (state) {
    case ID_CAMERA_STATE_LV:
    case ID_CAMERA_STATE_HDR_LV:
      StopTimer(m_nLvTimerId);
      m_pCommunication->InstructCamera(ID_QZ650_SDKCMD_LV_STOP);
      id = kCAM_1FRAMETRANSFEREX;
      break;
    case ID_CAMERA_STATE_REC:
      StopTimer(m_nRecTimerId);
      m_pCommunication->InstructCamera(ID_QZ650_SDKCMD_LV_STOP);
      id = static_cast<tagCAM_CALLBACK_ID>(7);
      break;
    case ID_CAMERA_STATE_SIA:
      StopTimer(m_nSiaTimerId);
      m_pCommunication->StopStillHdr();
      if (kind == 3) {
        m_kCurrentState = IsLiveHdrActive() ? ID_CAMERA_STATE_HDR_IDLE : ID_CAMERA_STATE_IDLE;
        if (m_hSiaDoneEvent) m_hSiaDoneEvent->set();
        return CallbackNotice{kNoReport, 0, 0, kCAM_NO_ERROR};
      }
      error = static_cast<tagCAM_ERROR>(kind == 2 ? 102 : 101);
      SetError(error, kCAM_DETAIL_NONE);
      if (m_pRawProcMgr) m_pRawProcMgr->ClearShiftImages();
      id = static_cast<tagCAM_CALLBACK_ID>(3);
      break;
    case ID_CAMERA_STATE_RANDOM_TRIGGER:
      error = static_cast<tagCAM_ERROR>(173);
      SetError(error, kCAM_DETAIL_NONE);
      id = static_cast<tagCAM_CALLBACK_ID>(3);
      break;
    default:
      error = kCAM_NO_ERROR;
      break;
  }
  m_kCurrentState = IsLiveHdrActive() ? ID_CAMERA_STATE_HDR_IDLE : ID_CAMERA_STATE_IDLE;
  Trace("CCameraQZ650::RequestFrameErrorProc", "CCameraQZ650::RequestFrameErrorProc-Callback(%d) ErrorID:%d\n",
        static_cast<int>(id), static_cast<int>(error));
  return CallbackNotice{id, 0, 0, error};
}

void CCameraQZ650::ProcTimeOutLv() {
  CallbackNotice notice{kNoReport, 0, 0, kCAM_NO_ERROR};
  {
    std::lock_guard lock(m_csFrame);
    // A time-out that lost the race against a stop, or against the unit's loss, reports nothing.
    if (const int32_t state = m_kCurrentState; IsLive(state) && !LossReportDue())
      notice = RequestFrameErrorProc(state, 2);
  }
  Report(notice);
}

// ---- the live copy -----------------------------------------------------------------------------

int CCameraQZ650::CopyLvImage(const KorvelFrameBuffer* frame) {
  uint8_t* app = m_pLvAppBuffer;
  if (app == nullptr || frame == nullptr) return 0;
  const DmaFrameInfo& info = frame->info;
  uint8_t* pixels = frame->buffer + 4096;
  if (info.lvImageType == 1) {
    std::memcpy(app, pixels, std::size_t{info.width} * info.height * 2);
    return 1;
  }
  const auto outWidth = static_cast<int32_t>(info.outputWidth), outHeight = static_cast<int32_t>(info.outputHeight);
  if (m_bLvSwDevFlg) {
    // The development reads one sample around each site: never past the frame, whatever the output size.
    const int32_t columns = std::min<int32_t>(outWidth, static_cast<int32_t>(info.width) - 8 - 1);
    const int32_t rows = std::min<int32_t>(outHeight, static_cast<int32_t>(info.height) - 18 - 1);
    if (columns <= 0 || rows <= 0) return 0;
    pixroutines::ConvertBayer14ToRgb8(app, columns, rows, 4, outWidth * 4, 1, reinterpret_cast<const uint16_t*>(pixels),
                                      static_cast<int32_t>(info.width), 8, 18, 0);
    return 1;
  }
  const int32_t code = GetOrientationCodeForCopy(m_eOrientationMode);
  uint8_t* work = WorkBuffer();
  if (work == nullptr) return 0;
  const auto width = static_cast<int32_t>(info.width), height = static_cast<int32_t>(info.height);
  const auto left = static_cast<int32_t>(info.regionLeft), top = static_cast<int32_t>(info.regionTop);
  const auto regionWidth = static_cast<int32_t>(info.regionWidth);
  const auto regionHeight = static_cast<int32_t>(info.regionHeight);
  if (info.bytesPerChannel == 1) {
    if (info.bytesPerPixel == 1 && !pixroutines::ExpandMono8ToBGR32(pixels, pixels, width, height)) return 0;
    if (!pixroutines::CombineBlockBGR32(work, regionWidth, 0, 0, pixels, width, left, top, regionWidth, regionHeight, 1,
                                        1))
      return 0;
    return pixroutines::MMX32to32StretchBlt(app, outWidth, outHeight, work, regionWidth, regionHeight, code);
  }
  if (info.bytesPerPixel == 4) {
    if (!pixroutines::CombineBlock32ToRGB48(work, regionWidth, 0, 0, pixels, width, left, top, regionWidth,
                                            regionHeight, 1, m_lLvShiftBitsFor16, 1))
      return 0;
    return pixroutines::MMX48to48StretchBlt(app, outWidth, outHeight, work, regionWidth, regionHeight, code);
  }
  if (info.bytesPerPixel == 2) {
    if (!pixroutines::CombineBlockMono16(work, regionWidth, 0, 0, pixels, width, left, top, regionWidth, regionHeight,
                                         1, m_lLvShiftBitsFor16, 1))
      return 0;
    return pixroutines::MMX16to16StretchBlt(app, outWidth, outHeight, work, regionWidth, regionHeight, code);
  }
  return 0;
}

void CCameraQZ650::MakeLvImageInfo(const KorvelFrameBuffer* frame) {
  uint8_t* record = m_abyLvImageInfo;
  const DmaFrameInfo& info = frame->info;
  Put32(record, 0, info.outputWidth);
  Put32(record, 4, info.outputHeight);
  Put32(record, 8, info.lvBinning);
  Put32(record, 12, static_cast<uint32_t>(m_kColorMode));
  Put32(record, 16, static_cast<uint32_t>(m_eOrientationMode));
  Put32(record, 20, IsLiveHdrActive() && m_pHdrProc ? m_pHdrProc->m_LiveBytesPerChannel : info.bytesPerChannel);
  uint32_t exposure = frame->exposureTime, position = 0;
  if (m_lExpRotationCount >= 2 && !IsLiveHdrActive() && m_kExpMode == 0 && frame->frameNumber >= 1) {
    const uint32_t index = (frame->frameNumber - 1) % static_cast<uint32_t>(m_lExpRotationCount);
    position = index + 1;
    exposure = static_cast<uint32_t>(m_alExpRotationTime[index]);
  }
  Put32(record, 24, exposure);
  Put32(record, 28, 1000000);
  Put32(record, 88, frame->focusValue);
  Put32(record, 108, frame->frameNumber);
  Put32(record, 112, static_cast<uint32_t>(m_kColorSpace));
  Put32(record, 116, position);
  std::memcpy(m_abyFrameHeader, frame->buffer, sizeof m_abyFrameHeader);
  const uint8_t* header = m_abyFrameHeader;
  std::memcpy(record + 1272, &header, sizeof header);
  if (m_pHdrProc) {
    static_assert(sizeof(tagCAM_IP_HDR_START_PARAM) <= 1376 - 1280);
    static_assert(sizeof(tagCAM_IP_HDR_UPDATE_PARAM) <= kLvInfoBytes - 1376);
    tagCAM_IP_HDR_START_PARAM start{};
    tagCAM_IP_HDR_UPDATE_PARAM update{};
    m_pHdrProc->GetStartParam(&start);
    m_pHdrProc->GetUpdateParam(&update);
    std::memcpy(record + 1280, &start, sizeof start);
    std::memcpy(record + 1376, &update, sizeof update);
  }
}

// ---- focus indicator ---------------------------------------------------------------------------

void CCameraQZ650::UpdateFocusIndicator(uint32_t value) {
  std::lock_guard lock(m_csFocus);
  m_ulFocusCurrentValue = value;
  m_ulFocusCurrentMaxValue = std::max(m_ulFocusCurrentMaxValue, value);
  if (m_ulFocusReferenceValue == 0) {
    if (value == 0)
      m_lFocusIndicator = 0;
    else
      m_ulFocusReferenceValue = value;
  } else {
    m_lFocusIndicator = static_cast<int32_t>(value * 80.0 / m_ulFocusReferenceValue);
  }
  TrackFocusReference();
  m_lFocusIndicatorMax = std::max(m_lFocusIndicatorMax, m_lFocusIndicator);
}

void CCameraQZ650::TrackFocusReference() {
  const int32_t indicator = m_lFocusIndicator;
  bool rereference = indicator <= 20 || indicator >= 100;
  if (!rereference) {
    const uint64_t now = TickMs();
    if (!m_bFocusTracking || std::abs(indicator - m_lFocusTrackValue) > 5) {
      m_bFocusTracking = 1;
      m_lFocusTrackValue = indicator;
      m_dwFocusTrackStart = now;
    } else if (now - m_dwFocusTrackStart >= 5000) {
      rereference = true;
    }
  }
  if (rereference) {
    m_ulFocusReferenceValue = m_ulFocusCurrentValue;
    m_lFocusIndicator = 80;
    m_lFocusIndicatorMax = 80;
    m_bFocusTracking = 0;
  }
}
