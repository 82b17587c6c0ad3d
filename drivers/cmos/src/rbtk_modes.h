#pragma once
// Modes of the RB/TK cameras: the exposure grid and frame periods per binning
// that a camera's modes share, the mode class over them, and the mode list
// (with the first settings) built once the device is open.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "cdk/camera_base.h"
#include "cdk/mode_base.h"
#include "rbtk_device.h"

namespace kvi::cdk {

// A millisecond value as the kit's nanoseconds.
std::uint64_t ExposureKey(double ms);

using ExposureGrid = std::map<std::uint64_t, double>;  // ns -> the same exposure in ms

struct CameraParameters {
  std::vector<float> gains;  // the device part's gain list
  int kind = 0;
  std::array<ExposureGrid, 6> exposureGrids;  // by binning - 1
  // By binning - 1: the largest exposure (ns) each minimum frame period (s) applies to.
  std::array<std::map<std::uint64_t, double>, 6> framePeriods;

  // The grid of a binning; throws std::out_of_range outside 1..6.
  const ExposureGrid& Grid(int binning) const { return exposureGrids.at(static_cast<std::size_t>(binning - 1)); }
};

class CVRNMode : public CCameraModeBase {
 public:
  CVRNMode(const CCameraModeBase& kit, std::shared_ptr<CameraParameters> parameters, int modeId, bool wide);
  CVRNMode(const CVRNMode&) = default;

  // The next grid key past the value, or the one before it; both lowered to the mode's maximum.
  // 9 when the result does not move past the value (or the binning has no grid).
  ResultCode RoundExposureUp(std::uint64_t value, std::uint64_t* out) const override;
  ResultCode RoundExposureDown(std::uint64_t value, std::uint64_t* out) const override;
  ResultCode GetListedValueEntry(std::uint16_t index, std::int32_t* value, std::int32_t* extra) const override;
  bool IsAcquisitionMode() const override { return true; }
  bool SupportsHardwareRoi() const override { return true; }

  // The grid spacing at an exposure: the sensor's row time there.
  std::uint64_t GetExposureStep(std::uint64_t exposure) const;

  const std::shared_ptr<CameraParameters>& Parameters() const { return parameters_; }
  int ModeId() const { return modeId_; }
  void SetModeId(int id) { modeId_ = id; }
  bool Wide() const { return wide_; }
  int Kind() const { return parameters_ ? parameters_->kind : 0; }
  std::uint16_t HorizontalBinning() const;
  // Empty when the mode's binning has no grid.
  const ExposureGrid* ModeGrid() const;

 private:
  std::shared_ptr<CameraParameters> parameters_;
  int modeId_;
  bool wide_;
};

// The capabilities every RB/TK mode carries; the shading record names the mode id.
void AttachVRNCapabilities(CVRNMode& mode);
// White balance (4), shading (3) with its data record, and the model's colour profile (5).
void AttachModeCapabilities(CCameraModeBase& mode, const ShadingDataFormat& record, int kind);
// The parameter block of the RB/TK and TK340 modes.
void WriteVRNParameterBlock(CCameraModeBase& mode, std::uint32_t flags, double entry1, const double (&factors)[3],
                            double sharpness);

// The maximum of the colour-correction factor range in the mode's parameter block.
double ColourFactorCeiling(const ICameraMode& mode);

// What building the mode list needs of the camera (its own AddMode and settings setter).
struct VRNModeListTarget {
  CCameraBase& camera;
  std::function<void(const std::shared_ptr<CCameraModeBase>&)> addMode;
  std::function<void(std::shared_ptr<ICameraSettings>)> setCurrentSettings;
};

// Builds the camera's modes from its open device part and makes its first settings; the
// camera's model kind decides the TK320's extra modes. 0, or the failing look-up's result.
ResultCode BuildVRNModeList(VRNModeListTarget& target, cmos::Ccmosdrv::Hidden& device, int cameraKind);

}  // namespace kvi::cdk
