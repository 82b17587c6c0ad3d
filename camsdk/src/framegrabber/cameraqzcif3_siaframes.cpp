// CCameraQZCIF3: the still frames: the transfer of each frame after its
// exposure, the frame header check, the 8-bit copy, the development of a raw
// frame and of a pixel-shift series through the raw development manager,
// orientation, accumulation and shift-group restarts, and the reports.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "boardlayer/VirtualCamera.h"
#include "entry/sdkframe.h"
#include "framegrabber/cameraqzcif3.h"
#include "framegrabber/lutobject.h"
#include "platform/ini.h"
#include "platform/regular_file.h"
#include "processing/blockcombine.h"
#include "processing/pixelcopy.h"
#include "processing/rawprocmgr.h"
#include "qelpixbase/qelpixbase.h"

namespace {

constexpr tagCAM_ERROR kHeaderError = static_cast<tagCAM_ERROR>(177);
constexpr tagCAM_ERROR kDevelopError = static_cast<tagCAM_ERROR>(174);
constexpr size_t kLutEntries = 16384;
constexpr size_t kEEPROMNRWords = 1536;

void putU16(uint8_t* block, size_t at, long value) {
  const uint16_t v = static_cast<uint16_t>(value);
  std::memcpy(block + at, &v, 2);
}

}  // namespace

// ---- transfer set-up and dispatch ---------------------------------------------------------------

tagMALRESULT CCameraQZCIF3::ExecCaptureComplete(long mode) {
  std::lock_guard lock(*m_hSIAMutex);
  if (m_lSIAState != ID_CAMSTT_SIA_CAPTURE || !m_pCCameraDriver) return MAL_OK;
  const tagE_IMAGETYPE type = mode != 0 ? m_lSIAShiftImageType : m_lSIASingleImageType;
  long sum = PrepareSIATransfer(type);
  sum += ArmSIAScan();
  if (sum != 0) {
    ReportSIA(kCAM_SIA_NORMALCAPTURE, kCAM_SIA_CAPTURE_ERROR);
    return MAL_ERR_FAILED;
  }
  m_lSIAState = mode == 0 ? ID_CAMSTT_SIA_TRANS_SINGLE : ID_CAMSTT_SIA_TRANS_SHIFT;
  return MAL_OK;
}

tagMALRESULT CCameraQZCIF3::FailSIAFrame(uint64_t kind, tagCAM_ERROR error) {
  // The application's stop, waiting for the still mutex now, ends the capture itself and quietly.
  if (m_bSIAStopRequested) return MAL_ERR_FAILED;
  AbortSIACapture();
  ReportSIA(kind, error);
  return MAL_ERR_FAILED;
}

tagMALRESULT CCameraQZCIF3::ExecSIAReadDataComplete(uint64_t wParam, int64_t lParam, void* p1, void* p2, void* user) {
  std::lock_guard lock(*m_hSIAMutex);
  const int32_t state = m_lSIAState;
  if (state != ID_CAMSTT_SIA_TRANS_SINGLE && state != ID_CAMSTT_SIA_TRANS_SHIFT) return MAL_OK;
  uint8_t* frame = m_pvDMATransBuf.get();
  const bool single = state == ID_CAMSTT_SIA_TRANS_SINGLE;
  if (single) SetUSERoToHigh();
  const long packet = GetSIAPacketSize(single ? m_lSIASingleImageType : m_lSIAShiftImageType);
  const bool parsed = packet > 0 && static_cast<uint32_t>(packet) <= m_dwDMATransBufSize && m_pImageInfo &&
                      PrepareFrameHeader(frame, single ? 1 : 2) &&
                      m_pImageInfo->Attach(frame, static_cast<size_t>(packet));
  if (!parsed) {
    SetError(kHeaderError);
    // Without a time-out nothing else would ever end the capture.
    if (m_dwTimeout == 0) return FailSIAFrame(kCAM_SIA_NORMALCAPTURE, kHeaderError);
    return MAL_ERR_FAILED;
  }
  if (!single) return ExecSIAShiftReadDataComplete(wParam, lParam, p1, p2, user);
  OutputSIARawFile(frame, static_cast<size_t>(packet));
  if (m_bSIATimelapse) return ExecSIATimelapseReadDataComplete();
  if (m_lCurrentState == kRandomTriggerState) return ExecSIARandomReadDataComplete();
  return ExecSIASingleReadDataComplete(wParam, lParam, p1, p2, user);
}

