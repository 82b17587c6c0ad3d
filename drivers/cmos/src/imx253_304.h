#pragma once
// The KS-536M and KS-524M camera models: monochrome sensors whose modes follow
// the binning factors the camera offers, with a gain-boost twin of each mode
// when the sensor has gain boost, and timing from fixed per-row constants.

#include <cstdint>
#include <memory>

#include "vrn_base_camera.h"
#include "vrn_base_mode.h"

namespace kvi::cdk {

class CIMX253_304Mode : public CVRNBaseMode {
 public:
  using CVRNBaseMode::CVRNBaseMode;
  // The area read is set from the settings' region, so the modes read a hardware area.
  bool SupportsHardwareRoi() const override { return true; }
};

class CIMX253_304Settings : public CVRNBaseSettings {
 public:
  class CIMX253_304TimingSettings : public CVRNBaseSettings::CTimingSettings {
   public:
    explicit CIMX253_304TimingSettings(CIMX253_304Settings* owner) : CTimingSettings(owner) {}
    std::uint64_t GetFrameTime() const override;
    std::uint64_t GetSettingsSwitchTime(ICameraSettings* to) const override;
  };

  CIMX253_304Settings(const CCameraBase& camera, int kind, std::uint32_t modeIndex, std::uint64_t exposure,
                      const CamRect& region, std::shared_ptr<SharedParams> constraints);
  CIMX253_304Settings(const CIMX253_304Settings& other);

  std::shared_ptr<ICameraSettings> CloneImpl() const override {
    return std::make_shared<CIMX253_304Settings>(*this);
  }
  bool IsConsistent() const override { return true; }
  std::shared_ptr<ICameraTimingSettings> GetTimingSettings() const override { return timing_; }
  ResultCode TransferTo(const std::shared_ptr<ICameraSettings>& target) const override;

  // Read-out time of two rows (ns).
  virtual std::uint64_t RowPairTime() const;
  // Exposure factor of gain boost across binnings; 0: the exposure ignores gain boost.
  virtual std::uint64_t BoostFactor() const { return kind_ == 12 ? 385 : 345; }
  int Kind() const { return kind_; }

 private:
  int kind_;
  std::shared_ptr<CIMX253_304TimingSettings> timing_;
};

class CIMX253_304Camera : public CVRNBaseCamera {
 public:
  CIMX253_304Camera(std::uint16_t cameraIndex, int kind) : CVRNBaseCamera(cameraIndex, kind) {}
  int GetInterfaceVersion() const override { return 3; }
  ResultCode OnInitialized() override;
  int GetSensorValue() override { return 7; }
  // The lowest and the second-lowest discrete clock.
  bool IsUsablePixelClock(std::uint32_t clock) override;
};

// Helpers the sensor-named models share.
// Selects square binning by the horizontal factor, sending the code only when it changes.
void SelectSquareBinning(quvi::HCAM camera, int x);
// The gain-boost twin of a mode: a copy with property 5 and " GainBoost" appended to its name.
template <class Mode>
std::shared_ptr<Mode> GainBoostTwin(const Mode& mode) {
  auto twin = std::make_shared<Mode>(mode);
  twin->SetModeProperty(5, 1);
  twin->SetName(mode.Name() + L" GainBoost");
  return twin;
}
// Reads an is_AOI pair (two ints).
void ReadAoiPair(quvi::HCAM camera, std::uint32_t command, int* pair);

}  // namespace kvi::cdk
