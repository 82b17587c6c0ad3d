#include "boardlayer/CameraBoardQZ510.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "board_thread.h"
#include "platform/device_io.h"
#include "platform/events.h"
#include "platform/message_queue.h"
#include "version_info.h"

using namespace std::chrono_literals;
using boardlayer::instructionWord;
using boardlayer::paramRow;

namespace {
constexpr uint32_t kIoStartScan = 0x80002024;
constexpr uint32_t kIoLoadParam = 0x80002324;
constexpr uint32_t kIoFetchReply = 0x80002328;
constexpr uint32_t kIoSetStatus = 0x8000232C;
constexpr uint32_t kIoReadStatus = 0x80002330;
constexpr uint32_t kIoReleaseReply = 0x80002334;
constexpr uint32_t kIoReplyStatus = 0x80002338;
constexpr uint32_t kIoSendWord = 0x8000233C;
constexpr uint32_t kIoNotifyWord = 0x80002340;
constexpr uint32_t kIoWriteTable = 0x80002344;
constexpr uint32_t kIoReadTable = 0x80002348;
constexpr uint32_t kIoNotifyWord2 = 0x8000234C;
constexpr uint32_t kIoAcknowledge2 = 0x80002350;
constexpr uint32_t kIoFpgaStatus = 0x80002354;

constexpr uint16_t kReadWord = 0x1003;
constexpr uint16_t kWriteWord = 0x1004;
constexpr auto kCommandWait = 5000ms;
constexpr long kMaxTable = 8192;

#pragma pack(push, 1)
struct ParamRequest {
  uint16_t address, offset, value;
};
struct TableRequest {
  uint32_t table, zero;
  uint64_t buffer;
  uint32_t length, zero2;
};
#pragma pack(pop)
}  // namespace

CCameraBoardQZ510::CCameraBoardQZ510(int modelIndex) { m_nModelIndex = modelIndex; }

CCameraBoardQZ510::~CCameraBoardQZ510() {
  // A thread that stopped itself may still be on its way out of the board.
  m_departures.waitForOthers();
  // An owner that forgot Exit must not leave threads running on a freed board.
  if (m_bInitialized) Exit();
  StopMessageThread();
  m_bReplyWait = 0;
  m_bSendWait = 0;
}

bool CCameraBoardQZ510::LockCommand(CommandLock& lock) {
  return lock.acquire(m_hCommandMutex.get(), kCommandWait);
}

void CCameraBoardQZ510::RaiseEvent(tagMAL_MESSAGE message) { CallbackFunc(message, 0, 0, nullptr, this); }

// ---- life cycle ------------------------------------------------------------

tagMALRESULT CCameraBoardQZ510::Initialize(long, long* const board) {
  // One start at a time, never beside an exit: a second one would replace running
  // threads. On one of the board's own threads the start under way is not waited for.
  std::unique_lock life(m_lifeLock, std::defer_lock);
  if (!boardlayer::takeTurn(OnBoardThread(), life)) return MAL_ERR_NOT_READY;
  // Running threads are never replaced: an initialised board keeps its result.
  if (m_bInitialized) return static_cast<tagMALRESULT>(m_lInitResult);
  m_bServiceStart = 1;
  m_pcDriverFileName = "Mal.sys";
  m_bBoardActive = 1;
  AddRef();
  m_bHoldsDriverRef = true;
  m_lReplyTimeOut = 500;
  m_lSendTimeOut = 500;
  m_hReplyEvent.reset(new (std::nothrow) platform::Event(platform::Event::Reset::Auto));
  m_hSendEvent.reset(new (std::nothrow) platform::Event(platform::Event::Reset::Auto));
  if (!m_hReplyEvent || !m_hSendEvent) {
    ExitLocked();
    return MAL_ERR_NO_RESOURCE;
  }
  m_hCommandMutex = std::make_unique<boardlayer::TimedRecursiveLock>();
  m_bMessageStop = 0;
  platform::Event ready(platform::Event::Reset::Manual);
  try {
    // The thread's queue exists before any message can be posted to it.
    m_hMessageThread = std::make_unique<std::thread>([this, &ready] {
      EnterBoardThread();
      platform::createThreadQueue();
      m_dwMessageThreadId = platform::currentThreadId();
      ready.set();
      PreTranslateMessageProc(this);
    });
  } catch (const std::system_error&) {
    ExitLocked();
    return MAL_ERR_NO_RESOURCE;
  }
  ready.wait();
  m_bInitialized = true;
  m_lInitResult = CMalAd::Initialize(1, board);
  if (m_lInitResult != MAL_OK) {
    // A failed start leaves nothing running, so that a retry starts afresh.
    ExitLocked();
  }
  return static_cast<tagMALRESULT>(m_lInitResult);
}

