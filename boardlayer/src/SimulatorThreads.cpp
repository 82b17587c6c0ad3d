// Simulated board: instructions, notifications and its threads.
#include <pthread.h>

#include <array>
#include <chrono>
#include <cstring>

#include "board_thread.h"
#include "boardlayer/CameraBoardQZSimulator.h"
#include "boardlayer/TestPattern.h"
#include "platform/events.h"
#include "platform/message_queue.h"
#include "platform/named_event.h"

using namespace std::chrono_literals;

namespace {
constexpr uint32_t kPowerOn = 1724, kShutter = 1725, kUpdateOnWord = 1726, kUpdateOffWord = 1727;
constexpr uint32_t kEchoSend = 2124;
constexpr auto kLoopPoll = 200ms;

std::mutex& triggerNameLock() {
  static std::mutex m;
  return m;
}
std::string& triggerName() {
  static std::string name = CCameraBoardQZSimulator::kRandomTriggerEventName;
  return name;
}
}  // namespace

void CCameraBoardQZSimulator::SetRandomTriggerEventName(const std::string& name) {
  std::lock_guard lock(triggerNameLock());
  triggerName() = name.empty() ? kRandomTriggerEventName : name;
}

std::string CCameraBoardQZSimulator::RandomTriggerEventName() {
  std::lock_guard lock(triggerNameLock());
  return triggerName();
}

void CCameraBoardQZSimulator::SendWord(uint16_t word, bool secondChannel) {
  if (m_silent) return;  // a silent head notifies nothing
  // The word travels with its message: no word shared between threads.
  HookCallback(secondChannel ? MM_CAMERA_NOTIFY2 : MM_CAMERA_NOTIFY, 0, word);
}

void CCameraBoardQZSimulator::PostMessageThread(uint32_t message, uint64_t wParam, int64_t lParam) {
  if (const uint32_t id = m_messageThreadId) platform::postThreadMessage(id, message, wParam, lParam);
}

void CCameraBoardQZSimulator::PostEchoThread(uint32_t message, uint64_t wParam, int64_t lParam) {
  if (const uint32_t id = m_echoThreadId) platform::postThreadMessage(id, message, wParam, lParam);
}

void CCameraBoardQZSimulator::DeliverLink(tagMAL_MESSAGE event, const std::atomic<uint32_t>& thread,
                                          uint32_t threadMessage) {
  if (const uint32_t id = thread) {
    platform::postThreadMessage(id, threadMessage, 0, 0);
    return;
  }
  CallbackFunc(event, 0, 0, nullptr, this);
}

void CCameraBoardQZSimulator::AddPendingFrame() { m_lPendingFrames.fetch_add(1); }

void CCameraBoardQZSimulator::StartStill(int variant, bool go) {
  m_nCaptureKind = 1;
  m_bAbort = 0;
  m_bStillGo = go ? 1 : 0;
  if (variant >= 0) m_bStillVariant = variant;
  AddPendingFrame();
}

