// CCameraQZDIO: still capture. The camera takes the still on its own; the
// transport's still thread fetches the frame, and the receive path copies it
// (or accumulates it) into the application's buffer and reports it.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "usbcore/cameraqzdio.h"
#include "usbcore/coreproperties.h"
#include "usbcore/framecheck.h"
#include "usbcore/orientedcopy.h"
#include "usbcore/rawtone.h"
#include "wirelink/core_protocol.h"

using namespace usbcore;

namespace {

constexpr uint32_t kStillDataKind = 44;  // 2: raw Bayer data
constexpr uint32_t kStillExposureUs = 80;
constexpr uint32_t kRawKind = 2;

uint32_t Word(const uint8_t* frame, uint32_t offset) { return core::readU32(frame + offset); }

bool SameRegion(const tagCAM_RECTANGLE_EX& a, const tagCAM_RECTANGLE_EX& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

bool CCameraQZDIO::StillRegion(tagCAM_RECTANGLE_EX* region, int* orientation) const {
  std::lock_guard lock(roiLock_);
  if (!roi_) return false;
  roi_->GetRawRegion(region, CROIControllerQZ2::kStillRoi);
  roi_->GetOrientation(orientation);
  return true;
}

int CCameraQZDIO::SetSiaSizeCondition(uint32_t width, uint32_t height, int32_t binning, int32_t shiftMode,
                                      int32_t aspectFlag) {
  const auto w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
  const int32_t binningCode = ToStillBinningCode(binning);
  if (binningCode < 0) {
    Trace("CCameraQZDIO::SetSiaSizeCondition Unsupported binning mode\n");
    return 0;
  }
  if (!WriteProperty(CORE_PROPERTY_ID_STILL_BINNING_MODE, {static_cast<uint32_t>(binningCode)})) return 0;
  const int32_t sizeCode = ToStillSizeCode(w, h, binning);
  if (sizeCode < 0 || !WriteProperty(CORE_PROPERTY_ID_STILL_IMAGE_SIZE, {static_cast<uint32_t>(sizeCode)})) return 0;
  const int32_t shiftCode = ToStillShiftModeCode(shiftMode);
  if (shiftCode < 0) return 0;
  if (!WriteProperty(CORE_PROPERTY_ID_STILL_SHIFT_MODE, {static_cast<uint32_t>(shiftCode)}))
    return Fail(kCAM_API_INTERNAL_ERROR);
  tagCAM_RECTANGLE_EX region{};
  {
    std::lock_guard lock(roiLock_);
    if (!roi_) return 0;
    if (aspectFlag)
      roi_->ResetSIASize(w, h);
    else
      roi_->ChangeSIASize(w, h);
    roi_->GetRawRegion(&region, CROIControllerQZ2::kStillRoi);
  }
  SetRegionToCamera(&region, 0, w, h);
  return 1;
}

int CCameraQZDIO::SetSIABytesAChannel(int bSynchronized, int32_t bytes) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(145, GetState())) return 0;
  if (bytes != 1 && bytes != 2) return Fail(kCAM_SIA_INVALID_BYTES_A_CHANNEL);
  if (m_kSiaCCDImageType == 0 && bytes != m_lSiaBytePerChannel &&
      !WriteProperty(CORE_PROPERTY_ID_STILL_IMAGE_TYPE, {bytes == 2 ? 1u : 0u}))
    return Fail(kCAM_API_INTERNAL_ERROR);
  m_lSiaBytePerChannel = bytes;
  return 1;
}

int CCameraQZDIO::GetSIABytesAChannel(int bSynchronized, int32_t* bytes) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(146, GetState())) return 0;
  if (bytes == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *bytes = m_lSiaBytePerChannel;
  return 1;
}

int CCameraQZDIO::SetSIAShiftBitsFor16(int bSynchronized, int32_t shiftBits) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(147, GetState())) return 0;
  if (static_cast<uint32_t>(shiftBits) > 6) return Fail(kCAM_SIA_INVALID_SHIFT_BITS_FOR_16);
  siaShiftBits_ = shiftBits;
  return 1;
}

int CCameraQZDIO::GetSIAShiftBitsFor16(int bSynchronized, int32_t* shiftBits) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(148, GetState())) return 0;
  if (shiftBits == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *shiftBits = siaShiftBits_;
  return 1;
}