tagMALRESULT CCameraBoardQZ510::Exit() {
  // One exit at a time: a second caller finds the board exited.
  std::unique_lock life(m_lifeLock, std::defer_lock);
  if (!boardlayer::takeTurn(OnBoardThread(), life)) return MAL_OK;
  return ExitLocked();
}

tagMALRESULT CCameraBoardQZ510::ExitLocked() {
  // A command waiting for the head's answer on another thread gives up.
  EndWaits();
  StopMessageThread();
  tagMALRESULT result = MAL_OK;
  if (m_bInitialized && m_lInitResult != MAL_ERR_FAILED) result = CMalAd::Exit();
  m_bInitialized = false;
  if (m_bHoldsDriverRef) {
    m_bHoldsDriverRef = false;
    if (Release() != 0) return MAL_ERR_IO;
  }
  return result;
}

void CCameraBoardQZ510::PreTranslateMessageProc(CCameraBoardQZ510* board) {
  board->TranslateMessageProc();
  board->CloseThreadQueue();
  board->LeaveBoardThread();
}

int CCameraBoardQZ510::TranslateMessageProc() {
  while (!m_bMessageStop) {
    auto m = platform::getThreadMessage(200ms);
    if (!m) continue;
    if (m->message == WM_MAL_QUIT) break;
    CMalAd::HookCallback(static_cast<tagMAL_MESSAGE>(m->message), m->wParam, m->lParam);
    if (boardlayer::stoppedItself()) break;
  }
  return 1;
}

void CCameraBoardQZ510::StopMessageThread() {
  boardlayer::stopBoardThread(m_hMessageThread,
                              {&m_bMessageStop, &m_dwMessageThreadId, nullptr, false, &m_departures});
}

// ---- notifications ---------------------------------------------------------

tagMALRESULT CCameraBoardQZ510::ReadNotifyWord(uint32_t code, uint16_t* word) {
  return DeviceRequest(code, nullptr, 0, word, sizeof *word);
}

