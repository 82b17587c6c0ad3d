#include "CMtpComm.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "wirelink/core_protocol.h"

std::uint32_t CMtpComm::NextTransactionId() const {
  return m_transactionId >= 0xFFFFFFFEu ? 1u : m_transactionId + 1;
}

void CMtpComm::SetTransactionCounter(std::uint32_t counter) {
  std::lock_guard lock(m_lock);
  m_transactionId = counter;
}

std::uint32_t CMtpComm::TakeTransactionId() {
  m_transactionId = NextTransactionId();
  return m_transactionId;
}

namespace {

// The longest a closing connection reads for the answer to its CloseSession.
constexpr std::uint32_t kCloseMostMs = 500;
// Ids of ended transactions whose late answers are recognised.
constexpr std::size_t kStaleKept = 16;
// A read's time-out may end a little before the time asked for.
constexpr auto kTimerSlack = std::chrono::milliseconds(5);

}  // namespace

std::uint32_t CMtpComm::StagingRead() const { return std::min(m_driver.PacketSize(), core::kStagingBytes); }

bool CMtpComm::WriteCommand(std::uint16_t code, std::uint32_t transactionId, const std::uint32_t* params, int count,
                            std::uint32_t timeoutMs) {
  std::uint8_t container[core::kCommandBytes] = {};
  const std::uint32_t length = core::kHeaderBytes + 4u * static_cast<std::uint32_t>(count);
  core::putHeader(container, length, core::kTypeCommand, code, transactionId);
  if (count) std::memcpy(container + core::kHeaderBytes, params, 4u * static_cast<std::uint32_t>(count));
  std::uint32_t written = 0;
  return m_driver.Write(container, length, &written, timeoutMs) && written == length;
}

bool CMtpComm::Drain(std::uint64_t bytes, std::uint32_t timeoutMs) {
  std::vector<std::uint8_t> scratch(std::max<std::uint32_t>(m_driver.PacketSize(), core::kStagingBytes));
  while (bytes > 0) {
    std::uint32_t got = 0;
    const auto ask = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, scratch.size()));
    if (!m_driver.Read(scratch.data(), ask, &got, timeoutMs) || got == 0) return false;
    bytes -= std::min<std::uint64_t>(got, bytes);
  }
  return true;
}

bool CMtpComm::ReadResponse(Response& response, std::uint32_t timeoutMs) {
  std::uint8_t staging[core::kStagingBytes];
  const std::uint32_t ask = StagingRead();
  std::uint32_t got = 0;
  if (!m_driver.Read(staging, ask, &got, timeoutMs) || got < core::kHeaderBytes) return false;
  const std::uint32_t length = core::readU32(staging);
  if (length != got) {
    // Longer than one transfer: past the staging buffer, so refused; the rest is dropped.
    if (got == ask && length > got) Drain(length - got, timeoutMs);
    return false;
  }
  if (core::readU16(staging + 4) != core::kTypeResponse) return false;
  response.code = core::readU16(staging + 6);
  response.transactionId = core::readU32(staging + 8);
  const std::uint32_t words = std::min<std::uint32_t>((length - core::kHeaderBytes) / 4, 5);
  std::memcpy(response.params, staging + core::kHeaderBytes, words * 4);
  return true;
}

bool CMtpComm::OpenSession(std::uint32_t timeoutMs) {
  std::lock_guard lock(m_lock);
  const SoleReader reader(*this);
  const std::uint32_t one = 1;
  auto open = [&](Response& response) {
    m_transactionId = 0;
    return WriteCommand(core::kOpenSession, 0, &one, 1, timeoutMs) && ReadResponse(response, timeoutMs);
  };
  Response response;
  if (!open(response)) return false;
  if (response.code == core::kResponseOk) return true;
  if (response.code != core::kResponseSessionAlreadyOpen) return false;
  const std::uint32_t id = TakeTransactionId();
  Response closed;
  if (!WriteCommand(core::kCloseSession, id, nullptr, 0, timeoutMs) || !ReadResponse(closed, timeoutMs) ||
      closed.transactionId != id)
    return false;
  return open(response) && response.code == core::kResponseOk;
}

