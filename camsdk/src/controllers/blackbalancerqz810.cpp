#include "controllers/blackbalancerqz810.h"

CBlackBalancerQZ810::CBlackBalancerQZ810(void** parts, CAM_IMAGE_INFO_CIF3* imageInfo, int32_t sensorIndex)
    : CBlackBalancerQZ640(parts, imageInfo, 2), m_lSensorIndex(sensorIndex) {
  m_stRegion = tagCAM_RECTANGLE_EX{0, 0, 1359, 1023};
}

CBlackBalancerQZ810::~CBlackBalancerQZ810() = default;