int CCameraQZDIO::SetSIAAccumulateMode(int bSynchronized, tagCAM_SIA_ACCUMULATE_MODE mode) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(151, GetState())) return 0;
  if (static_cast<uint32_t>(mode) > 2) return Fail(kCAM_SIA_INVALID_ACCUMULATE_MODE);
  m_kSiaAccumulateMode = mode;
  return 1;
}

int CCameraQZDIO::GetSIAAccumulateMode(int bSynchronized, tagCAM_SIA_ACCUMULATE_MODE* mode) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(152, GetState())) return 0;
  if (mode == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *mode = static_cast<tagCAM_SIA_ACCUMULATE_MODE>(m_kSiaAccumulateMode.load());
  return 1;
}

int CCameraQZDIO::SetSIAAccumulateTimes(int bSynchronized, int32_t times) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(153, GetState())) return 0;
  if (times < 1 || times > 64) return Fail(kCAM_SIA_INVALID_ACCUMULATE_TIMES);
  m_lSiaAccumulateTimes = times;
  return 1;
}

int CCameraQZDIO::GetSIAAccumulateTimes(int bSynchronized, int32_t* times) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(154, GetState())) return 0;
  if (times == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *times = m_lSiaAccumulateTimes;
  return 1;
}

int CCameraQZDIO::SetSIABinningMode(int bSynchronized, tagCAM_SIA_BINNING_MODE mode) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(143, GetState())) return 0;
  if (!CheckSiaSizeCondition(siaWidth_, siaHeight_, mode, siaShiftMode_)) return Fail(kCAM_SIA_INVALID_BINNING_MODE);
  if (mode == m_kSiaBinningMode) return 1;
  if (!SetSiaSizeCondition(static_cast<uint32_t>(siaWidth_.load()), static_cast<uint32_t>(siaHeight_.load()), mode,
                           siaShiftMode_, 0))
    return Fail(kCAM_API_INTERNAL_ERROR);
  m_kSiaBinningMode = mode;
  return 1;
}

int CCameraQZDIO::GetSIABinningMode(int bSynchronized, tagCAM_SIA_BINNING_MODE* mode) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(144, GetState())) return 0;
  if (mode == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *mode = static_cast<tagCAM_SIA_BINNING_MODE>(m_kSiaBinningMode.load());
  return 1;
}

int CCameraQZDIO::GetSIACaptureImageSize(int bSynchronized, int32_t* width, int32_t* height, int32_t* deliveredWidth,
                                         int32_t* deliveredHeight) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(155, GetState())) return 0;
  if (width == nullptr || height == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  if (deliveredWidth) *deliveredWidth = 0;
  if (deliveredHeight) *deliveredHeight = 0;
  const int32_t raw = m_kSiaCCDImageType;
  if (raw == 0) {
    tagCAM_RECTANGLE_EX region{};
    int orientation = 0;
    if (!StillRegion(&region, &orientation)) return Fail(kCAM_API_INTERNAL_ERROR);
    *width = region.right - region.left + 1;
    *height = region.bottom - region.top + 1;
    return 1;
  }
  // The raw readout of the sensor, by product; known only for device paths with a product id.
  if (std::strstr(deviceName_, "pid_") == nullptr) return 1;
  const int32_t w = siaWidth_, h = siaHeight_, shift = siaShiftMode_;
  const bool uhd = w == 3840 && h == 2160, full = w == 4096 && h == 3000, huge = w == 8192 && h == 6000;
  int32_t rw = -1, rh = -1;
  switch (m_ulProductId.load()) {
    case 1: uhd ? (rw = 4240, rh = 2186) : (rw = 2160, rh = 1098); break;
    case 2: uhd ? (rw = 4240, rh = 2184) : (rw = 2160, rh = 1100); break;
    case 4: rw = 1040, rh = 800; break;
    case 5:
    case 7:
      if (full && shift == 0) rw = 4240, rh = 3018;
      else if (full && shift == 2) rw = 4240, rh = raw == 8 ? 12072 : 9054;
      else if (full) break;
      else if (huge) raw == 8 ? (rw = 4240, rh = 27162) : (rw = 12400, rh = 9056);
      else rw = 2160, rh = 1514;
      break;
    case 6: uhd ? (rw = 4560, rh = 4576) : (rw = 2320, rh = 2288); break;
    default: break;
  }
  if (rw > 0) {
    *width = rw;
    *height = rh;
  }
  return 1;
}

