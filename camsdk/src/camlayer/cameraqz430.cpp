// CCameraQZ430: object life, the asynchronous start-up with its parameter
// thread and time-out, the permission table and the general members.
#include "camlayer/cameraqz430.h"

#include <strings.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include "entry/sdkframe.h"
#include "platform/ini.h"
#include "platform/message_queue.h"
#include "platform/mmtimer.h"
#include "platform/module.h"
#include "platform/version_info.h"
#include "recording/videorecoder.h"
#include "simulated/simtrace.h"

namespace {

constexpr uint16_t states(std::initializer_list<int> list) {
  uint16_t bits = 0;
  for (int s : list) bits = static_cast<uint16_t>(bits | (1u << s));
  return bits;
}

constexpr uint16_t kIdleLive = states({3, 4});
constexpr uint16_t kIdle = states({3});
constexpr uint16_t kLive = states({4});
constexpr uint16_t kRecord = states({5});
constexpr uint16_t kCapture = states({6});
constexpr uint16_t kCreatedIdle = states({1, 3});
constexpr uint16_t kCreatedIdleLive = states({1, 3, 4});
constexpr uint16_t kUpToRecord = states({3, 4, 5});
constexpr uint16_t kStillReads = states({3, 4, 6});
constexpr uint16_t kRunning = states({3, 4, 5, 6});

}  // namespace

// Rows in the order the lookup searches them.
const std::array<FuncEnableRow, 106> kFuncEnableTable = {{
    {0, states({1, 3, 9})}, {1, states({0, 1, 3, 4, 5, 6})}, {2, states({0, 1, 3, 4, 5, 6, 9})},
    {3, kCreatedIdle}, {4, kCreatedIdle}, {5, kCreatedIdle}, {6, kCreatedIdle}, {7, kIdleLive}, {8, kCreatedIdle},
    {9, kCreatedIdleLive}, {12, kIdleLive}, {18, kCreatedIdleLive}, {22, kIdleLive}, {23, kIdleLive},
    {30, kIdleLive}, {31, kIdleLive}, {32, kIdleLive}, {33, kIdleLive}, {35, kIdleLive}, {36, kIdleLive},
    {45, kIdleLive}, {37, kIdleLive}, {38, kIdleLive}, {39, kIdleLive}, {40, kIdleLive}, {41, kIdleLive},
    {42, kIdleLive}, {46, kIdleLive}, {47, kIdleLive}, {48, kIdleLive}, {49, kIdleLive}, {60, kLive},
    {61, kIdleLive}, {62, kIdleLive}, {63, kIdleLive}, {64, kIdleLive}, {65, kIdleLive}, {66, kIdleLive},
    {74, kIdleLive}, {75, kIdleLive}, {76, kIdleLive}, {77, kIdleLive}, {78, kIdleLive}, {79, kIdleLive},
    {80, kIdleLive}, {81, kIdleLive}, {82, kIdleLive}, {83, kIdleLive}, {84, kIdleLive}, {85, kIdleLive},
    {86, kIdleLive}, {87, kIdleLive}, {94, kIdleLive}, {95, kIdleLive}, {88, kIdleLive}, {89, kIdleLive},
    {96, kIdleLive}, {97, kIdle}, {98, kIdleLive}, {99, kIdleLive}, {100, kIdle}, {118, kIdle}, {119, kLive},
    {120, kLive}, {121, kRunning}, {112, kIdleLive}, {113, kIdleLive}, {114, kIdleLive}, {115, kIdleLive},
    {116, kIdleLive}, {117, kIdleLive}, {122, kIdleLive}, {123, kIdleLive}, {124, kIdleLive}, {125, kIdleLive},
    {126, kIdle}, {127, kIdleLive}, {134, kIdle}, {136, kRecord}, {135, kRecord}, {128, kIdleLive},
    {129, kUpToRecord}, {130, kIdleLive}, {131, kUpToRecord}, {132, kIdleLive}, {133, kUpToRecord},
    {137, kUpToRecord}, {138, kUpToRecord}, {139, kIdleLive}, {140, kIdle}, {157, kIdle}, {158, kCapture},
    {141, kIdleLive}, {142, kStillReads}, {143, kIdleLive}, {144, kStillReads}, {145, kIdleLive},
    {146, kStillReads}, {147, kIdleLive}, {148, kStillReads}, {155, kIdleLive}, {156, kIdleLive},
    {149, kIdleLive}, {150, kStillReads}, {160, kIdleLive}, {161, kStillReads},
}};

#define QZ(member) "CCameraQZ430::" member
#define QZ_TRACE(source, ...) SIM_TRACE(source, __VA_ARGS__)

