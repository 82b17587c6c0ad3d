#pragma once
// A camera of the kit over an RB/TK or TK340 device part, building the mode
// list and first settings the way the model cameras do, for the mode and
// settings tests.

#include <memory>
#include <type_traits>

#include "catalogue.h"
#include "cdk/camera_base.h"
#include "rbtk_device.h"
#include "rbtk_modes.h"
#include "rbtk_settings.h"
#include "tk340_device.h"
#include "tk340_modes.h"

namespace cmostest {

template <class Device>
class TestModeCamera : public kvi::cdk::CCameraBase {
 public:
  static constexpr bool kHighResolution = std::is_same_v<Device, kvi::cdk::CVRNHiddenHR>;

  explicit TestModeCamera(int kind) : CCameraBase(cmos::ModelName(kind), 0, nullptr, false), kind_(kind) {}
  ~TestModeCamera() override { device.CloseDevice(); }

  bool GetPixelSizeImpl(std::uint16_t* w, std::uint16_t* h) override {
    *w = *h = kHighResolution ? 1250 : 3200;
    return true;
  }
  bool GetSensorSizeImpl(std::uint16_t* w, std::uint16_t* h) override {
    *w = static_cast<std::uint16_t>(device.Sensor().maxWidth);
    *h = static_cast<std::uint16_t>(device.Sensor().maxHeight);
    return true;
  }
  std::wstring GetInfoStringImpl(std::int32_t, void*) override { return L"-"; }
  bool IsConnectedImpl() override { return device.Handle() != 0; }
  kvi::cdk::ResultCode InitCamera() override {
    return device.OpenDevice(CameraIndex() + 1, kind_) ? kvi::cdk::Ok : kvi::cdk::NoMode;
  }
  kvi::cdk::ResultCode ExitCamera() override {
    device.CloseDevice();
    return kvi::cdk::Ok;
  }
  kvi::cdk::ResultCode ApplySettings(const std::shared_ptr<kvi::cdk::ICameraSettings>&, bool) override {
    return kvi::cdk::Ok;
  }
  kvi::cdk::ResultCode StartCamera() override { return kvi::cdk::Ok; }
  kvi::cdk::ResultCode StopCamera() override { return kvi::cdk::Ok; }
  kvi::cdk::ResultCode OnInitialized() override {
    kvi::cdk::VRNModeListTarget target{
        *this, [this](const std::shared_ptr<kvi::cdk::CCameraModeBase>& m) { AddMode(m); },
        [this](std::shared_ptr<kvi::cdk::ICameraSettings> s) { SetCurrentSettings(std::move(s)); }};
    if constexpr (kHighResolution) return kvi::cdk::BuildTK340ModeList(target, device);
    else return kvi::cdk::BuildVRNModeList(target, device, kind_);
  }
  void AddModeForTest(const std::shared_ptr<kvi::cdk::CCameraModeBase>& mode) { AddMode(mode); }
  template <class Settings = kvi::cdk::CVRNSettings>
  std::shared_ptr<Settings> First() const {
    return std::dynamic_pointer_cast<Settings>(CurrentSettings());
  }
  std::shared_ptr<kvi::cdk::CVRNMode> VrnMode(int index) {
    return std::dynamic_pointer_cast<kvi::cdk::CVRNMode>(GetMode(index));
  }

  Device device;

 private:
  int kind_;
};

}  // namespace cmostest
