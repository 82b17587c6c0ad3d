#pragma once
// The camera base: the whole camera interface as a state machine with a lock,
// leaving the device work to hooks that each driver camera overrides.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cdk/interfaces.h"
#include "cdk/settings_base.h"

namespace kvi::cdk {

class CCameraModeBase;

class CNoSignals : public ICamSignalling {
 public:
  std::int32_t GetSignalType() const override { return 0; }
  ResultCode Register(ICamSignalReceiver*) override { return NotSupported; }
  void Unregister(ICamSignalReceiver*) override {}
  void Notify(std::int32_t, std::uint64_t, void*) override {}
};

// Holds one receiver (not owned); a new one replaces the old.
class CExposureStartSignal : public ICamSignalling {
 public:
  std::int32_t GetSignalType() const override { return 1; }
  ResultCode Register(ICamSignalReceiver* receiver) override;
  void Unregister(ICamSignalReceiver* receiver) override;
  void Notify(std::int32_t signal, std::uint64_t value, void* context) override;

 private:
  ICamSignalReceiver* receiver_ = nullptr;
};

class CTempCtrlBase : public ICameraTemperatureCtrl {
 public:
  int GetInterfaceVersion() const override { return 2; }
  ResultCode GetTargetTemperature(std::int32_t, double* degrees) override { return Unsupported(degrees); }
  ResultCode SetTargetTemperature(std::int32_t, double) override { return NotSupported; }
  ResultCode GetTemperatureRange(std::int32_t, double* minimum, double* maximum) override {
    return minimum && maximum ? NotSupported : InvalidArgument;
  }
  ResultCode GetCoolingPower(std::int32_t, double* percent) override { return Unsupported(percent); }
  ResultCode SetCoolingEnabled(std::int32_t, bool) override { return NotSupported; }
  ResultCode GetCoolingEnabled(std::int32_t, bool* on) override { return Unsupported(on); }
  bool IsTemperatureStable(std::int32_t) override { return false; }
  ResultCode GetFanSpeed(std::int32_t, std::int32_t* speed) override { return Unsupported(speed); }
  ResultCode SetFanSpeed(std::int32_t, std::int32_t) override { return NotSupported; }
  ResultCode GetSensorCount(std::int32_t* count) override { return Unsupported(count); }
};

class CStatusLampCtrlBase : public ICameraStatusLampCtrl {};

class CCameraBase : public ICamera {
 public:
  // modelName must outlive the camera (model classes pass static text); a
  // null resource module means the plug-in's own.
  CCameraBase(const wchar_t* modelName, std::uint16_t cameraIndex, ModuleHandle resourceModule, bool signals);
  ~CCameraBase() override;
  CCameraBase(const CCameraBase&) = delete;
  CCameraBase& operator=(const CCameraBase&) = delete;

  int GetInterfaceVersion() const override { return 2; }
  ResultCode GetPixelSize(std::uint16_t* width, std::uint16_t* height) override;
  ResultCode GetSensorSize(std::uint16_t* width, std::uint16_t* height) override;
  ResultCode GetInfoString(std::int32_t type, std::size_t* length, wchar_t* buffer, void* argument) override;
  bool IsConnected() override { return IsConnectedImpl(); }
  ResultCode Initialize() override;
  ResultCode Uninitialize() override;
  ResultCode GetSettings(std::shared_ptr<ICameraSettings>& out) override;
  ResultCode SetSettings(const std::shared_ptr<ICameraSettings>& settings) override;
  ResultCode StartAcquisition() override;
  ResultCode StopAcquisition() override;
  ResultCode AcquireFrame(ICamFrame* frame, std::uint64_t timeoutNs, IFrameHistogram* histogram) override;
  ResultCode AcquireRawFrame(ICamFrame* frame, std::uint64_t timeoutNs) override;
  ResultCode InvokeOptionalFeature(std::int32_t feature, void* in, void* out) override {
    return OptionalFeatureImpl(feature, in, out);
  }
  ResultCode GetHotPixelsRepository(std::shared_ptr<ICameraHotPixelsRepository>& out) override;
  ResultCode GetAcquisitionState(std::int32_t* state) override { return Unsupported(state); }
  std::uint32_t GetModeCount() override;
  std::shared_ptr<ICameraMode> GetMode(std::int32_t index) override;
  ResultCode GetDescription(std::int32_t* kind, std::int32_t* language, std::size_t* length,
                            wchar_t* buffer) override;
  std::shared_ptr<ICameraTemperatureCtrl> GetTemperatureCtrl() override { return {}; }
  std::int32_t GetSignalType() override { return signalling_->GetSignalType(); }
  ResultCode RegisterSignalReceiver(ICamSignalReceiver* receiver) override { return signalling_->Register(receiver); }
  void UnregisterSignalReceiver(ICamSignalReceiver* receiver) override { signalling_->Unregister(receiver); }
  std::shared_ptr<ICameraStatusLampCtrl> GetStatusLampCtrl() override { return {}; }

