// CCameraQZDIO: live view, the double-buffer hand-over of live frames and
// the reception of the frames the transport delivers.
#include <cfloat>
#include <cmath>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "usbcore/cameraqzdio.h"
#include "usbcore/coreproperties.h"
#include "usbcore/framecheck.h"
#include "usbcore/orientedcopy.h"
#include "usbcore/rawtone.h"
#include "wirelink/core_protocol.h"

using namespace usbcore;

namespace {

constexpr uint32_t kRawKind = 2;
constexpr uint32_t kLayoutYuv = 17;
constexpr uint32_t kInfoWordsEnd = 900;  // past the last status word (896)

uint32_t Word(const uint8_t* frame, uint32_t offset) { return core::readU32(frame + offset); }

bool IsLive(int32_t state) { return state == DIO_STATE_LIVE || state == DIO_STATE_HDR_LIVE; }

}  // namespace

// --- pause and resume around setters ---

int CCameraQZDIO::PauseLive() {
  if (!IsLive(GetState())) return 1;
  if (CORE_USB_StopLiveThread(Transport()) != 1) return 0;
  return Execute(core::CORE_CMD_ID_LIVE_STOP, nullptr, nullptr) == 0 ? 1 : 0;
}

int CCameraQZDIO::ResumeLive() {
  if (!IsLive(GetState())) return 1;
  if (Execute(core::CORE_CMD_ID_LIVE_START, nullptr, nullptr) != 0) return 0;
  return CORE_USB_StartLiveThread(Transport()) == 1 ? 1 : 0;
}

// --- operations ---

