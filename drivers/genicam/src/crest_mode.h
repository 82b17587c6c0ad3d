#pragma once
// The shared mode and settings classes of the GenICam cameras: a mode knows
// the camera's exposure and gain tables; settings convert and align the
// region of interest between mode and sensor-area coordinates.

#include <cstdint>
#include <map>
#include <memory>
#include <tuple>

#include "cdk/mode_base.h"
#include "cdk/settings_base.h"
#include "crest_camera.h"
#include "shared_mode.h"

namespace kvi::cdk {

class CVRN_CrestMode : public CCameraModeBase {
 public:
  CVRN_CrestMode(std::shared_ptr<SharedModeProperties> shared,
                 const std::vector<std::pair<std::int32_t, std::int32_t>>& properties);
  CVRN_CrestMode(const CVRN_CrestMode&) = default;

  int GetInterfaceVersion() const override { return 2; }
  ResultCode GetBinnedPixelSize(std::int32_t* width, std::int32_t* height) const override;
  ResultCode RoundExposureUp(std::uint64_t value, std::uint64_t* out) const override;
  ResultCode RoundExposureDown(std::uint64_t value, std::uint64_t* out) const override;
  ResultCode GetParameterRange(std::int32_t type, double* minimum, double* maximum, double* step,
                               std::int32_t* kind) const override;
  ResultCode GetParameterListValue(std::int32_t type, double index, double* out) const override;
  bool IsAcquisitionMode() const override { return true; }
  bool SupportsHardwareRoi() const override { return true; }
  // The raw gain the camera writes for a list index.
  ResultCode GetGainRawValue(std::int32_t type, double index, double* out) const;
  std::uint32_t PackedBinning() const;

  std::int32_t subsampling = 1;
  std::int32_t sensorAreaX = 0, sensorAreaY = 0;
  double frameRateLimit = 100.0;
  double maxFrameRate = 100.0;
  std::uint16_t sensorAreaWidth = 0, sensorAreaHeight = 0;
  std::int32_t modeTableIndex = 0;
  std::shared_ptr<SharedModeProperties> sharedProperties;

 private:
  ResultCode GainEntry(std::int32_t type, double index, const std::pair<double, double>** entry) const;
};

// (binning x, binning y, mode table index), ordered as exposure keys by their binning pair.
struct BinningParamsKey {
  std::uint16_t binningX = 1, binningY = 1;
  std::int32_t modeTableIndex = 0;
  bool operator<(const BinningParamsKey& other) const {
    const ExposureLimitKey a{binningX, binningY, 1, 0}, b{other.binningX, other.binningY, 1, 0};
    if (a < b) return true;
    if (b < a) return false;
    return modeTableIndex < other.modeTableIndex;
  }
};
using SharedParams = std::map<BinningParamsKey, BinningHWParams>;

// A region's edges as exact fractions (numerator, denominator), each kept reduced.
struct RationalRect {
  std::pair<std::int32_t, std::int32_t> x, y, width, height;
  static RationalRect From(const CamRect& rect);
};
RationalRect ScaleRationalRect(const RationalRect& rect, CamSize from, CamSize to);
CamRect RoundRationalRect(const RationalRect& rect, bool inward);

class CVRN_CrestSettings : public CCameraSettingsBase {
 public:
  CVRN_CrestSettings(const CCameraBase& camera, std::uint32_t modeIndex, std::uint64_t exposureTime, double gain,
                     const CamRect* roi, std::shared_ptr<SharedParams> binningHWParams);
  CVRN_CrestSettings(const CVRN_CrestSettings&) = default;

  int GetInterfaceVersion() const override { return 3; }
  ResultCode GetHardwareRoiGeometry(std::uint32_t* xOffset, std::uint32_t* yOffset, std::uint32_t* width,
                                    std::uint32_t* height, std::uint32_t* bytesPerLine, std::int32_t* formatA,
                                    std::uint16_t* bitsPerChannel, std::uint64_t* totalBytes) const override;
  std::shared_ptr<ICameraSettings> CloneImpl() const override;
  // False while the region lies outside the current mode's image (a mode changed under it).
  bool IsConsistent() const override;
  ResultCode GetAcquisitionRoi(std::int32_t* x, std::int32_t* y, std::int32_t* width,
                               std::int32_t* height) const override;
  // A region of the current mode in sensor-area coordinates, on the camera's grid.
  CamRect AlignHardwareRoi(const CamRect& region) const;
  CamRect GetHardwareRoi() const;

 private:
  std::shared_ptr<SharedParams> binningHWParams_;
};

}  // namespace kvi::cdk
