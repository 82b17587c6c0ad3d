#include "controllers/coordinatesconverterqz640.h"

namespace {

constexpr double kZoomCoef[4] = {1, 2, 4, 8};

double sizeCoef640(int size) { return size == 5 ? 1.0 : 0.5; }

}  // namespace

CCoordinatesConverterQZ640::CCoordinatesConverterQZ640() {
  m_lLVWidth = 1600;
  m_lLVHeight = 1200;
  m_eLVImageSize = static_cast<tagCAM_LV_IMAGE_SIZE>(5);
  m_eSIAImageSize = static_cast<tagCAM_SIA_IMAGE_SIZE>(9);
}

CCoordinatesConverterQZ640::~CCoordinatesConverterQZ640() = default;

int CCoordinatesConverterQZ640::GetCCDFullRegion(tagCAM_CCD_REGION* region) {
  static constexpr int32_t kHeights[4] = {1200, 600, 300, 150};
  *region = tagCAM_CCD_REGION{0, 0, 1600, m_eBinning >= 0 && m_eBinning <= 3 ? kHeights[m_eBinning] : 1200};
  return 1;
}

tagCAM_COORDINATESCONVERTCOEF CCoordinatesConverterQZ640::GetCCDCoordinatesConv(
    tagCAM_LV_IMAGE_SIZE size, tagCAM_LV_ZOOM_RATE_VALUE rate, tagCAM_LV_BINNING_MODE binning) const {
  return FractionRule(sizeCoef640(size) * kZoomCoef[ZoomIndex(rate)], ZoomIndex(rate) != 0, binning, 3);
}

tagCAM_TRIMMINGREGION_CONVERTCOEF CCoordinatesConverterQZ640::GetTrimmingRegionConv(
    tagCAM_LV_ZOOM_RATE_VALUE, tagCAM_LV_IMAGE_SIZE size, tagCAM_SIA_IMAGE_SIZE still) const {
  static constexpr double kOffset[5] = {0.5, 1.0, 1.5, 2.0, 3.0};
  const double k = still >= 8 && still <= 12 ? kOffset[still - 8] : 0.5;
  return {k / sizeCoef640(size), k};
}

namespace {
constexpr long kSiaSize640[5][2] = {{800, 600}, {1600, 1200}, {2400, 1800}, {3200, 2400}, {4800, 3600}};
}

long CCoordinatesConverterQZ640::GetSIAWidth(tagCAM_SIA_IMAGE_SIZE size) const {
  return size >= 8 && size <= 12 ? kSiaSize640[size - 8][0] : 800;
}

long CCoordinatesConverterQZ640::GetSIAHeight(tagCAM_SIA_IMAGE_SIZE size) const {
  return size >= 8 && size <= 12 ? kSiaSize640[size - 8][1] : 600;
}

double CCoordinatesConverterQZ640::GetLVImageSizeCoef(tagCAM_LV_IMAGE_SIZE size) const { return sizeCoef640(size); }

double CCoordinatesConverterQZ640::GetLVZoomRateCoef(tagCAM_LV_ZOOM_RATE_VALUE rate) const {
  return kZoomCoef[ZoomIndex(rate)];
}

void CCoordinatesConverterQZ640::ConvertCCDAxis(long*, long*, tagCAM_LV_ZOOM_RATE_VALUE) const {}

tagCAM_SIA_IMAGE_SIZE CCoordinatesConverterQZ640::TrimmingStillSize(int preCapture) const {
  return preCapture != 0 ? static_cast<tagCAM_SIA_IMAGE_SIZE>(9) : m_eSIAImageSize;
}