tagMALRESULT CCameraBoardQZ510::HookCallback(tagMAL_MESSAGE message, uint64_t wParam, int64_t lParam) {
  if (message == MM_CAMERA_NOTIFY) {
    uint16_t word = static_cast<uint16_t>(lParam & 0xFFFF);
    if (lParam == 0) {
      if (tagMALRESULT r = ReadNotifyWord(kIoNotifyWord, &word); r != MAL_OK) return r;
    }
    switch (word) {
      case 0x0001: RaiseEvent(CAM_INIT_COMPLETE); break;
      case 0x0003:
        if (m_bReplyWait && m_hReplyEvent) m_hReplyEvent->set();
        break;
      case 0x0004:
        if (m_bSendWait && m_hSendEvent) m_hSendEvent->set();
        break;
      case 0x0005: RaiseEvent(CAM_ERROR_HAPPEN); break;
      case 0x0006: RaiseEvent(CAM_LIGHT_PATH_SHUTTER_COMPLETE); break;
      case 0x0008: RaiseEvent(CAM_QZ630_CAMERAHEAD_POWER_ON_COMPLETE); break;
      case 0x0009: RaiseEvent(CAM_QZ630_CAMERAHEAD_POWER_OFF_COMPLETE); break;
      case 0x000A: RaiseEvent(CAM_QZ630_CAMERAHEAD_INIT_COMPLETE); break;
      case 0x000B: RaiseEvent(CAM_LNK_PORT_OPEN_COMPLETE); break;
      case 0x000C: RaiseEvent(CAM_LNK_PORT_CLOSE_COMPLETE); break;
      case 0x000D:
        if (const uint32_t t = m_dwDownlinkSendThreadId)
          platform::postThreadMessage(t, MM_CAMERA_NOTIFY, 0, 0);
        else
          RaiseEvent(CAM_LNK_SEND_FRAME_COMPLETE);
        break;
      case 0x000F:
        if (const uint32_t t = m_dwUplinkReceiveThreadId)
          platform::postThreadMessage(t, MM_CAMERA_NOTIFY, 0, 0);
        else
          RaiseEvent(CAM_LNK_FRAME_RECEIVE);
        break;
      case 0x0010: RaiseEvent(CAM_COLOR_CCD_INIT_COMPLETE); break;
      case 0x0012: RaiseEvent(CAM_MONOCHROME_CCD_INIT_COMPLETE); break;
      case 0x0014: RaiseEvent(CAM_QZ630_CAMERAHEAD_POWER_ON_COMPLETE); break;
      case 0x0200: RaiseEvent(CAM_EXT_TRIGGER); break;
      case 0x0202: RaiseEvent(CAM_SIA_CAPTURE_COMPLETE_SINGLE); break;
      case 0x0203: RaiseEvent(CAM_SIA_CAPTURE_COMPLETE_SHIFT); break;
      case 0x0209: RaiseEvent(CAM_SIA_CAPTURE_DARK_START); break;
      case 0x0F00:
      case 0x0F01:
      case 0x0F02:
      case 0x0F03:
      case 0x0F04:
      case 0x0F05: RaiseEvent(static_cast<tagMAL_MESSAGE>(CAM_UPDATE_INIT_COMPLETE + (word - 0x0F00))); break;
      case 0x0F06: RaiseEvent(CAM_CU_UPDATE_MODE_CHANGE_COMPLETE); break;
      default: break;
    }
    return MAL_OK;
  }
  if (message == MM_CAMERA_NOTIFY2) {
    uint16_t word = static_cast<uint16_t>(lParam & 0xFFFF);
    if (lParam == 0) {
      if (tagMALRESULT r = ReadNotifyWord(kIoNotifyWord2, &word); r != MAL_OK) return r;
    }
    switch (word) {
      case 0x0005: RaiseEvent(CAM_ERROR_HAPPEN); break;
      case 0x0200: RaiseEvent(CAM_EXT_TRIGGER); break;
      case 0x0202: RaiseEvent(CAM_SIA_CAPTURE_COMPLETE_SINGLE); break;
      case 0x0203: RaiseEvent(CAM_SIA_CAPTURE_COMPLETE_SHIFT); break;
      case 0x000E:
        CompleteAsynchronousWithInterFactor(14);
        if (const uint32_t t = m_dwUplinkReceiveThreadId)
          platform::postThreadMessage(t, MM_CAMERA_NOTIFY2, 0, 0);
        else
          RaiseEvent(CAM_LNK_FRAME_RECEIVE_READY);
        break;
      default: break;
    }
    return MAL_OK;
  }
  if (const uint32_t t = m_dwMessageThreadId) platform::postThreadMessage(t, message, wParam, lParam);
  return MAL_OK;
}

// ---- hand-shake helpers ----------------------------------------------------

tagMALRESULT CCameraBoardQZ510::SetStatus(uint32_t index, uint32_t value) {
  const uint32_t in[2] = {index, value};
  return DeviceRequest(kIoSetStatus, in, sizeof in);
}

tagMALRESULT CCameraBoardQZ510::ReadStatus(uint32_t index, uint32_t* value) {
  return DeviceRequest(kIoReadStatus, &index, sizeof index, value, sizeof *value);
}

tagMALRESULT CCameraBoardQZ510::ResetNotificationDoneStatus() { return SetStatus(3, 8); }

void CCameraBoardQZ510::WaitHighResolutionTime(long microseconds) {
  // The head's timing is finer than a sleep: spin on the steady clock.
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
  while (std::chrono::steady_clock::now() < until) {
  }
}

bool CCameraBoardQZ510::IsRxNDNWaitInstruction(uint16_t word) const {
  const bool laterModel = m_nModelIndex >= 3 && m_nModelIndex <= 6;
  return !(laterModel && (word < 0x1100 || word > 0x12FF));
}

