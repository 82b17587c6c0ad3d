#include "controllers/whitebalancerqz630.h"

CWhiteBalancerQZ630::CWhiteBalancerQZ630(void** parts, CAM_IMAGE_INFO* imageInfo, uint32_t acceptCount)
    : CWhiteBalancerQZ610(parts, acceptCount), m_pImageInfo(imageInfo) {}

CWhiteBalancerQZ630::~CWhiteBalancerQZ630() = default;

int CWhiteBalancerQZ630::Measure() {
  if (!m_pImageInfo) return 0;
  const CAM_IMAGE_INFO& i = *m_pImageInfo;
  return MeasureFrom(i.WBR, i.WBGR, i.WBGB, i.WBB);
}

int CWhiteBalancerQZ630::AvePixels(int bSynchronized, tagCAM_AREA_AVE_EX* average) {
  std::lock_guard lock(m_lock);
  if (!CheckSync(bSynchronized)) return 0;
  if (m_pImageInfo && average) {
    const CAM_IMAGE_INFO& i = *m_pImageInfo;
    *average = AveragesFrom(i.WBR, i.WBGR, i.WBGB, i.WBB);
  }
  return 1;
}
