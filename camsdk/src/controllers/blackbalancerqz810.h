#pragma once
// CBlackBalancerQZ810: one per image sensor of the QZ810; the second sensor
// has parameters of its own.

#include "controllers/blackbalancerqz640.h"

class CBlackBalancerQZ810 : public CBlackBalancerQZ640 {
 public:
  CBlackBalancerQZ810(void** parts, CAM_IMAGE_INFO_CIF3* imageInfo, int32_t sensorIndex);
  ~CBlackBalancerQZ810() override;

 protected:
  int AreaParam() const override { return m_lSensorIndex == 0 ? 41 : 146; }
  int TargetParam() const override { return m_lSensorIndex == 0 ? 42 : 147; }
  int OffsetParam() const override { return m_lSensorIndex == 0 ? 44 : 149; }

 private:
  const int32_t m_lSensorIndex;
};
