// filter5x5_sym through the export, at the level in force.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "pixkern/pixkern.h"
#include "test_rows.h"

namespace {

using pixkern::test::RandomRow;
using pixkern::test::Row;

struct Rows {
  std::vector<Row> data;
  const std::uint16_t* cursor[5];
  explicit Rows(std::mt19937& rng, unsigned length) : data(5) {
    for (auto& r : data) r = RandomRow(rng, length, 32767);
    for (int i = 0; i < 5; ++i) cursor[i] = data[i].data();
  }
};

TEST(PixkernFilter5x5, CountZeroMovesNothing) {
  std::mt19937 rng(1);
  Rows rows(rng, 8);
  const int k[5][5] = {{1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}};
  std::int16_t out[2] = {5, 5};
  filter5x5_sym(&rows.cursor, out, 0, &k, 0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rows.cursor[i], rows.data[i].data());
  EXPECT_EQ(out[0], 5);
}

TEST(PixkernFilter5x5, CentreWeight256WithShift8GivesTheCentreSample) {
  std::mt19937 rng(2);
  Rows rows(rng, 40);
  int k[5][5] = {};
  k[2][2] = 256;
  std::vector<std::int16_t> out(36);
  filter5x5_sym(&rows.cursor, out.data(), 36, &k, 8);
  for (unsigned i = 0; i < 36; ++i) EXPECT_EQ(out[i], rows.data[2][i + 2]) << i;
  for (int r = 0; r < 5; ++r) EXPECT_EQ(rows.cursor[r], rows.data[r].data() + 36);
}

TEST(PixkernFilter5x5, TwoCallsOfEightEqualOneOfSixteen) {
  std::mt19937 rng(3);
  Rows once(rng, 20);
  Rows twice = once;
  for (int i = 0; i < 5; ++i) twice.cursor[i] = twice.data[i].data();
  const int k[5][5] = {{1, 2, 3, 2, 1}, {2, -4, 5, -4, 2}, {3, 5, 8, 5, 3}, {2, -4, 5, -4, 2}, {1, 2, 3, 2, 1}};
  std::vector<std::int16_t> a(16), b(16);
  filter5x5_sym(&once.cursor, a.data(), 16, &k, 6);
  filter5x5_sym(&twice.cursor, b.data(), 8, &k, 6);
  filter5x5_sym(&twice.cursor, b.data() + 8, 8, &k, 6);
  EXPECT_EQ(a, b);
  for (int r = 0; r < 5; ++r) EXPECT_EQ(twice.cursor[r], twice.data[r].data() + 16);
}

}  // namespace
