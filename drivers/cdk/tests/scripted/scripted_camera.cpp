#include "scripted_camera.h"

#include <atomic>
#include <thread>

namespace cdktest {

namespace {
std::atomic<int> g_serial{0};
}

std::shared_ptr<CScriptedMode> MakeScriptedMode(bool binned) {
  auto mode = std::make_shared<CScriptedMode>(std::vector<std::pair<std::int32_t, std::int32_t>>{{e_ShutterType, 1}});
  const std::uint16_t bin = binned ? 2 : 1;
  mode->SetName(binned ? L"Binned" : L"Full");
  mode->SetBitDepth(8);
  mode->SetBinning(bin, bin);
  mode->SetSensorArea(kWidth, kHeight);
  mode->SetImageSize(kWidth / bin, kHeight / bin);
  mode->SetExposureLimits(kMillisecond, 1000 * kMillisecond, kMillisecond);
  mode->SetSupportedFlagValues(3);
  mode->SetSupportedTriggerModes(3);
  mode->SetParameterRange(1, {1.0, 8.0, 0.5, 0});
  mode->SetParameterRange(2, {0.5, 2.0, 0.1, 0});
  mode->SetPixelFormat(1, 1, 1, 1);
  return mode;
}

CScriptedSettings::CScriptedSettings(const CScriptedCamera& camera, std::uint32_t modeIndex, const CamRect& roi)
    : CCameraSettingsBase(camera, modeIndex, 10 * kMillisecond, 1, 1.0, 0, &roi, 1),
      camera_(&camera),
      timing_(std::make_shared<CScriptedTiming>(this)),
      balance_(std::make_shared<CScriptedWhiteBalance>(this)),
      shading_(std::make_shared<CCameraShadingCorrectionSettingsBase>(this)) {}

CScriptedSettings::CScriptedSettings(const CScriptedSettings& other)
    : CCameraSettingsBase(other),
      camera_(other.camera_),
      consistent_(other.consistent_),
      timing_(std::make_shared<CScriptedTiming>(this)),
      balance_(std::make_shared<CScriptedWhiteBalance>(this, *other.balance_)),
      shading_(std::make_shared<CCameraShadingCorrectionSettingsBase>(this, *other.shading_)) {}

ResultCode CScriptedSettings::GetAcquisitionRoi(std::int32_t* x, std::int32_t* y, std::int32_t* width,
                                                std::int32_t* height) const {
  if (!camera_->WholeImage()) return CCameraSettingsBase::GetAcquisitionRoi(x, y, width, height);
  const auto mode = GetMode(-1);
  if (!mode) return NoMode;
  std::uint16_t w = 0, h = 0;
  mode->GetImageSize(&w, &h);
  *x = 0;
  *y = 0;
  *width = w;
  *height = h;
  return Ok;
}

CScriptedCamera::CScriptedCamera(const wchar_t* modelName, std::uint16_t index, bool signals)
    : CCameraBase(modelName, index, nullptr, signals), serial_(++g_serial) {}

ResultCode CScriptedCamera::Hook(const std::string& name) {
  std::unique_lock lock(scriptLock_);
  calls_.push_back(name);
  if (!heldHook_.empty() && name == heldHook_) {
    heldHook_.clear();
    hookHeld_ = true;
    hookChanged_.notify_all();
    hookChanged_.wait_for(lock, std::chrono::seconds(30), [this] { return hookReleased_; });
    hookHeld_ = false;
  }
  auto& queue = queued_[name];
  if (!queue.empty()) {
    const ResultCode r = queue.front();
    queue.pop_front();
    return r;
  }
  const auto it = fallback_.find(name);
  return it == fallback_.end() ? Ok : it->second;
}

void CScriptedCamera::QueueResults(const std::string& hook, std::vector<ResultCode> results) {
  std::lock_guard lock(scriptLock_);
  queued_[hook].assign(results.begin(), results.end());
}

void CScriptedCamera::SetFallback(const std::string& hook, ResultCode result) {
  std::lock_guard lock(scriptLock_);
  fallback_[hook] = result;
}

std::vector<std::string> CScriptedCamera::Calls() const {
  std::lock_guard lock(scriptLock_);
  return calls_;
}

void CScriptedCamera::ClearCalls() {
  std::lock_guard lock(scriptLock_);
  calls_.clear();
}

bool CScriptedCamera::GetPixelSizeImpl(std::uint16_t* width, std::uint16_t* height) {
  *width = 3450;
  *height = 3450;
  return true;
}

bool CScriptedCamera::GetSensorSizeImpl(std::uint16_t* width, std::uint16_t* height) {
  *width = kWidth;
  *height = kHeight;
  return true;
}

std::wstring CScriptedCamera::GetInfoStringImpl(std::int32_t type, void*) {
  return type == 2 ? L"SN-0001" : L"-";
}

ResultCode CScriptedCamera::ApplySettings(const std::shared_ptr<ICameraSettings>&, bool force) {
  const ResultCode r = Hook(force ? "ApplySettings(force)" : "ApplySettings");
  return r;
}

ResultCode CScriptedCamera::OnInitialized() {
  if (const ResultCode r = Hook("OnInitialized"); r != Ok) return r;
  AddMode(MakeScriptedMode(false));
  AddMode(MakeScriptedMode(true));
  SetCurrentSettings(std::make_shared<CScriptedSettings>(*this, 0, CamRect{0, 0, kWidth, kHeight}));
  return Ok;
}

ResultCode CScriptedCamera::AcquireFrameImpl(ICamFrame* frame, std::uint64_t, IFrameHistogram*) {
  if (const ResultCode r = Hook("AcquireFrameImpl"); r != Ok) return r;
  const int pixel = frame->GetChannelCount() * frame->GetBytesPerSample();
  for (int y = 0; y < frame->GetHeight(); ++y) {
    std::uint8_t* row = frame->GetData() + static_cast<std::size_t>(y) * frame->GetLineStride();
    for (int x = 0; x < frame->GetWidth(); ++x)
      for (int k = 0; k < pixel; ++k) row[x * pixel + k] = PatternByte(x, y, k);
  }
  return Ok;
}

ResultCode CScriptedCamera::StopCamera() {
  const ResultCode r = Hook("StopCamera");
  {
    std::lock_guard lock(scriptLock_);
    stopSeen_ = true;
  }
  stopped_.notify_all();
  return r;
}

void CScriptedCamera::HoldHook(const std::string& hook) {
  std::lock_guard lock(scriptLock_);
  heldHook_ = hook;
  hookHeld_ = hookReleased_ = false;
}

bool CScriptedCamera::WaitHookHeld(std::chrono::milliseconds limit) {
  std::unique_lock lock(scriptLock_);
  return hookChanged_.wait_for(lock, limit, [this] { return hookHeld_; });
}

void CScriptedCamera::ReleaseHook() {
  {
    std::lock_guard lock(scriptLock_);
    hookReleased_ = true;
  }
  hookChanged_.notify_all();
}

void CScriptedCamera::HoldRawFrameCallPastStop(std::chrono::milliseconds linger) {
  std::lock_guard lock(scriptLock_);
  linger_ = linger;
  stopSeen_ = false;
}

ResultCode CScriptedCamera::AcquireRawFrameImpl(ICamFrame*, std::uint64_t) {
  std::chrono::milliseconds linger{-1};
  {
    std::unique_lock lock(scriptLock_);
    std::swap(linger, linger_);
    // Bounded: a stop that never comes ends the call all the same.
    if (linger.count() >= 0) stopped_.wait_for(lock, std::chrono::seconds(30), [this] { return stopSeen_; });
  }
  if (linger.count() < 0) return Hook("AcquireRawFrameImpl");
  std::this_thread::sleep_for(linger);
  return 19;
}

}  // namespace cdktest
