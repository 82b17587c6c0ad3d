// The live, still and trigger receivers and the frame slots they fill.
#include <cstring>
#include <string>

#include "CCoreComm.h"
#include "wirelink/core_protocol.h"
#include "wirelink_log.h"

namespace {

using namespace std::chrono_literals;

bool headerValid(const std::uint8_t* frame) {
  for (std::uint32_t offset : core::kFrameNonzeroWords) {
    std::uint32_t word;
    std::memcpy(&word, frame + offset, 4);
    if (word == 0) return false;
  }
  return true;
}

}  // namespace

int CCoreComm::FirstFreeSlot() const {
  for (int i = 0; i < kSlots; ++i)
    if (m_slots[i].busy == 0) return i;
  return -1;
}

void CCoreComm::WaitSlotFreed(std::chrono::milliseconds most) {
  std::unique_lock lock(m_slotMutex);
  m_slotFreed.wait_for(lock, most, [&] { return FirstFreeSlot() >= 0; });
}

void CCoreComm::FreeSlot(std::uint64_t slot) {
  if (slot >= kSlots) return;
  {
    std::lock_guard lock(m_slotMutex);
    m_slots[slot].busy = 0;
  }
  m_slotFreed.notify_all();
}

void CCoreComm::PostFrame(int slot, std::uint32_t run) {
  // Marked before posting: from here the frame callback owns the slot.
  m_slots[slot].busy = 1;
  const std::uint64_t wParam = static_cast<std::uint64_t>(run) << 32 | static_cast<std::uint64_t>(slot);
  if (!platform::postThreadMessage(m_frameThreadId, WM_CORE_FRAME, wParam, 0))
    FreeSlot(static_cast<std::uint64_t>(slot));
}

void CCoreComm::PostError(std::uint32_t run) {
  platform::postThreadMessage(m_frameThreadId, WM_CORE_FRAME, static_cast<std::uint64_t>(run) << 32, 1);
}

void CCoreComm::DropQueuedFrames() {
  for (const auto& m : platform::removeThreadMessages(WM_CORE_FRAME))
    if (m.lParam == 0) FreeSlot(static_cast<std::uint64_t>(SlotOf(m.wParam)));
}

CCoreComm::Fetch CCoreComm::FetchFrame(std::uint32_t commandId, CoreFrameSlot& slot, std::uint32_t capacity,
                                       const char* who, const std::atomic<bool>& run, bool awaited) {
  const std::string source = std::string(who) + "::ReceiveImageLoop";
  std::uint32_t size = 0;
  CORE_TRACE("CCoreComm::GetCameraData", "CCoreComm::GetCameraData: id=0x%x", commandId);
  const char* why = nullptr;
  const bool fetched =
      awaited ? m_mtp.GetDataAwaited(commandId, slot.buffer.data(), capacity, &size, m_timeout, run, &why)
              : m_mtp.GetData(commandId, nullptr, slot.buffer.data(), capacity, &size, nullptr, m_timeout, &run, &why);
  if (!fetched) {
    CORE_TRACE(source.c_str(), "%s-GetCameraData Error", source.c_str());
    // Which step failed: what ends live view must be a fault of the camera or its link.
    CORE_TRACE(source.c_str(), "%s-GetCameraData Error: %s", source.c_str(), why ? why : "no reason known");
    return Fetch::Failed;
  }
  if (size <= core::kFrameHeaderBytes) {
    CORE_TRACE(source.c_str(), "%s-No Data", source.c_str());
    return Fetch::NoData;
  }
  if (!headerValid(slot.buffer.data())) {
    CORE_TRACE(source.c_str(), "%s-Invalid Data", source.c_str());
    return Fetch::Invalid;
  }
  slot.size = size;
  return Fetch::Good;
}

bool CCoreComm::CanStartReceiver() const {
  for (const auto& slot : m_slots)
    if (slot.buffer.empty()) return false;
  return m_frameThreadId != 0;
}

// Live --------------------------------------------------------------------

