// CCameraQZ420 live view: the start sequence, the receive thread and its
// frame copy, the live-view readout changes, the time-out timers and the
// frame-error handling.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/ini.h"
#include "platform/mmtimer.h"
#include "processing/pixelcopy.h"
#include "usbdirect/cameraqz420.h"
#include "usbdirect/cameraqz420trace.h"
#include "usbdirect/framecropqz420.h"

namespace {

constexpr int32_t kBadFrameLimit = 10;

}  // namespace

// ---- parameter helpers ------------------------------------------------------------------

int CCameraQZ420::SetArea(int32_t id, const tagCAM_RECTANGLE_EX& area) {
  const uint32_t values[4] = {static_cast<uint32_t>(area.left), static_cast<uint32_t>(area.top),
                              static_cast<uint32_t>(area.right - area.left + 1),
                              static_cast<uint32_t>(area.bottom - area.top + 1)};
  if (!m_link->SetCameraParam(id, values, 4)) return FailFromLink();
  return 1;
}

// The QZ420's tap mode before a stream (unless SensorTapChange=0), written only when it differs.
int CCameraQZ420::SetSensorTap(uint32_t wanted) {
  if (m_modelFlag != 0 ||
      platform::ini::getInt(sdkframe::settingsFile(), "QZ420/QZ450", "SensorTapChange", 1) == 0)
    return 1;
  uint32_t tap = 0, count = 1;
  if (!m_link->GetCameraParam(ID_CAM_CMD_SENSOR_TAP, &tap, &count)) return FailFromLink();
  return tap == wanted || SetParam(ID_CAM_CMD_SENSOR_TAP, wanted);
}

int CCameraQZ420::SetStreamPause(int pause, int restart) {
  if (!SetParam(ID_CAM_CMD_STREAM_ENABLE, pause == 1 ? 0u : 1u)) return 0;
  return restart == 1 ? SetParam(ID_CAM_CMD_STREAM_START, 1) : 1;
}

int CCameraQZ420::WriteReadoutArea(const tagCAM_RECTANGLE_EX& area) {
  // Offsets first cleared, so that the size never reaches past the sensor on the way.
  return SetParam(ID_CAM_CMD_READOUT_OFFSET_X, 0) && SetParam(ID_CAM_CMD_READOUT_OFFSET_Y, 0) &&
         SetParam(ID_CAM_CMD_READOUT_WIDTH, static_cast<uint32_t>(area.right - area.left + 1)) &&
         SetParam(ID_CAM_CMD_READOUT_HEIGHT, static_cast<uint32_t>(area.bottom - area.top + 1)) &&
         SetParam(ID_CAM_CMD_READOUT_OFFSET_X, static_cast<uint32_t>(area.left)) &&
         SetParam(ID_CAM_CMD_READOUT_OFFSET_Y, static_cast<uint32_t>(area.top));
}

int CCameraQZ420::SetLVReadoutArea() {
  tagCAM_RECTANGLE_EX area{0, 0, static_cast<int32_t>(GetSensorWidth()) - 1, static_cast<int32_t>(GetSensorHeight()) - 1};
  if (m_lvRaw != 1) m_lvRoi->GetCroppedArea(&area);
  return WriteReadoutArea(area);
}

int CCameraQZ420::SetSIAReadoutArea() {
  tagCAM_RECTANGLE_EX area{0, 0, static_cast<int32_t>(GetSensorWidth()) - 1, static_cast<int32_t>(GetSensorHeight()) - 1};
  if (m_siaRaw != 1) m_siaRoi->GetCroppedArea(&area);
  return WriteReadoutArea(area);
}

// The recording stream always reads its controller's cropped area.
int CCameraQZ420::SetRECReadoutArea() {
  tagCAM_RECTANGLE_EX area{};
  m_recRoi->GetCroppedArea(&area);
  return WriteReadoutArea(area);
}

#define QZ420_AREA_WRITER(Name, Getter, id)                              \
  int CCameraQZ420::Name() {                                             \
    tagCAM_RECTANGLE_EX area{};                                          \
    if (!m_lvRoi->Getter(&area)) return Fail(m_lvRoi->GetError());       \
    return SetArea(id, area);                                            \
  }
