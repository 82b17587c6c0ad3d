// The PCI camera's start-up: its parts, the receive thread, the start-up
// thread with the default parameter sequence, the time-out timers and the
// error monitor; the evaluation areas, the firmware values of the settings,
// the shading data, the DMA frame descriptions and the raw data header.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <new>
#include <sstream>
#include <thread>

#include "pcicamera/cameraqz650.h"
#include "pcicamera/qz650trace.h"
#include "platform/ini.h"
#include "platform/mmtimer.h"
#include "platform/regular_file.h"
#include "processing/hdrprocqz.h"
#include "processing/rawprocmgr.h"
#include "qelpixbase/held.h"
#include "qelpixbase/qelpixbase.h"
#include "recording/videorecoder.h"

using qz650::Trace;

namespace {

constexpr tagCAM_ERROR kInitTimeout = static_cast<tagCAM_ERROR>(19);
constexpr tagCAM_ERROR kCannotStartTimer = static_cast<tagCAM_ERROR>(9);

// A region of the SDK's evaluation areas as the camera takes it: left, top, width, height.
struct AreaRecord {
  uint16_t left, top, width, height;
};
static_assert(sizeof(AreaRecord) == 8);

ID_QZ650_SDKPRM AreaParameter(int32_t kind) {
  switch (kind) {
    case ID_QZ650_EVA_AREA_AE: return ID_QZ650_SDKPRM_AE_AREA;
    case ID_QZ650_EVA_AREA_WB: return ID_QZ650_SDKPRM_WB_AREA;
    case ID_QZ650_EVA_AREA_BB: return ID_QZ650_SDKPRM_BB_AREA;
    case ID_QZ650_EVA_AREA_FCS: return ID_QZ650_SDKPRM_FCS_AREA;
    case ID_QZ650_EVA_AREA_AE_HIST: return ID_QZ650_SDKPRM_AE_HIST_AREA;
    default: return ID_QZ650_SDKPRM_CAM_STS;
  }
}

uint32_t RoundUp4096(uint32_t bytes) { return (bytes + 4095u) & ~4095u; }

void NormalFrameSize(int32_t binning, uint32_t* width, uint32_t* height) {
  *width = binning == 0 ? 1920 : binning == 1 ? 960 : 0;
  *height = binning == 0 ? 1200 : binning == 1 ? 600 : 0;
}

void RawFrameSize(int32_t binning, uint32_t* width, uint32_t* height) {
  *width = binning == 0 ? 1936 : binning == 1 ? 968 : 0;
  *height = binning == 0 ? 1226 : binning == 1 ? 608 : 0;
}

uint32_t NormalBytesPerPixel(int32_t colorMode, int32_t bytesPerChannel) {
  if (colorMode == 0) return 4;
  if ((colorMode == 1 || colorMode == 5) && (bytesPerChannel == 1 || bytesPerChannel == 2))
    return static_cast<uint32_t>(bytesPerChannel);
  return 0;
}

}  // namespace

// ---- firmware values -------------------------------------------------------------------------

int32_t CCameraQZ650::GetLvModeForFw(int32_t binning, int32_t bytesPerChannel, int32_t imageType, int32_t colorMode) {
  struct Row {
    int32_t binning, bytes, type, color, value;
  };
  static constexpr Row kRows[] = {
      {0, 1, 0, 0, 0},  {0, 2, 0, 0, 1},  {0, 1, 0, 1, 2},  {0, 2, 0, 1, 3}, {0, 1, 0, 5, 4},
      {0, 2, 0, 5, 5},  {1, 1, 0, 0, 8},  {1, 2, 0, 0, 9},  {1, 1, 0, 1, 10}, {1, 2, 0, 1, 11},
      {1, 1, 0, 5, 12}, {1, 2, 0, 5, 13}, {0, 2, 1, 0, 7},  {1, 2, 1, 0, 15},
  };
  for (const Row& r : kRows) {
    if (imageType == 0 && r.type == 0 && r.binning == binning && r.bytes == bytesPerChannel && r.color == colorMode)
      return r.value;
    if (imageType == 1 && r.type == 1 && r.binning == binning) return r.value;
  }
  return -1;
}

int32_t CCameraQZ650::GetSiaModeForFw(int32_t binning, int32_t bytesPerChannel, int32_t imageType,
                                      int32_t captureMode, int32_t colorMode) {
  struct Row {
    int32_t binning, bytes, type, mode, color, value;
  };
  static constexpr Row kRows[] = {
      {0, 1, 0, 0, 0, 0},  {0, 2, 0, 0, 0, 1},  {0, 1, 0, 0, 1, 2},  {0, 2, 0, 0, 1, 3},  {0, 1, 0, 0, 5, 4},
      {0, 2, 0, 0, 5, 5},  {1, 1, 0, 0, 0, 8},  {1, 2, 0, 0, 0, 9},  {1, 1, 0, 0, 1, 10}, {1, 2, 0, 0, 1, 11},
      {1, 1, 0, 0, 5, 12}, {1, 2, 0, 0, 5, 13}, {0, 1, 0, 1, 0, 19}, {0, 1, 0, 2, 0, 17}, {0, 1, 0, 3, 0, 24},
      {0, 1, 1, 0, 0, 7},  {1, 1, 1, 0, 0, 15}, {0, 1, 7, 0, 0, 6},  {1, 1, 7, 0, 0, 14}, {0, 1, 1, 1, 0, 19},
      {0, 1, 7, 1, 0, 18}, {0, 1, 8, 1, 0, 18}, {0, 1, 1, 2, 0, 17}, {0, 1, 7, 2, 0, 16}, {0, 1, 8, 2, 0, 16},
      {0, 1, 1, 3, 0, 24}, {0, 1, 7, 3, 0, 20}, {0, 1, 8, 3, 0, 20},
  };
  if (imageType == 9) return 28;
  const bool plain = imageType == 0 && captureMode == 0;
  for (const Row& r : kRows) {
    if (r.binning != binning || r.type != imageType || r.mode != captureMode) continue;
    if (plain && (r.bytes != bytesPerChannel || r.color != colorMode)) continue;
    return r.value;
  }
  return -1;
}

int32_t CCameraQZ650::GetExpModeForFw(int32_t mode) {
  switch (mode) {
    case 0: case 1: case 4: case 7: case 9: case 10: case 11: case 12: return mode;
    default: return -1;
  }
}

int32_t CCameraQZ650::GetIsoForFw(int32_t iso) {
  switch (iso) {
    case 400: return 1;
    case 800: return 2;
    case 1600: return 3;
    case 3200: return 4;
    case 6400: return 5;
    case 12800: return 6;
    default: return 0;
  }
}

int32_t CCameraQZ650::GetSharpnessForFw(int32_t sharpness) {
  switch (sharpness) {
    case 1: return 1;
    case 2: return 2;
    case 5: return 3;
    case 6: return 4;
    default: return 0;
  }
}

int32_t CCameraQZ650::GetLutModeForFw(int32_t mode) { return mode == 0 || mode == 2 || mode == 3 ? mode : 1; }

int32_t CCameraQZ650::GetNRModeForFw(int32_t mode) {
  switch (mode) {
    case 1: return 1;
    case 1002: return 2;
    case 1003: return 3;
    default: return 0;
  }
}

int CCameraQZ650::WriteValueList(const uint16_t* values, std::size_t count, const std::filesystem::path& file) {
  std::ostringstream out;
  for (std::size_t i = 0; i < count; ++i) out << values[i] << "\r\n";
  return platform::writeRegularFile(file, out.str()) ? 1 : 0;
}

// ---- parts, buffers, timers and threads -------------------------------------------------------

