// CCameraQZ810: movie recording of the active sensor. The recording size,
// binning and trimming regions belong to the sensor's sub-camera; a start
// switches live view to the recording condition and the end brings the saved
// live condition back.
#include <algorithm>
#include <cstring>

#include "entry/filepath.h"
#include "entry/sdkframe.h"
#include "framegrabber/cameraqz810.h"
#include "qelpixbase/qelpixbase.h"
#include "recording/mpegparameter.h"
#include "recording/videorecoder.h"

namespace {

constexpr tagCAM_ERROR kRecStartError = static_cast<tagCAM_ERROR>(76);
constexpr tagCAM_ERROR kRecSizeError = static_cast<tagCAM_ERROR>(78);
constexpr tagCAM_ERROR kRecTrimmingError = static_cast<tagCAM_ERROR>(80);
constexpr uint32_t kCoderAvir = 0x41564952;  // A-V-I-R
constexpr uint32_t kCoderMpg1 = 0x4D504731;  // M-P-G-1

bool emptyRect(const tagCAM_RECTANGLE_EX& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }

tagCAM_RECTANGLE_EX conditionROI(const tagCAM_LV_CONDITION& c) {
  return tagCAM_RECTANGLE_EX{c.reserved[0], c.reserved[1], c.reserved[2], c.reserved[3]};
}

}  // namespace

uint32_t CCameraQZ810::RecordBitRate(uint32_t base, long width, long height) {
  if (base == 0) return 0;
  const double scaled = static_cast<double>(base) * (static_cast<double>(width) * height / 1392640.0);
  return static_cast<uint32_t>(std::clamp(static_cast<double>(static_cast<int64_t>(scaled)), 100000.0, 30000000.0));
}

// ---- conditions -----------------------------------------------------------------------------------

int CCameraQZ810::GetRECCondition(tagCAM_LV_CONDITION* condition) {
  CCameraQZ810Sub* sub = CurrentSub();
  if (!condition || !sub) return 0;
  *condition = {};
  tagCAM_IP_ORIENTATION orientation{};
  int32_t angle = 0, w = 0, h = 0;
  tagCAM_REC_BINNING_MODE binning{};
  if (!GetIPOrientation(1, &orientation, &angle) || !GetRECBinningMode(1, &binning) || !GetRECImageSize(1, &w, &h))
    return 0;
  condition->width = w;
  condition->height = h;
  condition->imageSize = static_cast<tagCAM_LV_IMAGE_SIZE>(CCameraQZ810Sub::GetLVImageTypeID(w, h));
  condition->binning = static_cast<tagCAM_LV_BINNING_MODE>(binning);
  condition->orientation = orientation;
  return 1;
}

int CCameraQZ810::SetupBinningSize(tagCAM_LV_CONDITION& condition) {
  CCameraQZ810Sub* sub = CurrentSub();
  if (!sub) return 0;
  long w = 0, h = 0;
  if (sub->SetupBinningSize(condition.imageSize, &w, &h)) {
    SetLVImageSize(1, condition.width, condition.height);
    SetLVBinningMode(1, condition.binning);
  }
  const tagCAM_RECTANGLE_EX roi = conditionROI(condition);
  SetLVROI(1, emptyRect(roi) ? nullptr : &roi);
  return 1;
}

int CCameraQZ810::RestoreRecParamToLvParam() {
  tagCAM_LV_CONDITION saved = m_stRecSavedLVCondition;
  SetupBinningSize(saved);
  return 1;
}

// ---- settings ---------------------------------------------------------------------------------------

int CCameraQZ810::SetRECImageSize(int bSynchronized, int32_t width, int32_t height) {
  if (!CheckStateThenSync(bSynchronized, 39)) return 0;
  if (m_bRecRunning) {
    SetError(kCAM_API_CALLED_IN_INVALID_STATE);
    return 0;
  }
  return Forward(39, bSynchronized, [&](CCameraQZ810Sub& s) { return s.SetRECImageSize(width, height); });
}

int CCameraQZ810::GetRECImageSize(int bSynchronized, int32_t* width, int32_t* height) {
  return Read(40, bSynchronized, [&](CCameraQZ810Sub& s) {
    long w = 0, h = 0;
    if (!s.GetRECImageSize(&w, &h)) return 0;
    if (width) *width = static_cast<int32_t>(w);
    if (height) *height = static_cast<int32_t>(h);
    return 1;
  }, width, height);
}

