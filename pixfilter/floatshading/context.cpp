// The floating-point shading context: one per process, measured when made.
#include "floatshading/context.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "floatshading/keyed.h"
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/processor.h"

CStopwatch CStopwatch::Init() {
  CStopwatch s;
  s.frequency_ = platform::performanceFrequency();
  return s;
}

void CStopwatch::Start() {
  start_ = 0;
  start_ = platform::performanceCounter();
}

void CStopwatch::Stop() {
  stop_ = 0;
  stop_ = platform::performanceCounter();
}

double CStopwatch::ElapsedMs() const {
  return static_cast<double>(stop_ - start_) / (static_cast<double>(frequency_) / 1000.0);
}

bool FitLinearModel(const std::vector<int>& sizes, int factor, const std::vector<double>& times, double* slope,
                    double* intercept) {
  std::vector<double> x;
  for (int size : sizes) x.push_back(static_cast<double>(static_cast<std::int32_t>(std::int64_t{factor} * size)));
  const double n = static_cast<double>(x.size());
  double sxx = 0.0, sx = 0.0;
  for (double v : x) sxx += v * v;
  for (double v : x) sx += v;
  const double d = sxx * n - sx * sx;
  if (d < 0) return false;
  double a = 0.0, b = 0.0;
  for (std::size_t i = 0; i < x.size() && i < times.size(); ++i) {
    a += ((n / d) * x[i] + (-sx / d)) * times[i];
    b += ((-sx / d) * x[i] + sxx / d) * times[i];
  }
  *slope = a;
  *intercept = b;
  return true;
}

void RunContextMeasurement(const wchar_t*, const wchar_t*, std::vector<double>*, std::vector<double>*, int*,
                           std::function<void()> measure) {
  measure();
}

namespace pixkern::floatshading {

int PreferredKey(const tCpuFeatures& f) {
  if (f.hasAVX) return 4;
  if (f.hasSSE42) return 3;
  if (f.hasSSE2) return 2;
  return 0;
}

int WorkerCount(const std::vector<double>& singleLine, const std::vector<double>& allLine, int width, int height,
                int processorCount) {
  if (singleLine.size() < 2) return 1;
  const double n = static_cast<double>(static_cast<std::int32_t>(std::int64_t{width} * height));
  const double t1 = singleLine[0] * n + singleLine[1];
  const double tN = allLine.size() < 2 ? t1 : allLine[0] * n + allLine[1];
  const double k = t1 / std::max(tN, 1.0) + 0.5;
  if (!std::isfinite(k) || k < 2.0) return 1;
  const double most = std::max(processorCount, 1);
  return static_cast<int>(std::min(std::trunc(k), most));
}

std::string InitTookText(double milliseconds) {
  std::ostringstream text;
  text << " Init took " << milliseconds << "ms\n";
  return text.str();
}

namespace {

constexpr int kSide = 2048;
const std::vector<int> kHeights = {2048, 1800, 1600, 1400};

// Zero-filled, 32-byte aligned frames of the measurement.
template <class T>
struct Frame {
  Frame() : data(static_cast<T*>(std::aligned_alloc(32, sizeof(T) * kSide * kSide))) {
    if (!data) throw std::bad_alloc();
    std::fill_n(data.get(), std::size_t{kSide} * kSide, T{});
  }
  struct Free {
    void operator()(T* p) const { std::free(p); }
  };
  std::unique_ptr<T, Free> data;
};

// Times the chosen key over the heights with one band and with every
// processor, and fits both lines.
template <class Args>
void Measure(Args args, int& keyOut, std::vector<double>& singleLine, std::vector<double>& allLine,
             int processorCount) {
  std::map<int, double> byKey;
  const int preferred = PreferredKey(gCpuFeatures);
  CStopwatch once = CStopwatch::Init();
  once.Start();
  RunKeyed(preferred, args);
  once.Stop();
  byKey[preferred] = once.ElapsedMs();
  int key = byKey.begin()->first;
  for (const auto& [k, ms] : byKey)
    if (ms < byKey[key]) key = k;

  std::vector<double> single, all;
  for (int h : kHeights) {
    args.height = h;
    for (bool everyProcessor : {false, true}) {
      const int bands = everyProcessor ? processorCount : 1;
      args.bands = bands;
      RunKeyed(key, args);  // warm-up
      CStopwatch watch = CStopwatch::Init();
      watch.Start();
      for (int run = 0; run < 20; ++run) RunKeyed(key, args);
      watch.Stop();
      (everyProcessor ? all : single).push_back(watch.ElapsedMs() / 20);
    }
  }
  singleLine.clear();
  allLine.clear();
  double slope = 0, intercept = 0;
  if (FitLinearModel(kHeights, kSide, single, &slope, &intercept)) singleLine = {slope, intercept};
  if (FitLinearModel(kHeights, kSide, all, &slope, &intercept)) allLine = {slope, intercept};
  keyOut = key;
}

}  // namespace
}  // namespace pixkern::floatshading

using namespace pixkern::floatshading;

CFloatingShadingCorrectionUtil::CFloatingShadingCorrectionUtil()
    : processorCount(static_cast<int>(platform::cpu::topology().logicalProcessors)) {
  CStopwatch watch = CStopwatch::Init();
  watch.Start();
  RunContextMeasurement(L"SCContextVersion", L"SCContextParams", &scSingleLine, &scAllLine, &scKey, [this] {
    Frame<int> raw;
    Frame<float> dark, gain;
    Frame<unsigned short> out;
    const simd_et::ShadingGainArgs args{raw.data.get(), kSide, kSide, kSide, dark.data.get(), 0, 0, kSide,
                                        gain.data.get(), out.data.get(), kSide, 5.0f, 0.2f, 1000.0f, 1};
    Measure(args, scKey, scSingleLine, scAllLine, processorCount);
  });
  RunContextMeasurement(L"SPContextVersion", L"SPContextParams", &spSingleLine, &spAllLine, &spKey, [this] {
    Frame<int> raw;
    Frame<unsigned short> out;
    const simd_et::StandardProcessingArgs args{raw.data.get(), kSide, kSide, kSide, 10.0f, 0.2f, 1000.0f,
                                               out.data.get(), kSide, 1};
    Measure(args, spKey, spSingleLine, spAllLine, processorCount);
  });
  watch.Stop();
  platform::outputDebugString(InitTookText(watch.ElapsedMs()));
}

int CFloatingShadingCorrectionUtil::ShadingWorkerCount(int width, int height) const {
  return WorkerCount(scSingleLine, scAllLine, width, height, processorCount);
}

int CFloatingShadingCorrectionUtil::StandardWorkerCount(int width, int height) const {
  return WorkerCount(spSingleLine, spAllLine, width, height, processorCount);
}

// Made once on first need, whichever thread or export comes first; an
// exception from the measurement leaves it unmade for the next call.
const CFloatingShadingCorrectionUtil& EnsureFloatingShadingCorrectionUtil() {
  static std::once_flag once;
  static std::unique_ptr<CFloatingShadingCorrectionUtil> context;
  std::call_once(once, [] { context = std::make_unique<CFloatingShadingCorrectionUtil>(); });
  return *context;
}

namespace {
// fltInitializeFloat makes the context.
const bool kRegistered = [] {
  pixkern::SetFloatInitializer([] { EnsureFloatingShadingCorrectionUtil(); });
  return true;
}();
}  // namespace
