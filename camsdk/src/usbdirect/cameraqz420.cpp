// CCameraQZ420: construction, start-up and shut-down, the general
// operations, the default parameter set-up and the model constants.
#include "usbdirect/cameraqz420.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "entry/sdkframe.h"
#include "platform/ini.h"
#include "platform/module.h"
#include "platform/version_info.h"
#include "usbdirect/cameraqz420trace.h"

const std::array<QZ420PermissionRow, 97> kQZ420PermissionTable = {{
#include "usbdirect/qz420permissions.inc"
}};

namespace {

constexpr uint32_t kSensorWidth = 1940, kSensorHeight = 1456;
constexpr uint32_t kFrameLength = kSensorWidth * kSensorHeight * 3 + 64;
constexpr tagCAM_ERROR kCallbackIdError = static_cast<tagCAM_ERROR>(15);
constexpr tagCAM_ERROR kCallbackErrorValueError = static_cast<tagCAM_ERROR>(16);
constexpr tagCAM_ERROR kNullCallbackError = static_cast<tagCAM_ERROR>(17);
constexpr tagCAM_ERROR kStartTimeoutError = static_cast<tagCAM_ERROR>(19);

int IniInt(const char* key, int fallback) {
  return platform::ini::getInt(sdkframe::settingsFile(), "QZ420/QZ450", key, fallback);
}

}  // namespace

CCameraQZ420::CCameraQZ420() = default;

CCameraQZ420::~CCameraQZ420() {
  StopThreads();
  for (int t = kTimerStart; t <= kTimerStill; ++t) StopTimeOutTimer(static_cast<Timer>(t));
  // The recorder's last notices still find the whole camera.
  if (m_recorder) m_recorder->Shutdown();
  m_recorder.reset();
}

int CCameraQZ420::Fail(tagCAM_ERROR error) {
  SetErrorPair(error, kCAM_DETAIL_NONE);
  return 0;
}

int CCameraQZ420::FailFromLink() { return Fail(m_link ? m_link->GetLastError() : kCAM_API_INTERNAL_ERROR); }

int CCameraQZ420::SetCameraState(int32_t state) {
  std::lock_guard lock(m_stateLock);
  m_state = state;
  return 1;
}

int32_t CCameraQZ420::ClaimStart(int32_t function, int32_t to) {
  std::lock_guard lock(m_stateLock);
  const int32_t from = m_state;
  if (!CheckFuncEnable(function, from)) return -1;
  m_state = to;
  return from;
}

void CCameraQZ420::ReturnStart(int32_t taken, int32_t from) {
  std::lock_guard lock(m_stateLock);
  if (m_state == taken) m_state = from;
}

void CCameraQZ420::SetFrameRequest(int32_t flag) {
  std::lock_guard lock(m_stateLock);
  m_frameRequest = flag;
}

int CCameraQZ420::CheckFuncEnable(int32_t function, int32_t state) {
  for (const auto& row : kQZ420PermissionTable) {
    if (row[0] != function) continue;
    if (state >= 0 && state <= 6 && row[static_cast<std::size_t>(state) + 1] != 0) return 1;
    break;
  }
  QZ420_TRACE("CheckFuncEnable", "CCameraQZ420::CheckFuncEnable State Error\n");
  SENCOR_COVER();
  return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
}

int CCameraQZ420::Initialize() { return 1; }

int CCameraQZ420::Finalize() {
  StopThreads();
  if (m_link) m_link->Finalize();
  m_link.reset();
  return 1;
}

namespace {

void JoinUnlessSelf(std::thread& thread) {
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id())
    thread.detach();
  else
    thread.join();
}

}  // namespace

void CCameraQZ420::StopThreads() {
  // Neither thread is ever waited for from itself: a delete or start-up from inside
  // a callback is refused before it gets here. The members are used under the
  // thread lock, as the threads may be reported on before their starter has stored them.
  std::thread receive;
  {
    std::lock_guard threads(m_threadLock);
    receive = std::move(m_receiveThread);
  }
  if (receive.joinable()) platform::postThreadMessage(m_receiveThreadId, kQZ420QuitMessage, 0, 0);
  JoinUnlessSelf(receive);
  if (!m_paramThread.isCurrent()) {
    std::lock_guard threads(m_threadLock);
    m_paramThread.wait();
  }
  if (m_link) m_link->InstructCamera(ID_INSTRUCT_LV_STOP);
}

