#pragma once
// CExposureTimeQZ640: the grid of the QZ640 (408 speeds, 1/44000 s to 60 s);
// application forms, references and adjusted times are computed.

#include "controllers/exposuretime.h"

class CExposureTimeQZ640 : public CExposureTime {
 public:
  uint32_t GetAppDenominator(long index) const override;
  uint32_t GetAppNumerator(long index) const override;
  double GetAdjustment(long index, long adjustment) const override;
  uint32_t GetFWDenominator(long index) const override;
  uint32_t GetFWNumerator(long index) const override;
  int32_t GetMaxIndex() const override { return 407; }
  int32_t GetMinIndex() const override { return 0; }
  int32_t GetReference(long index) const override;
  static uint32_t GetGreatestCommonDivisor(uint32_t a, uint32_t b);
};
