#include "ae_controller.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <sstream>

#include "ae_adapter.h"
#include "ae_log.h"
#include "ae_statistics.h"
#include "kvi/cam/oprel.h"

namespace kvi::cam {

namespace {

std::mutex g_clockLock;
std::function<std::int64_t()> g_clock;

std::int64_t Nearest(double v) { return static_cast<std::int64_t>(std::floor(v + 0.5)); }

double ImageParameter(const ICameraSettings& s, std::uint32_t id) {
  double v = 1.0;
  return s.GetImageParameter(id, &v) == CamOk ? v : 1.0;
}

double ChannelValue(const ICameraSettings& s, std::uint32_t id) {
  double v = 1.0;
  return s.GetChannelValue(id, &v) == CamOk ? v : 1.0;
}

std::shared_ptr<CAEAdapterSettings> CloneAs(const CAEAdapterSettings& s) {
  return std::dynamic_pointer_cast<CAEAdapterSettings>(s.Clone());
}

}  // namespace

std::int64_t SoftAENowNs() {
  {
    std::lock_guard lock(g_clockLock);
    if (g_clock) return g_clock();
  }
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SetSoftAEClockForTests(std::function<std::int64_t()> clock) {
  std::lock_guard lock(g_clockLock);
  g_clock = std::move(clock);
}

CAEController::CAEController(CAEAdapter& adapter, const tAEParameters& parameters)
    : parameters_(parameters), adapter_(adapter) {
  LoadModelValues();
  ReadSoftAELogSwitch();
}

void CAEController::LoadModelValues() {
  CCamString model;
  if (adapter_.GetInfoString(InfoModelName, &model, 0) != CamOk) return;
  parameters_.modelName = model.GetText();
  ICameraCustomization* c = ICameraFeatureRepository::Get()->FindCustomization(parameters_.modelName.c_str());
  if (!c) return;
  parameters_.targetLevel = c->GetAeTargetLevel(parameters_.metering == 0 || parameters_.metering == 2, nullptr);
  parameters_.framesToSkip = c->GetAeSkipFrames();
  parameters_.tolerance = c->GetAeTolerance();
  parameters_.peakFraction = c->GetAePeakFraction();
}

std::uint64_t CAEController::RoundToAllowedExposure(const ICameraMode& mode, std::uint64_t value) {
  std::uint64_t out = 0;
  if (mode.RoundExposureDown(value, &out) == CamOk) return out;
  return mode.GetExposureLimits().shortest;
}

bool CAEController::Step(ICamHistogram& histogram, std::int32_t projection, std::uint32_t* result) {
  const auto current = adapter_.GetAdapterSettings();
  if (!current) {
    *result = aeflags::Error;
    return false;
  }
  const bool live = current->GetUsage() == UsageLive;
  if (countdown_ > 0) --countdown_;
  const auto maxExposure = static_cast<std::uint64_t>(std::max<std::int64_t>(parameters_.maxExposure, 0));
  if (live) {
    if (framesToSkip_ == 0 && settleTimer_.ElapsedUs() >= settlingTimeUs_) {
      settlingTimeUs_ = 0;
    } else {
      if (framesToSkip_ > 0) --framesToSkip_;
      *result = aeflags::Pending;
      if (const auto again = adapter_.GetAdapterSettings(); again && again->GetExposureTime(0) > maxExposure) {
        again->SetExposureTime(maxExposure, 0);
        adapter_.ApplySettings(*again);
      }
      return true;
    }
  }
  const auto next = CloneAs(*current);
  if (!next) return false;
  std::uint32_t r = Adjust(histogram, *current, projection, *next);
  *result = r;
  if (r == aeflags::Error) return false;
  if (next->GetExposureTime(0) > maxExposure) {
    next->SetExposureTime(maxExposure, 0);
    r |= aeflags::ExposureChange;
  }
  std::uint32_t checksum = 0;
  for (std::uint32_t c = 0; c < histogram.GetChannelCount(); ++c) {
    std::uint32_t* bins = nullptr;
    std::int32_t count = 0;
    if (!histogram.GetChannel(c, &bins, &count, nullptr) || !bins) continue;
    for (std::int32_t i = 0; i < count; ++i) checksum ^= bins[i];
  }
  if (checksum == lastChecksum_) LogAEResult(aeflags::IdenticalHistogram, 0.0, 0, 0, 0, 1.0, 1.0);
  lastChecksum_ = checksum;
  const std::uint32_t changes = r & (aeflags::ExposureChange | aeflags::GainChange);
  *result = r | aeflags::StepRan;
  if (changes) {
    const std::uint64_t settling = current->GetSettlingTime(*next);
    const bool applied = adapter_.ApplySettings(*next) == CamOk || adapter_.ApplySettings(*next) == CamOk;
    if (applied && live) {
      settlingTimeUs_ = static_cast<std::int64_t>(settling / 1000);
      settleTimer_.Restart();
      framesToSkip_ = parameters_.framesToSkip;
      countdown_ = 4;
    }
  } else {
    countdown_ = 0;
  }
  return true;
}

bool CAEController::Evaluate(ICamHistogram& histogram, std::int32_t projection, std::uint32_t* result) {
  const auto current = adapter_.GetAdapterSettings();
  if (!current) return false;
  const bool live = current->GetUsage() == UsageLive;
  if (countdown_ > 0) --countdown_;
  if (live && settleTimer_.ElapsedUs() < settlingTimeUs_) return true;
  settlingTimeUs_ = 0;
  framesToSkip_ = 0;
  *result = Adjust(histogram, *current, projection, *current) | aeflags::EvaluateOnly;
  return true;
}

std::uint32_t CAEController::Adjust(ICamHistogram& histogram, CAEAdapterSettings& s, std::int32_t projection,
                                    CAEAdapterSettings& n) {
  using namespace aeflags;
  const double tol = parameters_.tolerance;
  const tModeExtension* entry = s.Entry();
  const tAdjustmentStep* step = entry ? entry->FindStep(parameters_.adjustment) : nullptr;
  const double factor = step ? step->factor : 1.0;

  const auto work = adapter_.GetMode(s.GetModeIndex());
  const auto projected = adapter_.GetMode(static_cast<std::uint32_t>(projection));
  if (!work || !projected) return Error;
  double h = 0.0;
  if (!EvaluateHistogram(histogram, s, h)) return Error;

  if (countdown_ > 0 && std::fabs(h / lastRatio_ - 1.0) <= tol) {
    LogAEResult(Sloppy, h, 0, 0, 0, 1.0, 1.0);
    return Error;
  }
  lastRatio_ = h > 0.0 ? h : 1.0;

  if (parameters_.metering & 2) {
    double median = 0.0;
    if (!PauseFilter(h, median)) {
      LogAEResult(Pending, h, 0, 0, 0, 1.0, 1.0);
      return Pending;
    }
    h = median;
  }

  const std::uint64_t e = s.GetExposureTime(0);
  // A zero exposure gives no ratio to work with.
  if (e == 0) return Error;
  const double ed = static_cast<double>(e);
  if (parameters_.liveLimit) {
    const double g = s.GetAeGain();
    const double effective = std::trunc(ed * g);
    const double k = ed * factor * h;
    const auto limit = static_cast<double>(parameters_.liveViewLimit);
    if (ed * h * std::min(factor, 1.0) > limit && limit > 0.0) {
      n.SetExposureTime(static_cast<std::uint64_t>(limit), 0);
      n.SetChannelValue(4, 1.0);
      std::uint32_t flags = Good;
      if (std::fabs(k - effective) / k > tol) {
        n.SetAeGain(std::min(k, static_cast<double>(parameters_.maxExposure)) / limit);
        flags = k > effective ? (GainChange | Dark) : (GainChange | Bright);
      }
      if (n.GetExposureTime(0) != e) flags |= ExposureChange;
      return flags;
    }
    if (g > 0.0) h /= g;
    n.SetAeGain(1.0);
  }

  const double fDown = std::min(factor, 1.0), fUp = std::max(factor, 1.0);
  const double d = ChannelValue(s, 4);
  // A zero gain gives no ratio either.
  if (!(d > 0.0)) return Error;
  double hp = h * fDown;
  if (histogram.GetKind() == 1) hp = hp * fUp / d;

  std::uint64_t lo = e, hi = e;
  if (hp < 1.0) {
    if (work->RoundExposureDown(e, &lo) != CamOk) lo = e;
  } else if (work->RoundExposureUp(e, &hi) != CamOk) {
    hi = e;
  }
  double quantum = tol;
  if (lo > 0) quantum = static_cast<double>(hi - lo) * 0.9 / ed;
  if (hp < 1.0) quantum = std::min(quantum, 1.2);
  const double m = std::max(tol, quantum);

  const double q = hp > 1.0 ? hp : 1.0 / hp;
  if (q - 1.0 <= m) {
    LogAEResult(Good, hp, 0, 0, 0, 1.0, 1.0);
    return Good;
  }
  const double o = std::clamp(hp, parameters_.minRatio, parameters_.maxRatio);
  std::uint32_t flags = o > 1.0 ? Dark : Bright;

  const tExposureLimits projLimits = projected->GetExposureLimits();
  const tExposureLimits workLimits = work->GetExposureLimits();

  const auto target = CloneAs(s);
  if (!target) return Error;
  target->SetModeIndex(static_cast<std::uint32_t>(projection));
  s.TransferTo(*target);
  const double p = ed;
  const double u = static_cast<double>(target->GetExposureTime(0)) / (p * d);
  auto v = static_cast<std::uint64_t>(std::trunc(std::trunc(p * d + 0.5) * o * u + 0.5));
  if (parameters_.maxExposure > 0 && v > static_cast<std::uint64_t>(parameters_.maxExposure) && !(flags & Bright)) {
    flags |= TooDark;
    v = static_cast<std::uint64_t>(parameters_.maxExposure);
  }
  const std::uint64_t w = RoundToAllowedExposure(*projected, v);
  if (w == 0 || v == 0 || !(u > 0.0)) return Error;
  const double wd = static_cast<double>(w), vd = static_cast<double>(v);
  const double z = v < w ? wd / vd : vd / wd;
  if (w == projLimits.shortest && w > v) {
    flags |= TooBright;
  } else if (w == projLimits.longest && w < v) {
    flags |= TooDark;
  } else if (std::fabs(wd / vd - 1.0) > m) {
    flags |= Unsatisfying;
    if (z > q) {
      LogAEResult(flags, o, 0, 0, 0, 1.0, 1.0);
      return flags;
    }
  }

  const auto f = static_cast<std::uint64_t>(std::trunc(wd / (u * fUp) + 0.5));
  const std::uint64_t en = RoundToAllowedExposure(*work, f);
  if (en == 0) return Error;
  if (en == workLimits.shortest && en > f) flags |= TooBright;
  else if (en == workLimits.longest && en < f) flags |= TooDark;
  if (en != e) {
    n.SetExposureTime(en, 0);
    flags |= ExposureChange;
    peakHistory_.clear();
  }
  const double residual = static_cast<double>(f) * fUp / static_cast<double>(en);

  double gain = 1.0;
  double lowest = 1.0, highest = 1.0, increment = 0.0;
  bool ranged = false;
  if (const auto* mode = dynamic_cast<const CAEAdapterMode*>(work.get()); mode && mode->Entry().digitalGain) {
    lowest = 1.0, highest = 255.0, increment = 0.01, ranged = true;
  } else if (const tCapabilities caps = work->GetFeatureFlags(); caps.FeatureFlags() & 0x400u) {
    lowest = caps.MinChannelGain(), highest = caps.MaxChannelGain(), ranged = true;
  }
  if (ranged) {
    gain = std::max(residual, 1.0);
    if (increment > 0.0) gain = std::trunc((gain - lowest) / increment + 0.5) * increment + lowest;
    gain = std::min(gain, highest);
  }
  if (std::fabs(gain - d) > tol / 2.0) {
    n.SetChannelValue(4, gain);
    flags |= GainChange;
  }
  if (std::fabs(residual - gain) > tol) flags |= BadAdaption;
  LogAEResult(flags, o, w, e, en, d, gain);
  return flags;
}

bool CAEController::EvaluateHistogram(ICamHistogram& histogram, const CAEAdapterSettings& s, double& ratio) {
  const bool sourceMade = histogram.GetKind() == 1;
  const tModeExtension* entry = s.Entry();
  const bool digital = entry && entry->digitalGain;
  std::int32_t black = 0;
  const auto work = adapter_.GetMode(s.GetModeIndex());
  if (const auto* mode = dynamic_cast<const CAEAdapterMode*>(work.get())) black = mode->Entry().blackLevel;
  const double b = black;

  const std::uint32_t channels = histogram.GetChannelCount();
  std::uint32_t* bins0 = nullptr;
  std::int32_t count0 = 0;
  if (channels == 0 || channels > 4 || !histogram.GetChannel(0, &bins0, &count0, nullptr)) return false;
  std::int64_t a = count0;
  if (s.PeakMetering()) {
    EvaluatePeakLevel(histogram, s, black, ratio);
    return true;
  }
  if (parameters_.upperBoundValid) a = parameters_.histogramUpperBound;

  struct Channel {
    std::int32_t id = 0;
    std::uint32_t* bins = nullptr;
    std::int32_t count = 0;
    double gamma = 1.0, gain = 1.0, mean = 0.0, peak = 0.0;
  };
  std::vector<Channel> list(channels);
  const double g4 = ImageParameter(s, 4);
  double gammaSum = 0.0;
  for (std::uint32_t c = 0; c < channels; ++c) {
    Channel& ch = list[c];
    if (!histogram.GetChannel(c, &ch.bins, &ch.count, &ch.id)) return false;
    ch.gamma = ImageParameter(s, static_cast<std::uint32_t>(ch.id)) * (ch.id != 4 ? g4 : 1.0);
    ch.gain = ChannelValue(s, static_cast<std::uint32_t>(ch.id));
    gammaSum += ch.gamma;
  }
  const double meanGamma = gammaSum / channels;
  std::int32_t offset = 0;
  if (adapter_.GetHistogramOffset(&offset) != CamOk) offset = 0;
  a -= offset;
  if (a <= 1) return false;
  const std::int64_t target = GammaLevel(meanGamma, a - 1, Nearest(static_cast<double>(a - 1) * parameters_.targetLevel));

  bool dark = false;
  double meanMax = 0.0, peakMax = 0.0;
  std::array<double, 4> peaks{};
  for (std::uint32_t c = 0; c < channels; ++c) {
    Channel& ch = list[c];
    if (!ch.bins || offset < 0 || offset >= ch.count) return false;
    if (!ComputeChannelStatistics(ch.bins + offset, static_cast<std::uint32_t>(ch.count - offset),
                                  static_cast<std::uint32_t>(a), parameters_.peakFraction, ch.mean, ch.peak))
      return false;
    if (ch.peak < static_cast<double>(a) * parameters_.darkFraction) dark = true;
    if (sourceMade) {
      if (!digital && ch.id != 4) {
        ch.mean = (ch.mean - b) * ch.gain + b;
        ch.peak = (ch.peak - b) * ch.gain + b;
      }
    } else {
      ch.peak = static_cast<double>(GammaLevel(ch.gamma, ch.count - 1, Nearest(ch.peak)));
      ch.mean = static_cast<double>(GammaLevel(ch.gamma, ch.count - 1, Nearest(ch.mean)));
    }
    peaks[c] = ch.peak;
    meanMax = c == 0 ? ch.mean : std::max(meanMax, ch.mean);
    peakMax = c == 0 ? ch.peak : std::max(peakMax, ch.peak);
  }
  const bool meanMetering = parameters_.metering & 1;
  if (!meanMetering) UpdatePeakHistory(dark, peaks, histogram, peakMax);

  if (SoftAELogSwitch()) {
    std::wostringstream line;
    line << L"Uncompensed histogram nUpperBound=" << a << L" ";
    for (std::uint32_t c = 0; c < channels; ++c)
      line << L"Channel[" << c << L"]= Med, max:" << list[c].mean << L" " << list[c].peak << L",";
    const double aeGain = s.GetAeGain();
    line << L"\n" << L"Med, max, exp: " << meanMax << L" " << peakMax << L" "
         << static_cast<double>(s.GetExposureTime(0)) * 0.001 << L" Gain = " << aeGain << L" Expected Medium "
         << aeGain * meanMax << L" Expected Maximum " << aeGain * peakMax;
    if (channels > 1) {
      std::int32_t wb = 0;
      s.GetWhiteBalanceMode(&wb, 0);
      line << L" RGB Gammas " << L"[r=" << ImageParameter(s, 1) << L"][g=" << ImageParameter(s, 2) << L"][b="
           << ImageParameter(s, 3) << L"][lum=" << ImageParameter(s, 4) << L"]" << L" RGB Gains " << L"[r="
           << ChannelValue(s, 1) << L"][g=" << ChannelValue(s, 2) << L"][b=" << ChannelValue(s, 3) << L"][lum="
           << ChannelValue(s, 4) << L"]" << L" WBMode=" << ((wb & 2) ? L"Auto" : L"None") << L" \n";
    }
    LogDebugText(line.str());
  }

  double measured = (meanMetering ? meanMax : peakMax) - b;
  if (!(measured > 1.0)) measured = 1.0;
  ratio = (static_cast<double>(target) - b) / measured;
  return true;
}

void CAEController::EvaluatePeakLevel(ICamHistogram& histogram, const CAEAdapterSettings& s, std::int32_t black,
                                      double& ratio) const {
  std::uint32_t* bins0 = nullptr;
  std::int32_t n = 0;
  histogram.GetChannel(0, &bins0, &n, nullptr);
  std::vector<std::uint64_t> sums(static_cast<std::size_t>(std::max(n, 0)), 0);
  for (std::uint32_t c = 0; c < histogram.GetChannelCount(); ++c) {
    std::uint32_t* bins = nullptr;
    std::int32_t count = 0;
    if (!histogram.GetChannel(c, &bins, &count, nullptr) || !bins) continue;
    for (std::int32_t i = 0; i < std::min(count, n); ++i) sums[static_cast<std::size_t>(i)] += bins[i];
  }
  std::int32_t r = 0;
  for (std::int32_t i = 1; i < n; ++i)
    if (sums[static_cast<std::size_t>(i)] > sums[static_cast<std::size_t>(r)]) r = i;
  if (r == n - 1) {
    ratio = 0.7407407407407407;
    return;
  }
  double p = s.PeakTarget();
  double below = static_cast<double>(r - black);
  if (!(below > 1.0)) below = 1.0;
  ratio = (static_cast<double>(n - 1) * p - black) / below;
}

void CAEController::UpdatePeakHistory(bool dark, const std::array<double, 4>& peaks, ICamHistogram& histogram,
                                      double& peakMax) {
  peakHistory_.push_back(peaks);
  const std::uint32_t channels = std::min<std::uint32_t>(histogram.GetChannelCount(), 4);
  for (std::uint32_t c = 0; c < channels; ++c) {
    double lo = peakHistory_.front()[c], hi = lo;
    for (const auto& record : peakHistory_) {
      lo = std::min(lo, record[c]);
      hi = std::max(hi, record[c]);
    }
    if (hi / std::max(lo, 1.0) >= 2.0) {
      peakHistory_.clear();
      return;
    }
  }
  if (peakHistory_.size() <= static_cast<std::size_t>(std::max(parameters_.historyLength, 0))) return;
  double m = 0.0;
  for (std::uint32_t c = 0; c < channels; ++c) {
    double sum = 0.0;
    for (const auto& record : peakHistory_) sum += record[c];
    m = std::max(m, sum / static_cast<double>(peakHistory_.size()));
  }
  peakHistory_.pop_front();
  if (dark) peakMax = m;
}

bool CAEController::PauseFilter(double ratio, double& median) {
  const bool up = ratio > 1.0;
  if (pauseCount_ > 0 && pauseDirection_ == up) {
    pauseSamples_.push_back(ratio);
  } else {
    pauseCount_ = 0;
    pauseDirection_ = up;
    pauseSamples_.assign(1, ratio);
    pauseTimer_.Restart();
  }
  ++pauseCount_;
  if (pauseTimer_.ElapsedUs() < static_cast<std::int64_t>(parameters_.pauseTime) * 1000) return false;
  std::vector<double> sorted = pauseSamples_;
  std::sort(sorted.begin(), sorted.end());
  median = sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(pauseCount_ / 2))];
  pauseCount_ = 0;
  return true;
}

}  // namespace kvi::cam
