#include "oprel_camera.h"

#include <memory>
#include <mutex>
#include <optional>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "cdk/frame.h"
#include "kvi/cam/oprel.h"
#include "bands.h"
#include "histogram_count.h"
#include "silence.h"

namespace oprel {

namespace {

eCamResult FromKit(cdk::ResultCode r) {
  if (r == 18) return CamTimeout;  // no frame within the time-out
  return r;
}

double BlockDouble(const tCapabilities& block, std::size_t offset, double fallback) {
  const double v = block.Read<double>(offset);
  return v != 0.0 && std::isfinite(v) ? v : fallback;
}

}  // namespace

// ---------------------------------------------------------------- mode

tBinning COprelMode::GetBinning() const {
  std::uint16_t x = 1, y = 1;
  driver_->GetBinning(&x, &y);
  return {x, y};
}

tExposureLimits COprelMode::GetExposureLimits() const {
  tExposureLimits l;
  driver_->GetExposureLimits(&l.shortest, &l.longest, &l.step);
  return l;
}

eCamResult COprelMode::RoundExposureUp(std::uint64_t time, std::uint64_t* out) const {
  if (!out) return CamInvalidArgument;
  return driver_->RoundExposureUp(time, out);
}

eCamResult COprelMode::RoundExposureDown(std::uint64_t time, std::uint64_t* out) const {
  if (!out) return CamInvalidArgument;
  return driver_->RoundExposureDown(time, out);
}

tParameterRange COprelMode::GetParameterRange(std::uint32_t type) const {
  tParameterRange r;
  std::int32_t kind = 0;
  if (driver_->GetParameterRange(static_cast<std::int32_t>(type), &r.first, &r.last, &r.step, &kind) != cdk::Ok)
    return {};
  r.kind = static_cast<std::uint32_t>(kind);
  return r;
}

eCamResult COprelMode::GetParameterListValue(std::uint32_t type, double index, double* out) const {
  if (!out) return CamInvalidArgument;
  const tParameterRange r = GetParameterRange(type);
  if (r.kind == 3) {
    if (index < r.first || index > r.last) return CamPastEnd;
    return driver_->GetParameterListValue(static_cast<std::int32_t>(type), index, out);
  }
  return CamNotSupported;
}

tPixelFormat COprelMode::GetPixelFormat() const {
  tPixelFormat f;
  f.colorType = info_.colour ? LayoutBGR : LayoutPlanar;
  f.channels = info_.colour ? 3 : 1;
  f.bytesPerChannel = info_.bytes;
  f.significantBits = info_.bits;
  return f;
}

eCamResult COprelMode::GetHistogramDescription(std::uint32_t id, tHistogramDescription* out) const {
  if (!out) return CamInvalidArgument;
  if (id > 1) return CamPastEnd;
  out->kind = id + 1;
  out->binCount = 1u << info_.bits;
  out->channels = info_.colour ? 3 : 1;
  return CamOk;
}

tCapabilities COprelMode::GetFeatureFlags() const {
  tCapabilities c;
  driver_->GetParameterBlock(c.bytes.data());
  return c;
}

bool COprelMode::AllowsAutoWhiteBalance() const { return info_.colour && driver_->GetWhiteBalanceCapabilities(); }

eCamResult COprelMode::GetWhiteBalanceModes(std::int32_t* mask) const {
  if (!mask) return CamInvalidArgument;
  *mask = 0;  // the gains as set; the layer balances nothing itself
  return CamOk;
}

tSensorRecord COprelMode::Slot33() const {
  tSensorRecord r;
  r.bits = info_.driverBits;
  return r;
}

eCamResult COprelMode::GetColorSpace(std::int32_t* out) const {
  if (!out) return CamInvalidArgument;
  *out = info_.colorSpace;
  return CamOk;
}

// ---------------------------------------------------------------- settings

COprelSettings::COprelSettings(std::shared_ptr<const ModeTable> modes, std::shared_ptr<cdk::ICameraSettings> driver,
                               std::uint32_t modeIndex)
    : modes_(std::move(modes)), driver_(std::move(driver)), modeIndex_(modeIndex) {
  exposure_ = driver_->GetExposureTime();
  double g = 1.0;
  if (driver_->GetParameter(1, &g) == cdk::Ok) gain_ = g;
  TakeDefaultsOfMode();
}

COprelSettings::COprelSettings(const COprelSettings& other)
    : ICameraSettings(other),
      modes_(other.modes_),
      driver_(other.driver_->Clone()),
      modeIndex_(other.modeIndex_),
      exposure_(other.exposure_),
      gain_(other.gain_),
      gamma_(other.gamma_),
      contrast_(other.contrast_),
      saturation_(other.saturation_),
      brightness_(other.brightness_),
      sharpness_(other.sharpness_),
      shadingMode_(other.shadingMode_),
      shadingKey_(other.shadingKey_),
      usage_(other.usage_),
      measurementEnabled_(other.measurementEnabled_),
      roi_(other.roi_),
      measurement_(other.measurement_),
      extraValues_(other.extraValues_) {
  std::copy(std::begin(other.gains_), std::end(other.gains_), std::begin(gains_));
}

const ModeInfo* COprelSettings::CurrentInfo() const {
  return modeIndex_ < modes_->size() ? &(*modes_)[modeIndex_]->Info() : nullptr;
}

void COprelSettings::TakeDefaultsOfMode() {
  const ModeInfo* info = CurrentInfo();
  if (!info) return;
  const tCapabilities block = (*modes_)[modeIndex_]->GetFeatureFlags();
  gains_[1] = BlockDouble(block, 64, 1.0);
  gains_[2] = BlockDouble(block, 72, 1.0);
  gains_[3] = BlockDouble(block, 80, 1.0);
  gamma_ = BlockDouble(block, 120, 1.0);
  contrast_ = BlockDouble(block, 160, 1.0);
  brightness_ = static_cast<std::int32_t>(block.Read<double>(200));
  sharpness_ = block.Read<double>(240);
  roi_ = {0, 0, info->size.width, info->size.height};
  measurement_ = roi_;
}

eCamResult COprelSettings::SetExposureMode(std::uint32_t mode, std::uint32_t) {
  return mode == 0 || mode == 1 ? CamOk : CamNotSupported;
}

eCamResult COprelSettings::SetExposureTime(std::uint64_t time, std::uint32_t) {
  const ModeInfo* info = CurrentInfo();
  if (!info) return CamNotAvailable;
  const tExposureLimits l = (*modes_)[modeIndex_]->GetExposureLimits();
  if (l.longest != 0 && (time < l.shortest || time > l.longest)) return CamNotAvailable;
  exposure_ = time;
  // The driver takes the nearest time on its grid.
  std::uint64_t up = time, down = time;
  const auto& mode = (*modes_)[modeIndex_]->DriverMode();
  mode.RoundExposureUp(time, &up);
  mode.RoundExposureDown(time, &down);
  driver_->SetExposureTime(up - time < time - down ? up : down);
  return CamOk;
}

eCamResult COprelSettings::SetBlackLevel(std::int32_t) { return CamNotSupported; }
eCamResult COprelSettings::GetBlackLevel(std::uint64_t*) const { return CamNotSupported; }

eCamResult COprelSettings::SetParameter(std::uint32_t type, double value, std::uint32_t) {
  if (type != ParameterGain) return CamNotSupported;
  if (!CurrentInfo()) return CamNotAvailable;
  const tParameterRange r = (*modes_)[modeIndex_]->GetParameterRange(type);
  if (value < r.first || value > r.last) return CamNotAvailable;
  if (driver_->SetParameter(1, value) != cdk::Ok) return CamNotAvailable;
  gain_ = value;
  return CamOk;
}

eCamResult COprelSettings::GetParameter(std::uint32_t type, double* out, std::uint32_t) const {
  if (type != ParameterGain) return CamNotSupported;
  return Put(out, gain_);
}

eCamResult COprelSettings::SetModeIndex(std::uint32_t index) {
  if (index >= modes_->size()) return CamInvalidArgument;
  if (index == modeIndex_) return CamOk;  // region and measurement stay
  const ModeInfo& next = (*modes_)[index]->Info();
  const ModeInfo* previous = CurrentInfo();
  modeIndex_ = index;
  if (!previous || previous->driverMode != next.driverMode) {
    const cdk::ResultCode r = driver_->SetModeIndex(static_cast<std::uint32_t>(next.driverMode));
    if (r != cdk::Ok && r != cdk::SettingsInconsistent) return CamNotAvailable;
    // The driver always reads out its whole mode; regions are cut here.
    std::uint16_t w = 0, h = 0;
    (*modes_)[index]->DriverMode().GetImageSize(&w, &h);
    driver_->SetRoi(0, 0, w, h);
    TakeDefaultsOfMode();
  }
  roi_ = {0, 0, next.size.width, next.size.height};
  measurement_ = roi_;
  return CamOk;
}

std::shared_ptr<ICameraMode> COprelSettings::GetMode(std::uint32_t index) const {
  if (index == CurrentMode) index = modeIndex_;
  if (index >= modes_->size()) return {};
  return (*modes_)[index];
}

eCamResult COprelSettings::TransferTo(const ICameraSettings& target) const {
  auto* other = dynamic_cast<COprelSettings*>(const_cast<ICameraSettings*>(&target));
  if (!other || other->modes_ != modes_) return CamWrongKind;
  other->SetExposureTime(exposure_, 0);
  other->SetParameter(ParameterGain, gain_, 0);
  std::copy(std::begin(gains_), std::end(gains_), std::begin(other->gains_));
  return CamOk;
}

eCamResult COprelSettings::SetRoi(tRoi roi) {
  const ModeInfo* info = CurrentInfo();
  if (!info) return CamNotAvailable;
  if (roi.x < 0 || roi.y < 0 || roi.width <= 0 || roi.height <= 0 || roi.x + roi.width > info->size.width ||
      roi.y + roi.height > info->size.height)
    return CamNotAvailable;
  roi_ = roi;
  return CamOk;
}

std::uint64_t COprelSettings::GetSettlingTime(const ICameraSettings& next) const {
  // One frame of the longer exposure.
  return std::max(exposure_, next.GetExposureTime(0));
}

eCamResult COprelSettings::SetUsage(std::uint32_t usage) {
  if (usage != UsageLive && usage != UsageStill) return CamInvalidArgument;
  usage_ = usage;
  return CamOk;
}

eCamResult COprelSettings::SetMeasurementEnabled(bool on) {
  measurementEnabled_ = on;
  return CamOk;
}

eCamResult COprelSettings::SetMeasurementRegion(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
  const ModeInfo* info = CurrentInfo();
  if (!info) return CamNotAvailable;
  if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > info->size.width || y + h > info->size.height)
    return CamNotAvailable;
  measurement_ = {x, y, w, h};
  return CamOk;
}