void CCameraQZCIF3::OutputSIARawFile(const void* packet, size_t bytes) {
  if (platform::ini::getInt(sdkframe::settingsFile(), "DEBUG", "OutputRawFile", 0) == 0) return;
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  if (!localtime_r(&now, &t)) return;
  char name[64];
  std::snprintf(name, sizeof name, "CaptureSIA_(%04d%02d%02d %02d%02d%02d).bin", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  platform::writeRegularFile(name, packet, bytes);
}

// ---- single frames ------------------------------------------------------------------------------

bool CCameraQZCIF3::CopyRawSIAData(const uint8_t* data, size_t offset, size_t bytes) {
  const size_t capacity = static_cast<size_t>(std::max(m_lSIAAppWidth, 0L)) *
                          static_cast<size_t>(std::max(m_lSIAAppHeight, 0L)) * 2;
  if (!m_pvSIAAppBuf || !data || offset > capacity || bytes > capacity - offset) return false;
  std::memcpy(static_cast<uint8_t*>(m_pvSIAAppBuf) + offset, data, bytes);
  return true;
}

tagMALRESULT CCameraQZCIF3::ExecSIASingleReadDataComplete(uint64_t, int64_t, void*, void*, void*) {
  std::lock_guard lock(*m_hSIAMutex);
  if (m_lSIAState != ID_CAMSTT_SIA_TRANS_SINGLE || !m_pCCameraDriver) return MAL_OK;
  OutputDebugLogA("--------------CCameraQZCIF3::ExecSIASingleReadDataComplete Start--------------\n");
  const long sum = EndSingleSIATransfer();
  const bool pre = m_kSIAPreCaptureMode == 1 && m_bSIAPixelShift;
  if (sum != 0) {
    OutputDebugLogA("--------------CCameraQZCIF3::ExecSIASingleReadDataComplete End(Error1)--------------\n");
    return FailSIAFrame(pre ? kCAM_SIA_PRECAPTURE : kCAM_SIA_NORMALCAPTURE, kCAM_SIA_CAPTURE_ERROR);
  }
  const tagE_IMAGETYPE single = m_lSIASingleImageType;
  if (pre) {
    CopySIAImageData(single);
    RotateSIAImage(single);
    m_lSIAState = ID_CAMSTT_SIA_IDLE_TRANS_SHIFT;
    ReportSIA(kCAM_SIA_PRECAPTURE, kCAM_NO_ERROR);
    return MAL_OK;
  }
  tagE_IMAGETYPE type = single;
  tagCAM_ERROR error = kCAM_NO_ERROR;
  if (m_kSIACCDImageType != kCAM_SIA_CCD_IMAGE_NORMAL) {
    if (!CopyRawSIAFrame()) error = kCAM_SIA_CAPTURE_ERROR;
  } else if (m_lSIABytesAChannel == 2) {
    if (!DevelopSIARawImage()) error = kDevelopError;
  } else {
    type = ResizeSIAImage(single);
    if (m_pCImageProcesser)
      m_pCImageProcesser->ExecLUTProcess(m_pvDMATransBuf.get(), 0, GetSIATransSizeXPixel(type),
                                         GetSIATransSizeYPixel(type));
    ModifySIAImageData(type);
    if (!CopySIAImageData(type)) error = kCAM_SIA_CAPTURE_ERROR;
  }
  if (error != kCAM_NO_ERROR) {
    OutputDebugLogA("--------------CCameraQZCIF3::ExecSIASingleReadDataComplete End(Error2)--------------\n");
    return FailSIAFrame(kCAM_SIA_NORMALCAPTURE, error);
  }
  return FinishSingleSIAFrame("CCameraQZCIF3", type);
}

long CCameraQZCIF3::EndSingleSIATransfer() {
  long sum = StopSIAScan();
  sum += InstructHead(static_cast<tagE_INSID>(ID_CAMINST_SIA_COMP_TRANS_SINGLE));
  sum += InstructHead(static_cast<tagE_INSID>(ID_CAMINST_SIA_STOP));
  SetSIAShiftCount(0);
  return sum;
}

bool CCameraQZCIF3::CopyRawSIAFrame() {
  const tagE_IMAGETYPE single = m_lSIASingleImageType;
  const size_t bytes = static_cast<size_t>(std::max(GetSIATransSizeXPixel(single), 0L)) *
                       static_cast<size_t>(std::max(GetSIATransSizeYPixel(single), 0L)) * 2;
  return CopyRawSIAData(m_pvDMATransBuf.get() + GetImageDataOffset(), 0, bytes);
}

tagMALRESULT CCameraQZCIF3::FinishSingleSIAFrame(const char* owner, tagE_IMAGETYPE type) {
  const long done = ++m_lSIAAccumulateCount;
  if (m_kSIAAccumulateMode != 0 && done < m_lSIAAccumulateTimes &&
      m_kSIACCDImageType == kCAM_SIA_CCD_IMAGE_NORMAL) {
    StartSIADevelopProgress();
    if (InstructHead(static_cast<tagE_INSID>(ID_CAMINST_SIA_START)) != MAL_OK) {
      OutputDebugLogFormatA("--------------%s::ExecSIASingleReadDataComplete End(Error3)--------------\n", owner);
      return FailSIAFrame(kCAM_SIA_NORMALCAPTURE, kCAM_SIA_CAPTURE_ERROR);
    }
    m_lSIAState = ID_CAMSTT_SIA_CAPTURE;
    return MAL_OK;
  }
  ExecSIAPatchProcessInCaptureStop();
  StopSIATimeOut();
  EndSIACaptureProgressTime();
  m_lCurrentState = ID_CAMSTT_IDLE;
  m_lSIAState = ID_CAMSTT_SIA_IDLE;
  RotateSIAImage(type);
  OutputDebugLogFormatA("--------------%s::ExecSIASingleReadDataComplete End(Success)--------------\n", owner);
  ReportSIA(kCAM_SIA_NORMALCAPTURE, kCAM_NO_ERROR);
  return MAL_OK;
}

tagMALRESULT CCameraQZCIF3::ExecSIARandomReadDataComplete() {
  if (!m_pCCameraDriver) return MAL_OK;
  std::lock_guard lock(*m_hSIAMutex);
  if (StopSIAScan() != MAL_OK) {
    ReportSIA(kCAM_SIA_RANDOM_TRIGGER, kCAM_SIA_CAPTURE_ERROR);
    return MAL_ERR_FAILED;
  }
  const tagE_IMAGETYPE single = m_lSIASingleImageType;
  tagCAM_ERROR error = kCAM_NO_ERROR;
  if (m_kSIACCDImageType != kCAM_SIA_CCD_IMAGE_NORMAL) {
    if (!CopyRawSIAFrame()) error = kCAM_SIA_CAPTURE_ERROR;
  } else if (m_lSIABytesAChannel == 1) {
    const tagE_IMAGETYPE type = ResizeSIAImage(single);
    if (m_pCImageProcesser)
      m_pCImageProcesser->ExecLUTProcess(m_pvDMATransBuf.get(), 0, GetSIATransSizeXPixel(type),
                                         GetSIATransSizeYPixel(type));
    CopySIAImageData(type);
    RotateSIAImage(type);
  } else if (!DevelopSIARawImage()) {
    error = kDevelopError;
  }
  ExecSIAPatchProcessInCaptureStop();
  // Back to waiting for the next trigger.
  m_lCurrentState = kRandomTriggerState;
  m_lSIAState = ID_CAMSTT_SIA_IDLE;
  ReportSIA(kCAM_SIA_RANDOM_TRIGGER, error);
  return MAL_OK;
}

// ---- shift frames ---------------------------------------------------------------------------------

tagMALRESULT CCameraQZCIF3::ExecSIAShiftReadDataComplete(uint64_t wParam, int64_t, void* p1, void*, void*) {
  std::lock_guard lock(*m_hSIAMutex);
  if (m_lSIAState != ID_CAMSTT_SIA_TRANS_SHIFT || !m_pCCameraDriver) return MAL_OK;
  long sum = StopSIAScan();
  sum += InstructHead(static_cast<tagE_INSID>(ID_CAMINST_SIA_COMP_TRANS_SINGLE));
  if (sum != 0) {
    OutputDebugLogA("--------------CCameraQZCIF3::ExecSIAShiftReadDataComplete End1(Error)--------------\n");
    return FailSIAFrame(kCAM_SIA_NORMALCAPTURE, kCAM_SIA_CAPTURE_ERROR);
  }
  const long mode = m_kSiaImageMode;
  const long ccd = m_kSIACCDImageType;
  if (m_lSIAShiftCount == 0 && m_pRawProcMgr) m_pRawProcMgr->ClearShiftImages();
  const long packet = GetSIAPacketSize(m_lSIAShiftImageType);
  tagCAM_ERROR error = kCAM_NO_ERROR;
  if (ccd == 8) {
    // Raw shift frames one after the other; a frame past the image's end fails the capture.
    const long length = packet - GetImageDataOffset() - GetFrameTrailerSize();
    if (length <= 0 || !CopyRawSIAData(m_pvDMATransBuf.get() + GetImageDataOffset(),
                                       static_cast<size_t>(m_lSIAShiftCount) * static_cast<size_t>(length),
                                       static_cast<size_t>(length)))
      error = kCAM_SIA_CAPTURE_ERROR;
  } else if (m_pRawProcMgr && !m_pRawProcMgr->RawAddStitchImage(m_pvDMATransBuf.get(), static_cast<uint64_t>(packet),
                                                                 static_cast<uint32_t>(m_lSIAShiftCount + 1))) {
    error = kCAM_SIA_CAPTURE_ERROR;
  }
  const long count = ++m_lSIAShiftCount;
  if (m_pRawProcMgr) m_pRawProcMgr->UpdateProgress(1, 1, 1);
  if (error != kCAM_NO_ERROR) {
    OutputDebugLogA("--------------CCameraQZCIF3::ExecSIAShiftReadDataComplete End2(Error)--------------\n");
    return FailSIAFrame(kCAM_SIA_NORMALCAPTURE, error);
  }
  const long perGroup = ShiftFramesPerGroup(mode);
  if (perGroup == 0) return MAL_OK;
  if (count < ShiftFramesInTotal(mode)) {
    if (mode == 3 && count % perGroup == 0) {
      // The next group of the series, with its own shift step.
      SetSIAShiftCount(0);
      SetSIAShiftStep(3, count / perGroup);
      SetSIAShiftCount(perGroup);
      m_lSIAState = ID_CAMSTT_SIA_CAPTURE;
      InstructHead(static_cast<tagE_INSID>(ID_CAMINST_SIA_START_SHIFT_GROUP));
    } else {
      m_lSIAState = ID_CAMSTT_SIA_CAPTURE;
    }
    return MAL_OK;
  }
  SetUSERoToHigh();
  if ((ccd == 0 || ccd == 1 || ccd == 7) && !DevelopSIAShiftImages()) {
    OutputDebugLogA("--------------CCameraQZCIF3::ExecSIAShiftReadDataComplete End2(Error)--------------\n");
    return FailSIAFrame(kCAM_SIA_NORMALCAPTURE, kDevelopError);
  }
  InstructHead(static_cast<tagE_INSID>(ID_CAMINST_SIA_STOP_SHIFT));
  SetSIAShiftCount(0);
  SendEvent(ME_CAM_SIA_ALL_SHIFTED_IMAGE_COMPLETE, static_cast<int64_t>(wParam), p1);
  return MAL_OK;
}

tagMALNCODE CCameraQZCIF3::meExecSIAAllShiftedImageComplete(int32_t, int64_t, void*) {
  std::lock_guard lock(*m_hSIAMutex);
  // A stop or time-out may have ended the capture since the series was handed
  // over; a stop on its way ends it itself.
  if (m_lSIAState != ID_CAMSTT_SIA_TRANS_SHIFT || m_lCurrentState != ID_CAMSTT_CAPTURE || m_bSIAStopRequested)
    return kMalNStay;
  const long done = ++m_lSIAAccumulateCount;
  const long mode = m_kSiaImageMode;
  if (m_kSIAAccumulateMode != 0 && done < m_lSIAAccumulateTimes &&
      m_kSIACCDImageType == kCAM_SIA_CCD_IMAGE_NORMAL) {
    StartSIADevelopProgress();
    CorrectSIACaptureCompleteTime(done);
    SetSIAShiftCount(ShiftFramesPerGroup(mode));
    if (m_pRawProcMgr) m_pRawProcMgr->ClearShiftImages();
    SetSIAShiftStep(mode, 0);
    m_lSIAShiftCount = 0;
    if (!m_pCCameraDriver ||
        InstructHead(static_cast<tagE_INSID>(ID_CAMINST_SIA_START_SHIFT_GROUP)) != MAL_OK) {
      ReportSIA(kCAM_SIA_NORMALCAPTURE, kCAM_SIA_CAPTURE_ERROR);
    } else {
      m_lSIAState = ID_CAMSTT_SIA_CAPTURE;
    }
    return kMalNStay;
  }
  ExecSIAPatchProcessInCaptureStop();
  StopSIATimeOut();
  EndSIACaptureProgressTime();
  m_lSIAState = ID_CAMSTT_SIA_IDLE;
  m_lCurrentState = ID_CAMSTT_IDLE;
  if (m_kSIACCDImageType == kCAM_SIA_CCD_IMAGE_NORMAL) RotateSIAImage(m_lSIAShiftImageType);
  OutputDebugLogA("meExecSIAAllShiftedImageComplete() kCAM_SIA_NORMALCAPTURE\n");
  ReportSIA(kCAM_SIA_NORMALCAPTURE, kCAM_NO_ERROR);
  return kMalNStay;
}

// ---- copy and orientation ------------------------------------------------------------------------------

int CCameraQZCIF3::GetSIACopyRegion(long* x, long* y, long* width, long* height) {
  if (!x || !y || !width || !height) return 0;
  *x = 0;
  *y = 0;
  *width = m_lSIAAppWidth;
  *height = m_lSIAAppHeight;
  if (!m_bSIATrimming || !m_pCCoordinatesConverter) return 1;
  tagCAM_RECTANGLE_EX r{};
  m_pCCoordinatesConverter->ConvertTrimmingRegion(&m_stSIATrimmingRegion, &r, 0);
  tagCAM_IP_ORIENTATION orientation{};
  m_pCCoordinatesConverter->GetLVOrientation(&orientation);
  const long W = m_lSIAAppWidth, H = m_lSIAAppHeight;
  long left = r.left, top = r.top, right = r.right, bottom = r.bottom;
  if (orientation == 1 || orientation == 3) {
    top = H - r.bottom - 1;
    bottom = H - r.top - 1;
  }
  if (orientation == 2 || orientation == 3) {
    left = W - r.right - 1;
    right = W - r.left - 1;
  }
  *x = left;
  *y = top;
  *width = std::labs(right - left) + 1;
  *height = std::labs(bottom - top) + 1;
  return 1;
}

bool CCameraQZCIF3::PlanSIACopy(SIACopy* copy, long sourceWidth, long sourceHeight) {
  long code = 1, value = 1, x = 0, y = 0, w = 0, h = 0;
  DetermineMMXOperationForSIACopy(&code, &value, m_kSIAAccumulateMode, m_lSIAAccumulateTimes, m_kSIAPreCaptureMode,
                                  m_lSIABytesAChannel);
  GetSIACopyRegion(&x, &y, &w, &h);
  // A region past the source image is not copied.
  if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > sourceWidth || y + h > sourceHeight) return false;
  *copy = {static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(w), static_cast<int32_t>(h),
           static_cast<int32_t>(code), static_cast<int32_t>(value)};
  return true;
}

