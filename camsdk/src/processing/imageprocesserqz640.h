#pragma once
// CImageProcesserQZ640: the QZ630 processer of a head whose still frames can
// also be developed in software. It keeps the 14-bit development tables,
// drives the head's anti-halation with coefficients of the halation
// rejection module, and sets the still-develop code, development noise
// reduction and pixel-defect correction through the head's IP switch words.

#include <cstdint>

#include "processing/imageprocesserqz630.h"

// The halation noise-suppression values of a frame: first slopes, second
// slopes and bin weights, eight each.
struct CAM_IP_NOISE_SUPPRESSION_INFO {
  uint32_t values[24];
};

class CImageProcesserQZ640 : public CImageProcesserQZ630 {
 public:
  static constexpr long kDevelopLUTSize = 16384;
  // Camera parameters of this family.
  enum : int {
    kPrm8ColorRead = 64,
    kPrm8ColorWrite = 65,
    kPrmHalationStrength = 66,  // index 1: the asymmetry level
    kPrmHalationSaturation = 67,
    kPrmHalationCoefficients = 68,
    kPrmDevNoiseReduction = 69,
  };
  // IP switch words.
  enum : unsigned short { kSwitchPixelDefects = 1, kSwitch8Color = 8, kSwitchHalation = 12, kSwitchDevNR = 13 };

  explicit CImageProcesserQZ640(void** parts);
  ~CImageProcesserQZ640() override;

  int SetOrientation(int flag, tagCAM_IP_ORIENTATION orientation, long angle) override;
  int SetColor(int flag, tagCAM_IP_COLOR_MODE mode) override;
  int SetLuminanceLevel(int flag, const tagCAM_IP_LEVEL_ADJUST_EX* level) override;
  int SetContrastMode(int flag, tagCAM_IP_CONTRAST_MODE mode) override;
  int GetContrastMode(int flag, tagCAM_IP_CONTRAST_MODE* mode) override;
  int ReadDefaultLUTFile(tagCAM_IP_CONTRAST_MODE mode) override;
  int SetColorSpace(tagCAM_IP_COLOR_SPACE_MODE mode) override;
  int GetColorSpace(tagCAM_IP_COLOR_SPACE_MODE* mode) override;
  unsigned short GetIPColorValueFW(tagCAM_IP_COLOR_MODE mode) override;
  int GetIPColorValue(unsigned short code, tagCAM_IP_COLOR_MODE* mode) const override;
  int SetAntiHalationMode(int flag, tagCAM_IP_ANTI_HALATION_MODE mode, long asymmetry, long saturation,
                          long strength) override;
  int GetAntiHalationMode(int flag, tagCAM_IP_ANTI_HALATION_MODE* mode, long* asymmetry, long* saturation,
                          long* strength) override;
  int GetAntiHalationMode2(int flag, CAM_IP_NOISE_SUPPRESSION_INFO* info, void* data, unsigned long size,
                           long level) override;
  int SetDevNoiseReductionMode(int flag, tagCAM_IP_DEV_NR_MODE mode) override;
  int GetDevNoiseReductionMode(int flag, tagCAM_IP_DEV_NR_MODE* mode) override;
  int Set8ColorAdjustmentMode(int flag, tagCAM_IP_8COLOR_ADJUSTMENT_MODE mode, unsigned short red,
                              unsigned short green, unsigned short blue, unsigned long phy) override;
  int SetSIABytesAChannel(int flag, long bytes) override;
  int SetSIACCDImageType(int flag, tagCAM_SIA_CCD_IMAGE_TYPE type) override;
  int SetPixelDefectsMode(int flag, tagCAM_IP_PIXEC_DEFECTS_MODE mode) override;
  int GetPixelDefectsMode(int flag, tagCAM_IP_PIXEC_DEFECTS_MODE* mode) override;
  int SetSIAShiftMode(int flag, tagCAM_SIA_SHIFT_MODE mode) override;
  short* GetSWDevelopLUT(int channel) override;
  short* GetSWDevelopEdgeLUT() override;
  void GetDefaultLUTFileName(tagCAM_IP_CONTRAST_MODE mode, char* buffer, unsigned long size) const override;
  int IsOutsizeIPSharpnessParam(tagCAM_IP_SHARPNESS sharpness) const override;
  unsigned short GetIPSharpnessValueFW(tagCAM_IP_SHARPNESS sharpness) const override;
  int IsOutsideIPColorParam(tagCAM_IP_COLOR_MODE mode) const override;
  int CheckColorModeLVAndSIA(unsigned short live, unsigned short still) const override;
  void GetInternalLUT(tagCAM_IP_CONTRAST_MODE kMode, int index, long* r, long* g, long* b,
                      long* bayer) const override;

  /* 72 */ virtual int IsSIAColorDevelopOverridden() const;
  /* 73 */ virtual int SetIPSwitch(unsigned short index, unsigned short value);
  /* 74 */ virtual int GetIPSwitch(unsigned short index, unsigned short* value);
  /* 75 */ virtual unsigned short GetSIAColorDevelopValue(tagCAM_IP_COLOR_MODE mode, long bytes,
                                                         tagCAM_SIA_CCD_IMAGE_TYPE type, tagCAM_SIA_SHIFT_MODE shift);
  /* 76 */ virtual int GetDefaultAsymmetry();
  /* 77 */ virtual int GetDefaultSaturation();
  /* 78 */ virtual int GetDefaultStrength();

 protected:
  // Writes the still-develop code of these settings; false when it failed.
  bool WriteSIAColorDevelop(tagCAM_IP_COLOR_MODE mode, long bytes, tagCAM_SIA_CCD_IMAGE_TYPE type,
                            tagCAM_SIA_SHIFT_MODE shift);
  // The level curve of a record in the 14-bit range, and the development
  // tables it reaches.
  void CalcDevelopLUT(const tagCAM_IP_LEVEL_ADJUST_EX& level);
  // The coefficients of an asymmetry level from the halation rejection module
  // to the head; false with error 169 or the board's error.
  bool WriteHalationCoefficients(long asymmetry);
  // The head's 24 8-colour words moved towards a colour by the adjustment
  // module; false with error 170 when a module step failed.
  bool Adjust8ColorWords(unsigned short words[24], unsigned short red, unsigned short green, unsigned short blue,
                         unsigned long phy);
  short* Develop(short* table, long block) const { return table + block * kDevelopLUTSize; }

  long m_lSIABytesAChannel = 1;
  tagCAM_SIA_CCD_IMAGE_TYPE m_kSIACCDImageType{};
  tagCAM_SIA_SHIFT_MODE m_kSIAShiftMode{};
  tagCAM_IP_ANTI_HALATION_MODE m_kAntiHalationMode{};
  long m_lAsymmetry = -1;
  long m_lSaturation = -1;
  long m_lStrength = -1;
  tagCAM_IP_DEV_NR_MODE m_kDevNRMode{};
  tagCAM_IP_COLOR_SPACE_MODE m_kColorSpace = static_cast<tagCAM_IP_COLOR_SPACE_MODE>(3);
  tagCAM_IP_CONTRAST_MODE m_kContrastMode = kCAM_IP_CONTRAST_MODE_NORMAL;
  std::unique_ptr<short[]> m_psDevelopDefaultLUT14;
  std::unique_ptr<short[]> m_psDevelopUserLUT14;
  std::unique_ptr<short[]> m_psDevelopLUT14;
};
