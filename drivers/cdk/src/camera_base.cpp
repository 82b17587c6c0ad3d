#include "cdk/camera_base.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "cdk/factory.h"
#include "cdk/frame.h"
#include "cdk/mode_base.h"
#include "platform/module.h"
#include "platform/string_table.h"
#include "platform/text.h"

namespace kvi::cdk {

// ---------------------------------------------------------------- signals

ResultCode CExposureStartSignal::Register(ICamSignalReceiver* receiver) {
  if (receiver == nullptr || receiver->GetSignalType() != 1) return NotSupported;
  receiver_ = receiver;
  return Ok;
}

void CExposureStartSignal::Unregister(ICamSignalReceiver* receiver) {
  if (receiver == receiver_) receiver_ = nullptr;
}

void CExposureStartSignal::Notify(std::int32_t signal, std::uint64_t value, void* context) {
  if (receiver_) receiver_->OnSignal(signal, value, context);
}

// ---------------------------------------------------------------- camera

namespace {

bool acquiring(std::int32_t state) { return state == StateAcquiring || state == StateInFrameCall; }

// Copies text with its terminator when it fits; the length always becomes text length + 1.
ResultCode copyText(const std::wstring& text, std::size_t* length, wchar_t* buffer) {
  if (length == nullptr) return InvalidArgument;
  const std::size_t capacity = *length;
  *length = text.size() + 1;
  if (buffer == nullptr || text.size() >= capacity) return BufferTooSmall;
  std::copy(text.c_str(), text.c_str() + text.size() + 1, buffer);
  return Ok;
}

}  // namespace

CCameraBase::CCameraBase(const wchar_t* modelName, std::uint16_t cameraIndex, ModuleHandle resourceModule,
                         bool signals)
    : cameraIndex_(cameraIndex),
      modelName_(modelName),
      resourceModule_(resourceModule ? resourceModule : GetModuleInstance()),
      modes_(std::make_shared<ModeList>()),
      signalling_(signals ? std::unique_ptr<ICamSignalling>(new CExposureStartSignal)
                          : std::unique_ptr<ICamSignalling>(new CNoSignals)) {}

CCameraBase::~CCameraBase() { std::free(cropBuffer_); }

std::shared_ptr<ModeList> CCameraBase::ModeListObject() const {
  std::lock_guard lock(fieldsLock_);
  return modes_;
}

std::shared_ptr<ICameraSettings> CCameraBase::CurrentSettings() const {
  std::lock_guard lock(fieldsLock_);
  return currentSettings_;
}

void CCameraBase::SetCurrentSettings(std::shared_ptr<ICameraSettings> settings) {
  std::lock_guard lock(fieldsLock_);
  currentSettings_ = std::move(settings);
}

ResultCode CCameraBase::GetPixelSize(std::uint16_t* width, std::uint16_t* height) {
  if (!width || !height) return InvalidArgument;
  return GetPixelSizeImpl(width, height) ? Ok : NotSupported;
}

ResultCode CCameraBase::GetSensorSize(std::uint16_t* width, std::uint16_t* height) {
  if (!width || !height) return InvalidArgument;
  return GetSensorSizeImpl(width, height) ? Ok : NotSupported;
}

ResultCode CCameraBase::GetInfoString(std::int32_t type, std::size_t* length, wchar_t* buffer, void* argument) {
  std::wstring text;
  if (type == 8) {
    text = modelName_ ? modelName_ : L"";
  } else if (type == 10) {
    const auto path = platform::modulePathOf(GetModuleInstance());
    text = platform::utf8ToWide(path.string()).value_or(L"");
  } else {
    text = GetInfoStringImpl(type, argument);
  }
  return copyText(text, length, buffer);
}

class CCameraBase::DeviceCall {
 public:
  explicit DeviceCall(CCameraBase& camera) : camera_(camera), entered_(camera.EnterDeviceCall()) {}
  ~DeviceCall() {
    if (entered_) camera_.LeaveDeviceCall();
  }
  DeviceCall(const DeviceCall&) = delete;
  DeviceCall& operator=(const DeviceCall&) = delete;
  explicit operator bool() const { return entered_; }

