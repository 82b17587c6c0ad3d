#include "platform/clock.h"

#include <time.h>

namespace platform {

namespace {
constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
}

std::int64_t performanceCounter() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * kNanosecondsPerSecond + ts.tv_nsec;
}

std::int64_t performanceFrequency() { return kNanosecondsPerSecond; }

double ticksToMilliseconds(std::int64_t ticks) {
  return static_cast<double>(ticks) * 1000.0 / static_cast<double>(performanceFrequency());
}

}  // namespace platform
