#pragma once
// Coordinates converter of the QZ610 and QZ620 cameras (1360 x 1024 sensor),
// and of the QZ630, which adds the still-image trimming shift.

#include "controllers/coordinatesconverterqz.h"

class CCoordinatesConverterQZ610 : public CCoordinatesConverterQZ {
 public:
  CCoordinatesConverterQZ610();
  ~CCoordinatesConverterQZ610() override;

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
};