uint8_t* CCameraQZ650::WorkBuffer() {
  if (!m_pWorkBuffer) m_pWorkBuffer = platform::allocateLargeBuffer(kWorkBufferBytes);
  return m_pWorkBuffer.get();
}

uint8_t* CCameraQZ650::PlaneBuffer() {
  if (!m_pPlaneBuffer) m_pPlaneBuffer = platform::allocateLargeBuffer(kPlaneBufferBytes);
  return m_pPlaneBuffer.get();
}

void CCameraQZ650::CloseEvents() {
  m_hSiaDoneEvent.reset();
  m_hWbCalibEvent.reset();
  m_hBbCalibEvent.reset();
}

void CCameraQZ650::DeleteParts() {
  if (m_pCommunication) m_pCommunication->SetHdrProc(nullptr);
  m_pRawProcMgr.reset();
  m_pLvRoi.reset();
  m_pSiaRoi.reset();
  m_pRecRoi.reset();
  if (m_pVideoRecoder) m_pVideoRecoder->Shutdown();
  m_pVideoRecoder.reset();
  if (m_pHdrProc) m_pHdrProc->Finalize();
  m_pHdrProc.reset();
}

void CCameraQZ650::FreeBuffers() {
  if (m_pBufferPool) {
    m_pBufferPool->Clear();
    m_pBufferPool->Decommit();
    m_pBufferPool->Release();
    m_pBufferPool = nullptr;
  }
  m_pWorkBuffer.reset();
  m_pPlaneBuffer.reset();
}

void CCameraQZ650::ReleaseAll() {
  CloseEvents();
  DeleteParts();
  FreeBuffers();
}

int CCameraQZ650::StartTimer(uint32_t delayMs, void (*procedure)(uint32_t, void*), std::atomic<uint32_t>& id) {
  if (delayMs == 0) {
    id = 0;
    return 1;
  }
  std::lock_guard lock(m_csTimer);
  if (const uint32_t old = id.exchange(0); old != 0) mmtimer::kill(old);
  id = mmtimer::start(delayMs, procedure, this);
  return id != 0 ? 1 : 0;
}

int CCameraQZ650::StopTimer(std::atomic<uint32_t>& id) {
  std::lock_guard lock(m_csTimer);
  if (const uint32_t old = id.exchange(0); old != 0) mmtimer::kill(old);
  return 1;
}

void CCameraQZ650::StopReceiveThread() {
  if (!m_hReceiveThread.joinable()) return;
  platform::postThreadMessage(m_dwReceiveThreadId, kQZ650QuitMessage, 0, 0);
  // Callers inside the camera's callbacks are refused before they get here.
  if (m_hReceiveThread.get_id() == std::this_thread::get_id())
    m_hReceiveThread.detach();
  else
    m_hReceiveThread.join();
  m_dwReceiveThreadId = 0;
}

int CCameraQZ650::StartReceiveThread() {
  std::mutex started;
  std::condition_variable ready;
  bool up = false;
  try {
    m_hReceiveThread = std::thread([&] {
      platform::createThreadQueue();
      m_dwReceiveThreadId = platform::currentThreadId();
      {
        // Notified under the lock: the waiter frees both as soon as it may go on.
        std::lock_guard lock(started);
        up = true;
        ready.notify_all();
      }
      ReceiveCameraFrameThread();
    });
  } catch (const std::system_error&) {
    return 0;
  }
  std::unique_lock lock(started);
  ready.wait(lock, [&] { return up; });
  return 1;
}

void CCameraQZ650::StopThreadsAndTimers() {
  // Timers first, waiting for a running procedure: nothing calls in afterwards.
  for (auto* id : {&m_nMonitorTimerId, &m_nInitTimerId, &m_nLvTimerId, &m_nRecTimerId, &m_nSiaTimerId, &m_nLostTimerId})
    if (const uint32_t old = id->exchange(0); old != 0) mmtimer::killWaiting(old);
  // Callers inside the camera's callbacks are refused before they get here.
  if (!m_hInitThread.isCurrent()) m_hInitThread.wait();
  // The start-up thread may have started the monitor while it was awaited.
  if (const uint32_t old = m_nMonitorTimerId.exchange(0); old != 0) mmtimer::killWaiting(old);
  StopReceiveThread();
}

void CCameraQZ650::ReleaseFrame(KorvelFrameBuffer* frame) {
  if (frame != nullptr) frame->inUse = 0;
}

// ---- start-up ---------------------------------------------------------------------------------

int CCameraQZ650::InitCamera(int bSynchronized, void*) {
  Trace("CCameraQZ650::InitCamera", "CCameraQZ650::InitCamera Start.\n");
  if (bSynchronized != 0) return Fail(kCAM_WRONG_SYNCHRONIZED_MODE);
  if (!CheckFuncEnable(3, m_kCurrentState)) return 0;
  if (m_callback.Callback() == nullptr) {
    Trace("CCameraQZ650::InitCamera", "CCameraQZ650::InitCamera Error(Not regist callback.)\n");
    return Fail(kCAM_NO_CALLBACK_FUNC);
  }
  // A new start-up replaces the threads the callback may be running on.
  if (InsideOwnCallback()) return Fail(kCAM_API_CALLED_IN_INVALID_STATE);
  if (!m_pCommunication) return Fail(kCAM_API_INTERNAL_ERROR);
  const uint32_t clear = 0;
  if (const tagCAM_ERROR r = m_pCommunication->SetCameraParam(ID_QZ650_SDKPRM_CAM_ERR, &clear, 4, 0);
      r != kCAM_NO_ERROR)
    return Fail(r);
  const int32_t saved = m_kCurrentState;
  m_kCurrentState = ID_CAMERA_STATE_INITIALIZING;
  // What an earlier start-up left: its threads and timers first, then its parts.
  StopThreadsAndTimers();
  ReleaseAll();

  auto fail = [&](tagCAM_ERROR error, const char* step) {
    Trace("CCameraQZ650::InitCamera", "CCameraQZ650::InitCamera Error( %s ).\n", step);
    m_kCurrentState = saved;
    StopTimer(m_nInitTimerId);
    StopReceiveThread();
    ReleaseAll();
    return Fail(error);
  };

  // The pool's memory is taken when the raw development first asks for a block.
  qel::IQelBufferPool* pool = nullptr;
  if (QelPixbase_CreateBufferPool(&pool) != qel::S_OK || pool == nullptr) return fail(kCAM_API_INTERNAL_ERROR, "pool");
  m_pBufferPool = pool;
  const int count = SettingInt("AllocBufCount", 3);
  const uint64_t bytes = static_cast<uint64_t>(std::max(SettingInt("AllocBufSize", 150), 0)) * 0x100000u;
  for (int i = 0; i < count; ++i) {
    if (m_pBufferPool->AddBlock(bytes, 0) != qel::S_OK) {
      m_pBufferPool->Clear();
      return fail(kCAM_OUT_OF_MEMORY, "push");
    }
  }
  if (m_pBufferPool->Commit() != qel::S_OK) {
    m_pBufferPool->Clear();
    return fail(kCAM_API_INTERNAL_ERROR, "attach");
  }
  // The work and plane buffers are made when a copy first needs them.
  try {
    m_pRawProcMgr = std::make_unique<CRawProcMgrQZ650>();
    m_pRawProcMgr->Initialize();
    m_pHdrProc = std::make_unique<CHDRProcQZ>();
    if (const int r = m_pHdrProc->Initialize(1920ull * 1200 * 3 * 2); r != 0) {
      Trace("CCameraQZ650::InitCamera", "Failed in HDR initialize.\n");
      SetError(static_cast<tagCAM_ERROR>(r), kCAM_DETAIL_NONE);
    }
    m_pCommunication->SetHdrProc(m_pHdrProc.get());
    struct {
      std::unique_ptr<CROIControllerQZ650>* roi;
      uint32_t width, height;
      int32_t binning;
    } controllers[] = {{&m_pLvRoi, 3840, 2400, 0}, {&m_pSiaRoi, 5760, 3600, 0}, {&m_pRecRoi, 1920, 1200, m_kRecBinningMode}};
    for (auto& c : controllers) {
      *c.roi = std::make_unique<CROIControllerQZ650>();
      CROIControllerQZ650& roi = **c.roi;
      SNK_COORDINATE_PARAM param{};
      roi.SetSnkImageSize(&param.kSensorSize, 1920, 1200);
      roi.SetSnkImageSize(&param.kFrameSizeMax, c.width, c.height);
      roi.SetSnkImageSize(&param.kFrameSizeMin, 1, 1);
      roi.SetSnkImageSize(&param.kFrameStepMin, 1, 1);
      roi.SetSnkPoint(&param.kFrameOffset, 0, 0);
      roi.SetSnkPoint(&param.kFrameOffsetAdj2x2, 0, 0);
      roi.SetSnkPoint(&param.kFrameOffsetAdjDrf, 0, 0);
      roi.SetSnkImageSize(&param.kImageSizeApp, 1920, 1200);
      param.eBinningMode = static_cast<tagCAM_LV_BINNING_MODE>(c.binning);
      roi.SetParam(&param);
    }
    m_pVideoRecoder = std::make_unique<CVideoRecoder>();
    m_pVideoRecoder->SetCallback(&CCameraQZ650::OnRecorderEvent, reinterpret_cast<int64_t>(this));
    m_hSiaDoneEvent = std::make_unique<platform::Event>(platform::Event::Reset::Manual);
    m_hWbCalibEvent = std::make_unique<platform::Event>(platform::Event::Reset::Manual);
    m_hBbCalibEvent = std::make_unique<platform::Event>(platform::Event::Reset::Manual);
  } catch (const std::bad_alloc&) {
    return fail(kCAM_OUT_OF_MEMORY, "parts");
  }
  if (!StartReceiveThread()) return fail(kCAM_WINAPI_ERROR, "ReceiveCameraFrameThread");
  m_pCommunication->SetReceiveThreadId(m_dwReceiveThreadId);
  if (!StartTimer(m_lTimeout, [](uint32_t, void* user) { static_cast<CCameraQZ650*>(user)->ProcInitCallback(kInitTimeout); },
                  m_nInitTimerId))
    return fail(kCannotStartTimer, "StartTimer");
  try {
    m_hInitThread.start([this] { InitializeCameraParamThread(); });
  } catch (const std::system_error&) {
    return fail(kCAM_WINAPI_ERROR, "InitializeCameraParamThread");
  }
  Trace("CCameraQZ650::InitCamera", "CCameraQZ650::InitCamera End.\n");
  return 1;
}

