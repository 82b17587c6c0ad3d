// CCameraQZ810: what happens to a still frame of the active sensor once the
// board has transferred it: the single and random-trigger handlers, the copy
// of the sensor's effective area with its masked rows, and the development
// settings taken from the sensor's sub-camera. The orientation is applied
// while the image is resized to the application size.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "boardlayer/VirtualCamera.h"
#include "entry/sdkframe.h"
#include "framegrabber/cameraqz810.h"
#include "processing/blockcombine.h"
#include "processing/pixelcopy.h"
#include "processing/rawprocmgr.h"

namespace {

constexpr int32_t kRandomTriggerState = 8;

void blackenRows(uint8_t* image, size_t rowBytes, long rows, long masks) {
  if (masks <= 0) return;
  const size_t masked = static_cast<size_t>(masks) * rowBytes;
  std::memset(image, 0, masked);
  std::memset(image + static_cast<size_t>(rows) * rowBytes - masked, 0, masked);
}

}  // namespace

// ---- settings of the capture --------------------------------------------------------------------------

void CCameraQZ810::TakeSIASettings() {
  CCameraQZ810Sub* sub = CurrentSub();
  if (!sub) return;
  long w = 0, h = 0, mode = 0, ccd = 0, bytes = 1, accumulate = 0, times = 1, bits = 4, binning = 0, bleach = 0;
  sub->GetSIAImageSizeAndMode(&w, &h, &mode);
  sub->GetSIACCDImageType(&ccd);
  sub->GetSIABytesAChannel(&bytes);
  sub->GetSIAAccumulateMode(&accumulate);
  sub->GetSIAAccumulateTimes(&times);
  sub->GetSIAShiftBitsFor16(&bits);
  sub->GetSIABinningMode(&binning);
  sub->GetBleachCorrectionMode(&bleach);
  m_kSiaImageMode = mode;
  m_kSIACCDImageType = static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(ccd);
  m_lSIABytesAChannel = bytes;
  m_kSIAAccumulateMode = accumulate;
  m_lSIAAccumulateTimes = times;
  m_lSIAShiftBitsFor16 = bits;
  m_kSIABinningMode = binning;
  m_lBleachCorrectionMode = bleach;
}

int CCameraQZ810::GetSIACopyRegion(long* x, long* y, long* width, long* height) {
  if (!x || !y || !width || !height) return 0;
  *x = 0;
  *y = 0;
  *width = m_lSIAAppWidth;
  *height = m_lSIAAppHeight;
  CCameraQZ810Sub* sub = CurrentSub();
  tagCAM_RECTANGLE_EX r{};
  if (!sub || !sub->IsSIATrimming() || !sub->GetSIATrimmingRegion(&r, 0)) return 1;
  *x = r.left;
  *y = r.top;
  *width = std::labs(static_cast<long>(r.right) - r.left) + 1;
  *height = std::labs(static_cast<long>(r.bottom) - r.top) + 1;
  return 1;
}

int32_t CCameraQZ810::SIAResizeCode() {
  CCameraQZ810Sub* sub = CurrentSub();
  tagCAM_IP_ORIENTATION orientation{};
  long angle = 0;
  if (!sub || !sub->GetIPOrientation(&orientation, &angle)) return 0;
  return OrientationCopyCode(orientation);
}

long CCameraQZ810::DevelopedMaskLines() {
  CCameraQZ810Sub* sub = CurrentSub();
  long binning = 0;
  if (!sub || !sub->GetSIABinningMode(&binning)) return 0;
  return GetSIAMaskLineCount(m_lSIASingleImageType, binning);
}

// ---- development ------------------------------------------------------------------------------------

const short* CCameraQZ810::DevelopTable(int index) {
  CCameraQZ810Sub* sub = CurrentSub();
  if (!sub) return nullptr;
  return index < 3 ? sub->GetDevelopLUT(index) : sub->GetDevelopLUT4();
}

void CCameraQZ810::GetDevelopFinishing(DevelopFinishing* f) {
  CCameraQZ810Sub* sub = CurrentSub();
  if (!sub) return;
  tagCAM_IP_ANTI_HALATION_MODE mode{};
  sub->GetAntiHalationMode(&mode, &f->asymmetry, &f->saturation, &f->strength);
  long iso = 200;
  if (sub->GetEXPIso(&iso)) f->iso = iso;
  tagCAM_IP_CONTRAST_MODE contrast{};
  if (sub->GetIPContrastMode(&contrast)) f->contrast = contrast;
  tagCAM_IP_DEV_NR_MODE nr{};
  sub->GetDevNoiseReductionMode(&nr);
  f->noiseReduction = nr;
}

