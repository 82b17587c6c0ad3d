#pragma once
// CFocusIndicatorQZ630: the focus value from the latest live frame's image
// information (focus sum, area and gain), with a 32-bit value beside it.

#include "controllers/focusindicatorqz.h"
#include "framegrabber/imageinfo.h"

class CFocusIndicatorQZ630 : public CFocusIndicatorQZ {
 public:
  CFocusIndicatorQZ630(void** parts, CAM_IMAGE_INFO* imageInfo);
  ~CFocusIndicatorQZ630() override;

  int GetIndicatorValue(int bSynchronized, long* indicator, long* maxIndicator, long* focusValue,
                        long* maxFocusValue) override;
  int GetIndicator32Value(int bSynchronized, long* indicator, long* maxIndicator, uint32_t* focusValue32,
                          uint32_t* maxFocusValue32) override;
  int AvePixels(int bSynchronized, tagCAM_AREA_AVE_EX* average) override;
  int CalculateIndicatorValue() override;

 protected:
  void ResetIndicators() override;
  // The 32-bit focus value and 8-bit value of the latest frame; false without a record.
  virtual bool FrameFocus(uint32_t* value32);
  // The 8-bit focus value of a 32-bit one.
  static uint32_t EightBit(uint64_t value32) { return value32 > 2047 ? 255 : static_cast<uint32_t>(value32 >> 3); }

  uint32_t m_ulFocus32Value = 0;
  uint32_t m_ulFocus32MaxValue = 0;

 private:
  CAM_IMAGE_INFO* m_pImageInfo;
};