void CCameraQZ650::InitializeCameraParamThread() {
  const int ok = InitCameraParam();
  StopTimer(m_nInitTimerId);
  ProcInitCallback(ok ? kCAM_NO_ERROR : kCAM_API_LIB_INITIALIZE_ERROR);
  if (!ok) return;
  std::lock_guard lock(m_csTimer);
  if (const uint32_t old = m_nMonitorTimerId.exchange(0); old != 0) mmtimer::kill(old);
  const int period = SettingInt("MonitorErrorTimeInterval", 1000);
  if (period > 0) {
    m_nMonitorTimerId = mmtimer::startPeriodic(
        static_cast<uint32_t>(period), [](uint32_t, void* user) { static_cast<CCameraQZ650*>(user)->MonitorError(); },
        this);
  }
}

int CCameraQZ650::ProcInitCallback(tagCAM_ERROR error) {
  {
    std::lock_guard lock(m_csInitCallback);
    if (m_kCurrentState != ID_CAMERA_STATE_INITIALIZING) return 1;  // the other one has answered
    SetError(kCAM_NO_ERROR, kCAM_DETAIL_NONE);
    m_kCurrentState = error != kCAM_NO_ERROR ? ID_CAMERA_STATE_CONNECTED
                      : IsLiveHdrActive()    ? ID_CAMERA_STATE_HDR_IDLE
                                             : ID_CAMERA_STATE_IDLE;
  }
  Trace("CCameraQZ650::ProcInitCallback", "CCameraQZ650::ProcInitCallback-Callback(kCAM_INITCAMERAEX) ErrorID:%d\n",
        static_cast<int>(error));
  // The state decides who reports; the application is called with no lock of ours held.
  m_callback.Call(this, CallbackNotice{kCAM_INITCAMERAEX, 0, 0, error});
  return 1;
}

int CCameraQZ650::InitCameraParam() { return RunInitCameraParam("CCameraQZ650", 1, 0); }

