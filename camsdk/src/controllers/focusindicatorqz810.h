#pragma once
// CFocusIndicatorQZ810: one per image sensor of the QZ810; the second sensor
// writes its area to a parameter of its own.

#include "controllers/focusindicatorqz640.h"

class CFocusIndicatorQZ810 : public CFocusIndicatorQZ640 {
 public:
  CFocusIndicatorQZ810(void** parts, CAM_IMAGE_INFO_CIF3* imageInfo, int32_t sensorIndex);
  ~CFocusIndicatorQZ810() override;

 protected:
  int AreaParam() const override { return m_lSensorIndex == 0 ? 48 : 150; }

 private:
  const int32_t m_lSensorIndex;
};
