#include "ae_settings.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "kvi/cam/oprel.h"

namespace kvi::cam {

namespace {

constexpr std::array<double, 4> kAeTargets{0.1, 1.0, 30.0, 100.0};

enum ExtraId : std::uint32_t {
  MeteringId = 7,
  MaxExposureId = 12,
  TargetLevelId = 13,
  LiveLimitId = 19,
  LiveViewLimitId = 20,
  ProjectionId = 23,
};

bool IsNegative(std::uint64_t value) { return static_cast<std::int64_t>(value) < 0; }

}  // namespace

eCamResult AeTargetAbove(double value, double* out) {
  if (value >= 100.0) return CamPastEnd;
  const auto it = std::upper_bound(kAeTargets.begin(), kAeTargets.end(), value);
  if (out) *out = *it;
  return CamOk;
}

eCamResult AeTargetBelow(double value, double* out) {
  if (value <= 0.1) return CamPastEnd;
  const auto it = std::lower_bound(kAeTargets.begin(), kAeTargets.end(), value);
  if (out) *out = *(it - 1);
  return CamOk;
}

// ---------------------------------------------------------------- mode

std::uint32_t CAEAdapterMode::GetModeIndex() const {
  return entry_.ownIndex >= 0 ? static_cast<std::uint32_t>(entry_.ownIndex) : CAdapterBaseMode::GetModeIndex();
}

std::uint32_t CAEAdapterMode::GetUsageFlags() const {
  return entry_.usageFlags != 0 ? static_cast<std::uint32_t>(entry_.usageFlags) : CAdapterBaseMode::GetUsageFlags();
}

std::uint32_t CAEAdapterMode::GetSupportedExposureModes() const {
  return CAdapterBaseMode::GetSupportedExposureModes() | 2u;
}

eCamResult CAEAdapterMode::GetHistogramDescription(std::uint32_t, tHistogramDescription*) const { return CamPastEnd; }

eCamResult CAEAdapterMode::GetAeTargetAbove(double value, double* out, std::int16_t* kind) const {
  const eCamResult r = AeTargetAbove(value, out);
  if (r == CamOk && kind) *kind = 3;
  return r;
}

eCamResult CAEAdapterMode::GetAeTargetBelow(double value, double* out, std::int16_t* kind) const {
  const eCamResult r = AeTargetBelow(value, out);
  if (r == CamOk && kind) *kind = 3;
  return r;
}

eCamResult CAEAdapterMode::GetAeAdjustmentEntry(std::uint16_t index, std::int32_t* value, ICamString* label) const {
  if (index >= entry_.steps.size()) return CamPastEnd;
  if (value) *value = entry_.steps[index].id;
  if (label) label->SetText(entry_.steps[index].label.c_str());
  return CamOk;
}

eCamResult CAEAdapterMode::GetAeModeEntry(std::uint16_t index, std::int32_t* id, ICamString* name) const {
  if (index >= entry_.aeModes.size()) return CamPastEnd;
  static const wchar_t* const names[] = {L"normal", L"Average", L"Pause", L"PauseAverage"};
  const std::int32_t mode = entry_.aeModes[index];
  if (id) *id = mode;
  if (name) name->SetText(mode >= 0 && mode < 4 ? names[mode] : L"");
  return CamOk;
}

// ---------------------------------------------------------------- settings

CAEAdapterSettings::CAEAdapterSettings(std::shared_ptr<ICameraSettings> source, const tAEState& state,
                                       const tAEParameters& parameters, std::uint32_t modeIndex,
                                       tCameraExtensionPtr table)
    : CAdapterBaseSettings(std::move(source)),
      state_(state),
      parameters_(parameters),
      modeIndex_(modeIndex),
      table_(std::move(table)) {
  if (InSoftAEMode()) ForwardMeasurementRegion();
  if (state_.projectionIndex == -1) state_.projectionIndex = static_cast<std::int32_t>(modeIndex_);
  InsertExtraValue(PeakMeteringId, std::make_unique<TExtraValue<bool>>(false));
  InsertExtraValue(PeakTargetId, std::make_unique<TExtraValue<double>>(0.55));
}

CAEAdapterSettings::~CAEAdapterSettings() = default;

bool CAEAdapterSettings::InSoftAEMode() const {
  const tModeExtension* e = Entry();
  return e && e->softAE;
}

bool CAEAdapterSettings::DigitalGainMode() const {
  const tModeExtension* e = Entry();
  return e && e->softAE && e->digitalGain;
}

bool CAEAdapterSettings::PeakMetering() const {
  bool on = false;
  GetExtraValueBool(PeakMeteringId, &on, 0);
  return on;
}

double CAEAdapterSettings::PeakTarget() const {
  double value = 0.55;
  if (GetExtraValueDouble(PeakTargetId, &value, 0) != CamOk) value = 0.55;
  return value;
}

void CAEAdapterSettings::SetPeakMetering(bool on) { SetExtraValueBool(PeakMeteringId, on, 0); }
void CAEAdapterSettings::SetPeakTarget(double value) { SetExtraValueDouble(PeakTargetId, value, 0); }

double CAEAdapterSettings::GetAeGain() const {
  if (!parameters_.sourceGain) return state_.aeGain;
  double gain = 1.0;
  if (Source()->GetChannelValue(8, &gain) != CamOk) gain = 1.0;
  return gain;
}

void CAEAdapterSettings::SetAeGain(double gain) {
  if (parameters_.sourceGain) Source()->SetChannelValue(8, gain);
  else state_.aeGain = gain;
}

double CAEAdapterSettings::StepFactor() const {
  const tModeExtension* e = Entry();
  const tAdjustmentStep* step = e ? e->FindStep(parameters_.adjustment) : nullptr;
  return step ? step->factor : 1.0;
}

tRoi CAEAdapterSettings::GetAeRegionRect() const {
  const tRoi roi = GetRoi();
  const std::int32_t w = roi.width, h = roi.height;
  if (parameters_.aeArea == 100.0) return {0, 0, w, h};
  const double pixels = std::max(1.0, static_cast<double>(w) * h * parameters_.aeArea / 100.0);
  const auto s = static_cast<std::int32_t>(std::floor(std::sqrt(pixels) + 0.5));
  const std::int32_t cx = parameters_.aeCentreX == -1 ? w / 2 : parameters_.aeCentreX;
  const std::int32_t cy = parameters_.aeCentreY == -1 ? h / 2 : parameters_.aeCentreY;
  const std::int32_t x = std::max(0, std::min(cx - s / 2, w - s));
  const std::int32_t y = std::max(0, std::min(cy - s / 2, h - s));
  return {x, y, s, s};
}

// The source measures in its own coordinates: the square moved by the ROI origin.
void CAEAdapterSettings::ForwardMeasurementRegion() {
  const tRoi roi = GetRoi();
  const tRoi r = GetAeRegionRect();
  Source()->SetMeasurementRegion(roi.x + r.x, roi.y + r.y, r.width, r.height);
}

void CAEAdapterSettings::UpdateSourceMeasurement() {
  Source()->SetMeasurementEnabled(false);
  if (state_.state == 0) return;
  const tModeExtension* e = Entry();
  if (e && e->histogramDescription >= 0) Source()->SetMeasurementEnabled(true);
  ForwardMeasurementRegion();
}

void CAEAdapterSettings::UpdateTargetLevel() {
  ICameraCustomization* customization =
      ICameraFeatureRepository::Get()->FindCustomization(parameters_.modelName.c_str());
  if (!customization) return;
  tContrast contrast;
  const bool given = Source()->GetContrast(&contrast.contrast) == CamOk;
  contrast.given = given;
  const bool peak = parameters_.metering == 0 || parameters_.metering == 2;
  parameters_.targetLevel = customization->GetAeTargetLevel(peak, given ? &contrast : nullptr);
}

std::shared_ptr<ICameraSettings> CAEAdapterSettings::Clone() const {
  auto source = Source()->Clone();
  if (!source) return {};
  auto clone = std::make_shared<CAEAdapterSettings>(std::move(source), state_, parameters_, modeIndex_, table_);
  clone->state_.projectionIndex = state_.projectionIndex;  // a clone keeps "no projection mode"
  clone->CopyExtraValuesFrom(*this);
  return clone;
}

eCamResult CAEAdapterSettings::SetExposureMode(std::uint32_t mode, std::uint32_t reserved) {
  if (!InSoftAEMode()) return CAdapterBaseSettings::SetExposureMode(mode, reserved);
  state_.state = mode == 1 ? 2 : mode == 2 ? 1 : 0;
  UpdateSourceMeasurement();
  return CamOk;
}

std::uint32_t CAEAdapterSettings::GetExposureMode(std::uint32_t reserved) const {
  if (!InSoftAEMode()) return CAdapterBaseSettings::GetExposureMode(reserved);
  return state_.state == 1 ? 2 : 1;
}

eCamResult CAEAdapterSettings::SetModeIndex(std::uint32_t index) {
  if (!table_ || index >= table_->modes.size()) return CamInvalidArgument;
  modeIndex_ = index;
  if (state_.projectionIndex == -1) state_.projectionIndex = static_cast<std::int32_t>(index);
  // The source first: its mode change resets the region we hand it next.
  const eCamResult r = CAdapterBaseSettings::SetModeIndex(table_->SourceIndex(index));
  if (InSoftAEMode()) UpdateSourceMeasurement();
  return r;
}

std::shared_ptr<ICameraMode> CAEAdapterSettings::GetMode(std::uint32_t index) const {
  if (index == CurrentMode) index = modeIndex_;
  if (!table_ || index >= table_->modes.size()) return {};
  auto source = Source()->GetMode(table_->SourceIndex(index));
  if (!source) return {};
  const tModeExtension& e = table_->modes[index];
  if (!e.softAE) return source;
  return std::make_shared<CAEAdapterMode>(std::move(source), e);
}

eCamResult CAEAdapterSettings::GetMeasurementEnabled() const {
  return InSoftAEMode() ? CamOk : CAdapterBaseSettings::GetMeasurementEnabled();
}

eCamResult CAEAdapterSettings::SetMeasurementEnabled(bool on) {
  return InSoftAEMode() ? CamInvalidArgument : CAdapterBaseSettings::SetMeasurementEnabled(on);
}

eCamResult CAEAdapterSettings::SetMeasurementRegion(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
  return InSoftAEMode() ? CamNotSupported : CAdapterBaseSettings::SetMeasurementRegion(x, y, w, h);
}

eCamResult CAEAdapterSettings::GetMeasurementRegion(std::int32_t* x, std::int32_t* y, std::int32_t* w,
                                                    std::int32_t* h) const {
  return InSoftAEMode() ? CamNotSupported : CAdapterBaseSettings::GetMeasurementRegion(x, y, w, h);
}

eCamResult CAEAdapterSettings::SetExtraValue(std::uint32_t id, std::uint64_t value) {
  if (!InSoftAEMode()) return CAdapterBaseSettings::SetExtraValue(id, value);
  switch (id) {
    case MeteringId:
      if (value > 3) return CamInvalidArgument;
      parameters_.metering = static_cast<std::int32_t>(value);
      UpdateTargetLevel();
      return CamOk;
    case MaxExposureId:
      if (IsNegative(value)) return CamInvalidArgument;
      parameters_.maxExposure = static_cast<std::int64_t>(value);
      return CamOk;
    case TargetLevelId:
      if (IsNegative(value)) return CamInvalidArgument;
      parameters_.targetLevel = static_cast<double>(value) / 1000.0;
      return CamOk;
    case LiveLimitId:
      if (IsNegative(value)) return CamInvalidArgument;
      parameters_.liveLimit = value > 0;
      if (value > 0)
        if (const auto mode = GetMode(CurrentMode)) parameters_.sourceGain = mode->GetFeatureFlags().FeatureFlags() & 0x1000u;
      return CamOk;
    case LiveViewLimitId:
      if (IsNegative(value)) return CamInvalidArgument;
      parameters_.liveViewLimit = static_cast<std::int64_t>(value);
      return CamOk;
    case ProjectionId:
      state_.projectionIndex = static_cast<std::int32_t>(value);
      return CamOk;
    default:
      return CAdapterBaseSettings::SetExtraValue(id, value);
  }
}

eCamResult CAEAdapterSettings::GetExtraValue(std::uint32_t id, std::uint64_t* out) const {
  std::uint64_t value = 0;
  switch (id) {
    case MeteringId: value = static_cast<std::uint64_t>(parameters_.metering); break;
    case MaxExposureId: value = static_cast<std::uint64_t>(parameters_.maxExposure); break;
    case TargetLevelId: value = static_cast<std::uint64_t>(parameters_.targetLevel * 1000.0); break;
    case LiveLimitId: value = parameters_.liveLimit ? 1 : 0; break;
    case LiveViewLimitId: value = static_cast<std::uint64_t>(parameters_.liveViewLimit); break;
    case ProjectionId: value = static_cast<std::uint32_t>(state_.projectionIndex); break;
    default: return CAdapterBaseSettings::GetExtraValue(id, out);
  }
  if (!out) return CamInvalidArgument;
  *out = value;
  return CamOk;
}

eCamResult CAEAdapterSettings::SetChannelValue(std::uint32_t channel, double value) {
  if (channel != 4 || !DigitalGainMode()) return CAdapterBaseSettings::SetChannelValue(channel, value);
  state_.compensationGain = value;
  return CamOk;
}

eCamResult CAEAdapterSettings::GetChannelValue(std::uint32_t channel, double* out) const {
  if (channel != 4 || !DigitalGainMode()) return CAdapterBaseSettings::GetChannelValue(channel, out);
  if (!out) return CamInvalidArgument;
  *out = state_.compensationGain;
  return CamOk;
}

eCamResult CAEAdapterSettings::SetContrast(double value) {
  const eCamResult r = CAdapterBaseSettings::SetContrast(value);
  if (parameters_.metering == 1 || parameters_.metering == 3) UpdateTargetLevel();
  return r;
}

eCamResult CAEAdapterSettings::SetAeRegion(double area, std::int32_t x, std::int32_t y) {
  if (!(area >= 0.0 && area <= 100.0)) return CamInvalidArgument;
  if (!InSoftAEMode()) return CAdapterBaseSettings::SetAeRegion(area, x, y);
  parameters_.aeArea = area;
  parameters_.aeCentreX = x;
  parameters_.aeCentreY = y;
  ForwardMeasurementRegion();
  return CamOk;
}

eCamResult CAEAdapterSettings::GetAeRegion(double* area, std::int32_t* kind, std::int32_t* x, std::int32_t* y) const {
  if (!InSoftAEMode()) return CAdapterBaseSettings::GetAeRegion(area, kind, x, y);
  if (area) *area = parameters_.aeArea;
  if (kind) *kind = 3;
  if (x) *x = parameters_.aeCentreX;
  if (y) *y = parameters_.aeCentreY;
  return CamOk;
}

eCamResult CAEAdapterSettings::SetAeAdjustment(std::int32_t step) {
  if (!InSoftAEMode()) return CAdapterBaseSettings::SetAeAdjustment(step);
  const tModeExtension* e = Entry();
  if (step < e->adjustmentMin || step > e->adjustmentMax) return CamNotAvailable;
  parameters_.adjustment = step;
  return CamOk;
}

eCamResult CAEAdapterSettings::GetAeAdjustment(std::int32_t* out) const {
  if (!InSoftAEMode()) return CAdapterBaseSettings::GetAeAdjustment(out);
  if (!out) return CamInvalidArgument;
  *out = parameters_.adjustment;
  return CamOk;
}

eCamResult CAEAdapterSettings::SetAeMetering(std::int32_t metering) {
  if (!InSoftAEMode()) return CAdapterBaseSettings::SetAeMetering(metering);
  parameters_.metering = metering;
  UpdateTargetLevel();
  return CamOk;
}

eCamResult CAEAdapterSettings::GetAeMetering(std::int32_t* out) const {
  if (!InSoftAEMode()) return CAdapterBaseSettings::GetAeMetering(out);
  if (!out) return CamInvalidArgument;
  *out = parameters_.metering;
  return CamOk;
}

}  // namespace kvi::cam
