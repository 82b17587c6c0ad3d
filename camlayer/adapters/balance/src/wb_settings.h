#pragma once
// The white balance adapter's wrappers of the source's modes and settings:
// they announce the white balance it adds and keep what the source cannot.

#include <cstdint>
#include <memory>

#include "kvi/cam/adapter_base.h"
#include "wb_compute.h"

namespace kvi::cam {

// White balance modes.
inline constexpr std::uint32_t WbManual = 0;
inline constexpr std::uint32_t WbContinuous = 2;
inline constexpr std::uint32_t WbOnePush = 4;
inline constexpr std::uint32_t WbOnce = 16;

// Extra value of the white balance state.
inline constexpr std::uint32_t WbStateId = 9;
// Feature bit of white balance gains.
inline constexpr std::uint32_t FeatureWhiteBalance = 0x8;

bool IsColourType(std::uint32_t colourType);

class CWBalanceAdapterMode : public CAdapterBaseMode {
 public:
  CWBalanceAdapterMode(std::shared_ptr<ICameraMode> source, bool autoAllowed)
      : CAdapterBaseMode(std::move(source)), autoAllowed_(autoAllowed) {}
  tCapabilities GetFeatureFlags() const override;
  eCamResult GetWhiteBalanceModes(std::int32_t* mask) const override;

 private:
  bool autoAllowed_;
};

struct tWbSettingsState {
  tRoi region;
  Gains gains{1.0, 1.0, 1.0};
  std::int32_t state = 0;
  std::int32_t whiteBalanceMode = WbOnePush;
  std::int32_t exposureMode = 2;
  bool autoAllowed = false;
};

class CWBalanceAdapterSettings : public CAdapterBaseSettings {
 public:
  CWBalanceAdapterSettings(std::shared_ptr<ICameraSettings> source, const tWbSettingsState& values)
      : CAdapterBaseSettings(std::move(source)), values_(values) {}

  const tWbSettingsState& Values() const { return values_; }
  const tRoi& Region() const { return values_.region; }
  // A gain the source would not hold.
  void StoreGain(std::uint32_t channel, double value) { values_.gains[channel - 1] = value; }

  std::shared_ptr<ICameraSettings> Clone() const override;
  eCamResult SetExposureMode(std::uint32_t mode, std::uint32_t reserved) override;
  std::uint32_t GetExposureMode(std::uint32_t reserved) const override;
  std::shared_ptr<ICameraMode> GetMode(std::uint32_t index) const override;
  eCamResult TransferTo(const ICameraSettings& target) const override;
  eCamResult SetExtraValue(std::uint32_t id, std::uint64_t value) override;
  eCamResult GetExtraValue(std::uint32_t id, std::uint64_t* out) const override;
  eCamResult SetChannelValue(std::uint32_t channel, double value) override;
  eCamResult GetChannelValue(std::uint32_t channel, double* out) const override;
  eCamResult SetWhiteBalanceMode(std::uint32_t mode, const tRoi* region) override;
  eCamResult GetWhiteBalanceMode(std::int32_t* out, std::uint32_t reserved) const override;

 private:
  bool ColourMode() const;
  std::int32_t CurrentMask() const;

  tWbSettingsState values_;
};

}  // namespace kvi::cam