QZ420_AREA_WRITER(SetAeAreaToCamera, GetAeAreaOnRegister, ID_CAM_CMD_AE_AREA)
QZ420_AREA_WRITER(SetFcsAreaToCamera, GetFcsAreaOnRegister, ID_CAM_CMD_FCS_AREA)
QZ420_AREA_WRITER(SetWbAreaToCamera, GetWbAreaOnRegister, ID_CAM_CMD_WB_AREA)
#undef QZ420_AREA_WRITER

int CCameraQZ420::SetMeasurementAreas() { return SetAeAreaToCamera() && SetFcsAreaToCamera() && SetWbAreaToCamera(); }

uint32_t CCameraQZ420::ColourValue(int32_t binning, int32_t draft) const {
  if (m_colorMode == 9) return 4000;
  return (binning != 0 || draft != 0) ? 1750 : 3500;
}

// ---- time-out timers ----------------------------------------------------------------------

int CCameraQZ420::StartTimeOutTimer(uint32_t (*)(CCameraQZ420*), Timer timer) {
  auto& slot = m_timers[static_cast<std::size_t>(timer)];
  if (m_timeout == 0) {
    slot = 0;
    return 1;
  }
  std::lock_guard lock(m_timerLock);
  if (slot != 0) mmtimer::kill(slot);
  slot = mmtimer::start(m_timeout, &CCameraQZ420::OnTimer, this);
  return slot != 0 ? 1 : 0;
}

void CCameraQZ420::StopTimeOutTimer(Timer timer) {
  uint32_t id;
  {
    std::lock_guard lock(m_timerLock);
    id = m_timers[static_cast<std::size_t>(timer)];
  }
  // Outside the lock: a running procedure may take it. From inside its own
  // procedure the kill returns at once instead of waiting for itself.
  if (id != 0) mmtimer::killWaiting(id);
}

void CCameraQZ420::OnTimer(uint32_t id, void* user) { static_cast<CCameraQZ420*>(user)->TimerFired(id); }

void CCameraQZ420::TimerFired(uint32_t id) {
  if (id == m_timers[kTimerStart]) {
    {
      std::lock_guard lock(m_stateLock);
      if (m_state != QZ420_STATE_INITIALIZING) return;
      m_state = QZ420_STATE_CREATED;
    }
    Report(kCAM_INITCAMERAEX, 0, static_cast<tagCAM_ERROR>(19));
  } else if (id == m_timers[kTimerStill]) {
    {
      std::lock_guard lock(m_stateLock);
      if (m_state != QZ420_STATE_CAPTURE) return;
      m_state = QZ420_STATE_IDLE;
    }
    EndStillRead();
    Fail(kCAM_SIA_CAPTURE_TIMEOUT);
    Report(static_cast<tagCAM_CALLBACK_ID>(3), 0, kCAM_SIA_CAPTURE_TIMEOUT);
  } else if (id == m_timers[kTimerRecord]) {
    if (m_state != QZ420_STATE_RECORD) return;
    // Every channel, whatever its number; the frames recorded so far stay in their files.
    StopEveryChannel(0, true);
    Fail(kCAM_LV_MOVIE_TIMEOUT);
    Report(kCAM_1FRAMETRANSFEREX, 0, kCAM_LV_MOVIE_TIMEOUT);
  } else if (id == m_timers[kTimerLive]) {
    if (m_state != QZ420_STATE_LIVE) return;
    StopLVMovie(1);
    Fail(kCAM_LV_MOVIE_TIMEOUT);
    Report(kCAM_1FRAMETRANSFEREX, 0, kCAM_LV_MOVIE_TIMEOUT);
  }
}

// ---- live view ------------------------------------------------------------------------------

