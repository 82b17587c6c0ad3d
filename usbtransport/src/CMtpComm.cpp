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
  std::lock_guard state(m_state);
  RestartIdsLocked(counter);
}

std::uint32_t CMtpComm::TakeTransactionId() {
  m_transactionId = NextTransactionId();
  return m_transactionId;
}

namespace {

// The longest a closing connection reads for the answer to its CloseSession.
constexpr std::uint32_t kCloseMostMs = 500;
// The longest one read of the data pipe waits: between reads a reader looks
// at whether it, or the transaction whose frame it fills, was given up.
constexpr std::uint32_t kReadStepMs = 50;
constexpr std::size_t kReadPastBytes = 1 << 20;
// A read that fails this much before its time did not time out: the pipe
// failed, or a closing connection cancelled it.
constexpr auto kEarlyBy = std::chrono::milliseconds(10);
constexpr std::uint32_t kLastId = 0xFFFFFFFEu;  // all ones is never used

// Why a transaction failed, for the trace of a frame fetch.
constexpr const char* kGivenUp = "given up by its stop";
constexpr const char* kNoAnswer = "no answer within the time-out";
constexpr const char* kReadFailed = "a read of the data pipe failed";
constexpr const char* kWriteFailed = "the command could not be written";

// Ids from a to b, going forward (after FFFFFFFE comes 1).
std::uint64_t idsForward(std::uint32_t a, std::uint32_t b) {
  return b > a ? std::uint64_t{b} - a : std::uint64_t{b} + (kLastId - a);
}

bool failedEarly(std::chrono::steady_clock::time_point start, std::uint32_t timeoutMs) {
  return std::chrono::steady_clock::now() - start + kEarlyBy < std::chrono::milliseconds(timeoutMs);
}

}  // namespace

bool TransportLock::lockUnless(const std::atomic<bool>* run) {
  std::unique_lock guard(m_guard);
  const std::uint64_t ticket = m_next++;
  while (m_serving != ticket) {
    if (run && !*run) {
      m_givenUp.insert(ticket);
      return false;
    }
    // The run flag is looked at in steps, and at once when nudged.
    m_turn.wait_for(guard, std::chrono::milliseconds(kReadStepMs));
  }
  return true;
}

void TransportLock::unlock() {
  {
    std::lock_guard guard(m_guard);
    ++m_serving;
    while (m_givenUp.erase(m_serving)) ++m_serving;
  }
  m_turn.notify_all();
}

void TransportLock::nudge() {
  { std::lock_guard guard(m_guard); }
  m_turn.notify_all();
}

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
    {
      std::lock_guard state(m_state);
      RestartIdsLocked(0);
    }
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
  if (!Await(p)) return false;
  if (response) std::memcpy(response, p.words, sizeof p.words);
  return true;
}

bool CMtpComm::GetData(std::uint32_t commandId, const std::uint32_t* params, void* buffer, std::uint32_t capacity,
                       std::uint32_t* received, std::uint32_t* response, std::uint32_t timeoutMs,
                       const std::atomic<bool>* run, const char** why) {
  // A receiver's stop may come while it waits for its turn.
  if (!m_lock.lockUnless(run)) return Failed(why, kGivenUp);
  std::lock_guard lock(m_lock, std::adopt_lock);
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
  if (!WriteCommand(core::CORE_OP_GET_DATA, p.id, words, 5, timeoutMs)) return Failed(why, kWriteFailed);
  const bool ok = Await(p);
  if (received) *received = p.received;
  if (ok && response) std::memcpy(response, p.words, sizeof p.words);
  return ok || Failed(why, FailureOf(p));
}

bool CMtpComm::GetDataAwaited(std::uint32_t commandId, void* buffer, std::uint32_t capacity,
                              std::uint32_t* received, std::uint32_t timeoutMs, const std::atomic<bool>& run,
                              const char** why) {
  Pending p;
  p.run = &run;
  p.timeoutMs = timeoutMs;
  if (buffer && capacity > 0) {
    p.buffer = static_cast<std::uint8_t*>(buffer);
    p.capacity = capacity;
  }
  if (!m_lock.lockUnless(&run)) return Failed(why, kGivenUp);
  std::unique_lock lock(m_lock, std::adopt_lock);
  p.id = TakeTransactionId();
  const Enlisted enlisted(*this, p);
  std::uint32_t words[5] = {commandId};
  if (!WriteCommand(core::CORE_OP_GET_DATA, p.id, words, 5, timeoutMs)) return Failed(why, kWriteFailed);
  // A camera that is slow with the frame, or never answers, holds up no one else.
  lock.unlock();
  const bool ok = Await(p);
  if (received) *received = ok ? p.received : 0;
  return ok || Failed(why, FailureOf(p));
}

