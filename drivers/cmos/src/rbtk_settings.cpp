#include "rbtk_settings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "camera_lookup.h"
#include "catalogue.h"
#include "rbtk_modes.h"
#include "tk340_modes.h"

namespace kvi::cdk {

using namespace cmos;

ColorProfileId BuiltInColorProfileId(int kind) {
  ColorProfileId id{};
  const auto words = GetColorProfileId(kind);
  std::memcpy(id.data(), words.data(), id.size());
  return id;
}

bool ColorProfileIdMatches(int kind, const std::uint8_t* id) {
  switch (kind) {
    case kTK310:
    case kRB240:
    case kRB220:
    case kTK330:
    case kTK320:
    case kTK340: break;
    default: return false;
  }
  const ColorProfileId own = BuiltInColorProfileId(kind);
  return id != nullptr && std::memcmp(own.data(), id, own.size()) == 0;
}

// ---------------------------------------------------------------- frame correction

CFrameCorrectionSettings::CFrameCorrectionSettings(ICameraSettings* owner, const CFrameCorrectionSettings& source)
    : CCameraFrameCorrectionSettingsBase(owner),
      factors_(source.factors_),
      contrast_(source.contrast_),
      gamma_(source.gamma_),
      sharpness_(source.sharpness_),
      saturation_(source.saturation_),
      brightness_(source.brightness_),
      profileMismatch_(source.profileMismatch_) {}

const CVRNMode* CFrameCorrectionSettings::OwnerMode() const {
  const auto* owner = dynamic_cast<const CVRNSettings*>(Owner());
  return owner ? owner->CurrentVrnMode() : nullptr;
}

namespace {

// The largest list value not above v; the ends for values beyond them.
double floorToGainList(const std::vector<float>& gains, double v) {
  if (gains.empty()) return v;
  if (v <= gains.front()) return gains.front();
  if (v >= gains.back()) return gains.back();
  double best = gains.front();
  for (const float g : gains)
    if (g <= v) best = g;
  return best;
}

}  // namespace

ResultCode CFrameCorrectionSettings::GetCorrectionValue(std::int32_t index, double* value) const {
  if (index >= 1 && index <= 4) {
    *value = factors_[static_cast<std::size_t>(index - 1)];
    return Ok;
  }
  if (index >= 5 && index <= 7) {
    const CVRNMode* mode = OwnerMode();
    if (mode && mode->Kind() == kTK320) return NotSupported;
    const double factor = factors_[static_cast<std::size_t>(index - 5)];
    *value = mode && mode->Parameters() ? floorToGainList(mode->Parameters()->gains, factor) : factor;
    return Ok;
  }
  return InvalidArgument;
}

ResultCode CFrameCorrectionSettings::SetCorrectionValue(std::int32_t index, double value) {
  if (index < 1 || index > 4) return InvalidArgument;
  factors_[static_cast<std::size_t>(index - 1)] = value;
  return Ok;
}

ResultCode CFrameCorrectionSettings::GetGamma(std::int32_t index, double* value) const {
  if (index >= 1 && index <= 3) {
    *value = profileMismatch_ ? 2.9 : 1.0;
    return Ok;
  }
  if (index == 4) {
    *value = gamma_;
    return Ok;
  }
  return InvalidArgument;
}

ResultCode CFrameCorrectionSettings::SetGamma(std::int32_t index, double value) {
  if (index != 4) return NotSupported;
  gamma_ = static_cast<float>(value);
  return Ok;
}

// ---------------------------------------------------------------- white balance, shading, extended

ResultCode CVRNSettings::CWBSettings::GetWhiteBalanceMode(std::int32_t* mode) const {
  if (!mode) return InvalidArgument;
  *mode = StoredMode();
  return Ok;
}

ResultCode CVRNSettings::CWBSettings::SetWhiteBalanceMode(std::int32_t mode) {
  StoreMode(mode);
  return mode == 4 ? Ok : NotSupported;
}

ResultCode CVRNSettings::CWBSettings::GetWhiteBalanceRegion(CamRect* region) const {
  if (!region) return InvalidArgument;
  *region = region_;
  return Ok;
}

ResultCode CVRNSettings::CWBSettings::SetWhiteBalanceRegion(const CamRect& region) {
  region_ = region;
  return Ok;
}

ResultCode CVRNSettings::CShadingSettings::SetShadingMode(std::int32_t mode) {
  if (mode != 0 && (mode & 3) == 0) return NotSupported;
  return CCameraShadingCorrectionSettingsBase::SetShadingMode(mode);
}

ResultCode CVRNSettings::CExtSettings::GetValueBlock(std::uint8_t* block16) const {
  if (!block16) return InvalidArgument;
  std::memcpy(block16, id_.data(), id_.size());
  return Ok;
}

int ModelKindOfMode(const ICameraMode* mode) {
  if (const auto* vrn = dynamic_cast<const CVRNMode*>(mode)) return vrn->Kind();
  if (const auto* hr = dynamic_cast<const CVRNModeHR*>(mode)) return hr->Kind();
  return 0;
}

ResultCode CVRNSettings::CExtSettings::SetValueBlock(const std::uint8_t* block16) {
  if (!block16) return InvalidArgument;
  const int kind = ModelKindOfMode(Owner()->GetMode(-1).get());
  if (frameCorrection_) frameCorrection_->SetProfileMismatch(!ColorProfileIdMatches(kind, block16));
  std::memcpy(id_.data(), block16, id_.size());
  return Ok;
}

// ---------------------------------------------------------------- settings

CVRNSettings::CVRNSettings(const CCameraBase& camera, std::uint32_t modeIndex, std::uint64_t exposure,
                           const CamRect& roi)
    : CCameraSettingsBase(camera, modeIndex, exposure, 1, 0.0, 0, &roi, 1) {
  timing_ = std::make_shared<CTimingSettings>(this);
  frameCorrection_ = std::make_shared<CFrameCorrectionSettings>(this);
  whiteBalance_ = std::make_shared<CWBSettings>(this);
  shading_ = std::make_shared<CShadingSettings>(this);
  extended_ = std::make_shared<CExtSettings>(this, frameCorrection_.get(),
                                             BuiltInColorProfileId(ModelKindOfMode(CurrentMode().get())));
  InitialiseVRNSettings(*this, *whiteBalance_);
}

void InitialiseVRNSettings(CCameraSettingsBase& settings, CVRNSettings::CWBSettings& whiteBalance) {
  settings.SetListedValue(1);
  if (const auto mode = settings.GetMode(-1)) {
    std::uint16_t w = 0, h = 0;
    mode->GetImageSize(&w, &h);
    whiteBalance.SetWhiteBalanceRegion({0, 0, w, h});
  }
}

CVRNSettings::CVRNSettings(const CVRNSettings& source)
    : CCameraSettingsBase(source),
      timing_(std::make_shared<CTimingSettings>(this)),
      frameCorrection_(std::make_shared<CFrameCorrectionSettings>(this, *source.frameCorrection_)),
      whiteBalance_(std::make_shared<CWBSettings>(this, *source.whiteBalance_)),
      shading_(std::make_shared<CShadingSettings>(this, *source.shading_)),
      extended_(std::make_shared<CExtSettings>(this, frameCorrection_.get(), *source.extended_)) {}

const CVRNMode* CVRNSettings::CurrentVrnMode() const {
  return ModeIndexInList() ? VrnModeAt(GetModeIndex()) : nullptr;
}

const CVRNMode* CVRNSettings::VrnModeAt(std::uint32_t index) const {
  const auto mode = GetMode(static_cast<std::int32_t>(index));
  return dynamic_cast<const CVRNMode*>(mode.get());
}

namespace {

// Relative sensitivity of a mode for carrying the exposure over; 0 where the model has no table.
std::uint64_t sensitivity(int kind, const CVRNMode& mode) {
  static constexpr std::uint64_t kTK320Table[24] = {100, 200, 440, 100, 200, 450, 165, 320, 706, 165, 320, 735,
                                                     100, 200, 430, 100, 200, 454, 164, 320, 706, 165, 320, 735};
  const std::size_t b = mode.HorizontalBinning();
  switch (kind) {
    case kTK310:
    case kRB240: {
      static constexpr std::uint64_t t[] = {100, 198, 223, 314};
      return b >= 1 && b <= 4 ? t[b - 1] : 0;
    }
    case kRB220: {
      static constexpr std::uint64_t t[] = {100, 92};
      return b >= 1 && b <= 2 ? t[b - 1] : 0;
    }
    case kTK330: {
      static constexpr std::uint64_t t[] = {1, 4, 4, 4};
      return b >= 1 && b <= 4 ? t[b - 1] : 0;
    }
    case kTK320: {
      const std::size_t i = static_cast<std::size_t>(mode.GetModeIndex()) / 2;
      return i < std::size(kTK320Table) ? kTK320Table[i] : 0;
    }
    default: return 0;
  }
}

}  // namespace

ResultCode CVRNSettings::TransferTo(const std::shared_ptr<ICameraSettings>& target) const {
  auto* to = dynamic_cast<CVRNSettings*>(target.get());
  if (!to) return InvalidArgument;
  if (!ModeIndexInList() || !Modes() || to->GetModeIndex() >= Modes()->size()) return NoMode;
  const CVRNMode* source = VrnModeAt(GetModeIndex());
  const CVRNMode* destination = VrnModeAt(to->GetModeIndex());
  if (!source || !destination) return NoMode;

  std::uint64_t e = GetExposureTime();
  const int kind = destination->Kind();
  const std::uint64_t from = sensitivity(kind, *source), into = sensitivity(kind, *destination);
  if (from != 0 && into != 0) e = e * from / into;
  return TransferScaled(*this, *to, {*source, *destination, *frameCorrection_, to->FrameCorrection(), *whiteBalance_,
                                     to->WhiteBalance()},
                        e);
}

ResultCode TransferScaled(const CCameraSettingsBase& from, CCameraSettingsBase& to, const TransferParts& parts,
                          std::uint64_t e) {
  double gain = 1.0;
  parts.fromCorrection.GetCorrectionValue(4, &gain);
  if (gain != 1.0) {
    parts.toCorrection.SetCorrectionValue(4, 1.0);
    e = static_cast<std::uint64_t>(static_cast<double>(e) * gain);  // the gain goes into the exposure
  }
  std::uint64_t up = e, down = e;
  parts.target.RoundExposureUp(e, &up);
  parts.target.RoundExposureDown(up, &down);
  if (const ResultCode r = to.SetExposureTime(up - e < e - down ? up : down); r != Ok) return r;

  std::uint16_t sw = 0, sh = 0, tw = 0, th = 0;
  parts.source.GetImageSize(&sw, &sh);
  parts.target.GetImageSize(&tw, &th);
  CamRect roi;
  from.GetRoi(&roi.x, &roi.y, &roi.width, &roi.height);
  ScaleRoiToResolution(sw, sh, tw, th, &roi);
  if (const ResultCode r = to.SetRoi(roi.x, roi.y, roi.width, roi.height); r != Ok) return r;
  CamRect measurement;
  from.GetMeasurementRegion(&measurement.x, &measurement.y, &measurement.width, &measurement.height);
  ScaleRoiToResolution(sw, sh, tw, th, &measurement);
  if (const ResultCode r =
          to.SetMeasurementRegion(measurement.x, measurement.y, measurement.width, measurement.height);
      r != Ok)
    return r;
  CamRect region;
  parts.fromWhiteBalance.GetWhiteBalanceRegion(&region);
  ScaleRoiToResolution(sw, sh, tw, th, &region);
  return parts.toWhiteBalance.SetWhiteBalanceRegion(region);
}

CamRect CVRNSettings::AlignHardwareRoi() const {
  CamRect r;
  GetRoi(&r.x, &r.y, &r.width, &r.height);
  r.width = (r.width + (r.x & 1) + 3) / 4 * 4;
  r.x &= ~1;
  r.height = (r.height + (r.y & 1) + 1) / 2 * 2;
  r.y &= ~1;
  std::uint16_t w = 0, h = 0;
  if (const auto mode = CurrentMode()) mode->GetImageSize(&w, &h);
  if (r.x + r.width > w) r.x = w - r.width;
  if (r.y + r.height > h) r.y = h - r.height;
  return r;
}

ResultCode CVRNSettings::GetHardwareRoiGeometry(std::uint32_t* xOffset, std::uint32_t* yOffset,
                                                std::uint32_t* width, std::uint32_t* height,
                                                std::uint32_t* bytesPerLine, std::int32_t* formatA,
                                                std::uint16_t* bitsPerChannel, std::uint64_t* totalBytes) const {
  const ResultCode r = CCameraSettingsBase::GetHardwareRoiGeometry(xOffset, yOffset, width, height, bytesPerLine,
                                                                   formatA, bitsPerChannel, totalBytes);
  if (r != PartialResult && r != Ok) return r;
  const CamRect aligned = AlignHardwareRoi();
  CamRect roi;
  GetRoi(&roi.x, &roi.y, &roi.width, &roi.height);
  *xOffset = static_cast<std::uint32_t>(roi.x - aligned.x);
  *yOffset = static_cast<std::uint32_t>(roi.y - aligned.y);
  *width = static_cast<std::uint32_t>(aligned.width);
  *height = static_cast<std::uint32_t>(aligned.height);
  *formatA = 257;
  std::uint16_t channels = 1, bytes = 1, bits = 8;
  std::int32_t a = 0, b = 0;
  if (const auto mode = CurrentMode())
    if (const auto shading = mode->GetShadingCorrectionCapabilities())
      shading->GetDataFormat(&channels, &bytes, &a, &b, &bits);
  *bytesPerLine = static_cast<std::uint32_t>(channels) * bytes * *width;
  *totalBytes = std::uint64_t{*bytesPerLine} * *height;
  return Ok;
}

// ---------------------------------------------------------------- timing

// The colour conversion a frame needs when its output profile is not the built-in one.
std::uint64_t ColorConversionTime(const CCameraSettingsBase& settings, const ICameraMode& mode, int kind) {
  const auto extended = settings.GetExtendedSettings();
  std::uint8_t id[16] = {};
  if (!extended || extended->GetValueBlock(id) != Ok || ColorProfileIdMatches(kind, id)) return 0;
  std::uint16_t w = 0, h = 0;
  mode.GetImageSize(&w, &h);
  std::uint64_t c = std::uint64_t{w} * h * 3;
  if ((mode.GetModeKind() & 1) != 0) c /= 4;
  return c;
}

std::uint64_t CVRNSettings::CTimingSettings::GetFrameTime() const {
  const CVRNMode* mode = owner_->CurrentVrnMode();
  if (!mode || !mode->Parameters()) return 0;
  const int k = mode->Kind();
  const int b = mode->HorizontalBinning();
  const std::uint64_t d = owner_->GetExposureTime();
  const std::int32_t t = owner_->GetTriggerMode();
  const std::uint64_t c = ColorConversionTime(*owner_, *mode, k);

  std::uint64_t period = 0;
  bool last = true;
  if (b >= 1 && b <= 6) {
    const auto& steps = mode->Parameters()->framePeriods[static_cast<std::size_t>(b - 1)];
    auto it = steps.lower_bound(d);
    if (it == steps.end() && !steps.empty()) it = std::prev(it);  // beyond the table: its last period
    if (it != steps.end()) {
      period = static_cast<std::uint64_t>(std::llround(it->second * 1e9));
      last = std::next(it) == steps.end();
    }
  }
  const bool fixedRate = t == 2 && k == kTK320;
  std::uint64_t C = fixedRate ? period : std::max(period, d);
  const auto stretched = [&] { return last ? std::max(C, d * 1055 / 1000) : C; };
  std::uint64_t result = C;
  switch (k) {
    case kTK310:
    case kRB240: result = t == 1 ? stretched() : C + d; break;
    case kRB220:
      result = t == 1 ? stretched() + 5'000'000 : C + d + (b == 1 ? 30'000'000 : 10'000'000);
      break;
    case kTK330: {
      static constexpr std::uint64_t kExtra[] = {64'000'000, 16'000'000, 0, 0};
      result = t == 1 ? stretched() : C + d + (b >= 1 && b <= 4 ? kExtra[b - 1] : 0);
      break;
    }
    case kTK320: {
      if (b == 4) C = C * (fixedRate ? 1700 : 1200) / 1000;
      CamRect roi;
      owner_->GetRoi(&roi.x, &roi.y, &roi.width, &roi.height);
      result = t == 2 ? C + d + 4 * std::uint64_t(std::max(roi.width, 0)) * std::uint64_t(std::max(roi.height, 0))
                      : C;
      break;
    }
    default: break;
  }
  return result + c;
}

std::uint64_t CVRNSettings::CTimingSettings::GetExposureReadoutTime() const {
  const CVRNMode* mode = owner_->CurrentVrnMode();
  if (!mode) return 0;
  std::uint16_t w = 0, h = 0;
  mode->GetImageSize(&w, &h);
  const std::uint64_t e = owner_->GetExposureTime();
  return e + mode->GetExposureStep(e) * h;
}

std::uint64_t CVRNSettings::CTimingSettings::GetReadoutTime() const {
  const CVRNMode* mode = owner_->CurrentVrnMode();
  if (!mode) return 0;
  CamRect roi, sensor;
  owner_->GetRoi(&roi.x, &roi.y, &roi.width, &roi.height);
  if (roi.height <= 0 || owner_->RoiToSensor(&roi, &sensor) != Ok) return 0;
  return mode->GetExposureStep(owner_->GetExposureTime()) * static_cast<std::uint64_t>(std::max(sensor.height, 0)) /
         static_cast<std::uint64_t>(roi.height);
}

std::uint64_t CVRNSettings::CTimingSettings::GetSettingsSwitchTime(ICameraSettings* to) const {
  const CVRNMode* mode = owner_->CurrentVrnMode();
  if (!to || !mode) return 50'000'000;
  const auto other = to->GetMode(-1);
  std::uint16_t bx = 0, by = 0;
  if (other) other->GetBinning(&bx, &by);
  const bool sameBinning = other && bx == mode->HorizontalBinning();
  const bool sameExposure = to->GetExposureTime() == owner_->GetExposureTime();
  constexpr std::uint64_t ms = 1'000'000;
  switch (mode->Kind()) {
    case kTK310:
    case kRB240: return (sameBinning ? (sameExposure ? 50 : 800) : (sameExposure ? 550 : 1300)) * ms;
    case kTK330: return (sameBinning ? (sameExposure ? 50 : 70) : (sameExposure ? 100 : 120)) * ms;
    case kTK320: return 200 * ms;
    default: return 50 * ms;
  }
}

bool CVRNSettings::CTimingSettings::RequiresRestart(ICameraSettings* to) const {
  if (!to) return false;
  if (to->GetTriggerMode() != owner_->GetTriggerMode()) return true;
  return ModeDiffers(to);
}

}  // namespace kvi::cdk
