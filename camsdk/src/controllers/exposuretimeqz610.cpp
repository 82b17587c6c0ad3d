#include "controllers/exposuretimeqz610.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>

#include "controllers/exposuretimegrid.h"

namespace {

struct Row {
  int32_t reference;
  uint32_t fwNumerator, fwDenominator, appNumerator, appDenominator;
  std::array<uint32_t, 26> adjusted;  // (numerator, denominator) for -6 .. +6
};

struct Pair {
  uint32_t numerator, denominator;
};

// Rows of the table as published; the others follow the rule below.
struct PublishedRow {
  int index;
  Pair steps[13];
};
constexpr PublishedRow kPublished[] = {
    {0, {{1, 15000}, {1, 18000}, {1, 27000}, {1, 27000}, {1, 44000}, {1, 44000}, {1, 44000}, {1, 44000}, {1, 44000},
         {1, 44000}, {1, 44000}, {1, 44000}, {1, 44000}}},
    {7, {{1, 2500}, {1, 3200}, {1, 4000}, {1, 5000}, {1, 7000}, {1, 8000}, {1, 10000}, {1, 15000}, {1, 18000},
         {1, 20000}, {1, 27000}, {1, 30000}, {1, 44000}}},
    {28, {{1, 250}, {1, 320}, {1, 400}, {1, 500}, {1, 650}, {1, 800}, {1, 1000}, {1, 1300}, {1, 1600}, {1, 2000},
          {1, 2700}, {1, 3200}, {1, 4000}}},
    {163, {{5, 127}, {1, 32}, {1, 40}, {1, 50}, {1, 66}, {1, 80}, {1, 100}, {1, 129}, {1, 161}, {1, 200}, {1, 260},
           {1, 320}, {1, 400}}},
    {287, {{4, 1}, {3, 1}, {5, 2}, {2, 1}, {3, 2}, {6, 5}, {1, 1}, {10, 13}, {5, 8}, {1, 2}, {5, 13}, {4, 13}, {1, 4}}},
    {335, {{40, 1}, {31, 1}, {25, 1}, {20, 1}, {153, 10}, {123, 10}, {10, 1}, {31, 4}, {25, 4}, {5, 1}, {15, 4},
           {3, 1}, {5, 2}}},
    {370, {{60, 1}, {60, 1}, {60, 1}, {60, 1}, {47, 1}, {37, 1}, {30, 1}, {23, 1}, {187, 10}, {15, 1}, {117, 10},
           {37, 4}, {15, 2}}},
    {395, {{60, 1}, {60, 1}, {60, 1}, {60, 1}, {60, 1}, {60, 1}, {55, 1}, {43, 1}, {34, 1}, {27, 1}, {21, 1},
           {173, 10}, {137, 10}}},
    {400, {{60, 1}, {60, 1}, {60, 1}, {60, 1}, {60, 1}, {60, 1}, {60, 1}, {47, 1}, {37, 1}, {30, 1}, {23, 1},
           {187, 10}, {15, 1}}},
};

Pair reduced(const exposuregrid::Speed& s) {
  const uint32_t g = exposuregrid::GreatestCommonDivisor(s.denominator, s.numerator);
  return {s.numerator / g, s.denominator / g};
}

using Table = std::array<Row, exposuregrid::kSpeedCountQZ610>;

// Built once: each speed with its adjusted times, the list entry nearest in
// ratio to time x 2^(-k/3), clamped to the list's ends.
Table buildTable() {
  const auto speeds = exposuregrid::Speeds(exposuregrid::kGridQZ610);
  std::array<double, exposuregrid::kSpeedCountQZ610> times{};
  for (size_t i = 0; i < times.size(); ++i) times[i] = static_cast<double>(speeds[i].numerator) / speeds[i].denominator;
  Table rows{};
  for (size_t i = 0; i < rows.size(); ++i) {
    const Pair app = reduced(speeds[i]);
    Row row{exposuregrid::Reference(speeds[i].numerator, speeds[i].denominator), speeds[i].numerator,
            speeds[i].denominator, app.numerator, app.denominator, {}};
    for (int k = -6; k <= 6; ++k) {
      const double target = times[i] * std::pow(2.0, -k / 3.0);
      size_t best = 0;
      if (target >= times.back()) {
        best = times.size() - 1;
      } else if (target > times.front()) {
        double distance = INFINITY;
        for (size_t j = 0; j < times.size(); ++j) {
          const double d = std::fabs(std::log(times[j] / target));
          if (d < distance) {
            distance = d;
            best = j;
          }
        }
      }
      const Pair p = reduced(speeds[best]);
      row.adjusted[static_cast<size_t>(2 * (k + 6))] = p.numerator;
      row.adjusted[static_cast<size_t>(2 * (k + 6) + 1)] = p.denominator;
    }
    rows[i] = row;
  }
  for (const auto& published : kPublished) {
    for (int s = 0; s < 13; ++s) {
      rows[static_cast<size_t>(published.index)].adjusted[static_cast<size_t>(2 * s)] = published.steps[s].numerator;
      rows[static_cast<size_t>(published.index)].adjusted[static_cast<size_t>(2 * s + 1)] =
          published.steps[s].denominator;
    }
  }
  return rows;
}

const Row* row(const CExposureTime& grid, long index) {
  // Nothing to destroy: a camera left open at exit still reads it from its
  // live thread while static teardown runs.
  static const Table table = buildTable();
  static_assert(std::is_trivially_destructible_v<Table>);
  return grid.IsValidIndex(index) ? &table[static_cast<size_t>(index)] : nullptr;
}

}  // namespace

uint32_t CExposureTimeQZ610::GetAppDenominator(long index) const {
  const Row* r = row(*this, index);
  return r ? r->appDenominator : 0;
}

uint32_t CExposureTimeQZ610::GetAppNumerator(long index) const {
  const Row* r = row(*this, index);
  return r ? r->appNumerator : 0;
}

uint32_t CExposureTimeQZ610::GetFWDenominator(long index) const {
  const Row* r = row(*this, index);
  return r ? r->fwDenominator : 0;
}

uint32_t CExposureTimeQZ610::GetFWNumerator(long index) const {
  const Row* r = row(*this, index);
  return r ? r->fwNumerator : 0;
}

int32_t CExposureTimeQZ610::GetReference(long index) const {
  const Row* r = row(*this, index);
  return r ? r->reference : 0;
}

double CExposureTimeQZ610::GetAdjustment(long index, long adjustment) const {
  const Row* r = row(*this, index);
  if (!r) return 0.0;
  const size_t k = static_cast<size_t>(std::clamp(adjustment, -6L, 6L) + 6);
  return static_cast<double>(r->adjusted[2 * k]) / r->adjusted[2 * k + 1];
}
