#pragma once
// Black balancers of the frame-grabber cameras. CBlackBalancerQZ keeps the
// mode, the region, the nominal offsets the application sees and the hardware
// offsets written (divided by the binning coefficient when the offset
// correction is on), the software black-balance mode and the monochrome
// coefficients, and measures from the camera head's evaluation value.

#include "controllers/blackbalancercore.h"
#include "controllers/calibrationcycle.h"

class CBlackBalancerQZ : public CBlackBalancerCore, public CBalancerCalibration {
 public:
  CBlackBalancerQZ(void** parts, uint32_t acceptCount);
  ~CBlackBalancerQZ() override;

  int Initialize() override { return 1; }
  int CalibrateBalance(int bSynchronized) override { return CalibrateCycle(bSynchronized); }
  int SetMode(int bSynchronized, tagCAM_BB_MODE mode) override;
  int GetMode(int bSynchronized, tagCAM_BB_MODE* mode) override;
  int SetRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int GetRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int SetRegion2(int, tagCAM_RECTANGLE_EX*) override { return 0; }
  int GetRegion2(int, tagCAM_RECTANGLE_EX*) override { return 0; }
  int SetRGBOffset(int bSynchronized, int16_t r, int16_t g, int16_t b) override;
  int GetRGBOffset(int bSynchronized, int16_t* r, int16_t* g, int16_t* b) override;
  int AvePixels(int bSynchronized, tagCAM_AREA_AVE_EX* average) override;
  void NotifyCalibrationRequestAcceptance() override { NotifyCycle(); }
  int ExecCalibrationProcess(int32_t* ended) override { return ExecCycle(ended); }
  int StopCalibration() override { return StopCycle(); }
  void SetTimeout(uint32_t ms) override { m_cycle.SetTimeout(ms); }
  int SetRGBOffsetCorrection(tagE_BB_CORRECTION correction) override;
  int CorrectCurrentRGBOffset(int bSynchronized, tagE_BB_CORRECTION_MODE mode) override;
  int SetLVBinningMode(tagCAM_LV_BINNING_MODE mode) override;
  int SetSIABinningMode(tagCAM_SIA_BINNING_MODE mode) override;
  int SetSWBBMode(int32_t mode, const uint8_t* lut8, const int16_t* lut16) override;
  void GetRGBHWOffset(int16_t* r, int16_t* g, int16_t* b) const override;
  void SelectLUT(long selection) override;
  void SetOBCorrection(long value) override;
  int SetCustomBWCoefficient(double r, double g, double b) override;
  void SetBBCoefficientUse(int32_t use) override;
  int GetLastError(tagCAM_ERROR* last) override { return CopyLastError(last); }
  int GetDetailError(tagCAM_ERROR* last, tagCAM_ERROR* detail) override { return CopyDetailError(last, detail); }

  static long GetOffsetCorrectionCoef(tagE_BB_CORRECTION correction, long binning);

 protected:
  int Measure() override;
  virtual int CheckOffsetRange(uint16_t r, uint16_t g, uint16_t b);
  virtual int SetBlackBalanceOffsetToFW(uint16_t* words, long bytes);
  virtual int SetBBAreaToFW(uint16_t* words, long bytes);
  virtual int GetBBTargetValue(uint16_t* target, long* bytes);
  // Parameter numbers of this balancer's sensor.
  virtual int AreaParam() const { return 41; }
  virtual int TargetParam() const { return 42; }
  virtual int OffsetParam() const { return 44; }

  bool CheckSync(int bSynchronized);
  int SetRGBOffset(int16_t r, int16_t g, int16_t b);
  int SetCorrectedRGBOffset(int16_t r, int16_t g, int16_t b, tagE_BB_CORRECTION_MODE mode);
  int SetRegionWith(tagCAM_RECTANGLE_EX* region, int noOrientation, uint16_t* lastArea = nullptr,
                    const char* trace = nullptr);
  int GetRegionWith(tagCAM_RECTANGLE_EX* region, int noOrientation);
  // The offset of a measured level m against a target t (both already scaled).
  int ApplyMeasuredOffset(int16_t offset);
  long LiveCoefficient() const;
  int GetBBEvaluation(tagCAM_AREA_AVE_EX* record);
  void GetBBValueAvePixels(tagCAM_AREA_AVE_EX* record) const;

  tagCAM_BB_MODE m_eMode{};
  tagCAM_RECTANGLE_EX m_stRegion{0, 0, 679, 511};
  int16_t m_sOffset[3] = {};
  int16_t m_sHWOffset[3] = {};
  tagE_BB_CORRECTION m_eCorrection = BB_CORRECTION_OFF;
  int32_t m_lLVBinning = 0;
  int32_t m_lSIABinning = 0;
  int32_t m_lSWBBMode = 0;
  std::mutex m_swModeLock;
  long m_lLUTSelection = 1;
  const uint8_t* m_pLut8 = nullptr;
  const int16_t* m_pLut16 = nullptr;
  long m_lOBCorrection = 0;
  double m_dBWCoef[3] = {0.299, 0.587, 0.114};
  int32_t m_bUseBWCoef = 0;
};
