// The PCI camera's movie recording: the record settings, the recorder's
// channels started, continued and stopped, and the record path of the
// receive thread, which converts each wanted live frame to 32-bit colour,
// reports it and hands it to the recorder.
#include <cstring>

#include "entry/filepath.h"
#include "pcicamera/cameraqz650.h"
#include "pcicamera/qz650trace.h"
#include "processing/blockcombine.h"
#include "processing/pixelcopy.h"
#include "recording/mpegparameter.h"
#include "recording/videorecoder.h"

namespace {

using qz650::Trace;

constexpr tagCAM_ERROR kCannotStartTimer = static_cast<tagCAM_ERROR>(9);

struct RecFormat {
  uint32_t code;
  int32_t bitRateIndex;  // -1: none
  uint32_t scale;
};

// The coder of each record format; false for an unknown one.
bool FormatOf(int32_t format, RecFormat* out) {
  switch (format) {
    case 0: *out = {0x41564952, -1, 1}; return true;
    case 1: *out = {0x4D504731, 8, 1}; return true;
    case 2: *out = {0x4D504731, 7, 1}; return true;
    case 3: *out = {0x4D504731, 6, 1}; return true;
    case 4: *out = {0x41564943, -1, 1}; return true;
    case 5: *out = {0x41563241, -1, 100}; return true;
    case 6: *out = {0x4156324E, -1, 100}; return true;
    default: return false;
  }
}

bool IsMpeg(uint32_t code) { return code == 0x4D504731; }
bool IsAvi(uint32_t code) {
  return code == 0x41564952 || code == 0x41564943 || code == 0x41563241 || code == 0x4156324E;
}
bool ExtensionFits(const CFilePath& path, uint32_t code) {
  if (IsMpeg(code)) return path.IsExtension("mpg") || path.IsExtension("mpeg");
  return IsAvi(code) && path.IsExtension("avi");
}

void Put32(uint8_t* record, std::size_t at, uint32_t value) { std::memcpy(record + at, &value, 4); }

}  // namespace

// ---- settings ----------------------------------------------------------------------------------

int CCameraQZ650::SetRECBinningMode(int bSynchronized, tagCAM_REC_BINNING_MODE mode) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(130, m_kCurrentState)) return 0;
  if (static_cast<uint32_t>(mode) > 1) return Fail(kCAM_REC_INVALID_BINNING_MODE);
  m_kRecBinningMode = mode;
  return 1;
}

int CCameraQZ650::GetRECBinningMode(int bSynchronized, tagCAM_REC_BINNING_MODE* mode) {
  return ReportKept(bSynchronized, 131, mode, m_kRecBinningMode, true);
}

int CCameraQZ650::SetRECImageSize(int bSynchronized, int32_t width, int32_t height) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(128, m_kCurrentState)) return 0;
  if (!((width == 1920 && height == 1200) || (width == 960 && height == 600)))
    return Fail(kCAM_REC_INVALID_IMAGE_SIZE);
  const tagSNK_IMAGESIZE size{static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
  if (!m_pRecRoi) return Fail(kCAM_API_INTERNAL_ERROR);
  if (!m_pRecRoi->SetImageSizeApp(&size)) return Fail(m_pRecRoi->GetError());
  m_lRecWidth = width;
  m_lRecHeight = height;
  return 1;
}

int CCameraQZ650::GetRECImageSize(int bSynchronized, int32_t* width, int32_t* height) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(129, m_kCurrentState)) return 0;
  if (width == nullptr || height == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *width = m_lRecWidth;
  *height = m_lRecHeight;
  return 1;
}

int CCameraQZ650::SetRECROI(int bSynchronized, const tagCAM_RECTANGLE_EX* region) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(132, m_kCurrentState)) return 0;
  if (!m_pRecRoi) return Fail(kCAM_API_INTERNAL_ERROR);
  tagCAM_RECTANGLE_EX current{};
  if (!m_pRecRoi->GetROI(&current)) return Fail(m_pRecRoi->GetError());
  const tagCAM_RECTANGLE_EX wanted = region != nullptr ? *region : tagCAM_RECTANGLE_EX{};
  if (std::memcmp(&current, &wanted, sizeof wanted) == 0) return 1;
  if (!m_pRecRoi->SetROI(&wanted)) return Fail(m_pRecRoi->GetError());
  return 1;
}

int CCameraQZ650::GetRECROI(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(133, m_kCurrentState)) return 0;
  if (region == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  if (!m_pRecRoi) return Fail(kCAM_API_INTERNAL_ERROR);
  if (!m_pRecRoi->GetROI(region)) return Fail(m_pRecRoi->GetError());
  return 1;
}

