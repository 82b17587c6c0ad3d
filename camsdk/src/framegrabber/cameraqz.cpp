// CCameraQZ: construction, board binding, start-up, camera initialisation,
// default parameters and deletion.
#include "framegrabber/cameraqz.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include "boardlayer/CameraBoardQZ510.h"
#include "boardlayer/CameraBoardQZSimulator.h"
#include "entry/sdkframe.h"
#include "platform/ini.h"
#include "platform/mmtimer.h"

namespace {

constexpr const char* kDefaultVirtualName = "CCameraBoardQZSimulator:QZ620";
constexpr char kDmaGuard[4] = {'9', 'A', 'M', 'D'};
constexpr char kClipGuard[4] = {'9', 'P', 'L', 'C'};

// Address of the transfer buffer made at start-up, checked when it is freed.
std::atomic<const void*> g_dmaTransBufAddress{nullptr};

std::unique_ptr<uint8_t[]> guardedBuffer(uint32_t size, const char (&guard)[4]) {
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(size) + 4]);
  if (buffer) std::memcpy(buffer.get() + size, guard, 4);
  return buffer;
}

bool guardIntact(const uint8_t* buffer, uint32_t size, const char (&guard)[4]) {
  return std::memcmp(buffer + size, guard, 4) == 0;
}

}  // namespace

CCameraQZ::CCameraQZ(uint32_t dmaTransferBufferSize)
    : m_hLVStopMutex(std::make_unique<std::recursive_mutex>()),
      m_hSIAMutex(std::make_unique<std::recursive_mutex>()),
      m_dwDMATransBufSize(dmaTransferBufferSize),
      m_csCamera(std::make_unique<std::recursive_mutex>()) {
  m_stLVCondition.width = 680;
  m_stLVCondition.height = 512;
}

CCameraQZ::~CCameraQZ() {
  // An initialised camera destroyed without DeleteCamera would leave board
  // and task threads calling into freed memory.
  Exit();
}

int CCameraQZ::Initialize() { return 1; }

int CCameraQZ::Finalize() {
  Exit();
  return 1;
}

tagMALRESULT CCameraQZ::Initialize(long, long* const) {
  InitializeCamera(0, nullptr, 0);
  return MAL_OK;
}

// ---- settings ------------------------------------------------------------------------------

int CCameraQZ::GetIniFilePath(char* buffer, long size) {
  OutputDebugLogA("CCameraQZ::GetIniFilePath Start\n");
  const std::string path = sdkframe::settingsFile().string();
  if (!buffer || size <= 0 || path.size() >= static_cast<size_t>(size)) return 0;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  OutputDebugLogFormatA("CCameraQZ::GetIniFilePath End Path:%s\n", buffer);
  return 1;
}

long CCameraQZ::ReadIniVirtualCameraEnumMode() {
  return platform::ini::getInt(sdkframe::settingsFile(), "VirtualCamera", "EnumMode", 0);
}

namespace {

// The [VirtualCamera] "Name<n>" value, written back as read.
std::string virtualCameraName(long device) {
  const auto file = sdkframe::settingsFile();
  const std::string key = "Name" + std::to_string(device);
  std::string value = platform::ini::getString(file, "VirtualCamera", key, kDefaultVirtualName);
  platform::ini::writeString(file, "VirtualCamera", key, value);
  return value;
}

int copyText(const std::string& text, char* buffer, long size) {
  if (!buffer || size <= 0) return 0;
  const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return 1;
}

}  // namespace

int CCameraQZ::ReadIniVirtualCameraHeadName(long device, char* buffer, long size) {
  const std::string value = virtualCameraName(device);
  const size_t colon = value.find(':');
  // Without a colon the whole value names the head.
  return copyText(colon == std::string::npos ? value : value.substr(colon + 1), buffer, size);
}

int CCameraQZ::ReadIniVirtualCameraName(long device, char* buffer, long size) {
  const std::string value = virtualCameraName(device);
  return copyText(value.substr(0, value.find(':')), buffer, size);
}

int CCameraQZ::WriteIniVirtualCameraBoard(const char* head) {
  return platform::ini::writeString(sdkframe::settingsFile(), "Simulator", "Board", head ? head : "") ? 1 : 0;
}

// ---- board ----------------------------------------------------------------------------------

