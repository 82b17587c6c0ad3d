#pragma once
// Settings of the RB/TK cameras: five sub-settings (timing, frame correction,
// white balance, shading, extended), a transfer between modes that keeps the
// picture's brightness and geometry, the sensor-aligned hardware ROI and the
// frame, readout and switch times the camera layer plans with.

#include <array>
#include <cstdint>
#include <memory>

#include "cdk/camera_base.h"
#include "cdk/settings_base.h"
#include "cdk/sub_settings.h"

namespace kvi::cdk {

class CVRNMode;

using ColorProfileId = std::array<std::uint8_t, 16>;
// The built-in profile identifier of a model kind (zeros for kinds without one).
ColorProfileId BuiltInColorProfileId(int kind);
// True only for the kinds with a built-in profile (1, 7, 3, 4, 5, 8) and their own identifier.
bool ColorProfileIdMatches(int kind, const std::uint8_t* id);
// The model kind of an RB/TK or TK340 mode, 0 for others.
int ModelKindOfMode(const ICameraMode* mode);
// The time to convert a frame's colours when the output profile is not the model's own.
std::uint64_t ColorConversionTime(const CCameraSettingsBase& settings, const ICameraMode& mode, int kind);

// The frame-correction values the frame processor applies: colour gains 1 to 3, a digital gain
// 4, contrast, gamma, sharpness, saturation and brightness. On the kit's interface the indexed
// groups 1 and 3 are the correction values and the gammas, group 2 the contrast, 4 the
// saturation, 5 the sharpness and the integer group 7 the brightness.
class CFrameCorrectionSettings : public CCameraFrameCorrectionSettingsBase {
 public:
  explicit CFrameCorrectionSettings(ICameraSettings* owner) : CCameraFrameCorrectionSettingsBase(owner) {}
  CFrameCorrectionSettings(ICameraSettings* owner, const CFrameCorrectionSettings& source);

  // 1..4 stored factors; 5..7 factors 1..3 floored to the camera's gain list (6 on a TK320).
  virtual ResultCode GetCorrectionValue(std::int32_t index, double* value) const;
  virtual ResultCode SetCorrectionValue(std::int32_t index, double value);
  // 1..3: 2.9 while the output profile is not the built-in one, else 1.0; 4: the gamma.
  ResultCode GetGamma(std::int32_t index, double* value) const;
  ResultCode SetGamma(std::int32_t index, double value);
  double Contrast() const { return contrast_; }
  void SetContrast(double value) { contrast_ = static_cast<float>(value); }
  std::int64_t Brightness() const { return brightness_; }
  void SetBrightness(std::int32_t value) { brightness_ = value; }
  double Saturation() const { return saturation_; }
  void SetSaturation(double value) { saturation_ = static_cast<float>(value); }
  double Sharpness() const { return sharpness_; }
  void SetSharpness(double value) { sharpness_ = static_cast<float>(value); }
  void SetProfileMismatch(bool on) { profileMismatch_ = on; }
  bool ProfileMismatch() const { return profileMismatch_; }

  ResultCode GetCorrectionValue1(std::int32_t index, double* value) const override {
    return value ? GetCorrectionValue(index, value) : InvalidArgument;
  }
  ResultCode SetCorrectionValue1(std::int32_t index, double value) override { return SetCorrectionValue(index, value); }
  ResultCode GetCorrectionValue2(double* value) const override { return Read(value, Contrast()); }
  ResultCode SetCorrectionValue2(double value) override {
    SetContrast(value);
    return Ok;
  }
  ResultCode GetCorrectionValue3(std::int32_t index, double* value) const override {
    return value ? GetGamma(index, value) : InvalidArgument;
  }
  ResultCode SetCorrectionValue3(std::int32_t index, double value) override { return SetGamma(index, value); }
  ResultCode GetCorrectionValue4(double* value) const override { return Read(value, Saturation()); }
  ResultCode SetCorrectionValue4(double value) override {
    SetSaturation(value);
    return Ok;
  }
  ResultCode GetCorrectionValue5(double* value) const override { return Read(value, Sharpness()); }
  ResultCode SetCorrectionValue5(double value) override {
    SetSharpness(value);
    return Ok;
  }
  ResultCode GetCorrectionValue7(std::int32_t* value) const override {
    if (!value) return InvalidArgument;
    *value = static_cast<std::int32_t>(brightness_);
    return Ok;
  }
  ResultCode SetCorrectionValue7(std::int32_t value) override {
    SetBrightness(value);
    return Ok;
  }

 protected:
  static ResultCode Read(double* out, double value) {
    if (!out) return InvalidArgument;
    *out = value;
    return Ok;
  }
  // The owner's current mode kind and gain list, when the owner has a current RB/TK mode.
  const CVRNMode* OwnerMode() const;

 private:
  std::array<double, 4> factors_{1.0, 1.0, 1.0, 1.0};
  float contrast_ = 1.0f;
  float gamma_ = 1.0f;
  float sharpness_ = 3.0f;
  float saturation_ = 0.0f;
  std::int32_t brightness_ = 0;
  bool profileMismatch_ = false;
};

class CVRNSettings : public CCameraSettingsBase {
 public:
  class CTimingSettings : public CCameraTimingSettingsBase {
   public:
    explicit CTimingSettings(CVRNSettings* owner) : CCameraTimingSettingsBase(owner), owner_(owner) {}
    std::uint64_t GetFrameTime() const override;
    // The exposure plus one row time for every image row.
    std::uint64_t GetExposureReadoutTime() const override;
    std::uint64_t GetSettingsSwitchTime(ICameraSettings* to) const override;
    bool RequiresRestart(ICameraSettings* to) const override;
    std::uint64_t GetReadoutTime() const override;

