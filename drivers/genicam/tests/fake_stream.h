#pragma once
// A camera's data stream behind the fake camera API: announced buffers, the
// queue, buffers the camera filled on the test's demand waiting for delivery,
// and the calls made.

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "fake_vision_api.h"

namespace fakecamera {

// Samples of `bits` bits packed one after the other, low bits first (the PFNC "p" formats).
inline std::vector<std::uint8_t> PackBits(const std::vector<std::uint16_t>& samples, int bits) {
  std::vector<std::uint8_t> bytes((samples.size() * static_cast<size_t>(bits) + 7) / 8, 0);
  for (size_t i = 0; i < samples.size(); ++i)
    for (int b = 0; b < bits; ++b)
      if (samples[i] >> b & 1) {
        const size_t bit = i * static_cast<size_t>(bits) + static_cast<size_t>(b);
        bytes[bit / 8] |= static_cast<std::uint8_t>(1 << (bit % 8));
      }
  return bytes;
}
inline std::vector<std::uint8_t> Pack10(const std::vector<std::uint16_t>& samples) { return PackBits(samples, 10); }

// The camera's data stream: queued buffers, filled ones waiting for delivery, and the calls.
class FakeStream {
 public:
  struct Announced {
    std::uint8_t* memory;
    size_t size;
    VISION_BUFFER_REVOCATION_CALLBACK callback;
    void* context;
    std::uint64_t format = 0;
    size_t width = 0, height = 0, filled = 0;
    bool incomplete = false;
  };

  FakeStream() {
    using fakevision::on;
    on(&VISION_DataStream_AnnounceBuffer, [this](VISION_DATA_STREAM*, void* memory, size_t size, void*,
                                                 VISION_BUFFER_REVOCATION_CALLBACK cb, void* context,
                                                 VISION_BUFFER** buffer) {
      std::lock_guard lock(mutex);
      *buffer = reinterpret_cast<VISION_BUFFER*>(0x9000 + announced.size());
      announced.push_back({static_cast<std::uint8_t*>(memory), size, cb, context});
      return 0;
    });
    on(&VISION_DataStream_QueueBuffer, [this](VISION_DATA_STREAM*, VISION_BUFFER* b) {
      std::lock_guard lock(mutex);
      queued.push_back(Index(b));
      ++queueCalls;
      return 0;
    });
    on(&VISION_DataStream_RevokeBuffer, [this](VISION_DATA_STREAM*, VISION_BUFFER* b) {
      auto& a = announced.at(Index(b));
      a.callback(a.memory, nullptr, a.context);
      ++revoked;
      return 0;
    });
    on(&VISION_DataStream_StartAcquisition, [this](VISION_DATA_STREAM*, int32_t mode, uint64_t count) {
      std::lock_guard lock(mutex);
      starts.push_back({mode, count});
      killed = false;  // a kill nobody waited for belongs to the stream opened before
      grabbing = true;
      return 0;
    });
    on(&VISION_DataStream_StopAcquisition, [this](VISION_DATA_STREAM*, int32_t mode) {
      std::lock_guard lock(mutex);
      stopModes.push_back(mode);
      grabbing = false;
      return 0;
    });
    on(&VISION_DataStream_GetIsGrabbing, [this](VISION_DATA_STREAM*, int8_t* v) {
      std::lock_guard lock(mutex);
      return *v = grabbing, 0;
    });
    on(&VISION_DataStream_Flush, [this](VISION_DATA_STREAM*, int32_t mode) {
      std::lock_guard lock(mutex);
      flushModes.push_back(mode);
      queued.clear();
      finished.clear();
      return 0;
    });
    on(&VISION_DataStream_GetNumBuffersAwaitDelivery, [this](VISION_DATA_STREAM*, size_t* n) {
      std::lock_guard lock(mutex);
      return *n = finished.size(), 0;
    });
    on(&VISION_DataStream_WaitForFinishedBuffer, [this](VISION_DATA_STREAM*, uint64_t ms, VISION_BUFFER** b) {
      std::unique_lock lock(mutex);
      waits.push_back(ms);
      changed.notify_all();
      changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !finished.empty() || killed; });
      if (killed) return killed = false, fakevision::fail(3, "The wait was aborted.");
      if (finished.empty()) return fakevision::fail(13, "No buffer was finished in time.");
      *b = reinterpret_cast<VISION_BUFFER*>(0x9000 + finished.front());
      finished.pop_front();
      return 0;
    });
    on(&VISION_DataStream_KillWait, [this](VISION_DATA_STREAM*) {
      std::lock_guard lock(mutex);
      killed = true;
      changed.notify_all();
      return 0;
    });
    on(&VISION_Buffer_GetBasePtr, [this](VISION_BUFFER* b, void** p) { return *p = At(b).memory, 0; });
    on(&VISION_Buffer_GetSize, [this](VISION_BUFFER* b, size_t* v) { return *v = At(b).filled, 0; });
    on(&VISION_Buffer_GetWidth, [this](VISION_BUFFER* b, size_t* v) { return *v = At(b).width, 0; });
    on(&VISION_Buffer_GetHeight, [this](VISION_BUFFER* b, size_t* v) { return *v = At(b).height, 0; });
    on(&VISION_Buffer_GetPixelFormat, [this](VISION_BUFFER* b, size_t* v) { return *v = At(b).format, 0; });
    on(&VISION_Buffer_GetImageOffset, [](VISION_BUFFER*, size_t* v) { return *v = 0, 0; });
    on(&VISION_Buffer_GetHasImage, [](VISION_BUFFER*, int8_t* v) { return *v = 1, 0; });
    on(&VISION_Buffer_GetIsIncomplete, [this](VISION_BUFFER* b, int8_t* v) { return *v = At(b).incomplete, 0; });
    on(&VISION_Buffer_GetDeliveredDataSize, [this](VISION_BUFFER* b, size_t* v) { return *v = At(b).filled, 0; });
    on(&VISION_Buffer_GetHasChunks, [](VISION_BUFFER*, int8_t* v) { return *v = 0, 0; });
  }

  // The camera fills the next queued buffer with a picture, whole or (as a block cut short) not.
  void Deliver(std::uint64_t format, size_t width, size_t height, const std::vector<std::uint8_t>& bytes,
               bool whole = true) {
    std::lock_guard lock(mutex);
    ASSERT_FALSE(queued.empty());
    auto& a = announced.at(queued.front());
    ASSERT_LE(bytes.size(), a.size);
    std::memcpy(a.memory, bytes.data(), bytes.size());
    a.format = format;
    a.width = width;
    a.height = height;
    a.filled = bytes.size();
    a.incomplete = !whole;
    finished.push_back(queued.front());
    queued.pop_front();
    changed.notify_all();
  }
  void WaitForAWait(size_t count) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return waits.size() >= count; });
  }
  // False when fewer waits began within the limit.
  bool WaitForAWait(size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] { return waits.size() >= count; });
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Announced> announced;
  std::deque<size_t> queued, finished;
  std::vector<std::pair<int32_t, uint64_t>> starts;
  std::vector<int32_t> stopModes, flushModes;
  std::vector<uint64_t> waits;
  size_t queueCalls = 0, revoked = 0;
  bool grabbing = false, killed = false;

 private:
  static size_t Index(VISION_BUFFER* b) { return reinterpret_cast<uintptr_t>(b) - 0x9000; }
  Announced& At(VISION_BUFFER* b) {
    std::lock_guard lock(mutex);
    return announced.at(Index(b));
  }
};

}  // namespace fakecamera