int CCameraQZCIF3::CopySIAImageData(tagE_IMAGETYPE type) {
  if (m_kSIACCDImageType != kCAM_SIA_CCD_IMAGE_NORMAL) return 0;
  const int t = static_cast<int>(type);
  if (!(t == 1 || t == 2 || (t >= 17 && t <= 19))) return 1;
  uint8_t* source = m_pvDMATransBuf.get() + GetImageDataOffset();
  const long w = GetSIATransSizeXPixel(type), h = GetSIATransSizeYPixel(type);
  if (w <= 0 || h <= 0 || !m_pvSIAAppBuf) return 0;
  const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
  if (static_cast<size_t>(GetImageDataOffset()) + pixels * 4 > m_dwDMATransBufSize) return 0;
  if (t >= 17) pixroutines::ExpandMono8ToBGR32(source, source, static_cast<int32_t>(w), static_cast<int32_t>(h));
  SIACopy c{};
  if (!PlanSIACopy(&c, w, h)) return 0;
  return pixroutines::CombineBlockBGR32ToBGR24(m_pvSIAAppBuf, c.width, 0, 0, source, static_cast<int32_t>(w), c.x, c.y,
                                               c.width, c.height, c.code, c.value);
}

int CCameraQZCIF3::RotateSIAImage(tagE_IMAGETYPE) {
  if (IsRawSIAOutput() || !m_pvSIAAppBuf) return 1;
  tagCAM_IP_ORIENTATION orientation{};
  long angle = 0;
  if (m_pCImageProcesser) m_pCImageProcesser->GetOrientation(1, &orientation, &angle);
  const int32_t code = OrientationCopyCode(orientation);
  if (code == 0) return 1;
  long x = 0, y = 0, w = 0, h = 0;
  GetSIACopyRegion(&x, &y, &w, &h);
  if (m_lSIABytesAChannel == 1)
    pixroutines::OrientImageInPlace24(m_pvSIAAppBuf, static_cast<int32_t>(w), static_cast<int32_t>(h), code);
  else
    pixroutines::OrientImageInPlace48(m_pvSIAAppBuf, static_cast<int32_t>(w), static_cast<int32_t>(h), code);
  return 1;
}

