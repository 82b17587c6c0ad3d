#pragma once
// A monotonic high-resolution counter, in place of QueryPerformanceCounter and
// QueryPerformanceFrequency.

#include <cstdint>

#include "platform/export.h"

namespace platform {

// Ticks of a clock that never goes back and does not follow wall-clock changes.
QZ_PLATFORM_API std::int64_t performanceCounter();

// Ticks per second of performanceCounter (always positive).
QZ_PLATFORM_API std::int64_t performanceFrequency();

// Milliseconds between two counter values.
QZ_PLATFORM_API double ticksToMilliseconds(std::int64_t ticks);

}  // namespace platform
