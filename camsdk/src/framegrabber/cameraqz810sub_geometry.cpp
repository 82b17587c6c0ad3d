// CCameraQZ810Sub: live, still and recording geometry of one QZ810 sensor.
#include <cstdlib>

#include "boardlayer/VirtualCamera.h"
#include "controllers/coordinatesconverterqz810.h"
#include "entry/sdkframe.h"
#include "framegrabber/cameraqz810sub.h"

namespace {

struct SizeRow {
  long width, height;
  int id;
};
constexpr SizeRow kLiveSizes[] = {{340, 256, 3}, {680, 512, 0}, {1360, 1024, 1},
                                  {304, 228, 8}, {608, 456, 7}, {1216, 912, 6}};
constexpr int kNoLiveSize = 9;

struct StillRow {
  long width, height;
  int colour, mono;
};
constexpr StillRow kStillSizes[] = {{340, 256, 0, 0},     {680, 512, 1, 1},     {1360, 1024, 2, 2},
                                    {2040, 1536, 3, 18},  {4080, 3072, 4, 18},  {304, 228, 15, 15},
                                    {608, 456, 14, 14},   {1216, 912, 13, 13},  {1824, 1368, 16, 18},
                                    {3648, 2736, 17, 18}};
constexpr int kNoStillSize = 18;

bool isCrop(long id) { return id >= 6 && id <= 8; }
bool empty(const tagCAM_RECTANGLE_EX& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }

constexpr long kFullWidth[3] = {1360, 680, 340};
constexpr long kFullHeight[3] = {1024, 512, 256};

}  // namespace

int CCameraQZ810Sub::GetLVImageTypeID(long width, long height) {
  for (const auto& r : kLiveSizes)
    if (r.width == width && r.height == height) return r.id;
  return kNoLiveSize;
}

int CCameraQZ810Sub::SetupBinningSize(long type, long* width, long* height) {
  for (const auto& r : kLiveSizes) {
    if (r.id != type) continue;
    if (width) *width = r.width;
    if (height) *height = r.height;
    return 1;
  }
  return 0;
}

int CCameraQZ810Sub::GetSIAImageTypeID(long width, long height) const {
  for (const auto& r : kStillSizes)
    if (r.width == width && r.height == height) return IsMono() ? r.mono : r.colour;
  return kNoStillSize;
}

int CCameraQZ810Sub::WriteWord(int32_t parameter, uint16_t word) {
  if (!m_pCCameraDriver) return 0;
  // A head known lost is asked nothing more: the write fails at once with its loss.
  const tagMALRESULT r = HeadKnownLost(m_pErrorConverter)
                             ? MAL_ERR_TIMEOUT
                             : m_pCCameraDriver->SetCameraParam(static_cast<tagE_PRMID>(parameter), &word, 2);
  if (r == MAL_OK) return 1;
  if (m_pErrorConverter) m_pErrorConverter->ConvertCameraBoardFuncError(r, &m_lLastError, &m_lDetailError);
  return 0;
}

int CCameraQZ810Sub::IsValidLVBinningMode(long mode) const {
  const long id = m_lLvImageTypeID;
  return mode >= 0 && mode <= 2 && (id == 0 || id == 1 || id == 3 || isCrop(id));
}

int CCameraQZ810Sub::IsValidSIABinningMode(long mode, long type, long imageMode) const {
  if (mode == 0) return (type >= 0 && type <= 4) || (type >= 13 && type <= 17);
  if (mode == 1 || mode == 2) return imageMode == 0;
  return 0;
}

int CCameraQZ810Sub::IsValidSIAImageSize(long width, long height, long mode) const {
  if (IsMono() && mode != 0) return 0;
  auto is = [&](long w, long h) { return width == w && height == h; };
  switch (mode) {
    case 0:
      return is(340, 256) || is(680, 512) || is(1360, 1024) || is(304, 228) || is(608, 456) || is(1216, 912);
    case 1: return is(2040, 1536) || is(4080, 3072) || is(1824, 1368) || is(3648, 2736);
    case 4: return is(1360, 1024) || is(2720, 2048);
    default: return 0;
  }
}

