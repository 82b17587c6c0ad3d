// Large buffers come zero-filled from the system and go back to it when freed:
// the process's resident memory rises with one and falls again after it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>

#include <algorithm>
#include <cstdint>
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

// The ceiling is the machine's memory and swap, and the address-space limit where a
// process has a lower one (lowered in a child, whose limit dies with it).
std::uint64_t Expected(std::uint64_t machine) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return machine;
  return std::min<std::uint64_t>(limit.rlim_cur, machine);
}

// In the child: an address-space limit of 1 GiB (below what a sanitized process already
// holds, which only stops its later mappings), and the ceiling asked.
[[noreturn]] void CeilingUnderALowerLimit(std::uint64_t machine) {
  const rlimit lower{std::uint64_t{1} << 30, RLIM_INFINITY};
  if (::setrlimit(RLIMIT_AS, &lower) != 0) std::_Exit(3);
  std::_Exit(platform::memoryCeiling() == lower.rlim_cur && lower.rlim_cur < machine ? 0 : 4);
}

TEST(MemoryCeiling, TheMachinesMemoryOrALowerAddressSpaceLimit) {
  struct sysinfo info {};
  ASSERT_EQ(::sysinfo(&info), 0);
  const std::uint64_t machine = (std::uint64_t{info.totalram} + info.totalswap) * info.mem_unit;
  EXPECT_EQ(platform::memoryCeiling(), Expected(machine));
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(CeilingUnderALowerLimit(machine), ::testing::ExitedWithCode(0), "");
}

}  // namespace
