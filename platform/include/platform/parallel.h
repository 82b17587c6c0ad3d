#pragma once
// The parallel loop of the tree (in place of the Parallel Patterns Library):
// runs body(i) for every i in [0, count) on the task scheduler's workers with
// automatic partitioning. The calling thread takes part and the call returns
// when every index has run; a single index runs inline. An exception thrown
// by a body passes to the caller.

#include <cstdint>
#include <functional>

#include "platform/export.h"

namespace platform {

QZ_PLATFORM_API void parallelFor(std::uint32_t count, const std::function<void(std::uint32_t)>& body);

}  // namespace platform