int CCameraQZ420::InitializeCamera(int32_t deviceIndex, int32_t*, int) {
  QZ420_TRACE("InitializeCamera", "CCameraQZ420::InitializeCamera Start\n");
  if (m_link) {
    QZ420_TRACE("InitializeCamera", "CCameraQZ420::InitializeCamera Error( Already Created CCommunicationQZ420 )\n");
    return Fail(kCAM_API_LIB_INITIALIZE_ERROR);
  }
  try {
    auto link = std::make_unique<CCommunicationQZ420>();
    auto recorder = std::make_unique<CVideoRecoder>();
    recorder->SetCallback(&CCameraQZ420::RecorderCallback, static_cast<int64_t>(reinterpret_cast<intptr_t>(this)));
    auto lv = std::make_unique<ROIControllerQZ420>();
    auto sia = std::make_unique<ROIControllerQZ420>();
    auto rec = std::make_unique<ROIControllerQZ420>();
    if (!link->Initialize(deviceIndex, GetSensorWidth() * GetSensorHeight() * 3 + 64)) {
      QZ420_TRACE("InitializeCamera", "CCameraQZ420::InitializeCamera Error( Initialize )\n");
      return Fail(link->GetLastError() == kCAM_OUT_OF_MEMORY ? kCAM_OUT_OF_MEMORY : kCAM_API_LIB_INITIALIZE_ERROR);
    }
    struct {
      ROIControllerQZ420* roi;
      int32_t width, height, binning;
      const char* error;
    } controllers[] = {
        {lv.get(), m_lvWidth, m_lvHeight, m_lvBinning, "CCameraQZ420::InitializeCamera Error( LV ROI SetParam() )\n"},
        {sia.get(), m_siaWidth, m_siaHeight, m_siaBinning, "CCameraQZ420::InitializeCamera Error( SIA ROI SetParam() )\n"},
        {rec.get(), m_recWidth, m_recHeight, m_recBinning, "CCameraQZ420::InitializeCamera Error( REC ROI SetParam() )\n"},
    };
    for (const auto& c : controllers) {
      SNK_COORDINATE_PARAM param{};
      c.roi->SetSnkImageSize(&param.kSensorSize, GetSensorWidth(), GetSensorHeight());
      c.roi->SetSnkImageSize(&param.kFrameSizeMax, m_frameSizeMax.uWidth, m_frameSizeMax.uHeight);
      c.roi->SetSnkImageSize(&param.kFrameSizeMin, m_frameSizeMin.uWidth, m_frameSizeMin.uHeight);
      c.roi->SetSnkImageSize(&param.kFrameStepMin, 4, 8);
      c.roi->SetSnkPoint(&param.kFrameOffset, m_frameOffset.lX, m_frameOffset.lY);
      c.roi->SetSnkPoint(&param.kFrameOffsetAdj2x2, m_offsetAdj2x2.lX, m_offsetAdj2x2.lY);
      c.roi->SetSnkPoint(&param.kFrameOffsetAdjDrf, m_offsetAdjDraft.lX, m_offsetAdjDraft.lY);
      c.roi->SetSnkImageSize(&param.kImageSizeApp, static_cast<uint32_t>(c.width), static_cast<uint32_t>(c.height));
      param.iDraftThreshold = 50;
      param.iDecisionOfDrafting = 0;
      param.eBinningMode = static_cast<tagCAM_LV_BINNING_MODE>(c.binning);
      param.eOrientationMode = static_cast<tagCAM_IP_ORIENTATION>(m_orientation.load());
      if (!c.roi->SetParam(&param)) {
        QZ420_TRACE("InitializeCamera", "%s", c.error);
        link->Finalize();
        return Fail(kCAM_API_LIB_INITIALIZE_ERROR);
      }
    }
    link->SetLossHandler(&CCameraQZ420::OnLinkLost, this);
    m_link = std::move(link);
    m_recorder = std::move(recorder);
    m_lvRoi = std::move(lv);
    m_siaRoi = std::move(sia);
    m_recRoi = std::move(rec);
  } catch (const std::bad_alloc&) {
    QZ420_TRACE("InitializeCamera", "CCameraQZ420::InitializeCamera Error( std::bad_alloc )\n");
    return Fail(kCAM_OUT_OF_MEMORY);
  }
  SetCameraState(QZ420_STATE_CREATED);
  QZ420_TRACE("InitializeCamera", "CCameraQZ420::InitializeCamera End\n");
  return 1;
}

