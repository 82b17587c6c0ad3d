#include "crest_mode.h"

#include <numeric>

namespace kvi::cdk {

// Mode.

CVRN_CrestMode::CVRN_CrestMode(std::shared_ptr<SharedModeProperties> shared,
                               const std::vector<std::pair<std::int32_t, std::int32_t>>& properties)
    : CCameraModeBase(properties), sharedProperties(std::move(shared)) {}

std::uint32_t CVRN_CrestMode::PackedBinning() const {
  std::uint16_t x = 1, y = 1;
  GetBinning(&x, &y);
  return PackBinning(x, y);
}

ResultCode CVRN_CrestMode::GetBinnedPixelSize(std::int32_t* width, std::int32_t* height) const {
  if (const ResultCode r = CCameraModeBase::GetBinnedPixelSize(width, height); r != Ok) return r;
  if (subsampling > 1) {
    *width *= subsampling;
    *height *= subsampling;
  }
  return Ok;
}

ResultCode CVRN_CrestMode::RoundExposureUp(std::uint64_t value, std::uint64_t* out) const {
  if (!out) return InvalidArgument;
  std::uint64_t minimum = 0, maximum = 0, step = 0;
  GetExposureLimits(&minimum, &maximum, &step);
  const std::uint64_t u = std::min(sharedProperties->NextExposureAbove(PackedBinning(), subsampling, value), maximum);
  *out = u;
  return value < u ? Ok : OutOfRange;
}

ResultCode CVRN_CrestMode::RoundExposureDown(std::uint64_t value, std::uint64_t* out) const {
  if (!out) return InvalidArgument;
  std::uint64_t minimum = 0, maximum = 0, step = 0;
  GetExposureLimits(&minimum, &maximum, &step);
  const std::uint64_t u = std::max(sharedProperties->NextExposureBelow(PackedBinning(), subsampling, value), minimum);
  *out = u;
  return u < value ? Ok : OutOfRange;
}

ResultCode CVRN_CrestMode::GetParameterRange(std::int32_t type, double* minimum, double* maximum, double* step,
                                             std::int32_t* kind) const {
  if (!minimum || !maximum || !step || !kind) return InvalidArgument;
  if (type != 1 || !sharedProperties || sharedProperties->gainTable.empty()) return NotSupported;
  *minimum = 0.0;
  *maximum = static_cast<double>(sharedProperties->gainTable.size() - 1);
  *step = 1.0;
  *kind = 3;
  return Ok;
}

ResultCode CVRN_CrestMode::GainEntry(std::int32_t type, double index,
                                     const std::pair<double, double>** entry) const {
  if (type != 1 || !sharedProperties || sharedProperties->gainTable.empty()) return NotSupported;
  const auto& table = sharedProperties->gainTable;
  if (!(index >= 0.0) || index >= static_cast<double>(table.size())) return InvalidArgument;
  *entry = &table[static_cast<std::size_t>(index)];
  return Ok;
}

ResultCode CVRN_CrestMode::GetParameterListValue(std::int32_t type, double index, double* out) const {
  if (!out) return InvalidArgument;
  const std::pair<double, double>* entry = nullptr;
  if (const auto r = GainEntry(type, index, &entry); r != Ok) return r;
  *out = entry->second;
  return Ok;
}

ResultCode CVRN_CrestMode::GetGainRawValue(std::int32_t type, double index, double* out) const {
  const std::pair<double, double>* entry = nullptr;
  if (const auto r = GainEntry(type, index, &entry); r != Ok) return r;
  *out = entry->first;
  return Ok;
}

// Rational regions.

namespace {

using Fraction = std::pair<std::int32_t, std::int32_t>;

Fraction Reduce(Fraction f) {
  const std::int32_t g = std::gcd(f.first, f.second);
  return g == 0 ? f : Fraction{f.first / g, f.second / g};
}
Fraction Add(Fraction a, Fraction b) {
  return Reduce({a.first * b.second + b.first * a.second, a.second * b.second});
}
Fraction Subtract(Fraction a, Fraction b) { return Add(a, {-b.first, b.second}); }
Fraction Multiply(Fraction a, Fraction b) { return Reduce({a.first * b.first, a.second * b.second}); }

std::int32_t Floor(Fraction f) {
  const std::int32_t d = f.second < 2 ? 1 : f.second;
  return f.first / d;
}
std::int32_t Ceil(Fraction f) {
  if (f.second == 0) return f.first;
  return f.first / f.second + (f.first % f.second > 0 ? 1 : 0);
}

}  // namespace

RationalRect RationalRect::From(const CamRect& rect) {
  return {{rect.x, 1}, {rect.y, 1}, {rect.width, 1}, {rect.height, 1}};
}

RationalRect ScaleRationalRect(const RationalRect& rect, CamSize from, CamSize to) {
  const Fraction sx = Reduce({to.width, from.width}), sy = Reduce({to.height, from.height});
  const Fraction left = Multiply(rect.x, sx), right = Multiply(Add(rect.x, rect.width), sx);
  const Fraction top = Multiply(rect.y, sy), bottom = Multiply(Add(rect.y, rect.height), sy);
  return {left, top, Subtract(right, left), Subtract(bottom, top)};
}

CamRect RoundRationalRect(const RationalRect& rect, bool inward) {
  const Fraction right = Add(rect.x, rect.width), bottom = Add(rect.y, rect.height);
  CamRect out;
  if (inward) {
    out.x = Ceil(rect.x);
    out.y = Ceil(rect.y);
    out.width = Floor(right) - out.x;
    out.height = Floor(bottom) - out.y;
  } else {
    out.x = Floor(rect.x);
    out.y = Floor(rect.y);
    out.width = Ceil(right) - out.x;
    out.height = Ceil(bottom) - out.y;
  }
  return out;
}

// Settings.

CVRN_CrestSettings::CVRN_CrestSettings(const CCameraBase& camera, std::uint32_t modeIndex, std::uint64_t exposureTime,
                                       double gain, const CamRect* roi, std::shared_ptr<SharedParams> binningHWParams)
    : CCameraSettingsBase(camera, modeIndex, exposureTime, 1, gain, 0, roi, 1),
      binningHWParams_(std::move(binningHWParams)) {}

bool CVRN_CrestSettings::IsConsistent() const {
  CamRect roi;
  GetRoi(&roi.x, &roi.y, &roi.width, &roi.height);
  return IsRegionValid(&roi);
}

std::shared_ptr<ICameraSettings> CVRN_CrestSettings::CloneImpl() const {
  return std::make_shared<CVRN_CrestSettings>(*this);
}

CamRect CVRN_CrestSettings::AlignHardwareRoi(const CamRect& region) const {
  const auto mode = std::dynamic_pointer_cast<CVRN_CrestMode>(CurrentMode());
  if (!mode || !binningHWParams_) return region;
  std::uint16_t bx = 1, by = 1, imageWidth = 0, imageHeight = 0;
  mode->GetBinning(&bx, &by);
  mode->GetImageSize(&imageWidth, &imageHeight);
  const auto found = binningHWParams_->find({bx, by, mode->modeTableIndex});
  // No rules registered for the mode: the region stays as given.
  if (found == binningHWParams_->end()) return region;
  const BinningHWParams& p = found->second;
  CamRect s = RoundRationalRect(ScaleRationalRect(RationalRect::From(region), {imageWidth, imageHeight},
                                                  {mode->sensorAreaWidth, mode->sensorAreaHeight}),
                                false);
  auto align = [](std::int32_t& offset, std::int32_t& size, std::int32_t offsetStep, std::int32_t sizeStep,
                  std::int32_t minimum, std::int32_t maximum) {
    if (offsetStep > 0) {
      const std::int32_t rest = offset % offsetStep;
      offset -= rest;
      size += rest;
    }
    if (sizeStep > 0) size = (size + sizeStep - 1) / sizeStep * sizeStep;
    size = std::max(size, minimum);
    // Moved left until it fits, never past the sensor area's edge.
    while (offset + size > maximum && offset - offsetStep >= 0 && offsetStep > 0) offset -= offsetStep;
  };
  align(s.x, s.width, p.offsetXIncrement, p.widthIncrement, p.minimumWidth, p.maximumWidth);
  align(s.y, s.height, p.offsetYIncrement, p.heightIncrement, p.minimumHeight, p.maximumHeight);
  return s;
}

ResultCode CVRN_CrestSettings::GetAcquisitionRoi(std::int32_t* x, std::int32_t* y, std::int32_t* width,
                                                 std::int32_t* height) const {
  if (!x || !y || !width || !height) return InvalidArgument;
  CamRect region;
  const ResultCode r = CCameraSettingsBase::GetAcquisitionRoi(&region.x, &region.y, &region.width, &region.height);
  if (r != Ok) return r;
  const CamRect aligned = AlignHardwareRoi(region);
  *x = aligned.x;
  *y = aligned.y;
  *width = aligned.width;
  *height = aligned.height;
  return Ok;
}

CamRect CVRN_CrestSettings::GetHardwareRoi() const {
  CamRect region;
  GetAcquisitionRoi(&region.x, &region.y, &region.width, &region.height);
  return region;
}

ResultCode CVRN_CrestSettings::GetHardwareRoiGeometry(std::uint32_t* xOffset, std::uint32_t* yOffset,
                                                      std::uint32_t* width, std::uint32_t* height,
                                                      std::uint32_t* bytesPerLine, std::int32_t* formatA,
                                                      std::uint16_t* bitsPerChannel, std::uint64_t* totalBytes) const {
  if (CCameraSettingsBase::GetHardwareRoiGeometry(xOffset, yOffset, width, height, bytesPerLine, formatA,
                                                  bitsPerChannel, totalBytes) == InvalidArgument)
    return InvalidArgument;
  const auto mode = CurrentMode();
  if (!mode) return Failed;
  std::uint16_t channels = 1, bytesPerChannel = 0, bits = mode->GetBitDepth();
  std::int32_t format = 0, further = 0;
  if (const auto shading = mode->GetShadingCorrectionCapabilities())
    shading->GetDataFormat(&channels, &bytesPerChannel, &format, &further, &bits);
  else
    bytesPerChannel = static_cast<std::uint16_t>((bits + 7) / 8);
  if (mode->GetColorType() == 2) format = 257;
  CamRect requested;
  CCameraSettingsBase::GetAcquisitionRoi(&requested.x, &requested.y, &requested.width, &requested.height);
  const CamRect hardware = AlignHardwareRoi(requested);
  CamRect back;
  RoiFromSensor(&hardware, &back);
  *xOffset = static_cast<std::uint32_t>(requested.x - back.x);
  *yOffset = static_cast<std::uint32_t>(requested.y - back.y);
  *width = static_cast<std::uint32_t>(hardware.width);
  *height = static_cast<std::uint32_t>(hardware.height);
  *bytesPerLine = static_cast<std::uint32_t>(channels * bytesPerChannel) * *width;
  *formatA = format;
  *bitsPerChannel = bits;
  *totalBytes = static_cast<std::uint32_t>(*bytesPerLine * *height);
  return Ok;
}

}  // namespace kvi::cdk
