#pragma once
// CImageProcesserQZ620: 4096-entry tables with 12-bit levels, colour, black
// and white, YUV and the custom black-and-white mix, four contrast curves
// read from files beside the SDK library, and the OB clamp read back.

#include "processing/imageprocesserqz.h"

class CImageProcesserQZ620 : public CImageProcesserQZ {
 public:
  // parts: board object, coordinates converter, error converter.
  explicit CImageProcesserQZ620(void** parts);
  ~CImageProcesserQZ620() override;

  int GetOBClamp(int flag, long* value) override;
  int SetCustomBWCoefficient(double r, double g, double b) override;
  int GetCustomBWCoefficient(unsigned short* r, unsigned short* g, unsigned short* b) override;
  int GetCustomBWCoefficient(double* r, double* g, double* b) override;
  unsigned short GetIPColorValueFW(tagCAM_IP_COLOR_MODE mode) override;
  int GetIPColorValue(unsigned short code, tagCAM_IP_COLOR_MODE* mode) const override;
  void GetDefaultLUTFileName(tagCAM_IP_CONTRAST_MODE mode, char* buffer, unsigned long size) const override;
  int IsOutsideIPContrastModeParam(tagCAM_IP_CONTRAST_MODE mode) const override;
  tagMALRESULT SetSpecifiedLut(int block) override;
  int IsOutsideIPColorParam(tagCAM_IP_COLOR_MODE mode) const override;
  int CheckColorModeLVAndSIA(unsigned short live, unsigned short still) const override;
  void GetInternalLUT(tagCAM_IP_CONTRAST_MODE kMode, int index, long* r, long* g, long* b,
                      long* bayer) const override;
  // The fraction of a weight in 1/256, without its integer bit.
  /* 71 */ virtual unsigned char GetByteDecimal(double value);

 protected:
  // The file name of a contrast mode's default table.
  virtual const char* DefaultLUTFileTitle(tagCAM_IP_CONTRAST_MODE mode) const;

  unsigned short m_ausBWCoefficient[3];
};
