#pragma once
// CImageProcesserCore: the image processer as the frame-grabber camera object
// reaches it, in its fixed slot order. Each operation with a leading request
// flag answers 1 or 0 and on 0 leaves the processer's own error pair, which
// GetDetailError copies out.

#include "camsdk/camtypes.h"
#include "framegrabber/fgtypes.h"

class CImageProcesserCore {
 public:
  CImageProcesserCore() = default;
  CImageProcesserCore(const CImageProcesserCore&) = delete;
  CImageProcesserCore& operator=(const CImageProcesserCore&) = delete;

  /*  0 */ virtual ~CImageProcesserCore() = default;
  /*  1 */ virtual int Initialize(void* param) = 0;
  /*  2 */ virtual int SetOrientation(int flag, tagCAM_IP_ORIENTATION orientation, long angle) = 0;
  /*  3 */ virtual int GetOrientation(int flag, tagCAM_IP_ORIENTATION* orientation, long* angle) = 0;
  /*  4 */ virtual int SetSharpness(int flag, tagCAM_IP_SHARPNESS sharpness) = 0;
  /*  5 */ virtual int GetSharpness(int flag, tagCAM_IP_SHARPNESS* sharpness) = 0;
  /*  6 */ virtual int SetColor(int flag, tagCAM_IP_COLOR_MODE mode) = 0;
  /*  7 */ virtual int GetColor(int flag, tagCAM_IP_COLOR_MODE* mode) = 0;
  /*  8 */ virtual int SetLuminanceLevel(int flag, const tagCAM_IP_LEVEL_ADJUST_EX* level) = 0;
  /*  9 */ virtual int GetLuminanceLevel(int flag, tagCAM_IP_LEVEL_ADJUST_EX* level) = 0;
  /* 10 */ virtual int SetContrastMode(int flag, tagCAM_IP_CONTRAST_MODE mode) = 0;
  /* 11 */ virtual int GetContrastMode(int flag, tagCAM_IP_CONTRAST_MODE* mode) = 0;
  // Four block pointers R, G, B, Bayer.
  /* 12 */ virtual int SetLut(int flag, short** blocks) = 0;
  /* 13 */ virtual int GetLut(int flag, short** blocks) = 0;
  /* 14 */ virtual int Set3x4Matrix(int flag, tagCAM_EST_DECIMAL (*matrix)[4]) = 0;
  /* 15 */ virtual int Get3x4Matrix(int flag, tagCAM_EST_DECIMAL (*matrix)[4]) = 0;
  /* 16 */ virtual int SetChromaKeyMatrix(int flag, tagCAM_EST_DECIMAL (*matrix)[2]) = 0;
  /* 17 */ virtual int GetChromaKeyMatrix(int flag, tagCAM_EST_DECIMAL (*matrix)[2]) = 0;
  /* 18 */ virtual int SetProcess(int flag, long bits) = 0;
  /* 19 */ virtual int GetProcess(int flag, long* bits) = 0;
  // Loads the default look-up table of a contrast mode.
  /* 20 */ virtual int ReadDefaultLUTFile(tagCAM_IP_CONTRAST_MODE mode) = 0;
  /* 21 */ virtual int SetNoiseReduction(int flag, tagCAM_IP_NOISE_REDUCTION mode) = 0;
  /* 22 */ virtual int GetNoiseReduction(int flag, tagCAM_IP_NOISE_REDUCTION* mode) = 0;
  /* 23 */ virtual int SetDarkImageTimes(int flag, long times) = 0;
  /* 24 */ virtual int GetDarkImageTimes(int flag, long* times) = 0;
  /* 25 */ virtual int IsDrakImageOnly() const = 0;
  /* 26 */ virtual int GetOBClamp(int flag, long* value) = 0;
  /* 27 */ virtual void SetOBCorrection(long value) = 0;
  /* 28 */ virtual void SetLUTOffset(short offset1, short offset2, short offset3) = 0;
  /* 29 */ virtual int SetLUTMode(tagE_IP_LUT_MODE mode, int force) = 0;
  /* 30 */ virtual int ExecLUTProcess(void* image, long kind, long width, long height) = 0;
  /* 31 */ virtual int SetEXPAdjustmentGainToLUT(double gain) = 0;
  /* 32 */ virtual unsigned char* GetLUT1() const = 0;
  /* 33 */ virtual short* GetLUT2() const = 0;
  /* 34 */ virtual void InitializeSWLUTforRAW(long value) = 0;
  /* 35 */ virtual int SetCustomBWCoefficient(double r, double g, double b) = 0;
  /* 36 */ virtual int GetCustomBWCoefficient(unsigned short* r, unsigned short* g, unsigned short* b) = 0;
  /* 37 */ virtual int GetCustomBWCoefficient(double* r, double* g, double* b) = 0;
  /* 38 */ virtual int SetColorSpace(tagCAM_IP_COLOR_SPACE_MODE mode) = 0;
  /* 39 */ virtual int GetColorSpace(tagCAM_IP_COLOR_SPACE_MODE* mode) = 0;
  /* 40 */ virtual unsigned short GetIPColorValueFW(tagCAM_IP_COLOR_MODE mode) = 0;
  /* 41 */ virtual int GetIPColorValue(unsigned short code, tagCAM_IP_COLOR_MODE* mode) const = 0;
  /* 42 */ virtual int SetAntiHalationMode(int flag, tagCAM_IP_ANTI_HALATION_MODE mode, long asymmetry,
                                           long saturation, long strength) = 0;
  /* 43 */ virtual int GetAntiHalationMode(int flag, tagCAM_IP_ANTI_HALATION_MODE* mode, long* asymmetry,
                                           long* saturation, long* strength) = 0;
  /* 44 */ virtual int GetAntiHalationMode2(int flag, CAM_IP_NOISE_SUPPRESSION_INFO* info, void* image,
                                            unsigned long size, long kind) = 0;
  /* 45 */ virtual int SetDevNoiseReductionMode(int flag, tagCAM_IP_DEV_NR_MODE mode) = 0;
  /* 46 */ virtual int GetDevNoiseReductionMode(int flag, tagCAM_IP_DEV_NR_MODE* mode) = 0;
  /* 47 */ virtual int Set8ColorAdjustmentMode(int flag, tagCAM_IP_8COLOR_ADJUSTMENT_MODE mode, unsigned short red,
                                               unsigned short green, unsigned short blue, unsigned long phy) = 0;
  /* 48 */ virtual int SetSIABytesAChannel(int flag, long bytes) = 0;
  /* 49 */ virtual int SetSIACCDImageType(int flag, tagCAM_SIA_CCD_IMAGE_TYPE type) = 0;
  /* 50 */ virtual int SetPixelDefectsMode(int flag, tagCAM_IP_PIXEC_DEFECTS_MODE mode) = 0;
  /* 51 */ virtual int GetPixelDefectsMode(int flag, tagCAM_IP_PIXEC_DEFECTS_MODE* mode) = 0;
  /* 52 */ virtual int SetSIAShiftMode(int flag, tagCAM_SIA_SHIFT_MODE mode) = 0;
  /* 53 */ virtual short* GetSWDevelopLUT(int channel) = 0;
  /* 54 */ virtual short* GetSWDevelopEdgeLUT() = 0;
  /* 55 */ virtual void SetNewAsymmetryCmdFlag(int flag) = 0;
  /* 56 */ virtual int GetLastError(tagCAM_ERROR* last) = 0;
  /* 57 */ virtual int GetDetailError(tagCAM_ERROR* last, tagCAM_ERROR* detail) = 0;
};
