#include "controllers/exposurecontrollerqz630.h"

#include <algorithm>

CExposureControllerQZ630::CExposureControllerQZ630(void** parts, CAM_IMAGE_INFO* imageInfo)
    : CExposureControllerQZ620(parts), m_pImageInfo(imageInfo) {}

CExposureControllerQZ630::~CExposureControllerQZ630() = default;

int CExposureControllerQZ630::GetAvePixelsData(tagCAM_AREA_AVE_EX* average) {
  if (!average) return 0;
  *average = tagCAM_AREA_AVE_EX{};
  if (m_pImageInfo) {
    const CAM_IMAGE_INFO& i = *m_pImageInfo;
    *average = tagCAM_AREA_AVE_EX{static_cast<int32_t>(i.AEAVR), static_cast<int32_t>(std::max(i.AEAVGR, i.AEAVGB)),
                                  static_cast<int32_t>(i.AEAVB)};
  }
  WeightAverages(average);
  return 1;
}