// ---- start, continue, stop ---------------------------------------------------------------------

int CCameraQZ650::StartRECRecord(int bSynchronized, uint32_t channel, uint32_t recTime, uint32_t frameTime,
                                 tagCAM_REC_RECORD_MODE recMode, unsigned char* buffer, uint32_t memorySize,
                                 char* fileName, tagCAM_REC_FORMAT recFormat, tagCAM_DISK_SIZE_EX* diskSize) {
  const char* member = "CCameraQZ650::StartRECRecord";
  Trace(member, "CCameraQZ650::StartRECRecord Start.\n");
  if (bSynchronized == 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(134, m_kCurrentState)) return 0;
  if ((frameTime >= 1 && frameTime <= 14) || frameTime > 1000) return Fail(kCAM_REC_INVALID_FRAMETIME);
  if (fileName == nullptr || std::strlen(fileName) >= 260) return Fail(kCAM_REC_INVALID_FILENAME);
  CFilePath path(fileName);
  RecFormat format{};
  if (!FormatOf(static_cast<int32_t>(recFormat), &format)) return Fail(kCAM_REC_INVALID_FORMAT);
  if (!ExtensionFits(path, format.code)) return Fail(kCAM_REC_INVALID_FILENAME);
  uint32_t bitRate = 0;
  if (format.bitRateIndex >= 0) {
    CMPEGParameter parameters;
    parameters.GetParameter(static_cast<unsigned>(format.bitRateIndex), &bitRate);
  }
  if (!m_pVideoRecoder || !m_pCommunication) return Fail(kCAM_API_INTERNAL_ERROR);
  const char* fullPath = path.GetFullPath();
  if (fullPath == nullptr) return Fail(kCAM_REC_INVALID_FILENAME);
  // Taken before anything is written: of two starts at once the one that takes the state first
  // records; the other is refused before it changes the live mode or the recorder's geometry.
  int32_t saved = 0;
  const int32_t taken = ClaimStart(134, ID_CAMERA_STATE_REC, &saved);
  if (taken < 0) return 0;
  const auto refuse = [&](int result) {
    ReturnStart(taken, saved);
    return result;
  };
  const uint32_t mode = static_cast<uint32_t>(GetLvModeForFw(m_kRecBinningMode == 1 ? 1 : 0, 1, 0, m_kColorMode));
  Trace(member, "CCameraQZ650::StartRECRecord-GetLvModeForFw Value : %d\n", static_cast<int>(mode));
  if (m_pCommunication->SetCameraParam(ID_QZ650_SDKPRM_LV_MOD, &mode, 4, 0) != kCAM_NO_ERROR) {
    Trace(member, "CCameraQZ650::StartRECRecord Error( SetCameraParam( ID_QZ650_SDKPRM_LV_MOD ) ).\n");
    return refuse(Fail(kCAM_REC_START_ERROR));
  }
  // The record frames are made in the plane and work buffers: both must be there before the first one.
  if (PlaneBuffer() == nullptr || WorkBuffer() == nullptr) return refuse(Fail(kCAM_OUT_OF_MEMORY));
  {
    std::lock_guard frames(m_csFrame);
    if (!SetRecDmaFrameInfo(channel)) return refuse(Fail(kCAM_REC_START_ERROR));
  }
  if (!SetShadingModeToFw(m_kShadingMode, 0)) {
    Trace(member, "CCameraQZ650::StartRECRecord Error( SetShadingModeToFw ).\n");
    return refuse(0);
  }
  ULARGE_INTEGER reserve{};
  if (diskSize != nullptr) reserve.QuadPart = diskSize->QuadPart;
  if (m_pVideoRecoder->StartRecord(channel, recTime, frameTime, recMode == 1 ? 1 : 0, buffer, memorySize, fullPath,
                                   static_cast<int32_t>(format.code), diskSize != nullptr ? &reserve : nullptr,
                                   bitRate, 60, format.scale) != 1) {
    Trace(member, "CCameraQZ650::StartRECRecord Error( StartRecord ).\n");
    return refuse(Fail(kCAM_REC_START_ERROR));
  }
  if (!StartRecTimer()) {
    m_pVideoRecoder->StopRecord(channel, 1);
    Trace(member, "CCameraQZ650::StartRECRecord Error( StartTimer ).\n");
    return refuse(Fail(kCannotStartTimer));
  }
  m_bLvBufferReady = 1;
  if (m_pCommunication->InstructCamera(ID_QZ650_SDKCMD_LV_START) != kCAM_NO_ERROR) {
    StopTimer(m_nRecTimerId);
    m_pVideoRecoder->StopRecord(channel, 1);
    Trace(member, "CCameraQZ650::StartRECRecord Error( InstructCamera( ID_QZ650_SDKCMD_LV_START ) ).\n");
    return refuse(Fail(kCAM_REC_START_ERROR));
  }
  Trace(member, "CCameraQZ650::StartRECRecord End.\n");
  return 1;
}

