#include "CUsbDriverSim.h"

#include <algorithm>
#include <cstring>

#include "wirelink/core_protocol.h"

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kEventQueueLimit = 256;
// The longest Open waits for a busy stream pipe instance.
constexpr auto kBusyWaitMost = 1000ms;
// The longest Open waits for the simulator to take the connection: one that
// does not (stopped, hung) leaves the instance as good as busy.
constexpr auto kTakenWaitMost = 1000ms;

std::chrono::milliseconds left(std::chrono::steady_clock::time_point deadline) {
  return std::max(0ms, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
}

}  // namespace

CUsbDriverSim::~CUsbDriverSim() { Close(); }

bool CUsbDriverSim::Enum(std::vector<std::string>& list) {
  list.push_back("SIM");
  return true;
}

std::uint32_t CUsbDriverSim::PacketSize() const { return core::kSimPacketSize; }

bool CUsbDriverSim::IsOpen() const { return m_stream != nullptr; }

bool CUsbDriverSim::Open(const std::string& /*path*/) {
  Close();
  const auto busyUntil = std::chrono::steady_clock::now() + kBusyWaitMost;
  for (;;) {
    platform::IoStatus why{};
    m_stream = platform::NamedPipe::open(core::kSimStreamPipe, &why);
    if (m_stream) {
      if (m_stream->waitTaken(kTakenWaitMost)) break;
      m_stream.reset();
      why = platform::IoStatus::Busy;
    }
    // The wait is bounded as a whole: a simulator that takes no one keeps its
    // name listening, so the instance looks free again at once.
    const auto remaining = left(busyUntil);
    if (why != platform::IoStatus::Busy || remaining <= 0ms ||
        !platform::NamedPipe::waitForInstance(core::kSimStreamPipe, remaining))
      return false;
    std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(remaining, 5ms));
  }
  // Without the event pipe no still or trigger frame could ever be announced.
  m_eventPipe = platform::NamedPipe::create(core::kSimEventPipe);
  if (!m_eventPipe) {
    m_stream.reset();
    return false;
  }
  m_listenerRun = true;
  m_listener = std::thread([this] { EventListener(); });
  return true;
}

bool CUsbDriverSim::Close() {
  m_listenerRun = false;
  if (m_eventPipe) m_eventPipe->cancel();
  if (m_listener.joinable()) m_listener.join();
  if (m_eventPipe) m_eventPipe->disconnect();
  m_eventPipe.reset();
  m_stream.reset();
  m_sharedMemory.reset();
  // A rest left half-read is given up, so the simulator may write the next.
  EndReadContainer();
  m_upStream.reset();
  m_writePos = m_writeTotal = 0;
  m_headHave = 0;
  std::lock_guard lock(m_eventMutex);
  m_events.clear();
  m_eventBytes.clear();
  return true;
}

bool CUsbDriverSim::Cancel() {
  // Blocked reads must end so that a closing connection can join its threads.
  if (m_stream) m_stream->cancel();
  {
    std::lock_guard lock(m_eventMutex);
    ++m_eventCancels;
  }
  m_eventCv.notify_all();
  return true;
}

void CUsbDriverSim::EventListener() {
  platform::Event signal(platform::Event::Reset::Manual);
  platform::Overlapped overlapped{&signal, nullptr};
  std::uint8_t buffer[core::kStagingBytes];
  bool connecting = true;
  auto startConnect = [&] { connecting = m_eventPipe->connect(overlapped) != platform::IoStatus::Success; };
  auto startRead = [&] {
    if (m_eventPipe->read(buffer, sizeof buffer, overlapped) != platform::IoStatus::Pending) {
      m_eventPipe->disconnect();
      startConnect();
    }
  };
  startConnect();
  if (!connecting) startRead();
  while (m_listenerRun) {
    if (!signal.wait(300ms)) continue;
    std::size_t n = 0;
    const auto status = platform::DeviceHandle::result(overlapped, &n, false);
    if (status == platform::IoStatus::Pending) continue;
    if (connecting) {
      if (status == platform::IoStatus::Success) {
        connecting = false;
        startRead();
      } else if (m_listenerRun) {
        startConnect();
      }
      continue;
    }
    if (status == platform::IoStatus::Success && n > 0) {
      TakeEventBytes(buffer, n);
      startRead();
    } else if (m_listenerRun) {
      // The simulator went away; it may connect again.
      m_eventPipe->disconnect();
      startConnect();
      if (!connecting) startRead();
    }
  }
  platform::DeviceHandle::cancel(overlapped);
}