// A region that still lies on the sensor in the current live geometry.
bool CCameraQZ810Sub::RegionFits(const tagCAM_RECTANGLE_EX& region) {
  tagCAM_CCD_REGION sensor{};
  return region.left >= 0 && region.top >= 0 && m_pCoordinatesConverter &&
         m_pCoordinatesConverter->ConvertToCCDCoordinates(&region, &sensor, 0) == 1;
}

int CCameraQZ810Sub::RoiAdjustFlag() {
  if (IsMono()) return 1;
  int ah = 0, nr = 0;
  GetDevelopModes(&ah, &nr);
  return !ah && !nr && m_kLvBinningMode == 0 ? 1 : 0;
}

// ---- live ----------------------------------------------------------------------------------------

int CCameraQZ810Sub::SetLVImageSize(long width, long height) {
  const int id = GetLVImageTypeID(width, height);
  const long saved = m_lLvImageTypeID;
  m_lLvImageTypeID = id;
  const bool valid = id != kNoLiveSize && IsValidLVBinningMode(m_kLvBinningMode);
  m_lLvImageTypeID = saved;
  if (!valid || !m_pCoordinatesConverter) {
    Fail(kCAM_LV_INVALID_IMAGE_SIZE);
    return 0;
  }
  m_pCoordinatesConverter->SetLVImageSize(width, height, static_cast<tagCAM_LV_IMAGE_SIZE>(id));
  if (m_pROIController) {
    tagCAM_RECTANGLE_EX roi{};
    if (!m_pROIController->GetLVROI(1, &roi, nullptr) || !RegionFits(roi))
      m_pROIController->SetLVROI(1, nullptr, RoiAdjustFlag());
  }
  auto whole = [&](auto* part) {
    if (!part) return;
    tagCAM_RECTANGLE_EX r{};
    if (part->GetRegion(1, &r) && !RegionFits(r)) part->SetRegion(1, nullptr);
  };
  whole(m_pExposureController);
  whole(m_pFocusIndicator);
  if (!IsMono()) whole(m_pWhiteBalancer);
  whole(m_pBlackBalancer);
  m_lLvWidth = width;
  m_lLvHeight = height;
  m_lLvImageTypeID = id;
  if (!IsSIATrimmingAllowed()) m_bSiaTrimming = 0;
  return UpdateTrimmingRegions();
}

int CCameraQZ810Sub::GetLVImageSize(long* width, long* height) {
  if (!width || !height) return 0;
  tagCAM_RECTANGLE_EX roi{};
  if (IsLVROIActive() && m_pROIController->GetLVROI(1, &roi, nullptr)) {
    *width = roi.right - roi.left + 1;
    *height = roi.bottom - roi.top + 1;
    return 1;
  }
  *width = m_lLvWidth;
  *height = m_lLvHeight;
  return 1;
}

int CCameraQZ810Sub::SetLVBinningMode(long mode) {
  if (mode < 0 || mode > 2) {
    Fail(kCAM_LV_INVALID_BINNING_MODE);
    return 0;
  }
  if (!IsValidLVBinningMode(mode)) {
    Fail(kCAM_LV_CANNOT_SET_SPECIFIED_BINNING_MODE);
    return 0;
  }
  if (m_pCCameraDriver) {
    if (m_lCCDNo != 0 && m_lCCDNo != 1) {
      Fail(kCAM_LV_CANNOT_SET_SPECIFIED_BINNING_MODE);
      return 0;
    }
    if (!WriteWord(IsMono() ? 156 : 72, static_cast<uint16_t>(mode))) return 0;
  }
  if (m_pCoordinatesConverter) m_pCoordinatesConverter->SetLVBinningMode(static_cast<tagCAM_LV_BINNING_MODE>(mode));
  if (m_pBlackBalancer) m_pBlackBalancer->SetLVBinningMode(static_cast<tagCAM_LV_BINNING_MODE>(mode));
  m_kLvBinningMode = mode;
  if (!UpdateLVROI()) return 0;
  tagCAM_RECTANGLE_EX r{};
  auto again = [&](auto* part) {
    return !part || OnPart(part, [&](auto* p) { return p->GetRegion(1, &r) && p->SetRegion(1, &r); });
  };
  return again(m_pExposureController) && (IsMono() || again(m_pWhiteBalancer)) && again(m_pBlackBalancer) &&
                 again(m_pFocusIndicator)
             ? 1
             : 0;
}