// ---- development ------------------------------------------------------------------------------------

const short* CCameraQZCIF3::DevelopTable(int index) {
  if (!m_pCImageProcesser) return nullptr;
  return index < 3 ? m_pCImageProcesser->GetSWDevelopLUT(index) : m_pCImageProcesser->GetSWDevelopEdgeLUT();
}

void CCameraQZCIF3::GetDevelopFinishing(DevelopFinishing* f) {
  if (m_pCImageProcesser) {
    tagCAM_IP_ANTI_HALATION_MODE mode{};
    m_pCImageProcesser->GetAntiHalationMode(1, &mode, &f->asymmetry, &f->saturation, &f->strength);
    tagCAM_IP_CONTRAST_MODE contrast{};
    if (m_pCImageProcesser->GetContrastMode(1, &contrast)) f->contrast = contrast;
    tagCAM_IP_DEV_NR_MODE nr{};
    m_pCImageProcesser->GetDevNoiseReductionMode(1, &nr);
    f->noiseReduction = nr;
  }
  long iso = 200;
  if (m_pCExposureController && m_pCExposureController->GetIso(1, &iso)) f->iso = iso;
}

int CCameraQZCIF3::CreateDevelopLuts(qel::IQelBuffer** red, qel::IQelBuffer** green, qel::IQelBuffer** blue,
                                     qel::IQelBuffer** edge) {
  if (!red || !green || !blue || !edge) return 0;
  const short* tables[4] = {DevelopTable(0), DevelopTable(1), DevelopTable(2), DevelopTable(3)};
  qel::Held<qel::IQelBuffer> luts[4];
  for (int i = 0; i < 4; ++i) {
    if (!tables[i]) return 0;
    if (CreateLutObject(luts[i].put()) != 0 || luts[i]->Allocate(kLutEntries) != qel::S_OK ||
        luts[i]->GetCount() < kLutEntries)
      return 0;
    std::memcpy(luts[i]->GetData(), tables[i], kLutEntries * sizeof(uint16_t));
  }
  *red = luts[0].release();
  *green = luts[1].release();
  *blue = luts[2].release();
  *edge = luts[3].release();
  return 1;
}

