// CCameraQZ: the support routines of movie recording: the file-name and
// trimming-region checks, the MPEG-1 bit rate and the recording information
// record of the models whose frames carry an information header.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "controllers/coordinatesconverterqz.h"
#include "entry/filepath.h"
#include "entry/sdkframe.h"
#include "framegrabber/cameraqz.h"
#include "framegrabber/imageinfo.h"
#include "recording/mpegparameter.h"
#include "recording/videorecoder.h"

int CCameraQZ::CheckRecordFileName(int32_t format, const char* name) {
  if (!name) return 0;
  const CFilePath path(name);
  if (!path.GetExtension()) return 0;
  switch (format) {
    case 0:
    case 4:
    case 5:
    case 6: return path.IsExtension("avi") ? 1 : 0;
    case 1:
    case 2:
    case 3: return path.IsExtension("mpg") || path.IsExtension("mpeg") ? 1 : 0;
    default: return 1;
  }
}

uint32_t CCameraQZ::RecBitRate(uint32_t base, long width, long height) {
  const double rate = static_cast<double>(height) * static_cast<double>(width) / 348160.0 * base;
  if (rate < 100000.0) return 100000;
  if (rate > 30000000.0) return 30000000;
  return static_cast<uint32_t>(rate);
}

int CCameraQZ::CheckRecordTrimmingRegion(uint32_t, const tagCAM_RECTANGLE_EX* region) {
  if (!region) return 1;
  // Inclusive corners: at most 1360 x 1024 pixels.
  return region->right - region->left < 1360 && region->bottom - region->top < 1024 ? 1 : 0;
}

int CCameraQZ::SetRecInformation(void*) {
  if (!m_pRecInformation || !m_pFrameImageInfo) return 1;
  int32_t record[kRecInformationBytes / 4] = {};
  if (!CImageInfo::BuildFrameWords(*static_cast<const CAM_IMAGE_INFO*>(m_pFrameImageInfo), m_lLVDestWidth,
                                   m_lLVDestHeight, record))
    return 1;
  // The recording names the pixel formats its own way.
  record[3] = record[3] == 1 ? 1 : record[3] == 4 ? 5 : 0;
  std::memcpy(m_pRecInformation, record, sizeof record);
  return 1;
}

// ---- the recording operations -----------------------------------------------------------------

