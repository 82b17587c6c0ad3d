#pragma once
// Coordinates converter of the QZ810 (1360 x 1024 sensor, zoom in software
// only): live sizes 6 to 8 are crops of the full-frame sizes 1, 0 and 3 placed
// by the display area the camera head reports.

#include "controllers/coordinatesconverterqz.h"

class CCoordinatesConverterQZ810 : public CCoordinatesConverterQZ {
 public:
  CCoordinatesConverterQZ810();
  ~CCoordinatesConverterQZ810() override;

  int ConvertToCCDCoordinates(const tagCAM_RECTANGLE_EX* live, tagCAM_CCD_REGION* sensor, int noOrientation) override;
  int ConvertRegionInCurrentLVCondition(tagCAM_LV_CONDITION* condition, tagCAM_RECTANGLE_EX* in,
                                        tagCAM_RECTANGLE_EX* out, int noOrientation) override;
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

 private:
  // Offset of a crop size (6, 7, 8) or its full-frame size (1, 0, 3) in the full frame.
  void CropOffset(tagCAM_LV_IMAGE_SIZE size, long* dx, long* dy) const;
};