namespace {

// Model type text -> board number of the real board.
int boardNumberOf(const char* typeId) {
  struct Row {
    const char* type;
    int board;
  };
  static constexpr Row kRows[] = {{"CCameraQZ610", 0}, {"CCameraQZ620", 2}, {"CCameraQZ630", 3},
                                  {"CCameraQZ410", 3}, {"CCameraQZ640", 4}, {"CCameraQZ810", 5}};
  for (const auto& r : kRows)
    if (std::strcmp(typeId, r.type) == 0) return r.board;
  return 1;
}

}  // namespace

int CCameraQZ::CreateCameraBoard(int32_t device) {
  char typeId[64] = {};
  GetTypeID(typeId, sizeof typeId - 1);
  const int boardNumber = boardNumberOf(typeId);
  CVirtualCamera* board = nullptr;
  if (ReadIniVirtualCameraEnumMode() != 2) {
    board = new (std::nothrow) CCameraBoardQZ510(boardNumber);
  } else {
    char head[256] = {}, name[256] = {};
    ReadIniVirtualCameraHeadName(device, head, sizeof head);
    OutputDebugLogFormatA("CreateCameraBoard szHeadName:%s\n", head);
    WriteIniVirtualCameraBoard(head);
    ReadIniVirtualCameraName(device, name, sizeof name);
    OutputDebugLogFormatA("CreateCameraBoard szVirtualCameraName:%s\n", name);
    if (std::strncmp(name, "CCameraBoardQZ510", 17) == 0) {
      OutputDebugLogA("CreateCameraBoard m_pCCameraDriver:CCameraBoardQZ510\n");
      board = new (std::nothrow) CCameraBoardQZ510(boardNumber);
    } else if (std::strncmp(name, "CCameraBoardQZSimulator", 23) == 0) {
      OutputDebugLogA("CreateCameraBoard m_pCCameraDriver:CCameraBoardQZSimulator\n");
      board = new (std::nothrow) CCameraBoardQZSimulator();
    } else {
      OutputDebugLogA("CreateCameraBoard m_pCCameraDriver:CCameraBoardQZEmulator\n");
      board = new (std::nothrow) CCameraBoardQZEmulator();
    }
  }
  m_pCCameraDriver = board;
  if (!board) return 0;
  char virtualName[128] = {};
  board->GetVirtualName(virtualName, sizeof virtualName);
  OutputDebugLogFormatA("%s:Level=%ld\n", virtualName, static_cast<long>(board->GetVirtualLevel()));
  return 1;
}

void CCameraQZ::DeleteCameraBoard() {
  CVirtualCamera* board = m_pCCameraDriver;
  if (!board) return;
  board->Exit();
  delete board;
  m_pCCameraDriver = nullptr;
}

long CCameraQZ::SetCallbackConditions() {
  OutputDebugLogA("NOTICE_FROM_LOCAL(ADINT5), READ_DATA_COMPLETEメッセージ通知有効前\n");
  long sum = m_pCCameraDriver->SetCallbackCondition(MAL_PERMIT_DENY, MM_CAMERA_NOTIFY, 0, 0);
  sum += m_pCCameraDriver->SetCallbackCondition(MAL_PERMIT_DENY, MM_READDATA_COMPLETE, 0, 0);
  OutputDebugLogA("NOTICE_FROM_LOCAL(ADINT5), READ_DATA_COMPLETEメッセージ通知有効後\n");
  return sum;
}

int CCameraQZ::InitCameraBoard(int32_t device) {
  CVirtualCamera* board = m_pCCameraDriver;
  if (!board) return 1;
  SetLogFileName(".\\QzTestLog.txt");
  long number = device;
  OutputDebugLogA("CCameraBoardQZ510初期化前\n");
  if (board->Initialize(0, &number) != MAL_OK) return 1;
  OutputDebugLogA("CCameraBoardQZ510初期化後\n");
  long sum = board->RegisterCallback(&CCameraQZ::PreCameraBoardCallback, this);
  sum += SetCallbackConditions();
  sum += board->SetNumberOfChannels(MAL_CHANNEL_2);
  sum += board->SetBitsPerSample(12);
  OutputDebugLogA("同期モード：XY同期モード前\n");
  sum += board->SetXYZSynchronous(MAL_SYNC_OFF);
  OutputDebugLogA("同期モード：XY同期モード後\n");
  OutputDebugLogA("同期モード：サンプリングモード：片道サンプリング前\n");
  sum += board->SetSamplingMode(MAL_SAMPLING_NORMAL);
  OutputDebugLogA("同期モード：サンプリングモード：片道サンプリング後\n");
  OutputDebugLogA("データ範囲：ノーマルサイズ(680x512)で初期化前\n");
  sum += board->SetActiveExtent(MAL_AXIS_X, GetLvTransSizeX(static_cast<tagE_IMAGETYPE>(2)), 0);
  sum += board->SetActiveExtent(MAL_AXIS_Y, GetLvTransSizeY(static_cast<tagE_IMAGETYPE>(2)), 0);
  OutputDebugLogA("データ範囲：ノーマルサイズ(680x512)で初期化後\n");
  sum += board->SetTimeOut(2000);
  return sum == 0 ? 0 : 1;
}

