#pragma once
// The QZ430 camera model: a colour sensor with five acquisition modes, two
// pixel clocks split at 7 s of exposure, the run-time log, and a dummy frame
// after software-trigger settings that change the exposure class, the mode or
// the sensor area.

#include <cstdint>
#include <memory>

#include "runtime_log.h"
#include "vrn_base_camera.h"
#include "vrn_base_mode.h"

namespace kvi::cdk {

class CQZ430Mode : public CVRNBaseMode {
 public:
  CQZ430Mode(const CVRNBaseMode& base, std::uint16_t readoutWidth, std::uint16_t readoutHeight)
      : CVRNBaseMode(base), readoutWidth_(readoutWidth), readoutHeight_(readoutHeight) {}
  ResultCode GetBinnedPixelSize(std::int32_t* width, std::int32_t* height) const override;
  bool IsAcquisitionMode() const override { return true; }
  bool SupportsHardwareRoi() const override { return true; }
  std::uint16_t ReadoutWidth() const { return readoutWidth_; }
  std::uint16_t ReadoutHeight() const { return readoutHeight_; }

 private:
  std::uint16_t readoutWidth_;
  std::uint16_t readoutHeight_;
};

class CQZ430Settings : public CVRNBaseSettings {
 public:
  class CQZ430TimingSettings : public CVRNBaseSettings::CTimingSettings {
   public:
    using CTimingSettings::CTimingSettings;
    std::uint64_t GetFrameTime() const override;
    std::uint64_t GetSettingsSwitchTime(ICameraSettings* to) const override;
  };

  CQZ430Settings(const CCameraBase& camera, std::uint32_t modeIndex, std::uint64_t exposure, const CamRect& roi,
                 std::shared_ptr<SharedParams> constraints);
  CQZ430Settings(const CQZ430Settings& other);

  std::shared_ptr<ICameraSettings> CloneImpl() const override { return std::make_shared<CQZ430Settings>(*this); }
  bool IsConsistent() const override { return true; }
  std::shared_ptr<ICameraTimingSettings> GetTimingSettings() const override { return timing_; }
  ResultCode TransferTo(const std::shared_ptr<ICameraSettings>& target) const override;
  ResultCode RoiToSensor(const CamRect* in, CamRect* out) const override;
  ResultCode RoiFromSensor(const CamRect* in, CamRect* out) const override;

 private:
  std::shared_ptr<CQZ430TimingSettings> timing_;
};

class CQZ430Camera : public CVRNBaseCamera {
 public:
  explicit CQZ430Camera(std::uint16_t cameraIndex, cmos::CRunTimeLog::Timing timing = cmos::CRunTimeLog::DefaultTiming());

  ResultCode InitCamera() override;
  ResultCode ExitCamera() override;
  ResultCode ApplySettings(const std::shared_ptr<ICameraSettings>& settings, bool force) override;
  ResultCode StartCamera() override;
  ResultCode OnInitialized() override;
  int GetSensorValue() override { return 15; }
  bool IsUsablePixelClock(std::uint32_t clock) override { return clock == 395 || clock == 118; }
  int GetExposureRange(std::uint32_t clock, double* range) override;

  bool RestartPending() const { return restartPending_; }
  cmos::CRunTimeLog& RunTimeLog() { return runTimeLog_; }

 private:
  cmos::CRunTimeLog runTimeLog_;
  bool restartPending_ = false;
};

}  // namespace kvi::cdk
