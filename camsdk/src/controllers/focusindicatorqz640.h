#pragma once
// CFocusIndicatorQZ640: the focus value from the CIF3 record (64-bit focus
// sum over the area, without the gain); writes the area only when it changed
// and sets or reads a region without the live orientation.

#include "controllers/focusindicatorqz630.h"

class CFocusIndicatorQZ640 : public CFocusIndicatorQZ630 {
 public:
  CFocusIndicatorQZ640(void** parts, CAM_IMAGE_INFO_CIF3* imageInfo);
  ~CFocusIndicatorQZ640() override;

  int SetRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) override;
  int SetRegion2(int bSynchronized, const tagCAM_RECTANGLE_EX* region) override;
  int GetRegion2(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int AvePixels(int bSynchronized, tagCAM_AREA_AVE_EX* average) override;

 protected:
  bool FrameFocus(uint32_t* value32) override;

  CAM_IMAGE_INFO_CIF3* m_pCif3Info;
  uint16_t m_wLastArea[4] = {};
};