int CCameraQZDIO::StartLVMovie(int bSynchronized, unsigned char* buffer) {
  Trace("CCameraQZDIO::StartLVMovie Start.\n");
  const std::lock_guard starting(liveStartLock_);
  if (bSynchronized != 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  const int32_t previous = GetState();
  if (!CheckFuncEnable(118, previous)) return 0;
  if (previous == DIO_STATE_HDR_IDLE && m_kLvCCDImageType == 1) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  if (buffer == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  if (callback_.Callback() == nullptr) return Fail(kCAM_NO_CALLBACK_FUNC);
  const bool hdr = previous == DIO_STATE_HDR_IDLE;
  const int32_t liveState = hdr ? DIO_STATE_HDR_LIVE : DIO_STATE_LIVE;
  // Taken from the state the check saw, before anything is written: a still or another start that
  // a second thread began meanwhile has the camera and its image conditions, and this one leaves
  // them to it.
  if (ClaimState({previous}, liveState) < 0) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  const auto refuse = [&](tagCAM_ERROR error) {
    ClaimState({liveState}, previous);
    return Fail(error);
  };
  if (!SetLvSizeCondition(static_cast<uint32_t>(lvWidth_.load()), static_cast<uint32_t>(lvHeight_.load()), lvBinning_,
                          0) ||
      !SetLvOtherCondition()) {
    Trace("CCameraQZDIO::StartLVMovie End(Error:condition).\n");
    return refuse(kCAM_API_INTERNAL_ERROR);
  }
  if (hdr) {
    if (const int result = StartHdrLive(); result != 0) return refuse(static_cast<tagCAM_ERROR>(result));
  }
  if (!StartTimer(timeoutMs_, &CCameraQZDIO::ProcTimeOutLv, &lvTimer_))
    return refuse(kCAM_WINAPI_CANNOT_START_TIMEOUT_TIMER);
  if (Execute(core::CORE_CMD_ID_LIVE_START, nullptr, nullptr) != 0) {
    StopTimer(&lvTimer_);
    return refuse(kCAM_API_INTERNAL_ERROR);
  }
  {
    std::lock_guard lock(paramLock_);
    aeSequence_ = wbSequence_ = bbSequence_ = -1;
  }
  lvBuffer_ = buffer;
  {
    std::lock_guard lock(lvReadyLock_);
    lvBufferReady_ = true;
  }
  if (CORE_USB_StartLiveThread(Transport()) != 1) {
    StopTimer(&lvTimer_);
    return refuse(kCAM_API_INTERNAL_ERROR);
  }
  Trace("CCameraQZDIO::StartLVMovie End.\n");
  return 1;
}

int CCameraQZDIO::StopLVMovie(int bSynchronized) {
  Trace("CCameraQZDIO::StopLVMovie Start.\n");
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(119, GetState())) return 0;
  // One of a stop, a time-out and a receive error ends the live view.
  const int32_t from = ClaimState({DIO_STATE_LIVE}, DIO_STATE_IDLE) >= 0 ? DIO_STATE_LIVE
                       : ClaimState({DIO_STATE_HDR_LIVE}, DIO_STATE_HDR_IDLE) >= 0 ? DIO_STATE_HDR_LIVE
                                                                                   : -1;
  if (from < 0) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  const int result = StopLiveNow(from);
  Trace("CCameraQZDIO::StopLVMovie End.\n");
  return result;
}

// The stop's work once the state has been claimed.
int CCameraQZDIO::StopLiveNow(int32_t from) {
  StopTimer(&lvTimer_);
  {
    std::lock_guard lock(lvReadyLock_);
    lvBufferReady_ = false;
  }
  if (CORE_USB_StopLiveThread(Transport()) != 1) Trace("CCameraQZDIO::StopLVMovie CORE_USB_StopLiveThread failed.\n");
  // A failed stop command is recorded; the stop goes on. A camera that does
  // not answer it is lost, and the writes below are not sent to it.
  if (!Command(core::CORE_CMD_ID_LIVE_STOP) && !cameraLost_)
    SetErrorPair(kCAM_API_INTERNAL_ERROR, kCAM_DETAIL_NONE);
  if (from == DIO_STATE_HDR_LIVE) EndHdrRotation();
  if (m_kExpMode != kCAM_EXP_MANUAL) {
    const int32_t us = aeExposureUs_;
    if (WriteProperty(CORE_PROPERTY_ID_EXP_AE_EXP_TIME_US, {static_cast<uint32_t>(us)})) manualExposureUs_ = us;
  }
  // Pending measurements end with the live view; a waiting caller is released.
  EndPendingMeasurements();
  if (m_kWbMode == 1 && WriteProperty(CORE_PROPERTY_ID_WB_MODE, {0})) m_kWbMode = 2;
  if (m_kBbMode == 2 && WriteProperty(CORE_PROPERTY_ID_BB_MODE, {0})) m_kBbMode = 0;
  return 1;
}

void CCameraQZDIO::EndPendingMeasurements() {
  bool white = false, black = false;
  {
    std::lock_guard lock(paramLock_);
    white = std::exchange(m_bWbCalibrating, false);
    black = std::exchange(m_bBbCalibrating, false);
  }
  if (white) {
    if (wbDone_) wbDone_->set();
    WriteProperty(CORE_PROPERTY_ID_WB_MODE, {0});
    Callback(kCAM_WB_CALIBRATEEX, 0, 0, kCAM_WB_CALIBRATE_ERROR);
  }
  if (black) {
    if (bbDone_) bbDone_->set();
    WriteProperty(CORE_PROPERTY_ID_BB_MODE, {0});
    Callback(kCAM_BB_CALIBRATEEX, 0, 0, static_cast<tagCAM_ERROR>(53));
  }
}

int CCameraQZDIO::ContinueLVMovie(int bSynchronized, unsigned char* buffer) {
  if (bSynchronized != 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(120, GetState())) return 0;
  if (buffer == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  if (callback_.Callback() == nullptr) return Fail(kCAM_NO_CALLBACK_FUNC);
  if (!StartTimer(timeoutMs_, &CCameraQZDIO::ProcTimeOutLv, &lvTimer_))
    return Fail(kCAM_WINAPI_CANNOT_START_TIMEOUT_TIMER);
  lvBuffer_ = buffer;
  std::lock_guard lock(lvReadyLock_);
  lvBufferReady_ = true;
  return 1;
}

int CCameraQZDIO::SetLVImageSize(int bSynchronized, int32_t width, int32_t height) {
  Trace("CCameraQZDIO::SetLVImageSize Start.\n");
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(112, GetState())) return 0;
  if (!CheckLvSizeCondition(width, height, lvBinning_)) return Fail(kCAM_LV_INVALID_IMAGE_SIZE);
  const double oldRatio = double(lvWidth_) / double(lvHeight_);
  const double newRatio = double(width) / double(height);
  const int32_t aspect = std::fabs(oldRatio - newRatio) >= DBL_EPSILON ? 1 : 0;
  if (!PauseLive()) {
    ResumeLive();
    return Fail(kCAM_API_INTERNAL_ERROR);
  }
  const bool ok = SetLvSizeCondition(static_cast<uint32_t>(width), static_cast<uint32_t>(height), lvBinning_, aspect);
  if (ok) {
    lvWidth_ = width;
    lvHeight_ = height;
  }
  if (!ResumeLive() || !ok) return Fail(kCAM_API_INTERNAL_ERROR);
  return 1;
}

int CCameraQZDIO::GetLVImageSize(int bSynchronized, int32_t* width, int32_t* height) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(113, GetState())) return 0;
  if (width == nullptr || height == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *width = lvWidth_;
  *height = lvHeight_;
  return 1;
}

