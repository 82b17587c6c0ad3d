#pragma once
// The KS-512C camera model: a colour sensor built like the KS-536M, with
// modes halving the sensor per binning factor, one usable clock and a fixed
// row-pair time. Kind 10 is its monochrome variant, which no factory makes.

#include <cstdint>
#include <memory>

#include "imx253_304.h"

namespace kvi::cdk {

class CIMX264Mode : public CIMX253_304Mode {
 public:
  using CIMX253_304Mode::CIMX253_304Mode;
};

class CIMX264Settings : public CIMX253_304Settings {
 public:
  using CIMX253_304Settings::CIMX253_304Settings;
  std::shared_ptr<ICameraSettings> CloneImpl() const override { return std::make_shared<CIMX264Settings>(*this); }
  std::uint64_t RowPairTime() const override { return 26'500; }
  std::uint64_t BoostFactor() const override { return 0; }
};

class CIMX264Camera : public CVRNBaseCamera {
 public:
  CIMX264Camera(std::uint16_t cameraIndex, int kind) : CVRNBaseCamera(cameraIndex, kind) {}
  int GetInterfaceVersion() const override { return 3; }
  ResultCode OnInitialized() override;
  int GetSensorValue() override { return 12; }
  // The lowest discrete clock only.
  bool IsUsablePixelClock(std::uint32_t clock) override;

 private:
  void AddCapabilities(CIMX264Mode& mode) const;
};

}  // namespace kvi::cdk