int CCameraQZ650::RunInitCameraParam(const char* className, int32_t sharpness, int32_t contrastMode) {
  const std::string member = std::string(className) + "::InitCameraParam";
  CCommunicationKorvel& link = *m_pCommunication;
  auto stepFailed = [&](const char* step) {
    Trace(member.c_str(), "%s Error( %s ).\n", member.c_str(), step);
    return 0;
  };
  auto write = [&](ID_QZ650_SDKPRM id, const void* data, uint32_t length, const char* step) {
    if (const tagCAM_ERROR r = link.SetCameraParam(id, data, length, 0); r != kCAM_NO_ERROR) {
      SetError(r, kCAM_DETAIL_NONE);
      return stepFailed(step);
    }
    return 1;
  };
  auto write32 = [&](ID_QZ650_SDKPRM id, uint32_t value, const char* step) { return write(id, &value, 4, step); };
  // A region step: the controller's setter with the whole image, its device area, then the camera.
  auto region = [&](int (CROIControllerQZ650::*set)(const tagCAM_RECTANGLE_EX*),
                    int (CROIControllerQZ650::*area)(tagCAM_RECTANGLE_EX*), int32_t kind, const char* step) {
    const tagCAM_RECTANGLE_EX whole{};
    tagCAM_RECTANGLE_EX device{};
    if (!((*m_pLvRoi).*set)(&whole) || !((*m_pLvRoi).*area)(&device)) {
      SetError(m_pLvRoi->GetError(), kCAM_DETAIL_NONE);
      return stepFailed(step);
    }
    return SetEvaluationArea(kind, &device) ? 1 : stepFailed(step);
  };

  uint16_t status = 0;
  if (!ReadStatus(link, &status)) return stepFailed("GetCameraParam( ID_QZ650_SDKPRM_CAM_STS )");
  if (status == 1) {
    const uint32_t on = SettingInt("DefaultEepromOn", 0) != 0 ? ID_QZ650_CMD_CU_ON_DEFAULT_REQ : ID_QZ650_CMD_CU_ON_REQ;
    if (const tagCAM_ERROR r = link.SetCameraCommand(on, 10000); r != kCAM_NO_ERROR) {
      SetError(r, kCAM_DETAIL_NONE);
      return stepFailed("SetCameraCommand( ID_QZ650_CMD_CU_ON_REQ )");
    }
  }
  if (!ReadStatus(link, &status)) return stepFailed("GetCameraParam( ID_QZ650_SDKPRM_CAM_STS )");
  if (status != 2) {
    uint32_t error = 0;
    if (link.GetCameraParam(ID_QZ650_SDKPRM_CAM_ERR, &error, 4, 0) == kCAM_NO_ERROR)
      Trace(member.c_str(), "%s Error( can not transfer S2 CAM_ERR:%d ).\n", member.c_str(), static_cast<int>(error));
    else
      Trace(member.c_str(), "%s Error( can not transfer S2 CAM_ERR unknown ).\n", member.c_str());
    return 0;
  }
  if (!write32(ID_QZ650_SDKPRM_LV_MOD, 0, "SetCameraParam( ID_QZ650_SDKPRM_LV_MOD )")) return 0;
  m_lLvWidth = 1920;
  m_lLvHeight = 1200;
  m_lLvBytePerChannel = 1;
  m_lLvShiftBitsFor16 = 6;
  m_kLvCCDImageType = 0;
  m_kColorMode = 0;
  const tagSNK_IMAGESIZE appSize{1920, 1200};
  m_pLvRoi->SetImageSizeApp(&appSize);
  if (!write32(ID_QZ650_SDKPRM_SGL_MOD, 0, "SetCameraParam( ID_QZ650_SDKPRM_SGL_MOD )")) return 0;
  m_lSiaWidth = 1920;
  m_lSiaHeight = 1200;
  m_kSiaBinningMode = 0;
  m_lSiaBytePerChannel = 1;
  m_lSiaShiftBitsFor16 = 6;
  m_kSiaCCDImageType = 0;
  m_kSiaAccumulateMode = 0;
  m_lSiaAccumulateTimes = 1;
  m_lRecWidth = 1920;
  m_lRecHeight = 1200;
  m_kRecBinningMode = 0;
  m_kAeLock = 1;
  if (!write32(ID_QZ650_SDKPRM_AE_ADJ, 0, "SetCameraParam( ID_QZ650_SDKPRM_AE_ADJ )")) return 0;
  m_lExpAdjustment = 0;
  if (!write32(ID_QZ650_SDKPRM_AE_MOD, static_cast<uint32_t>(GetExpModeForFw(1)), "SetCameraParam( ID_QZ650_SDKPRM_AE_MOD )"))
    return 0;
  m_kExpMode = 1;
  const uint32_t times[10] = {39};
  if (!write(ID_QZ650_SDKPRM_EXP_T, times, sizeof times, "SetCameraParam( ID_QZ650_SDKPRM_EXP_T )")) return 0;
  m_ulExpTimeUs = 39;
  if (!region(&CROIControllerQZ650::SetAeRegion, &CROIControllerQZ650::GetAeAreaOnRegister, ID_QZ650_EVA_AREA_AE,
              "SetAeRegion"))
    return 0;
  if (!region(&CROIControllerQZ650::SetAeHistRegion, &CROIControllerQZ650::GetAeHistAreaOnRegister,
              ID_QZ650_EVA_AREA_AE_HIST, "SetAeHistRegion"))
    return 0;
  if (!write32(ID_QZ650_SDKPRM_AE_TGT, 0x10000, "SetCameraParam( ID_QZ650_SDKPRM_AE_TGT )")) return 0;
  m_bAutoAeTargetValueMode = 1;
  if (!write32(ID_QZ650_SDKPRM_SNS, static_cast<uint32_t>(GetIsoForFw(400)), "SetCameraParam( ID_QZ650_SDKPRM_SNS )"))
    return 0;
  m_lExpIso = 400;
  const uint32_t oneTime[2] = {5, 10000};
  if (!write(ID_QZ650_SDKPRM_OT, oneTime, sizeof oneTime, "SetCameraParam( ID_QZ650_SDKPRM_OT )")) return 0;
  m_lOneTimeAeAppropriateCount = 5;
  m_lOneTimeAeTimeout = 10000;
  if (!write32(ID_QZ650_SDKPRM_EXP_LMD, 0, "SetCameraParam( ID_QZ650_SDKPRM_EXP_LMD )")) return 0;
  m_kGainedExposureMode = 0;
  if (!write32(ID_QZ650_SDKPRM_EXP_LIM, 250000, "SetCameraParam( ID_QZ650_SDKPRM_EXP_LIM )")) return 0;
  m_ratRealExposureLimit = {1, 4};
  const uint16_t rotation[2] = {1, static_cast<uint16_t>(SettingInt("HdrFrameRate", 1))};
  if (!write(ID_QZ650_SDKPRM_EXP_ROT, rotation, sizeof rotation, "SetCameraParam( ID_QZ650_SDKPRM_EXP_ROT )")) return 0;
  m_lExpRotationCount = 1;
  std::fill(std::begin(m_alExpRotationTime), std::end(m_alExpRotationTime), 0);
  m_kWbMode = 2;
  if (!region(&CROIControllerQZ650::SetWbRegion, &CROIControllerQZ650::GetWbAreaOnRegister, ID_QZ650_EVA_AREA_WB,
              "SetWbRegion"))
    return 0;
  const uint16_t gains[4] = {128, 128, 128, 0};
  if (!write(ID_QZ650_SDKPRM_WB_GAIN, gains, sizeof gains, "SetCameraParam( ID_QZ650_SDKPRM_WB_GAIN )")) return 0;
  m_kBbMode = 0;
  m_dWbGainR = m_dWbGainG = m_dWbGainB = 1.0;
  if (!region(&CROIControllerQZ650::SetBbRegion, &CROIControllerQZ650::GetBbAreaOnRegister, ID_QZ650_EVA_AREA_BB,
              "SetBbRegion"))
    return 0;
  const uint16_t offsets[4] = {};
  if (!write(ID_QZ650_SDKPRM_BB_OFS, offsets, sizeof offsets, "SetCameraParam( ID_QZ650_SDKPRM_BB_OFS )")) return 0;
  std::fill(std::begin(m_asBbOffset), std::end(m_asBbOffset), 0);
  m_ulFocusCurrentValue = m_ulFocusCurrentMaxValue = 0;
  m_lFocusIndicator = m_lFocusIndicatorMax = 0;
  m_bFocusRunning = 0;
  if (!region(&CROIControllerQZ650::SetFcsRegion, &CROIControllerQZ650::GetFcsAreaOnRegister, ID_QZ650_EVA_AREA_FCS,
              "SetFcsRegion"))
    return 0;
  m_eOrientationMode = 0;
  if (!write32(ID_QZ650_SDKPRM_IP_SHARP, static_cast<uint32_t>(GetSharpnessForFw(sharpness)),
               "SetCameraParam( ID_QZ650_SDKPRM_IP_SHARP )"))
    return 0;
  m_kSharpness = sharpness;
  const uint16_t lut[2] = {static_cast<uint16_t>(GetLutModeForFw(contrastMode)), 0};
  if (!write(ID_QZ650_SDKPRM_IP_LUT, lut, sizeof lut, "SetCameraParam( ID_QZ650_SDKPRM_IP_LUT )")) return 0;
  m_kContrastMode = contrastMode;
  if (!write32(ID_QZ650_SDKPRM_IP_CSPC, 0, "SetCameraParam( ID_QZ650_SDKPRM_IP_CSPC )")) return 0;
  m_kColorSpace = 0;
  const uint16_t mono[4] = {77, 150, 29, 0};
  if (!write(ID_QZ650_SDKPRM_IP_CMONO, mono, sizeof mono, "SetCameraParam( ID_QZ650_SDKPRM_IP_CMONO )")) return 0;
  m_adCustomBWCoef[0] = 0.299;
  m_adCustomBWCoef[1] = 0.587;
  m_adCustomBWCoef[2] = 0.114;
  if (!write32(ID_QZ650_SDKPRM_IP_NR, static_cast<uint32_t>(GetNRModeForFw(1)), "SetCameraParam( ID_QZ650_SDKPRM_IP_NR )"))
    return 0;
  m_kNRMode = 1;
  for (std::size_t i = 0; i < m_ausLevelLut.size(); ++i) m_ausLevelLut[i] = static_cast<uint16_t>(i);
  m_stLevelAdjust = {0, 0, 4095, 1.0, 0, 1023};
  m_bCustomLut = 0;
  m_kBleachCorrectionMode = 0;
  if (const tagCAM_ERROR r = link.WriteMemory(1, Korvel_REG_ADR_SHADING_INDEX, 0); r != kCAM_NO_ERROR) {
    SetError(r, kCAM_DETAIL_NONE);
    return stepFailed("WriteMemory( Korvel_REG_ADR_SHADING_INDEX )");
  }
  const uint16_t switches[4] = {1, 1, 0, 0};
  if (!write(ID_QZ650_SDKPRM_IP_SW, switches, sizeof switches, "SetCameraParam( ID_QZ650_SDKPRM_IP_SW )")) return 0;
  m_kShadingMode = 0;
  if (!write32(ID_QZ650_SDKPRM_RTG, 0, "SetCameraParam( ID_QZ650_SDKPRM_RTG )")) return 0;
  m_stRandomTriggerCondition[0] = m_stRandomTriggerCondition[1] = 0;
  uint32_t trigger = 0;
  if (const tagCAM_ERROR r = link.GetCameraParam(ID_QZ650_SDKPRM_EXTTRG, &trigger, 4, 0); r != kCAM_NO_ERROR) {
    SetError(r, kCAM_DETAIL_NONE);
    return stepFailed("GetCameraParam( ID_QZ650_SDKPRM_EXTTRG )");
  }
  trigger = (trigger & ~0x70u) | 0x0Cu;
  if (!write32(ID_QZ650_SDKPRM_EXTTRG, trigger, "SetCameraParam( ID_QZ650_SDKPRM_EXTTRG )")) return 0;
  if (!write32(ID_QZ650_SDKPRM_TSEL, 0, "SetCameraParam( ID_QZ650_SDKPRM_TSEL )")) return 0;
  if (!ReadAllEeprom()) {
    Trace(member.c_str(), "%s-ReadAllEeprom Error.\n", member.c_str());
    return 0;
  }
  for (int k = 0; k < 4; ++k) {
    ExpandToneCurve(m_ausContrastLut[k].data(), m_abyEepromData.data() + 0xB800 + k * 0x1000, 128, 128);
    ExpandToneCurve(m_ausEdgeLut[k].data(), m_abyEepromData.data() + 0xB000 + k * 0x1000, 128, 128);
  }
  const platform::LargeBuffer shadingMemory = platform::allocateLargeBuffer(kShadingBytes);
  auto* shading = reinterpret_cast<uint32_t*>(shadingMemory.get());
  if (!shading) {
    SetError(kCAM_OUT_OF_MEMORY, kCAM_DETAIL_NONE);
    return stepFailed("shading buffer");
  }
  if (!CreateShadingDataForCamera(shading, kShadingPitch, nullptr, nullptr))
    return stepFailed("CreateShadingDataForCamera");
  for (uint32_t index = 0; index < 40; ++index) {
    if (const tagCAM_ERROR r =
            link.TransferShadingDataToCamera(shading, kShadingWidth, kShadingRows, kShadingPitch, index);
        r != kCAM_NO_ERROR) {
      SetError(r, kCAM_DETAIL_NONE);
      Trace(member.c_str(), "%s Error( TransferShadingDataToCamera Index:%u ).\n", member.c_str(), index);
      return 0;
    }
  }
  return 1;
}

