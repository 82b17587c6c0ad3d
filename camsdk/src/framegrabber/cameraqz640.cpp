// CCameraQZ640: identity, parts, geometry and transfer tables, image types,
// the default sequence and the QZ640's own controls.
#include "framegrabber/cameraqz640.h"

#include <vector>
#include <new>

#include "boardlayer/VirtualCamera.h"
#include "controllers/blackbalancerqz640.h"
#include "controllers/coordinatesconverterqz640.h"
#include "controllers/exposurecontrollerqz640.h"
#include "controllers/focusindicatorqz640.h"
#include "controllers/roicontrollerqz.h"
#include "controllers/whitebalancerqz640.h"
#include "entry/sdkframe.h"
#include "framegrabber/cameraqz610.h"
#include "processing/blockcombine.h"
#include "processing/imageprocesserqz640.h"
#include "processing/pixelcopy.h"

namespace {

// The head's identifier as the CIF3 board reports it.
constexpr char kHeadId[] = "QZA640";
constexpr long kFrameExtra = 4096 + 8192;  // header and trailer around each frame

struct SizeRow {
  long width, height;
  int id;
};
constexpr SizeRow kLiveSizes[] = {{800, 600, 4}, {1600, 1200, 5}};
constexpr SizeRow kStillSizes[] = {{800, 600, 8}, {1600, 1200, 9}, {2400, 1800, 10}, {4800, 3600, 12}, {3200, 2400, 11}};

struct TransRow {
  int type;
  long width, lines;
};
constexpr TransRow kTransRows[] = {{1, 800, 600},  {7, 800, 600},   {2, 1600, 1200}, {8, 1600, 1200}, {18, 200, 600},
                                   {19, 400, 1200}, {24, 400, 600},  {25, 800, 1200}, {31, 844, 1248}, {32, 422, 624},
                                   {33, 844, 624}};

}  // namespace

CCameraQZ640::CCameraQZ640(uint32_t dmaTransferBufferSize) : CCameraQZCIF3(dmaTransferBufferSize) {
  m_lLVImageWidth = 1600;
  m_lLVImageHeight = 1200;
  m_lLVMovieWidth = 1600;
  m_lLVMovieHeight = 1200;
  m_kLVImageSize = static_cast<tagCAM_LV_IMAGE_SIZE>(5);
  m_lSIAWidth = 1600;
  m_lSIAHeight = 1200;
  m_lSIAImageSize = static_cast<tagCAM_SIA_IMAGE_SIZE>(9);
  m_stSIATrimmingRegion = {0, 0, 1599, 1199};
  m_lSIAAppWidth = 1600;
  m_lSIAAppHeight = 1200;
  m_stLVCondition.width = 1600;
  m_stLVCondition.height = 1200;
}

CCameraQZ640::~CCameraQZ640() = default;

int CCameraQZ640::GetCameraNameFromID(const char* headId, char* name, long size) {
  return NameFromHeadId(headId, kHeadId, "QZ640:", name, size);
}

int CCameraQZ640::CreateCameraCommonParts() {
  m_pvErrorBoard[0] = m_pCCameraDriver;
  m_pCCoordinatesConverter = new (std::nothrow) CCoordinatesConverterQZ640;
  m_pCErrorConverter = new (std::nothrow) CErrorConverterQZ(m_pvErrorBoard, &CCameraQZ::BoardCameraErrorReader);
  return m_pCCoordinatesConverter && m_pCErrorConverter ? 1 : 0;
}

