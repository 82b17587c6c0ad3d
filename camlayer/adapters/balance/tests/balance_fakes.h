#pragma once
// Fakes of the balance tests: a mode with the features and ranges the test
// wants over a camera of the layer's test driver, settings that hold no
// channel values, and a histogram filled by hand.

#include <vector>

#include "fakes.h"

namespace balancetest {

using namespace kvi::cam;

struct ModeFeatures {
  std::uint32_t addFeatures = 0;
  bool autoWhiteBalance = true;
  std::int64_t blackMinimum = 0;
  std::int64_t blackMaximum = 100;
};

class FeatureMode : public CAdapterBaseMode {
 public:
  FeatureMode(std::shared_ptr<ICameraMode> source, const ModeFeatures& features) : CAdapterBaseMode(std::move(source)), features_(features) {}
  tCapabilities GetFeatureFlags() const override {
    tCapabilities c = CAdapterBaseMode::GetFeatureFlags();
    c.SetFeatureFlags(c.FeatureFlags() | features_.addFeatures);
    c.Write<std::int64_t>(312, features_.blackMinimum);
    c.Write<std::int64_t>(320, features_.blackMaximum);
    return c;
  }
  bool AllowsAutoWhiteBalance() const override { return features_.autoWhiteBalance; }

 private:
  ModeFeatures features_;
};

// Settings whose modes have the given features, and whose camera
// holds no colour gains when told so.
class FeatureSettings : public adaptertest::PlainSettings {
 public:
  FeatureSettings(std::shared_ptr<ICameraSettings> source, const ModeFeatures& features, bool gains)
      : PlainSettings(std::move(source)), features_(features), gains_(gains) {}
  std::shared_ptr<ICameraSettings> Clone() const override {
    return std::make_shared<FeatureSettings>(Source()->Clone(), features_, gains_);
  }
  std::shared_ptr<ICameraMode> GetMode(std::uint32_t index) const override {
    auto mode = PlainSettings::GetMode(index);
    return mode ? std::make_shared<FeatureMode>(std::move(mode), features_) : nullptr;
  }
  eCamResult SetChannelValue(std::uint32_t c, double v) override {
    return gains_ ? PlainSettings::SetChannelValue(c, v) : CamNotSupported;
  }
  eCamResult GetChannelValue(std::uint32_t c, double* out) const override {
    return gains_ ? PlainSettings::GetChannelValue(c, out) : CamNotSupported;
  }

 private:
  ModeFeatures features_;
  bool gains_;
};

// A camera of the test driver whose mode 0 has the given features.
class FeatureSource : public adaptertest::TestAdapter {
 public:
  FeatureSource(std::shared_ptr<ICamera> camera, std::shared_ptr<ICameraFrameProcessor> processor,
                const ModeFeatures& features, bool gains)
      : TestAdapter(camera, std::move(processor), nullptr, nullptr, nullptr), features_(features), gains_(gains) {
    modes = {std::make_shared<FeatureMode>(camera->GetMode(0), features)};
  }
  std::shared_ptr<ICameraSettings> GetSettings() override {
    auto s = SourceCamera()->GetSettings();
    return s ? std::make_shared<FeatureSettings>(std::move(s), features_, gains_) : nullptr;
  }

 private:
  ModeFeatures features_;
  bool gains_;
};

// Settings whose camera holds no colour gains.
class NoGainSettings : public adaptertest::PlainSettings {
 public:
  using PlainSettings::PlainSettings;
  std::shared_ptr<ICameraSettings> Clone() const override {
    return std::make_shared<NoGainSettings>(Source()->Clone());
  }
  eCamResult SetChannelValue(std::uint32_t, double) override { return CamNotSupported; }
  eCamResult GetChannelValue(std::uint32_t, double*) const override { return CamNotSupported; }
};

class Histogram3 final : public ICamHistogram {
 public:
  explicit Histogram3(std::uint32_t levels) : bins_(3, std::vector<std::uint32_t>(levels, 0)) {}
  std::uint32_t GetKind() const override { return 1; }
  bool GetChannel(std::uint32_t index, std::uint32_t** bins, std::int32_t* count, std::int32_t* id) override {
    if (index >= bins_.size()) return false;
    if (bins) *bins = bins_[index].data();
    if (count) *count = static_cast<std::int32_t>(bins_[index].size());
    if (id) *id = static_cast<std::int32_t>(index) + 1;
    return true;
  }
  std::uint32_t GetChannelCount() const override { return 3; }
  Histogram3& Set(std::uint32_t channel, std::uint32_t level, std::uint32_t count) {
    bins_[channel][level] = count;
    return *this;
  }
  Histogram3& SetAll(std::uint32_t level, std::uint32_t count) {
    for (std::uint32_t c = 0; c < 3; ++c) Set(c, level, count);
    return *this;
  }

 private:
  std::vector<std::vector<std::uint32_t>> bins_;
};

}  // namespace balancetest