// ---- the receive thread and the error monitor -------------------------------------------------

void CCameraQZ650::ReceiveCameraFrameThread() {
  for (;;) {
    const auto message = platform::getThreadMessage();
    if (!message || message->message == kQZ650QuitMessage) break;
    switch (message->message) {
      case kQZ650FrameMessage: HandleFrameMessage(*message); break;
      case kQZ650ExpOneTimeMessage: Report(FinishExpOneTime(message->lParam)); break;
      case kQZ650WbCalibMessage: Report(FinishWbCalibration(reinterpret_cast<const uint16_t*>(message->wParam))); break;
      case kQZ650BbCalibMessage:
        Report(FinishBbCalibration(reinterpret_cast<const uint16_t*>(message->wParam), message->lParam));
        break;
      default: break;
    }
  }
  // Records still waiting go back to the link.
  for (const auto& m : platform::closeThreadQueue())
    if (m.message == kQZ650FrameMessage) ReleaseFrame(reinterpret_cast<KorvelFrameBuffer*>(m.wParam));
}

void CCameraQZ650::MonitorError() {
  if (!m_pCommunication || m_nMonitorTimerId == 0) return;
  uint32_t word = 0;
  if (m_pCommunication->GetCameraParam(ID_QZ650_SDKPRM_CAM_ERR, &word, 4, 0) != kCAM_NO_ERROR) return;
  const tagCAM_ERROR error = ConvertCameraError(static_cast<uint16_t>(word & 0xFFFF));
  if (error == kCAM_NO_ERROR) return;
  // Monitoring ends with the first error; this runs on the timer, which is not awaited from here.
  if (const uint32_t id = m_nMonitorTimerId.exchange(0); id != 0) mmtimer::kill(id);
  StopRunningAcquisition();
  m_kCurrentState = ID_CAMERA_STATE_ERROR;
  SetError(error, kCAM_DETAIL_NONE);
  Trace("CCameraQZ650::MonitorError", "CCameraQZ650::MonitorError-Callback(kCAM_ERROREX) ErrorID:%d\n",
        static_cast<int>(error));
  m_callback.Call(this, CallbackNotice{kCAM_ERROREX, 0, 0, error});
}

void CCameraQZ650::OnUnitLost(void* user) {
  auto* camera = static_cast<CCameraQZ650*>(user);
  camera->StartTimer(1, [](uint32_t id, void* self) { static_cast<CCameraQZ650*>(self)->ReportUnitLost(id); },
                     camera->m_nLostTimerId);
}

void CCameraQZ650::ReportUnitLost(uint32_t timerId) {
  if (m_nLostTimerId.load() != timerId) return;
  // Nothing is polled any more: the unit answers nothing.
  StopTimer(m_nMonitorTimerId);
  CallbackNotice ended{static_cast<tagCAM_CALLBACK_ID>(-1), 0, 0, kCAM_NO_ERROR};
  bool recording = false;
  {
    std::lock_guard lock(m_csFrame);
    const int32_t state = m_kCurrentState;
    const bool running = state == ID_CAMERA_STATE_LV || state == ID_CAMERA_STATE_HDR_LV ||
                         state == ID_CAMERA_STATE_REC || state == ID_CAMERA_STATE_SIA ||
                         state == ID_CAMERA_STATE_RANDOM_TRIGGER;
    if (running) {
      // What ran ends as a failed frame request does, with the loss's code.
      ended = RequestFrameErrorProc(state, 1);
      ended.error = kCAM_COM_TIMEOUT;
      if (state == ID_CAMERA_STATE_SIA) ended = EndStill(ended);
      recording = state == ID_CAMERA_STATE_REC;
    }
    m_kCurrentState = ID_CAMERA_STATE_ERROR;
  }
  SetError(kCAM_COM_TIMEOUT, kCAM_DETAIL_NONE);
  Trace("CCameraQZ650::ReportUnitLost", "CCameraQZ650::ReportUnitLost-Callback(kCAM_ERROREX) ErrorID:%d\n",
        static_cast<int>(kCAM_COM_TIMEOUT));
  m_callback.Call(this, CallbackNotice{kCAM_ERROREX, 0, 0, kCAM_COM_TIMEOUT});
  Report(ended);
  // A recording ended so closes its files, as a failed one does.
  if (recording) StopRecordChannels();
  uint32_t expected = timerId;
  m_nLostTimerId.compare_exchange_strong(expected, 0);
}

