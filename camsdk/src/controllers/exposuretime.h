#pragma once
// CExposureTime: a model's grid of shutter speeds, indexed from the shortest
// exposure: the application form (reduced rational, seconds), the firmware
// form, a reference in 10-microsecond units for the searches, and the time
// after an exposure-adjustment step (a third of a stop). Indices outside
// GetMinIndex to GetMaxIndex are refused: the values read 0.

#include <cstdint>

#include "camsdk/camtypes.h"

class CExposureTime {
 public:
  virtual ~CExposureTime() = default;
  virtual uint32_t GetAppDenominator(long index) const = 0;
  virtual uint32_t GetAppNumerator(long index) const = 0;
  virtual double GetAdjustment(long index, long adjustment) const = 0;
  virtual uint32_t GetFWDenominator(long index) const = 0;
  virtual uint32_t GetFWNumerator(long index) const = 0;
  virtual int32_t GetMaxIndex() const = 0;
  virtual int32_t GetMinIndex() const = 0;
  virtual int32_t GetReference(long index) const = 0;

  double GetApp(long index) const;
  tagCAM_RATIONAL GetAppRational(long index);
  bool IsValidIndex(long index) const { return index >= GetMinIndex() && index <= GetMaxIndex(); }
};
