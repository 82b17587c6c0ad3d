#pragma once
// CExposureControllerQZ620: adds the real exposure limit, the gained exposure
// mode and the custom monochrome weighting of the AE averages; normal and SFL
// AE run every fifth frame, custom AE every second.

#include "controllers/exposurecontrollerqz610.h"

class CExposureControllerQZ620 : public CExposureControllerQZ610 {
 public:
  explicit CExposureControllerQZ620(void** parts);
  ~CExposureControllerQZ620() override;

  int SetGainedExposureMode(int bSynchronized, unsigned long mode) override;
  int GetGainedExposureMode(int bSynchronized, long* mode) override;
  int SetRealExposureLimit(int bSynchronized, tagCAM_RATIONAL* limit) override;
  int GetRealExposureLimit(int bSynchronized, tagCAM_RATIONAL* limit) override;
  int SetCustomBWCoefficient(double c1, double c2, double c3) override;
  int SetAECoefficientUse(int use) override;
  int GetAvePixelsData(tagCAM_AREA_AVE_EX* average) override;

 protected:
  void PauseWaitColourChecks(int* wait) override;
  // The custom weighting, when the coefficient use flag is set.
  void WeightAverages(tagCAM_AREA_AVE_EX* average) const;

  unsigned long m_ulGainedExposureMode = 0;
  double m_dCustomBW[3] = {1.0, 1.0, 1.0};
  int m_bAECoefficientUse = 0;
  double m_dPauseCoefficients[3] = {0.299, 0.587, 0.114};
};