tagMALRESULT CCameraBoardQZSimulator::HookCallback(tagMAL_MESSAGE message, uint64_t wParam, int64_t lParam) {
  auto event = [&](tagMAL_MESSAGE m) { CallbackFunc(m, 0, 0, nullptr, this); };
  const uint16_t word = static_cast<uint16_t>(lParam & 0xFFFF);
  if (message == MM_CAMERA_NOTIFY) {
    switch (word) {
      case 0x0001: event(CAM_INIT_COMPLETE); break;
      case 0x0003:
        if (m_bArmA && m_eventA) m_eventA->set();
        break;
      case 0x0004:
        if (m_bArmB && m_eventB) m_eventB->set();
        break;
      case 0x0005: event(CAM_ERROR_HAPPEN); break;
      case 0x0202: event(CAM_SIA_CAPTURE_COMPLETE_SINGLE); break;
      case 0x0203: event(CAM_SIA_CAPTURE_COMPLETE_SHIFT); break;
      case 0x0200: event(CAM_EXT_TRIGGER); break;
      case 0x0209: event(CAM_SIA_CAPTURE_DARK_START); break;
      case 0x0006: event(CAM_LIGHT_PATH_SHUTTER_COMPLETE); break;
      case 0x0F00: case 0x0F01: case 0x0F02: case 0x0F03: case 0x0F04: case 0x0F05:
        event(static_cast<tagMAL_MESSAGE>(CAM_UPDATE_INIT_COMPLETE + (word - 0x0F00)));
        break;
      case 0x000A: event(CAM_QZ630_CAMERAHEAD_INIT_COMPLETE); break;
      case 0x0008:
      case 0x0014: event(CAM_QZ630_CAMERAHEAD_POWER_ON_COMPLETE); break;
      case 0x0009: event(CAM_QZ630_CAMERAHEAD_POWER_OFF_COMPLETE); break;
      case 0x000B: event(CAM_LNK_PORT_OPEN_COMPLETE); break;
      case 0x000C: event(CAM_LNK_PORT_CLOSE_COMPLETE); break;
      case 0x000F: DeliverLink(CAM_LNK_FRAME_RECEIVE, m_dwUplinkReceiveThreadId, MM_CAMERA_NOTIFY); break;
      case 0x000D:
        DeliverLink(CAM_LNK_SEND_FRAME_COMPLETE, m_dwDownlinkSendThreadId, MM_CAMERA_NOTIFY);
        if (RegisterByte(0x0F0F, 0) == 9)
          PostEchoThread(kEchoSend, 20, RegisterByte(0x0F0F, 3) * 256 + RegisterByte(0x0F0F, 2));
        break;
      case 0x0010: event(CAM_COLOR_CCD_INIT_COMPLETE); break;
      case 0x0012: event(CAM_MONOCHROME_CCD_INIT_COMPLETE); break;
      default: break;
    }
    return MAL_OK;
  }
  if (message == MM_CAMERA_NOTIFY2) {
    switch (word) {
      case 0x0005: event(CAM_ERROR_HAPPEN); break;
      case 0x0202: event(CAM_SIA_CAPTURE_COMPLETE_SINGLE); break;
      case 0x0203: event(CAM_SIA_CAPTURE_COMPLETE_SHIFT); break;
      case 0x0200: event(CAM_EXT_TRIGGER); break;
      case 0x000E: DeliverLink(CAM_LNK_FRAME_RECEIVE_READY, m_dwUplinkReceiveThreadId, MM_CAMERA_NOTIFY2); break;
      default: break;
    }
    return MAL_OK;
  }
  PostMessageThread(message, wParam, lParam);
  return MAL_OK;
}

tagMALRESULT CCameraBoardQZSimulator::InstructCamera(tagE_INSID id) {
  Hold hold;
  if (!Lock(hold)) return MAL_ERR_IO;
  Log("InstructCamera(%p, %d)", static_cast<void*>(this), static_cast<int>(id));
  if (id < 8 || id > 70 || boardlayer::instructionWord(id) == 0xFFFF) return MAL_ERR_INVALID_PARAM;
  // Not started, or exited: nothing the instruction would start is there to end it.
  if (!m_bInitialized) return MAL_ERR_NOT_READY;
  // The board's wait for the head's notification that never comes.
  if (m_silent) return SilentHeadAnswer(100ms);
  tagMALRESULT result = MAL_OK;
  switch (static_cast<int>(id)) {
    case 11:
      m_nCaptureKind = 0;
      m_bAbort = 0;
      m_frameMarker = 0;
      m_cif3Counter = 1;
      AddPendingFrame();
      break;
    case 16: StartStill(0, false); break;
    case 17: case 20: case 61: AbortCapture(); break;
    case 18: case 19: StartStill(-1, true); break;
    case 21: case 22: case 23: {
      m_bPartAck = 1;
      // The re-arm: a trigger that came before it is judged by the trigger
      // as it was, disarmed, so it never becomes the frame of this re-arm.
      std::lock_guard lock(m_randomLock);
      if (m_randomRun) {
        TakeRandomTriggers();
        m_randomArmed = true;
      }
      break;
    }
    case 30: UpdateErase(); break;
    case 31: UpdateWriteBlock(false); break;
    case 32: UpdateWriteBlock(true); break;
    case 33: {
      std::lock_guard lock(m_memoryLock);
      m_updateMode = true;
    }
      PostMessageThread(1734);
      break;
    case 35: {
      std::lock_guard lock(m_memoryLock);
      m_updateMode = false;
    }
      EndUpdate();
      PostMessageThread(1735);
      break;
    case 37: PostMessageThread(1728); break;
    case 39: PostMessageThread(1729); break;
    case 41: PostMessageThread(1730); break;
    case 43: PostMessageThread(1731); break;
    case 45: PostMessageThread(1737); break;
    case 47: PostMessageThread(1733); break;
    case 51: PostMessageThread(1736); break;
    case 53: PostMessageThread(1774); break;
    case 55: PostMessageThread(1776); break;
    case 57: PostMessageThread(1778); break;
    case 60: StartStill(1, false); break;
    case 62: {
      std::lock_guard lock(m_randomLock);
      // An exit under way clears the flag under this lock before it stops the trigger.
      if (!m_bInitialized) {
        result = MAL_ERR_NOT_READY;
        break;
      }
      if (m_randomRun) {
        result = MAL_ERR_FAILED;
        break;
      }
      std::string error;
      if (!m_randomTrigger) m_randomTrigger = platform::NamedEvent::create(RandomTriggerEventName(), &error);
      if (!m_randomTrigger) {
        Log("random trigger event: %s", error.c_str());
        result = MAL_ERR_NO_RESOURCE;
        break;
      }
      // A signal left from before this trigger started is not a trigger.
      while (m_randomTrigger->wait(0ms)) {
      }
      m_randomArmed = true;
      auto run = std::make_unique<RandomTriggerRun>();
      try {
        run->thread = std::thread([this, exit = &run->exit] { RandomTriggerLoop(*exit); });
      } catch (const std::system_error&) {
        result = MAL_ERR_NO_RESOURCE;
        break;
      }
      m_randomRun = std::move(run);
      break;
    }
    case 63:
      // The head leaves its trigger wait, and with it the capture a trigger
      // started: nothing acknowledges that frame's transfer once the trigger
      // stopped, so the capture thread would wait for it with every later
      // frame of the camera behind it.
      if (StopRandomTrigger() && m_nCaptureKind == 1) AbortCapture();
      break;
    case 70: {
      // The software trigger: one single still, but only while the head waits for triggers.
      std::lock_guard lock(m_randomLock);
      if (m_randomRun) StartStill(0, false);
      break;
    }
    default: break;
  }
  // The head answers within its short settle time; a slow host no longer
  // turns that into a time-out.
  const auto until = std::chrono::steady_clock::now() + 500us;
  while (std::chrono::steady_clock::now() < until) {
  }
  return result;
}

