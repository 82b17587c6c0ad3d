#include "controllers/roicontrollerqz.h"

#include "boardlayer/VirtualCamera.h"
#include "entry/sdkframe.h"
#include "entry/errorconverterqz.h"

namespace {

constexpr long kLineAlign = 16;
constexpr long kLineBlock = 64;

bool sameRegion(const tagCAM_CCD_REGION& a, const tagCAM_CCD_REGION& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

}  // namespace

CROIControllerQZ::CROIControllerQZ(void** parts) {
  if (parts) {
    m_pBoard = static_cast<CVirtualCamera*>(parts[kPartBoard]);
    m_pConverter = static_cast<CCoordinatesConverterQZ*>(parts[kPartConverter]);
    m_pErrorConverter = static_cast<CErrorConverterQZ*>(parts[kPartErrorConverter]);
  }
  ReadLVCondition();
  m_stLVROI = {0, 0, m_stLVCondition.width - 1, m_stLVCondition.height - 1};
  m_stLineArea = m_stLVROI;
}

CROIControllerQZ::~CROIControllerQZ() = default;

void CROIControllerQZ::ReadLVCondition() {
  if (!m_pConverter) return;
  long w = 0, h = 0, x = 0, y = 0;
  tagCAM_LV_IMAGE_SIZE size{};
  tagCAM_LV_ZOOM_RATE_VALUE rate = ZOOM_RATE_1;
  m_pConverter->GetLVImageSize(&w, &h, &size);
  m_pConverter->GetLVZoom(&x, &y, &rate);
  m_pConverter->GetLVBinningMode(&m_stLVCondition.binning);
  m_pConverter->GetLVOrientation(&m_stLVCondition.orientation);
  m_stLVCondition.width = static_cast<int32_t>(w);
  m_stLVCondition.height = static_cast<int32_t>(h);
  m_stLVCondition.imageSize = size;
  m_stLVCondition.zoomX = static_cast<int32_t>(x);
  m_stLVCondition.zoomY = static_cast<int32_t>(y);
  m_stLVCondition.zoomValue = rate;
}

int CROIControllerQZ::GetReadoutLineLimit() {
  tagCAM_LV_BINNING_MODE mode{};
  if (m_pConverter) m_pConverter->GetLVBinningMode(&mode);
  return mode == 1 ? 320 : 768;
}

int CROIControllerQZ::ConvertToCCDNonOriented(tagCAM_CCD_REGION* out, const tagCAM_RECTANGLE_EX* in) {
  if (!m_pConverter) return 0;
  tagCAM_IP_ORIENTATION orientation{};
  m_pConverter->GetLVOrientation(&orientation);
  m_pConverter->SetLVOrientation(static_cast<tagCAM_IP_ORIENTATION>(0));
  const int result = m_pConverter->ConvertToCCDCoordinates(in, out, 0);
  m_pConverter->SetLVOrientation(orientation);
  return result;
}

int CROIControllerQZ::ConvertToMovieNonOriented(tagCAM_RECTANGLE_EX* out, const tagCAM_CCD_REGION* in) {
  if (!m_pConverter) return 0;
  tagCAM_IP_ORIENTATION orientation{};
  m_pConverter->GetLVOrientation(&orientation);
  m_pConverter->SetLVOrientation(static_cast<tagCAM_IP_ORIENTATION>(0));
  const int result = m_pConverter->ConvertToMovieCoordinates(in, out, 0);
  m_pConverter->SetLVOrientation(orientation);
  return result;
}

int CROIControllerQZ::WriteReadoutLines(const void* data, unsigned size) {
  if (!m_pBoard) return 0;
  auto* words = static_cast<uint16_t*>(const_cast<void*>(data));
  // A head known lost is asked nothing more: the write fails at once with its loss.
  const tagMALRESULT r =
      HeadKnownLost(m_pErrorConverter)
          ? MAL_ERR_TIMEOUT
          : m_pBoard->SetCameraParam(static_cast<tagE_PRMID>(ReadoutLinesParam()), words, static_cast<long>(size));
  if (r == MAL_OK) return 1;
  if (m_pErrorConverter) m_pErrorConverter->ConvertCameraBoardFuncError(r, &m_lLastError, &m_lDetailError);
  return 0;
}

int CROIControllerQZ::CalcReadoutLines(const tagCAM_RECTANGLE_EX* roi, int partialReadout, long* start,
                                       long* count) {
  return CalcReadoutLinesOnce(roi, partialReadout, start, count, 0);
}

int CROIControllerQZ::CalcReadoutLinesOnce(const tagCAM_RECTANGLE_EX* roi, int partialReadout, long* start,
                                           long* count, int reentries) {
  if (!roi || !start || !count || !m_pConverter) return 0;
  tagCAM_CCD_REGION full{};
  m_pConverter->GetCCDFullRegion(&full);
  auto wholeSensor = [&] {
    *start = 0;
    *count = full.height;
    return 1;
  };
  if (!partialReadout) return wholeSensor();
  tagCAM_CCD_REGION s{};
  if (!ConvertToCCDNonOriented(&s, roi)) {
    SetError(static_cast<tagCAM_ERROR>(26));
    return 0;
  }
  if (sameRegion(s, full)) return wholeSensor();
  if (const long r = s.y % kLineAlign; r != 0) {
    s.y -= static_cast<int32_t>(r);
    s.height += static_cast<int32_t>(r);
  }
  if (static_cast<uint32_t>(s.height) > static_cast<uint32_t>(GetReadoutLineLimit())) return wholeSensor();
  long n = (static_cast<long>(s.height) + kLineBlock - 1) / kLineBlock * kLineBlock;
  if (n > full.height) n = full.height;
  if (s.y + n > full.height) {
    const long y = full.height - n;
    const long r = y % kLineAlign;
    if (r == 0) {
      *start = y;
      *count = n;
      return 1;
    }
    // One more try on the band moved up and realigned; a second miss reads the whole sensor.
    if (reentries >= 1) return wholeSensor();
    const tagCAM_RECTANGLE_EX moved{roi->left, static_cast<int32_t>(y - r), roi->right, static_cast<int32_t>(y + n - 1)};
    return CalcReadoutLinesOnce(&moved, partialReadout, start, count, reentries + 1);
  }
  *start = s.y;
  *count = n;
  return 1;
}

int CROIControllerQZ::SetLVROI(int bSynchronized, const tagCAM_RECTANGLE_EX* roi, int partialReadout) {
  if (bSynchronized == 0) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return 0;
  }
  if (!m_pConverter) return 0;
  long W = 0, H = 0;
  tagCAM_LV_IMAGE_SIZE size{};
  m_pConverter->GetLVImageSize(&W, &H, &size);
  tagCAM_RECTANGLE_EX request{0, 0, static_cast<int32_t>(W - 1), static_cast<int32_t>(H - 1)};
  int active = 0;
  if (roi) {
    request = *roi;
    active = IsActiveRequest(request, W, H);
  }
  // Inside the live image: as a Windows rectangle it must equal its intersection with the image.
  const long left = request.left, top = request.top, right = static_cast<long>(request.right) + 1,
             bottom = static_cast<long>(request.bottom) + 1;
  if (left < 0 || top < 0 || right > W || bottom > H || left >= right || top >= bottom) {
    SetError(kCAM_LV_INVALID_ROI_RECT);
    return 0;
  }
  long start = 0, count = 0;
  if (!CalcReadoutLines(&request, partialReadout, &start, &count)) return 0;
  OutputDebugLogFormatA("LV ROI設定情報 Y座標=%d  高さサイズ=%d\n", static_cast<int>(start), static_cast<int>(count));
  const uint16_t band[2] = {static_cast<uint16_t>(start), static_cast<uint16_t>(count)};
  if (!WriteReadoutLines(band, sizeof band)) return 0;
  m_stLVROI = request;
  ReadLVCondition();
  tagCAM_CCD_REGION full{};
  m_pConverter->GetCCDFullRegion(&full);
  const tagRECT line{full.x, static_cast<int32_t>(start), full.width, static_cast<int32_t>(start + count)};
  m_pConverter->ConvertLineRegionToPixelRegion(line, &m_stLineArea);
  tagCAM_CCD_REGION s{};
  ConvertStoredROI(&s, partialReadout);
  m_stCCDROI = {s.x, static_cast<int32_t>(s.y - start), s.width, s.height};
  m_bPartialReadout = partialReadout;
  m_bActive = active;
  return 1;
}

