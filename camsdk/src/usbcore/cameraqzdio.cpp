// CCameraQZDIO: construction, opening, initialisation, the error pair, the
// callback registration, version and time-out queries, naming for the
// enumeration, and release.
#include "usbcore/cameraqzdio.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "entry/sdkframe.h"
#include "platform/ini.h"
#include "platform/installed_drivers.h"
#include "platform/module.h"
#include "platform/version_info.h"
#include "processing/hdrprocqz.h"
#include "recording/videorecoder.h"
#include "usbcore/rawtone.h"
#include "wirelink/core_protocol.h"

namespace {

constexpr int kMaxNames = 32;
constexpr int kNameChars = 96;
constexpr tagCAM_ERROR kOpenFailed = static_cast<tagCAM_ERROR>(5);

// The transport's camera names: min(count, 32) of them, each up to 95 characters.
std::vector<std::string> EnumNames(uint32_t count) {
  const uint32_t n = std::min<uint32_t>(count, kMaxNames);
  std::vector<std::vector<char>> buffers(n, std::vector<char>(kNameChars, '\0'));
  std::vector<char*> pointers;
  for (auto& b : buffers) pointers.push_back(b.data());
  CORE_USB_Enum(pointers.data(), n);
  std::vector<std::string> names;
  for (auto& b : buffers) {
    b[kNameChars - 1] = '\0';
    names.emplace_back(b.data());
  }
  return names;
}

// GET_STATE idle, then property version 1; false (connection left to the caller) otherwise.
bool CheckCameraReady(CORE_USB_HANDLE handle) {
  uint32_t response[4] = {};
  if (CORE_USB_ExecuteCommand(handle, core::CORE_CMD_ID_GET_STATE, nullptr, response) != 0 ||
      response[0] != core::CORE_STATE_IDLE)
    return false;
  const uint32_t params[4] = {2, 0, 0, 0};
  uint32_t version[4] = {};
  if (CORE_USB_ExecuteCommand(handle, core::CORE_CMD_ID_GET_VERSION, params, version) != 0) return false;
  if (version[0] != 1) {
    if (g_OutputLog == 1) LogTraceStdA("Property version is mismatch\n", L"[AppInfo]", L"CCameraQZDIO", __LINE__);
    return false;
  }
  return true;
}

}  // namespace

CCameraQZDIO::CCameraQZDIO() {
  const auto path = platform::modulePathOf(g_hModule ? g_hModule : reinterpret_cast<const void*>(&EnumNames));
  (void)path;
  // The SDK's settings file (beside the library; tests load their own).
  const auto file = sdkframe::settingsFile();
  if (file.string().size() < 260) settingsPath_ = file;
}

CCameraQZDIO::~CCameraQZDIO() {
  KillAllTimers();
  ReleaseResources();
}

// --- helpers ---

int32_t CCameraQZDIO::GetState() const {
  std::lock_guard lock(stateLock_);
  return state_;
}

void CCameraQZDIO::SetState(int32_t state) {
  std::lock_guard lock(stateLock_);
  state_ = state;
}

int32_t CCameraQZDIO::ClaimState(std::initializer_list<int32_t> from, int32_t to) {
  std::lock_guard lock(stateLock_);
  for (int32_t s : from) {
    if (state_ == s) {
      state_ = to;
      return s;
    }
  }
  return -1;
}

int CCameraQZDIO::Fail(tagCAM_ERROR error) {
  // A transaction that failed because the camera is gone fails as its loss.
  if (error == kCAM_API_INTERNAL_ERROR && cameraLost_) error = kCAM_COM_TIMEOUT;
  SetErrorPair(error, kCAM_DETAIL_NONE);
  return 0;
}

void CCameraQZDIO::Trace(const char* text) const {
  if (g_OutputLog == 1) LogTraceStdA(text, L"[AppInfo]", L"CCameraQZDIO", __LINE__);
}

void CCameraQZDIO::TraceFormat(const char* format, ...) const {
  if (g_OutputLog != 1) return;
  char text[sdkframe::kTextChars];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  LogTraceStdA(text, L"[AppInfo]", L"CCameraQZDIO", __LINE__);
}

void CCameraQZDIO::Callback(tagCAM_CALLBACK_ID id, uint64_t wParam, int64_t lParam, tagCAM_ERROR error) {
  callback_.Call(this, CallbackNotice{id, wParam, lParam, error});
}