int CCameraQZ::InitMalTaskCore() {
  tagMAL_TASKCORE_BASE_PARAM param{1, 0, 1, 0, 0, 0};
  // One row: event e is handled by code e + 1 and the task state stays 0.
  tagEVENT_TABLE table[ME_CAM_COUNT];
  for (int e = 0; e < ME_CAM_COUNT; ++e) table[e] = tagEVENT_TABLE{static_cast<uint32_t>(e + 1), {0, 0, 0}};
  SetTaskTable(table, 1, ME_CAM_COUNT);
  long sum = InitializeBaseClass(&param);
  sum += SetIndirectCallCallback(1);
  sum += SetLoggingLevel(MAL_LOGGING_OFF);
  return sum != 0 ? 1 : 0;
}

// ---- start-up -------------------------------------------------------------------------------

int CCameraQZ::InitializeCamera(int32_t device, int32_t*, int) {
  if (InsideOwnCallback()) {
    SetError(kCAM_API_CALLED_IN_INVALID_STATE);
    return 0;
  }
  if (m_bInitialized) Exit();  // a second start-up begins from nothing
  auto fail = [&](tagCAM_ERROR error, tagCAM_ERROR detail) {
    // Every failure undoes what was made, threads first.
    ReleaseAll();
    SetErrors(error, detail);
    return 0;
  };
  OutputDebugLogA("CCameraBoardQZ510オブジェクト生成前\n");
  if (!CreateCameraBoard(device)) return fail(kCAM_API_LIB_INITIALIZE_ERROR, static_cast<tagCAM_ERROR>(1002));
  OutputDebugLogA("CCameraBoardQZ510オブジェクト生成後\n");
  OutputDebugLogA("CCameraBoardQZ510(CMalAD)初期設定前\n");
  if (InitCameraBoard(device) != 0) return fail(kCAM_API_LIB_INITIALIZE_ERROR, static_cast<tagCAM_ERROR>(1003));
  OutputDebugLogA("CCameraBoardQZ510(CMalAD)初期設定後\n");
  if (!CreateCameraCommonParts()) return fail(kCAM_API_LIB_INITIALIZE_ERROR, static_cast<tagCAM_ERROR>(1004));
  // Every board exchange the head leaves unanswered, wherever it is converted, takes the head as lost.
  WatchHead(m_pCErrorConverter);
  OutputDebugLogA("CreateCameraCommonParts Done\n");
  if (!CreateCameraParts()) return fail(kCAM_API_LIB_INITIALIZE_ERROR, static_cast<tagCAM_ERROR>(1004));
  OutputDebugLogA("CreateCameraParts Done\n");
  if (!CheckCreateLUTBuf()) {
    const tagCAM_ERROR last = LastErrorValue(), detail = DetailErrorValue();
    return fail(last, detail);
  }
  m_pvDMATransBuf = guardedBuffer(m_dwDMATransBufSize, kDmaGuard);
  if (!m_pvDMATransBuf) {
    OutputDebugLogA("alocating m_pvDMATransBuf causes error!\n");
    return fail(kCAM_API_LIB_INITIALIZE_ERROR, static_cast<tagCAM_ERROR>(1006));
  }
  g_dmaTransBufAddress = m_pvDMATransBuf.get();
  OutputDebugLogA("m_pvDMATransBuf Done\n");
  m_pvClipBuf = guardedBuffer(m_dwDMATransBufSize, kClipGuard);
  if (!m_pvClipBuf) {
    OutputDebugLogA("alocating m_pvClipBuf causes error!\n");
    return fail(kCAM_API_LIB_INITIALIZE_ERROR, static_cast<tagCAM_ERROR>(1006));
  }
  OutputDebugLogA("m_pvClipBuf Done\n");
  if (!m_csCamera) m_csCamera = std::make_unique<std::recursive_mutex>();
  if (!m_hLVStopMutex) m_hLVStopMutex = std::make_unique<std::recursive_mutex>();
  if (!m_hSIAMutex) m_hSIAMutex = std::make_unique<std::recursive_mutex>();
  m_pCVideoRecoder.reset(new (std::nothrow) CVideoRecoder);
  if (!m_pCVideoRecoder) return fail(static_cast<tagCAM_ERROR>(78), kCAM_DETAIL_NONE);
  m_pCVideoRecoder->SetCallback(&CCameraQZ::SitCallback, reinterpret_cast<intptr_t>(this));
  OutputDebugLogA("CVideoRecoder Done\n");
  m_dwRecCache = GetRecCacheSize();
  for (auto& cache : m_pbyRecCache) {
    cache.reset(new (std::nothrow) uint8_t[m_dwRecCache]);
    if (!cache) return fail(kCAM_API_LIB_INITIALIZE_ERROR, static_cast<tagCAM_ERROR>(1008));
  }
  OutputDebugLogA("m_dwRecCache Done\n");
  InitMalTaskCore();
  OutputDebugLogA("InitMalTaskCore Done\n");
  CMalTaskCore::RegisterCallback(&CCameraQZ::DummyCallbackFunc, this);
  m_bInitialized = true;
  MemoryLVCondition();
  ReadDefaultLut();
  OutputDebugLogA("InitializeCamera return\n");
  return 1;
}

