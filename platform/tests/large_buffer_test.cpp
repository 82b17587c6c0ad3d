// Large buffers come zero-filled from the system and go back to it when freed:
// the process's resident memory rises with one and falls again after it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/large_buffer.h"

namespace {

long residentKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

TEST(LargeBuffer, ZeroFilledWritableAndGivenBackWhenFreed) {
  constexpr std::size_t kBytes = std::size_t{64} << 20;
  const long before = residentKb();
  {
    platform::LargeBuffer buffer = platform::allocateLargeBuffer(kBytes);
    ASSERT_NE(buffer, nullptr);
    for (std::size_t i = 0; i < kBytes; i += 4096) ASSERT_EQ(buffer[i], 0) << i;
    std::memset(buffer.get(), 0x5A, kBytes);
    EXPECT_EQ(buffer[kBytes - 1], 0x5A);
    EXPECT_GT(residentKb() - before, 60 * 1024);
  }
  EXPECT_LT(residentKb() - before, 4 * 1024) << "the freed pages stayed resident";
}

TEST(LargeBuffer, NoBytesIsNoBuffer) { EXPECT_EQ(platform::allocateLargeBuffer(0), nullptr); }

}  // namespace
