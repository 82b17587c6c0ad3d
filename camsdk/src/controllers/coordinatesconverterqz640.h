#pragma once
// Coordinates converter of the QZ640 (1600 x 1200 sensor).

#include "controllers/coordinatesconverterqz.h"

class CCoordinatesConverterQZ640 : public CCoordinatesConverterQZ {
 public:
  CCoordinatesConverterQZ640();
  ~CCoordinatesConverterQZ640() override;

  int GetCCDFullRegion(tagCAM_CCD_REGION* region) override;
  tagCAM_COORDINATESCONVERTCOEF GetCCDCoordinatesConv(tagCAM_LV_IMAGE_SIZE size, tagCAM_LV_ZOOM_RATE_VALUE rate,
                                                      tagCAM_LV_BINNING_MODE binning) const override;
  tagCAM_TRIMMINGREGION_CONVERTCOEF GetTrimmingRegionConv(tagCAM_LV_ZOOM_RATE_VALUE rate, tagCAM_LV_IMAGE_SIZE size,
                                                          tagCAM_SIA_IMAGE_SIZE still) const override;
  long GetSIAWidth(tagCAM_SIA_IMAGE_SIZE size) const override;
  long GetSIAHeight(tagCAM_SIA_IMAGE_SIZE size) const override;
  double GetLVImageSizeCoef(tagCAM_LV_IMAGE_SIZE size) const override;
  double GetLVZoomRateCoef(tagCAM_LV_ZOOM_RATE_VALUE rate) const override;
  void ConvertCCDAxis(long* x, long* y, tagCAM_LV_ZOOM_RATE_VALUE rate) const override;

 protected:
  tagCAM_SIA_IMAGE_SIZE TrimmingStillSize(int preCapture) const override;
};