eCamResult COprelSettings::GetMeasurementRegion(std::int32_t* x, std::int32_t* y, std::int32_t* w,
                                                std::int32_t* h) const {
  if (!x || !y || !w || !h) return CamInvalidArgument;
  *x = measurement_.x;
  *y = measurement_.y;
  *w = measurement_.width;
  *h = measurement_.height;
  return CamOk;
}

eCamResult COprelSettings::DescribeFrame(CCamFrame& frame) const {
  const ModeInfo* info = CurrentInfo();
  if (!info) return CamNotAvailable;
  frame.bytesPerSample = info->bytes;
  frame.channels = info->colour ? 3 : 1;
  frame.width = static_cast<std::uint16_t>(roi_.width);
  frame.height = static_cast<std::uint16_t>(roi_.height);
  frame.layout = info->colour ? LayoutBGR : LayoutPlanar;
  frame.significantBits = info->bits;
  frame.lineStride = 0;
  frame.imageSize = 0;
  frame.lineStride = FrameStride(frame);
  frame.imageSize = FrameImageSize(frame);
  return CamOk;
}

bool COprelSettings::RawGeometryOf(RawGeometry& g) const {
  std::uint32_t x = 0, y = 0;
  std::int32_t format = 0;
  const cdk::ResultCode r =
      driver_->GetHardwareRoiGeometry(&x, &y, &g.width, &g.height, &g.bytesPerLine, &format, &g.bits, &g.totalBytes);
  return (r == cdk::Ok || r == cdk::PartialResult) && g.width > 0 && g.height > 0 && g.bytesPerLine > 0;
}