int CCameraQZ810Sub::GetLVBinningMode(long* mode) const {
  if (!mode) return 0;
  *mode = m_kLvBinningMode;
  return 1;
}

int CCameraQZ810Sub::SetLVBytesAChannel(long bytes) {
  if (bytes != 1 && bytes != 2) {
    Fail(static_cast<tagCAM_ERROR>(147));
    return 0;
  }
  if (!m_pCCameraDriver) return 0;
  if (!IsMono() && !WriteWord(74, bytes == 2 ? 1 : 0)) return 0;
  m_lLvBytePerChannel = bytes;
  return 1;
}

int CCameraQZ810Sub::GetLVBytesAChannel(long* bytes) const {
  if (!bytes) return 0;
  *bytes = m_lLvBytePerChannel;
  return 1;
}

int CCameraQZ810Sub::SetLVCCDImageType(long type) {
  if (type != 0 && type != 1) {
    Fail(kCAM_LV_INVALID_CCD_IMAGE_TYPE);
    return 0;
  }
  if (!m_pCCameraDriver) {
    Fail(kCAM_API_INTERNAL_ERROR);
    return 0;
  }
  const uint16_t word = IsMono() || type == 1 ? 6 : 0;
  if (!WriteWord(IsMono() ? 157 : 73, word)) return 0;
  m_kLvCCDImageType = type;
  return 1;
}

int CCameraQZ810Sub::GetLVCCDImageType(long* type) const {
  if (!type) return 0;
  *type = m_kLvCCDImageType;
  return 1;
}

int CCameraQZ810Sub::GetLVShiftBitsFor16(long* bits) const {
  if (!bits) return 0;
  *bits = m_lLvShiftBitsFor16;
  return 1;
}

int CCameraQZ810Sub::SetLVROI(const tagCAM_RECTANGLE_EX* region) {
  if (!m_pROIController) return 0;
  tagCAM_RECTANGLE_EX roi{};
  if (!m_pROIController->SetLVROI(1, region, RoiAdjustFlag()) || !m_pROIController->GetLVROI(1, &roi, nullptr)) {
    TakePartError(m_pROIController);
    return 0;
  }
  auto inside = [&](auto* part) {
    if (!part) return;
    tagCAM_RECTANGLE_EX r{};
    if (!part->GetRegion(1, &r)) return;
    const bool outside = r.left < roi.left || r.top < roi.top || r.right > roi.right || r.bottom > roi.bottom;
    if (outside) part->SetRegion(1, &roi);
  };
  inside(m_pExposureController);
  inside(m_pFocusIndicator);
  if (!IsMono()) inside(m_pWhiteBalancer);
  inside(m_pBlackBalancer);
  return 1;
}

int CCameraQZ810Sub::GetLVROI(tagCAM_RECTANGLE_EX* region) {
  return OnPart(m_pROIController, [&](auto* p) { return p->GetLVROI(1, region, nullptr); });
}

int CCameraQZ810Sub::IsLVROIActive() { return m_pROIController ? m_pROIController->IsActive() : 0; }

int CCameraQZ810Sub::GetLVROIOriginal(tagCAM_RECTANGLE_EX* region) {
  return m_pROIController ? m_pROIController->GetROIOriginal(region) : 0;
}

long CCameraQZ810Sub::GetLVReadoutLines() {
  tagCAM_RECTANGLE_EX band{};
  if (!m_pROIController || !m_pROIController->GetLineArea(&band, tagE_IMAGETYPE{})) return 0;
  return std::labs(static_cast<long>(band.bottom) - band.top) + 1;
}

int CCameraQZ810Sub::ConvertROIToCCDRegion(tagCAM_CCD_REGION* region) {
  if (!m_pROIController || !region) return 0;
  tagCAM_RECTANGLE_EX roi{};
  return m_pROIController->GetLVROI(1, &roi, nullptr) && m_pROIController->ConvertToCCDNonOriented(region, &roi);
}