int CCameraQZ640::CreateCameraParts() {
  m_apvParts[kPartBoard] = m_pCCameraDriver;
  m_apvParts[kPartConverter] = m_pCCoordinatesConverter;
  m_apvParts[kPartErrorConverter] = m_pCErrorConverter;
  m_pCExposureController = new (std::nothrow) CExposureControllerQZ640(m_apvParts, &m_kLvImageInfo);
  m_pCFocusIndicator = new (std::nothrow) CFocusIndicatorQZ640(m_apvParts, &m_kLvImageInfo);
  m_pCWhiteBalancer = new (std::nothrow) CWhiteBalancerQZ640(m_apvParts, &m_kLvImageInfo, 3);
  m_pCBlackBalancer = new (std::nothrow) CBlackBalancerQZ640(m_apvParts, &m_kLvImageInfo, 3);
  m_pCImageProcesser = new (std::nothrow) CImageProcesserQZ640(m_apvParts);
  m_pCROIController = new (std::nothrow) CROIControllerQZ(m_apvParts);
  return m_pCExposureController && m_pCFocusIndicator && m_pCWhiteBalancer && m_pCBlackBalancer &&
                 m_pCImageProcesser && m_pCROIController
             ? 1
             : 0;
}

uint16_t CCameraQZ640::CheckCamInitStatus(uint16_t status) {
  return (status & 0x4E2) == 0x4E2 ? kStatusInitComplete : 12;
}

// ---- sizes and binning ---------------------------------------------------------------------------

int CCameraQZ640::CheckLVImageSize(long width, long height) {
  for (const auto& r : kLiveSizes)
    if (r.width == width && r.height == height) return 1;
  return 0;
}

tagCAM_LV_IMAGE_SIZE CCameraQZ640::GetLVImageSizeID(long width, long height) {
  for (const auto& r : kLiveSizes)
    if (r.width == width && r.height == height) return static_cast<tagCAM_LV_IMAGE_SIZE>(r.id);
  return static_cast<tagCAM_LV_IMAGE_SIZE>(9);
}

int CCameraQZ640::CheckSIAImageSize(long width, long height) {
  for (const auto& r : kStillSizes)
    if (r.width == width && r.height == height) return 1;
  return 0;
}

tagCAM_SIA_IMAGE_SIZE CCameraQZ640::GetSIAImageSizeID(long width, long height) {
  for (const auto& r : kStillSizes)
    if (r.width == width && r.height == height) return static_cast<tagCAM_SIA_IMAGE_SIZE>(r.id);
  return static_cast<tagCAM_SIA_IMAGE_SIZE>(18);
}

int CCameraQZ640::GetSIAImageSizeAcceptable(long, tagCAM_SIA_IMAGE_SIZE size, long* width, long* height) {
  if (size == 11) return 0;
  for (const auto& r : kStillSizes) {
    if (r.id != size) continue;
    if (width) *width = r.width;
    if (height) *height = r.height;
    return 1;
  }
  return 0;
}

int CCameraQZ640::IsOutsideSIACCDImageImageTypeParam(long type) {
  return !(type == 0 || type == 1 || type == 7 || type == 8);
}

int CCameraQZ640::GetLVBinningSizeEnable(long mode, tagCAM_LV_IMAGE_SIZE size) {
  return (mode == 0 || mode == 1) && (size == 4 || size == 5) ? 1 : 0;
}

int CCameraQZ640::GetLVZoomBinningEnable(tagCAM_LV_ZOOM_RATE_VALUE, tagCAM_LV_BINNING_MODE mode) {
  return IsOutsideLVBinningModeParam(mode) ? 0 : 1;
}

int CCameraQZ640::IsSIABinningModeValid(long binning, tagCAM_SIA_IMAGE_SIZE size, long imageMode) {
  if (binning == 0) return size == 8 || size == 9 || size == 10 || size == 12;
  if (binning == 1) return imageMode == 0;
  return 0;
}

int CCameraQZ640::IsSIAImageSizeValid(long width, long height, long imageMode) {
  auto is = [&](long w, long h) { return width == w && height == h; };
  switch (imageMode) {
    case 0: case 2: return is(800, 600) || is(1600, 1200);
    case 1: case 3: return is(2400, 1800) || is(4800, 3600);
    case 4: return is(3200, 2400) || is(1600, 1200);
    default: return 0;
  }
}

// ---- transfer layout -------------------------------------------------------------------------------

void CCameraQZ640::GetTransDataByType(tagE_IMAGETYPE type, long* width, long* lines, long* packet, long* count) {
  for (const auto& r : kTransRows) {
    if (r.type != type) continue;
    *width = r.width;
    *lines = r.lines;
    *packet = r.width * r.lines * 4 + kFrameExtra;
    *count = 1;
    return;
  }
}

