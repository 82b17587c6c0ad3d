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

bool CMtpComm::Finish(std::uint32_t transactionId, std::uint32_t* responseWords, std::uint32_t timeoutMs) {
  Response response;
  if (!ReadResponse(response, timeoutMs)) return false;
  if (response.transactionId != transactionId || response.code != core::kResponseOk || response.params[0] != 0)
    return false;
  if (responseWords) std::memcpy(responseWords, response.params + 1, 4 * 4);
  return true;
}

bool CMtpComm::OpenSession(std::uint32_t timeoutMs) {
  std::lock_guard lock(m_lock);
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
  const std::uint32_t id = TakeTransactionId();
  std::uint32_t words[5] = {commandId};
  if (params) std::memcpy(words + 1, params, 16);
  if (!WriteCommand(core::CORE_OP_SET_DATA, id, words, 5, timeoutMs)) return false;
  if (data && bytes > 0) {
    if (bytes > 0xFFFFFFFFu - core::kHeaderBytes) return false;
    std::vector<std::uint8_t> container(core::kHeaderBytes + static_cast<std::size_t>(bytes));
    core::putHeader(container.data(), static_cast<std::uint32_t>(container.size()), core::kTypeData,
              core::CORE_OP_SET_DATA, id);
    std::memcpy(container.data() + core::kHeaderBytes, data, bytes);
    std::uint32_t written = 0;
    if (!m_driver.Write(container.data(), static_cast<std::uint32_t>(container.size()), &written, timeoutMs) ||
        written != container.size())
      return false;
  }
  return Finish(id, response, timeoutMs);
}

bool CMtpComm::GetData(std::uint32_t commandId, const std::uint32_t* params, void* buffer, std::uint32_t capacity,
                       std::uint32_t* received, std::uint32_t* response, std::uint32_t timeoutMs) {
  std::lock_guard lock(m_lock);
  const std::uint32_t id = TakeTransactionId();
  std::uint32_t words[5] = {commandId};
  if (params) std::memcpy(words + 1, params, 16);
  if (!WriteCommand(core::CORE_OP_GET_DATA, id, words, 5, timeoutMs)) return false;
  std::uint32_t payload = 0;
  if (buffer && capacity > 0) {
    const std::uint32_t packet = m_driver.PacketSize();
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint8_t staging[core::kStagingBytes];
    std::uint32_t got = 0;
    if (!m_driver.Read(staging, StagingRead(), &got, timeoutMs) || got < core::kHeaderBytes) return false;
    if (core::readU16(staging + 4) != core::kTypeData || core::readU16(staging + 6) != core::CORE_OP_GET_DATA) return false;
    const std::uint32_t length = core::readU32(staging);
    if (length < core::kHeaderBytes || length < got) return false;
    payload = length - core::kHeaderBytes;
    if (payload > capacity) {
      // Never written past the caller's buffer; the rest of the container and
      // its response are read, so the next transaction starts clean.
      if (Drain(length - got, timeoutMs)) {
        std::uint32_t zlp = 0;
        if (length % packet == 0) m_driver.Read(staging, StagingRead(), &zlp, timeoutMs);
        Response dropped;
        ReadResponse(dropped, timeoutMs);
      }
      return false;
    }
    std::uint32_t have = got - core::kHeaderBytes;
    std::memcpy(out, staging + core::kHeaderBytes, have);
    while (have < payload) {
      const std::uint32_t remainder = payload - have;
      std::uint32_t n = 0;
      if (remainder < packet) {
        if (!m_driver.Read(staging, StagingRead(), &n, timeoutMs)) return false;
        n = std::min(n, remainder);
        std::memcpy(out + have, staging, n);
      } else if (!m_driver.Read(out + have, remainder, &n, timeoutMs)) {
        return false;
      }
      if (n == 0) return false;  // the container ended early
      have += n;
    }
    if (length % packet == 0) {
      // The zero-length packet that ends a transfer of whole packets.
      std::uint32_t zlp = 0;
      if (!m_driver.Read(staging, StagingRead(), &zlp, timeoutMs)) return false;
    }
  }
  if (received) *received = payload;
  return Finish(id, response, timeoutMs);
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