eCamResult COprelSettings::DescribeRawFrame(CCamRawFrame& frame) const {
  RawGeometry g;
  if (!CurrentInfo() || !RawGeometryOf(g)) return CamNotAvailable;
  frame.bytesPerSample = static_cast<std::uint16_t>((g.bits + 7) / 8);
  frame.channels = 1;
  frame.width = static_cast<std::uint16_t>(g.width);
  frame.height = static_cast<std::uint16_t>(g.height);
  frame.layout = LayoutPlanar;
  frame.significantBits = g.bits;
  frame.lineStride = g.bytesPerLine;
  frame.imageSize = static_cast<std::uint32_t>(g.totalBytes);
  return CamOk;
}

eCamResult COprelSettings::SetExtraValue(std::uint32_t id, std::uint64_t value) {
  extraValues_[id] = value;
  return CamOk;
}

eCamResult COprelSettings::GetExtraValue(std::uint32_t id, std::uint64_t* out) const {
  const auto it = extraValues_.find(id);
  if (it == extraValues_.end()) return CamNotSupported;
  return Put(out, it->second);
}

eCamResult COprelSettings::SetChannelValue(std::uint32_t channel, double value) {
  const ModeInfo* info = CurrentInfo();
  if (!info) return CamNotAvailable;
  if (channel == 0 || (channel > 4 && channel != 8)) return CamNotSupported;
  if (channel <= 3 && !info->colour) return CamNotSupported;
  const tCapabilities block = (*modes_)[modeIndex_]->GetFeatureFlags();
  const double lo = block.MinChannelGain(), hi = block.MaxChannelGain();
  if (!(value > 0.0) || (hi > 0.0 && (value < lo || value > hi))) return CamNotAvailable;
  gains_[channel] = value;
  return CamOk;
}

eCamResult COprelSettings::GetChannelValue(std::uint32_t channel, double* out) const {
  if (channel == 0 || (channel > 4 && channel != 8)) return CamNotSupported;
  return Put(out, gains_[channel]);
}

eCamResult COprelSettings::SetImageParameter(std::uint32_t parameter, double value) {
  if (parameter != ImageParameterGamma) return CamNotSupported;
  if (!(value > 0.0) || value > 10.0) return CamNotAvailable;
  gamma_ = value;
  return CamOk;
}

eCamResult COprelSettings::GetImageParameter(std::uint32_t parameter, double* out) const {
  if (parameter != ImageParameterGamma) return CamNotSupported;
  return Put(out, gamma_);
}

eCamResult COprelSettings::SetSaturation(double value) {
  if (!(value >= 0.0) || value > 4.0) return CamNotAvailable;
  saturation_ = value;
  return CamOk;
}

eCamResult COprelSettings::SetContrast(double value) {
  if (!(value >= 0.0) || value > 4.0) return CamNotAvailable;
  contrast_ = value;
  return CamOk;
}

eCamResult COprelSettings::SetBrightness(std::int32_t value) {
  if (value < -100 || value > 100) return CamNotAvailable;
  brightness_ = value;
  return CamOk;
}

eCamResult COprelSettings::SetSharpness(double value) {
  if (!(value >= 0.0) || value > 100.0) return CamNotAvailable;
  sharpness_ = value;
  return CamOk;
}

eCamResult COprelSettings::SetWhiteBalanceMode(std::uint32_t mode, const tRoi*) {
  return mode == 0 ? CamOk : CamNotSupported;
}

eCamResult COprelSettings::SetShadingMode(std::uint32_t mode) {
  if (mode != 0 && mode != 2) return CamNotSupported;
  shadingMode_ = mode;
  return CamOk;
}

eCamResult COprelSettings::SetShadingKey(std::uint64_t key) {
  LogCall("SetShadingKey " + std::to_string(key));
  shadingKey_ = key;
  return CamOk;
}

eCamResult COprelSettings::GetHistogramUpperBound(std::int32_t* out) const {
  const ModeInfo* info = CurrentInfo();
  if (!info) return CamNotAvailable;
  return Put(out, static_cast<std::int32_t>(1u << info->bits));
}

// ---------------------------------------------------------------- processing

namespace {

// Reads the raw mosaic or monochrome samples of the driver.
struct RawReader {
  const std::uint8_t* data;
  std::uint32_t stride;
  int width;
  int height;
  bool wide;

  int Reflect(int v, int n) const {
    if (v < 0) v = -v;
    if (v >= n) v = 2 * n - 2 - v;
    return std::clamp(v, 0, n - 1);
  }
  std::uint32_t At(int x, int y) const {
    x = Reflect(x, width);
    y = Reflect(y, height);
    const std::uint8_t* p = data + static_cast<std::size_t>(y) * stride;
    if (!wide) return p[x];
    std::uint16_t v;
    std::memcpy(&v, p + 2 * x, 2);
    return v;
  }
  // Bilinear demosaic of an RGGB mosaic at one site.
  void Rgb(int x, int y, double* rgb) const {
    const double c = At(x, y);
    const double cross = (At(x - 1, y) + At(x + 1, y) + At(x, y - 1) + At(x, y + 1)) / 4.0;
    const double diagonal = (At(x - 1, y - 1) + At(x + 1, y - 1) + At(x - 1, y + 1) + At(x + 1, y + 1)) / 4.0;
    const double horizontal = (At(x - 1, y) + At(x + 1, y)) / 2.0;
    const double vertical = (At(x, y - 1) + At(x, y + 1)) / 2.0;
    const bool oddX = x & 1, oddY = y & 1;
    if (!oddX && !oddY) {
      rgb[0] = c, rgb[1] = cross, rgb[2] = diagonal;
    } else if (oddX && oddY) {
      rgb[0] = diagonal, rgb[1] = cross, rgb[2] = c;
    } else if (!oddY) {
      rgb[0] = horizontal, rgb[1] = c, rgb[2] = vertical;
    } else {
      rgb[0] = vertical, rgb[1] = c, rgb[2] = horizontal;
    }
  }
};

}  // namespace