void CCameraQZ640::GetLvTransData(tagE_IMAGETYPE type, long* width, long* lines, long* packet, long* count) {
  GetTransDataByType(type, width, lines, packet, count);
  if (type == 31 || type == 32 || type == 33 || !IsLVROIActive() || !m_pCCoordinatesConverter) return;
  tagCAM_RECTANGLE_EX area{};
  m_pCROIController->GetLineArea(&area, type);
  tagRECT line{};
  m_pCCoordinatesConverter->ConvertPixelRegionToLineRegion(area, &line);
  *lines = line.bottom > line.top ? line.bottom - line.top : line.top - line.bottom;
  *packet = *width * *lines * 4 + kFrameExtra;
}

void CCameraQZ640::GetSIATransData(tagE_IMAGETYPE type, long* width, long* lines, long* packet, long* count) {
  GetTransDataByType(type, width, lines, packet, count);
}

long CCameraQZ640::GetTransPixelFactor(tagE_IMAGETYPE type) {
  switch (static_cast<int>(type)) {
    case 18: case 19: return 4;
    case 24: case 25: case 31: case 32: case 33: return 2;
    default: return 1;
  }
}

int CCameraQZ640::GetRECFrameRate(long, tagCAM_REC_BINNING_MODE mode, uint32_t* fps) {
  if (!fps) return 0;
  if (mode == 0)
    *fps = 15;
  else if (mode == 1)
    *fps = 27;
  else
    return 0;
  return 1;
}

long CCameraQZ640::SIACorrectTime(long binning, tagE_IMAGETYPE type) {
  const int t = static_cast<int>(type);
  if (binning != 0 && binning != 1) return 0;
  if (t == 2 || t == 19 || t == 25) return binning == 0 ? 270 : 190;
  if (t == 29) return 420;
  return 0;
}

tagE_IP_LUT_MODE CCameraQZ640::GetIPLUTModeForLV(int32_t hwRevision, int32_t binning, int32_t expMode) {
  // The QZ640's own copy of the QZ610's look-up-table modes.
  const bool sfl = expMode == 2 || expMode == 5 || expMode == 6 || expMode == 8;
  if (hwRevision == 0 && binning >= 1 && binning <= 3)
    return static_cast<tagE_IP_LUT_MODE>(expMode >= 0 && expMode <= 8 ? 1 : 0);
  return static_cast<tagE_IP_LUT_MODE>(sfl ? 1 : 0);
}

tagE_IP_LUT_MODE CCameraQZ640::GetIPLUTModeForSIA() {
  return CCameraQZ610::LUTModeForSIA(m_lHWRevision, m_kSIABinningMode);
}

int CCameraQZ640::ExecLVPatchProcessInMovieStart() { return ExecLVPatchProcessSensor(); }

// ---- image types and copies --------------------------------------------------------------------------

int CCameraQZ640::DetermineLVDestinationSizeForCopy(long* width, long* height) {
  if (m_kLVCCDImageType == kCAM_LV_CCD_IMAGE_BAYER) {
    const bool binned = m_kLVBinningMode == 1;
    *width = binned ? 844 : 1688;
    *height = binned ? 624 : 1248;
    return 1;
  }
  tagCAM_RECTANGLE_EX roi{};
  if (IsLVROIActive() && m_pCROIController->GetLVROI(1, &roi, nullptr)) {
    *width = roi.right - roi.left + 1;
    *height = roi.bottom - roi.top + 1;
    return 1;
  }
  *width = m_lLVImageWidth;
  *height = m_lLVImageHeight;
  return 1;
}

