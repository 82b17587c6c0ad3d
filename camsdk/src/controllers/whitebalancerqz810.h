#pragma once
// CWhiteBalancerQZ810: one per image sensor of the QZ810; the second sensor
// has no white balance of its own.

#include "controllers/whitebalancerqz640.h"

class CWhiteBalancerQZ810 : public CWhiteBalancerQZ640 {
 public:
  CWhiteBalancerQZ810(void** parts, CAM_IMAGE_INFO_CIF3* imageInfo, int32_t sensorIndex);
  ~CWhiteBalancerQZ810() override;

  int CalibrateBalance(int bSynchronized) override;
  int SetMode(int bSynchronized, tagCAM_WB_MODE mode) override;
  int GetMode(int bSynchronized, tagCAM_WB_MODE* mode) override;
  int SetRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int GetRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int SetRGBGain(int bSynchronized, double r, double g, double b) override;
  int GetRGBGain(int bSynchronized, double* r, double* g, double* b) override;
  int AvePixels(int bSynchronized, tagCAM_AREA_AVE_EX* average) override;

 private:
  bool Unsupported();
  const int32_t m_lSensorIndex;
};
