#pragma once
// CROIControllerQZ810: the live region of interest of one QZ810 sensor. The
// second sensor writes its read-out band to a parameter of its own; columns
// of the ROI inside the band scale with the binning, and the conversions
// ignore the orientation.

#include "controllers/roicontrollerqz.h"

class CROIControllerQZ810 : public CROIControllerQZ {
 public:
  // parts: board object, coordinates converter, error converter; index: the sensor.
  CROIControllerQZ810(void** parts, int32_t index);
  ~CROIControllerQZ810() override;

  int GetROIInImage(tagCAM_RECTANGLE_EX* roi, tagE_IMAGETYPE type) override;
  int GetLineArea(tagCAM_RECTANGLE_EX* area, tagE_IMAGETYPE type) override;
  int GetReadoutLineLimit() override;
  int ConvertToCCDNonOriented(tagCAM_CCD_REGION* out, const tagCAM_RECTANGLE_EX* in) override;
  int ConvertToMovieNonOriented(tagCAM_RECTANGLE_EX* out, const tagCAM_CCD_REGION* in) override;

  // The ROI as the application set it, in the live geometry of that moment.
  int GetROIOriginal(tagCAM_RECTANGLE_EX* roi) const;

 protected:
  int IsActiveRequest(const tagCAM_RECTANGLE_EX& request, long W, long H) override;
  void ConvertStoredROI(tagCAM_CCD_REGION* sensor, int partialReadout) override;
  int32_t ReadoutLinesParam() const override { return m_lIndex != 0 ? 158 : 79; }

 private:
  const int32_t m_lIndex;
};