tagMALRESULT CCameraBoardQZ510::WaitForNotificationDone(long limitMicroseconds) {
  const auto start = std::chrono::steady_clock::now();
  const auto limit = std::chrono::microseconds(limitMicroseconds);
  uint32_t status = 0;
  for (;;) {
    uint32_t now = 0;
    const tagMALRESULT r = ReadStatus(3, &now);
    const bool passed = std::chrono::steady_clock::now() - start > limit;
    if (r != MAL_OK) return passed && status != 9 ? MAL_ERR_TIMEOUT : r;
    status = now;
    if (status != 8) return (!passed || status == 9) ? MAL_OK : MAL_ERR_TIMEOUT;
    if (passed) return MAL_ERR_TIMEOUT;
  }
}

tagMALRESULT CCameraBoardQZ510::CheckFWSendStatus() {
  uint32_t status = 0;
  if (tagMALRESULT r = ReadStatus(2, &status); r != MAL_OK) return r;
  return status == 4 ? MAL_OK : MAL_ERR_INVALID_PARAM;
}

// ---- instructions ----------------------------------------------------------

tagMALRESULT CCameraBoardQZ510::InstructCamera(tagE_INSID instruction) {
  CommandLock lock;
  if (!LockCommand(lock)) return MAL_ERR_IO;
  Log("InstructCamera(%p, %d)", static_cast<void*>(this), static_cast<int>(instruction));
  if (instruction < 8 || instruction > 70) return MAL_ERR_INVALID_PARAM;
  const uint16_t word = instructionWord(instruction);
  if (word == 0xFFFF) return MAL_ERR_INVALID_PARAM;
  if (tagMALRESULT r = ResetNotificationDoneStatus(); r != MAL_OK) return r;
  if (tagMALRESULT r = DeviceRequest(kIoSendWord, &word, sizeof word); r != MAL_OK) return r;
  WaitHighResolutionTime(500);
  tagMALRESULT result = MAL_OK;
  if (IsRxNDNWaitInstruction(word)) {
    result = WaitForNotificationDone(100000);
    if (result != MAL_OK) {
      uint16_t discarded = 0;
      ReadNotifyWord(kIoNotifyWord, &discarded);
    }
  }
  WaitHighResolutionTime(70);
  return result;
}

// ---- parameters ------------------------------------------------------------

tagMALRESULT CCameraBoardQZ510::WriteWords(unsigned long address, uint16_t writeWord, const uint16_t* data,
                                           long length, uint16_t offset, bool discardOnTimeOut) {
  const long words = length / 2;
  if (words > 0 && !data) return MAL_ERR_INVALID_PARAM;
  tagMALRESULT result = MAL_OK;
  for (long i = 0; i < words; ++i) {
    const ParamRequest request{static_cast<uint16_t>(address), static_cast<uint16_t>(offset + i), data[i]};
    if ((result = DeviceRequest(kIoLoadParam, &request, sizeof request)) != MAL_OK) break;
    if ((result = SetStatus(0, 1)) != MAL_OK) break;
    m_bSendWait = 1;
    if ((result = DeviceRequest(kIoSendWord, &writeWord, sizeof writeWord)) != MAL_OK) break;
    bool ended = false;
    if (!WaitOrEnd(*m_hSendEvent, std::chrono::milliseconds(m_lSendTimeOut.load()), &ended)) {
      if (ended) {
        result = MAL_ERR_NOT_READY;
        break;
      }
      if (discardOnTimeOut) {
        uint16_t discarded = 0;
        ReadNotifyWord(kIoNotifyWord, &discarded);
      }
      result = MAL_ERR_TIMEOUT;
      break;
    }
    m_bSendWait = 0;
    uint32_t sent = 0;
    if ((result = ReadStatus(1, &sent)) != MAL_OK) break;
    if (sent != 3) {
      result = MAL_ERR_FAILED;
      break;
    }
    if ((result = CheckFWSendStatus()) != MAL_OK) break;
  }
  m_bSendWait = 0;
  return result;
}

