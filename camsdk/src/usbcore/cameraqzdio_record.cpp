// CCameraQZDIO: movie recording. The camera streams live frames of the
// recording size; each one the application has made room for is copied into
// the recording buffer, reported, and handed to the movie recorder, whose
// notices end the recording.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

#include "entry/filepath.h"
#include "recording/videorecoder.h"
#include "usbcore/cameraqzdio.h"
#include "usbcore/coreproperties.h"
#include "usbcore/framecheck.h"
#include "usbcore/orientedcopy.h"
#include "wirelink/core_protocol.h"

using namespace usbcore;

namespace {

constexpr uint32_t kRawKind = 2;
constexpr uint32_t kLayoutYuv = 17;
constexpr uint32_t kInfoWordsEnd = 900;  // past the last status word (896)

uint32_t Word(const uint8_t* frame, uint32_t offset) { return core::readU32(frame + offset); }

// Coder code and last coder setting of a recording format; false for others.
bool CoderOf(int32_t format, int32_t* code, uint32_t* setting) {
  switch (format) {
    case 0: *code = 0x41564952, *setting = 1; return true;    // AVIR
    case 4: *code = 0x41564943, *setting = 1; return true;    // AVIC
    case 5: *code = 0x41563241, *setting = 100; return true;  // AV2A
    case 6: *code = 0x4156324E, *setting = 100; return true;  // AV2N
    default: return false;
  }
}

bool IsCoderCode(uint32_t code) {
  return code == 0x41564952 || code == 0x41564943 || code == 0x41563241 || code == 0x4156324E;
}

}  // namespace

bool CCameraQZDIO::RecRegion(tagCAM_RECTANGLE_EX* region, int* orientation) const {
  std::lock_guard lock(roiLock_);
  if (!recRoi_) return false;
  recRoi_->GetRawRegion(region, CROIControllerQZ2::kLiveRoi);
  recRoi_->GetOrientation(orientation);
  return true;
}

// --- settings ---

int CCameraQZDIO::SetRECBinningMode(int bSynchronized, tagCAM_REC_BINNING_MODE mode) {
  Trace("CCameraQZDIO::SetRECBinningMode Start.\n");
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(130, GetState())) return 0;
  const auto binning = static_cast<int32_t>(mode);
  if (binning != 0 && binning != 1) return Fail(kCAM_REC_INVALID_BINNING_MODE);
  if (!CheckLvSizeCondition(recWidth_, recHeight_, binning)) return Fail(kCAM_REC_INVALID_BINNING_MODE);
  recBinning_ = binning;
  return 1;
}

int CCameraQZDIO::GetRECBinningMode(int bSynchronized, tagCAM_REC_BINNING_MODE* mode) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(131, GetState())) return 0;
  if (mode == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *mode = static_cast<tagCAM_REC_BINNING_MODE>(recBinning_.load());
  return 1;
}

int CCameraQZDIO::SetRECImageSize(int bSynchronized, int32_t width, int32_t height) {
  Trace("CCameraQZDIO::SetRECImageSize Start.\n");
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(128, GetState())) return 0;
  const int32_t binning = recBinning_;
  if (binning != 0 && binning != 1) return Fail(kCAM_REC_INVALID_BINNING_MODE);
  if (!CheckLvSizeCondition(width, height, binning)) return Fail(kCAM_REC_INVALID_IMAGE_SIZE);
  const double oldRatio = double(recWidth_) / double(recHeight_);
  const double newRatio = double(width) / double(height);
  {
    std::lock_guard lock(roiLock_);
    if (!recRoi_) return Fail(kCAM_API_INTERNAL_ERROR);
    // The same shape keeps the region where it was; another one starts from the full frame.
    if (std::fabs(oldRatio - newRatio) < DBL_EPSILON)
      recRoi_->ChangeLVSize(width, height);
    else
      recRoi_->ResetLVSize(width, height);
  }
  recWidth_ = width;
  recHeight_ = height;
  return 1;
}

int CCameraQZDIO::GetRECImageSize(int bSynchronized, int32_t* width, int32_t* height) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(129, GetState())) return 0;
  if (width == nullptr || height == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *width = recWidth_;
  *height = recHeight_;
  return 1;
}

