#include "wb_settings.h"

namespace kvi::cam {

bool IsColourType(std::uint32_t colourType) { return colourType == LayoutRGB || colourType == LayoutBGR; }

// ---------------------------------------------------------------- mode

tCapabilities CWBalanceAdapterMode::GetFeatureFlags() const {
  tCapabilities c = CAdapterBaseMode::GetFeatureFlags();
  if (GetPixelFormat().channels == 3 && !(c.FeatureFlags() & FeatureWhiteBalance)) {
    // The adapter balances in software what the source cannot.
    c.SetFeatureFlags(c.FeatureFlags() | FeatureWhiteBalance);
    c.Write<double>(64, 1.0);
    c.Write<double>(72, 1.0);
    c.Write<double>(80, 1.0);
    c.SetChannelGainRange(1.0, 10.0);
    c.Write<double>(104, 0.01);
    c.Write<std::uint8_t>(112, 2);
  }
  return c;
}

eCamResult CWBalanceAdapterMode::GetWhiteBalanceModes(std::int32_t* mask) const {
  // The gains announced here, the source's or ours, make one-push possible.
  const bool feature = GetFeatureFlags().FeatureFlags() & FeatureWhiteBalance;
  if (!feature || !(GetUsageFlags() & UsageLive)) return CAdapterBaseMode::GetWhiteBalanceModes(mask);
  if (!mask) return CamInvalidArgument;
  std::int32_t own = 0;
  if (CAdapterBaseMode::GetWhiteBalanceModes(&own) != CamOk) own = 0;
  if (autoAllowed_ && AllowsAutoWhiteBalance()) own |= WbContinuous | WbOnce;
  *mask = own | WbOnePush;
  return CamOk;
}

// ---------------------------------------------------------------- settings

std::shared_ptr<ICameraSettings> CWBalanceAdapterSettings::Clone() const {
  auto source = Source()->Clone();
  if (!source) return {};
  return std::make_shared<CWBalanceAdapterSettings>(std::move(source), values_);
}

eCamResult CWBalanceAdapterSettings::SetExposureMode(std::uint32_t mode, std::uint32_t reserved) {
  values_.exposureMode = static_cast<std::int32_t>(mode);
  return CAdapterBaseSettings::SetExposureMode(mode, reserved);
}

std::uint32_t CWBalanceAdapterSettings::GetExposureMode(std::uint32_t) const {
  return static_cast<std::uint32_t>(values_.exposureMode);
}

std::shared_ptr<ICameraMode> CWBalanceAdapterSettings::GetMode(std::uint32_t index) const {
  auto source = CAdapterBaseSettings::GetMode(index);
  if (!source) return source;
  return std::make_shared<CWBalanceAdapterMode>(std::move(source), values_.autoAllowed);
}

eCamResult CWBalanceAdapterSettings::TransferTo(const ICameraSettings& target) const {
  const eCamResult r = CAdapterBaseSettings::TransferTo(target);
  if (r != CamOk) return r;
  const auto mode = target.GetMode(CurrentMode);
  std::int32_t mask = 0;
  if (mode) mode->GetWhiteBalanceModes(&mask);
  // The target's mode may not offer our mode: it goes back to manual.
  if (values_.whiteBalanceMode != 0 && !(mask & values_.whiteBalanceMode))
    const_cast<ICameraSettings&>(target).SetWhiteBalanceMode(WbManual, nullptr);
  return CamOk;
}

bool CWBalanceAdapterSettings::ColourMode() const {
  const auto mode = GetMode(CurrentMode);
  return mode && IsColourType(mode->GetPixelFormat().colorType);
}

std::int32_t CWBalanceAdapterSettings::CurrentMask() const {
  const auto mode = GetMode(CurrentMode);
  std::int32_t mask = 0;
  if (!mode || mode->GetWhiteBalanceModes(&mask) != CamOk) return 0;
  return mask;
}

eCamResult CWBalanceAdapterSettings::SetExtraValue(std::uint32_t id, std::uint64_t value) {
  if (id != WbStateId) return CAdapterBaseSettings::SetExtraValue(id, value);
  if (!ColourMode()) return CamNotSupported;
  if (value > 2) return CAdapterBaseSettings::SetExtraValue(id, value);
  values_.state = static_cast<std::int32_t>(value);
  return CamOk;
}

eCamResult CWBalanceAdapterSettings::GetExtraValue(std::uint32_t id, std::uint64_t* out) const {
  if (id != WbStateId) return CAdapterBaseSettings::GetExtraValue(id, out);
  const bool colour = ColourMode();
  if (out) *out = colour ? static_cast<std::uint64_t>(values_.state) : 0;
  return colour ? CamOk : CamNotSupported;
}

eCamResult CWBalanceAdapterSettings::SetChannelValue(std::uint32_t channel, double value) {
  if (values_.state == 1) return CamAlreadyDone;  // a run owns the gains
  const eCamResult r = CAdapterBaseSettings::SetChannelValue(channel, value);
  if (r != CamNotSupported) return r;
  if (channel == 0) {
    values_.gains = {value, value, value};
    return CamOk;
  }
  if (channel >= 1 && channel <= 3) {
    StoreGain(channel, value);
    return CamOk;
  }
  return CamNotSupported;
}

eCamResult CWBalanceAdapterSettings::GetChannelValue(std::uint32_t channel, double* out) const {
  const eCamResult r = CAdapterBaseSettings::GetChannelValue(channel, out);
  if (r != CamNotSupported || channel < 1 || channel > 3) return r;
  if (out) *out = values_.gains[channel - 1];
  return CamOk;
}

eCamResult CWBalanceAdapterSettings::SetWhiteBalanceMode(std::uint32_t mode, const tRoi* region) {
  if (CAdapterBaseSettings::SetWhiteBalanceMode(mode, region) != CamOk) {
    if (mode != 0 && !(mode & 0x16u)) return CamNotSupported;
    if (mode != 0 && !(static_cast<std::uint32_t>(CurrentMask()) & mode)) return CamNotSupported;
  }
  values_.whiteBalanceMode = static_cast<std::int32_t>(mode);
  if (region) values_.region = *region;
  return CamOk;
}

eCamResult CWBalanceAdapterSettings::GetWhiteBalanceMode(std::int32_t* out, std::uint32_t) const {
  if (out) *out = values_.whiteBalanceMode;
  return CamOk;
}

}  // namespace kvi::cam
