#include "controllers/coordinatesconverterqz810.h"

#include <cmath>

namespace {

constexpr double kZoomCoef[4] = {1, 2, 4, 8};

double sizeCoef810(int size) {
  switch (size) {
    case 0: case 7: return 0.5;
    case 1: case 6: return 1.0;
    default: return 0.25;
  }
}

bool isCrop(int size) { return size >= 6 && size <= 8; }
bool isFullFrame(int size) { return size == 0 || size == 1 || size == 3; }

}  // namespace

CCoordinatesConverterQZ810::CCoordinatesConverterQZ810() {
  m_lLVWidth = 1360;
  m_lLVHeight = 1024;
  m_eLVImageSize = static_cast<tagCAM_LV_IMAGE_SIZE>(1);
  m_eSIAImageSize = static_cast<tagCAM_SIA_IMAGE_SIZE>(2);
}

CCoordinatesConverterQZ810::~CCoordinatesConverterQZ810() = default;

void CCoordinatesConverterQZ810::CropOffset(tagCAM_LV_IMAGE_SIZE size, long* dx, long* dy) const {
  const int32_t* a = m_stDispArea.a;
  int first = -1;
  if (size == 6 || size == 1) first = 0;
  if (size == 7 || size == 0) first = 4;
  if (size == 8 || size == 3) first = 8;
  *dx = first < 0 ? 0 : a[16 + first] - a[first];
  *dy = first < 0 ? 0 : a[17 + first] - a[first + 1];
}

int CCoordinatesConverterQZ810::ConvertToCCDCoordinates(const tagCAM_RECTANGLE_EX* live, tagCAM_CCD_REGION* sensor,
                                                        int noOrientation) {
  tagCAM_CCD_REGION r{};
  CalcNonOrientedRegion(noOrientation ? tagCAM_IP_ORIENTATION{} : m_eOrientation, m_lLVWidth, m_lLVHeight, live, &r);
  if (isCrop(m_eLVImageSize)) {
    long dx = 0, dy = 0;
    CropOffset(m_eLVImageSize, &dx, &dy);
    r.x += static_cast<int32_t>(dx);
    r.y += static_cast<int32_t>(dy);
  }
  const auto c = GetCCDCoordinatesConv(m_eLVImageSize, m_eZoomRate, m_eBinning);
  const double kx = static_cast<double>(c.xNumerator) / c.xDenominator;
  const double ky = static_cast<double>(c.yNumerator) / c.yDenominator;
  const double left = r.x * kx, top = r.y * ky;
  const double width = static_cast<uint32_t>(r.width) * kx, height = static_cast<uint32_t>(r.height) * ky;
  if (!CheckRectInCCD(left, top, left + width, top + height)) return 0;
  *sensor = tagCAM_CCD_REGION{static_cast<int32_t>(std::floor(left)), static_cast<int32_t>(std::floor(top)),
                              static_cast<int32_t>(std::ceil(width)), static_cast<int32_t>(std::ceil(height))};
  return 1;
}

int CCoordinatesConverterQZ810::ConvertRegionInCurrentLVCondition(tagCAM_LV_CONDITION* condition,
                                                                  tagCAM_RECTANGLE_EX* in, tagCAM_RECTANGLE_EX* out,
                                                                  int noOrientation) {
  if (!condition || !in || !out) return 0;
  tagCAM_CCD_REGION r{};
  CalcNonOrientedRegion(condition->orientation, condition->width, condition->height, in, &r);
  const double ratio = GetLVImageSizeCoef(m_eLVImageSize) / GetLVImageSizeCoef(condition->imageSize);
  const tagCAM_CCD_REGION scaled{static_cast<int32_t>(std::floor(r.x * ratio)),
                                 static_cast<int32_t>(std::floor(r.y * ratio)),
                                 static_cast<int32_t>(std::ceil(static_cast<uint32_t>(r.width) * ratio)),
                                 static_cast<int32_t>(std::ceil(static_cast<uint32_t>(r.height) * ratio))};
  const tagCAM_IP_ORIENTATION o = noOrientation ? tagCAM_IP_ORIENTATION{} : m_eOrientation;
  const int from = condition->imageSize, to = m_eLVImageSize;
  long dx = 0, dy = 0;
  CropOffset(m_eLVImageSize, &dx, &dy);
  const double coef = GetLVImageSizeCoef(m_eLVImageSize);
  long width = m_lLVWidth, height = m_lLVHeight;
  int sign = 0;
  if (isCrop(from) && isFullFrame(to)) {
    width = std::lround(1216 * coef);  // the crop of this size
    height = std::lround(912 * coef);
    sign = 1;
  } else if (isFullFrame(from) && isCrop(to)) {
    width = std::lround(1360 * coef);  // the full frame of this size
    height = std::lround(1024 * coef);
    sign = -1;
  }
  CalcOrientedRegion(o, width, height, &scaled, out);
  out->left += static_cast<int32_t>(sign * dx);
  out->right += static_cast<int32_t>(sign * dx);
  out->top += static_cast<int32_t>(sign * dy);
  out->bottom += static_cast<int32_t>(sign * dy);
  return 1;
}

