#pragma once
// The floating-point shading context: the instruction set and the straight
// lines of run time against pixel count (one band, one band per processor)
// that the exports take their band counts from, measured once per process.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/library.h"

class CStopwatch {
 public:
  static CStopwatch Init();
  void Start();
  void Stop();
  double ElapsedMs() const;

 private:
  std::int64_t start_ = 0;
  std::int64_t stop_ = 0;
  std::int64_t frequency_ = 1;
};

// Least squares of times on x = factor x size: false (outputs untouched)
// when the determinant is negative.
bool FitLinearModel(const std::vector<int>& sizes, int factor, const std::vector<double>& times, double* slope,
                    double* intercept);
// Runs the measurement; nothing is read from or written to settings.
void RunContextMeasurement(const wchar_t* versionKey, const wchar_t* parametersKey, std::vector<double>* singleLine,
                           std::vector<double>* allLine, int* key, std::function<void()> measure);

namespace pixkern::floatshading {

// 4 AVX, 3 SSE4.2, 2 SSE2, 0 the standard path, by the library's flags.
int PreferredKey(const tCpuFeatures& features);
// Bands for an image of width x height on a pair of lines.
int WorkerCount(const std::vector<double>& singleLine, const std::vector<double>& allLine, int width, int height,
                int processorCount);
// " Init took <ms>ms" and a line end.
std::string InitTookText(double milliseconds);

}  // namespace pixkern::floatshading

class CFloatingShadingCorrectionUtil {
 public:
  // Measures both kernels; takes noticeable time.
  CFloatingShadingCorrectionUtil();

  int ShadingWorkerCount(int width, int height) const;
  int StandardWorkerCount(int width, int height) const;

  int spKey = 0;
  int scKey = 0;
  int processorCount = 0;
  std::vector<double> scSingleLine;
  std::vector<double> scAllLine;
  std::vector<double> spSingleLine;
  std::vector<double> spAllLine;
};

// The process's context, made on the first call (once, whatever the threads).
const CFloatingShadingCorrectionUtil& EnsureFloatingShadingCorrectionUtil();
