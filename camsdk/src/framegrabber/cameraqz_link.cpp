// CCameraQZ: the serial link to the camera head. Frames travel through board
// memory; while the link is open a downlink thread sends them one at a time
// under a time-out and an uplink thread keeps the receiver armed.
#include <chrono>
#include <cstring>
#include <deque>
#include <system_error>
#include <thread>

#include "boardlayer/VirtualCamera.h"
#include "entry/sdkframe.h"
#include "framegrabber/cameraqz.h"
#include "platform/events.h"
#include "platform/message_queue.h"
#include "platform/mmtimer.h"

namespace {

enum : int32_t {
  ID_CAMPRM_LNK_BAUDRATE = 102,
  ID_CAMPRM_LNK_STATUS = 103,
  ID_CAMPRM_LNK_OPTION = 104,
  ID_CAMINST_LNK_OPEN = 43,
  ID_CAMINST_LNK_CLOSE = 45,
  ID_CAMINST_LNK_SEND = 47,
  ID_CAMINST_LNK_RECEIVE_READY = 51,
};

constexpr uint32_t WM_LNK_SEND_REQUEST = 1194;
constexpr uint32_t WM_LNK_CLEAR_QUEUE = 1636;

constexpr uint32_t MAX_LNK_PACKET_SIZE = 640;
constexpr uint32_t kLnkFrameMax = MAX_LNK_PACKET_SIZE + 2;
constexpr uint32_t kDownlinkAddress = 0x45000;
constexpr uint32_t kUplinkAddress = 0x41000;
constexpr uint32_t kNoOption = 0xFFFFFFFFu;
constexpr uint32_t kUserOutputWord = 108;
constexpr uint32_t kUserOutputBit = 0x10000;
constexpr size_t kSendQueueLimit = 50;
constexpr size_t kRingFrames = 10;
constexpr size_t kRingFrameBytes = 1000;

constexpr tagCAM_ERROR kLnkTransferFailed = static_cast<tagCAM_ERROR>(156);
constexpr tagCAM_ERROR kLnkSendTimeOut = static_cast<tagCAM_ERROR>(157);
constexpr tagCAM_ERROR kLnkBadPayload = static_cast<tagCAM_ERROR>(159);
// Nothing received to read: the call comes at a time it cannot serve.
constexpr tagCAM_ERROR kLnkNoFrame = kCAM_API_CALLED_IN_INVALID_STATE;
constexpr tagCAM_ERROR kLnkBadBaudRate = static_cast<tagCAM_ERROR>(160);
constexpr tagCAM_ERROR kLnkPostFailed = static_cast<tagCAM_ERROR>(178);
constexpr tagCAM_ERROR kLnkQueueFull = static_cast<tagCAM_ERROR>(179);
constexpr tagCAM_ERROR kLnkFrameDropped = static_cast<tagCAM_ERROR>(180);

uint32_t wordsOf(uint32_t frameLength) { return (frameLength + 3) / 4; }

bool isOpen(tagCAM_LNK_STATUS status) {
  return status == kCAM_LNK_READY || status == kCAM_LNK_FRAME_SENDING || status == kCAM_LNK_FRAME_RECEIVING;
}

// A framed request: the length (payload + 2, low byte first), then the
// payload, padded to whole words. The downlink thread owns it once posted.
std::unique_ptr<uint32_t[]> frameOf(const uint8_t* payload, uint32_t length) {
  const uint32_t frameLength = length + 2;
  std::unique_ptr<uint32_t[]> words(new (std::nothrow) uint32_t[wordsOf(frameLength)]());
  if (!words) return words;
  auto* bytes = reinterpret_cast<uint8_t*>(words.get());
  bytes[0] = static_cast<uint8_t>(frameLength);
  bytes[1] = static_cast<uint8_t>(frameLength >> 8);
  if (length) std::memcpy(bytes + 2, payload, length);
  return words;
}

struct tagLNK_SEND_MESSAGE {
  std::unique_ptr<uint32_t[]> buffer;
  uint32_t length;
};

}  // namespace

// ---- frame of the operations ------------------------------------------------------------------

