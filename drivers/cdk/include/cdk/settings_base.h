#pragma once
// The settings base: every setter validates its value against the current
// mode, stores it and re-runs the driver's consistency test.

#include <cstdint>
#include <memory>
#include <vector>

#include "cdk/interfaces.h"

namespace kvi::cdk {

class CCameraBase;

using ModeList = std::vector<std::shared_ptr<ICameraMode>>;

class CCameraSettingsBase : public ICameraSettings {
 public:
  // Shares the camera's mode list; throws std::out_of_range for a mode index
  // past a non-empty list.
  CCameraSettingsBase(const CCameraBase& camera, std::uint32_t modeIndex, std::uint64_t exposureTime,
                      std::int32_t flagValue, double parameter1, std::uint64_t rangedValue, const CamRect* roi,
                      std::int32_t triggerMode);
  CCameraSettingsBase(const CCameraSettingsBase&) = default;
  CCameraSettingsBase& operator=(const CCameraSettingsBase&) = delete;

  int GetInterfaceVersion() const override { return 3; }
  std::shared_ptr<ISubSettings> GetSubSettings(std::int32_t type) const override;
  bool IsValid() const override { return valid_; }
  std::shared_ptr<ICameraSettings> Clone() const override { return CloneImpl(); }
  std::uint32_t GetModeIndex() const override { return modeIndex_; }
  ResultCode SetModeIndex(std::uint32_t index) override;
  std::shared_ptr<ICameraMode> GetMode(std::int32_t index) const override;
  std::int32_t GetFlagValue() const override { return flagValue_; }
  ResultCode SetFlagValue(std::int32_t value) override;
  std::uint64_t GetExposureTime() const override { return exposureTime_; }
  ResultCode SetExposureTime(std::uint64_t value) override;
  ResultCode GetParameter(std::int32_t type, double* out) const override;
  ResultCode SetParameter(std::int32_t type, double value) override;
  ResultCode GetRangedValue(std::uint64_t* out) const override;
  ResultCode SetRangedValue(std::uint64_t value) override;
  ResultCode TransferTo(const std::shared_ptr<ICameraSettings>& target) const override;
  ResultCode GetRoi(std::int32_t* x, std::int32_t* y, std::int32_t* width, std::int32_t* height) const override;
  ResultCode SetRoi(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) override;
  std::int32_t GetTriggerMode() const override { return triggerMode_; }
  ResultCode SetTriggerMode(std::int32_t mode) override;
  std::int32_t GetTriggerActivation() const override { return 0; }
  ResultCode SetTriggerActivation(std::int32_t) override { return NotSupported; }
  std::int32_t GetListedValue() const override { return listedValue_; }
  ResultCode SetListedValue(std::int32_t value) override;
  ResultCode GetMeasurementRegion(std::int32_t* x, std::int32_t* y, std::int32_t* width,
                                  std::int32_t* height) const override;
  ResultCode SetMeasurementRegion(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) override;
  ResultCode GetHardwareRoiGeometry(std::uint32_t* xOffset, std::uint32_t* yOffset, std::uint32_t* width,
                                    std::uint32_t* height, std::uint32_t* bytesPerLine, std::int32_t* formatA,
                                    std::uint16_t* bitsPerChannel, std::uint64_t* totalBytes) const override;
  ResultCode RoiToSensor(const CamRect* in, CamRect* out) const override;
  ResultCode RoiFromSensor(const CamRect* in, CamRect* out) const override;
  std::uint32_t GetTriggerModeMask() const override;

  // What driver settings classes add or override.
  virtual std::shared_ptr<ICameraTimingSettings> GetTimingSettings() const { return {}; }
  virtual std::shared_ptr<ICameraFrameCorrectionSettings> GetFrameCorrectionSettings() const { return {}; }
  virtual std::shared_ptr<ISubSettings> GetReservedSettings2() const { return {}; }
  virtual std::shared_ptr<ICameraWhiteBalanceSettings> GetWhiteBalanceSettings() const { return {}; }
  virtual std::shared_ptr<ISubSettings> GetReservedSettings4() const { return {}; }
  virtual std::shared_ptr<ICameraShadingCorrectionSettings> GetShadingCorrectionSettings() const { return {}; }
  virtual std::shared_ptr<IExtendedSettings> GetExtendedSettings() const { return {}; }
  virtual std::shared_ptr<IHotPixelsCorrectionSettings> GetHotPixelsCorrectionSettings() const { return {}; }
  virtual std::shared_ptr<ICameraSettings> CloneImpl() const = 0;
  virtual bool IsExposureTimeValid(std::uint64_t value) const;
  virtual bool IsFlagValueValid(std::int32_t value) const;
  virtual bool IsRegionValid(const CamRect* rect) const;
  virtual bool IsParameterValid(std::int32_t type, double value) const;
  virtual bool IsRangedValueValid(std::int64_t value) const;
  virtual bool IsListedValueValid(std::int32_t value) const;
  virtual bool IsTriggerModeValid(std::int32_t value) const;
  virtual bool IsConsistent() const = 0;
  virtual ResultCode GetAcquisitionRoi(std::int32_t* x, std::int32_t* y, std::int32_t* width,
                                       std::int32_t* height) const;

  bool CurrentModeSupportsHardwareRoi() const;
  const std::shared_ptr<ModeList>& Modes() const { return modes_; }
  void SetHardwareRoi(bool on) { hardwareRoi_ = on; }
  bool HardwareRoi() const { return hardwareRoi_; }

 protected:
  bool ModeIndexInList() const { return modes_ && modeIndex_ < modes_->size(); }
  // The mode at the settings' index: empty past the list or for an empty entry.
  std::shared_ptr<ICameraMode> CurrentMode() const;
  // The entry at an index; throws std::out_of_range past the list.
  const std::shared_ptr<ICameraMode>& ModeAt(std::uint32_t index) const;
  ResultCode StoreAndTest();

 private:
  std::shared_ptr<ModeList> modes_;
  std::uint32_t modeIndex_;
  std::uint64_t exposureTime_;
  std::int32_t flagValue_;
  CamRect roi_;
  double parameter1_;
  double parameter2_ = 1.0;
  std::uint64_t rangedValue_;
  std::int32_t listedValue_ = 0;
  CamRect measurement_;
  std::int32_t triggerMode_;
  bool valid_ = true;
  bool hardwareRoi_ = true;
};

// Scales the edges of a rectangle between two sizes with exact fractions,
// rounding halves away from zero. A zero source size leaves the rectangle as it is.
void ScaleRect(CamRect* out, const CamRect* in, CamSize from, CamSize to);

// Scales a rectangle between two resolutions, in place, keeping it inside the
// target width and height and at least one pixel large. A zero source size
// leaves it unchanged.
void ScaleRoiToResolution(std::int32_t fromWidth, std::int32_t fromHeight, std::int32_t toWidth,
                          std::int32_t toHeight, CamRect* rect);

}  // namespace kvi::cdk
