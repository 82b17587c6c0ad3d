#include "ae_adapter.h"

#include <algorithm>

#include "ae_log.h"
#include "kvi/cam/oprel.h"

namespace kvi::cam {

using Guard = std::lock_guard<std::recursive_mutex>;

namespace {

bool Succeeded(eCamResult r) { return r == CamOk || r == CamQualified; }

// The black level that a model's sensor adds to its samples.
std::int32_t BlackLevelOf(const std::wstring& model, const std::shared_ptr<ICameraMode>& mode) {
  if (model.find(L"HV610") != std::wstring::npos) return mode && mode->GetBitDepth() == 14 ? 512 : 128;
  if (model.find(L"HV510") != std::wstring::npos) return 512;
  return 0;
}

}  // namespace

CAEAdapter::CAEAdapter(std::shared_ptr<ICamera> camera, std::shared_ptr<ICameraFrameProcessor> processor,
                       std::shared_ptr<ICameraReferenceFrameRepository> repository,
                       std::shared_ptr<ICameraLensCorrector> lensCorrector, std::shared_ptr<void> extension)
    : CAdapterBase(std::move(camera), std::move(processor), std::move(repository), std::move(lensCorrector),
                   std::move(extension)) {}

CAEAdapter::~CAEAdapter() {
  histogram_.reset();
  table_.reset();
  controller_.reset();
}

std::uint32_t CAEAdapter::Status() const {
  Guard g(Lock());
  return status_;
}

tCameraExtensionPtr CAEAdapter::Table() const {
  Guard g(Lock());
  return table_;
}

bool CAEAdapter::HasController() const {
  Guard g(Lock());
  return controller_ != nullptr;
}

tAEParameters CAEAdapter::CurrentParameters() const {
  return controller_ ? controller_->Parameters() : tAEParameters{};
}

eCamResult CAEAdapter::Uninitialize() {
  Guard g(Lock());
  controller_.reset();
  state_ = tAEState{};
  table_.reset();
  status_ = 0;
  histogram_.reset();
  modeIndex_ = 0;
  region_ = tRoi{};
  return CAdapterBase::Uninitialize();
}

eCamResult CAEAdapter::OnSourceInitialized(const tCameraOptions*, eCamResult) {
  const auto& source = SourceCamera();
  const std::uint32_t n = source->GetModeCount();
  std::vector<std::shared_ptr<ICameraMode>> modes;
  bool ownAutoExposure = false, live = false;
  for (std::uint32_t i = 0; i < n; ++i) {
    modes.push_back(source->GetMode(i));
    if (!modes.back()) continue;
    ownAutoExposure = ownAutoExposure || (modes.back()->GetSupportedExposureModes() & 2u);
    live = live || (modes.back()->GetUsageFlags() & UsageLive);
  }
  auto table = boost::make_shared<tCameraExtension>();
  if (ownAutoExposure) {
    // The source exposes automatically itself: we stay out of the way.
    table->modes.resize(n);
  } else {
    CCamString model;
    const bool named = source->GetInfoString(InfoModelName, &model, 0) == CamOk;
    const std::wstring name = named ? model.GetText() : L"";
    ICameraCustomization* customization =
        named ? ICameraFeatureRepository::Get()->FindCustomization(name.c_str()) : nullptr;
    const std::uint32_t count = live ? n : 2 * n;
    for (std::uint32_t j = 0; j < count && n > 0; ++j) {
      tModeExtension e;
      const std::uint32_t s = j % n;
      const auto& mode = modes[s];
      e.softAE = true;
      e.ownIndex = static_cast<std::int32_t>(j);
      e.sourceIndex = static_cast<std::int32_t>(s);
      e.usageFlags = j < n ? static_cast<std::int32_t>(mode ? mode->GetUsageFlags() : 0) : 1;
      if (mode) {
        tHistogramDescription d;
        for (std::uint32_t k = 0; mode->GetHistogramDescription(k, &d) == CamOk; ++k)
          if (d.kind == 1) {
            e.histogramDescription = static_cast<std::int32_t>(k);
            break;
          }
      }
      e.digitalGain = (e.usageFlags & 1) && !(mode && (mode->GetFeatureFlags().FeatureFlags() & 0x501u));
      if (named) {
        if (customization) {
          e.steps = customization->GetAeAdjustmentSteps();
          if (!e.steps.empty()) {
            e.adjustmentMin = e.steps.front().id;
            e.adjustmentMax = e.steps.back().id;
          }
        } else {
          e.steps = {tAdjustmentStep{0, 1.0, L"0"}};
        }
        e.blackLevel = BlackLevelOf(name, mode);
      }
      table->modes.push_back(std::move(e));
    }
  }
  const auto settings = source->GetSettings();
  if (!settings || settings->GetModeIndex() >= table->modes.size()) return CamFailed;
  modeIndex_ = settings->GetModeIndex();
  if (table->modes[modeIndex_].softAE) {
    controller_.reset();
    controller_ = std::make_unique<CAEController>(*this, tAEParameters{});
  }
  table_ = std::move(table);
  return CamOk;
}

std::shared_ptr<CAEAdapterSettings> CAEAdapter::GetAdapterSettings() {
  Guard g(Lock());
  auto source = SourceCamera()->GetSettings();
  if (!source) return {};
  auto settings = std::make_shared<CAEAdapterSettings>(std::move(source), state_, CurrentParameters(), modeIndex_, table_);
  settings->SetPeakMetering(peakMetering_);
  settings->SetPeakTarget(peakTarget_);
  return settings;
}

std::shared_ptr<ICameraSettings> CAEAdapter::GetSettings() {
  Guard g(Lock());
  auto settings = GetAdapterSettings();
  if (!settings) return {};
  // A client sees one effective exposure with the gain at 1.
  const std::uint64_t exposure = settings->GetExposureTime(0);
  if (settings->Parameters().liveLimit) {
    const double gain = settings->GetAeGain();
    if (gain > 1.0) {
      settings->SetExposureTime(static_cast<std::uint64_t>(static_cast<double>(exposure) * gain), 0);
      settings->SetAeGain(1.0);
    }
  } else if (state_.compensationGain > 1.0) {
    settings->SetExposureTime(static_cast<std::uint64_t>(static_cast<double>(exposure) * state_.compensationGain), 0);
    settings->SetCompensationGain(1.0);
  }
  return settings;
}

eCamResult CAEAdapter::SetSettings(const ICameraSettings& settings) {
  Guard g(Lock());
  const auto clone = settings.Clone();
  if (!clone) return CamNoBuffer;
  if (!table_ || modeIndex_ >= table_->modes.size() || clone->GetModeIndex() >= table_->modes.size()) return CamFailed;
  // Settings of another adapter are refused here, not by an exception across the plug-in boundary.
  auto* own = dynamic_cast<CAEAdapterSettings*>(clone.get());
  if (!own) return CamWrongKind;
  const tAEParameters& p = own->Parameters();
  const std::uint64_t exposure = own->GetExposureTime(0);
  double factor = own->State().state == 1 ? own->StepFactor() : 1.0;
  if (factor <= 1.0) factor = 1.0;
  const auto limit = static_cast<std::uint64_t>(std::max<std::int64_t>(p.liveViewLimit, 0));
  if (p.liveLimit && limit > 0 && limit < static_cast<std::uint64_t>(static_cast<double>(exposure) / factor)) {
    own->SetExposureTime(limit, 0);
    own->SetAeGain(static_cast<double>(exposure) / static_cast<double>(limit));
  } else {
    own->SetAeGain(1.0);
    double d = 0.0;
    if (own->State().state == 1 && factor > 1.0 && own->GetChannelValue(4, &d) == CamOk && d == 1.0) {
      own->SetChannelValue(4, factor);
      own->SetExposureTime(static_cast<std::uint64_t>(static_cast<double>(exposure) / factor), 0);
    }
  }
  return ApplySettings(*own);
}

eCamResult CAEAdapter::ApplySettings(const CAEAdapterSettings& settings) {
  Guard g(Lock());
  const eCamResult r = CAdapterBase::SetSettings(settings);
  if (!Succeeded(r)) return r;
  const bool modeChanged = modeIndex_ != settings.GetModeIndex();
  modeIndex_ = settings.GetModeIndex();
  state_ = settings.State();
  const bool peak = settings.PeakMetering();
  if (peak != peakMetering_) histogram_.reset();
  peakMetering_ = peak;
  peakTarget_ = settings.PeakTarget();
  status_ = 0;
  const tModeExtension* entry = table_ ? table_->Entry(modeIndex_) : nullptr;
  if (entry && entry->softAE) {
    tAEParameters p = settings.Parameters();
    std::int32_t bound = 0;
    p.upperBoundValid = settings.Source()->GetHistogramUpperBound(&bound) == CamOk;
    p.histogramUpperBound = p.upperBoundValid ? bound : 0;
    if (controller_) controller_->SetParameters(p);
    else controller_ = std::make_unique<CAEController>(*this, p);
    if (entry->digitalGain) {
      const tAdjustmentStep* step = entry->FindStep(p.adjustment);
      if (!step) state_.compensationGain = 1.0;
      else if (step->factor >= 1.0) state_.compensationGain = step->factor;
    }
    region_ = settings.GetAeRegionRect();
    if (modeChanged) histogram_.reset();
    if (!histogram_ && entry->histogramDescription >= 0) {
      const auto mode = SourceCamera()->GetMode(table_->SourceIndex(modeIndex_));
      tHistogramDescription d;
      if (mode && mode->GetHistogramDescription(static_cast<std::uint32_t>(entry->histogramDescription), &d) == CamOk)
        histogram_ = std::make_unique<CAEHistogram>(d);
    }
  } else {
    controller_.reset();
  }
  return r;
}

eCamResult CAEAdapter::StartAcquisition() {
  Guard g(Lock());
  const eCamResult r = CAdapterBase::StartAcquisition();
  if (r == CamOk) lastEvaluationNs_ = 0;
  return r;
}

eCamResult CAEAdapter::StopAcquisition() {
  eCamResult r;
  {
    std::lock_guard stop(stopLock_);
    r = CAdapterBase::StopAcquisition();
  }
  Guard g(Lock());
  status_ = 0;
  return r;
}

eCamResult CAEAdapter::AcquireFrame(CCamFrame& frame, std::uint64_t timeoutNs, ICamHistogram* histogram) {
  Guard g(Lock());
  if (state_.state == 0) return CAdapterBase::AcquireFrame(frame, timeoutNs, histogram);
  const tModeExtension* entry = table_ ? table_->Entry(modeIndex_) : nullptr;
  if (!entry) return CamFailed;
  const bool sourceMakes = entry->histogramDescription >= 0 && !peakMetering_;
  const std::int64_t now = SoftAENowNs();
  const bool runs = state_.state == 1 || (state_.state == 2 && (now - lastEvaluationNs_) / 1'000'000 > 500);
  const eCamResult r = CAdapterBase::AcquireFrame(frame, timeoutNs, sourceMakes && runs ? histogram_.get() : nullptr);
  if (!runs) return r;
  lastEvaluationNs_ = now;
  if (!entry->softAE || r != CamOk) return r;
  if (state_.projectionIndex == -1) {
    status_ = aeflags::Error;
    return r;
  }
  const bool usable = region_.x >= 0 && region_.y >= 0 && region_.width > 0 && region_.height > 0 &&
                      region_.x + region_.width <= frame.width && region_.y + region_.height <= frame.height;
  if (!sourceMakes || !histogram_) {
    if (!usable) return CamOk;
    if (!sourceMakes && histogram_ && histogram_->Fits(frame))
      histogram_->ComputeRegion(frame, region_.x, region_.y, region_.width, region_.height);
    else
      histogram_ = std::make_unique<CAEHistogram>(frame, region_.x, region_.y, region_.width, region_.height);
  }
  std::uint32_t result = 0;
  if (!controller_) {
    status_ = aeflags::Error;
    return r;
  }
  if (state_.state == 1) {
    controller_->Step(*histogram_, state_.projectionIndex, &result);
    status_ = result;
    if (state_.aeGain > 1.0) ApplyDigitalGain(state_.aeGain, frame);
    else if (state_.compensationGain > 1.0) ApplyDigitalGain(state_.compensationGain, frame);
  } else {
    controller_->Evaluate(*histogram_, state_.projectionIndex, &result);
    status_ = result;
    if (state_.aeGain > 1.0) ApplyDigitalGain(state_.aeGain, frame);
  }
  return r;
}

std::uint32_t CAEAdapter::GetModeCount() {
  Guard g(Lock());
  return table_ ? static_cast<std::uint32_t>(table_->modes.size()) : CAdapterBase::GetModeCount();
}

std::shared_ptr<ICameraMode> CAEAdapter::GetMode(std::uint32_t index) {
  Guard g(Lock());
  const tModeExtension* entry = table_ ? table_->Entry(index) : nullptr;
  if (!entry) return {};
  auto source = SourceCamera()->GetMode(table_->SourceIndex(index));
  if (!source || !entry->softAE) return source;
  return std::make_shared<CAEAdapterMode>(std::move(source), *entry);
}

eCamResult CAEAdapter::GetStatus(std::int32_t* flags, std::uint32_t reserved) {
  Guard g(Lock());
  const eCamResult r = CAdapterBase::GetStatus(flags, reserved);
  if (!flags) return r;
  if (r == CamNotSupported) *flags = 0;
  if (status_ == 0) return CamOk;
  auto f = static_cast<std::uint32_t>(*flags);
  f &= ~0x3FE00u & ~0xC00000u;
  if (status_ & aeflags::StepRan) f |= 0x400;
  if (status_ & aeflags::Error) {
    f |= 0x20000;
  } else if (status_ & aeflags::Pending) {
    f |= 0x800;
  } else {
    if (status_ & aeflags::Bright) f |= 0x2000;
    if (status_ & aeflags::TooBright) f |= 0x8000;
    if (status_ & aeflags::Dark) f |= 0x4000;
    if (status_ & aeflags::TooDark) f |= 0x10000;
    if (status_ & aeflags::Good) f |= 0x1000;
    if (status_ & aeflags::Unsatisfying) f |= 0x400000;
  }
  *flags = static_cast<std::int32_t>(f);
  return CamOk;
}

eCamResult CAEAdapter::ProcessorSlot1(std::uint32_t modeA, tSlotArg a, std::uint32_t modeB, tSlotArg b) {
  Guard g(Lock());
  if (table_) {
    modeA = table_->SourceIndex(modeA);
    modeB = table_->SourceIndex(modeB);
  }
  return CAdapterBase::ProcessorSlot1(modeA, a, modeB, b);
}

}  // namespace kvi::cam
