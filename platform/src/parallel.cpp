#include "platform/parallel.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace platform {

void parallelFor(std::uint32_t count, const std::function<void(std::uint32_t)>& body) {
  if (count == 0) return;
  if (count == 1) {
    body(0);
    return;
  }
  tbb::parallel_for(
      tbb::blocked_range<std::uint32_t>(0, count),
      [&body](const tbb::blocked_range<std::uint32_t>& range) {
        for (std::uint32_t i = range.begin(); i != range.end(); ++i) body(i);
      },
      tbb::auto_partitioner());
}

}  // namespace platform