void CCoreCommLive::ReceiveImageLoop(std::uint32_t run) {
  CORE_METHOD("CCoreCommLive::ReceiveImageLoop");
  CCoreComm& c = *m_owner;
  struct Ended {
    platform::Event& e;
    ~Ended() { e.set(); }
  } ended{m_ended};
  while (m_run) {
    std::this_thread::yield();
    const int slot = c.FirstFreeSlot();
    if (slot < 0) {
      CORE_TRACE("CCoreCommLive::ReceiveImageLoop", "CCoreCommLive::ReceiveImageLoop-No Free Buffer");
      c.WaitSlotFreed(10ms);
      continue;
    }
    const auto fetched =
        c.FetchFrame(core::CORE_CMD_ID_LIVE_GET_IMAGE, c.m_slots[slot], c.m_frameSize, "CCoreCommLive", m_run, true);
    if (fetched == CCoreComm::Fetch::Failed) {
      c.PostError(run);
      return;
    }
    if (fetched == CCoreComm::Fetch::Good) c.PostFrame(slot, run);
  }
}

std::uint32_t CCoreComm::StartLiveThread() {
  CORE_METHOD("CCoreComm::StartLiveThread");
  if (!CanStartReceiver()) return 0;
  std::lock_guard lock(m_live.m_control);
  if (m_live.m_thread.joinable()) return 1;
  if (++m_liveRuns == 0) ++m_liveRuns;  // 0 tags no run
  const std::uint32_t run = m_liveRuns;
  m_liveRun = run;
  m_live.m_run = true;
  m_live.m_ended.reset();
  if (!StartThread(m_live.m_thread, [this, run] { m_live.ReceiveImageLoop(run); })) {
    m_live.m_run = false;
    m_liveRun = 0;
    return 0;
  }
  return 1;
}

std::uint32_t CCoreComm::StopLiveThread() { return StopLive(false); }

std::uint32_t CCoreComm::StopLive(bool closing) {
  CORE_METHOD("CCoreComm::StopLiveThread");
  // From here nothing the run posted reaches the callback, even one started next.
  m_liveRun = 0;
  m_live.m_run = false;
  {
    std::lock_guard lock(m_live.m_control);
    if (m_live.m_thread.joinable()) {
      // A frame request the camera is slow to answer, or never answers, is
      // given up rather than waited out.
      EndReceiver(m_live.m_ended, closing);
      m_live.m_thread.join();
    }
  }
  DropQueuedFrames();
  // A frame callback that ended the deliveries is destroying the connection
  // and may be waiting for this caller's callback: it delivers nothing more.
  if (platform::currentThreadId() != m_frameThreadId)
    while (m_inCallback && !m_deliveriesEnded) std::this_thread::sleep_for(10ms);
  return 1;
}

void CCoreComm::EndReceiver(platform::Event& ended, bool closing) {
  // Again and again: a read may begin just after a wake.
  do {
    m_mtp.Wake(closing);
  } while (!ended.wait(std::chrono::milliseconds(50)));
}

// Still -------------------------------------------------------------------

void CCoreCommStill::ReceiveImage() {
  CORE_METHOD("CCoreCommStill::ReceiveImage");
  CCoreComm& c = *m_owner;
  struct Finished {
    platform::Event& e;
    ~Finished() { e.set(); }
  } finished{m_finished};
  platform::Event* events[] = {&m_stop, &m_ready, &m_end};
  const auto hit = platform::waitAny(events);
  if (!hit || *hit != 1) return;
  if (m_status != 0) {
    c.PostError();
    return;
  }
  // Slot 0 may still be with the frame callback: wait for it rather than overwrite it.
  while (c.m_slots[0].busy != 0) {
    if (m_stop.isSet()) return;
    c.WaitSlotFreed(50ms);
  }
  const auto fetched =
      c.FetchFrame(core::CORE_CMD_ID_STILL_GET_IMAGE, c.m_slots[0], c.m_stillSize, "CCoreCommStill", m_run, false);
  if (fetched == CCoreComm::Fetch::Good)
    c.PostFrame(0);
  else if (m_run)  // an aborted still posts nothing
    c.PostError();
}

void CCoreCommStill::NoteAbort(bool sent) {
  std::lock_guard lock(m_endLock);
  if (sent)
    ++m_endsOwed;
  else if (m_endsOwed > 0)
    --m_endsOwed;
}