   private:
    CVRNSettings* owner_;
  };

  class CWBSettings : public CCameraWhiteBalanceSettingsBase {
   public:
    explicit CWBSettings(ICameraSettings* owner) : CCameraWhiteBalanceSettingsBase(owner) {}
    CWBSettings(ICameraSettings* owner, const CWBSettings& source)
        : CCameraWhiteBalanceSettingsBase(owner, source), region_(source.region_) {}
    ResultCode GetWhiteBalanceMode(std::int32_t* mode) const override;
    // Stored whatever it is; only the one-shot request 4 answers 0.
    ResultCode SetWhiteBalanceMode(std::int32_t mode) override;
    ResultCode GetWhiteBalanceExtra(CamRect* region) const override { return GetWhiteBalanceRegion(region); }
    ResultCode SetWhiteBalanceExtra(const CamRect* region) override {
      return region ? SetWhiteBalanceRegion(*region) : InvalidArgument;
    }
    ResultCode GetWhiteBalanceRegion(CamRect* region) const;
    ResultCode SetWhiteBalanceRegion(const CamRect& region);

   protected:
    CamRect region_;
  };

  class CShadingSettings : public CCameraShadingCorrectionSettingsBase {
   public:
    using CCameraShadingCorrectionSettingsBase::CCameraShadingCorrectionSettingsBase;
    // A mode other than 0 needs bit 0 or bit 1.
    ResultCode SetShadingMode(std::int32_t mode) override;
  };

  class CExtSettings : public CCameraExtendedSettingsBase {
   public:
    CExtSettings(CCameraSettingsBase* owner, CFrameCorrectionSettings* frameCorrection, const ColorProfileId& id)
        : CCameraExtendedSettingsBase(owner), frameCorrection_(frameCorrection), id_(id) {}
    CExtSettings(CCameraSettingsBase* owner, CFrameCorrectionSettings* frameCorrection, const CExtSettings& source)
        : CCameraExtendedSettingsBase(owner, source), frameCorrection_(frameCorrection), id_(source.id_) {}
    // The requested output profile (16 bytes).
    ResultCode GetValueBlock(std::uint8_t* block16) const override;
    // Marks the frame correction when the profile is not the mode's built-in one.
    ResultCode SetValueBlock(const std::uint8_t* block16) override;

   private:
    CFrameCorrectionSettings* frameCorrection_;
    ColorProfileId id_;
  };

  CVRNSettings(const CCameraBase& camera, std::uint32_t modeIndex, std::uint64_t exposure, const CamRect& roi);
  CVRNSettings(const CVRNSettings& source);

  std::shared_ptr<ICameraSettings> CloneImpl() const override { return std::make_shared<CVRNSettings>(*this); }
  bool IsConsistent() const override { return true; }
  ResultCode TransferTo(const std::shared_ptr<ICameraSettings>& target) const override;
  ResultCode GetHardwareRoiGeometry(std::uint32_t* xOffset, std::uint32_t* yOffset, std::uint32_t* width,
                                    std::uint32_t* height, std::uint32_t* bytesPerLine, std::int32_t* formatA,
                                    std::uint16_t* bitsPerChannel, std::uint64_t* totalBytes) const override;

  std::shared_ptr<ICameraTimingSettings> GetTimingSettings() const override { return timing_; }
  std::shared_ptr<ICameraFrameCorrectionSettings> GetFrameCorrectionSettings() const override {
    return frameCorrection_;
  }
  std::shared_ptr<ICameraWhiteBalanceSettings> GetWhiteBalanceSettings() const override { return whiteBalance_; }
  std::shared_ptr<ICameraShadingCorrectionSettings> GetShadingCorrectionSettings() const override { return shading_; }
  std::shared_ptr<IExtendedSettings> GetExtendedSettings() const override { return extended_; }

  CFrameCorrectionSettings& FrameCorrection() const { return *frameCorrection_; }
  CWBSettings& WhiteBalance() const { return *whiteBalance_; }
  // The current mode when it is an RB/TK mode.
  const CVRNMode* CurrentVrnMode() const;
  const CVRNMode* VrnModeAt(std::uint32_t index) const;
  // The ROI grown to whole Bayer quads of four columns and two rows and kept inside the image.
  CamRect AlignHardwareRoi() const;

 private:
  std::shared_ptr<CTimingSettings> timing_;
  std::shared_ptr<CFrameCorrectionSettings> frameCorrection_;
  std::shared_ptr<CWBSettings> whiteBalance_;
  std::shared_ptr<CShadingSettings> shading_;
  std::shared_ptr<CExtSettings> extended_;
};

// The listed value 1 and a white-balance region over the whole image of the current mode.
void InitialiseVRNSettings(CCameraSettingsBase& settings, CVRNSettings::CWBSettings& whiteBalance);

// What carrying settings over to another mode reads and writes beside the two settings objects.
struct TransferParts {
  const ICameraMode& source;
  const ICameraMode& target;
  const CFrameCorrectionSettings& fromCorrection;
  CFrameCorrectionSettings& toCorrection;
  const CVRNSettings::CWBSettings& fromWhiteBalance;
  CVRNSettings::CWBSettings& toWhiteBalance;
};
// Folds the digital gain (value 4) into the exposure e, sets its nearer grid neighbour on the
// target, then the ROI, measurement and white-balance regions scaled to the target's image.
ResultCode TransferScaled(const CCameraSettingsBase& from, CCameraSettingsBase& to, const TransferParts& parts,
                          std::uint64_t e);

}  // namespace kvi::cdk
