#pragma once
// What a test holds of one camera's stream through the exports: the loaded
// producer, the handles from the system down to the stream, and the buffers
// of its own memory that it announced.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "producer_loader.h"

namespace gentl_test {

struct OpenedStream {
  // Announces n buffers of our own memory, queued unless told otherwise.
  void Announce(size_t n, bool queue, size_t bytes) {
    for (size_t i = 0; i < n; ++i) {
      memory.emplace_back(bytes, 0);
      BUFFER_HANDLE handle = nullptr;
      ASSERT_EQ(p.DSAnnounceBuffer(ds, memory.back().data(), bytes, reinterpret_cast<void*>(0x1000 + i), &handle),
                GC_ERR_SUCCESS);
      buffers.push_back(handle);
      if (queue) {
        ASSERT_EQ(p.DSQueueBuffer(ds, handle), GC_ERR_SUCCESS);
      }
    }
  }
  // The index of an announced buffer, or the number of buffers.
  size_t IndexOf(BUFFER_HANDLE buffer) const {
    size_t i = 0;
    while (i < buffers.size() && buffers[i] != buffer) ++i;
    return i;
  }

  Producer p;
  int camera = 0;
  TL_HANDLE tl = nullptr;
  IF_HANDLE ifc = nullptr;
  DEV_HANDLE dev = nullptr;
  DS_HANDLE ds = nullptr;
  std::vector<std::vector<uint8_t>> memory;
  std::vector<BUFFER_HANDLE> buffers;
};

}  // namespace gentl_test