int CCameraQZDIO::SetLVBinningMode(int bSynchronized, tagCAM_LV_BINNING_MODE mode) {
  Trace("CCameraQZDIO::SetLVBinningMode Start.\n");
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(114, GetState())) return 0;
  const int32_t binning = static_cast<int32_t>(mode);
  if (!CheckLvSizeCondition(lvWidth_, lvHeight_, binning)) return Fail(kCAM_LV_INVALID_BINNING_MODE);
  if (!PauseLive()) {
    ResumeLive();
    return Fail(kCAM_API_INTERNAL_ERROR);
  }
  const bool ok =
      SetLvSizeCondition(static_cast<uint32_t>(lvWidth_.load()), static_cast<uint32_t>(lvHeight_.load()), binning, 0);
  if (ok) lvBinning_ = binning;
  if (!ResumeLive() || !ok) return Fail(kCAM_API_INTERNAL_ERROR);
  return 1;
}

int CCameraQZDIO::GetLVBinningMode(int bSynchronized, tagCAM_LV_BINNING_MODE* mode) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(115, GetState())) return 0;
  if (mode == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *mode = static_cast<tagCAM_LV_BINNING_MODE>(lvBinning_.load());
  return 1;
}

int CCameraQZDIO::SetLVBytesAChannel(int bSynchronized, int32_t bytes) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(122, GetState())) return 0;
  if (bytes != 1 && bytes != 2) return Fail(kCAM_LV_INVALID_BYTES_A_CHANNEL);
  if (bytes == lvBytesPerChannel_) return 1;
  if (m_kLvCCDImageType != 0) {
    lvBytesPerChannel_ = bytes;
    return 1;
  }
  if (!PauseLive()) {
    ResumeLive();
    return Fail(kCAM_API_INTERNAL_ERROR);
  }
  const bool ok = WriteProperty(CORE_PROPERTY_ID_LIVE_IMAGE_TYPE, {bytes == 2 ? 1u : 0u});
  if (ok) lvBytesPerChannel_ = bytes;
  if (!ResumeLive() || !ok) return Fail(kCAM_API_INTERNAL_ERROR);
  return 1;
}

int CCameraQZDIO::GetLVBytesAChannel(int bSynchronized, int32_t* bytes) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(123, GetState())) return 0;
  if (bytes == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *bytes = lvBytesPerChannel_;
  return 1;
}

int CCameraQZDIO::SetLVShiftBitsFor16(int bSynchronized, int32_t shiftBits) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(124, GetState())) return 0;
  if (shiftBits < 0 || shiftBits > 6) return Fail(static_cast<tagCAM_ERROR>(148));
  lvShiftBits_ = shiftBits;
  return 1;
}

