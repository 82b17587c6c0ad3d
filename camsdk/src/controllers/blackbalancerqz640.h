#pragma once
// CBlackBalancerQZ640: measures from the CIF3 record's black-balance averages,
// accepts offsets up to 4095, writes the area only when it changed, and sets
// or reads a region without the live orientation.

#include "controllers/blackbalancerqz.h"
#include "framegrabber/imageinfo.h"

class CBlackBalancerQZ640 : public CBlackBalancerQZ {
 public:
  CBlackBalancerQZ640(void** parts, CAM_IMAGE_INFO_CIF3* imageInfo, uint32_t acceptCount);
  ~CBlackBalancerQZ640() override;

  int SetRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int SetRegion2(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int GetRegion2(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int AvePixels(int bSynchronized, tagCAM_AREA_AVE_EX* average) override;

 protected:
  int Measure() override;
  int CheckOffsetRange(uint16_t r, uint16_t g, uint16_t b) override;
  // R, the larger green and B of the record, through the monochrome step.
  tagCAM_AREA_AVE_EX RecordLevel() const;

  CAM_IMAGE_INFO_CIF3* m_pImageInfo;
  uint16_t m_wLastArea[4] = {};
};