int CCameraQZDIO::SetRECROI(int bSynchronized, const tagCAM_RECTANGLE_EX* region) {
  Trace("CCameraQZDIO::SetRECROI Start.\n");
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(132, GetState())) return 0;
  const tagCAM_RECTANGLE_EX wanted = region ? *region : tagCAM_RECTANGLE_EX{0, 0, 0, 0};
  if (region && !CheckRecRoiSize(wanted.right - wanted.left + 1, wanted.bottom - wanted.top + 1))
    return Fail(kCAM_ROI_INVALID_PARAMETER);
  std::lock_guard lock(roiLock_);
  if (!recRoi_) return Fail(kCAM_API_INTERNAL_ERROR);
  tagCAM_RECTANGLE_EX current{};
  recRoi_->GetRegion(&current, CROIControllerQZ2::kLiveRoi);
  if (std::memcmp(&current, &wanted, sizeof current) == 0) return 1;
  // Goes to the camera at the next start.
  if (!recRoi_->SetRegion(&wanted, CROIControllerQZ2::kLiveRoi)) return Fail(kCAM_ROI_INVALID_PARAMETER);
  return 1;
}

int CCameraQZDIO::GetRECROI(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  return GetControllerRegion(bSynchronized, 133, true, CROIControllerQZ2::kLiveRoi, region);
}

// --- start, continue, stop ---