tagMALRESULT CCameraBoardQZ510::SetCameraParamSub(tagE_PRMID id, uint16_t* data, long length) {
  if (id < 0 || id > 175) return MAL_ERR_INVALID_PARAM;
  const auto& row = paramRow(id);
  if (row.writeCode == 0xFFFF || row.writeClass == 0xFFFF) return MAL_ERR_INVALID_PARAM;
  if (boardlayer::isLookUpTable(id)) {
    if (length <= 0 || !data) return MAL_ERR_INVALID_PARAM;
    void* memory = nullptr;
    if (AllocateMemory(&memory, length) != MAL_OK || !memory) return MAL_ERR_NO_RESOURCE;
    std::memcpy(memory, data, static_cast<size_t>(length / 2) * 2);
    const TableRequest request{row.writeCode, 0, reinterpret_cast<uint64_t>(memory),
                               static_cast<uint32_t>(std::min(length, kMaxTable)), 0};
    const tagMALRESULT result = DeviceRequest(kIoWriteTable, &request, sizeof request);
    FreeMemory(memory);
    return result;
  }
  return WriteWords(row.writeCode, instructionWord(static_cast<int>(row.writeClass)), data, length,
                    0, true);
}

tagMALRESULT CCameraBoardQZ510::SetCameraParam(tagE_PRMID id, uint16_t* data, long length) {
  CommandLock lock;
  if (!LockCommand(lock)) return MAL_ERR_IO;
  Log("SetCameraParameter(%p, %ld, %ld)", static_cast<void*>(this), static_cast<long>(id), length);
  return SetCameraParamSub(id, data, length);
}

tagMALRESULT CCameraBoardQZ510::SetCameraParam(tagE_PRMID id, uint16_t* data, long length, uint16_t offset) {
  CommandLock lock;
  if (!LockCommand(lock)) return MAL_ERR_IO;
  Log("SetCameraParameter(%p, %ld, %ld, 0x%04X)", static_cast<void*>(this), static_cast<long>(id), length, offset);
  if (id < 0 || id > 175 || boardlayer::isLookUpTable(id)) return MAL_ERR_INVALID_PARAM;
  const auto& row = paramRow(id);
  if (row.writeCode == 0xFFFF || row.writeClass == 0xFFFF) return MAL_ERR_INVALID_PARAM;
  return WriteWords(row.writeCode, instructionWord(static_cast<int>(row.writeClass)), data, length,
                    offset, false);
}

tagMALRESULT CCameraBoardQZ510::SetCameraParam(unsigned long address, uint16_t* data, long length) {
  CommandLock lock;
  if (!LockCommand(lock)) return MAL_ERR_IO;
  Log("SetCameraParameter(%p, %ld, %ld)", static_cast<void*>(this), static_cast<long>(address), length);
  return WriteWords(address, kWriteWord, data, length, 0, true);
}

tagMALRESULT CCameraBoardQZ510::SetCameraParam(unsigned long address, uint16_t* data, long length, uint16_t offset) {
  CommandLock lock;
  if (!LockCommand(lock)) return MAL_ERR_IO;
  Log("SetCameraParameter( %p, %ld, %ld, %ld )", static_cast<void*>(this), static_cast<long>(address), length,
      static_cast<long>(offset));
  return WriteWords(address, kWriteWord, data, length, offset, true);
}

tagMALRESULT CCameraBoardQZ510::GetData(unsigned long address, uint16_t readWord, uint16_t* data, long* length,
                                        uint16_t offset) {
  if (!length) return MAL_ERR_INVALID_PARAM;
  const long words = *length / 2;
  if (words > 0 && !data) return MAL_ERR_INVALID_PARAM;
  if (offset == 0xFFFF) offset = 0;
  tagMALRESULT result = MAL_OK;
  for (long k = 0; k < words; ++k) {
    const ParamRequest request{static_cast<uint16_t>(address), static_cast<uint16_t>(offset + k), 0};
    if ((result = DeviceRequest(kIoLoadParam, &request, sizeof request)) != MAL_OK) break;
    if ((result = SetStatus(0, 1)) != MAL_OK) break;
    m_bReplyWait = 1;
    if ((result = DeviceRequest(kIoSendWord, &readWord, sizeof readWord)) != MAL_OK) break;
    bool ended = false;
    if (!WaitOrEnd(*m_hReplyEvent, std::chrono::milliseconds(m_lReplyTimeOut.load()), &ended)) {
      if (ended) {
        result = MAL_ERR_NOT_READY;
        break;
      }
      uint16_t discarded = 0;
      ReadNotifyWord(kIoNotifyWord, &discarded);
      result = MAL_ERR_TIMEOUT;
      break;
    }
    m_bReplyWait = 0;
    if ((result = CheckFWSendStatus()) != MAL_OK) break;
    const uint32_t zero = 0;
    uint32_t status = 0;
    if ((result = DeviceRequest(kIoReplyStatus, &zero, sizeof zero, &status, sizeof status)) != MAL_OK) break;
    if (status != 1) {
      result = MAL_ERR_FAILED;
      break;
    }
    uint16_t reply[3] = {};
    if ((result = DeviceRequest(kIoFetchReply, nullptr, 0, reply, sizeof reply)) != MAL_OK) break;
    const uint64_t zero64 = 0;
    if ((result = DeviceRequest(kIoReleaseReply, &zero64, sizeof zero64)) != MAL_OK) break;
    data[k] = reply[2];
  }
  m_bReplyWait = 0;
  if (result == MAL_OK) *length = 2 * words;
  return result;
}