tagCAM_ERROR CCameraQZDIO::ConvertCameraError(uint32_t word) {
  switch (word) {
    case 0: return kCAM_NO_ERROR;
    case 2: return kCAM_CCD_COOL_WARNING;
    case 3: return kCAM_CCD_HOT_WARNING;
    case 4: return static_cast<tagCAM_ERROR>(118);
    default: return static_cast<tagCAM_ERROR>(120);
  }
}

int32_t CCameraQZDIO::ToContrastCode(int32_t mode) {
  static constexpr int32_t kCodes[] = {2, 0, 1, 3};
  return mode >= 0 && mode < 4 ? kCodes[mode] : -1;
}

int32_t CCameraQZDIO::ToShadingModeCode(int32_t mode) { return mode >= 0 && mode < 4 ? mode * 4 : -1; }

int32_t CCameraQZDIO::ToStillShiftModeCode(int32_t mode) {
  switch (mode) {
    case 0: return 0;
    case 1: return 2;
    case 2: return 1;
    default: return -1;
  }
}

bool CCameraQZDIO::IsDioSimulatorSelected() {
  return platform::ini::getInt(sdkframe::settingsFile(), "QZDIO", "Simulator", 0) == 2;
}

int CCameraQZDIO::GetCameraName(uint32_t, uint32_t, int32_t, char*, int32_t) { return 0; }

// The smallest side a region may have on the current image size.
namespace {
int MinSide(int32_t width, int32_t height, bool still) {
  if ((width == 4096 && height == 3000) || (width == 3840 && height == 2160)) return 16;
  if (still && width == 8192 && height == 6000) return 32;
  return 8;
}
}  // namespace

int CCameraQZDIO::CheckAeRegionSize(int32_t w, int32_t h) { return CheckLvRoiSize(w, h); }
int CCameraQZDIO::CheckWbRegionSize(int32_t w, int32_t h) { return CheckLvRoiSize(w, h); }
int CCameraQZDIO::CheckBbRegionSize(int32_t w, int32_t h) { return CheckLvRoiSize(w, h); }
int CCameraQZDIO::CheckFcsRegionSize(int32_t w, int32_t h) { return CheckLvRoiSize(w, h); }
int CCameraQZDIO::CheckLvRoiSize(int32_t w, int32_t h) {
  const int side = MinSide(lvWidth_, lvHeight_, false);
  return w >= side && h >= side ? 1 : 0;
}
int CCameraQZDIO::CheckSiaRoiSize(int32_t w, int32_t h) {
  const int side = MinSide(siaWidth_, siaHeight_, true);
  return w >= side && h >= side ? 1 : 0;
}
int CCameraQZDIO::CheckRecRoiSize(int32_t w, int32_t h) {
  const int side = MinSide(recWidth_, recHeight_, false);
  return w >= side && h >= side ? 1 : 0;
}

// --- opening ---

int CCameraQZDIO::InitializeCamera(int32_t deviceIndex, int32_t*, int) {
  Trace("CCameraQZDIO::InitializeCamera Start.\n");
  try {
    if (transport_ != nullptr) return Fail(kOpenFailed);
    const uint32_t n = CORE_USB_Enum(nullptr, 0);
    if (deviceIndex < 0 || static_cast<uint32_t>(deviceIndex) >= n || deviceIndex >= kMaxNames)
      return Fail(kOpenFailed);
    const auto names = EnumNames(n);
    const std::string& name = names[static_cast<std::size_t>(deviceIndex)];
    if (name.empty()) return Fail(kOpenFailed);
    uint32_t liveSize = 0, stillSize = 0;
    GetTransferBufferSizes(&liveSize, &stillSize);
    // A connection of a camera deleted while it did not answer may still be closing.
    usbcore::DioLink::WaitForClosed();
    CORE_USB_HANDLE handle = CORE_USB_Create(name.c_str(), liveSize, stillSize);
    if (handle == nullptr) return Fail(kOpenFailed);
    if (!CheckCameraReady(handle)) {
      CORE_USB_Destroy(handle);
      return Fail(kOpenFailed);
    }
    std::snprintf(deviceName_, sizeof deviceName_, "%s", name.c_str());
    usbcore::DioLink::Ref link;
    try {
      link = usbcore::DioLink::Open(handle);
    } catch (...) {
      CORE_USB_Destroy(handle);
      throw;
    }
    {
      std::lock_guard lock(linkLock_);
      link_ = std::move(link);
    }
    transport_ = handle;
    cameraLost_ = false;
    {
      std::lock_guard lost(lostLock_);
      lostEnds_.clear();
      lossReported_ = false;
    }
    SetState(DIO_STATE_UNINITIALIZED);
    Trace("CCameraQZDIO::InitializeCamera End.\n");
    return 1;
  } catch (const std::bad_alloc&) {
    return Fail(kCAM_OUT_OF_MEMORY);
  } catch (...) {
    return Fail(kOpenFailed);
  }
}