int CCameraQZ640::SelectLVImageTypeID(tagE_IMAGETYPE* type) {
  const long binning = m_kLVBinningMode;
  if (m_kLVCCDImageType == kCAM_LV_CCD_IMAGE_BAYER) {
    *type = static_cast<tagE_IMAGETYPE>(binning == 1 ? 32 : 31);
    return 1;
  }
  long c = m_kColorMode;
  int ah = 0, nr = 0;
  GetDevelopModes(&ah, &nr);
  if ((ah || nr) && (c == 1 || c == 5)) c = 0;
  const bool one = m_lLVBytesAChannel == 1;
  if (c == 0) {
    if (binning != 0 && binning != 1) return 0;
    *type = static_cast<tagE_IMAGETYPE>(binning == 0 ? (one ? 2 : 8) : (one ? 1 : 7));
    return 1;
  }
  if (c == 1 || c == 5) {
    if (binning != 0 && binning != 1) return 0;
    *type = static_cast<tagE_IMAGETYPE>(binning == 0 ? (one ? 19 : 25) : (one ? 18 : 24));
    return 1;
  }
  return 1;
}

// ---- information blocks -------------------------------------------------------------------------

namespace {
void putBlockU32(uint8_t* block, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) block[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}
}  // namespace

void CCameraQZ640::WriteSettingsInformation(uint8_t* block, uint32_t binning, uint32_t colourMode) {
  putBlockU32(block, 8, binning);
  putBlockU32(block, 12, colourMode);
  tagCAM_IP_ORIENTATION orientation{};
  long angle = 0;
  tagCAM_IP_COLOR_SPACE_MODE space{};
  if (m_pCImageProcesser) {
    m_pCImageProcesser->GetOrientation(1, &orientation, &angle);
    m_pCImageProcesser->GetColorSpace(&space);
  }
  putBlockU32(block, 16, static_cast<uint32_t>(orientation));
  putBlockU32(block, 20, static_cast<uint32_t>(m_lLVBytesAChannel.load()));
  putBlockU32(block, 112, static_cast<uint32_t>(space));
}

int CCameraQZ640::SetLvInformation() {
  auto* block = static_cast<uint8_t*>(m_pLVInformation);
  if (!block) return 1;
  WriteLvInformationFromRecord(block);
  WriteSettingsInformation(block, static_cast<uint32_t>(m_kLVBinningMode.load()),
                           m_bColorMode8 ? 8u : static_cast<uint32_t>(m_kColorMode.load()));
  return 1;
}

int CCameraQZ640::SetRecInformation(void*) {
  uint8_t* block = m_abyRecInformation;
  WriteRecInformationFromRecord(block);
  WriteSettingsInformation(block, static_cast<uint32_t>(m_lRECBinningMode),
                           static_cast<uint32_t>(m_kColorMode.load()));
  tagCAM_AREA_AVE_EX wb{}, focus{};
  if (m_pCWhiteBalancer) m_pCWhiteBalancer->AvePixels(1, &wb);
  if (m_pCFocusIndicator) m_pCFocusIndicator->AvePixels(1, &focus);
  putBlockU32(block, 60, static_cast<uint32_t>(wb.red));
  putBlockU32(block, 64, static_cast<uint32_t>(wb.green));
  putBlockU32(block, 68, static_cast<uint32_t>(wb.blue));
  putBlockU32(block, 88, static_cast<uint32_t>(focus.red));
  return 1;
}

int CCameraQZ640::DecodeLVImageData(void* data, long width, long height) {
  const int type = m_kLVImageType;
  if (type == 18 || type == 19) {
    // Four grey samples a word: each becomes one 32-bit pixel, in place.
    const long samples = width * height;
    pixroutines::ExpandMono8ToBGR32(data, data, static_cast<int32_t>(samples), 1);
  } else if ((type == 24 || type == 25) && !m_bColorMode8) {
    const long shift = m_lLVShiftBitsFor16;
    auto* p = static_cast<uint16_t*>(data);
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < n; ++i) p[i] = shift >= 16 || shift < 0 ? 0 : static_cast<uint16_t>(p[i] << shift);
  }
  return 1;
}