int CCameraQZ810::SetRECBinningMode(int bSynchronized, tagCAM_REC_BINNING_MODE mode) {
  return Forward(36, bSynchronized, [&](CCameraQZ810Sub& s) { return s.SetRECBinningMode(mode); });
}

int CCameraQZ810::GetRECBinningMode(int bSynchronized, tagCAM_REC_BINNING_MODE* mode) {
  return Read(37, bSynchronized, [&](CCameraQZ810Sub& s) {
    long m = 0;
    if (!s.GetRECBinningMode(&m)) return 0;
    if (mode) *mode = static_cast<tagCAM_REC_BINNING_MODE>(m);
    return 1;
  }, mode);
}

int CCameraQZ810::SetRECTrimmingRegion(int bSynchronized, uint32_t part, const tagCAM_RECTANGLE_EX* region) {
  return Forward(46, bSynchronized, [&](CCameraQZ810Sub& s) {
    tagRECT rect{};
    if (region) rect = tagRECT{region->left, region->top, region->right, region->bottom};
    if (!m_pCVideoRecoder || !m_pCVideoRecoder->SetTrimmingRegion(part, &rect)) {
      SetError(kRecTrimmingError);
      return -1;
    }
    const int result = s.SetRECTrimmingRegion(part, region);
    m_bRecTrimmingChanged = 1;
    return result;
  }) == 1 ? 1 : 0;
}

int CCameraQZ810::GetRECTrimmingRegion(int bSynchronized, uint32_t part, tagCAM_RECTANGLE_EX* region) {
  return Forward(47, bSynchronized, [&](CCameraQZ810Sub& s) {
    if (!region) {
      SetError(kCAM_API_INVALID_PARAM);
      return -1;
    }
    tagCAM_RECTANGLE_EX stored{};
    if (!s.GetRECTrimmingRegion(part, &stored)) return 0;
    if (emptyRect(stored)) {
      int32_t w = 0, h = 0;
      if (!GetLVImageSize(1, &w, &h)) return -1;
      stored = tagCAM_RECTANGLE_EX{0, 0, w - 1, h - 1};
    }
    *region = stored;
    return 1;
  }) == 1 ? 1 : 0;
}

int CCameraQZ810::GetRECFrameRate(long, tagCAM_REC_BINNING_MODE mode, uint32_t* fps) {
  if (!fps) return 0;
  static constexpr uint32_t kRates[] = {15, 29, 57};
  if (mode < 0 || mode > 2) return 0;
  *fps = kRates[mode];
  return 1;
}

// ---- start ----------------------------------------------------------------------------------------------

