#include "controllers/focusindicatorqz.h"

#include <algorithm>
#include <chrono>

CFocusIndicatorQZ::CFocusIndicatorQZ(void** parts) : CFgController(parts) {}
CFocusIndicatorQZ::~CFocusIndicatorQZ() = default;

uint32_t CFocusIndicatorQZ::TickCount() const {
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

bool CFocusIndicatorQZ::CheckSync(int bSynchronized) {
  if (bSynchronized != 0) return true;
  SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
  return false;
}

int CFocusIndicatorQZ::SetFcsAreaToFW(uint16_t* words, long bytes) {
  return m_pBoard && WriteParam(AreaParam(), words, bytes) ? 1 : 0;
}

void CFocusIndicatorQZ::ResetIndicators() {
  m_lIndicatorCurrentValue = m_lIndicatorMaxValue = 0;
  m_ulFocusCurrentValue = m_ulFocusCurrentMaxValue = 0;
}

int CFocusIndicatorQZ::GetIndicatorValue(int bSynchronized, long* indicator, long* maxIndicator, long* focusValue,
                                         long* maxFocusValue) {
  std::lock_guard lock(m_lock);
  if (!CheckSync(bSynchronized)) return 0;
  if (indicator) *indicator = m_lIndicatorCurrentValue;
  if (maxIndicator) *maxIndicator = m_lIndicatorMaxValue;
  if (focusValue) *focusValue = static_cast<long>(m_ulFocusCurrentValue);
  if (maxFocusValue) *maxFocusValue = static_cast<long>(m_ulFocusCurrentMaxValue);
  return 1;
}

int CFocusIndicatorQZ::GetIndicator32Value(int, long*, long*, uint32_t*, uint32_t*) {
  SetError(kCAM_API_NOT_SUPPORTED);
  return 0;
}

int CFocusIndicatorQZ::SetRegionWith(const tagCAM_RECTANGLE_EX* region, int noOrientation, uint16_t* lastArea) {
  const tagCAM_RECTANGLE_EX wanted = RegionOrFull(region);
  if (!PlaceRegion(wanted, noOrientation, kCAM_FCS_INVALID_REGION, lastArea, nullptr,
                   [&](uint16_t* area) { return SetFcsAreaToFW(area, 8) != 0; }))
    return 0;
  m_stRegion = wanted;
  MemoryLVCondition();
  ResetMaxIndicator();
  m_bWaitingCalculation = 1;
  return 1;
}

int CFocusIndicatorQZ::SetRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) {
  std::lock_guard lock(m_lock);
  if (!CheckSync(bSynchronized)) return 0;
  return SetRegionWith(region, 0);
}

int CFocusIndicatorQZ::GetRegionWith(tagCAM_RECTANGLE_EX* region, int noOrientation) {
  tagCAM_RECTANGLE_EX stored = m_stRegion;
  if (m_pConverter && region)
    m_pConverter->ConvertRegionInCurrentLVCondition(&m_stLVCondition, &stored, region, noOrientation);
  return 1;
}

int CFocusIndicatorQZ::GetRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) {
  std::lock_guard lock(m_lock);
  if (!CheckSync(bSynchronized)) return 0;
  return GetRegionWith(region, 0);
}

int CFocusIndicatorQZ::Reset(int bSynchronized) {
  std::lock_guard lock(m_lock);
  if (!CheckSync(bSynchronized)) return 0;
  m_lIndicatorCurrentValue = m_lIndicatorMaxValue = 0;
  m_ulFocusCurrentValue = m_ulFocusCurrentMaxValue = 0;
  return 1;
}

int CFocusIndicatorQZ::Start(int bSynchronized) {
  std::lock_guard lock(m_lock);
  if (!CheckSync(bSynchronized)) return 0;
  if (!m_bStarted) {
    m_lIndicatorCurrentValue = m_lIndicatorMaxValue = 0;
    m_ulFocusCurrentValue = m_ulFocusCurrentMaxValue = 0;
    m_bStarted = 1;
  }
  return 1;
}

int CFocusIndicatorQZ::Stop(int bSynchronized) {
  std::lock_guard lock(m_lock);
  if (!CheckSync(bSynchronized)) return 0;
  m_bStarted = 0;
  return 1;
}

void CFocusIndicatorQZ::CancelWaitingIndicatorCalculation() {
  std::lock_guard lock(m_lock);
  m_bWaitingCalculation = 0;
}

int CFocusIndicatorQZ::AvePixels(int bSynchronized, tagCAM_AREA_AVE_EX* average) {
  std::lock_guard lock(m_lock);
  if (!CheckSync(bSynchronized)) return 0;
  if (!m_pBoard) return 1;
  uint16_t value[2] = {};
  if (!ReadParam(49, value, 4)) return 0;
  if (average) *average = tagCAM_AREA_AVE_EX{value[0] & 0xFF, value[0] >> 8, value[1] & 0xFF};
  return 1;
}

int CFocusIndicatorQZ::CalculateIndicatorValue() {
  std::lock_guard lock(m_lock);
  if (!m_bStarted || m_bWaitingCalculation || !m_pBoard) return 1;
  uint16_t value[2] = {};
  if (!ReadParam(49, value, 4)) return 0;
  TakeFocusValue(std::max({value[0] & 0xFFu, static_cast<uint32_t>(value[0] >> 8), value[1] & 0xFFu}));
  return 1;
}

void CFocusIndicatorQZ::TakeFocusValue(uint32_t f) {
  m_ulFocusCurrentValue = f;
  m_ulFocusCurrentMaxValue = std::max(m_ulFocusCurrentMaxValue, f);
  m_lIndicatorCurrentValue = ConvertToIndicatorValue(f);
  ResetIndicatorValueProcess();
  m_lIndicatorMaxValue = std::max(m_lIndicatorMaxValue, m_lIndicatorCurrentValue);
}

long CFocusIndicatorQZ::ConvertToIndicatorValue(uint32_t f) {
  if (m_ulBaseFocusValue == 0) {
    if (f == 0) return 0;
    m_ulBaseFocusValue = f;
  }
  return static_cast<long>(f * 80.0 / m_ulBaseFocusValue);
}

void CFocusIndicatorQZ::ResetIndicatorValueToBase() {
  m_ulBaseFocusValue = m_ulFocusCurrentValue;
  m_lIndicatorCurrentValue = 80;
  m_lIndicatorMaxValue = 80;
}

bool CFocusIndicatorQZ::IsInIndicatorSmallChangeRange(long a) const {
  return std::max(m_lReferenceIndicator - 5, 0L) <= a && a <= m_lReferenceIndicator + 5;
}

void CFocusIndicatorQZ::ResetIndicatorValueProcess() {
  const long a = m_lIndicatorCurrentValue;
  if (a <= 20 || a >= 100) {
    ResetIndicatorValueToBase();
    m_bTracking = 0;
  } else if (a >= 51) {
    m_bTracking = 0;
  } else if (!m_bTracking) {
    m_lReferenceIndicator = a;
    m_dwWatchStart = TickCount();
    m_bTracking = 1;
  } else if (IsInIndicatorSmallChangeRange(a)) {
    if (TickCount() - m_dwWatchStart >= 5000) {
      ResetIndicatorValueToBase();
      m_bTracking = 0;
    }
  } else {
    m_lReferenceIndicator = a;
    m_dwWatchStart = TickCount();
  }
}
