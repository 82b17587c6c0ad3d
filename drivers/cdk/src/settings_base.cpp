#include "cdk/settings_base.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

#include "cdk/camera_base.h"

namespace kvi::cdk {

CCameraSettingsBase::CCameraSettingsBase(const CCameraBase& camera, std::uint32_t modeIndex,
                                         std::uint64_t exposureTime, std::int32_t flagValue, double parameter1,
                                         std::uint64_t rangedValue, const CamRect* roi, std::int32_t triggerMode)
    : modes_(camera.ModeListObject()),
      modeIndex_(modeIndex),
      exposureTime_(exposureTime),
      flagValue_(flagValue),
      roi_(roi ? *roi : CamRect{}),
      parameter1_(parameter1),
      rangedValue_(rangedValue),
      triggerMode_(triggerMode) {
  if (modes_ && !modes_->empty()) {
    const auto& mode = ModeAt(modeIndex_);
    if (mode) {
      double minimum = 0, maximum = 0, step = 0;
      std::int32_t kind = 0;
      mode->GetParameterRange(2, &minimum, &maximum, &step, &kind);
      parameter2_ = minimum;
      std::uint16_t w = 0, h = 0;
      mode->GetImageSize(&w, &h);
      measurement_ = {0, 0, w, h};
    }
  }
}

const std::shared_ptr<ICameraMode>& CCameraSettingsBase::ModeAt(std::uint32_t index) const {
  if (!modes_ || index >= modes_->size()) throw std::out_of_range("mode index past the mode list");
  return (*modes_)[index];
}

std::shared_ptr<ICameraMode> CCameraSettingsBase::CurrentMode() const {
  return ModeIndexInList() ? (*modes_)[modeIndex_] : nullptr;
}

ResultCode CCameraSettingsBase::StoreAndTest() {
  valid_ = IsConsistent();
  return valid_ ? Ok : SettingsInconsistent;
}

std::shared_ptr<ISubSettings> CCameraSettingsBase::GetSubSettings(std::int32_t type) const {
  switch (type) {
    case 1: return GetTimingSettings();
    case 2: return GetReservedSettings2();
    case 3: return GetWhiteBalanceSettings();
    case 4: return GetReservedSettings4();
    case 5: return GetFrameCorrectionSettings();
    case 6: return GetShadingCorrectionSettings();
    case 7: return GetExtendedSettings();
    case 8: return GetHotPixelsCorrectionSettings();
    default: return {};
  }
}

ResultCode CCameraSettingsBase::SetModeIndex(std::uint32_t index) {
  if (!modes_ || index >= modes_->size()) return InvalidArgument;
  modeIndex_ = index;
  return StoreAndTest();
}

std::shared_ptr<ICameraMode> CCameraSettingsBase::GetMode(std::int32_t index) const {
  const std::uint32_t at = index == -1 ? modeIndex_ : static_cast<std::uint32_t>(index);
  if (!modes_ || at >= modes_->size()) return {};
  return (*modes_)[at];
}

ResultCode CCameraSettingsBase::SetFlagValue(std::int32_t value) {
  if (!IsFlagValueValid(value)) return InvalidArgument;
  flagValue_ = value;
  return StoreAndTest();
}

ResultCode CCameraSettingsBase::SetExposureTime(std::uint64_t value) {
  if (!ModeIndexInList()) return NoMode;
  if (IsExposureTimeValid(value)) {
    exposureTime_ = value;
    return StoreAndTest();
  }
  const auto mode = CurrentMode();
  if (!mode) return SettingsInconsistent;
  std::uint64_t minimum = 0, maximum = 0, step = 0;
  mode->GetExposureLimits(&minimum, &maximum, &step);
  if (value < minimum) exposureTime_ = minimum;
  else if (value > maximum) exposureTime_ = maximum;
  return Ok;
}

ResultCode CCameraSettingsBase::GetParameter(std::int32_t type, double* out) const {
  if (!out) return InvalidArgument;
  const auto mode = CurrentMode();
  if (!mode) return NoMode;
  double minimum = 0, maximum = 0, step = 0;
  std::int32_t kind = 0;
  const ResultCode result = mode->GetParameterRange(type, &minimum, &maximum, &step, &kind);
  if (type == 1) *out = parameter1_;
  else if (type == 2) *out = parameter2_;
  return result;
}

ResultCode CCameraSettingsBase::SetParameter(std::int32_t type, double value) {
  if (!IsParameterValid(type, value)) return NotSupported;
  (type == 2 ? parameter2_ : parameter1_) = value;
  return StoreAndTest();
}

ResultCode CCameraSettingsBase::GetRangedValue(std::uint64_t* out) const {
  if (!out) return InvalidArgument;
  *out = rangedValue_;
  return IsRangedValueValid(static_cast<std::int64_t>(rangedValue_)) ? Ok : NotSupported;
}

ResultCode CCameraSettingsBase::SetRangedValue(std::uint64_t value) {
  if (!IsRangedValueValid(static_cast<std::int64_t>(value))) return InvalidArgument;
  rangedValue_ = value;
  return StoreAndTest();
}

ResultCode CCameraSettingsBase::GetRoi(std::int32_t* x, std::int32_t* y, std::int32_t* width,
                                       std::int32_t* height) const {
  if (!x || !y || !width || !height) return InvalidArgument;
  *x = roi_.x;
  *y = roi_.y;
  *width = roi_.width;
  *height = roi_.height;
  return Ok;
}

ResultCode CCameraSettingsBase::SetRoi(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
  const CamRect rect{x, y, width, height};
  if (!IsRegionValid(&rect)) return InvalidArgument;
  roi_ = rect;
  return StoreAndTest();
}

ResultCode CCameraSettingsBase::SetTriggerMode(std::int32_t mode) {
  if (!IsTriggerModeValid(mode)) return InvalidArgument;
  triggerMode_ = mode;
  return Ok;
}

ResultCode CCameraSettingsBase::SetListedValue(std::int32_t value) {
  if (value != 0 && !IsListedValueValid(value)) return InvalidArgument;
  listedValue_ = value;
  return StoreAndTest();
}

ResultCode CCameraSettingsBase::GetMeasurementRegion(std::int32_t* x, std::int32_t* y, std::int32_t* width,
                                                     std::int32_t* height) const {
  if (!x || !y || !width || !height) return InvalidArgument;
  *x = measurement_.x;
  *y = measurement_.y;
  *width = measurement_.width;
  *height = measurement_.height;
  return Ok;
}

ResultCode CCameraSettingsBase::SetMeasurementRegion(std::int32_t x, std::int32_t y, std::int32_t width,
                                                     std::int32_t height) {
  const CamRect rect{x, y, width, height};
  if (!IsRegionValid(&rect)) return InvalidArgument;
  measurement_ = rect;
  return StoreAndTest();
}

ResultCode CCameraSettingsBase::GetHardwareRoiGeometry(std::uint32_t* xOffset, std::uint32_t* yOffset,
                                                       std::uint32_t* width, std::uint32_t* height,
                                                       std::uint32_t* bytesPerLine, std::int32_t* formatA,
                                                       std::uint16_t* bitsPerChannel,
                                                       std::uint64_t* totalBytes) const {
  if (!xOffset || !yOffset || !width || !height || !bytesPerLine || !formatA || !bitsPerChannel || !totalBytes)
    return InvalidArgument;
  if (!ModeIndexInList()) return NoMode;
  const auto mode = CurrentMode();
  if (!mode || !mode->SupportsHardwareRoi()) return NotSupported;
  std::uint16_t channels = 1, bytesPerChannel = 0, bits = mode->GetBitDepth();
  std::int32_t format = 0, formatB = 0;
  if (const auto shading = mode->GetShadingCorrectionCapabilities()) {
    shading->GetDataFormat(&channels, &bytesPerChannel, &format, &formatB, &bits);
  } else {
    bytesPerChannel = static_cast<std::uint16_t>((bits + 7) / 8);
  }
  std::int32_t ax = 0, ay = 0, aw = 0, ah = 0;
  GetAcquisitionRoi(&ax, &ay, &aw, &ah);
  *xOffset = 0;
  *yOffset = 0;
  *width = static_cast<std::uint32_t>(aw);
  *height = static_cast<std::uint32_t>(ah);
  *bytesPerLine = static_cast<std::uint32_t>(bytesPerChannel) * channels * *width;
  *formatA = format;
  *bitsPerChannel = bits;
  *totalBytes = static_cast<std::uint64_t>(*bytesPerLine) * *height;
  return PartialResult;
}

ResultCode CCameraSettingsBase::RoiToSensor(const CamRect* in, CamRect* out) const {
  if (!in || !out) return InvalidArgument;
  if (!ModeIndexInList()) return NoMode;
  if (!CurrentModeSupportsHardwareRoi()) return NotSupported;
  *out = *in;
  return Ok;
}

ResultCode CCameraSettingsBase::RoiFromSensor(const CamRect* in, CamRect* out) const { return RoiToSensor(in, out); }

std::uint32_t CCameraSettingsBase::GetTriggerModeMask() const {
  const auto& mode = ModeAt(modeIndex_);
  return mode ? mode->GetSupportedTriggerModes() : 0;
}

bool CCameraSettingsBase::CurrentModeSupportsHardwareRoi() const {
  const auto mode = CurrentMode();
  return mode && mode->SupportsHardwareRoi();
}

bool CCameraSettingsBase::IsExposureTimeValid(std::uint64_t value) const {
  const auto& mode = ModeAt(modeIndex_);
  if (!mode || mode->GetSupportedFlagValues() == 0) return false;
  std::uint64_t minimum = 0, maximum = 0, step = 0;
  mode->GetExposureLimits(&minimum, &maximum, &step);
  return minimum != maximum && minimum <= value && value <= maximum;
}

bool CCameraSettingsBase::IsFlagValueValid(std::int32_t value) const {
  const auto mode = CurrentMode();
  return mode && (static_cast<std::uint32_t>(value) & mode->GetSupportedFlagValues()) != 0;
}

bool CCameraSettingsBase::IsRegionValid(const CamRect* rect) const {
  const auto mode = CurrentMode();
  if (!mode || rect == nullptr) return false;
  std::uint16_t w = 0, h = 0;
  mode->GetImageSize(&w, &h);
  // 64-bit sums: x + width must not wrap around for huge inputs.
  const std::int64_t right = std::int64_t{rect->x} + rect->width;
  const std::int64_t bottom = std::int64_t{rect->y} + rect->height;
  return rect->x >= 0 && rect->width >= 1 && right <= w && rect->y >= 0 && rect->height >= 1 && bottom <= h;
}

bool CCameraSettingsBase::IsParameterValid(std::int32_t type, double value) const {
  const auto mode = CurrentMode();
  if (!mode) return false;
  double minimum = 0, maximum = 0, step = 0;
  std::int32_t kind = 0;
  if (mode->GetParameterRange(type, &minimum, &maximum, &step, &kind) == NotSupported) return false;
  return minimum <= value && value <= maximum;
}

bool CCameraSettingsBase::IsRangedValueValid(std::int64_t value) const {
  const auto mode = CurrentMode();
  if (!mode) return false;
  std::int64_t minimum = 0, maximum = 0, step = 0;
  if (mode->GetRangedValueLimits(&minimum, &maximum, &step) == NotSupported) return false;
  return minimum <= value && value <= maximum;
}

bool CCameraSettingsBase::IsListedValueValid(std::int32_t value) const {
  const auto mode = CurrentMode();
  if (!mode) return false;
  std::int32_t entry = 0, extra = 0;
  bool any = false;
  for (std::uint16_t i = 0; mode->GetListedValueEntry(i, &entry, &extra) == Ok; ++i) {
    any = true;
    if (entry == value) return true;
    if (i == 0xffff) break;
  }
  return !any && value == 0;
}

bool CCameraSettingsBase::IsTriggerModeValid(std::int32_t value) const {
  const auto mode = CurrentMode();
  return mode && (static_cast<std::uint32_t>(value) & mode->GetSupportedTriggerModes()) != 0;
}

ResultCode CCameraSettingsBase::GetAcquisitionRoi(std::int32_t* x, std::int32_t* y, std::int32_t* width,
                                                  std::int32_t* height) const {
  if (!x || !y || !width || !height) return InvalidArgument;
  if (hardwareRoi_) return GetRoi(x, y, width, height);
  const auto mode = CurrentMode();
  if (!mode) return NoMode;
  std::uint16_t w = 0, h = 0;
  mode->GetImageSize(&w, &h);
  *x = 0;
  *y = 0;
  *width = w;
  *height = h;
  return Ok;
}

ResultCode CCameraSettingsBase::TransferTo(const std::shared_ptr<ICameraSettings>& target) const {
  if (!target) return InvalidArgument;
  const auto& source = ModeAt(modeIndex_);
  const auto& to = ModeAt(target->GetModeIndex());
  if (!source || !to) return NoMode;

  if ((to->GetSupportedFlagValues() & 2) == 0) target->SetFlagValue(1);

  std::uint64_t minimum = 0, maximum = 0, step = 0;
  to->GetExposureLimits(&minimum, &maximum, &step);
  if (source->GetSupportedFlagValues() != 0 && to->GetSupportedFlagValues() != 0 && minimum < maximum) {
    std::uint16_t sbx = 1, sby = 1, tbx = 1, tby = 1;
    source->GetBinning(&sbx, &sby);
    to->GetBinning(&tbx, &tby);
    const std::uint32_t sourceBins = std::uint32_t{sbx} * sby;
    const std::uint32_t targetBins = std::uint32_t{tbx} * tby;
    if (targetBins == 0) return InvalidArgument;
    std::uint64_t e = sourceBins * exposureTime_ / targetBins;
    // Round to the nearer grid neighbour; a value on the grid stays.
    std::uint64_t up = e, down = e, check = e;
    to->RoundExposureUp(e, &up);
    to->RoundExposureDown(e, &down);
    to->RoundExposureUp(down, &check);
    if (check != e) e = (up - e) < (e - down) ? up : down;
    if (const ResultCode r = target->SetExposureTime(e); r != Ok) return r;
  }

  const std::uint32_t mask = to->GetSupportedTriggerModes();
  if ((mask & static_cast<std::uint32_t>(triggerMode_)) == 0) {
    if (mask & 1) target->SetTriggerMode(1);
    else if (mask & 2) target->SetTriggerMode(2);
  }

  std::uint16_t sw = 0, sh = 0, tw = 0, th = 0;
  source->GetImageSize(&sw, &sh);
  to->GetImageSize(&tw, &th);
  CamRect measurement = measurement_;
  ScaleRoiToResolution(sw, sh, tw, th, &measurement);
  target->SetMeasurementRegion(measurement.x, measurement.y, measurement.width, measurement.height);
  CamRect roi = roi_;
  ScaleRoiToResolution(sw, sh, tw, th, &roi);
  return target->SetRoi(roi.x, roi.y, roi.width, roi.height);
}

namespace {

// value x numerator / denominator, the fraction reduced first, rounded half away from zero.
std::int32_t scaleRounded(std::int64_t value, std::int64_t numerator, std::int64_t denominator) {
  const std::int64_t g = std::gcd(numerator, denominator);
  if (g > 1) {
    numerator /= g;
    denominator /= g;
  }
  return static_cast<std::int32_t>(
      std::round(static_cast<double>(value * numerator) / static_cast<double>(denominator)));
}

}  // namespace

void ScaleRect(CamRect* out, const CamRect* in, CamSize from, CamSize to) {
  if (from.width == 0 || from.height == 0) {
    *out = *in;
    return;
  }
  const std::int32_t left = scaleRounded(in->x, to.width, from.width);
  const std::int32_t top = scaleRounded(in->y, to.height, from.height);
  const std::int32_t right = scaleRounded(std::int64_t{in->x} + in->width, to.width, from.width);
  const std::int32_t bottom = scaleRounded(std::int64_t{in->y} + in->height, to.height, from.height);
  *out = {left, top, right - left, bottom - top};
}

void ScaleRoiToResolution(std::int32_t fromWidth, std::int32_t fromHeight, std::int32_t toWidth,
                          std::int32_t toHeight, CamRect* rect) {
  if (fromWidth == 0 || fromHeight == 0 || rect == nullptr) return;
  const double sx = static_cast<double>(toWidth) / fromWidth;
  const double sy = static_cast<double>(toHeight) / fromHeight;
  const auto x = static_cast<std::int32_t>(rect->x * sx + 0.499);
  const auto y = static_cast<std::int32_t>(rect->y * sy + 0.499);
  auto width = static_cast<std::int32_t>(sx * rect->width + 0.501);
  auto height = static_cast<std::int32_t>(sy * rect->height + 0.501);
  width = std::max(std::min(width, toWidth - x), 1);
  height = std::max(std::min(height, toHeight - y), 1);
  *rect = {x, y, width, height};
}

}  // namespace kvi::cdk