int CCameraQZDIO::StartRECRecord(int bSynchronized, uint32_t channel, uint32_t recTime, uint32_t frameTime,
                                 tagCAM_REC_RECORD_MODE recMode, unsigned char* buffer, uint32_t memorySize,
                                 char* fileName, tagCAM_REC_FORMAT recFormat, tagCAM_DISK_SIZE_EX* diskSize) {
  Trace("CCameraQZDIO::StartRECRecord Start.\n");
  if (bSynchronized == 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  const int32_t previous = GetState();
  if (!CheckFuncEnable(127, previous)) return 0;
  if (frameTime != 0 && frameTime - 15 > 985) return Fail(kCAM_REC_INVALID_FRAMETIME);
  if (fileName == nullptr || std::strlen(fileName) >= 260) return Fail(kCAM_REC_INVALID_FILENAME);
  CFilePath path(fileName);
  int32_t code = 0;
  uint32_t setting = 0;
  if (!CoderOf(static_cast<int32_t>(recFormat), &code, &setting)) return Fail(kCAM_REC_INVALID_FORMAT);
  if (!path.IsExtension("avi")) return Fail(kCAM_REC_INVALID_FILENAME);
  if (!recorder_) return Fail(kCAM_API_INTERNAL_ERROR);

  const int32_t binning = recBinning_;
  if (binning < 0 || binning > 2) return Fail(kCAM_REC_INVALID_BINNING_MODE);
  const Starting starting(*this, DIO_STATE_RECORD);
  // From the state the check saw, before anything is written: a start that another thread made
  // meanwhile keeps the camera, its live image size and the recorder's geometry and buffer.
  {
    // A live view still starting is not taken over half-made.
    const std::lock_guard live(liveStartLock_);
    if (ClaimState({previous}, DIO_STATE_RECORD) < 0) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  }
  const auto refuse = [&](tagCAM_ERROR error) {
    ClaimState({DIO_STATE_RECORD}, previous);
    return Fail(error);
  };
  const int32_t binningCode = ToLiveBinningCode(binning);
  if (binningCode == -1 || !WriteProperty(CORE_PROPERTY_ID_LIVE_BINNING_MODE, {static_cast<uint32_t>(binningCode)}))
    return refuse(kCAM_API_INTERNAL_ERROR);
  const int32_t width = recWidth_, height = recHeight_;
  const int32_t sizeCode = ToLiveSizeCode(width, height, binning);
  if (sizeCode == -1 || !WriteProperty(CORE_PROPERTY_ID_LIVE_IMAGE_SIZE, {static_cast<uint32_t>(sizeCode)}))
    return refuse(kCAM_API_INTERNAL_ERROR);
  tagCAM_RECTANGLE_EX region{};
  int orientation = 0;
  if (!RecRegion(&region, &orientation)) return refuse(kCAM_API_INTERNAL_ERROR);
  SetRegionToCamera(&region, 1, width, height);
  const int32_t regionWidth = region.right - region.left + 1, regionHeight = region.bottom - region.top + 1;
  recorder_->SetImageSize(regionWidth, regionHeight);
  recorder_->SetColorDepth(24);
  const uint64_t frameBytes = uint64_t{static_cast<uint32_t>(regionWidth)} * static_cast<uint32_t>(regionHeight) * 4;
  if (recBuffer_.load() == nullptr || recBuffer_.load()->bytes < frameBytes) {
    try {
      auto larger = std::make_unique<RecBuffer>();
      larger->data.reset(new uint8_t[frameBytes]);
      larger->bytes = frameBytes;
      recBuffers_.push_back(std::move(larger));
    } catch (const std::bad_alloc&) {
      return refuse(kCAM_OUT_OF_MEMORY);
    }
    recBuffer_ = recBuffers_.back().get();
  }
  if (SetLvOtherCondition() != 1) return refuse(kCAM_API_INTERNAL_ERROR);

  recChannel_ = channel;
  ULARGE_INTEGER reserve{};
  if (diskSize != nullptr) reserve.QuadPart = diskSize->QuadPart;
  if (recorder_->StartRecord(channel, recTime, frameTime, recMode == 1 ? 1 : 0, buffer, memorySize,
                             path.GetFullPath(), code, diskSize != nullptr ? &reserve : nullptr, 0, 1000,
                             setting) != 1) {
    Trace("CCameraQZDIO::StartRECRecord End(Error:StartRecord).\n");
    return refuse(kCAM_REC_START_ERROR);
  }
  {
    // Only now: a frame still on its way from an earlier live view must not
    // be reported before the recorder can take it.
    std::lock_guard lock(lvReadyLock_);
    lvBufferReady_ = true;
  }
  auto undo = [&](tagCAM_ERROR error) {
    StopTimer(&recTimer_);
    ClaimState({DIO_STATE_RECORD}, previous);
    recorder_->StopRecord(channel, 1);
    return Fail(error);
  };
  if (Execute(core::CORE_CMD_ID_LIVE_START, nullptr, nullptr) != 0)
    return undo(kCAM_REC_START_ERROR);
  if (CORE_USB_StartLiveThread(Transport()) != 1) return undo(kCAM_REC_START_ERROR);
  // Armed once everything runs: a time-out never meets a half-made start.
  if (!StartTimer(timeoutMs_, &CCameraQZDIO::ProcTimeOutRec, &recTimer_)) {
    CORE_USB_StopLiveThread(Transport());
    Execute(core::CORE_CMD_ID_LIVE_STOP, nullptr, nullptr);
    return undo(kCAM_WINAPI_CANNOT_START_TIMEOUT_TIMER);
  }
  Trace("CCameraQZDIO::StartRECRecord End.\n");
  return 1;
}

int CCameraQZDIO::ContinueRECRecord(int bSynchronized, unsigned char*) {
  if (bSynchronized == 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(135, GetState())) return 0;
  StartTimer(timeoutMs_, &CCameraQZDIO::ProcTimeOutRec, &recTimer_);
  std::lock_guard lock(lvReadyLock_);
  lvBufferReady_ = true;
  return 1;
}

int CCameraQZDIO::StopRECRecord(int bSynchronized, uint32_t channel, int flag) {
  Trace("CCameraQZDIO::StopRECRecord Start.\n");
  if (bSynchronized == 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(136, GetState())) return 0;
  StopTimer(&recTimer_);
  {
    std::lock_guard lock(lvReadyLock_);
    lvBufferReady_ = false;
  }
  // The recorder's stop notice ends the live output (OnRecorderEvent).
  if (!recorder_ || recorder_->StopRecord(channel, flag) != 1) return Fail(kCAM_REC_STOP_ERROR);
  Trace("CCameraQZDIO::StopRECRecord End.\n");
  return 1;
}

// --- recorder queries ---

int CCameraQZDIO::GetRECRecordProgress(int bSynchronized, uint32_t channel, uint32_t* value1, uint32_t* value2,
                                       uint32_t* value3, uint32_t* value4, uint32_t* value5) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(137, GetState())) return 0;
  if (!recorder_ || recorder_->GetRecordProgress(channel, value1, value2, value3, value4, value5) != 1)
    return Fail(kCAM_API_INTERNAL_ERROR);
  return 1;
}

int CCameraQZDIO::GetRECRecordState(int bSynchronized, uint32_t channel, uint32_t* value1, uint32_t* value2,
                                    tagCAM_DISK_SIZE_EX* diskSize) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(138, GetState())) return 0;
  ULARGE_INTEGER bytes{};
  if (!recorder_ || recorder_->GetRecordState(channel, value1, value2, diskSize != nullptr ? &bytes : nullptr) != 1)
    return Fail(kCAM_API_INTERNAL_ERROR);
  if (diskSize != nullptr) diskSize->QuadPart = bytes.QuadPart;
  return 1;
}

int CCameraQZDIO::ResetRECRecordState(int bSynchronized, uint32_t channel) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(139, GetState())) return 0;
  if (!recorder_ || recorder_->ResetRecordState(channel) != 1) return Fail(kCAM_API_INTERNAL_ERROR);
  return 1;
}

