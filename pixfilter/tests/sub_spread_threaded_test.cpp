// Work segmentation and the threaded subtract-and-spread.
#include <gtest/gtest.h>

#include <random>

#include "filters/work_segmenter.h"
#include "pixkern/pixkern.h"
#include "test_rows.h"

namespace {

using Segmenter = wv::CWorkSegmenter<void>;

TEST(WorkSegmenter, SegmentsAreContiguousAndCoverTheTotal) {
  struct Case {
    std::uint32_t total, n;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> expected;
  } cases[] = {
      {10, 4, {{0, 3}, {3, 6}, {6, 9}, {9, 10}}},
      {3, 6, {{0, 1}, {1, 2}, {2, 3}, {3, 3}, {3, 3}, {3, 3}}},
      {0, 3, {{0, 0}, {0, 0}, {0, 0}}},
      {0xFFFFFFFFu, 2, {{0, 0x80000000u}, {0x80000000u, 0xFFFFFFFFu}}},  // no wrap near 2^32
  };
  for (const auto& c : cases) {
    for (std::uint32_t i = 0; i < c.n; ++i) {
      const auto r = Segmenter::Segment(c.total, c.n, i);
      EXPECT_EQ(std::make_pair(r.start, r.end), c.expected[i]) << c.total << " in " << c.n << " segment " << i;
    }
  }
}

TEST(SubSpreadThreaded, SpreadsAsTheKernelDoes) {
  std::vector<std::uint16_t> row = {100, 50, 2098, 4095, 101};
  sub_spread_threaded(row.data(), 100, 4095, static_cast<std::uint32_t>(row.size()));
  EXPECT_EQ(row, (std::vector<std::uint16_t>{0, 0, 2048, 4095, 1}));
  sub_spread_threaded(row.data(), 100, 4095, 0);
  EXPECT_EQ(row[2], 2048);
}

TEST(SubSpreadThreaded, LongRunsMatchTheRowFunction) {
  std::mt19937 rng(77);
  for (std::uint32_t count : {1u, 7u, 1000u, 100003u}) {
    auto want = pixkern::test::RandomRow(rng, count, 4095);
    auto got = want;
    sub_spread(want.data(), 200, 4000, count);
    sub_spread_threaded(got.data(), 200, 4000, count);
    for (std::uint32_t i = 0; i < count; ++i) ASSERT_NEAR(got[i], want[i], 1) << count << " at " << i;
  }
}

}  // namespace
