#pragma once
// What a GenICam camera shares with its modes: the exposure ranges per
// binning, subsampling and exposure mode, the gain table and the model.

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "models.h"

namespace kvi::cdk {

struct ExposureLimitKey {
  std::uint16_t binningX = 1;
  std::uint16_t binningY = 1;
  std::int32_t subsampling = 1;
  std::int32_t exposureMode = 0;  // 0 normal, 1 long exposure

  // By binned pixel area or vertical binning first, then subsampling, then exposure mode.
  bool operator<(const ExposureLimitKey& other) const {
    const int area = binningX * binningY, otherArea = other.binningX * other.binningY;
    if (area < otherArea || binningY < other.binningY) return true;
    if (otherArea < area || other.binningY < binningY) return false;
    if (subsampling != other.subsampling) return subsampling < other.subsampling;
    return exposureMode < other.exposureMode;
  }
};

struct ExposureLimits {
  double minimum = 0.0, maximum = 0.0, increment = -1.0;
};

// 101 entries {raw gain, gain factor}: raw values rising exponentially from
// the default gain to the camera's maximum, factors from 1 to the top factor.
std::vector<std::pair<double, double>> BuildGainTable(double defaultGain, double maximum, double topFactor);

// A mode's binning pair as one key value: x | y << 16.
inline std::uint32_t PackBinning(std::uint16_t x, std::uint16_t y) { return x | (std::uint32_t{y} << 16); }

struct SharedModeProperties {
  SharedModeProperties(std::int32_t type, const ModelDescription* description)
      : modelType(type), modelDescription(description) {}

  // The next exposure (ns) above or below v on the grid of the mode's range;
  // with long exposure the long range's grid takes over past the normal one.
  std::uint64_t NextExposureAbove(std::uint32_t binning, std::int32_t subsampling, std::uint64_t v) const;
  std::uint64_t NextExposureBelow(std::uint32_t binning, std::int32_t subsampling, std::uint64_t v) const;
  bool IsLongExposure(std::uint32_t binning, std::int32_t subsampling, std::uint64_t v) const;
  std::int64_t GetExposureStepNs(std::uint32_t binning, std::int32_t subsampling) const;

  std::int32_t modelType;
  std::map<ExposureLimitKey, std::array<std::int64_t, 3>> exposureLimitsNs;
  std::map<ExposureLimitKey, std::array<double, 3>> exposureLimitsUs;
  std::vector<std::pair<double, double>> gainTable;  // (raw gain, gain factor)
  const ModelDescription* modelDescription;
};

}  // namespace kvi::cdk
