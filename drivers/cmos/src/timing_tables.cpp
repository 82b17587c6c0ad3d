#include "timing_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "catalogue.h"
#include "convenience.h"
#include "platform/ini.h"
#include "platform/regular_file.h"
#include "quvi_api.h"

namespace cmos {

std::vector<TimingRecord> ParseTimingRecords(std::span<const std::uint8_t> bytes) {
  std::vector<TimingRecord> records;
  for (std::size_t at = 0; at + kTimingRecordSize <= bytes.size(); at += kTimingRecordSize) {
    TimingRecord r;
    const std::uint8_t* p = bytes.data() + at;
    std::memcpy(&r.minimum, p, 8);
    std::memcpy(&r.maximum, p + 8, 8);
    std::memcpy(&r.increment, p + 16, 8);
    std::memcpy(&r.clock, p + 24, 4);
    std::memcpy(&r.shortestPeriod, p + 28, 8);
    records.push_back(r);
  }
  return records;
}

std::vector<std::uint8_t> SerializeTimingRecords(const std::vector<TimingRecord>& records) {
  std::vector<std::uint8_t> bytes(records.size() * kTimingRecordSize);
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::uint8_t* p = bytes.data() + i * kTimingRecordSize;
    std::memcpy(p, &records[i].minimum, 8);
    std::memcpy(p + 8, &records[i].maximum, 8);
    std::memcpy(p + 16, &records[i].increment, 8);
    std::memcpy(p + 24, &records[i].clock, 4);
    std::memcpy(p + 28, &records[i].shortestPeriod, 8);
  }
  return bytes;
}

int TimingResourceId(int kind, bool hwClipping) {
  int id = 0;
  switch (kind) {
    case kTK310: id = 101; break;
    case kRB220: id = 103; break;
    case kTK330: id = 102; break;
    case kTK320: id = 104; break;
    case kRB240: id = 105; break;
    default: return 0;
  }
  return hwClipping && (kind == kTK330 || kind == kTK320) ? id + 100 : id;
}

BinningSet TimingBinnings(int kind, std::uint32_t supportedMask, bool hwClipping) {
  const std::uint32_t mask = supportedMask & ~((kind == kTK310 || kind == kRB240) ? 0x3C0u : 0x3F0u);
  BinningSet set{};
  for (int b = 1; b <= 6; ++b) {
    const auto code = static_cast<std::uint32_t>(SquareBinningCode(b));
    set[b] = (code & ~mask) == 0;
  }
  if (kind == kTK330 && hwClipping) set[1] = false;
  return set;
}

std::vector<int> TimingClocks(int kind, int rangeMinimum, int rangeMaximum) {
  if (kind == kTK320) return {5, 10, 20, 40, 80, 104};
  std::vector<int> clocks;
  for (int c = rangeMinimum; c <= rangeMaximum; ++c) clocks.push_back(c);
  return clocks;
}

// ---------------------------------------------------------------- loading

namespace {

int passCount(int kind, bool hwClipping) { return kind == kTK320 && !hwClipping ? 2 : 1; }

// The RB240's calibrated longest exposures per binning index. No record of the binning may
// promise more: the exposure walks over a run expect its maxima to grow towards its last record,
// and a faster clock's longer maximum would send them past the cap and back for ever.
void capRb240(int binning, std::vector<TimingRecord>& table) {
  static constexpr double kMaximum[] = {0, 750.7242, 268.8104, 200.9304, 150.6978};
  if (binning < 1 || binning > 4 || table.empty()) return;
  table.back().maximum = kMaximum[binning];
  for (TimingRecord& r : table) r.maximum = std::min(r.maximum, kMaximum[binning]);
}

}  // namespace

bool CTimingTables::Load(int kind, bool hwClipping, std::size_t clockCount, const BinningSet& binnings) {
  const auto records = ParseTimingRecords(TimingResource(TimingResourceId(kind, hwClipping)));
  if (records.empty()) return false;
  for (auto& t : tables_) t.clear();
  std::size_t at = 0;
  for (int pass = 0; pass < passCount(kind, hwClipping); ++pass)
    for (int b = 1; b <= 6; ++b) {
      if (!binnings[b]) continue;
      for (std::size_t i = 0; i < clockCount && at < records.size(); ++i) tables_[b].push_back(records[at++]);
      if (kind == kRB240) capRb240(b, tables_[b]);
    }
  return true;
}