int CCameraQZ420::StartLVMovie(int bSynchronized, unsigned char* buffer) {
  QZ420_TRACE("StartLVMovie", "CCameraQZ420::StartLVMovie Start\n");
  if (bSynchronized != 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(118, m_state)) return 0;
  if (!buffer) return Fail(kCAM_API_INVALID_PARAM);
  std::lock_guard frame(m_frameLock);
  // Taken before anything is written: a still or a recording that another thread started
  // meanwhile keeps the camera's stream, its read-out and its buffer.
  const int32_t old = ClaimStart(118, QZ420_STATE_LIVE);
  if (old < 0) return 0;
  const auto refuse = [&](int result) {
    ReturnStart(QZ420_STATE_LIVE, old);
    return result;
  };
  const int32_t draft = m_lvRoi->GetDraftMode();
  if (!SetParam(ID_CAM_CMD_STREAM_ENABLE, 0)) return refuse(0);
  if (!SetSensorTap(2)) return refuse(0);
  if (!SetParam(ID_CAM_CMD_EXT_ACCESS, 1) || !SetParam(ID_CAM_CMD_OUTPUT_BITS, m_lvRaw == 1 ? 12u : 24u) ||
      !SetParam(ID_CAM_CMD_REG_F00E, ColourValue(m_lvBinning, draft)) || !SetParam(ID_CAM_CMD_EXT_ACCESS, 0) ||
      !SetParam(ID_CAM_CMD_ACQUISITION_MODE, 1) ||
      !SetParam(ID_CAM_CMD_AE_MODE, (m_aeLock != 0 && m_expMode == 1) ? 2u : 0u) ||
      !SetParam(ID_CAM_CMD_READOUT_MODE, BinningRegister(m_lvBinning, draft)) || !SetLVReadoutArea() ||
      !SetMeasurementAreas())
    return refuse(0);
  m_lvDeliveredWidth = m_lvWidth;
  m_lvDeliveredHeight = m_lvHeight;
  m_badFrames = 0;
  if (!SetStreamPause(0, 1)) return refuse(0);
  m_lvBuffer = buffer;
  if (!StartTimeOutTimer(nullptr, kTimerLive)) return refuse(Fail(kCAM_WINAPI_CANNOT_START_TIMEOUT_TIMER));
  SetFrameRequest(1);
  m_discardCount = 3;
  if (!m_link->InstructCamera(ID_INSTRUCT_LV_START)) return refuse(FailFromLink());
  QZ420_TRACE("StartLVMovie", "CCameraQZ420::StartLVMovie End\n");
  return 1;
}

int CCameraQZ420::StopLVMovie(int bSynchronized) {
  QZ420_TRACE("StopLVMovie", "CCameraQZ420::StopLVMovie Start\n");
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  // Checked and ended in one step: a start made meanwhile from the idle state keeps its camera.
  const int32_t old = ClaimStart(119, QZ420_STATE_IDLE);
  if (old < 0) return 0;
  StopTimeOutTimer(kTimerLive);
  if (!m_link->InstructCamera(ID_INSTRUCT_LV_STOP)) {
    ReturnStart(QZ420_STATE_IDLE, old);
    return FailFromLink();
  }
  // The application's buffer is not written after the stop returns; from the
  // frame callback itself the frame in hand is the caller's own and is not waited for.
  if (platform::currentThreadId() != m_receiveThreadId) {
    while (m_lvInProcessing == 1) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  QZ420_TRACE("StopLVMovie", "CCameraQZ420::StopLVMovie End\n");
  return 1;
}

int CCameraQZ420::ContinueLVMovie(int bSynchronized, unsigned char* buffer) {
  QZ420_TRACE("ContinueLVMovie", "CCameraQZ420::ContinueLVMovie Start\n");
  if (bSynchronized != 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  std::lock_guard frame(m_frameLock);
  {
    // Checked and stored in one step with a stop's end: a next after it is refused and keeps nothing.
    std::lock_guard lock(m_stateLock);
    if (!CheckFuncEnable(120, m_state)) return 0;
    if (!buffer) return Fail(kCAM_API_INVALID_PARAM);
    m_lvDeliveredWidth = m_lvWidth;
    m_lvDeliveredHeight = m_lvHeight;
    m_lvBuffer = buffer;
  }
  if (!StartTimeOutTimer(nullptr, kTimerLive)) return Fail(kCAM_WINAPI_CANNOT_START_TIMEOUT_TIMER);
  SetFrameRequest(1);
  QZ420_TRACE("ContinueLVMovie", "CCameraQZ420::ContinueLVMovie End\n");
  return 1;
}

int CCameraQZ420::GetLVMovieState(int bSynchronized, tagCAM_LV_MOVIE_STATE* state) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(121, m_state)) return 0;
  if (!state) return Fail(kCAM_API_INVALID_PARAM);
  *state = static_cast<tagCAM_LV_MOVIE_STATE>(m_state == QZ420_STATE_LIVE ? 0 : 1);
  return 1;
}

