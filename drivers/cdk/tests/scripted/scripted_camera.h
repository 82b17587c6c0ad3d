#pragma once
// A camera built on the kit whose hooks log their calls and return scripted
// results, with two modes and settings that carry timing and white-balance
// sub-settings. Compiled into the test plug-in and into the kit's tests.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cdk/camera_base.h"
#include "cdk/mode_base.h"
#include "cdk/settings_base.h"
#include "cdk/sub_settings.h"

namespace cdktest {

using namespace kvi::cdk;

// Image of the full-resolution mode; the binned mode halves it.
inline constexpr std::uint16_t kWidth = 64;
inline constexpr std::uint16_t kHeight = 48;
inline constexpr std::uint64_t kMillisecond = 1'000'000;

// The pixel the scripted camera writes at (x, y) of the acquired area, sample byte k.
inline std::uint8_t PatternByte(int x, int y, int k) { return static_cast<std::uint8_t>(y * 7 + x * 3 + k); }

// Steering of a scripted camera from a test, reached by dynamic cast from ICamera.
class CDK_INTERFACE IScriptedCamera {
 public:
  virtual ~IScriptedCamera() = default;
  // The next calls of a hook answer these results, then `fallback` (0 unless set).
  virtual void QueueResults(const std::string& hook, std::vector<ResultCode> results) = 0;
  virtual void SetFallback(const std::string& hook, ResultCode result) = 0;
  virtual std::vector<std::string> Calls() const = 0;
  virtual void ClearCalls() = 0;
  virtual std::int32_t CameraState() const = 0;
  virtual int Serial() const = 0;
  // The acquired area becomes the whole image instead of the region of interest.
  virtual void AcquireWholeImage(bool on) = 0;
  virtual void SetDescription(std::int32_t kind, std::int32_t stringId) = 0;
  // The next raw frame call waits until StopCamera runs, then holds the camera `linger` longer
  // (as a driver that winds down its device) and answers 19.
  virtual void HoldRawFrameCallPastStop(std::chrono::milliseconds linger) = 0;
  // The next call of the hook waits inside it until ReleaseHook (at most 30 s); WaitHookHeld
  // tells whether such a call waits there within the time.
  virtual void HoldHook(const std::string& hook) = 0;
  virtual bool WaitHookHeld(std::chrono::milliseconds limit) = 0;
  virtual void ReleaseHook() = 0;
};

class CScriptedMode : public CCameraModeBase {
 public:
  using CCameraModeBase::CCameraModeBase;
  bool IsAcquisitionMode() const override { return true; }
  bool SupportsHardwareRoi() const override { return true; }
};

class CScriptedCamera;

class CScriptedTiming : public CCameraTimingSettingsBase {
 public:
  using CCameraTimingSettingsBase::CCameraTimingSettingsBase;
  std::uint64_t GetFrameTime() const override { return 10 * kMillisecond; }
  std::uint64_t GetExposureReadoutTime() const override { return 0; }
  std::uint64_t GetSettingsSwitchTime(ICameraSettings*) const override { return 0; }
  bool RequiresRestart(ICameraSettings* to) const override {
    return to && (to->GetTriggerMode() != Owner()->GetTriggerMode() || ModeDiffers(to));
  }
  std::uint64_t GetReadoutTime() const override { return 0; }
};

// Stores any white-balance mode, as the drivers do.
class CScriptedWhiteBalance : public CCameraWhiteBalanceSettingsBase {
 public:
  using CCameraWhiteBalanceSettingsBase::CCameraWhiteBalanceSettingsBase;
  ResultCode GetWhiteBalanceMode(std::int32_t* mode) const override {
    *mode = StoredMode();
    return Ok;
  }
  ResultCode SetWhiteBalanceMode(std::int32_t mode) override {
    StoreMode(mode);
    return Ok;
  }
};

class CScriptedSettings : public CCameraSettingsBase {
 public:
  CScriptedSettings(const CScriptedCamera& camera, std::uint32_t modeIndex, const CamRect& roi);
  CScriptedSettings(const CScriptedSettings& other);

