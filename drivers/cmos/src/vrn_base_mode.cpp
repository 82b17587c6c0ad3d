#include "vrn_base_mode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kvi::cdk {

// ---------------------------------------------------------------- shared mode properties

std::uint32_t SharedModeProperties::PixelClockForExposure(std::uint64_t exposure) const {
  for (const auto& [clock, limits] : clocks)
    if (limits.minimum <= exposure && exposure <= limits.maximum) return clock;
  return clocks.empty() ? 0 : clocks.begin()->first;
}

ExposureLimits SharedModeProperties::ExposureLimitsOverAll() const {
  if (clocks.empty()) return {};
  ExposureLimits all{~std::uint64_t{0}, 0, clocks.begin()->second.increment};
  for (const auto& [clock, limits] : clocks) {
    all.minimum = std::min(all.minimum, limits.minimum);
    all.maximum = std::max(all.maximum, limits.maximum);
    if (limits.increment != all.increment) all.increment = NoExposureGrid;
  }
  return all;
}

std::uint64_t SharedModeProperties::LineTimeForExposure(std::uint64_t exposure, std::uint64_t factor) const {
  const auto it = clocks.find(PixelClockForExposure(exposure));
  return it == clocks.end() ? 0 : it->second.increment * factor;
}

// ---------------------------------------------------------------- mode

CVRNBaseMode::CVRNBaseMode(const CCameraModeBase& kit, std::shared_ptr<SharedModeProperties> properties,
                           int subsampling, int areaX, int areaY, float exposureLimitValue, int variant)
    : CCameraModeBase(kit),
      properties_(std::move(properties)),
      subsampling_(subsampling),
      areaX_(areaX),
      areaY_(areaY),
      exposureLimitValue_(exposureLimitValue),
      variant_(variant) {}

ResultCode CVRNBaseMode::GetBinnedPixelSize(std::int32_t* width, std::int32_t* height) const {
  const ResultCode r = CCameraModeBase::GetBinnedPixelSize(width, height);
  if (r != Ok) return r;
  if (subsampling_ > 1) {
    *width *= subsampling_;
    *height *= subsampling_;
  }
  return r;
}

bool CVRNBaseMode::ClockDependent() const {
  std::uint64_t minimum = 0, maximum = 0, step = 0;
  CCameraModeBase::GetExposureLimits(&minimum, &maximum, &step);
  return step == NoExposureGrid && properties_;
}

// Over all clock ranges, the nearest grid value above (below) the value. Taking
// the first range in clock order would send a short exposure to the minimum of
// a long-exposure range that merely comes first.
ResultCode CVRNBaseMode::RoundExposureUp(std::uint64_t value, std::uint64_t* out) const {
  if (!out) return InvalidArgument;
  if (!ClockDependent()) return CCameraModeBase::RoundExposureUp(value, out);
  const auto& clocks = properties_->clocks;
  if (clocks.empty()) return NotSupported;
  bool found = false;
  std::uint64_t best = 0, highest = 0;
  for (const auto& [clock, l] : clocks) {
    highest = std::max(highest, l.maximum);
    std::uint64_t candidate = 0;
    if (value < l.minimum) candidate = l.minimum;
    else if (l.increment != 0 && l.maximum >= l.increment && l.maximum - l.increment >= value)
      candidate = value + l.increment - ((value - l.minimum) % l.increment);
    else continue;
    if (!found || candidate < best) best = candidate;
    found = true;
  }
  *out = found ? best : highest;
  return found ? Ok : OutOfRange;
}

ResultCode CVRNBaseMode::RoundExposureDown(std::uint64_t value, std::uint64_t* out) const {
  if (!out) return InvalidArgument;
  if (!ClockDependent()) return CCameraModeBase::RoundExposureDown(value, out);
  const auto& clocks = properties_->clocks;
  if (clocks.empty()) return NotSupported;
  bool found = false;
  std::uint64_t best = 0, lowest = ~std::uint64_t{0};
  for (const auto& [clock, l] : clocks) {
    lowest = std::min(lowest, l.minimum);
    std::uint64_t candidate = 0;
    if (value > l.maximum) candidate = l.maximum;
    else if (l.increment != 0 && l.minimum + l.increment <= value) {
      const std::uint64_t grid = l.minimum + (value - l.minimum) / l.increment * l.increment;
      candidate = grid == value ? grid - l.increment : grid;
    } else continue;
    if (!found || candidate > best) best = candidate;
    found = true;
  }
  *out = found ? best : lowest;
  return found ? Ok : OutOfRange;
}

