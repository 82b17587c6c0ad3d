#pragma once
// CFocusIndicatorCore: the focus indicator's interface, in slot order.

#include <cstdint>

#include "camsdk/camtypes.h"

class CFocusIndicatorCore {
 public:
  virtual ~CFocusIndicatorCore() = default;
  virtual int Initialize() = 0;
  virtual int GetIndicatorValue(int bSynchronized, long* indicator, long* maxIndicator, long* focusValue,
                                long* maxFocusValue) = 0;
  virtual int GetIndicator32Value(int bSynchronized, long* indicator, long* maxIndicator, uint32_t* focusValue32,
                                  uint32_t* maxFocusValue32) = 0;
  virtual int SetRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) = 0;
  virtual int GetRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) = 0;
  virtual int SetRegion2(int bSynchronized, const tagCAM_RECTANGLE_EX* region) = 0;
  virtual int GetRegion2(int bSynchronized, tagCAM_RECTANGLE_EX* region) = 0;
  virtual int Reset(int bSynchronized) = 0;
  virtual int AvePixels(int bSynchronized, tagCAM_AREA_AVE_EX* average) = 0;
  virtual int CalculateIndicatorValue() = 0;
  virtual int Start(int bSynchronized) = 0;
  virtual int Stop(int bSynchronized) = 0;
  virtual void CancelWaitingIndicatorCalculation() = 0;
  virtual int GetLastError(tagCAM_ERROR* last) = 0;
  virtual int GetDetailError(tagCAM_ERROR* last, tagCAM_ERROR* detail) = 0;
};