int CCameraQZ810::StartRECRecord(int bSynchronized, uint32_t part, uint32_t recTime, uint32_t frameTime,
                                 tagCAM_REC_RECORD_MODE recMode, unsigned char* buffer, uint32_t memorySize,
                                 char* fileName, tagCAM_REC_FORMAT recFormat, tagCAM_DISK_SIZE_EX* diskSize) {
  CFilePath path(fileName ? fileName : "");
  if (!CheckState(41)) return 0;
  if (bSynchronized != 0) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return 0;
  }
  if ((frameTime >= 1 && frameTime <= 14) || frameTime > 1000) {
    SetError(kCAM_REC_INVALID_FRAMETIME);
    return 0;
  }
  const char* fullPath = fileName ? path.GetFullPath() : nullptr;
  if (!fileName || !CheckRecordFileName(recFormat, fileName) || !fullPath || std::strlen(fullPath) > 254) {
    SetError(kCAM_REC_INVALID_FILENAME);
    return 0;
  }
  tagCAM_LV_CONDITION live{}, recording{};
  if (!m_pCVideoRecoder || !GetCurrentLVCondition(&live) || !GetRECCondition(&recording)) {
    SetError(kRecStartError);
    return 0;
  }
  const std::unique_lock starting = TakeRecStart(part);
  if (!starting) {
    SetError(kRecStartError);
    return 0;
  }
  CVideoRecoder& recorder = *m_pCVideoRecoder;
  // Only the first part of a recording switches live view; a later part's
  // failure must leave the running recording's live condition alone.
  const bool first = m_lCurrentState != ID_CAMSTT_RECORD && !m_bRecRunning;
  if (first) {
    m_stRecSavedLVCondition = live;
    tagCAM_IP_COLOR_MODE color{};
    if (GetIPColor(1, &color) && (color == 0 || color == 1)) recorder.SetColorDepth(color == 0 ? 24 : 8);
    if (!recorder.SetImageSize(recording.width, recording.height)) {
      SetError(kRecSizeError);
      return 0;
    }
    SetupBinningSize(recording);
    {
      std::lock_guard lock(m_csRec);
      m_stRecFrameInfo = RecFrameInfo{0, recording.width, recording.height, 3, 1, 8};
    }
    m_lRecPrevState = m_lCurrentState.load();
  }
  auto fail = [&](tagCAM_ERROR error) {
    SetError(error);
    recorder.SetTrimmingPart(part, nullptr);
    if (first) RestoreRecParamToLvParam();
    return 0;
  };
  recorder.SetTrimmingPart(part, nullptr);
  tagCAM_RECTANGLE_EX trimming{};
  if (GetRECTrimmingRegion(1, part, &trimming) && !emptyRect(trimming)) {
    // A part added to a running recording gets its region in recording coordinates too.
    tagRECT rect{trimming.left, trimming.top, trimming.right, trimming.bottom};
    ConvertRecordRect(rect, 1);
    recorder.SetTrimmingPart(part, &rect);
  }
  if (recFormat < 0 || recFormat > 3) return fail(kCAM_REC_INVALID_FORMAT);
  uint32_t coder = kCoderAvir, bitRate = 0;
  if (recFormat != 0) {
    static constexpr unsigned kRateKeys[] = {CMPEGParameter::kBitRateHigh, CMPEGParameter::kBitRateMid,
                                             CMPEGParameter::kBitRateLow};
    unsigned base = 0;
    CMPEGParameter().GetParameter(kRateKeys[recFormat - 1], &base);
    bitRate = RecordBitRate(base, recording.width, recording.height);
    coder = kCoderMpg1;
    OutputDebugLogFormatA("REC dwBitRate: %ld\n", static_cast<long>(bitRate));
  }
  uint32_t frameRate = 60;
  GetRECFrameRate(recording.width, static_cast<tagCAM_REC_BINNING_MODE>(recording.binning), &frameRate);
  ULARGE_INTEGER reserve{};
  if (diskSize) reserve.QuadPart = diskSize->QuadPart;
  if (recorder.StartRecord(part, recTime, frameTime, recMode == 1 ? 1 : 0, buffer, memorySize, fullPath,
                           static_cast<int32_t>(coder), diskSize ? &reserve : nullptr, bitRate, frameRate, 1) != 1)
    return fail(kRecStartError);
  return EnterRecordingState(part) ? 1 : fail(kRecStartError);
}

// ---- regions while recording --------------------------------------------------------------------------------

int CCameraQZ810::ConvertRecordRect(tagRECT& rect, int32_t direction) {
  if (m_lCurrentState != ID_CAMSTT_RECORD && !m_bRecRunning && !m_bRecClosing) return 1;
  int32_t liveW = 0, liveH = 0, recW = 0, recH = 0;
  if (!GetLVImageSize(1, &liveW, &liveH) || !GetRECImageSize(1, &recW, &recH) || liveW <= 0 || recW <= 0) return 0;
  const int32_t from = direction == 1 ? liveW : recW, to = direction == 1 ? recW : liveW;
  if (from < to) {
    const int32_t k = to / from;
    rect = tagRECT{rect.left * k, rect.top * k, k * (rect.right + 1) - 1, k * (rect.bottom + 1) - 1};
  } else if (from > to) {
    const int32_t k = from / to;
    const int32_t left = rect.left, top = rect.top;
    rect = tagRECT{left / k, top / k, (rect.right - left + 1) / k + left / k - 1,
                   top / k + (rect.bottom - top + 1) / k - 1};
  }
  return 1;
}