bool CCoreCommStill::TakeEnd() {
  std::lock_guard lock(m_endLock);
  if (m_endsOwed > 0) --m_endsOwed;
  if (m_endsToIgnore == 0) return true;
  --m_endsToIgnore;
  return false;
}

std::uint32_t CCoreComm::StartStillThread() {
  CORE_METHOD("CCoreComm::StartStillThread");
  DropQueuedFrames();
  if (!CanStartReceiver()) return 0;
  std::lock_guard lock(m_still.m_control);
  if (m_still.m_thread.joinable()) return 1;
  {
    // Ends still owed for earlier aborts are not this still's.
    std::lock_guard ends(m_still.m_endLock);
    m_still.m_endsToIgnore = m_still.m_endsOwed;
  }
  m_still.m_stop.reset();
  m_still.m_ready.reset();
  m_still.m_end.reset();
  m_still.m_finished.reset();
  m_still.m_status = 0;
  m_still.m_run = true;
  return StartThread(m_still.m_thread, [this] { m_still.ReceiveImage(); }) ? 1 : 0;
}

std::uint32_t CCoreComm::StopStillThread(int abort) { return StopStill(abort, false); }

std::uint32_t CCoreComm::StopStill(int abort, bool closing) {
  CORE_METHOD("CCoreComm::StopStillThread");
  std::lock_guard lock(m_still.m_control);
  if (!m_still.m_thread.joinable()) return 1;
  // Without abort the frame is awaited, but no longer than the time-out.
  if (abort || !m_still.m_finished.wait(std::chrono::milliseconds(m_timeout))) {
    m_still.m_run = false;
    m_still.m_stop.set();
    EndReceiver(m_still.m_finished, closing);
  }
  m_still.m_thread.join();
  return 1;
}

// Trigger -----------------------------------------------------------------

void CCoreCommTrig::ReceiveImageLoop() {
  CORE_METHOD("CCoreCommTrig::ReceiveImageLoop");
  CCoreComm& c = *m_owner;
  struct Ended {
    platform::Event& e;
    ~Ended() { e.set(); }
  } ended{m_ended};
  for (;;) {
    int slot;
    while ((slot = c.FirstFreeSlot()) < 0) {
      CORE_TRACE("CCoreCommTrig::ReceiveImageLoop", "CCoreCommTrig::ReceiveImageLoop-No Free Buffer");
      if (m_stop.isSet()) return;
      c.WaitSlotFreed(50ms);
    }
    platform::Event* events[] = {&m_stop, &m_ready};
    const auto hit = platform::waitAny(events);
    // Only the ready event is cleared: a stop that came with a trigger must not be lost.
    m_ready.reset();
    if (!hit) {
      c.PostError();
      return;
    }
    if (*hit == 0) return;
    if (m_status != 0) {
      c.PostError();
      return;
    }
    if (c.FetchFrame(core::CORE_CMD_ID_TRIG_GET_IMAGE, c.m_slots[slot], c.m_frameSize, "CCoreCommTrig", m_run,
                     false) != CCoreComm::Fetch::Good) {
      if (m_run) c.PostError();  // a stopped trigger posts nothing
      return;
    }
    c.PostFrame(slot);
  }
}

std::uint32_t CCoreComm::StartTrigThread() {
  CORE_METHOD("CCoreComm::StartTrigThread");
  if (!CanStartReceiver()) return 0;
  std::lock_guard lock(m_trig.m_control);
  if (m_trig.m_thread.joinable()) return 1;
  m_trig.m_stop.reset();
  m_trig.m_ready.reset();
  m_trig.m_ended.reset();
  m_trig.m_status = 0;
  m_trig.m_run = true;
  return StartThread(m_trig.m_thread, [this] { m_trig.ReceiveImageLoop(); }) ? 1 : 0;
}

std::uint32_t CCoreComm::StopTrigThread() { return StopTrig(false); }

std::uint32_t CCoreComm::StopTrig(bool closing) {
  CORE_METHOD("CCoreComm::StopTrigThread");
  std::lock_guard lock(m_trig.m_control);
  if (!m_trig.m_thread.joinable()) return 1;
  m_trig.m_run = false;
  m_trig.m_stop.set();
  EndReceiver(m_trig.m_ended, closing);
  m_trig.m_thread.join();
  return 1;
}
