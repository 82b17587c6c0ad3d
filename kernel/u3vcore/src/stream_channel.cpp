// The stream channel: transfer size plan, segment plan, the stream reader's
// provider, data, release and notice callbacks, block completion, start and stop.
#include "stream_channel.h"

#include <cstddef>
#include <new>

#include "bootstrap.h"
#include "bytes.h"
#include "device.h"

namespace u3v {
namespace {

inline constexpr std::uint32_t kTagStream = kernel::tag("U3st");
constexpr std::uint64_t kUnlimited = 0xFFFFFFFFFFFFFFFFull;

std::uint32_t up(std::uint64_t x, std::uint32_t a) { return static_cast<std::uint32_t>((x + a - 1) / a * a); }
std::uint32_t down(std::uint64_t x, std::uint32_t a) { return static_cast<std::uint32_t>(x / a * a); }
std::uint32_t smaller(std::uint32_t a, std::uint32_t b) { return a < b ? a : b; }

kernel::LookasidePool* makePool(std::uint32_t size) {
  if (!size) return nullptr;
  kernel::LookasidePool* pool = kernel::lookasideCreate();
  if (pool && !NT_SUCCESS(kernel::lookasideInitialize(pool, size, 1))) {
    kernel::lookasideDestroy(pool);
    pool = nullptr;
  }
  return pool;
}

void freePools(FrameAssembler& a) {
  for (kernel::LookasidePool** pool : {&a.leaderPool, &a.final2Pool, &a.trailerPool}) {
    kernel::lookasideDestroy(*pool);
    *pool = nullptr;
  }
  kernel::poolFree(a.overflow);
  a.overflow = nullptr;
  kernel::poolFree(a.huntArea);
  a.huntArea = nullptr;
  a.huntSize = 0;
  kernel::poolFree(a.plan);
  a.plan = nullptr;
}

}  // namespace

NTSTATUS StrmCh_BuildSegmentPlan(StreamChannel* ch) {
  FrameAssembler& a = ch->assembler;
  const StreamConfiguration& c = ch->config;
  const std::uint32_t payload = static_cast<std::uint32_t>(c.requiredPayload);
  const std::uint32_t count = c.payloadTransferCount + 2 + (c.finalTransfer1 != 0) + (c.finalTransfer2 != 0);
  a.plan = static_cast<Segment*>(kernel::poolAllocate(sizeof(Segment) * count, kTagStream));
  if (!a.plan) return STATUS_NO_MEMORY;
  for (std::uint32_t i = 0; i < count; ++i) new (&a.plan[i]) Segment;
  a.leaderPool = makePool(c.leaderScratch);
  a.final2Pool = makePool(c.final2Scratch);
  a.trailerPool = makePool(c.trailerScratch);
  std::uint32_t largest = c.payloadTransferSize > c.finalTransfer1 ? c.payloadTransferSize : c.finalTransfer1;
  if (c.final2Scratch > largest) largest = c.final2Scratch;
  a.overflow = largest ? static_cast<std::uint8_t*>(kernel::poolAllocate(largest, kTagStream)) : nullptr;
  // A hunting transfer takes whatever piece comes whole.
  a.huntSize = largest;
  for (std::uint32_t size : {c.leaderScratch, c.trailerScratch, c.requiredLeader, c.requiredTrailer, kLeaderRoom,
                             kTrailerRoom})
    if (size > a.huntSize) a.huntSize = size;
  a.huntArea = static_cast<std::uint8_t*>(kernel::poolAllocate(a.huntSize, kTagStream));
  if ((c.leaderScratch && !a.leaderPool) || (c.final2Scratch && !a.final2Pool) || (c.trailerScratch && !a.trailerPool) ||
      (largest && !a.overflow) || !a.huntArea) {
    freePools(a);
    return STATUS_NO_MEMORY;
  }
  std::uint32_t i = 0, offset = 0;
  const auto add = [&](std::uint32_t kind, std::uint32_t at, std::uint32_t size, kernel::LookasidePool* pool,
                       std::uint32_t scratch) {
    Segment& s = a.plan[i];
    s.planIndex = i++;
    s.kind = kind, s.offset = at, s.size = size, s.scratchPool = pool, s.scratchSize = pool ? scratch : 0;
  };
  add(kSegmentLeader, 0, c.requiredLeader, a.leaderPool, c.leaderScratch);
  for (std::uint32_t p = 0; p < c.payloadTransferCount; ++p, offset += c.payloadTransferSize)
    add(kSegmentPayload, offset, c.payloadTransferSize, nullptr, 0);
  if (c.finalTransfer1) {
    add(kSegmentPayload, offset, c.finalTransfer1, nullptr, 0);
    offset += c.finalTransfer1;
  }
  if (c.finalTransfer2) add(kSegmentPayload, offset, payload - offset, a.final2Pool, c.final2Scratch);
  add(kSegmentTrailer, 0, c.requiredTrailer, a.trailerPool, c.trailerScratch);
  a.entryCount = count;
  a.issueIndex = a.completionIndex = 0;
  a.hunting = 1;  // a camera woken mid-stream goes on where it was
  a.configured = 1;
  return STATUS_SUCCESS;
}

void StrmCh_FreeSegmentPlan(StreamChannel* ch) {
  freePools(ch->assembler);
  ch->assembler.entryCount = 0;
  ch->assembler.configured = 0;
}

namespace {

// Where a segment lands in its buffer, and how much of it fits there.
std::uint8_t* destination(const FrameAssembler&, const Segment* s, std::uint32_t* room) {
  StreamBuffer* b = s->buffer;
  switch (s->kind) {
    case kSegmentLeader:
      *room = smaller(s->size, b->leaderRoom);
      return b->leaderArea;
    case kSegmentTrailer:
      *room = smaller(s->size, b->trailerRoom);
      return b->trailerArea;
    default:
      if (!b->payloadBase || std::uint64_t{s->offset} + s->size > b->payloadSize) {
        *room = 0;
        return nullptr;
      }
      *room = s->size;
      return b->payloadBase + s->offset;
  }
}

// One more user buffer goes out with a block. The one that reaches the
// target reports the stream stopped before its event can be taken.
void countDelivered(StreamChannel* ch) {
  kernel::spinLockAcquire(ch->lock);
  ++ch->delivered;
  if (ch->buffersToAcquire != kUnlimited && ch->delivered >= ch->buffersToAcquire && !ch->finished) {
    ch->finished = 1;
    putLe<std::uint32_t>(ch->info + kInfoStreaming, 0);
  }
  kernel::spinLockRelease(ch->lock);
}

// The block in b ends: only one that began with a valid leader is delivered,
// and a leader or trailer area holds nothing but what the camera sent as such.
// Called under the assembler's lock.
void endBlock(StreamChannel* ch, StreamBuffer* b) {
  FrameAssembler& a = ch->assembler;
  if (!b->leaderValid) {
    if (b->leaderArea) kernel::zero(b->leaderArea, b->leaderRoom);
    if (b->trailerArea) kernel::zero(b->trailerArea, b->trailerRoom);
    BufQ_SetWord(b, kBufDataReceived, 0);  // back to the input list, unseen
    BufQ_SetWord(b, kBufIncomplete, 0);
  } else {
    if (!b->trailerValid && b->trailerArea) kernel::zero(b->trailerArea, b->trailerRoom);
    if (!b->discard && (!b->trailerValid || b->fullSegments.load() != static_cast<std::int32_t>(a.entryCount)))
      BufQ_SetWord(b, kBufIncomplete, 1);
    BufQ_SetWord(b, kBufPayloadFilled, static_cast<std::uint32_t>(b->payloadFilled));
    BufQ_SetWord(b, kBufPayloadFilled + 4, static_cast<std::uint32_t>(b->payloadFilled >> 32));
    if (!b->discard) countDelivered(ch);
  }
  b->fullSegments = 0;
  b->payloadFilled = 0;
  if (a.current == b) a.current = nullptr;
  BufQ_Return(ch->bufferQueue, b);
  if (a.buffersTaken && --a.buffersTaken == 0) kernel::eventSet(a.allReturned);
}

// A leader or trailer area holds this block's packet and nothing of an
// earlier one past its end; from is null when the packet went straight there.
void landInArea(StreamBuffer* b, std::uint32_t kind, const std::uint8_t* from, std::uint32_t n) {
  std::uint8_t* area = kind == kSegmentLeader ? b->leaderArea : b->trailerArea;
  const std::uint32_t room = kind == kSegmentLeader ? b->leaderRoom : b->trailerRoom;
  if (!area) return;
  const std::uint32_t m = smaller(n, room);
  if (from) kernel::copy(area, from, m);
  kernel::zero(area + m, room - m);
}

// A hunting transfer ends: with a valid leader the block starts in the
// current buffer and the plan goes on from its first payload entry.
bool completeHunt(StreamChannel* ch, Segment* s, std::uint32_t n, bool discarded, bool valid) {
  FrameAssembler& a = ch->assembler;
  StreamBuffer* b = s->buffer;
  --b->outstanding;
  if (discarded) {
    a.issueIndex = a.completionIndex = 0;
    return b->outstanding.load() == 0;
  }
  if (valid) {
    landInArea(b, kSegmentLeader, a.huntArea, n);
    if (n == s->size) ++b->fullSegments;
    BufQ_SetWord(b, kBufDataReceived, 1);
    b->leaderValid = true;
    a.hunting = 0;
    a.issueIndex = a.completionIndex = 1 % a.entryCount;
  }
  return false;
}

// One segment of the plan ends: n bytes arrived, or it was released unfilled;
// valid when it brought the leader or trailer its kind asks for.
NTSTATUS completeSegment(StreamChannel* ch, Segment* s, std::uint32_t n, bool discarded, bool valid) {
  FrameAssembler& a = ch->assembler;
  NTSTATUS status = STATUS_SUCCESS;
  kernel::spinLockAcquire(a.lock);
  Segment* entry = a.plan && s->planIndex < a.entryCount ? &a.plan[s->planIndex] : nullptr;
  StreamBuffer* b = s->buffer;
  if (!a.plan) {
    status = STATUS_UNSUCCESSFUL;
  } else if (!a.configured || !entry || entry->completed == entry->issued) {
    status = STATUS_ACCESS_DENIED;
  } else if (s->hunt) {
    ++entry->completed;
    if (completeHunt(ch, s, n, discarded, valid)) endBlock(ch, b);
  } else {
    ++entry->completed;
    bool blockEnd;
    // Payload bytes this segment wrote into the buffer.
    std::uint32_t written = 0;
    if (!discarded && s->scratch) {
      std::uint32_t room = 0;
      std::uint8_t* to = destination(a, s, &room);
      const std::uint32_t m = smaller(smaller(s->size, s->scratchSize), n);
      if (s->kind == kSegmentPayload) {
        // What the camera sent past the planned size is dropped: the trailer's
        // valid payload size tells whether it was more than padding.
        written = smaller(m, room);
        kernel::copy(to, s->scratch, written);
      } else {
        // The whole packet, up to its area: a camera may send a longer leader than the plan's.
        landInArea(b, s->kind, s->scratch, smaller(n, s->scratchSize));
      }
      if (m > room) s->overflow = true;  // more than the buffer holds: dropped
      n = m;
    } else if (!discarded && !s->overflow) {
      if (s->kind == kSegmentPayload)
        written = n;
      else
        landInArea(b, s->kind, nullptr, n);
    }
    if (!discarded && n > s->size) {
      status = STATUS_BUFFER_OVERFLOW;
      discarded = true;  // the buffer still comes back, incomplete
    }
    if (!discarded && s->kind == kSegmentPayload && s->offset == b->payloadFilled) b->payloadFilled += written;
    if (discarded) {
      --b->outstanding;
      a.issueIndex = 0;
      a.completionIndex = 0;
      a.hunting = 1;  // the reader starts again wherever the camera is
      blockEnd = b->outstanding.load() == 0;
    } else {
      if (n == s->size && !s->overflow) ++b->fullSegments;
      if (n > 0) BufQ_SetWord(b, kBufDataReceived, 1);
      // A leader or trailer segment that got something else: out of step.
      if (s->kind == kSegmentLeader) {
        b->leaderValid = valid;
        a.hunting = !valid;
      } else if (s->kind == kSegmentTrailer) {
        b->trailerValid = valid;
        if (!valid) a.hunting = 1;
      }
      --b->outstanding;
      a.completionIndex = (a.completionIndex + 1) % a.entryCount;
      blockEnd = s->planIndex == a.entryCount - 1;
    }
    if (blockEnd) endBlock(ch, b);
  }
  if (s->inFlight.flink) {
    kernel::listRemoveEntry(&a.inFlight, &s->inFlight);
    s->inFlight = {};
    --a.inFlightCount;
  }
  kernel::spinLockRelease(a.lock);
  if (s->scratch) {
    void* piece = s->scratch;
    s->scratch = nullptr;
    const NTSTATUS given = kernel::lookasideFree(s->scratchPool, &piece);
    if (NT_SUCCESS(status)) status = given;
  }
  return status;
}

void freeSegment(StreamChannel* ch, Segment* s) {
  void* element = s;
  kernel::lookasideFree(ch->segments, &element);
}

// The one hunting transfer, once nothing else is in flight, into the current
// buffer; one whose block went wrong before its leader starts afresh.
bool provideHunt(StreamChannel* ch, Segment* s) {
  FrameAssembler& a = ch->assembler;
  if (a.inFlightCount) return false;
  StreamBuffer* b = a.current;
  if (b && a.issueIndex != 0) {
    BufQ_SetWord(b, kBufDataReceived, 0);
    BufQ_SetWord(b, kBufIncomplete, 0);
    b->fullSegments = 0;
    b->payloadFilled = 0;
    b->leaderValid = b->trailerValid = false;
  }
  a.issueIndex = a.completionIndex = 0;
  if (!b) {
    b = a.current = BufQ_TakeNext(ch->bufferQueue);
    if (!b) return false;
    kernel::eventClear(a.allReturned);
    ++a.buffersTaken;
  }
  *s = a.plan[0];
  s->issued = s->completed = 0;
  s->inFlight = {};
  s->hunt = true;
  s->buffer = b;
  ++a.plan[0].issued;
  ++b->outstanding;
  kernel::listInsertTail(&a.inFlight, &s->inFlight);
  ++a.inFlightCount;
  return true;
}

void StrmCh_ProvideSegment(std::uint8_t** buffer, std::uint32_t* length, bool* end, void* context, void** userData) {
  auto* ch = static_cast<StreamChannel*>(context);
  *buffer = nullptr;
  *length = 0;
  if (!ch->initialised) return;
  void* element = nullptr;
  if (!NT_SUCCESS(kernel::lookasideAllocate(ch->segments, &element)) || !element) return;
  auto* s = new (element) Segment;
  FrameAssembler& a = ch->assembler;
  kernel::spinLockAcquire(a.lock);
  bool issued = false;
  if (!a.closing && a.configured && a.plan && a.hunting) {
    issued = provideHunt(ch, s);
  } else if (!a.closing && a.configured && a.plan) {
    const Segment& entry = a.plan[a.issueIndex];
    *s = entry;
    s->issued = s->completed = 0;
    s->inFlight = {};
    void* piece = nullptr;
    const bool pieceOk = !entry.scratchPool || (NT_SUCCESS(kernel::lookasideAllocate(entry.scratchPool, &piece)) && piece);
    if (pieceOk && a.issueIndex == 0) {
      a.current = BufQ_TakeNext(ch->bufferQueue);
      if (a.current) {
        kernel::eventClear(a.allReturned);
        ++a.buffersTaken;
      }
    }
    if (pieceOk && a.current) {
      s->buffer = a.current;
      s->scratch = static_cast<std::uint8_t*>(piece);
      ++a.plan[a.issueIndex].issued;
      ++s->buffer->outstanding;
      kernel::listInsertTail(&a.inFlight, &s->inFlight);
      ++a.inFlightCount;
      a.issueIndex = (a.issueIndex + 1) % a.entryCount;
      issued = true;
    } else if (piece) {
      kernel::lookasideFree(entry.scratchPool, &piece);
    }
  }
  kernel::spinLockRelease(a.lock);
  if (!issued) {
    freeSegment(ch, s);
    return;
  }
  if (s->hunt) {
    *buffer = a.huntArea;
    *length = a.huntSize;
  } else if (s->scratch) {
    *buffer = s->scratch;
    *length = s->scratchSize;
  } else {
    std::uint32_t room = 0;
    *buffer = destination(a, s, &room);
    *length = room;
    if (!*buffer || room < s->size) {  // past the end of its buffer: received aside
      s->overflow = true;
      *buffer = a.overflow;
      *length = s->size;
    }
  }
  bool last = *end;
  if (!s->buffer->discard) {
    kernel::spinLockAcquire(ch->lock);
    last = ch->buffersToAcquire != kUnlimited && ch->delivered + 1 == ch->buffersToAcquire;
    kernel::spinLockRelease(ch->lock);
  }
  *end = last && s->kind == kSegmentTrailer;
  s->last = *end;
  *userData = s;
}

void StrmCh_OnSegmentData(std::uint8_t* buffer, std::uint32_t bytes, void* context, void* userData, bool* stop,
                          bool* error) {
  auto* ch = static_cast<StreamChannel*>(context);
  auto* s = static_cast<Segment*>(userData);
  if (!s) return;
  bool valid = false;
  if (ch->initialised && ch->streaming && !StrmCh_TargetReached(ch) && bytes > 0)
    valid = ClassifyStreamPacket(ch, buffer, bytes, s);
  const NTSTATUS status = completeSegment(ch, s, bytes, !ch->streaming, valid);
  if (StrmCh_TargetReached(ch)) {
    *stop = true;
    if (ch->device) Acquisition_TargetReached(ch->device);
  } else if (s->last) {
    ch->reader.endFlag = false;  // the block meant to be the last one was not delivered: read on
  }
  if (!NT_SUCCESS(status)) *error = true;
  freeSegment(ch, s);
}

void StrmCh_OnSegmentReleased(NTSTATUS, void* context, void* userData) {
  auto* ch = static_cast<StreamChannel*>(context);
  auto* s = static_cast<Segment*>(userData);
  if (!s) return;
  completeSegment(ch, s, 0, true, false);
  freeSegment(ch, s);
}

void StrmCh_OnReaderError(std::uint32_t code, void* context) {
  auto* ch = static_cast<StreamChannel*>(context);
  if (!ch->streaming) return;
  if (code == kReaderOutOfOrder) AddInfoCounter(ch, kInfoOrderFaults, 1);
  AddInfoCounter(ch, kInfoReaderErrors, 1);
}

// The camera drops its stream state on the reader's endpoint reset: switch
// it on again, unless a stop under way has switched it off.
void StrmCh_OnReaderRestarted(void* context) {
  auto* ch = static_cast<StreamChannel*>(context);
  if (!ch->owner) return;
  bool written = false;
  StrmCh_OwnSiControlWrite(ch, StrmCh_SiGeneration(ch), true, 3, &written);
  if (written) AddInfoCounter(ch, kInfoRestarts, 1);
}


void tearDownPlan(StreamChannel* ch) {
  FrameAssembler& a = ch->assembler;
  kernel::spinLockAcquire(a.lock);
  a.closing = 1;
  kernel::spinLockRelease(a.lock);
  for (std::uint32_t slept = 0; slept < 5000;) {
    std::uint32_t open = 0;
    kernel::spinLockAcquire(a.lock);
    for (std::uint32_t i = 0; a.plan && i < a.entryCount; ++i) open += a.plan[i].completed != a.plan[i].issued;
    kernel::spinLockRelease(a.lock);
    if (!open) break;
    kernel::sleep(20 * open);
    slept += 20 * open;
  }
  // A buffer between two hunting transfers has nothing in flight to bring it back.
  kernel::spinLockAcquire(a.lock);
  if (a.current && a.current->outstanding.load() == 0) endBlock(ch, a.current);
  kernel::spinLockRelease(a.lock);
  kernel::eventWait(a.allReturned, 5000);
  kernel::spinLockAcquire(a.lock);
  freePools(a);
  a.entryCount = a.issueIndex = a.completionIndex = 0;
  a.current = nullptr;
  a.configured = 0;
  a.closing = 0;
  kernel::spinLockRelease(a.lock);
}

}  // namespace

void StreamConfiguration_FromSirm(StreamConfiguration* c, const std::uint8_t* s) {
  c->siInfo = getLe<std::uint32_t>(s);
  c->siControl = getLe<std::uint32_t>(s + 0x04);
  c->requiredPayload = getLe<std::uint64_t>(s + 0x08);
  c->requiredLeader = getLe<std::uint32_t>(s + 0x10);
  c->requiredTrailer = getLe<std::uint32_t>(s + 0x14);
  c->maximumLeader = getLe<std::uint32_t>(s + 0x18);
  c->payloadTransferSize = getLe<std::uint32_t>(s + 0x1C);
  c->payloadTransferCount = getLe<std::uint32_t>(s + 0x20);
  c->finalTransfer1 = getLe<std::uint32_t>(s + 0x24);
  c->finalTransfer2 = getLe<std::uint32_t>(s + 0x28);
  c->maximumTrailer = getLe<std::uint32_t>(s + 0x2C);
}

void StreamConfiguration_ToSirm(const StreamConfiguration* c, std::uint8_t* s) {
  putLe<std::uint32_t>(s, c->siInfo);
  putLe<std::uint32_t>(s + 0x04, c->siControl);
  putLe<std::uint64_t>(s + 0x08, c->requiredPayload);
  putLe<std::uint32_t>(s + 0x10, c->requiredLeader);
  putLe<std::uint32_t>(s + 0x14, c->requiredTrailer);
  putLe<std::uint32_t>(s + 0x18, c->maximumLeader);
  putLe<std::uint32_t>(s + 0x1C, c->payloadTransferSize);
  putLe<std::uint32_t>(s + 0x20, c->payloadTransferCount);
  putLe<std::uint32_t>(s + 0x24, c->finalTransfer1);
  putLe<std::uint32_t>(s + 0x28, c->finalTransfer2);
  putLe<std::uint32_t>(s + 0x2C, c->maximumTrailer);
}

void StrmCh_ComputeTransferPlan(StreamConfiguration* c, std::uint32_t maximumTransfer) {
  const std::uint32_t a = 1u << (((c->siInfo >> 24) & 0xFF) % 32);
  const std::uint32_t leader = up(c->requiredLeader > 52 ? c->requiredLeader : 52, a);
  c->maximumLeader = leader;
  c->leaderScratch = leader == 52 ? 0 : leader;
  const std::uint32_t trailer = up(c->requiredTrailer > 36 ? c->requiredTrailer : 36, a);
  c->maximumTrailer = trailer;
  c->trailerScratch = trailer == 36 ? 0 : trailer;
  const std::uint32_t m = down(maximumTransfer, a);
  const std::uint64_t p = c->requiredPayload;
  std::uint64_t rest;
  if (p > m) {
    c->payloadTransferSize = m;
    c->payloadTransferCount = static_cast<std::uint32_t>(p / m);
    rest = p % m;
  } else {
    const std::uint32_t s = down(p, a);
    c->payloadTransferSize = s;
    c->payloadTransferCount = s ? 1 : 0;
    rest = p - s;
  }
  c->finalTransfer1 = down(rest, a);
  const std::uint64_t rest2 = rest - c->finalTransfer1;
  c->finalTransfer2 = rest2 ? a : 0;
  c->final2Scratch = c->finalTransfer2;
}

namespace {

// Own writes that wait for the camera end now; those still to come see the
// reason, marked before.
void endOwnSiWrites(StreamChannel* ch) {
  if (ch->device) CtrlCh_CancelCaller(&ch->device->control, ch, STATUS_CANCELLED);
}

}  // namespace

void StrmCh_EndOwnSiWrites(StreamChannel* ch) {
  if (!ch || !ch->siMutex) return;
  ch->siGeneration.fetch_add(1);
  endOwnSiWrites(ch);
}

void StrmCh_HoldSiControl(StreamChannel* ch, SiWriter writer) {
  if (!ch || !ch->siMutex) return;
  if (writer != SiWriter::Own) {
    if (writer == SiWriter::Stop) ch->siStopping = 1;
    StrmCh_EndOwnSiWrites(ch);
  }
  kernel::mutexAcquire(ch->siMutex);
}

void StrmCh_ReleaseSiControl(StreamChannel* ch) {
  if (ch && ch->siMutex) kernel::mutexRelease(ch->siMutex);
}

std::uint32_t StrmCh_SiGeneration(const StreamChannel* ch) { return ch ? ch->siGeneration.load() : 0; }

NTSTATUS StrmCh_OwnSiControlWrite(StreamChannel* ch, std::uint32_t generation, bool on, int attempts, bool* written) {
  if (written) *written = false;
  if (!ch || !ch->siMutex || !ch->owner || !ch->device) return STATUS_SUCCESS;
  // Linked before the reasons are looked at: a start or stop that comes
  // after that ends the write.
  OwnWork own(&ch->device->control, ch);
  StrmCh_HoldSiControl(ch, SiWriter::Own);
  NTSTATUS status = STATUS_SUCCESS;
  const bool wanted = generation == ch->siGeneration.load() && (on ? !ch->siStopping.load() : (ch->owner->siControl & 1));
  if (wanted) {
    const std::uint32_t value = on ? ch->owner->siControl | 1 : ch->owner->siControl & ~1u;
    for (int attempt = 0; attempt < attempts; ++attempt) {
      status = WriteSiControl(ch->device, value);
      if (NT_SUCCESS(status) || status == STATUS_CANCELLED || status == STATUS_DEVICE_NOT_CONNECTED) break;
    }
    if (NT_SUCCESS(status)) {
      ch->owner->siControl = value;
      if (written) *written = true;
    }
  }
  StrmCh_ReleaseSiControl(ch);
  return status;
}

NTSTATUS StrmCh_Init(StreamChannel* ch, U3vDevice* device, std::uint32_t pipeSlot) {
  if (!ch || !device) return STATUS_INVALID_PARAMETER;
  if (ch->initialised) return STATUS_ACCESS_DENIED;
  ch->device = device;
  ch->bufferQueue = device->channels.bufferQueue;
  FrameAssembler& a = ch->assembler;
  ch->lock = kernel::spinLockCreate();
  a.lock = kernel::spinLockCreate();
  a.allReturned = kernel::eventCreate();
  ch->segments = makePool(sizeof(Segment));
  ch->siMutex = kernel::mutexCreate();
  bool ok = ch->lock && a.lock && a.allReturned && ch->segments && ch->bufferQueue && ch->siMutex;
  ok = ok && NT_SUCCESS(kernel::spinLockInitialize(ch->lock)) && NT_SUCCESS(kernel::spinLockInitialize(a.lock)) &&
       NT_SUCCESS(kernel::eventInitialize(a.allReturned, kernel::kNotificationEvent, kernel::kSignalled));
  kernel::listInitialize(&a.inFlight);
  NTSTATUS status = ok ? PipeReader_Init(&ch->reader, device, pipeSlot) : STATUS_NO_MEMORY;
  if (!NT_SUCCESS(status)) {
    ch->initialised = 1;  // lets the free below release what was made
    StrmCh_Free(ch);
    return status;
  }
  ch->expectedBlockId = 0;
  SetInfoWord(ch, kInfoMinimumBuffers, 3);
  SetInfoWord(ch, kInfoOne, 1);
  ch->initialised = 1;
  return STATUS_SUCCESS;
}

namespace {

// The plan and the reader for one run of reading, from the owner's configuration.
NTSTATUS startReading(StreamChannel* ch, std::uint32_t transferCount) {
  ch->siStopping = 0;  // restarts switch the camera's stream on again
  ch->config = *ch->owner;
  kernel::spinLockAcquire(ch->assembler.lock);
  NTSTATUS status = StrmCh_BuildSegmentPlan(ch);
  kernel::spinLockRelease(ch->assembler.lock);
  if (!NT_SUCCESS(status)) return status;
  status = PipeReader_ConfigureProvider(&ch->reader, transferCount, StrmCh_OnSegmentData, StrmCh_OnSegmentReleased,
                                        StrmCh_ProvideSegment, StrmCh_OnReaderError, StrmCh_OnReaderRestarted, ch);
  ch->streaming = 1;
  ch->suspended = 0;
  SetInfoWord(ch, kInfoStreaming, 1);
  if (NT_SUCCESS(status)) status = PipeReader_Start(&ch->reader);
  if (!NT_SUCCESS(status)) StrmCh_Stop(ch);
  return status;
}

}  // namespace

NTSTATUS StrmCh_Start(StreamChannel* ch, StreamConfiguration* owner, std::uint64_t buffersToAcquire,
                      std::uint32_t transferCount) {
  if (!ch || !ch->initialised) return STATUS_ACCESS_DENIED;
  if (ch->streaming) return STATUS_DEVICE_BUSY;
  ch->owner = owner;
  ch->bufferQueue->discardedBlocks = 0;
  for (std::uint32_t at : {kInfoDiscarded, kInfoTrailerErrors, kInfoLostBlocks, kInfoOrderFaults, kInfoReaderErrors,
                           kInfoRestarts})
    SetInfoCounter(ch, at, 0);
  SetInfoWord(ch, kInfoRestartFlag, 0);
  ch->expectedBlockId = 0;
  kernel::spinLockAcquire(ch->lock);
  ch->buffersToAcquire = buffersToAcquire;
  ch->delivered = 0;
  ch->finished = 0;
  kernel::spinLockRelease(ch->lock);
  return startReading(ch, transferCount);
}

NTSTATUS StrmCh_Resume(StreamChannel* ch) {
  if (!ch || !ch->initialised || !ch->owner) return STATUS_ACCESS_DENIED;
  if (ch->streaming || !ch->suspended) return STATUS_DEVICE_BUSY;
  if (StrmCh_Finished(ch)) return STATUS_SUCCESS;  // nothing more is wanted: the stop ends it
  return startReading(ch, kStreamTransfers);
}

namespace {

void stopReading(StreamChannel* ch) {
  // A reader restart's write in flight would hold the reader's stop for as
  // long as the camera delays it: the stream stays off and the write ends.
  ch->siStopping = 1;
  endOwnSiWrites(ch);
  PipeReader_Stop(&ch->reader);
  PipeReader_Unconfigure(&ch->reader);  // the segments it held come back as discarded
  tearDownPlan(ch);
  ch->streaming = 0;
}

}  // namespace

NTSTATUS StrmCh_Stop(StreamChannel* ch) {
  if (!ch || !ch->initialised) return STATUS_ACCESS_DENIED;
  if (!ch->streaming && !ch->suspended) return STATUS_DEVICE_BUSY;
  if (ch->streaming) stopReading(ch);
  ch->suspended = 0;
  SetInfoWord(ch, kInfoStreaming, 0);
  return STATUS_SUCCESS;
}

NTSTATUS StrmCh_Suspend(StreamChannel* ch) {
  if (!ch || !ch->initialised) return STATUS_ACCESS_DENIED;
  if (!ch->streaming) return STATUS_DEVICE_BUSY;
  stopReading(ch);
  ch->suspended = 1;
  return STATUS_SUCCESS;
}

void StrmCh_Free(StreamChannel* ch) {
  if (!ch || !ch->initialised) return;
  if (ch->streaming) StrmCh_Stop(ch);
  if (ch->reader.configMutex) PipeReader_Free(&ch->reader);
  kernel::lookasideDestroy(ch->segments);
  ch->segments = nullptr;
  kernel::spinLockFree(ch->assembler.lock);
  ch->assembler.lock = nullptr;
  kernel::eventFree(ch->assembler.allReturned);
  ch->assembler.allReturned = nullptr;
  kernel::spinLockFree(ch->lock);
  ch->lock = nullptr;
  if (ch->siMutex) kernel::mutexFree(ch->siMutex);
  ch->siMutex = nullptr;
  ch->initialised = 0;
}

bool StrmCh_Finished(StreamChannel* ch) {
  kernel::spinLockAcquire(ch->lock);
  const bool finished = ch->finished != 0;
  kernel::spinLockRelease(ch->lock);
  return finished;
}

bool StrmCh_TargetReached(StreamChannel* ch) {
  kernel::spinLockAcquire(ch->lock);
  const bool reached = ch->buffersToAcquire != kUnlimited && ch->delivered >= ch->buffersToAcquire;
  kernel::spinLockRelease(ch->lock);
  return reached;
}

void StrmCh_RefreshInfo(StreamChannel* ch) {
  BufferQueue* q = ch->bufferQueue;
  // Counted first, so that no queue lock nests inside the channel's.
  const std::uint64_t discarded = q->discardedBlocks.load();
  const std::uint32_t announced = BufQ_Count(q, &BufferQueue::announced);
  const std::uint32_t queued = BufQ_Count(q, &BufferQueue::input);
  const std::uint32_t filled = BufQ_Count(q, &BufferQueue::output);
  const std::uint32_t payload = getLe<std::uint32_t>(ch->device->bootstrap.sirm + 8);
  kernel::spinLockAcquire(ch->lock);
  putLe<std::uint64_t>(ch->info + kInfoDiscarded, discarded);
  putLe<std::uint32_t>(ch->info + kInfoAnnounced, announced);
  putLe<std::uint32_t>(ch->info + kInfoQueued, queued);
  putLe<std::uint32_t>(ch->info + kInfoFilled, filled);
  putLe<std::uint32_t>(ch->info + kInfoPayloadSize, payload);
  kernel::spinLockRelease(ch->lock);
}

void StrmCh_CopyInfo(StreamChannel* ch, std::uint8_t* block) {
  kernel::spinLockAcquire(ch->lock);
  kernel::copy(block, ch->info, kStreamInfoSize);
  kernel::spinLockRelease(ch->lock);
}

}  // namespace u3v