int CCameraQZ650::ContinueRECRecord(int bSynchronized, unsigned char*) {
  if (bSynchronized == 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(135, m_kCurrentState)) return 0;
  if (!StartRecTimer())
    return Fail(kCannotStartTimer);
  m_bLvBufferReady = 1;
  return 1;
}

int CCameraQZ650::StopRECRecord(int bSynchronized, uint32_t channel, int flag) {
  Trace("CCameraQZ650::StopRECRecord", "CCameraQZ650::StopRECRecord Start.\n");
  if (bSynchronized == 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(136, m_kCurrentState)) return 0;
  StopTimer(m_nRecTimerId);
  // The recorder's end of the last channel ends the stream (OnRecorderEvent).
  if (!m_pVideoRecoder || m_pVideoRecoder->StopRecord(channel, flag) != 1) return Fail(kCAM_REC_STOP_ERROR);
  Trace("CCameraQZ650::StopRECRecord", "CCameraQZ650::StopRECRecord End.\n");
  return 1;
}

void CCameraQZ650::StopRecordChannels() {
  if (m_pVideoRecoder) m_pVideoRecoder->StopEveryRecord(0);
}

// ---- recorder queries --------------------------------------------------------------------------

int CCameraQZ650::GetRECRecordProgress(int bSynchronized, uint32_t channel, uint32_t* value1, uint32_t* value2,
                                       uint32_t* value3, uint32_t* value4, uint32_t* value5) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(137, m_kCurrentState)) return 0;
  if (!m_pVideoRecoder || m_pVideoRecoder->GetRecordProgress(channel, value1, value2, value3, value4, value5) != 1)
    return Fail(kCAM_API_INTERNAL_ERROR);
  return 1;
}

int CCameraQZ650::GetRECRecordState(int bSynchronized, uint32_t channel, uint32_t* value1, uint32_t* value2,
                                    tagCAM_DISK_SIZE_EX* diskSize) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(138, m_kCurrentState)) return 0;
  ULARGE_INTEGER bytes{};
  if (!m_pVideoRecoder ||
      m_pVideoRecoder->GetRecordState(channel, value1, value2, diskSize != nullptr ? &bytes : nullptr) != 1)
    return Fail(kCAM_API_INTERNAL_ERROR);
  if (diskSize != nullptr) diskSize->QuadPart = bytes.QuadPart;
  return 1;
}

int CCameraQZ650::ResetRECRecordState(int bSynchronized, uint32_t channel) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(139, m_kCurrentState)) return 0;
  if (!m_pVideoRecoder || m_pVideoRecoder->ResetRecordState(channel) != 1) return Fail(kCAM_API_INTERNAL_ERROR);
  return 1;
}

