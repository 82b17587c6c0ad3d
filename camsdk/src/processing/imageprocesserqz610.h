#pragma once
// CImageProcesserQZ610: 2048-entry tables with 11-bit levels, colour or
// black and white only, three contrast curves read from files in the
// process's current directory.

#include "processing/imageprocesserqz.h"

class CImageProcesserQZ610 : public CImageProcesserQZ {
 public:
  // parts: board object, coordinates converter, error converter.
  explicit CImageProcesserQZ610(void** parts);
  ~CImageProcesserQZ610() override;

  unsigned short GetIPColorValueFW(tagCAM_IP_COLOR_MODE mode) override;
  int GetIPColorValue(unsigned short code, tagCAM_IP_COLOR_MODE* mode) const override;
  void GetDefaultLUTFileName(tagCAM_IP_CONTRAST_MODE mode, char* buffer, unsigned long size) const override;
  int IsOutsideIPContrastModeParam(tagCAM_IP_CONTRAST_MODE mode) const override;
  tagMALRESULT SetSpecifiedLut(int block) override;
  int IsOutsideIPColorParam(tagCAM_IP_COLOR_MODE mode) const override;
  int CheckColorModeLVAndSIA(unsigned short live, unsigned short still) const override;
  void GetInternalLUT(tagCAM_IP_CONTRAST_MODE kMode, int index, long* r, long* g, long* b,
                      long* bayer) const override;
};
