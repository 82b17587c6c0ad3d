#pragma once
// The QZ460 camera model: a colour sensor larger than the QZ430's with a 4K
// mode, clocks of 395 and 197 MHz, and hot-pixel lists stored in the camera.
// No status lamp and no restart after software-trigger settings.

#include <cstdint>
#include <memory>

#include "hot_pixel_models.h"

namespace kvi::cdk {

// Its image is the area read: the readout size equals the image size.
class CQZ460Mode : public CQZ430Mode {
 public:
  using CQZ430Mode::CQZ430Mode;
};

class CQZ460Settings : public CHotPixelModelSettings {
 public:
  CQZ460Settings(const CCameraBase& camera, std::uint64_t exposure, const CamRect& roi,
                 std::shared_ptr<SharedParams> constraints);
  std::shared_ptr<ICameraSettings> CloneImpl() const override { return std::make_shared<CQZ460Settings>(*this); }
  const CQZ430Mode* ReadoutMode() const override { return dynamic_cast<const CQZ460Mode*>(CurrentMode().get()); }
  // The kit's identity conversion.
  ResultCode RoiToSensor(const CamRect* in, CamRect* out) const override {
    return CCameraSettingsBase::RoiToSensor(in, out);
  }
  ResultCode RoiFromSensor(const CamRect* in, CamRect* out) const override {
    return CCameraSettingsBase::RoiFromSensor(in, out);
  }
};

class CQZ460Camera : public CHotPixelModelCamera {
 public:
  explicit CQZ460Camera(std::uint16_t cameraIndex,
                        kvi::cdk::CRunTimeLog::Timing timing = kvi::cdk::CRunTimeLog::DefaultTiming());

  ResultCode InitCamera() override;
  ResultCode ApplySettings(const std::shared_ptr<ICameraSettings>& settings, bool force) override;
  ResultCode StartCamera() override { return CVRNBaseCamera::StartCamera(); }

 protected:
  std::vector<ModeRow> TableRows() const override;
  void FillTemplate(CCameraModeBase& kit) override;
  std::shared_ptr<CQZ430Mode> MakeMode(const CVRNBaseMode& base, const ModeRow& row) override {
    return std::make_shared<CQZ460Mode>(base, row.readoutWidth, row.readoutHeight);
  }
  void AddCapabilities(CQZ430Mode& mode, int index, const ModeRow& row) override;
  bool RaisesVerticalSteps() const override { return false; }
  std::shared_ptr<ICameraSettings> MakeFirstSettings(std::uint64_t exposure, const CamRect& roi,
                                                     std::shared_ptr<SharedParams> constraints) override;
};

}  // namespace kvi::cdk