void CUsbDriverSim::TakeEventBytes(const std::uint8_t* bytes, std::size_t n) {
  std::lock_guard lock(m_eventMutex);
  m_eventBytes.insert(m_eventBytes.end(), bytes, bytes + n);
  std::size_t used = 0;
  while (m_eventBytes.size() - used >= 4) {
    const std::uint32_t length = core::readU32(m_eventBytes.data() + used);
    std::size_t take = length;
    // A length no container can have: hand the rest over whole, to be refused.
    if (length < core::kHeaderBytes || length > core::kStagingBytes) take = m_eventBytes.size() - used;
    if (m_eventBytes.size() - used < take) break;
    if (m_events.size() == kEventQueueLimit) m_events.pop_front();
    m_events.emplace_back(m_eventBytes.begin() + static_cast<std::ptrdiff_t>(used),
                          m_eventBytes.begin() + static_cast<std::ptrdiff_t>(used + take));
    used += take;
  }
  m_eventBytes.erase(m_eventBytes.begin(), m_eventBytes.begin() + static_cast<std::ptrdiff_t>(used));
  m_eventCv.notify_all();
}

bool CUsbDriverSim::ReadEvent(void* buffer, std::uint32_t bytes, std::uint32_t* read, std::uint32_t timeoutMs) {
  if (read) *read = 0;
  std::unique_lock lock(m_eventMutex);
  const std::uint64_t cancels = m_eventCancels;
  if (!m_eventCv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [&] { return !m_events.empty() || m_eventCancels != cancels; }) ||
      m_events.empty())
    return false;
  auto& front = m_events.front();
  const std::uint32_t n = std::min<std::uint32_t>(bytes, static_cast<std::uint32_t>(front.size()));
  std::memcpy(buffer, front.data(), n);
  front.erase(front.begin(), front.begin() + n);
  if (front.empty()) m_events.pop_front();
  if (read) *read = n;
  return true;
}

bool CUsbDriverSim::Write(const void* data, std::uint32_t bytes, std::uint32_t* written, std::uint32_t timeoutMs) {
  if (written) *written = 0;
  if (!m_stream || !data) return false;
  auto fail = [&] {
    m_writePos = m_writeTotal = 0;
    return false;
  };
  const auto* p = static_cast<const std::uint8_t*>(data);
  if (m_writePos == 0) {
    if (bytes < 4) return fail();
    m_writeTotal = core::readU32(p);
    if (m_writeTotal < core::kHeaderBytes) return fail();
    if (m_writeTotal > core::kStagingBytes) {
      m_sharedMemory.reset();
      // Grown when an earlier one is smaller: the container is never written past its end.
      m_sharedMemory = platform::SharedMemory::create(core::kSimDownStreamMemory, m_writeTotal);
      if (!m_sharedMemory) return fail();
      std::memset(m_sharedMemory->data(), 0, m_sharedMemory->size());
    }
  }
  if (bytes > m_writeTotal - m_writePos) return fail();
  if (m_writePos < core::kStagingBytes) {
    const std::uint32_t n = std::min(bytes, core::kStagingBytes - m_writePos);
    std::memcpy(m_staging + m_writePos, p, n);
  }
  if (m_writeTotal > core::kStagingBytes) std::memcpy(m_sharedMemory->data() + m_writePos, p, bytes);
  m_writePos += bytes;
  if (written) *written = bytes;
  if (m_writePos < m_writeTotal) return true;
  const std::uint32_t send = std::min(m_writeTotal, core::kStagingBytes);
  m_writePos = m_writeTotal = 0;
  if (m_stream->write(m_staging, send, std::chrono::milliseconds(timeoutMs)) != platform::IoStatus::Success) {
    if (written) *written = 0;
    return false;
  }
  return true;
}

bool CUsbDriverSim::ReadHead(std::uint32_t bytes, std::chrono::steady_clock::time_point deadline) {
  while (m_headHave < bytes) {
    std::size_t got = 0;
    if (m_stream->read(m_head + m_headHave, bytes - m_headHave, &got, left(deadline)) != platform::IoStatus::Success)
      return false;
    m_headHave += static_cast<std::uint32_t>(got);
  }
  return true;
}

bool CUsbDriverSim::ReadStream(std::uint8_t* buffer, std::size_t bytes, std::chrono::steady_clock::time_point deadline) {
  while (bytes) {
    std::size_t got = 0;
    if (m_stream->read(buffer, bytes, &got, left(deadline)) != platform::IoStatus::Success) return false;
    buffer += got;
    bytes -= got;
    m_readPos += static_cast<std::uint32_t>(got);
  }
  return true;
}

core::SimUpStreamControl* CUsbDriverSim::UpStreamControl() const {
  return reinterpret_cast<core::SimUpStreamControl*>(m_upStream->data());
}

