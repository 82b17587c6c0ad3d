#pragma once
// Focus indicators of the frame-grabber cameras: each completed live frame
// gives a focus value of the region, shown as an indicator relative to a base
// (80 = the base) that follows the image. CFocusIndicatorQZ reads the focus
// value from the camera head.

#include <cstdint>

#include "controllers/fgcontroller.h"
#include "controllers/focusindicatorcore.h"

class CFocusIndicatorQZ : public CFocusIndicatorCore, public CFgController {
 public:
  explicit CFocusIndicatorQZ(void** parts);
  ~CFocusIndicatorQZ() override;

  int Initialize() override { return 1; }
  int GetIndicatorValue(int bSynchronized, long* indicator, long* maxIndicator, long* focusValue,
                        long* maxFocusValue) override;
  int GetIndicator32Value(int bSynchronized, long* indicator, long* maxIndicator, uint32_t* focusValue32,
                          uint32_t* maxFocusValue32) override;
  int SetRegion(int bSynchronized, const tagCAM_RECTANGLE_EX* region) override;
  int GetRegion(int bSynchronized, tagCAM_RECTANGLE_EX* region) override;
  int SetRegion2(int, const tagCAM_RECTANGLE_EX*) override { return 0; }
  int GetRegion2(int, tagCAM_RECTANGLE_EX*) override { return 0; }
  int Reset(int bSynchronized) override;
  int AvePixels(int bSynchronized, tagCAM_AREA_AVE_EX* average) override;
  int CalculateIndicatorValue() override;
  int Start(int bSynchronized) override;
  int Stop(int bSynchronized) override;
  void CancelWaitingIndicatorCalculation() override;
  int GetLastError(tagCAM_ERROR* last) override { return CopyLastError(last); }
  int GetDetailError(tagCAM_ERROR* last, tagCAM_ERROR* detail) override { return CopyDetailError(last, detail); }

 protected:
  virtual int SetFcsAreaToFW(uint16_t* words, long bytes);
  virtual int AreaParam() const { return 48; }
  // Clears the values a start or reset clears.
  virtual void ResetIndicators();

  bool CheckSync(int bSynchronized);
  // The indicator steps after a new 8-bit focus value f.
  void TakeFocusValue(uint32_t f);
  long ConvertToIndicatorValue(uint32_t focusValue);
  void ResetIndicatorValueProcess();
  void ResetIndicatorValueToBase();
  bool IsInIndicatorSmallChangeRange(long indicator) const;
  void ResetMaxIndicator() { m_lIndicatorMaxValue = 0; }
  int SetRegionWith(const tagCAM_RECTANGLE_EX* region, int noOrientation, uint16_t* lastArea = nullptr);
  int GetRegionWith(tagCAM_RECTANGLE_EX* region, int noOrientation);
  // Milliseconds of the watch (GetTickCount); tests replace it.
  virtual uint32_t TickCount() const;

  long m_lIndicatorCurrentValue = 0;
  long m_lIndicatorMaxValue = 0;
  tagCAM_RECTANGLE_EX m_stRegion{0, 0, 679, 511};
  int32_t m_bStarted = 0;
  int32_t m_bWaitingCalculation = 0;
  uint32_t m_ulBaseFocusValue = 0;
  uint32_t m_ulFocusCurrentValue = 0;
  uint32_t m_ulFocusCurrentMaxValue = 0;
  int32_t m_bTracking = 0;
  long m_lReferenceIndicator = 0;
  uint32_t m_dwWatchStart = 0;
};