tagMALRESULT CCameraBoardQZ510::GetCameraParam(tagE_PRMID id, uint16_t* data, long* length) {
  CommandLock lock;
  if (!LockCommand(lock)) return MAL_ERR_IO;
  Log("GetCameraParameter(%p, %ld, %ld)", static_cast<void*>(this), static_cast<long>(id), length ? *length : 0L);
  if (id < 0 || id > 175 || !length) return MAL_ERR_INVALID_PARAM;
  const auto& row = paramRow(id);
  if (row.readCode == 0xFFFF || row.readClass == 0xFFFF) return MAL_ERR_INVALID_PARAM;
  if (boardlayer::isLookUpTable(id)) {
    if (*length <= 0 || !data) return MAL_ERR_INVALID_PARAM;
    const long bytes = std::min(*length, kMaxTable);
    void* memory = nullptr;
    if (AllocateMemory(&memory, bytes) != MAL_OK || !memory) return MAL_ERR_NO_RESOURCE;
    const TableRequest request{row.readCode, 0, reinterpret_cast<uint64_t>(memory), static_cast<uint32_t>(bytes), 0};
    const tagMALRESULT result = DeviceRequest(kIoReadTable, &request, sizeof request);
    if (result == MAL_OK) {
      std::memcpy(data, memory, static_cast<size_t>(bytes / 2) * 2);
      *length = bytes & ~1L;
    }
    FreeMemory(memory);
    return result;
  }
  return GetData(row.readCode, instructionWord(static_cast<int>(row.readClass)), data, length, 0);
}

tagMALRESULT CCameraBoardQZ510::GetCameraParam(tagE_PRMID id, uint16_t* data, long* length, uint16_t offset) {
  CommandLock lock;
  if (!LockCommand(lock)) return MAL_ERR_IO;
  Log("GetCameraParameter(%p, %ld, %ld, 0x%04X)", static_cast<void*>(this), static_cast<long>(id),
      length ? *length : 0L, offset);
  if (id < 0 || id > 175 || boardlayer::isLookUpTable(id)) return MAL_ERR_INVALID_PARAM;
  const auto& row = paramRow(id);
  if (row.readCode == 0xFFFF || row.readClass == 0xFFFF) return MAL_ERR_INVALID_PARAM;
  return GetData(row.readCode, instructionWord(static_cast<int>(row.readClass)), data, length, offset);
}

tagMALRESULT CCameraBoardQZ510::GetCameraParam(unsigned long address, uint16_t* data, long* length) {
  CommandLock lock;
  if (!LockCommand(lock)) return MAL_ERR_IO;
  Log("GetCameraParameter(%p, %ld, %ld)", static_cast<void*>(this), static_cast<long>(address), length ? *length : 0L);
  return GetData(address, kReadWord, data, length, 0);
}

tagMALRESULT CCameraBoardQZ510::GetCameraParam(unsigned long address, uint16_t* data, long* length, uint16_t offset) {
  CommandLock lock;
  if (!LockCommand(lock)) return MAL_ERR_IO;
  Log("GetCameraParameter(%p, %ld, %ld)", static_cast<void*>(this), static_cast<long>(address), length ? *length : 0L);
  return GetData(address, kReadWord, data, length, offset);
}