int CCameraQZ420::SetLVCCDImageType(int bSynchronized, tagCAM_LV_CCD_IMAGE_TYPE type) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(126, m_state)) return 0;
  if (static_cast<uint32_t>(type) >= 2) return Fail(kCAM_LV_INVALID_CCD_IMAGE_TYPE);
  if (!SetParam(ID_CAM_CMD_EXT_ACCESS, 1) || !SetParam(ID_CAM_CMD_OUTPUT_BITS, type == 1 ? 12u : 24u) ||
      !SetParam(ID_CAM_CMD_EXT_ACCESS, 0))
    return 0;
  const auto frame = LockFramesForChange();
  m_lvRaw = static_cast<int32_t>(type);
  return 1;
}

int CCameraQZ420::GetLVCCDImageType(int bSynchronized, tagCAM_LV_CCD_IMAGE_TYPE* type) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(127, m_state)) return 0;
  if (!type) return Fail(kCAM_API_INVALID_PARAM);
  *type = static_cast<tagCAM_LV_CCD_IMAGE_TYPE>(m_lvRaw);
  return 1;
}

// ---- live-view readout changes --------------------------------------------------------------

// A frame that takes longer to develop than the next one takes to come keeps the
// frame thread on the lock from frame to frame, and a plain wait for it could
// last any number of frames: the frame thread lets a waiting caller in first.
std::unique_lock<std::recursive_mutex> CCameraQZ420::LockFramesForChange() {
  ++m_frameLockWaiters;
  std::unique_lock frame(m_frameLock);
  --m_frameLockWaiters;
  return frame;
}

void CCameraQZ420::YieldFrameLock() const {
  while (m_frameLockWaiters.load() > 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// With the stream paused under the frame lock: the controller's change (done
// by `change`), the readout mode when asked, the readout and measurement areas.
template <class Change>
static int ChangeLvReadout([[maybe_unused]] std::unique_lock<std::recursive_mutex> frame, Change change) {
  return change();
}

int CCameraQZ420::ApplyLvReadout(int32_t readoutMode, bool writeMode) {
  return (!writeMode || SetParam(ID_CAM_CMD_READOUT_MODE, static_cast<uint32_t>(readoutMode))) && SetLVReadoutArea() &&
         SetMeasurementAreas();
}

int CCameraQZ420::SetLVImageSize(int bSynchronized, int32_t width, int32_t height) {
  QZ420_TRACE("SetLVImageSize", "CCameraQZ420::SetLVImageSize Start\n");
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(112, m_state)) return 0;
  if (!IsValidRECImageSize(width, height)) return Fail(kCAM_LV_INVALID_IMAGE_SIZE);
  return ChangeLvReadout(LockFramesForChange(), [&]() -> int {
    if (!SetStreamPause(1, 0)) return 0;
    tagSNK_IMAGESIZE size{static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    int ok = m_lvRoi->SetImageSizeApp(&size) ? 1 : Fail(m_lvRoi->GetError());
    ok = ok && ApplyLvReadout(static_cast<int32_t>(BinningRegister(m_lvBinning, m_lvRoi->GetDraftMode())), true);
    if (ok) {
      m_lvWidth = width;
      m_lvHeight = height;
    }
    const int resumed = SetStreamPause(0, 0);
    return ok && resumed ? 1 : 0;
  });
}

int CCameraQZ420::GetLVImageSize(int bSynchronized, int32_t* width, int32_t* height) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(113, m_state)) return 0;
  if (!width || !height) return Fail(kCAM_API_INVALID_PARAM);
  *width = m_lvWidth;
  *height = m_lvHeight;
  return 1;
}