bool CCameraQZCIF3::FinishDevelopment(qel::Held<qel::IQelImage>& image) {
  int antiHalation = 0, noiseReduction = 0;
  GetDevelopModes(&antiHalation, &noiseReduction);
  if (!antiHalation && !noiseReduction) return true;
  if (platform::ini::getInt(sdkframe::settingsFile(), "Debug", "OrvaneNR_EEPROM", 1) != 0 && m_pusEEPROMNRData) {
    qel::Held<qel::IQelImageParam> param;
    if (image->QueryInterface(qel::IID_IQelImageParam, reinterpret_cast<void**>(param.put())) != qel::S_OK || !param)
      return false;
    std::vector<int32_t> values(m_pusEEPROMNRData.get(), m_pusEEPROMNRData.get() + kEEPROMNRWords);
    if (param->SetValues(qel::QelParam::NrEepromData, 0, values.data(), static_cast<uint32_t>(values.size())) !=
        qel::S_OK)
      return false;
  }
  DevelopFinishing f;
  GetDevelopFinishing(&f);
  if (antiHalation) {
    qel::Held<qel::IQelImage> rejected;
    if (!m_pRawProcMgr->RawHalationRejection(rejected.put(), image.get(), static_cast<uint32_t>(f.strength),
                                             static_cast<uint32_t>(f.saturation), static_cast<uint32_t>(f.asymmetry),
                                             static_cast<uint16_t>(f.iso), static_cast<uint32_t>(f.contrast)))
      return false;
    image = std::move(rejected);
  }
  if (noiseReduction) {
    qel::Held<qel::IQelImage> reduced;
    if (!m_pRawProcMgr->RawNoiseReduction(reduced.put(), image.get(), static_cast<uint32_t>(f.noiseReduction)))
      return false;
    image = std::move(reduced);
  }
  return true;
}

