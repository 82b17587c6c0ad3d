#pragma once
// Per-model tuning values, read by the adapters and the camera layer.

#include <cstdint>
#include <string>
#include <vector>

#include "kvi/cam/types.h"

namespace kvi::cam {

struct tContrast {
  double contrast = 1.0;
  bool given = false;
};

struct tAdjustmentStep {
  std::int32_t id = 0;
  double factor = 1.0;
  std::wstring label;
};

// Singletons, never deleted through the interface.
class KVICAM_INTERFACE ICameraCustomization {
 public:
  virtual double GetAeTargetLevel(bool peakMetering, const tContrast* contrast) const = 0;  // 0
  virtual double GetAeTolerance() const = 0;                                               // 1
  virtual double GetAePeakFraction() const = 0;                                            // 2
  virtual int GetAeSkipFrames() const = 0;                                                 // 3
  virtual bool Value4() const = 0;
  virtual bool Value5() const = 0;
  virtual bool Value6() const = 0;
  virtual double Value7() const = 0;
  virtual int Value8() const = 0;
  virtual int Value9() const = 0;
  virtual int Value10() const = 0;
  virtual bool SupportsAutoWhiteBalance() const = 0;  // 11
  virtual bool Value12() const = 0;
  virtual int Value13() const = 0;
  virtual double Value14() const = 0;
  virtual double Value15() const = 0;
  virtual double Value16() const = 0;
  virtual bool Value17() const = 0;
  virtual int Value18() const = 0;
  virtual bool Value19() const = 0;
  virtual bool Value20() const = 0;
  virtual bool Value21(bool* out) const = 0;
  virtual bool HasMeteringVariants(int lastStepId) const = 0;  // 22
  virtual int Value23(bool argument) const = 0;
  virtual bool Value24() const = 0;
  virtual bool Value25() const = 0;
  virtual int Value26() const = 0;
  virtual bool Value27() const = 0;
  virtual std::vector<tAdjustmentStep> GetAeAdjustmentSteps() const = 0;  // 28

 protected:
  ~ICameraCustomization() = default;
};

}  // namespace kvi::cam
