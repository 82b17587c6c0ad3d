// The PCI access layer's random-trigger capture: the trigger request thread,
// which takes one still frame for each external trigger once it is armed,
// and its start, next and stop handlers.
#include <chrono>
#include <system_error>
#include <thread>

#include "pcicamera/communicationkorvel.h"
#include "pcicamera/korveltrace.h"

namespace {

constexpr uint32_t kFrameMessage = 0x8102;
constexpr auto kCannotRandomTrigger = static_cast<tagCAM_ERROR>(173);

}  // namespace

tagCAM_ERROR CCommunicationKorvel::DispatchCmdTriggerStart() {
  std::lock_guard handlers(m_csTriggerThread);
  KORVEL_TRACE("DispatchCmdTriggerStart", "CCommunicationKorvel::DispatchCmdTriggerStart Start.\n");
  // A thread that ended on a failure is collected first: the new capture gets its own.
  if (m_bTriggerThreadExists && m_bTriggerThreadFinished != 0) StopTriggerThread();
  if (m_bTriggerThreadExists) {
    KORVEL_TRACE("DispatchCmdTriggerStart",
                 "CCommunicationKorvel::DispatchCmdTriggerStart end(Already TriggerStart).\n");
    return kCAM_NO_ERROR;
  }
  if (m_fn.ClearDMAST_INT == nullptr || m_vecFrameBuffers.empty()) return kCAM_API_INTERNAL_ERROR;
  uint32_t info = 0;
  m_fn.ClearDMAST_INT(m_hDriver, &info);
  if (const tagCAM_ERROR code = StartDmaScan(); code != kCAM_NO_ERROR) return code;
  if (const tagCAM_ERROR code = SetCameraCommand(ID_QZ650_CMD_TRG_START, 2000); code != kCAM_NO_ERROR) {
    StopDmaScan();
    return code;
  }
  m_bRequestFrame = 1;
  m_bTriggerThreadFinished = 0;
  // Armed from the start: a next before the first trigger is refused, whenever the thread gets to wait.
  m_bIsWaitingTrigger = 1;
  m_hTriggerEvent->reset();
  try {
    m_hRequestFrameThread_Trigger = std::thread([this] { RequestCameraFrameThread_Trigger(); });
  } catch (const std::system_error&) {
    KORVEL_TRACE("DispatchCmdTriggerStart", "CCommunicationKorvel::DispatchCmdTriggerStart Error( _beginthreadex ).\n");
    m_bRequestFrame = 0;
    m_bIsWaitingTrigger = 0;
    SetCameraCommand(ID_QZ650_CMD_TRG_STOP, 2000);
    StopDmaScan();
    return kCAM_WINAPI_ERROR;
  }
  m_bTriggerThreadExists = true;
  m_hTriggerEvent->set();
  KORVEL_TRACE("DispatchCmdTriggerStart", "CCommunicationKorvel::DispatchCmdTriggerStart End.\n");
  return kCAM_NO_ERROR;
}

tagCAM_ERROR CCommunicationKorvel::DispatchCmdTriggerNext() {
  std::lock_guard handlers(m_csTriggerThread);
  KORVEL_TRACE("DispatchCmdTriggerNext", "CCommunicationKorvel::DispatchCmdTriggerNext Start.\n");
  if (!m_bTriggerThreadExists || m_bTriggerThreadFinished != 0) {
    KORVEL_TRACE("DispatchCmdTriggerNext",
                 "CCommunicationKorvel::DispatchCmdTriggerNext Error( m_hRequestFrameThread_Trigger is NULL ).\n");
    return kCannotRandomTrigger;
  }
  if (m_bIsWaitingTrigger == 1) {
    KORVEL_TRACE("DispatchCmdTriggerNext",
                 "CCommunicationKorvel::DispatchCmdTriggerNext Error( m_bIsWaitingTrigger is TRUE ).\n");
    return kCannotRandomTrigger;
  }
  if (const tagCAM_ERROR code = SetCameraCommand(ID_QZ650_CMD_STL_TRANSEND, 2000); code != kCAM_NO_ERROR) {
    KORVEL_TRACE("DispatchCmdTriggerNext",
                 "CCommunicationKorvel::DispatchCmdTriggerNext SetCameraCommand( ID_QZ650_CMD_STL_TRANSEND ) Error.\n");
    return code;
  }
  m_bIsWaitingTrigger = 1;
  m_hTriggerEvent->set();
  KORVEL_TRACE("DispatchCmdTriggerNext", "CCommunicationKorvel::DispatchCmdTriggerNext End.\n");
  return kCAM_NO_ERROR;
}

tagCAM_ERROR CCommunicationKorvel::DispatchCmdTriggerStop() {
  std::lock_guard handlers(m_csTriggerThread);
  KORVEL_TRACE("DispatchCmdTriggerStop", "CCommunicationKorvel::DispatchCmdTriggerStop Start.\n");
  if (!m_bTriggerThreadExists) {
    KORVEL_TRACE("DispatchCmdTriggerStop",
                 "CCommunicationKorvel::DispatchCmdTriggerStop Error(m_hRequestFrameThread_Trigger is NULL).\n");
    return kCannotRandomTrigger;
  }
  if (const tagCAM_ERROR code = SetCameraCommand(ID_QZ650_CMD_TRG_STOP, 2000); code != kCAM_NO_ERROR) return code;
  StopTriggerThread();
  StopDmaScan();
  KORVEL_TRACE("DispatchCmdTriggerStop", "CCommunicationKorvel::DispatchCmdTriggerStop End.\n");
  return kCAM_NO_ERROR;
}

