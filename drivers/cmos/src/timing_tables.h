#pragma once
// Calibrated timing of the RB/TK cameras: per binning and pixel clock the
// exposure range and the shortest frame period, loaded from the plug-in's
// embedded tables or measured once on the device, and the look-ups over them.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "quvi/uc480.h"

namespace cmos {

class VRNConvenience;

// 36 bytes on file: f64 minimum, maximum and increment (ms), i32 clock (MHz, +10000 in the
// second pass), f64 shortest frame period (s).
struct TimingRecord {
  double minimum = 0;
  double maximum = 0;
  double increment = 0;
  std::int32_t clock = 0;
  double shortestPeriod = 0;
};
inline constexpr std::size_t kTimingRecordSize = 36;
inline constexpr int kSecondPass = 10000;

// Whole records only; a trailing part is ignored.
std::vector<TimingRecord> ParseTimingRecords(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> SerializeTimingRecords(const std::vector<TimingRecord>& records);

// The embedded table of a model (0: none) and its bytes (empty for an unknown id).
int TimingResourceId(int kind, bool hwClipping);
std::span<const std::uint8_t> TimingResource(int id);

// Binning indexes 1 to 6 that have a table, by the supported-binning mask.
using BinningSet = std::array<bool, 7>;
BinningSet TimingBinnings(int kind, std::uint32_t supportedMask, bool hwClipping);
// The TK320's clocks, or every integer clock of the range.
std::vector<int> TimingClocks(int kind, int rangeMinimum, int rangeMaximum);

// How the device is measured when a model has no embedded table.
struct TimingMeasurement {
  int kind = 0;
  bool hwClipping = false;
  int rangeMaximum = 0;
  std::vector<int> clocks;  // ascending
  BinningSet binnings{};
  // Selects the binning on the device and sets its area for a pass; false when refused.
  std::function<void(int binning, int pass)> selectBinning;
  std::filesystem::path outputDirectory;  // the configuration directory
};

class CTimingTables {
 public:
  // From the model's embedded table; false when the model has none.
  bool Load(int kind, bool hwClipping, std::size_t clockCount, const BinningSet& binnings);
  // Measures every clock of every binning and pass, writing "<model>[Clipped].ini" lines and a
  // "<model>[Clipped].param" file of records (only when none exists yet) to the output directory.
  void Measure(quvi::HCAM camera, const TimingMeasurement& how);

  // After a binning or pass change: the fastest and slowest clock and the exposure bounds.
  void PickTimingRange(int binning, int pixelClockLimit);
  double NextExposureStep(int binning, double exposure) const;
  double FramePeriodForExposure(int binning, double exposure) const;
  // 0, or 10 for an index outside 1..6 or without a table.
  int ExposureRangeForBinning(int binning, double* minimum, double* maximum) const;
  // The clock (without the pass) of the first record of the pass that allows the exposure; -1 none.
  int ClockForExposure(int binning, double exposure) const;

  const std::vector<TimingRecord>& Table(int binning) const;
  void SetPass(int pass) { pass_ = pass; }
  int Pass() const { return pass_; }
  int FastestClock() const { return fastestClock_; }
  int SlowestClock() const { return slowestClock_; }
  double MinimumExposure() const { return minimumExposure_; }
  double MaximumExposure() const { return maximumExposure_; }

 private:
  // The first record of the current pass and the end of its run of descending clocks.
  std::size_t PassStart(const std::vector<TimingRecord>& table) const;
  static std::size_t RunEnd(const std::vector<TimingRecord>& table, std::size_t start);

  std::array<std::vector<TimingRecord>, 7> tables_;
  int pass_ = 0;
  int fastestClock_ = 0;
  int slowestClock_ = 0;
  double minimumExposure_ = 0;
  double maximumExposure_ = 0;
  double slowestMinimum_ = 0;
  double slowestMaximum_ = 0;
};

}  // namespace cmos