int CCameraQZ810Sub::UpdateLVROI() {
  if (!m_pROIController) return 1;
  const int adjust = RoiAdjustFlag();
  tagCAM_RECTANGLE_EX roi{};
  const bool active = m_pROIController->IsActive() != 0;
  if (active && !m_pROIController->GetLVROI(1, &roi, nullptr)) {
    TakePartError(m_pROIController);
    return 0;
  }
  if (!m_pROIController->SetLVROI(1, active ? &roi : nullptr, adjust)) {
    TakePartError(m_pROIController);
    return 0;
  }
  return 1;
}

int CCameraQZ810Sub::GetLvDsipArea(tagCAM_RECTANGLE_EX* out) {
  if (!out) return 0;
  *out = {};
  const long b = m_kLvBinningMode;
  const bool roi = IsLVROIActive() != 0;
  bool fullHeight = false;
  if (roi) {
    tagCAM_RECTANGLE_EX band{};
    m_pROIController->GetROIInImage(&band, tagE_IMAGETYPE{});
    *out = {band.left, band.top, band.right - band.left + 1, band.bottom - band.top + 1};
    OutputDebugLogFormatA("CCameraQZ810Sub::GetLvDsipArea ROI PosX:%d PosY:%d W:%d H:%d\n", out->left, out->top,
                          out->right, out->bottom);
    if (!IsMono()) return 1;
    if (b < 0 || b > 2) return 0;
    tagCAM_RECTANGLE_EX set{};
    GetLVROIOriginal(&set);
    fullHeight = set.bottom - set.top == kFullHeight[b] - 1;
    if (!fullHeight) out->top += 2;
  }
  if (b < 0 || b > 2) return 1;
  const int32_t* g = m_alCCDGeometry;
  const long e = 4 * b, c = 16 + 4 * b;
  if (IsMono()) {
    if (roi) {
      out->left += g[e];
      if (fullHeight) out->top += g[e + 1];
    } else {
      const long f = isCrop(m_lLvImageTypeID) ? c : e;
      *out = {g[f], g[f + 1], g[f + 2], g[f + 3]};
    }
    return 1;
  }
  if (isCrop(m_lLvImageTypeID)) {
    *out = {g[c] - g[e], g[c + 1] - g[e + 1], g[c + 2], g[c + 3]};
  } else {
    *out = {0, 0, static_cast<int32_t>(kFullWidth[b]), static_cast<int32_t>(kFullHeight[b])};
  }
  return 1;
}

int CCameraQZ810Sub::DetermineLVDestinationSizeForCopy(long* width, long* height) {
  if (!width || !height) return 0;
  if (m_kLvCCDImageType == 1) {
    static constexpr long kRawWidth[3] = {1434, 718, 360}, kRawHeight[3] = {1050, 525, 263};
    if (m_kLvBinningMode >= 0 && m_kLvBinningMode <= 2) {
      *width = kRawWidth[m_kLvBinningMode];
      *height = kRawHeight[m_kLvBinningMode];
    }
    return 1;
  }
  tagCAM_RECTANGLE_EX roi{};
  if (IsLVROIActive() && m_pROIController->GetLVROI(1, &roi, nullptr)) {
    *width = roi.right - roi.left + 1;
    *height = roi.bottom - roi.top + 1;
    return 1;
  }
  *width = m_lLvWidth;
  *height = m_lLvHeight;
  return 1;
}

int CCameraQZ810Sub::SetIPOrientation(tagCAM_IP_ORIENTATION orientation, long angle) {
  if (!OnPart(m_pImageProcesser, [&](auto* p) { return p->SetOrientation(1, orientation, angle); })) return 0;
  if (m_pCoordinatesConverter) m_pCoordinatesConverter->SetLVOrientation(orientation);
  if (!UpdateTrimmingRegions()) return 0;
  if (!IsLVROIActive()) return 1;
  UpdateLVROI();
  auto restore = [&](auto* part) {
    tagCAM_RECTANGLE_EX r{};
    if (part && part->GetRegion(1, &r)) part->SetRegion(1, &r);
  };
  restore(m_pExposureController);
  restore(m_pWhiteBalancer);
  restore(m_pBlackBalancer);
  restore(m_pFocusIndicator);
  return 1;
}

// ---- still ---------------------------------------------------------------------------------------