namespace {

// The SDK's Sencor.ini (beside the library); empty when its path would not fit 260 characters.
std::string iniFileBesideLibrary() {
  const std::string path = std::filesystem::absolute(sdkframe::settingsFile()).string();
  return path.size() >= 260 ? std::string() : path;
}

// The driver plug-in's file name compared without case: the cmosdrv module by
// its own file name on this platform or by the name the camera layer reports elsewhere.
bool isCmosDriver(const std::string& fileName) {
  return strcasecmp(fileName.c_str(), "cmosdrv.dll") == 0 ||
         strcasecmp(fileName.c_str(), platform::moduleFileName("cmosdrv").c_str()) == 0;
}

std::string fileNamePart(const char* path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

CCameraQZ430::CCameraQZ430() : m_szIniFilePath(iniFileBesideLibrary()) {}

CCameraQZ430::~CCameraQZ430() {
  // Nothing of ours may run on after the object: the start-up thread, its timer, the receive thread.
  KillInitTimer(true);
  m_hInitThread.wait();
  EndReceiveThread();
  if (m_pCameraDriver) {
    m_pCameraDriver->DeleteCamera();
    m_pCameraDriver->Finalize();
    m_pCameraDriver.reset();
  }
  ReleaseFrameResources();
}

// ---- Member conventions ---------------------------------------------------------

bool CCameraQZ430::Admit(const char* member, int bSynchronized, Sync rule, int32_t function) {
  QZ_TRACE(member, "%s Start.\n", member);
  bool ok = true;
  switch (rule) {
    case Sync::MustBe1: ok = bSynchronized == 1; break;
    case Sync::Not0: ok = bSynchronized != 0; break;
    case Sync::MustBe0: ok = bSynchronized == 0; break;
    case Sync::Not1: ok = bSynchronized != 1; break;
    case Sync::None: break;
  }
  if (!ok) {
    Fail(member, kCAM_WRONG_SYNCHRONIZED_MODE, "kCAM_WRONG_SYNCHRONIZED_MODE");
    return false;
  }
  return function < 0 || CheckFuncEnable(function, m_lState.load()) == 1;
}

int CCameraQZ430::Fail(const char* member, tagCAM_ERROR error, const char* text) {
  SetError(error);
  QZ_TRACE(member, "%s End(Error:%s).\n", member, text);
  return 0;
}

int CCameraQZ430::LinkFail(const char* member, tagCAM_ERROR error, const char* linkMember) {
  AwaitLiveViewsEnd(error);
  return Fail(member, error, linkMember);
}

void CCameraQZ430::AwaitLiveViewsEnd(tagCAM_ERROR error) {
  // On the receive thread the report follows once this callback returns.
  if (error != kCAM_LV_MOVIE_TIMEOUT || OnReceiveThread()) return;
  // The receive thread sets the idle state before the report and clears the
  // frame mark after it: a caller that hears of the failure knows that live
  // view has ended.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  auto running = [this] {
    const int32_t state = m_lState.load();
    return state == ID_QZ430_STATE_LIVE || state == ID_QZ430_STATE_RECORD || m_bLvFrameBusy.load() == 1;
  };
  while (running() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

int CCameraQZ430::EndOk(const char* member) {
  QZ_TRACE(member, "%s End.\n", member);
  return 1;
}

int CCameraQZ430::CheckInit() {
  if (m_pCameraDriver) return 1;
  SetError(kCAM_API_INTERNAL_ERROR);
  QZ_TRACE(QZ("CheckInit"), "CCameraQZ430::CheckInit End(Error:Uninitialize).\n");
  return 0;
}

int CCameraQZ430::CheckFuncEnable(int32_t function, int32_t state) {
  if (state >= 0 && state <= 9) {
    for (const auto& row : kFuncEnableTable) {
      if (row.function != function) continue;
      if ((row.states >> state) & 1u) return 1;
      break;
    }
  }
  SetError(kCAM_API_CALLED_IN_INVALID_STATE);
  QZ_TRACE(QZ("CheckFuncEnable"), "CCameraQZ430::CheckFuncEnable State Error:kCAM_API_CALLED_IN_INVALID_STATE.\n");
  return 0;
}

bool CCameraQZ430::OnReceiveThread() const {
  const uint32_t id = m_dwReceiveThreadId.load();
  return id != 0 && id == platform::currentThreadId();
}

// ---- Enumeration probe and creation ------------------------------------------------

int CCameraQZ430::Initialize() {
  QZ_TRACE(QZ("Initialize"), "CCameraQZ430::Initialize Start.\n");
  const int simulator = m_szIniFilePath.empty() ? 0 : platform::ini::getInt(m_szIniFilePath, "QZ430", "Simulator", 0);
  if (m_pCameraDriver) {
    SetError(kCAM_API_INTERNAL_ERROR);
    QZ_TRACE(QZ("Initialize"), "CCameraQZ430::Initialize End(Error:m_pCameraDriver != NULL).\n");
    return 0;
  }
  if (simulator != 0) return Fail(QZ("Initialize"), kCAM_API_INTERNAL_ERROR, "Simulator");
  std::unique_ptr<CCommunicationKESASDK> link;
  tagCAM_ERROR code = kCAM_NO_ERROR;
  try {
    link = std::make_unique<CCommunicationKESASDK>();
    code = link->Initialize();
  } catch (const std::bad_alloc&) {
    code = kCAM_OUT_OF_MEMORY;
  } catch (...) {
    code = kCAM_API_INTERNAL_ERROR;
  }
  if (code != kCAM_NO_ERROR) {
    if (link) link->Finalize();
    SetError(code);
    QZ_TRACE(QZ("Initialize"), "CCameraQZ430::Initialize End(Error:%d).\n", static_cast<int>(code));
    return 0;
  }
  m_pCameraDriver = std::move(link);
  SetError(kCAM_NO_ERROR);
  return EndOk(QZ("Initialize"));
}

int CCameraQZ430::Finalize() {
  if (m_pCameraDriver) {
    m_pCameraDriver->Finalize();
    m_pCameraDriver.reset();
  }
  return 1;
}

int CCameraQZ430::InitializeCamera(int32_t deviceIndex, int32_t*, int) {
  QZ_TRACE(QZ("InitializeCamera"), "CCameraQZ430::InitializeCamera Start.\n");
  if (!CheckInit()) return 0;
  char identifier[33] = {};
  std::snprintf(identifier, sizeof identifier, "%s:%d", ModelWord(), deviceIndex + 1);
  if (const tagCAM_ERROR r = m_pCameraDriver->CreateCamera(identifier, GetMaxBufferSize()); r != kCAM_NO_ERROR)
    return LinkFail(QZ("InitializeCamera"), r, "CreateCamera");
  if (const tagCAM_ERROR r = m_pCameraDriver->InitCamera(); r != kCAM_NO_ERROR)
    return LinkFail(QZ("InitializeCamera"), r, "InitCamera");
  m_lState = ID_QZ430_STATE_CREATED;
  return EndOk(QZ("InitializeCamera"));
}

int CCameraQZ430::DeleteCamera(int bSynchronized) {
  {
    // Checked and claimed beside the starts: a start on its way still uses
    // the link, the recorder and the threads this takes down, and finds no
    // camera once the claim is made (nor does a start-up or another delete).
    std::lock_guard start(m_csStart);
    if (!Admit(QZ("DeleteCamera"), bSynchronized, Sync::Not0, -1)) return 0;
    int32_t found = m_lState.load();
    if (!CheckFuncEnable(0, found)) return 0;
    // Deleting ends the threads a callback may run on: it cannot wait for itself.
    if (InsideOwnCallback())
      return Fail(QZ("DeleteCamera"), kCAM_API_CALLED_IN_INVALID_STATE, "kCAM_API_CALLED_IN_INVALID_STATE");
    if (!m_pCameraDriver) return EndOk(QZ("DeleteCamera"));
    if (!m_lState.compare_exchange_strong(found, ID_QZ430_STATE_CONSTRUCTED))
      return Fail(QZ("DeleteCamera"), kCAM_API_CALLED_IN_INVALID_STATE, "kCAM_API_CALLED_IN_INVALID_STATE");
  }
  // A parameter thread that outlived its time-out still uses the camera: wait for it.
  KillInitTimer(true);
  m_hInitThread.wait();
  EndReceiveThread();
  m_pCameraDriver->DeleteCamera();
  ReleaseFrameResources();
  m_lState = ID_QZ430_STATE_CREATED;
  return EndOk(QZ("DeleteCamera"));
}

void CCameraQZ430::ReleaseFrameResources() {
  m_hSiaStopEvent.reset();
  m_pVideoRecoder.reset();
  m_pbyRecWorkBuffer.reset();
}

// ---- Errors and callback ---------------------------------------------------------------

int CCameraQZ430::SetLastError(int bSynchronized, tagCAM_ERROR error, void*) {
  if (!Admit(QZ("SetLastError"), bSynchronized, Sync::Not0, 1)) return 0;
  if (static_cast<uint32_t>(error) > 225) return Fail(QZ("SetLastError"), kCAM_API_INVALID_PARAM, "kCAM_API_INVALID_PARAM");
  SetError(error);
  if (m_pCameraDriver) {
    if (const tagCAM_ERROR r = m_pCameraDriver->SetLastErrorEx(error); r != kCAM_NO_ERROR)
      return LinkFail(QZ("SetLastError"), r, "SetLastErrorEx");
  }
  return EndOk(QZ("SetLastError"));
}

int CCameraQZ430::GetLastError(int bSynchronized, tagCAM_ERROR* error) {
  if (!Admit(QZ("GetLastError"), bSynchronized, Sync::Not0, 2)) return 0;
  if (error == nullptr) return Fail(QZ("GetLastError"), kCAM_API_INVALID_PARAM, "kCAM_API_INVALID_PARAM");
  *error = LastErrorValue();
  return EndOk(QZ("GetLastError"));
}

int CCameraQZ430::GetDetailError(int bSynchronized, tagCAM_ERROR* error, tagCAM_ERROR* detail) {
  if (!Admit(QZ("GetDetailError"), bSynchronized, Sync::Not0, 2)) return 0;
  if (error == nullptr || detail == nullptr)
    return Fail(QZ("GetDetailError"), kCAM_API_INVALID_PARAM, "kCAM_API_INVALID_PARAM");
  *error = LastErrorValue();
  *detail = DetailErrorValue();
  return EndOk(QZ("GetDetailError"));
}

int CCameraQZ430::OnRegisteredCallback(tagCAM_CALLBACK_ID id, uint64_t wParam, int64_t lParam, tagCAM_ERROR error) {
  if (!Admit(QZ("OnRegisteredCallback"), 0, Sync::None, 4)) return 0;
  if (m_callback.Callback() == nullptr) return Fail(QZ("OnRegisteredCallback"), kCAM_NO_CALLBACK_FUNC, "kCAM_NO_CALLBACK_FUNC");
  if (static_cast<uint32_t>(id) > 21) return Fail(QZ("OnRegisteredCallback"), static_cast<tagCAM_ERROR>(15), "ID");
  const auto e = static_cast<uint32_t>(error);
  if (!(e < 226 || (e >= 10000 && e <= 10003)))
    return Fail(QZ("OnRegisteredCallback"), static_cast<tagCAM_ERROR>(16), "Error");
  m_callback.Call(this, CallbackNotice{id, wParam, lParam, error});
  return EndOk(QZ("OnRegisteredCallback"));
}

int CCameraQZ430::RegisterCallback(CAM_CALLBACK callback, void* userData) {
  if (!Admit(QZ("RegisterCallback"), 0, Sync::None, 5)) return 0;
  if (callback == nullptr) return Fail(QZ("RegisterCallback"), static_cast<tagCAM_ERROR>(17), "Callback");
  m_callback.Set(callback, userData);
  return EndOk(QZ("RegisterCallback"));
}

int CCameraQZ430::GetRegisteredCallback(CAM_CALLBACK* callback, void** userData) {
  if (!Admit(QZ("GetRegisteredCallback"), 0, Sync::None, 6)) return 0;
  if (callback == nullptr || userData == nullptr)
    return Fail(QZ("GetRegisteredCallback"), kCAM_API_INVALID_PARAM, "kCAM_API_INVALID_PARAM");
  *callback = m_callback.Callback();
  *userData = m_callback.UserData();
  return EndOk(QZ("GetRegisteredCallback"));
}

// ---- Start-up --------------------------------------------------------------------------

void CCameraQZ430::KillInitTimer(bool waiting) {
  std::lock_guard lock(m_csTimer);
  if (const uint32_t id = m_uInitTimerId.exchange(0)) waiting ? mmtimer::killWaiting(id) : mmtimer::kill(id);
}

bool CCameraQZ430::StartReceiveThread() {
  // The thread makes its queue and tells its id before the link posts to it.
  platform::Event started(platform::Event::Reset::Manual);
  try {
    m_hReceiveThread = std::thread([this, &started] { ReceiveCameraFrameThread(&started); });
  } catch (...) {
    return false;
  }
  started.wait();
  return true;
}

void CCameraQZ430::EndReceiveThread() {
  if (!m_hReceiveThread.joinable()) return;
  platform::postThreadMessage(m_dwReceiveThreadId.load(), 0x0012 /* WM_QUIT */, 0, 0);
  m_hReceiveThread.join();
  m_dwReceiveThreadId = 0;
}

int CCameraQZ430::InitCamera(int bSynchronized, void*) {
  if (!Admit(QZ("InitCamera"), bSynchronized, Sync::Not1, 3)) return 0;
  if (m_callback.Callback() == nullptr) {
    SetError(kCAM_NO_CALLBACK_FUNC);
    QZ_TRACE(QZ("InitCamera"), "CCameraQZ430::InitCamera End(Error:kCAM_NO_CALLBACK_FUNC.)\n");
    return 0;
  }
  if (!CheckInit()) return 0;
  // A new start-up ends the receive and parameter threads, one of which may be ours.
  if (InsideOwnCallback())
    return Fail(QZ("InitCamera"), kCAM_API_CALLED_IN_INVALID_STATE, "kCAM_API_CALLED_IN_INVALID_STATE");
  char driverPath[260] = {};
  if (const tagCAM_ERROR r = m_pCameraDriver->GetVersion(7, driverPath); r != kCAM_NO_ERROR)
    return LinkFail(QZ("InitCamera"), r, "GetVersion");
  driverPath[259] = '\0';
  const std::string driverFile = fileNamePart(driverPath);
  if (driverFile.empty()) return Fail(QZ("InitCamera"), kCAM_API_INTERNAL_ERROR, "Driver file name");

  int32_t previous = ID_QZ430_STATE_CONSTRUCTED;
  {
    // Claimed as the check found it, beside the starts: a start on its way
    // still uses the recorder and threads this start-up takes down, and of
    // two start-ups at once only one may take them down.
    std::lock_guard start(m_csStart);
    previous = m_lState.load();
    if ((previous != ID_QZ430_STATE_CREATED && previous != ID_QZ430_STATE_IDLE) ||
        !m_lState.compare_exchange_strong(previous, ID_QZ430_STATE_INITIALIZING))
      return Fail(QZ("InitCamera"), kCAM_API_CALLED_IN_INVALID_STATE, "kCAM_API_CALLED_IN_INVALID_STATE");
  }
  m_kDriverKind = isCmosDriver(driverFile) ? 1 : 2;
  ReleaseFrameResources();
  // The parameter thread of a run that timed out still works: it must end before the next.
  m_hInitThread.wait();

  bool ok = true;
  int32_t width = 0, height = 0;
  GetMaxFrameSize(&width, &height);
  m_pbyRecWorkBuffer.reset(new (std::nothrow) uint8_t[static_cast<std::size_t>(width) * height * 4]);
  ok = m_pbyRecWorkBuffer != nullptr;
  if (ok) {
    m_pVideoRecoder.reset(new (std::nothrow) CVideoRecoder);
    ok = m_pVideoRecoder != nullptr && m_pVideoRecoder->SetCallback(OnRecorderEvent, reinterpret_cast<int64_t>(this)) == 1;
  }
  if (ok) {
    try {
      m_hSiaStopEvent = std::make_unique<platform::Event>(platform::Event::Reset::Manual, false);
    } catch (...) {
      ok = false;
    }
  }
  if (ok) {
    EndReceiveThread();
    ok = StartReceiveThread();
  }
  if (ok) {
    m_pCameraDriver->SetReceiveThreadID(m_dwReceiveThreadId.load());
    if (const uint32_t timeout = m_dwTimeout.load(); timeout != 0) {
      std::lock_guard lock(m_csTimer);
      if (const uint32_t old = m_uInitTimerId.exchange(0)) mmtimer::killWaiting(old);
      const uint32_t id = mmtimer::start(timeout, ProcTimeOutInit, this);
      m_uInitTimerId = id;
      ok = id != 0;
    }
  }
  if (ok) {
    try {
      m_hInitThread.start([this] { InitializeCameraParamThread(); });
    } catch (...) {
      ok = false;
    }
  }
  if (ok) return EndOk(QZ("InitCamera"));
  SetError(kCAM_API_LIB_INITIALIZE_ERROR);
  m_lState = previous;
  KillInitTimer(true);
  EndReceiveThread();
  ReleaseFrameResources();
  QZ_TRACE(QZ("InitCamera"), "CCameraQZ430::InitCamera End(Error:kCAM_API_LIB_INITIALIZE_ERROR).\n");
  return 0;
}

void CCameraQZ430::InitializeCameraParamThread() {
  const int result = InitCameraParam();
  // Not waiting: the time-out's procedure may be the one reporting, and it needs nothing of this thread.
  KillInitTimer(false);
  const int wait = m_szIniFilePath.empty() ? 0 : platform::ini::getInt(m_szIniFilePath, "QZ430", "InitCamWaitTime", 0);
  if (wait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait));
  ProcInitCallback(result == 1 ? kCAM_NO_ERROR : kCAM_API_LIB_INITIALIZE_ERROR);
}

void CCameraQZ430::ProcTimeOutInit(uint32_t, void* user) {
  static_cast<CCameraQZ430*>(user)->ProcInitCallback(static_cast<tagCAM_ERROR>(19));
}

void CCameraQZ430::ProcInitCallback(tagCAM_ERROR error) {
  {
    std::lock_guard lock(m_csInitCallback);
    if (m_lState.load() != ID_QZ430_STATE_INITIALIZING) return;
    SetError(kCAM_NO_ERROR);
    m_lState = error != kCAM_NO_ERROR ? ID_QZ430_STATE_CREATED : ID_QZ430_STATE_IDLE;
  }
  // The application may call us from inside: no lock of ours is held.
  m_callback.Call(this, CallbackNotice{kCAM_INITCAMERAEX, 0, 0, error});
}

// ---- General ----------------------------------------------------------------------------

int CCameraQZ430::GetVersion(int bSynchronized, tagCAM_DEVICE_ID device, char* text) {
  if (!Admit(QZ("GetVersion"), bSynchronized, Sync::MustBe1, 7)) return 0;
  const int32_t kind = static_cast<int32_t>(device);
  if (kind != 0 && kind != 5 && kind != 7 && kind != 10)
    return Fail(QZ("GetVersion"), kCAM_EST_INVALID_DEVICE_ID, "kCAM_EST_INVALID_DEVICE_ID");
  if (text == nullptr) return Fail(QZ("GetVersion"), kCAM_API_INVALID_PARAM, "kCAM_API_INVALID_PARAM");
  if (!CheckInit()) return 0;
  constexpr std::size_t kChars = 256;
  if (kind == 7) {
    const auto path = platform::modulePathOf(g_hModule ? g_hModule : &g_OutputLog);
    const auto version = path.empty() ? std::nullopt : platform::readFileVersion(path.string());
    const auto numbers = version ? platform::parseFileVersion(*version) : std::nullopt;
    if (!numbers) return Fail(QZ("GetVersion"), kCAM_WINAPI_ERROR, "kCAM_WINAPI_ERROR");
    std::snprintf(text, kChars, "%u.%u.%u.%u", (*numbers)[0], (*numbers)[1], (*numbers)[2], (*numbers)[3]);
    return EndOk(QZ("GetVersion"));
  }
  if (kind == 0) {
    char driverPath[260] = {};
    if (const tagCAM_ERROR r = m_pCameraDriver->GetVersion(7, driverPath); r != kCAM_NO_ERROR)
      return LinkFail(QZ("GetVersion"), r, "GetVersion");
    driverPath[259] = '\0';
    const std::string file = fileNamePart(driverPath);
    if (file.empty()) return Fail(QZ("GetVersion"), kCAM_API_INTERNAL_ERROR, "Driver file name");
    std::snprintf(text, kChars, "%s", isCmosDriver(file) ? "1.1.1.1" : "2.1.1.1");
    return EndOk(QZ("GetVersion"));
  }
  if (const tagCAM_ERROR r = m_pCameraDriver->GetVersion(static_cast<uint32_t>(kind), text); r != kCAM_NO_ERROR)
    return LinkFail(QZ("GetVersion"), r, "GetVersion");
  return EndOk(QZ("GetVersion"));
}

int CCameraQZ430::SetTimeout(int bSynchronized, uint32_t timeout) {
  if (!Admit(QZ("SetTimeout"), bSynchronized, Sync::MustBe1, 8)) return 0;
  m_dwTimeout = timeout;
  return EndOk(QZ("SetTimeout"));
}

int CCameraQZ430::GetTimeout(int bSynchronized, uint32_t* timeout) {
  if (!Admit(QZ("GetTimeout"), bSynchronized, Sync::MustBe1, 9)) return 0;
  if (timeout == nullptr) return Fail(QZ("GetTimeout"), kCAM_API_INVALID_PARAM, "kCAM_API_INVALID_PARAM");
  if (!CheckInit()) return 0;
  int32_t value = 0;
  if (const tagCAM_ERROR r = m_pCameraDriver->GetTimeoutEx(&value); r != kCAM_NO_ERROR)
    return LinkFail(QZ("GetTimeout"), r, "GetTimeoutEx");
  *timeout = static_cast<uint32_t>(value);
  return EndOk(QZ("GetTimeout"));
}

int CCameraQZ430::GetSerialNumber(int bSynchronized, tagCAM_DEVICE_ID device, char* serial) {
  if (!Admit(QZ("GetSerialNumber"), bSynchronized, Sync::MustBe1, 12)) return 0;
  if (serial == nullptr) return Fail(QZ("GetSerialNumber"), kCAM_API_INVALID_PARAM, "kCAM_API_INVALID_PARAM");
  if (device != 0) return Fail(QZ("GetSerialNumber"), kCAM_EST_INVALID_DEVICE_ID, "kCAM_EST_INVALID_DEVICE_ID");
  if (!CheckInit()) return 0;
  if (const tagCAM_ERROR r = m_pCameraDriver->GetSerialNumberEx(0, serial); r != kCAM_NO_ERROR)
    return LinkFail(QZ("GetSerialNumber"), r, "GetSerialNumberEx");
  return EndOk(QZ("GetSerialNumber"));
}

int CCameraQZ430::GetImagerPixelSize(int bSynchronized, int32_t widthFactor, int32_t heightFactor, double* x,
                                     double* y) {
  if (!Admit(QZ("GetImagerPixelSize"), bSynchronized, Sync::MustBe1, 18)) return 0;
  if (x == nullptr || y == nullptr) return Fail(QZ("GetImagerPixelSize"), kCAM_API_INVALID_PARAM, "kCAM_API_INVALID_PARAM");
  if (!CheckInit()) return 0;
  if (const tagCAM_ERROR r = m_pCameraDriver->GetImagerPixelSizeEx(widthFactor, heightFactor, x, y); r != kCAM_NO_ERROR)
    return LinkFail(QZ("GetImagerPixelSize"), r, "GetImagerPixelSizeEx");
  return EndOk(QZ("GetImagerPixelSize"));
}

int32_t CCameraQZ430::GetConnectCountMax() {
  if (!m_pCameraDriver) return 0;
  int32_t count = 0;
  return m_pCameraDriver->GetConnetedCameraCount(&count) == kCAM_NO_ERROR ? count : 0;
}

int CCameraQZ430::GetCameraName(int32_t index, char* name, int32_t size) {
  if (!m_pCameraDriver || name == nullptr || size <= 0) return 0;
  char identifier[128] = {};
  int32_t next = 0;
  if (m_pCameraDriver->GetConnetedCameraName(index, identifier, sizeof identifier, &next) != kCAM_NO_ERROR) return 0;
  identifier[127] = '\0';
  if (std::strncmp(identifier, "QZ430", 5) != 0 && std::strncmp(identifier, "QZ460", 5) != 0) return 0;
  std::snprintf(name, static_cast<std::size_t>(size), "%s", identifier);
  return 1;
}

int CCameraQZ430::SetCameraParam(uint32_t type, uint16_t* value, int32_t length, uint16_t) {
  return CCameraQZ430::SetCameraParam(type, value, length);
}

int CCameraQZ430::SetCameraParam(uint32_t type, uint16_t* value, int32_t) {
  if (type > 5) return Fail(QZ("SetCameraParam"), kCAM_API_INVALID_PARAM, "kCAM_API_INVALID_PARAM");
  if (value == nullptr) return Fail(QZ("SetCameraParam"), kCAM_API_INVALID_PARAM, "kCAM_API_INVALID_PARAM");
  if (!CheckInit()) return 0;
  CCommunicationKESASDK& link = *m_pCameraDriver;
  double number = 0.0;
  int32_t whole = 0;
  if (type == 2)
    std::memcpy(&whole, value, sizeof whole);
  else
    std::memcpy(&number, value, sizeof number);
  tagCAM_ERROR r = kCAM_NO_ERROR;
  switch (type) {
    case 0: r = link.SetIpSaturation(number); break;
    case 1: r = link.SetIpGamma(number); break;
    case 2: r = link.SetIpBrightness(whole); break;
    case 3: r = link.SetExpGain(number); break;
    case 4: r = link.SetIpSharpness(number); break;
    default: r = link.SetIpContrast(number); break;
  }
  if (r != kCAM_NO_ERROR) return LinkFail(QZ("SetCameraParam"), r, "Set");
  return 1;
}

int CCameraQZ430::GetCameraParam(uint32_t type, uint16_t* value, int32_t* length, uint16_t) {
  return CCameraQZ430::GetCameraParam(type, value, length);
}

int CCameraQZ430::GetCameraParam(uint32_t type, uint16_t* value, int32_t*) {
  if (type > 5) return Fail(QZ("GetCameraParam"), kCAM_API_INVALID_PARAM, "kCAM_API_INVALID_PARAM");
  if (value == nullptr) return Fail(QZ("GetCameraParam"), kCAM_API_INVALID_PARAM, "kCAM_API_INVALID_PARAM");
  if (!CheckInit()) return 0;
  CCommunicationKESASDK& link = *m_pCameraDriver;
  double number = 0.0;
  int32_t whole = 0;
  tagCAM_ERROR r = kCAM_NO_ERROR;
  switch (type) {
    case 0: r = link.GetIpSaturation(&number); break;
    case 1: r = link.GetIpGamma(&number); break;
    case 2: r = link.GetIpBrightness(&whole); break;
    case 3: r = link.GetExpGain(&number); break;
    case 4: r = link.GetIpSharpness(&number); break;
    default: r = link.GetIpContrast(&number); break;
  }
  if (r != kCAM_NO_ERROR) return LinkFail(QZ("GetCameraParam"), r, "Get");
  if (type == 2)
    std::memcpy(value, &whole, sizeof whole);
  else
    std::memcpy(value, &number, sizeof number);
  return 1;
}

tagCAM_ERROR CCameraQZ430::IsFatalError() { return kCAM_NO_ERROR; }

// ---- Parameter set ------------------------------------------------------------------------

int CCameraQZ430::InitDefaultCameraParamLv() {
  m_lLvWidth = 3088;
  m_lLvHeight = 2076;
  m_kLvBinning = 0;
  m_lLvBytesAChannel = 1;
  m_lLvShiftBits = 6;
  m_kLvImageType = 0;
  return 1;
}

int CCameraQZ430::InitDefaultCameraParamSia() {
  m_lSiaWidth = 3088;
  m_lSiaHeight = 2076;
  m_kSiaBinning = 0;
  m_lSiaBytesAChannel = 1;
  m_lSiaShiftBits = 6;
  m_kSiaImageType = 0;
  return 1;
}

void CCameraQZ430::GetMaxFrameSize(int32_t* width, int32_t* height) {
  *width = 3088;
  *height = 2076;
}

uint32_t CCameraQZ430::GetMaxBufferSize() { return 74'299'264; }

int CCameraQZ430::InitCameraParam() {
  QZ_TRACE(QZ("InitCameraParam"), "CCameraQZ430::InitCameraParam Start.\n");
  if (!CheckInit()) return 0;
  CCommunicationKESASDK& link = *m_pCameraDriver;
  // A failing step names its link member; the marked ones also leave their code as the last error.
  auto step = [&](tagCAM_ERROR r, const char* linkMember, bool setsError = false) {
    if (r == kCAM_NO_ERROR) return true;
    if (setsError) SetError(r);
    QZ_TRACE(QZ("InitCameraParam"), "CCameraQZ430::InitCameraParam End(Error:%s).\n", linkMember);
    return false;
  };
  InitDefaultCameraParamLv();
  const int32_t w = m_lLvWidth, h = m_lLvHeight;
  if (!step(link.SetLvImageSizeEx(w, h), "SetLvImageSizeEx") ||
      !step(link.SetLvBinningModeEx(0), "SetLvBinningModeEx") ||
      !step(link.SetLvBytesAChannelEx(1), "SetLvBytesAChannelEx"))
    return 0;
  m_rcLvRoi = {0, 0, w, h};
  if (!step(link.SetLvRoi(&m_rcLvRoi), "SetLvRoi")) return 0;
  InitDefaultCameraParamSia();
  if (!step(link.SetSiaImageSizeEx(m_lSiaWidth, m_lSiaHeight), "SetSiaImageSizeEx") ||
      !step(link.SetSiaBinningModeEx(0), "SetSiaBinningModeEx") ||
      !step(link.SetSiaBytesAChannelEx(1), "SetSiaBytesAChannelEx"))
    return 0;
  m_rcSiaRoi = {0, 0, m_lSiaWidth, m_lSiaHeight};
  if (!step(link.SetSiaRoi(&m_rcSiaRoi), "SetSiaRoi")) return 0;
  m_lRecWidth = w;
  m_lRecHeight = h;
  m_kRecBinning = 0;
  m_rcRecRoi = {0, 0, w, h};

  m_lExpAdjustment = 0;
  if (!step(link.SetAeAdjustmentEx(0), "SetAeAdjustmentEx") || !step(link.SetExpModeEx(9), "SetExpModeEx")) return 0;
  m_kAeLock = 1;
  m_kSavedExpMode = 9;
  m_rcAeRegion = {0, 0, w, h};
  if (!step(link.SetAeRegionEx(&m_rcAeRegion), "SetAeRegionEx")) return 0;
  double gain = 0.0;
  CvtIsoToGain(100, &gain);
  if (!step(link.SetExpGain(gain), "SetExpGain", true)) return 0;
  m_lIso = 100;
  const tagCAM_RATIONAL limit{1, 4};
  if (!step(link.SetExpGainedExposureModeEx(1), "SetExpGainedExposureModeEx", true) ||
      !step(link.SetExpRealExposureLimitEx(&limit), "SetExpRealExposureLimitEx", true))
    return 0;
  m_RealExposureLimit = limit;
  if (!step(link.SetExpGainedExposureModeEx(0), "SetExpGainedExposureModeEx", true)) return 0;
  m_kGainedExposureMode = 0;

  if (!step(link.SetWbModeEx(2), "SetWbModeEx")) return 0;
  m_rcWbRegion = {0, 0, w, h};
  if (!step(link.SetWbRegionEx(&m_rcWbRegion), "SetWbRegionEx") ||
      !step(link.SetWbRGBGainEx(1.0, 1.0, 1.0), "SetWbRGBGainEx"))
    return 0;
  {
    std::lock_guard frame(m_csFrame);
    m_bFcsRunning = 0;
    m_lFcsIndicator = m_lFcsIndicatorMax = 0;
    m_dwFcsRealValue = m_dwFcsRealMax = 0;
  }
  m_rcFcsRegion = {0, 0, w, h};
  if (!step(link.SetFcsRegionEx(&m_rcFcsRegion), "SetFcsRegionEx")) return 0;

  m_kOrientation = 0;
  double sharpness = 0.0, gamma = 0.0;
  CvtSharpnessToKesaVal(1, &sharpness);
  if (!step(link.SetIpSharpness(sharpness), "SetIpSharpness")) return 0;
  CvtContrastToKesaVal(1, &gamma);
  if (!step(link.SetIpGamma(gamma), "SetIpGamma")) return 0;
  if (!step(link.SetIpShadingMode(0, 0), "SetIpShadingMode") || !step(link.SetIpColorEx(6), "SetIpColorEx")) return 0;
  m_kColorMode = 6;
  return EndOk(QZ("InitCameraParam"));
}
