// CCameraQZ430: movie recording through the live stream. Starting loads the
// recording size, binning and ROI into the wrapper's live settings, prepares
// the recorder and runs the live stream; the receive thread hands each
// requested frame to the application and the recorder.
#include <strings.h>

#include <cstring>

#include "camlayer/cameraqz430.h"
#include "entry/filepath.h"
#include "recording/vcoder.h"
#include "recording/videorecoder.h"
#include "simulated/simtrace.h"

#define QZ(member) "CCameraQZ430::" member
#define QZ_TRACE(source, ...) SIM_TRACE(source, __VA_ARGS__)

namespace {

constexpr const char* kInvalidParam = "kCAM_API_INVALID_PARAM";

// The recorder's format code of an SDK format, and the last argument of its start; 0 for no such format.
struct RecordFormat {
  uint32_t code;
  unsigned int scale;
};
RecordFormat formatOf(int32_t format) {
  switch (format) {
    case 0: return {kFormatAVIR, 1};
    case 4: return {kFormatAVIC, 1};
    case 5: return {kFormatAV2A, 100};
    case 6: return {kFormatAV2N, 100};
    default: return {0, 0};
  }
}

// The file name's last four characters are ".avi" in any case, after the folder part.
bool isAviName(const char* file) {
  const std::size_t length = std::strlen(file);
  const char* slash = std::strrchr(file, '/');
  const std::size_t nameLength = slash != nullptr ? length - static_cast<std::size_t>(slash + 1 - file) : length;
  return nameLength > 4 && strcasecmp(file + length - 4, ".avi") == 0;
}

}  // namespace

int CCameraQZ430::SetRECImageSize(int bSynchronized, int32_t width, int32_t height) {
  const char* member = QZ("SetRECImageSize");
  if (!Admit(member, bSynchronized, Sync::Not0, 128)) return 0;
  if (CheckLvImageSize(width, height) != 1 || (IsFullFrameSize(width, height) == 1 && m_kRecBinning == 1))
    return Fail(member, kCAM_REC_INVALID_IMAGE_SIZE, "kCAM_REC_INVALID_IMAGE_SIZE");
  tagCAM_RECTANGLE_EX& roi = m_rcRecRoi;
  if (roi.right - roi.left == m_lRecWidth && roi.bottom - roi.top == m_lRecHeight) {
    roi = {0, 0, width, height};
  } else if (m_lRecWidth != 0) {
    const double s = static_cast<double>(width) / m_lRecWidth;
    roi = {static_cast<int32_t>(roi.left * s), static_cast<int32_t>(roi.top * s), static_cast<int32_t>(roi.right * s),
           static_cast<int32_t>(roi.bottom * s)};
  }
  m_lRecWidth = width;
  m_lRecHeight = height;
  return EndOk(member);
}

int CCameraQZ430::GetRECImageSize(int bSynchronized, int32_t* width, int32_t* height) {
  const char* member = QZ("GetRECImageSize");
  if (!Admit(member, bSynchronized, Sync::Not0, 129)) return 0;
  if (width == nullptr || height == nullptr) return Fail(member, kCAM_API_INVALID_PARAM, kInvalidParam);
  *width = m_lRecWidth;
  *height = m_lRecHeight;
  return EndOk(member);
}

int CCameraQZ430::SetRECBinningMode(int bSynchronized, tagCAM_REC_BINNING_MODE mode) {
  const char* member = QZ("SetRECBinningMode");
  if (!Admit(member, bSynchronized, Sync::Not0, 130)) return 0;
  const auto value = static_cast<uint32_t>(mode);
  if (value > 1 || (value == 1 && IsFullFrameSize(m_lRecWidth, m_lRecHeight) == 1))
    return Fail(member, kCAM_REC_INVALID_BINNING_MODE, "kCAM_REC_INVALID_BINNING_MODE");
  m_kRecBinning = static_cast<int32_t>(value);
  return EndOk(member);
}

int CCameraQZ430::GetRECBinningMode(int bSynchronized, tagCAM_REC_BINNING_MODE* mode) {
  const char* member = QZ("GetRECBinningMode");
  if (!Admit(member, bSynchronized, Sync::Not0, 131)) return 0;
  if (mode == nullptr) return Fail(member, kCAM_API_INVALID_PARAM, kInvalidParam);
  *mode = static_cast<tagCAM_REC_BINNING_MODE>(m_kRecBinning);
  return EndOk(member);
}

int CCameraQZ430::SetRECROI(int bSynchronized, const tagCAM_RECTANGLE_EX* region) {
  const char* member = QZ("SetRECROI");
  if (!Admit(member, bSynchronized, Sync::MustBe1, 132)) return 0;
  tagCAM_RECTANGLE_EX roi{};
  if (RoiFromRect(member, region, m_lRecWidth, m_lRecHeight, &roi) != 1) return 0;
  m_rcRecRoi = roi;
  return EndOk(member);
}

