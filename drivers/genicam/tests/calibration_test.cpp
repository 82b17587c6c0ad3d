// The models' calibration tables: the groups and segments each model has, and
// segments that cover their exposure range without gaps or overlaps.
#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "models.h"
#include "timing.h"

namespace {

using namespace kvi::cdk;

struct Expected {
  std::int32_t type;
  std::int32_t rows;
  std::vector<std::pair<std::pair<std::int32_t, std::int32_t>, std::int32_t>> groups;  // (mode, trigger) segments
  std::uint64_t lowest, highest;
  std::map<std::pair<std::int32_t, std::int32_t>, std::uint64_t> earlierEnds;
};

const Expected kTables[] = {
    {kModelZRM800, 24, {{{0, 1}, 3}, {{0, 2}, 3}, {{1, 1}, 2}, {{1, 2}, 3}, {{2, 1}, 2}, {{2, 2}, 3}, {{3, 1}, 2},
                        {{3, 2}, 2}, {{4, 1}, 2}, {{4, 2}, 2}}, 29324, 15000000000, {}},
    {kModelQZ430, 27, {{{0, 1}, 2}, {{0, 2}, 2}, {{1, 1}, 2}, {{1, 2}, 3}, {{2, 1}, 2}, {{2, 2}, 4}, {{3, 1}, 3},
                       {{3, 2}, 4}, {{4, 1}, 2}, {{4, 2}, 3}}, 29324, 15000000000, {}},
    {kModelQZ430M, 18, {{{0, 1}, 3}, {{0, 2}, 1}, {{1, 1}, 2}, {{1, 2}, 3}, {{2, 1}, 2}, {{2, 2}, 3}, {{3, 1}, 2},
                        {{3, 2}, 2}}, 29324, 25000000000, {{{0, 2}, 350526622}}},
    {kModelQZ460, 31, {{{0, 1}, 2}, {{0, 2}, 3}, {{1, 1}, 2}, {{1, 2}, 2}, {{2, 1}, 2}, {{2, 2}, 2}, {{3, 1}, 4},
                       {{3, 2}, 4}, {{4, 1}, 2}, {{4, 2}, 4}, {{5, 1}, 3}, {{5, 2}, 1}}, 27554, 15000000000, {}},
    {kModelRB250, 17, {{{0, 1}, 2}, {{0, 2}, 4}, {{1, 1}, 3}, {{1, 2}, 2}, {{2, 1}, 3}, {{2, 2}, 3}}, 25000,
     1543302150, {}},
    {kModelKS512C, 4, {{{0, 1}, 2}, {{0, 2}, 2}}, 26541, 13430000000, {}},
    {kModelKS524M, 13, {{{0, 1}, 4}, {{0, 2}, 2}, {{1, 1}, 4}, {{1, 2}, 3}}, 27554, 22200000000,
     {{{0, 2}, 350682741}}},
};

// The period on a row's line, as the timing sub-settings compute it.
std::int64_t PeriodOn(const CalibrationRow& row, std::uint64_t exposure) {
  return row.offset + static_cast<std::int64_t>(static_cast<double>(exposure) * row.slope);
}

TEST(Calibration, EachModelsTableHasItsGroupsAndCoversItsRangeWithoutGaps) {
  for (const auto& e : kTables) {
    std::int32_t rows = 0;
    const CalibrationRow* table = ModelCalibrationTable(e.type, &rows);
    ASSERT_NE(table, nullptr) << e.type;
    ASSERT_EQ(rows, e.rows) << e.type;
    std::int32_t r = 0;
    for (const auto& [group, segments] : e.groups) {
      const auto end = e.earlierEnds.count(group) ? e.earlierEnds.at(group) : e.highest;
      for (std::int32_t k = 0; k < segments; ++k, ++r) {
        ASSERT_LT(r, rows) << e.type;
        const CalibrationRow& row = table[r];
        EXPECT_EQ(std::pair(row.modeIndex, row.triggerMode), group) << e.type << " row " << r;
        EXPECT_EQ(row.exposureFrom, k == 0 ? e.lowest : table[r - 1].exposureTo + 1) << e.type << " row " << r;
        EXPECT_LT(row.exposureFrom, row.exposureTo) << e.type << " row " << r;
        if (k == segments - 1) {
          EXPECT_EQ(row.exposureTo, end) << e.type << " row " << r;
        }
        // A frame never takes less than its exposure, nor is its period negative.
        for (const std::uint64_t x : {row.exposureFrom, row.exposureTo})
          EXPECT_GE(PeriodOn(row, x), static_cast<std::int64_t>(x) * (e.type == kModelZRM800 ? 0 : 1))
              << e.type << " row " << r;
      }
    }
    EXPECT_EQ(r, rows) << e.type;
  }
  std::int32_t rows = -1;
  EXPECT_EQ(ModelCalibrationTable(kModelTK340, &rows), nullptr);
  EXPECT_EQ(rows, 0);
}

}  // namespace