int CCameraQZDIO::CaptureSIA(int bSynchronized, void* buffer) {
  Trace("CCameraQZDIO::CaptureSIA Start.\n");
  if (bSynchronized == 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  const int32_t previous = GetState();
  if (!CheckFuncEnable(157, previous)) return 0;
  if (hdrMode_ != 0 && m_kSiaCCDImageType != 0) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  if (buffer == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  if (callback_.Callback() == nullptr) return Fail(kCAM_NO_CALLBACK_FUNC);
  const Starting starting(*this, DIO_STATE_STILL);
  // From the state the check saw, before anything is stored or written: a still or another start
  // that a second thread made meanwhile keeps the camera, its buffer and its accumulation.
  if (ClaimState({previous}, DIO_STATE_STILL) < 0) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  {
    std::lock_guard lock(siaLock_);
    siaBuffer_ = static_cast<uint8_t*>(buffer);
  }
  // The buffer goes before the state is given back: the next still's buffer is its own.
  const auto refuse = [&](tagCAM_ERROR error) {
    {
      std::lock_guard lock(siaLock_);
      siaBuffer_ = nullptr;
    }
    ClaimState({DIO_STATE_STILL}, previous);
    return Fail(error);
  };
  if (!SetSiaOtherCondition()) return refuse(kCAM_API_INTERNAL_ERROR);
  if (hdrMode_ != 0) {
    if (const int result = PrepareHdrStill(); result != 0) return refuse(static_cast<tagCAM_ERROR>(result));
  }
  siaAccumulated_ = 0;
  siaStopRequested_ = 0;
  if (CORE_USB_StartStillThread(Transport()) != 1) return refuse(kCAM_API_INTERNAL_ERROR);
  if (Execute(core::CORE_CMD_ID_STILL_START, nullptr, nullptr) != 0) {
    CORE_USB_StopStillThread(Transport(), 1);
    return refuse(kCAM_API_INTERNAL_ERROR);
  }
  if (!StartTimer(timeoutMs_, &CCameraQZDIO::ProcTimeOutSia, &siaTimer_)) {
    CORE_USB_StopStillThread(Transport(), 1);
    return refuse(kCAM_WINAPI_CANNOT_START_TIMEOUT_TIMER);
  }
  Trace("CCameraQZDIO::CaptureSIA End.\n");
  return 1;
}

bool CCameraQZDIO::StopSiaNow() {
  if (m_kSiaAccumulateMode != 0) siaStopRequested_ = 1;
  bool claimed = false;
  {
    // Waits for a frame being copied (or the next exposure being started);
    // any later frame finds the still ended and is dropped.
    std::lock_guard lock(siaLock_);
    siaBuffer_ = nullptr;
    claimed = ClaimState({DIO_STATE_STILL}, hdrMode_ != 0 ? DIO_STATE_HDR_IDLE : DIO_STATE_IDLE) >= 0;
  }
  StopTimer(&siaTimer_);
  // A camera that does not answer is lost: nothing more is sent to it, and
  // its still thread is not waited for.
  for (const uint32_t command : {core::CORE_CMD_ID_STILL_ABORT, core::CORE_CMD_ID_STILL_STOP})
    if (!Command(command) && !cameraLost_) SetErrorPair(kCAM_API_INTERNAL_ERROR, kCAM_DETAIL_NONE);
  if (CORE_USB_StopStillThread(Transport(), cameraLost_ ? 1 : 0) != 1)
    Trace("CCameraQZDIO::StopSIA still thread not stopped.\n");
  return claimed;
}

int CCameraQZDIO::StopSIA(int bSynchronized) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(158, GetState())) return 0;
  StopSiaNow();
  return 1;
}

void CCameraQZDIO::ProcTimeOutSia(uint32_t id, void* user) {
  auto* self = static_cast<CCameraQZDIO*>(user);
  uint32_t expected = id;
  if (!self->siaTimer_.compare_exchange_strong(expected, 0)) return;
  if (self->GetState() != DIO_STATE_STILL || !self->StopSiaNow()) return;
  if (self->EndsWithTheLoss(DIO_STATE_STILL)) return;
  self->SetErrorPair(kCAM_SIA_CAPTURE_TIMEOUT, kCAM_DETAIL_NONE);
  self->Callback(kCAM_SIA_CAPTUREEX, 0, 0, kCAM_SIA_CAPTURE_TIMEOUT);
}

