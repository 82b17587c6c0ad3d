// The camera layer's test driver: one scripted camera on the driver kit.
#include "oprel/test_driver.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "cdk/camera_base.h"
#include "cdk/factory.h"
#include "cdk/mode_base.h"
#include "cdk/settings_base.h"

namespace opreltest {
namespace {

using namespace kvi::cdk;

class Control : public ITestDriverControl {
 public:
  void SetModes(std::vector<TestMode> modes) override {
    std::lock_guard lock(lock_);
    modes_ = std::move(modes);
  }
  void SetScene(const TestScene& scene) override {
    std::lock_guard lock(lock_);
    scene_ = scene;
  }
  std::uint64_t FramesDelivered() const override { return frames_.load(); }
  void Reset() override {
    std::lock_guard lock(lock_);
    modes_.clear();
    scene_ = {};
    frames_ = 0;
    connectedOnlyWhenOpen_ = false;
  }
  void SetConnectedOnlyWhenOpen(bool only) override { connectedOnlyWhenOpen_ = only; }
  bool ConnectedOnlyWhenOpen() const { return connectedOnlyWhenOpen_.load(); }
  std::vector<TestMode> Modes() const {
    std::lock_guard lock(lock_);
    if (modes_.empty()) return {TestMode{L"Default", 64, 48, 12, true, 0, 0}};
    return modes_;
  }
  TestScene Scene() const {
    std::lock_guard lock(lock_);
    return scene_;
  }
  void CountFrame() { ++frames_; }

 private:
  mutable std::mutex lock_;
  std::vector<TestMode> modes_;
  TestScene scene_;
  std::atomic<std::uint64_t> frames_{0};
  std::atomic<bool> connectedOnlyWhenOpen_{false};
};

Control& control() {
  static Control c;
  return c;
}

class CTestMode : public CCameraModeBase {
 public:
  CTestMode(const TestMode& m)
      : CCameraModeBase({{e_ShutterType, 1}}),
        readoutWidth_(m.readoutWidth ? m.readoutWidth : m.width),
        readoutHeight_(m.readoutHeight ? m.readoutHeight : m.height),
        gainList_(m.gainList) {
    SetName(m.name);
    SetColorType(m.colour ? 2 : 1);
    SetBitDepth(m.bits);
    SetSensorArea(readoutWidth_, readoutHeight_);
    SetImageSize(m.width, m.height);
    SetExposureLimits(1000, 2'000'000'000, 1000);
    SetSupportedFlagValues(1);
    SetSupportedTriggerModes(1);
    if (gainList_.empty()) SetParameterRange(1, {1.0, 8.0, 0.01, 0});
    else SetParameterRange(1, {0.0, static_cast<double>(gainList_.size() - 1), 1.0, 3});
    SetPixelFormat(1, static_cast<std::uint16_t>((m.bits + 7) / 8), 1, 1);
    // Default colour gains 1.0 and their range 1.0 to 10.0.
    auto& block = ParameterBlock();
    const double gains[] = {1.0, 1.0, 1.0, 1.0, 10.0};
    std::memcpy(block.data() + 64, gains, sizeof gains);
  }
  bool IsAcquisitionMode() const override { return true; }
  bool SupportsHardwareRoi() const override { return true; }
  ResultCode GetParameterListValue(std::int32_t type, double index, double* out) const override {
    if (type != 1 || gainList_.empty() || !(index >= 0.0) || index > static_cast<double>(gainList_.size() - 1))
      return OutOfRange;
    *out = gainList_[static_cast<std::size_t>(index)];
    return Ok;
  }
  std::uint16_t ReadoutWidth() const { return readoutWidth_; }
  std::uint16_t ReadoutHeight() const { return readoutHeight_; }

 private:
  std::uint16_t readoutWidth_;
  std::uint16_t readoutHeight_;
  std::vector<double> gainList_;
};

class CTestCamera;

class CTestSettings : public CCameraSettingsBase {
 public:
  CTestSettings(const CCameraBase& camera, const CamRect& roi)
      : CCameraSettingsBase(camera, 0, 10'000'000, 1, 1.0, 0, &roi, 1) {}
  std::shared_ptr<ICameraSettings> CloneImpl() const override { return std::make_shared<CTestSettings>(*this); }
  bool IsConsistent() const override { return true; }
  // The whole readout of the mode is acquired.
  ResultCode GetAcquisitionRoi(std::int32_t* x, std::int32_t* y, std::int32_t* width,
                               std::int32_t* height) const override {
    const auto mode = std::dynamic_pointer_cast<CTestMode>(CurrentMode());
    if (!mode) return NoMode;
    *x = 0;
    *y = 0;
    *width = mode->ReadoutWidth();
    *height = mode->ReadoutHeight();
    return Ok;
  }
};

class CTestCamera : public CCameraBase {
 public:
  CTestCamera(const wchar_t* model, std::uint16_t index) : CCameraBase(model, index, nullptr, false) {}

