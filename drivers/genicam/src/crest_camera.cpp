#include "crest_camera.h"

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <limits>
#include <string_view>

#include "platform/debug_output.h"
#include "platform/events.h"

namespace kvi::cdk {

namespace {

void Log(const char* operation, const std::exception& e) {
  platform::outputDebugString(std::string("### ") + operation + ": " + e.what() + "\n");
}

// The plug-in's update thread and its stop event.
std::mutex g_threadLock;
std::thread g_updateThread;
platform::Event& StopEvent() {
  static platform::Event event(platform::Event::Reset::Auto);
  return event;
}

}  // namespace

namespace {
// At a program's end with the thread still running (the camera layer never
// unloaded the plug-in), it is stopped before the device manager it updates goes.
void StopUpdateThreadAtExit() {
  std::lock_guard lock(g_threadLock);
  if (!g_updateThread.joinable()) return;
  StopEvent().set();
  g_updateThread.join();
}
}  // namespace

void StartDeviceUpdateThread() {
  vision::Library::Initialize();
  std::lock_guard lock(g_threadLock);
  if (g_updateThread.joinable()) return;
  // Made now, so that the exit handler registered after them runs before they are destroyed.
  StopEvent();
  vision::DeviceManager::Instance();
  static const bool registered = std::atexit(&StopUpdateThreadAtExit) == 0;
  (void)registered;
  g_updateThread = std::thread([] { vision::DeviceUpdateLoop(StopEvent()); });
}

void StopDeviceUpdateThread() {
  {
    std::lock_guard lock(g_threadLock);
    if (g_updateThread.joinable()) {
      StopEvent().set();
      g_updateThread.join();
      g_updateThread = std::thread();
    }
  }
  vision::Library::Close();
}

// Camera object.

CVRN_CrestCamera::CVRN_CrestCamera(std::int32_t cameraIndex, std::int32_t modelType,
                                   const ModelDescription* description)
    : CCameraBase(GetModelTypeName(modelType), static_cast<std::uint16_t>(cameraIndex), nullptr, false),
      modelType_(modelType),
      cameraIndex_(cameraIndex),
      modelDescription_(description),
      sharedModeProperties_(std::make_shared<SharedModeProperties>(modelType, description)),
      hidden_(std::make_unique<CDriverHidden>(description)),
      lock_(Lock()) {
  hidden_->RegisterDeviceCallbacks();
}

CVRN_CrestCamera::~CVRN_CrestCamera() {
  hidden_->UnregisterDeviceCallbacks();
  temperatureCtrl_.reset();
}

std::shared_ptr<ICameraTemperatureCtrl> CVRN_CrestCamera::GetTemperatureCtrl() { return temperatureCtrl_; }

std::int32_t CVRN_CrestCamera::GetSignalType() {
  return hidden_->exposureEndEvents ? 2 : CCameraBase::GetSignalType();
}

ResultCode CVRN_CrestCamera::RegisterSignalReceiver(ICamSignalReceiver* receiver) {
  if (!hidden_->exposureEndEvents) return CCameraBase::RegisterSignalReceiver(receiver);
  // The receiver is asked before any lock is taken, and before the call begins: what it calls of
  // the camera meanwhile are calls of their own.
  const bool valid = receiver != nullptr && receiver->GetSignalType() == 2;
  platform::Event* const event = valid ? static_cast<platform::Event*>(receiver->GetEventHandle()) : nullptr;
  const CDriverHidden::Call call(*hidden_);
  {
    std::lock_guard lock(workerLock_);
    if (signalReceiver_ != nullptr) return NotSupported;
    if (!valid) return InvalidArgument;
    signalReceiver_ = receiver;
    signalEvent_ = event;
  }
  // A camera the host closes gets its worker at the next bring-up.
  if (!hostClosing_.load()) StartEventWorker();
  return Ok;
}

void CVRN_CrestCamera::UnregisterSignalReceiver(ICamSignalReceiver* receiver) {
  const CDriverHidden::Call call(*hidden_);
  // The worker reads the device: it ends inside the device's lifetime, without a word to a camera
  // the host closes meanwhile.
  std::lock_guard device(deviceLifetime_);
  std::unique_ptr<CEventWorker> worker;
  {
    std::lock_guard lock(workerLock_);
    if (signalReceiver_ == nullptr || signalReceiver_ != receiver) return;
    worker = std::move(hidden_->eventWorker);
    signalReceiver_ = nullptr;
    signalEvent_ = nullptr;
  }
  if (worker) worker->End(!hostClosing_.load());
}

void CVRN_CrestCamera::EndEventWorker() {
  std::lock_guard lock(workerLock_);
  workerHeld_ = true;
  hidden_->eventWorker.reset();
}

void CVRN_CrestCamera::StartEventWorker() {
  std::lock_guard lock(workerLock_);
  if (workerHeld_ || signalReceiver_ == nullptr || !hidden_->exposureEndEvents || hidden_->eventWorker) return;
  hidden_->eventWorker = std::make_unique<CEventWorker>(*hidden_, signalEvent_);
}

bool CVRN_CrestCamera::IsConnectedImpl() {
  std::lock_guard lock(lock_);
  return hidden_->Connected();
}

std::unique_lock<platform::FairLock> CVRN_CrestCamera::ReadTurn() {
  std::unique_lock turn(deviceLifetime_);
  if (hostClosing_.load()) turn.unlock();
  return turn;
}

bool CVRN_CrestCamera::HasStatusLED() const { return hidden_->ledAvailable; }
// Without the camera lock (a frame call may wait under it), but never beside a close.
bool CVRN_CrestCamera::GetStatusLED(int* state) {
  const CDriverHidden::Call call(*hidden_);
  const auto turn = ReadTurn();
  return turn && hidden_->GetStatusLED(state);
}
bool CVRN_CrestCamera::SetStatusLED(int state) {
  const CDriverHidden::Call call(*hidden_);
  const auto turn = ReadTurn();
  return turn && hidden_->SetStatusLED(state);
}

ResultCode CVRN_CrestCamera::CTempCtrl::GetTemperature(std::int32_t sensor, double* degrees) {
  if (degrees == nullptr) return InvalidArgument;
  if (sensor != 0) return NotSupported;
  const CDriverHidden::Call call(camera_->Hidden());
  const auto turn = camera_->ReadTurn();
  return turn && camera_->Hidden().GetTemperature(degrees) ? Ok : NotSupported;
}

// Private part.

CVRN_CrestCamera::CDriverHidden::CDriverHidden(const ModelDescription* description)
    : modelDescription(description) {
  hotPixelCorrector.SetSensitivity(3);
  hotPixelCorrector.SetGainFactorPercent(100);
  const char* const entries[] = {"EnumEntry_LEDTriggerSource_Off", "EnumEntry_LEDTriggerSource_CameraStatus",
                                 "EnumEntry_LEDTriggerSource_BlinkingSlow",
                                 "EnumEntry_LEDTriggerSource_BlinkingFast"};
  for (std::int32_t state = 0; state < 4; ++state) {
    ledTriggerSourceEntries[state] = entries[state];
    ledTriggerSourceIndices[entries[state]] = state;
  }
  FillModelTable();
  FillPixelFormatCodeTable();
  throughputLimitTable[kModelRB250] = {{1, 162000000}, {2, 86000000}};
}

// The worker goes first: it reads the device and node map fields.
CVRN_CrestCamera::CDriverHidden::~CDriverHidden() { eventWorker.reset(); }

void CVRN_CrestCamera::CDriverHidden::FillModelTable() {
  const std::pair<const wchar_t*, std::int32_t> models[] = {
      {L"TAVREN RB250", kModelRB250},   {L"TAVREN QZ430", kModelQZ430},
      {L"TAVREN QZ430M", kModelQZ430M}, {L"TAVREN QZ460", kModelQZ460},
      {L"TAVREN ZRM800-CAM-M", kModelZRM800}, {L"TAVREN KS-512", kModelKS512C},
      {L"TAVREN KS-524", kModelKS524M}};
  for (const auto& [name, type] : models) {
    modelTable[name] = type;
    modelTable[std::wstring(name) + L" Digital Microscope Camera"] = type;
  }
}

void CVRN_CrestCamera::CDriverHidden::FillPixelFormatCodeTable() {
  pixelFormatCodeTable = {{"BayerGR8", 0x01080008},  {"BayerRG8", 0x01080009},  {"BayerGB8", 0x0108000A},
                          {"BayerBG8", 0x0108000B},  {"BayerGR10", 0x0110000C}, {"BayerRG10", 0x0110000D},
                          {"BayerGB10", 0x0110000E}, {"BayerBG10", 0x0110000F}, {"BayerGR12", 0x01100010},
                          {"BayerRG12", 0x01100011}, {"BayerGB12", 0x01100012}, {"BayerBG12", 0x01100013},
                          {"Mono8", 0x01080001},     {"Mono10", 0x01100003},    {"Mono12", 0x01100005}};
}

std::int32_t CVRN_CrestCamera::CDriverHidden::LookUpModel(const std::wstring& modelString) {
  return modelTable[modelString];  // an unknown string is entered with 0
}

void CVRN_CrestCamera::CDriverHidden::RegisterDeviceCallbacks() {
  try {
    auto& manager = vision::DeviceManager::Instance();
    deviceLostCallback_ = manager.RegisterDeviceLostCallback([this](const std::string& key) { OnDeviceLost(key); });
    deviceFoundCallback_ = manager.RegisterDeviceFoundCallback(
        [this](const std::shared_ptr<vision::core::DeviceDescriptor>& d) { OnDeviceFound(d); });
  } catch (const std::exception& e) {
    Log("RegisterDeviceCallbacks", e);
  }
}

void CVRN_CrestCamera::CDriverHidden::UnregisterDeviceCallbacks() {
  if (deviceLostCallback_ == nullptr && deviceFoundCallback_ == nullptr) return;
  try {
    auto& manager = vision::DeviceManager::Instance();
    if (deviceLostCallback_ != nullptr) manager.UnregisterDeviceLostCallback(deviceLostCallback_);
    if (deviceFoundCallback_ != nullptr) manager.UnregisterDeviceFoundCallback(deviceFoundCallback_);
    deviceLostCallback_ = nullptr;
    deviceFoundCallback_ = nullptr;
  } catch (const std::exception& e) {
    Log("UnregisterDeviceCallbacks", e);
  }
}

void CVRN_CrestCamera::CDriverHidden::OnDeviceLost(const std::string& key) {
  std::lock_guard lock(callbackLock_);
  lostDeviceKeys_.push_back(key);
  if (key != deviceKey_) return;
  connected_ = false;
  lostSinceOpened_ = true;
}

void CVRN_CrestCamera::CDriverHidden::RecordDeparture() {
  std::lock_guard lock(callbackLock_);
  connected_ = false;
  lostSinceOpened_ = true;
}

bool CVRN_CrestCamera::CDriverHidden::FoundGone() {
  if (LostSinceOpened()) return true;
  // A device that is not open has not left: a call that failed on it ("not open") says nothing of
  // the camera. Nor has one that did not answer: a camera that left has dead handles, which fail
  // at once, and asking a silent one again would only wait as long once more.
  // Nor is one asked that left an exchange of this call unanswered.
  if (!remoteNodeMap || lastFailureUnanswered_.load() || !CallAnswered()) return false;
  try {
    // Read from the camera itself, past any cache: every camera that came up has it (one that has
    // no such node tells nothing by it).
    Exchanged([this] {
      Remote().FindNode<vision::core::nodes::IntegerNode>("DeviceLinkSpeed")
          ->Value(vision::core::nodes::NodeCacheUsePolicy::IgnoreCache);
    });
    return false;
  } catch (const CameraNotAsked&) {
    return false;
  } catch (const vision::core::NotFoundException&) {
    return false;
  } catch (const vision::core::InvalidCastException&) {
    return false;
  } catch (const std::exception&) {
  }
  RecordDeparture();
  return true;
}

void CVRN_CrestCamera::CDriverHidden::OnDeviceFound(const std::shared_ptr<vision::core::DeviceDescriptor>& descriptor) {
  const std::string key = descriptor->Key();
  std::lock_guard lock(callbackLock_);
  auto lost = std::find(lostDeviceKeys_.begin(), lostDeviceKeys_.end(), key);
  if (lost == lostDeviceKeys_.end()) return;
  lostDeviceKeys_.erase(lost);
  if (key != deviceKey_) return;
  connected_ = true;
}

bool CVRN_CrestCamera::CDriverHidden::Connected() {
  std::lock_guard lock(callbackLock_);
  return connected_;
}

bool CVRN_CrestCamera::CDriverHidden::LostSinceOpened() {
  std::lock_guard lock(callbackLock_);
  return lostSinceOpened_;
}

void CVRN_CrestCamera::CDriverHidden::SetConnectedDevice(const std::string& key) {
  std::lock_guard lock(callbackLock_);
  deviceKey_ = key;
  connected_ = true;
  lostSinceOpened_ = false;
}

void CVRN_CrestCamera::CDriverHidden::SetOpeningDevice(const std::string& key) {
  std::lock_guard lock(callbackLock_);
  deviceKey_ = key;
  connected_ = false;
}

void CVRN_CrestCamera::CDriverHidden::ClearConnectedDevice() {
  std::lock_guard lock(callbackLock_);
  connected_ = false;
}

vision::core::NodeMap& CVRN_CrestCamera::CDriverHidden::Remote() {
  if (!remoteNodeMap) throw vision::core::NotInitializedException("The camera is not open.");
  return *remoteNodeMap;
}

void CVRN_CrestCamera::CDriverHidden::ExecuteCommand(const std::string& name, bool wait) {
  Exchanged([&] {
    auto node = std::dynamic_pointer_cast<vision::core::nodes::CommandNode>(Remote().FindNode(name));
    if (!node) throw vision::core::InvalidCastException("Invalid node cast!");
    node->Execute();
    if (wait) node->WaitUntilDone(vision::core::Timeout(500));
  });
}

namespace {
// A port access the camera did not answer in time: the camera API reports the producer's time-out
// in its text (a command that is not done in time answers, and is no such failure).
bool NotAnswered(const std::exception& e) {
  return std::string_view(e.what()).find("(GC_ERR_TIMEOUT)") != std::string_view::npos;
}
}  // namespace

void CVRN_CrestCamera::CDriverHidden::NoteFailure(const std::exception& e) {
  const bool unanswered = NotAnswered(e);
  lastFailureUnanswered_.store(unanswered);
  if (unanswered) ++unansweredCount_;
}

namespace {
// The call the thread is in: the camera it works and the count of unanswered exchanges as it began.
struct ThreadCall {
  const CVRN_CrestCamera::CDriverHidden* hidden = nullptr;
  std::uint64_t since = 0;
};
thread_local ThreadCall t_call;
}  // namespace

CVRN_CrestCamera::CDriverHidden::Call::Call(CDriverHidden& hidden, Kind kind)
    : outerHidden_(t_call.hidden), outerSince_(t_call.since) {
  if (kind == Kind::BringUp || t_call.hidden != &hidden) t_call = {&hidden, hidden.unansweredCount_.load()};
}

CVRN_CrestCamera::CDriverHidden::Call::~Call() { t_call = {outerHidden_, outerSince_}; }

bool CVRN_CrestCamera::CDriverHidden::CallAnswered() const {
  return t_call.hidden != this || t_call.since == unansweredCount_.load();
}

bool CVRN_CrestCamera::CDriverHidden::Answering() { return CallAnswered() && !LostSinceOpened(); }

// Exposure-end worker.

CEventWorker::CEventWorker(CVRN_CrestCamera::CDriverHidden& hidden, platform::Event* signalEvent)
    : hidden_(hidden), signalEvent_(signalEvent) {
  try {
    auto& device = hidden_.device;
    if (!device || !hidden_.remoteNodeMap) throw vision::core::NotInitializedException("The camera is not open.");
    hidden_.Exchanged([&] { eventController_ = device->EnableEvents(vision::core::EventType::RemoteDevice); });
    SetNotification("On");
    // Set before the thread starts, so a destruction right after this cannot be undone by Run.
    running_.exchange(true);
    thread_ = std::thread([this] { Run(); });
  } catch (const std::exception& e) {
    Log("CEventWorker constructor", e);
  }
}

CEventWorker::~CEventWorker() {
  End(true);
  eventController_.reset();
}

void CEventWorker::End(bool tellCamera) {
  {
    std::lock_guard lock(pauseLock_);
    running_.exchange(false);
  }
  pause_.notify_all();
  if (!thread_.joinable()) return;
  try {
    eventController_->KillWait();
    // A camera that has stopped answering is left as it is: the call asks it nothing more.
    if (tellCamera && hidden_.Answering()) SetNotification("Off");
  } catch (const std::exception& e) {
    Log("CEventWorker destructor", e);
  }
  thread_.join();
}

void CEventWorker::SetNotification(const char* state) {
  hidden_.Exchanged([&] {
    auto& map = *hidden_.remoteNodeMap;
    map.FindNode<vision::core::nodes::EnumerationNode>("EventSelector")->SetCurrentEntry("ExposureEnd");
    map.FindNode<vision::core::nodes::EnumerationNode>("EventNotification")->SetCurrentEntry(state);
  });
}

void CEventWorker::Run() {
  bool failing = false;
  while (running_.load()) {
    try {
      auto event = eventController_->WaitForEvent(vision::core::Timeout(std::numeric_limits<std::uint64_t>::max()));
      failing = false;
      if (event->Type() == vision::core::EventType::RemoteDevice) {
        auto& map = *hidden_.remoteNodeMap;
        map.UpdateEventNodes(event);
        const auto exposureEnd = map.FindNode<vision::core::nodes::IntegerNode>("EventExposureEnd");
        if (static_cast<std::uint64_t>(exposureEnd->Value()) == event->ID() && signalEvent_ != nullptr)
          signalEvent_->set();
      }
    } catch (const std::exception& e) {
      if (!running_.load()) break;  // the wait ended by the destructor
      // A camera that has gone fails every wait at once: told once, and tried again after a pause
      // instead of at full speed, until it is back or the worker ends.
      if (!failing) Log("CEventWorker Run", e);
      failing = true;
      std::unique_lock lock(pauseLock_);
      pause_.wait_for(lock, std::chrono::milliseconds(100), [this] { return !running_.load(); });
    }
  }
}

}  // namespace kvi::cdk
