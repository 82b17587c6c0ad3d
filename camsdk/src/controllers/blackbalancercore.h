#pragma once
// CBlackBalancerCore: the black balancer's interface, in slot order.

#include <cstdint>

#include "camsdk/camtypes.h"

enum tagE_BB_CORRECTION : int32_t { BB_CORRECTION_OFF = 0, BB_CORRECTION_BINNING = 1 };
enum tagE_BB_CORRECTION_MODE : int32_t { BB_CORRECTION_LIVE = 0, BB_CORRECTION_STILL = 1 };

class CBlackBalancerCore {
 public:
  virtual ~CBlackBalancerCore() = default;
  virtual int Initialize() = 0;
  virtual int CalibrateBalance(int bSynchronized) = 0;
  virtual int SetMode(int bSynchronized, tagCAM_BB_MODE mode) = 0;
  virtual int GetMode(int bSynchronized, tagCAM_BB_MODE* mode) = 0;
  virtual int SetRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) = 0;
  virtual int GetRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) = 0;
  virtual int SetRegion2(int bSynchronized, tagCAM_RECTANGLE_EX* region) = 0;
  virtual int GetRegion2(int bSynchronized, tagCAM_RECTANGLE_EX* region) = 0;
  virtual int SetRGBOffset(int bSynchronized, int16_t r, int16_t g, int16_t b) = 0;
  virtual int GetRGBOffset(int bSynchronized, int16_t* r, int16_t* g, int16_t* b) = 0;
  virtual int AvePixels(int bSynchronized, tagCAM_AREA_AVE_EX* average) = 0;
  virtual void NotifyCalibrationRequestAcceptance() = 0;
  virtual int ExecCalibrationProcess(int32_t* ended) = 0;
  virtual int StopCalibration() = 0;
  virtual void SetTimeout(uint32_t ms) = 0;
  virtual int SetRGBOffsetCorrection(tagE_BB_CORRECTION correction) = 0;
  virtual int CorrectCurrentRGBOffset(int bSynchronized, tagE_BB_CORRECTION_MODE mode) = 0;
  virtual int SetLVBinningMode(tagCAM_LV_BINNING_MODE mode) = 0;
  virtual int SetSIABinningMode(tagCAM_SIA_BINNING_MODE mode) = 0;
  virtual int SetSWBBMode(int32_t mode, const uint8_t* lut8, const int16_t* lut16) = 0;
  virtual void GetRGBHWOffset(int16_t* r, int16_t* g, int16_t* b) const = 0;
  virtual void SelectLUT(long selection) = 0;
  virtual void SetOBCorrection(long value) = 0;
  virtual int SetCustomBWCoefficient(double r, double g, double b) = 0;
  virtual void SetBBCoefficientUse(int32_t use) = 0;
  virtual int GetLastError(tagCAM_ERROR* last) = 0;
  virtual int GetDetailError(tagCAM_ERROR* last, tagCAM_ERROR* detail) = 0;
};