int CCameraQZ420::DeleteCamera(int bSynchronized) {
  QZ420_TRACE("DeleteCamera", "CCameraQZ420::DeleteCamera Start\n");
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(0, m_state)) return 0;
  // From inside its own callback the delete would wait for the thread it runs on.
  if (InsideOwnCallback()) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  StopThreads();
  for (int t = kTimerStart; t <= kTimerStill; ++t) StopTimeOutTimer(static_cast<Timer>(t));
  // Its threads end first (their notices may still look at the recorder), then it goes.
  if (m_recorder) m_recorder->Shutdown();
  m_recorder.reset();
  m_lvRoi.reset();
  m_siaRoi.reset();
  m_recRoi.reset();
  if (m_link) m_link->Finalize();
  m_link.reset();
  SetCameraState(QZ420_STATE_CREATED);
  QZ420_TRACE("DeleteCamera", "CCameraQZ420::DeleteCamera End\n");
  return 1;
}

int CCameraQZ420::SetLastError(int bSynchronized, tagCAM_ERROR error, void*) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(1, m_state)) return 0;
  SetErrorPair(error, kCAM_DETAIL_NONE);
  return 1;
}

int CCameraQZ420::GetLastError(int bSynchronized, tagCAM_ERROR* error) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(2, m_state)) return 0;
  if (!error) return Fail(kCAM_API_INVALID_PARAM);
  *error = LastErrorValue();
  return 1;
}