int CCameraQZ::CheckCreateLUTBuf() {
  tagCAM_ERROR last = kCAM_NO_ERROR, detail = kCAM_DETAIL_NONE;
  if (m_pCImageProcesser) m_pCImageProcesser->GetDetailError(&last, &detail);
  if (last == kCAM_NO_ERROR) return 1;
  SetErrors(last, detail);
  return 0;
}

int CCameraQZ::ReadDefaultLut() {
  if (!m_pCImageProcesser) return 0;
  if (!m_pCImageProcesser->ReadDefaultLUTFile(kCAM_IP_CONTRAST_MODE_NORMAL)) CopyPartError(m_pCImageProcesser);
  return 1;
}

int CCameraQZ::MemoryLVCondition() {
  if (!m_pCCoordinatesConverter) return 1;
  long width = 0, height = 0, x = 0, y = 0;
  tagCAM_LV_IMAGE_SIZE size{};
  tagCAM_LV_ZOOM_RATE_VALUE zoom{};
  tagCAM_IP_ORIENTATION orientation{};
  m_pCCoordinatesConverter->GetLVImageSize(&width, &height, &size);
  m_pCCoordinatesConverter->GetLVZoom(&x, &y, &zoom);
  m_pCCoordinatesConverter->GetLVOrientation(&orientation);
  m_stLVCondition.width = static_cast<int32_t>(width);
  m_stLVCondition.height = static_cast<int32_t>(height);
  m_stLVCondition.imageSize = size;
  m_stLVCondition.zoomX = static_cast<int32_t>(x);
  m_stLVCondition.zoomY = static_cast<int32_t>(y);
  m_stLVCondition.zoomValue = zoom;
  m_stLVCondition.orientation = orientation;
  return 1;
}

int64_t CCameraQZ::SitCallback(int code, uint64_t channel, int64_t user) {
  auto* camera = reinterpret_cast<CCameraQZ*>(static_cast<intptr_t>(user));
  if (!camera) return 0;
  void* p1 = nullptr;
  int32_t event = 9;
  if (code == 0) {
    event = 10;
    // The channel's file, unless it was stopped with discard: that file goes.
    if (camera->m_pCVideoRecoder) {
      if (auto* record = camera->m_pCVideoRecoder->FitChannel(static_cast<uint32_t>(channel))) {
        if (record->discard)
          record->server.DiscardFile();
        else
          p1 = record->path;
      }
    }
  } else if (code > 0) {
    event = 8;
    p1 = reinterpret_cast<void*>(static_cast<intptr_t>(code - 1));
  }
  camera->ReserveReportAbove(static_cast<tagMAL_MESSAGE>(event), channel, 0, p1, static_cast<CCameraCore*>(camera), 1);
  // A channel that finished or gave up may have been the last one running:
  // the recording then ends (the camera's own code -1).
  if (code >= 0 && camera->m_pCVideoRecoder && !camera->m_pCVideoRecoder->AskRunning(-1) &&
      camera->m_bRecRunning.exchange(0)) {
    camera->m_bRecClosing = 1;
    camera->ReserveReportAbove(static_cast<tagMAL_MESSAGE>(9), channel, 0, nullptr, static_cast<CCameraCore*>(camera),
                               1);
  }
  return 0;
}

