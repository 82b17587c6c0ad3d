#include "controllers/whitebalancerqz.h"

CWhiteBalancerQZ::CWhiteBalancerQZ(void** parts, uint32_t acceptCount)
    : CBalancerCalibration(parts, acceptCount, static_cast<tagCAM_ERROR>(48)) {}

CWhiteBalancerQZ::~CWhiteBalancerQZ() = default;