void CMtpComm::CloseSession(std::uint32_t timeoutMs) {
  std::lock_guard lock(m_lock);
  const SoleReader reader(*this);
  const std::uint32_t id = TakeTransactionId();
  if (!WriteCommand(core::kCloseSession, id, nullptr, 0, timeoutMs)) return;
  // The answer is read and ignored. What a transfer ended half-way (a frame
  // fetch cancelled by the closing connection) left in the pipe comes first
  // and is read past, but a closing connection waits for none of it longer
  // than a short while: never the transfer's whole time-out, and never for
  // a length read out of the middle of a frame.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(std::min(timeoutMs, kCloseMostMs));
  std::uint8_t staging[core::kStagingBytes];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    std::uint32_t got = 0;
    if (!m_driver.Read(staging, StagingRead(), &got, static_cast<std::uint32_t>(left.count())) || got == 0) return;
    if (got >= core::kHeaderBytes && core::readU32(staging) == got &&
        core::readU16(staging + 4) == core::kTypeResponse && core::readU32(staging + 8) == id)
      return;
  }
}

bool CMtpComm::SetData(std::uint32_t commandId, const std::uint32_t* params, const void* data, std::uint32_t bytes,
                       std::uint32_t* response, std::uint32_t timeoutMs) {
  std::lock_guard lock(m_lock);
  Pending p;
  p.id = TakeTransactionId();
  p.timeoutMs = timeoutMs;
  const Enlisted enlisted(*this, p);
  std::uint32_t words[5] = {commandId};
  if (params) std::memcpy(words + 1, params, 16);
  if (!WriteCommand(core::CORE_OP_SET_DATA, p.id, words, 5, timeoutMs)) return false;
  if (data && bytes > 0) {
    if (bytes > 0xFFFFFFFFu - core::kHeaderBytes) return false;
    std::vector<std::uint8_t> container(core::kHeaderBytes + static_cast<std::size_t>(bytes));
    core::putHeader(container.data(), static_cast<std::uint32_t>(container.size()), core::kTypeData,
              core::CORE_OP_SET_DATA, p.id);
    std::memcpy(container.data() + core::kHeaderBytes, data, bytes);
    std::uint32_t written = 0;
    if (!m_driver.Write(container.data(), static_cast<std::uint32_t>(container.size()), &written, timeoutMs) ||
        written != container.size())
      return false;
  }
  if (!Await(p, nullptr)) return false;
  if (response) std::memcpy(response, p.words, sizeof p.words);
  return true;
}

bool CMtpComm::GetData(std::uint32_t commandId, const std::uint32_t* params, void* buffer, std::uint32_t capacity,
                       std::uint32_t* received, std::uint32_t* response, std::uint32_t timeoutMs,
                       const std::atomic<bool>* run) {
  std::lock_guard lock(m_lock);
  Pending p;
  p.id = TakeTransactionId();
  p.timeoutMs = timeoutMs;
  p.run = run;
  if (buffer && capacity > 0) {
    p.buffer = static_cast<std::uint8_t*>(buffer);
    p.capacity = capacity;
  }
  const Enlisted enlisted(*this, p);
  std::uint32_t words[5] = {commandId};
  if (params) std::memcpy(words + 1, params, 16);
  if (!WriteCommand(core::CORE_OP_GET_DATA, p.id, words, 5, timeoutMs)) return false;
  const bool ok = Await(p, run);
  if (received) *received = p.received;
  if (ok && response) std::memcpy(response, p.words, sizeof p.words);
  return ok;
}

bool CMtpComm::GetDataAwaited(std::uint32_t commandId, void* buffer, std::uint32_t capacity,
                              std::uint32_t* received, std::uint32_t timeoutMs, const std::atomic<bool>& run) {
  Pending p;
  p.awaited = true;
  p.run = &run;
  p.timeoutMs = timeoutMs;
  if (buffer && capacity > 0) {
    p.buffer = static_cast<std::uint8_t*>(buffer);
    p.capacity = capacity;
  }
  std::unique_lock lock(m_lock);
  p.id = TakeTransactionId();
  const Enlisted enlisted(*this, p);
  std::uint32_t words[5] = {commandId};
  if (!WriteCommand(core::CORE_OP_GET_DATA, p.id, words, 5, timeoutMs)) return false;
  // A camera that is slow with the frame, or never answers, holds up no one else.
  lock.unlock();
  const bool ok = Await(p, &run);
  if (received) *received = ok ? p.received : 0;
  return ok;
}