namespace {

constexpr auto kRecWaitLimit = std::chrono::seconds(20);

struct RecFormat {
  uint32_t tag;
  const char* rateKey;  // MPEG-1 only
  unsigned rateIndex;
};

bool recFormatOf(int32_t format, RecFormat* out) {
  static constexpr RecFormat kFormats[] = {
      {0x41564952, nullptr, 0}, {0x4D504731, "CODEC_BIT_RATE_HIGH", 8}, {0x4D504731, "CODEC_BIT_RATE_MID", 7},
      {0x4D504731, "CODEC_BIT_RATE_LOW", 6}, {0x41564943, nullptr, 0},  {0x41563241, nullptr, 0},
      {0x4156324E, nullptr, 0}};
  if (format < 0 || format > 6) return false;
  *out = kFormats[format];
  return true;
}

int32_t formatOfTag(uint32_t tag) {
  switch (tag) {
    case 0x4D504731: return 3;
    case 0x41564943: return 4;
    case 0x41563241: return 5;
    case 0x4156324E: return 6;
    default: return 0;
  }
}

// Polls until `done` or the limit; false when the limit came first.
template <class Done>
bool pollUntil(Done done, std::chrono::milliseconds step) {
  const auto end = std::chrono::steady_clock::now() + kRecWaitLimit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

}  // namespace

int CCameraQZ::StartRECRecord(int bSynchronized, uint32_t channel, uint32_t recTime, uint32_t frameTime,
                              tagCAM_REC_RECORD_MODE recMode, unsigned char* buffer, uint32_t memorySize,
                              char* fileName, tagCAM_REC_FORMAT recFormat, tagCAM_DISK_SIZE_EX* diskSize) {
  if (!CheckState(41)) return 0;
  if (bSynchronized != 0) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return 0;
  }
  if ((frameTime >= 1 && frameTime <= 14) || frameTime > 1000) {
    SetError(kCAM_REC_INVALID_FRAMETIME);
    return 0;
  }
  CFilePath path(fileName ? fileName : "");
  const char* fullPath = fileName ? path.GetFullPath() : nullptr;
  if (!CheckRecordFileName(recFormat, fileName) || !fullPath || std::strlen(fullPath) >= 255) {
    SetError(kCAM_REC_INVALID_FILENAME);
    return 0;
  }
  if (!m_pCVideoRecoder) {
    SetError(kCAM_API_INTERNAL_ERROR);
    return 0;
  }
  const std::unique_lock starting = TakeRecStart(channel);
  if (!starting) {
    SetError(kCAM_REC_START_ERROR);
    return 0;
  }
  CVideoRecoder& recorder = *m_pCVideoRecoder;
  uint32_t frameRate = 60;
  const bool first = m_lCurrentState != ID_CAMSTT_RECORD && !m_bRecRunning;
  bool settingsChanged = false;
  if (first) {
    tagCAM_IP_COLOR_MODE color{};
    if (GetIPColor(1, &color)) recorder.SetColorDepth(color == 1 || color == 5 ? 8 : 24);
    int32_t liveW = 0, liveH = 0, recW = 0, recH = 0;
    GetLVImageSize(1, &liveW, &liveH);
    recorder.GetImageSize(&recW, &recH);
    if (recW == 0 && recH == 0) recW = liveW, recH = liveH;
    if (!recorder.SetImageSize(recW, recH)) {
      SetError(static_cast<tagCAM_ERROR>(78));
      return 0;
    }
    m_stLVCondition.binning = m_kLVBinningMode;
    m_stRecSavedLVCondition = m_stLVCondition;
    m_stRecSavedSIATrimming = m_stSIATrimmingRegion;
    if (m_lLVZoomValue != ZOOM_RATE_1 && !SetLVZoom(1, 0, 0, 1.0)) return 0;
    settingsChanged = true;
    tagCAM_LV_CONDITION recording = m_stLVCondition;
    recording.width = recW;
    recording.height = recH;
    recording.binning = static_cast<tagCAM_LV_BINNING_MODE>(m_lRECBinningMode);
    SetupBinningSize(recording);
    m_stLVCondition.binning = recording.binning;
    {
      std::lock_guard lock(m_csRec);
      m_stRecFrameInfo = RecFrameInfo{0, recW, recH, 3, 1, 8};
    }
    m_lRecPrevState = m_lCurrentState.load();
    uint32_t fps = 0;
    if (GetRECFrameRate(recW, m_lRECBinningMode, &fps) && fps != 0) frameRate = fps;
  }
  int32_t recW = 0, recH = 0;
  recorder.GetImageSize(&recW, &recH);
  // From here a failure puts back what the start changed.
  bool partSet = false;
  auto undo = [&](tagCAM_ERROR error) {
    if (partSet) recorder.SetTrimmingPart(channel, nullptr);
    if (settingsChanged) RestoreRecParam(false);
    SetError(error);
    return 0;
  };
  tagRECT region{};
  recorder.GetTrimmingRegion(channel, &region);
  const bool empty = region.right < region.left || region.bottom < region.top ||
                     (region.left == 0 && region.top == 0 && region.right == 0 && region.bottom == 0);
  tagCAM_RECTANGLE_EX trimming{0, 0, recW - 1, recH - 1};
  if (!empty) {
    trimming = tagCAM_RECTANGLE_EX{region.left, region.top, region.right, region.bottom};
    if (m_pCCoordinatesConverter &&
        !m_pCCoordinatesConverter->ConvertRegionInCurrentLVCondition(&m_stLVCondition, &trimming, &trimming, 0))
      return undo(static_cast<tagCAM_ERROR>(80));
    tagRECT part{trimming.left, trimming.top, trimming.right, trimming.bottom};
    ConvertRecordRect(part, 1);
    if (!recorder.SetTrimmingPart(channel, &part)) return undo(static_cast<tagCAM_ERROR>(80));
    partSet = true;
  }
  if (!CheckRecordTrimmingRegion(channel, &trimming)) return undo(static_cast<tagCAM_ERROR>(80));
  RecFormat format{};
  if (!recFormatOf(recFormat, &format)) return undo(kCAM_REC_INVALID_FORMAT);
  uint32_t bitRate = 30000000;
  if (format.rateKey) {
    unsigned base = 0;
    CMPEGParameter().GetParameter(format.rateIndex, &base);
    bitRate = RecBitRate(base, empty ? recW : trimming.right - trimming.left + 1,
                         empty ? recH : trimming.bottom - trimming.top + 1);
    OutputDebugLogFormatA("REC dwBitRate: %ld\n", static_cast<long>(bitRate));
  }
  ULARGE_INTEGER reserve{};
  if (diskSize) reserve.QuadPart = diskSize->QuadPart;
  if (recorder.StartRecord(channel, recTime, frameTime, recMode == 1 ? 1 : 0, buffer, memorySize, fullPath,
                           static_cast<int32_t>(format.tag), diskSize ? &reserve : nullptr, bitRate, frameRate,
                           1) != 1)
    return undo(kCAM_REC_START_ERROR);
  partSet = true;
  return EnterRecordingState(channel) ? 1 : undo(kCAM_REC_START_ERROR);
}

