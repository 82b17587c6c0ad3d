#pragma once
// Large working buffers (frame, DMA and shading buffers of megabytes) taken
// from the operating system directly, zero-filled, and given back to it when
// freed. The C library's heap keeps freed pages resident for later
// allocations once it has moved its mapping threshold above such sizes, so
// that a camera opened and deleted again and again would leave its buffers'
// memory behind.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/export.h"

namespace platform {

struct LargeBufferRelease {
  std::size_t bytes = 0;
  QZ_PLATFORM_API void operator()(std::uint8_t* data) const;
};

using LargeBuffer = std::unique_ptr<std::uint8_t[], LargeBufferRelease>;

// bytes zero-filled bytes; null when the system has not that much (or bytes is 0).
QZ_PLATFORM_API LargeBuffer allocateLargeBuffer(std::size_t bytes);

// How the C library's heap serves a program that makes and frees buffers of
// megabytes many times a second on several threads: blocks below
// largestHeapBlock bytes come from its heaps (larger ones are mapped and
// unmapped on their own), a heap's free end goes back to the system only once
// it passes keptAtTop bytes, and all threads share at most `heaps` heaps (a
// heap of its own per thread keeps what the thread freed, for threads that
// may never come back).
struct HeapPolicy {
  std::size_t largestHeapBlock;
  std::size_t keptAtTop;
  int heaps;
};
QZ_PLATFORM_API void setHeapPolicy(const HeapPolicy& policy);

// Gives the free pages of every thread's heap back to the system, after a
// large owner (a camera and its threads) went away: what was freed in them
// otherwise stays with the heap for later allocations there.
QZ_PLATFORM_API void returnFreedHeapMemory();

// The most memory this process could ever hold: the machine's memory and swap,
// or the process's address-space limit where that is lower. A request above it
// cannot succeed, so it is refused before anything of it is allocated.
QZ_PLATFORM_API std::uint64_t memoryCeiling();

}  // namespace platform
