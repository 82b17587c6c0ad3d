// The USB-direct link's frame-request threads: the live thread reads frames
// into the free records until it is stopped or a read fails, the still
// thread reads one frame; each frame or failure goes to the receive thread.
#include <chrono>
#include <cstring>

#include "entry/sdkframe.h"
#include "usbdirect/communicationqz420.h"

namespace {

constexpr auto kFrameWait = std::chrono::milliseconds(30000);
constexpr tagCAM_ERROR kThreadStartFailed = static_cast<tagCAM_ERROR>(110);
constexpr uint32_t kWaitTimeout = 258;  // what a timed-out wait returns
// A record whose flag is cleared without ReleaseFrame is still seen this soon.
constexpr auto kRecordRecheck = std::chrono::milliseconds(100);

uint32_t ReadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

uint16_t ReadU16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

}  // namespace

#define QZ420_THREAD_TRACE(live, step, format, ...)                                                              \
  do {                                                                                                           \
    if (live)                                                                                                    \
      SENCOR_MEMBER_TRACE(L"CCommunicationQZ420::RequestCameraFrameThread_Lv",                                   \
                          "CCommunicationQZ420::RequestCameraFrameThread_Lv-ReadFile " step format __VA_OPT__(, ) __VA_ARGS__); \
    else                                                                                                         \
      SENCOR_MEMBER_TRACE(L"CCommunicationQZ420::RequestCameraFrameThread_Sia",                                  \
                          "CCommunicationQZ420::RequestCameraFrameThread_Sia-ReadFile " step format __VA_OPT__(, ) __VA_ARGS__); \
  } while (0)

namespace {

// Joins a thread taken out of its member, or lets it go when it is the caller.
void JoinUnlessSelf(std::thread& thread) {
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id())
    thread.detach();  // a thread never waits for itself
  else
    thread.join();
}

}  // namespace

// The thread members are written and taken under the thread lock: a stop comes
// from the receive thread or a timer's thread as well as from the starter's, and
// the new thread's own frames may reach the receive thread before the starter
// has stored it.
int CCommunicationQZ420::StartRequestThread_Lv() {
  std::lock_guard threads(m_threadLock);
  if (m_requestThreadLv.joinable()) return 1;
  m_lvThreadRun = 1;
  try {
    m_requestThreadLv = std::thread([this] { RequestCameraFrameThread_Lv(); });
  } catch (const std::system_error&) {
    m_lvThreadRun = 0;
    m_lastError = kThreadStartFailed;
    return 0;
  }
  return 1;
}

int CCommunicationQZ420::StopRequestThread_Lv() {
  std::thread thread;
  {
    std::lock_guard threads(m_threadLock);
    if (!m_requestThreadLv.joinable()) return 1;
    thread = std::move(m_requestThreadLv);
    // The read in flight would keep the thread up to 30 s: it is cancelled, and
    // a read ended by the stop posts nothing.
    std::lock_guard lock(m_readLock);
    m_lvThreadRun = 0;
    if (m_pendingRead[0]) platform::DeviceHandle::cancel(*m_pendingRead[0]);
  }
  m_recordFreed.notify_all();
  JoinUnlessSelf(thread);
  return 1;
}

int CCommunicationQZ420::StartRequestThread_Sia() {
  std::lock_guard threads(m_threadLock);
  if (m_requestThreadSia.joinable()) return 1;
  try {
    m_requestThreadSia = std::thread([this] { RequestCameraFrameThread_Sia(); });
  } catch (const std::system_error&) {
    m_lastError = kThreadStartFailed;
    return 0;
  }
  return 1;
}

// A still read still pending (a still time-out, a delete) is cancelled and posts nothing.
int CCommunicationQZ420::StopRequestThread_Sia() {
  std::thread thread;
  {
    std::lock_guard threads(m_threadLock);
    thread = std::move(m_requestThreadSia);
    if (!thread.joinable()) return 1;
    std::lock_guard lock(m_readLock);
    m_siaStop = true;
    if (m_pendingRead[1]) platform::DeviceHandle::cancel(*m_pendingRead[1]);
  }
  JoinUnlessSelf(thread);
  std::lock_guard lock(m_readLock);
  m_siaStop = false;
  return 1;
}

void CCommunicationQZ420::StopThreads() {
  StopRequestThread_Lv();
  StopRequestThread_Sia();
}

void CCommunicationQZ420::ReleaseFrame(tagQZ420_FRAME_RECORD* record) {
  if (!record) return;
  {
    std::lock_guard lock(m_readLock);
    record->inUse = 0;
  }
  m_recordFreed.notify_all();
}

