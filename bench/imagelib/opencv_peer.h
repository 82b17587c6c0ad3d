#pragma once
// OpenCV beside our conversions when the bench build found it (PXBENCH_OPENCV);
// otherwise its rows run once and say "not measured".
#include <benchmark/benchmark.h>

#if PXBENCH_OPENCV
#include <opencv2/imgproc.hpp>
#define PXBENCH_OPENCV_ONLY(...) __VA_ARGS__
#else
#define PXBENCH_OPENCV_ONLY(...)
#endif

namespace pxbench {

// True when the row can measure OpenCV; otherwise it is marked and skipped.
inline bool OpenCvPresent(benchmark::State& state) {
#if PXBENCH_OPENCV
  (void)state;
  return true;
#else
  state.SkipWithError("not measured (OpenCV not installed: scripts/install-deps --bench)");
  return false;
#endif
}

}  // namespace pxbench
