#pragma once
// CWhiteBalancerQZ610: the white balancer of the QZ610 and QZ620 cameras.

#include "controllers/whitebalancerqz.h"

class CWhiteBalancerQZ610 : public CWhiteBalancerQZ {
 public:
  CWhiteBalancerQZ610(void** parts, uint32_t acceptCount);
  ~CWhiteBalancerQZ610() override;

  int CalibrateBalance(int bSynchronized) override;
  int SetMode(int bSynchronized, tagCAM_WB_MODE mode) override;
  int GetMode(int bSynchronized, tagCAM_WB_MODE* mode) override;
  int SetRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int GetRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int SetRGBGain(int bSynchronized, double r, double g, double b) override;
  int GetRGBGain(int bSynchronized, double* r, double* g, double* b) override;
  int AvePixels(int bSynchronized, tagCAM_AREA_AVE_EX* average) override;
  void NotifyCalibrationRequestAcceptance() override { NotifyCycle(); }
  int ExecCalibrationProcess(int32_t* ended) override { return ExecCycle(ended); }
  int StopCalibration() override { return StopCycle(); }
  void SetTimeout(uint32_t ms) override { m_cycle.SetTimeout(ms); }

  // Gain -> word: integer part in bits 8-15, fraction in 1/128 in bits 0-6.
  static uint16_t ConvertRGBGainToFW(double gain);
  static double ConvertFWToRGBGain(uint16_t word);

 protected:
  // The measurement of one frame (the protected CalibrateBalance).
  int Measure() override;
  // Checks, writes and stores three gains (0.1 to 5.0 each).
  int SetGains(double r, double g, double b);
  // Writes three gain words and keeps what they stand for.
  int WriteGainWords(uint16_t words[3]);
  bool CheckSync(int bSynchronized);
  // The measurement and averages of the models that read R, Gr, Gb and B of
  // the latest frame's image information.
  int MeasureFrom(uint64_t r, uint64_t gr, uint64_t gb, uint64_t b);
  static tagCAM_AREA_AVE_EX AveragesFrom(uint64_t r, uint64_t gr, uint64_t gb, uint64_t b);
  // The gain word that makes a colour of quotient q (32 fraction bits) neutral.
  static uint16_t GainWord(uint64_t quotient);
  int SetRegionWith(tagCAM_RECTANGLE_EX* region, int noOrientation, uint16_t* lastArea = nullptr,
                    const char* trace = nullptr);

  double m_dGain[3] = {1.0, 1.0, 1.0};
  tagCAM_RECTANGLE_EX m_stRegion{0, 0, 679, 511};
  tagCAM_WB_MODE m_eMode = static_cast<tagCAM_WB_MODE>(2);
};
