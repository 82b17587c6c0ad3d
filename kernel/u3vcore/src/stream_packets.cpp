// Stream packets: which transfer is a leader, payload or trailer, the leader
// and trailer checks, and the block-id sequence.
#include <algorithm>

#include "bytes.h"
#include "stream_channel.h"

namespace u3v {
namespace {

std::uint32_t classify(const std::uint8_t* p, std::uint32_t n) {
  if (n >= 20 && n <= 52 && getLe<std::uint32_t>(p) == kLeaderMagic && getLe<std::uint16_t>(p + 4) == 0 &&
      getLe<std::uint16_t>(p + 16) == 0)
    return kSegmentLeader;
  if (n >= 28 && n <= 36 && getLe<std::uint32_t>(p) == kTrailerMagic && getLe<std::uint16_t>(p + 4) == 0 &&
      getLe<std::uint16_t>(p + 18) == 0)
    return kSegmentTrailer;
  return kSegmentPayload;
}

// A block id below the expected one that starts a new count from 0 rather
// than repeating or stepping back (last is the id the sequence stands at):
// nearer to 0 than to the last id and within the first few of a count, as
// when a count from 0 lost its first leaders.
constexpr std::uint64_t kRestartLostLeaders = 8;
bool CountsAnew(std::uint64_t block, std::uint64_t last) {
  return block == 0 || (block <= kRestartLostLeaders && block < last - block);
}

}  // namespace

std::uint64_t DescribedImageBytes(const std::uint8_t* leader, std::uint32_t leaderBytes, const std::uint8_t* trailer,
                                  std::uint32_t trailerBytes) {
  if (!leader || leaderBytes < 52) return 0;
  const std::uint16_t type = getLe<std::uint16_t>(leader + 18);
  if (type != 0x0001 && type != 0x4001) return 0;
  // The pixel size in bits sits in bits 16 to 23 of a PFNC pixel format.
  const std::uint64_t bits = (getLe<std::uint32_t>(leader + 28) >> 16) & 0xFF;
  const std::uint64_t width = getLe<std::uint32_t>(leader + 32);
  std::uint64_t height = getLe<std::uint32_t>(leader + 36);
  // A camera may deliver fewer lines than it announced and tells so in its trailer.
  if (trailer && trailerBytes >= 32) height = std::min<std::uint64_t>(height, getLe<std::uint32_t>(trailer + 28));
  const std::uint64_t pixels = width * height;
  if (pixels > (std::uint64_t{1} << 48)) return ~std::uint64_t{0};  // no buffer holds it
  return (pixels * bits + 7) / 8 + height * getLe<std::uint16_t>(leader + 48);
}

bool ClassifyStreamPacket(StreamChannel* ch, const std::uint8_t* p, std::uint32_t n, Segment* s) {
  if (!p || !s || classify(p, n) != s->kind) return false;  // a packet out of its place is plain data
  if (s->kind == kSegmentLeader) return NT_SUCCESS(HandleStreamLeader(ch, p, n, s));
  if (s->kind == kSegmentTrailer) return NT_SUCCESS(StrmCh_ProcessTrailer(ch, const_cast<std::uint8_t*>(p), n, s));
  return false;
}

NTSTATUS HandleStreamLeader(StreamChannel* ch, const std::uint8_t* p, std::uint32_t n, Segment*) {
  const std::uint16_t size = getLe<std::uint16_t>(p + 6);
  if (n < ch->config.requiredLeader || size > n) return STATUS_UNSUCCESSFUL;
  switch (getLe<std::uint16_t>(p + 18)) {
    case 0x0001:
    case 0x4001:
      if (size != 52 || getLe<std::uint16_t>(p + 50) != 0) return STATUS_UNSUCCESSFUL;
      break;
    case 0x4000:
      if (size != 28) return STATUS_UNSUCCESSFUL;
      break;
    default:
      return STATUS_UNSUCCESSFUL;
  }
  const std::uint64_t block = getLe<std::uint64_t>(p + 8);
  const std::uint64_t expected = ch->expectedBlockId;
  AddInfoCounter(ch, kInfoLeaders, 1);
  if (block >= expected) {
    AddInfoCounter(ch, kInfoLostBlocks, block - expected);
  } else if (CountsAnew(block, expected - 1)) {
    // The camera counts from 0 again. Its new ids stay in the leader, so the
    // frames keep an order; those of the new count that never came (a
    // damaged first leader) are lost.
    SetInfoWord(ch, kInfoRestartFlag, 1);
    AddInfoCounter(ch, kInfoLostBlocks, block);
  } else {
    // A repeated id, or one a step back: its block comes as the camera sent
    // it, but the id loses nothing and moves nothing, so the next id is
    // measured from the ones before it.
    return STATUS_SUCCESS;
  }
  // What follows a valid leader: a block whose leader was damaged or lost
  // shows as the gap it leaves, whatever became of its trailer.
  ch->expectedBlockId = block + 1;
  return STATUS_SUCCESS;
}

NTSTATUS StrmCh_ProcessTrailer(StreamChannel* ch, std::uint8_t* p, std::uint32_t n, Segment* s) {
  NTSTATUS status = STATUS_SUCCESS;
  StreamBuffer* b = s->buffer;
  const std::uint64_t block = getLe<std::uint64_t>(p + 8);
  if (n < ch->config.requiredTrailer || getLe<std::uint16_t>(p + 6) > n) {
    status = STATUS_UNSUCCESSFUL;
  } else if (!b || !b->leaderArea || b->leaderRoom < 16 || getLe<std::uint64_t>(b->leaderArea + 8) != block) {
    status = STATUS_UNSUCCESSFUL;
  } else {
    if (getLe<std::uint16_t>(p + 16) != 0) {
      AddInfoCounter(ch, kInfoTrailerErrors, 1);
      if (!b->discard) BufQ_SetWord(b, kBufIncomplete, 1);
    }
    // The valid payload size and the leader's image say what the block holds:
    // a part of it that did not land in the buffer (a block grown past the
    // host's transfer plan) leaves the block incomplete.
    if (!b->discard && (getLe<std::uint64_t>(p + 20) > b->payloadFilled ||
                        DescribedImageBytes(b->leaderArea, b->leaderRoom, p, n) > b->payloadFilled))
      BufQ_SetWord(b, kBufIncomplete, 1);
  }
  return status;
}

}  // namespace u3v
