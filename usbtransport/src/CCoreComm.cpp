#include "CCoreComm.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "CUsbDriver.h"
#include "wirelink/core_protocol.h"
#include "wirelink_log.h"

namespace {

constexpr std::uint32_t WM_QUIT = 0x0012;
constexpr std::size_t kNameBuffer = 96;
constexpr std::size_t kMaxPath = 260;

bool isCameraPath(const std::string& path) {
  unsigned vid = 0, pid = 0, serial = 0;
  return std::sscanf(path.c_str(), "\\\\?\\usb#vid_%04x&pid_%04x#%08x#", &vid, &pid, &serial) == 3;
}

}  // namespace

CCoreComm::CCoreComm(std::unique_ptr<IUsbDriver> driver) : m_driver(std::move(driver)), m_mtp(*m_driver) {
  m_live.m_owner = this;
  m_still.m_owner = this;
  m_trig.m_owner = this;
}

CCoreComm::~CCoreComm() { Finalize(); }

std::uint32_t CCoreComm::Enum(char** names, std::uint32_t count) {
  CORE_METHOD("CCoreComm::Enum");
  std::vector<std::string> paths;
  CUsbDriver().Enum(paths);
  std::uint32_t written = 0;
  auto put = [&](const std::string& name) {
    if (!names || written >= count) return;
    if (char* out = names[written]) {
      // Buffers hold 96 characters: a longer path is cut and still terminated.
      const std::size_t n = std::min(name.size(), kNameBuffer - 1);
      std::memcpy(out, name.data(), n);
      out[n] = '\0';
    }
    ++written;
  };
  for (const auto& path : paths)
    if (isCameraPath(path)) put(path);
  put("SIM");
  return static_cast<std::uint32_t>(paths.size() + 1);
}

bool CCoreComm::Initialize(const char* name, std::uint32_t frameSize, std::uint32_t stillSize) {
  CORE_METHOD("CCoreComm::Initialize");
  methodTrace_.endWith("End (Error)");
  if (!name) return false;
  std::vector<std::string> entries;
  CUsbDriver().Enum(entries);
  entries.push_back("SIM");
  auto entry = std::find_if(entries.begin(), entries.end(),
                            [&](const std::string& e) { return e.find(name) != std::string::npos; });
  if (entry == entries.end()) return false;
  if (!m_driver->Open(entry->substr(0, kMaxPath))) return false;
  if (!m_mtp.OpenSession(m_timeout)) return false;
  if (!StartCallbackThreads()) return false;
  m_eventRun = true;
  m_eventEnded.reset();
  if (!StartThread(m_eventThread, [this] { EventReceiveLoop(); })) {
    m_eventRun = false;
    return false;
  }
  try {
    if (frameSize) {
      m_slots[0].buffer.resize(std::max(frameSize, stillSize));
      m_slots[1].buffer.resize(frameSize);
      m_slots[2].buffer.resize(frameSize);
    }
  } catch (const std::bad_alloc&) {
    for (auto& slot : m_slots) slot.buffer.clear();
    return false;
  }
  m_frameSize = frameSize;
  m_stillSize = stillSize ? stillSize : frameSize;
  m_still.m_stop.reset();
  m_still.m_ready.reset();
  m_still.m_end.reset();
  m_trig.m_stop.reset();
  m_trig.m_ready.reset();
  methodTrace_.endWith("End (Success)");
  return true;
}

bool CCoreComm::StartCallbackThreads() {
  platform::Event frameStarted(platform::Event::Reset::Manual), eventStarted(platform::Event::Reset::Manual);
  if (!StartThread(m_frameThread, [this, &frameStarted] { FrameCallbackLoop(&frameStarted); })) return false;
  frameStarted.wait();
  if (!StartThread(m_eventCallbackThread, [this, &eventStarted] { EventCallbackLoop(&eventStarted); })) return false;
  eventStarted.wait();
  return true;
}

