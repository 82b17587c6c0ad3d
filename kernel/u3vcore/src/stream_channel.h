#pragma once
// The stream channel: the transfer size plan programmed into the camera, the
// segment plan that cuts each block into leader, payload and trailer
// transfers landing in place in the user buffer, the packet checks with the
// block-id sequence, and the stream information block.

#include <atomic>
#include <cstdint>

#include "buffer_queue.h"
#include "pipe_reader.h"

namespace u3v {

inline constexpr std::uint32_t kMaxStreamTransfer = 0x344000;
inline constexpr std::uint32_t kStreamTransfers = 6;
inline constexpr std::uint32_t kLeaderMagic = 0x4C563355, kTrailerMagic = 0x54563355;  // "U3VL", "U3VT"

// The SIRM mirror in register order, then the scratch sizes of the plan.
struct StreamConfiguration {
  std::uint32_t siInfo = 0, siControl = 0;
  std::uint64_t requiredPayload = 0;
  std::uint32_t requiredLeader = 0, requiredTrailer = 0, maximumLeader = 0, payloadTransferSize = 0,
                payloadTransferCount = 0, finalTransfer1 = 0, finalTransfer2 = 0, maximumTrailer = 0;
  std::uint32_t leaderScratch = 0, final2Scratch = 0, trailerScratch = 0;
};
// From and to the 48-byte SIRM image.
void StreamConfiguration_FromSirm(StreamConfiguration* config, const std::uint8_t* sirm);
void StreamConfiguration_ToSirm(const StreamConfiguration* config, std::uint8_t* sirm);
// Fills the maximum leader size to the maximum trailer size and the scratch sizes.
void StrmCh_ComputeTransferPlan(StreamConfiguration* config, std::uint32_t maximumTransfer);

struct StreamChannel;
// The plan of one block from the channel's configuration copy, and its release.
NTSTATUS StrmCh_BuildSegmentPlan(StreamChannel* channel);
void StrmCh_FreeSegmentPlan(StreamChannel* channel);

enum SegmentKind : std::uint32_t { kSegmentLeader = 1, kSegmentPayload = 2, kSegmentTrailer = 3 };

struct Segment {
  std::uint32_t planIndex = 0, issued = 0, completed = 0;
  StreamBuffer* buffer = nullptr;
  std::uint32_t kind = 0, offset = 0, size = 0;
  kernel::LookasidePool* scratchPool = nullptr;
  std::uint8_t* scratch = nullptr;
  std::uint32_t scratchSize = 0;
  // A payload piece that would pass the end of its user buffer goes to the
  // overflow area instead and leaves the block incomplete.
  bool overflow = false;
  // Received aside while the reader looks for the next leader.
  bool hunt = false;
  // The trailer issued as the last one the target wants.
  bool last = false;
  kernel::ListEntry inFlight = {};
};

// The 100-byte block of GET_STREAM_INFO.
inline constexpr std::uint32_t kStreamInfoSize = 100;
enum StreamInfoOffset : std::uint32_t {
  kInfoDiscarded = 8, kInfoAnnounced = 16, kInfoQueued = 20, kInfoFilled = 24, kInfoLeaders = 28,
  kInfoTrailerErrors = 36, kInfoLostBlocks = 44, kInfoPayloadSize = 52, kInfoStreaming = 56, kInfoMinimumBuffers = 64,
  kInfoOne = 68, kInfoOrderFaults = 72, kInfoReaderErrors = 80, kInfoRestarts = 88, kInfoRestartFlag = 96
};

struct FrameAssembler {
  StreamBuffer* current = nullptr;
  std::uint32_t issueIndex = 0, completionIndex = 0, entryCount = 0;
  Segment* plan = nullptr;
  StreamConfiguration config;
  kernel::LookasidePool *leaderPool = nullptr, *final2Pool = nullptr, *trailerPool = nullptr;
  std::uint8_t* overflow = nullptr;  // as large as the largest plan entry
  // Out of step with the camera (at start, after a reader error, or after a
  // leader or trailer that was none): no block is taken until a transfer of
  // its own, alone in flight and as large as any piece, brings a valid leader.
  std::uint32_t hunting = 0;
  std::uint8_t* huntArea = nullptr;
  std::uint32_t huntSize = 0;
  kernel::ListEntry inFlight = {};
  std::uint32_t inFlightCount = 0;
  std::uint32_t buffersTaken = 0;
  kernel::KEvent* allReturned = nullptr;
  std::uint32_t closing = 0, configured = 0;
  kernel::SpinLock* lock = nullptr;  // indexes, in-flight list and take count
};

struct StreamChannel {
  U3vDevice* device = nullptr;
  BufferQueue* bufferQueue = nullptr;
  PipeReader reader;
  std::uint32_t initialised = 0;
  std::atomic<std::uint32_t> streaming{0};  // also read by buffer requests beside a stop
  // Stopped for a sleep while its acquisition runs: the block still reports
  // streaming until the wake starts the channel again or a stop ends it.
  std::uint32_t suspended = 0;
  std::uint8_t info[kStreamInfoSize] = {};
  StreamConfiguration config;
  FrameAssembler assembler;
  std::uint64_t expectedBlockId = 0;
  // Delivered: user buffers handed out with a block; at the target the
  // acquisition is finished: the block reports not streaming, and the
  // acquisition is told to stop the camera's stream.
  std::uint64_t buffersToAcquire = 0, delivered = 0;
  std::uint32_t finished = 0;
  kernel::SpinLock* lock = nullptr;
  kernel::LookasidePool* segments = nullptr;
  StreamConfiguration* owner = nullptr;  // the acquisition's, whose SI Control a reader restart sets
  // Held across each write of the camera's SI Control, so that a reader
  // restart cannot switch the stream on again after a stop switched it off.
  // A start or stop never waits here for a write of the driver's own: it
  // ends that write first (its own write supersedes it).
  kernel::KMutex* siMutex = nullptr;
  std::atomic<std::uint32_t> siStopping{0};    // a stop has switched it off, or the reading stopped
  std::atomic<std::uint32_t> siGeneration{0};  // counts the starts and stops
};

// Who writes SI Control: a start and a stop end a write of the driver's own
// in flight, and a stop tells a reader restart to leave the camera's stream
// off from now on.
enum class SiWriter { Own, Start, Stop };
// Around an SI Control write of the acquisition.
void StrmCh_HoldSiControl(StreamChannel* channel, SiWriter writer);
void StrmCh_ReleaseSiControl(StreamChannel* channel);
std::uint32_t StrmCh_SiGeneration(const StreamChannel* channel);
// The driver's own writes of SI Control end, those decided before now do not
// go out: the camera's owner leaves.
void StrmCh_EndOwnSiWrites(StreamChannel* channel);
// A write of SI Control that is the driver's own (a reader restart, the end
// of a counted acquisition, a wake), decided at `generation`: it goes out
// only while no start or stop came since then, and for `on` only while no
// stop switched the stream off; up to `attempts` sends. A start or stop that
// comes meanwhile ends it. `written` says whether the camera took it.
NTSTATUS StrmCh_OwnSiControlWrite(StreamChannel* channel, std::uint32_t generation, bool on, int attempts,
                                  bool* written = nullptr);

NTSTATUS StrmCh_Init(StreamChannel* channel, U3vDevice* device, std::uint32_t pipeSlot);
NTSTATUS StrmCh_Start(StreamChannel* channel, StreamConfiguration* owner, std::uint64_t buffersToAcquire,
                      std::uint32_t transferCount);
NTSTATUS StrmCh_Stop(StreamChannel* channel);
NTSTATUS StrmCh_Suspend(StreamChannel* channel);
// After a sleep: reads again where the suspended acquisition was, with its
// target, its count, its block-id sequence and its counters.
NTSTATUS StrmCh_Resume(StreamChannel* channel);
void StrmCh_Free(StreamChannel* channel);
bool StrmCh_TargetReached(StreamChannel* channel);
bool StrmCh_Finished(StreamChannel* channel);
// Offsets 8, 16, 20, 24 and 52 from the buffer queue and the SIRM mirror.
void StrmCh_RefreshInfo(StreamChannel* channel);

// Packet checks on the bytes of one completed segment: true for a valid
// leader or trailer in a segment of that kind.
bool ClassifyStreamPacket(StreamChannel* channel, const std::uint8_t* packet, std::uint32_t bytes, Segment* segment);
NTSTATUS HandleStreamLeader(StreamChannel* channel, const std::uint8_t* packet, std::uint32_t bytes, Segment* segment);
// The image bytes a block's leader describes (with the lines its trailer
// says were delivered), 0 for a block without an image.
std::uint64_t DescribedImageBytes(const std::uint8_t* leader, std::uint32_t leaderBytes, const std::uint8_t* trailer,
                                  std::uint32_t trailerBytes);
NTSTATUS StrmCh_ProcessTrailer(StreamChannel* channel, std::uint8_t* packet, std::uint32_t bytes, Segment* segment);

// The block is written on the completion thread and copied out on request:
// every word of it is read and written under the channel's lock.
template <class T>
T InfoValue(const StreamChannel* c, std::uint32_t offset) {
  T v = 0;
  kernel::spinLockAcquire(c->lock);
  kernel::copy(&v, c->info + offset, sizeof v);
  kernel::spinLockRelease(c->lock);
  return v;
}
template <class T>
void SetInfoValue(StreamChannel* c, std::uint32_t offset, T v, bool add = false) {
  kernel::spinLockAcquire(c->lock);
  if (add) {
    T old = 0;
    kernel::copy(&old, c->info + offset, sizeof old);
    v += old;
  }
  kernel::copy(c->info + offset, &v, sizeof v);
  kernel::spinLockRelease(c->lock);
}
inline std::uint64_t InfoCounter(const StreamChannel* c, std::uint32_t offset) {
  return InfoValue<std::uint64_t>(c, offset);
}
inline void SetInfoCounter(StreamChannel* c, std::uint32_t offset, std::uint64_t v) { SetInfoValue(c, offset, v); }
inline void AddInfoCounter(StreamChannel* c, std::uint32_t offset, std::uint64_t n) { SetInfoValue(c, offset, n, true); }
inline std::uint32_t InfoWord(const StreamChannel* c, std::uint32_t offset) {
  return InfoValue<std::uint32_t>(c, offset);
}
inline void SetInfoWord(StreamChannel* c, std::uint32_t offset, std::uint32_t v) { SetInfoValue(c, offset, v); }
// The whole block as one consistent copy.
void StrmCh_CopyInfo(StreamChannel* channel, std::uint8_t* block);

}  // namespace u3v
