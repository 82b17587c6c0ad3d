// CCameraQZ420 recording: the recording image size, binning and region (kept
// in the recording region controller), the start, hand-over and stop of a
// recording, the recorder's queries, the recording frames of the receive
// thread, the recorder's notices and the recording time-out.
#include <cstring>

#include "entry/filepath.h"
#include "recording/mpegparameter.h"
#include "usbdirect/cameraqz420.h"
#include "usbdirect/cameraqz420trace.h"

namespace {

constexpr int32_t kBadFrameLimit = 10;
constexpr tagCAM_ERROR kNullRecordError = static_cast<tagCAM_ERROR>(16);
constexpr auto kRecFrameCallback = static_cast<tagCAM_CALLBACK_ID>(7);
constexpr auto kRecChannelStopped = static_cast<tagCAM_CALLBACK_ID>(8);
constexpr auto kRecStopped = static_cast<tagCAM_CALLBACK_ID>(9);
constexpr auto kRecFileClosed = static_cast<tagCAM_CALLBACK_ID>(10);

// The recorder's coder, rate divisor and file kind of each recording format.
struct RecFormat {
  uint32_t code;
  uint32_t divisor;
  bool mpeg;             // "mpg" or "mpeg" files, else "avi"
  unsigned bitRateKey;   // the MPEG-1 bit rate's setting
};
constexpr RecFormat kRecFormats[] = {
    {0x41564952, 1, false, 0},                           // AVIR
    {0x4D504731, 1, true, CMPEGParameter::kBitRateHigh},  // MPG1
    {0x4D504731, 1, true, CMPEGParameter::kBitRateMid},
    {0x4D504731, 1, true, CMPEGParameter::kBitRateLow},
    {0x41564943, 1, false, 0},    // AVIC
    {0x41563241, 100, false, 0},  // AV2A
    {0x4156324E, 100, false, 0},  // AV2N
};

}  // namespace

