#include "recording/vqueue.h"

#include <cstring>
#include <new>

#include "entry/sdkframe.h"
#include "recording/recordtime.h"

CVQueue::~CVQueue() { Destroy(); }

int CVQueue::Create(uint32_t frameSize, uint32_t slots) {
  SENCOR_COVER();
  Destroy();
  if (frameSize == 0 || slots < 2) return 0;
  const uint64_t stride = uint64_t{frameSize} + kHeaderBytes;
  if (stride > UINT32_MAX) return 0;
  if (m_pBuffer == nullptr) {
    m_pOwn.reset(new (std::nothrow) uint8_t[stride * slots]);
    if (!m_pOwn) return 0;
    m_pBuffer = m_pOwn.get();
  }
  m_dwRead.store(0);
  m_dwWrite.store(0);
  m_dwStride = static_cast<uint32_t>(stride);
  m_dwCount = slots;
  return 1;
}

int CVQueue::Destroy() {
  m_dwStride = 0;
  m_dwRead.store(0);
  m_dwWrite.store(0);
  m_dwCount = 0;
  if (m_pOwn) {
    if (m_pBuffer == m_pOwn.get()) m_pBuffer = nullptr;
    m_pOwn.reset();
  }
  return 1;
}

int CVQueue::SetBuffer(void* buffer) {
  m_pBuffer = static_cast<uint8_t*>(buffer);
  return 1;
}

uint32_t CVQueue::Queued() const {
  const uint64_t read = m_dwRead.load(std::memory_order_acquire);
  const uint64_t write = m_dwWrite.load(std::memory_order_acquire);
  return write > read ? static_cast<uint32_t>(write - read) : 0;
}

bool CVQueue::CanEnqueue() const { return m_dwCount != 0 && Queued() < m_dwCount; }

bool CVQueue::CanDequeue() const { return Queued() > 0; }

uint8_t* CVQueue::SlotData(uint64_t index) const {
  return m_pBuffer + kHeaderBytes + (index % m_dwCount) * m_dwStride;
}

int32_t CVQueue::SlotTime(const uint8_t* frame) {
  int32_t ms;
  std::memcpy(&ms, frame - kHeaderBytes, sizeof ms);
  return ms;
}

uint8_t* CVQueue::AskEnqueue() {
  if (m_pBuffer == nullptr || m_dwCount == 0) return nullptr;
  const uint64_t write = m_dwWrite.load(std::memory_order_relaxed);
  OutputDebugLogFormatA("★★★AskEnqueue-%u★★★\n", static_cast<unsigned>(write));
  return SlotData(write);
}

uint8_t* CVQueue::AskDequeue() {
  if (m_pBuffer == nullptr || m_dwCount == 0) return nullptr;
  const uint64_t read = m_dwRead.load(std::memory_order_relaxed);
  OutputDebugLogFormatA("●●●AskDequeue-%u●●●\n", static_cast<unsigned>(read));
  return SlotData(read);
}

int CVQueue::CommitEnqueue() {
  if (!CanEnqueue()) return 0;
  SENCOR_COVER();
  const uint64_t write = m_dwWrite.load(std::memory_order_relaxed);
  const int32_t fixed = m_lFixedTime.load(std::memory_order_relaxed);
  const int32_t stamp = fixed != 0 ? fixed : RecordNowMs();
  std::memcpy(SlotData(write) - kHeaderBytes, &stamp, sizeof stamp);
  m_dwWrite.store(write + 1, std::memory_order_release);
  return 1;
}

int CVQueue::Enqueue(const uint8_t* frame) {
  if (!CanEnqueue() || frame == nullptr) return 0;
  std::memcpy(SlotData(m_dwWrite.load(std::memory_order_relaxed)), frame, m_dwStride - kHeaderBytes);
  return CommitEnqueue();
}

int CVQueue::CommitDequeue() {
  if (!CanDequeue()) return 0;
  m_dwRead.fetch_add(1, std::memory_order_acq_rel);
  return 1;
}

int CVQueue::Discard() {
  if (m_pBuffer == nullptr) return 0;
  SENCOR_COVER();
  if (CanDequeue()) m_dwWrite.store(m_dwRead.load(std::memory_order_acquire), std::memory_order_release);
  return 1;
}
