// The transfer size plan, the segment plan of a block, and the packet checks
// with the block-id sequence, on the stream channel's own functions.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "bytes.h"
#include "stream_channel.h"

namespace {

using namespace u3v;

StreamConfiguration configuration(std::uint32_t alignment, std::uint64_t payload, std::uint32_t leader,
                                  std::uint32_t trailer) {
  StreamConfiguration c;
  std::uint32_t log2 = 0;
  while ((1u << log2) < alignment) ++log2;
  c.siInfo = log2 << 24;
  c.requiredPayload = payload;
  c.requiredLeader = leader;
  c.requiredTrailer = trailer;
  return c;
}

struct TransferCase {
  std::uint32_t alignment;
  std::uint64_t payload;
  std::uint32_t maxLeader, leaderScratch, maxTrailer, trailerScratch, size, count, final1, final2;
};

class TransferPlan : public testing::TestWithParam<TransferCase> {};

TEST_P(TransferPlan, FillsTheSirmTransferRegisters) {
  const TransferCase& t = GetParam();
  StreamConfiguration c = configuration(t.alignment, t.payload, 52, 32);
  StrmCh_ComputeTransferPlan(&c, kMaxStreamTransfer);
  EXPECT_EQ(c.maximumLeader, t.maxLeader);
  EXPECT_EQ(c.leaderScratch, t.leaderScratch);
  EXPECT_EQ(c.maximumTrailer, t.maxTrailer);
  EXPECT_EQ(c.trailerScratch, t.trailerScratch);
  EXPECT_EQ(c.payloadTransferSize, t.size);
  EXPECT_EQ(c.payloadTransferCount, t.count);
  EXPECT_EQ(c.finalTransfer1, t.final1);
  EXPECT_EQ(c.finalTransfer2, t.final2);
  EXPECT_EQ(c.final2Scratch, t.final2);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TransferPlan,
    testing::Values(TransferCase{4096, 10000000, 4096, 4096, 4096, 4096, 3424256, 2, 3149824, 4096},
                    TransferCase{1024, 1000003, 1024, 1024, 1024, 1024, 999424, 1, 0, 1024},
                    TransferCase{1024, 1048576, 1024, 1024, 1024, 1024, 1048576, 1, 0, 0},
                    TransferCase{4, 16384, 52, 0, 36, 0, 16384, 1, 0, 0},
                    TransferCase{1, 0, 52, 0, 36, 0, 0, 0, 0, 0}));

struct Entry {
  std::uint32_t kind, offset, size, scratch;
};

std::vector<Entry> segmentPlan(std::uint32_t alignment, std::uint64_t payload) {
  StreamChannel ch;
  ch.config = configuration(alignment, payload, 52, 32);
  StrmCh_ComputeTransferPlan(&ch.config, kMaxStreamTransfer);
  EXPECT_EQ(StrmCh_BuildSegmentPlan(&ch), STATUS_SUCCESS);
  std::vector<Entry> plan;
  for (std::uint32_t i = 0; i < ch.assembler.entryCount; ++i) {
    const Segment& s = ch.assembler.plan[i];
    EXPECT_EQ(s.planIndex, i);
    plan.push_back({s.kind, s.offset, s.size, s.scratchPool ? s.scratchSize : 0});
  }
  StrmCh_FreeSegmentPlan(&ch);
  return plan;
}

bool operator==(const Entry& a, const Entry& b) {
  return a.kind == b.kind && a.offset == b.offset && a.size == b.size && a.scratch == b.scratch;
}

TEST(SegmentPlan, TheWorkedExampleCutsABlockIntoSixSegments) {
  const std::vector<Entry> expected = {{kSegmentLeader, 0, 52, 4096},          {kSegmentPayload, 0, 3424256, 0},
                                       {kSegmentPayload, 3424256, 3424256, 0}, {kSegmentPayload, 6848512, 3149824, 0},
                                       {kSegmentPayload, 9998336, 1664, 4096}, {kSegmentTrailer, 0, 32, 4096}};
  EXPECT_TRUE(segmentPlan(4096, 10000000) == expected);
}

TEST(SegmentPlan, ARemainderBelowTheAlignmentGoesThroughAScratchPiece) {
  const std::vector<Entry> expected = {{kSegmentLeader, 0, 52, 1024},
                                       {kSegmentPayload, 0, 999424, 0},
                                       {kSegmentPayload, 999424, 579, 1024},
                                       {kSegmentTrailer, 0, 32, 1024}};
  EXPECT_TRUE(segmentPlan(1024, 1000003) == expected);
}

// ---- packets ----------------------------------------------------------------------------

class Packets : public testing::Test {
 protected:
  void SetUp() override {
    ch_.lock = kernel::spinLockCreate();
    kernel::spinLockInitialize(ch_.lock);
    ch_.config.requiredLeader = 52;
    ch_.config.requiredTrailer = 36;
    buffer_.leaderArea = info_;
    buffer_.leaderRoom = 52;
    buffer_.trailerArea = info_ + 52;
    buffer_.trailerRoom = 36;
  }
  void TearDown() override { kernel::spinLockFree(ch_.lock); }