int CCameraQZ420::SetLVBinningMode(int bSynchronized, tagCAM_LV_BINNING_MODE mode) {
  QZ420_TRACE("SetLVBinningMode", "CCameraQZ420::SetLVBinningMode Start\n");
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(114, m_state)) return 0;
  if (static_cast<uint32_t>(mode) >= 2) return Fail(kCAM_LV_INVALID_BINNING_MODE);
  if (static_cast<int32_t>(mode) == m_lvBinning) return 1;
  return ChangeLvReadout(LockFramesForChange(), [&]() -> int {
    if (!SetStreamPause(1, 0)) return 0;
    int ok = m_lvRoi->SetBinningMode(mode) ? 1 : Fail(m_lvRoi->GetError());
    ok = ok && ApplyLvReadout(static_cast<int32_t>(BinningRegister(mode, m_lvRoi->GetDraftMode())), true);
    if (ok) m_lvBinning = static_cast<int32_t>(mode);
    const int resumed = SetStreamPause(0, 0);
    return ok && resumed ? 1 : 0;
  });
}

int CCameraQZ420::GetLVBinningMode(int bSynchronized, tagCAM_LV_BINNING_MODE* mode) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(115, m_state)) return 0;
  if (!mode) return Fail(kCAM_API_INVALID_PARAM);
  *mode = static_cast<tagCAM_LV_BINNING_MODE>(m_lvBinning);
  return 1;
}

int CCameraQZ420::SetLVROI(int bSynchronized, const tagCAM_RECTANGLE_EX* region) {
  QZ420_TRACE("SetLVROI", "CCameraQZ420::SetLVROI Start\n");
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(116, m_state)) return 0;
  const tagCAM_RECTANGLE_EX wanted = region ? *region : tagCAM_RECTANGLE_EX{0, 0, 0, 0};
  tagCAM_RECTANGLE_EX current{};
  if (!m_lvRoi->GetROI(&current)) return Fail(m_lvRoi->GetError());
  if (std::memcmp(&current, &wanted, sizeof wanted) == 0) return 1;
  return ChangeLvReadout(LockFramesForChange(), [&]() -> int {
    if (!SetStreamPause(1, 0)) return 0;
    int ok = m_lvRoi->SetROI(&wanted) ? 1 : Fail(kCAM_LV_INVALID_ROI_RECT);
    ok = ok && ApplyLvReadout(0, false);
    const int resumed = SetStreamPause(0, 0);
    return ok && resumed ? 1 : 0;
  });
}

int CCameraQZ420::GetLVROI(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(117, m_state)) return 0;
  if (!region) return Fail(kCAM_API_INVALID_PARAM);
  if (!m_lvRoi->GetROI(region)) return Fail(m_lvRoi->GetError());
  return 1;
}

// ---- frame reception --------------------------------------------------------------------------

// The information record of a delivered frame: its size, the stream's binning, the colour mode,
// the orientation, 1, its exposure over 1,000,000 and (live and recording) its frame counter.
void CCameraQZ420::WriteFrameInfo(uint8_t* block, std::size_t size, int32_t width, int32_t height, int32_t binning,
                                  const tagQZ420_FRAME_RECORD& record, bool counter) const {
  std::memset(block, 0, size);
  const uint32_t words[] = {static_cast<uint32_t>(width),         static_cast<uint32_t>(height),
                            static_cast<uint32_t>(binning),       static_cast<uint32_t>(m_colorMode),
                            static_cast<uint32_t>(m_orientation), 1,
                            record.exposure,                      1000000};
  std::memcpy(block, words, sizeof words);
  if (counter) QZ420PutU32(block, 108, record.sequenceNumber);
}

void CCameraQZ420::Release(tagQZ420_FRAME_RECORD* record) {
  if (m_link) m_link->ReleaseFrame(record);
}

