#include "platform/large_buffer.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>

#include <algorithm>
#include <limits>

namespace platform {

void LargeBufferRelease::operator()(std::uint8_t* data) const {
  if (data != nullptr) ::munmap(data, bytes);
}

LargeBuffer allocateLargeBuffer(std::size_t bytes) {
  if (bytes == 0) return LargeBuffer(nullptr, LargeBufferRelease{0});
  // Anonymous pages come zero-filled and are touched only when used.
  void* data = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (data == MAP_FAILED) return LargeBuffer(nullptr, LargeBufferRelease{0});
  return LargeBuffer(static_cast<std::uint8_t*>(data), LargeBufferRelease{bytes});
}

void setHeapPolicy(const HeapPolicy& policy) {
  auto asInt = [](std::size_t v) { return static_cast<int>(std::min<std::size_t>(v, std::numeric_limits<int>::max())); };
  ::mallopt(M_MMAP_THRESHOLD, asInt(policy.largestHeapBlock));
  ::mallopt(M_TRIM_THRESHOLD, asInt(policy.keptAtTop));
  if (policy.heaps > 0) ::mallopt(M_ARENA_MAX, policy.heaps);
}

void returnFreedHeapMemory() { ::malloc_trim(0); }

std::uint64_t memoryCeiling() {
  std::uint64_t ceiling = std::numeric_limits<std::uint64_t>::max();
  struct sysinfo info {};
  if (::sysinfo(&info) == 0) {
    const unsigned __int128 total =
        (static_cast<unsigned __int128>(info.totalram) + info.totalswap) * std::max(info.mem_unit, 1u);
    ceiling = static_cast<std::uint64_t>(std::min<unsigned __int128>(total, ceiling));
  }
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    ceiling = std::min<std::uint64_t>(ceiling, limit.rlim_cur);
  return ceiling;
}

}  // namespace platform