tagMALRESULT CCameraBoardQZ510::GetCameraError(long* error) {
  CommandLock lock;
  const bool locked = LockCommand(lock);
  uint16_t word = 0;
  long length = 2;
  if (locked && GetCameraParam(PRMID_CAMERA_ERROR, &word, &length) == MAL_OK && error) *error = word;
  uint16_t zero = 0;
  return SetCameraParam(PRMID_CAMERA_ERROR, &zero, length);
}

tagMALRESULT CCameraBoardQZ510::GetFPGAConfigurationStatus(tagE_CONFIGSTATUS* status) {
  if (!status) return MAL_ERR_INVALID_PARAM;
  uint16_t word = 0;
  const tagMALRESULT r = DeviceRequest(kIoFpgaStatus, nullptr, 0, &word, sizeof word);
  *status = (r == MAL_OK && word != 0) ? CONFIG_CONFIGURED : CONFIG_NOT_CONFIGURED;
  return r;
}

// ---- scans -----------------------------------------------------------------

tagMALRESULT CCameraBoardQZ510::PrepareToScan(tagMAL_MESSAGE message, unsigned long packetSize, long asynchronous,
                                              long fourth, long reallocate, long packets, int seventh) {
  CommandLock lock;
  if (!LockCommand(lock)) return MAL_ERR_IO;
  Log("malPrepareToScan(%p, %d, %d, %d, %d, %d, %d, %d)", static_cast<void*>(this), static_cast<int>(message),
      static_cast<int>(packetSize), static_cast<int>(asynchronous), static_cast<int>(fourth),
      static_cast<int>(reallocate), static_cast<int>(packets), seventh);
  if (m_stActiveRegion.xLength == 0 || m_stActiveRegion.yLength == 0) return MAL_ERR_NOT_READY;
  const unsigned long bytesPerLine = BytesPerLine();
  if (bytesPerLine == 0) return MAL_ERR_NOT_READY;
  unsigned long lines = 0;
  if (m_nModelIndex >= 0 && m_nModelIndex <= 2) {
    lines = packetSize / bytesPerLine;
    if (lines == 0) return MAL_ERR_INVALID_PARAM;
    if (lines * bytesPerLine != packetSize) return MAL_ERR_NOT_SUPPORTED;
  } else {
    // The camera's frame header comes before the lines.
    const unsigned long header = m_nModelIndex == 3 ? 8192 : 12288;
    lines = packetSize > header ? (packetSize - header) / bytesPerLine : 0;
    if (lines == 0) return MAL_ERR_INVALID_PARAM;
  }
  return PrepareTransfer(packetSize, asynchronous, fourth, reallocate, packets, seventh,
                         static_cast<uint32_t>(lines), static_cast<uint32_t>(lines), true);
}

tagMALRESULT CCameraBoardQZ510::StartScan(tagMAL_STARTSTOPMODES mode) {
  CommandLock lock;
  if (!LockCommand(lock)) return MAL_ERR_IO;
  Log("malStartScan(%p, %d)", static_cast<void*>(this), static_cast<int>(mode));
  m_bScanStopped = 0;
  const uint32_t in = static_cast<uint32_t>(mode);
  return DeviceRequest(kIoStartScan, &in, sizeof in) == MAL_OK ? MAL_OK : MAL_ERR_IO;
}

tagMALRESULT CCameraBoardQZ510::SetTimeOut(long ms) {
  if (ms < 0 || ms > 30000) return MAL_ERR_INVALID_PARAM;
  m_lReplyTimeOut = static_cast<int32_t>(ms);
  m_lSendTimeOut = static_cast<int32_t>(ms);
  return MAL_OK;
}

tagMALRESULT CCameraBoardQZ510::GetTimeOut(long* ms) {
  if (!ms) return MAL_ERR_INVALID_PARAM;
  *ms = m_lReplyTimeOut;
  return MAL_OK;
}

// Unlike the driver object's forms, these do not depend on the register-access switch.
tagMALRESULT CCameraBoardQZ510::ReadRegister(tagMAL_SPACE space, unsigned long address, unsigned long count,
                                             unsigned long* values) {
  return TransferRegisters(false, space, address, count, values, false);
}

