#include "controllers/whitebalancerqz640.h"


CWhiteBalancerQZ640::CWhiteBalancerQZ640(void** parts, CAM_IMAGE_INFO_CIF3* imageInfo, uint32_t acceptCount)
    : CWhiteBalancerQZ610(parts, acceptCount), m_pImageInfo(imageInfo) {}

CWhiteBalancerQZ640::~CWhiteBalancerQZ640() = default;

int CWhiteBalancerQZ640::SetRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  std::lock_guard lock(m_lock);
  if (RefusedWhileCalibrating() || !CheckSync(bSynchronized)) return 0;
  return SetRegionWith(region, 0, m_wLastArea, "Set WB Region( X Y W H ) = ( %d %d %d %d )\n");
}

int CWhiteBalancerQZ640::SetRegion2(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  std::lock_guard lock(m_lock);
  if (RefusedWhileCalibrating() || !CheckSync(bSynchronized)) return 0;
  return SetRegionWith(region, 1);
}

int CWhiteBalancerQZ640::Measure() {
  if (!m_pImageInfo) return 0;
  const uint32_t* a = m_pImageInfo->wbAverage;
  return MeasureFrom(a[0], a[1], a[2], a[3]);
}

int CWhiteBalancerQZ640::AvePixels(int bSynchronized, tagCAM_AREA_AVE_EX* average) {
  std::lock_guard lock(m_lock);
  if (!CheckSync(bSynchronized)) return 0;
  if (!average) return 1;
  *average = tagCAM_AREA_AVE_EX{};
  if (m_pImageInfo) {
    const uint32_t* a = m_pImageInfo->wbAverage;
    *average = AveragesFrom(a[0], a[1], a[2], a[3]);
  }
  return 1;
}