// Output levels of a channel, indexed by four times the demosaiced sample (every bilinear
// average here is a sum over one, two or four sites divided by 4, 2 or 1, so 4 x the average
// is a whole number): the same levels the per-sample formula gives, looked up instead.
struct LevelTables {
  std::uint32_t rawBits, outBits;
  bool colour;
  double gamma, gains[4] = {}, rawMax = 0.0, outMax = 0.0;
  std::vector<std::uint16_t> channel[4];  // red, green, blue, mono
  std::vector<std::uint8_t> narrow[4];     // the same levels as bytes, for 8-bit output

  LevelTables(std::uint32_t rb, std::uint32_t ob, bool isColour, double g, const double (&gain)[4])
      : rawBits(rb), outBits(ob), colour(isColour), gamma(g) {
    std::copy(gain, gain + 4, gains);
    rawMax = std::ldexp(1.0, static_cast<int>(rb)) - 1.0;
    outMax = std::ldexp(1.0, static_cast<int>(ob)) - 1.0;
    // The significant bits' range: small enough to stay in cache; samples past it are rare.
    const std::size_t entries = 4 * ((std::size_t{1} << rb) - 1) + 1;
    for (int k = 0; k < 4; ++k) {
      if ((k == 3) == isColour) continue;
      channel[k].resize(entries);
      for (std::size_t q = 0; q < entries; ++q) channel[k][q] = Compute(k, static_cast<std::uint32_t>(q));
      if (ob <= 8) narrow[k].assign(channel[k].begin(), channel[k].end());
    }
  }
  std::uint16_t Compute(int k, std::uint32_t q) const {
    double n = std::clamp(static_cast<double>(q) / 4.0 * gains[k] / rawMax, 0.0, 1.0);
    if (gamma != 1.0) n = std::pow(n, 1.0 / gamma);
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(n * outMax + 0.5));
  }
  bool Fits(std::uint32_t rb, std::uint32_t ob, bool isColour, double g, const double (&gain)[4]) const {
    return rb == rawBits && ob == outBits && isColour == colour && g == gamma && std::equal(gain, gain + 4, gains);
  }
  std::uint16_t Level(int k, std::uint32_t q) const {
    const auto& table = channel[k];
    return q < table.size() ? table[q] : Compute(k, q);
  }
};