int CCameraQZ810Sub::SetSIAImageSizeAndMode(long width, long height, long mode) {
  if (!IsValidSIAImageSize(width, height, mode)) {
    Fail(kCAM_SIA_INVALID_IMAGE_SIZE);
    return 0;
  }
  if (mode != 0 && m_kSiaBinningMode != 0) {
    Fail(static_cast<tagCAM_ERROR>(93));
    return 0;
  }
  if (m_pImageProcesser &&
      !OnPart(m_pImageProcesser,
              [&](auto* p) { return p->SetSIAShiftMode(1, static_cast<tagCAM_SIA_SHIFT_MODE>(mode)); }))
    return 0;
  m_lSiaWidth = width;
  m_lSiaHeight = height;
  m_lSiaImageTypeID = GetSIAImageTypeID(width, height);
  m_kSiaImageMode = mode;
  if (m_pCoordinatesConverter)
    m_pCoordinatesConverter->SetSIAImageSize(static_cast<tagCAM_SIA_IMAGE_SIZE>(m_lSiaImageTypeID));
  if (!IsSIATrimmingAllowed()) m_bSiaTrimming = 0;
  return 1;
}

int CCameraQZ810Sub::GetSIAImageSizeAndMode(long* width, long* height, long* mode) const {
  if (width) *width = m_lSiaWidth;
  if (height) *height = m_lSiaHeight;
  if (mode) *mode = m_kSiaImageMode;
  return 1;
}

int CCameraQZ810Sub::SetSIABinningMode(long mode) {
  if (!m_pCCameraDriver) return 0;
  if (mode < 0 || mode > 2) {
    Fail(kCAM_SIA_INVALID_BINNING_MODE);
    return 0;
  }
  if (!IsValidSIABinningMode(mode, m_lSiaImageTypeID, m_kSiaImageMode)) {
    Fail(kCAM_SIA_CANNOT_SET_SPECIFIED_BINNING_MODE);
    return 0;
  }
  if (!WriteWord(IsMono() ? 160 : 82, static_cast<uint16_t>(mode))) return 0;
  m_kSiaBinningMode = mode;
  if (m_pBlackBalancer) m_pBlackBalancer->SetSIABinningMode(static_cast<tagCAM_SIA_BINNING_MODE>(mode));
  return 1;
}

int CCameraQZ810Sub::GetSIABinningMode(long* mode) const {
  if (!mode) return 0;
  *mode = m_kSiaBinningMode;
  return 1;
}

int CCameraQZ810Sub::SetSIAShiftBitsFor16(long bits) {
  if (bits < -15 || bits > 15) {
    Fail(kCAM_SIA_INVALID_SHIFT_BITS_FOR_16);
    return 0;
  }
  m_lSiaShiftBitsFor16 = bits;
  return 1;
}

int CCameraQZ810Sub::GetSIAShiftBitsFor16(long* bits) const {
  if (!bits) return 0;
  *bits = m_lSiaShiftBitsFor16;
  return 1;
}

int CCameraQZ810Sub::SetSIABytesAChannel(long bytes) {
  if (bytes != 1 && bytes != 2) {
    Fail(kCAM_SIA_INVALID_BYTES_A_CHANNEL);
    return 0;
  }
  if (!OnPart(m_pImageProcesser, [&](auto* p) { return p->SetSIABytesAChannel(1, bytes); })) return 0;
  m_lSiaBytePerChannel = bytes;
  return 1;
}

int CCameraQZ810Sub::GetSIABytesAChannel(long* bytes) const {
  if (!bytes) return 0;
  *bytes = m_lSiaBytePerChannel;
  return 1;
}

int CCameraQZ810Sub::SetSIACCDImageType(long type) {
  if (type != 0 && type != 1 && type != 7 && type != 8) {
    Fail(kCAM_SIA_INVALID_CCD_IMAGE_TYPE);
    return 0;
  }
  if (m_pImageProcesser &&
      !OnPart(m_pImageProcesser,
              [&](auto* p) { return p->SetSIACCDImageType(1, static_cast<tagCAM_SIA_CCD_IMAGE_TYPE>(type)); }))
    return 0;
  m_kSiaCCDImageType = type;
  return 1;
}