  // Hooks.
  virtual std::wstring GetName() const { return modelName_ ? modelName_ : L""; }
  virtual bool GetPixelSizeImpl(std::uint16_t* width, std::uint16_t* height) = 0;
  virtual bool GetSensorSizeImpl(std::uint16_t* width, std::uint16_t* height) = 0;
  virtual std::uint32_t GetDynamicModeCount() { return 0; }
  virtual std::shared_ptr<ICameraMode> CreateMode(std::uint32_t) { return {}; }
  virtual std::wstring GetInfoStringImpl(std::int32_t type, void* argument) = 0;
  virtual bool IsConnectedImpl() = 0;
  virtual ResultCode InitCamera() = 0;
  virtual ResultCode ExitCamera() = 0;
  virtual ResultCode ApplySettings(const std::shared_ptr<ICameraSettings>& settings, bool force) = 0;
  virtual void OnSettingsApplied(std::shared_ptr<ICameraSettings>) {}
  virtual ResultCode StartCamera() = 0;
  // A result other than 0: streaming has not stopped yet, ask again.
  virtual ResultCode StopCamera() = 0;
  virtual bool UsesFrameQueue() { return false; }
  virtual ResultCode AcquireFrameImpl(ICamFrame* frame, std::uint64_t timeoutNs, IFrameHistogram* histogram);
  virtual ResultCode AcquireRawFrameImpl(ICamFrame*, std::uint64_t) { return NotSupported; }
  virtual ResultCode OptionalFeatureImpl(std::int32_t, void*, void*) { return NotSupported; }
  virtual void SetDescriptionId(std::int32_t kind, std::int32_t stringId) {
    descriptionKind_ = kind;
    descriptionId_ = stringId;
  }
  virtual ResultCode OnInitialized() { return Ok; }

  // The mode list object, shared with every settings object made for the camera.
  std::shared_ptr<ModeList> ModeListObject() const;
  std::int32_t State() const { return state_.load(); }
  std::uint16_t CameraIndex() const { return cameraIndex_; }

 protected:
  void AddMode(const std::shared_ptr<CCameraModeBase>& mode);
  void ResetTransientWhiteBalanceMode();
  ICamSignalling& Signalling() { return *signalling_; }
  std::recursive_mutex& Lock() { return lock_; }
  std::shared_ptr<ICameraSettings> CurrentSettings() const;
  void SetCurrentSettings(std::shared_ptr<ICameraSettings> settings);

 private:
  void StopSequence();
  // The calls that work the open device (settings, start, stop) are counted while they run, so
  // that Uninitialize closes the device only once they have left, and none begins while it closes.
  class DeviceCall;
  bool EnterDeviceCall();
  void LeaveDeviceCall();
  // The state a frame call found, back unless a stop has set another meanwhile.
  void EndFrameCall(std::int32_t saved);
  // Crop buffer of at least `bytes`; false, with the old buffer kept, when it cannot grow.
  bool GrowCropBuffer(std::size_t bytes);

  std::uint16_t cameraIndex_;
  std::int32_t descriptionId_ = 0;
  const wchar_t* modelName_;
  std::shared_ptr<ICameraSettings> currentSettings_;
  ModuleHandle resourceModule_;
  std::shared_ptr<ModeList> modes_;
  std::atomic<bool> forceApply_{false};
  std::atomic<std::int32_t> state_{StateCreated};
  std::uint8_t* cropBuffer_ = nullptr;
  std::size_t cropSize_ = 0;
  mutable std::recursive_mutex lock_;
  // Guards the mode-list and current-settings pointers only, so that queries
  // never wait for a frame call that holds the camera's lock.
  mutable std::mutex fieldsLock_;
  std::int32_t descriptionKind_ = 0;
  std::unique_ptr<ICamSignalling> signalling_;
  // A setter and a start never overlap: the force-apply flag and the acquiring state a setter
  // decides on stay as it found them until it has applied its settings.
  std::mutex settingsLock_;
  std::mutex callsLock_;
  std::condition_variable callsLeft_;
  int callsInFlight_ = 0;
  std::atomic<bool> closing_{false};  // set under callsLock_
};

}  // namespace kvi::cdk