int CCameraQZDIO::GetLVShiftBitsFor16(int bSynchronized, int32_t* shiftBits) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(125, GetState())) return 0;
  if (shiftBits == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *shiftBits = lvShiftBits_;
  return 1;
}

int CCameraQZDIO::SetLVROI(int bSynchronized, const tagCAM_RECTANGLE_EX* region) {
  Trace("CCameraQZDIO::SetLVROI Start.\n");
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(116, GetState())) return 0;
  const tagCAM_RECTANGLE_EX wanted = region ? *region : tagCAM_RECTANGLE_EX{0, 0, 0, 0};
  const bool whole = wanted.left == 0 && wanted.top == 0 && wanted.right == 0 && wanted.bottom == 0;
  if (!whole && !CheckLvRoiSize(wanted.right - wanted.left + 1, wanted.bottom - wanted.top + 1))
    return Fail(kCAM_LV_INVALID_ROI_RECT);
  tagCAM_RECTANGLE_EX regions[6];
  {
    std::lock_guard lock(roiLock_);
    if (!roi_) return Fail(kCAM_LV_INVALID_ROI_RECT);
    tagCAM_RECTANGLE_EX current{};
    roi_->GetRegion(&current, CROIControllerQZ2::kLiveRoi);
    if (std::memcmp(&current, &wanted, sizeof current) == 0) return 1;
    if (!roi_->SetRegion(&wanted, CROIControllerQZ2::kLiveRoi)) return Fail(kCAM_LV_INVALID_ROI_RECT);
    for (int i = 1; i <= 5; ++i) roi_->GetRawRegion(&regions[i], i);
  }
  if (!PauseLive()) {
    ResumeLive();
    return Fail(kCAM_API_INTERNAL_ERROR);
  }
  for (int i = 1; i <= 5; ++i) SetRegionToCamera(&regions[i], i, lvWidth_, lvHeight_);
  if (!ResumeLive()) return Fail(kCAM_API_INTERNAL_ERROR);
  return 1;
}

int CCameraQZDIO::GetLVROI(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  return GetControllerRegion(bSynchronized, 117, false, CROIControllerQZ2::kLiveRoi, region);
}

int CCameraQZDIO::GetControllerRegion(int bSynchronized, int32_t functionId, bool recording, int index,
                                      tagCAM_RECTANGLE_EX* region) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(functionId, GetState())) return 0;
  if (region == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  std::lock_guard lock(roiLock_);
  const auto& controller = recording ? recRoi_ : roi_;
  if (!controller) return Fail(kCAM_API_INTERNAL_ERROR);
  controller->GetRegion(region, index);
  return 1;
}

int CCameraQZDIO::GetLVMovieState(int bSynchronized, tagCAM_LV_MOVIE_STATE* state) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  const int32_t current = GetState();
  if (!CheckFuncEnable(121, current)) return 0;
  if (state == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *state = static_cast<tagCAM_LV_MOVIE_STATE>(IsLive(current) ? 0 : 1);
  return 1;
}

int CCameraQZDIO::SetLVCCDImageType(int bSynchronized, tagCAM_LV_CCD_IMAGE_TYPE type) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(126, GetState())) return 0;
  if (type != 0 && type != 1) return Fail(kCAM_LV_INVALID_CCD_IMAGE_TYPE);
  if (type == m_kLvCCDImageType) return 1;
  const uint32_t value = type == 1 ? 2u : lvBytesPerChannel_ == 2 ? 1u : 0u;
  if (!WriteProperty(CORE_PROPERTY_ID_LIVE_IMAGE_TYPE, {value})) return Fail(kCAM_API_INTERNAL_ERROR);
  m_kLvCCDImageType = type;
  return 1;
}

int CCameraQZDIO::GetLVCCDImageType(int bSynchronized, tagCAM_LV_CCD_IMAGE_TYPE* type) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(127, GetState())) return 0;
  if (type == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *type = static_cast<tagCAM_LV_CCD_IMAGE_TYPE>(m_kLvCCDImageType.load());
  return 1;
}

// --- frame reception ---