int CCameraQZ640::CopyLVImage16(uint16_t* dst, long dstWidth, long dstHeight, const uint16_t* src, long srcWidth,
                                long srcHeight, long x, long y, long width, long height, long copyCode,
                                long shiftBits) {
  if (!m_bColorMode8) {
    return CCameraQZCIF3::CopyLVImage16(dst, dstWidth, dstHeight, src, srcWidth, srcHeight, x, y, width, height,
                                        copyCode, shiftBits);
  }
  if (width == 0 || height == 0) {
    x = y = 0;
    width = srcWidth;
    height = srcHeight;
  }
  std::vector<uint16_t> rgb;
  try {
    rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  pixroutines::CombineBlockMono10ToRGB48(rgb.data(), static_cast<int32_t>(width), 0, 0, src,
                                         static_cast<int32_t>(srcWidth), static_cast<int32_t>(x),
                                         static_cast<int32_t>(y), static_cast<int32_t>(width),
                                         static_cast<int32_t>(height), 1, static_cast<int32_t>(shiftBits), 1);
  return pixroutines::MMX48to48StretchBlt(dst, static_cast<int32_t>(dstWidth), static_cast<int32_t>(dstHeight),
                                          rgb.data(), static_cast<int32_t>(width), static_cast<int32_t>(height),
                                          static_cast<int32_t>(copyCode));
}

int CCameraQZ640::CheckRecordTrimmingRegion(uint32_t, const tagCAM_RECTANGLE_EX* region) {
  if (!region) return 1;
  return region->right - region->left < 1600 && region->bottom - region->top < 1200 ? 1 : 0;
}

int CCameraQZ640::RenewRectSIATrimmingRegion(tagCAM_LV_CONDITION* condition) {
  if (!m_pCCoordinatesConverter) return 1;
  tagCAM_RECTANGLE_EX converted{};
  tagCAM_CCD_REGION sensor{};
  if (m_pCCoordinatesConverter->ConvertRegionInCurrentLVCondition(condition, &m_stSIATrimmingRegion, &converted, 0) &&
      m_pCCoordinatesConverter->ConvertToCCDCoordinates(&converted, &sensor, 0)) {
    m_stSIATrimmingRegion = converted;
    return 1;
  }
  SetError(static_cast<tagCAM_ERROR>(96));
  return 0;
}

// ---- controls ----------------------------------------------------------------------------------------

int CCameraQZ640::SetEXPMode(int bSynchronized, tagCAM_EXP_MODE mode) {
  return SetEXPModeAndLUT(bSynchronized, mode, "CCameraQZ640");
}

int CCameraQZ640::SetEXPGainedExposureMode(int bSynchronized, tagCAM_EXP_GAINED_EXPOSURE_MODE mode) {
  return Feature(97, m_pCExposureController, [&](CExposureControllerCore* p) {
    return p->SetGainedExposureMode(bSynchronized, static_cast<unsigned long>(mode));
  });
}

int CCameraQZ640::GetEXPGainedExposureMode(int bSynchronized, tagCAM_EXP_GAINED_EXPOSURE_MODE* mode) {
  return Feature(98, m_pCExposureController, [&](CExposureControllerCore* p) {
    long value = 0;
    if (!p->GetGainedExposureMode(bSynchronized, &value)) return 0;
    if (mode) *mode = static_cast<tagCAM_EXP_GAINED_EXPOSURE_MODE>(value);
    return 1;
  }, mode);
}

int CCameraQZ640::SetBBRGBOffset(int bSynchronized, int16_t red, int16_t green, int16_t blue) {
  return Feature(123, m_pCBlackBalancer,
                 [&](CBlackBalancerCore* p) { return p->SetRGBOffset(bSynchronized, red, green, blue); });
}

int CCameraQZ640::SetIPColor(int bSynchronized, tagCAM_IP_COLOR_MODE mode) {
  if (!CheckState(130)) return 0;
  OutputDebugLogFormatA("CCameraQZ640::SetIPColor Mode:%d\n", static_cast<int>(mode));
  if (!m_pCImageProcesser || !m_pCExposureController) {
    SetError(kCAM_API_INTERNAL_ERROR);
    return 0;
  }
  std::unique_lock lock(*m_hLVStopMutex);
  PauseLVMovie();
  m_bColorMode8 = 0;
  if (mode == 8) {
    m_bColorMode8 = 1;
    mode = static_cast<tagCAM_IP_COLOR_MODE>(1);
  }
  int result = 0;
  bool changed = false;
  if (!m_pCImageProcesser->SetColor(bSynchronized, mode)) {
    CopyPartError(m_pCImageProcesser);
  } else if (!m_pCExposureController->SetIPColor(mode)) {
    CopyPartError(m_pCExposureController);
  } else {
    const tagCAM_IP_COLOR_MODE previous = m_kColorMode;
    m_kColorMode = mode;
    changed = previous != mode;
    const int custom = mode == 5 ? 1 : 0;
    m_pCExposureController->SetAECoefficientUse(custom);
    if (custom && previous != 5) m_pCExposureController->ResetExposedStatus();
    if (m_pCBlackBalancer) m_pCBlackBalancer->SetBBCoefficientUse(custom);
    long clamp = 0;
    if (m_pCImageProcesser->GetOBClamp(1, &clamp)) {
      m_pCImageProcesser->SetOBCorrection(clamp);
      if (m_pCBlackBalancer) m_pCBlackBalancer->SetOBCorrection(clamp);
      tagCAM_IP_CONTRAST_MODE contrast = static_cast<tagCAM_IP_CONTRAST_MODE>(3);
      result = GetIPContrastMode(1, &contrast) ? SetIPContrastMode(1, contrast) : 0;
    } else {
      CopyPartError(m_pCImageProcesser);
    }
  }
  RestartLVMovie();
  m_bLVSetSizeTick = changed ? TickOr1() : 0;
  return result;
}

int CCameraQZ640::GetIPColor(int bSynchronized, tagCAM_IP_COLOR_MODE* mode) {
  if (!CCameraQZ::GetIPColor(bSynchronized, mode)) return 0;
  if (mode && *mode == 1 && m_bColorMode8) *mode = static_cast<tagCAM_IP_COLOR_MODE>(8);
  return 1;
}

int CCameraQZ640::SetIPLuminanceLevel(int bSynchronized, const tagCAM_IP_LEVEL_ADJUST_EX* level) {
  if (!CheckState(132)) return 0;
  if (!m_pCImageProcesser) {
    SetError(kCAM_API_INTERNAL_ERROR);
    return 0;
  }
  std::unique_lock lock(*m_hLVStopMutex);
  const int result = m_pCImageProcesser->SetLuminanceLevel(bSynchronized, level);
  if (!result) CopyPartError(m_pCImageProcesser);
  m_bLVSetSizeTick = TickOr1();
  return result ? 1 : 0;
}

int CCameraQZ640::SetLVROI(int bSynchronized, const tagCAM_RECTANGLE_EX* region) {
  if (!CheckState(195)) return 0;
  if (!m_pCROIController) return 1;
  if (region) {
    tagCAM_RECTANGLE_EX current{};
    if (m_pCROIController->GetLVROI(1, &current, nullptr) && current.left == region->left &&
        current.top == region->top && current.right == region->right && current.bottom == region->bottom)
      return 1;
  } else if (!m_pCROIController->IsActive()) {
    return 1;
  }
  std::unique_lock lock(*m_hLVStopMutex);
  PauseLVMovie();
  int ah = 0, nr = 0;
  GetDevelopModes(&ah, &nr);
  const int adjust = !ah && !nr && m_kLVBinningMode == 0 ? 1 : 0;
  if (!m_pCROIController->SetLVROI(bSynchronized, region, adjust)) {
    CopyPartError(m_pCROIController);
    RestartLVMovie();
    return 0;
  }
  tagCAM_RECTANGLE_EX bounds{};
  m_pCROIController->GetLVROI(1, &bounds, nullptr);
  auto follow = [&](auto* part) {
    if (!part) return;
    tagCAM_RECTANGLE_EX r{};
    if (part->GetRegion(1, &r) && IsRegionOutside(&r, &bounds)) part->SetRegion(1, &bounds);
  };
  follow(m_pCExposureController);
  follow(m_pCFocusIndicator);
  follow(m_pCWhiteBalancer);
  follow(m_pCBlackBalancer);
  RestartLVMovie();
  return 1;
}

int CCameraQZ640::GetLVROI(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  if (!CheckState(196)) return 0;
  if (!m_pCROIController) return 1;
  if (m_pCROIController->GetLVROI(bSynchronized, region, nullptr)) return 1;
  CopyPartError(m_pCROIController);
  return 0;
}

int CCameraQZ640::SetLVCCDImageType(int bSynchronized, tagCAM_LV_CCD_IMAGE_TYPE type) {
  if (!CheckState(ID_FNC_SETLVCCDIMAGETYPE)) return 0;
  if (bSynchronized == 0) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return 0;
  }
  if (type < 0 || type >= 2) {
    SetError(kCAM_LV_INVALID_CCD_IMAGE_TYPE);
    return 0;
  }
  if (m_pCCameraDriver) {
    uint16_t word = type == kCAM_LV_CCD_IMAGE_BAYER ? 6
                    : m_pCImageProcesser          ? m_pCImageProcesser->GetIPColorValueFW(m_kColorMode)
                                                  : 0;
    if (tagMALRESULT r = WriteHeadParam(static_cast<tagE_PRMID>(73), &word, 2); r != MAL_OK) {
      ConvertCameraBoardFuncError(r);
      return 0;
    }
  }
  m_kLVCCDImageType = type;
  return 1;
}

