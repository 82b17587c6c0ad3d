#pragma once
// CWhiteBalancerCore: the white balancer's interface, in slot order.

#include <cstdint>

#include "camsdk/camtypes.h"

class CWhiteBalancerCore {
 public:
  virtual ~CWhiteBalancerCore() = default;
  virtual int Initialize() = 0;
  virtual int CalibrateBalance(int bSynchronized) = 0;
  virtual int SetMode(int bSynchronized, tagCAM_WB_MODE mode) = 0;
  virtual int GetMode(int bSynchronized, tagCAM_WB_MODE* mode) = 0;
  virtual int SetRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) = 0;
  virtual int GetRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) = 0;
  virtual int SetRegion2(int bSynchronized, tagCAM_RECTANGLE_EX* region) = 0;
  virtual int GetRegion2(int bSynchronized, tagCAM_RECTANGLE_EX* region) = 0;
  virtual int SetRGBGain(int bSynchronized, double r, double g, double b) = 0;
  virtual int GetRGBGain(int bSynchronized, double* r, double* g, double* b) = 0;
  virtual int AvePixels(int bSynchronized, tagCAM_AREA_AVE_EX* average) = 0;
  virtual void NotifyCalibrationRequestAcceptance() = 0;
  virtual int ExecCalibrationProcess(int32_t* ended) = 0;
  virtual int StopCalibration() = 0;
  virtual void SetTimeout(uint32_t ms) = 0;
  virtual int GetLastError(tagCAM_ERROR* last) = 0;
  virtual int GetDetailError(tagCAM_ERROR* last, tagCAM_ERROR* detail) = 0;
};
