#include "platform/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(ParallelFor, RunsEveryIndexOnce) {
  for (std::uint32_t count : {0u, 1u, 2u, 8u, 1000u}) {
    std::vector<std::atomic<int>> runs(count);
    platform::parallelFor(count, [&](std::uint32_t i) { runs[i].fetch_add(1); });
    for (std::uint32_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << count << " " << i;
  }
}

TEST(ParallelFor, OneIndexRunsOnTheCaller) {
  std::thread::id where;
  platform::parallelFor(1, [&](std::uint32_t) { where = std::this_thread::get_id(); });
  EXPECT_EQ(where, std::this_thread::get_id());
}

TEST(ParallelFor, ABodysExceptionReachesTheCaller) {
  EXPECT_THROW(platform::parallelFor(16,
                                     [](std::uint32_t i) {
                                       if (i == 5) throw std::runtime_error("segment 5");
                                     }),
               std::runtime_error);
}

}  // namespace