int CCameraQZ::EnterRecordingState(uint32_t channel) {
  auto stopPart = [&] {
    m_bRecStopping = 1;
    m_pCVideoRecoder->StopRecord(channel, 1);
    m_bRecStopping = 0;
    return 0;
  };
  {
    // The state is judged again where it is claimed, under the locks every
    // start holds: a start of another kind may have taken the camera since
    // the recording's start looked.
    std::lock_guard live(*m_hLVStopMutex);
    std::lock_guard claim(*m_hSIAMutex);
    const int32_t state = m_lCurrentState;
    // A part beside a running recording finds it (or its continue passing
    // through live view). The first part finds the state its start judged and
    // returns to at its end: a live view started since is its caller's, and
    // this recording's end would take it down.
    const bool running = m_bRecRunning != 0;
    const int32_t judged = m_lRecPrevState;
    // The last recording ended after the start looked: its end, on its way,
    // would take the live view down under this part.
    bool entered = !m_bRecClosing && (running ? state == ID_CAMSTT_MOVIE || state == ID_CAMSTT_RECORD
                                              : state == ID_CAMSTT_MOVIE && judged == ID_CAMSTT_MOVIE);
    if (!m_bRecClosing && !running && state == ID_CAMSTT_IDLE && judged == ID_CAMSTT_IDLE) {
      m_dwRecCacheIndex = 0;
      entered = StartLVMovie(0, m_pbyRecCache[0].get()) != 0;
    }
    if (entered) {
      m_lCurrentState = ID_CAMSTT_RECORD;
      m_bRecClosing = 0;
      m_bRecRunning = 1;
      return 1;
    }
  }
  return stopPart();
}

std::unique_lock<std::mutex> CCameraQZ::TakeRecStart(uint32_t channel) {
  std::unique_lock starting(m_recStarting, std::try_to_lock);
  if (!starting || m_bRecClosing) return {};
  if (m_pCVideoRecoder) {
    CVideoRecoder& recorder = *m_pCVideoRecoder;
    for (int index = recorder.AllChannel() - 1; index >= 0; --index)
      if (recorder.ForChannel(index) == channel && recorder.AskRunning(index) == 1) return {};
  }
  return starting;
}

int CCameraQZ::ContinueRECRecord(int bSynchronized, unsigned char* buffer) {
  if (!CheckState(38)) return 0;
  if (bSynchronized != 0) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return 0;
  }
  if (!m_bRecRunning) {
    SetError(kCAM_API_CALLED_IN_INVALID_STATE);
    return 0;
  }
  // The camera chooses the buffer.
  if (buffer) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  return FillOtherRecCache();
}

int CCameraQZ::FillOtherRecCache() {
  m_lCurrentState = ID_CAMSTT_MOVIE;
  const uint32_t index = m_dwRecCacheIndex ^= 1u;
  const int result = ContinueLVMovie(0, m_pbyRecCache[index].get());
  m_lCurrentState = ID_CAMSTT_RECORD;
  return result;
}

int CCameraQZ::StopRECRecord(int bSynchronized, uint32_t channel, int flag) {
  // A ContinueRECRecord passes through MOVIE: wait for it, within bounds.
  if (!pollUntil([&] { return !(m_bRecRunning && m_lCurrentState == ID_CAMSTT_MOVIE); },
                 std::chrono::milliseconds(1))) {
    SetError(kCAM_REC_STOP_ERROR);
    return 0;
  }
  if (!CheckState(45)) return 0;
  if (bSynchronized != 0) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return 0;
  }
  if (!m_pCVideoRecoder) {
    SetError(kCAM_REC_STOP_ERROR);
    return 0;
  }
  // A frame already reported still reaches the file (unless the stop comes
  // from inside that frame's callback, which cannot wait for itself).
  if (m_RecDeliveryThread.load() != std::this_thread::get_id())
    pollUntil([&] { return m_lRecDelivering == 0; }, std::chrono::milliseconds(1));
  m_bRecStopping = 1;
  const int result = m_pCVideoRecoder->StopRecord(channel, flag);
  m_bRecStopping = 0;
  if (!result) SetError(kCAM_REC_STOP_ERROR);
  return result;
}

