#pragma once
// The buffers user mode announces: their records, the announced, input and
// output lists, discard records for blocks that find no queued buffer, and the
// buffer commands of the I/O control interface.

#include <atomic>
#include <cstdint>

#include "kernel/support.h"

namespace u3v {

struct U3vDevice;
struct BufferQueue;

inline constexpr std::uint32_t kBufferRecordSize = 96;
// The u64 at kBufPayloadFilled, in the words cleared for each fill: the payload
// bytes the last block wrote from the buffer's start, all its filled size may count.
enum BufferRecordOffset : std::uint32_t {
  kBufId = 0, kBufPrivate = 8, kBufAddress = 16, kBufSize = 24, kBufState = 28, kBufDataReceived = 32,
  kBufIncomplete = 36, kBufReserved = 40, kBufPayloadFilled = 40, kBufHandle = 72, kBufInfoAddress = 80,
  kBufInfoSize = 88, kBufTrailerOffset = 92
};
enum BufferState : std::uint32_t {
  kBufferNotAnnounced = 0, kBufferAnnounced = 1, kBufferQueued = 2, kBufferFilled = 3, kBufferFilling = 4,
  kBufferDelivered = 5
};
// Leader and trailer room an information area must offer.
inline constexpr std::uint32_t kLeaderRoom = 52, kTrailerRoom = 36;

struct StreamBuffer {
  std::uint8_t record[kBufferRecordSize] = {};
  kernel::ListEntry announced = {}, input = {}, output = {};
  kernel::Mdl* payloadMdl = nullptr;
  kernel::Mdl* infoMdl = nullptr;
  std::uint8_t* payloadBase = nullptr;
  std::uint32_t payloadSize = 0;
  std::uint8_t* infoBase = nullptr;
  std::uint8_t* leaderArea = nullptr;
  std::uint8_t* trailerArea = nullptr;
  std::uint32_t leaderRoom = 0, trailerRoom = 0;
  std::atomic<std::int32_t> outstanding{0};
  std::uint32_t discard = 0;
  std::atomic<std::int32_t> fullSegments{0};
  // Payload bytes of the current block written into the buffer without a gap
  // from its start: all that its filled size may count.
  std::uint64_t payloadFilled = 0;
  // The block in this buffer began with a valid leader and ended with a valid trailer.
  bool leaderValid = false, trailerValid = false;
  std::uint32_t initialised = 0;
  BufferQueue* queue = nullptr;
};

struct BufferList {
  kernel::ListEntry head = {};
  kernel::SpinLock* lock = nullptr;
  std::uint32_t count = 0;
};

struct BufferQueue {
  BufferList announced, input, output;  // locks always taken in this order
  // Record words change with the output lock held, so a copy taken under it is whole.
  kernel::LookasidePool* records = nullptr;
  std::uint8_t* scratchPayload = nullptr;
  std::uint32_t scratchSize = 0;
  std::uint8_t scratchLeader[kLeaderRoom] = {};
  std::uint8_t scratchTrailer[kTrailerRoom] = {};
  std::atomic<std::uint64_t> discardedBlocks{0};
  std::uint32_t initialised = 0;
  U3vDevice* device = nullptr;
  kernel::KMutex* commands = nullptr;  // one buffer command at a time
};

NTSTATUS BufQ_Init(BufferQueue* queue, U3vDevice* device);
void BufQ_Free(BufferQueue* queue);
// The buffer command of a record (sub-command at 4, flush operation at 8, buffer record at 12).
NTSTATUS BufferCommandIoctl(BufferQueue* queue, std::uint8_t* record, std::uint32_t length);
NTSTATUS BufQ_Announce(BufferQueue* queue, std::uint8_t* record);
NTSTATUS BufQ_Revoke(BufferQueue* queue, std::uint8_t* record);
NTSTATUS BufQ_Queue(BufferQueue* queue, std::uint8_t* record);
NTSTATUS BufQ_Query(BufferQueue* queue, std::uint8_t* record);
NTSTATUS BufQ_Flush(BufferQueue* queue, std::uint32_t operation);
// Flush operation 5, then every announced buffer revoked.
void BufQ_ReleaseAll(BufferQueue* queue);
NTSTATUS BufQ_CheckBuffers(BufferQueue* queue, std::uint64_t requiredPayload);
// The stream's side: the head of the input list being filled, or a discard record.
StreamBuffer* BufQ_TakeNext(BufferQueue* queue);
void BufQ_Return(BufferQueue* queue, StreamBuffer* buffer);
// A record word the stream sets while the buffer is its own.
void BufQ_SetWord(StreamBuffer* buffer, std::uint32_t offset, std::uint32_t value);
std::uint32_t BufQ_Count(BufferQueue* queue, BufferList BufferQueue::*list);

inline std::uint32_t BufferWord(const StreamBuffer* b, std::uint32_t offset) {
  std::uint32_t v = 0;
  kernel::copy(&v, b->record + offset, 4);
  return v;
}
inline void SetBufferWord(StreamBuffer* b, std::uint32_t offset, std::uint32_t v) { kernel::copy(b->record + offset, &v, 4); }

}  // namespace u3v
