#pragma once
// The soft auto exposure's control loop: turns the histogram of a frame into
// a correction ratio, fits the new exposure to the grids of the projection and
// working modes, puts the remainder into a gain and applies the settings
// through the adapter; then waits for the change to reach the frames.

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "ae_settings.h"
#include "ae_types.h"

namespace kvi::cam {

class CAEAdapter;

// Microseconds since the last restart on the soft-AE clock.
class CAEStopwatch {
 public:
  void Restart() { startNs_ = SoftAENowNs(); }
  std::int64_t ElapsedUs() const { return (SoftAENowNs() - startNs_) / 1000; }

 private:
  std::int64_t startNs_ = 0;
};

class CAEController {
 public:
  CAEController(CAEAdapter& adapter, const tAEParameters& parameters);

  const tAEParameters& Parameters() const { return parameters_; }
  void SetParameters(const tAEParameters& parameters) { parameters_ = parameters; }

  // Automatic state: one step; the result flags go to `result`.
  bool Step(ICamHistogram& histogram, std::int32_t projection, std::uint32_t* result);
  // Evaluate-only state: the same computation on a copy that is never applied.
  bool Evaluate(ICamHistogram& histogram, std::int32_t projection, std::uint32_t* result);
  std::uint32_t Adjust(ICamHistogram& histogram, CAEAdapterSettings& current, std::int32_t projection,
                       CAEAdapterSettings& target);

  bool EvaluateHistogram(ICamHistogram& histogram, const CAEAdapterSettings& settings, double& ratio);
  void EvaluatePeakLevel(ICamHistogram& histogram, const CAEAdapterSettings& settings, std::int32_t blackLevel,
                         double& ratio) const;
  void UpdatePeakHistory(bool dark, const std::array<double, 4>& peaks, ICamHistogram& histogram, double& peakMax);
  bool PauseFilter(double ratio, double& median);

  static std::uint64_t RoundToAllowedExposure(const ICameraMode& mode, std::uint64_t value);

  std::size_t PeakHistorySize() const { return peakHistory_.size(); }

 private:
  void LoadModelValues();

  tAEParameters parameters_;
  CAEAdapter& adapter_;
  CAEStopwatch settleTimer_;
  std::int64_t settlingTimeUs_ = 0;
  std::int32_t framesToSkip_ = 0;
  CAEStopwatch pauseTimer_;
  std::int32_t pauseCount_ = 0;
  std::vector<double> pauseSamples_;
  bool pauseDirection_ = false;
  double lastRatio_ = 1.0;
  std::int32_t countdown_ = 0;
  std::uint32_t lastChecksum_ = 0;
  std::deque<std::array<double, 4>> peakHistory_;
};

}  // namespace kvi::cam
