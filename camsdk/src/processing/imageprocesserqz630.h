#pragma once
// CImageProcesserQZ630: the QZ620 processer with its own high-contrast curve,
// a colour-space switch, 10-bit table read-back, and YUV sent as the colour
// code (the mode is remembered to read it back).

#include "processing/imageprocesserqz620.h"

class CImageProcesserQZ630 : public CImageProcesserQZ620 {
 public:
  using CImageProcesserQZ620::CImageProcesserQZ620;
  ~CImageProcesserQZ630() override;

  int GetLut(int flag, short** blocks) override;
  int SetColorSpace(tagCAM_IP_COLOR_SPACE_MODE mode) override;
  int GetColorSpace(tagCAM_IP_COLOR_SPACE_MODE* mode) override;
  unsigned short GetIPColorValueFW(tagCAM_IP_COLOR_MODE mode) override;
  int GetIPColorValue(unsigned short code, tagCAM_IP_COLOR_MODE* mode) const override;
  void GetInternalLUT(tagCAM_IP_CONTRAST_MODE kMode, int index, long* r, long* g, long* b,
                      long* bayer) const override;

 protected:
  const char* DefaultLUTFileTitle(tagCAM_IP_CONTRAST_MODE mode) const override;
};