namespace {

// The four times averaged red, green and blue of an RGGB mosaic at a site of known parity,
// from the rows above, at and below it.
template <bool OddX, bool OddY, typename Sample>
inline void MosaicSite(const Sample* up, const Sample* mid, const Sample* down, int x, int l, int r,
                       std::uint32_t (&q)[3]) {
  if constexpr (!OddX && !OddY) {
    q[0] = 4u * mid[x];
    q[1] = std::uint32_t{mid[l]} + mid[r] + up[x] + down[x];
    q[2] = std::uint32_t{up[l]} + up[r] + down[l] + down[r];
  } else if constexpr (OddX && OddY) {
    q[0] = std::uint32_t{up[l]} + up[r] + down[l] + down[r];
    q[1] = std::uint32_t{mid[l]} + mid[r] + up[x] + down[x];
    q[2] = 4u * mid[x];
  } else if constexpr (!OddY) {
    q[0] = 2u * (std::uint32_t{mid[l]} + mid[r]);
    q[1] = 4u * mid[x];
    q[2] = 2u * (std::uint32_t{up[x]} + down[x]);
  } else {
    q[0] = 2u * (std::uint32_t{up[x]} + down[x]);
    q[1] = 4u * mid[x];
    q[2] = 2u * (std::uint32_t{mid[l]} + mid[r]);
  }
}

// One channel's levels, with the rare sample past the table computed; 8-bit output looks up
// the byte tables, half the cache of the wide ones.
template <typename Out>
struct LevelLookup {
  const LevelTables& tables;
  int k;
  const Out* table;
  std::uint32_t size;
  static const std::vector<Out>& TableOf(const LevelTables& t, int channel) {
    if constexpr (sizeof(Out) == 1) return t.narrow[channel];
    else return t.channel[channel];
  }
  LevelLookup(const LevelTables& t, int channel)
      : tables(t), k(channel), table(TableOf(t, channel).data()),
        size(static_cast<std::uint32_t>(TableOf(t, channel).size())) {}
  std::uint16_t operator()(std::uint32_t q) const { return q < size ? table[q] : tables.Compute(k, q); }
};

template <typename Out>
inline void PutLevel(std::uint8_t* row, int index, std::uint16_t v) {
  const auto level = static_cast<Out>(v);
  std::memcpy(row + sizeof(Out) * index, &level, sizeof(Out));
}

// Columns [from, to) of a colour row whose source columns are the output's, shifted by
// `offset`, none at the frame's edge: pairs of sites of known parity, so no site is tested.
template <bool OddY, typename Sample, typename Out>
void DevelopInterior(const Sample* up, const Sample* mid, const Sample* down, std::uint8_t* row, int from, int to,
                     int offset, const LevelLookup<Out> (&level)[3]) {
  int i = from;
  const auto site = [&]<bool OddX>(int at) {
    const int x = at + offset;
    std::uint32_t q[3];
    MosaicSite<OddX, OddY>(up, mid, down, x, x - 1, x + 1, q);
    PutLevel<Out>(row, 3 * at, level[2](q[2]));  // BGR
    PutLevel<Out>(row, 3 * at + 1, level[1](q[1]));
    PutLevel<Out>(row, 3 * at + 2, level[0](q[0]));
  };
  if (i < to && ((i + offset) & 1)) site.template operator()<true>(i++);
  for (; i + 2 <= to; i += 2) {
    site.template operator()<false>(i);
    site.template operator()<true>(i + 1);
  }
  if (i < to) site.template operator()<false>(i);
}

template <typename Sample, typename Out>
void DevelopWithTables(const CCamFrame& raw, const ModeInfo& info, const tRoi& roi, const LevelTables& tables,
                       CCamFrame& out, HistogramCount* count) {
  const RawReader reader{raw.data, FrameStride(raw), raw.width, raw.height, false};
  // Source columns and their reflected neighbours, once per frame.
  std::vector<int> sxs(out.width), left(out.width), right(out.width);
  for (int i = 0; i < out.width; ++i) {
    const int sx = static_cast<int>(std::int64_t(roi.x + i) * raw.width / info.size.width);
    sxs[i] = reader.Reflect(sx, raw.width), left[i] = reader.Reflect(sx - 1, raw.width);
    right[i] = reader.Reflect(sx + 1, raw.width);
  }
  // Where the readout is the image's size, the columns inside the frame's edge are the
  // output's shifted by the region's left edge.
  int interiorFrom = 0, interiorTo = 0;
  if (raw.width == info.size.width) {
    interiorFrom = std::clamp(1 - roi.x, 0, static_cast<int>(out.width));
    interiorTo = std::clamp(raw.width - 1 - roi.x, interiorFrom, static_cast<int>(out.width));
  }
  const std::uint32_t rawStride = FrameStride(raw), outStride = FrameStride(out);
  const auto rowAt = [&](int y) {
    return reinterpret_cast<const Sample*>(raw.data + static_cast<std::size_t>(reader.Reflect(y, raw.height)) * rawStride);
  };
  const LevelLookup<Out> level[3] = {LevelLookup<Out>(tables, info.colour ? 0 : 3),
                                     LevelLookup<Out>(tables, info.colour ? 1 : 3),
                                     LevelLookup<Out>(tables, info.colour ? 2 : 3)};
  // Bands of rows on the layer's workers, as the layer's own development spreads a frame.
  constexpr int kBands = 8;
  const int bands = std::min<int>(kBands, out.height);
  if (count) count->StartBands(static_cast<std::uint32_t>(bands));
  RunBands(static_cast<std::uint32_t>(bands), [&](std::uint32_t band) {
    const int first = static_cast<int>(std::int64_t{out.height} * band / bands);
    const int last = static_cast<int>(std::int64_t{out.height} * (band + 1) / bands);
    for (int j = first; j < last; ++j) {
      const int sy = static_cast<int>(std::int64_t(roi.y + j) * raw.height / info.size.height);
      const Sample* up = rowAt(sy - 1);
      const Sample* mid = rowAt(sy);
      const Sample* down = rowAt(sy + 1);
      std::uint8_t* row = out.data + static_cast<std::size_t>(j) * outStride;
      // Each row is counted just written, while it is in cache.
      const auto counted = [&] {
        if (count) count->CountRows(band, static_cast<std::uint32_t>(j), static_cast<std::uint32_t>(j) + 1);
      };
      if (!info.colour) {
        for (int i = 0; i < out.width; ++i) PutLevel<Out>(row, i, level[0](4u * mid[sxs[i]]));
        counted();
        continue;
      }
      const bool oddY = reader.Reflect(sy, raw.height) & 1;
      const auto edge = [&](int i) {
        const int x = sxs[i];
        std::uint32_t q[3];  // red, green, blue, four times the average
        if (!(x & 1) && !oddY) MosaicSite<false, false>(up, mid, down, x, left[i], right[i], q);
        else if ((x & 1) && oddY) MosaicSite<true, true>(up, mid, down, x, left[i], right[i], q);
        else if (!oddY) MosaicSite<true, false>(up, mid, down, x, left[i], right[i], q);
        else MosaicSite<false, true>(up, mid, down, x, left[i], right[i], q);
        PutLevel<Out>(row, 3 * i, level[2](q[2]));  // BGR
        PutLevel<Out>(row, 3 * i + 1, level[1](q[1]));
        PutLevel<Out>(row, 3 * i + 2, level[0](q[0]));
      };
      for (int i = 0; i < interiorFrom; ++i) edge(i);
      if (oddY) DevelopInterior<true, Sample, Out>(up, mid, down, row, interiorFrom, interiorTo, roi.x, level);
      else DevelopInterior<false, Sample, Out>(up, mid, down, row, interiorFrom, interiorTo, roi.x, level);
      for (int i = std::max(interiorTo, interiorFrom); i < out.width; ++i) edge(i);
      counted();
    }
  });
  if (count) count->Finish();
}

}  // namespace

