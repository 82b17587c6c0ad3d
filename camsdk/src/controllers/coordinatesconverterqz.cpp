#include "controllers/coordinatesconverterqz.h"

#include <cmath>
#include <cstdlib>
#include <numeric>

CCoordinatesConverterQZ::CCoordinatesConverterQZ() = default;
CCoordinatesConverterQZ::~CCoordinatesConverterQZ() = default;

int CCoordinatesConverterQZ::CalcNonOrientedRegion(tagCAM_IP_ORIENTATION o, long w, long h,
                                                   const tagCAM_RECTANGLE_EX* live, tagCAM_CCD_REGION* r) {
  r->width = std::abs(live->right - live->left) + 1;
  r->height = std::abs(live->top - live->bottom) + 1;
  switch (o) {
    case 1:
      r->x = live->left;
      r->y = static_cast<int32_t>(h - live->bottom - 1);
      break;
    case 2:
      r->x = static_cast<int32_t>(w - live->right - 1);
      r->y = live->top;
      break;
    case 3:
      r->x = static_cast<int32_t>(w - live->right - 1);
      r->y = static_cast<int32_t>(h - live->bottom - 1);
      break;
    default:
      r->x = live->left;
      r->y = live->top;
      break;
  }
  return 1;
}

int CCoordinatesConverterQZ::CalcOrientedRegion(tagCAM_IP_ORIENTATION o, long w, long h, const tagCAM_CCD_REGION* r,
                                                tagCAM_RECTANGLE_EX* live) {
  const long width = static_cast<uint32_t>(r->width);
  const long height = static_cast<uint32_t>(r->height);
  long left = r->x, top = r->y;
  if (o == 2 || o == 3) left = w - r->x - width;
  if (o == 1 || o == 3) top = h - r->y - height;
  live->left = static_cast<int32_t>(left);
  live->top = static_cast<int32_t>(top);
  live->right = static_cast<int32_t>(left + width - 1);
  live->bottom = static_cast<int32_t>(top + height - 1);
  return 1;
}

int CCoordinatesConverterQZ::ConvertToCCDCoordinates(const tagCAM_RECTANGLE_EX* live, tagCAM_CCD_REGION* sensor,
                                                     int noOrientation) {
  tagCAM_CCD_REGION r{};
  CalcNonOrientedRegion(noOrientation ? tagCAM_IP_ORIENTATION{} : m_eOrientation, m_lLVWidth, m_lLVHeight, live, &r);
  const auto c = GetCCDCoordinatesConv(m_eLVImageSize, m_eZoomRate, m_eBinning);
  const double kx = static_cast<double>(c.xNumerator) / c.xDenominator;
  const double ky = static_cast<double>(c.yNumerator) / c.yDenominator;
  const double left = r.x * kx + m_lZoomX;
  const double top = r.y * ky + m_lZoomY;
  const double width = static_cast<uint32_t>(r.width) * kx;
  const double height = static_cast<uint32_t>(r.height) * ky;
  if (!CheckRectInCCD(left, top, left + width, top + height)) return 0;
  sensor->x = static_cast<int32_t>(std::floor(left));
  sensor->y = static_cast<int32_t>(std::floor(top));
  sensor->width = static_cast<int32_t>(std::ceil(width));
  sensor->height = static_cast<int32_t>(std::ceil(height));
  return 1;
}

int CCoordinatesConverterQZ::ConvertToMovieCoordinates(const tagCAM_CCD_REGION* sensor, tagCAM_RECTANGLE_EX* live,
                                                       int noOrientation) {
  const auto c = GetCCDCoordinatesConv(m_eLVImageSize, m_eZoomRate, m_eBinning);
  const double kx = static_cast<double>(c.xDenominator) / c.xNumerator;
  const double ky = static_cast<double>(c.yDenominator) / c.yNumerator;
  const tagCAM_CCD_REGION r{static_cast<int32_t>((sensor->x - m_lZoomX) * kx),
                            static_cast<int32_t>((sensor->y - m_lZoomY) * ky),
                            static_cast<int32_t>(static_cast<uint32_t>(sensor->width) * kx),
                            static_cast<int32_t>(static_cast<uint32_t>(sensor->height) * ky)};
  return CalcOrientedRegion(noOrientation ? tagCAM_IP_ORIENTATION{} : m_eOrientation, m_lLVWidth, m_lLVHeight, &r,
                            live);
}