int32_t CCameraQZ::BoardCameraErrorReader(void* board, long* code) {
  return board ? static_cast<CVirtualCamera*>(board)->GetCameraError(code) : MAL_ERR_FAILED;
}

uint32_t CCameraQZ::GetRecCacheSize() { return 5570560; }
uint16_t CCameraQZ::CheckCamInitStatus(uint16_t status) { return status & kStatusInitMask; }
long CCameraQZ::GetLvNop() {
  const long counted = m_lLVNop.load();
  return counted > 0 ? counted : GetLvTotalTransNum(m_kLVImageType.load());
}

// ---- camera initialisation ------------------------------------------------------------------

int CCameraQZ::StartTimeOutDetection(uint32_t delayMs, void (*procedure)(uint32_t, void*),
                                     std::atomic<uint32_t>* timerId) {
  if (delayMs == 0) return 1;
  const uint32_t id = mmtimer::start(delayMs, procedure, this);
  *timerId = id;
  return id != 0 ? 1 : 0;
}

int CCameraQZ::StopTimeOutDetection(uint32_t timerId, uint32_t delayMs) {
  if (delayMs == 0 || timerId == 0) return 1;
  mmtimer::killWaiting(timerId);
  return 1;
}

void CCameraQZ::PreMmTimerProcForInitCameraTimeOut(uint32_t timerId, void* user) {
  static_cast<CCameraQZ*>(user)->ExecInitCameraMmTimeOutProc(timerId);
}

void CCameraQZ::ExecInitCameraMmTimeOutProc(uint32_t timerId) {
  m_nInitTimerId.compare_exchange_strong(timerId, 0);
  int32_t expected = ID_CAMSTT_CAMINIT;
  // Completion and time-out race for the state: whoever moves it reports.
  if (!m_lCurrentState.compare_exchange_strong(expected, ID_CAMSTT_CAMNONINIT)) return;
  SetError(static_cast<tagCAM_ERROR>(19));
  ReserveReportAbove(static_cast<tagMAL_MESSAGE>(kCAM_INITCAMERAEX), 0, 19, nullptr, this, 1);
}

int CCameraQZ::InitCamera(int bSynchronized, void* param) {
  if (!CheckAsyncCallbackState(bSynchronized, ID_FNC_INITCAMERA)) return 0;
  const auto value = reinterpret_cast<intptr_t>(param);
  if (value < 0 || value > 1) {
    SetError(kCAM_API_INVALID_PARAM);
    return 0;
  }
  m_lInitializeParam = value;
  CVirtualCamera* board = m_pCCameraDriver;
  if (!board) return 1;
  if (m_lCurrentState == ID_CAMSTT_CAMPOWEROFF) {
    if (!CheckFPGAConfigured()) return 0;
    uint16_t word = 0;
    OutputDebugLogA("初期化:カメラステータスの取得\n");
    if (tagMALRESULT r = ReadStatusWord(&word); r != MAL_OK) {
      ConvertCameraBoardFuncError(r);
      return 0;
    }
    if ((word & kStatusHeadMask) != kStatusHeadUsable) {
      SetError(kCAM_IFCARD_ERROR);
      return 0;
    }
    if (!(word & kStatusConnected)) {
      SetError(static_cast<tagCAM_ERROR>(113));
      return 0;
    }
    if (!CheckPrePowerOn(word)) return 0;
    OutputDebugLogA("初期化:カメラ電源をON\n");
    if (tagMALRESULT r = WriteStatusWord(kStatusWritePowerOn); r != MAL_OK) {
      ConvertCameraBoardFuncError(r);
      return 0;
    }
    m_lPowerState = kCAM_POWER_ON;
    OutputDebugLogA("初期化:カメラ電源をON後のカメラステータスの取得\n");
    if (tagMALRESULT r = ReadStatusWord(&word); r != MAL_OK) {
      ConvertCameraBoardFuncError(r);
      return 0;
    }
    if (!CheckInit(word)) return 0;
    OutputDebugLogA("初期化:カメラ個別の状態をチェックOK\n");
  }
  if (!PreInit()) return 0;
  const uint32_t timeout = m_dwTimeout;
  if (!StartTimeOutDetection(timeout, &CCameraQZ::PreMmTimerProcForInitCameraTimeOut, &m_nInitTimerId)) {
    SetError(kCAM_WINAPI_CANNOT_START_TIMEOUT_TIMER);
    return 0;
  }
  OutputDebugLogA("初期化:カメラ初期化開始OK\n");
  const int32_t previous = m_lCurrentState.exchange(ID_CAMSTT_CAMINIT);
  if (tagMALRESULT r = WriteStatusWord(kStatusWriteStartInit); r != MAL_OK) {
    m_lCurrentState = previous;
    StopTimeOutDetection(m_nInitTimerId.exchange(0), timeout);
    ConvertCameraBoardFuncError(r);
    return 0;
  }
  return 1;
}