void CCameraBoardQZSimulator::AbortCapture() {
  SetAbort(true);
  m_lPendingFrames = 0;
  m_bPartAck = 1;
}

bool CCameraBoardQZSimulator::StopRandomTrigger() {
  std::unique_ptr<RandomTriggerRun> run;
  {
    std::lock_guard lock(m_randomLock);
    run = std::move(m_randomRun);
  }
  if (!run) return false;
  run->exit.set();
  run->thread.join();
  return true;
}

void CCameraBoardQZSimulator::TakeRandomTriggers() {
  while (m_randomTrigger->wait(0ms)) {
    if (!m_randomArmed) continue;
    StartStill(0, false);
    m_randomArmed = false;
  }
}

void CCameraBoardQZSimulator::RandomTriggerLoop(platform::Event& exit) {
  // The trigger is another process's named event: it is taken only here and
  // at a re-arm, both under the lock, so a trigger and a re-arm fall in the
  // order they came, however late this thread wakes.
  do {
    std::lock_guard lock(m_randomLock);
    TakeRandomTriggers();
  } while (!exit.wait(1ms));
}

void CCameraBoardQZSimulator::WaitLnkEchoBackTimer(unsigned long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int CCameraBoardQZSimulator::EchoBackMessageStop() {
  m_bEchoStop = 1;
  return 1;
}

// ---- message thread ----------------------------------------------------------------

void CCameraBoardQZSimulator::MessageLoop() {
  while (!m_bStopMessage) {
    auto m = platform::getThreadMessage(kLoopPoll);
    if (!m) continue;
    if (m->message == WM_MAL_QUIT) break;
    MessageAction(m->message, m->wParam, m->lParam);
    if (boardlayer::stoppedItself()) break;
  }
}

void CCameraBoardQZSimulator::MessageAction(uint32_t message, uint64_t wParam, int64_t lParam) {
  const uint8_t headReady = IsTorvikDremin() ? 0x60 : 0x68;
  auto pause = [] { std::this_thread::sleep_for(100ms); };
  switch (message) {
    case kPowerOn:
      InitializeQZBoard();
      SetRegisterByte(0x0000, 0, RegisterByte(0x0000, 0) | headReady);
      SendWord(0x0001);
      break;
    case kShutter: {
      pause();
      const uint32_t count = RegisterU32(0x0F21) + 1;
      SetRegister(0x0F21, {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
                           static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 24)});
      SendWord(0x0006);
      break;
    }
    case kUpdateOnWord:
    case 1734:
      pause();
      SetRegisterByte(0x0000, 1, RegisterByte(0x0000, 1) | 1);
      SendWord(message == 1734 ? 0x0F04 : 0x0001);
      break;
    case kUpdateOffWord:
    case 1735:
      pause();
      SetRegisterByte(0x0000, 1, RegisterByte(0x0000, 1) & 0xFE);
      SendWord(message == 1735 ? 0x0F05 : 0x0001);
      break;
    case 1728:
      SetRegisterByte(0x0000, 0, RegisterByte(0x0000, 0) | headReady);
      SendWord(0x000A);
      break;
    case 1729:
    case 1730:
    case 1778: {
      // The CIF3 heads show their power in bit 0x02 of the status word.
      const bool on = message != 1730;
      if (m_nModelIndex >= 4) {
        const uint8_t low = RegisterByte(0x0000, 0);
        SetRegisterByte(0x0000, 0, static_cast<uint8_t>(on ? low | 0x02 : low & ~0x02));
      }
      SendWord(message == 1729 ? 0x0008 : message == 1730 ? 0x0009 : 0x0014);
      break;
    }
    case 1731:
      SetRegisterByte(0x0901, 0, 0);
      SetRegisterByte(0x0901, 2, 0);
      m_bLinkBusy = 0;
      SendWord(0x000B);
      break;
    case 1732: break;
    case 1733: {
      if (RegisterByte(0x0F0F, 0) == 9) {
        std::lock_guard lock(m_memoryLock);
        uint16_t n = 0;
        std::memcpy(&n, m_boardMemory.data() + 0x44000, 2);
        // The sent frame comes back as received, inside the board memory.
        const size_t count = std::min<size_t>(n, m_boardMemory.size() - 0x44000);
        std::memmove(m_boardMemory.data() + 0x40000, m_boardMemory.data() + 0x44000, count);
      }
      if (!m_bLinkBusy) SendWord(0x000D);
      break;
    }
    case 1736: SendWord(0x000F); break;
    case 1737:
      m_bLinkBusy = 0;
      SendWord(0x000C);
      break;
    case 1774:
      if (m_nModelIndex == 6) m_nModelIndex = 5;
      // Bit 0x800 of the status word: the monochrome sensor is ready.
      SetRegisterByte(0x0000, 1, RegisterByte(0x0000, 1) & 0xF7);
      SendWord(0x0010);
      break;
    case 1776:
      m_nModelIndex = 6;
      SetRegisterByte(0x0000, 1, RegisterByte(0x0000, 1) | 0x08);
      SendWord(0x0012);
      break;
    default:
      CMalAd::HookCallback(static_cast<tagMAL_MESSAGE>(message), wParam, lParam);
      break;
  }
}

