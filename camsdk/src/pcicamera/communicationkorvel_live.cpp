// The PCI access layer's command dispatch and its live request thread: scan
// control, the live start, stop, pause and DMA cancel, and the thread that
// takes each live frame by DMA into a free frame record and posts it to the
// camera's receive thread.
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

#include "pcicamera/communicationkorvel.h"
#include "pcicamera/korveltrace.h"
#include "platform/message_queue.h"

namespace {

constexpr uint32_t kFrameMessage = 0x8102;
constexpr uint32_t kExpOneTimeMessage = 0x8103;
constexpr uint32_t kWbCalibMessage = 0x8104;
constexpr uint32_t kBbCalibMessage = 0x8105;
constexpr uint32_t kRegScan = 0x1008;

// The camera's completion record after every frame.
struct CompletionRecord {
  uint16_t exposedStatus;
  uint16_t oneTimeDone;
  uint32_t exposureTime;
  uint16_t wbDone;
  uint16_t wbGain[3];
  uint16_t bbDone;
  uint16_t bbOffset[3];
  uint32_t focusValue;
  uint16_t frameWord;
  uint16_t reserved;
  uint16_t bbResult;
  uint16_t reserved2;
};
static_assert(sizeof(CompletionRecord) == 36);

}  // namespace

tagCAM_ERROR CCommunicationKorvel::InstructCamera(int32_t sdkCommand) {
  KORVEL_TRACE("InstructCamera", "CCommunicationKorvel::InstructCamera(CmdID:%d) start.\n", sdkCommand);
  tagCAM_ERROR result = kCAM_NO_ERROR;
  switch (sdkCommand) {
    case ID_QZ650_SDKCMD_LV_START: result = DispatchCmdLvStart(); break;
    case ID_QZ650_SDKCMD_LV_STOP: result = DispatchCmdLvStop(); break;
    case ID_QZ650_SDKCMD_LV_PAUSE_ON: result = DispatchCmdLvPauseOn(); break;
    case ID_QZ650_SDKCMD_LV_PAUSE_OFF: result = DispatchCmdLvPauseOff(); break;
    case ID_QZ650_SDKCMD_EXP_ONETIME_START: m_bExpOneTimeRequest = 1; break;
    case ID_QZ650_SDKCMD_EXP_ONETIME_CANCEL: m_bExpOneTimeRequest = 0; break;
    case ID_QZ650_SDKCMD_SGL_START: result = DispatchCmdSglStart(); break;
    case ID_QZ650_SDKCMD_SGL_CANCEL: result = DispatchCmdSglCancel(); break;
    case ID_QZ650_SDKCMD_SFT_START: result = DispatchCmdSftStart(); break;
    case ID_QZ650_SDKCMD_SFT_CANCEL: result = DispatchCmdSftCancel(); break;
    case ID_QZ650_SDKCMD_SFT_NEXT: result = DispatchCmdSftNext(); break;
    case ID_QZ650_SDKCMD_SFT_STOP: result = DispatchCmdSftStop(); break;
    case ID_QZ650_SDKCMD_WB_CALC_START: result = DispatchCmdCalcStart(true); break;
    case ID_QZ650_SDKCMD_BB_CALC_START: result = DispatchCmdCalcStart(false); break;
    case ID_QZ650_SDKCMD_LV_DMA_CANCEL: result = DispatchCmdLvDmaCancel(); break;
    case ID_QZ650_SDKCMD_TRIGGER_START: result = DispatchCmdTriggerStart(); break;
    case ID_QZ650_SDKCMD_TRIGGER_NEXT: result = DispatchCmdTriggerNext(); break;
    case ID_QZ650_SDKCMD_TRIGGER_STOP: result = DispatchCmdTriggerStop(); break;
    default:
      break;
  }
  KORVEL_TRACE("InstructCamera", "CCommunicationKorvel::InstructCamera end.\n");
  return result;
}

// The scan register takes a request (1 start, 2 stop) and then 0.
tagCAM_ERROR CCommunicationKorvel::WriteScanRegister(uint32_t request) {
  std::lock_guard lock(m_csAccess);
  if (m_fn.MemoryWrite == nullptr) return kCAM_API_INTERNAL_ERROR;
  for (uint32_t value : {request, 0u}) {
    uint32_t info = 0;
    if (const tagCAM_ERROR code = CheckKorvelError(m_fn.MemoryWrite(m_hDriver, 1, kRegScan, value, &info), info);
        code != kCAM_NO_ERROR)
      return code;
  }
  return kCAM_NO_ERROR;
}

