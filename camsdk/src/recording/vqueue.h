#pragma once
// CVQueue: a ring of equal frame slots, each a 4-byte time stamp followed by
// one frame. One thread writes (enqueue side), another reads (dequeue side);
// the indices only grow and are shared atomically, so no lock is needed.

#include <atomic>
#include <cstdint>
#include <memory>

class CVQueue {
 public:
  CVQueue() = default;
  virtual ~CVQueue();
  CVQueue(const CVQueue&) = delete;
  CVQueue& operator=(const CVQueue&) = delete;

  // frameSize > 0 and more than one slot; allocates its own slots unless an
  // outside buffer was set (which must hold slots x (frameSize + 4) bytes).
  int Create(uint32_t frameSize, uint32_t slots);
  int Destroy();
  // An outside buffer (null: none); set it before Create.
  int SetBuffer(void* buffer);
  void SetFixedTime(int32_t ms) { m_lFixedTime.store(ms, std::memory_order_relaxed); }

  bool CanEnqueue() const;
  bool CanDequeue() const;
  uint8_t* AskEnqueue();
  uint8_t* AskDequeue();
  int CommitEnqueue();
  int Enqueue(const uint8_t* frame);
  int CommitDequeue();
  // Drops every queued frame (the write index goes back to the read index).
  int Discard();

  bool IsWriteSlot(const uint8_t* frame) const {
    return m_pBuffer != nullptr && m_dwCount != 0 && frame == SlotData(m_dwWrite.load(std::memory_order_relaxed));
  }
  // The time stamp in front of a slot's frame.
  static int32_t SlotTime(const uint8_t* frame);
  uint32_t Queued() const;
  uint32_t SlotCount() const { return m_dwCount; }
  uint32_t Stride() const { return m_dwStride; }

 private:
  uint8_t* SlotData(uint64_t index) const;

  static constexpr uint32_t kHeaderBytes = 4;
  uint32_t m_dwStride = 0;
  // 64-bit counters never wrap, so neither side ever has to rebase them.
  std::atomic<uint64_t> m_dwRead{0};
  std::atomic<uint64_t> m_dwWrite{0};
  uint32_t m_dwCount = 0;
  std::unique_ptr<uint8_t[]> m_pOwn;
  uint8_t* m_pBuffer = nullptr;
  std::atomic<int32_t> m_lFixedTime{0};
};
