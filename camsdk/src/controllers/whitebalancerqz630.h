#pragma once
// CWhiteBalancerQZ630: measures from the white-balance sums of the latest
// live frame's image information instead of the camera head's value.

#include "controllers/whitebalancerqz610.h"
#include "framegrabber/imageinfo.h"

class CWhiteBalancerQZ630 : public CWhiteBalancerQZ610 {
 public:
  CWhiteBalancerQZ630(void** parts, CAM_IMAGE_INFO* imageInfo, uint32_t acceptCount);
  ~CWhiteBalancerQZ630() override;
  int AvePixels(int bSynchronized, tagCAM_AREA_AVE_EX* average) override;

 protected:
  int Measure() override;

 private:
  CAM_IMAGE_INFO* m_pImageInfo;
};