bool CCameraQZ::HasLnk() {
  const long type = GetCameraType();
  if (type == 3 || type == 5 || type == 6) return true;
  SetError(kCAM_API_NOT_SUPPORTED);
  return false;
}

bool CCameraQZ::CheckLnk(int bSynchronized, int32_t function, bool synchronous) {
  if (!HasLnk()) return false;
  if ((bSynchronized != 0) != synchronous) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return false;
  }
  if (!CheckState(function)) return false;
  if (!m_pCCameraDriver) {
    SetError(kCAM_API_CALLED_IN_INVALID_STATE);
    return false;
  }
  return true;
}

void CCameraQZ::ReportLnk(int32_t id, uint64_t wParam, tagCAM_ERROR error) {
  ReserveReportAbove(static_cast<tagMAL_MESSAGE>(id), wParam, error, nullptr, this, 1);
}

bool CCameraQZ::WaitLnkFlag(const std::atomic<int32_t>& flag) {
  for (int i = 0; i < 10 && !flag.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return flag.load() != 0;
}

// ---- open and close ---------------------------------------------------------------------------

int CCameraQZ::LnkUartOpen(int bSynchronized, uint32_t baudRate, uint32_t option) {
  if (!HasLnk()) return 0;
  if (!bSynchronized) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return 0;
  }
  uint16_t code = 0;
  switch (baudRate) {
    case 19200: code = 0; break;
    case 115200: code = 1; break;
    case 57600: code = 2; break;
    default: SetError(kLnkBadBaudRate); return 0;
  }
  if (!CheckState(176)) return 0;
  // Looked at under the link's lock: of two opens at once, the second finds the link open.
  std::lock_guard lock(m_csLnk);
  if ((isOpen(m_lLnkReceiveStatus) && isOpen(m_lLnkSendStatus)) || !m_pCCameraDriver) {
    SetError(kCAM_API_CALLED_IN_INVALID_STATE);
    return 0;
  }
  // A 16-bit word written and read back; a different answer fails without an error.
  auto writeChecked = [&](int32_t parameter, uint16_t value) {
    uint16_t word = value;
    if (tagMALRESULT r = WriteHeadParam(static_cast<tagE_PRMID>(parameter), &word, 2); r != MAL_OK) {
      ConvertCameraBoardFuncError(r);
      return false;
    }
    word = 0;
    long size = 2;
    if (tagMALRESULT r = ReadHeadParam(static_cast<tagE_PRMID>(parameter), &word, &size);
        r != MAL_OK) {
      ConvertCameraBoardFuncError(r);
      return false;
    }
    return word == value;
  };
  if (!writeChecked(ID_CAMPRM_LNK_BAUDRATE, code)) return 0;
  if (option != kNoOption && !writeChecked(ID_CAMPRM_LNK_OPTION, static_cast<uint16_t>(option))) return 0;
  m_dwLnkSendCount = 0;
  m_dwLnkReceiveCount = 0;
  m_bLnkOpenComplete = 0;
  auto fail = [&] {
    EndLnkThreads();
    return 0;
  };
  if (tagMALRESULT r = InstructHead(static_cast<tagE_INSID>(ID_CAMINST_LNK_OPEN)); r != MAL_OK) {
    ConvertCameraBoardFuncError(r);
    return fail();
  }
  if (!WaitLnkFlag(m_bLnkOpenComplete)) return fail();
  uint16_t status = 0;
  long size = 2;
  if (tagMALRESULT r = ReadHeadParam(static_cast<tagE_PRMID>(ID_CAMPRM_LNK_STATUS), &status, &size);
      r != MAL_OK) {
    ConvertCameraBoardFuncError(r);
    return fail();
  }
  if (status != 0) return fail();
  m_dwLnkTimeout = 2000;
  std::memset(m_abyLnkSendArea, 0, sizeof m_abyLnkSendArea);
  std::memset(m_abyLnkReceiveArea, 0, sizeof m_abyLnkReceiveArea);
  LnkSetReceiveStatus(kCAM_LNK_READY);
  LnkSetSendStatus(kCAM_LNK_READY);
  m_bUplinkReceiveThreadQuit = 0;
  if (!m_hUplinkReceiveThread.joinable()) {
    if (!m_pLnkReceiveRing) m_pLnkReceiveRing.reset(new (std::nothrow) uint8_t[kRingFrames * kRingFrameBytes]);
    if (!m_pLnkReceiveRing ||
        !StartLnkThread(m_hUplinkReceiveThread, m_dwUplinkReceiveThreadId, &CCameraQZ::PreUplinkReceiveThread))
      return 0;
    m_pCCameraDriver->SetUplinkReceiveThreadID(m_dwUplinkReceiveThreadId);
  }
  m_bDownlinkSendThreadQuit = 0;
  if (!m_hDownlinkSendThread.joinable()) {
    if (!StartLnkThread(m_hDownlinkSendThread, m_dwDownlinkSendThreadId, &CCameraQZ::PreDownlinkSendThread)) return 0;
    m_bDownlinkSendThreadExists = 1;
    m_pCCameraDriver->SetDownlinkSendThreadID(m_dwDownlinkSendThreadId);
  }
  return 1;
}

