#include "controllers/blackbalancerqz640.h"

#include <algorithm>


CBlackBalancerQZ640::CBlackBalancerQZ640(void** parts, CAM_IMAGE_INFO_CIF3* imageInfo, uint32_t acceptCount)
    : CBlackBalancerQZ(parts, acceptCount), m_pImageInfo(imageInfo) {
  m_stRegion = tagCAM_RECTANGLE_EX{0, 0, 1599, 1199};
}

CBlackBalancerQZ640::~CBlackBalancerQZ640() = default;

int CBlackBalancerQZ640::CheckOffsetRange(uint16_t r, uint16_t g, uint16_t b) {
  return r <= 4095 && g <= 4095 && b <= 4095;
}

int CBlackBalancerQZ640::SetRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  std::lock_guard lock(m_lock);
  if (RefusedWhileCalibrating() || !CheckSync(bSynchronized)) return 0;
  return SetRegionWith(region, 0, m_wLastArea, "Set BB Region( X Y W H ) = ( %d %d %d %d )\n");
}

int CBlackBalancerQZ640::SetRegion2(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  std::lock_guard lock(m_lock);
  if (RefusedWhileCalibrating() || !CheckSync(bSynchronized)) return 0;
  return SetRegionWith(region, 1);
}

int CBlackBalancerQZ640::GetRegion2(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  std::lock_guard lock(m_lock);
  if (!CheckSync(bSynchronized)) return 0;
  return GetRegionWith(region, 1);
}

tagCAM_AREA_AVE_EX CBlackBalancerQZ640::RecordLevel() const {
  const uint32_t* a = m_pImageInfo->block3Average;
  tagCAM_AREA_AVE_EX level{static_cast<int32_t>(a[0]), static_cast<int32_t>(std::max(a[1], a[2])),
                           static_cast<int32_t>(a[3])};
  GetBBValueAvePixels(&level);
  return level;
}

int CBlackBalancerQZ640::AvePixels(int bSynchronized, tagCAM_AREA_AVE_EX* average) {
  if (!average || !m_pImageInfo) return 0;
  std::lock_guard lock(m_lock);
  if (!CheckSync(bSynchronized)) return 0;
  *average = RecordLevel();
  return 1;
}

int CBlackBalancerQZ640::Measure() {
  if (!m_pImageInfo) return 0;
  if (!m_pBoard) {
    SetError(kCAM_API_INVALID_OBJECT);
    return 0;
  }
  uint16_t target = 0;
  long bytes = 2;
  if (!GetBBTargetValue(&target, &bytes)) return 0;
  const tagCAM_AREA_AVE_EX level = RecordLevel();
  const uint32_t t = (target & 0xFFu) * 64;
  auto scaled = [](int32_t c) { return static_cast<uint32_t>(c & 0xFF) * 64; };
  const uint32_t m = std::max({scaled(level.red), scaled(level.green), scaled(level.blue)});
  // No lower limit: a level below the target wraps above 4095 and is refused.
  const auto v = static_cast<uint16_t>(static_cast<long>(LiveCoefficient() * m) - static_cast<long>(t));
  return ApplyMeasuredOffset(static_cast<int16_t>(v));
}
