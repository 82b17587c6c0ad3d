#include "hr_settings.h"

#include <algorithm>
#include <cmath>

#include "catalogue.h"
#include "tk340_modes.h"

namespace kvi::cdk {

using namespace cmos;

namespace {

const CVRNModeHR* hrModeOf(const ICameraSettings* settings) {
  const auto mode = settings ? settings->GetMode(-1) : nullptr;
  return dynamic_cast<const CVRNModeHR*>(mode.get());
}

}  // namespace

// ---------------------------------------------------------------- sub-settings

bool CFrameCorrectionSettingsHR::SecondGainOffered() const {
  const CVRNModeHR* mode = hrModeOf(Owner());
  return !mode || (mode->FeatureWord() & 0x4000) != 0;
}

ResultCode CFrameCorrectionSettingsHR::GetCorrectionValue(std::int32_t index, double* value) const {
  if (index >= 1 && index <= 4) return CFrameCorrectionSettings::GetCorrectionValue(index, value);
  if (index != 8 || !SecondGainOffered()) return InvalidArgument;
  *value = secondGain_;
  return Ok;
}

ResultCode CFrameCorrectionSettingsHR::SetCorrectionValue(std::int32_t index, double value) {
  if (index >= 1 && index <= 4) return CFrameCorrectionSettings::SetCorrectionValue(index, value);
  if (index != 8 || !SecondGainOffered()) return InvalidArgument;
  secondGain_ = value;
  return Ok;
}

ResultCode CVRNSettingsHR::CWBSettingsHR::SetWhiteBalanceMode(std::int32_t mode) {
  CVRNSettings::CWBSettings::SetWhiteBalanceMode(mode);
  return mode == 0 || mode == 4 ? Ok : NotSupported;
}

// ---------------------------------------------------------------- settings

CVRNSettingsHR::CVRNSettingsHR(const CCameraBase& camera, std::uint32_t modeIndex, std::uint64_t exposure,
                               const CamRect& roi)
    : CCameraSettingsBase(camera, modeIndex, exposure, 1, 0.0, 0, &roi, 1) {
  timing_ = std::make_shared<CTimingSettingsHR>(this);
  frameCorrection_ = std::make_shared<CFrameCorrectionSettingsHR>(this);
  whiteBalance_ = std::make_shared<CWBSettingsHR>(this);
  shading_ = std::make_shared<CShadingSettingsHR>(this);
  const int kind = ModelKindOfMode(CurrentMode().get());
  extended_ = std::make_shared<CExtSettingsHR>(this, frameCorrection_.get(),
                                               kind == kTK340 ? BuiltInColorProfileId(kTK340) : ColorProfileId{});
  InitialiseVRNSettings(*this, *whiteBalance_);
}

CVRNSettingsHR::CVRNSettingsHR(const CVRNSettingsHR& source)
    : CCameraSettingsBase(source),
      hardwareRoi_(source.hardwareRoi_),
      scaledRoi_(source.scaledRoi_),
      timing_(std::make_shared<CTimingSettingsHR>(this)),
      frameCorrection_(std::make_shared<CFrameCorrectionSettingsHR>(this, *source.frameCorrection_)),
      whiteBalance_(std::make_shared<CWBSettingsHR>(this, *source.whiteBalance_)),
      shading_(std::make_shared<CShadingSettingsHR>(this, *source.shading_)),
      extended_(std::make_shared<CExtSettingsHR>(this, frameCorrection_.get(), *source.extended_)) {}

const CVRNModeHR* CVRNSettingsHR::CurrentHrMode() const { return hrModeOf(this); }

ResultCode CVRNSettingsHR::SetRoi(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
  const ResultCode result = CCameraSettingsBase::SetRoi(x, y, width, height);
  // A refused region leaves the rectangles of the one in force: the frames keep its shape.
  if (result == InvalidArgument) return result;
  const CVRNModeHR* mode = CurrentHrMode();
  if (!mode) return result;
  std::uint16_t W = 0, H = 0;
  mode->GetImageSize(&W, &H);
  const std::int32_t FW = mode->AreaWidth(), FH = mode->AreaHeight();
  const bool resized = mode->Resized() && W > 0 && H > 0;
  const std::int32_t X = resized ? FW * x / W : x, Y = resized ? FH * y / H : y;
  const std::int32_t Wd = resized ? FW * width / W : width, Hd = resized ? FH * height / H : height;
  CamRect r{X & ~1, Y & ~1, std::max(Wd & ~1, 8), std::max(Hd & ~1, 8)};
  if (r.x + r.width > FW) r.x = FW - r.width;
  if (r.y + r.height > FH) r.y = FH - r.height;
  while (r.x > X) r.x -= 2;
  while (r.y > Y) r.y -= 2;
  while (r.x + r.width < X + Wd) r.width += 2;
  while (r.y + r.height < Y + Hd) r.height += 2;
  r.width = std::min(r.width, FW);
  r.height = std::min(r.height, FH);
  hardwareRoi_ = r;
  scaledRoi_ = resized ? CamRect{x * FW / W, y * FH / H, width * FW / W, height * FH / H} : CamRect{x, y, width, height};
  return result;
}

ResultCode CVRNSettingsHR::GetHardwareRoiGeometry(std::uint32_t* xOffset, std::uint32_t* yOffset,
                                                  std::uint32_t* width, std::uint32_t* height,
                                                  std::uint32_t* bytesPerLine, std::int32_t* formatA,
                                                  std::uint16_t* bitsPerChannel, std::uint64_t* totalBytes) const {
  const ResultCode r = CCameraSettingsBase::GetHardwareRoiGeometry(xOffset, yOffset, width, height, bytesPerLine,
                                                                   formatA, bitsPerChannel, totalBytes);
  if (r != PartialResult && r != Ok) return r;
  *xOffset = static_cast<std::uint32_t>(scaledRoi_.x - hardwareRoi_.x);
  *yOffset = static_cast<std::uint32_t>(scaledRoi_.y - hardwareRoi_.y);
  *width = static_cast<std::uint32_t>(hardwareRoi_.width);
  *height = static_cast<std::uint32_t>(hardwareRoi_.height);
  *formatA = 257;
  *bytesPerLine = 2 * *width;
  *totalBytes = std::uint64_t{*bytesPerLine} * *height;
  return Ok;
}

ResultCode CVRNSettingsHR::RoiToSensor(const CamRect* in, CamRect* out) const {
  if (!in || !out) return InvalidArgument;
  if (!ModeIndexInList()) return NoMode;
  const auto mode = CurrentMode();
  if (!mode || !mode->SupportsHardwareRoi()) return NotSupported;
  std::uint16_t W = 0, H = 0;
  mode->GetImageSize(&W, &H);
  if (in->x < 0 || in->y < 0 || in->width < 0 || in->height < 0 || std::int64_t{in->x} + in->width > W ||
      std::int64_t{in->y} + in->height > H)
    return InvalidArgument;
  const auto* hr = dynamic_cast<const CVRNModeHR*>(mode.get());
  if (!hr) return PartialResult;
  if (W == hr->AreaWidth() && H == hr->AreaHeight()) *out = *in;
  else ScaleRect(out, in, {W, H}, {hr->AreaWidth(), hr->AreaHeight()});
  return Ok;
}

ResultCode CVRNSettingsHR::RoiFromSensor(const CamRect* in, CamRect* out) const {
  if (!in || !out) return InvalidArgument;
  if (!ModeIndexInList()) return NoMode;
  const auto mode = CurrentMode();
  if (!mode || !mode->SupportsHardwareRoi()) return NotSupported;
  const auto* hr = dynamic_cast<const CVRNModeHR*>(mode.get());
  if (!hr) return PartialResult;
  std::uint16_t W = 0, H = 0;
  mode->GetImageSize(&W, &H);
  if (W == hr->AreaWidth() && H == hr->AreaHeight()) *out = *in;
  else ScaleRect(out, in, {hr->AreaWidth(), hr->AreaHeight()}, {W, H});
  return Ok;
}

ResultCode CVRNSettingsHR::TransferTo(const std::shared_ptr<ICameraSettings>& target) const {
  auto* to = dynamic_cast<CVRNSettingsHR*>(target.get());
  if (!to) return InvalidArgument;
  if (!ModeIndexInList() || !Modes() || to->GetModeIndex() >= Modes()->size()) return NoMode;
  const auto source = GetMode(-1), destination = to->GetMode(-1);
  const auto* hrDestination = dynamic_cast<const CVRNModeHR*>(destination.get());
  if (!source || !destination) return NoMode;
  std::uint64_t e = GetExposureTime();
  if (hrDestination && hrDestination->Kind() == kTK340) {
    static constexpr std::uint64_t kSensitivity[] = {1, 2, 2, 2};
    std::uint16_t sb = 1, tb = 1, unused = 1;
    source->GetBinning(&sb, &unused);
    destination->GetBinning(&tb, &unused);
    if (sb >= 1 && sb <= 4 && tb >= 1 && tb <= 4) e = e * kSensitivity[sb - 1] / kSensitivity[tb - 1];
  }
  return TransferScaled(*this, *to, {*source, *destination, *frameCorrection_, to->FrameCorrection(), *whiteBalance_,
                                     to->WhiteBalance()},
                        e);
}

// ---------------------------------------------------------------- timing

std::uint64_t CVRNSettingsHR::CTimingSettingsHR::RowTime(std::uint64_t e) const {
  const CVRNModeHR* mode = owner_->CurrentHrMode();
  if (!mode) return 0;
  std::uint64_t other = 0;
  if (mode->RoundExposureUp(e, &other) == Ok) return other - e;
  mode->RoundExposureDown(e, &other);
  return e > other ? e - other : 0;
}

std::uint64_t CVRNSettingsHR::CTimingSettingsHR::GetFrameTime() const {
  const CVRNModeHR* mode = owner_->CurrentHrMode();
  if (!mode || !mode->Timing()) return 0;
  const int k = mode->Kind();
  const std::uint64_t d = owner_->GetExposureTime();
  const std::int32_t t = owner_->GetTriggerMode();
  const bool fixedRate = t == 2 && k == kTK340;
  const std::uint64_t c = ColorConversionTime(*owner_, *mode, k);

  const auto& grid = mode->Grid();
  const TimingRecordHR& set = mode->Timing()->records[mode->TableIndex()];
  double n = 0;
  if (!grid.empty()) {
    const auto it = std::lower_bound(grid.begin(), grid.end(), d,
                                     [](const ExposurePoint& p, std::uint64_t v) { return p.ns < v; });
    n = (it == grid.end() ? grid.back() : *it).ms;
  }
  const double rate = set.maximumAtMaximumRate >= n ? set.maximumFrameRate : 1000.0 / (n + set.readoutOverhead);
  std::uint64_t P = rate > 0 ? static_cast<std::uint64_t>(std::llround(1e9 / rate)) : 0;
  if (!fixedRate) P = std::max(P, d);
  if (k == kTK340 && t == 2) {
    CamRect roi;
    owner_->GetRoi(&roi.x, &roi.y, &roi.width, &roi.height);
    P += d + 4 * std::uint64_t(std::max(roi.width, 0)) * std::uint64_t(std::max(roi.height, 0));
  }
  return P + c;
}

std::uint64_t CVRNSettingsHR::CTimingSettingsHR::GetExposureReadoutTime() const {
  const CVRNModeHR* mode = owner_->CurrentHrMode();
  if (!mode) return 0;
  const std::uint64_t e = owner_->GetExposureTime();
  return e + RowTime(e) * mode->AreaHeight();
}

std::uint64_t CVRNSettingsHR::CTimingSettingsHR::GetReadoutTime() const {
  CamRect roi, sensor;
  owner_->GetRoi(&roi.x, &roi.y, &roi.width, &roi.height);
  if (roi.height <= 0 || owner_->RoiToSensor(&roi, &sensor) != Ok) return 0;
  return RowTime(owner_->GetExposureTime()) * static_cast<std::uint64_t>(std::max(sensor.height, 0)) /
         static_cast<std::uint64_t>(roi.height);
}

bool CVRNSettingsHR::CTimingSettingsHR::RequiresRestart(ICameraSettings* to) const {
  if (!to) return false;
  if (to->GetTriggerMode() != owner_->GetTriggerMode()) return true;
  return ModeDiffers(to);
}

std::uint64_t CVRNSettingsHR::CTimingSettingsHR::GetSettingsSwitchTime(ICameraSettings* to) const {
  constexpr std::uint64_t ms = 1'000'000;
  if (!to) return 10 * ms;
  const bool restart = RequiresRestart(to);
  std::uint64_t result = 0;
  if (to->GetModeIndex() == owner_->GetModeIndex()) {
    result = to->GetExposureTime() == owner_->GetExposureTime() ? (restart ? 57 : 0) : (restart ? 63 : 6);
    result *= ms;
    if (to->GetTriggerMode() != owner_->GetTriggerMode()) result += 5 * ms;
  } else {
    result = (restart ? 2057 : 2000) * ms;
  }
  return result == 0 ? 10 * ms : result;
}

}  // namespace kvi::cdk