void CMtpComm::Wake(bool closing) {
  std::lock_guard state(m_state);
  ++m_wakes;
  m_progress.notify_all();
  // Only the given-up request's own read is ended: a transaction of another
  // thread (which enlists under this lock before its command goes out) is
  // never cut. Between containers nothing of an answer is lost: one that
  // comes later is read past as an ended transaction's.
  if (!m_reading || m_pending.size() != 1) return;
  const Pending& p = *m_pending.front();
  if (p.run && !*p.run && (closing || !m_inContainer)) m_driver.Cancel();
}

// Reading ---------------------------------------------------------------------

CMtpComm::Enlisted::Enlisted(CMtpComm& mtp, Pending& p) : mtp_(mtp), p_(p) {
  std::lock_guard state(mtp_.m_state);
  p_.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(p_.timeoutMs);
  mtp_.m_pending.push_back(&p_);
}

CMtpComm::Enlisted::~Enlisted() {
  std::unique_lock state(mtp_.m_state);
  // A reader may still be writing into the buffer, which goes with the caller.
  mtp_.m_progress.wait(state, [&] { return !p_.filling; });
  std::erase(mtp_.m_pending, &p_);
  if (!p_.responded) {
    mtp_.m_stale.push_back(p_.id);
    if (mtp_.m_stale.size() > kStaleKept) mtp_.m_stale.pop_front();
  }
  mtp_.m_progress.notify_all();
}

CMtpComm::SoleReader::SoleReader(CMtpComm& mtp) : mtp_(mtp) {
  std::unique_lock state(mtp_.m_state);
  mtp_.m_progress.wait(state, [&] { return !mtp_.m_reading; });
  mtp_.m_reading = true;
}

CMtpComm::SoleReader::~SoleReader() {
  std::lock_guard state(mtp_.m_state);
  mtp_.m_reading = false;
  mtp_.m_progress.notify_all();
}

bool CMtpComm::Await(Pending& p, const std::atomic<bool>* run) {
  std::unique_lock state(m_state);
  // Counted from the end of the command (and its data phase).
  p.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(p.timeoutMs);
  for (;;) {
    if (p.done) return p.ok;
    if (run && !*run && !p.filling) return false;
    if (!m_reading) {
      m_reading = true;
      state.unlock();
      ReadNext();
      state.lock();
      m_reading = false;
      m_progress.notify_all();
      continue;
    }
    // Another thread reads, for itself or for this transaction.
    if (p.filling) {
      m_progress.wait(state, [&] { return !p.filling || p.done; });
      continue;
    }
    // Not while a reader is inside a container: what it brings moves the time on.
    if (std::chrono::steady_clock::now() >= p.deadline && !m_inContainer) {
      FailLocked(p);
      continue;
    }
    const auto wakes = m_wakes;
    const bool filling = m_inContainer;
    const auto changed = [&] { return p.done || !m_reading || m_inContainer != filling || m_wakes != wakes; };
    if (filling)
      m_progress.wait(state, changed);
    else
      m_progress.wait_until(state, p.deadline, changed);
  }
}

CMtpComm::Pending* CMtpComm::FindLocked(std::uint32_t id) const {
  for (Pending* p : m_pending)
    if (p->id == id) return p;
  return nullptr;
}

void CMtpComm::FailLocked(Pending& p) {
  p.done = true;
  p.ok = false;
  m_progress.notify_all();
}

void CMtpComm::FailNewestLocked() {
  for (auto it = m_pending.rbegin(); it != m_pending.rend(); ++it)
    if (!(*it)->done) {
      FailLocked(**it);
      return;
    }
}

void CMtpComm::ExtendBehindLocked(const Pending* answered) {
  // The camera answers in order: what waits behind an answer that just came
  // has had no chance yet, its time starts again.
  const auto now = std::chrono::steady_clock::now();
  bool behind = answered == nullptr;
  for (Pending* p : m_pending) {
    if (behind && !p->done) p->deadline = std::max(p->deadline, now + std::chrono::milliseconds(p->timeoutMs));
    if (p == answered) behind = true;
  }
}

bool CMtpComm::IsStaleLocked(std::uint32_t id) const {
  return std::find(m_stale.begin(), m_stale.end(), id) != m_stale.end();
}