int CCameraQZ810::UpdateRecTrimming() {
  if (!m_bRecTrimmingChanged.exchange(0) || !m_pCVideoRecoder) return 1;
  CVideoRecoder& recorder = *m_pCVideoRecoder;
  for (int index = recorder.AllChannel() - 1; index >= 0; --index) {
    if (!recorder.AskRunning(index)) continue;
    const uint32_t part = recorder.ForChannel(index);
    tagCAM_RECTANGLE_EX region{};
    if (!GetRECTrimmingRegion(1, part, &region) || emptyRect(region)) continue;
    tagRECT rect{region.left, region.top, region.right, region.bottom};
    ConvertRecordRect(rect, 1);
    recorder.SetTrimmingPart(part, &rect);
  }
  return 1;
}

int CCameraQZ810::SetRecInformation(void*) {
  auto* info = static_cast<const CAM_IMAGE_INFO_CIF3*>(m_pFrameImageInfo);
  auto* record = static_cast<int32_t*>(m_pRecInformation);
  CCameraQZ810Sub* sub = CurrentSub();
  if (!info || !record || !sub) return 1;
  long binning = 0, bytes = 1, angle = 0;
  sub->GetRECBinningMode(&binning);
  if (!sub->GetLVBytesAChannel(&bytes)) bytes = 1;
  tagCAM_IP_ORIENTATION orientation{};
  sub->GetIPOrientation(&orientation, &angle);
  tagCAM_IP_COLOR_SPACE_MODE space{};
  sub->GetIPColorSpace(&space);
  tagCAM_AREA_AVE_EX wb{}, focus{};
  sub->AveWBPixels(&wb);
  sub->AveFCSPixels(&focus);
  auto corners = [&](int32_t* out, const uint16_t* window) {
    out[0] = window[0];
    out[1] = window[1];
    out[2] = window[0] + window[2];
    out[3] = window[1] + window[3];
  };
  record[0] = info->width;
  record[1] = info->height;
  record[2] = static_cast<int32_t>(binning);
  record[3] = m_kColorMode.load();
  record[4] = orientation;
  record[5] = static_cast<int32_t>(bytes);
  record[6] = info->MEEXP1;
  record[7] = info->MEEXP2;
  record[8] = static_cast<int32_t>(info->aeAverage[0]);
  record[9] = static_cast<int32_t>(std::max(info->aeAverage[1], info->aeAverage[2]));
  record[10] = static_cast<int32_t>(info->aeAverage[3]);
  corners(record + 11, info->aeWindow);
  record[15] = wb.red;
  record[16] = wb.green;
  record[17] = wb.blue;
  corners(record + 18, info->wbWindow);
  record[22] = focus.red;
  corners(record + 23, info->focusWindow);
  record[28] = space;
  record[29] = info->formatByte;
  return 1;
}

// ---- live time-out ----------------------------------------------------------------------------------------

void CCameraQZ810::ExecLVMovieMmTimeOutProc(uint32_t timerId) {
  OutputDebugLogA("CCameraQZ810::ExecLVMovieMmTimeOutProc\n");
  TimeOutRun run(m_lLVTimeOutRunning);
  // The live mutex as the core takes it: a frame being set up or completed finishes first.
  std::unique_lock lock = LockForTimeOut(*m_hLVStopMutex, m_nLVTimerId, timerId);
  if (!lock) return;
  const int32_t lv = m_lLVState;
  if (lv == ID_CAMSTT_LV_MOVIE || lv == ID_CAMSTT_LV_WAIT_RESTART || lv == ID_CAMSTT_LV_EXEC_1FRAME_COMPLETE_PROC) {
    const int32_t report = m_lCurrentState == ID_CAMSTT_RECORD ? kCAM_REC_1FRAMERECORDEX : kCAM_1FRAMETRANSFEREX;
    StopEveryRecording();
    m_lCurrentState = ID_CAMSTT_IDLE;
    SetLVState(ID_CAMSTT_LV_IDLE);
    LiveStopFirmAndDMA();
    ExecLvCameraPartsInMovieStop();
    ExecLVPatchProcessInMovieStop();
    const tagCAM_ERROR error = TimeOutError(kCAM_LV_MOVIE_TIMEOUT);
    SetError(error);
    ReserveReportAbove(static_cast<tagMAL_MESSAGE>(report), 0, error, nullptr, static_cast<CCameraCore*>(this), 1);
  }
  // The header and the pool go only once live view has ended.
  if (m_lLVState != ID_CAMSTT_LV_IDLE) return;
  if (m_pImageInfo) m_pImageInfo->Detach();
  if (m_pBufferPool) m_pBufferPool->Decommit();
}