// ---- echo-back thread --------------------------------------------------------------

void CCameraBoardQZSimulator::EchoLoop() {
  while (!m_bStopEcho) {
    auto m = platform::getThreadMessage(kLoopPoll);
    if (!m) continue;
    if (m->message == WM_MAL_QUIT) break;
    if (m->message == kEchoSend) {
      bool stopped = false;
      for (int64_t step = 0; step < m->lParam / 20 && !m_bStopEcho; ++step) {
        if (m_bEchoStop) {
          m_bEchoStop = 0;
          stopped = true;
          break;
        }
        WaitLnkEchoBackTimer(20);
      }
      if (stopped) continue;
      if (m_bEchoStop) {
        m_bEchoStop = 0;
        continue;
      }
      // The echoed frame is ready at the head: the uplink thread arms for it.
      if (m->wParam == CAM_LNK_FRAME_RECEIVE_READY)
        DeliverLink(CAM_LNK_FRAME_RECEIVE_READY, m_dwUplinkReceiveThreadId, MM_CAMERA_NOTIFY2);
      else
        CallbackFunc(static_cast<tagMAL_MESSAGE>(m->wParam), 0, 0, nullptr, this);
    } else if (m->message >= 2229 && m->message <= 2231) {
      for (int64_t step = 0; step < m->lParam / 20 && !m_bStopEcho; ++step) WaitLnkEchoBackTimer(20);
      static constexpr uint8_t kStatus[] = {1, 2, 4};
      SetRegisterByte(0x0901, 2, kStatus[m->message - 2229]);
      SetRegister(0x0001, {0x59, 0x00});
      SendWord(0x0005, true);
    } else {
      std::this_thread::sleep_for(50ms);
    }
    if (boardlayer::stoppedItself()) break;
  }
}

// ---- capture thread ----------------------------------------------------------------

void CCameraBoardQZSimulator::CaptureLoop() {
  // Named, so a profile or the process's thread list tells the board's share apart.
  pthread_setname_np(pthread_self(), "board-capture");
  const bool monochrome = m_nModelIndex == 1 || m_nModelIndex == 6;
  CTestPattern pattern(monochrome ? 1 : 0);
  CImageInfo info;
  std::vector<uint8_t> scratch;
  PollSettings();  // the image sources are known before the first frame
  while (!m_bStopCapture && !boardlayer::stoppedItself()) CapturePass(pattern, info, scratch);
}
