#pragma once
// The black balance adapter: on request it measures the mean level of a
// region in the next delivered frame and sets it as the black level.

#include <array>
#include <cstdint>
#include <memory>

#include "kvi/cam/adapter_base.h"

namespace kvi::cam {

// Extra value of the black balance state; the feature bits it adds.
inline constexpr std::uint32_t BbStateId = 10;
inline constexpr std::uint32_t FeatureBlackBalance = 0x810;

// Levels by identifier - 1: red, green, blue, monochrome.
using BlackLevels = std::array<std::int32_t, 4>;

class CBBalanceAdapterMode : public CAdapterBaseMode {
 public:
  using CAdapterBaseMode::CAdapterBaseMode;
  tCapabilities GetFeatureFlags() const override;
};

class CBBalanceAdapterSettings : public CAdapterBaseSettings {
 public:
  CBBalanceAdapterSettings(std::shared_ptr<ICameraSettings> source, const tRoi& region, const BlackLevels& levels,
                           std::int32_t state)
      : CAdapterBaseSettings(std::move(source)), region_(region), levels_(levels), state_(state) {}

  const tRoi& Region() const { return region_; }
  const BlackLevels& Levels() const { return levels_; }
  bool ColourMode() const;
  // The level rule: identifiers 0 to 3 on colour modes, 4 on monochrome ones;
  // what the source does not hold is kept here.
  eCamResult ApplyLevel(std::uint32_t id, std::int32_t level);

  std::shared_ptr<ICameraSettings> Clone() const override;
  eCamResult SetBlackLevel(std::int32_t level) override;
  eCamResult GetBlackLevel(std::uint64_t* out) const override;
  eCamResult SetChannelBlackLevel(std::uint32_t channel, std::int32_t level) override;
  eCamResult GetChannelBlackLevel(std::uint32_t channel, std::int32_t* out) const override;
  eCamResult SetExtraValue(std::uint32_t id, std::uint64_t value) override;
  eCamResult GetExtraValue(std::uint32_t id, std::uint64_t* out) const override;
  eCamResult SetBlackBalance(std::uint32_t mode, const tRoi* region, std::uint32_t reserved) override;
  eCamResult GetBlackBalance(std::int32_t* mode, tRoi* region) const override;

 private:
  tRoi region_;
  BlackLevels levels_;
  std::int32_t state_;
};

// The region's level: the largest channel mean plus that channel's level (or the
// monochrome mean), within the range. False, levels unchanged, for a region
// that is empty or leaves the frame.
bool MeasureBlackLevels(const CCamFrame& frame, const tRoi& region, std::int64_t minimum, std::int64_t maximum,
                        BlackLevels& levels);

class CBBalanceAdapter : public CAdapterBase {
 public:
  using CAdapterBase::CAdapterBase;

  std::shared_ptr<ICameraSettings> GetSettings() override;
  eCamResult SetSettings(const ICameraSettings& settings) override;
  eCamResult StopAcquisition() override;
  eCamResult AcquireFrame(CCamFrame& frame, std::uint64_t timeoutNs, ICamHistogram* histogram) override;
  std::shared_ptr<ICameraMode> GetMode(std::uint32_t index) override;
  eCamResult GetStatus(std::int32_t* flags, std::uint32_t reserved) override;

  std::int32_t State() const { return state_; }
  const BlackLevels& Levels() const { return levels_; }

 private:
  // Gives the levels to the settings through the level rule.
  static void ApplyLevels(CBBalanceAdapterSettings& settings, bool colour, const BlackLevels& levels);
  void LogState() const;

  std::int32_t state_ = 0;
  std::int32_t previousState_ = 0;
  tRoi region_;
  std::int32_t statusBits_ = 0x40000;
  std::int64_t minimum_ = 0;
  std::int64_t maximum_ = 0;
  BlackLevels levels_{};
  bool levelsCleared_ = false;
};

}  // namespace kvi::cam