int CCameraQZDIO::GetSIACaptureProgress(int bSynchronized, int32_t* percent, int32_t* done, int32_t* planned) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(159, GetState())) return 0;
  if (percent == nullptr || done == nullptr || planned == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  if (m_kSiaAccumulateMode == 0) {
    *percent = 100;
    *done = *planned = 1;
    return 1;
  }
  *done = siaAccumulated_;
  *planned = m_lSiaAccumulateTimes;
  *percent = static_cast<int32_t>(static_cast<double>(*done) / *planned * 100.0);
  return 1;
}

int CCameraQZDIO::SetSIACCDImageType(int bSynchronized, tagCAM_SIA_CCD_IMAGE_TYPE type) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(160, GetState())) return 0;
  if (type == m_kSiaCCDImageType) return 1;
  uint32_t value = 0;
  if (type == 0)
    value = m_lSiaBytePerChannel == 2 ? 1 : 0;
  else if (type == 1 || type == 7 || type == 8 || type == 9)
    value = 2;
  else
    return Fail(kCAM_SIA_INVALID_CCD_IMAGE_TYPE);
  if (!WriteProperty(CORE_PROPERTY_ID_STILL_IMAGE_TYPE, {value}) ||
      !WriteProperty(CORE_PROPERTY_ID_IMG_SHIFT_BYR_MRG, {type == 8 ? 0u : 1u}))
    return Fail(kCAM_API_INTERNAL_ERROR);
  m_kSiaCCDImageType = type;
  return 1;
}

int CCameraQZDIO::GetSIACCDImageType(int bSynchronized, tagCAM_SIA_CCD_IMAGE_TYPE* type) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(161, GetState())) return 0;
  if (type == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *type = static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(m_kSiaCCDImageType.load());
  return 1;
}

int CCameraQZDIO::GetSIAImageInformation(int bSynchronized, CAM_SIA_IMAGE_INFO* info) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(156, GetState())) return 0;
  if (info == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  std::lock_guard lock(siaLock_);
  *info = siaInfo_;
  return 1;
}

int CCameraQZDIO::SetSIAROI(int bSynchronized, const tagCAM_RECTANGLE_EX* region) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(149, GetState())) return 0;
  const tagCAM_RECTANGLE_EX wanted = region ? *region : tagCAM_RECTANGLE_EX{0, 0, 0, 0};
  if (region && !CheckSiaRoiSize(wanted.right - wanted.left + 1, wanted.bottom - wanted.top + 1))
    return Fail(kCAM_SIA_INVALID_ROI_RECT);
  tagCAM_RECTANGLE_EX stored{};
  {
    std::lock_guard lock(roiLock_);
    if (!roi_) return Fail(kCAM_API_INTERNAL_ERROR);
    tagCAM_RECTANGLE_EX current{};
    roi_->GetRegion(&current, CROIControllerQZ2::kStillRoi);
    if (SameRegion(current, wanted)) return 1;
    if (!roi_->SetRegion(&wanted, CROIControllerQZ2::kStillRoi)) return Fail(kCAM_SIA_INVALID_ROI_RECT);
    roi_->GetRawRegion(&stored, CROIControllerQZ2::kStillRoi);
  }
  // A failed send leaves its error; the region stays set.
  SetRegionToCamera(&stored, 0, siaWidth_, siaHeight_);
  return 1;
}

int CCameraQZDIO::GetSIAROI(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  return GetControllerRegion(bSynchronized, 150, false, CROIControllerQZ2::kStillRoi, region);
}