std::uint32_t CMtpComm::ReadTimeoutLocked() const {
  // Until the first of the waiting transactions runs out of time.
  const auto now = std::chrono::steady_clock::now();
  auto first = std::chrono::steady_clock::time_point::max();
  for (const Pending* p : m_pending)
    if (!p->done) first = std::min(first, p->deadline);
  if (first == std::chrono::steady_clock::time_point::max()) return 0;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(first - now).count();
  return static_cast<std::uint32_t>(std::clamp<long long>(left, 1, 0xFFFFFFFFll));
}

void CMtpComm::ReadNext() {
  std::uint32_t timeoutMs;
  {
    std::lock_guard state(m_state);
    timeoutMs = ReadTimeoutLocked();
  }
  if (timeoutMs == 0) return;
  std::uint8_t staging[core::kStagingBytes];
  std::uint32_t got = 0;
  if (!m_driver.Read(staging, StagingRead(), &got, timeoutMs)) {
    std::lock_guard state(m_state);
    // Nothing came: what has had its whole time-out gets no answer now. A
    // read that ended before its time (cancelled, a broken pipe) ends them all.
    const auto now = std::chrono::steady_clock::now() + kTimerSlack;
    bool expired = false;
    for (Pending* p : m_pending)
      if (!p->done && !p->filling && p->deadline <= now) {
        FailLocked(*p);
        expired = true;
      }
    if (!expired)
      for (Pending* p : m_pending)
        if (!p->done && !p->filling) FailLocked(*p);
    return;
  }
  if (got < core::kHeaderBytes) {
    std::lock_guard state(m_state);
    FailNewestLocked();
    return;
  }
  const std::uint16_t type = core::readU16(staging + 4);
  if (type == core::kTypeData) return TakeData(staging, got);
  if (type == core::kTypeResponse) return TakeResponse(staging, got);
  std::lock_guard state(m_state);
  FailNewestLocked();
}

void CMtpComm::TakeData(const std::uint8_t* staging, std::uint32_t got) {
  const std::uint32_t id = core::readU32(staging + 8);
  Pending* target = nullptr;
  std::uint32_t skipTimeout = 0;
  {
    std::lock_guard state(m_state);
    Pending* owner = FindLocked(id);
    if (owner && (owner->done || !owner->buffer || owner->gotData)) {
      // A data phase where its transaction has none (left or failed).
      if (!owner->done) FailLocked(*owner);
      skipTimeout = owner->timeoutMs;
    } else if (owner) {
      target = owner;
    } else {
      // The data container's id is no transaction's: an earlier one's that
      // ended, else the first waiting for data (the camera's data ids are not
      // relied on otherwise).
      if (!IsStaleLocked(id))
        for (Pending* p : m_pending)
          if (!p->done && p->buffer && !p->gotData) {
            target = p;
            break;
          }
      if (!target) {
        skipTimeout = ReadTimeoutLocked();
        if (!IsStaleLocked(id)) FailNewestLocked();
      }
    }
    if (target) target->filling = true;
    m_inContainer = true;
    m_progress.notify_all();
  }
  if (!target) {
    if (skipTimeout) SkipContainer(staging, got, skipTimeout);
    std::lock_guard state(m_state);
    m_inContainer = false;
    ExtendBehindLocked(nullptr);
    return;
  }
  const bool filled = FillData(*target, staging, got);
  std::lock_guard state(m_state);
  target->filling = false;
  m_inContainer = false;
  ExtendBehindLocked(target);
  if (filled) {
    target->gotData = true;
    target->deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(target->timeoutMs);
  } else {
    target->done = true;
    target->ok = false;
  }
  m_progress.notify_all();
}

