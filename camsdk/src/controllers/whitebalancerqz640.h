#pragma once
// CWhiteBalancerQZ640: measures from the CIF3 record's white-balance averages,
// writes the area only when it changed, and sets a region without the live
// orientation (SetRegion2) after an orientation change.

#include "controllers/whitebalancerqz610.h"
#include "framegrabber/imageinfo.h"

class CWhiteBalancerQZ640 : public CWhiteBalancerQZ610 {
 public:
  CWhiteBalancerQZ640(void** parts, CAM_IMAGE_INFO_CIF3* imageInfo, uint32_t acceptCount);
  ~CWhiteBalancerQZ640() override;
  int SetRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int SetRegion2(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int AvePixels(int bSynchronized, tagCAM_AREA_AVE_EX* average) override;

 protected:
  int Measure() override;
  CAM_IMAGE_INFO_CIF3* m_pImageInfo;
  uint16_t m_wLastArea[4] = {};
};