ResultCode CVRNBaseMode::GetParameterRange(std::int32_t type, double* minimum, double* maximum, double* step,
                                           std::int32_t* kind) const {
  if (!minimum || !maximum || !step || !kind) return InvalidArgument;
  if (type != 1 || !properties_ || properties_->gainFactors.empty()) return NotSupported;
  const auto& factors = properties_->gainFactors;
  if (properties_->gainStep > 0.0f) {
    *minimum = factors.front();
    *maximum = factors.back();
    *step = properties_->gainStep;
    *kind = 0;
  } else {
    *minimum = 0.0;
    *maximum = static_cast<double>(factors.size() - 1);
    *step = 1.0;
    *kind = 3;
  }
  return Ok;
}

ResultCode CVRNBaseMode::GetParameterListValue(std::int32_t type, double index, double* out) const {
  if (!out) return InvalidArgument;
  if (type != 1 || !properties_ || properties_->gainFactors.empty() || properties_->gainStep > 0.0f)
    return NotSupported;
  if (!(index >= 0.0) || index >= static_cast<double>(properties_->gainFactors.size())) return InvalidArgument;
  *out = properties_->gainFactors[static_cast<std::size_t>(index)];
  return Ok;
}

ModeBinning EffectiveBinning(const std::shared_ptr<ICameraMode>& mode) {
  ModeBinning b;
  if (!mode) return b;
  std::int32_t fixed = 0;
  if (!mode->GetModeProperty(13, &fixed)) mode->GetBinning(&b.x, &b.y);
  if (const auto* vrn = dynamic_cast<const CVRNBaseMode*>(mode.get())) b.subsampling = vrn->Subsampling();
  return b;
}

// ---------------------------------------------------------------- settings

CVRNBaseSettings::CVRNBaseSettings(const CCameraBase& camera, std::uint32_t modeIndex, std::uint64_t exposure,
                                   const CamRect& roi, std::shared_ptr<SharedParams> constraints, double gain)
    : CCameraSettingsBase(camera, modeIndex, exposure, 1, gain, 0, &roi, 1), constraints_(std::move(constraints)) {}

const CVRNBaseMode* CVRNBaseSettings::CurrentVrnMode() const {
  return dynamic_cast<const CVRNBaseMode*>(CurrentMode().get());
}

namespace {

// Aligns one axis of the area: start on the position grid, size on the size grid, inside the image.
void alignAxis(std::int32_t position, std::int32_t size, std::int32_t positionStep, std::int32_t sizeStep,
               std::int32_t minimum, std::int32_t image, std::int32_t* outPosition, std::int32_t* outSize) {
  positionStep = std::max(positionStep, 1);
  sizeStep = std::max(sizeStep, 1);
  const std::int32_t rest = position % positionStep;
  std::int32_t start = position - rest;
  std::int32_t length = rest + size;
  length = (length + sizeStep - 1) / sizeStep * sizeStep;
  length = std::max(length, minimum);
  // An image off the size grid (a subsampled 1038 rows on a grid of 4) is taken whole: rounded
  // up, the area would pass the image and the camera refuse it.
  if (image > 0) length = std::min(length, image);
  while (start > 0 && start + length > image) start -= positionStep;
  *outPosition = std::max(start, 0);
  *outSize = length;
}

}  // namespace

CamRect CVRNBaseSettings::GetHardwareArea() const {
  const CVRNBaseMode* mode = CurrentVrnMode();
  if (!mode || !constraints_ || constraints_->empty()) return {};
  std::uint16_t bx = 1, by = 1;
  mode->GetBinning(&bx, &by);
  const AreaKey key{mode->Variant(), bx, by};
  auto it = constraints_->lower_bound(key);
  if (it == constraints_->end() || AreaKeyLess{}(key, it->first)) it = constraints_->begin();
  const AreaConstraints& c = it->second;
  CamRect acquisition, sensor;
  GetAcquisitionRoi(&acquisition.x, &acquisition.y, &acquisition.width, &acquisition.height);
  if (RoiToSensor(&acquisition, &sensor) != Ok) return {};
  CamRect area;
  alignAxis(sensor.x, sensor.width, c.positionStepX, c.sizeStepWidth, c.minimumWidth, c.imageWidth, &area.x,
            &area.width);
  alignAxis(sensor.y, sensor.height, c.positionStepY, c.sizeStepHeight, c.minimumHeight, c.imageHeight, &area.y,
            &area.height);
  return area;
}