int CCameraQZ::LnkUartClose(int bSynchronized) {
  if (!CheckLnk(bSynchronized, 185, true)) return 0;
  std::lock_guard lock(m_csLnk);
  // The threads are waited for: no close leaves one running.
  EndLnkThreads();
  m_bLnkCloseComplete = 0;
  if (tagMALRESULT r = InstructHead(static_cast<tagE_INSID>(ID_CAMINST_LNK_CLOSE)); r != MAL_OK) {
    ConvertCameraBoardFuncError(r);
    return 0;
  }
  LnkSetReceiveStatus(kCAM_LNK_NOT_READY);
  LnkSetSendStatus(kCAM_LNK_NOT_READY);
  if (!WaitLnkFlag(m_bLnkCloseComplete)) return 0;
  uint16_t status = 0;
  long size = 2;
  if (tagMALRESULT r = ReadHeadParam(static_cast<tagE_PRMID>(ID_CAMPRM_LNK_STATUS), &status, &size);
      r != MAL_OK) {
    ConvertCameraBoardFuncError(r);
    return 0;
  }
  return status == 0 ? 1 : 0;
}

void CCameraQZ::CloseLnkAtExit() {
  std::lock_guard lock(m_csLnk);
  const bool open = m_lLnkReceiveStatus != kCAM_LNK_NOT_READY || m_lLnkSendStatus != kCAM_LNK_NOT_READY;
  EndLnkThreads();
  StopLnkTimeOut();  // a direct send's
  if (!open) return;
  LnkSetReceiveStatus(kCAM_LNK_NOT_READY);
  LnkSetSendStatus(kCAM_LNK_NOT_READY);
  if (!m_pCCameraDriver) return;
  m_bLnkCloseComplete = 0;
  if (InstructHead(static_cast<tagE_INSID>(ID_CAMINST_LNK_CLOSE)) == MAL_OK)
    WaitLnkFlag(m_bLnkCloseComplete);
}

// ---- threads ----------------------------------------------------------------------------------

bool CCameraQZ::StartLnkThread(std::thread& thread, std::atomic<uint32_t>& id, void (*body)(CCameraQZ*)) {
  // The thread's queue exists before anyone is told its identifier. An event,
  // not a promise: the SDK library would export the standard future's types.
  platform::Event started(platform::Event::Reset::Manual);
  try {
    thread = std::thread([this, body, &id, &started] {
      platform::createThreadQueue();
      id = platform::currentThreadId();
      started.set();
      body(this);
    });
  } catch (const std::system_error&) {
    return false;
  }
  started.wait();
  return true;
}

void CCameraQZ::EndLnkThread(std::thread& thread, std::atomic<uint32_t>& id, std::atomic<int32_t>& quit,
                             bool uplink) {
  quit = 1;
  if (!thread.joinable()) return;
  platform::postThreadMessage(id, WM_MAL_QUIT, 0, 0);
  thread.join();
  if (!m_pCCameraDriver) return;
  if (uplink)
    m_pCCameraDriver->SetUplinkReceiveThreadID(0);
  else
    m_pCCameraDriver->SetDownlinkSendThreadID(0);
}