bool CCameraQZCIF3::PlaceDeveloped48(qel::IQelImage* image, long maskLines) {
  const long appW = m_lSIAAppWidth, appH = m_lSIAAppHeight;
  const uint32_t w = image->GetWidth(), h = image->GetHeight();
  const size_t samples = static_cast<size_t>(w) * h * 3;
  if (!m_pvSIAAppBuf || appW <= 0 || appH <= 0 || w == 0 || h == 0 || image->GetByteCount() < samples * 2 ||
      maskLines < 0 || 2 * static_cast<uint64_t>(maskLines) > h)
    return false;
  auto* data = static_cast<uint16_t*>(image->GetData());
  for (size_t i = 0; i < samples; ++i) data[i] = static_cast<uint16_t>(data[i] >> 2);
  const size_t row = static_cast<size_t>(w) * 3, masked = static_cast<size_t>(maskLines) * row;
  std::fill(data, data + masked, uint16_t{0});
  std::fill(data + samples - masked, data + samples, uint16_t{0});
  std::vector<uint16_t> sized(static_cast<size_t>(appW) * static_cast<size_t>(appH) * 3);
  if (!pixroutines::MMX48to48StretchBlt(sized.data(), static_cast<int32_t>(appW), static_cast<int32_t>(appH), data,
                                        static_cast<int32_t>(w), static_cast<int32_t>(h), SIAResizeCode()))
    return false;
  SIACopy c{};
  if (!PlanSIACopy(&c, appW, appH)) return false;
  return pixroutines::CombineBlockRGB48(m_pvSIAAppBuf, c.width, 0, 0, sized.data(), static_cast<int32_t>(appW), c.x,
                                        c.y, c.width, c.height, c.code, static_cast<int32_t>(m_lSIAShiftBitsFor16),
                                        c.value) != 0;
}