int CCoordinatesConverterQZ::ConvertRegionInCurrentLVCondition(tagCAM_LV_CONDITION* condition,
                                                               tagCAM_RECTANGLE_EX* in, tagCAM_RECTANGLE_EX* out,
                                                               int noOrientation) {
  tagCAM_CCD_REGION r{};
  CalcNonOrientedRegion(condition->orientation, condition->width, condition->height, in, &r);
  const double a = GetLVZoomRateCoef(condition->zoomValue) * GetLVImageSizeCoef(condition->imageSize);
  const double b = GetLVImageSizeCoef(m_eLVImageSize) * GetLVZoomRateCoef(m_eZoomRate);
  const double ratio = b / a;
  const tagCAM_CCD_REGION moved{
      static_cast<int32_t>(std::floor(r.x * ratio - (m_lZoomX - condition->zoomX) * b)),
      static_cast<int32_t>(std::floor(r.y * ratio - (m_lZoomY - condition->zoomY) * b)),
      static_cast<int32_t>(std::ceil(static_cast<uint32_t>(r.width) * ratio)),
      static_cast<int32_t>(std::ceil(static_cast<uint32_t>(r.height) * ratio))};
  return CalcOrientedRegion(noOrientation ? tagCAM_IP_ORIENTATION{} : m_eOrientation, m_lLVWidth, m_lLVHeight,
                            &moved, out);
}

tagCAM_SIA_IMAGE_SIZE CCoordinatesConverterQZ::TrimmingStillSize(int preCapture) const {
  return preCapture == 1 ? static_cast<tagCAM_SIA_IMAGE_SIZE>(2) : m_eSIAImageSize;
}

void CCoordinatesConverterQZ::TrimmingOrigin(const tagCAM_RECTANGLE_EX* live, tagCAM_SIA_IMAGE_SIZE s, long* left,
                                             long* top, double* scale) {
  const auto k = GetTrimmingRegionConv(m_eZoomRate, m_eLVImageSize, s);
  const double l = live->left, t = live->top;
  const double fromLeft = m_lZoomX * k.offset + l * k.scale;
  const double fromTop = m_lZoomY * k.offset + t * k.scale;
  const double fromRight = GetSIAWidth(s) - (m_lLVWidth - l) * k.scale - m_lZoomX * k.offset;
  const double fromBottom = GetSIAHeight(s) - (m_lLVHeight - t) * k.scale - m_lZoomY * k.offset;
  const bool mirrored = m_eOrientation == 2 || m_eOrientation == 3;
  const bool flipped = m_eOrientation == 1 || m_eOrientation == 3;
  *left = static_cast<long>(mirrored ? fromRight : fromLeft);
  *top = static_cast<long>(flipped ? fromBottom : fromTop);
  *scale = k.scale;
}

void CCoordinatesConverterQZ::TrimmingExtent(const tagCAM_RECTANGLE_EX* live, double scale, long left, long top,
                                             tagCAM_RECTANGLE_EX* still) {
  still->left = static_cast<int32_t>(left);
  still->top = static_cast<int32_t>(top);
  still->right = static_cast<int32_t>(static_cast<long>((std::abs(live->right - live->left) + 1) * scale) + left - 1);
  still->bottom = static_cast<int32_t>(static_cast<long>((std::abs(live->top - live->bottom) + 1) * scale) + top - 1);
}

int CCoordinatesConverterQZ::ConvertTrimmingRegion(const tagCAM_RECTANGLE_EX* live, tagCAM_RECTANGLE_EX* still,
                                                   int preCapture) {
  long left = 0, top = 0;
  double scale = 0;
  TrimmingOrigin(live, TrimmingStillSize(preCapture), &left, &top, &scale);
  TrimmingExtent(live, scale, left, top, still);
  return 1;
}

int CCoordinatesConverterQZ::ConvertTrimmingRegionForPreCaptureImage(const tagCAM_RECTANGLE_EX* live,
                                                                     tagCAM_RECTANGLE_EX* still) {
  ConvertTrimmingRegion(live, still, 1);
  return 1;
}

int CCoordinatesConverterQZ::ConvertPixelRegionToLineRegion(tagCAM_RECTANGLE_EX pixel, tagRECT* line) {
  *line = tagRECT{pixel.left, pixel.top, pixel.right + 1, pixel.bottom + 1};
  return 1;
}

int CCoordinatesConverterQZ::ConvertLineRegionToPixelRegion(tagRECT line, tagCAM_RECTANGLE_EX* pixel) {
  *pixel = tagCAM_RECTANGLE_EX{line.left, line.top, line.right - 1, line.bottom - 1};
  return 1;
}

