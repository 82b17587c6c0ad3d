#include "controllers/focusindicatorqz640.h"

#include "entry/sdkframe.h"

CFocusIndicatorQZ640::CFocusIndicatorQZ640(void** parts, CAM_IMAGE_INFO_CIF3* imageInfo)
    : CFocusIndicatorQZ630(parts, nullptr), m_pCif3Info(imageInfo) {}

CFocusIndicatorQZ640::~CFocusIndicatorQZ640() = default;

bool CFocusIndicatorQZ640::FrameFocus(uint32_t* value32) {
  if (!m_pCif3Info) return false;
  const uint64_t n = static_cast<uint64_t>(m_pCif3Info->focusWindow[2]) * m_pCif3Info->focusWindow[3];
  *value32 = n == 0 ? 0 : static_cast<uint32_t>(m_pCif3Info->focusSum / n);
  return true;
}

int CFocusIndicatorQZ640::SetRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) {
  std::lock_guard lock(m_lock);
  if (!CheckSync(bSynchronized)) return 0;
  return SetRegionWith(region, 0, m_wLastArea);
}

int CFocusIndicatorQZ640::SetRegion2(int bSynchronized, const tagCAM_RECTANGLE_EX* region) {
  std::lock_guard lock(m_lock);
  if (!CheckSync(bSynchronized)) return 0;
  return SetRegionWith(region, 1);
}

int CFocusIndicatorQZ640::GetRegion2(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  std::lock_guard lock(m_lock);
  if (!CheckSync(bSynchronized)) return 0;
  return GetRegionWith(region, 1);
}

int CFocusIndicatorQZ640::AvePixels(int bSynchronized, tagCAM_AREA_AVE_EX* average) {
  if (!m_pCif3Info) return 0;
  std::lock_guard lock(m_lock);
  if (!CheckSync(bSynchronized)) return 0;
  int32_t value = 0;
  const uint64_t n = static_cast<uint64_t>(m_pCif3Info->focusWindow[2]) * m_pCif3Info->focusWindow[3];
  if (n != 0) value = static_cast<int32_t>(EightBit(((m_pCif3Info->focusSum / n) * m_pCif3Info->focusScale) >> 7));
  OutputDebugLogFormatA("Focus評価値 = %d\n", value);
  if (average) *average = tagCAM_AREA_AVE_EX{value, value, value};
  return 1;
}