void CCameraQZ420::ReceiveCameraFrameThread() {
  std::vector<uint8_t> info(kLvInfoBytes, 0), recInfo(kRecInfoBytes, 0);
  RecFrame recFrame{};
  for (;;) {
    auto message = platform::getThreadMessage();
    if (!message || message->message == kQZ420QuitMessage) break;
    QZ420_TRACE("ReceiveCameraFrameThread", "CCameraQZ420::ReceiveCameraFrameThread-GetMessage Code : %d",
                static_cast<int>(message->message));
    if (message->message == kQZ420LossMessage) {
      ReportLoss();
      continue;
    }
    if (message->message != WM_QZ420_FRAME) continue;
    if (message->lParam != 0) {
      ReceiveFrameErrorProc(static_cast<int32_t>(message->lParam));
      continue;
    }
    auto* record = reinterpret_cast<tagQZ420_FRAME_RECORD*>(message->wParam);
    if (!record) continue;
    if (m_state == QZ420_STATE_LIVE)
      HandleLiveFrame(record, info.data());
    else if (m_state == QZ420_STATE_CAPTURE)
      HandleStillFrame(record);
    else if (m_state == QZ420_STATE_RECORD)
      HandleRecordFrame(record, recInfo.data(), &recFrame);
    else
      Release(record);
  }
  QZ420_TRACE("ReceiveCameraFrameThread", "CCameraQZ420::ReceiveCameraFrameThread-GetMessage Error\n");
  // Records still queued go back to the link.
  for (const auto& m : platform::closeThreadQueue())
    if (m.message == WM_QZ420_FRAME && m.wParam) Release(reinterpret_cast<tagQZ420_FRAME_RECORD*>(m.wParam));
}

void CCameraQZ420::HandleLiveFrame(tagQZ420_FRAME_RECORD* record, uint8_t* info) {
  m_lvInProcessing = 1;
  StopTimeOutTimer(kTimerLive);
  if (m_frameRequest != 1) {
    Release(record);
    m_lvInProcessing = 0;
    return;
  }
  SetFrameRequest(0);
  UpdateFocusIndicator(record->focusValue);
  tagCAM_ERROR error = kCAM_NO_ERROR;
  // The binning is set under the frame lock; the lock is let go before the report.
  YieldFrameLock();
  std::unique_lock frame(m_frameLock);
  if (CopyLVImageData(record)) {
    WriteFrameInfo(info, kLvInfoBytes, m_lvDeliveredWidth, m_lvDeliveredHeight, m_lvBinning, *record, true);
    frame.unlock();
  } else if (m_badFrames < kBadFrameLimit) {
    frame.unlock();
    SetFrameRequest(1);
    Release(record);
    m_lvInProcessing = 0;
    return;
  } else {
    frame.unlock();
    error = LastErrorValue();
    std::memset(info, 0, kLvInfoBytes);
  }
  Release(record);
  QZ420_TRACE("ReceiveCameraFrameThread", "CCameraQZ420::ReceiveCameraFrameThread-Lv Callback Start\n");
  Report(kCAM_1FRAMETRANSFEREX, reinterpret_cast<uint64_t>(info), error);
  QZ420_TRACE("ReceiveCameraFrameThread", "CCameraQZ420::ReceiveCameraFrameThread-Lv Callback End\n");
  m_lvInProcessing = 0;
}