  std::vector<std::uint8_t> leader(std::uint64_t id, std::uint16_t type = 1, std::uint16_t size = 52) {
    std::vector<std::uint8_t> p(size, 0);
    putLe<std::uint32_t>(&p[0], kLeaderMagic);
    putLe<std::uint16_t>(&p[6], size);
    putLe<std::uint64_t>(&p[8], id);
    putLe<std::uint16_t>(&p[18], type);
    return p;
  }
  std::vector<std::uint8_t> trailer(std::uint64_t id, std::uint16_t status = 0, std::uint16_t size = 36) {
    std::vector<std::uint8_t> p(size, 0);
    putLe<std::uint32_t>(&p[0], kTrailerMagic);
    putLe<std::uint16_t>(&p[6], size);
    putLe<std::uint64_t>(&p[8], id);
    putLe<std::uint16_t>(&p[16], status);
    return p;
  }
  // The packet lands in the buffer's area for its segment, then is classified there.
  void arrive(std::vector<std::uint8_t> p, std::uint32_t kind) {
    Segment s;
    s.kind = kind;
    s.buffer = &buffer_;
    std::uint8_t* area = kind == kSegmentLeader ? buffer_.leaderArea : buffer_.trailerArea;
    std::memcpy(area, p.data(), std::min<std::size_t>(p.size(), kind == kSegmentLeader ? 52 : 36));
    ClassifyStreamPacket(&ch_, p.size() <= 52 ? area : p.data(), static_cast<std::uint32_t>(p.size()), &s);
  }
  void block(std::uint64_t id) {
    arrive(leader(id), kSegmentLeader);
    arrive(trailer(id), kSegmentTrailer);
  }
  std::uint64_t counter(std::uint32_t offset) { return InfoCounter(&ch_, offset); }