void CCameraQZ::EndLnkThreads() {
  EndLnkThread(m_hUplinkReceiveThread, m_dwUplinkReceiveThreadId, m_bUplinkReceiveThreadQuit, true);
  m_bDownlinkSendThreadExists = 0;
  EndLnkThread(m_hDownlinkSendThread, m_dwDownlinkSendThreadId, m_bDownlinkSendThreadQuit, false);
}

void CCameraQZ::PreUplinkReceiveThread(CCameraQZ* camera) { camera->UplinkReceiveThread(); }
void CCameraQZ::PreDownlinkSendThread(CCameraQZ* camera) { camera->DownlinkSendThread(); }

void CCameraQZ::UplinkReceiveThread() {
  m_bUplinkReceiveThreadRunning = 1;
  size_t current = 0;
  bool armed = false;
  int deferred = 0;
  while (!m_bUplinkReceiveThreadQuit) {
    uint32_t message = 0;
    if (!armed && deferred > 0) {
      --deferred;
      message = MM_CAMERA_NOTIFY2;
    } else {
      auto m = platform::getThreadMessage();
      if (!m) break;
      message = m->message;
    }
    if (message == WM_MAL_QUIT) break;
    if (message == MM_CAMERA_NOTIFY2) {
      if (armed) {
        ++deferred;
        continue;
      }
      if (tagMALRESULT r = InstructHead(static_cast<tagE_INSID>(ID_CAMINST_LNK_RECEIVE_READY));
          r != MAL_OK) {
        ConvertCameraBoardFuncError(r);
        ReportLnk(kCAM_LNK_RECEIVE, reinterpret_cast<uint64_t>(m_abyLnkReceiveArea), kLnkTransferFailed);
      } else {
        armed = true;
      }
    } else if (message == MM_CAMERA_NOTIFY) {
      uint8_t* buffer = m_pLnkReceiveRing.get() + current * kRingFrameBytes;
      uint32_t length = kRingFrameBytes;
      const int ok = LnkReceiveFrame(1, buffer, &length);
      m_dwLnkReceiveCount += length + 1;
      ReportLnk(kCAM_LNK_RECEIVE, reinterpret_cast<uint64_t>(buffer), ok ? kCAM_NO_ERROR : kLnkTransferFailed);
      current = (current + 1) % kRingFrames;
      armed = false;
    }
  }
  m_bUplinkReceiveThreadRunning = 0;
}

bool CCameraQZ::SendLnkFrameFromThread(const uint32_t* words, uint32_t length) {
  if (!SetMemoryData(1, kDownlinkAddress, wordsOf(length), const_cast<uint32_t*>(words))) {
    ReportLnk(kCAM_LNK_SEND, 0, kLnkTransferFailed);
    return false;
  }
  m_dwLnkSendCount += length - 1;
  OutputDebugLogFormatA("Start TimeOut m_dwLnkTimeout:%x m_nLnkTimerId:%x\n", m_dwLnkTimeout.load(),
                        m_nLnkTimerId.load());
  if (!StartTimeOutDetection(m_dwLnkTimeout, &CCameraQZ::PreMmTimerProcForLnkSendTimeOut, &m_nLnkTimerId)) {
    SetError(kCAM_WINAPI_CANNOT_START_TIMEOUT_TIMER);
    ReportLnk(kCAM_LNK_SEND, 0, kLnkTransferFailed);
    return false;
  }
  if (tagMALRESULT r = InstructHead(static_cast<tagE_INSID>(ID_CAMINST_LNK_SEND)); r != MAL_OK) {
    StopLnkTimeOut();
    ReportLnk(kCAM_LNK_SEND, 0, kLnkTransferFailed);
    return false;
  }
  return true;
}

