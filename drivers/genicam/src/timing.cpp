#include "timing.h"

#include <map>
#include <mutex>
#include <utility>

#include "models.h"

namespace kvi::cdk {

namespace {

using CalibrationIndex = std::map<std::pair<std::int32_t, std::int32_t>, std::pair<std::int32_t, std::int32_t>>;

// One index per table, built on its first use and kept for the process.
const CalibrationIndex& IndexOf(const CalibrationRow* table, std::int32_t rows) {
  static std::mutex lock;
  static std::map<const CalibrationRow*, CalibrationIndex> indexes;
  std::lock_guard guard(lock);
  auto [entry, added] = indexes.try_emplace(table);
  if (added)
    for (std::int32_t first = 0; first < rows;) {
      std::int32_t end = first + 1;
      while (end < rows && table[end].modeIndex == table[first].modeIndex &&
             table[end].triggerMode == table[first].triggerMode)
        ++end;
      entry->second.try_emplace({table[first].modeIndex, table[first].triggerMode}, first, end);
      first = end;
    }
  return entry->second;
}

const CalibrationRow kZRM800Table[] = {
    {0, 1, 29324, 32972568, 34846267, 0.0},          {0, 1, 32972569, 250521216, 5567579, 1.0},
    {0, 1, 250521217, 15000000000, 3258297, 1.0},    {0, 2, 29324, 8956351, 46926274, 0.8},
    {0, 2, 8956352, 150515811, 46791198, 1.0},       {0, 2, 150515812, 15000000000, 44404740, 1.0},
    {1, 1, 29324, 15467162, 26013334, 0.0},          {1, 1, 15467163, 15000000000, 3590038, 1.0},
    {1, 2, 29324, 3929324, 39340217, -0.8},          {1, 2, 3929325, 150515811, 35950829, 1.0},
    {1, 2, 150515812, 15000000000, 31232160, 1.0},   {2, 1, 29324, 15467162, 17782908, 0.0},
    {2, 1, 15467163, 15000000000, 1860804, 1.0},     {2, 2, 29324, 35477973, 22809904, 1.0},
    {2, 2, 35477974, 125510405, 24139091, 1.0},      {2, 2, 125510406, 15000000000, 23453087, 1.0},
    {3, 1, 29324, 15467162, 17361108, 0.0},          {3, 1, 15467163, 15000000000, 390163, 1.0},
    {3, 2, 29324, 35477973, 23687154, 1.0},          {3, 2, 35477974, 15000000000, 23343140, 1.0},
    {4, 1, 29324, 22967162, 24322216, 0.0},          {4, 1, 22967163, 15000000000, 2705616, 1.0},
    {4, 2, 29324, 200526622, 41010485, 1.0},         {4, 2, 200526623, 15000000000, 33381011, 1.0}};

const CalibrationRow kSecondaryTable[] = {{0, 1, 25000, 52000000, 52108716, 0.0}};

}  // namespace

const CalibrationRow* ModelCalibrationTable(std::int32_t modelType, std::int32_t* rows) {
  if (modelType == kModelZRM800) {
    *rows = static_cast<std::int32_t>(std::size(kZRM800Table));
    return kZRM800Table;
  }
  *rows = 0;
  return nullptr;
}

const CalibrationRow* CCalibratedTimingSettings::GetSecondaryCalibrationTable(std::int32_t* rows) const {
  *rows = 1;
  return kSecondaryTable;
}

std::int32_t CCalibratedTimingSettings::GetCalibrationModeIndex() const {
  return static_cast<std::int32_t>(Owner()->GetModeIndex());
}

std::uint64_t CCalibratedTimingSettings::CalibratedFramePeriod() const {
  std::int32_t rows = 0;
  const CalibrationRow* table = GetCalibrationTable(&rows);
  if (table == nullptr || rows <= 0) return 0;
  const auto& index = IndexOf(table, rows);
  const auto group = index.find({GetCalibrationModeIndex(), Owner()->GetTriggerMode()});
  if (group == index.end()) return 0;
  const auto [first, end] = group->second;
  const std::uint64_t x = std::max(Owner()->GetExposureTime(), table[first].exposureFrom);
  std::int32_t r = first;
  while (x > table[r].exposureTo && r + 1 < end) ++r;
  const std::int64_t v = table[r].offset + static_cast<std::int64_t>(static_cast<double>(x) * table[r].slope);
  return v > 0 ? static_cast<std::uint64_t>(v) : 0;
}

}  // namespace kvi::cdk
