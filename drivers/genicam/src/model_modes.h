#pragma once
// The seven models' mode and settings classes: a mode of a model is marked by
// its class; a model's settings own their hot-pixel sub-settings and convert
// regions between mode and sensor-area coordinates (the QZ460 copies them).

#include <memory>

#include "cdk/sub_settings.h"
#include "crest_mode.h"
#include "timing.h"

namespace kvi::cdk {

template <std::int32_t Type>
class CModelMode : public CVRN_CrestMode {
 public:
  explicit CModelMode(const CVRN_CrestMode& filledTemplate) : CVRN_CrestMode(filledTemplate) {}
  // Scaled by the sensor area's width ratio, on both axes.
  ResultCode GetBinnedPixelSize(std::int32_t* width, std::int32_t* height) const override;
};

template <std::int32_t Type>
class CModelSettings;

// A model's timing sub-settings; they answer for the settings that own them.
template <std::int32_t Type>
class CModelTimingSettings : public CCalibratedTimingSettings {
 public:
  explicit CModelTimingSettings(CModelSettings<Type>* owner) : CCalibratedTimingSettings(owner), owner_(owner) {}
  std::uint64_t GetFrameTime() const override { return CalibratedFramePeriod(); }
  std::uint64_t GetExposureReadoutTime() const override;
  std::uint64_t GetSettingsSwitchTime(ICameraSettings* other) const override;
  bool RequiresRestart(ICameraSettings* other) const override;
  std::uint64_t GetReadoutTime() const override { return 0; }
  const CalibrationRow* GetCalibrationTable(std::int32_t* rows) const override {
    return ModelCalibrationTable(Type, rows);
  }

 private:
  CModelSettings<Type>* owner_;
};

template <std::int32_t Type>
class CModelSettings : public CVRN_CrestSettings {
 public:
  static constexpr bool kHotPixels = Type != kModelRB250;
  static constexpr bool kScaled = Type != kModelQZ460;

  CModelSettings(const CCameraBase& camera, std::uint32_t modeIndex, std::uint64_t exposureTime, double gain,
                 const CamRect* roi, std::shared_ptr<SharedParams> binningHWParams);
  CModelSettings(const CModelSettings& other);

  ResultCode RoiToSensor(const CamRect* in, CamRect* out) const override;
  ResultCode RoiFromSensor(const CamRect* in, CamRect* out) const override;
  std::shared_ptr<IHotPixelsCorrectionSettings> GetHotPixelsCorrectionSettings() const override {
    return hotPixelsSettings_;
  }
  std::shared_ptr<ICameraTimingSettings> GetTimingSettings() const override { return timingSettings_; }
  // Whether an exposure of these settings lies in their mode's long-exposure range.
  bool IsLongExposure() const;
  std::shared_ptr<ICameraSettings> CloneImpl() const override { return std::make_shared<CModelSettings>(*this); }

 private:
  // The current mode when it is one of this model's, with its image size.
  ResultCode ModelMode(std::shared_ptr<CVRN_CrestMode>* mode, CamSize* image) const;

  std::shared_ptr<CModelTimingSettings<Type>> timingSettings_;
  std::shared_ptr<CHotPixelsCorrectionSettingsBase> hotPixelsSettings_;
};

using CZRM800Mode = CModelMode<kModelZRM800>;
using CQZ430Mode = CModelMode<kModelQZ430>;
using CQZ430MMode = CModelMode<kModelQZ430M>;
using CQZ460Mode = CModelMode<kModelQZ460>;
using CRB250Mode = CModelMode<kModelRB250>;
using CKS512CMode = CModelMode<kModelKS512C>;
using CKS524MMode = CModelMode<kModelKS524M>;
using CZRM800Settings = CModelSettings<kModelZRM800>;
using CQZ430Settings = CModelSettings<kModelQZ430>;
using CQZ430MSettings = CModelSettings<kModelQZ430M>;
using CQZ460Settings = CModelSettings<kModelQZ460>;
using CRB250Settings = CModelSettings<kModelRB250>;
using CKS512CSettings = CModelSettings<kModelKS512C>;
using CKS524MSettings = CModelSettings<kModelKS524M>;
using CZRM800TimingSettings = CModelTimingSettings<kModelZRM800>;
using CQZ430TimingSettings = CModelTimingSettings<kModelQZ430>;
using CQZ430MTimingSettings = CModelTimingSettings<kModelQZ430M>;
using CQZ460TimingSettings = CModelTimingSettings<kModelQZ460>;
using CRB250TimingSettings = CModelTimingSettings<kModelRB250>;
using CKS512CTimingSettings = CModelTimingSettings<kModelKS512C>;
using CKS524MTimingSettings = CModelTimingSettings<kModelKS524M>;

}  // namespace kvi::cdk