int32_t CCameraQZDIO::GetConnectCountMax() { return static_cast<int32_t>(CORE_USB_Enum(nullptr, 0)); }

int CCameraQZDIO::GetCameraName(int32_t index, char* name, int32_t size) {
  Trace("CCameraQZDIO::GetCameraName Start.\n");
  if (name == nullptr || size < 5 || index < 0 || index > 31) return Fail(kCAM_API_INVALID_PARAM);
  const uint32_t n = CORE_USB_Enum(nullptr, 0);
  if (n == 0) return Fail(kCAM_API_INTERNAL_ERROR);
  if (static_cast<uint32_t>(index) >= n) {
    Trace("Out Of Range DeviceNo\n");
    return Fail(kCAM_API_INTERNAL_ERROR);
  }
  const auto names = EnumNames(n);
  const std::string& device = names[static_cast<std::size_t>(index)];
  if (device.empty()) return Fail(kCAM_API_INTERNAL_ERROR);
  const bool isSim = device.rfind("SIM", 0) == 0;
  if (IsDioSimulatorSelected() != isSim) return 0;

  usbcore::DioLink::WaitForClosed();
  CORE_USB_HANDLE handle = CORE_USB_Create(device.c_str(), 1024, 1024);
  if (handle == nullptr) return 0;
  uint32_t pid[4] = {}, speed[4] = {};
  const bool ok = CheckCameraReady(handle) &&
                  CORE_USB_ExecuteCommand(handle, core::CORE_CMD_ID_GET_PID, nullptr, pid) == 0 &&
                  CORE_USB_ExecuteCommand(handle, core::CORE_CMD_ID_USB_GET_SPEED, nullptr, speed) == 0;
  CORE_USB_Destroy(handle);
  if (!ok) return 0;
  if (GetCameraName(pid[0], speed[0], index, name, size) == 1) return 1;
  TraceFormat("CCameraQZDIO::GetCameraName End(Error:There are no cameras compatible with PID(%d)).\n",
              static_cast<int>(pid[0]));
  return 0;
}

// --- error pair, callback, version, time-out ---

int CCameraQZDIO::SetLastError(int bSynchronized, tagCAM_ERROR error, void*) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(1, GetState())) return 0;
  if (static_cast<uint32_t>(error) > 225) return Fail(kCAM_API_INVALID_PARAM);
  SetErrorPair(error, kCAM_DETAIL_NONE);
  return 1;
}

int CCameraQZDIO::GetLastError(int bSynchronized, tagCAM_ERROR* error) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(2, GetState())) return 0;
  if (error == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  uint32_t response[4] = {};
  if (transport_ == nullptr ||
      Execute(core::CORE_CMD_ID_GET_ERROR, nullptr, response) != 0)
    return Fail(kCAM_API_INTERNAL_ERROR);
  const tagCAM_ERROR camera = ConvertCameraError(response[0]);
  *error = camera != kCAM_NO_ERROR ? camera : LastErrorValue();
  return 1;
}

int CCameraQZDIO::GetDetailError(int bSynchronized, tagCAM_ERROR* error, tagCAM_ERROR* detail) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(2, GetState())) return 0;
  if (error == nullptr || detail == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  // A camera that was never opened has only the object's own pair to tell.
  if (transport_ != nullptr) {
    uint32_t response[4] = {};
    if (Execute(core::CORE_CMD_ID_GET_ERROR, nullptr, response) != 0)
      return Fail(kCAM_API_INTERNAL_ERROR);
    // The camera's condition is reported; the object's pair stays as it is.
    if (const tagCAM_ERROR camera = ConvertCameraError(response[0]); camera != kCAM_NO_ERROR) {
      *error = camera;
      *detail = kCAM_DETAIL_NONE;
      return 1;
    }
  }
  return CCameraCoreBase::GetDetailError(1, error, detail);
}

