#include "wb_compute.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

#include "kvi/cam/oprel.h"
#include "platform/debug_output.h"
#include "platform/ini.h"
#include "platform/module.h"
#include "platform/text.h"
#include "qynmath/qynmath.h"

namespace kvi::cam {

namespace {

constexpr double kEpsilon = 1.1920928955078125e-7;  // 2^-23

std::mutex g_parametersLock;
AwbParameters g_parameters;
std::filesystem::path g_testPath;

std::optional<float> ParseFloat(const std::string& text) {
  float v = 0.0f;
  if (std::sscanf(text.c_str(), "%f", &v) != 1 || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<std::uint32_t> ParseCount(const std::string& text) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 0);
  if (end == text.c_str() || v < 0) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

// Texts are read as the system reads them: at most 99 characters.
std::string ReadText(const std::filesystem::path& file, const char* key, const char* fallback) {
  char buffer[100] = {};
  platform::ini::getString(file, "AutoWB", key, fallback, buffer, sizeof buffer);
  return buffer;
}

// Walks down from the top bin past the excluded pixels; the bin where it ends.
std::int64_t WalkPastBrightest(std::vector<std::uint32_t>& b, std::int64_t excluded, BrightWalk walk, bool& walked) {
  const auto top = static_cast<std::int64_t>(b.size()) - 1;
  walked = !(walk == BrightWalk::Test && excluded <= 0);
  if (!walked) return top;
  std::int64_t e = excluded, j = top;
  for (; j >= 0; --j) {
    const std::int64_t count = b[static_cast<std::size_t>(j)];
    if (e >= 0 && count >= e) b[static_cast<std::size_t>(j)] -= static_cast<std::uint32_t>(e);
    e -= count;
    if (walk == BrightWalk::Continuous ? e < 0 : e <= 0) break;
  }
  return std::max<std::int64_t>(j, 0);
}

}  // namespace

AwbParameters CurrentAwbParameters() {
  std::lock_guard lock(g_parametersLock);
  return g_parameters;
}

void SetAwbParameters(const AwbParameters& parameters) {
  std::lock_guard lock(g_parametersLock);
  g_parameters = parameters;
}

std::filesystem::path BalanceSettingsPath() {
  {
    std::lock_guard lock(g_parametersLock);
    if (!g_testPath.empty()) return g_testPath;
  }
  auto path = platform::modulePathOf(reinterpret_cast<const void*>(&BalanceSettingsPath));
  return path.replace_extension("ini");
}

void SetBalanceSettingsPathForTests(const std::filesystem::path& path) {
  std::lock_guard lock(g_parametersLock);
  g_testPath = path;
}

void LoadAwbSettings() {
  const auto file = BalanceSettingsPath();
  AwbParameters p;
  // A value that does not parse keeps the file's default.
  p.upperThreshold = ParseFloat(ReadText(file, "HistoUpperThresholdInPercent", "0.1")).value_or(0.1f) * 0.01f;
  p.gainsForAveraging =
      ParseCount(platform::ini::getString(file, "AutoWB", "NumGainsForAveraging", "4")).value_or(4);
  // An average over no gains would take from an empty queue.
  p.gainsForAveraging = std::max<std::uint32_t>(p.gainsForAveraging, 1);
  p.minimumPixels = ParseCount(platform::ini::getString(file, "AutoWB", "MinNumberOfPixels", "100")).value_or(100);
  p.resetAveragingFactor = ParseFloat(ReadText(file, "ResetAveragingFactor", "3")).value_or(3.0f);
  SetAwbParameters(p);
  std::wostringstream summary;
  summary << L"AWB values:" << L"\n"
          << L"HistoUpperThresholdInPercent = " << p.upperThreshold * 100 << L"\n"
          << L"NumGainsForAveraging = " << p.gainsForAveraging << L"\n"
          << L"MinNumberOfPixels = " << p.minimumPixels << L"\n"
          << L"ResetAveragingFactor = " << p.resetAveragingFactor << L"\n\n";
  platform::outputDebugString(platform::wideToUtf8(summary.str()).value_or(""));
}

bool ComputeBalanceGains(const Gains& levels, double maximumGain, Gains& gains) {
  const double lowest = *std::min_element(levels.begin(), levels.end());
  if (!(lowest >= 1.0)) return false;
  const double m = *std::max_element(levels.begin(), levels.end());
  Gains g{m / levels[0], m / levels[1], m / levels[2]};
  for (const double v : g)
    if (v > maximumGain) return false;
  gains = g;
  return true;
}

std::uint32_t EvaluateBrightPixels(ICamHistogram& histogram, std::int64_t excluded, std::uint64_t limit,
                                   BrightWalk walk, double maximumGain, Gains& gains, std::uint32_t noChannel) {
  Gains levels{};
  bool dark = false, clipped = false;
  for (std::uint32_t c = 0; c < 3; ++c) {
    std::uint32_t* data = nullptr;
    std::int32_t count = 0;
    if (!histogram.GetChannel(c, &data, &count, nullptr) || !data || count <= 0) return noChannel;
    std::vector<std::uint32_t> b(data, data + count);
    bool walked = false;
    std::int64_t p = WalkPastBrightest(b, excluded, walk, walked);
    clipped = walked && p == count - 1;
    std::uint64_t n = 0;
    double total = 0.0;
    while (p > 0 && n < limit) {
      n += b[static_cast<std::size_t>(p)];
      total += static_cast<double>(p) * b[static_cast<std::size_t>(p)];
      --p;
    }
    levels[c] = n > 0 ? total / static_cast<double>(n) : 0.0;
    dark = p < count / 25;
    if (clipped || dark) break;
  }
  if (dark) return AwbTooDark;
  if (clipped) return AwbTooBright;
  return ComputeBalanceGains(levels, maximumGain, gains) ? AwbGood : AwbNoGains;
}

std::uint32_t EvaluateAwbHistogram(const CCamFrame& frame, ICamHistogram& histogram, double maximumGain, Gains& gains) {
  const AwbParameters p = CurrentAwbParameters();
  const std::uint64_t pixels = std::uint64_t{frame.width} * frame.height;
  const auto excluded = static_cast<std::int64_t>(static_cast<float>(pixels) * p.upperThreshold);
  return EvaluateBrightPixels(histogram, excluded, std::min<std::uint64_t>(pixels, p.minimumPixels), BrightWalk::Test,
                              maximumGain, gains, AwbNoChannel);
}

// ---------------------------------------------------------------- predictors

bool CPolynomialWBPredictor::Predict(std::size_t n, double x, const double* xs, const double* ys, double* out) const {
  *out = 0.0;
  const int order = static_cast<int>(std::min<std::size_t>(n, 3));
  std::vector<double> c(static_cast<std::size_t>(order) + 1, 0.0);
  double residual = -1.0;
  if (!matPolynomFit(xs, ys, static_cast<int>(n), c.data(), order, &residual)) return false;
  double v = 0.0;
  for (int i = 0; i < order; ++i) v = v * x + c[static_cast<std::size_t>(i)];
  *out = v;
  return true;
}

bool CPicewiseLinearWBPredictor::Predict(std::size_t n, double x, const double* xs, const double* ys,
                                         double* out) const {
  *out = 0.0;
  if (n < 2) return false;
  std::size_t k = 0;
  while (k < n - 2 && xs[k] < 1.0) ++k;
  if (std::fabs(xs[k] - xs[k + 1]) < kEpsilon) return false;
  *out = (ys[k] - ys[k + 1]) * (x - xs[k + 1]) / (xs[k] - xs[k + 1]) + ys[k + 1];
  return true;
}

void CWBGainHistory::Reset(double minimum, double maximum, bool ratioFit, int kind) {
  minimum_ = minimum;
  maximum_ = maximum;
  ratioFit_ = ratioFit;
  samples_.clear();
  if (kind == 2) predictor_ = &linear_;
  else if (kind == 3) predictor_ = &polynomial_;
}

void CWBGainHistory::Record(const Gains& gains, const Gains& means) {
  for (auto& s : samples_)
    if (s.gains == gains) {
      s.means = means;
      return;
    }
  samples_.push_back({gains, means});
  if (samples_.size() > 5) samples_.pop_front();
}

bool CWBGainHistory::RatioFit(const std::deque<Sample>& all, Gains& out) const {
  struct Point {
    double rm, rg, bm, bg;
  };
  std::vector<Point> points;
  for (const auto& s : all) {
    Point p{};
    if (s.gains[1] > 0.0) p.rg = s.gains[0] / s.gains[1], p.bg = s.gains[2] / s.gains[1];
    else p.rg = 1.2 * kEpsilon, p.bg = kEpsilon;
    if (s.means[1] > 0.0) p.rm = s.means[0] / s.means[1], p.bm = s.means[2] / s.means[1];
    else p.rm = p.bm = kEpsilon;
    points.push_back(p);
  }
  const auto estimate = [&](double Point::*x, double Point::*y, double& value) {
    std::stable_sort(points.begin(), points.end(), [&](const Point& a, const Point& b) { return a.*x < b.*x; });
    std::vector<double> xs, ys;
    for (const auto& p : points) xs.push_back(p.*x), ys.push_back(p.*y);
    return predictor_->Predict(points.size(), 1.0, xs.data(), ys.data(), &value) && value > kEpsilon;
  };
  double r = 0.0, b = 0.0;
  const bool haveR = estimate(&Point::rm, &Point::rg, r);
  const bool haveB = estimate(&Point::bm, &Point::bg, b);
  if (!haveR || !haveB) {
    out = {1.0, 1.0, 1.0};
    return false;
  }
  if (r >= 1.0 && b >= 1.0) out = {r, 1.0, b};
  else if (b > r) out = {1.0, 1.0 / r, b / r};
  else out = {r / b, 1.0 / b, 1.0};
  if (minimum_ < 1.0) {
    const double mean = (out[0] + out[1] + out[2]) / 3.0;
    for (double& g : out) g /= mean;
  }
  return true;
}

bool CWBGainHistory::Predict(double target, double& red, double& green, double& blue) const {
  std::deque<Sample> all = samples_;
  all.push_front(Sample{});  // the anchor at the origin
  Gains out{};
  bool ok = true;
  const bool ratio = ratioFit_ && all.size() > 3;
  if (ratio) {
    ok = RatioFit(all, out);
  } else {
    for (std::size_t c = 0; c < 3; ++c) {
      std::vector<double> xs, ys;
      for (const auto& s : all) xs.push_back(s.means[c]), ys.push_back(s.gains[c]);
      double v = 0.0;
      if (!predictor_->Predict(all.size(), target, xs.data(), ys.data(), &v)) v = 0.0;
      out[c] = v;
    }
  }
  for (double& g : out) {
    const double clamped = std::clamp(g, minimum_, maximum_);
    if (ratio && clamped != g) ok = false;
    g = clamped;
  }
  red = out[0];
  green = out[1];
  blue = out[2];
  return ok;
}

}  // namespace kvi::cam

bool wbtest::DoAWBTest(const kvi::cam::CCamFrame& frame, WBResult& result, float) {
  using namespace kvi::cam;
  const std::uint32_t bits = frame.significantBits ? frame.significantBits : 8u * frame.bytesPerSample;
  if (bits == 0 || bits > 16) return false;
  ICamHistogram* histogram = CreateHistogram(3, 1u << bits, HistogramKind2);
  if (!histogram) return false;
  bool ok = false;
  if (CalcHistogram(frame, *histogram)) {
    Gains gains{1.0, 1.0, 1.0};
    if (EvaluateAwbHistogram(frame, *histogram, 10.0, gains) == AwbGood) {
      result.red = gains[0];
      result.green = gains[1];
      result.blue = gains[2];
      ok = true;
    }
  }
  DeleteHistogram(histogram);
  return ok;
}
