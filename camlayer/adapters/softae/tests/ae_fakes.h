#pragma once
// Fakes of the soft auto-exposure tests: modes with an exposure grid of their
// own over a camera of the layer's test driver, a source that names its
// model, and a histogram filled by hand.

#include <string>
#include <vector>

#include "ae_adapter.h"
#include "fakes.h"

namespace aetest {

using namespace kvi::cam;

struct ModeTraits {
  std::uint32_t usage = UsageLive | UsageStill;
  std::uint32_t exposureModes = 1;
  std::uint64_t shortest = 100'000;
  std::uint64_t longest = 2'000'000'000;
  std::uint64_t grid = 10'000;
  bool histogramDescription = false;
  std::uint32_t features = 0;
};

class GridMode : public CAdapterBaseMode {
 public:
  GridMode(std::shared_ptr<ICameraMode> source, const ModeTraits& traits) : CAdapterBaseMode(std::move(source)), traits_(traits) {}
  std::uint32_t GetUsageFlags() const override { return traits_.usage; }
  std::uint32_t GetSupportedExposureModes() const override { return traits_.exposureModes; }
  tExposureLimits GetExposureLimits() const override { return {traits_.shortest, traits_.longest, traits_.grid}; }
  eCamResult RoundExposureUp(std::uint64_t t, std::uint64_t* out) const override {
    if (t < traits_.shortest) return *out = traits_.shortest, CamOk;
    if (t >= traits_.longest) return *out = traits_.longest, CamNotAvailable;
    *out = (t / traits_.grid + 1) * traits_.grid;
    return CamOk;
  }
  eCamResult RoundExposureDown(std::uint64_t t, std::uint64_t* out) const override {
    if (t > traits_.longest) return *out = traits_.longest, CamOk;
    if (t < traits_.shortest) return *out = traits_.shortest, CamNotAvailable;
    *out = std::max(traits_.shortest, t / traits_.grid * traits_.grid);
    return CamOk;
  }
  eCamResult GetHistogramDescription(std::uint32_t id, tHistogramDescription* out) const override {
    if (!traits_.histogramDescription) return CamPastEnd;
    return CAdapterBaseMode::GetHistogramDescription(id, out);
  }
  tCapabilities GetFeatureFlags() const override {
    tCapabilities c = CAdapterBaseMode::GetFeatureFlags();
    c.SetFeatureFlags(traits_.features);
    return c;
  }

 private:
  ModeTraits traits_;
};

class NamedSource : public adaptertest::TestAdapter {
 public:
  using TestAdapter::TestAdapter;
  eCamResult GetInfoString(std::uint32_t type, ICamString* out, std::uint64_t reserved) override {
    if (type == InfoModelName && !model.empty()) {
      out->SetText(model.c_str());
      return CamOk;
    }
    return TestAdapter::GetInfoString(type, out, reserved);
  }
  std::wstring model;
};

class HandHistogram final : public ICamHistogram {
 public:
  HandHistogram(std::uint32_t kind, std::uint32_t channels, std::uint32_t levels)
      : kind_(kind), bins_(channels, std::vector<std::uint32_t>(levels, 0)) {}
  std::uint32_t GetKind() const override { return kind_; }
  bool GetChannel(std::uint32_t index, std::uint32_t** bins, std::int32_t* count, std::int32_t* id) override {
    if (index >= bins_.size()) return false;
    if (bins) *bins = bins_[index].data();
    if (count) *count = static_cast<std::int32_t>(bins_[index].size());
    if (id) *id = bins_.size() == 1 ? 4 : static_cast<std::int32_t>(index) + 1;
    return true;
  }
  std::uint32_t GetChannelCount() const override { return static_cast<std::uint32_t>(bins_.size()); }
  // Sets the count of a level in every channel.
  HandHistogram& Set(std::uint32_t level, std::uint32_t count) {
    for (auto& c : bins_) c[level] = count;
    return *this;
  }

 private:
  std::uint32_t kind_;
  std::vector<std::vector<std::uint32_t>> bins_;
};

}  // namespace aetest