int CCameraQZDIO::OnRegisteredCallback(tagCAM_CALLBACK_ID id, uint64_t, int64_t, tagCAM_ERROR) {
  if (!CheckFuncEnable(4, GetState())) return 0;
  if (callback_.Callback() == nullptr) return Fail(kCAM_NO_CALLBACK_FUNC);
  return Fail(static_cast<uint32_t>(id) < 22 ? static_cast<tagCAM_ERROR>(16) : static_cast<tagCAM_ERROR>(15));
}

int CCameraQZDIO::RegisterCallback(CAM_CALLBACK callback, void* userData) {
  if (!CheckFuncEnable(5, GetState())) return 0;
  if (callback == nullptr) return Fail(static_cast<tagCAM_ERROR>(17));
  callback_.Set(callback, userData);
  return 1;
}

int CCameraQZDIO::GetRegisteredCallback(CAM_CALLBACK* callback, void** userData) {
  if (!CheckFuncEnable(6, GetState())) return 0;
  if (callback == nullptr || userData == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *callback = callback_.Callback();
  *userData = callback_.UserData();
  return 1;
}

int CCameraQZDIO::GetVersion(int bSynchronized, tagCAM_DEVICE_ID device, char* text) {
  Trace("CCameraQZDIO::GetVersion Start.\n");
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(7, GetState())) return 0;
  if (text == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  constexpr std::size_t kChars = 256;
  const tagCAM_ERROR kTransaction = static_cast<tagCAM_ERROR>(132);
  auto fileVersion = [&](const std::filesystem::path& file) {
    const auto version = platform::readFileVersion(file.string());
    const auto numbers = version ? platform::parseFileVersion(*version) : std::nullopt;
    if (!numbers) return Fail(kCAM_WINAPI_ERROR);
    std::snprintf(text, kChars, "%u.%u.%u.%u", (*numbers)[0], (*numbers)[1], (*numbers)[2], (*numbers)[3]);
    return 1;
  };
  auto versionWord = [&](uint32_t which, uint32_t* word) {
    const uint32_t params[4] = {which, 0, 0, 0};
    uint32_t response[4] = {};
    if (Execute(core::CORE_CMD_ID_GET_VERSION, params, response) != 0) return false;
    *word = response[0];
    return true;
  };
  uint32_t word = 0;
  switch (static_cast<int32_t>(device)) {
    case 7:
      return fileVersion(platform::modulePathOf(g_hModule ? g_hModule : reinterpret_cast<const void*>(&EnumNames)));
    case 10:
      return fileVersion(platform::systemFolder() / "Drivers" / "QZDIO.sys");
    case 5:
    case 9:
      if (!versionWord(device == 5 ? 1 : 0, &word)) return Fail(kTransaction);
      std::snprintf(text, kChars, "%d.%d.%d", static_cast<int>(word >> 24), static_cast<int>((word >> 16) & 0xFF),
                    static_cast<int>(word & 0xFFFF));
      return 1;
    case 22:
    case 23:
      if (!versionWord(device == 22 ? 3 : 4, &word)) return Fail(kTransaction);
      std::snprintf(text, kChars, "%04X", word);
      return 1;
    case 0: {
      const uint32_t params[4] = {0, 1, 0, 0};
      uint16_t value = 0;
      uint32_t received = 0, response[4] = {};
      if (GetData(core::CORE_CMD_ID_PARAM_GET, params, &value, 2, &received, response) != 0)
        return Fail(kTransaction);
      std::snprintf(text, kChars, "%d", value);
      return 1;
    }
    case 13: {
      const uint32_t params[4] = {5, 4, 0, 0};
      char bytes[17] = {};
      uint32_t received = 0, response[4] = {};
      if (GetData(core::CORE_CMD_ID_PARAM_GET, params, bytes, 16, &received, response) != 0)
        return Fail(kTransaction);
      std::snprintf(text, kChars, "%s", bytes);
      return 1;
    }
    case 24: {
      uint8_t info[40] = {};
      uint32_t received = 0, response[4] = {};
      if (GetData(core::CORE_CMD_ID_DET_GET_INFO, nullptr, info, 40, &received, response) !=
          0)
        return Fail(kTransaction);
      uint32_t first = 0;
      std::memcpy(&first, info, 4);
      std::snprintf(text, kChars, "%d", static_cast<int>(first));
      return 1;
    }
    case 21: {
      uint32_t response[4] = {};
      if (Execute(core::CORE_CMD_ID_USB_GET_SPEED, nullptr, response) != 0)
        return Fail(kTransaction);
      static constexpr const char* kSpeeds[] = {"12Mbps", "480Mbps", "5Gbps", "10Gbps"};
      std::snprintf(text, kChars, "%s", response[0] < 4 ? kSpeeds[response[0]] : "Unknown");
      return 1;
    }
    default:
      return Fail(kCAM_EST_INVALID_DEVICE_ID);
  }
}

int CCameraQZDIO::SetTimeout(int bSynchronized, uint32_t timeout) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(8, GetState())) return 0;
  timeoutMs_ = timeout;
  return 1;
}

