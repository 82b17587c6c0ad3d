// HDR tuning calculations: exposure brackets, layer statistics, detail gain, tone range.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "gpuhdr/QelDuneT64.h"

namespace {

constexpr int32_t kOk = 0;
constexpr int32_t kBad = 1;
constexpr double kLogMax = 1420.0;

// Log units per decade, computed once when the library is loaded.
const double g_logDecade = 128.0 * std::log(10.0);

constexpr double kPresetA[10][10] = {
    {1},
    {4, 0.5},
    {4, 0.707106781, 0.125},
    {4, 1, 0.25, 0.0625},
    {8, 2.37841423, 0.707106781, 0.210224104, 0.0625},
    {8, 3.031433133, 1.148698355, 0.435275282, 0.164938489, 0.0625},
    {8, 3.563594873, 1.587401052, 0.707106781, 0.314980262, 0.140307756, 0.0625},
    {8, 4, 2, 1, 0.5, 0.25, 0.125, 0.0625},
    {8, 4.362030931, 2.37841423, 1.296839555, 0.707106781, 0.385552706, 0.210224104,
     0.114625505, 0.0625},
    {8, 4.666116158, 2.72158, 1.587401052, 0.925874712, 0.540029869, 0.314980262, 0.183716812,
     0.107155498, 0.0625},
};

constexpr double kPresetB[6][10] = {
    {1}, {1, 0.5}, {2, 1, 0.5}, {2, 1, 0.5, 0.25}, {4, 2, 1, 0.5, 0.25}, {4, 2, 1, 0.5, 0.25, 0.125},
};

void stepsFrom(double first, double step, uint32_t count, int64_t reference, double* ratios) {
  for (uint32_t i = 0; i < count; ++i) ratios[i] = first * std::pow(step, double(reference - i));
}

template <typename Value>
int32_t statistics(uint32_t count, Value value, int32_t* max, int32_t* min, double* mean) {
  if (count == 0 || !max || !min || !mean) return kBad;
  int32_t hi = 0;
  int32_t lo = INT32_MAX;
  int64_t sum = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t v = value(i);
    hi = std::max(hi, v);
    lo = std::min(lo, v);
    sum += v;
  }
  *max = hi;
  *min = lo;
  *mean = double(sum) / count;
  return kOk;
}

}  // namespace

