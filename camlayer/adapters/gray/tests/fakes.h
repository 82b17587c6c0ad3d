#pragma once
// Fakes for the adapter tests, built on the adapter base over cameras of the
// camera layer's test driver: scripted modes and settings, and a test adapter.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kvi/cam/adapter_base.h"

namespace adaptertest {

using namespace kvi::cam;

// Settings that only wrap.
class PlainSettings : public CAdapterBaseSettings {
 public:
  using CAdapterBaseSettings::CAdapterBaseSettings;
  std::shared_ptr<ICameraSettings> Clone() const override {
    auto s = std::make_shared<PlainSettings>(Source()->Clone());
    s->describe = describe;
    return s;
  }
  eCamResult DescribeFrame(CCamFrame& frame) const override {
    if (describe) return describe(frame);
    return CAdapterBaseSettings::DescribeFrame(frame);
  }
  std::function<eCamResult(CCamFrame&)> describe;
};

// A mode that reports the given shape over any real mode.
class ShapedMode : public CAdapterBaseMode {
 public:
  ShapedMode(std::shared_ptr<ICameraMode> source, std::uint32_t colorType, std::uint16_t width, std::uint16_t height,
             std::uint16_t depth)
      : CAdapterBaseMode(std::move(source)), type_(colorType), size_{width, height}, depth_(depth) {}
  tPixelFormat GetPixelFormat() const override {
    tPixelFormat f = CAdapterBaseMode::GetPixelFormat();
    f.colorType = type_;
    f.channels = type_ == LayoutRGB || type_ == LayoutBGR ? 3 : 1;
    return f;
  }
  tImageSize GetImageSize() const override { return size_; }
  std::uint16_t GetBitDepth() const override { return depth_; }

 private:
  std::uint32_t type_;
  tImageSize size_;
  std::uint16_t depth_;
};

// An adapter that records its calls and whose hook answers as scripted.
class TestAdapter : public CAdapterBase {
 public:
  using CAdapterBase::CAdapterBase;
  std::shared_ptr<ICameraSettings> GetSettings() override {
    auto s = SourceCamera()->GetSettings();
    return s ? std::make_shared<PlainSettings>(std::move(s)) : nullptr;
  }
  eCamResult OnSourceInitialized(const tCameraOptions* options, eCamResult sourceResult) override {
    calls.push_back("OnSourceInitialized " + std::to_string(sourceResult));
    if (hookResult) return *hookResult;
    return CAdapterBase::OnSourceInitialized(options, sourceResult);
  }
  std::uint32_t GetModeCount() override {
    return modes.empty() ? CAdapterBase::GetModeCount() : static_cast<std::uint32_t>(modes.size());
  }
  std::shared_ptr<ICameraMode> GetMode(std::uint32_t index) override {
    if (modes.empty()) return CAdapterBase::GetMode(index);
    return index < modes.size() ? modes[index] : nullptr;
  }
  eCamResult AcquireFrame(CCamFrame& frame, std::uint64_t timeoutNs, ICamHistogram* histogram) override {
    calls.push_back(std::string("AcquireFrame ") + (histogram ? std::to_string(histogram->GetKind()) : "none"));
    return CAdapterBase::AcquireFrame(frame, timeoutNs, histogram);
  }

  std::optional<eCamResult> hookResult;
  std::vector<std::shared_ptr<ICameraMode>> modes;
  std::vector<std::string> calls;
};

}  // namespace adaptertest