bool CCameraQZCIF3::PlaceDeveloped24(qel::IQelImage* image) {
  const long appW = m_lSIAAppWidth, appH = m_lSIAAppHeight;
  const uint32_t w = image->GetWidth(), h = image->GetHeight();
  if (!m_pvSIAAppBuf || appW <= 0 || appH <= 0 || w == 0 || h == 0 ||
      image->GetByteCount() < static_cast<uint64_t>(w) * h * 3)
    return false;
  std::vector<uint8_t> sized(static_cast<size_t>(appW) * static_cast<size_t>(appH) * 3, 0);
  if (!pixroutines::ResizeOrientImage24(sized.data(), static_cast<int32_t>(appW), static_cast<int32_t>(appH),
                                        image->GetData(), static_cast<int32_t>(w), static_cast<int32_t>(h),
                                        SIAResizeCode()))
    return false;
  SIACopy c{};
  if (!PlanSIACopy(&c, appW, appH)) return false;
  return pixroutines::CombineBlockBGR24(m_pvSIAAppBuf, c.width, 0, 0, sized.data(), static_cast<int32_t>(appW), c.x,
                                        c.y, c.width, c.height, c.code, c.value) != 0;
}

int CCameraQZCIF3::DevelopSIARawImage() {
  if (!m_pRawProcMgr) return 0;
  m_pRawProcMgr->UpdateProgress(1, 1, 1);
  SetUSERoToLow();
  qel::Held<qel::IQelBuffer> luts[4];
  if (!CreateDevelopLuts(luts[0].put(), luts[1].put(), luts[2].put(), luts[3].put())) return 0;
  m_pRawProcMgr->SetDevelopLuts(luts[0].get(), luts[1].get(), luts[2].get(), luts[3].get());
  m_pRawProcMgr->SetDevelopFlag(m_kColorMode != 0 ? 1 : 0);
  m_pRawProcMgr->SetOutputBitDepth(14);
  m_pRawProcMgr->SetDevelopMode(1);
  qel::Held<qel::IQelImage> image;
  const long packet = GetSIAPacketSize(m_lSIASingleImageType);
  if (packet <= 0 || static_cast<uint32_t>(packet) > m_dwDMATransBufSize ||
      !m_pRawProcMgr->RawDevelopBuffer(image.put(), m_pvDMATransBuf.get(), static_cast<uint64_t>(packet), 0) || !image)
    return 0;
  if (!FinishDevelopment(image) || !PlaceDeveloped48(image.get(), DevelopedMaskLines())) return 0;
  SetUSERoToHigh();
  return 1;
}

