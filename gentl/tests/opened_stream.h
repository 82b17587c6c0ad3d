#pragma once
// What a test holds of one camera's stream through the exports: the loaded
// producer, the handles from the system down to the stream, and the buffers
// it announced, with their memory when it is its own.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/installed_drivers.h"
#include "producer_loader.h"
#include "u3vsim.h"

namespace gentl_test {

using Clock = std::chrono::steady_clock;

// How long a call took, for the bounds the camera tests assert.
inline long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Initialises the library and opens its system and interface with fresh lists.
inline GC_ERROR OpenInterface(Producer& p, TL_HANDLE* tl, IF_HANDLE* ifc) {
  GC_ERROR r = p.GCInitLib();
  if (!r) r = p.TLOpen(tl);
  if (!r) r = p.TLUpdateInterfaceList(*tl, nullptr, 0);
  if (!r) r = p.TLOpenInterface(*tl, "Corlis USB3 Vision Ifc", ifc);
  if (!r) r = p.IFUpdateDeviceList(*ifc, nullptr, 0);
  return r;
}

struct OpenedStream {
  // Plugs a simulated camera with that identifier and settings and opens it for control.
  void PlugAndOpen(const std::string& guid, const std::string& settings) {
    camera = u3vsim_plug(("guid=" + guid + ";" + settings).c_str());
    ASSERT_GT(camera, 0);
    ASSERT_EQ(OpenInterface(p, &tl, &ifc), GC_ERR_SUCCESS);
    ASSERT_EQ(p.IFOpenDevice(ifc, guid.c_str(), DEVICE_ACCESS_CONTROL, &dev), GC_ERR_SUCCESS);
  }
  // Opens the camera's stream and registers its new-buffer event.
  void OpenStream(const std::string& guid) {
    ASSERT_EQ(p.DevOpenDataStream(dev, (guid + "_Stream").c_str(), &ds), GC_ERR_SUCCESS);
    ASSERT_EQ(p.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS);
  }
  // Announces n buffers of our own memory, queued unless told otherwise; or
  // buffers of the producer's memory, whose entry in memory stays empty.
  void Announce(size_t n, bool queue, size_t bytes, bool producerMemory = false) {
    for (size_t i = 0; i < n; ++i) {
      memory.emplace_back(producerMemory ? 0 : bytes, 0);
      BUFFER_HANDLE handle = nullptr;
      void* user = reinterpret_cast<void*>(0x1000 + i);
      ASSERT_EQ(producerMemory ? p.DSAllocAndAnnounceBuffer(ds, bytes, user, &handle)
                               : p.DSAnnounceBuffer(ds, memory.back().data(), bytes, user, &handle),
                GC_ERR_SUCCESS);
      buffers.push_back(handle);
      if (queue) {
        ASSERT_EQ(p.DSQueueBuffer(ds, handle), GC_ERR_SUCCESS);
      }
    }
  }
  // Closes what is open, stream to library, and pulls the camera.
  void CloseAll() {
    if (ds) p.DSClose(ds);
    if (dev) p.DevClose(dev);
    if (tl) p.TLClose(tl);
    p.GCCloseLib();
    if (camera > 0) u3vsim_unplug(camera, 1);
    platform::unloadInstalledDrivers();
  }
  // The index of an announced buffer, or the number of buffers.
  size_t IndexOf(BUFFER_HANDLE buffer) const {
    size_t i = 0;
    while (i < buffers.size() && buffers[i] != buffer) ++i;
    return i;
  }
  // The next buffer the stream's new-buffer event names, or null with the code.
  BUFFER_HANDLE Next(uint64_t timeoutMs, GC_ERROR* code = nullptr) {
    EVENT_NEW_BUFFER_DATA data{};
    size_t size = sizeof data;
    const GC_ERROR r = p.EventGetData(event, &data, &size, timeoutMs);
    if (code) *code = r;
    return r == GC_ERR_SUCCESS ? data.BufferHandle : nullptr;
  }
  // The stream's grabbing state, as the stream tells it.
  bool Grabbing() {
    bool8_t grabbing = 2;
    size_t size = sizeof grabbing;
    INFO_DATATYPE type = 0;
    EXPECT_EQ(p.DSGetInfo(ds, STREAM_INFO_IS_GRABBING, &type, &grabbing, &size), GC_ERR_SUCCESS);
    return grabbing != 0;
  }
  template <typename T>
  T Info(BUFFER_HANDLE buffer, BUFFER_INFO_CMD command) {
    T value{};
    size_t size = sizeof value;
    INFO_DATATYPE type = 0;
    EXPECT_EQ(p.DSGetBufferInfo(ds, buffer, command, &type, &value, &size), GC_ERR_SUCCESS) << command;
    return value;
  }

  Producer p;
  int camera = 0;
  TL_HANDLE tl = nullptr;
  IF_HANDLE ifc = nullptr;
  DEV_HANDLE dev = nullptr;
  DS_HANDLE ds = nullptr;
  EVENT_HANDLE event = nullptr;  // the stream's new-buffer event, when the test registers it there
  std::vector<std::vector<uint8_t>> memory;
  std::vector<BUFFER_HANDLE> buffers;
};

}  // namespace gentl_test