extern "C" {

QELDUNET_API int32_t HDR_CalcExpBracketRatio(uint32_t count, uint32_t reference, double step,
                                             double* ratios) {
  if (count == 0 || reference >= count || !(step > 0) || !ratios) return kBad;
  stepsFrom(1.0, step, count, reference, ratios);
  return kOk;
}

QELDUNET_API int32_t HDR_CalcExpBracketBits(uint32_t bits, uint32_t count, uint32_t reference,
                                            double* ratios) {
  if (count == 0 || bits == 0 || reference >= count || !ratios) return kBad;
  if (count == 1) {
    ratios[0] = 1.0;
    return kOk;
  }
  stepsFrom(1.0, std::pow(2.0, double(bits) / (count - 1)), count, reference, ratios);
  return kOk;
}

QELDUNET_API int32_t HDR_CalcExpBracketInRange(double range, uint32_t count, uint32_t* bits,
                                               double* ratios) {
  if (range < 1 || std::isinf(range) || count < 2 || !bits || !ratios) return kBad;
  const uint32_t b = uint32_t(std::ceil(std::max(0.0, std::log2(range))));
  *bits = b;
  stepsFrom(1.0, std::pow(2.0, double(b) / (count - 1)), count, 0, ratios);
  return kOk;
}

QELDUNET_API int32_t HDR_CalcExpBracketZTAv2(uint32_t count, uint32_t bits, double top,
                                             double* ratios) {
  if (count == 0 || bits < 10 || !(top > 0) || !ratios) return kBad;
  if (count == 1) {
    ratios[0] = 1.0;
    return kOk;
  }
  stepsFrom(top, std::pow(2.0, double(bits - 10) / (count - 1)), count, 0, ratios);
  return kOk;
}

QELDUNET_API int32_t HDR_CalcExpBracketPresetZTAv2(uint32_t count, double* ratios) {
  if (count < 1 || count > 10 || !ratios) return kBad;
  std::copy_n(kPresetA[count - 1], count, ratios);
  return kOk;
}

QELDUNET_API int32_t HDR_CalcExpBracketPresetDebug(uint32_t count, double* ratios) {
  if (count < 1 || count > 10 || !ratios) return kBad;
  std::copy_n(count <= 6 ? kPresetB[count - 1] : kPresetA[count - 1], count, ratios);
  return kOk;
}

QELDUNET_API int32_t HDR_GetBaseMaxMinMean(const int32_t* values, uint32_t count, int32_t* max,
                                           int32_t* min, double* mean) {
  if (!values) return kBad;
  return statistics(count, [&](uint32_t i) { return values[i]; }, max, min, mean);
}

QELDUNET_API int32_t HDR_GetBaseDetailMaxMinMean(const int32_t* base, const int32_t* detail,
                                                 uint32_t count, int32_t* max, int32_t* min,
                                                 double* mean) {
  if (!base || !detail) return kBad;
  return statistics(count, [&](uint32_t i) { return base[i] + detail[i]; }, max, min, mean);
}

QELDUNET_API int32_t HDR_CalcDetg(double* gain, int32_t max, int32_t min, double c2, double c1,
                                  double c0, double minGain, double maxGain) {
  if (!gain || min > max || minGain < 0 || maxGain < 0 || minGain > maxGain) return kBad;
  const double d = double(max) - double(min);
  if (d == 0) {
    *gain = 1.0;
    return kOk;
  }
  const double v = d * c2 * d + d * c1 + c0;
  *gain = std::min(maxGain, std::max(v, minGain));
  return kOk;
}

QELDUNET_API int32_t HDR_CalcDetgZTAv2(double* gain, int32_t mode, int32_t max, int32_t min) {
  if (!gain || min > max) return kBad;
  const double d = double(max) - double(min);
  if (d == 0) {
    *gain = 1.0;
  } else if (mode == 1) {
    *gain = std::clamp(4 - 0.0025 * d, 2.0, 5.0);
  } else {
    *gain = std::clamp(1.7 - 0.001 * d, 1.0, 1.0);
  }
  return kOk;
}

QELDUNET_API int32_t HDR_CalcTrangeZTAv2(double* toneRange, int32_t, int32_t, double mean,
                                         int32_t max, int32_t min) {
  if (!toneRange) return kBad;
  double f = 1;
  double g = 1;
  double s = 0;
  if (max != min) {
    s = double(max) - double(min);
    const double a = std::clamp((mean - min) / s, 0.0, 1.0);
    const double e = (6 * a * a - 2 * a + 1.6) * std::max(8 * a - 5.5, 1.0);
    f = s / g_logDecade;
    g = std::min(std::max(e, 1.8), 2 * f);
  }
  double h = 0;
  if (s > 1064) h = 1;
  else if (s >= 709) h = std::clamp((s - 709) * 0.0028169014084507044, 0.0, 1.0);
  *toneRange = std::clamp((1 - h) * f + h * g, 0.0, 10.2);
  return kOk;
}

QELDUNET_API int32_t HDR_CalcTrangeQZ650Stream(double* toneRange, int32_t* runningMax,
                                               int32_t* minOut, int32_t count, int32_t level,
                                               int32_t offset) {
  if (count < 1 || count > 10 || !toneRange || !runningMax || !minOut) return kBad;
  struct Row { double lo, hi, top, bottom; };
  const Row row = count == 1   ? Row{1420, 1420, 1419, 1242}
                  : count == 2 ? Row{709, 887, 1242, 976}
                  : count == 5 ? Row{530, 709, 1028, 709}
                               : Row{530, 709, 1065, 709};
  const int64_t diff = int64_t{level} - offset;
  const double v = diff > 0 ? double(diff) : 1.0;
  double x;
  if (v <= row.lo) x = 0;
  else if (v >= row.hi) x = 1;
  else x = (v - row.lo) / (row.hi - row.lo);
  const int32_t t = int32_t(row.top * (1 - x) + row.bottom * x);
  if (*runningMax < t) *runningMax = t;
  *minOut = 0;
  *toneRange = t / g_logDecade;
  return kOk;
}

QELDUNET_API int32_t HDR_CalcTrangeBitRatio(double* toneRange, int32_t* maxOut, int32_t* minOut,
                                            uint32_t inputBits, uint32_t outputBits) {
  if (inputBits == 0 || outputBits == 0 || !toneRange || !maxOut || !minOut) return kBad;
  *maxOut = 1420;
  *minOut = 0;
  *toneRange = double(outputBits) / inputBits * kLogMax / g_logDecade;
  return kOk;
}

QELDUNET_API int32_t HDR_CalcTrangeRatioULOutBit(double* toneRange, int32_t* minOut,
                                                 int32_t logSpan, uint32_t outputBits) {
  if (logSpan == 0 || outputBits == 0 || !toneRange || !minOut) return kBad;
  const double bitsOfSpan = std::trunc(logSpan * 0.0078125 / std::log(2.0) + 0.5);
  // Taken as unsigned: a negative span wraps to a large count and is limited to 16.
  const uint32_t n = std::clamp(uint32_t(int64_t(bitsOfSpan)), 1u, 16u);
  *minOut = 0;
  *toneRange = double(outputBits) / n * kLogMax / g_logDecade;
  return kOk;
}

QELDUNET_API int32_t HDR_CalcTrangeExpBitUL(void*, double* result, int32_t* minOut, uint32_t count,
                                            const double* ratios, uint32_t bits, double gain,
                                            int32_t target) {
  if (count < 1 || count > 10 || !ratios || bits == 0 || target == 0 || !result || !minOut)
    return kBad;
  double lo = 100000;
  double hi = 0;
  for (uint32_t i = 0; i < count; ++i) {
    lo = std::min(lo, ratios[i]);
    hi = std::max(hi, ratios[i]);
  }
  if (!(lo > 0) || !(hi > 0)) return kBad;
  const double l =
      std::clamp((std::log2(hi) + bits) / (std::log2(hi / lo) + bits), 0.0, 1.0);
  const double big = kLogMax * l;
  if (target <= big || big >= kLogMax) *result = 1.0;
  else *result = ((gain - 1) / (kLogMax - big) * ((target - big) * big) + big) / target;
  *minOut = -1420;
  return kOk;
}

}  // extern "C"