int CCameraQZ810Sub::GetSIACCDImageType(long* type) const {
  if (!type) return 0;
  *type = m_kSiaCCDImageType;
  return 1;
}

int CCameraQZ810Sub::SetSIAAccumulateMode(long mode) {
  if (mode < 0 || mode > 2) {
    Fail(kCAM_SIA_INVALID_ACCUMULATE_MODE);
    return 0;
  }
  m_kSiaAccumulateMode = mode;
  return 1;
}

int CCameraQZ810Sub::GetSIAAccumulateMode(long* mode) const {
  if (!mode) return 0;
  *mode = m_kSiaAccumulateMode;
  return 1;
}

int CCameraQZ810Sub::SetSIAAccumulateTimes(long times) {
  if (times < 1 || times > 64) {
    Fail(kCAM_SIA_INVALID_ACCUMULATE_TIMES);
    return 0;
  }
  m_lSiaAccumulateTimes = times;
  return 1;
}

int CCameraQZ810Sub::GetSIAAccumulateTimes(long* times) const {
  if (!times) return 0;
  *times = m_lSiaAccumulateTimes;
  return 1;
}

int CCameraQZ810Sub::IsSIATrimmingAllowed() const {
  const long s = m_lSiaImageTypeID, l = m_lLvImageTypeID;
  if (s >= 0 && s <= 4 && (l == 0 || l == 1 || l == 3)) return 1;
  return s >= 13 && s <= 17 && isCrop(l) ? 1 : 0;
}

int CCameraQZ810Sub::SetSIATrimmingRegion(const tagCAM_RECTANGLE_EX* region) {
  if (!IsSIATrimmingAllowed()) {
    Fail(static_cast<tagCAM_ERROR>(188));
    return 0;
  }
  if (!region) {
    m_bSiaTrimming = 0;
    return 1;
  }
  tagCAM_CCD_REGION sensor{};
  if (!m_pCoordinatesConverter || m_pCoordinatesConverter->ConvertToCCDCoordinates(region, &sensor, 0) != 1) {
    Fail(static_cast<tagCAM_ERROR>(96));
    return 0;
  }
  m_kSiaTrimmingRegion = *region;
  UpdateImageCondition();
  m_bSiaTrimming = 1;
  return 1;
}

int CCameraQZ810Sub::GetSIATrimmingRegion(tagCAM_RECTANGLE_EX* region, int liveCoordinates) {
  if (!IsSIATrimmingAllowed()) {
    Fail(static_cast<tagCAM_ERROR>(188));
    return 0;
  }
  if (!region || !m_pCoordinatesConverter) return 0;
  tagCAM_RECTANGLE_EX out{};
  if (liveCoordinates == 1) {
    tagCAM_LV_CONDITION condition = m_kLvCondition;
    tagCAM_RECTANGLE_EX stored = m_kSiaTrimmingRegion;
    m_pCoordinatesConverter->ConvertRegionInCurrentLVCondition(&condition, &stored, &out, 0);
  } else {
    m_pCoordinatesConverter->ConvertTrimmingRegion(&m_kSiaTrimmingRegion, &out, 0);
  }
  *region = out;
  return 1;
}

int CCameraQZ810Sub::GetSIAEffectiveArea(tagCAM_RECTANGLE_EX* out) const {
  if (!out) return 0;
  *out = {};
  const long b = m_kSiaBinningMode;
  if (b < 0 || b > 2) return 1;
  const int32_t* g = m_alCCDGeometry;
  const long e = 4 * b, c = 16 + 4 * b;
  const bool cropped = m_lSiaImageTypeID >= 13 && m_lSiaImageTypeID <= 15;
  if (IsMono()) {
    const long f = cropped ? c : e;
    *out = {g[f], g[f + 1], g[f + 2], g[f + 3]};
  } else if (cropped) {
    *out = {g[c] - g[e], g[c + 1] - g[e + 1], g[c + 2], g[c + 3]};
  } else {
    *out = {0, 0, static_cast<int32_t>(kFullWidth[b]), static_cast<int32_t>(kFullHeight[b])};
  }
  return 1;
}