int CCameraQZ420::GetDetailError(int bSynchronized, tagCAM_ERROR* error, tagCAM_ERROR* detail) {
  if (bSynchronized == 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  // The factory asks before any state is set: the pair is the answer then too.
  if (m_state != 0 && !CheckFuncEnable(2, m_state)) return 0;
  if (!error || !detail) return Fail(kCAM_API_INVALID_PARAM);
  *error = LastErrorValue();
  *detail = DetailErrorValue();
  return 1;
}

int CCameraQZ420::InitCamera(int bSynchronized, void*) {
  QZ420_TRACE("InitCamera", "CCameraQZ420::InitCamera Start\n");
  if (bSynchronized != 0) {
    QZ420_TRACE("InitCamera", "CCameraQZ420::InitCamera Error-kCAM_WRONG_SYNCHRONIZED_MODE\n");
    return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  }
  if (!CheckFuncEnable(3, m_state)) return 0;
  if (!m_callback.Callback()) {
    QZ420_TRACE("InitCamera", "CCameraQZ420::InitCamera Error-kCAM_NO_CALLBACK_FUNC\n");
    return Fail(kCAM_NO_CALLBACK_FUNC);
  }
  // A new start-up replaces the threads the callback may be running on.
  if (InsideOwnCallback()) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  try {
    const std::size_t bytes = m_modelFlag == 0 ? 1920u * 1440u * 4u : 2448u * 1920u * 4u;
    m_workBuffer.assign(bytes, 0);
    m_recordBuffer.assign(bytes, 0);
  } catch (const std::bad_alloc&) {
    QZ420_TRACE("InitCamera", "CCameraQZ420::InitCamera Error-kCAM_OUT_OF_MEMORY\n");
    return Fail(kCAM_OUT_OF_MEMORY);
  }
  StopThreads();
  {
    std::mutex started;
    std::condition_variable ready;
    bool up = false;
    try {
      std::lock_guard threads(m_threadLock);
      m_receiveThread = std::thread([&] {
        platform::createThreadQueue();
        m_receiveThreadId = platform::currentThreadId();
        {
          // Notified under the lock: the waiter frees both as soon as it may go on.
          std::lock_guard lock(started);
          up = true;
          ready.notify_all();
        }
        ReceiveCameraFrameThread();
      });
    } catch (const std::system_error&) {
      QZ420_TRACE("InitCamera", "CCameraQZ420::InitCamera Error-kCAM_WINAPI_ERROR(_beginthreadex)\n");
      return Fail(kCAM_WINAPI_ERROR);
    }
    std::unique_lock lock(started);
    ready.wait(lock, [&] { return up; });
  }
  m_link->SetReceiveThreadId(m_receiveThreadId);
  const int32_t old = m_state;
  SetCameraState(QZ420_STATE_INITIALIZING);
  if (!StartTimeOutTimer(nullptr, kTimerStart)) {
    SetCameraState(old);
    QZ420_TRACE("InitCamera", "CCameraQZ420::InitCamera Error-kCAM_WINAPI_CANNOT_START_TIMEOUT_TIMER\n");
    return Fail(kCAM_WINAPI_CANNOT_START_TIMEOUT_TIMER);
  }
  try {
    std::lock_guard threads(m_threadLock);
    m_paramThread.start([this] { InitializeCameraParamThread(); });
  } catch (const std::system_error&) {
    SetCameraState(old);
    StopTimeOutTimer(kTimerStart);
    return Fail(kCAM_API_LIB_INITIALIZE_ERROR);
  }
  QZ420_TRACE("InitCamera", "CCameraQZ420::InitCamera End\n");
  return 1;
}

void CCameraQZ420::InitializeCameraParamThread() {
  const int ok = InitializeCameraParam();
  const tagCAM_ERROR error = ok ? kCAM_NO_ERROR : LastErrorValue();
  {
    std::lock_guard lock(m_stateLock);
    if (m_state != QZ420_STATE_INITIALIZING) return;  // the start time-out has answered
    m_state = ok ? QZ420_STATE_IDLE : QZ420_STATE_CREATED;
  }
  StopTimeOutTimer(kTimerStart);
  Report(kCAM_INITCAMERAEX, 0, error);
}

int CCameraQZ420::OnRegisteredCallback(tagCAM_CALLBACK_ID id, uint64_t wParam, int64_t lParam, tagCAM_ERROR error) {
  if (!CheckFuncEnable(4, m_state)) return 0;
  if (!m_callback.Callback()) return Fail(kCAM_NO_CALLBACK_FUNC);
  if (id > 21) return Fail(kCallbackIdError);
  if (!(error < 226 || (error >= 10000 && error <= 10003))) return Fail(kCallbackErrorValueError);
  m_callback.Call(this, {id, wParam, lParam, error});
  return 1;
}

int CCameraQZ420::RegisterCallback(CAM_CALLBACK callback, void* userData) {
  if (!CheckFuncEnable(5, m_state)) return 0;
  if (!callback) return Fail(kNullCallbackError);
  m_callback.Set(callback, userData);
  return 1;
}

int CCameraQZ420::GetRegisteredCallback(CAM_CALLBACK* callback, void** userData) {
  if (!CheckFuncEnable(6, m_state)) return 0;
  if (!callback || !userData) return Fail(kCAM_API_INVALID_PARAM);
  *callback = m_callback.Callback();
  *userData = m_callback.UserData();
  return 1;
}

void CCameraQZ420::Report(tagCAM_CALLBACK_ID id, uint64_t wParam, tagCAM_ERROR error, int64_t lParam) {
  m_callback.Call(this, {id, wParam, lParam, error});
}

int CCameraQZ420::GetVersion(int bSynchronized, tagCAM_DEVICE_ID device, char* text) {
  if (bSynchronized != 1) {
    QZ420_TRACE("GetVersion", "Set error::kCAM_WRONG_SYNCHRONIZED_MODE\n");
    return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  }
  if (!CheckFuncEnable(7, m_state)) {
    QZ420_TRACE("GetVersion", "Set error::ID_FUNCTION_GET_VERSION\n");
    return 0;
  }
  const int type = static_cast<int>(device);
  if (type != 0 && type != 2 && type != 5 && type != 7 && type != 10) {
    QZ420_TRACE("GetVersion", "Set error::kCAM_EST_INVALID_DEVICE_ID 1\n");
    return Fail(kCAM_EST_INVALID_DEVICE_ID);
  }
  if (!text) {
    QZ420_TRACE("GetVersion", "Set error::kCAM_API_INVALID_PARAM 2\n");
    return Fail(kCAM_API_INVALID_PARAM);
  }
  char result[256] = {};
  if (type == 0 || type == 2 || type == 5) {
    uint8_t version[33] = {};
    uint32_t count = 32;
    if (!m_link || !m_link->GetCameraParam(ID_CAM_CMD_DEVICE_VERSION, version, &count)) {
      QZ420_TRACE("GetVersion", "Set error::ID_CAM_CMD_DEVICE_VERSION\n");
      return FailFromLink();
    }
    if (type == 0) {
      std::snprintf(result, sizeof result, "%.2s", reinterpret_cast<char*>(version));
    } else {
      uint32_t build[2] = {};
      uint32_t n = 2;
      if (!m_link->GetCameraParam(ID_CAM_CMD_BUILD_NUMBER, build, &n)) {
        QZ420_TRACE("GetVersion", "Set error::ID_CAM_CMD_BUILD_NUMBER\n");
        return FailFromLink();
      }
      std::snprintf(result, sizeof result, "%.6s%04d", reinterpret_cast<char*>(version),
                    static_cast<int>(build[type == 2 ? 0 : 1]));
    }
  } else if (type == 7) {
    const auto path = platform::modulePathOf(reinterpret_cast<const void*>(&kQZ420PermissionTable));
    const auto version = platform::readFileVersion(path.string());
    const auto parts = version ? platform::parseFileVersion(*version) : std::nullopt;
    if (!parts) {
      QZ420_TRACE("GetVersion", "Set error::GetFileVersionInfoSize()\n");
      return Fail(kCAM_WINAPI_ERROR);
    }
    std::snprintf(result, sizeof result, "%u.%u.%u.%u", (*parts)[0], (*parts)[1], (*parts)[2], (*parts)[3]);
  } else {
    if (!m_link || !m_link->GetSysVersion(result, sizeof result)) {
      QZ420_TRACE("GetVersion", "Set error::GetSysVersion()\n");
      return FailFromLink();
    }
  }
  std::memcpy(text, result, std::strlen(result) + 1);
  QZ420_TRACE("GetVersion", "CCameraQZ420::GetVersion Ende\n");
  return 1;
}

int CCameraQZ420::SetTimeout(int bSynchronized, uint32_t timeout) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(8, m_state)) return 0;
  m_timeout = timeout;
  return 1;
}

