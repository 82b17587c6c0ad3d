#include "controllers/exposurecontrollerqz610.h"

#include <iterator>

#include "entry/sdkframe.h"

namespace {

// Permission by function id (1 to 38) and EXP state (0 manual, 1 one-time
// AE, 2 continuous AE, 3 AE locked); id 0 and unknown ids are refused.
constexpr uint8_t kPermission[20][4] = {
    {0, 0, 0, 0},  // 0
    {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1},  // 1-5
    {1, 1, 1, 0}, {1, 1, 1, 1}, {0, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 1, 1},  // 6-10
    {1, 1, 1, 1}, {0, 1, 1, 1}, {0, 1, 1, 1}, {0, 1, 1, 1}, {1, 1, 0, 0},  // 11-15
    {1, 1, 0, 0}, {1, 0, 1, 1}, {1, 1, 1, 1}, {0, 1, 0, 0},                // 16-19
};

constexpr long kIsoQZ610[] = {200, 400, 800, 1600, 3200};

}  // namespace

CExposureControllerQZ610::CExposureControllerQZ610(void** parts) : CExposureControllerQZ(parts) {
  m_pExposureTime = &m_cExposureTimeQZ610;
  GetSpeed(&m_stAeShutterSpeed, m_pExposureTime->GetMinIndex());
  m_stManualShutterSpeed = m_stAeShutterSpeed;
  m_dPreviousSFLSpeed = GetSpeed(m_pExposureTime->GetMinIndex());
}

CExposureControllerQZ610::~CExposureControllerQZ610() = default;

int CExposureControllerQZ610::GetFuncEnable(long function, long state) const {
  if (state < 0 || state > 3 || function < 1 || function > ID_FNC_EXP_LAST) return 0;
  if (function >= 20) return 1;
  return kPermission[function][state];
}

int CExposureControllerQZ610::CheckGetISOValue(long iso, uint16_t* code) const {
  return LookupIsoCode(kIsoQZ610, std::size(kIsoQZ610), iso, code);
}

int CExposureControllerQZ610::CheckGetISO(uint16_t code, long* iso) const {
  return LookupIso(kIsoQZ610, std::size(kIsoQZ610), code, iso);
}

int CExposureControllerQZ610::SetMode(int bSynchronized, tagCAM_EXP_MODE mode) {
  std::lock_guard lock(m_lock);
  return ChangeMode(bSynchronized, mode);
}

int CExposureControllerQZ610::SetManualShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) {
  std::lock_guard lock(m_lock);
  if (!CheckFunc(ID_FNC_EXP_SETMANUALSHUTTERSPEED) || !CheckSync(bSynchronized)) return 0;
  return SetManualShutterSpeedOnGrid(speed);
}

int CExposureControllerQZ610::GetAvePixelsData(tagCAM_AREA_AVE_EX* average) {
  OutputDebugLogA("QZ610 : GetAvePixelsData\n");
  return ReadAvePixelsParam(average);
}

void CExposureControllerQZ610::PauseWaitChecks(int width, int height, int* wait) {
  auto changed = [wait](bool differs, int value) {
    if (differs) *wait = value;
  };
  changed(width != m_lPauseWidth || height != m_lPauseHeight, 2);
  m_lPauseWidth = width;
  m_lPauseHeight = height;

  tagCAM_IP_ORIENTATION orientation{};
  long zoomX = 0, zoomY = 0;
  tagCAM_LV_ZOOM_RATE_VALUE rate{};
  tagCAM_LV_BINNING_MODE binning{};
  if (!m_pConverter || !m_pConverter->GetLVOrientation(&orientation)) orientation = {};
  if (!m_pConverter || !m_pConverter->GetLVZoom(&zoomX, &zoomY, &rate)) zoomX = zoomY = 0, rate = {};
  if (!m_pConverter || !m_pConverter->GetLVBinningMode(&binning)) binning = {};
  changed(orientation != m_ePauseOrientation, 2);
  m_ePauseOrientation = orientation;
  changed(zoomX != m_lPauseZoomX || zoomY != m_lPauseZoomY || rate != m_ePauseZoomRate, 2);
  m_lPauseZoomX = zoomX;
  m_lPauseZoomY = zoomY;
  m_ePauseZoomRate = rate;
  changed(m_eIPColorMode != m_ePauseColor, 4);
  m_ePauseColor = m_eIPColorMode;
  changed(m_lIso != m_lPauseIso, 12);
  m_lPauseIso = m_lIso;
  changed(binning != m_ePauseBinning, 12);
  m_ePauseBinning = binning;
  PauseWaitColourChecks(wait);
  changed(m_lEffectiveTarget != m_lPauseTarget, 12);
  m_lPauseTarget = m_lEffectiveTarget;
  changed(m_lAdjustment != m_lPauseAdjustment, 12);
  m_lPauseAdjustment = m_lAdjustment;
  const uint32_t now = TickCount();
  const uint32_t elapsed = now >= m_dwPauseTick ? now - m_dwPauseTick : m_dwPauseTick - now;
  changed(elapsed > 2000, 16);
  m_dwPauseTick = now;
}

int CExposureControllerQZ610::GetAutoPauseWaitCount(int width, int height) {
  std::lock_guard lock(m_lock);
  int wait = 0;
  PauseWaitChecks(width, height, &wait);
  return wait;
}
