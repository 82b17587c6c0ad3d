#include "controllers/coordinatesconverterqz610.h"


namespace {

constexpr double kZoomCoef[4] = {1, 2, 4, 8};

double sizeCoef610(int size) {
  switch (size) {
    case 1: return 1.0;
    case 2: return 0.125;
    case 3: return 0.25;
    default: return 0.5;
  }
}

}  // namespace

CCoordinatesConverterQZ610::CCoordinatesConverterQZ610() = default;
CCoordinatesConverterQZ610::~CCoordinatesConverterQZ610() = default;

int CCoordinatesConverterQZ610::GetCCDFullRegion(tagCAM_CCD_REGION* region) {
  static constexpr int32_t kHeights[4] = {1024, 512, 256, 128};
  *region = tagCAM_CCD_REGION{0, 0, 1360, m_eBinning >= 0 && m_eBinning <= 3 ? kHeights[m_eBinning] : 1024};
  return 1;
}

tagCAM_COORDINATESCONVERTCOEF CCoordinatesConverterQZ610::GetCCDCoordinatesConv(
    tagCAM_LV_IMAGE_SIZE size, tagCAM_LV_ZOOM_RATE_VALUE rate, tagCAM_LV_BINNING_MODE binning) const {
  const int s = size >= 0 && size <= 3 ? size : 0;
  return FractionRule(sizeCoef610(s) * kZoomCoef[ZoomIndex(rate)], ZoomIndex(rate) != 0, binning, 3);
}

tagCAM_TRIMMINGREGION_CONVERTCOEF CCoordinatesConverterQZ610::GetTrimmingRegionConv(
    tagCAM_LV_ZOOM_RATE_VALUE rate, tagCAM_LV_IMAGE_SIZE size, tagCAM_SIA_IMAGE_SIZE still) const {
  static constexpr double kOffset[8] = {0.25, 0.5, 1.0, 1.5, 3.0, 1.5, 3.0, 0.125};
  const double k = still >= 0 && still <= 7 ? kOffset[still] : 0.25;
  const int s = size >= 0 && size <= 3 ? size : 0;
  return {k / (sizeCoef610(s) * kZoomCoef[ZoomIndex(rate)]), k};
}

namespace {
constexpr long kSiaSize610[8][2] = {{340, 256},   {680, 512},   {1360, 1024}, {2040, 1536},
                                    {4080, 3072}, {2070, 1548}, {4140, 3096}, {170, 128}};
}

long CCoordinatesConverterQZ610::GetSIAWidth(tagCAM_SIA_IMAGE_SIZE size) const {
  return size >= 0 && size <= 7 ? kSiaSize610[size][0] : 340;
}

long CCoordinatesConverterQZ610::GetSIAHeight(tagCAM_SIA_IMAGE_SIZE size) const {
  return size >= 0 && size <= 7 ? kSiaSize610[size][1] : 256;
}

double CCoordinatesConverterQZ610::GetLVImageSizeCoef(tagCAM_LV_IMAGE_SIZE size) const { return sizeCoef610(size); }

double CCoordinatesConverterQZ610::GetLVZoomRateCoef(tagCAM_LV_ZOOM_RATE_VALUE rate) const {
  return kZoomCoef[ZoomIndex(rate)];
}

void CCoordinatesConverterQZ610::ConvertCCDAxis(long*, long*, tagCAM_LV_ZOOM_RATE_VALUE) const {}