void CCameraQZ::StopEveryRecording() {
  if (!m_pCVideoRecoder) return;
  for (int index = m_pCVideoRecoder->AllChannel() - 1; index >= 0; --index)
    StopRECRecord(0, m_pCVideoRecoder->ForChannel(index), 0);
}

int CCameraQZ::GetRECRecordProgress(int bSynchronized, uint32_t channel, uint32_t* value1, uint32_t* value2,
                                    uint32_t* value3, uint32_t* value4, uint32_t* value5) {
  if (!m_pCVideoRecoder || !CheckStateThenSync(bSynchronized, 42)) return 0;
  return m_pCVideoRecoder->GetRecordProgress(channel, value1, value2, value3, value4, value5);
}

int CCameraQZ::GetRECRecordState(int bSynchronized, uint32_t channel, uint32_t* value1, uint32_t* value2,
                                 tagCAM_DISK_SIZE_EX* diskSize) {
  if (!m_pCVideoRecoder || !CheckStateThenSync(bSynchronized, 43)) return 0;
  ULARGE_INTEGER bytes{};
  const int result = m_pCVideoRecoder->GetRecordState(channel, value1, value2, &bytes);
  if (diskSize) diskSize->QuadPart = bytes.QuadPart;
  return result;
}

int CCameraQZ::ResetRECRecordState(int bSynchronized, uint32_t channel) {
  if (!m_pCVideoRecoder || !CheckStateThenSync(bSynchronized, 44)) return 0;
  return m_pCVideoRecoder->ResetRecordState(channel);
}

int CCameraQZ::GetRECTrimmingRegion(int bSynchronized, uint32_t channel, tagCAM_RECTANGLE_EX* region) {
  if (!CheckStateThenSync(bSynchronized, 47)) return 0;
  if (!region) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  tagRECT rect{};
  if (!m_pCVideoRecoder || !m_pCVideoRecoder->GetTrimmingRegion(channel, &rect)) return 0;
  if (rect.right <= rect.left || rect.bottom <= rect.top) {
    int32_t w = 0, h = 0;
    if (m_bRecRunning) {
      w = m_stLVCondition.width, h = m_stLVCondition.height;
    } else {
      GetLVImageSize(1, &w, &h);
    }
    rect.right = w - 1;
    rect.bottom = h - 1;
  }
  *region = tagCAM_RECTANGLE_EX{rect.left, rect.top, rect.right, rect.bottom};
  if (m_pCCoordinatesConverter) m_pCCoordinatesConverter->ConvertRegionInCurrentLVCondition(&m_stLVCondition, region, region, 0);
  return 1;
}

int CCameraQZ::FlushRECBuffer(int bSynchronized, uint32_t channel, char* fileName) {
  if (!m_pCVideoRecoder) return 0;
  if (!CheckState(48)) return 0;
  if (bSynchronized != 0) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return 0;
  }
  CVideoRecoder::tagRECORD* record = m_pCVideoRecoder->FitChannel(channel);
  if (!record) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  if (!CheckRecordFileName(formatOfTag(record->format), fileName)) {
    SetError(kCAM_REC_INVALID_FILENAME);
    return 0;
  }
  if (!m_pCVideoRecoder->FlushBuffer(channel, fileName)) {
    SetError(kCAM_REC_START_ERROR);
    return 0;
  }
  return 1;
}

// ---- recorded frames and the end of a recording ------------------------------------------------

bool CCameraQZ::TakeRecordedFrame(uint64_t* wParam, intptr_t* lParam, uint8_t** frame) {
  if (m_bRecStopping || !m_bRecRunning) return false;
  m_RecDeliveryThread = std::this_thread::get_id();
  ++m_lRecDelivering;
  if (m_pCVideoRecoder) {
    m_pCVideoRecoder->SetFrameTime();
    // Queued before the report, written after it (GiveRecordedFrame): a stop
    // from inside the report keeps the frame, and the application may still
    // work on the buffer.
    if (m_pCVideoRecoder->ReserveRecord() != 1) {
      // No queue took the frame: the application hears only of frames the
      // file gets. A recording that goes on (its drop counted) takes the next
      // frame without waiting for a continue that will not come.
      if (m_bRecRunning && !m_bRecStopping && m_lCurrentState == ID_CAMSTT_RECORD &&
          m_pCVideoRecoder->AskRunning(-1) == 1)
        FillOtherRecCache();
      --m_lRecDelivering;
      return false;
    }
  }
  *wParam = reinterpret_cast<uintptr_t>(m_pRecInformation);
  SetRecInformation(nullptr);
  {
    std::lock_guard lock(m_csRec);
    *frame = m_pbyLVBuffer;
    m_stRecFrameInfo.frame = reinterpret_cast<uintptr_t>(*frame);
    *lParam = reinterpret_cast<intptr_t>(&m_stRecFrameInfo);
  }
  return true;
}

