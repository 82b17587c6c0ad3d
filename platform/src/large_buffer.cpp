#include "platform/large_buffer.h"

#include <sys/mman.h>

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

}  // namespace platform