void CCameraQZDIO::ReceiveFrameThread(uint32_t size, void* frame, uint32_t error, void* user) {
  static_cast<CCameraQZDIO*>(user)->ReceiveFrameLoop(size, static_cast<const uint8_t*>(frame), error);
}

void CCameraQZDIO::ReceiveFrameLoop(uint32_t size, const uint8_t* frame, uint32_t error) {
  const int32_t state = GetState();
  if (IsLive(state))
    ReceiveFrameLv(size, frame, error);
  else if (state == DIO_STATE_RECORD)
    ReceiveFrameRec(size, frame, error);
  else if (state == DIO_STATE_STILL)
    ReceiveFrameSia(size, frame, error);
  else if (state == DIO_STATE_TRIGGER)
    ReceiveFrameRan(size, frame, error);
}

// A live frame must fit what was received and what was configured before
// anything is copied out of it.
bool CCameraQZDIO::CheckLvFrame(uint32_t size, const uint8_t* frame) const {
  auto misfit = [&](const char* what) {
    TraceFormat("CCameraQZDIO::ReceiveFrameLv frame dropped (%s).\n", what);
    return false;
  };
  FrameShape shape{};
  // The status words the frame handler reads lie inside the information block.
  if (const char* why = ReadFrameShape(size, frame, kInfoWordsEnd, &shape)) return misfit(why);
  const uint32_t width = shape.width, height = shape.height;
  const bool raw = Word(frame, 48) == kRawKind;
  if (raw != (m_kLvCCDImageType == 1)) return misfit("data kind");
  if (width != static_cast<uint32_t>(lvWidth_.load())) return misfit("width");
  tagCAM_RECTANGLE_EX roi{};
  int orientation = 0;
  if (!LiveRegion(&roi, &orientation)) return misfit("no region");
  uint64_t rowBytes = 0;
  if (raw) {
    if (height > static_cast<uint32_t>(lvHeight_.load())) return misfit("height");
    RawPlaneDesc plane{width, height, 12, 0, nullptr};
    rowBytes = GetPackedRawStride(&plane);
  } else {
    if (const char* why = CheckFrameRegion(shape, roi)) return misfit(why);
    const uint32_t layout = Word(frame, core::kFrameLayoutCode);
    // With HDR on the camera sends 16-bit samples whatever the application's width.
    const bool wide = lvBytesPerChannel_ == 2 || hdrMode_ != 0;
    rowBytes = layout == kLayoutYuv ? uint64_t{width} * 2 : uint64_t{width} * 3 * (wide ? 2 : 1);
  }
  if (const char* why = CheckFrameRows(size, shape, rowBytes)) return misfit(why);
  return true;
}