void CCameraQZ::DownlinkSendThread() {
  m_bDownlinkSendThreadRunning = 1;
  std::deque<tagLNK_SEND_MESSAGE> queue;
  bool idle = true;
  auto dropQueue = [&] {
    // DeleteDownlinkSendQue: every waiting frame is reported as dropped.
    while (!queue.empty()) {
      queue.pop_front();
      ReportLnk(kCAM_LNK_SEND, 0, kLnkFrameDropped);
    }
  };
  while (!m_bDownlinkSendThreadQuit) {
    platform::ThreadMessage m{};
    if (idle && !queue.empty()) {
      tagLNK_SEND_MESSAGE request = std::move(queue.front());
      queue.pop_front();
      idle = !SendLnkFrameFromThread(request.buffer.get(), request.length);
      continue;
    }
    auto next = platform::getThreadMessage();
    if (!next) break;
    m = *next;
    if (m.message == WM_MAL_QUIT) break;
    switch (m.message) {
      case WM_LNK_SEND_REQUEST: {
        tagLNK_SEND_MESSAGE request{std::unique_ptr<uint32_t[]>(reinterpret_cast<uint32_t*>(m.wParam)),
                                    static_cast<uint32_t>(m.lParam)};
        if (idle) {
          idle = !SendLnkFrameFromThread(request.buffer.get(), request.length);
        } else if (queue.size() >= kSendQueueLimit) {
          ReportLnk(kCAM_LNK_SEND, 0, kLnkQueueFull);
        } else {
          queue.push_back(std::move(request));
        }
        break;
      }
      case MM_CAMERA_NOTIFY:
        // A completion after the time-out has fired belongs to a frame
        // already reported; the time-out's clear makes the thread idle.
        if (!idle && StopLnkTimeOut()) {
          ReportLnk(kCAM_LNK_SEND, 0, kCAM_NO_ERROR);
          idle = true;
        }
        break;
      case WM_LNK_CLEAR_QUEUE:
        dropQueue();
        idle = true;
        break;
      default:
        break;
    }
  }
  // The time-out never outlives the thread it would clear.
  StopLnkTimeOut();
  dropQueue();
  for (const platform::ThreadMessage& left : platform::closeThreadQueue()) {
    if (left.message != WM_LNK_SEND_REQUEST) continue;
    delete[] reinterpret_cast<uint32_t*>(left.wParam);
    ReportLnk(kCAM_LNK_SEND, 0, kLnkFrameDropped);
  }
  m_bDownlinkSendThreadRunning = 0;
}

// ---- send time-out ----------------------------------------------------------------------------

bool CCameraQZ::StopLnkTimeOut() {
  const uint32_t timer = m_nLnkTimerId.exchange(0);
  if (timer == 0) return false;
  StopTimeOutDetection(timer, m_dwLnkTimeout);
  return true;
}

void CCameraQZ::PreMmTimerProcForLnkSendTimeOut(uint32_t timerId, void* user) {
  static_cast<CCameraQZ*>(user)->ExecLnkSendMmTimeOutProc(timerId);
}

void CCameraQZ::ExecLnkSendMmTimeOutProc(uint32_t timerId) {
  // The completion stopped the timer first: nothing timed out.
  if (!m_nLnkTimerId.compare_exchange_strong(timerId, 0)) return;
  LnkSetReceiveStatus(kCAM_LNK_ERROR);
  LnkSetSendStatus(kCAM_LNK_ERROR);
  SetError(kLnkSendTimeOut);
  ReportLnk(kCAM_LNK_SEND, 0, kLnkSendTimeOut);
  if (m_bDownlinkSendThreadExists) platform::postThreadMessage(m_dwDownlinkSendThreadId, WM_LNK_CLEAR_QUEUE, 0, 0);
}

// ---- send and receive -------------------------------------------------------------------------