eCamResult DevelopFrame(const CCamFrame& raw, const COprelSettings& settings, CCamFrame& out, DevelopCache* cache,
                        HistogramCount* histogramCount) {
  const ModeInfo* info = settings.CurrentInfo();
  if (!info) return CamNotAvailable;
  CCamFrame expected;
  settings.DescribeFrame(expected);
  if (!raw.data || !out.data || raw.width == 0 || raw.height == 0) return CamInvalidArgument;
  if (out.width != expected.width || out.height != expected.height || out.channels != expected.channels ||
      out.bytesPerSample != expected.bytesPerSample || out.layout != expected.layout)
    return CamInvalidArgument;
  if ((raw.bufferSize != 0 && raw.bufferSize < FrameImageSize(raw)) || out.bufferSize < FrameImageSize(out))
    return CamNoFrameBuffer;
  if (raw.bytesPerSample != 1 && raw.bytesPerSample != 2) return CamInvalidArgument;

  const std::uint32_t rawBits = raw.significantBits ? raw.significantBits : 8u * raw.bytesPerSample;
  const tRoi roi = settings.GetRoi();
  if (settings.Saturation() == 1.0 && rawBits <= 8u * raw.bytesPerSample && rawBits <= 16 && info->bits <= 16) {
    // The common case, one pass through the level tables.
    const double gains[4] = {settings.ChannelGain(1), settings.ChannelGain(2), settings.ChannelGain(3),
                             settings.ChannelGain(4)};
    std::shared_ptr<const LevelTables> shared;
    if (cache) {
      std::lock_guard guard(cache->lock);
      shared = cache->tables;
    }
    if (!shared || !shared->Fits(rawBits, info->bits, info->colour, settings.Gamma(), gains)) {
      shared = std::make_shared<const LevelTables>(rawBits, info->bits, info->colour, settings.Gamma(), gains);
      if (cache) {
        std::lock_guard guard(cache->lock);
        cache->tables = shared;
      }
    }
    const LevelTables& tables = *shared;
    const bool wideRaw = raw.bytesPerSample == 2, wideOut = out.bytesPerSample == 2;
    if (!wideRaw && !wideOut) DevelopWithTables<std::uint8_t, std::uint8_t>(raw, *info, roi, tables, out, histogramCount);
    else if (!wideRaw) DevelopWithTables<std::uint8_t, std::uint16_t>(raw, *info, roi, tables, out, histogramCount);
    else if (!wideOut) DevelopWithTables<std::uint16_t, std::uint8_t>(raw, *info, roi, tables, out, histogramCount);
    else DevelopWithTables<std::uint16_t, std::uint16_t>(raw, *info, roi, tables, out, histogramCount);
    return CamOk;
  }
  const RawReader reader{raw.data, FrameStride(raw), raw.width, raw.height, raw.bytesPerSample == 2};
  const double rawMax = std::ldexp(1.0, static_cast<int>(rawBits)) - 1.0;
  const double outMax = std::ldexp(1.0, info->bits) - 1.0;
  const double gamma = settings.Gamma();
  // The gain went to the sensor through the driver and is in the raw frame already;
  // the channel gains are the layer's own.
  const double channelGain[3] = {settings.ChannelGain(1), settings.ChannelGain(2), settings.ChannelGain(3)};
  const double saturation = settings.Saturation();
  const auto level = [&](double v) {
    double n = std::clamp(v / rawMax, 0.0, 1.0);
    if (gamma != 1.0) n = std::pow(n, 1.0 / gamma);
    return static_cast<std::uint32_t>(n * outMax + 0.5);
  };
  const std::uint32_t outStride = FrameStride(out);
  constexpr int kBands = 8;
  const int bands = std::min<int>(kBands, out.height);
  RunBands(static_cast<std::uint32_t>(bands), [&](std::uint32_t band) {
    const int firstRow = static_cast<int>(std::int64_t{out.height} * band / bands);
    const int lastRow = static_cast<int>(std::int64_t{out.height} * (band + 1) / bands);
    for (int j = firstRow; j < lastRow; ++j) {
      const int sy = static_cast<int>(std::int64_t(roi.y + j) * raw.height / info->size.height);
      std::uint8_t* row = out.data + static_cast<std::size_t>(j) * outStride;
      for (int i = 0; i < out.width; ++i) {
        const int sx = static_cast<int>(std::int64_t(roi.x + i) * raw.width / info->size.width);
        std::uint32_t samples[3];
        int count = 1;
        if (info->colour) {
          double rgb[3];
          reader.Rgb(sx, sy, rgb);
          for (int k = 0; k < 3; ++k) rgb[k] *= channelGain[k];
          if (saturation != 1.0) {
            const double y = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
            for (double& c : rgb) c = y + saturation * (c - y);
          }
          samples[0] = level(rgb[2]), samples[1] = level(rgb[1]), samples[2] = level(rgb[0]);  // BGR
          count = 3;
        } else {
          samples[0] = level(reader.At(sx, sy) * settings.ChannelGain(4));
        }
        if (out.bytesPerSample == 1) {
          for (int k = 0; k < count; ++k) row[i * count + k] = static_cast<std::uint8_t>(samples[k]);
        } else {
          for (int k = 0; k < count; ++k) {
            const auto v = static_cast<std::uint16_t>(samples[k]);
            std::memcpy(row + 2 * (i * count + k), &v, 2);
          }
        }
      }
    }
  });
  if (histogramCount) histogramCount->CountFrame();
  return CamOk;
}

eCamResult COprelProcessor::ProcessFrame(const CCamRawFrame& input, const ICameraSettings& settings, CCamFrame& out) {
  const auto* own = dynamic_cast<const COprelSettings*>(&settings);
  if (!own) return CamWrongKind;
  return DevelopFrame(input, *own, out, &cache_);
}

eCamResult COprelProcessor::ProcessorSlot2(tSlotArg raw, const ICameraSettings&, tSlotArg histogram) {
  const auto* frame = reinterpret_cast<const CCamRawFrame*>(static_cast<std::uintptr_t>(raw));
  auto* target = reinterpret_cast<ICamHistogram*>(static_cast<std::uintptr_t>(histogram));
  if (!frame || !target) return CamInvalidArgument;
  return CalcHistogram(*frame, *target) ? CamOk : CamInvalidArgument;
}

// ---------------------------------------------------------------- repository

namespace {
void ToKitFrame(const CCamFrame& in, cdk::CCamFrame& out) {
  out.SetData(in.data, in.bufferSize ? in.bufferSize : FrameImageSize(in));
  out.SetSize(in.width, in.height);
  out.SetBytesPerSample(in.bytesPerSample);
  out.SetChannelCount(in.channels);
  out.SetLineStride(static_cast<std::uint16_t>(FrameStride(in)));
  out.SetColorType(static_cast<std::int32_t>(in.layout));
  out.SetBitsPerSample(static_cast<std::int32_t>(in.significantBits));
}
}  // namespace

eCamResult COprelRepository::StoreReferenceFrames(std::uint64_t key, std::uint32_t referenceIndex,
                                                  const CCamRawFrame& first, const CCamRawFrame& second,
                                                  tAllocate allocate, tFree free) {
  LogCall("StoreReferenceFrames " + std::to_string(key) + " " + std::to_string(referenceIndex) + " " +
          std::to_string(FrameImageSize(first)));
  cdk::CCamRawFrame a, b;
  ToKitFrame(first, a);
  ToKitFrame(second, b);
  return kit_->StoreReferenceFrames(key, referenceIndex, &a, &b, std::move(allocate), std::move(free));
}

// ---------------------------------------------------------------- camera

COprelCamera::COprelCamera(std::shared_ptr<Driver> driver, std::shared_ptr<cdk::ICamera> camera, std::wstring model)
    : driver_(std::move(driver)), camera_(std::move(camera)), model_(std::move(model)) {}

