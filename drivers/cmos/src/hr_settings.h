#pragma once
// Settings of the TK340, whose modes may read a larger area than the image
// they deliver: beside the ROI they keep it in the read area's coordinates and
// the even-aligned rectangle the sensor reads out.

#include <cstdint>
#include <memory>

#include "rbtk_settings.h"

namespace kvi::cdk {

class CVRNModeHR;

// The frame correction of the TK340: a second digital gain (value 8) on the modes that offer it,
// and no floored gains.
class CFrameCorrectionSettingsHR : public CFrameCorrectionSettings {
 public:
  using CFrameCorrectionSettings::CFrameCorrectionSettings;
  CFrameCorrectionSettingsHR(ICameraSettings* owner, const CFrameCorrectionSettingsHR& source)
      : CFrameCorrectionSettings(owner, source), secondGain_(source.secondGain_) {}
  ResultCode GetCorrectionValue(std::int32_t index, double* value) const override;
  ResultCode SetCorrectionValue(std::int32_t index, double value) override;

 private:
  // False when the current mode's feature word lacks bit 0x4000.
  bool SecondGainOffered() const;
  double secondGain_ = 1.0;
};

class CVRNSettingsHR : public CCameraSettingsBase {
 public:
  class CTimingSettingsHR : public CCameraTimingSettingsBase {
   public:
    explicit CTimingSettingsHR(CVRNSettingsHR* owner) : CCameraTimingSettingsBase(owner), owner_(owner) {}
    std::uint64_t GetFrameTime() const override;
    std::uint64_t GetExposureReadoutTime() const override;
    std::uint64_t GetSettingsSwitchTime(ICameraSettings* to) const override;
    bool RequiresRestart(ICameraSettings* to) const override;
    std::uint64_t GetReadoutTime() const override;

   private:
    // The spacing of the mode's grid at the exposure.
    std::uint64_t RowTime(std::uint64_t exposure) const;
    CVRNSettingsHR* owner_;
  };

  class CWBSettingsHR : public CVRNSettings::CWBSettings {
   public:
    using CVRNSettings::CWBSettings::CWBSettings;
    // Stored whatever it is; 0 and the one-shot request 4 answer 0.
    ResultCode SetWhiteBalanceMode(std::int32_t mode) override;
  };

  class CShadingSettingsHR : public CVRNSettings::CShadingSettings {
   public:
    using CVRNSettings::CShadingSettings::CShadingSettings;
  };

  class CExtSettingsHR : public CVRNSettings::CExtSettings {
   public:
    using CVRNSettings::CExtSettings::CExtSettings;
  };

  CVRNSettingsHR(const CCameraBase& camera, std::uint32_t modeIndex, std::uint64_t exposure, const CamRect& roi);
  CVRNSettingsHR(const CVRNSettingsHR& source);

  std::shared_ptr<ICameraSettings> CloneImpl() const override { return std::make_shared<CVRNSettingsHR>(*this); }
  bool IsConsistent() const override { return true; }
  ResultCode TransferTo(const std::shared_ptr<ICameraSettings>& target) const override;
  // Stores the ROI, then its read-area and hardware rectangles; a refused ROI changes none of them.
  ResultCode SetRoi(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) override;
  ResultCode GetHardwareRoiGeometry(std::uint32_t* xOffset, std::uint32_t* yOffset, std::uint32_t* width,
                                    std::uint32_t* height, std::uint32_t* bytesPerLine, std::int32_t* formatA,
                                    std::uint16_t* bitsPerChannel, std::uint64_t* totalBytes) const override;
  ResultCode RoiToSensor(const CamRect* in, CamRect* out) const override;
  ResultCode RoiFromSensor(const CamRect* in, CamRect* out) const override;

  std::shared_ptr<ICameraTimingSettings> GetTimingSettings() const override { return timing_; }
  std::shared_ptr<ICameraFrameCorrectionSettings> GetFrameCorrectionSettings() const override {
    return frameCorrection_;
  }
  std::shared_ptr<ICameraWhiteBalanceSettings> GetWhiteBalanceSettings() const override { return whiteBalance_; }
  std::shared_ptr<ICameraShadingCorrectionSettings> GetShadingCorrectionSettings() const override { return shading_; }
  std::shared_ptr<IExtendedSettings> GetExtendedSettings() const override { return extended_; }

  CFrameCorrectionSettingsHR& FrameCorrection() const { return *frameCorrection_; }
  CWBSettingsHR& WhiteBalance() const { return *whiteBalance_; }
  const CVRNModeHR* CurrentHrMode() const;
  // In the read area's coordinates.
  const CamRect& HardwareRoi() const { return hardwareRoi_; }
  const CamRect& ScaledRoi() const { return scaledRoi_; }

 private:
  CamRect hardwareRoi_;
  CamRect scaledRoi_;
  std::shared_ptr<CTimingSettingsHR> timing_;
  std::shared_ptr<CFrameCorrectionSettingsHR> frameCorrection_;
  std::shared_ptr<CWBSettingsHR> whiteBalance_;
  std::shared_ptr<CShadingSettingsHR> shading_;
  std::shared_ptr<CExtSettingsHR> extended_;
};

}  // namespace kvi::cdk