int CCameraQZDIO::GetTimeout(int bSynchronized, uint32_t* timeout) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(9, GetState())) return 0;
  if (timeout == nullptr) return Fail(kCAM_API_INVALID_PARAM);
  *timeout = timeoutMs_;
  return 1;
}

// --- initialisation ---

int CCameraQZDIO::InitCamera(int bSynchronized, void*) {
  Trace("CCameraQZDIO::InitCamera Start.\n");
  if (bSynchronized != 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  const int32_t previous = GetState();
  if (!CheckFuncEnable(3, previous)) return 0;
  // A camera thread never waits for itself: the init thread is joined below.
  if (InsideOwnCallback()) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  if (callback_.Callback() == nullptr) return Fail(kCAM_NO_CALLBACK_FUNC);
  try {
    wbDone_ = std::make_unique<platform::Event>(platform::Event::Reset::Manual);
    bbDone_ = std::make_unique<platform::Event>(platform::Event::Reset::Manual);
  } catch (...) {
    return Fail(kCAM_WINAPI_ERROR);
  }
  if (const auto link = Link()) link->Route(&CCameraQZDIO::ReceiveFrameThread, &CCameraQZDIO::ReceiveEventThread, this);
  if (!recorder_) {
    recorder_.reset(new (std::nothrow) CVideoRecoder);
    if (!recorder_) return Fail(kCAM_OUT_OF_MEMORY);
    recorder_->SetCallback(&CCameraQZDIO::OnRecorderEvent, reinterpret_cast<intptr_t>(this));
  }
  CreateHdrProc();

  initThread_.wait();
  // From the state the check saw: an initialisation that another thread began meanwhile goes on alone.
  if (ClaimState({previous}, DIO_STATE_INITIALIZING) < 0) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  if (!StartTimer(timeoutMs_, &CCameraQZDIO::ProcTimeOutInit, &initTimer_)) {
    ClaimState({DIO_STATE_INITIALIZING}, previous);
    return Fail(kCAM_WINAPI_CANNOT_START_TIMEOUT_TIMER);
  }
  if (!initThread_.tryStart([this] { InitCameraThread(this); })) {
    StopTimer(&initTimer_);
    ClaimState({DIO_STATE_INITIALIZING}, previous);
    return Fail(kCAM_WINAPI_ERROR);
  }
  Trace("CCameraQZDIO::InitCamera End.\n");
  return 1;
}

void CCameraQZDIO::InitCameraThread(CCameraQZDIO* self) { self->InitCameraMain(); }

bool CCameraQZDIO::ReadToneTables() {
  // Reported tables: 256 coarse entries and a fine table of 16 (edge) or 64 (colour).
  for (uint32_t kind = 0; kind < 2; ++kind) {
    for (uint32_t index = 0; index < 4; ++index) {
      const uint32_t capacity = kind == 0 ? 544 : 640;
      std::vector<uint16_t> table(capacity / 2, 0);
      const uint32_t params[4] = {kind, index, 0, 0};
      uint32_t received = 0, response[4] = {};
      if (GetData(core::CORE_CMD_ID_LUT_GET, params, table.data(), capacity, &received,
                                 response) != 0)
        return false;
      const int ok = kind == 0 ? usbcore::TableToLutEdge(&edgeLut_[index * 4096], table.data(), response[0])
                               : usbcore::TableToLut(&rgbLut_[index * 16384], table.data(), response[0]);
      if (!ok) return false;
    }
  }
  return true;
}

void CCameraQZDIO::InitCameraMain() {
  tagCAM_ERROR error = kCAM_NO_ERROR;
  try {
    InitCameraParams(&error);
  } catch (...) {
    if (error == kCAM_NO_ERROR) error = kCAM_API_INTERNAL_ERROR;
  }
  bool ok = error == kCAM_NO_ERROR;
  if (ok && !ReadToneTables()) {
    // The parameters went through, the tables did not: still a failed init.
    Trace("CCameraQZDIO::InitCameraMain Error(CORE_CMD_ID_LUT_GET)\n");
    error = kCAM_API_INTERNAL_ERROR;
    ok = false;
  }
  const int32_t finalState = ok ? DIO_STATE_IDLE : DIO_STATE_UNINITIALIZED;
  // Only while the time-out has not struck.
  if (ClaimState({DIO_STATE_INITIALIZING}, finalState) < 0) return;
  SetErrorPair(error, kCAM_DETAIL_NONE);
  if (finalState == DIO_STATE_IDLE) {
    StopTimer(&monitorTimer_);
    const int interval = platform::ini::getInt(settingsPath_, "QZDIO", "MonitorErrorInterval", 1000);
    if (interval > 0) {
      std::lock_guard lock(timerLock_);
      monitorTimer_ = mmtimer::startPeriodic(static_cast<uint32_t>(interval), &CCameraQZDIO::MonitorError, this);
    }
  }
  Callback(kCAM_INITCAMERAEX, 0, 0, error);
}

// --- delete and release ---

int CCameraQZDIO::DeleteCamera(int bSynchronized) {
  Trace("CCameraQZDIO::DeleteCamera Start.\n");
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(0, GetState())) return 0;
  // The camera's threads are joined here: never from one of them.
  if (InsideOwnCallback()) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  AwaitLossReport();
  KillAllTimers();
  ReleaseResources();
  SetState(DIO_STATE_UNINITIALIZED);
  Trace("CCameraQZDIO::DeleteCamera End.\n");
  return 1;
}