int CCoordinatesConverterQZ810::GetCCDFullRegion(tagCAM_CCD_REGION* region) {
  const int32_t height = m_eBinning == 1 ? 512 : m_eBinning == 2 ? 256 : 1024;
  *region = tagCAM_CCD_REGION{0, 0, 1360, height};
  return 1;
}

tagCAM_COORDINATESCONVERTCOEF CCoordinatesConverterQZ810::GetCCDCoordinatesConv(
    tagCAM_LV_IMAGE_SIZE size, tagCAM_LV_ZOOM_RATE_VALUE, tagCAM_LV_BINNING_MODE binning) const {
  // Binning outside 0 to 2 counts as 0.
  return FractionRule(sizeCoef810(size), false, binning, 2);
}

namespace {

// Still sizes in groups of equal geometry: 1|14, 2|13, 3|16, 4|17, other.
int stillGroup(int size) {
  switch (size) {
    case 1: case 14: return 1;
    case 2: case 13: return 2;
    case 3: case 16: return 3;
    case 4: case 17: return 4;
    default: return 0;
  }
}

constexpr long kSiaSize810[5][2] = {{340, 256}, {680, 512}, {1360, 1024}, {2040, 1536}, {4080, 3072}};
constexpr double kOffset810[5] = {0.25, 0.5, 1.0, 1.5, 3.0};

}  // namespace

tagCAM_TRIMMINGREGION_CONVERTCOEF CCoordinatesConverterQZ810::GetTrimmingRegionConv(
    tagCAM_LV_ZOOM_RATE_VALUE rate, tagCAM_LV_IMAGE_SIZE size, tagCAM_SIA_IMAGE_SIZE still) const {
  if (ZoomIndex(rate) != 0) return {0, 0};
  const double k = kOffset810[stillGroup(still)];
  return {k / sizeCoef810(size), k};
}

long CCoordinatesConverterQZ810::GetSIAWidth(tagCAM_SIA_IMAGE_SIZE size) const {
  return kSiaSize810[stillGroup(size)][0];
}

long CCoordinatesConverterQZ810::GetSIAHeight(tagCAM_SIA_IMAGE_SIZE size) const {
  return kSiaSize810[stillGroup(size)][1];
}

double CCoordinatesConverterQZ810::GetLVImageSizeCoef(tagCAM_LV_IMAGE_SIZE size) const { return sizeCoef810(size); }

double CCoordinatesConverterQZ810::GetLVZoomRateCoef(tagCAM_LV_ZOOM_RATE_VALUE rate) const {
  return kZoomCoef[ZoomIndex(rate)];
}

void CCoordinatesConverterQZ810::ConvertCCDAxis(long*, long*, tagCAM_LV_ZOOM_RATE_VALUE) const {}

tagCAM_SIA_IMAGE_SIZE CCoordinatesConverterQZ810::TrimmingStillSize(int preCapture) const {
  return preCapture != 0 ? static_cast<tagCAM_SIA_IMAGE_SIZE>(2) : m_eSIAImageSize;
}