void CCameraQZ650::AwaitLossReport() {
  // Due in a millisecond; the timer thread may be ending a monitor poll first.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (m_nLostTimerId.load() != 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void CCameraQZ650::StopRunningAcquisition() {
  const int32_t state = m_kCurrentState;
  if (state == ID_CAMERA_STATE_LV || state == ID_CAMERA_STATE_HDR_LV || state == ID_CAMERA_STATE_REC) {
    StopTimer(state == ID_CAMERA_STATE_REC ? m_nRecTimerId : m_nLvTimerId);
    m_kCurrentState = ID_CAMERA_STATE_IDLE;
    m_pCommunication->InstructCamera(ID_QZ650_SDKCMD_LV_DMA_CANCEL);
  } else if (state == ID_CAMERA_STATE_SIA) {
    StopTimer(m_nSiaTimerId);
    m_kCurrentState = ID_CAMERA_STATE_IDLE;
    m_pCommunication->InstructCamera(ID_QZ650_SDKCMD_SGL_CANCEL);
  }
}

int64_t CCameraQZ650::OnRecorderEvent(int code, uint64_t parameter, int64_t user) {
  auto* camera = reinterpret_cast<CCameraQZ650*>(user);
  if (camera == nullptr) return 0;
  int64_t lParam = 0;
  tagCAM_CALLBACK_ID id;
  if (code > 0) {
    id = static_cast<tagCAM_CALLBACK_ID>(8);
    lParam = code - 1;
  } else if (code < 0) {
    id = static_cast<tagCAM_CALLBACK_ID>(9);
  } else {
    id = static_cast<tagCAM_CALLBACK_ID>(10);
    if (CVideoRecoder::tagRECORD* record = camera->m_pVideoRecoder->FitChannel(static_cast<uint32_t>(parameter))) {
      // A channel stopped with stop mode 1 leaves no file.
      if (record->discard == 1) {
        // The recorder knows whether the file is this recording's or one it put back.
        record->server.DiscardFile();
      } else {
        lParam = reinterpret_cast<int64_t>(record->path);
      }
    }
  }
  camera->m_callback.Call(camera, CallbackNotice{id, 0, lParam, kCAM_NO_ERROR});
  if (code > 0 && camera->m_pVideoRecoder->AskRunning(-1) == 0) {
    camera->StopTimer(camera->m_nRecTimerId);
    camera->m_kCurrentState = camera->IsLiveHdrActive() ? ID_CAMERA_STATE_HDR_IDLE : ID_CAMERA_STATE_IDLE;
    camera->m_pCommunication->InstructCamera(ID_QZ650_SDKCMD_LV_STOP);
    camera->m_callback.Call(camera, CallbackNotice{static_cast<tagCAM_CALLBACK_ID>(9), 0, 0, kCAM_NO_ERROR});
  }
  return 1;
}

// ---- evaluation areas and shading data --------------------------------------------------------

int CCameraQZ650::SetEvaluationArea(int32_t kind, const tagCAM_RECTANGLE_EX* deviceRect) {
  const AreaRecord area{static_cast<uint16_t>(deviceRect->left), static_cast<uint16_t>(deviceRect->top),
                        static_cast<uint16_t>(deviceRect->right - deviceRect->left + 1),
                        static_cast<uint16_t>(deviceRect->bottom - deviceRect->top + 1)};
  if (const tagCAM_ERROR r = m_pCommunication->SetCameraParam(AreaParameter(kind), &area, sizeof area, 0);
      r != kCAM_NO_ERROR) {
    Trace("CCameraQZ650::SetEvaluationArea", "CCameraQZ650::SetEvaluationArea Error( SetCameraParam ) Kind:%d\n",
          static_cast<int>(kind));
    return Fail(r);
  }
  return 1;
}

namespace {

using AreaGetter = int (CROIControllerQZ650::*)(tagCAM_RECTANGLE_EX*);
const struct {
  AreaGetter get;
  int32_t kind;
} kEvaluationAreas[] = {
    {&CROIControllerQZ650::GetAeAreaOnRegister, ID_QZ650_EVA_AREA_AE},
    {&CROIControllerQZ650::GetWbAreaOnRegister, ID_QZ650_EVA_AREA_WB},
    {&CROIControllerQZ650::GetBbAreaOnRegister, ID_QZ650_EVA_AREA_BB},
    {&CROIControllerQZ650::GetFcsAreaOnRegister, ID_QZ650_EVA_AREA_FCS},
    {&CROIControllerQZ650::GetAeHistAreaOnRegister, ID_QZ650_EVA_AREA_AE_HIST},
};

}  // namespace

int CCameraQZ650::ReadEvaluationAreas(EvaluationAreas* out) {
  static_assert(std::size(kEvaluationAreas) == std::tuple_size_v<EvaluationAreas>);
  if (!m_pLvRoi) return Fail(kCAM_API_INTERNAL_ERROR);
  for (std::size_t i = 0; i < out->size(); ++i)
    if (!((*m_pLvRoi).*kEvaluationAreas[i].get)(&(*out)[i])) return Fail(m_pLvRoi->GetError());
  return 1;
}

int CCameraQZ650::WriteEvaluationAreas(const EvaluationAreas& areas) {
  for (std::size_t i = 0; i < areas.size(); ++i)
    if (!SetEvaluationArea(kEvaluationAreas[i].kind, &areas[i])) return 0;
  return 1;
}

int CCameraQZ650::SetAllRegions() {
  EvaluationAreas areas{};
  {
    std::lock_guard frames(m_csFrame);
    if (!ReadEvaluationAreas(&areas)) return 0;
  }
  return WriteEvaluationAreas(areas);
}

int CCameraQZ650::CreateShadingDataForCamera(uint32_t* out, int32_t pitch, const uint16_t* gain,
                                             const uint16_t* correction) {
  // Megabytes for one start-up: given back to the system, not kept by the heap.
  constexpr std::size_t kPlaneBytes = std::size_t{kRawWidth} * kRawHeight * sizeof(uint16_t);
  platform::LargeBuffer planeMemory;
  if (correction == nullptr) {
    planeMemory = platform::allocateLargeBuffer(kPlaneBytes);
    if (!planeMemory) return 0;
    auto* plane = reinterpret_cast<uint16_t*>(planeMemory.get());
    uint16_t countWord = 0;
    if (!ReadEeprom(&countWord, 2, 0x5000)) {
      Trace("CCameraQZ650::CreateShadingDataForCamera", "CCameraQZ650::CreateShadingDataForCamera ReadEeprom Error");
      return 0;
    }
    const uint32_t count = countWord & 0x0FFFu;
    if (count <= 248) {
      std::vector<uint16_t> entries(std::size_t{count} * 2 + 2, 0);
      if (count > 0 && !ReadEeprom(entries.data(), count * 4, 0x5010)) {
        Trace("CCameraQZ650::CreateShadingDataForCamera", "CCameraQZ650::CreateShadingDataForCamera ReadEeprom Error");
        return 0;
      }
      const bool dump = SettingInt("OutputVlData", 0) != 0 && !m_szIniFilePath.empty();
      for (uint32_t e = 0; e < count; ++e) {
        const uint16_t columnWord = entries[e * 2];
        const uint16_t value = entries[e * 2 + 1] & 0x3FFF;
        const uint32_t column = columnWord & 0x0FFFu;
        if (column < kRawWidth) {
          for (uint32_t row = (columnWord & 0x8000u) ? 1 : 0; row < kRawHeight; row += 2)
            plane[std::size_t{row} * kRawWidth + column] = value;
        }
        if (dump) {
          platform::writeRegularFile(m_szIniFilePath.parent_path() / "QZ650_VLData.bin", plane, kPlaneBytes);
        }
      }
    }
    correction = plane;
  }
  for (uint32_t r = 10; r < kRawHeight; ++r) {
    auto* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) + std::size_t{r - 10} * static_cast<std::size_t>(pitch));
    const std::size_t at = std::size_t{r} * kRawWidth;
    for (uint32_t x = 0; x < kRawWidth; ++x) {
      const uint32_t g = gain != nullptr ? gain[at + x] : 1024u;
      row[x] = g << 16 | correction[at + x];
    }
  }
  return 1;
}