  bool GetPixelSizeImpl(std::uint16_t* width, std::uint16_t* height) override {
    *width = 2400;
    *height = 2400;
    return true;
  }
  bool GetSensorSizeImpl(std::uint16_t* width, std::uint16_t* height) override {
    const auto modes = control().Modes();
    *width = modes.front().readoutWidth ? modes.front().readoutWidth : modes.front().width;
    *height = modes.front().readoutHeight ? modes.front().readoutHeight : modes.front().height;
    return true;
  }
  std::wstring GetInfoStringImpl(std::int32_t type, void*) override { return type == 2 ? L"OT-0001" : L"1.0"; }
  bool IsConnectedImpl() override { return CameraIndex() == 0 && (open_ || !control().ConnectedOnlyWhenOpen()); }
  ResultCode InitCamera() override {
    open_ = CameraIndex() == 0;
    return open_ ? Ok : NoMode;
  }
  ResultCode ExitCamera() override {
    open_ = false;
    return Ok;
  }
  ResultCode ApplySettings(const std::shared_ptr<ICameraSettings>&, bool) override { return Ok; }
  ResultCode StartCamera() override { return Ok; }
  ResultCode StopCamera() override { return Ok; }
  ResultCode OnInitialized() override {
    for (const auto& m : control().Modes()) AddMode(std::make_shared<CTestMode>(m));
    std::uint16_t w = 0, h = 0;
    GetMode(0)->GetImageSize(&w, &h);
    SetCurrentSettings(std::make_shared<CTestSettings>(*this, CamRect{0, 0, w, h}));
    return Ok;
  }
  ResultCode AcquireRawFrameImpl(ICamFrame* frame, std::uint64_t) override {
    if (!frame || !frame->GetData()) return InvalidArgument;
    const auto settings = CurrentSettings();
    const auto mode = std::dynamic_pointer_cast<CTestMode>(settings ? settings->GetMode(-1) : nullptr);
    if (!mode) return NoMode;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const TestScene scene = control().Scene();
    const bool colour = mode->GetColorType() != 1;
    const std::uint32_t maximum = (1u << mode->GetBitDepth()) - 1;
    const int bytes = (mode->GetBitDepth() + 7) / 8;
    const int width = std::min<int>(mode->ReadoutWidth(), frame->GetWidth());
    const int height = std::min<int>(mode->ReadoutHeight(), frame->GetHeight());
    const std::size_t stride = static_cast<std::size_t>(frame->GetWidth()) * bytes;
    if (stride * height > frame->GetDataSize()) return BufferTooSmall;
    for (int y = 0; y < height; ++y) {
      std::uint8_t* row = frame->GetData() + y * stride;
      for (int x = 0; x < width; ++x) {
        const int site = (y & 1) * 2 + (x & 1);
        std::uint32_t v = !colour ? scene.red : site == 0 ? scene.red : site == 3 ? scene.blue : scene.green;
        if (scene.ramp) v += static_cast<std::uint32_t>(x + y);
        v = std::min(v, maximum);
        if (bytes == 1) row[x] = static_cast<std::uint8_t>(v);
        else {
          const auto w16 = static_cast<std::uint16_t>(v);
          std::memcpy(row + 2 * x, &w16, 2);
        }
      }
    }
    frame->SetStatus(0);
    control().CountFrame();
    return Ok;
  }

 private:
  std::atomic<bool> open_{false};
};

class CTestFactory : public CCameraFactoryBase {
 public:
  std::wstring GetModelName() const override { return kTestModel; }
  std::shared_ptr<ICamera> CreateCameraInstance(std::uint32_t index) override {
    return std::make_shared<CTestCamera>(kTestModel, static_cast<std::uint16_t>(index));
  }
};

CTestFactory g_factory;

}  // namespace
}  // namespace opreltest

extern "C" CDK_EXPORT opreltest::ITestDriverControl* OprelTestDriver_Control() { return &opreltest::control(); }