int CCameraQZ810Sub::UpdateImageCondition() {
  if (!m_pCoordinatesConverter) return 0;
  long w = 0, h = 0;
  tagCAM_LV_IMAGE_SIZE size{};
  m_pCoordinatesConverter->GetLVImageSize(&w, &h, &size);
  m_kLvCondition = {};
  m_kLvCondition.width = static_cast<int32_t>(w);
  m_kLvCondition.height = static_cast<int32_t>(h);
  m_kLvCondition.imageSize = size;
  m_pCoordinatesConverter->GetLVOrientation(&m_kLvCondition.orientation);
  m_pCoordinatesConverter->GetLVBinningMode(&m_kLvCondition.binning);
  return 1;
}

int CCameraQZ810Sub::UpdateSIATrimmingRegion() {
  if (!m_pCoordinatesConverter) return 0;
  tagCAM_LV_CONDITION condition = m_kLvCondition;
  tagCAM_RECTANGLE_EX stored = m_kSiaTrimmingRegion, converted{};
  m_pCoordinatesConverter->ConvertRegionInCurrentLVCondition(&condition, &stored, &converted, 0);
  if (RegionFits(converted)) {
    m_kSiaTrimmingRegion = converted;
  } else {
    long w = 0, h = 0;
    tagCAM_LV_IMAGE_SIZE size{};
    m_pCoordinatesConverter->GetLVImageSize(&w, &h, &size);
    m_kSiaTrimmingRegion = {0, 0, static_cast<int32_t>(w - 1), static_cast<int32_t>(h - 1)};
  }
  return 1;
}

int CCameraQZ810Sub::UpdateTrimmingRegions() {
  if (!UpdateSIATrimmingRegion()) return 0;
  for (auto& [part, region] : m_mapRecTrimmingRegion) {
    if (empty(region)) continue;
    tagCAM_LV_CONDITION condition = m_kLvCondition;
    tagCAM_RECTANGLE_EX stored = region, converted{};
    m_pCoordinatesConverter->ConvertRegionInCurrentLVCondition(&condition, &stored, &converted, 0);
    region = converted;
  }
  return UpdateImageCondition();
}

// ---- recording -----------------------------------------------------------------------------------

int CCameraQZ810Sub::SetRECImageSize(long width, long height) {
  if (GetLVImageTypeID(width, height) == kNoLiveSize) {
    Fail(kCAM_API_INVALID_PARAM);
    return 0;
  }
  m_lRecWidth = width;
  m_lRecHeight = height;
  return 1;
}

int CCameraQZ810Sub::GetRECImageSize(long* width, long* height) {
  if (!width || !height) {
    Fail(kCAM_API_INVALID_PARAM);
    return 0;
  }
  *width = m_lRecWidth;
  *height = m_lRecHeight;
  return 1;
}

int CCameraQZ810Sub::SetRECBinningMode(long mode) {
  if (mode < 0 || mode > 2) {
    Fail(kCAM_API_INVALID_PARAM);
    return 0;
  }
  m_kRecBinningMode = mode;
  return 1;
}

int CCameraQZ810Sub::GetRECBinningMode(long* mode) {
  if (!mode) {
    Fail(kCAM_API_INVALID_PARAM);
    return 0;
  }
  *mode = m_kRecBinningMode;
  return 1;
}

int CCameraQZ810Sub::SetRECTrimmingRegion(uint32_t part, const tagCAM_RECTANGLE_EX* region) {
  m_mapRecTrimmingRegion[part] = region ? *region : tagCAM_RECTANGLE_EX{};
  return 1;
}

int CCameraQZ810Sub::GetRECTrimmingRegion(uint32_t part, tagCAM_RECTANGLE_EX* region) {
  if (!region) {
    Fail(kCAM_API_INVALID_PARAM);
    return 0;
  }
  tagCAM_RECTANGLE_EX stored{};
  if (auto it = m_mapRecTrimmingRegion.find(part); it != m_mapRecTrimmingRegion.end()) stored = it->second;
  tagCAM_RECTANGLE_EX out{};
  if (!empty(stored) && m_pCoordinatesConverter) {
    tagCAM_LV_CONDITION condition = m_kLvCondition;
    m_pCoordinatesConverter->ConvertRegionInCurrentLVCondition(&condition, &stored, &out, 0);
  }
  *region = out;
  return 1;
}