int CCameraQZ650::SetShadingModeToFw(int32_t mode, int forCapture) {
  uint16_t switches[4] = {};
  if (const tagCAM_ERROR r = m_pCommunication->GetCameraParam(ID_QZ650_SDKPRM_IP_SW, switches, sizeof switches, 0);
      r != kCAM_NO_ERROR) {
    Trace("CCameraQZ650::SetShadingModeToFw", "CCameraQZ650::SetShadingModeToFw Error( GetCameraParam( ID_QZ650_SDKPRM_IP_SW ) ).\n");
    return Fail(r);
  }
  if (mode == 0 || mode == 1) {
    switches[1] = 1;
    switches[2] = 0;
  } else if (mode == 2 || mode == 3) {
    switches[1] = 1;
    switches[2] = 1;
  }
  // Raw stills other than the full-sensor frame come without shading.
  if (forCapture == 1) {
    if (m_kSiaCCDImageType == 7 || m_kSiaCCDImageType == 8) {
      switches[1] = 0;
      switches[2] = 0;
    } else if (m_kSiaCCDImageType == 9) {
      switches[1] = 1;
      switches[2] = 0;
    }
  }
  if (const tagCAM_ERROR r = m_pCommunication->SetCameraParam(ID_QZ650_SDKPRM_IP_SW, switches, sizeof switches, 0);
      r != kCAM_NO_ERROR) {
    Trace("CCameraQZ650::SetShadingModeToFw", "CCameraQZ650::SetShadingModeToFw Error( SetCameraParam( ID_QZ650_SDKPRM_IP_SW ) ).\n");
    return Fail(r);
  }
  return 1;
}

// ---- DMA frame descriptions, frame check, raw data --------------------------------------------

void CCameraQZ650::FillRegion(DmaFrameInfo& info, CROIControllerQZ650* roi, uint32_t convertWidth,
                              uint32_t convertHeight, int32_t fallbackWidth, int32_t fallbackHeight) {
  info.outputWidth = static_cast<uint32_t>(fallbackWidth);
  info.outputHeight = static_cast<uint32_t>(fallbackHeight);
  info.regionLeft = 0;
  info.regionTop = 0;
  info.regionWidth = convertWidth;
  info.regionHeight = convertHeight;
  if (roi == nullptr) return;
  tagSNK_RECT device{};
  const tagSNK_IMAGESIZE size{convertWidth, convertHeight};
  roi->GetCovertedDevRoi(&device, &size);
  info.regionLeft = static_cast<uint32_t>(device.lLeft);
  info.regionTop = static_cast<uint32_t>(device.lTop);
  info.regionWidth = device.uWidth;
  info.regionHeight = device.uHeight;
  tagCAM_RECTANGLE_EX rect{};
  if (roi->IsActive() && roi->GetROI(&rect)) {
    info.outputWidth = static_cast<uint32_t>(rect.right - rect.left + 1);
    info.outputHeight = static_cast<uint32_t>(rect.bottom - rect.top + 1);
  }
}

int CCameraQZ650::SetLvDmaFrameInfo() {
  DmaFrameInfo info{};
  if (m_bLvSwDevFlg) {
    RawFrameSize(m_kLvBinningMode, &info.width, &info.height);
    info.pitch = RoundUp4096(info.width * 2);
    info.bytesPerPixel = 2;
    info.bytesPerChannel = static_cast<uint32_t>(m_lLvBytePerChannel);
    info.regionWidth = info.width;
    info.regionHeight = info.height;
    info.outputWidth = static_cast<uint32_t>(m_lLvWidth);
    info.outputHeight = static_cast<uint32_t>(m_lLvHeight);
  } else if (m_kLvCCDImageType == 0) {
    NormalFrameSize(m_kLvBinningMode, &info.width, &info.height);
    info.bytesPerChannel = static_cast<uint32_t>(m_lLvBytePerChannel);
    info.bytesPerPixel = NormalBytesPerPixel(m_kColorMode, m_lLvBytePerChannel);
    info.pitch = RoundUp4096(info.width * info.bytesPerPixel);
    FillRegion(info, m_pLvRoi.get(), info.width, info.height, m_lLvWidth, m_lLvHeight);
  } else {
    RawFrameSize(m_kLvBinningMode, &info.width, &info.height);
    info.pitch = RoundUp4096(info.width * 2);
    info.bytesPerPixel = 2;
    info.bytesPerChannel = 2;
    info.regionWidth = info.outputWidth = info.width;
    info.regionHeight = info.outputHeight = info.height;
  }
  info.colorMode = static_cast<uint32_t>(m_kColorMode);
  info.lvBinning = static_cast<uint32_t>(m_kLvBinningMode);
  info.lvImageType = static_cast<uint32_t>(m_kLvCCDImageType);
  return m_pCommunication ? m_pCommunication->SetDmaFrameInfo(&info) : 0;
}

int CCameraQZ650::SetSiaDmaFrameInfo() {
  DmaFrameInfo info{};
  const int32_t type = m_kSiaCCDImageType;
  if (type == 0 && m_kSiaCaptureMode != 0) {
    info.width = kRawWidth;
    info.height = kRawHeight;
    info.pitch = 4096;
    info.bytesPerPixel = 2;
    info.bytesPerChannel = 2;
    const bool small = m_lSiaWidth < 1936;
    FillRegion(info, m_pSiaRoi.get(), small ? 1920 : 5760, small ? 1200 : 3600, m_lSiaWidth, m_lSiaHeight);
  } else if (type == 0) {
    NormalFrameSize(m_kSiaBinningMode, &info.width, &info.height);
    info.bytesPerChannel = static_cast<uint32_t>(m_lSiaBytePerChannel);
    info.bytesPerPixel = NormalBytesPerPixel(m_kColorMode, m_lSiaBytePerChannel);
    info.pitch = RoundUp4096(info.width * info.bytesPerPixel);
    FillRegion(info, m_pSiaRoi.get(), info.width, info.height, m_lSiaWidth, m_lSiaHeight);
  } else if (type == 1 || type == 7 || type == 8) {
    RawFrameSize(m_kSiaBinningMode, &info.width, &info.height);
    info.pitch = RoundUp4096(info.width * 2);
    info.bytesPerPixel = 2;
    info.bytesPerChannel = 2;
    info.regionWidth = info.outputWidth = info.width;
    info.regionHeight = info.outputHeight = info.height;
  } else if (type == 9) {
    info.width = info.regionWidth = info.outputWidth = kRawWidth;
    info.height = info.regionHeight = info.outputHeight = kRawHeight;
    info.pitch = 4096;
    info.bytesPerPixel = 2;
    info.bytesPerChannel = 2;
  }
  if (type == 0 || type == 1 || type == 7 || type == 8 || type == 9) info.colorMode = static_cast<uint32_t>(m_kColorMode);
  info.siaBinning = static_cast<uint32_t>(m_kSiaBinningMode);
  info.siaImageType = static_cast<uint32_t>(type);
  return m_pCommunication ? m_pCommunication->SetDmaFrameInfo(&info) : 0;
}