ResultCode CVRNBaseSettings::GetHardwareRoiGeometry(std::uint32_t* xOffset, std::uint32_t* yOffset,
                                                    std::uint32_t* width, std::uint32_t* height,
                                                    std::uint32_t* bytesPerLine, std::int32_t* formatA,
                                                    std::uint16_t* bitsPerChannel, std::uint64_t* totalBytes) const {
  const ResultCode kit = CCameraSettingsBase::GetHardwareRoiGeometry(xOffset, yOffset, width, height, bytesPerLine,
                                                                     formatA, bitsPerChannel, totalBytes);
  if (kit == NoMode || kit == NotSupported || kit == InvalidArgument) return kit;
  const auto mode = CurrentMode();
  if (!mode) return Failed;
  std::uint16_t samples = 1, bytes = static_cast<std::uint16_t>((mode->GetBitDepth() + 7) / 8),
                bits = mode->GetBitDepth();
  std::int32_t a = 0, b = 0;
  if (const auto shading = mode->GetShadingCorrectionCapabilities())
    shading->GetDataFormat(&samples, &bytes, &a, &b, &bits);
  const CamRect area = GetHardwareArea();
  CamRect acquisition, fromSensor;
  GetAcquisitionRoi(&acquisition.x, &acquisition.y, &acquisition.width, &acquisition.height);
  const CamRect areaRect{area.x, area.y, area.width, area.height};
  if (RoiFromSensor(&areaRect, &fromSensor) != Ok) fromSensor = areaRect;
  *formatA = mode->GetColorType() == 2 ? 257 : 1;
  *bitsPerChannel = bits;
  *width = static_cast<std::uint32_t>(area.width);
  *height = static_cast<std::uint32_t>(area.height);
  *xOffset = static_cast<std::uint32_t>(std::max(acquisition.x - fromSensor.x, 0));
  *yOffset = static_cast<std::uint32_t>(std::max(acquisition.y - fromSensor.y, 0));
  *bytesPerLine = std::uint32_t{samples} * bytes * *width;
  *totalBytes = std::uint64_t{*bytesPerLine} * *height;
  return Ok;
}

ResultCode CVRNBaseSettings::TransferTo(const std::shared_ptr<ICameraSettings>& target) const {
  if (const ResultCode r = CCameraSettingsBase::TransferTo(target); r != Ok) return r;
  const auto from = CurrentMode();
  const auto to = target->GetMode(-1);
  if (!from || !to) return NoMode;
  std::uint16_t fw = 0, fh = 0, tw = 0, th = 0, fbx = 1, fby = 1, tbx = 1, tby = 1;
  from->GetImageSize(&fw, &fh);
  to->GetImageSize(&tw, &th);
  from->GetBinning(&fbx, &fby);
  to->GetBinning(&tbx, &tby);
  CamRect m;
  GetMeasurementRegion(&m.x, &m.y, &m.width, &m.height);
  ScaleRoiToResolution(fw, fh, tw, th, &m);
  if (fbx == tbx && fw != tw) {
    CamRect roi;
    GetRoi(&roi.x, &roi.y, &roi.width, &roi.height);
    ScaleRoiToResolution(fw, fh, tw, th, &roi);
    target->SetRoi(roi.x, roi.y, roi.width, roi.height);
  }
  return target->SetMeasurementRegion(m.x, m.y, m.width, m.height);
}

// ---------------------------------------------------------------- timing

std::uint64_t CVRNBaseSettings::CTimingSettings::GetExposureReadoutTime() const {
  const std::uint64_t exposure = owner_->GetExposureTime();
  const CVRNBaseMode* mode = owner_->CurrentVrnMode();
  std::int32_t shutter = 0;
  if (!mode || (mode->GetModeProperty(e_ShutterType, &shutter) && shutter == 1)) return exposure;
  const CamRect area = owner_->GetHardwareArea();
  return exposure + (mode->Properties() ? mode->Properties()->LineTimeForExposure(
                                              exposure, static_cast<std::uint64_t>(std::max(area.height, 0)))
                                        : 0);
}