void CCameraQZ::GiveRecordedFrame(uint8_t* frame) {
  // Even once a stop has come: the slot claimed for the frame is written.
  if (m_pCVideoRecoder) m_pCVideoRecoder->ContinueRecord(frame);
  --m_lRecDelivering;
}

tagCAM_ERROR CCameraQZ::EndRecording() {
  tagCAM_ERROR error = kCAM_NO_ERROR;
  if (m_lRecPrevState == ID_CAMSTT_IDLE) {
    OutputDebugLogA("Wait for turning mode from live.\n");
    if (!pollUntil([&] { return m_lCurrentState != ID_CAMSTT_MOVIE; }, std::chrono::milliseconds(2)))
      error = kCAM_LV_MOVIE_ERROR;
    m_bLVStopRequest = 1;
    if (error == kCAM_NO_ERROR && m_lCurrentState == ID_CAMSTT_RECORD) {
      m_lCurrentState = ID_CAMSTT_MOVIE;
      // Live view that its time-out (or the head's loss) ended meanwhile needs
      // no stop, and would refuse every one until the wait ran out.
      if (pollUntil([&] { return m_lLVState == ID_CAMSTT_LV_IDLE || StopLVMovie(1) != 0; },
                    std::chrono::milliseconds(2)))
        m_lCurrentState = ID_CAMSTT_IDLE;
      else
        error = kCAM_LV_MOVIE_ERROR;
    }
    m_lRecPrevState = m_lCurrentState.load();
  } else {
    m_lCurrentState = m_lRecPrevState.load();
  }
  RestoreRecParamToLvParam();
  m_bRecClosing = 0;
  return error;
}

void CCameraQZ::RestoreRecParam(bool orientation) {
  const tagCAM_LV_CONDITION saved = m_stRecSavedLVCondition;
  if (m_kLVImageSize != saved.imageSize || m_kLVBinningMode != saved.binning) {
    tagCAM_LV_CONDITION back = saved;
    SetupBinningSize(back);
  }
  if (m_lLVZoomValue != saved.zoomValue && m_pCCoordinatesConverter) {
    long x = saved.zoomX, y = saved.zoomY;
    m_pCCoordinatesConverter->ConvertCCDAxis(&x, &y, saved.zoomValue);
    SetLVZoom(1, static_cast<int32_t>(x), static_cast<int32_t>(y),
              m_pCCoordinatesConverter->GetLVZoomRateCoef(saved.zoomValue));
  }
  if (orientation && m_stLVCondition.orientation != saved.orientation) {
    const tagCAM_IP_ORIENTATION current = m_stLVCondition.orientation;
    for (tagCAM_IP_ORIENTATION value : {saved.orientation, current}) {
      int32_t mounted = value;
      MountRotate(&mounted);
      SetIPOrientation(1, static_cast<tagCAM_IP_ORIENTATION>(mounted), 0);
    }
  }
}

int CCameraQZ::RestoreRecParamToLvParam() {
  RestoreRecParam(true);
  return 1;
}

int CCameraQZ::UpdateRecTrimming() {
  if (!m_bRecTrimmingChanged.exchange(0) || !m_pCVideoRecoder) return 1;
  CVideoRecoder& recorder = *m_pCVideoRecoder;
  for (int index = recorder.AllChannel() - 1; index >= 0; --index) {
    if (!recorder.AskRunning(index)) continue;
    const uint32_t channel = recorder.ForChannel(index);
    tagRECT rect{};
    recorder.GetTrimmingRegion(channel, &rect);
    if (rect.right <= rect.left || rect.bottom <= rect.top) continue;
    ConvertRecordRect(rect, 1);
    recorder.SetTrimmingPart(channel, &rect);
  }
  return 1;
}