int CCameraQZ420::SetRECImageSize(int bSynchronized, int32_t width, int32_t height) {
  QZ420_ENTER("SetRECImageSize", 128);
  if (!IsValidRECImageSize(width, height)) return Fail(kCAM_REC_INVALID_IMAGE_SIZE);
  const tagSNK_IMAGESIZE size{static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
  if (!m_recRoi->SetImageSizeApp(&size)) return Fail(m_recRoi->GetError());
  m_recWidth = width;
  m_recHeight = height;
  QZ420_END("SetRECImageSize");
}

int CCameraQZ420::GetRECImageSize(int bSynchronized, int32_t* width, int32_t* height) {
  QZ420_ENTER("GetRECImageSize", 129);
  if (!width || !height) return Fail(kCAM_API_INVALID_PARAM);
  if (m_recRoi->IsActive()) {
    *width = m_recDeliveredWidth;
    *height = m_recDeliveredHeight;
  } else {
    *width = m_recWidth;
    *height = m_recHeight;
  }
  QZ420_END("GetRECImageSize");
}

int CCameraQZ420::SetRECBinningMode(int bSynchronized, tagCAM_REC_BINNING_MODE mode) {
  QZ420_ENTER("SetRECBinningMode", 130);
  const int32_t value = static_cast<int32_t>(mode);
  if (value < 0 || value >= 2) return Fail(kCAM_REC_INVALID_BINNING_MODE);
  if (!m_recRoi->SetBinningMode(static_cast<tagCAM_LV_BINNING_MODE>(value))) return Fail(m_recRoi->GetError());
  m_recBinning = value;
  QZ420_END("SetRECBinningMode");
}

int CCameraQZ420::GetRECBinningMode(int bSynchronized, tagCAM_REC_BINNING_MODE* mode) {
  QZ420_ENTER("GetRECBinningMode", 131);
  if (!mode) return Fail(kCAM_API_INVALID_PARAM);
  *mode = static_cast<tagCAM_REC_BINNING_MODE>(m_recBinning);
  QZ420_END("GetRECBinningMode");
}

int CCameraQZ420::SetRECROI(int bSynchronized, const tagCAM_RECTANGLE_EX* region) {
  QZ420_ENTER("SetRECROI", 132);
  const tagCAM_RECTANGLE_EX wanted = region ? *region : tagCAM_RECTANGLE_EX{0, 0, 0, 0};
  tagCAM_RECTANGLE_EX current{};
  if (!m_recRoi->GetROI(&current)) return Fail(m_recRoi->GetError());
  if (std::memcmp(&current, &wanted, sizeof wanted) == 0) return 1;
  if (!m_recRoi->SetROI(&wanted)) return Fail(kCAM_ROI_INVALID_PARAMETER);
  QZ420_END("SetRECROI");
}

int CCameraQZ420::GetRECROI(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  QZ420_ENTER("GetRECROI", 133);
  if (!region) return Fail(kCAM_API_INVALID_PARAM);
  if (!m_recRoi->GetROI(region)) return Fail(m_recRoi->GetError());
  QZ420_END("GetRECROI");
}

// ---- start, hand-over, stop --------------------------------------------------------------------

int CCameraQZ420::StartRECRecord(int bSynchronized, uint32_t channel, uint32_t recTime, uint32_t frameTime,
                                 tagCAM_REC_RECORD_MODE recMode, unsigned char* buffer, uint32_t memorySize,
                                 char* fileName, tagCAM_REC_FORMAT recFormat, tagCAM_DISK_SIZE_EX* diskSize) {
  QZ420_TRACE("StartRECRecord", "CCameraQZ420::StartRECRecord Start\n");
  if (bSynchronized != 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(134, m_state)) return 0;
  if ((frameTime >= 1 && frameTime <= 14) || frameTime > 1000) return Fail(kCAM_REC_INVALID_FRAMETIME);
  if (!fileName) return Fail(kCAM_REC_INVALID_FILENAME);
  CFilePath path(fileName);
  const char* fullPath = path.GetFullPath();  // null from 260 characters on
  if (!fullPath) return Fail(kCAM_REC_INVALID_FILENAME);
  const auto format = static_cast<uint32_t>(recFormat);
  if (format >= std::size(kRecFormats)) return Fail(kCAM_REC_INVALID_FORMAT);
  const RecFormat& coder = kRecFormats[format];
  if (coder.mpeg ? !(path.IsExtension("mpg") || path.IsExtension("mpeg")) : !path.IsExtension("avi"))
    return Fail(kCAM_REC_INVALID_FILENAME);
  unsigned quality = 0;
  if (coder.mpeg) CMPEGParameter().GetParameter(coder.bitRateKey, &quality);
  if (!m_recorder) return Fail(kCAM_REC_START_ERROR);

  std::unique_lock frame(m_frameLock);
  // Taken before anything is written: a live view or a still that another thread started
  // meanwhile keeps the camera's stream and read-out, and the recorder its geometry.
  const int32_t old = ClaimStart(134, QZ420_STATE_RECORD);
  if (old < 0) return 0;
  const int32_t draft = m_recRoi->GetDraftMode();
  if (!SetParam(ID_CAM_CMD_STREAM_ENABLE, 0) || !SetSensorTap(2) || !SetParam(ID_CAM_CMD_EXT_ACCESS, 1) ||
      !SetParam(ID_CAM_CMD_REG_F00E, ColourValue(m_recBinning, draft)) || !SetParam(ID_CAM_CMD_EXT_ACCESS, 0) ||
      !SetParam(ID_CAM_CMD_READOUT_MODE, BinningRegister(m_recBinning, draft)) ||
      !SetParam(ID_CAM_CMD_ACQUISITION_MODE, 1) ||
      !SetParam(ID_CAM_CMD_AE_MODE, (m_aeLock != 0 && m_expMode == 1) ? 2u : 0u) || !SetRECReadoutArea() ||
      !SetStreamPause(0, 1)) {
    ReturnStart(QZ420_STATE_RECORD, old);
    return 0;
  }
  m_recDeliveredWidth = m_recWidth;
  m_recDeliveredHeight = m_recHeight;
  m_recorder->SetColorDepth(24);
  int32_t width = m_recWidth, height = m_recHeight;
  tagCAM_RECTANGLE_EX region{};
  if (m_recRoi->IsActive() && m_recRoi->GetROI(&region) &&
      (region.left | region.top | region.right | region.bottom) != 0) {
    width = region.right - region.left + 1;
    height = region.bottom - region.top + 1;
  }
  m_recorder->SetImageSize(width, height);
  m_badFrames = 0;
  m_discardCount = 3;
  ULARGE_INTEGER reserve{};
  if (diskSize) reserve.QuadPart = diskSize->QuadPart;
  if (m_recorder->StartRecord(channel, recTime, frameTime, static_cast<int32_t>(recMode) == 1 ? 1 : 0, buffer,
                              memorySize, fullPath, static_cast<int32_t>(coder.code), diskSize ? &reserve : nullptr,
                              quality, GetRecordFrameRate(m_recBinning, draft), coder.divisor) != 1) {
    ReturnStart(QZ420_STATE_RECORD, old);
    QZ420_TRACE("StartRECRecord", "CCameraQZ420::StartRECRecord Error( StartRecord )\n");
    return Fail(kCAM_REC_START_ERROR);
  }
  auto undo = [&](tagCAM_ERROR error) {
    // The recorder's notices of the stop reach the application with no lock of ours held.
    frame.unlock();
    StopTimeOutTimer(kTimerRecord);
    m_recorder->StopRecord(channel, 1);
    ReturnStart(QZ420_STATE_RECORD, old);
    return Fail(error);
  };
  if (!StartTimeOutTimer(nullptr, kTimerRecord)) return undo(kCAM_WINAPI_CANNOT_START_TIMEOUT_TIMER);
  SetFrameRequest(1);
  if (!m_link->InstructCamera(ID_INSTRUCT_LV_START)) return undo(kCAM_REC_START_ERROR);
  QZ420_ENDE("StartRECRecord");
}

int CCameraQZ420::ContinueRECRecord(int bSynchronized, unsigned char*) {
  QZ420_TRACE("ContinueRECRecord", "CCameraQZ420::ContinueRECRecord Start\n");
  if (bSynchronized != 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(135, m_state)) return 0;
  std::lock_guard frame(m_frameLock);
  if (!StartTimeOutTimer(nullptr, kTimerRecord)) return Fail(kCAM_WINAPI_CANNOT_START_TIMEOUT_TIMER);
  SetFrameRequest(1);
  QZ420_ENDE("ContinueRECRecord");
}

// Asks the recorder to stop the channel; the recorder's notice ends the stream (RecorderCallback).
int CCameraQZ420::StopRECRecord(int bSynchronized, uint32_t channel, int flag) {
  QZ420_TRACE("StopRECRecord", "CCameraQZ420::StopRECRecord Start\n");
  if (bSynchronized != 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(136, m_state)) return 0;
  StopTimeOutTimer(kTimerRecord);
  if (!m_recorder || m_recorder->StopRecord(channel, flag) != 1) return Fail(kCAM_REC_STOP_ERROR);
  QZ420_END("StopRECRecord");
}

// ---- the recorder's queries ------------------------------------------------------------------

int CCameraQZ420::GetRECRecordProgress(int bSynchronized, uint32_t channel, uint32_t* value1, uint32_t* value2,
                                       uint32_t* value3, uint32_t* value4, uint32_t* value5) {
  QZ420_ENTER("GetRECRecordProgress", 138);
  if (!m_recorder || m_recorder->GetRecordProgress(channel, value1, value2, value3, value4, value5) != 1)
    return Fail(kCAM_API_INTERNAL_ERROR);
  QZ420_END("GetRECRecordProgress");
}

int CCameraQZ420::GetRECRecordState(int bSynchronized, uint32_t channel, uint32_t* value1, uint32_t* value2,
                                    tagCAM_DISK_SIZE_EX* diskSize) {
  QZ420_ENTER("GetRECRecordState", 138);
  ULARGE_INTEGER bytes{};
  if (!m_recorder || m_recorder->GetRecordState(channel, value1, value2, diskSize ? &bytes : nullptr) != 1)
    return Fail(kCAM_API_INTERNAL_ERROR);
  if (diskSize) diskSize->QuadPart = bytes.QuadPart;
  QZ420_END("GetRECRecordState");
}

int CCameraQZ420::ResetRECRecordState(int bSynchronized, uint32_t channel) {
  QZ420_ENTER("ResetRECRecordState", 139);
  if (!m_recorder || m_recorder->ResetRecordState(channel) != 1) return Fail(kCAM_API_INTERNAL_ERROR);
  QZ420_END("ResetRECRecordState");
}

// ---- recording frames -----------------------------------------------------------------------

void CCameraQZ420::HandleRecordFrame(tagQZ420_FRAME_RECORD* record, uint8_t* info, RecFrame* frame) {
  StopTimeOutTimer(kTimerRecord);
  if (m_frameRequest != 1) {
    Release(record);
    return;
  }
  SetFrameRequest(0);
  tagCAM_ERROR error = kCAM_NO_ERROR;
  YieldFrameLock();
  const bool copied = CopyRECImageData(record, frame) == 1;
  if (copied) {
    WriteFrameInfo(info, kRecInfoBytes, m_recDeliveredWidth, m_recDeliveredHeight, m_recBinning, *record, true);
  } else if (m_badFrames < kBadFrameLimit) {
    SetFrameRequest(1);
    Release(record);
    return;
  } else {
    error = LastErrorValue();
    std::memset(info, 0, kRecInfoBytes);
    *frame = {};
  }
  Release(record);
  // Claimed before the report and written after it: a stop from inside the
  // report still puts the reported frame into the file.
  if (copied && m_recorder->ReserveRecord() != 1) {
    // No queue took the frame: the application hears only of frames the file
    // gets. A recording that goes on (its drop counted) takes the next frame
    // without waiting for a continue that will not come.
    if (m_state == QZ420_STATE_RECORD && m_recorder->AskRunning(-1) == 1) {
      std::lock_guard lock(m_frameLock);
      if (StartTimeOutTimer(nullptr, kTimerRecord)) SetFrameRequest(1);
    }
    return;
  }
  QZ420_TRACE("ReceiveCameraFrameThread", "CCameraQZ420::ReceiveCameraFrameThread-Rec Callback Start\n");
  Report(kRecFrameCallback, reinterpret_cast<uint64_t>(info), error, reinterpret_cast<int64_t>(frame));
  QZ420_TRACE("ReceiveCameraFrameThread", "CCameraQZ420::ReceiveCameraFrameThread-Rec Callback End\n");
  m_recorder->ContinueRecord(frame->buffer);
}

int CCameraQZ420::CopyRECImageData(const tagQZ420_FRAME_RECORD* record, RecFrame* frame) {
  // A recording the recorder has ended may still be copying its last frame when a new stream starts.
  std::lock_guard lock(m_frameLock);
  if (!record || !frame) {
    m_badFrames = kBadFrameLimit;
    return Fail(kNullRecordError);
  }
  int32_t width = 0, height = 0;
  const int copied =
      CopyStreamFrame(record, *m_recRoi, m_recWidth, m_recHeight, m_recordBuffer.data(), &width, &height);
  if (copied < 0) {
    // A window the recording cannot show: reported at once, with the error the callback carries.
    m_badFrames = kBadFrameLimit;
    return Fail(kCAM_LV_MOVIE_ERROR);
  }
  if (copied == 0) {
    if (++m_badFrames >= kBadFrameLimit) return Fail(kCAM_LV_MOVIE_ERROR);
    return 0;
  }
  m_recDeliveredWidth = width;
  m_recDeliveredHeight = height;
  *frame = {m_recordBuffer.data(), static_cast<uint32_t>(width), static_cast<uint32_t>(height), 4, 1, 8, 0};
  m_badFrames = 0;
  return 1;
}

// ---- the end of a recording -------------------------------------------------------------------

// Every channel of the recorder, by its number (channels are numbered by the application).
void CCameraQZ420::StopEveryChannel(int mode, bool throughStop) {
  if (!m_recorder) return;
  std::vector<uint32_t> channels;
  for (int32_t i = 0, n = m_recorder->AllChannel(); i < n; ++i) channels.push_back(m_recorder->ForChannel(i));
  for (uint32_t channel : channels) {
    if (throughStop)
      StopRECRecord(0, channel, mode);
    else
      m_recorder->StopRecord(channel, mode);
  }
}

// No channel records any more: the stream ends and the application hears it once.
void CCameraQZ420::EndRecording() {
  StopTimeOutTimer(kTimerRecord);
  bool wasRecording = false;
  {
    std::lock_guard lock(m_stateLock);
    if (m_state == QZ420_STATE_RECORD) {
      m_state = QZ420_STATE_IDLE;
      wasRecording = true;
    }
  }
  if (wasRecording && m_link) m_link->InstructCamera(ID_INSTRUCT_LV_STOP);
  Report(kRecStopped, 0, kCAM_NO_ERROR);
}

int64_t CCameraQZ420::RecorderCallback(int code, uint64_t channel, int64_t user) {
  auto* self = reinterpret_cast<CCameraQZ420*>(static_cast<intptr_t>(user));
  if (!self) return 0;
  if (code > 0) {
    self->Report(kRecChannelStopped, 0, kCAM_NO_ERROR, code - 1);
    if (self->m_recorder && self->m_recorder->AskRunning(-1) == 0) self->EndRecording();
  } else if (code < 0) {
    self->Report(kRecStopped, 0, kCAM_NO_ERROR);
  } else {
    // The closed file's name, or 0 when it was to be thrown away (or the channel is gone).
    int64_t name = 0;
    CVideoRecoder* recorder = self->m_recorder.get();
    bool known = false;
    for (int32_t i = 0, n = recorder ? recorder->AllChannel() : 0; i < n && !known; ++i)
      known = recorder->ForChannel(i) == channel;
    if (CVideoRecoder::tagRECORD* record = known ? recorder->FitChannel(static_cast<uint32_t>(channel)) : nullptr) {
      if (record->discard == 1) {
        // The recorder knows whether the file is this recording's or one it put back.
        record->server.DiscardFile();
      } else {
        name = reinterpret_cast<int64_t>(record->path);
      }
    }
    self->Report(kRecFileClosed, 0, kCAM_NO_ERROR, name);
  }
  return 1;
}
