#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "qzbridge/frame_header.h"

namespace qzbridge {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

TEST(FrameHeader, SnapshotHeaderBytes) {
  const std::vector<std::uint8_t> jpeg{0xFF, 0xD8, 0xFF, 0xD9};
  const auto msg = buildFrameMessage(jpeg, 2, true, 0x0102030405060708ull);
  ASSERT_EQ(msg.size(), kFrameHeaderSize + jpeg.size());
  EXPECT_THAT(std::vector<std::uint8_t>(msg.begin(), msg.begin() + 16),
              ElementsAre(0x51, 0x5A, 0x42, 0x43, 0x01, 0x01, 0x01, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0));
  EXPECT_THAT(std::vector<std::uint8_t>(msg.begin() + 16, msg.begin() + 24),
              ElementsAre(0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01));
  EXPECT_THAT(std::vector<std::uint8_t>(msg.begin() + 24, msg.end()), ElementsAreArray(jpeg));
}

TEST(FrameHeader, LiveFrameAndEmptyJpeg) {
  const auto msg = buildFrameMessage({}, 0, false, 1);
  ASSERT_EQ(msg.size(), 24u);
  EXPECT_EQ(msg[5], 0);  // kind live
  EXPECT_EQ(msg[6], 1);
  EXPECT_EQ(msg[7], 0);
}

TEST(FrameHeader, RoundTripsAndRejectsForeignBytes) {
  FrameHeader h;
  h.kind = FrameKind::Snapshot;
  h.correlationId = 0xFEDCBA9876543210ull;
  h.sentAtMs = 1700000000123ull;
  const auto bytes = encodeFrameHeader(h);
  EXPECT_EQ(decodeFrameHeader(bytes), h);

  auto bad = bytes;
  bad[3] = 'D';
  EXPECT_FALSE(decodeFrameHeader(bad));
  EXPECT_FALSE(decodeFrameHeader(std::span<const std::uint8_t>(bytes.data(), 23)));
}

TEST(FrameHeader, NowMsIsTheSystemClockInMilliseconds) {
  using namespace std::chrono;
  const auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  const auto now = nowMs();
  const auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);
}

}  // namespace
}  // namespace qzbridge