std::uint64_t CVRNBaseSettings::CTimingSettings::GetReadoutTime() const {
  const CVRNBaseMode* mode = owner_->CurrentVrnMode();
  std::int32_t shutter = 0;
  if (!mode || (mode->GetModeProperty(e_ShutterType, &shutter) && shutter == 1) || !mode->Properties()) return 0;
  CamRect roi, sensor;
  owner_->GetRoi(&roi.x, &roi.y, &roi.width, &roi.height);
  if (roi.height <= 0 || owner_->RoiToSensor(&roi, &sensor) != Ok) return 0;
  return mode->Properties()->LineTimeForExposure(owner_->GetExposureTime(), 1) *
         static_cast<std::uint64_t>(std::max(sensor.height, 0)) / static_cast<std::uint64_t>(roi.height);
}

bool CVRNBaseSettings::CTimingSettings::RequiresRestart(ICameraSettings* to) const {
  if (to == nullptr) return false;
  if (to->GetTriggerMode() != owner_->GetTriggerMode()) return true;
  const auto* other = dynamic_cast<const CVRNBaseSettings*>(to);
  if (other && !(other->GetHardwareArea() == owner_->GetHardwareArea())) return true;
  const CVRNBaseMode* mode = owner_->CurrentVrnMode();
  if (mode && mode->Properties() &&
      mode->Properties()->PixelClockForExposure(owner_->GetExposureTime()) !=
          mode->Properties()->PixelClockForExposure(to->GetExposureTime()))
    return true;
  return ModeDiffers(to);
}

// ---------------------------------------------------------------- helpers of the models

std::uint64_t SnapExposureToGrid(const ICameraMode& mode, std::uint64_t value) {
  std::uint64_t up = value, down = value, check = value;
  mode.RoundExposureUp(value, &up);
  mode.RoundExposureDown(value, &down);
  mode.RoundExposureUp(down, &check);
  if (check == value) return value;
  return (up - value) < (value - down) ? up : down;
}

std::uint64_t NearestAllowedExposure(const ICameraMode& mode, std::uint64_t target) {
  std::uint64_t up = target, down = target;
  mode.RoundExposureUp(target, &up);
  mode.RoundExposureDown(up, &down);
  return (up - target) < (target - down) ? up : down;
}

std::uint64_t CarriedExposure(const ICameraMode& from, const ICameraMode& to, std::uint64_t exposure,
                              std::uint64_t boostFactor) {
  std::uint16_t fx = 1, fy = 1, tx = 1, ty = 1;
  from.GetBinning(&fx, &fy);
  to.GetBinning(&tx, &ty);
  const std::uint64_t targetBins = std::max<std::uint64_t>(std::uint64_t{tx} * ty, 1);
  std::uint64_t e = exposure * (std::uint64_t{fx} * fy) / targetBins;
  if (boostFactor != 0) {
    std::int32_t value = 0;
    const bool p = from.GetModeProperty(5, &value);
    const bool q = to.GetModeProperty(5, &value);
    const std::uint64_t factor = fx == tx ? 395 : boostFactor;
    if (q && !p) e = e * 100 / factor;
    if (p && !q) e = e * factor / 100;
  }
  return e;
}

CamRect HardwareAreaOf(const ICameraSettings* settings) {
  const auto* vrn = dynamic_cast<const CVRNBaseSettings*>(settings);
  return vrn ? vrn->GetHardwareArea() : CamRect{};
}

std::shared_ptr<IShadingCorrectionCapabilities> ShadingCapability(std::int32_t index, std::uint16_t bits) {
  const ShadingDataFormat record{index, 1, static_cast<std::uint16_t>((bits + 7) / 8), 1, bits, 0, 1};
  return std::make_shared<CShadingCorrectionCapabilitiesBase>(0, &record, 0, 0);
}

ParameterBlockWriter::ParameterBlockWriter(std::uint8_t* block) : block_(block) {
  std::memset(block_, 0, ParameterBlockSize);
}

void ParameterBlockWriter::Flags(std::uint32_t flags) { std::memcpy(block_, &flags, 4); }

void ParameterBlockWriter::Double(std::size_t offset, double value) { std::memcpy(block_ + offset, &value, 8); }

void ParameterBlockWriter::Entry(std::size_t offset, double value, double minimum, double maximum, double step,
                                 std::uint8_t decimals) {
  Double(offset, value);
  Double(offset + 8, minimum);
  Double(offset + 16, maximum);
  Double(offset + 24, step);
  block_[offset + 32] = decimals;
}

void ParameterBlockWriter::Factors(double red, double green, double blue) {
  Double(64, red);
  Double(72, green);
  Double(80, blue);
  Double(88, 1.0);
  Double(96, 10.0);
  Double(104, 0.01);
  block_[112] = 2;
}

}  // namespace kvi::cdk