void CCameraQZDIO::ReceiveFrameLv(uint32_t size, const uint8_t* frame, uint32_t error) {
  if (error == 1 || frame == nullptr) {
    // The receive thread failed: the live view ends, once.
    const int32_t from = ClaimState({DIO_STATE_LIVE}, DIO_STATE_IDLE) >= 0 ? DIO_STATE_LIVE
                         : ClaimState({DIO_STATE_HDR_LIVE}, DIO_STATE_HDR_IDLE) >= 0 ? DIO_STATE_HDR_LIVE
                                                                                     : -1;
    if (from < 0) return;
    StopTimer(&lvTimer_);
    {
      std::lock_guard lock(lvReadyLock_);
      lvBufferReady_ = false;
    }
    CORE_USB_StopLiveThread(Transport());
    Command(core::CORE_CMD_ID_LIVE_STOP);
    if (from == DIO_STATE_HDR_LIVE) EndHdrRotation();
    if (EndsWithTheLoss(from)) return;
    SetErrorPair(kCAM_LV_MOVIE_ERROR, kCAM_DETAIL_NONE);
    Callback(kCAM_1FRAMETRANSFEREX, 0, 0, kCAM_LV_MOVIE_ERROR);
    EndPendingMeasurements();
    return;
  }
  // The frame answers the hand-over: its time-out is over, unless it has
  // struck already (then the time-out reports, not the frame).
  {
    std::lock_guard lock(stateLock_);
    if (!IsLive(state_)) return;
    if (const uint32_t id = lvTimer_.exchange(0)) mmtimer::kill(id);
  }
  if (!CheckLvFrame(size, frame)) return;
  if (hdrMode_ != 0) {
    tagCAM_ERROR hdrError = kCAM_NO_ERROR;
    if (ReceiveHdrLiveFrame(frame, &hdrError)) {
      DioLvImageInfo info;
      MakeLvImageInfo(frame, &info);
      Callback(kCAM_1FRAMETRANSFEREX, reinterpret_cast<uint64_t>(&info), 0, kCAM_NO_ERROR);
    } else if (hdrError != kCAM_NO_ERROR) {
      TraceFormat("CCameraQZDIO::ReceiveFrameLv HDR copy failed (%d).\n", static_cast<int>(hdrError));
    }
    UpdateFrameStatus(frame);
    return;
  }
  bool ready = false;
  {
    std::lock_guard lock(lvReadyLock_);
    ready = lvBufferReady_;
    lvBufferReady_ = false;
  }
  if (ready) {
    DioLvImageInfo info;
    MakeLvImageInfo(frame, &info);
    CopyLvImage(lvBuffer_, frame);
    Callback(kCAM_1FRAMETRANSFEREX, reinterpret_cast<uint64_t>(&info), 0, kCAM_NO_ERROR);
  }
  UpdateFrameStatus(frame);
}

void CCameraQZDIO::MakeLvImageInfo(const uint8_t* frame, DioLvImageInfo* info) {
  std::memset(info, 0, sizeof *info);
  tagCAM_RECTANGLE_EX roi{};
  int orientation = 0;
  LiveRegion(&roi, &orientation);
  const bool raw = Word(frame, 48) == kRawKind;
  info->width = raw ? static_cast<int32_t>(Word(frame, core::kFrameWidth)) : roi.right - roi.left + 1;
  info->height = static_cast<int32_t>(Word(frame, core::kFrameHeight));
  info->binning = lvBinning_;
  info->colorMode = m_kIpColorMode;
  info->orientation = orientation;
  info->bytesPerChannel = lvBytesPerChannel_;
  info->exposure = {static_cast<int32_t>(Word(frame, 140)), 1000000};
  for (int i = 0; i < 4; ++i) {
    info->words112[i] = Word(frame, 112 + 4 * i);
    info->words556[i] = Word(frame, 556 + 4 * i);
    info->words424[i] = Word(frame, 424 + 4 * i);
    info->words648[i] = Word(frame, 648 + 4 * i);
  }
  for (int i = 0; i < 3; ++i) {
    info->words576[i] = Word(frame, 576 + 4 * i);
    info->words668[i] = Word(frame, 668 + 4 * i);
  }
  info->frameCounter = Word(frame, 44);
  info->colorSpace = m_kIpColorSpace;
  info->word200 = Word(frame, 200);
  info->infoBlock = reinterpret_cast<uint64_t>(frame + core::kFrameHeaderBytes);
  info->secondTime = {static_cast<int32_t>(Word(frame, 144)), 1000000};
  info->word136 = Word(frame, 136);
  info->infoLength = Word(frame, core::kFrameInfoLength);
  info->detectionResult = m_kIpObjectDetectionMode != 0 ? static_cast<int32_t>(Word(frame, 896)) : -1;
}