void CTimingTables::Measure(quvi::HCAM camera, const TimingMeasurement& how) {
  for (auto& t : tables_) t.clear();
  const std::string model = ModelSection(how.kind) + (how.hwClipping ? "Clipped" : "");
  const auto ini = how.outputDirectory / (model + ".ini");
  const auto param = how.outputDirectory / (model + ".param");
  // One key per binning and clock: a lock held elsewhere on the file is waited for once for them all.
  const platform::ini::SettingsOperation settings("Timing measurement of " + model);
  std::vector<TimingRecord> output;
  const int passLimit = how.kind == kTK320 && !how.hwClipping ? kSecondPass : 0;
  for (int pass = 0; pass <= passLimit; pass += kSecondPass) {
    pass_ = pass;
    std::uint32_t maximum = static_cast<std::uint32_t>(how.rangeMaximum);
    uc::is_PixelClock(camera, quvi::IS_PIXELCLOCK_CMD_SET, &maximum, 4u);
    for (int b = 1; b <= 6; ++b) {
      if (!how.binnings[b]) continue;
      if (how.selectBinning) how.selectBinning(b, pass);
      std::vector<TimingRecord> group;
      for (const int clock : how.clocks) {
        std::uint32_t value = static_cast<std::uint32_t>(clock);
        uc::is_PixelClock(camera, quvi::IS_PIXELCLOCK_CMD_SET, &value, 4u);
        double shortest = 0, longest = 0, interval = 0;
        uc::is_GetFrameTimeRange(camera, &shortest, &longest, &interval);
        double rate = 0;
        uc::is_SetFrameRate(camera, longest > 0 ? 1.0 / longest : 0.0, &rate);
        double range[3] = {0, 0, 0};
        uc::is_ExposureTime(camera, quvi::IS_EXPOSURE_CMD_GET_RANGE, range, 24u);
        if ((how.kind == kTK310 || how.kind == kRB240) && b == 3) range[1] -= 10.0;
        const TimingRecord r{range[0], range[1], range[2], clock + pass, shortest};
        group.push_back(r);
        char key[32], value2[96];
        std::snprintf(key, sizeof key, "%d:%d", b, clock + pass);
        std::snprintf(value2, sizeof value2, "%.3lf - %.3lf; %.3lf, %.3f", r.minimum, r.maximum, r.increment,
                      r.shortestPeriod * 1000);
        platform::ini::writeString(ini, ModelSection(how.kind), key, value2);
      }
      // Kept as the embedded tables are: each group from the fastest clock down, so that the
      // look-ups find the pass's run of descending clocks.
      tables_[b].insert(tables_[b].end(), group.rbegin(), group.rend());
      output.insert(output.end(), group.rbegin(), group.rend());
    }
  }
  pass_ = 0;
  // Written once: whatever is already at the name is left as it is.
  if (const platform::UniqueFile f{platform::openRegularFileForWriting(param, platform::FileWrite::Create)}) {
    const auto bytes = SerializeTimingRecords(output);
    std::fwrite(bytes.data(), 1, bytes.size(), f.get());
  }
}

// ---------------------------------------------------------------- look-ups

const std::vector<TimingRecord>& CTimingTables::Table(int binning) const {
  static const std::vector<TimingRecord> none;
  return binning >= 1 && binning <= 6 ? tables_[binning] : none;
}

std::size_t CTimingTables::PassStart(const std::vector<TimingRecord>& table) const {
  std::size_t s = 0;
  while (s < table.size() && table[s].clock < pass_) ++s;
  return s;
}

std::size_t CTimingTables::RunEnd(const std::vector<TimingRecord>& table, std::size_t start) {
  std::size_t q = start + 1;
  while (q < table.size() && table[q].clock < table[start].clock) ++q;
  return q;
}

void CTimingTables::PickTimingRange(int binning, int pixelClockLimit) {
  const auto& table = Table(binning);
  if (table.empty()) return;
  const std::size_t s = std::min(PassStart(table), table.size() - 1);
  std::size_t p = s;
  if (binning == 1) {
    while (p < table.size() && table[p].clock - pass_ > pixelClockLimit) ++p;
    if (p == table.size()) p = s;
  }
  const std::size_t q = RunEnd(table, p);
  fastestClock_ = table[p].clock;
  minimumExposure_ = table[p].minimum;
  slowestClock_ = table[q - 1].clock;
  maximumExposure_ = table[q - 1].maximum;
  slowestMinimum_ = table.back().minimum;
  slowestMaximum_ = table.back().maximum;
}

double CTimingTables::NextExposureStep(int binning, double x) const {
  const auto& table = Table(binning);
  const std::size_t start = PassStart(table);
  if (start >= table.size()) return x;
  const std::size_t end = RunEnd(table, start);
  for (std::size_t i = start; i < end; ++i) {
    if (!(table[i].maximum > x)) continue;
    const bool last = i + 1 == end;
    const TimingRecord& r = x < table[i].maximum - table[i].increment || last ? table[i] : table[i + 1];
    if (x < r.minimum || !(r.increment > 0)) return r.minimum;
    const double n = (x - r.minimum) / r.increment;
    const double f = std::floor(n + 0.5);
    return r.minimum + r.increment * (f <= n + 0.0005 ? f + 1 : f);
  }
  return table[end - 1].maximum;
}

double CTimingTables::FramePeriodForExposure(int binning, double x) const {
  const auto& table = Table(binning);
  const std::size_t start = PassStart(table);
  if (start >= table.size()) return 0.0;
  for (std::size_t i = start; i < table.size(); ++i)
    if (table[i].maximum >= x) return table[i].shortestPeriod;
  return table[start].shortestPeriod;
}

int CTimingTables::ExposureRangeForBinning(int binning, double* minimum, double* maximum) const {
  const auto& table = Table(binning);
  const std::size_t start = PassStart(table);
  if (binning < 1 || binning > 6 || start >= table.size() || !minimum || !maximum) return 10;
  *minimum = table[start].minimum;
  *maximum = table[RunEnd(table, start) - 1].maximum;
  return 0;
}

int CTimingTables::ClockForExposure(int binning, double exposure) const {
  const auto& table = Table(binning);
  for (std::size_t i = PassStart(table); i < table.size(); ++i)
    if (table[i].maximum >= exposure) return table[i].clock - pass_;
  return -1;
}

}  // namespace cmos