int CCoordinatesConverterQZ::SetLVImageSize(long width, long height, tagCAM_LV_IMAGE_SIZE size) {
  m_lLVWidth = width;
  m_lLVHeight = height;
  m_eLVImageSize = size;
  return 1;
}

int CCoordinatesConverterQZ::GetLVImageSize(long* width, long* height, tagCAM_LV_IMAGE_SIZE* size) {
  *width = m_lLVWidth;
  *height = m_lLVHeight;
  *size = m_eLVImageSize;
  return 1;
}

int CCoordinatesConverterQZ::SetLVBinningMode(tagCAM_LV_BINNING_MODE mode) {
  m_eBinning = mode;
  return 1;
}

int CCoordinatesConverterQZ::GetLVBinningMode(tagCAM_LV_BINNING_MODE* mode) {
  *mode = m_eBinning;
  return 1;
}

int CCoordinatesConverterQZ::SetLVZoom(long x, long y, tagCAM_LV_ZOOM_RATE_VALUE rate) {
  m_lZoomX = x;
  m_lZoomY = y;
  m_eZoomRate = rate;
  return 1;
}

int CCoordinatesConverterQZ::GetLVZoom(long* x, long* y, tagCAM_LV_ZOOM_RATE_VALUE* rate) {
  *x = m_lZoomX;
  *y = m_lZoomY;
  *rate = m_eZoomRate;
  return 1;
}

int CCoordinatesConverterQZ::SetLVOrientation(tagCAM_IP_ORIENTATION orientation) {
  m_eOrientation = orientation;
  return 1;
}

int CCoordinatesConverterQZ::GetLVOrientation(tagCAM_IP_ORIENTATION* orientation) {
  *orientation = m_eOrientation;
  return 1;
}

int CCoordinatesConverterQZ::SetSIAImageSize(tagCAM_SIA_IMAGE_SIZE size) {
  m_eSIAImageSize = size;
  return 1;
}

int CCoordinatesConverterQZ::GetSIAImageSize(tagCAM_SIA_IMAGE_SIZE* size) {
  *size = m_eSIAImageSize;
  return 1;
}

int CCoordinatesConverterQZ::GetMovieFullRegion(tagCAM_RECTANGLE_EX* region) {
  const double z = GetLVZoomRateCoef(m_eZoomRate);
  const double c = GetLVImageSizeCoef(m_eLVImageSize) * z;
  long x = m_lZoomX, y = m_lZoomY;
  ConvertCCDAxis(&x, &y, m_eZoomRate);
  region->left = static_cast<int32_t>(-(x * c));
  region->top = static_cast<int32_t>(-(y * c));
  region->right = static_cast<int32_t>(m_lLVWidth * z - x * c - 1.0);
  region->bottom = static_cast<int32_t>(m_lLVHeight * z - y * c - 1.0);
  return 1;
}

int CCoordinatesConverterQZ::SetDispArea(const tagCAM_QZ_DISP_AREA* area) {
  if (!area) return 0;
  m_stDispArea = *area;
  return 1;
}

int CCoordinatesConverterQZ::CheckRectInCCD(double left, double top, double right, double bottom) {
  tagCAM_CCD_REGION full{};
  GetCCDFullRegion(&full);
  const double fx = full.x, fy = full.y;
  const double fr = fx + static_cast<uint32_t>(full.width), fb = fy + static_cast<uint32_t>(full.height);
  auto inX = [&](double v) { return v >= fx && v <= fr; };
  auto inY = [&](double v) { return v >= fy && v <= fb; };
  return inX(left) && inX(right) && inY(top) && inY(bottom) ? 1 : 0;
}

tagCAM_COORDINATESCONVERTCOEF CCoordinatesConverterQZ::FractionRule(double product, bool zoomed, int binning,
                                                                    int maxBinning) {
  tagCAM_COORDINATESCONVERTCOEF c{1, 1, 1, 1};
  if (product <= 1.0) {
    c.xNumerator = static_cast<uint32_t>(std::lround(1.0 / product));
  } else {
    c.xDenominator = static_cast<uint32_t>(std::lround(product));
  }
  const int b = binning >= 0 && binning <= maxBinning ? binning : 0;
  if (!zoomed) {
    const uint32_t den = c.xDenominator << b;
    const uint32_t g = std::gcd(c.xNumerator, den);
    c.yNumerator = c.xNumerator / g;
    c.yDenominator = den / g;
  } else if (b == 0) {
    c.yNumerator = c.xNumerator;
    c.yDenominator = c.xDenominator;
  } else {
    c = {1, 1, 1, 1};
  }
  return c;
}
