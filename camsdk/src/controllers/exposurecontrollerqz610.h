#pragma once
// CExposureControllerQZ610: the exposure controller of the QZ610 (and the
// base of the later models): the shared permission table, the mode change,
// the manual shutter speed on the QZ610 grid, ISO 200 to 3200 and the
// auto-pause wait count.

#include "controllers/exposurecontrollerqz.h"
#include "controllers/exposuretimeqz610.h"

class CExposureControllerQZ610 : public CExposureControllerQZ {
 public:
  explicit CExposureControllerQZ610(void** parts);
  ~CExposureControllerQZ610() override;

  int SetMode(int bSynchronized, tagCAM_EXP_MODE mode) override;
  int SetManualShutterSpeed(int bSynchronized, tagCAM_RATIONAL* speed) override;
  int SetGainedExposureMode(int, unsigned long) override { return 0; }
  int GetGainedExposureMode(int, long*) override { return 0; }
  int SetCCDSensitivityMode(int, long) override { return 0; }
  int GetCCDSensitivityMode(int, long*) override { return 0; }
  int SetAeValueOffset(int, long) override { return 1; }
  int SetRealExposureLimit(int, tagCAM_RATIONAL*) override { return NotSupported(); }
  int GetRealExposureLimit(int, tagCAM_RATIONAL*) override { return NotSupported(); }
  int SetCustomBWCoefficient(double, double, double) override { return NotSupported(); }
  int SetAECoefficientUse(int) override { return 1; }
  int GetAvePixelsData(tagCAM_AREA_AVE_EX* average) override;
  int GetFuncEnable(long function, long state) const override;
  int CheckGetISOValue(long iso, uint16_t* code) const override;
  int CheckGetISO(uint16_t code, long* iso) const override;
  int GetAutoPauseWaitCount(int width, int height) override;

 protected:
  // The checks of GetAutoPauseWaitCount that the later models extend; each
  // finding a change gives its wait.
  void PauseWaitChecks(int width, int height, int* wait);
  virtual void PauseWaitColourChecks(int*) {}

  CExposureTimeQZ610 m_cExposureTimeQZ610;
  // Values seen by the previous GetAutoPauseWaitCount.
  long m_lPauseWidth = 0, m_lPauseHeight = 0;
  tagCAM_IP_ORIENTATION m_ePauseOrientation{};
  long m_lPauseZoomX = 0, m_lPauseZoomY = 0;
  tagCAM_LV_ZOOM_RATE_VALUE m_ePauseZoomRate{};
  tagCAM_IP_COLOR_MODE m_ePauseColor = kCAM_IP_COLOR;
  long m_lPauseIso = 200;
  tagCAM_LV_BINNING_MODE m_ePauseBinning{};
  long m_lPauseTarget = 87;
  long m_lPauseAdjustment = 0;
  uint32_t m_dwPauseTick = 0;
};