void CCameraQZDIO::CopyLvImage(uint8_t* buffer, const uint8_t* frame) {
  const uint8_t* pixels = frame + core::kFrameHeaderBytes + Word(frame, core::kFrameInfoLength);
  const uint32_t width = Word(frame, core::kFrameWidth);
  const uint32_t height = Word(frame, core::kFrameHeight);
  const uint32_t pitch = Word(frame, core::kFramePitch);
  if (Word(frame, 48) == kRawKind) {
    const RawPlaneDesc dst{width, height, 14, width * 2, buffer};
    const RawPlaneDesc src{width, height, 12, pitch, const_cast<uint8_t*>(pixels)};
    UnpackRawBlocks(&dst, &src);
    return;
  }
  if (Word(frame, core::kFrameLayoutCode) == kLayoutYuv) {
    ConvertYuv422ToBgrx(buffer, width, 4, pixels, pitch / 2, width, height);
    return;
  }
  tagCAM_RECTANGLE_EX roi{};
  int orientation = 0;
  LiveRegion(&roi, &orientation);
  const auto left = static_cast<uint32_t>(roi.left);
  const auto roiWidth = static_cast<uint32_t>(roi.right - roi.left + 1);
  if (lvBytesPerChannel_ == 2) {
    CopyRgb16Oriented(reinterpret_cast<uint16_t*>(buffer), roiWidth, 3, reinterpret_cast<const uint16_t*>(pixels),
                      pitch / 6, 3, left, 0, roiWidth, height, orientation, lvShiftBits_, 0);
  } else {
    CopyRgb8Oriented(buffer, roiWidth, 4, pixels, pitch / 3, 3, left, 0, roiWidth, height, orientation, 0, 0);
  }
}

void CCameraQZDIO::UpdateFrameStatus(const uint8_t* frame) {
  const int32_t mode = m_kExpMode;
  if (mode != kCAM_EXP_MANUAL) {
    const uint32_t state = Word(frame, 128);
    m_kAeStatus = state <= 2 ? static_cast<int32_t>(state) : 3;
    aeExposureUs_ = static_cast<int32_t>(Word(frame, 140));
  }
  if (m_bFcsRunning) UpdateFocus(Word(frame, 404));

  // What ended with this frame, reported after the bookkeeping.
  bool oneTimeDone = false, wbDone = false, bbDone = false;
  tagCAM_ERROR oneTimeError = kCAM_NO_ERROR, bbResult = kCAM_NO_ERROR;
  bool wbOnePushEnded = false, bbOnePushEnded = false;
  {
    std::lock_guard lock(paramLock_);
    const uint32_t aeSeq = Word(frame, 344);
    const bool aeChanged = aeSequence_ >= 0 && aeSequence_ != aeSeq;
    aeSequence_ = aeSeq;
    if (aeChanged && (mode == kCAM_EXP_AE_NORMAL_ONE_TIME || mode == kCAM_EXP_AE_SFL_ONE_TIME ||
                      mode == kCAM_EXP_AE_SFL2_ONE_TIME)) {
      oneTimeDone = true;
      if (Word(frame, 340) != 2)
        oneTimeError = static_cast<tagCAM_ERROR>(mode == kCAM_EXP_AE_NORMAL_ONE_TIME ? 33
                                                 : mode == kCAM_EXP_AE_SFL_ONE_TIME ? 34
                                                                                    : 164);
    }

    const uint32_t wbSeq = Word(frame, 624);
    const bool wbChanged = wbSequence_ >= 0 && wbSequence_ != wbSeq;
    wbSequence_ = wbSeq;
    auto takeGains = [&] {
      for (int i = 0; i < 3; ++i) m_dWbGain[i] = Word(frame, 604 + 4 * i) / 256.0;
    };
    if (m_kWbMode == 2 && m_bWbCalibrating && Word(frame, 600) == m_lWbCalibrationId) {
      takeGains();
      m_bWbCalibrating = false;
      wbDone = true;
    } else if (m_kWbMode == 1 && wbChanged) {
      takeGains();
      m_kWbMode = 2;
      m_bWbCalibrating = false;
      wbDone = wbOnePushEnded = true;
    } else if (m_kWbMode == 0 && Word(frame, 572) == 2) {
      takeGains();
    }

    const uint32_t bbSeq = Word(frame, 712);
    const bool bbChanged = bbSequence_ >= 0 && bbSequence_ != bbSeq;
    bbSequence_ = bbSeq;
    auto takeOffsets = [&] {
      for (int i = 0; i < 3; ++i) m_sBbOffset[i] = static_cast<int16_t>(Word(frame, 696 + 4 * i));
    };
    if (m_kBbMode == 0 && m_bBbCalibrating && Word(frame, 692) == m_lBbCalibrationId) {
      if (Word(frame, 708) != 0)
        bbResult = static_cast<tagCAM_ERROR>(53);
      else
        takeOffsets();
      m_bBbCalibrating = false;
      bbDone = true;
    } else if (m_kBbMode == 2 && bbChanged) {
      takeOffsets();
      m_kBbMode = 0;
      m_bBbCalibrating = false;
      bbDone = bbOnePushEnded = true;
    } else if (m_kBbMode == 1 && Word(frame, 664) == 2) {
      takeOffsets();
    }
  }
  if (oneTimeDone) {
    if (oneTimeError == kCAM_NO_ERROR) {
      WriteProperty(CORE_PROPERTY_ID_EXP_AE_EXP_TIME_US, {Word(frame, 140)});
      WriteProperty(CORE_PROPERTY_ID_EXP_MODE, {0});
    }
    manualExposureUs_ = static_cast<int32_t>(Word(frame, 140));
    m_kExpMode = kCAM_EXP_MANUAL;
    m_kAeStatus = 3;
    Callback(kCAM_EXP_SETMODEEX, static_cast<uint64_t>(mode), 0, oneTimeError);
  }
  if (wbDone) {
    if (wbOnePushEnded) WriteProperty(CORE_PROPERTY_ID_WB_MODE, {0});
    if (wbDone_) wbDone_->set();
    Callback(kCAM_WB_CALIBRATEEX, 0, 0, kCAM_NO_ERROR);
  }
  if (bbDone) {
    if (bbOnePushEnded) WriteProperty(CORE_PROPERTY_ID_BB_MODE, {0});
    if (bbDone_) bbDone_->set();
    Callback(kCAM_BB_CALIBRATEEX, 0, 0, bbResult);
  }
}