// ---- the copy ---------------------------------------------------------------------------------------

void CCameraQZ810::StillFormat(CCameraQZ810Sub* sub, long* ccd, long* bytes) {
  if (!sub) return;
  sub->GetSIACCDImageType(ccd);
  sub->GetSIABytesAChannel(bytes);
}

bool CCameraQZ810::StillEffectiveImage(std::vector<uint8_t>* out, const tagCAM_RECTANGLE_EX& area, long masks,
                                       long bytes) {
  const tagE_IMAGETYPE type = m_lSIASingleImageType;
  const long X = GetSIATransSizeXPixel(type), Y = GetSIATransSizeYPixel(type);
  const long ex = area.left, ey = area.top, ew = area.right, eh = area.bottom;
  const bool colour = m_kColorMode == kCAM_IP_COLOR;
  const size_t sourcePixel = colour ? 4 : 2;
  const uint64_t transfer = static_cast<uint64_t>(std::max(X, 0L)) * static_cast<uint64_t>(std::max(Y, 0L)) * sourcePixel;
  // The area and its masks lie inside the transfer, or nothing is read.
  if (X <= 0 || Y <= 0 || ex < 0 || ey < 0 || ew <= 0 || eh <= 0 || ex + ew > X || ey + eh > Y || masks < 0 ||
      2 * masks >= eh || static_cast<uint64_t>(GetImageDataOffset()) + transfer > m_dwDMATransBufSize)
    return false;
  const uint8_t* source = m_pvDMATransBuf.get() + GetImageDataOffset();
  const size_t pixel = colour || bytes == 1 ? 4 : 6;
  const size_t row = static_cast<size_t>(ew) * pixel;
  try {
    out->assign(row * static_cast<size_t>(eh), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  uint8_t* image = out->data();
  for (long i = 0; i < eh; ++i) {
    uint8_t* line = image + static_cast<size_t>(i) * row;
    const size_t first = static_cast<size_t>(ey + i) * static_cast<size_t>(X) + static_cast<size_t>(ex);
    if (colour) {
      std::memcpy(line, source + first * 4, row);
      continue;
    }
    for (long j = 0; j < ew; ++j) {
      uint16_t s = 0;
      std::memcpy(&s, source + (first + static_cast<size_t>(j)) * 2, 2);
      if (bytes == 1) {
        const auto g = static_cast<uint8_t>(s < 16320 ? s >> 6 : 255);
        uint8_t* p = line + static_cast<size_t>(j) * 4;
        p[0] = p[1] = p[2] = g;
      } else {
        const uint16_t grey[3] = {s, s, s};
        std::memcpy(line + static_cast<size_t>(j) * 6, grey, 6);
      }
    }
  }
  blackenRows(image, row, eh, masks);
  return true;
}

int CCameraQZ810::CopySIAImageData(tagE_IMAGETYPE) {
  OutputDebugLogA("--------------CCameraQZ810::CopySIAImageData Start--------------\n");
  CCameraQZ810Sub* sub = CurrentSub();
  if (!sub || !m_pvSIAAppBuf) return 0;
  const bool colour = m_kColorMode == kCAM_IP_COLOR;
  if (!colour && m_kColorMode != 1) return 0;
  tagCAM_RECTANGLE_EX area{};
  long bytes = 1, binning = 0;
  sub->GetSIAEffectiveArea(&area);
  sub->GetSIABytesAChannel(&bytes);
  sub->GetSIABinningMode(&binning);
  if (!colour && bytes != 1 && bytes != 2) return 0;
  const long W = m_lSIAAppWidth, H = m_lSIAAppHeight;
  SIACopy c{};
  std::vector<uint8_t> effective;
  if (W <= 0 || H <= 0 || !PlanSIACopy(&c, W, H) ||
      !StillEffectiveImage(&effective, area, GetSIAMaskLineCount(m_lSIASingleImageType, binning), bytes))
    return 0;
  const bool wide = !colour && bytes == 2;
  std::vector<uint8_t> sized;
  try {
    sized.assign(static_cast<size_t>(W) * static_cast<size_t>(H) * (wide ? 6 : 4), 0);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  const int32_t code = SIAResizeCode();
  const auto w32 = static_cast<int32_t>(W), h32 = static_cast<int32_t>(H);
  int ok = 0;
  if (wide) {
    ok = pixroutines::MMX48to48StretchBlt(sized.data(), w32, h32, effective.data(), area.right, area.bottom, code) &&
         pixroutines::CombineBlockRGB48(m_pvSIAAppBuf, c.width, 0, 0, sized.data(), w32, c.x, c.y, c.width, c.height,
                                        c.code, static_cast<int32_t>(m_lSIAShiftBitsFor16), c.value);
  } else {
    ok = pixroutines::MMX32to32StretchBlt(sized.data(), w32, h32, effective.data(), area.right, area.bottom, code) &&
         pixroutines::CombineBlockBGR32ToBGR24(m_pvSIAAppBuf, c.width, 0, 0, sized.data(), w32, c.x, c.y, c.width,
                                               c.height, c.code, c.value);
  }
  if (!ok) return 0;
  OutputDebugLogA("--------------CCameraQZ810::CopySIAImageData End--------------\n");
  return 1;
}

// ---- frame handlers -----------------------------------------------------------------------------------

tagMALRESULT CCameraQZ810::ExecSIASingleReadDataComplete(uint64_t, int64_t, void*, void*, void*) {
  std::lock_guard lock(*m_hSIAMutex);
  if (m_lSIAState != ID_CAMSTT_SIA_TRANS_SINGLE || !m_pCCameraDriver) return MAL_OK;
  OutputDebugLogA("--------------CCameraQZ810::ExecSIASingleReadDataComplete Start--------------\n");
  if (EndSingleSIATransfer() != 0) {
    OutputDebugLogA("--------------CCameraQZ810::ExecSIASingleReadDataComplete End(Error1)--------------\n");
    return FailSIAFrame(kCAM_SIA_NORMALCAPTURE, kCAM_SIA_CAPTURE_ERROR);
  }
  CCameraQZ810Sub* sub = CurrentSub();
  long ccd = 0, bytes = 1;
  StillFormat(sub, &ccd, &bytes);
  const tagE_IMAGETYPE single = m_lSIASingleImageType;
  bool produced = false;
  if (ccd != 0) {
    produced = CopyRawSIAFrame();
  } else if (sub && bytes == 2 && m_kColorMode == kCAM_IP_COLOR) {
    produced = DevelopSIARawImage() != 0;
  } else {
    produced = CopySIAImageData(single) != 0;
  }
  if (!produced) {
    OutputDebugLogA("--------------CCameraQZ810::ExecSIASingleReadDataComplete End(Error2)--------------\n");
    return FailSIAFrame(kCAM_SIA_NORMALCAPTURE, kCAM_SIA_CAPTURE_ERROR);
  }
  // The capture's settings are the sensor's, taken at its start.
  return FinishSingleSIAFrame("CCameraQZ810", single);
}

tagMALRESULT CCameraQZ810::ExecSIARandomReadDataComplete() {
  if (!m_pCCameraDriver) return MAL_OK;
  std::lock_guard lock(*m_hSIAMutex);
  OutputDebugLogA("--------------CCameraQZ810::ExecSIARandomReadDataComplete Start--------------\n");
  tagCAM_ERROR error = kCAM_NO_ERROR;
  // A board that did not stop, or a header that cannot be read again, leaves the capture as it is.
  if (StopSIAScan() != MAL_OK || !ProduceTriggeredStill(&error)) {
    ReportSIA(kCAM_SIA_RANDOM_TRIGGER, kCAM_SIA_CAPTURE_ERROR);
    OutputDebugLogA("--------------CCameraQZ810::ExecSIARandomReadDataComplete End(Error)--------------\n");
    return MAL_ERR_FAILED;
  }
  ExecSIAPatchProcessInCaptureStop();
  // Back to waiting for the next trigger.
  m_lCurrentState = kRandomTriggerState;
  m_lSIAState = ID_CAMSTT_SIA_IDLE;
  ReportSIA(kCAM_SIA_RANDOM_TRIGGER, error);
  OutputDebugLogA("--------------CCameraQZ810::ExecSIARandomReadDataComplete End(Success)--------------\n");
  return MAL_OK;
}