COprelCamera::~COprelCamera() {
  acquiring_ = false;
  WakeSilentCalls();
  if (initialized_) camera_->Uninitialize();
  current_.reset();
  modes_.reset();
  camera_.reset();  // before the driver may unload
}

eCamResult COprelCamera::GetInfoString(std::uint32_t type, ICamString* out, std::uint64_t) {
  if (!out) return CamInvalidArgument;
  if (type == InfoModelName) {
    out->SetText(model_.c_str());
    return CamOk;
  }
  std::size_t length = 0;
  camera_->GetInfoString(static_cast<std::int32_t>(type), &length, nullptr, nullptr);
  std::vector<wchar_t> text(std::max<std::size_t>(length, 1) + 1, L'\0');
  length = text.size();
  const cdk::ResultCode r = camera_->GetInfoString(static_cast<std::int32_t>(type), &length, text.data(), nullptr);
  if (r != cdk::Ok) return r;
  text.back() = L'\0';
  out->SetText(text.data());
  return CamOk;
}

tPixelSize COprelCamera::GetPixelSize() {
  std::uint16_t w = 0, h = 0;
  camera_->GetPixelSize(&w, &h);
  return {w, h};
}

eCamResult COprelCamera::Initialize(const tCameraOptions*) {
  std::lock_guard lock(lock_);
  LogCall("Initialize " + Narrow(model_));
  if (initialized_) return CamAlreadyDone;
  const cdk::ResultCode r = camera_->Initialize();
  if (r != cdk::Ok) return r;
  auto table = std::make_shared<ModeTable>();
  const std::uint32_t count = camera_->GetModeCount();
  for (std::uint32_t d = 0; d < count; ++d) {
    const auto mode = camera_->GetMode(static_cast<std::int32_t>(d));
    if (!mode) continue;
    ModeInfo info;
    info.driverMode = static_cast<std::int32_t>(d);
    info.reference = static_cast<std::uint16_t>(table->size());
    info.colour = mode->GetColorType() != 1;
    info.driverBits = mode->GetBitDepth();
    mode->GetImageSize(&info.size.width, &info.size.height);
    for (const std::uint16_t bytes : {std::uint16_t{1}, std::uint16_t{2}}) {
      for (const std::int32_t space : {1, 2, 5}) {
        info.index = static_cast<std::uint32_t>(table->size());
        info.bytes = bytes;
        info.bits = bytes == 1 ? 8 : info.driverBits;
        info.colorSpace = space;
        table->push_back(std::make_shared<COprelMode>(driver_, mode, info));
      }
    }
  }
  std::shared_ptr<cdk::ICameraSettings> driverSettings;
  if (camera_->GetSettings(driverSettings) != cdk::Ok || !driverSettings || table->empty()) {
    camera_->Uninitialize();
    return CamNotAvailable;
  }
  std::uint32_t first = 0;
  for (const auto& m : *table)
    if (m->Info().driverMode == static_cast<std::int32_t>(driverSettings->GetModeIndex())) {
      first = m->Info().index;
      break;
    }
  modes_ = table;
  current_ = std::make_shared<COprelSettings>(modes_, driverSettings, first);
  initialized_ = true;
  return CamOk;
}

eCamResult COprelCamera::Uninitialize() {
  std::lock_guard lock(lock_);
  LogCall("Uninitialize " + Narrow(model_));
  if (!initialized_) return CamAlreadyDone;
  initialized_ = false;
  acquiring_ = false;
  WakeSilentCalls();
  return camera_->Uninitialize();
}

std::shared_ptr<COprelSettings> COprelCamera::Current() const {
  std::lock_guard lock(lock_);
  return current_;
}

std::shared_ptr<ICameraSettings> COprelCamera::GetSettings() {
  const auto current = Current();
  return current ? current->Clone() : nullptr;
}

eCamResult COprelCamera::SetSettings(const ICameraSettings& settings) {
  const auto* own = dynamic_cast<const COprelSettings*>(&settings);
  std::lock_guard lock(lock_);
  LogCall("SetSettings " + Narrow(model_));
  if (!own) return CamWrongKind;
  if (!initialized_) return CamNotAvailable;
  if (own->Modes() != modes_.get()) return CamWrongKind;
  auto copy = std::make_shared<COprelSettings>(*own);
  if (const cdk::ResultCode r = camera_->SetSettings(copy->Driver()); r != cdk::Ok) return r;
  current_ = std::move(copy);
  return CamOk;
}

eCamResult COprelCamera::StartAcquisition() {
  std::lock_guard lock(lock_);
  LogCall("StartAcquisition " + Narrow(model_));
  if (!initialized_) return CamNotAvailable;
  if (const cdk::ResultCode r = camera_->SetSettings(current_->Driver()); r != cdk::Ok && r != cdk::RestartRequired)
    return r;
  const eCamResult r = camera_->StartAcquisition();
  if (r == CamOk) acquiring_ = true;
  return r;
}

eCamResult COprelCamera::StopAcquisition() {
  LogCall("StopAcquisition " + Narrow(model_));
  acquiring_ = false;
  WakeSilentCalls();
  return camera_->StopAcquisition();  // without our lock, so a waiting frame call ends
}

eCamResult COprelCamera::AcquireRawFrame(CCamRawFrame& frame, std::uint64_t timeoutNs) {
  if (!frame.data) return CamInvalidArgument;
  if (eCamResult r = CamOk; !WaitWhileSilent(acquiring_, timeoutNs, &r)) return r;
  return RawFrame(frame, timeoutNs);
}

eCamResult COprelCamera::RawFrame(CCamRawFrame& frame, std::uint64_t timeoutNs) {
  cdk::CCamRawFrame kit;
  ToKitFrame(frame, kit);
  return FromKit(camera_->AcquireRawFrame(&kit, timeoutNs));
}