tagMALRESULT CCameraBoardQZ510::WriteRegister(tagMAL_SPACE space, unsigned long address, unsigned long count,
                                              unsigned long* values) {
  return TransferRegisters(true, space, address, count, values, false);
}

#define QZ510_LOCKED_AD_CALL(call)      \
  CommandLock lock;                     \
  if (!LockCommand(lock)) return MAL_ERR_IO; \
  return call

tagMALRESULT CCameraBoardQZ510::SetActiveExtent(tagMAL_AXIS axis, long length, long offset) {
  QZ510_LOCKED_AD_CALL(CMalAd::SetActiveExtent(axis, length, offset));
}
tagMALRESULT CCameraBoardQZ510::SetSamplingMode(tagMAL_SAMPLINGMODE mode) {
  QZ510_LOCKED_AD_CALL(CMalAd::SetSamplingMode(mode));
}
tagMALRESULT CCameraBoardQZ510::SetXYZSynchronous(tagMAL_SCANSYNCHRONOUSMODE mode) {
  QZ510_LOCKED_AD_CALL(CMalAd::SetXYZSynchronous(mode));
}
tagMALRESULT CCameraBoardQZ510::SetNumberOfChannels(tagMAL_CHANNEL channels) {
  QZ510_LOCKED_AD_CALL(CMalAd::SetNumberOfChannels(channels));
}
tagMALRESULT CCameraBoardQZ510::SetBitsPerSample(unsigned long bits) {
  QZ510_LOCKED_AD_CALL(CMalAd::SetBitsPerSample(bits));
}
tagMALRESULT CCameraBoardQZ510::ReadData(void* buffer, void** data, unsigned long size) {
  QZ510_LOCKED_AD_CALL(CMalAd::ReadData(buffer, data, size));
}
tagMALRESULT CCameraBoardQZ510::StopScan(tagMAL_STARTSTOPMODES mode) { QZ510_LOCKED_AD_CALL(CMalAd::StopScan(mode)); }

#undef QZ510_LOCKED_AD_CALL

// ---- identity and second channel --------------------------------------------

tagE_INTERNAL_VIRTUAL_LEVEL CCameraBoardQZ510::GetVirtualLevel() const { return VIRTUAL_REAL; }

int CCameraBoardQZ510::GetVirtualName(char* name, unsigned long size) const {
  return CopyVirtualName("CCameraBoardQZ510", name, size);
}

tagMALRESULT CCameraBoardQZ510::GetDllVersion(char* text) const {
  return boardlayer::formatLibraryVersion(text) ? MAL_OK : MAL_ERR_FAILED;
}

tagMALRESULT CCameraBoardQZ510::GetVersion(char* text) const { return GetDllVersion(text); }

tagMALRESULT CCameraBoardQZ510::QueryFileVersion(const char* path, char* text) {
  if (!path || !text) return MAL_ERR_INVALID_PARAM;
  auto info = boardlayer::readVersionInfo(path);
  if (!info) return MAL_ERR_INVALID_PARAM;
  auto it = info->find("FileVersion");
  if (it == info->end()) return MAL_ERR_FAILED;
  std::strcpy(text, it->second.c_str());
  return MAL_OK;
}

tagMALRESULT CCameraBoardQZ510::GetSysVersion(char* text) {
  return QueryFileVersion("drivers/MalAD.sys", text) == MAL_OK ? MAL_OK : MAL_ERR_FAILED;
}

tagMALRESULT CCameraBoardQZ510::CompleteAsynchronous() {
  uint16_t word = 0;
  if (tagMALRESULT r = ReadNotifyWord(kIoNotifyWord2, &word); r != MAL_OK) return r;
  word |= 0x1000;
  return DeviceRequest(kIoAcknowledge2, &word, sizeof word);
}

tagMALRESULT CCameraBoardQZ510::CompleteAsynchronousWithInterFactor(uint16_t factor) {
  const uint16_t word = factor | 0x1000;
  return DeviceRequest(kIoAcknowledge2, &word, sizeof word);
}

void CCameraBoardQZ510::SetUplinkReceiveThreadID(unsigned int thread) { m_dwUplinkReceiveThreadId = thread; }
void CCameraBoardQZ510::SetDownlinkSendThreadID(unsigned int thread) { m_dwDownlinkSendThreadId = thread; }
