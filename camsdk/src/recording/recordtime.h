#pragma once
// Times of the movie path: signed 32-bit milliseconds of the performance
// counter, which wrap; differences of two such times stay meaningful.

#include <cstdint>

#include "entry/sdkframe.h"

inline int32_t RecordNowMs() {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(GetPerformanceTimeMs())));
}
