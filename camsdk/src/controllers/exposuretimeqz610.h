#pragma once
// CExposureTimeQZ610: the grid of the QZ610, QZ620 and QZ630 (401 speeds,
// 1/44000 s to 60 s), each with its thirteen adjusted times as grid entries.

#include "controllers/exposuretime.h"

class CExposureTimeQZ610 : public CExposureTime {
 public:
  uint32_t GetAppDenominator(long index) const override;
  uint32_t GetAppNumerator(long index) const override;
  double GetAdjustment(long index, long adjustment) const override;
  uint32_t GetFWDenominator(long index) const override;
  uint32_t GetFWNumerator(long index) const override;
  int32_t GetMaxIndex() const override { return 400; }
  int32_t GetMinIndex() const override { return 0; }
  int32_t GetReference(long index) const override;
};