int CCameraQZ420::GetTimeout(int bSynchronized, uint32_t* timeout) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(8, m_state)) return 0;
  if (!timeout) return Fail(kCAM_API_INVALID_PARAM);
  *timeout = m_timeout;
  return 1;
}

int CCameraQZ420::GetSerialNumber(int bSynchronized, tagCAM_DEVICE_ID, char* serial) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(12, m_state)) return 0;
  if (!serial) return Fail(kCAM_API_INVALID_PARAM);
  uint8_t text[17] = {};
  uint32_t count = 16;
  if (!m_link->GetCameraParam(ID_CAM_CMD_SERIAL_NUMBER, text, &count)) return FailFromLink();
  std::snprintf(serial, 32, "%s", reinterpret_cast<char*>(text));
  return 1;
}

int CCameraQZ420::GetCCDTemperature(int bSynchronized, double* temperature) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(17, m_state)) return 0;
  if (!temperature) return Fail(kCAM_API_INVALID_PARAM);
  uint32_t value = 0, count = 1;
  if (!m_link->GetCameraParam(ID_CAM_CMD_TEMPERATURE, &value, &count)) return FailFromLink();
  *temperature = value;
  return 1;
}

int CCameraQZ420::GetImagerPixelSize(int bSynchronized, int32_t width, int32_t height, double* x, double* y) {
  if (bSynchronized != 1) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(18, m_state)) return 0;
  if (!x || !y) return Fail(kCAM_API_INVALID_PARAM);
  return CalcImagerPixelSize(width, height, x, y);
}

int32_t CCameraQZ420::GetConnectCountMax() { return 127; }