int CCameraQZ420::CopyLVImageData(const tagQZ420_FRAME_RECORD* record) {
  std::lock_guard frame(m_frameLock);
  if (!m_lvBuffer) {
    m_badFrames = kBadFrameLimit;
    return Fail(kCAM_LV_MOVIE_ERROR);
  }
  if (m_expMode == 1) {
    const uint32_t target = CalcAETargetLevel(m_expAdjustment, m_colorMode, m_contrastMode);
    m_exposedStatus = record->brightness > target + 32 ? 2 : (record->brightness + 32 >= target ? 1 : 0);
  }
  auto badFrame = [&] {
    if (++m_badFrames >= kBadFrameLimit) return Fail(kCAM_LV_MOVIE_ERROR);
    return 0;
  };
  if (m_lvRaw == 1) {
    if (!CopyRawFrame(record, m_lvBuffer)) return badFrame();
    m_lvDeliveredWidth = static_cast<int32_t>(GetSensorWidth());
    m_lvDeliveredHeight = static_cast<int32_t>(GetSensorHeight());
    m_badFrames = 0;
    return 1;
  }
  const int copied = CopyStreamFrame(record, *m_lvRoi, m_lvWidth, m_lvHeight, m_lvBuffer, &m_lvDeliveredWidth,
                                     &m_lvDeliveredHeight);
  if (copied < 0) {
    m_badFrames = kBadFrameLimit;
    return Fail(kCAM_LV_MOVIE_ERROR);
  }
  if (copied == 0) return badFrame();
  m_badFrames = 0;
  return 1;
}

int CCameraQZ420::CopyStreamFrame(const tagQZ420_FRAME_RECORD* record, ROIControllerQZ420& roi, int32_t imageWidth,
                                  int32_t imageHeight, uint8_t* out, int32_t* outWidth, int32_t* outHeight) {
  uint32_t acqWidth = 0, acqHeight = 0, frameWidth = 0, frameHeight = 0;
  int32_t left = 0, top = 0;
  roi.GetAcqImageInfo(&acqWidth, &acqHeight, &left, &top, &frameWidth, &frameHeight);
  if (acqWidth < 2 || acqHeight < 2) return -1;
  // A frame of another size, or shorter than its size says, is a bad frame.
  if (record->width != frameWidth || record->height != frameHeight ||
      record->payloadSize < std::size_t(frameWidth) * frameHeight * 3 || left < 0 || top < 0 ||
      left + acqWidth > frameWidth || top + acqHeight > frameHeight)
    return 0;
  QZ420CropToBgrx(m_workBuffer.data(), record->buffer.get() + kQZ420FrameHeaderSize, frameWidth,
                  static_cast<uint32_t>(left), static_cast<uint32_t>(top), acqWidth, acqHeight);
  RegionOrImageSize(roi, imageWidth, imageHeight, outWidth, outHeight);
  pixroutines::MMX32to32StretchBlt(out, *outWidth, *outHeight, m_workBuffer.data(), static_cast<int32_t>(acqWidth),
                                   static_cast<int32_t>(acqHeight), QZ420OrientationCode(m_orientation));
  return 1;
}

// The size of a stream's output: its controller's region when one is active, else the stream's image size.
void CCameraQZ420::RegionOrImageSize(ROIControllerQZ420& roi, int32_t width, int32_t height, int32_t* outWidth,
                                     int32_t* outHeight) {
  *outWidth = width;
  *outHeight = height;
  if (!roi.IsActive()) return;
  tagCAM_RECTANGLE_EX region{};
  roi.GetROI(&region);
  *outWidth = region.right - region.left + 1;
  *outHeight = region.bottom - region.top + 1;
}

// Two 12-bit samples in three bytes, the whole sensor, into 16-bit samples; 0 for a payload too short.
int CCameraQZ420::CopyRawFrame(const tagQZ420_FRAME_RECORD* record, uint8_t* buffer) {
  const uint8_t* pixels = record->buffer.get() + kQZ420FrameHeaderSize;
  const std::size_t samples = std::size_t(GetSensorWidth()) * GetSensorHeight();
  if (record->payloadSize < (samples * 3 + 1) / 2) return 0;
  auto* out = reinterpret_cast<uint16_t*>(buffer);
  for (std::size_t i = 0; i + 1 < samples; i += 2) {
    const uint8_t* p = pixels + i / 2 * 3;
    out[i] = static_cast<uint16_t>(p[0] | (p[1] & 0x0F) << 8);
    out[i + 1] = static_cast<uint16_t>(p[2] | (p[1] & 0xF0) << 4);
  }
  if (samples % 2) {
    const uint8_t* p = pixels + samples / 2 * 3;
    out[samples - 1] = static_cast<uint16_t>(p[0] | (p[1] & 0x0F) << 8);
  }
  return 1;
}

