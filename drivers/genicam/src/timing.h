#pragma once
// The timing sub-settings of the GenICam models: frame periods from each
// model's calibration table of measured segments, exposure durations, and
// whether and how long a switch between two settings takes.

#include <cstdint>

#include "cdk/sub_settings.h"

namespace kvi::cdk {

struct CalibrationRow {
  std::int32_t modeIndex;
  std::int32_t triggerMode;
  std::uint64_t exposureFrom;
  std::uint64_t exposureTo;
  std::int64_t offset;  // the period at exposure 0 on this segment's line
  double slope;         // period increase per nanosecond of exposure
};

class CCalibratedTimingSettings : public CCameraTimingSettingsBase {
 public:
  using CCameraTimingSettingsBase::CCameraTimingSettingsBase;
  virtual const CalibrationRow* GetCalibrationTable(std::int32_t* rows) const = 0;
  virtual const CalibrationRow* GetSecondaryCalibrationTable(std::int32_t* rows) const;
  virtual std::int32_t GetCalibrationSelector() const { return 0; }
  virtual std::int32_t GetCalibrationModeIndex() const;
  // The owner's calibrated frame period; 0 without rows for its mode and trigger mode.
  std::uint64_t CalibratedFramePeriod() const;
};

// The calibration table of a model; empty for a type without a camera class.
const CalibrationRow* ModelCalibrationTable(std::int32_t modelType, std::int32_t* rows);

}  // namespace kvi::cdk