void CROIControllerQZ::ConvertStoredROI(tagCAM_CCD_REGION* sensor, int partialReadout) {
  if (partialReadout)
    ConvertToCCDNonOriented(sensor, &m_stLVROI);
  else
    m_pConverter->ConvertToCCDCoordinates(&m_stLVROI, sensor, 0);
}

int CROIControllerQZ::GetLVROI(int bSynchronized, tagCAM_RECTANGLE_EX* roi, int* partialReadout) {
  if (!roi) return 0;
  if (bSynchronized == 0) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return 0;
  }
  *roi = m_stLVROI;
  if (m_pConverter) {
    tagCAM_LV_CONDITION saved = m_stLVCondition;
    tagCAM_RECTANGLE_EX stored = m_stLVROI;
    m_pConverter->ConvertRegionInCurrentLVCondition(&saved, &stored, roi, 0);
  }
  if (partialReadout) *partialReadout = m_bPartialReadout;
  return 1;
}

int CROIControllerQZ::GetROIInImage(tagCAM_RECTANGLE_EX* roi, tagE_IMAGETYPE type) {
  if (!roi || !m_pConverter) return 0;
  long w = 0, h = 0;
  tagCAM_LV_IMAGE_SIZE size{};
  m_pConverter->GetLVImageSize(&w, &h, &size);
  switch (static_cast<int>(type)) {
    case 2: case 8: case 19: case 25:
      m_pConverter->SetLVImageSize(1600, 1200, static_cast<tagCAM_LV_IMAGE_SIZE>(5));
      break;
    case 1: case 7: case 18: case 24:
      m_pConverter->SetLVImageSize(800, 600, static_cast<tagCAM_LV_IMAGE_SIZE>(4));
      break;
    default:
      break;
  }
  if (m_bPartialReadout)
    ConvertToMovieNonOriented(roi, &m_stCCDROI);
  else
    m_pConverter->ConvertToMovieCoordinates(&m_stCCDROI, roi, 0);
  m_pConverter->SetLVImageSize(w, h, size);
  return 1;
}

int CROIControllerQZ::GetLineArea(tagCAM_RECTANGLE_EX* area, tagE_IMAGETYPE type) {
  if (!area) return 0;
  *area = m_stLineArea;
  int right = -1;
  switch (static_cast<int>(type)) {
    case 18: right = 199; break;
    case 19: case 24: right = 399; break;
    case 25: right = 799; break;
    default: break;
  }
  if (right >= 0) {
    area->left = 0;
    area->right = right;
  }
  return 1;
}

int CROIControllerQZ::GetCCDROI(int bSynchronized, tagCAM_CCD_REGION* region) {
  if (!region) return 0;
  if (bSynchronized == 0) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return 0;
  }
  tagCAM_RECTANGLE_EX roi{};
  GetLVROI(1, &roi, nullptr);
  ConvertToCCDNonOriented(region, &roi);
  return 1;
}

int CROIControllerQZ::GetLastError(tagCAM_ERROR* error) {
  if (error) *error = m_lLastError;
  return 1;
}

int CROIControllerQZ::GetDetailError(tagCAM_ERROR* last, tagCAM_ERROR* detail) {
  if (last) *last = m_lLastError;
  if (detail) *detail = m_lDetailError;
  return 1;
}
