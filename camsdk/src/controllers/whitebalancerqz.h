#pragma once
// White balancers of the frame-grabber cameras. CWhiteBalancerQZ holds what
// every model shares (error pair, calibration cycle); CWhiteBalancerQZ610 is
// the first complete class: gains, region and the measurement from the camera
// head's white-balance value.

#include "controllers/calibrationcycle.h"
#include "controllers/whitebalancercore.h"

class CWhiteBalancerQZ : public CWhiteBalancerCore, public CBalancerCalibration {
 public:
  CWhiteBalancerQZ(void** parts, uint32_t acceptCount);
  ~CWhiteBalancerQZ() override;

  int Initialize() override { return 1; }
  int SetRegion2(int, tagCAM_RECTANGLE_EX*) override { return 0; }
  int GetRegion2(int, tagCAM_RECTANGLE_EX*) override { return 0; }
  int GetLastError(tagCAM_ERROR* last) override { return CopyLastError(last); }
  int GetDetailError(tagCAM_ERROR* last, tagCAM_ERROR* detail) override { return CopyDetailError(last, detail); }
};
