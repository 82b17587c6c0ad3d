#pragma once
// Modes and settings of the quvi sensor models: exposure limits that follow
// the pixel clock, gain as a range or a list, subsampling, and the area
// constraints of the hardware area the sensor reads out.

#include <cstdint>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "cdk/camera_base.h"
#include "cdk/mode_base.h"
#include "cdk/settings_base.h"
#include "cdk/sub_settings.h"

namespace kvi::cdk {

struct ExposureLimits {
  std::uint64_t minimum = 0;
  std::uint64_t maximum = 0;
  std::uint64_t increment = 0;
};

// Per camera: gain factors and exposure limits per pixel clock, shared with its modes.
struct SharedModeProperties {
  int kind = 0;
  std::vector<float> gainFactors;  // index = gain setting 0..100; empty without gain
  float gainStep = 0.0f;           // 0 when the factors are not evenly spaced
  std::map<std::uint32_t, ExposureLimits> clocks;  // MHz -> limits in ns

  // The smallest clock whose limits hold the exposure, else the smallest clock (0 without clocks).
  std::uint32_t PixelClockForExposure(std::uint64_t exposure) const;
  // Smallest minimum, largest maximum, and the increment when every clock shares it (else -1).
  ExposureLimits ExposureLimitsOverAll() const;
  std::uint64_t LineTimeForExposure(std::uint64_t exposure, std::uint64_t factor) const;
};

// The camera's area constraints by (variant, binning x, binning y).
struct AreaKey {
  std::int32_t variant = 0;
  std::uint16_t binningX = 1;
  std::uint16_t binningY = 1;
};
struct AreaKeyLess {
  bool operator()(const AreaKey& a, const AreaKey& b) const {
    const int areaA = a.binningX * a.binningY, areaB = b.binningX * b.binningY;
    return std::tie(areaA, a.binningY, a.variant) < std::tie(areaB, b.binningY, b.variant);
  }
};
struct AreaConstraints {
  std::int32_t sizeStepWidth = 1, sizeStepHeight = 1;
  std::int32_t minimumWidth = 1, minimumHeight = 1;
  std::int32_t imageWidth = 0, imageHeight = 0;
  std::int32_t positionStepX = 1, positionStepY = 1;
};
using SharedParams = std::map<AreaKey, AreaConstraints, AreaKeyLess>;

class CVRNBaseMode : public CCameraModeBase {
 public:
  CVRNBaseMode(const CCameraModeBase& kit, std::shared_ptr<SharedModeProperties> properties, int subsampling,
               int areaX, int areaY, float exposureLimitValue, int variant);

  ResultCode GetBinnedPixelSize(std::int32_t* width, std::int32_t* height) const override;
  ResultCode RoundExposureUp(std::uint64_t value, std::uint64_t* out) const override;
  ResultCode RoundExposureDown(std::uint64_t value, std::uint64_t* out) const override;
  ResultCode GetParameterRange(std::int32_t type, double* minimum, double* maximum, double* step,
                               std::int32_t* kind) const override;
  ResultCode GetParameterListValue(std::int32_t type, double index, double* out) const override;

  const std::shared_ptr<SharedModeProperties>& Properties() const { return properties_; }
  int Subsampling() const { return subsampling_; }
  int AreaOffsetX() const { return areaX_; }
  int AreaOffsetY() const { return areaY_; }
  float ExposureLimitValue() const { return exposureLimitValue_; }
  int Variant() const { return variant_; }

 private:
  bool ClockDependent() const;

  std::shared_ptr<SharedModeProperties> properties_;
  int subsampling_;
  int areaX_;
  int areaY_;
  float exposureLimitValue_;
  int variant_;
};

// A mode's binning as the device is set for it ((1, 1) with property 13) and its subsampling factor.
struct ModeBinning {
  std::uint16_t x = 1;
  std::uint16_t y = 1;
  int subsampling = 0;
  bool Binned() const { return x > 1 || y > 1; }
};
ModeBinning EffectiveBinning(const std::shared_ptr<ICameraMode>& mode);

class CVRNBaseSettings : public CCameraSettingsBase {
 public:
  class CTimingSettings : public CCameraTimingSettingsBase {
   public:
    explicit CTimingSettings(CVRNBaseSettings* owner) : CCameraTimingSettingsBase(owner), owner_(owner) {}
    // The exposure plus the rolling readout of the hardware area.
    std::uint64_t GetExposureReadoutTime() const override;
    bool RequiresRestart(ICameraSettings* to) const override;
    // The line time scaled from sensor to mode rows.
    std::uint64_t GetReadoutTime() const override;

   protected:
    CVRNBaseSettings* owner_;
  };

  CVRNBaseSettings(const CCameraBase& camera, std::uint32_t modeIndex, std::uint64_t exposure, const CamRect& roi,
                   std::shared_ptr<SharedParams> constraints, double gain);
  CVRNBaseSettings(const CVRNBaseSettings&) = default;

  CamRect GetHardwareArea() const;
  ResultCode GetHardwareRoiGeometry(std::uint32_t* xOffset, std::uint32_t* yOffset, std::uint32_t* width,
                                    std::uint32_t* height, std::uint32_t* bytesPerLine, std::int32_t* formatA,
                                    std::uint16_t* bitsPerChannel, std::uint64_t* totalBytes) const override;
  ResultCode TransferTo(const std::shared_ptr<ICameraSettings>& target) const override;

  const std::shared_ptr<SharedParams>& Constraints() const { return constraints_; }
  const CVRNBaseMode* CurrentVrnMode() const;

 private:
  std::shared_ptr<SharedParams> constraints_;
};

// The nearer grid neighbour of a value on the mode's grid (the lower on a tie); a value on the grid stays.
std::uint64_t SnapExposureToGrid(const ICameraMode& mode, std::uint64_t value);
// The allowed exposure nearest to the target: the target itself when the grid holds it.
std::uint64_t NearestAllowedExposure(const ICameraMode& mode, std::uint64_t target);
// The exposure carried from one mode to another: scaled by the binned areas and, when
// boostFactor is not 0, by the gain boost (395 at equal horizontal binning, else the factor).
std::uint64_t CarriedExposure(const ICameraMode& from, const ICameraMode& to, std::uint64_t exposure,
                              std::uint64_t boostFactor);
// The hardware area of settings of this family, empty for others.
CamRect HardwareAreaOf(const ICameraSettings* settings);

// The shading capability every sensor mode carries: {mode index, 1, bytes per channel, 1, bits, 1}.
std::shared_ptr<IShadingCorrectionCapabilities> ShadingCapability(std::int32_t index, std::uint16_t bits);

// Writes the values of a mode's parameter block at their byte offsets.
class ParameterBlockWriter {
 public:
  explicit ParameterBlockWriter(std::uint8_t* block);  // clears the block
  void Flags(std::uint32_t flags);
  void Double(std::size_t offset, double value);
  // default, minimum, maximum, step, decimal places
  void Entry(std::size_t offset, double value, double minimum, double maximum, double step, std::uint8_t decimals);
  // The colour-correction factor defaults (red, green, blue) with their range 1.0 to 10.0, step 0.01, 2 places.
  void Factors(double red, double green, double blue);

 private:
  std::uint8_t* block_;
};

}  // namespace kvi::cdk