namespace {
// The layer's histogram as the driver's measurement target.
class KitHistogramSink final : public cdk::IFrameHistogram {
 public:
  explicit KitHistogramSink(ICamHistogram& histogram) : histogram_(histogram) {}
  std::int32_t GetHistogramKind() const override { return 1; }
  std::uint32_t GetBinCount() const override {
    std::uint32_t* bins = nullptr;
    std::int32_t count = 0, id = 0;
    return histogram_.GetChannel(0, &bins, &count, &id) && count > 0 ? static_cast<std::uint32_t>(count) : 0;
  }
  std::uint32_t GetChannelCount() const override { return histogram_.GetChannelCount(); }
  std::uint32_t* GetChannelBins(std::int32_t channel) override {
    std::uint32_t* bins = nullptr;
    std::int32_t count = 0, id = 0;
    return histogram_.GetChannel(static_cast<std::uint32_t>(channel), &bins, &count, &id) ? bins : nullptr;
  }

 private:
  ICamHistogram& histogram_;
};
}  // namespace

// ---------------------------------------------------------------- the driver's processor

eCamResult COprelDriverProcessor::ProcessFrame(const CCamRawFrame& input, const ICameraSettings& settings,
                                               CCamFrame& out) {
  const auto* own = dynamic_cast<const COprelSettings*>(&settings);
  if (!own) return CamWrongKind;
  if (!input.data || !out.data) return CamInvalidArgument;
  cdk::CCamRawFrame raw;
  ToKitFrame(input, raw);
  // The layer's frames carry no status: a frame slot 3 corrected last is marked corrected here.
  if (input.data == corrected_) raw.SetStatus(3);
  corrected_ = nullptr;
  cdk::CCamFrame kit;
  ToKitFrame(out, kit);
  return FromKit(kit_->ProcessFrame(&raw, own->Driver().get(), &kit));
}

eCamResult COprelDriverProcessor::ProcessorSlot2(tSlotArg raw, const ICameraSettings& settings, tSlotArg histogram) {
  const auto* own = dynamic_cast<const COprelSettings*>(&settings);
  const auto* frame = reinterpret_cast<const CCamRawFrame*>(static_cast<std::uintptr_t>(raw));
  auto* target = reinterpret_cast<ICamHistogram*>(static_cast<std::uintptr_t>(histogram));
  if (!own) return CamWrongKind;
  if (!frame || !frame->data || !target) return CamInvalidArgument;
  // The driver measures three-channel histograms of kind 1; the layer counts the others.
  if (target->GetKind() != 1 || target->GetChannelCount() < 3)
    return CalcHistogram(*frame, *target) ? CamOk : CamInvalidArgument;
  cdk::CCamRawFrame kit;
  ToKitFrame(*frame, kit);
  KitHistogramSink sink(*target);
  return FromKit(kit_->MeasureFrame(&kit, own->Driver().get(), &sink));
}

eCamResult COprelDriverProcessor::ProcessorSlot3(const ICameraSettings& settings, tSlotArg raw) {
  const auto* own = dynamic_cast<const COprelSettings*>(&settings);
  auto* frame = reinterpret_cast<CCamRawFrame*>(static_cast<std::uintptr_t>(raw));
  if (!own) return CamWrongKind;
  if (!frame || !frame->data) return CamInvalidArgument;
  cdk::CCamRawFrame kit;
  ToKitFrame(*frame, kit);
  const eCamResult r = FromKit(kit_->UpdateFromSettings(own->Driver().get(), &kit));
  corrected_ = r == CamOk ? frame->data : nullptr;
  return r;
}

eCamResult COprelCamera::AcquireFrame(CCamFrame& frame, std::uint64_t timeoutNs, ICamHistogram* histogram) {
  const auto settings = Current();
  if (!settings) return CamNotAvailable;
  if (!frame.data) return CamInvalidArgument;
  std::lock_guard frames(frameLock_);
  if (eCamResult r = CamOk; !WaitWhileSilent(acquiring_, timeoutNs, &r)) return r;
  if (driverDevelops_) {
    // The driver develops (and, for a histogram of kind 1 with three channels, measures) itself.
    cdk::CCamFrame kit;
    ToKitFrame(frame, kit);
    const bool measures = histogram && histogram->GetKind() == 1 && histogram->GetChannelCount() >= 3;
    std::optional<KitHistogramSink> sink;
    if (measures) sink.emplace(*histogram);
    const eCamResult r = FromKit(camera_->AcquireFrame(&kit, timeoutNs, sink ? &*sink : nullptr));
    if (r == CamOk && histogram && !measures) CalcHistogram(frame, *histogram);
    return r;
  }
  CCamRawFrame raw;
  std::optional<HistogramCount> count;
  eCamResult r = settings->DescribeRawFrame(raw);
  if (r == CamOk) {
    rawBuffer_.resize(FrameImageSize(raw));
    raw.data = rawBuffer_.data();
    raw.bufferSize = static_cast<std::uint32_t>(rawBuffer_.size());
    r = RawFrame(raw, timeoutNs);
    // The histogram is counted in the development's own pass over the frame.
    if (r == CamOk) {
      count.emplace();
      if (!histogram || !count->Prepare(frame, *histogram, false)) count.reset();
      r = DevelopFrame(raw, *settings, frame, &developCache_, count ? &*count : nullptr);
    }
  }
  if (r == CamNotSupported || r == CamNotAvailable) {
    count.reset();
    // The driver develops its frames itself.
    cdk::CCamFrame kit;
    ToKitFrame(frame, kit);
    r = FromKit(camera_->AcquireFrame(&kit, timeoutNs, nullptr));
  }
  if (r == CamOk && histogram && !count) CalcHistogram(frame, *histogram);
  return r;
}

std::uint32_t COprelCamera::GetModeCount() {
  std::lock_guard lock(lock_);
  return modes_ ? static_cast<std::uint32_t>(modes_->size()) : 0;
}

std::shared_ptr<ICameraMode> COprelCamera::GetMode(std::uint32_t index) {
  std::lock_guard lock(lock_);
  if (!modes_ || index >= modes_->size()) return {};
  return (*modes_)[index];
}

eCamResult COprelCamera::GetStatus(std::int32_t* flags, std::uint32_t) {
  if (!flags) return CamInvalidArgument;
  *flags = 0;
  return CamOk;
}

eCamResult COprelCamera::GetHistogramOffset(std::int32_t* out) {
  if (!out) return CamInvalidArgument;
  *out = 0;
  return CamOk;
}

}  // namespace oprel
