#include "controllers/focusindicatorqz630.h"

#include <algorithm>

#include "entry/sdkframe.h"

CFocusIndicatorQZ630::CFocusIndicatorQZ630(void** parts, CAM_IMAGE_INFO* imageInfo)
    : CFocusIndicatorQZ(parts), m_pImageInfo(imageInfo) {}

CFocusIndicatorQZ630::~CFocusIndicatorQZ630() = default;

void CFocusIndicatorQZ630::ResetIndicators() {
  CFocusIndicatorQZ::ResetIndicators();
  m_ulFocus32Value = m_ulFocus32MaxValue = 0;
}

int CFocusIndicatorQZ630::GetIndicatorValue(int bSynchronized, long* indicator, long* maxIndicator, long* focusValue,
                                            long* maxFocusValue) {
  if (!CFocusIndicatorQZ::GetIndicatorValue(bSynchronized, indicator, maxIndicator, focusValue, maxFocusValue))
    return 0;
  OutputDebugLogFormatA("*** QZ630 m_lIndicatorCurrentValue = %d\n", static_cast<int>(m_lIndicatorCurrentValue));
  if (focusValue) OutputDebugLogFormatA("*** QZ630 m_ulFocusCurrentValue = %d\n", static_cast<int>(*focusValue));
  if (maxFocusValue)
    OutputDebugLogFormatA("*** QZ630 m_ulFocusCurrentMaxValue = %d\n", static_cast<int>(*maxFocusValue));
  return 1;
}

int CFocusIndicatorQZ630::GetIndicator32Value(int bSynchronized, long* indicator, long* maxIndicator,
                                              uint32_t* focusValue32, uint32_t* maxFocusValue32) {
  std::lock_guard lock(m_lock);
  if (!CheckSync(bSynchronized)) return 0;
  if (indicator) *indicator = m_lIndicatorCurrentValue;
  if (maxIndicator) *maxIndicator = m_lIndicatorMaxValue;
  if (focusValue32) *focusValue32 = m_ulFocus32Value;
  if (maxFocusValue32) *maxFocusValue32 = m_ulFocus32MaxValue;
  return 1;
}

bool CFocusIndicatorQZ630::FrameFocus(uint32_t* value32) {
  if (!m_pImageInfo) return false;
  const CAM_IMAGE_INFO& i = *m_pImageInfo;
  const uint64_t n = static_cast<uint64_t>(i.FCSW) * i.FCSH;
  *value32 = static_cast<uint32_t>(RoundDiv(static_cast<uint64_t>(i.FCS) * i.FCSK, n * 128));
  return true;
}

int CFocusIndicatorQZ630::CalculateIndicatorValue() {
  std::lock_guard lock(m_lock);
  if (!m_bStarted) return 1;
  uint32_t v = 0;
  if (!FrameFocus(&v)) return 0;
  m_ulFocus32Value = v;
  m_ulFocus32MaxValue = std::max(m_ulFocus32MaxValue, v);
  TakeFocusValue(EightBit(v));
  return 1;
}

int CFocusIndicatorQZ630::AvePixels(int bSynchronized, tagCAM_AREA_AVE_EX* average) {
  std::lock_guard lock(m_lock);
  if (!CheckSync(bSynchronized)) return 0;
  int32_t value = 0;
  if (m_pImageInfo) {
    const CAM_IMAGE_INFO& i = *m_pImageInfo;
    const uint32_t n = static_cast<uint32_t>(i.FCSW) * i.FCSH;
    if (n != 0) {
      const uint64_t e = static_cast<uint64_t>(i.FCS / n) * i.FCSK;
      const uint64_t rounded = (e >> 7) + ((e & 0x7F) >= 0x40 ? 1 : 0);
      value = static_cast<int32_t>(EightBit(rounded));
    }
  }
  OutputDebugLogFormatA("Focus評価値 = %d\n", value);
  if (average) *average = tagCAM_AREA_AVE_EX{value, value, value};
  return 1;
}