int CCameraQZ::SetDefaultParameters() {
  if (!m_pCExposureController) return 1;
  if (m_pCExposureController->SetDefaultParameters()) return 1;
  CopyPartError(m_pCExposureController);
  return 0;
}

int CCameraQZ::InitDefaultQZ() {
  if (!IsInitializeParam()) return 1;
  tagCAM_RECTANGLE_EX full{0, 0, 679, 511};
  tagCAM_RATIONAL manual{1, 15000};
  const bool ok =
      SetLastError(1, kCAM_NO_ERROR, nullptr) && SetEXPAdjustment(1, 0) && SetEXPAeRegion(1, &full) &&
      SetEXPTargetValue(1, 87) && SetEXPMode(1, kCAM_EXP_MANUAL) && SetEXPManualShutterSpeed(1, &manual) &&
      SetEXPMode(1, kCAM_EXP_AE_NORMAL) && SetEXPAeLock(1, static_cast<tagCAM_AE_LOCK_STATE>(1)) &&
      SetEXPIso(1, 200) && SetEXPOneTimeAEConditions(1, 5, 10000) && SetFCSRegion(1, &full) &&
      SetBBMode(1, tagCAM_BB_MODE{}) && SetBBRegion(1, nullptr) && SetBBRGBOffset(1, 0, 0, 0) &&
      SetIPOrientation(1, tagCAM_IP_ORIENTATION{}, 0) && SetIPSharpness(1, static_cast<tagCAM_IP_SHARPNESS>(1)) &&
      SetLVCCDImageType(1, kCAM_LV_CCD_IMAGE_NORMAL) && SetLVImageSize(1, 680, 512) &&
      SetLVBinningMode(1, tagCAM_LV_BINNING_MODE{}) && SetLVZoom(1, 0, 0, 1.0) &&
      SetSIAAccumulateMode(1, tagCAM_SIA_ACCUMULATE_MODE{}) && SetSIAAccumulateTimes(1, 1) &&
      SetSIACCDImageType(1, kCAM_SIA_CCD_IMAGE_NORMAL) && SetSIABytesAChannel(1, 1) &&
      SetSIAImageSize(1, 680, 512) && SetSIABinningMode(1, kCAM_SIA_BINNING_OFF) &&
      SetSIATrimmingRegion(1, nullptr) && SetRECBinningMode(1, kCAM_REC_BINNING_OFF) &&
      SetRECImageSize(1, 680, 512) && SetRECTrimmingRegion(1, 1, nullptr) && InitDefault();
  if (!ok) return 0;
  SetDgbTestPattern(platform::ini::getInt(sdkframe::settingsFile(), "Debug", "TestPattern", 0) == 1);
  return 1;
}

int CCameraQZ::SetDgbTestPattern(bool on) {
  const int value = on ? 1 : 0;
  if (!SetCameraDebugReg(1, static_cast<tagCAM_DEBUG_REGISTER_EX>(4), 224, static_cast<uint16_t>(value))) return 0;
  return SetCameraDebugReg(1, static_cast<tagCAM_DEBUG_REGISTER_EX>(4), 209, static_cast<uint16_t>(2 * value));
}

// ---- deletion -------------------------------------------------------------------------------

