#include "controllers/focusindicatorqz810.h"

CFocusIndicatorQZ810::CFocusIndicatorQZ810(void** parts, CAM_IMAGE_INFO_CIF3* imageInfo, int32_t sensorIndex)
    : CFocusIndicatorQZ640(parts, imageInfo), m_lSensorIndex(sensorIndex) {
  m_stRegion = tagCAM_RECTANGLE_EX{0, 0, 1359, 1023};
}

CFocusIndicatorQZ810::~CFocusIndicatorQZ810() = default;