bool CMtpComm::Failed(const char** why, const char* failure) {
  if (why) *why = failure;
  return false;
}

const char* CMtpComm::FailureOf(const Pending& p) {
  std::lock_guard state(m_state);
  if (p.failure) return p.failure;
  return GivenUp(p) ? kGivenUp : "no reason known";
}

void CMtpComm::Wake(bool closing) {
  {
    std::lock_guard state(m_state);
    ++m_wakes;
  }
  m_progress.notify_all();
  m_lock.nudge();
  // A request given up is left at the end of the read step it is in; a
  // closing connection ends the transfers under way at once.
  if (closing) m_driver.Cancel();
}

// Transaction ids ---------------------------------------------------------------

void CMtpComm::RestartIdsLocked(std::uint32_t counter) {
  // Nothing sent before is waited for: its answers are not told apart any more.
  m_newestId = counter;
  m_answeredSerial = m_newestSerial;
}

std::uint64_t CMtpComm::SerialOfLocked(std::uint32_t id) const {
  return id == m_newestId ? m_newestSerial : m_newestSerial - idsForward(id, m_newestId);
}

bool CMtpComm::OwedLocked(std::uint32_t id) const {
  // The camera answers in the order the commands went out: it owes every
  // transaction after the last one answered, up to the newest sent.
  if (id == 0 || id > kLastId || m_newestSerial == m_answeredSerial) return false;
  return id == m_newestId || idsForward(id, m_newestId) < m_newestSerial - m_answeredSerial;
}

bool CMtpComm::EndedUnansweredLocked(std::uint32_t id) const {
  // Owed and no longer waiting: ended without its answer, however many there are.
  return OwedLocked(id) && FindLocked(id) == nullptr;
}

void CMtpComm::AnsweredLocked(std::uint32_t id) {
  if (OwedLocked(id)) m_answeredSerial = SerialOfLocked(id);
}

// Reading ---------------------------------------------------------------------

CMtpComm::Enlisted::Enlisted(CMtpComm& mtp, Pending& p) : mtp_(mtp), p_(p) {
  std::lock_guard state(mtp_.m_state);
  p_.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(p_.timeoutMs);
  mtp_.m_newestSerial += idsForward(mtp_.m_newestId, p_.id);
  mtp_.m_newestId = p_.id;
  p_.serial = mtp_.m_newestSerial;
  mtp_.m_pending.push_back(&p_);
}

CMtpComm::Enlisted::~Enlisted() {
  std::unique_lock state(mtp_.m_state);
  // A reader may still be writing into the buffer, which goes with the caller.
  mtp_.m_progress.wait(state, [&] { return !p_.filling; });
  std::erase(mtp_.m_pending, &p_);
  // The rest of its frame, if it is in the middle of one, is read past.
  if (mtp_.m_open && mtp_.m_open->target == &p_) mtp_.m_open->target = nullptr;
  mtp_.m_progress.notify_all();
}

CMtpComm::SoleReader::SoleReader(CMtpComm& mtp) : mtp_(mtp) {
  std::unique_lock state(mtp_.m_state);
  mtp_.m_progress.wait(state, [&] { return !mtp_.m_reading; });
  mtp_.m_reading = true;
  // A new session or a closing one: what was left of a container is not read on.
  mtp_.m_open.reset();
}

CMtpComm::SoleReader::~SoleReader() {
  std::lock_guard state(mtp_.m_state);
  mtp_.m_reading = false;
  mtp_.m_progress.notify_all();
}