int CCameraQZ::DeleteCamera(int bSynchronized) {
  if (bSynchronized == 0) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return 0;
  }
  // A delete from the camera's own callback would wait for its own thread.
  if (InsideOwnCallback() || !GetFuncEnable(ID_FNC_DELETECAMERA, m_lCurrentState)) {
    SetError(kCAM_API_CALLED_IN_INVALID_STATE);
    OutputDebugLogA("ERROR DeleteCamer : kCAM_API_CALLED_IN_INVALID_STATE\n");
    return 0;
  }
  if (m_lCurrentState != ID_CAMSTT_CAMPOWEROFF && m_pCCameraDriver) {
    SetDgbTestPattern(false);
    tagE_CONFIGSTATUS status{};
    if (tagMALRESULT r = m_pCCameraDriver->GetFPGAConfigurationStatus(&status); r != MAL_OK) {
      ConvertCameraBoardFuncError(r);
      OutputDebugLogA("ERROR DeleteCamer : GetFPGAConfigurationStatus\n");
      return 0;
    }
    if (status != CONFIG_CONFIGURED) {
      SetError(kCAM_IFCARD_CONFIGURATION_NOT_COMPLETED);
      OutputDebugLogA("ERROR DeleteCamer : kCAM_IFCARD_CONFIGURATION_NOT_COMPLETED\n");
      return 0;
    }
    // A head that answers nothing cannot be powered off: its board is released as it is.
    if (!m_bHeadLost) {
      const tagMALRESULT r = WriteStatusWord(kStatusWritePowerOff);
      if (r == MAL_OK) {
        m_lPowerState = kCAM_POWER_OFF;
      } else if (r != MAL_ERR_TIMEOUT) {
        ConvertCameraBoardFuncError(r);
        OutputDebugLogA("ERROR DeleteCamer : SetCameraParam\n");
        return 0;
      }
    }
  }
  Exit();
  return 1;
}

tagMALRESULT CCameraQZ::Exit() {
  std::lock_guard lock(m_exitLock);
  ReleaseAll();
  return MAL_OK;
}

void CCameraQZ::WaitForLossReport() {
  // Bounded: an application callback that does not return holds up no delete for long.
  if (InsideOwnCallback()) return;
  for (int i = 0; i < 1000 && m_bLossReportDue; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void CCameraQZ::ReleaseAll() {
  WaitForLossReport();
  // Everything that can call into this object stops first: the init timer,
  // the task threads and the board's threads; then what they used is freed.
  StopTimeOutDetection(m_nInitTimerId.exchange(0), 1);
  CloseLnkAtExit();
  EndLVTimeOut();
  EndSIATimeOut();
  ExitBaseClass();
  if (m_pCCameraDriver) m_pCCameraDriver->Exit();
  if (m_pvDMATransBuf) {
    if (g_dmaTransBufAddress.load() != m_pvDMATransBuf.get()) OutputDebugLogA("m_pvDMATransBuf Adress Error!!\n");
    if (!guardIntact(m_pvDMATransBuf.get(), m_dwDMATransBufSize, kDmaGuard))
      OutputDebugLogFormatA("m_pvDMATransBuf Overrun!!\nBufferSize = %d\n", static_cast<int>(m_dwDMATransBufSize));
    if (m_pvClipBuf && !guardIntact(m_pvClipBuf.get(), m_dwDMATransBufSize, kClipGuard))
      OutputDebugLogFormatA("m_pvClipBuf Overrun!!\nBufferSize = %d\n", static_cast<int>(m_dwDMATransBufSize));
    m_pvDMATransBuf.reset();
  }
  m_pvClipBuf.reset();
  for (auto& cache : m_pbyRecCache) cache.reset();
  // Its serving threads end while the recorder is still reachable: a channel's
  // notice already on its way reads m_pCVideoRecoder before it is cleared.
  if (m_pCVideoRecoder) m_pCVideoRecoder->Shutdown();
  m_pCVideoRecoder.reset();
  DeleteCameraParts();
  DeleteCameraCommonParts();
  DeleteCameraBoard();
  m_bInitialized = false;
}

void CCameraQZ::DeleteCameraParts() {
  auto drop = [](auto*& part) {
    delete part;
    part = nullptr;
  };
  drop(m_pCExposureController);
  drop(m_pCFocusIndicator);
  drop(m_pCWhiteBalancer);
  drop(m_pCBlackBalancer);
  drop(m_pCImageProcesser);
  drop(m_pCROIController);
}

void CCameraQZ::DeleteCameraCommonParts() {
  delete m_pCCoordinatesConverter;
  m_pCCoordinatesConverter = nullptr;
  delete m_pCErrorConverter;
  m_pCErrorConverter = nullptr;
}