  std::shared_ptr<ICameraSettings> CloneImpl() const override { return std::make_shared<CScriptedSettings>(*this); }
  bool IsConsistent() const override { return consistent_; }
  std::shared_ptr<ICameraTimingSettings> GetTimingSettings() const override { return timing_; }
  std::shared_ptr<ICameraWhiteBalanceSettings> GetWhiteBalanceSettings() const override { return balance_; }
  std::shared_ptr<ICameraShadingCorrectionSettings> GetShadingCorrectionSettings() const override { return shading_; }
  ResultCode GetAcquisitionRoi(std::int32_t* x, std::int32_t* y, std::int32_t* width,
                               std::int32_t* height) const override;
  void SetConsistent(bool on) { consistent_ = on; }

 private:
  const CScriptedCamera* camera_;
  bool consistent_ = true;
  std::shared_ptr<CScriptedTiming> timing_;
  std::shared_ptr<CScriptedWhiteBalance> balance_;
  std::shared_ptr<CCameraShadingCorrectionSettingsBase> shading_;
};

class CScriptedCamera : public CCameraBase, public IScriptedCamera {
 public:
  CScriptedCamera(const wchar_t* modelName, std::uint16_t index, bool signals = false);

  // IScriptedCamera
  void QueueResults(const std::string& hook, std::vector<ResultCode> results) override;
  void SetFallback(const std::string& hook, ResultCode result) override;
  std::vector<std::string> Calls() const override;
  void ClearCalls() override;
  std::int32_t CameraState() const override { return State(); }
  int Serial() const override { return serial_; }
  void AcquireWholeImage(bool on) override { wholeImage_ = on; }
  void SetDescription(std::int32_t kind, std::int32_t stringId) override { SetDescriptionId(kind, stringId); }
  void HoldRawFrameCallPastStop(std::chrono::milliseconds linger) override;
  void HoldHook(const std::string& hook) override;
  bool WaitHookHeld(std::chrono::milliseconds limit) override;
  void ReleaseHook() override;
  bool WholeImage() const { return wholeImage_; }

  // Hooks
  bool GetPixelSizeImpl(std::uint16_t* width, std::uint16_t* height) override;
  bool GetSensorSizeImpl(std::uint16_t* width, std::uint16_t* height) override;
  std::wstring GetInfoStringImpl(std::int32_t type, void*) override;
  bool IsConnectedImpl() override { return true; }
  ResultCode InitCamera() override { return Hook("InitCamera"); }
  ResultCode ExitCamera() override { return Hook("ExitCamera"); }
  ResultCode ApplySettings(const std::shared_ptr<ICameraSettings>& settings, bool force) override;
  ResultCode StartCamera() override { return Hook("StartCamera"); }
  ResultCode StopCamera() override;
  ResultCode AcquireFrameImpl(ICamFrame* frame, std::uint64_t timeoutNs, IFrameHistogram* histogram) override;
  ResultCode AcquireRawFrameImpl(ICamFrame* frame, std::uint64_t timeoutNs) override;
  ResultCode OnInitialized() override;

 private:
  ResultCode Hook(const std::string& name);

  int serial_;
  bool wholeImage_ = false;
  mutable std::mutex scriptLock_;
  std::vector<std::string> calls_;
  std::map<std::string, std::deque<ResultCode>> queued_;
  std::map<std::string, ResultCode> fallback_;
  std::condition_variable stopped_;
  bool stopSeen_ = false;
  std::chrono::milliseconds linger_{-1};  // no held call
  std::string heldHook_;
  bool hookHeld_ = false, hookReleased_ = false;
  std::condition_variable hookChanged_;
};

// The two modes: "Full" 64 x 48 and "Binned" 2 x 2, 32 x 24; 8-bit monochrome,
// exposure 1 ms to 1 s on a 1 ms grid, flag values 1 and 2, trigger modes 1 and 2.
std::shared_ptr<CScriptedMode> MakeScriptedMode(bool binned);

}  // namespace cdktest
