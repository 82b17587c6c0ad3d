#pragma once
// The white balance arithmetic: the module-wide automatic white balance
// parameters and their settings file, the bright-pixel statistic and the
// gains it gives, and the one-push run's gain history with its predictors.

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>

#include "kvi/cam/types.h"

namespace kvi::cam {

struct AwbParameters {
  float upperThreshold = 0.0001f;
  std::uint32_t gainsForAveraging = 4;
  std::uint32_t minimumPixels = 10;
  float resetAveragingFactor = 3.0f;
};

// Read and written under one lock: adapters of several cameras share them.
AwbParameters CurrentAwbParameters();
void SetAwbParameters(const AwbParameters& parameters);
// Reads [AutoWB] of the settings file beside the plug-in and writes the summary to the debugger output.
void LoadAwbSettings();
std::filesystem::path BalanceSettingsPath();
void SetBalanceSettingsPathForTests(const std::filesystem::path& path);

using Gains = std::array<double, 3>;

// Codes of the bright-pixel evaluation.
inline constexpr std::uint32_t AwbGood = 0x8;
inline constexpr std::uint32_t AwbTooDark = 0x20;
inline constexpr std::uint32_t AwbTooBright = 0x40;
inline constexpr std::uint32_t AwbNoGains = 0x100;
inline constexpr std::uint32_t AwbNoChannel = 2;

// False when a level is below 1 or a gain would pass the maximum.
bool ComputeBalanceGains(const Gains& levels, double maximumGain, Gains& gains);

// How the statistic discards the brightest pixels of a channel.
enum class BrightWalk { Continuous, Test };

// The bright-pixel statistic over the three colour channels of a histogram:
// 8 with the gains, 0x20, 0x40, 0x100, or `noChannel` for a missing channel.
std::uint32_t EvaluateBrightPixels(ICamHistogram& histogram, std::int64_t excluded, std::uint64_t limit,
                                   BrightWalk walk, double maximumGain, Gains& gains, std::uint32_t noChannel);
// The test's form: excluded and limit from the frame's size.
std::uint32_t EvaluateAwbHistogram(const CCamFrame& frame, ICamHistogram& histogram, double maximumGain, Gains& gains);

class IWBPredictor {
 public:
  virtual ~IWBPredictor() = default;
  virtual bool Predict(std::size_t n, double x, const double* xs, const double* ys, double* out) const = 0;
};

class CPolynomialWBPredictor : public IWBPredictor {
 public:
  bool Predict(std::size_t n, double x, const double* xs, const double* ys, double* out) const override;
};

class CPicewiseLinearWBPredictor : public IWBPredictor {
 public:
  bool Predict(std::size_t n, double x, const double* xs, const double* ys, double* out) const override;
};

class CWBGainHistory {
 public:
  struct Sample {
    Gains gains{};
    Gains means{};
  };

  CWBGainHistory() = default;
  CWBGainHistory(const CWBGainHistory&) = delete;
  CWBGainHistory& operator=(const CWBGainHistory&) = delete;

  // kind 2: piecewise linear, 3: polynomial; other kinds keep the predictor.
  void Reset(double minimum, double maximum, bool ratioFit, int kind);
  void Record(const Gains& gains, const Gains& means);
  bool Predict(double target, double& red, double& green, double& blue) const;
  const std::deque<Sample>& Samples() const { return samples_; }

 private:
  bool RatioFit(const std::deque<Sample>& all, Gains& out) const;

  std::deque<Sample> samples_;
  CPicewiseLinearWBPredictor linear_;
  CPolynomialWBPredictor polynomial_;
  const IWBPredictor* predictor_ = &polynomial_;
  double minimum_ = 1.0;
  double maximum_ = 10.0;
  bool ratioFit_ = true;
};

}  // namespace kvi::cam

namespace wbtest {

struct WBResult {
  double red = 0.0;
  double green = 0.0;
  double blue = 0.0;
};

// The bright-pixel statistic of one frame with the module's parameters as they stand.
__attribute__((visibility("default"))) bool DoAWBTest(const kvi::cam::CCamFrame& frame, WBResult& result, float);

}  // namespace wbtest
