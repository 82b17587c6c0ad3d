#include "wb_adapter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "balance_log.h"
#include "kvi/cam/oprel.h"

namespace kvi::cam {

using Guard = std::lock_guard<std::recursive_mutex>;

namespace {

// 8-bit samples go through one table per channel; wider ones are computed.
void GainBytes(std::uint8_t* data, std::size_t pixels, const std::uint64_t factors[3]) {
  std::uint8_t table[3][256];
  for (int c = 0; c < 3; ++c)
    for (std::uint64_t s = 0; s < 256; ++s) table[c][s] = static_cast<std::uint8_t>(std::min<std::uint64_t>(s * factors[c] / 10000, 255));
  for (std::size_t i = 0; i < pixels; ++i, data += 3) {
    data[0] = table[0][data[0]];
    data[1] = table[1][data[1]];
    data[2] = table[2][data[2]];
  }
}

void GainWords(std::uint8_t* data, std::size_t pixels, const std::uint64_t factors[3]) {
  for (std::size_t i = 0; i < pixels * 3; ++i) {
    std::uint16_t s;
    std::memcpy(&s, data + i * 2, 2);
    s = static_cast<std::uint16_t>(std::min<std::uint64_t>(std::uint64_t{s} * factors[i % 3] / 10000, 65535));
    std::memcpy(data + i * 2, &s, 2);
  }
}

template <typename T>
void SumRegion(const CCamFrame& frame, const tRoi& r, std::uint64_t sums[3]) {
  const std::uint32_t stride = FrameStride(frame);
  const std::uint8_t* line = frame.data + std::size_t(r.y) * stride + std::size_t(r.x) * 3 * sizeof(T);
  for (std::int32_t y = 0; y < r.height; ++y, line += stride)
    for (std::int32_t x = 0; x < r.width * 3; ++x) {
      T s;
      std::memcpy(&s, line + std::size_t(x) * sizeof(T), sizeof(T));
      sums[x % 3] += s;
    }
}

}  // namespace

void ApplySoftwareGains(CCamFrame& frame, const Gains& gains) {
  if (!frame.data || frame.channels != 3) return;
  std::uint64_t factors[3];
  for (int c = 0; c < 3; ++c) factors[c] = static_cast<std::uint64_t>(std::trunc(std::max(gains[c], 0.0) * 10000.0));
  if (frame.layout == LayoutBGR) std::swap(factors[0], factors[2]);
  const std::size_t pixels = std::size_t{frame.width} * frame.height;
  // Never past the buffer, whatever the geometry says.
  if (frame.bufferSize != 0 && std::uint64_t{frame.bufferSize} < pixels * 3 * frame.bytesPerSample) return;
  if (frame.bytesPerSample == 1) GainBytes(frame.data, pixels, factors);
  else if (frame.bytesPerSample == 2) GainWords(frame.data, pixels, factors);
}

bool RegionInside(const tRoi& r, const CCamFrame& frame) {
  return r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0 && r.x + r.width <= frame.width &&
         r.y + r.height <= frame.height && frame.data && frame.channels == 3 &&
         (frame.bytesPerSample == 1 || frame.bytesPerSample == 2);
}

RegionMeans MeasureRegion(const CCamFrame& frame, const tRoi& region, std::int32_t maximumLevel) {
  std::uint64_t sums[3] = {0, 0, 0};
  if (frame.bytesPerSample == 1) SumRegion<std::uint8_t>(frame, region, sums);
  else SumRegion<std::uint16_t>(frame, region, sums);
  const double scale = 1.0 / (static_cast<double>(region.width) * region.height);
  RegionMeans m;
  const bool blueFirst = frame.layout == LayoutBGR;
  m.means = {static_cast<double>(sums[blueFirst ? 2 : 0]) * scale, static_cast<double>(sums[1]) * scale,
             static_cast<double>(sums[blueFirst ? 0 : 2]) * scale};
  const double level = maximumLevel;
  m.tooDark = std::all_of(m.means.begin(), m.means.end(), [&](double v) { return v < level * 0.05; });
  m.tooBright = std::any_of(m.means.begin(), m.means.end(), [&](double v) { return v > level * 0.95; });
  return m;
}

CWBalanceAdapter::CWBalanceAdapter(std::shared_ptr<ICamera> camera, std::shared_ptr<ICameraFrameProcessor> processor,
                                   std::shared_ptr<ICameraReferenceFrameRepository> repository,
                                   std::shared_ptr<ICameraLensCorrector> lensCorrector,
                                   std::shared_ptr<void> extension)
    : CAdapterBase(std::move(camera), std::move(processor), std::move(repository), std::move(lensCorrector),
                   std::move(extension)) {}

std::int32_t CWBalanceAdapter::State() const {
  Guard g(Lock());
  return state_;
}

Gains CWBalanceAdapter::WorkingGains() const {
  Guard g(Lock());
  return gains_;
}

bool CWBalanceAdapter::HasRawBuffer() const {
  Guard g(Lock());
  return rawBuffer_ != nullptr;
}

eCamResult CWBalanceAdapter::OnSourceInitialized(const tCameraOptions*, eCamResult) {
  if (IsInitialized()) return CamAlreadyDone;
  CCamString model;
  ICameraCustomization* customization = nullptr;
  if (GetInfoString(InfoModelName, &model, 0) == CamOk)
    customization = ICameraFeatureRepository::Get()->FindCustomization(model.GetText());
  autoAllowed_ = customization && customization->SupportsAutoWhiteBalance();
  const auto settings = SourceCamera()->GetSettings();
  if (!settings) return CamFailed;
  std::int32_t mode = 0;
  if (settings->GetWhiteBalanceMode(&mode, 0) == CamOk) whiteBalanceMode_ = mode;
  return CamOk;
}

std::shared_ptr<ICameraSettings> CWBalanceAdapter::GetSettings() {
  Guard g(Lock());
  auto source = SourceCamera()->GetSettings();
  if (!source) return {};
  tWbSettingsState v;
  v.region = region_;
  v.gains = state_ == 2 ? resultGains_ : gainsAreDefaults_ ? defaultGains_ : gains_;
  v.state = state_;
  v.exposureMode = exposureManual_ ? 1 : 2;
  v.whiteBalanceMode = whiteBalanceMode_;
  v.autoAllowed = autoAllowed_;
  return std::make_shared<CWBalanceAdapterSettings>(std::move(source), v);
}

std::shared_ptr<ICameraMode> CWBalanceAdapter::GetMode(std::uint32_t index) {
  auto source = CAdapterBase::GetMode(index);
  if (!source) return source;
  return std::make_shared<CWBalanceAdapterMode>(std::move(source), autoAllowed_);
}

eCamResult CWBalanceAdapter::GetStatus(std::int32_t* flags, std::uint32_t reserved) {
  if (!flags) return CamInvalidArgument;
  const eCamResult r = CAdapterBase::GetStatus(flags, reserved);
  Guard g(Lock());
  if (r == CamOk) *flags = (*flags & ~wbstatus::Mask) | (status_ & wbstatus::Mask);
  else *flags = status_;
  return CamOk;
}

eCamResult CWBalanceAdapter::AllocateRawFrame() {
  if (!current_) return CamNoBuffer;
  CCamRawFrame raw;
  if (const eCamResult r = current_->DescribeRawFrame(raw); r != CamOk) return r;
  average_.clear();
  const std::uint32_t size = FrameImageSize(raw);
  if (size == 0) return CamNoBuffer;
  std::unique_ptr<std::uint8_t[], AlignedDelete> buffer(new (std::align_val_t{16}, std::nothrow) std::uint8_t[size]);
  if (!buffer) return CamNoBuffer;
  rawBuffer_ = std::move(buffer);
  raw_ = raw;
  raw_.data = rawBuffer_.get();
  raw_.bufferSize = size;
  return CamOk;
}

void CWBalanceAdapter::ReleaseRawFrame() {
  rawBuffer_.reset();
  raw_.data = nullptr;
  raw_.bufferSize = 0;
  average_.clear();
}

void CWBalanceAdapter::HandGains(const Gains& gains) {
  if (!current_) return;
  for (std::uint32_t c = 1; c <= 3; ++c)
    if (current_->Source()->SetChannelValue(c, gains[c - 1]) == CamNotSupported) current_->StoreGain(c, gains[c - 1]);
}

void CWBalanceAdapter::SetAutomaticExposure() {
  if (!exposureManual_ && current_) current_->Source()->SetExposureMode(2, 0);
}

eCamResult CWBalanceAdapter::SetSettings(const ICameraSettings& settings) {
  Guard g(Lock());
  const auto* own = dynamic_cast<const CWBalanceAdapterSettings*>(&settings);
  if (!own) return CamWrongKind;
  if (const eCamResult r = CAdapterBase::SetSettings(settings); r != CamOk) return r;
  current_ = std::dynamic_pointer_cast<CWBalanceAdapterSettings>(settings.Clone());
  currentMode_ = GetMode(settings.GetModeIndex());
  const auto* wrapped = dynamic_cast<const CWBalanceAdapterMode*>(currentMode_.get());
  if (!current_ || !wrapped) {
    ReleaseRawFrame();
    return CamOk;
  }
  // Whether the source balances itself: the wrapper announces gains for every colour mode.
  hasFeature_ = wrapped->Source()->GetFeatureFlags().FeatureFlags() & FeatureWhiteBalance;
  std::int32_t requested = 0;
  settings.GetWhiteBalanceMode(&requested, 0);
  region_ = own->Region();
  std::int32_t mask = 0;
  currentMode_->GetWhiteBalanceModes(&mask);
  if (requested != 0 && !(mask & requested)) {
    ReleaseRawFrame();
    return CamNotAvailable;
  }
  whiteBalanceMode_ = requested;
  const std::uint32_t colourType = currentMode_->GetPixelFormat().colorType;
  if (!(currentMode_->GetUsageFlags() & UsageLive) || (!hasFeature_ && colourType == LayoutPlanar)) {
    ReleaseRawFrame();
    return CamOk;
  }
  const tCapabilities caps = currentMode_->GetFeatureFlags();
  maximumGain_ = caps.MaxChannelGain();
  defaultGains_ = hasFeature_ ? Gains{caps.Read<double>(64), caps.Read<double>(72), caps.Read<double>(80)}
                              : Gains{1.0, 1.0, 1.0};
  std::int32_t sourceMask = 0;
  if (const auto sourceMode = own->Source()->GetMode(settings.GetModeIndex()))
    sourceMode->GetWhiteBalanceModes(&sourceMask);
  sourceHandlesMode_ = whiteBalanceMode_ == 0 || (sourceMask & whiteBalanceMode_);
  maximumLevel_ = static_cast<std::int32_t>((1u << std::min<std::uint16_t>(currentMode_->Slot33().bits, 30)) - 1);
  for (std::uint32_t c = 1; c <= 3; ++c) settings.GetChannelValue(c, &gains_[c - 1]);
  std::uint64_t next = 0;
  const bool automatic = requested == 0 || (requested & (WbContinuous | WbOnce));
  if (autoAllowed_ && currentMode_->AllowsAutoWhiteBalance() && automatic) {
    settings.GetExtraValue(WbStateId, &next);
    state_ = static_cast<std::int32_t>(next);
    if (hasFeature_) {
      const eCamResult r = acquiring_ ? AllocateRawFrame() : CamOk;
      evaluateOnce_ = requested == static_cast<std::int32_t>(WbOnce);
      return r;
    }
  }
  exposureManual_ = settings.GetExposureMode(0) == 1;
  if (!IsColourType(colourType)) return CamOk;
  next = 0;
  settings.GetExtraValue(WbStateId, &next);
  const auto wanted = static_cast<std::int32_t>(next);
  if (wanted == state_) return CamOk;
  if (state_ != 1) previousState_ = state_;
  state_ = wanted;
  if (wanted == 1) {
    framePhase_ = 0;
    history_.Reset(caps.MinChannelGain(), caps.MaxChannelGain(), true, 3);
    for (std::uint32_t c = 1; c <= 3; ++c) settings.GetChannelValue(c, &gains_[c - 1]);
    startGains_ = gains_;
    maximumLevel_ = static_cast<std::int32_t>((1u << std::min<std::uint16_t>(currentMode_->GetBitDepth(), 30)) - 1);
    iterations_ = failures_ = exposureHint_ = 0;
    status_ = wbstatus::Started;
    LogState(false);
    return CamOk;
  }
  if (wanted == 2) {
    LogState(false);
    return CamOk;
  }
  if (wanted == 0) {
    gainsAreDefaults_ = true;
    for (std::uint32_t c = 1; c <= 3; ++c) current_->SetChannelValue(c, defaultGains_[c - 1]);
    const eCamResult r = CAdapterBase::SetSettings(*current_);
    previousState_ = 0;
    LogState(false);
    return r;
  }
  return CamOk;
}

eCamResult CWBalanceAdapter::StartAcquisition() {
  Guard g(Lock());
  const eCamResult r = CAdapterBase::StartAcquisition();
  acquiring_ = r == CamOk;
  if (autoAllowed_) {
    LoadAwbSettings();
    const bool automatic = whiteBalanceMode_ == 0 || (whiteBalanceMode_ & (WbContinuous | WbOnce));
    if (acquiring_ && automatic && hasFeature_) return AllocateRawFrame();
  }
  return r;
}

eCamResult CWBalanceAdapter::StopAcquisition() {
  const eCamResult r = CAdapterBase::StopAcquisition();
  if (r != CamOk) return r;
  Guard g(Lock());
  acquiring_ = false;
  ReleaseRawFrame();
  if (state_ == 1) state_ = 0;  // the run ends without a word
  return r;
}

eCamResult CWBalanceAdapter::AcquireFrame(CCamFrame& frame, std::uint64_t timeoutNs, ICamHistogram* histogram) {
  Guard g(Lock());
  const bool continuous = whiteBalanceMode_ == static_cast<std::int32_t>(WbContinuous) ||
                          (whiteBalanceMode_ == static_cast<std::int32_t>(WbOnce) && evaluateOnce_);
  if (autoAllowed_ && hasFeature_ && continuous && rawBuffer_) return ContinuousFrame(frame, timeoutNs, histogram);
  if (const eCamResult r = CAdapterBase::AcquireFrame(frame, timeoutNs, histogram); r != CamOk) return r;
  if (sourceHandlesMode_) {
    std::int32_t flags = 0;
    CAdapterBase::GetStatus(&flags, 0);
    status_ = flags;
    if (state_ == 1) state_ = (status_ & wbstatus::Done) ? 2 : previousState_;
    return CamOk;
  }
  if (state_ == 0 || frame.channels != 3) return CamOk;
  if (state_ == 2) {
    if (!hasFeature_ && std::any_of(gains_.begin(), gains_.end(), [](double v) { return v > 1.0; }))
      ApplySoftwareGains(frame, gains_);
    return CamOk;
  }
  if (state_ != 1) return CamOk;
  if (++framePhase_ < 2) return CamOk;
  framePhase_ = 0;
  return RunStep(frame);
}

eCamResult CWBalanceAdapter::RunStep(CCamFrame& frame) {
  if (iterations_ == 0) LogState(true);
  ++iterations_;
  if (!hasFeature_) gains_ = {1.0, 1.0, 1.0};
  bool predicted = false, changed = false;
  double imbalance = 0.0;
  // A region outside the delivered frame measures nothing: the run is cancelled.
  const bool inside = RegionInside(region_, frame);
  RegionMeans m;
  if (inside) {
    m = MeasureRegion(frame, region_, maximumLevel_);
    if (!m.tooDark && !m.tooBright) {
      history_.Record(gains_, m.means);
      predicted = history_.Predict((m.means[0] + m.means[1] + m.means[2]) / 3.0, gains_[0], gains_[1], gains_[2]);
    }
    const Gains& v = m.means;
    imbalance = (v[0] - v[1]) * (v[0] - v[1]) + (v[0] - v[2]) * (v[0] - v[2]) + (v[2] - v[1]) * (v[2] - v[1]);
  }
  if (!inside) status_ = wbstatus::Failed;
  else if (m.tooDark) status_ = wbstatus::TooDark;
  else if (m.tooBright) status_ = wbstatus::TooBright;
  else if (!predicted) status_ = wbstatus::Failed;
  if (exposureHint_ == 0 && (m.tooDark || m.tooBright)) exposureHint_ = m.tooDark ? -1 : 1;
  const bool usable = inside && !m.tooDark && !m.tooBright && predicted;
  if (usable) {
    HandGains(gains_);
    changed = true;
    resultGains_ = gains_;
    for (int c = 0; c < 3; ++c)
      if (gains_[c] != defaultGains_[c]) gainsAreDefaults_ = false;
    if (imbalance < 12.0) {
      state_ = previousState_ = 2;
      status_ = wbstatus::Done;
      SetAutomaticExposure();
      LogState(true);
      return CAdapterBase::SetSettings(*current_);
    }
  }
  if (!usable) failures_ = 40;
  if (failures_ >= 40) {
    state_ = previousState_;
    SetAutomaticExposure();
    gains_ = startGains_;
    HandGains(gains_);
    LogState(true);
    LogState(false);
    return CAdapterBase::SetSettings(*current_);
  }
  if (++failures_ >= 40) status_ = wbstatus::Failed;
  return changed ? CAdapterBase::SetSettings(*current_) : CamOk;
}

eCamResult CWBalanceAdapter::ContinuousFrame(CCamFrame& frame, std::uint64_t timeoutNs, ICamHistogram* histogram) {
  if (const eCamResult r = CAdapterBase::AcquireRawFrame(raw_, timeoutNs); r != CamOk) return r;
  ICameraSettings* source = current_ ? current_->Source().get() : nullptr;
  if (!source) return CamHistogramFault;
  const auto& processor = SourceProcessor();
  if (!processor) return CamNotSupported;
  const auto rawArg = static_cast<tSlotArg>(reinterpret_cast<std::uintptr_t>(&raw_));
  if (const eCamResult r = processor->ProcessorSlot3(*source, rawArg); r != CamOk) return r;
  if (histogram) {
    const auto histogramArg = static_cast<tSlotArg>(reinterpret_cast<std::uintptr_t>(histogram));
    if (const eCamResult r = processor->ProcessorSlot2(rawArg, *source, histogramArg); r != CamOk) return r;
  }
  if (whiteBalanceMode_ == static_cast<std::int32_t>(WbContinuous) || evaluateOnce_) {
    if (const eCamResult r = RunContinuousAwb(frame); r != CamOk) return r;
    evaluateOnce_ = false;
  }
  return processor->ProcessFrame(raw_, *source, frame);
}

eCamResult CWBalanceAdapter::RunContinuousAwb(const CCamFrame& frame) {
  const std::uint32_t bits = raw_.significantBits ? raw_.significantBits : 8u * raw_.bytesPerSample;
  if (bits == 0 || bits > 16) return CamHistogramFault;
  std::unique_ptr<ICamHistogram, void (*)(ICamHistogram*)> histogram(CreateHistogram(3, 1u << bits, HistogramKind1),
                                                                     &DeleteHistogram);
  if (!histogram) return CamHistogramFault;
  CalcHistogram(raw_, *histogram);
  if (histogram->GetChannelCount() != 3) return CamHistogramFault;
  std::int32_t flags = 0;
  CAdapterBase::GetStatus(&flags, 0);
  status_ = flags & ~wbstatus::Mask;
  const AwbParameters p = CurrentAwbParameters();
  const tRoi roi = current_->GetRoi();
  const auto excluded = static_cast<std::int64_t>(static_cast<float>(roi.width) * p.upperThreshold *
                                                  static_cast<float>(roi.height));
  const std::uint64_t limit = std::min<std::uint64_t>(std::uint64_t{frame.width} * frame.height, p.minimumPixels);
  Gains g{1.0, 1.0, 1.0};
  const std::uint32_t code =
      EvaluateBrightPixels(*histogram, excluded, limit, BrightWalk::Continuous, maximumGain_, g, CamHistogramFault);
  if (code == CamHistogramFault) return code;
  if (code != AwbGood) {
    status_ |= static_cast<std::int32_t>(code);
    return CamOk;
  }
  while (average_.size() >= std::max<std::uint32_t>(p.gainsForAveraging, 1)) average_.pop_front();
  average_.push_back(g);
  Gains mean{0.0, 0.0, 0.0};
  for (const auto& entry : average_)
    for (int c = 0; c < 3; ++c) mean[c] += entry[c] / static_cast<double>(average_.size());
  const double smallest = *std::min_element(mean.begin(), mean.end());
  for (double& v : mean) v /= smallest;
  const bool steady = std::all_of(mean.begin(), mean.end(), [&, c = 0](double avg) mutable {
    const double ratio = gains_[c++] / avg;
    return ratio >= 1.0 / 1.02 && ratio <= 1.02;
  });
  if (!steady) {
    gains_ = mean;
    HandGains(gains_);
    if (const eCamResult r = CAdapterBase::SetSettings(*current_); r != CamOk) return r;
  }
  status_ |= wbstatus::Done;
  return CamOk;
}

void CWBalanceAdapter::LogState(bool run) const {
  std::wostringstream line;
  if (state_ == 0) {
    line << L"Whitebalance Switched off";
  } else if (run) {
    if (status_ == wbstatus::Started) {
      line << L"Whitebalance Started";
    } else {
      line << (status_ == wbstatus::Done ? L"Whitebalance Finished / needed " : L"Whitebalance Cancelled after ")
           << iterations_ << L" frame(s)";
      if (exposureHint_ == 1) line << L"; The image is overexposed";
      else if (exposureHint_ == -1) line << L"; The image is underexposed";
    }
  } else if (state_ == 2) {
    line << L"Whitebalance Switched on, using R: " << gains_[0] << L"; G: " << gains_[1] << L"; B: " << gains_[2];
  }
  LogBalanceLine(L"Acquisition.WhiteBalance", line.str());
}

}  // namespace kvi::cam