void CCameraQZDIO::UpdateFocus(uint32_t current) {
  std::lock_guard lock(paramLock_);
  m_ulFcsValue = current;
  m_ulFcsMaxValue = std::max(m_ulFcsMaxValue, current);
  auto rebase = [&] {
    fcsReference_ = current;
    m_lFcsIndicator = 80;
    m_lFcsMaxIndicator = 80;
    fcsNotedAt_ = 0;
  };
  if (fcsReference_ == 0) {
    if (current != 0)
      rebase();
    else
      m_lFcsIndicator = 0;
    return;
  }
  const auto indicator = static_cast<int32_t>(uint64_t{current} * 80 / fcsReference_);
  m_lFcsIndicator = indicator;
  m_lFcsMaxIndicator = std::max(m_lFcsMaxIndicator, indicator);
  if (indicator < 21 || indicator > 99) {
    rebase();
    return;
  }
  const uint64_t now = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count()) + 1;
  if (fcsNotedAt_ == 0 || std::abs(indicator - fcsNotedIndicator_) > 5) {
    fcsNotedIndicator_ = indicator;
    fcsNotedAt_ = now;
  } else if (now - fcsNotedAt_ > 4999) {
    rebase();
  }
}

// --- time-out ---

void CCameraQZDIO::ProcTimeOutLv(uint32_t id, void* user) {
  auto* self = static_cast<CCameraQZDIO*>(user);
  int32_t from = -1;
  {
    // Acts only while this timer is the current one and the live view runs:
    // a frame that took the timer first, or a stop, wins.
    std::lock_guard lock(self->stateLock_);
    if (self->lvTimer_.load() != id || !IsLive(self->state_)) return;
    self->lvTimer_ = 0;
    from = self->state_;
    self->state_ = from == DIO_STATE_HDR_LIVE ? DIO_STATE_HDR_IDLE : DIO_STATE_IDLE;
  }
  self->StopLiveNow(from);
  if (self->EndsWithTheLoss(from)) return;
  self->SetErrorPair(kCAM_LV_MOVIE_TIMEOUT, kCAM_DETAIL_NONE);
  self->Callback(kCAM_1FRAMETRANSFEREX, 0, 0, kCAM_LV_MOVIE_TIMEOUT);
}