std::uint64_t CUsbDriverSim::FindRest(const std::uint8_t* header) {
  if (m_readTotal <= core::kStagingBytes) return 0;
  // A simulator without the section sends everything through the pipe.
  if (!m_upStream) m_upStream = platform::SharedMemory::open(core::kSimUpStreamMemory);
  if (!m_upStream || m_upStream->size() < core::kSimUpStreamData) {
    m_upStream.reset();
    return 0;
  }
  auto* control = UpStreamControl();
  const std::uint64_t ready = std::atomic_ref(control->ready).load(std::memory_order_acquire);
  if (ready == 0 || ready == std::atomic_ref(control->taken).load(std::memory_order_relaxed) ||
      std::memcmp(control->header, header, core::kHeaderBytes) != 0)
    return 0;
  // The simulator grew the section for this container: mapped again.
  if (m_upStream->size() < core::kSimUpStreamData + (m_readTotal - core::kStagingBytes))
    if (auto grown = platform::SharedMemory::open(core::kSimUpStreamMemory)) m_upStream = std::move(grown);
  return ready;
}

bool CUsbDriverSim::CopyRest(std::uint8_t* out, std::uint32_t position, std::uint32_t bytes) {
  const std::size_t from = core::kSimUpStreamData + (position - core::kStagingBytes);
  if (m_upStream->size() < from + bytes) return false;
  std::memcpy(out, m_upStream->data() + from, bytes);
  // Written over meanwhile (a simulator that started anew): these bytes are not the container's.
  std::atomic_thread_fence(std::memory_order_acquire);
  return std::atomic_ref(UpStreamControl()->ready).load(std::memory_order_relaxed) == m_readRest;
}

void CUsbDriverSim::EndReadContainer() {
  if (m_readRest && m_upStream)
    std::atomic_ref(UpStreamControl()->taken).store(m_readRest, std::memory_order_release);
  m_readRest = 0;
  m_readPos = m_readTotal = 0;
}

bool CUsbDriverSim::Read(void* buffer, std::uint32_t bytes, std::uint32_t* read, std::uint32_t timeoutMs) {
  if (read) *read = 0;
  if (!m_stream || !buffer) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::uint32_t header = 0;
  if (m_readPos == 0) {
    if (bytes < core::kHeaderBytes) return false;
    // A header cut by the time-out is kept, so that the next read goes on with it.
    if (!ReadHead(core::kHeaderBytes, deadline)) return false;
    const std::uint32_t total = core::readU32(m_head);
    // A broken header leaves no container to continue.
    if (total < core::kHeaderBytes) {
      m_headHave = 0;
      return false;
    }
    // A container the read takes whole (an answer, a short data phase) comes
    // whole or not yet, as a short transfer of a USB pipe does: cut by the
    // time-out, what came is kept, and the next read goes on with it. The
    // stream would otherwise hand out an answer's header without its words.
    if (total <= std::min<std::uint32_t>(bytes, core::kStagingBytes)) {
      if (!ReadHead(total, deadline)) return false;
      m_headHave = 0;
      std::memcpy(out, m_head, total);
      if (read) *read = total;
      return true;
    }
    // A read too short for the container whose start it kept takes nothing of it.
    if (m_headHave > core::kHeaderBytes) return false;
    m_headHave = 0;
    std::memcpy(out, m_head, core::kHeaderBytes);
    m_readTotal = total;
    m_readPos = core::kHeaderBytes;
    m_readRest = FindRest(out);
    header = core::kHeaderBytes;
    std::this_thread::sleep_for(1ms);
  }
  // The pipe brings the container up to where its rest in the section starts.
  const std::uint32_t pipeEnd = m_readRest ? core::kStagingBytes : m_readTotal;
  const std::uint32_t payload = std::min(bytes - header, m_readTotal - m_readPos);
  const std::uint32_t fromPipe = m_readPos < pipeEnd ? std::min(payload, pipeEnd - m_readPos) : 0;
  const std::uint32_t before = m_readPos;
  bool ok = ReadStream(out + header, fromPipe, deadline);
  // A read that ends before all of it came (its time-out) still reports the
  // bytes it took from the container: the rest follows in the next.
  std::uint32_t delivered = header + (m_readPos - before);
  if (ok && payload > fromPipe) {
    ok = CopyRest(out + header + fromPipe, m_readPos, payload - fromPipe);
    m_readPos = ok ? m_readPos + (payload - fromPipe) : m_readTotal;
    if (ok) delivered = header + payload;
  }
  if (m_readPos >= m_readTotal) EndReadContainer();
  if (read) *read = delivered;
  return ok;
}
