#pragma once
// CCoordinatesConverterQZ: the one object of a frame-grabber camera that knows
// the live-view geometry and the sensor geometry, and converts regions between
// live-image, sensor and still-image coordinates. The model classes supply the
// sensor geometry and coefficient tables. No lock, no error codes: 1 success,
// 0 failure.

#include <cstdint>

#include "framegrabber/fgtypes.h"

struct tagCAM_COORDINATESCONVERTCOEF {
  uint32_t xNumerator;
  uint32_t xDenominator;
  uint32_t yNumerator;
  uint32_t yDenominator;
};

struct tagCAM_TRIMMINGREGION_CONVERTCOEF {
  double scale;   // still-image pixels per live pixel
  double offset;  // still-image pixels per sensor pixel, applied to the zoom origin
};

struct tagCAM_QZ_DISP_AREA {
  int32_t a[32];
};

class CCoordinatesConverterQZ {
 public:
  CCoordinatesConverterQZ();
  virtual ~CCoordinatesConverterQZ();

  virtual int ConvertToCCDCoordinates(const tagCAM_RECTANGLE_EX* live, tagCAM_CCD_REGION* sensor, int noOrientation);
  virtual int ConvertToMovieCoordinates(const tagCAM_CCD_REGION* sensor, tagCAM_RECTANGLE_EX* live,
                                        int noOrientation);
  virtual int ConvertRegionInCurrentLVCondition(tagCAM_LV_CONDITION* condition, tagCAM_RECTANGLE_EX* in,
                                                tagCAM_RECTANGLE_EX* out, int noOrientation);
  virtual int ConvertTrimmingRegion(const tagCAM_RECTANGLE_EX* live, tagCAM_RECTANGLE_EX* still, int preCapture);
  virtual int ConvertTrimmingRegionForPreCaptureImage(const tagCAM_RECTANGLE_EX* live, tagCAM_RECTANGLE_EX* still);
  virtual int ConvertPixelRegionToLineRegion(tagCAM_RECTANGLE_EX pixel, tagRECT* line);
  virtual int ConvertLineRegionToPixelRegion(tagRECT line, tagCAM_RECTANGLE_EX* pixel);
  virtual int SetLVImageSize(long width, long height, tagCAM_LV_IMAGE_SIZE size);
  virtual int GetLVImageSize(long* width, long* height, tagCAM_LV_IMAGE_SIZE* size);
  virtual int SetLVBinningMode(tagCAM_LV_BINNING_MODE mode);
  virtual int GetLVBinningMode(tagCAM_LV_BINNING_MODE* mode);
  virtual int SetLVZoom(long originX, long originY, tagCAM_LV_ZOOM_RATE_VALUE rate);
  virtual int GetLVZoom(long* originX, long* originY, tagCAM_LV_ZOOM_RATE_VALUE* rate);
  virtual int SetLVOrientation(tagCAM_IP_ORIENTATION orientation);
  virtual int GetLVOrientation(tagCAM_IP_ORIENTATION* orientation);
  virtual int SetSIAImageSize(tagCAM_SIA_IMAGE_SIZE size);
  virtual int GetSIAImageSize(tagCAM_SIA_IMAGE_SIZE* size);
  virtual int GetMovieFullRegion(tagCAM_RECTANGLE_EX* region);
  virtual int SetDispArea(const tagCAM_QZ_DISP_AREA* area);
  virtual int GetCCDFullRegion(tagCAM_CCD_REGION* region) = 0;
  virtual tagCAM_COORDINATESCONVERTCOEF GetCCDCoordinatesConv(tagCAM_LV_IMAGE_SIZE size,
                                                              tagCAM_LV_ZOOM_RATE_VALUE rate,
                                                              tagCAM_LV_BINNING_MODE binning) const = 0;
  virtual tagCAM_TRIMMINGREGION_CONVERTCOEF GetTrimmingRegionConv(tagCAM_LV_ZOOM_RATE_VALUE rate,
                                                                  tagCAM_LV_IMAGE_SIZE size,
                                                                  tagCAM_SIA_IMAGE_SIZE still) const = 0;
  virtual long GetSIAWidth(tagCAM_SIA_IMAGE_SIZE size) const = 0;
  virtual long GetSIAHeight(tagCAM_SIA_IMAGE_SIZE size) const = 0;
  virtual double GetLVImageSizeCoef(tagCAM_LV_IMAGE_SIZE size) const = 0;
  virtual double GetLVZoomRateCoef(tagCAM_LV_ZOOM_RATE_VALUE rate) const = 0;
  virtual void ConvertCCDAxis(long* x, long* y, tagCAM_LV_ZOOM_RATE_VALUE rate) const = 0;

 protected:
  virtual int CheckRectInCCD(double left, double top, double right, double bottom);
  int CalcNonOrientedRegion(tagCAM_IP_ORIENTATION orientation, long width, long height,
                            const tagCAM_RECTANGLE_EX* live, tagCAM_CCD_REGION* region);
  int CalcOrientedRegion(tagCAM_IP_ORIENTATION orientation, long width, long height, const tagCAM_CCD_REGION* region,
                         tagCAM_RECTANGLE_EX* live);
  // Zoom rates outside 0 to 3 count as 0 in every table.
  static int ZoomIndex(tagCAM_LV_ZOOM_RATE_VALUE rate) { return rate >= 0 && rate <= 3 ? rate : 0; }
  // Live rectangle to still-image left and top (steps 1 to 3 of the trimming).
  void TrimmingOrigin(const tagCAM_RECTANGLE_EX* live, tagCAM_SIA_IMAGE_SIZE still, long* left, long* top,
                      double* scale);
  // Step 4: right and bottom from the (possibly shifted) left and top.
  static void TrimmingExtent(const tagCAM_RECTANGLE_EX* live, double scale, long left, long top,
                             tagCAM_RECTANGLE_EX* still);
  virtual tagCAM_SIA_IMAGE_SIZE TrimmingStillSize(int preCapture) const;
  // Live-to-sensor fraction: x is 1 / (size x zoom coefficient), reduced; y is
  // x / 2^binning without zoom, x with zoom at binning 0, else 1/1. Binning
  // modes outside 0 to maxBinning count as 0.
  static tagCAM_COORDINATESCONVERTCOEF FractionRule(double product, bool zoomed, int binning, int maxBinning);

  tagCAM_LV_ZOOM_RATE_VALUE m_eZoomRate = ZOOM_RATE_1;
  long m_lLVWidth = 680;
  long m_lLVHeight = 512;
  tagCAM_LV_BINNING_MODE m_eBinning{};
  tagCAM_LV_IMAGE_SIZE m_eLVImageSize{};
  long m_lZoomX = 0;
  long m_lZoomY = 0;
  tagCAM_IP_ORIENTATION m_eOrientation{};
  tagCAM_SIA_IMAGE_SIZE m_eSIAImageSize = static_cast<tagCAM_SIA_IMAGE_SIZE>(1);
  tagCAM_QZ_DISP_AREA m_stDispArea{};
};