int CCameraQZ420::GetCameraName(int32_t index, char* name, int32_t size) {
  QZ420_TRACE("GetCameraName", "CCameraQZ420::GetCameraName Start\n");
  if (!name) return Fail(kCAM_API_INVALID_PARAM);
  char prefix[256] = {};
  int ok = 0;
  try {
    CCommunicationQZ420 probe;
    uint8_t text[256] = {};
    uint32_t count = sizeof text;
    if (!probe.Initialize(index, 0)) {
      QZ420_TRACE("GetCameraName", "CCameraQZ420::GetCameraName Error( Initialize )\n");
    } else if (!probe.GetCameraParam(ID_CAM_CMD_VENDER_NAME, text, &count)) {
      QZ420_TRACE("GetCameraName", "CCameraQZ420::GetCameraName Error( GetCameraParam( ID_CAM_CMD_VENDER_NAME ) )\n");
    } else if (count = sizeof text, std::memset(text, 0, sizeof text),
               !probe.GetCameraParam(ID_CAM_CMD_MODEL_NAME, text, &count)) {
      QZ420_TRACE("GetCameraName", "CCameraQZ420::GetCameraName Error( GetCameraParam( ID_CAM_CMD_MODEL_NAME ) )\n");
    } else {
      probe.Finalize();
      ok = GetCameraNameFromID(reinterpret_cast<const char*>(text), prefix, sizeof prefix);
      if (!ok) QZ420_TRACE("GetCameraName", "CCameraQZ420::GetCameraName Error( GetCameraNameFromID )\n");
    }
  } catch (const std::bad_alloc&) {
    return Fail(kCAM_OUT_OF_MEMORY);
  }
  if (!ok) {
    QZ420_TRACE("GetCameraName", "CCameraQZ420::GetCameraName End\n");
    return Fail(kCAM_API_INTERNAL_ERROR);
  }
  if (size > 0) std::snprintf(name, static_cast<std::size_t>(size), "%s%d", prefix, index + 1);
  QZ420_TRACE("GetCameraName", "CCameraQZ420::GetCameraName End\n");
  return 1;
}

// Raw camera commands: 16-bit words of any code, without trace or state check.
int CCameraQZ420::SetCameraParam(uint32_t code, uint16_t* data, int32_t length, uint16_t) {
  return SetCameraParam(code, data, length);
}

int CCameraQZ420::SetCameraParam(uint32_t code, uint16_t* data, int32_t length) {
  if (!m_link) return Fail(kCAM_API_INTERNAL_ERROR);
  if (length < 0 || (!data && length > 0)) return Fail(kCAM_API_INVALID_PARAM);
  if (!m_link->WriteCommandWords(static_cast<uint16_t>(code), data, static_cast<uint32_t>(length)))
    return FailFromLink();
  return 1;
}

int CCameraQZ420::GetCameraParam(uint32_t code, uint16_t* data, int32_t* length, uint16_t) {
  return GetCameraParam(code, data, length);
}

int CCameraQZ420::GetCameraParam(uint32_t code, uint16_t* data, int32_t* length) {
  if (!m_link) return Fail(kCAM_API_INTERNAL_ERROR);
  if (!length || *length < 0 || (!data && *length > 0)) return Fail(kCAM_API_INVALID_PARAM);
  if (!m_link->ReadCommandWords(static_cast<uint16_t>(code), data, static_cast<uint32_t>(*length)))
    return FailFromLink();
  return 1;
}

int CCameraQZ420::GetInternalParam(int32_t, int32_t* value) {
  if (!value) return Fail(kCAM_API_INVALID_PARAM);
  if (m_modelFlag == 0) *value = 7;
  else if (m_modelFlag == 1) *value = 8;
  else return Fail(kCAM_API_INTERNAL_ERROR);
  return 1;
}

// ---- default set-up -----------------------------------------------------------------

int CCameraQZ420::SetParam(int32_t id, uint32_t value) {
  if (!m_link->SetCameraParam(id, &value, 1)) return FailFromLink();
  return 1;
}