void CCoreComm::StopCallbackThreads() {
  if (m_frameThread.joinable()) {
    platform::postThreadMessage(m_frameThreadId, WM_QUIT, 0, 0);
    m_frameThread.join();
  }
  if (m_eventCallbackThread.joinable()) {
    platform::postThreadMessage(m_eventThreadId, WM_QUIT, 0, 0);
    m_eventCallbackThread.join();
  }
  m_frameThreadId = 0;
  m_eventThreadId = 0;
}

void CCoreComm::StopEventReceiveThread() {
  m_eventRun = false;
  if (!m_eventThread.joinable()) return;
  // A read begun just after a cancel would wait out its time-out: cancel until the loop has ended.
  do {
    m_driver->Cancel();
  } while (!m_eventEnded.wait(std::chrono::milliseconds(50)));
  m_eventThread.join();
}

void CCoreComm::Finalize() {
  CORE_METHOD("CCoreComm::Finalize");
  m_eventRun = false;
  m_driver->Cancel();
  StopLive(true);
  StopStill(1, true);
  StopTrig(true);
  StopEventReceiveThread();
  StopCallbackThreads();
  for (auto& slot : m_slots) {
    slot.buffer.clear();
    slot.busy = 0;
  }
  if (m_driver->IsOpen()) {
    m_mtp.CloseSession(m_timeout);
    m_driver->Close();
  }
}

bool CCoreComm::IsCallbackThread() const {
  const auto me = platform::currentThreadId();
  return me == m_frameThreadId || me == m_eventThreadId;
}

void CCoreComm::SetCallbacks(CORE_USB_FRAME_CALLBACK frame, CORE_USB_EVENT_CALLBACK event, void* user) {
  std::lock_guard lock(m_callbackMutex);
  m_frameCallback = frame;
  m_eventCallback = event;
  m_user = user;
}