void CCommunicationKorvel::StopTriggerThread() {
  if (!m_bTriggerThreadExists) return;
  m_bRequestFrame = 0;
  m_hTriggerEvent->set();
  // The thread may sit in its interrupt wait: cancelled until it has ended.
  while (m_bTriggerThreadFinished == 0) {
    uint32_t info = 0;
    if (m_fn.ExtInterruptWaitCancel != nullptr) m_fn.ExtInterruptWaitCancel(m_hDriver, &info);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (m_hRequestFrameThread_Trigger.joinable()) m_hRequestFrameThread_Trigger.join();
  m_bIsWaitingTrigger = 0;
  m_bTriggerThreadExists = false;
}

bool CCommunicationKorvel::ReceiveTriggerFrame(bool first) {
  auto failed = [](const char* text) {
    KORVEL_TRACE("RequestCameraFrameThread_Trigger", "%s", text);
    return false;
  };
  uint32_t info = 0;
  if (!first && StartDmaScan() != kCAM_NO_ERROR)
    return failed("CCommunicationKorvel::RequestCameraFrameThread_Trigger Error( StartDmaScan ).\n");
  if (CheckKorvelError(m_fn.ExtInterruptMaskOpen(m_hDriver, 1, &info), info) != kCAM_NO_ERROR)
    return failed("CCommunicationKorvel::RequestCameraFrameThread_Trigger Error( Korvel_ExtInterruptMaskOpen ).\n");
  uint32_t interrupt = 0;
  const uint32_t waited = m_fn.ExtInterruptWait(m_hDriver, &interrupt, &info);
  if (waited == kKorvelWaitCancelled) {
    // Still armed: the next wake-up (a stop) decides.
    KORVEL_TRACE("RequestCameraFrameThread_Trigger",
                 "CCommunicationKorvel::RequestCameraFrameThread_Trigger Korvel_ExtInterruptWait Cancel\n");
    return true;
  }
  if (CheckKorvelError(waited, info) != kCAM_NO_ERROR)
    return failed("CCommunicationKorvel::RequestCameraFrameThread_Trigger Error( Korvel_ExtInterruptWait ).\n");
  DmaFrameInfo frameInfo{};
  {
    std::lock_guard lock(m_csAccess);
    frameInfo = m_stDmaFrameInfo;
    if (CheckKorvelError(m_fn.ImgDataDmaRead(m_hDriver, 1, m_dwDmaTransferSize, &info), info) != kCAM_NO_ERROR)
      return failed("CCommunicationKorvel::RequestCameraFrameThread_Trigger Error( Korvel_ImgDataDmaRead ).\n");
  }
  if (StopDmaScan() != kCAM_NO_ERROR)
    return failed("CCommunicationKorvel::RequestCameraFrameThread_Trigger Error( StopDmaScan ).\n");
  KorvelFrameBuffer* record = nullptr;
  for (auto& r : m_vecFrameBuffers) {
    if (r->inUse == 0) {
      record = r.get();
      break;
    }
  }
  const KorvelMappedBuffer* dma = FindMappedBuffer(1);
  // Disarmed before the frame is posted: its callback may hand the next buffer at once.
  m_bIsWaitingTrigger = 0;
  if (record != nullptr && dma != nullptr) {
    CopyDmaFrame(record, dma->buffer, frameInfo);
    record->inUse = 1;
    if (!Post(kFrameMessage, reinterpret_cast<uint64_t>(record), 0)) record->inUse = 0;
  }
  return true;
}

void CCommunicationKorvel::RequestCameraFrameThread_Trigger() {
  KORVEL_TRACE("RequestCameraFrameThread_Trigger", "CCommunicationKorvel::RequestCameraFrameThread_Trigger Start.\n");
  bool ok = WriteMemory(1, Korvel_REG_ADR_SHIFT_INDEX, 0) == kCAM_NO_ERROR;
  bool first = true;
  while (ok && m_bRequestFrame == 1) {
    m_hTriggerEvent->wait();
    m_hTriggerEvent->reset();
    if (m_bRequestFrame != 1) break;
    ok = ReceiveTriggerFrame(first);
    first = false;
  }
  KORVEL_TRACE("RequestCameraFrameThread_Trigger", "CCommunicationKorvel::RequestCameraFrameThread_Trigger end.");
  if (!ok) {
    StopDmaScan();
    SetCameraCommand(ID_QZ650_CMD_TRG_STOP, 2000);
    // Finished before the failure is told: a start made on the report collects this thread.
    m_bTriggerThreadFinished = 1;
    Post(kFrameMessage, 0, 1);
    return;
  }
  m_bTriggerThreadFinished = 1;  // exit code 0x1000
}
