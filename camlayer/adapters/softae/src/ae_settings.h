#pragma once
// The soft auto exposure's wrappers of the source's modes and settings: in
// modes whose entry runs soft AE they answer the automatic-exposure operations
// themselves and keep the AE parameters; everything else is forwarded.

#include <cstdint>
#include <memory>

#include "ae_types.h"
#include "kvi/cam/adapter_base.h"

namespace kvi::cam {

class CAEAdapterMode : public CAdapterBaseMode {
 public:
  CAEAdapterMode(std::shared_ptr<ICameraMode> source, const tModeExtension& entry)
      : CAdapterBaseMode(std::move(source)), entry_(entry) {}
  const tModeExtension& Entry() const { return entry_; }

  std::uint32_t GetModeIndex() const override;
  std::uint32_t GetUsageFlags() const override;
  std::uint32_t GetSupportedExposureModes() const override;
  eCamResult GetHistogramDescription(std::uint32_t id, tHistogramDescription* out) const override;
  eCamResult GetAeTargetAbove(double value, double* out, std::int16_t* kind) const override;
  eCamResult GetAeTargetBelow(double value, double* out, std::int16_t* kind) const override;
  bool SupportsAutoExposure() const override { return true; }
  eCamResult GetAeAdjustmentEntry(std::uint16_t index, std::int32_t* value, ICamString* label) const override;
  eCamResult GetAeModeEntry(std::uint16_t index, std::int32_t* id, ICamString* name) const override;

 private:
  tModeExtension entry_;
};

// What the adapter keeps of the applied settings.
struct tAEState {
  std::uint32_t state = 0;  // 0 off, 1 automatic, 2 evaluate only
  double compensationGain = 1.0;
  double aeGain = 1.0;
  std::int32_t projectionIndex = -1;
};

class CAEAdapterSettings : public CAdapterBaseSettings {
 public:
  CAEAdapterSettings(std::shared_ptr<ICameraSettings> source, const tAEState& state, const tAEParameters& parameters,
                     std::uint32_t modeIndex, tCameraExtensionPtr table);
  ~CAEAdapterSettings() override;

  const tAEState& State() const { return state_; }
  void SetCompensationGain(double gain) { state_.compensationGain = gain; }
  const tAEParameters& Parameters() const { return parameters_; }
  tAEParameters& Parameters() { return parameters_; }
  const tCameraExtensionPtr& Table() const { return table_; }
  const tModeExtension* Entry() const { return table_ ? table_->Entry(modeIndex_) : nullptr; }
  bool InSoftAEMode() const;
  bool PeakMetering() const;
  double PeakTarget() const;
  void SetPeakMetering(bool on);
  void SetPeakTarget(double value);

  // The AE gain: the source's channel 8 when the source carries it, else our own.
  double GetAeGain() const;
  void SetAeGain(double gain);
  // The measurement square in frame (ROI) coordinates.
  tRoi GetAeRegionRect() const;
  // The factor of the current adjustment step; 1 when there is none.
  double StepFactor() const;

  std::shared_ptr<ICameraSettings> Clone() const override;
  eCamResult SetExposureMode(std::uint32_t mode, std::uint32_t reserved) override;
  std::uint32_t GetExposureMode(std::uint32_t reserved) const override;
  eCamResult SetModeIndex(std::uint32_t index) override;
  std::uint32_t GetModeIndex() const override { return modeIndex_; }
  std::shared_ptr<ICameraMode> GetMode(std::uint32_t index) const override;
  eCamResult GetMeasurementEnabled() const override;
  eCamResult SetMeasurementEnabled(bool on) override;
  eCamResult SetMeasurementRegion(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) override;
  eCamResult GetMeasurementRegion(std::int32_t* x, std::int32_t* y, std::int32_t* w, std::int32_t* h) const override;
  eCamResult SetExtraValue(std::uint32_t id, std::uint64_t value) override;
  eCamResult GetExtraValue(std::uint32_t id, std::uint64_t* out) const override;
  eCamResult SetChannelValue(std::uint32_t channel, double value) override;
  eCamResult GetChannelValue(std::uint32_t channel, double* out) const override;
  eCamResult SetContrast(double value) override;
  eCamResult SetAeRegion(double area, std::int32_t x, std::int32_t y) override;
  eCamResult GetAeRegion(double* area, std::int32_t* kind, std::int32_t* x, std::int32_t* y) const override;
  eCamResult SetAeAdjustment(std::int32_t step) override;
  eCamResult GetAeAdjustment(std::int32_t* out) const override;
  eCamResult SetAeMetering(std::int32_t metering) override;
  eCamResult GetAeMetering(std::int32_t* out) const override;

 private:
  bool DigitalGainMode() const;
  void UpdateSourceMeasurement();
  void ForwardMeasurementRegion();
  void UpdateTargetLevel();

  tAEState state_;
  tAEParameters parameters_;
  std::uint32_t modeIndex_;
  tCameraExtensionPtr table_;
};

// The AE target list's neighbours of a value (0.1, 1, 30, 100).
eCamResult AeTargetAbove(double value, double* out);
eCamResult AeTargetBelow(double value, double* out);

}  // namespace kvi::cam
