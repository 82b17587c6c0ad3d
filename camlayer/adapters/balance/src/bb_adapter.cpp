#include "bb_adapter.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "balance_log.h"
#include "wb_settings.h"

namespace kvi::cam {

namespace {

bool Kept(eCamResult r) { return r == CamNotSupported || r == CamInvalidArgument; }

template <typename T>
void SumRegion(const CCamFrame& frame, const tRoi& r, std::uint64_t* sums) {
  const std::uint32_t stride = FrameStride(frame);
  const std::uint32_t channels = frame.channels;
  const std::uint8_t* line = frame.data + std::size_t(r.y) * stride + std::size_t(r.x) * sizeof(T) * channels;
  for (std::int32_t y = 0; y < r.height; ++y, line += stride)
    for (std::uint32_t i = 0; i < std::uint32_t(r.width) * channels; ++i) {
      T s;
      std::memcpy(&s, line + std::size_t(i) * sizeof(T), sizeof(T));
      sums[i % channels] += s;
    }
}

}  // namespace

tCapabilities CBBalanceAdapterMode::GetFeatureFlags() const {
  tCapabilities c = CAdapterBaseMode::GetFeatureFlags();
  c.SetFeatureFlags(c.FeatureFlags() | FeatureBlackBalance);
  return c;
}

// ---------------------------------------------------------------- settings

bool CBBalanceAdapterSettings::ColourMode() const {
  const auto mode = GetMode(CurrentMode);
  return mode && IsColourType(mode->GetPixelFormat().colorType);
}

eCamResult CBBalanceAdapterSettings::ApplyLevel(std::uint32_t id, std::int32_t level) {
  const bool colour = ColourMode();
  if ((id <= 3 && !colour) || (id == 4 && colour) || id > 4) return CamOk;
  const eCamResult r = Source()->SetChannelBlackLevel(id, level);
  if (Kept(r)) {
    if (id == 0) levels_[0] = levels_[1] = levels_[2] = level;
    else levels_[id - 1] = level;
  }
  return r;
}

std::shared_ptr<ICameraSettings> CBBalanceAdapterSettings::Clone() const {
  auto source = Source()->Clone();
  if (!source) return {};
  return std::make_shared<CBBalanceAdapterSettings>(std::move(source), region_, levels_, state_);
}

eCamResult CBBalanceAdapterSettings::SetBlackLevel(std::int32_t level) {
  if (ColourMode()) return CamOk;
  const eCamResult r = Source()->SetChannelBlackLevel(4, level);
  if (Kept(r)) levels_[3] = level;
  return r;
}

eCamResult CBBalanceAdapterSettings::GetBlackLevel(std::uint64_t* out) const {
  std::int32_t level = 0;
  const eCamResult r = GetChannelBlackLevel(4, &level);
  if (out) *out = static_cast<std::uint64_t>(static_cast<std::int64_t>(level));
  return r;
}

eCamResult CBBalanceAdapterSettings::SetChannelBlackLevel(std::uint32_t channel, std::int32_t level) {
  if (state_ < 2) return CamAlreadyDone;
  return ApplyLevel(channel, level);
}

eCamResult CBBalanceAdapterSettings::GetChannelBlackLevel(std::uint32_t channel, std::int32_t* out) const {
  const bool colour = ColourMode();
  if ((channel == 4) == colour) {
    if (out) *out = 0;
    return CamOk;
  }
  const eCamResult r = CAdapterBaseSettings::GetChannelBlackLevel(channel, out);
  if (Kept(r) && channel >= 1 && channel <= 4) {
    if (out) *out = levels_[channel - 1];
    return CamOk;
  }
  return r;
}

eCamResult CBBalanceAdapterSettings::SetExtraValue(std::uint32_t id, std::uint64_t value) {
  if (id != BbStateId) return CAdapterBaseSettings::SetExtraValue(id, value);
  if (value > 2) return CamNotSupported;
  state_ = static_cast<std::int32_t>(value);
  return CamOk;
}

eCamResult CBBalanceAdapterSettings::GetExtraValue(std::uint32_t id, std::uint64_t* out) const {
  if (id != BbStateId) return CAdapterBaseSettings::GetExtraValue(id, out);
  if (out) *out = static_cast<std::uint64_t>(state_);
  return CamOk;
}

eCamResult CBBalanceAdapterSettings::SetBlackBalance(std::uint32_t mode, const tRoi* region, std::uint32_t reserved) {
  if (state_ == 1) return CamAlreadyDone;  // the region of a measurement in progress stays
  CAdapterBaseSettings::SetBlackBalance(mode, region, reserved);
  if (region) region_ = *region;
  return CamOk;
}

eCamResult CBBalanceAdapterSettings::GetBlackBalance(std::int32_t* mode, tRoi* region) const {
  if (CAdapterBaseSettings::GetBlackBalance(mode, region) == CamNotSupported) {
    if (mode) *mode = 4;
    if (region) *region = region_;
  }
  return CamOk;
}

// ---------------------------------------------------------------- measurement

bool MeasureBlackLevels(const CCamFrame& frame, const tRoi& r, std::int64_t minimum, std::int64_t maximum,
                        BlackLevels& levels) {
  if (!frame.data || r.x < 0 || r.y < 0 || r.width <= 0 || r.height <= 0 || r.x + r.width > frame.width ||
      r.y + r.height > frame.height || (frame.bytesPerSample != 1 && frame.bytesPerSample != 2) ||
      (frame.channels != 1 && frame.channels != 3) || (frame.channels == 3 && frame.layout == LayoutPlanar))
    return false;
  std::uint64_t sums[3] = {0, 0, 0};
  if (frame.bytesPerSample == 1) SumRegion<std::uint8_t>(frame, r, sums);
  else SumRegion<std::uint16_t>(frame, r, sums);
  const std::uint64_t pixels = std::uint64_t(r.width) * std::uint64_t(r.height);
  if (frame.channels == 3) {
    const bool blueFirst = frame.layout == LayoutBGR;
    const std::int64_t red = static_cast<std::int64_t>(sums[blueFirst ? 2 : 0] / pixels) + levels[0];
    const std::int64_t green = static_cast<std::int64_t>(sums[1] / pixels) + levels[1];
    const std::int64_t blue = static_cast<std::int64_t>(sums[blueFirst ? 0 : 2] / pixels) + levels[2];
    std::int64_t level = std::max({red, green, blue});
    if (level < minimum) level = minimum;
    else if (level > maximum) level = maximum;
    levels[0] = levels[1] = levels[2] = static_cast<std::int32_t>(level);
  } else {
    std::int64_t level = std::min(static_cast<std::int64_t>(sums[0] / pixels), maximum);
    levels[3] = static_cast<std::int32_t>(std::max(level, minimum));
  }
  return true;
}

// ---------------------------------------------------------------- adapter

std::shared_ptr<ICameraSettings> CBBalanceAdapter::GetSettings() {
  auto source = SourceCamera()->GetSettings();
  if (!source) return {};
  return std::make_shared<CBBalanceAdapterSettings>(std::move(source), region_,
                                                    levelsCleared_ ? BlackLevels{} : levels_, state_);
}

void CBBalanceAdapter::ApplyLevels(CBBalanceAdapterSettings& settings, bool colour, const BlackLevels& levels) {
  if (colour)
    for (std::uint32_t id = 1; id <= 3; ++id) settings.ApplyLevel(id, levels[id - 1]);
  else
    settings.ApplyLevel(4, levels[3]);
}

eCamResult CBBalanceAdapter::SetSettings(const ICameraSettings& settings) {
  const auto* own = dynamic_cast<const CBBalanceAdapterSettings*>(&settings);
  if (!own) return CamWrongKind;
  if (const eCamResult r = CAdapterBase::SetSettings(settings); r != CamOk) return r;
  const auto mode = GetMode(settings.GetModeIndex());
  const bool colour = mode && IsColourType(mode->GetPixelFormat().colorType);
  std::uint64_t value = 0;
  settings.GetExtraValue(BbStateId, &value);
  const auto wanted = static_cast<std::int32_t>(value);
  const auto clone = std::dynamic_pointer_cast<CBBalanceAdapterSettings>(settings.Clone());
  if (!clone) return CamNoBuffer;
  if (wanted != state_) {
    state_ = wanted;
    if (wanted == 1) {
      if (mode) {
        const tCapabilities caps = mode->GetFeatureFlags();
        minimum_ = caps.Read<std::int64_t>(312);
        maximum_ = caps.Read<std::int64_t>(320);
      }
      std::int32_t kind = 0;
      settings.GetBlackBalance(&kind, &region_);
      if (colour) levels_[0] = levels_[1] = levels_[2] = 0;
      else levels_[3] = 0;
      ApplyLevels(*clone, colour, BlackLevels{});
      CAdapterBase::SetSettings(*clone);
      return CamOk;
    }
    if (wanted == 0) {
      levelsCleared_ = true;
      ApplyLevels(*clone, colour, BlackLevels{});
      const eCamResult r = CAdapterBase::SetSettings(*clone);
      previousState_ = 0;
      LogState();
      return r;
    }
    previousState_ = wanted;
    LogState();
    return CamOk;
  }
  if (wanted == 2) {
    for (std::uint32_t id = colour ? 1 : 4; id <= (colour ? 3u : 4u); ++id)
      settings.GetChannelBlackLevel(id, &levels_[id - 1]);
    ApplyLevels(*clone, colour, levels_);
    CAdapterBase::SetSettings(*clone);
  }
  return CamOk;
}

eCamResult CBBalanceAdapter::StopAcquisition() {
  if (state_ == 1) state_ = 0;
  return CAdapterBase::StopAcquisition();
}

eCamResult CBBalanceAdapter::AcquireFrame(CCamFrame& frame, std::uint64_t timeoutNs, ICamHistogram* histogram) {
  if (const eCamResult r = CAdapterBase::AcquireFrame(frame, timeoutNs, histogram); r != CamOk) return r;
  if (state_ != 1) return CamOk;
  const auto settings = std::dynamic_pointer_cast<CBBalanceAdapterSettings>(GetSettings());
  if (!settings) return CamOk;
  // A region outside the frame measures nothing: the levels stay as they are.
  if (MeasureBlackLevels(frame, region_, minimum_, maximum_, levels_))
    ApplyLevels(*settings, frame.channels == 3, levels_);
  levelsCleared_ = false;
  state_ = previousState_ = 2;
  return CAdapterBase::SetSettings(*settings);
}

std::shared_ptr<ICameraMode> CBBalanceAdapter::GetMode(std::uint32_t index) {
  auto source = CAdapterBase::GetMode(index);
  if (!source) return source;
  return std::make_shared<CBBalanceAdapterMode>(std::move(source));
}

eCamResult CBBalanceAdapter::GetStatus(std::int32_t* flags, std::uint32_t reserved) {
  const eCamResult r = CAdapterBase::GetStatus(flags, reserved);
  if (flags) *flags |= statusBits_;
  return r;
}

void CBBalanceAdapter::LogState() const {
  std::wostringstream line;
  if (state_ == 0) line << L"Blackbalance Switched off";
  else if (state_ == 2)
    line << L"Blackbalance Switched on, using R: " << levels_[0] << L"; G: " << levels_[1] << L"; B: " << levels_[2];
  LogBalanceLine(L"Acquisition.BlackBalance", line.str());
}

}  // namespace kvi::cam