int CCameraQZ420::InitializeCameraParam() {
  QZ420_TRACE("InitializeCameraParam", "CCameraQZ420::InitializeCameraParam Start\n");
  m_aeLock = 1;
  if (!SetParam(ID_CAM_CMD_AE_MODE, 0) || !SetParam(ID_CAM_CMD_ACQUISITION_MODE, 1) ||
      !SetParam(ID_CAM_CMD_AE_MODE, 2))
    return 0;
  m_expMode = 1;
  const int32_t iso = m_modelFlag == 1 ? 100 : 200;
  uint32_t isoValue = 256;
  ConvertIsoSDKtoCamera(iso, &isoValue);
  if (!SetParam(ID_CAM_CMD_ISO_GAIN, isoValue)) return 0;
  uint32_t limits[2] = {};
  uint32_t count = 2;
  if (!m_link->GetCameraParam(ID_CAM_CMD_AE_EXPOSURE_LIMIT, limits, &count)) return FailFromLink();
  limits[1] = 500000;
  if (!m_link->SetCameraParam(ID_CAM_CMD_AE_EXPOSURE_LIMIT, limits, 2)) return FailFromLink();
  m_iso = iso;
  if (!SetParam(ID_CAM_CMD_GAIN, 256)) return 0;
  m_gain = 256;
  m_shutterMax = 8000000;
  m_shutterMin = 50;
  const bool qz450 = m_modelFlag == 1;
  if (!SetParam(ID_CAM_CMD_WB_MODE, 0) ||
      !SetParam(ID_CAM_CMD_WB_GAIN_R, static_cast<uint32_t>(IniInt("InitWBGainR", qz450 ? 417 : 397))) ||
      !SetParam(ID_CAM_CMD_WB_GAIN_G, static_cast<uint32_t>(IniInt("InitWBGainG", 256))) ||
      !SetParam(ID_CAM_CMD_WB_GAIN_B, static_cast<uint32_t>(IniInt("InitWBGainB", qz450 ? 419 : 428))))
    return 0;
  int wbMode = IniInt("InitWhiteBalanceMode", 0);
  if (wbMode != 1 && wbMode != 2) wbMode = 0;
  if (!SetParam(ID_CAM_CMD_WB_MODE, wbMode == 0 ? 2u : wbMode == 1 ? 1u : 0u)) return 0;
  m_wbMode = 0;
  if (!SetParam(ID_CAM_CMD_CONTRAST, 1)) return 0;
  m_contrastMode = 1;
  if (!SetParam(ID_CAM_CMD_BLACK_LEVEL_MODE, static_cast<uint32_t>(IniInt("InitBlackLevelMode", 0))) ||
      !SetParam(ID_CAM_CMD_BLACK_LEVEL, static_cast<uint32_t>(IniInt("InitBlackLevel", 128))))
    return 0;
  if (!SetParam(ID_CAM_CMD_COLOR_MODE, 1)) return 0;
  m_colorMode = 6;
  uint32_t sharp[3] = {};
  ConvertSharpnessSDKtoCamera(1, &sharp[0], &sharp[1], &sharp[2]);
  if (!SetParam(ID_CAM_CMD_SHARPNESS, sharp[0]) || !SetParam(ID_CAM_CMD_SHARPNESS_LIMIT, sharp[1]) ||
      !SetParam(ID_CAM_CMD_SHARPNESS_CORING, sharp[2]))
    return 0;
  m_sharpness = 1;
  m_orientation = 0;
  if (!SetParam(ID_CAM_CMD_READOUT_MODE, m_lvRoi->GetDraftMode() ? 2u : 0u)) return 0;
  m_lvBinning = m_recBinning = m_siaBinning = 0;
  const tagCAM_RECTANGLE_EX none{0, 0, 0, 0};
  for (auto* roi : {m_lvRoi.get(), m_siaRoi.get(), m_recRoi.get()})
    if (!roi->SetROI(&none)) return Fail(roi->GetError());
  tagCAM_RECTANGLE_EX area{};
  GetEffectiveArea(&area);
  if (!SetParam(ID_CAM_CMD_READOUT_OFFSET_X, 0) || !SetParam(ID_CAM_CMD_READOUT_OFFSET_Y, 0) ||
      !SetParam(ID_CAM_CMD_READOUT_WIDTH, static_cast<uint32_t>(area.right - area.left + 1)) ||
      !SetParam(ID_CAM_CMD_READOUT_HEIGHT, static_cast<uint32_t>(area.bottom - area.top + 1)) ||
      !SetParam(ID_CAM_CMD_READOUT_OFFSET_X, static_cast<uint32_t>(area.left)) ||
      !SetParam(ID_CAM_CMD_READOUT_OFFSET_Y, static_cast<uint32_t>(area.top)))
    return 0;
  const tagCAM_RECTANGLE_EX square =
      QZ420CentredSquare(static_cast<uint32_t>(m_lvWidth), static_cast<uint32_t>(m_lvHeight));
  if (!m_lvRoi->SetAeRegion(&square)) return Fail(m_lvRoi->GetError());
  if (!SetAeAreaToCamera()) return 0;
  if (!m_lvRoi->SetFcsRegion(&square)) return Fail(m_lvRoi->GetError());
  if (!SetFcsAreaToCamera()) return 0;
  if (!m_lvRoi->SetWbRegion(&square)) return Fail(m_lvRoi->GetError());
  if (!SetWbAreaToCamera()) return 0;
  m_autoAeTargetMode = 1;
  m_expAdjustment = 0;
  if (!SetParam(ID_CAM_CMD_AE_TARGET, CalcAETargetLevel(0, m_colorMode, m_contrastMode))) return 0;
  m_aeTarget = GetAETargetBase(m_colorMode);
  if (m_modelFlag == 0 && !SetParam(ID_CAM_CMD_SENSOR_TAP, 2)) return 0;
  if (!SetParam(ID_CAM_CMD_SHADING_TABLE, 0) || !SetParam(ID_CAM_CMD_SHADING_ENABLE, 0)) return 0;
  m_shadingMode = 0;
  if (!SetParam(ID_CAM_CMD_EXT_ACCESS, 1) || !SetParam(ID_CAM_CMD_DEBUG_REG, 0) ||
      !SetParam(ID_CAM_CMD_OUTPUT_BITS, 24))
    return 0;
  m_lvRaw = m_siaRaw = 0;
  if (!SetParam(ID_CAM_CMD_REG_F005, 240) || !SetParam(ID_CAM_CMD_REG_F00E, 3500) ||
      !SetParam(ID_CAM_CMD_REG_F00F, 10) || !SetParam(ID_CAM_CMD_EXT_ACCESS, 0))
    return 0;
  QZ420_TRACE("InitializeCameraParam", "CCameraQZ420::InitializeCameraParam End\n");
  return 1;
}