void CCoreComm::EndDeliveries() {
  {
    // A callback taken before this is marked as running under the same lock.
    std::lock_guard lock(m_callbackMutex);
    m_deliveriesEnded = true;
  }
  const auto me = platform::currentThreadId();
  while ((me != m_frameThreadId && m_inCallback) || (me != m_eventThreadId && m_inEventCallback))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void CCoreComm::FrameCallbackLoop(platform::Event* started) {
  platform::createThreadQueue();
  m_frameThreadId = platform::currentThreadId();
  started->set();
  while (auto message = platform::getThreadMessage()) {
    if (message->message == WM_QUIT) break;
    if (message->message != WM_CORE_FRAME) continue;
    CORE_USB_FRAME_CALLBACK callback;
    void* user;
    {
      // Marked with the callback taken, before the run is checked: a stop
      // that saw no callback running has already made this run stale, and
      // an end of deliveries that saw none has left none to take.
      std::lock_guard lock(m_callbackMutex);
      callback = m_deliveriesEnded ? nullptr : m_frameCallback;
      user = m_user;
      m_inCallback = 1;
    }
    const auto index = static_cast<std::uint64_t>(SlotOf(message->wParam));
    const std::uint32_t run = RunOf(message->wParam);
    if (run != 0 && run != m_liveRun) {
      // Posted by a live run that has been stopped since.
      m_inCallback = 0;
      if (message->lParam == 0) FreeSlot(index);
      continue;
    }
    if (message->lParam != 0) {
      if (callback) callback(0, nullptr, static_cast<std::uint32_t>(message->lParam), user);
    } else if (index < kSlots) {
      CoreFrameSlot& slot = m_slots[index];
      if (callback) callback(slot.size, slot.buffer.data(), 0, user);
      FreeSlot(index);
    }
    m_inCallback = 0;
  }
  for (const auto& left : platform::closeThreadQueue())
    if (left.message == WM_CORE_FRAME && left.lParam == 0) FreeSlot(static_cast<std::uint64_t>(SlotOf(left.wParam)));
}

void CCoreComm::EventCallbackLoop(platform::Event* started) {
  platform::createThreadQueue();
  m_eventThreadId = platform::currentThreadId();
  started->set();
  while (auto message = platform::getThreadMessage()) {
    if (message->message == WM_QUIT) break;
    if (message->message != WM_CORE_EVENT) continue;
    CORE_USB_EVENT_CALLBACK callback;
    void* user;
    {
      std::lock_guard lock(m_callbackMutex);
      callback = m_deliveriesEnded ? nullptr : m_eventCallback;
      user = m_user;
      m_inEventCallback = 1;
    }
    if (callback)
      callback(static_cast<std::uint32_t>(message->wParam), static_cast<std::uint32_t>(message->lParam), user);
    m_inEventCallback = 0;
  }
  platform::closeThreadQueue();
}

void CCoreComm::EventReceiveLoop() {
  while (m_eventRun) {
    std::this_thread::yield();
    std::uint32_t id = 0, value = 0;
    const auto read = m_mtp.ReadEvent(id, value, m_timeout);
    if (read == CMtpComm::EventRead::None) {
      // A pipe that fails at once must not turn this loop into a spin.
      if (m_eventRun) m_eventEnded.wait(std::chrono::milliseconds(10));
      continue;
    }
    if (read == CMtpComm::EventRead::Invalid) {
      CORE_TRACE("CCoreComm::EventReceiveLoop", "CCoreComm::EventReceiveLoop-Invalid Data");
      continue;
    }
    CORE_TRACE("CCoreComm::EventReceiveLoop", "CCoreComm::EventReceiveLoop: id=0x%x", id);
    switch (id) {
      case core::CORE_EVENT_ID_STILL_READY:
        m_still.m_status = value;
        m_still.m_ready.set();
        break;
      case core::CORE_EVENT_ID_STILL_END:
        // The end of an aborted still must not end the next one.
        if (m_still.TakeEnd()) m_still.m_end.set();
        break;
      case core::CORE_EVENT_ID_TRIG_READY:
        m_trig.m_status = value;
        m_trig.m_ready.set();
        break;
      default:
        platform::postThreadMessage(m_eventThreadId, WM_CORE_EVENT, id, value);
    }
  }
  m_eventEnded.set();
}

bool CCoreComm::SetCameraData(std::uint32_t commandId, const std::uint32_t* params, const void* data,
                              std::uint32_t bytes, std::uint32_t* response) {
  CORE_TRACE("CCoreComm::SetCameraData", "CCoreComm::SetCameraData: id=0x%x", commandId);
  // Owed before it goes out: the camera may send the still's end before its answer.
  const bool abort = commandId == core::CORE_CMD_ID_STILL_ABORT;
  if (abort) m_still.NoteAbort(true);
  const bool ok = m_mtp.SetData(commandId, params, data, data ? bytes : 0, response, m_timeout);
  if (abort && !ok) m_still.NoteAbort(false);
  return ok;
}

bool CCoreComm::GetCameraData(std::uint32_t commandId, const std::uint32_t* params, void* buffer,
                              std::uint32_t capacity, std::uint32_t* received, std::uint32_t* response) {
  CORE_TRACE("CCoreComm::GetCameraData", "CCoreComm::GetCameraData: id=0x%x", commandId);
  if (received) *received = capacity;
  const bool dataPhase = buffer && received && *received > 0;
  std::uint32_t got = 0;
  const bool ok = m_mtp.GetData(commandId, params, dataPhase ? buffer : nullptr, dataPhase ? capacity : 0, &got,
                                response, m_timeout);
  if (received) *received = ok ? got : 0;
  return ok;
}

bool CCoreComm::ExecuteCommand(std::uint32_t commandId, const std::uint32_t* params, std::uint32_t* response) {
  return SetCameraData(commandId, params, nullptr, 0, response);
}

bool CCoreComm::SetCameraProperty(std::uint32_t propertyId, const void* values, std::uint32_t count) {
  if (count > 0x3FFFFFFFu) return false;
  const std::uint32_t params[4] = {propertyId, count, 0, 0};
  return SetCameraData(core::CORE_CMD_ID_PROP_SET, params, values, count * 4, nullptr);
}

bool CCoreComm::GetCameraProperty(std::uint32_t propertyId, void* values, std::uint32_t count) {
  if (count > 0x3FFFFFFFu) return false;
  const std::uint32_t params[4] = {propertyId, count, 0, 0};
  std::uint32_t received = 0;
  return GetCameraData(core::CORE_CMD_ID_PROP_GET, params, values, count * 4, &received, nullptr);
}