int CCameraQZ::LnkSendFrame(int bSynchronized, uint8_t* payload, uint32_t length) {
  if (!CheckLnk(bSynchronized, 177, false)) return 0;
  if (!payload || length > MAX_LNK_PACKET_SIZE) {
    SetError(kLnkBadPayload);
    return 0;
  }
  const uint32_t frameLength = length + 2;
  {
    std::lock_guard lock(m_csLnk);
    if (m_bDownlinkSendThreadExists) {
      std::unique_ptr<uint32_t[]> frame = frameOf(payload, length);
      if (!frame) {
        SetError(kCAM_OUT_OF_MEMORY);
        return 0;
      }
      if (!platform::postThreadMessage(m_dwDownlinkSendThreadId, WM_LNK_SEND_REQUEST,
                                       reinterpret_cast<uint64_t>(frame.get()), frameLength)) {
        SetError(kLnkPostFailed);
        return 0;
      }
      frame.release();  // the thread's now
      return 1;
    }
  }
  // No send thread: the frame goes from the camera's own area.
  if (m_lLnkSendStatus != kCAM_LNK_READY) {
    SetError(kCAM_API_CALLED_IN_INVALID_STATE);
    return 0;
  }
  LnkSetSendStatus(kCAM_LNK_FRAME_SENDING);
  std::memset(m_abyLnkSendArea, 0, wordsOf(frameLength) * 4);
  m_abyLnkSendArea[0] = static_cast<uint8_t>(frameLength);
  m_abyLnkSendArea[1] = static_cast<uint8_t>(frameLength >> 8);
  std::memcpy(m_abyLnkSendArea + 2, payload, length);
  uint32_t words[kLnkFrameMax / 4 + 1];
  std::memcpy(words, m_abyLnkSendArea, wordsOf(frameLength) * 4);
  if (!SetMemoryData(1, kDownlinkAddress, wordsOf(frameLength), words)) {
    LnkSetReceiveStatus(kCAM_LNK_ERROR);
    LnkSetSendStatus(kCAM_LNK_ERROR);
    return 0;
  }
  m_dwLnkSendCount += frameLength - 1;
  OutputDebugLogFormatA("Start TimeOut m_dwLnkTimeout:%x m_nLnkTimerId:%x\n", m_dwLnkTimeout.load(),
                        m_nLnkTimerId.load());
  if (!StartTimeOutDetection(m_dwLnkTimeout, &CCameraQZ::PreMmTimerProcForLnkSendTimeOut, &m_nLnkTimerId)) {
    SetError(kCAM_WINAPI_CANNOT_START_TIMEOUT_TIMER);
    return 0;
  }
  if (tagMALRESULT r = InstructHead(static_cast<tagE_INSID>(ID_CAMINST_LNK_SEND)); r != MAL_OK) {
    StopLnkTimeOut();
    LnkSetReceiveStatus(kCAM_LNK_ERROR);
    LnkSetSendStatus(kCAM_LNK_ERROR);
    ConvertCameraBoardFuncError(r);
    return 0;
  }
  return 1;
}

int CCameraQZ::LnkSendFrameComplete() {
  OutputDebugLogA("LnkSendFrameComplete\n");
  OutputDebugLogFormatA("Stop TimeOut m_dwLnkTimeout:%x m_nLnkTimerId:%x\n", m_dwLnkTimeout.load(),
                        m_nLnkTimerId.load());
  StopLnkTimeOut();
  LnkSetSendStatus(kCAM_LNK_READY);
  return 1;
}

int CCameraQZ::LnkReceiveFrame(int bSynchronized, uint8_t* buffer, uint32_t* length) {
  if (!CheckLnk(bSynchronized, 180, true)) return 0;
  if (!buffer || !length) return 0;
  const tagCAM_LNK_STATUS before = m_lLnkReceiveStatus;
  LnkSetReceiveStatus(kCAM_LNK_FRAME_RECEIVING);
  auto failed = [&] {
    LnkSetReceiveStatus(kCAM_LNK_ERROR);
    LnkSetSendStatus(kCAM_LNK_ERROR);
    return 0;
  };
  uint32_t words[kLnkFrameMax / 4 + 1] = {};
  if (!GetMemoryData(1, kUplinkAddress, 1, words)) return failed();
  const uint32_t frameLength = words[0] & 0xFFFF;
  // A poll with nothing waiting is no link failure: the link stays as it was,
  // and the caller learns that no frame came.
  if (frameLength == 0) {
    *length = 0;
    LnkSetReceiveStatus(before);
    SetError(kLnkNoFrame);
    return 0;
  }
  // A frame shorter than its own length prefix is as broken as one too long.
  if (frameLength > kLnkFrameMax || frameLength < 2) {
    *length = frameLength;
    return failed();
  }
  // The frame moves as whole words: the caller's buffer must hold them all.
  const uint32_t needed = wordsOf(frameLength) * 4;
  if (*length < needed) {
    *length = needed;
    SetError(kCAM_API_INVALID_PARAM);
    LnkSetReceiveStatus(kCAM_LNK_READY);
    return 0;
  }
  if (!GetMemoryData(1, kUplinkAddress, wordsOf(frameLength), words)) return failed();
  std::memcpy(buffer, words, needed);
  *length = frameLength - 2;
  LnkSetReceiveStatus(kCAM_LNK_READY);
  return 1;
}