int CCameraQZ650::FlushRECBuffer(int bSynchronized, uint32_t channel, char* fileName) {
  if (bSynchronized == 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(140, m_kCurrentState)) return 0;
  if (fileName == nullptr) return Fail(kCAM_REC_INVALID_FILENAME);
  CVideoRecoder::tagRECORD* record = m_pVideoRecoder ? m_pVideoRecoder->FitChannel(channel) : nullptr;
  if (record == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  if (!ExtensionFits(CFilePath(fileName), record->format)) return Fail(kCAM_REC_INVALID_FILENAME);
  if (m_pVideoRecoder->FlushBuffer(channel, fileName) != 1) return Fail(kCAM_API_INVALID_PARAM);
  return 1;
}

// ---- the receive thread's record path ----------------------------------------------------------

CallbackNotice CCameraQZ650::HandleRecFrame(KorvelFrameBuffer* frame) {
  StopTimer(m_nRecTimerId);
  if (m_bLvBufferReady != 1) {
    ReleaseFrame(frame);
    return CallbackNotice{static_cast<tagCAM_CALLBACK_ID>(-1), 0, 0, kCAM_NO_ERROR};
  }
  m_bLvBufferReady = 0;
  tagCAM_ERROR error = kCAM_NO_ERROR;
  if (CopyRecImage(frame, &m_stRecFrame)) {
    MakeRecImageInfo(frame);
  } else {
    std::memset(m_abyRecImageInfo, 0, sizeof m_abyRecImageInfo);
    m_stRecFrame = QZ650RecFrame{};
    error = kCAM_API_INTERNAL_ERROR;
  }
  ReleaseFrame(frame);
  return CallbackNotice{kCAM_REC_1FRAMERECORDEX, reinterpret_cast<uint64_t>(m_abyRecImageInfo),
                        reinterpret_cast<int64_t>(&m_stRecFrame), error};
}

int CCameraQZ650::CopyRecImage(const KorvelFrameBuffer* frame, QZ650RecFrame* descriptor) {
  if (frame == nullptr || descriptor == nullptr) return 0;
  uint8_t* plane = PlaneBuffer();
  uint8_t* work = WorkBuffer();
  if (plane == nullptr || work == nullptr) return 0;
  const DmaFrameInfo& info = frame->info;
  uint8_t* pixels = frame->buffer + 4096;
  const auto width = static_cast<int32_t>(info.width), height = static_cast<int32_t>(info.height);
  const auto regionWidth = static_cast<int32_t>(info.regionWidth);
  const auto regionHeight = static_cast<int32_t>(info.regionHeight);
  const auto outWidth = static_cast<int32_t>(info.outputWidth), outHeight = static_cast<int32_t>(info.outputHeight);
  // The plane buffer holds 1920 x 1200 pixels of 4 bytes.
  if (outWidth <= 0 || outHeight <= 0 || uint64_t{info.outputWidth} * info.outputHeight * 4 > kPlaneBufferBytes)
    return 0;
  if (info.bytesPerPixel == 1 && !pixroutines::ExpandMono8ToBGR32(pixels, pixels, width, height)) return 0;
  if (!pixroutines::CombineBlockBGR32(work, regionWidth, 0, 0, pixels, width, static_cast<int32_t>(info.regionLeft),
                                      static_cast<int32_t>(info.regionTop), regionWidth, regionHeight, 1, 1))
    return 0;
  if (!pixroutines::MMX32to32StretchBlt(plane, outWidth, outHeight, work, regionWidth, regionHeight,
                                        GetOrientationCodeForCopy(m_eOrientationMode)))
    return 0;
  // The output size the recorder was given, which the plane buffer holds (not the crop's).
  *descriptor = QZ650RecFrame{plane, outWidth, outHeight, 4, 1, 8, 0};
  return 1;
}

void CCameraQZ650::MakeRecImageInfo(const KorvelFrameBuffer* frame) {
  uint8_t* record = m_abyRecImageInfo;
  const DmaFrameInfo& info = frame->info;
  Put32(record, 0, info.outputWidth);
  Put32(record, 4, info.outputHeight);
  Put32(record, 16, static_cast<uint32_t>(m_eOrientationMode));
  Put32(record, 20, info.bytesPerChannel);
  Put32(record, 24, frame->exposureTime);
  Put32(record, 28, 1000000);
  Put32(record, 112, static_cast<uint32_t>(m_kColorSpace));
}

void CCameraQZ650::ReportRecFrame(const CallbackNotice& notice) {
  if (notice.error == kCAM_NO_ERROR) {
    // Queued before the report, written after it: a stop from inside the report keeps the frame.
    if (m_pVideoRecoder->ReserveRecord() == 1) {
      Report(notice);
      m_pVideoRecoder->ContinueRecord(m_stRecFrame.buffer);
      return;
    }
    // No queue took the frame: the application is told only of frames the file gets.
    // A recording that goes on (its drop counted) takes the next frame without a continue.
    if (m_pVideoRecoder->AskRunning(-1) == 1 && StartRecTimer()) m_bLvBufferReady = 1;
    return;
  }
  Report(notice);
  // A failed recording is over: its channels close their files, which a stop in state 3 could not.
  if (notice.error == kCAM_LV_MOVIE_ERROR || notice.error == kCAM_LV_MOVIE_TIMEOUT) StopRecordChannels();
}

bool CCameraQZ650::StartRecTimer() {
  return StartTimer(m_lTimeout, [](uint32_t, void* user) { static_cast<CCameraQZ650*>(user)->ProcTimeOutRec(); },
                    m_nRecTimerId) != 0;
}

void CCameraQZ650::ProcTimeOutRec() {
  CallbackNotice notice{static_cast<tagCAM_CALLBACK_ID>(-1), 0, 0, kCAM_NO_ERROR};
  {
    std::lock_guard lock(m_csFrame);
    // A time-out that lost the race against the recording's end, or against the unit's loss, reports nothing.
    if (m_kCurrentState != ID_CAMERA_STATE_REC || LossReportDue()) return;
    notice = RequestFrameErrorProc(ID_CAMERA_STATE_REC, 2);
  }
  ReportRecFrame(notice);
}