int CCameraQZ650::SetRecDmaFrameInfo(uint32_t channel) {
  DmaFrameInfo info{};
  NormalFrameSize(m_kRecBinningMode, &info.width, &info.height);
  info.bytesPerChannel = 1;
  info.bytesPerPixel = m_kColorMode == 0 ? 4 : (m_kColorMode == 1 || m_kColorMode == 5) ? 1 : 0;
  info.pitch = RoundUp4096(info.width * info.bytesPerPixel);
  FillRegion(info, m_pRecRoi.get(), info.width, info.height, m_lRecWidth, m_lRecHeight);
  info.colorMode = static_cast<uint32_t>(m_kColorMode);
  info.recBinning = static_cast<uint32_t>(m_kRecBinningMode);
  if (!m_pCommunication || !m_pVideoRecoder) return 0;
  m_pCommunication->SetDmaFrameInfo(&info);
  const auto width = static_cast<int32_t>(info.outputWidth), height = static_cast<int32_t>(info.outputHeight);
  m_pVideoRecoder->SetImageSize(width, height);
  m_pVideoRecoder->SetColorDepth(24);
  tagRECT none{};
  m_pVideoRecoder->SetTrimmingRegion(channel, &none);
  tagRECT part{0, 0, width - 1, height - 1};
  return m_pVideoRecoder->SetTrimmingPart(channel, &part);
}

int CCameraQZ650::CheckFrameData(const KorvelFrameBuffer* frame) {
  if (m_bLvSwDevFlg == 1) return 1;
  const DmaFrameInfo& info = frame->info;
  if (static_cast<int32_t>(info.lvImageType) != m_kLvCCDImageType) {
    Trace("CCameraQZ650::CheckFrameData", "CCameraQZ650::CheckFrameData Error( Diff LvCCDImageType )\n");
    return 0;
  }
  if (info.lvImageType != 0) {
    // Raw frames come whole, at the size of their binning.
    uint32_t width = 0, height = 0;
    RawFrameSize(m_kLvBinningMode, &width, &height);
    if (info.outputWidth == width && info.outputHeight == height) return 1;
    Trace("CCameraQZ650::CheckFrameData", "CCameraQZ650::CheckFrameData Error( Diff Raw width or height )\n");
    return 0;
  }
  if (static_cast<int32_t>(info.colorMode) != m_kColorMode) {
    Trace("CCameraQZ650::CheckFrameData", "CCameraQZ650::CheckFrameData Error( Diff ColorMode )\n");
    return 0;
  }
  if (static_cast<int32_t>(info.bytesPerChannel) != m_lLvBytePerChannel) {
    Trace("CCameraQZ650::CheckFrameData", "CCameraQZ650::CheckFrameData Error( Diff LvBytePerChannel )\n");
    return 0;
  }
  uint32_t width = static_cast<uint32_t>(m_lLvWidth), height = static_cast<uint32_t>(m_lLvHeight);
  tagCAM_RECTANGLE_EX rect{};
  if (m_pLvRoi && m_pLvRoi->IsActive() && m_pLvRoi->GetROI(&rect)) {
    width = static_cast<uint32_t>(rect.right - rect.left + 1);
    height = static_cast<uint32_t>(rect.bottom - rect.top + 1);
  }
  if (info.outputWidth != width || info.outputHeight != height) {
    Trace("CCameraQZ650::CheckFrameData", "CCameraQZ650::CheckFrameData Error( Diff width or height )\n");
    return 0;
  }
  return 1;
}

int CCameraQZ650::SetRawDataHeader(const KorvelFrameBuffer* frame, uint8_t* header) {
  if (frame == nullptr || header == nullptr) return 0;
  auto put16 = [&](int at, uint32_t v) {
    const auto w = static_cast<uint16_t>(v);
    std::memcpy(header + at, &w, 2);
  };
  auto put32 = [&](int at, uint32_t v) { std::memcpy(header + at, &v, 4); };
  std::memcpy(header, "QZRAW03", 7);
  put16(8, 0);
  put32(10, frame->info.width);
  put32(14, frame->info.height);
  put32(18, 14);
  put32(22, 8);
  put32(26, 18);
  put32(30, 1928);
  put32(34, 1218);
  put16(38, static_cast<uint32_t>(m_kSiaCaptureMode));
  put16(40, static_cast<uint32_t>(GetLutModeForFw(m_kContrastMode)));
  put16(42, static_cast<uint32_t>(GetSharpnessForFw(m_kSharpness)));
  put16(44, static_cast<uint32_t>(GetIsoForFw(m_lExpIso)));
  put16(46, m_kColorSpace != 0 ? 1 : 0);
  put16(48, frame->frameWord);
  uint32_t coefficients[3] = {77, 150, 29};
  if (m_kColorMode == 5) {
    for (int i = 0; i < 3; ++i) {
      const double whole = std::floor(m_adCustomBWCoef[i]);
      const auto fraction = static_cast<uint32_t>((m_adCustomBWCoef[i] - whole) * 256.0 + 0.5);
      coefficients[i] = (static_cast<uint32_t>(whole) << 8) | (fraction & 0xFF);
    }
  }
  put16(50, coefficients[0]);
  put16(52, coefficients[1]);
  put16(54, coefficients[2]);
  put16(56, static_cast<uint32_t>(GetNRModeForFw(m_kNRMode)));
  return 1;
}

void CCameraQZ650::PrepareRawProcess() {
  if (!m_pRawProcMgr) return;
  uint16_t steps = 2;
  if (m_kBleachCorrectionMode == 1) ++steps;
  if (m_kNRMode != 0) ++steps;
  uint32_t bytes = 0;
  switch (m_kSiaCaptureMode) {
    case 0: steps += 1; bytes = 4747072; break;
    case 1: steps += 9; bytes = 41472000; break;
    case 2: steps += 4; bytes = 14241216; break;
    case 3: case 4: steps += 36; bytes = 124416000; break;
    default: break;
  }
  m_pRawProcMgr->ClearProgress();
  m_pRawProcMgr->StartProgress(steps, bytes, static_cast<uint16_t>(m_kSiaCaptureMode));
}

int CCameraQZ650::SetRawImageFrame(qel::IQelImage* image) {
  if (image == nullptr) return 0;
  qel::Held<qel::IQelImageParam> param;
  if (image->QueryInterface(qel::IID_IQelImageParam, reinterpret_cast<void**>(param.put())) != qel::S_OK || !param)
    return 0;
  qel::Held<qel::IQelBuffer> block;
  if (param->GetHeaderBlock(block.put()) != qel::S_OK || !block || block->GetCount() < 38) return 0;
  const bool small = m_kSiaCaptureMode == 0 || m_kSiaCaptureMode == 2;
  const uint32_t values[6] = {small ? 1936u : 5808u, small ? 1226u : 3678u, small ? 8u : 24u,
                              small ? 18u : 54u,     small ? 1928u : 5784u, small ? 1218u : 3654u};
  const int offsets[6] = {10, 14, 22, 26, 30, 34};
  auto* data = static_cast<uint8_t*>(block->GetData());
  for (int i = 0; i < 6; ++i) std::memcpy(data + offsets[i], &values[i], 4);
  return 1;
}

int CCameraQZ650::CheckExposureTime(uint64_t microseconds) {
  return microseconds >= 39 && microseconds <= 60000000 ? 1 : 0;
}

// ---- the camera-module variant ----------------------------------------------------------------

CCameraQZM650::CCameraQZM650() {
  m_kSharpness = 5;
  m_kContrastMode = 2;
}

int CCameraQZM650::InitCameraParam() { return RunInitCameraParam("CCameraQZM650", 5, 2); }