tagCAM_ERROR CCommunicationKorvel::StartDmaScan() {
  KORVEL_TRACE("StartDmaScan", "CCommunicationKorvel::StartDmaScan start.\n");
  const tagCAM_ERROR code = WriteScanRegister(1);
  if (code != kCAM_NO_ERROR)
    KORVEL_TRACE("StartDmaScan", "CCommunicationKorvel::StartDmaScan Error(Korvel_MemoryWrite).\n");
  else
    KORVEL_TRACE("StartDmaScan", "CCommunicationKorvel::StartDmaScan end.\n");
  return code;
}

tagCAM_ERROR CCommunicationKorvel::StopDmaScan() {
  KORVEL_TRACE("StopDmaScan", "CCommunicationKorvel::StopDmaScan start.\n");
  const tagCAM_ERROR code = WriteScanRegister(2);
  if (code != kCAM_NO_ERROR)
    KORVEL_TRACE("StopDmaScan", "CCommunicationKorvel::StopDmaScan Error(Korvel_MemoryWrite).\n");
  else
    KORVEL_TRACE("StopDmaScan", "CCommunicationKorvel::StopDmaScan end.\n");
  return code;
}

const KorvelMappedBuffer* CCommunicationKorvel::FindMappedBuffer(uint32_t id) const {
  for (const auto& mapped : m_vecMappedBuffers)
    if (mapped.id == id) return &mapped;
  return nullptr;
}

void CCommunicationKorvel::CopyDmaFrame(KorvelFrameBuffer* record, const uint8_t* dma, const DmaFrameInfo& info) {
  std::memcpy(record->buffer, dma, 4096);
  const std::size_t row = std::size_t{info.width} * info.bytesPerPixel;
  for (uint32_t y = 0; y < info.height; ++y)
    std::memcpy(record->buffer + 4096 + y * row, dma + 4096 + std::size_t{y} * info.pitch, row);
  record->info = info;
}

void CCommunicationKorvel::ClearCalibrationRequests() {
  m_bExpOneTimeRequest = 0;
  m_bWbCalibRequest = 0;
  m_bBbCalibRequest = 0;
}

bool CCommunicationKorvel::Post(uint32_t message, uint64_t wParam, int64_t lParam) {
  return platform::postThreadMessage(m_dwReceiveThreadId, message, wParam, lParam);
}

// ---- handlers ----------------------------------------------------------------------------------

tagCAM_ERROR CCommunicationKorvel::DispatchCmdLvStart() {
  std::lock_guard handlers(m_csLiveThread);
  KORVEL_TRACE("DispatchCmdLvStart", "CCommunicationKorvel::DispatchCmdLvStart start.\n");
  if (m_bLvThreadExists) {
    KORVEL_TRACE("DispatchCmdLvStart", "CCommunicationKorvel::DispatchCmdLvStart end(Already LvStart).\n");
    return kCAM_NO_ERROR;
  }
  if (m_fn.ClearDMAST_INT == nullptr || m_vecFrameBuffers.empty()) return kCAM_API_INTERNAL_ERROR;
  uint32_t info = 0;
  m_fn.ClearDMAST_INT(m_hDriver, &info);
  KORVEL_TRACE("DispatchCmdLvStart",
               "CCommunicationKorvel::DispatchCmdLvStart Korvel_MemoryWrite( Korvel_REG_ADR_SHIFT_INDEX = 0 )\n");
  if (const tagCAM_ERROR code = WriteMemory(1, Korvel_REG_ADR_SHIFT_INDEX, 0); code != kCAM_NO_ERROR) {
    KORVEL_TRACE("DispatchCmdLvStart",
                 "CCommunicationKorvel::DispatchCmdLvStart Error( Korvel_MemoryWrite( Korvel_REG_ADR_SHIFT_INDEX ) ).\n");
    return code;
  }
  KORVEL_TRACE("DispatchCmdLvStart", "CCommunicationKorvel::DispatchCmdLvStart StartDmaScan\n");
  if (const tagCAM_ERROR code = StartDmaScan(); code != kCAM_NO_ERROR) {
    KORVEL_TRACE("DispatchCmdLvStart", "CCommunicationKorvel::DispatchCmdLvStart Error( StartDmaScan ).\n");
    return code;
  }
  KORVEL_TRACE("DispatchCmdLvStart", "CCommunicationKorvel::DispatchCmdLvStart SetCameraCommand( ID_QZ650_CMD_LV_START )\n");
  if (const tagCAM_ERROR code = SetCameraCommand(ID_QZ650_CMD_LV_START, 2000); code != kCAM_NO_ERROR) {
    KORVEL_TRACE("DispatchCmdLvStart",
                 "CCommunicationKorvel::DispatchCmdLvStart Error( SetCameraCommand( ID_QZ650_CMD_LV_START ) ).\n");
    return code;
  }
  m_bRequestFrame = 1;
  m_bLvThreadFinished = 0;
  try {
    m_hRequestFrameThread_Lv = std::thread([this] { RequestCameraFrameThread_Lv(); });
  } catch (const std::system_error&) {
    KORVEL_TRACE("DispatchCmdLvStart", "CCommunicationKorvel::DispatchCmdLvStart Error( _beginthreadex ).\n");
    m_bRequestFrame = 0;
    return kCAM_WINAPI_ERROR;
  }
  m_bLvThreadExists = true;
  KORVEL_TRACE("DispatchCmdLvStart", "CCommunicationKorvel::DispatchCmdLvStart end.\n");
  return kCAM_NO_ERROR;
}