bool CMtpComm::Await(Pending& p) {
  std::unique_lock state(m_state);
  // Counted from the end of the command (and its data phase).
  p.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(p.timeoutMs);
  for (;;) {
    if (p.done) return p.ok;
    if (GivenUp(p) && !p.filling) {
      if (!p.failure) p.failure = kGivenUp;
      return false;
    }
    if (!p.filling && std::chrono::steady_clock::now() >= p.deadline) {
      FailLocked(p, kNoAnswer);
      continue;
    }
    if (!m_reading) {
      m_reading = true;
      state.unlock();
      ReadNext(p);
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
    const auto wakes = m_wakes;
    m_progress.wait_until(state, p.deadline, [&] { return p.done || !m_reading || m_wakes != wakes; });
  }
}

CMtpComm::Pending* CMtpComm::FindLocked(std::uint32_t id) const {
  for (Pending* p : m_pending)
    if (p->id == id) return p;
  return nullptr;
}

void CMtpComm::FailLocked(Pending& p, const char* why) {
  p.done = true;
  p.ok = false;
  if (!p.failure) p.failure = why;
  m_progress.notify_all();
}

void CMtpComm::FailNewestLocked(const char* why) {
  for (auto it = m_pending.rbegin(); it != m_pending.rend(); ++it)
    if (!(*it)->done) {
      FailLocked(**it, why);
      return;
    }
}

void CMtpComm::FailAllLocked(const char* why) {
  for (Pending* p : m_pending)
    if (!p->done && !p->filling) FailLocked(*p, why);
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

std::uint32_t CMtpComm::ReadTimeoutLocked() const {
  const auto now = std::chrono::steady_clock::now();
  auto first = std::chrono::steady_clock::time_point::max();
  for (const Pending* p : m_pending)
    if (!p->done && !GivenUp(*p)) first = std::min(first, p->deadline);
  if (first == std::chrono::steady_clock::time_point::max()) return 0;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(first - now).count();
  return static_cast<std::uint32_t>(std::clamp<long long>(left, 1, kReadStepMs));
}

void CMtpComm::ReadNext(Pending& self) {
  std::uint32_t timeoutMs;
  {
    std::lock_guard state(m_state);
    timeoutMs = m_open ? 0 : ReadTimeoutLocked();
    if (!m_open && timeoutMs == 0) return;
  }
  if (timeoutMs == 0) return ReadOpen(self);
  std::uint8_t staging[core::kStagingBytes];
  const std::uint32_t ask = StagingRead();
  std::uint32_t got = 0;
  const auto start = std::chrono::steady_clock::now();
  const bool ok = m_driver.Read(staging, ask, &got, timeoutMs);
  const bool early = !ok && failedEarly(start, timeoutMs);
  if (!ok && (got < core::kHeaderBytes || early)) {
    std::lock_guard state(m_state);
    if (got > 0) {
      FailNewestLocked("a header cut short");
    } else if (early) {
      // Not a time-out: the pipe failed or a closing connection ended the read.
      FailAllLocked(kReadFailed);
    }
    // A step without an answer: each waiting transaction looks at its own time.
    return;
  }
  if (got < core::kHeaderBytes) {
    std::lock_guard state(m_state);
    FailNewestLocked("a header cut short");
    return;
  }
  // A transfer cut off by its time-out, or one that filled what was asked,
  // leaves the rest of a longer container in the pipe; a short one ends it.
  const bool more = core::readU32(staging) > got && (got == ask || !ok);
  const std::uint16_t type = core::readU16(staging + 4);
  if (type == core::kTypeData) return TakeData(staging, got, more, self);
  if (type == core::kTypeResponse) return TakeResponse(staging, got, more);
  std::lock_guard state(m_state);
  FailNewestLocked("a container neither data nor response");
}

void CMtpComm::TakeData(const std::uint8_t* staging, std::uint32_t got, bool more, Pending& self) {
  const std::uint32_t id = core::readU32(staging + 8);
  const std::uint32_t length = core::readU32(staging);
  {
    std::lock_guard state(m_state);
    Pending* target = nullptr;
    if (Pending* owner = FindLocked(id)) {
      // A data phase where its transaction has none (left or failed) is read past.
      if (owner->done || !owner->buffer || owner->gotData) {
        if (!owner->done) FailLocked(*owner, "a data phase it did not ask for, or a second one");
      } else {
        target = owner;
      }
    } else if (!EndedUnansweredLocked(id)) {
      // The data container's id is no transaction's: the first waiting for
      // data takes it (the camera's data ids are not relied on otherwise).
      for (Pending* p : m_pending)
        if (!p->done && p->buffer && !p->gotData) {
          target = p;
          break;
        }
      if (!target) FailNewestLocked("a data phase for no transaction");
    }
    if (length < core::kHeaderBytes || length < got) {
      // No length to go by: nothing more is read of it.
      if (target) FailLocked(*target, "a data phase of no length");
      ExtendBehindLocked(nullptr);
      return;
    }
    const std::uint32_t payload = length - core::kHeaderBytes;
    // Never written past the caller's buffer: a payload too long for it, or of
    // the wrong kind, is read past, and its response dropped when it comes.
    if (target && (core::readU16(staging + 6) != core::CORE_OP_GET_DATA || payload > target->capacity ||
                   (length > got && !more))) {
      FailLocked(*target, "a data phase too long or of another kind");
      target = nullptr;
    }
    OpenContainer open;
    open.left = more ? length - got : 0;
    open.zlp = (more || length == got) && length % m_driver.PacketSize() == 0;
    if (target) {
      open.target = target;
      open.payload = payload;
      open.have = got - core::kHeaderBytes;
      std::memcpy(target->buffer, staging + core::kHeaderBytes, open.have);
    }
    m_open = open;
    m_progress.notify_all();
  }
  ReadOpen(self);
}

void CMtpComm::TakeResponse(const std::uint8_t* staging, std::uint32_t got, bool more) {
  const std::uint32_t length = core::readU32(staging);
  std::lock_guard state(m_state);
  if (length != got) {
    FailNewestLocked("a response longer than one transfer");
    // Longer than one transfer: past the staging buffer, so refused; the rest is read past.
    if (more) {
      OpenContainer open;
      open.left = length - got;
      open.zlp = length % m_driver.PacketSize() == 0;
      m_open = open;
    }
    return;
  }
  Response r;
  r.code = core::readU16(staging + 6);
  r.transactionId = core::readU32(staging + 8);
  const std::uint32_t words = std::min<std::uint32_t>((length - core::kHeaderBytes) / 4, 5);
  std::memcpy(r.params, staging + core::kHeaderBytes, words * 4);
  Pending* t = FindLocked(r.transactionId);
  ExtendBehindLocked(t);
  if (!t) {
    // The answer of a transaction that ended is read past; any other id is a wrong answer.
    if (EndedUnansweredLocked(r.transactionId))
      AnsweredLocked(r.transactionId);
    else
      FailNewestLocked("an answer for no transaction");
    return;
  }
  AnsweredLocked(t->id);
  if (t->done) return;
  // A data phase was asked for and none came.
  if (t->buffer && !t->gotData) {
    FailLocked(*t, "a response without the data phase");
    return;
  }
  t->ok = r.code == core::kResponseOk && r.params[0] == 0;
  if (!t->ok) t->failure = "the camera refused it";
  std::memcpy(t->words, r.params + 1, sizeof t->words);
  t->done = true;
  m_progress.notify_all();
}

void CMtpComm::ReadOpen(Pending& self) {
  std::uint8_t scratch[core::kStagingBytes];
  const std::uint32_t packet = m_driver.PacketSize();
  for (;;) {
    Pending* target = nullptr;
    std::uint8_t* into = scratch;
    std::uint32_t ask = 0;
    std::uint32_t forTarget = 0;  // bytes of this read that go to the target
    std::uint32_t timeoutMs = 0;
    bool zlp = false;
    {
      std::lock_guard state(m_state);
      OpenContainer& open = *m_open;
      if (open.target && (open.target->done || GivenUp(*open.target))) {
        // Given up or failed: its frame is abandoned, the rest read past.
        if (!open.target->done) FailLocked(*open.target, kGivenUp);
        open.target = nullptr;
      }
      if (open.left == 0 && !open.zlp) {
        if (open.target) {
          open.target->gotData = true;
          open.target->received = open.payload;
        }
        ExtendBehindLocked(open.target);
        m_open.reset();
        m_progress.notify_all();
        return;
      }
      // The reader's own wait is over: the next reader goes on from here.
      if (self.done || GivenUp(self)) return;
      timeoutMs = ReadTimeoutLocked();
      if (timeoutMs == 0) return;
      target = open.target;
      if (open.left == 0) {
        zlp = true;
        ask = StagingRead();
      } else if (target) {
        forTarget = open.payload - open.have;
        if (forTarget < packet) {
          ask = StagingRead();
        } else {
          into = target->buffer + open.have;
          ask = forTarget;
        }
        target->filling = true;
      } else {
        // In large reads: an abandoned frame read past a staging buffer at a
        // time held the next command for seconds on a busy machine.
        if (m_readPast.empty()) m_readPast.resize(kReadPastBytes);
        into = m_readPast.data();
        ask = static_cast<std::uint32_t>(std::min<std::uint64_t>(open.left, m_readPast.size()));
      }
    }
    std::uint32_t got = 0;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = m_driver.Read(into, ask, &got, timeoutMs);
    std::lock_guard state(m_state);
    OpenContainer& open = *m_open;
    if (target) {
      if (into == scratch) std::memcpy(target->buffer + open.have, scratch, std::min(got, forTarget));
      open.have += std::min(got, forTarget);
      target->filling = false;
    }
    m_progress.notify_all();
    if (!ok && failedEarly(start, timeoutMs)) {
      // Not a time-out: the pipe failed or a closing connection ended the read.
      FailAllLocked(kReadFailed);
      m_open.reset();
      return;
    }
    if (zlp) {
      if (ok) open.zlp = false;
    } else {
      open.left -= std::min<std::uint64_t>(got, open.left);
      if (ok && got == 0) {
        // The container ended early.
        if (open.target) FailLocked(*open.target, "a data phase that ended early");
        m_open.reset();
        return;
      }
    }
    // What the camera sends moves the time on; a step without it goes back
    // to the waits, which look at their time-outs.
    if (got > 0) ExtendBehindLocked(nullptr);
    if (!ok) return;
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