// ---- defaults ------------------------------------------------------------------------------------------

int CCameraQZ640::InitDefaultQZ() {
  auto step = [&](int ok, const char* name) {
    if (ok) return true;
    OutputDebugLogFormatA("CCameraQZ640::InitDefaultQZ %s failed (%d)\n", name, static_cast<int>(LastError()));
    // The initialisation report must not read as success when a default was refused.
    if (LastError() == kCAM_NO_ERROR) SetError(kCAM_API_INTERNAL_ERROR);
    return false;
  };
  unsigned long asymmetry = 0;
  if (!step(IsNewAsymmetryCmdFirmware(&asymmetry), "IsNewAsymmetryCmdFirmware")) return 0;
  if (m_pCImageProcesser) m_pCImageProcesser->SetNewAsymmetryCmdFlag(static_cast<int>(asymmetry));
  tagCAM_RECTANGLE_EX full{0, 0, 1599, 1199};
  tagCAM_RATIONAL fast{1, 15000};
  tagCAM_RATIONAL limit{1, 4};
  tagCAM_ROTATE_RATIONALS rotation{};
  rotation.times[0] = fast;
  tagCAM_IP_LEVEL_ADJUST_EX level{0, 0, 4095, 1.0, 0, 1023};
  if (!step(SetLastError(1, kCAM_NO_ERROR, nullptr), "SetLastError") ||
      !step(SetLVImageSize(1, 1600, 1200), "SetLVImageSize"))
    return 0;
  SetLVBinningMode(1, tagCAM_LV_BINNING_MODE{});
  const bool ok =
      step(SetLVROI(1, nullptr), "SetLVROI") && step(SetBytesAChannel(1), "SetBytesAChannel") &&
      step(SetSIAImageSizeAndMode(1, 1600, 1200, tagCAM_SIA_SHIFT_MODE{}), "SetSIAImageSizeAndMode") &&
      step(SetSIABinningMode(1, kCAM_SIA_BINNING_OFF), "SetSIABinningMode") &&
      step(SetSIATrimmingRegion(1, nullptr), "SetSIATrimmingRegion") &&
      step(SetSIAShiftBitsFor16(1, 4), "SetSIAShiftBitsFor16") &&
      step(SetSIAAccumulateMode(1, tagCAM_SIA_ACCUMULATE_MODE{}), "SetSIAAccumulateMode") &&
      step(SetSIAAccumulateTimes(1, 1), "SetSIAAccumulateTimes") &&
      step(SetRECImageSize(1, 1600, 1200), "SetRECImageSize") &&
      step(SetRECBinningMode(1, kCAM_REC_BINNING_OFF), "SetRECBinningMode") &&
      step(SetRECTrimmingRegion(1, 1, nullptr), "SetRECTrimmingRegion") &&
      step(SetEXPAdjustment(1, 0), "SetEXPAdjustment") && step(SetEXPTargetValue(1, 87), "SetEXPTargetValue") &&
      step(SetEXPAeRegion(1, &full), "SetEXPAeRegion") && step(SetEXPMode(1, kCAM_EXP_MANUAL), "SetEXPMode") &&
      step(SetExposureRotation(1, 1, &rotation), "SetExposureRotation") &&
      step(SetEXPManualShutterSpeed(1, &fast), "SetEXPManualShutterSpeed") &&
      step(SetEXPMode(1, kCAM_EXP_AE_NORMAL), "SetEXPMode") &&
      step(SetEXPAeLock(1, static_cast<tagCAM_AE_LOCK_STATE>(1)), "SetEXPAeLock") &&
      step(SetEXPIso(1, 200), "SetEXPIso") && step(SetEXPOneTimeAEConditions(1, 5, 10000), "SetEXPOneTimeAEConditions") &&
      step(SetEXPGainedExposureMode(1, tagCAM_EXP_GAINED_EXPOSURE_MODE{}), "SetEXPGainedExposureMode") &&
      step(SetEXPRealExposureLimit(1, &limit), "SetEXPRealExposureLimit") &&
      step(SetBBMode(1, tagCAM_BB_MODE{}), "SetBBMode") && step(SetBBRegion(1, nullptr), "SetBBRegion") &&
      step(SetBBRGBOffset(1, 0, 0, 0), "SetBBRGBOffset") &&
      step(SetWBMode(1, static_cast<tagCAM_WB_MODE>(2)), "SetWBMode") && step(SetWBRegion(1, nullptr), "SetWBRegion") &&
      step(SetWBRGBGain(1, 1.0, 1.0, 1.0), "SetWBRGBGain") && step(SetFCSRegion(1, &full), "SetFCSRegion") &&
      step(SetIPSharpness(1, static_cast<tagCAM_IP_SHARPNESS>(1)), "SetIPSharpness") &&
      step(SetIPCustomBWCoefficient(1, 0.299, 0.587, 0.114), "SetIPCustomBWCoefficient") &&
      step(SetIPContrastMode(1, static_cast<tagCAM_IP_CONTRAST_MODE>(1)), "SetIPContrastMode") &&
      step(Set8ColorAdjustmentMode(1, static_cast<tagCAM_IP_8COLOR_ADJUSTMENT_MODE>(1), 0, 0, 0, 0),
           "Set8ColorAdjustmentMode") &&
      step(SetIPColor(1, kCAM_IP_COLOR), "SetIPColor") &&
      step(SetIPColorSpace(1, tagCAM_IP_COLOR_SPACE_MODE{}), "SetIPColorSpace") &&
      step(SetIPLuminanceLevel(1, &level), "SetIPLuminanceLevel");
  if (!ok) return 0;
  if (m_bRawDevelopAvailable == 1 &&
      !(step(SetAntiHalationMode(1, tagCAM_IP_ANTI_HALATION_MODE{}, 10, 64, 30), "SetAntiHalationMode") &&
        step(SetDevNoiseReductionMode(1, tagCAM_IP_DEV_NR_MODE{}), "SetDevNoiseReductionMode")))
    return 0;
  if (m_pCImageProcesser) {
    long clamp = 0;
    if (!m_pCImageProcesser->GetOBClamp(1, &clamp)) {
      CopyPartError(m_pCImageProcesser);
      return 0;
    }
    m_pCImageProcesser->SetOBCorrection(clamp);
    if (m_pCBlackBalancer) m_pCBlackBalancer->SetOBCorrection(clamp);
  }
  return step(SetTriggerCondition(0, 0, 0.0, 0, 0, 0), "SetTriggerCondition") &&
                 step(SetTriggerState(static_cast<tagCAM_EXTERNAL_TRIGGER_STATE_EX>(0)), "SetTriggerState") &&
                 step(InitDefault(), "InitDefault")
             ? 1
             : 0;
}
