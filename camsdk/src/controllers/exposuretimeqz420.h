#pragma once
// CExposureTimeQZ420: the USB-direct cameras' grid of shutter speeds, each a
// rational in seconds (returned as stored, 10/125 not 2/25) with its exposure
// in microseconds. Lookups outside the grid answer 0 and write nothing.

#include <cstdint>

#include "camsdk/camtypes.h"

class CExposureTimeQZ420 {
 public:
  virtual ~CExposureTimeQZ420() = default;
  static long GetMaxIndex();
  static int GetSpeed(long index, tagCAM_RATIONAL* out);
  static int GetSpeedMicroseconds(long index, unsigned long* out);
};