int CCameraQZ430::GetRECROI(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  const char* member = QZ("GetRECROI");
  if (!Admit(member, bSynchronized, Sync::MustBe1, 133)) return 0;
  if (region == nullptr) return Fail(member, kCAM_API_INVALID_PARAM, kInvalidParam);
  tagCAM_RECTANGLE_EX roi = m_rcRecRoi;
  roi.right -= 1;
  roi.bottom -= 1;
  MirrorRect(&roi, m_lRecWidth, m_lRecHeight, m_kOrientation.load());
  *region = roi;
  return EndOk(member);
}

int CCameraQZ430::StartRECRecord(int bSynchronized, uint32_t channel, uint32_t recTime, uint32_t frameTime,
                                 tagCAM_REC_RECORD_MODE recMode, unsigned char* buffer, uint32_t memorySize,
                                 char* fileName, tagCAM_REC_FORMAT recFormat, tagCAM_DISK_SIZE_EX* diskSize) {
  const char* member = QZ("StartRECRecord");
  // The idle state it finds stays the camera's until the recording runs: a
  // live view or still begun meanwhile would be taken over, or would put its
  // idle state back over the recording.
  std::unique_lock start(m_csStart);
  if (!Admit(member, bSynchronized, Sync::Not1, 134)) return 0;
  if ((frameTime >= 1 && frameTime <= 14) || frameTime > 1000)
    return Fail(member, kCAM_REC_INVALID_FRAMETIME, "kCAM_REC_INVALID_FRAMETIME");
  if (fileName == nullptr || std::strlen(fileName) >= 260)
    return Fail(member, kCAM_REC_INVALID_FILENAME, "kCAM_REC_INVALID_FILENAME");
  const RecordFormat format = formatOf(static_cast<int32_t>(recFormat));
  if (format.code == 0) return Fail(member, kCAM_REC_INVALID_FORMAT, "kCAM_REC_INVALID_FORMAT");
  CFilePath path(fileName);
  const char* fullPath = path.GetFullPath();
  if (!isAviName(fileName) || fullPath == nullptr)
    return Fail(member, kCAM_REC_INVALID_FILENAME, "kCAM_REC_INVALID_FILENAME");
  if (!CheckInit() || !m_pVideoRecoder) return Fail(member, kCAM_API_INTERNAL_ERROR, "kCAM_API_INTERNAL_ERROR");
  CCommunicationKESASDK& link = *m_pCameraDriver;
  if (const tagCAM_ERROR r = link.SetLvImageSizeEx(m_lRecWidth, m_lRecHeight); r != kCAM_NO_ERROR)
    return LinkFail(member, r, "SetLvImageSizeEx");
  if (const tagCAM_ERROR r = link.SetLvBinningModeEx(m_kRecBinning); r != kCAM_NO_ERROR)
    return LinkFail(member, r, "SetLvBinningModeEx");
  // The recorder takes one byte per channel: the wrapper must deliver that, whatever live view uses.
  if (const tagCAM_ERROR r = link.SetLvBytesAChannelEx(1); r != kCAM_NO_ERROR)
    return LinkFail(member, r, "SetLvBytesAChannelEx");
  if (const tagCAM_ERROR r = link.SetLvRoi(&m_rcRecRoi); r != kCAM_NO_ERROR) return LinkFail(member, r, "SetLvRoi");
  m_pVideoRecoder->SetImageSize(m_rcRecRoi.right - m_rcRecRoi.left, m_rcRecRoi.bottom - m_rcRecRoi.top);
  m_pVideoRecoder->SetColorDepth(24);
  UpdateRecFrameInfo();
  // Taken only from the idle state the check found: nothing but a run's end
  // changes it beside the start lock.
  int32_t previous = ID_QZ430_STATE_IDLE;
  if (!m_lState.compare_exchange_strong(previous, ID_QZ430_STATE_RECORD))
    return Fail(member, kCAM_API_CALLED_IN_INVALID_STATE, "kCAM_API_CALLED_IN_INVALID_STATE");
  BeginRun();
  ULARGE_INTEGER reserve{};
  if (diskSize != nullptr) reserve.QuadPart = diskSize->QuadPart;
  if (m_pVideoRecoder->StartRecord(channel, recTime, frameTime, static_cast<int32_t>(recMode) == 1 ? 1 : 0, buffer,
                                   memorySize, fullPath, static_cast<int32_t>(format.code),
                                   diskSize != nullptr ? &reserve : nullptr, 0, 1000, format.scale) != 1) {
    m_lState = previous;
    return Fail(member, kCAM_REC_START_ERROR, "kCAM_REC_START_ERROR");
  }
  link.SetTimeoutEx(static_cast<int32_t>(m_dwTimeout.load()));
  m_bRequestFrame = 1;
  if (link.InstructCamera(ID_QZ430_SDKCMD_LV_START) != kCAM_NO_ERROR) {
    // The recorder's stop reports the end to the application on this thread,
    // which may begin anything from there: the start lock is let go first.
    // The recording state keeps other starts out until the end has set idle.
    start.unlock();
    m_pVideoRecoder->StopRecord(channel, 1);
    int32_t recording = ID_QZ430_STATE_RECORD;
    m_lState.compare_exchange_strong(recording, previous);
    return Fail(member, kCAM_REC_START_ERROR, "kCAM_REC_START_ERROR");
  }
  // A stop that came before the stream ran has ended the recording and sent
  // its stream stop ahead of this start: the stream is stopped again here.
  // Held under the start lock, no other run can have begun since; an end
  // after this check sends its own stop after this start.
  if (m_lState.load() != ID_QZ430_STATE_RECORD) link.InstructCamera(ID_QZ430_SDKCMD_LV_STOP);
  return EndOk(member);
}