tagQZ420_FRAME_RECORD* CCommunicationQZ420::TakeFreeRecord(bool wait) {
  std::unique_lock lock(m_readLock);
  for (;;) {
    for (auto& record : m_frameRecords)
      if (record->inUse == 0) return record.get();
    if (!wait || m_lvThreadRun == 0) return nullptr;
    // Both records are with the receive thread: sleep until it hands one back.
    m_recordFreed.wait_for(lock, kRecordRecheck);
    if (m_lvThreadRun == 0) return nullptr;
  }
}

int32_t CCommunicationQZ420::ReadFrame(tagQZ420_FRAME_RECORD* record, bool live) {
  const int slot = live ? 0 : 1;
  auto stopped = [&] { return live ? m_lvThreadRun == 0 : m_siaStop; };
  platform::Event event(platform::Event::Reset::Manual);
  platform::Overlapped overlapped;
  overlapped.event = &event;
  platform::IoStatus status;
  {
    std::lock_guard lock(m_readLock);
    if (stopped()) return -1;
    QZ420_THREAD_TRACE(live, "Start", "\n");
    status = m_pipe ? m_pipe->read(record->buffer.get(), m_frameLength, overlapped) : platform::IoStatus::Failed;
    m_pendingRead[slot] = &overlapped;
  }
  auto settle = [&] {
    std::lock_guard lock(m_readLock);
    m_pendingRead[slot] = nullptr;
    return stopped();
  };
  if (status != platform::IoStatus::Success && status != platform::IoStatus::Pending) {
    if (settle()) return -1;
    QZ420_THREAD_TRACE(live, "Error", " : %d\n",
                       static_cast<int>(overlapped.request ? platform::DeviceHandle::systemError(overlapped) : 6));
    if (live) m_lvThreadRun = 0;
    return kQZ420ReadFailed;
  }
  if (status == platform::IoStatus::Pending && !event.wait(kFrameWait)) {
    platform::DeviceHandle::cancel(overlapped);
    if (settle()) return -1;
    QZ420_THREAD_TRACE(live, "WaitForSingleObject", " Retern Code : %d\n", static_cast<int>(kWaitTimeout));
    if (live) m_lvThreadRun = 0;
    // A camera that answers no command either is lost: its loss report ends the
    // stream, not a frame error of its own.
    if (!CameraAnswers()) return -1;
    return kQZ420ReadTimeout;
  }
  const bool stop = settle();
  std::size_t bytes = 0;
  status = platform::DeviceHandle::result(overlapped, &bytes, false);
  if (stop) return -1;
  if (status != platform::IoStatus::Success) {
    QZ420_THREAD_TRACE(live, "Error", " : %d\n", static_cast<int>(platform::DeviceHandle::systemError(overlapped)));
    if (live) m_lvThreadRun = 0;
    return kQZ420ReadFailed;
  }
  QZ420_THREAD_TRACE(live, "End", "\n");
  const uint8_t* header = record->buffer.get();
  record->inUse = 1;
  if (bytes >= kQZ420FrameHeaderSize) {
    record->width = ReadU16(header + 10);
    record->height = ReadU16(header + 8);
    record->exposure = ReadU32(header + 12);
    record->focusValue = ReadU32(header + 4);
    if (live) record->brightness = ReadU32(header + 32);
    record->payloadSize = static_cast<uint32_t>(bytes - kQZ420FrameHeaderSize);
  } else {
    // Not even a header: a frame without pixels, which the camera refuses by its size.
    record->width = record->height = 0;
    record->payloadSize = 0;
  }
  if (live) {
    if (++m_frameSequence == 0xFFFFFFFFu) m_frameSequence = 0;
    record->sequenceNumber = m_frameSequence;
  } else {
    record->sequenceNumber = 0;
  }
  record->bytesPerPixel = 3;
  record->bitsPerChannel = 8;
  return kQZ420FrameOk;
}

void CCommunicationQZ420::RequestCameraFrameThread_Lv() {
  while (m_lvThreadRun == 1) {
    tagQZ420_FRAME_RECORD* record = TakeFreeRecord(true);
    if (!record) break;
    const int32_t status = ReadFrame(record, true);
    if (status < 0) break;
    if (status == kQZ420FrameOk) {
      platform::postThreadMessage(m_receiveThreadId, WM_QZ420_FRAME, reinterpret_cast<uint64_t>(record), 0);
      continue;
    }
    platform::postThreadMessage(m_receiveThreadId, WM_QZ420_FRAME, 0, status);
    break;
  }
}

void CCommunicationQZ420::RequestCameraFrameThread_Sia() {
  tagQZ420_FRAME_RECORD* record = TakeFreeRecord(false);
  if (!record) return;
  const int32_t status = ReadFrame(record, false);
  if (status < 0) return;
  platform::postThreadMessage(m_receiveThreadId, WM_QZ420_FRAME,
                              status == kQZ420FrameOk ? reinterpret_cast<uint64_t>(record) : 0,
                              status == kQZ420FrameOk ? 0 : status);
}
