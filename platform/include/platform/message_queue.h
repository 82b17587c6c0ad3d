#pragma once
// Thread message queues: any thread may post a message to another thread by
// its identifier, once that thread has created its queue, in place of the
// Windows thread message queues.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/events.h"
#include "platform/export.h"

namespace platform {

using ThreadId = std::uint32_t;

struct ThreadMessage {
  std::uint32_t message = 0;
  std::uint64_t wParam = 0;
  std::int64_t lParam = 0;
};

// Process-unique identifier of the calling thread (never 0), given on first use.
QZ_PLATFORM_API ThreadId currentThreadId();

// Creates the calling thread's queue when it has none. Messages posted before
// that are refused. The queue is closed when the thread ends.
QZ_PLATFORM_API void createThreadQueue();

// True when the thread has an open queue.
QZ_PLATFORM_API bool hasThreadQueue(ThreadId thread);

// Appends a message to the thread's queue; false when the thread has no open queue.
QZ_PLATFORM_API bool postThreadMessage(ThreadId thread, std::uint32_t message, std::uint64_t wParam,
                                       std::int64_t lParam);

// Takes the next message of the calling thread's queue, waiting at most the
// time-out (kInfinite: no limit). None after the time-out or when the thread
// has no queue.
QZ_PLATFORM_API std::optional<ThreadMessage> getThreadMessage(std::chrono::milliseconds timeout = kInfinite);

// Takes the next message when one is waiting, without blocking.
QZ_PLATFORM_API std::optional<ThreadMessage> peekThreadMessage();

// Removes every waiting message of that kind from the calling thread's queue
// (PeekMessage with PM_REMOVE over one message) and returns them in order, so
// that the caller can free what they carry.
QZ_PLATFORM_API std::vector<ThreadMessage> removeThreadMessages(std::uint32_t message);

// Closes the calling thread's queue: later posts are refused. Returns the
// messages that were still waiting, so that the caller can free what they carry.
QZ_PLATFORM_API std::vector<ThreadMessage> closeThreadQueue();

}  // namespace platform