int CCameraQZ430::ContinueRECRecord(int bSynchronized, unsigned char*) {
  const char* member = QZ("ContinueRECRecord");
  if (!Admit(member, bSynchronized, Sync::Not1, 135)) return 0;
  m_bRequestFrame = 1;
  return EndOk(member);
}

int CCameraQZ430::StopRECRecord(int bSynchronized, uint32_t channel, int flag) {
  const char* member = QZ("StopRECRecord");
  if (!Admit(member, bSynchronized, Sync::Not1, 136)) return 0;
  // No wait for the frame in delivery: the recorder holds the slot of a frame
  // reported before the stop and closes the file only once that frame is in,
  // and a frame not yet reported finds the recording ended and is not reported.
  if (!m_pVideoRecoder || m_pVideoRecoder->StopRecord(channel, flag) != 1)
    return Fail(member, kCAM_REC_STOP_ERROR, "kCAM_REC_STOP_ERROR");
  return EndOk(member);
}

int CCameraQZ430::FlushRECBuffer(int bSynchronized, uint32_t channel, char* fileName) {
  const char* member = QZ("FlushRECBuffer");
  if (!Admit(member, bSynchronized, Sync::Not1, 140)) return 0;
  if (fileName == nullptr) return Fail(member, kCAM_REC_INVALID_FILENAME, "kCAM_REC_INVALID_FILENAME");
  CVideoRecoder::tagRECORD* record = m_pVideoRecoder ? m_pVideoRecoder->FitChannel(channel) : nullptr;
  if (record == nullptr) return Fail(member, kCAM_API_INVALID_PARAM, kInvalidParam);
  const uint32_t code = record->format;
  const bool known = code == kFormatAVIR || code == kFormatAVIC || code == kFormatAV2A || code == kFormatAV2N;
  // The full path must fit the 260 characters of a file name, as at the start.
  if (!known || !isAviName(fileName) || CFilePath(fileName).GetFullPath() == nullptr)
    return Fail(member, kCAM_REC_INVALID_FILENAME, "kCAM_REC_INVALID_FILENAME");
  if (m_pVideoRecoder->FlushBuffer(channel, fileName) != 1) return Fail(member, kCAM_API_INVALID_PARAM, kInvalidParam);
  return EndOk(member);
}

int CCameraQZ430::GetRECRecordProgress(int bSynchronized, uint32_t channel, uint32_t* value1, uint32_t* value2,
                                       uint32_t* value3, uint32_t* value4, uint32_t* value5) {
  const char* member = QZ("GetRECRecordProgress");
  if (!Admit(member, bSynchronized, Sync::Not0, 137)) return 0;
  if (!m_pVideoRecoder || m_pVideoRecoder->GetRecordProgress(channel, value1, value2, value3, value4, value5) != 1)
    return Fail(member, kCAM_API_INTERNAL_ERROR, "kCAM_API_INTERNAL_ERROR");
  return EndOk(member);
}

int CCameraQZ430::GetRECRecordState(int bSynchronized, uint32_t channel, uint32_t* value1, uint32_t* value2,
                                    tagCAM_DISK_SIZE_EX* diskSize) {
  const char* member = QZ("GetRECRecordState");
  if (!Admit(member, bSynchronized, Sync::Not0, 138)) return 0;
  ULARGE_INTEGER bytes{};
  if (!m_pVideoRecoder ||
      m_pVideoRecoder->GetRecordState(channel, value1, value2, diskSize != nullptr ? &bytes : nullptr) != 1)
    return Fail(member, kCAM_API_INTERNAL_ERROR, "kCAM_API_INTERNAL_ERROR");
  if (diskSize != nullptr) diskSize->QuadPart = bytes.QuadPart;
  return EndOk(member);
}

int CCameraQZ430::ResetRECRecordState(int bSynchronized, uint32_t channel) {
  const char* member = QZ("ResetRECRecordState");
  if (!Admit(member, bSynchronized, Sync::Not0, 139)) return 0;
  if (!m_pVideoRecoder || m_pVideoRecoder->ResetRecordState(channel) != 1)
    return Fail(member, kCAM_API_INTERNAL_ERROR, "kCAM_API_INTERNAL_ERROR");
  return EndOk(member);
}