void CCommunicationKorvel::WaitForLiveThread() {
  while (m_bLvThreadFinished == 0) {
    uint32_t info = 0;
    if (m_fn.ExtInterruptWaitCancel != nullptr) m_fn.ExtInterruptWaitCancel(m_hDriver, &info);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (m_hRequestFrameThread_Lv.joinable()) m_hRequestFrameThread_Lv.join();
  m_bLvThreadExists = false;
}

tagCAM_ERROR CCommunicationKorvel::DispatchCmdLvStop() {
  std::lock_guard handlers(m_csLiveThread);
  KORVEL_TRACE("DispatchCmdLvStop", "CCommunicationKorvel::DispatchCmdLvStop start.\n");
  if (m_bLvThreadExists) {
    SetCameraCommand(ID_QZ650_CMD_LV_STOP, 2000);
    m_bRequestFrame = 0;
    WaitForLiveThread();
    StopDmaScan();
  }
  KORVEL_TRACE("DispatchCmdLvStop", "CCommunicationKorvel::DispatchCmdLvStop end.\n");
  return kCAM_NO_ERROR;
}

tagCAM_ERROR CCommunicationKorvel::DispatchCmdLvPauseOn() {
  std::lock_guard handlers(m_csLiveThread);
  KORVEL_TRACE("DispatchCmdLvPauseOn", "CCommunicationKorvel::DispatchCmdLvPauseOn start.\n");
  if (m_bLvThreadExists && m_bLvPauseRequest == 0) {
    m_bLvPauseRequest = 1;
    SetCameraCommand(ID_QZ650_CMD_LV_STOP, 2000);
    // A thread that ended after a failure never answers the pause.
    while (m_bLvPaused == 0 && m_bLvThreadFinished == 0) {
      uint32_t info = 0;
      m_fn.ExtInterruptWaitCancel(m_hDriver, &info);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    StopDmaScan();
  }
  KORVEL_TRACE("DispatchCmdLvPauseOn", "CCommunicationKorvel::DispatchCmdLvPauseOn end.\n");
  return kCAM_NO_ERROR;
}

tagCAM_ERROR CCommunicationKorvel::DispatchCmdLvPauseOff() {
  std::lock_guard handlers(m_csLiveThread);
  KORVEL_TRACE("DispatchCmdLvPauseOff", "CCommunicationKorvel::DispatchCmdLvPauseOff start.\n");
  if (m_bLvThreadExists && m_bLvPauseRequest != 0) {
    StartDmaScan();
    SetCameraCommand(ID_QZ650_CMD_LV_START, 2000);
    m_bLvPauseRequest = 0;
  }
  KORVEL_TRACE("DispatchCmdLvPauseOff", "CCommunicationKorvel::DispatchCmdLvPauseOff end.\n");
  return kCAM_NO_ERROR;
}

tagCAM_ERROR CCommunicationKorvel::DispatchCmdLvDmaCancel() {
  std::lock_guard handlers(m_csLiveThread);
  KORVEL_TRACE("DispatchCmdLvDmaCancel", "CCommunicationKorvel::DispatchCmdLvDmaCancel start.\n");
  if (m_bLvThreadExists) {
    m_bRequestFrame = 0;
    WaitForLiveThread();
  }
  KORVEL_TRACE("DispatchCmdLvDmaCancel", "CCommunicationKorvel::DispatchCmdLvDmaCancel end.\n");
  return kCAM_NO_ERROR;
}

tagCAM_ERROR CCommunicationKorvel::DispatchCmdCalcStart(bool white) {
  const char* member = white ? "DispatchCmdWbCalcStart" : "DispatchCmdBbCalcStart";
// Both handlers trace under their own member names.
#define CALC_TRACE(format, ...)                                                      \
  do {                                                                               \
    if (white)                                                                       \
      KORVEL_TRACE("DispatchCmdWbCalcStart", format __VA_OPT__(, ) __VA_ARGS__); \
    else                                                                             \
      KORVEL_TRACE("DispatchCmdBbCalcStart", format __VA_OPT__(, ) __VA_ARGS__); \
  } while (0)
  CALC_TRACE("CCommunicationKorvel::%s start.\n", member);
  constexpr auto kCalibrateError = static_cast<tagCAM_ERROR>(47);
  // The camera takes a calibration once its live frames flow (status 6); a camera that never
  // gets there is given up after the calibration's time-out.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_dwCalibrationTimeoutMs.load());
  bool ready = false;
  // A live thread that ended on a failure takes no calibration either.
  while (m_bRequestFrame == 1 && m_bLvThreadFinished == 0) {
    uint16_t status[2] = {};
    if (const tagCAM_ERROR code = GetCameraParam(ID_QZ650_SDKPRM_CAM_STS, status, sizeof status, 0);
        code != kCAM_NO_ERROR) {
      CALC_TRACE("CCommunicationKorvel::%s Error( GetCameraParam( ID_QZ650_SDKPRM_CAM_STS ) ).\n", member);
      return code;
    }
    if (status[0] == 6) {
      ready = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= until) {
      CALC_TRACE("CCommunicationKorvel::%s Error( time-out ).\n", member);
      return kCalibrateError;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!ready) {
    CALC_TRACE("CCommunicationKorvel::%s Error( m_bRequestFrame is NULL ).\n", member);
    return kCalibrateError;
  }
  if (SetCameraCommand(white ? ID_QZ650_CMD_WB_CALIB : ID_QZ650_CMD_BB_CALIB, 2000) != kCAM_NO_ERROR) {
    CALC_TRACE("CCommunicationKorvel::DispatchCmdWbCalcStart Error( SetCameraCommand( %s ) ).\n",
                 white ? "ID_QZ650_CMD_WB_CALIB" : "ID_QZ650_CMD_BB_CALIB");
    return white ? kCalibrateError : static_cast<tagCAM_ERROR>(53);
  }
  (white ? m_bWbCalibRequest : m_bBbCalibRequest) = 1;
  CALC_TRACE("CCommunicationKorvel::%s end.\n", member);
  return kCAM_NO_ERROR;
}
#undef CALC_TRACE

tagCAM_ERROR CCommunicationKorvel::DispatchCmdSglStart() {
  KORVEL_TRACE("DispatchCmdSglStart", "CCommunicationKorvel::DispatchCmdSglStart start.\n");
  if (!m_hRequestFrameThread_Sgl.joinable() || !m_hSglEvent) {
    KORVEL_TRACE("DispatchCmdSglStart",
                 "CCommunicationKorvel::DispatchCmdSglStart Error(m_hRequestFrameThread_Sgl is NULL).\n");
    return static_cast<tagCAM_ERROR>(97);
  }
  uint32_t info = 0;
  if (m_fn.ClearDMAST_INT != nullptr) m_fn.ClearDMAST_INT(m_hDriver, &info);
  m_bCaptureCancel = 0;
  m_bSglEnable = 1;
  m_hSglEvent->set();
  KORVEL_TRACE("DispatchCmdSglStart", "CCommunicationKorvel::DispatchCmdSglStart end.\n");
  return kCAM_NO_ERROR;
}

tagCAM_ERROR CCommunicationKorvel::DispatchCmdSglCancel() {
  KORVEL_TRACE("DispatchCmdSglCancel", "CCommunicationKorvel::DispatchCmdSglCancel Start.\n");
  if (!m_hRequestFrameThread_Sgl.joinable()) {
    KORVEL_TRACE("DispatchCmdSglCancel",
                 "CCommunicationKorvel::DispatchCmdSglCancel Error(m_hRequestFrameThread_Sgl is NULL).\n");
    return static_cast<tagCAM_ERROR>(98);
  }
  m_bCaptureCancel = 1;
  uint32_t info = 0;
  if (m_fn.ExtInterruptWaitCancel != nullptr) m_fn.ExtInterruptWaitCancel(m_hDriver, &info);
  KORVEL_TRACE("DispatchCmdSglCancel", "CCommunicationKorvel::DispatchCmdSglCancel end.\n");
  return kCAM_NO_ERROR;
}

tagCAM_ERROR CCommunicationKorvel::DispatchCmdSftStart() {
  KORVEL_TRACE("DispatchCmdSftStart", "CCommunicationKorvel::DispatchCmdSftStart Start.\n");
  if (!m_hRequestFrameThread_Sft.joinable() || !m_hSftStartEvent || !m_hSftNextEvent) {
    KORVEL_TRACE("DispatchCmdSftStart",
                 "CCommunicationKorvel::DispatchCmdSftStart Error(m_hRequestFrameThread_Sft is NULL).\n");
    return static_cast<tagCAM_ERROR>(97);
  }
  uint32_t info = 0;
  if (m_fn.ClearDMAST_INT != nullptr) m_fn.ClearDMAST_INT(m_hDriver, &info);
  // A request left from an ended sequence (a stop that met none) would take an extra frame.
  m_hSftNextEvent->reset();
  m_bSftNext = 1;
  m_bSftEnable = 1;
  m_bCaptureCancel = 0;
  m_hSftStartEvent->set();
  m_hSftNextEvent->set();
  KORVEL_TRACE("DispatchCmdSftStart", "CCommunicationKorvel::DispatchCmdSftStart end.\n");
  return kCAM_NO_ERROR;
}

tagCAM_ERROR CCommunicationKorvel::DispatchCmdSftCancel() {
  KORVEL_TRACE("DispatchCmdSftCancel", "CCommunicationKorvel::DispatchCmdSftCancel Start.\n");
  if (!m_hRequestFrameThread_Sft.joinable()) {
    KORVEL_TRACE("DispatchCmdSftCancel",
                 "CCommunicationKorvel::DispatchCmdSftCancel Error(m_hRequestFrameThread_Sft is NULL).\n");
    return static_cast<tagCAM_ERROR>(98);
  }
  m_bCaptureCancel = 1;
  m_bSftNext = 0;
  uint32_t info = 0;
  if (m_fn.ExtInterruptWaitCancel != nullptr) m_fn.ExtInterruptWaitCancel(m_hDriver, &info);
  KORVEL_TRACE("DispatchCmdSftCancel", "CCommunicationKorvel::DispatchCmdSftCancel end.\n");
  return kCAM_NO_ERROR;
}

tagCAM_ERROR CCommunicationKorvel::DispatchCmdSftNext() {
  KORVEL_TRACE("DispatchCmdSftNext", "CCommunicationKorvel::DispatchCmdSftNext Start.\n");
  if (!m_hRequestFrameThread_Sft.joinable() || !m_hSftNextEvent) {
    KORVEL_TRACE("DispatchCmdSftNext",
                 "CCommunicationKorvel::DispatchCmdSftNext Error(m_hRequestFrameThread_Sft is NULL).\n");
    return static_cast<tagCAM_ERROR>(97);
  }
  m_bSftNext = 1;
  m_hSftNextEvent->set();
  KORVEL_TRACE("DispatchCmdSftNext", "CCommunicationKorvel::DispatchCmdSftNext end.\n");
  return kCAM_NO_ERROR;
}

tagCAM_ERROR CCommunicationKorvel::DispatchCmdSftStop() {
  KORVEL_TRACE("DispatchCmdSftStop", "CCommunicationKorvel::DispatchCmdSftStop Start.\n");
  if (!m_hRequestFrameThread_Sft.joinable() || !m_hSftNextEvent) {
    KORVEL_TRACE("DispatchCmdSftStop",
                 "CCommunicationKorvel::DispatchCmdSftStop Error(m_hRequestFrameThread_Sft is NULL).\n");
    return static_cast<tagCAM_ERROR>(98);
  }
  m_bSftNext = 0;
  m_hSftNextEvent->set();
  KORVEL_TRACE("DispatchCmdSftStop", "CCommunicationKorvel::DispatchCmdSftStop end.\n");
  return kCAM_NO_ERROR;
}

// The still threads' step traces, under the thread's own name.
#define STILL_TRACE(shift, text)                                                                          \
  do {                                                                                                    \
    if (shift)                                                                                            \
      KORVEL_TRACE("RequestCameraFrameThread_Sft", "%s", "CCommunicationKorvel::RequestCameraFrameThread_Sft " text); \
    else                                                                                                  \
      KORVEL_TRACE("RequestCameraFrameThread_Sgl", "%s", "CCommunicationKorvel::RequestCameraFrameThread_Sgl " text); \
  } while (0)

// One still frame: its DMA transfer, the camera's completion record, and the record posted. A shift
// frame (`number` from 1) is taken at its sensor position; only the first of a group of nine starts the
// camera's still, and the still goes on for the next frame.
bool CCommunicationKorvel::CaptureStillFrame(bool shift, uint32_t position, uint32_t number) {
#define STILL_FAILED(text)      \
  do {                          \
    STILL_TRACE(shift, text);   \
    return false;               \
  } while (0)
  auto cancelled = [&] {
    if (m_bCaptureCancel == 0) return false;
    STILL_TRACE(shift, "Capture Cancel.\n");
    return true;
  };
  uint32_t info = 0;
  if (cancelled()) return false;
  if (shift)
    KORVEL_TRACE("RequestCameraFrameThread_Sft",
                 "CCommunicationKorvel::RequestCameraFrameThread_Sft Korvel_MemoryWrite( Korvel_REG_ADR_SHIFT_INDEX = %d )\n",
                 static_cast<int>(position));
  else
    STILL_TRACE(shift, "Korvel_MemoryWrite( Korvel_REG_ADR_SHIFT_INDEX = 0 )\n");
  if (WriteMemory(1, Korvel_REG_ADR_SHIFT_INDEX, position) != kCAM_NO_ERROR)
    STILL_FAILED("Error( Korvel_MemoryWrite( Korvel_REG_ADR_SHIFT_INDEX ) ).\n");
  if (cancelled()) return false;
  if (StartDmaScan() != kCAM_NO_ERROR) STILL_FAILED("Error( StartDmaScan ).\n");
  if (!shift || position == 0) {
    SetUserOFlag(1);
    if (cancelled()) return false;
    STILL_TRACE(shift, "SetCameraCommand( ID_QZ650_CMD_STL_START ).\n");
    if (SetCameraCommand(ID_QZ650_CMD_STL_START, 2000) != kCAM_NO_ERROR)
      STILL_FAILED("Error( SetCameraCommand( ID_QZ650_CMD_STL_START ) ).\n");
  }
  if (CheckKorvelError(m_fn.ExtInterruptMaskOpen(m_hDriver, 1, &info), info) != kCAM_NO_ERROR)
    STILL_FAILED("Error( Korvel_ExtInterruptMaskOpen ).\n");
  uint32_t interrupt = 0;
  const uint32_t waited = m_fn.ExtInterruptWait(m_hDriver, &interrupt, &info);
  if (waited == kKorvelWaitCancelled) STILL_FAILED("Cancel( Korvel_ExtInterruptWait ).\n");
  if (CheckKorvelError(waited, info) != kCAM_NO_ERROR) STILL_FAILED("Error( Korvel_ExtInterruptWait ).\n");
  DmaFrameInfo frameInfo{};
  {
    std::lock_guard lock(m_csAccess);
    frameInfo = m_stDmaFrameInfo;
    if (CheckKorvelError(m_fn.ImgDataDmaRead(m_hDriver, 1, m_dwDmaTransferSize, &info), info) != kCAM_NO_ERROR)
      STILL_FAILED("Error( Korvel_ImgDataDmaRead ).\n");
  }
  if (StopDmaScan() != kCAM_NO_ERROR) STILL_FAILED("Error( StopDmaScan ).\n");
  if (!shift) {
    STILL_TRACE(shift, "SetCameraCommand( ID_QZ650_CMD_STL_STOP )\n");
    if (SetCameraCommand(ID_QZ650_CMD_STL_STOP, 2000) != kCAM_NO_ERROR)
      STILL_FAILED("Error( SetCameraCommand( ID_QZ650_CMD_STL_STOP ) ).\n");
    SetUserOFlag(0);
  }
  CompletionRecord done{};
  if (GetCameraParam(ID_QZ650_SDKPRM_CPLX1, &done, sizeof done, 0) != kCAM_NO_ERROR)
    STILL_FAILED("Error( GetCameraParam( ID_QZ650_SDKPRM_CPLX1 ) ).\n");
  if (cancelled()) return false;
  KorvelFrameBuffer* record = nullptr;
  for (auto& r : m_vecFrameBuffers) {
    uint32_t free = 0;
    if (r->inUse.compare_exchange_strong(free, 1)) {
      record = r.get();
      break;
    }
  }
  if (record == nullptr) return true;
  const KorvelMappedBuffer* dma = FindMappedBuffer(1);
  if (dma == nullptr) {
    record->inUse = 0;
    STILL_FAILED("Error( Korvel_ImgDataDmaRead ).\n");
  }
  CopyDmaFrame(record, dma->buffer, frameInfo);
  if (shift) record->frameNumber = number;
  record->frameWord = done.frameWord;
  record->exposureTime = done.exposureTime;
  if (!shift && m_bStillHdr == 1 && !TakeStillHdrInput(record)) {
    record->inUse = 0;
    return false;
  }
  if (!Post(kFrameMessage, reinterpret_cast<uint64_t>(record), 0)) record->inUse = 0;
  return true;
#undef STILL_FAILED
}
#undef STILL_TRACE

// ---- the live request thread -------------------------------------------------------------------

bool CCommunicationKorvel::ReceiveLiveFrame(bool first) {
  auto failed = [](const char* text) {
    KORVEL_TRACE("RequestCameraFrameThread_Lv", "%s", text);
    return false;
  };
  uint32_t info = 0;
  if (!first) {
    KORVEL_TRACE("RequestCameraFrameThread_Lv", "CCommunicationKorvel::RequestCameraFrameThread_Lv StartDmaScan\n");
    if (StartDmaScan() != kCAM_NO_ERROR)
      return failed("CCommunicationKorvel::RequestCameraFrameThread_Lv Error( StartDmaScan ).\n");
  }
  KORVEL_TRACE("RequestCameraFrameThread_Lv",
               "CCommunicationKorvel::RequestCameraFrameThread_Lv Korvel_ExtInterruptMaskOpen\n");
  if (CheckKorvelError(m_fn.ExtInterruptMaskOpen(m_hDriver, 1, &info), info) != kCAM_NO_ERROR)
    return failed("CCommunicationKorvel::RequestCameraFrameThread_Lv Error( Korvel_ExtInterruptMaskOpen ).\n");
  KORVEL_TRACE("RequestCameraFrameThread_Lv", "CCommunicationKorvel::RequestCameraFrameThread_Lv Korvel_ExtInterruptWait\n");
  uint32_t interrupt = 0;
  const uint32_t waited = m_fn.ExtInterruptWait(m_hDriver, &interrupt, &info);
  if (waited == kKorvelWaitCancelled) {
    KORVEL_TRACE("RequestCameraFrameThread_Lv",
                 "CCommunicationKorvel::RequestCameraFrameThread_Lv Korvel_ExtInterruptWait Cancel\n");
    ClearCalibrationRequests();
    return true;
  }
  if (CheckKorvelError(waited, info) != kCAM_NO_ERROR)
    return failed("CCommunicationKorvel::RequestCameraFrameThread_Lv Error( Korvel_ExtInterruptWait ).\n");
  DmaFrameInfo frameInfo{};
  {
    std::lock_guard lock(m_csAccess);
    KORVEL_TRACE("RequestCameraFrameThread_Lv", "CCommunicationKorvel::RequestCameraFrameThread_Lv Korvel_ImgDataDmaRead\n");
    frameInfo = m_stDmaFrameInfo;
    if (CheckKorvelError(m_fn.ImgDataDmaRead(m_hDriver, 1, m_dwDmaTransferSize, &info), info) != kCAM_NO_ERROR)
      return failed("CCommunicationKorvel::RequestCameraFrameThread_Lv Error( Korvel_ImgDataDmaRead ).\n");
  }
  KORVEL_TRACE("RequestCameraFrameThread_Lv", "CCommunicationKorvel::RequestCameraFrameThread_Lv StopDmaScan\n");
  if (StopDmaScan() != kCAM_NO_ERROR)
    return failed("CCommunicationKorvel::RequestCameraFrameThread_Lv Error( StopDmaScan ).\n");
  KORVEL_TRACE("RequestCameraFrameThread_Lv",
               "CCommunicationKorvel::RequestCameraFrameThread_Lv GetCameraParam( ID_QZ650_SDKPRM_CPLX1 ).\n");
  CompletionRecord done{};
  if (GetCameraParam(ID_QZ650_SDKPRM_CPLX1, &done, sizeof done, 0) != kCAM_NO_ERROR)
    return failed("CCommunicationKorvel::RequestCameraFrameThread_Lv Error( GetCameraParam( ID_QZ650_SDKPRM_CPLX1 ) ).\n");

  if (m_bExpOneTimeRequest && done.oneTimeDone == 1) {
    m_bExpOneTimeRequest = 0;
    Post(kExpOneTimeMessage, 0, done.exposedStatus == 1 ? 0 : 2);
  }
  if (m_bWbCalibRequest && done.wbDone == 1) {
    m_bWbCalibRequest = 0;
    std::memcpy(m_ausWbGain, done.wbGain, sizeof m_ausWbGain);
    KORVEL_TRACE("RequestCameraFrameThread_Lv",
                 "CCommunicationKorvel::RequestCameraFrameThread_Lv CalibrationWB Gain R:%d G:%d B:%d\n",
                 m_ausWbGain[0], m_ausWbGain[1], m_ausWbGain[2]);
    Post(kWbCalibMessage, reinterpret_cast<uint64_t>(m_ausWbGain), 0);
  }
  if (m_bBbCalibRequest && done.bbDone == 1) {
    m_bBbCalibRequest = 0;
    if (done.bbResult == 0) {
      std::memcpy(m_ausBbOffset, done.bbOffset, sizeof m_ausBbOffset);
      KORVEL_TRACE("RequestCameraFrameThread_Lv",
                   "CCommunicationKorvel::RequestCameraFrameThread_Lv CalibrationBB Offset R:%d G:%d B:%d\n",
                   m_ausBbOffset[0], m_ausBbOffset[1], m_ausBbOffset[2]);
      Post(kBbCalibMessage, reinterpret_cast<uint64_t>(m_ausBbOffset), 0);
    } else {
      Post(kBbCalibMessage, 0, 4);
    }
  }
  KorvelFrameBuffer* record = nullptr;
  for (auto& r : m_vecFrameBuffers) {
    if (r->inUse == 0) {
      record = r.get();
      break;
    }
  }
  // All three are with the camera: this frame is dropped.
  if (record == nullptr) return true;
  const KorvelMappedBuffer* dma = FindMappedBuffer(1);
  if (dma == nullptr) return failed("CCommunicationKorvel::RequestCameraFrameThread_Lv Error( Korvel_ImgDataDmaRead ).\n");
  uint32_t counter = 0;
  std::memcpy(&counter, dma->buffer, 4);
  record->frameNumber = counter + 1;
  CopyDmaFrame(record, dma->buffer, frameInfo);
  record->frameWord = done.frameWord;
  record->exposureTime = done.exposureTime;
  record->exposedStatus = done.exposedStatus;
  record->focusValue = done.focusValue;
  if (m_bLiveHdr) {
    bool pass = false;
    if (!TakeLiveHdrInput(record, &pass)) return false;
    // The record stays free until the bracket is complete.
    if (!pass) return true;
  }
  record->inUse = 1;
  // A receive thread that is gone takes nothing: the record stays free.
  if (!Post(kFrameMessage, reinterpret_cast<uint64_t>(record), 0)) record->inUse = 0;
  return true;
}

void CCommunicationKorvel::RequestCameraFrameThread_Lv() {
  KORVEL_TRACE("RequestCameraFrameThread_Lv", "CCommunicationKorvel::RequestCameraFrameThread_Lv Start.\n");
  m_bLvPaused = 0;
  bool first = true;
  while (m_bRequestFrame == 1) {
    if (m_bLvPauseRequest) {
      m_bLvPaused = 1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    m_bLvPaused = 0;
    const bool ok = ReceiveLiveFrame(first);
    first = false;
    if (!ok) {
      ClearCalibrationRequests();
      StopDmaScan();
      SetCameraCommand(ID_QZ650_CMD_LV_STOP, 2000);
      Post(kFrameMessage, 0, 1);
      break;
    }
  }
  KORVEL_TRACE("RequestCameraFrameThread_Lv", "CCommunicationKorvel::RequestCameraFrameThread_Lv end.\n");
  m_bLvThreadFinished = 1;  // exit code 0x1000
}