  StreamChannel ch_;
  StreamBuffer buffer_;
  std::uint8_t info_[88] = {};
};

TEST_F(Packets, BlockIdGapsAreCountedAsLostBlocks) {
  block(0);
  block(1);
  block(2);
  arrive(leader(5), kSegmentLeader);
  EXPECT_EQ(counter(kInfoLostBlocks), 2u);
  EXPECT_EQ(ch_.expectedBlockId, 6u);
  EXPECT_EQ(counter(kInfoLeaders), 4u);
  arrive(trailer(5), kSegmentTrailer);
  EXPECT_EQ(ch_.expectedBlockId, 6u);
  arrive(leader(~0ull - 2), kSegmentLeader);  // a jump of 2^64 - 9 keeps all its bits
  EXPECT_EQ(counter(kInfoLostBlocks), 2u + (~0ull - 2 - 6));
}

// The restart is flagged, and the camera's new block ids reach the producer
// as they came, so its frames keep their order and a lost one still counts.
// A restart is seen from whichever of its blocks comes first: the ones of the
// new count before it are lost.
TEST_F(Packets, ACameraCountingFromZeroAgainKeepsItsNewBlockIds) {
  for (std::uint64_t first : {0u, 1u, 3u}) {
    SCOPED_TRACE(first);
    ch_.expectedBlockId = 0;
    SetInfoCounter(&ch_, kInfoLostBlocks, 0);
    SetInfoWord(&ch_, kInfoRestartFlag, 0);
    for (std::uint64_t id = 0; id <= 7; ++id) block(id);
    arrive(leader(first), kSegmentLeader);
    EXPECT_EQ(getLe<std::uint32_t>(ch_.info + kInfoRestartFlag), 1u);
    EXPECT_EQ(ch_.expectedBlockId, first + 1);
    EXPECT_EQ(counter(kInfoLostBlocks), first);
    arrive(trailer(first), kSegmentTrailer);
    EXPECT_EQ(getLe<std::uint64_t>(info_ + 8), first);
    EXPECT_EQ(getLe<std::uint64_t>(info_ + 52 + 8), first);
    block(first + 1);
    EXPECT_EQ(getLe<std::uint64_t>(info_ + 8), first + 1);
    EXPECT_EQ(getLe<std::uint64_t>(info_ + 52 + 8), first + 1);
    EXPECT_EQ(counter(kInfoLostBlocks), first);
    block(first + 3);
    EXPECT_EQ(getLe<std::uint64_t>(info_ + 8), first + 3);
    EXPECT_EQ(counter(kInfoLostBlocks), first + 1);
    EXPECT_EQ(getLe<std::uint32_t>(ch_.info + kInfoRestartFlag), 1u);  // until the next start
  }
}

// A camera that repeats a block id or steps back loses no block by it: the
// id moves nothing, the next one is measured from the sequence before it,
// and no restart is flagged. A count from 0 again is still one.
TEST_F(Packets, ARepeatedOrBackwardIdLosesNothing) {
  struct Case {
    const char* name;
    std::uint64_t upTo;                // blocks 0 to upTo first
    std::vector<std::uint64_t> then;   // then these
    std::uint64_t lost, expected;
    std::uint32_t restart;
  };
  const Case cases[] = {
      {"500 twice", 500, {500, 501, 502}, 0, 503, 0},
      {"one step back at 200", 200, {199, 200, 201}, 0, 202, 0},
      {"three steps back", 7, {5, 6, 7, 8}, 0, 9, 0},
      {"a gap after a step back", 7, {5, 6, 10}, 2, 11, 0},
      {"back to 1 after a long count", 600, {1, 2}, 1, 3, 1},
      {"back to 0", 200, {0, 1}, 0, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ch_.expectedBlockId = 0;
    SetInfoCounter(&ch_, kInfoLostBlocks, 0);
    SetInfoCounter(&ch_, kInfoLeaders, 0);
    SetInfoWord(&ch_, kInfoRestartFlag, 0);
    for (std::uint64_t id = 0; id <= c.upTo; ++id) block(id);
    for (std::uint64_t id : c.then) block(id);
    EXPECT_EQ(counter(kInfoLostBlocks), c.lost);
    EXPECT_EQ(ch_.expectedBlockId, c.expected);
    EXPECT_EQ(getLe<std::uint32_t>(ch_.info + kInfoRestartFlag), c.restart);
    EXPECT_EQ(counter(kInfoLeaders), c.upTo + 1 + c.then.size());  // every leader is taken, its block delivered
  }
}

// A block is lost when its leader is, whatever came of its trailer; a block
// whose leader came is not, whatever came of its trailer.
TEST_F(Packets, ABlockIsLostWithItsLeaderOnly) {
  struct Case {
    const char* name;
    bool leaderComes, trailerComes;
    std::uint64_t lost;
  };
  for (const Case& c : {Case{"whole", true, true, 0}, Case{"damaged leader", false, true, 1},
                        Case{"damaged trailer", true, false, 0}, Case{"both damaged", false, false, 1}}) {
    SCOPED_TRACE(c.name);
    ch_.expectedBlockId = 0;
    SetInfoCounter(&ch_, kInfoLostBlocks, 0);
    block(0);
    auto damagedLeader = leader(1);
    damagedLeader[4] = 1;
    arrive(c.leaderComes ? leader(1) : damagedLeader, kSegmentLeader);
    auto damagedTrailer = trailer(1);
    damagedTrailer[4] = 1;
    arrive(c.trailerComes ? trailer(1) : damagedTrailer, kSegmentTrailer);
    block(2);
    EXPECT_EQ(counter(kInfoLostBlocks), c.lost);
    EXPECT_EQ(ch_.expectedBlockId, 3u);
  }
}

TEST_F(Packets, LeadersOfTheWrongShapeAreNotCountedButStayInTheArea) {
  auto reserved = leader(0);
  reserved[50] = 1;
  arrive(reserved, kSegmentLeader);
  EXPECT_EQ(counter(kInfoLeaders), 0u);
  EXPECT_EQ(info_[50], 1);  // the bytes are the producer's to see
  ch_.config.requiredLeader = 28;  // a camera that sends chunk data alone
  arrive(leader(0, 0x4000, 52), kSegmentLeader);  // a chunk leader is 28 bytes
  EXPECT_EQ(counter(kInfoLeaders), 0u);
  arrive(leader(0, 0x4000, 28), kSegmentLeader);
  EXPECT_EQ(counter(kInfoLeaders), 1u);
  arrive(leader(1, 0x0001, 52), kSegmentTrailer);  // out of its place: plain data
  EXPECT_EQ(counter(kInfoLeaders), 1u);
}

TEST_F(Packets, TrailersAreCheckedAgainstTheirLeader) {
  block(0);
  arrive(leader(1), kSegmentLeader);
  auto long40 = trailer(1, 0, 36);
  long40.resize(40);
  arrive(long40, kSegmentTrailer);  // 40 bytes: payload
  arrive(trailer(9), kSegmentTrailer);  // another block's id: rejected
  EXPECT_EQ(counter(kInfoTrailerErrors), 0u);
  EXPECT_EQ(ch_.expectedBlockId, 2u);  // the leaders keep the sequence
  arrive(leader(2), kSegmentLeader);
  arrive(trailer(2, 0xA101), kSegmentTrailer);
  EXPECT_EQ(counter(kInfoTrailerErrors), 1u);
  EXPECT_EQ(BufferWord(&buffer_, kBufIncomplete), 1u);
}

// A trailer is no proof of a whole block: the payload its valid size and its
// leader's image describe must have landed in the buffer.
struct Described {
  const char* name;
  std::uint16_t type;
  std::uint32_t format, width, height, trailerHeight;
  std::uint16_t paddingX;
  std::uint64_t valid, filled;
  bool incomplete;
};

void PrintTo(const Described& d, std::ostream* os) { *os << d.name; }

class DescribedBytes : public Packets, public testing::WithParamInterface<Described> {};

TEST_P(DescribedBytes, MoreThanArrivedLeavesTheBlockIncomplete) {
  const Described& d = GetParam();
  auto l = leader(3, d.type, d.type == 0x4000 ? 28 : 52);
  if (d.type != 0x4000) {
    putLe<std::uint32_t>(&l[28], d.format);
    putLe<std::uint32_t>(&l[32], d.width);
    putLe<std::uint32_t>(&l[36], d.height);
    putLe<std::uint16_t>(&l[48], d.paddingX);
  }
  if (d.type == 0x4000) ch_.config.requiredLeader = 28;
  arrive(l, kSegmentLeader);
  buffer_.payloadFilled = d.filled;
  auto t = trailer(3);
  putLe<std::uint64_t>(&t[20], d.valid);
  putLe<std::uint32_t>(&t[28], d.trailerHeight);
  arrive(t, kSegmentTrailer);
  EXPECT_EQ(BufferWord(&buffer_, kBufIncomplete), d.incomplete ? 1u : 0u);
  EXPECT_EQ(counter(kInfoTrailerErrors), 0u);  // the camera reported nothing
}

INSTANTIATE_TEST_SUITE_P(
    Table, DescribedBytes,
    testing::Values(Described{"ChunksWhole", 0x4000, 0, 0, 0, 0, 0, 656, 656, false},
                    Described{"ChunksPastThePlan", 0x4000, 0, 0, 0, 0, 0, 776, 656, true},
                    Described{"ImageWhole", 0x0001, 0x01080001, 640, 480, 480, 0, 307200, 307200, false},
                    Described{"ImageGrownValidSizeKept", 0x0001, 0x010C0047, 640, 480, 480, 0, 307200, 307200, true},
                    Described{"ImageGrownPastTheFinalTransfer", 0x0001, 0x010C0047, 640, 479, 479, 0, 307200, 306560,
                              true},
                    Described{"FewerLinesDelivered", 0x0001, 0x01080001, 640, 480, 240, 0, 153600, 153600, false},
                    Described{"LinePadding", 0x0001, 0x01080001, 640, 480, 480, 16, 307200, 307200, true},
                    Described{"ImageWithChunksPastThePlan", 0x4001, 0x010C0047, 24, 20, 20, 0, 656, 656, true},
                    Described{"ImageTooLargeForAnyBuffer", 0x0001, 0x01400000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0,
                              1024, 1024, true}),
    [](const testing::TestParamInfo<Described>& info) { return std::string(info.param.name); });

}  // namespace
