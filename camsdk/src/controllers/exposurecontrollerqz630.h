#pragma once
// CExposureControllerQZ630: the AE area averages come from the image
// information of the latest frame (red, the larger green, blue).

#include "controllers/exposurecontrollerqz620.h"
#include "framegrabber/imageinfo.h"

class CExposureControllerQZ630 : public CExposureControllerQZ620 {
 public:
  CExposureControllerQZ630(void** parts, CAM_IMAGE_INFO* imageInfo);
  ~CExposureControllerQZ630() override;

  int GetAvePixelsData(tagCAM_AREA_AVE_EX* average) override;

 protected:
  CAM_IMAGE_INFO* m_pImageInfo;
};