int CCameraQZDIO::SetSIAImageSizeAndMode(int bSynchronized, int32_t width, int32_t height, tagCAM_SIA_SHIFT_MODE mode) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(141, GetState())) return 0;
  if (!CheckSiaSizeCondition(width, height, m_kSiaBinningMode, mode)) return Fail(kCAM_SIA_INVALID_IMAGE_SIZE);
  if (hdrMode_ != 0 && mode != 0) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  const double oldRatio = double(siaWidth_) / double(siaHeight_);
  const double newRatio = double(width) / double(height);
  const int32_t aspect = std::fabs(oldRatio - newRatio) >= DBL_EPSILON ? 1 : 0;
  if (!SetSiaSizeCondition(static_cast<uint32_t>(width), static_cast<uint32_t>(height), m_kSiaBinningMode, mode,
                           aspect))
    return Fail(kCAM_API_INTERNAL_ERROR);
  siaWidth_ = width;
  siaHeight_ = height;
  siaShiftMode_ = mode;
  return 1;
}

int CCameraQZDIO::GetSIAImageSizeAndMode(int bSynchronized, int32_t* width, int32_t* height,
                                         tagCAM_SIA_SHIFT_MODE* mode) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(142, GetState())) return 0;
  if (width == nullptr || height == nullptr || mode == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  {
    std::lock_guard lock(roiLock_);
    if (!roi_) return Fail(kCAM_API_INTERNAL_ERROR);
    roi_->GetSIASize(width, height);
  }
  *mode = static_cast<tagCAM_SIA_SHIFT_MODE>(siaShiftMode_.load());
  return 1;
}

// --- receive path ---

// A still frame must fit what was received and the still region before
// anything is copied out of it.
bool CCameraQZDIO::CheckSiaFrame(uint32_t size, const uint8_t* frame) const {
  auto misfit = [&](const char* what) {
    TraceFormat("CCameraQZDIO::ReceiveFrameSia frame dropped (%s).\n", what);
    return false;
  };
  FrameShape shape{};
  if (const char* why = ReadFrameShape(size, frame, kStillExposureUs + 4, &shape)) return misfit(why);
  const uint32_t width = shape.width, height = shape.height;
  const bool raw = Word(frame, kStillDataKind) == kRawKind;
  if (raw != (m_kSiaCCDImageType != 0)) return misfit("data kind");
  uint64_t rowBytes = 0;
  if (raw) {
    RawPlaneDesc plane{width, height, 12, 0, nullptr};
    rowBytes = GetPackedRawStride(&plane);
  } else {
    tagCAM_RECTANGLE_EX roi{};
    int orientation = 0;
    if (!StillRegion(&roi, &orientation)) return misfit("no region");
    if (const char* why = CheckFrameRegion(shape, roi)) return misfit(why);
    // With HDR on the camera sends 16-bit samples whatever the application's width.
    rowBytes = uint64_t{width} * 3 * (m_lSiaBytePerChannel == 2 || hdrMode_ != 0 ? 2 : 1);
  }
  if (const char* why = CheckFrameRows(size, shape, rowBytes)) return misfit(why);
  return true;
}

void CCameraQZDIO::CopySiaImage(uint8_t* buffer, const uint8_t* frame, int32_t accumulated) {
  const uint8_t* pixels = frame + core::kFrameHeaderBytes + Word(frame, core::kFrameInfoLength);
  const uint32_t width = Word(frame, core::kFrameWidth), height = Word(frame, core::kFrameHeight);
  const uint32_t pitch = Word(frame, core::kFramePitch);
  if (Word(frame, kStillDataKind) == kRawKind) {
    const RawPlaneDesc dst{width, height, 14, width * 2, buffer};
    const RawPlaneDesc src{width, height, 12, pitch, const_cast<uint8_t*>(pixels)};
    UnpackRawBlocks(&dst, &src);
    return;
  }
  tagCAM_RECTANGLE_EX roi{};
  int orientation = 0;
  StillRegion(&roi, &orientation);
  const auto left = static_cast<uint32_t>(roi.left);
  const auto roiWidth = static_cast<uint32_t>(roi.right - roi.left + 1);
  // The first exposure of an accumulation is written as a plain still.
  const int mode = accumulated > 1 ? m_kSiaAccumulateMode.load() : 0;
  if (m_lSiaBytePerChannel == 2) {
    CopyRgb16Oriented(reinterpret_cast<uint16_t*>(buffer), roiWidth, 3, reinterpret_cast<const uint16_t*>(pixels),
                      pitch / 6, 3, left, 0, roiWidth, height, orientation, siaShiftBits_, 0);
  } else if (mode != 0) {
    AccumulateRgb8Oriented(buffer, roiWidth, 3, pixels, pitch / 3, height, 3, left, 0, roiWidth, height, mode,
                           static_cast<uint32_t>(accumulated), orientation);
  } else {
    CopyRgb8Oriented(buffer, roiWidth, 3, pixels, pitch / 3, 3, left, 0, roiWidth, height, orientation, 0, 0);
  }
}