// ---- statuses and counts ----------------------------------------------------------------------

int CCameraQZ::LnkGetReceiveStatus(int bSynchronized, tagCAM_LNK_STATUS* status) {
  if (!CheckLnk(bSynchronized, 183, true) || !HasAnOutput(status)) return 0;
  *status = m_lLnkReceiveStatus;
  return 1;
}

int CCameraQZ::LnkGetSendStatus(int bSynchronized, tagCAM_LNK_STATUS* status) {
  if (!CheckLnk(bSynchronized, 184, true) || !HasAnOutput(status)) return 0;
  *status = m_lLnkSendStatus;
  return 1;
}

int CCameraQZ::LnkGetErrStatus(int bSynchronized, tagCAM_LNK_ERROR_STATUS* status) {
  if (!CheckLnk(bSynchronized, 179, true) || !HasAnOutput(status)) return 0;
  uint16_t words[2] = {};
  long size = 4;
  if (tagMALRESULT r = ReadHeadParam(static_cast<tagE_PRMID>(ID_CAMPRM_LNK_STATUS), words, &size);
      r != MAL_OK) {
    ConvertCameraBoardFuncError(r);
    return 0;
  }
  const uint32_t word = words[0] | static_cast<uint32_t>(words[1]) << 16;
  int32_t kind = 0;
  if (word & 0x10000)
    kind = 2;
  else if (word & 0x20000)
    kind = 3;
  else if (word & 0x40000)
    kind = 4;
  *status = static_cast<tagCAM_LNK_ERROR_STATUS>(kind);
  return 1;
}

int CCameraQZ::LnkGetSendCount(int bSynchronized, uint32_t* count) {
  return LnkGetCount(bSynchronized, count, m_dwLnkSendCount);
}

int CCameraQZ::LnkGetReceiveCount(int bSynchronized, uint32_t* count) {
  return LnkGetCount(bSynchronized, count, m_dwLnkReceiveCount);
}

int CCameraQZ::LnkGetCount(int bSynchronized, uint32_t* count, uint32_t value) {
  // Only the CIF3 heads count their link bytes.
  const long type = GetCameraType();
  if (type != 5 && type != 6) {
    SetError(kCAM_API_NOT_SUPPORTED);
    return 0;
  }
  if (!bSynchronized) {
    SetError(kCAM_WRONG_SYNCHRONIZED_MODE);
    return 0;
  }
  if (!HasAnOutput(count)) return 0;
  *count = value;
  return 1;
}

// ---- board events -----------------------------------------------------------------------------

tagMALNCODE CCameraQZ::meExecLnkOpenComplete(int32_t, int64_t, void*) {
  m_bLnkOpenComplete = 1;
  return kMalNStay;
}

tagMALNCODE CCameraQZ::meExecLnkCloseComplete(int32_t, int64_t, void*) {
  m_bLnkCloseComplete = 1;
  return kMalNStay;
}

tagMALNCODE CCameraQZ::meExecLnkSendFrameComplete(int32_t, int64_t, void*) {
  ReportLnk(kCAM_LNK_SEND, 0, kCAM_NO_ERROR);
  return kMalNStay;
}

tagMALNCODE CCameraQZ::meExecLnkReceiveFrame(int32_t, int64_t, void*) {
  // The report fetches the frame (DummyCallbackFunc).
  if (m_lLnkReceiveStatus == kCAM_LNK_READY) ReportLnk(kCAM_LNK_RECEIVE, 0, kCAM_NO_ERROR);
  return kMalNStay;
}

// ---- user output ------------------------------------------------------------------------------

void CCameraQZ::SetUSERoToLow() { SetUSERo(false); }
void CCameraQZ::SetUSERoToHigh() { SetUSERo(true); }

void CCameraQZ::SetUSERo(bool high) {
  uint32_t word = 0;
  if (!GetMemoryData(1, kUserOutputWord, 1, &word)) return;
  word = high ? word | kUserOutputBit : word & ~kUserOutputBit;
  SetMemoryData(1, kUserOutputWord, 1, &word);
}