 private:
  CCameraBase& camera_;
  const bool entered_;
};

bool CCameraBase::EnterDeviceCall() {
  std::lock_guard calls(callsLock_);
  if (closing_.load() || state_.load() == StateCreated) return false;
  ++callsInFlight_;
  return true;
}

void CCameraBase::LeaveDeviceCall() {
  std::lock_guard calls(callsLock_);
  if (--callsInFlight_ == 0) callsLeft_.notify_all();
}

ResultCode CCameraBase::Initialize() {
  if (state_.load() != StateCreated) return WrongState;
  ModeListObject()->clear();
  if (const ResultCode r = InitCamera(); r != Ok) return r;
  state_.store(StateInitialized);
  forceApply_.store(true);
  // The driver still works the device here (modes measured on it): an Uninitialize waits for that.
  const DeviceCall call(*this);
  if (!call) return WrongState;
  const ResultCode r = OnInitialized();
  return r == Ok && closing_.load() ? WrongState : r;
}

void CCameraBase::StopSequence() {
  state_.store(StateAcquiring);  // a frame call that ends now leaves it so
  while (StopCamera() != Ok) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The stop does not wait for a frame call that still holds the camera: the hook has told it to
  // end, and it leaves the state as the stop set it. The crop buffer such a call may still fill
  // stays until the next stop or the camera's end.
  state_.store(StateInitialized);
  std::unique_lock lock(lock_, std::try_to_lock);
  if (!lock.owns_lock()) return;
  std::free(cropBuffer_);
  cropBuffer_ = nullptr;
  cropSize_ = 0;
}

void CCameraBase::EndFrameCall(std::int32_t saved) {
  // A stop during the call has set the state already; it stays as the stop left it.
  std::int32_t inCall = StateInFrameCall;
  state_.compare_exchange_strong(inCall, saved);
}

ResultCode CCameraBase::Uninitialize() {
  {
    std::lock_guard calls(callsLock_);
    // A second Uninitialize while one closes the camera finds it closed.
    if (state_.load() == StateCreated || closing_.load()) return WrongState;
    closing_.store(true);
  }
  struct EndClosing {
    CCameraBase& camera;
    ~EndClosing() {
      std::lock_guard calls(camera.callsLock_);
      camera.closing_.store(false);
    }
  } endClosing{*this};
  // The stop ends the frame calls, which may hold up a setter in flight; a start that was under
  // way has streamed by the time the calls in flight have left, and is stopped in turn.
  if (acquiring(state_.load())) StopSequence();
  {
    std::unique_lock calls(callsLock_);
    callsLeft_.wait(calls, [this] { return callsInFlight_ == 0; });
  }
  if (acquiring(state_.load())) StopSequence();
  const ResultCode r = ExitCamera();
  if (r > 1) return r;
  std::lock_guard lock(lock_);
  {
    std::lock_guard fields(fieldsLock_);
    modes_ = std::make_shared<ModeList>();  // settings made earlier keep the old list
    currentSettings_.reset();
  }
  state_.store(StateCreated);
  forceApply_.store(false);
  return r;
}

ResultCode CCameraBase::GetSettings(std::shared_ptr<ICameraSettings>& out) {
  out.reset();
  if (state_.load() == StateCreated) return WrongState;
  const auto current = CurrentSettings();
  if (!current) return Failed;
  out = current->Clone();
  return out ? Ok : Failed;
}

ResultCode CCameraBase::SetSettings(const std::shared_ptr<ICameraSettings>& settings) {
  if (state_.load() == StateCreated) return WrongState;
  if (!settings) return InvalidArgument;
  const DeviceCall call(*this);
  if (!call) return WrongState;
  std::lock_guard serial(settingsLock_);
  // Queued behind a setter while Uninitialize began: the camera closes, and is not worked again.
  if (closing_.load()) return WrongState;
  const auto previous = CurrentSettings();
  const bool force = forceApply_.load();
  if (!force && acquiring(state_.load()) && previous) {
    const auto timing = std::dynamic_pointer_cast<ICameraTimingSettings>(previous->GetSubSettings(SubSettingsTiming));
    if (timing && timing->RequiresRestart(settings.get())) return RestartRequired;
  }
  if (const ResultCode r = ApplySettings(settings, force); r != Ok) return r;
  // Applied to a device that Uninitialize closes now: the settings do not outlive it.
  if (closing_.load()) return WrongState;
  auto copy = settings->Clone();
  if (!copy) return Failed;
  OnSettingsApplied(copy);
  if (settings->GetFlagValue() == 2 && acquiring(state_.load()) && previous)
    copy->SetExposureTime(previous->GetExposureTime());
  SetCurrentSettings(std::move(copy));
  forceApply_.store(false);
  return Ok;
}

ResultCode CCameraBase::StartAcquisition() {
  const DeviceCall call(*this);
  if (!call) return WrongState;
  std::lock_guard serial(settingsLock_);
  std::lock_guard lock(lock_);
  if (state_.load() != StateInitialized || closing_.load()) return WrongState;
  // The first settings, never applied since Initialize, reach the device before it streams:
  // its frames then have the geometry those settings announce, not that of the last mode the
  // bring-up set up.
  if (forceApply_.load()) {
    if (const auto current = CurrentSettings()) {
      if (const ResultCode r = ApplySettings(current, true); r != Ok) return r;
      forceApply_.store(false);
    }
  }
  state_.store(StateStarting);
  const ResultCode r = StartCamera();
  state_.store(r == Ok ? StateAcquiring : StateInitialized);
  // A start Uninitialize met under way: it stops the camera before it closes it.
  if (r == Ok && closing_.load()) return WrongState;
  return r;
}

ResultCode CCameraBase::StopAcquisition() {
  if (!acquiring(state_.load())) return WrongState;
  // Uninitialize stops the camera itself; a stop under way is waited for before the device closes.
  const DeviceCall call(*this);
  if (!call) return WrongState;
  StopSequence();
  return Ok;
}

bool CCameraBase::GrowCropBuffer(std::size_t bytes) {
  if (bytes <= cropSize_) return true;
  void* grown = std::realloc(cropBuffer_, bytes);
  if (grown == nullptr) return false;  // the old buffer stays ours
  cropBuffer_ = static_cast<std::uint8_t*>(grown);
  cropSize_ = bytes;
  return true;
}

ResultCode CCameraBase::AcquireFrame(ICamFrame* frame, std::uint64_t timeoutNs, IFrameHistogram* histogram) {
  if (state_.load() != StateAcquiring) return WrongState;
  if (frame == nullptr) return InvalidArgument;
  const auto settings = CurrentSettings();
  if (histogram && settings && settings->GetListedValue() != histogram->GetHistogramKind()) return InvalidArgument;

  std::lock_guard lock(lock_);
  // A stop or an Uninitialize may have ended acquisition while this call waited for the lock.
  if (state_.load() != StateAcquiring || closing_.load()) return WrongState;
  if (!settings) return NoMode;
  struct Restore {
    CCameraBase& camera;
    std::int32_t saved;
    ~Restore() { camera.EndFrameCall(saved); }
  } restore{*this, state_.exchange(StateInFrameCall)};

  CamRect roi, area;
  settings->GetRoi(&roi.x, &roi.y, &roi.width, &roi.height);
  area = roi;
  if (const auto* base = dynamic_cast<const CCameraSettingsBase*>(settings.get()))
    base->GetAcquisitionRoi(&area.x, &area.y, &area.width, &area.height);

  CCamFrame working(*frame);
  const bool crop = area.x < roi.x || area.y < roi.y || area.width > roi.width || area.height > roi.height;
  const std::size_t pixelBytes = std::size_t{frame->GetBytesPerSample()} * frame->GetChannelCount();
  const std::size_t cropStride = pixelBytes * static_cast<std::size_t>(std::max(area.width, 0));
  if (crop) {
    // The region must lie inside the acquired area and fit the caller's buffer.
    const bool inside = roi.x >= area.x && roi.y >= area.y && roi.width > 0 && roi.height > 0 &&
                        std::int64_t{roi.x} + roi.width <= std::int64_t{area.x} + area.width &&
                        std::int64_t{roi.y} + roi.height <= std::int64_t{area.y} + area.height;
    const std::size_t rowBytes = pixelBytes * static_cast<std::size_t>(roi.width);
    const bool fits = inside && frame->GetData() != nullptr &&
                      (static_cast<std::size_t>(roi.height) - 1) * frame->GetLineStride() + rowBytes <=
                          frame->GetDataSize();
    if (!fits || cropStride == 0 || cropStride > 0xffff || area.width > 0xffff || area.height > 0xffff)
      return InvalidArgument;
    const std::size_t bytes = cropStride * static_cast<std::size_t>(area.height);
    if (!GrowCropBuffer(bytes)) return OutOfMemory;
    working.SetData(cropBuffer_, static_cast<std::uint32_t>(bytes));
    working.SetSize(static_cast<std::uint16_t>(area.width), static_cast<std::uint16_t>(area.height));
    working.SetLineStride(static_cast<std::uint16_t>(cropStride));
  }

  const ResultCode r = AcquireFrameImpl(&working, timeoutNs, histogram);
  if (r == Ok && crop) {
    const std::size_t rowBytes = pixelBytes * static_cast<std::size_t>(roi.width);
    const std::uint8_t* from = cropBuffer_ + static_cast<std::size_t>(roi.x - area.x) * pixelBytes +
                               static_cast<std::size_t>(roi.y - area.y) * cropStride;
    std::uint8_t* to = frame->GetData();
    for (std::int32_t row = 0; row < roi.height; ++row) {
      std::memcpy(to, from, rowBytes);
      from += cropStride;
      to += frame->GetLineStride();
    }
  }
  return r;
}

ResultCode CCameraBase::AcquireFrameImpl(ICamFrame*, std::uint64_t, IFrameHistogram*) {
  UsesFrameQueue();
  return NotSupported;
}

ResultCode CCameraBase::AcquireRawFrame(ICamFrame* frame, std::uint64_t timeoutNs) {
  if (state_.load() != StateAcquiring) return WrongState;
  const auto mode = GetMode(-1);
  if (!mode || !mode->SupportsHardwareRoi()) return NotSupported;
  std::lock_guard lock(lock_);
  if (state_.load() != StateAcquiring || closing_.load()) return WrongState;
  const std::int32_t saved = state_.exchange(StateInFrameCall);
  const ResultCode r = AcquireRawFrameImpl(frame, timeoutNs);
  EndFrameCall(saved);
  return r;
}

ResultCode CCameraBase::GetHotPixelsRepository(std::shared_ptr<ICameraHotPixelsRepository>& out) {
  out.reset();
  return NotSupported;
}

std::uint32_t CCameraBase::GetModeCount() {
  const auto modes = ModeListObject();
  if (!modes->empty()) return static_cast<std::uint32_t>(modes->size());
  return state_.load() == StateCreated ? 0 : GetDynamicModeCount();
}

std::shared_ptr<ICameraMode> CCameraBase::GetMode(std::int32_t index) {
  const auto modes = ModeListObject();
  std::uint32_t at = static_cast<std::uint32_t>(index);
  if (index == -1) {
    const auto settings = CurrentSettings();
    if (!settings) return {};
    at = settings->GetModeIndex();
  }
  if (index >= -1 && at < modes->size()) return (*modes)[at];
  if (state_.load() == StateCreated) return {};
  return CreateMode(at);
}

ResultCode CCameraBase::GetDescription(std::int32_t* kind, std::int32_t* language, std::size_t* length,
                                       wchar_t* buffer) {
  if (kind) *kind = descriptionKind_;
  if (language == nullptr || length == nullptr) return InvalidArgument;
  const std::uint32_t id = static_cast<std::uint32_t>(descriptionId_);
  const std::uint32_t block = id / 16 + 1;
  constexpr std::int32_t english = platform::kLanguageEnglishUs;
  // An empty string in another language is looked up once more in English;
  // the second pass ends whatever it finds, so a module without the string cannot loop.
  for (int pass = 0; pass < 2; ++pass) {
    if (buffer == nullptr || *length == 0) {
      *length = 0;
      return Ok;
    }
    buffer[0] = L'\0';
    std::int32_t used = *language;
    auto strings = platform::findStringBlock(resourceModule_, block, static_cast<platform::LanguageId>(used));
    if (!strings) {
      if (used == english) {
        used = 0;
        strings = platform::findStringBlock(resourceModule_, block, 0);
      } else {
        used = english;
        strings = platform::findStringBlock(resourceModule_, block, english);
        if (!strings) {
          used = 0;
          strings = platform::findStringBlock(resourceModule_, block, 0);
        }
      }
    }
    const std::wstring text = strings ? (*strings)[id % 16] : std::wstring{};
    const std::size_t count = std::min(text.size(), *length - 1);
    std::copy_n(text.c_str(), count, buffer);
    buffer[count] = L'\0';
    *language = used;
    if (text.empty() && used != english && pass == 0) {
      *language = english;
      continue;
    }
    *length = count;
    return Ok;
  }
  *length = 0;
  return Ok;
}

void CCameraBase::AddMode(const std::shared_ptr<CCameraModeBase>& mode) {
  if (!mode) return;
  const auto modes = ModeListObject();
  mode->index_ = static_cast<std::int32_t>(modes->size());
  std::uint16_t w = 0, h = 0;
  GetPixelSize(&w, &h);
  mode->pixelWidth_ = w;
  mode->pixelHeight_ = h;
  w = h = 0;
  GetSensorSize(&w, &h);
  mode->sensorWidthCopy_ = w;
  mode->sensorHeightCopy_ = h;
  mode->camera_ = this;
  modes->push_back(mode);
}

void CCameraBase::ResetTransientWhiteBalanceMode() {
  const auto settings = CurrentSettings();
  if (!settings) return;
  const auto balance =
      std::dynamic_pointer_cast<ICameraWhiteBalanceSettings>(settings->GetSubSettings(SubSettingsWhiteBalance));
  std::int32_t mode = 0;
  if (!balance) return;
  balance->GetWhiteBalanceMode(&mode);  // drivers answer 6 for some modes they store
  if (mode == 4 || mode == 8)
    balance->SetWhiteBalanceMode(0);
}

}  // namespace kvi::cdk