void CCameraQZ420::ReceiveFrameErrorProc(int32_t code) {
  QZ420_TRACE("ReceiveFrameErrorProc", "CCameraQZ420::ReceiveFrameErrorProc ErrorCode : %d\n", code);
  EndStream(kCAM_LV_MOVIE_ERROR, kCAM_SIA_CAPTURE_ERROR);
}

void CCameraQZ420::EndStream(tagCAM_ERROR streamError, tagCAM_ERROR stillError) {
  const int32_t state = m_state;
  if (state != QZ420_STATE_LIVE && state != QZ420_STATE_RECORD && state != QZ420_STATE_CAPTURE) return;
  StopTimeOutTimer(state == QZ420_STATE_LIVE ? kTimerLive : state == QZ420_STATE_RECORD ? kTimerRecord : kTimerStill);
  m_link->InstructCamera(state == QZ420_STATE_CAPTURE ? ID_INSTRUCT_SIA_STOP : ID_INSTRUCT_LV_STOP);
  SetCameraState(QZ420_STATE_IDLE);
  if (state == QZ420_STATE_LIVE) {
    Report(kCAM_1FRAMETRANSFEREX, 0, streamError);
  } else if (state == QZ420_STATE_RECORD) {
    Report(static_cast<tagCAM_CALLBACK_ID>(7), 0, streamError);
    // The recorder would otherwise keep its channels open with no stop allowed: the files are closed and kept.
    StopEveryChannel(0, false);
  } else {
    Report(static_cast<tagCAM_CALLBACK_ID>(3), 0, stillError);
  }
}

// On the thread whose command timed out, which may hold the camera's locks: the
// receive thread reports it, after the frames and errors posted before it.
void CCameraQZ420::OnLinkLost(void* user) {
  auto* self = static_cast<CCameraQZ420*>(user);
  const platform::ThreadId receiver = self->m_receiveThreadId;
  if (receiver == 0 || !platform::postThreadMessage(receiver, kQZ420LossMessage, 0, 0)) self->ReportLoss();
}

// The application hears of the loss once, then of the end of what ran, with the loss's code.
void CCameraQZ420::ReportLoss() {
  QZ420_TRACE("ReportLoss", "CCameraQZ420::ReportLoss-Callback(kCAM_ERROREX) ErrorID:%d\n",
              static_cast<int>(kCAM_COM_TIMEOUT));
  Fail(kCAM_COM_TIMEOUT);
  Report(kCAM_ERROREX, 0, kCAM_COM_TIMEOUT);
  EndStream(kCAM_COM_TIMEOUT, kCAM_COM_TIMEOUT);
}

// ---- focus indicator ------------------------------------------------------------------------------

void CCameraQZ420::UpdateFocusIndicator(uint32_t value) {
  if (m_focusRunning != 1) return;
  FocusIndicator& f = m_focus;
  f.value = value;
  if (value > f.maximum) f.maximum = value;
  if (f.reference != 0) {
    f.relative = static_cast<int32_t>(static_cast<double>(value) * 80 / f.reference);
  } else if (value != 0) {
    f.reference = value;
    f.relative = 80;
  } else {
    f.relative = 0;
  }
  RebaseFocusIndicator();
  if (f.relative > f.relativeMaximum) f.relativeMaximum = f.relative;
}

// Far off the reference, or steady for five seconds at another level: the present value becomes the reference.
void CCameraQZ420::RebaseFocusIndicator() {
  FocusIndicator& f = m_focus;
  bool rebase = f.relative <= 20 || f.relative >= 100;
  if (!rebase) {
    const uint64_t now = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
    if (!f.tracking || f.relative < std::max(f.stable - 5, 0) || f.relative > f.stable + 5) {
      f.stable = f.relative;
      f.stableSince = now;
      f.tracking = true;
    } else if (now - f.stableSince >= 5000) {
      rebase = true;
    }
  }
  if (!rebase) return;
  f.reference = f.value;
  f.relative = 80;
  f.relativeMaximum = 80;
  f.tracking = false;
}