int CCameraQZCIF3::DevelopSIAShiftImages() {
  if (!m_pRawProcMgr) return 0;
  SetUSERoToLow();
  const uint16_t mode = static_cast<uint16_t>(m_kSiaImageMode);
  if (m_lBleachCorrectionMode == 1 && !m_pRawProcMgr->RawBleachCorrection(mode)) {
    m_pRawProcMgr->ClearShiftImages();
    return 0;
  }
  qel::Held<qel::IQelImage> combined;
  const int ok = m_pRawProcMgr->RawCombineImages(combined.put(), mode);
  m_pRawProcMgr->ClearShiftImages();
  if (!ok || !combined) return 0;
  if (IsRawSIAOutput()) {
    if (!CopyRawSIAData(static_cast<const uint8_t*>(combined->GetData()), 0,
                        static_cast<size_t>(combined->GetByteCount())))
      return 0;
    SetUSERoToHigh();
    return 1;
  }
  qel::Held<qel::IQelImageParam> param;
  if (combined->QueryInterface(qel::IID_IQelImageParam, reinterpret_cast<void**>(param.put())) != qel::S_OK || !param)
    return 0;
  qel::Held<qel::IQelBuffer> block;
  if (param->GetHeaderBlock(block.put()) == qel::S_OK && block && block->GetData() && block->GetCount() * 2 >= 252) {
    auto* bytes = static_cast<uint8_t*>(block->GetData());
    const tagCAM_RECTANGLE_EX& area = m_akSIAValidArea[1];
    putU16(bytes, 240, area.left);
    putU16(bytes, 242, area.top);
    putU16(bytes, 244, area.right);
    putU16(bytes, 246, area.bottom);
    putU16(bytes, 248, combined->GetWidth());
    putU16(bytes, 250, combined->GetHeight());
  }
  qel::Held<qel::IQelBuffer> luts[4];
  if (!CreateDevelopLuts(luts[0].put(), luts[1].put(), luts[2].put(), luts[3].put())) return 0;
  m_pRawProcMgr->SetDevelopLuts(luts[0].get(), luts[1].get(), luts[2].get(), luts[3].get());
  const bool sixteen = m_lSIABytesAChannel == 2;
  m_pRawProcMgr->SetOutputBitDepth(sixteen ? 14 : 8);
  m_pRawProcMgr->SetDevelopFlag(m_kColorMode != 0 ? 1 : 0);
  m_pRawProcMgr->SetDevelopMode(1);
  qel::Held<qel::IQelImage> developed;
  if (!m_pRawProcMgr->RawDevelop(developed.put(), combined.get(), mode) || !developed) return 0;
  if (!FinishDevelopment(developed)) return 0;
  if (!(sixteen ? PlaceDeveloped48(developed.get()) : PlaceDeveloped24(developed.get()))) return 0;
  SetUSERoToHigh();
  return 1;
}
