#include "controllers/whitebalancerqz810.h"

#include "entry/sdkframe.h"

CWhiteBalancerQZ810::CWhiteBalancerQZ810(void** parts, CAM_IMAGE_INFO_CIF3* imageInfo, int32_t sensorIndex)
    : CWhiteBalancerQZ640(parts, imageInfo, 2), m_lSensorIndex(sensorIndex) {
  m_stRegion = tagCAM_RECTANGLE_EX{0, 0, 1359, 1023};
}

CWhiteBalancerQZ810::~CWhiteBalancerQZ810() = default;

bool CWhiteBalancerQZ810::Unsupported() {
  if (m_lSensorIndex == 0) return false;
  SetError(kCAM_API_NOT_SUPPORTED);
  return true;
}

int CWhiteBalancerQZ810::CalibrateBalance(int s) { return Unsupported() ? 0 : CWhiteBalancerQZ640::CalibrateBalance(s); }
int CWhiteBalancerQZ810::SetMode(int s, tagCAM_WB_MODE m) { return Unsupported() ? 0 : CWhiteBalancerQZ640::SetMode(s, m); }
int CWhiteBalancerQZ810::GetMode(int s, tagCAM_WB_MODE* m) { return Unsupported() ? 0 : CWhiteBalancerQZ640::GetMode(s, m); }
int CWhiteBalancerQZ810::SetRegion(int s, tagCAM_RECTANGLE_EX* r) {
  if (m_lSensorIndex != 0) OutputDebugLogA("WB Not Supported\n");
  return Unsupported() ? 0 : CWhiteBalancerQZ640::SetRegion(s, r);
}
int CWhiteBalancerQZ810::GetRegion(int s, tagCAM_RECTANGLE_EX* r) {
  return Unsupported() ? 0 : CWhiteBalancerQZ640::GetRegion(s, r);
}
int CWhiteBalancerQZ810::SetRGBGain(int s, double r, double g, double b) {
  return Unsupported() ? 0 : CWhiteBalancerQZ640::SetRGBGain(s, r, g, b);
}
int CWhiteBalancerQZ810::GetRGBGain(int s, double* r, double* g, double* b) {
  return Unsupported() ? 0 : CWhiteBalancerQZ640::GetRGBGain(s, r, g, b);
}
int CWhiteBalancerQZ810::AvePixels(int s, tagCAM_AREA_AVE_EX* a) {
  return Unsupported() ? 0 : CWhiteBalancerQZ640::AvePixels(s, a);
}