void CCameraQZDIO::ReceiveFrameSia(uint32_t size, const uint8_t* frame, uint32_t error) {
  const bool accumulating = m_kSiaAccumulateMode != 0;
  if (accumulating && siaStopRequested_) return;
  if (Execute(core::CORE_CMD_ID_STILL_STOP, nullptr, nullptr) != 0)
    Trace("CCameraQZDIO::ReceiveFrameSia CORE_CMD_ID_STILL_STOP failed.\n");
  StopTimer(&siaTimer_);
  CORE_USB_StopStillThread(Transport(), error == 1 ? 1 : 0);
  const int32_t count = ++siaAccumulated_;
  tagCAM_ERROR result = kCAM_NO_ERROR;
  {
    std::unique_lock lock(siaLock_);
    // An abort took the still: nothing is written or reported.
    if (GetState() != DIO_STATE_STILL || siaBuffer_ == nullptr) return;
    if (error == 1 || !CheckSiaFrame(size, frame)) {
      result = kCAM_SIA_CAPTURE_ERROR;
    } else if (hdrMode_ != 0) {
      // Each exposure of the bracket goes to the merge; the last one completes the still.
      const int step = ReceiveHdrStillFrame(frame, &result);
      if (step == 0) {
        StartTimer(timeoutMs_, &CCameraQZDIO::ProcTimeOutSia, &siaTimer_);
        return;
      }
      if (step > 0) SetSiaImageInfo(frame);
    } else {
      CopySiaImage(siaBuffer_, frame, count);
      if (accumulating && count < m_lSiaAccumulateTimes) {
        // Under the lock: an abort waits until the next exposure started, then ends it.
        if (CORE_USB_StartStillThread(Transport()) != 1 ||
            Execute(core::CORE_CMD_ID_STILL_START, nullptr, nullptr) != 0)
          Trace("CCameraQZDIO::ReceiveFrameSia next exposure not started.\n");
        // The next exposure has its own time-out.
        StartTimer(timeoutMs_, &CCameraQZDIO::ProcTimeOutSia, &siaTimer_);
        return;
      }
      SetSiaImageInfo(frame);
    }
    siaBuffer_ = nullptr;
    if (ClaimState({DIO_STATE_STILL}, hdrMode_ != 0 ? DIO_STATE_HDR_IDLE : DIO_STATE_IDLE) < 0) return;
  }
  if (result != kCAM_NO_ERROR) SetErrorPair(result, kCAM_DETAIL_NONE);
  Callback(kCAM_SIA_CAPTUREEX, 0, 0, result);
}

// The last still's record; the caller holds siaLock_.
void CCameraQZDIO::SetSiaImageInfo(const uint8_t* frame) {
  // The record keeps its own copy of the information block: the transport
  // reuses the frame's slot.
  const uint32_t infoLength = Word(frame, core::kFrameInfoLength);
  tagCAM_RECTANGLE_EX roi{};
  int orientation = 0;
  StillRegion(&roi, &orientation);
  const bool raw = Word(frame, kStillDataKind) == kRawKind;
  siaInfoBlock_.assign(frame + core::kFrameHeaderBytes, frame + core::kFrameHeaderBytes + infoLength);
  siaInfo_ = CAM_SIA_IMAGE_INFO{};
  siaInfo_.width = raw ? static_cast<int32_t>(Word(frame, core::kFrameWidth)) : roi.right - roi.left + 1;
  siaInfo_.height = static_cast<int32_t>(Word(frame, core::kFrameHeight));
  siaInfo_.binning = m_kSiaBinningMode;
  siaInfo_.colorMode = m_kIpColorMode;
  siaInfo_.orientation = orientation;
  siaInfo_.bytesPerChannel = m_lSiaBytePerChannel;
  siaInfo_.exposure = {static_cast<int32_t>(Word(frame, kStillExposureUs)), 1000000};
  siaInfo_.colorSpace = m_kIpColorSpace;
  siaInfo_.infoBlock = siaInfoBlock_.data();
  siaInfo_.infoLength = infoLength;
}