void CCameraQZDIO::KillAllTimers() {
  for (auto* timer : {&monitorTimer_, &initTimer_, &lvTimer_, &recTimer_, &siaTimer_, &lostTimer_}) StopTimer(timer);
}

void CCameraQZDIO::ReleaseResources() {
  initThread_.wait();
  updateThread_.wait();
  if (const auto link = Link()) {
    // No callback of ours runs after this; a connection whose camera still
    // owes an answer is closed once the answer or its time-out has come.
    usbcore::DioLink::Close(link);
    {
      std::lock_guard lock(linkLock_);
      link_ = usbcore::DioLink::Ref();
    }
    transport_ = nullptr;
  }
  // No frame reaches the recorder any more; a recording still running is
  // closed without notices to a camera that is going away.
  if (recorder_) {
    recorder_->SetCallback(nullptr, 0);
    if (recorder_->AskRunning(-1)) recorder_->StopRecord(recChannel_, 0);
    // Its writer threads end while the recorder is still reachable: a notice
    // already on its way reads recorder_ before it is cleared.
    recorder_->Shutdown();
    recorder_.reset();
  }
  recBuffer_ = nullptr;
  recBuffers_.clear();
  {
    std::lock_guard lock(hdrLock_);
    if (m_pHdrProc) m_pHdrProc->Finalize();
    m_pHdrProc.reset();
    hdrMode_ = 0;
  }
  wbDone_.reset();
  bbDone_.reset();
  roi_.reset();
  recRoi_.reset();
}

// --- timers ---

int CCameraQZDIO::StartTimer(uint32_t delayMs, mmtimer::Procedure procedure, std::atomic<uint32_t>* timerId) {
  std::lock_guard lock(timerLock_);
  if (const uint32_t old = timerId->exchange(0)) mmtimer::kill(old);
  if (delayMs == 0) return 1;
  const uint32_t id = mmtimer::start(delayMs, procedure, this);
  if (id == 0) return 0;
  timerId->store(id);
  return 1;
}

void CCameraQZDIO::StopTimer(std::atomic<uint32_t>* timerId) {
  uint32_t id = 0;
  {
    std::lock_guard lock(timerLock_);
    id = timerId->exchange(0);
  }
  // Waits for a procedure that runs now (not from inside it), so none outlives the camera.
  if (id != 0) mmtimer::killWaiting(id);
}

void CCameraQZDIO::ProcTimeOutInit(uint32_t id, void* user) {
  auto* self = static_cast<CCameraQZDIO*>(user);
  uint32_t expected = id;
  if (!self->initTimer_.compare_exchange_strong(expected, 0)) return;
  if (self->ClaimState({DIO_STATE_INITIALIZING}, DIO_STATE_UNINITIALIZED) < 0) return;
  self->Callback(kCAM_INITCAMERAEX, 0, 0, static_cast<tagCAM_ERROR>(19));
}
