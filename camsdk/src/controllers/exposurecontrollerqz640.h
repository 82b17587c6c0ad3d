#pragma once
// CExposureControllerQZ640: the QZ640 grid, ISO 100 to 3200 with a second
// ISO gain, the AE histogram area and coefficients, a rotation of ten manual
// shutter speeds, the SFL2 automatic exposure from the head's histogram, and
// the automatic AE target of CAutoAETargetValueQZ640.

#include "controllers/exposurecontrollerqz620.h"
#include "controllers/exposuretimeqz640.h"
#include "framegrabber/imageinfo.h"

class CExposureControllerQZ640 : public CExposureControllerQZ620 {
 public:
  CExposureControllerQZ640(void** parts, CAM_IMAGE_INFO_CIF3* imageInfo);
  ~CExposureControllerQZ640() override;

  int SetRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) override;
  int SetRegion2(int bSynchronized, const tagCAM_RECTANGLE_EX* region) override;
  int GetRegion2(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int SetMode(int bSynchronized, tagCAM_EXP_MODE mode) override;
  int GetIso(int bSynchronized, long* iso) override;
  int SetIsoGain(int bSynchronized, long gain, long second) override;
  int GetIsoGain(int bSynchronized, long* gain, long* second) override;
  int SetIPColor(tagCAM_IP_COLOR_MODE mode) override;
  int SetCustomBWCoefficient(double c1, double c2, double c3) override;
  int SetManualShutterSpeed2(int bSynchronized, tagCAM_ROTATE_RATIONALS* items, long count) override;
  int GetManualShutterSpeed2(int bSynchronized, tagCAM_ROTATE_RATIONALS* items) override;
  int SetRotationCount(int bSynchronized, long count) override;
  int GetRotationCount(int bSynchronized, long* count) override;
  int SetSFL2Param(int bSynchronized, tagCAM_AE_SFL2_MODE mode, double ratio, double threshold) override;
  int GetSFL2AeValue(int bSynchronized, unsigned long* value) override;
  int SetHistRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) override;
  int GetHistRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int SetHistCoef(int bSynchronized, double r, double g, double b) override;
  int GetHistCoef(int bSynchronized, double* r, double* g, double* b) override;
  int SetAutoAETargetValueMode(int mode) override;
  int GetAutoAETargetValueMode(int* mode) override;
  int SetContrastMode(long mode) override;
  int ExecAeControlForSFL2Auto(int width, int height) override;
  int SetAeParam(tagCAM_EXP_MODE mode) override;
  int GetAvePixelsData(tagCAM_AREA_AVE_EX* average) override;
  void ResetAEExecCounterAll() override;
  void ResetAEExecCounter(tagCAM_EXP_MODE mode) override;
  int CheckGetISOValue(long iso, uint16_t* code) const override;
  int CheckGetISO(uint16_t code, long* iso) const override;
  int IsEnableAeMode(tagCAM_EXP_MODE mode) override { return mode >= 0 && mode <= 12; }

  virtual int UpdateHistCoef();
  virtual int GetSFL2AeValueFromImageInfo(int width, int height, unsigned long* value, long* aux,
                                          double* saturationRatio);
  virtual int CalcNextAeShutterSpeedForSFL2Auto(long value, double saturationRatio, const tagCAM_RATIONAL& speed,
                                                long target, double threshold, long* index, tagCAM_RATIONAL* next);
  virtual double DetermineTargetValueForSaturationInSFL2Auto(double seconds);
  virtual tagCAM_AE_STATUS JudgeExposureStatusForSFL2Auto(long value, long index, long target);

  // The 8.8 fixed-point word of a histogram coefficient (0 to just under 2).
  static uint16_t HistCoefWord(double c);

 protected:
  // The three AE inputs of the image information: histogram, saturation level
  // (14-bit scale) and AE value gain (256 = 1.0).
  const uint32_t* ImageInfoHistogram() const { return m_pImageInfo->tableD; }
  uint32_t ImageInfoSaturationLevel() const { return m_pImageInfo->oneValue; }
  uint32_t ImageInfoAeValueGain() const { return m_pImageInfo->fourValues[0]; }
  int SetAutoAETargetValue();
  // After a mode, colour or coefficient change: the table's target (auto mode
  // on) and fresh histogram coefficients.
  int RefreshTargetAndCoefficients();
  int SetAeRegionWith(const tagCAM_RECTANGLE_EX* region, int noOrientation, bool remember);

  CExposureTimeQZ640 m_cExposureTimeQZ640;
  CAM_IMAGE_INFO_CIF3* m_pImageInfo;
  long m_lRotationCount = 1;
  tagCAM_RATIONAL m_stRotation[10] = {};
  unsigned long m_ulLastSFL2AeValue = 0;
  long m_lSFL2Channel = 1;
  int m_iAutoAETargetValueMode = 1;
  long m_lContrastMode = 1;
  uint16_t m_wLastHistCoef[3] = {0, 0, 0};
  uint16_t m_wLastAeArea[4] = {0, 0, 0, 0};
  tagCAM_AE_SFL2_MODE m_eSFL2Mode = static_cast<tagCAM_AE_SFL2_MODE>(1);
  double m_dSFL2Ratio = 0.001;
  double m_dSFL2Threshold = 0.001;
  long m_lSFL2Counter = 5;
  double m_dBorderValue[3] = {1.0, 0.125, 0.01};
  long m_lTempTargetValue[4] = {1, 10, 50, 100};
  Judgement m_stSFL2Judgement;
  double m_dPreviousSFL2Speed = 0;
};