int CCameraQZDIO::FlushRECBuffer(int bSynchronized, uint32_t channel, char* fileName) {
  Trace("CCameraQZDIO::FlushRECBuffer Start.\n");
  if (bSynchronized == 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(140, GetState())) return 0;
  if (fileName == nullptr) return Fail(kCAM_REC_INVALID_FILENAME);
  CVideoRecoder::tagRECORD* record = recorder_ ? recorder_->FitChannel(channel) : nullptr;
  if (record == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  if (!IsCoderCode(record->format) || !CFilePath(fileName).IsExtension("avi")) return Fail(kCAM_REC_INVALID_FILENAME);
  if (recorder_->FlushBuffer(channel, fileName) != 1) return Fail(kCAM_API_INVALID_PARAM);
  return 1;
}

// --- frames ---

bool CCameraQZDIO::CheckRecFrame(uint32_t size, const uint8_t* frame) const {
  auto misfit = [&](const char* what) {
    TraceFormat("CCameraQZDIO::ReceiveFrameRec frame dropped (%s).\n", what);
    return false;
  };
  FrameShape shape{};
  if (const char* why = ReadFrameShape(size, frame, kInfoWordsEnd, &shape)) return misfit(why);
  // The recording takes 8-bit colour rows only.
  if (Word(frame, 48) == kRawKind || Word(frame, core::kFrameLayoutCode) == kLayoutYuv) return misfit("data kind");
  if (shape.width != static_cast<uint32_t>(recWidth_.load())) return misfit("width");
  tagCAM_RECTANGLE_EX roi{};
  int orientation = 0;
  if (!RecRegion(&roi, &orientation)) return misfit("no region");
  if (const char* why = CheckFrameRegion(shape, roi)) return misfit(why);
  if (const char* why = CheckFrameRows(size, shape, uint64_t{shape.width} * 3)) return misfit(why);
  return true;
}

void CCameraQZDIO::CopyRecImageInfo(const uint8_t* frame, DioLvImageInfo* info) {
  std::memset(info, 0, sizeof *info);
  tagCAM_RECTANGLE_EX roi{};
  int orientation = 0;
  RecRegion(&roi, &orientation);
  info->width = roi.right - roi.left + 1;
  info->height = static_cast<int32_t>(Word(frame, core::kFrameHeight));
  info->binning = recBinning_;
  info->colorMode = m_kIpColorMode;
  info->orientation = orientation;
  info->exposure = {static_cast<int32_t>(Word(frame, 140)), 1000000};
  for (int i = 0; i < 4; ++i) {
    info->words112[i] = Word(frame, 112 + 4 * i);
    info->words556[i] = Word(frame, 556 + 4 * i);
    info->words424[i] = Word(frame, 424 + 4 * i);
  }
  for (int i = 0; i < 3; ++i) info->words576[i] = Word(frame, 576 + 4 * i);
  info->frameCounter = Word(frame, 44);
  info->colorSpace = m_kIpColorSpace;
  info->word200 = Word(frame, 200);
}

void CCameraQZDIO::ReceiveFrameRec(uint32_t size, const uint8_t* frame, uint32_t error) {
  if (error == 1 || frame == nullptr) {
    // The receive thread failed: the recording ends, its file is kept.
    if (!EndRecordingOutput() || EndsWithTheLoss(DIO_STATE_RECORD)) return;
    if (recorder_) recorder_->StopRecord(recChannel_, 0);
    SetErrorPair(kCAM_LV_MOVIE_ERROR, kCAM_DETAIL_NONE);
    Callback(kCAM_REC_1FRAMERECORDEX, 0, 0, kCAM_LV_MOVIE_ERROR);
    return;
  }
  {
    // The frame answers the hand-over, unless the time-out struck first.
    std::lock_guard lock(stateLock_);
    if (state_ != DIO_STATE_RECORD) return;
    if (const uint32_t id = recTimer_.exchange(0)) mmtimer::kill(id);
  }
  if (!CheckRecFrame(size, frame)) return;
  {
    std::lock_guard lock(lvReadyLock_);
    if (!lvBufferReady_) return;
    lvBufferReady_ = false;
  }
  RecBuffer* const buffer = recBuffer_.load();
  tagCAM_RECTANGLE_EX roi{};
  int orientation = 0;
  if (buffer == nullptr || !RecRegion(&roi, &orientation)) return;
  const auto width = static_cast<uint32_t>(roi.right - roi.left + 1);
  const uint32_t height = Word(frame, core::kFrameHeight);
  if (uint64_t{width} * height * 4 > buffer->bytes) return;
  uint8_t* const target = buffer->data.get();
  const uint8_t* pixels = frame + core::kFrameHeaderBytes + Word(frame, core::kFrameInfoLength);
  CopyRgb8Oriented(target, width, 4, pixels, Word(frame, core::kFramePitch) / 3, 3,
                   static_cast<uint32_t>(roi.left), 0, width, height, orientation, 0, 0);
  DioLvImageInfo info;
  CopyRecImageInfo(frame, &info);
  DioRecBufferInfo record{target, static_cast<int32_t>(width), static_cast<int32_t>(height), 4, 1, 8};
  // Queued before the report, written after it: a stop from inside the report
  // keeps the frame, and the application may still work on the buffer.
  if (recorder_ && recorder_->ReserveRecord() != 1) {
    // No queue took the frame: the application hears only of frames the file
    // gets. A recording that goes on (its drop counted) takes the next frame
    // without waiting for a continue that will not come.
    if (GetState() == DIO_STATE_RECORD && recorder_->AskRunning(-1) == 1) {
      StartTimer(timeoutMs_, &CCameraQZDIO::ProcTimeOutRec, &recTimer_);
      std::lock_guard lock(lvReadyLock_);
      lvBufferReady_ = true;
    }
    return;
  }
  Callback(kCAM_REC_1FRAMERECORDEX, reinterpret_cast<uint64_t>(&info), reinterpret_cast<int64_t>(&record),
           kCAM_NO_ERROR);
  if (recorder_) recorder_->ContinueRecord(target);
}

// --- end of a recording ---

bool CCameraQZDIO::EndRecordingOutput() {
  if (ClaimState({DIO_STATE_RECORD}, DIO_STATE_IDLE) < 0) return false;
  StopTimer(&recTimer_);
  {
    std::lock_guard lock(lvReadyLock_);
    lvBufferReady_ = false;
  }
  CORE_USB_StopLiveThread(Transport());
  Command(core::CORE_CMD_ID_LIVE_STOP);
  return true;
}

int64_t CCameraQZDIO::OnRecorderEvent(int event, uint64_t channel, int64_t user) {
  auto* self = reinterpret_cast<CCameraQZDIO*>(static_cast<intptr_t>(user));
  if (self == nullptr) return 0;
  const auto stopped = static_cast<tagCAM_CALLBACK_ID>(kDIO_RECORDER_STOPPED);
  if (event > 0) {
    self->Callback(static_cast<tagCAM_CALLBACK_ID>(kDIO_RECORDER_CHANNEL_EVENT), 0, event - 1, kCAM_NO_ERROR);
    if (self->recorder_ && self->recorder_->AskRunning(-1) == 0) {
      self->EndRecordingOutput();
      self->Callback(stopped, 0, 0, kCAM_NO_ERROR);
    }
  } else if (event < 0) {
    self->Callback(stopped, 0, 0, kCAM_NO_ERROR);
  } else {
    const char* text = nullptr;
    CVideoRecoder::tagRECORD* record =
        self->recorder_ ? self->recorder_->FitChannel(static_cast<uint32_t>(channel)) : nullptr;
    if (record != nullptr) {
      if (record->discard == 1) {
        // The recorder knows whether the file is this recording's or one it put back.
        record->server.DiscardFile();
      } else {
        text = record->path;
      }
    }
    self->Callback(static_cast<tagCAM_CALLBACK_ID>(kDIO_RECORDER_FILE), 0, reinterpret_cast<int64_t>(text),
                   kCAM_NO_ERROR);
  }
  return 1;
}

// A recording whose next frame does not come in time ends like a stop and
// is reported once.
void CCameraQZDIO::ProcTimeOutRec(uint32_t id, void* user) {
  auto* self = static_cast<CCameraQZDIO*>(user);
  {
    std::lock_guard lock(self->stateLock_);
    if (self->recTimer_.load() != id || self->state_ != DIO_STATE_RECORD) return;
    self->recTimer_ = 0;
  }
  if (!self->EndRecordingOutput() || self->EndsWithTheLoss(DIO_STATE_RECORD)) return;
  if (self->recorder_) self->recorder_->StopRecord(self->recChannel_, 0);
  self->SetErrorPair(kCAM_LV_MOVIE_TIMEOUT, kCAM_DETAIL_NONE);
  self->Callback(kCAM_REC_1FRAMERECORDEX, 0, 0, kCAM_LV_MOVIE_TIMEOUT);
}