// ---- model constants and conversions -----------------------------------------------------

int CCameraQZ420::GetCameraNameFromID(const char* model, char* prefix, int32_t size) {
  // The whole text, terminator included: "QZ420-CUX" is another camera.
  if (!model || !prefix || size <= 0 || std::strcmp(model, "QZ420-CU") != 0) return 0;
  std::snprintf(prefix, static_cast<std::size_t>(size), "QZ420:");
  return 1;
}

int CCameraQZ420::ConvertIsoSDKtoCamera(int32_t iso, uint32_t* value) {
  if (!value) return 0;
  if (iso == 200) *value = 256;
  else if (iso == 400) *value = 512;
  else if (iso == 800) *value = 1024;
  return 1;
}

int CCameraQZ420::ConvertIsoCameraToSDK(uint32_t value, int32_t* iso) {
  if (!iso) return 0;
  if (value == 256) *iso = 200;
  else if (value == 512) *iso = 400;
  else if (value == 1024) *iso = 800;
  return 1;
}

int CCameraQZ420::ConvertSharpnessSDKtoCamera(int32_t sharpness, uint32_t* value, uint32_t* limit, uint32_t* coring) {
  if (!value || !limit || !coring) return 0;
  *value = sharpness == 1 ? 32 : sharpness == 2 ? 64 : 0;
  *limit = sharpness == 1 || sharpness == 2 ? 20 : 0;
  *coring = sharpness == 1 ? 20 : sharpness == 2 ? 24 : 0;
  return 1;
}

int CCameraQZ420::IsValidIso(int32_t iso) { return iso == 200 || iso == 400 || iso == 800; }

int CCameraQZ420::IsValidRECImageSize(int32_t width, int32_t height) {
  return (width == 1920 && height == 1440) || (width == 960 && height == 720);
}

int CCameraQZ420::IsValidSIAImageSize(int32_t width, int32_t height) { return IsValidRECImageSize(width, height); }

uint32_t CCameraQZ420::GetRecordFrameRate(int32_t, int32_t) { return 2622; }

int CCameraQZ420::CalcImagerPixelSize(int32_t width, int32_t height, double* x, double* y) {
  if (!x || !y || width <= 0 || height <= 0) return Fail(kCAM_API_INVALID_PARAM);
  *x = 7084.8 / width;
  *y = 5313.6 / height;
  return 1;
}

uint32_t CCameraQZ420::GetSensorWidth() { return kSensorWidth; }
uint32_t CCameraQZ420::GetSensorHeight() { return kSensorHeight; }

int CCameraQZ420::GetEffectiveArea(tagCAM_RECTANGLE_EX* area) {
  if (!area) return 0;
  *area = {10, 8, 10 + 1920 - 1, 8 + 1440 - 1};
  return 1;
}


static_assert(kFrameLength == 8473984);