bool CMtpComm::FillData(Pending& t, const std::uint8_t* staging, std::uint32_t got) {
  if (core::readU16(staging + 6) != core::CORE_OP_GET_DATA) return false;
  const std::uint32_t length = core::readU32(staging);
  if (length < core::kHeaderBytes || length < got) return false;
  const std::uint32_t payload = length - core::kHeaderBytes;
  const std::uint32_t packet = m_driver.PacketSize();
  const std::uint32_t timeoutMs = t.timeoutMs;
  std::uint8_t scratch[core::kStagingBytes];
  if (payload > t.capacity) {
    // Never written past the caller's buffer; the rest of the container is
    // read, and its response dropped when it comes, so the next transaction starts clean.
    if (Drain(length - got, timeoutMs)) {
      std::uint32_t zlp = 0;
      if (length % packet == 0) m_driver.Read(scratch, StagingRead(), &zlp, timeoutMs);
    }
    return false;
  }
  std::uint8_t* out = t.buffer;
  std::uint32_t have = got - core::kHeaderBytes;
  std::memcpy(out, staging + core::kHeaderBytes, have);
  while (have < payload) {
    const std::uint32_t remainder = payload - have;
    std::uint32_t n = 0;
    if (remainder < packet) {
      if (!m_driver.Read(scratch, StagingRead(), &n, timeoutMs)) return false;
      n = std::min(n, remainder);
      std::memcpy(out + have, scratch, n);
    } else if (!m_driver.Read(out + have, remainder, &n, timeoutMs)) {
      return false;
    }
    if (n == 0) return false;  // the container ended early
    have += n;
  }
  if (length % packet == 0) {
    // The zero-length packet that ends a transfer of whole packets.
    std::uint32_t zlp = 0;
    if (!m_driver.Read(scratch, StagingRead(), &zlp, timeoutMs)) return false;
  }
  t.received = payload;
  return true;
}

void CMtpComm::TakeResponse(const std::uint8_t* staging, std::uint32_t got) {
  const std::uint32_t length = core::readU32(staging);
  if (length != got) {
    std::uint32_t timeoutMs;
    {
      std::lock_guard state(m_state);
      timeoutMs = ReadTimeoutLocked();
      FailNewestLocked();
    }
    // Longer than one transfer: past the staging buffer, so refused; the rest is dropped.
    if (timeoutMs && got == StagingRead() && length > got) Drain(length - got, timeoutMs);
    return;
  }
  Response r;
  r.code = core::readU16(staging + 6);
  r.transactionId = core::readU32(staging + 8);
  const std::uint32_t words = std::min<std::uint32_t>((length - core::kHeaderBytes) / 4, 5);
  std::memcpy(r.params, staging + core::kHeaderBytes, words * 4);
  std::lock_guard state(m_state);
  Pending* t = FindLocked(r.transactionId);
  ExtendBehindLocked(t);
  if (!t) {
    // An answer to a transaction that ended is dropped; any other id is a wrong answer.
    if (!IsStaleLocked(r.transactionId)) FailNewestLocked();
    return;
  }
  t->responded = true;
  if (t->done) return;
  // A data phase was asked for and none came.
  if (t->buffer && !t->gotData) {
    FailLocked(*t);
    return;
  }
  t->ok = r.code == core::kResponseOk && r.params[0] == 0;
  std::memcpy(t->words, r.params + 1, sizeof t->words);
  t->done = true;
  m_progress.notify_all();
}

void CMtpComm::SkipContainer(const std::uint8_t* staging, std::uint32_t got, std::uint32_t timeoutMs) {
  const std::uint32_t length = core::readU32(staging);
  // A short transfer ended its container; a whole one is read to its end.
  bool whole = length == got;
  if (got == StagingRead() && length > got) whole = Drain(length - got, timeoutMs);
  if (whole && length % m_driver.PacketSize() == 0) {
    std::uint8_t scratch[core::kStagingBytes];
    std::uint32_t zlp = 0;
    m_driver.Read(scratch, StagingRead(), &zlp, timeoutMs);
  }
}

CMtpComm::EventRead CMtpComm::ReadEvent(std::uint32_t& eventId, std::uint32_t& value, std::uint32_t timeoutMs) {
  std::uint8_t staging[core::kStagingBytes];
  const std::uint32_t ask = StagingRead();
  std::uint32_t got = 0;
  if (!m_driver.ReadEvent(staging, ask, &got, timeoutMs)) return EventRead::None;
  if (got < core::kHeaderBytes) return EventRead::Invalid;
  const std::uint32_t length = core::readU32(staging);
  // Exactly three parameters.
  if (length != got || length < 24 || length > 27 || core::readU16(staging + 4) != core::kTypeEvent ||
      core::readU16(staging + 6) != core::CORE_EVENT_NOTIFY)
    return EventRead::Invalid;
  eventId = core::readU32(staging + 12);
  value = core::readU32(staging + 16);
  return EventRead::Event;
}
