#pragma once
// CImageProcesserQZ810: the QZ640 processer; its variant 1 is a head with
// most processing fixed, and every non-zero variant reaches the still-develop
// code, OB clamp and IP switches through parameters of its own.

#include "processing/imageprocesserqz640.h"

class CImageProcesserQZ810 : public CImageProcesserQZ640 {
 public:
  // variant: the value the camera gives its feature controllers.
  CImageProcesserQZ810(void** parts, long variant);
  ~CImageProcesserQZ810() override;

  int SetSharpness(int flag, tagCAM_IP_SHARPNESS sharpness) override;
  int GetSharpness(int flag, tagCAM_IP_SHARPNESS* sharpness) override;
  int SetLuminanceLevel(int flag, const tagCAM_IP_LEVEL_ADJUST_EX* level) override;
  int GetLuminanceLevel(int flag, tagCAM_IP_LEVEL_ADJUST_EX* level) override;
  int SetContrastMode(int flag, tagCAM_IP_CONTRAST_MODE mode) override;
  int GetContrastMode(int flag, tagCAM_IP_CONTRAST_MODE* mode) override;
  int SetLut(int flag, short** blocks) override;
  int GetLut(int flag, short** blocks) override;
  int Set3x4Matrix(int flag, tagCAM_EST_DECIMAL (*matrix)[4]) override;
  int Get3x4Matrix(int flag, tagCAM_EST_DECIMAL (*matrix)[4]) override;
  int SetChromaKeyMatrix(int flag, tagCAM_EST_DECIMAL (*matrix)[2]) override;
  int GetChromaKeyMatrix(int flag, tagCAM_EST_DECIMAL (*matrix)[2]) override;
  int ReadDefaultLUTFile(tagCAM_IP_CONTRAST_MODE mode) override;
  int SetColorSpace(tagCAM_IP_COLOR_SPACE_MODE mode) override;
  int GetColorSpace(tagCAM_IP_COLOR_SPACE_MODE* mode) override;
  int SetAntiHalationMode(int flag, tagCAM_IP_ANTI_HALATION_MODE mode, long asymmetry, long saturation,
                          long strength) override;
  int GetAntiHalationMode(int flag, tagCAM_IP_ANTI_HALATION_MODE* mode, long* asymmetry, long* saturation,
                          long* strength) override;
  int SetDevNoiseReductionMode(int flag, tagCAM_IP_DEV_NR_MODE mode) override;
  int GetDevNoiseReductionMode(int flag, tagCAM_IP_DEV_NR_MODE* mode) override;
  int Set8ColorAdjustmentMode(int flag, tagCAM_IP_8COLOR_ADJUSTMENT_MODE mode, unsigned short red,
                              unsigned short green, unsigned short blue, unsigned long phy) override;
  int SetSIACCDImageType(int flag, tagCAM_SIA_CCD_IMAGE_TYPE type) override;
  int SetSIAColorDevelopToFW(unsigned short* words, long bytes) override;
  int GetOBClampToFW(unsigned short* words, long* bytes) override;
  int SetIPSWToFW(unsigned short* words, long bytes, unsigned short index) override;
  int GetIPSWToFW(unsigned short* words, long* bytes) override;
  int SetIPSwitch(unsigned short index, unsigned short value) override;
  int GetIPSwitch(unsigned short index, unsigned short* value) override;
  unsigned short GetSIAColorDevelopValue(tagCAM_IP_COLOR_MODE mode, long bytes, tagCAM_SIA_CCD_IMAGE_TYPE type,
                                         tagCAM_SIA_SHIFT_MODE shift) override;
  int GetDefaultAsymmetry() override;
  int GetDefaultSaturation() override;
  int GetDefaultStrength() override;

 private:
  bool Reduced() const { return m_lVariant == 1; }
  // The parameter of the variant: the first for variant 0, the second otherwise.
  int ParamOf(int plain, int other) const { return m_lVariant == 0 ? plain : other; }

  long m_lVariant;
};
