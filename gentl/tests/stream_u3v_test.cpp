// The acquisition road through the GenTL exports: a USB3 Vision camera's data
// stream on the driver module with a simulated camera, its buffers and its
// new-buffer event.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/installed_drivers.h"
#include "opened_stream.h"
#include "producer_loader.h"
#include "sim_frames.h"
#include "u3vsim.h"

namespace gentl_test {
namespace {

constexpr uint32_t kWidth = 256, kHeight = 64, kFrame = kWidth * kHeight;

// Where the fixture's opening starts: the library and everything below it, ...
enum class Level { Library, System, Interface, Device };

class GentlU3vStream : public testing::Test, public OpenedStream {
 protected:
  void SetUp() override {
    camera = u3vsim_plug("guid=GUIDS0000001;width=256;height=64;link=0;first_block=0");
    ASSERT_GT(camera, 0);
    OpenFrom(Level::Library);
  }
  // Opens the library, system, interface, device and stream from that level down.
  void OpenFrom(Level level) {
    if (level == Level::Library) {
      ASSERT_EQ(p.GCInitLib(), GC_ERR_SUCCESS);
    }
    if (level <= Level::System) {
      ASSERT_EQ(p.TLOpen(&tl), GC_ERR_SUCCESS);
      ASSERT_EQ(p.TLUpdateInterfaceList(tl, nullptr, 0), GC_ERR_SUCCESS);
    }
    if (level <= Level::Interface) {
      ASSERT_EQ(p.TLOpenInterface(tl, "Corlis USB3 Vision Ifc", &ifc), GC_ERR_SUCCESS);
      ASSERT_EQ(p.IFUpdateDeviceList(ifc, nullptr, 0), GC_ERR_SUCCESS);
    }
    ASSERT_EQ(p.IFOpenDevice(ifc, "GUIDS0000001", DEVICE_ACCESS_CONTROL, &dev), GC_ERR_SUCCESS);
    uint32_t streams = 0;
    ASSERT_EQ(p.DevGetNumDataStreams(dev, &streams), GC_ERR_SUCCESS);
    ASSERT_EQ(streams, 1u);
    char id[64] = {};
    size_t size = sizeof id;
    ASSERT_EQ(p.DevGetDataStreamID(dev, 0, id, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(id, "GUIDS0000001_Stream");
    ASSERT_EQ(p.DevOpenDataStream(dev, id, &ds), GC_ERR_SUCCESS);
  }
  void TearDown() override {
    if (dev) p.DevClose(dev);
    p.TLClose(tl);
    p.GCCloseLib();
    u3vsim_unplug(camera, 1);
    platform::unloadInstalledDrivers();
  }
  void Announce(size_t n, bool queue = true, size_t bytes = kFrame) { OpenedStream::Announce(n, queue, bytes); }
  template <typename T>
  T BufferInfo(BUFFER_HANDLE buffer, BUFFER_INFO_CMD command, INFO_DATATYPE expected) {
    T value{};
    size_t size = sizeof value;
    INFO_DATATYPE type = 0;
    EXPECT_EQ(p.DSGetBufferInfo(ds, buffer, command, &type, &value, &size), GC_ERR_SUCCESS) << command;
    EXPECT_EQ(type, expected) << command;
    return value;
  }
  // Writes a camera feature register through the device's remote port.
  void Feature(uint64_t offset, uint32_t value) {
    PORT_HANDLE port = nullptr;
    ASSERT_EQ(p.DevGetPort(dev, &port), GC_ERR_SUCCESS);
    size_t size = 4;
    ASSERT_EQ(p.GCWritePort(port, 0x200000 + offset, &value, &size), GC_ERR_SUCCESS) << offset;
  }
  // The driver holds no buffer of the stream and does not grab.
  void ExpectDriverHoldsNothing() {
    size_t announced = 9, size = sizeof announced;
    INFO_DATATYPE type = 0;
    ASSERT_EQ(p.DSGetInfo(ds, STREAM_INFO_NUM_ANNOUNCED, &type, &announced, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(announced, 0u);
    bool8_t grabbing = 1;
    size = 1;
    ASSERT_EQ(p.DSGetInfo(ds, STREAM_INFO_IS_GRABBING, &type, &grabbing, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(grabbing, 0);
  }
  uint32_t StreamWord(uint64_t address) {
    uint32_t value = 0;
    size_t size = 4;
    EXPECT_EQ(p.GCReadPort(ds, address, &value, &size), GC_ERR_SUCCESS) << std::hex << address;
    return value;
  }
};

TEST_F(GentlU3vStream, AThousandFramesAlongTheAcquisitionRoad) {
  Announce(4);
  EVENT_HANDLE event = nullptr;
  ASSERT_EQ(p.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS);
  ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
  EXPECT_EQ(StreamWord(0x64), 1u);  // StreamIsGrabbing
  uint64_t last = 0;
  for (int frame = 0; frame < 1000; ++frame) {
    EVENT_NEW_BUFFER_DATA data{};
    size_t size = sizeof data;
    ASSERT_EQ(p.EventGetData(event, &data, &size, 3000), GC_ERR_SUCCESS) << frame;
    ASSERT_EQ(size, 16u);
    size_t index = 0;
    while (index < buffers.size() && buffers[index] != data.BufferHandle) ++index;
    ASSERT_LT(index, buffers.size());
    EXPECT_EQ(data.pUserPointer, reinterpret_cast<void*>(0x1000 + index));
    const BUFFER_HANDLE b = data.BufferHandle;
    EXPECT_EQ((BufferInfo<size_t>(b, BUFFER_INFO_PAYLOADTYPE, INFO_DATATYPE_SIZET)), size_t{PAYLOAD_TYPE_IMAGE});
    EXPECT_EQ((BufferInfo<size_t>(b, BUFFER_INFO_WIDTH, INFO_DATATYPE_SIZET)), kWidth);
    EXPECT_EQ((BufferInfo<size_t>(b, BUFFER_INFO_HEIGHT, INFO_DATATYPE_SIZET)), kHeight);
    EXPECT_EQ((BufferInfo<uint64_t>(b, BUFFER_INFO_PIXELFORMAT, INFO_DATATYPE_UINT64)), 0x01080001u);
    EXPECT_EQ((BufferInfo<size_t>(b, BUFFER_INFO_SIZE_FILLED, INFO_DATATYPE_SIZET)), kFrame);
    EXPECT_EQ((BufferInfo<bool8_t>(b, BUFFER_INFO_IS_INCOMPLETE, INFO_DATATYPE_BOOL8)), 0);
    EXPECT_EQ((BufferInfo<int32_t>(b, BUFFER_INFO_PIXEL_ENDIANNESS, INFO_DATATYPE_INT32)), PIXELENDIANNESS_LITTLE);
    const uint64_t id = BufferInfo<uint64_t>(b, BUFFER_INFO_FRAMEID, INFO_DATATYPE_UINT64);
    if (frame) {
      EXPECT_GT(id, last) << frame;
    }
    last = id;
    ASSERT_TRUE(PatternMatches(memory[index].data(), kFrame, id)) << frame;
    ASSERT_EQ(p.DSQueueBuffer(ds, b), GC_ERR_SUCCESS) << frame;
  }
  uint64_t delivered = 0;
  size_t size = sizeof delivered;
  INFO_DATATYPE type = 0;
  ASSERT_EQ(p.DSGetInfo(ds, STREAM_INFO_NUM_DELIVERED, &type, &delivered, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(delivered, 1000u);
  EXPECT_EQ(StreamWord(0x4C), 1000u);  // StreamDeliveredFrameCount
  ASSERT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
  EXPECT_EQ(StreamWord(0x64), 0u);
  ASSERT_EQ(p.DSFlushQueue(ds, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
  for (size_t i = 0; i < buffers.size(); ++i) {
    void* base = nullptr;
    void* user = nullptr;
    ASSERT_EQ(p.DSRevokeBuffer(ds, buffers[i], &base, &user), GC_ERR_SUCCESS);
    EXPECT_EQ(base, memory[i].data());
    EXPECT_EQ(user, reinterpret_cast<void*>(0x1000 + i));
  }
  EXPECT_EQ(StreamWord(0x44), 0u);
  ASSERT_EQ(p.GCUnregisterEvent(ds, EVENT_NEW_BUFFER), GC_ERR_SUCCESS);
  ASSERT_EQ(p.DSClose(ds), GC_ERR_SUCCESS);
}

// A consumer that stops taking buffers for a while loses frames, never
// silently: each frame missing from the ids it gets is counted as an underrun
// by then, and after the stop every block the stream started was either
// handed over or counted.
TEST_F(GentlU3vStream, AConsumerThatFallsBehindLosesOnlyCountedFrames) {
  PORT_HANDLE port = nullptr;
  ASSERT_EQ(p.DevGetPort(dev, &port), GC_ERR_SUCCESS);
  const double rate = 200.0;  // AcquisitionFrameRate
  size_t size = sizeof rate;
  ASSERT_EQ(p.GCWritePort(port, 0x200000 + 0x50, &rate, &size), GC_ERR_SUCCESS);
  Announce(3);
  EVENT_HANDLE event = nullptr;
  ASSERT_EQ(p.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS);
  ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
  INFO_DATATYPE type = 0;
  const auto underruns = [&] {
    uint64_t value = 0;
    size_t n = sizeof value;
    EXPECT_EQ(p.DSGetInfo(ds, STREAM_INFO_NUM_UNDERRUN, &type, &value, &n), GC_ERR_SUCCESS);
    return value;
  };
  uint64_t received = 0, missing = 0, last = 0;
  // Takes one frame; false when none came within the time-out.
  const auto take = [&](uint64_t timeoutMs, bool requeue) {
    EVENT_NEW_BUFFER_DATA data{};
    size_t n = sizeof data;
    if (p.EventGetData(event, &data, &n, timeoutMs) != GC_ERR_SUCCESS) return false;
    const BUFFER_HANDLE b = data.BufferHandle;
    const size_t index = IndexOf(b);
    EXPECT_LT(index, buffers.size());
    if (index >= buffers.size()) return false;
    const uint64_t id = BufferInfo<uint64_t>(b, BUFFER_INFO_FRAMEID, INFO_DATATYPE_UINT64);
    if (received) {
      EXPECT_GT(id, last) << received;
      if (id > last + 1) {
        missing += id - last - 1;
        EXPECT_LE(missing, underruns()) << "frames up to " << id << " lost without being counted";
      }
    }
    if (!BufferInfo<bool8_t>(b, BUFFER_INFO_IS_INCOMPLETE, INFO_DATATYPE_BOOL8)) {
      EXPECT_TRUE(PatternMatches(memory[index].data(), kFrame, id)) << id;
    }
    last = id;
    ++received;
    if (requeue) {
      EXPECT_EQ(p.DSQueueBuffer(ds, b), GC_ERR_SUCCESS) << received;
    }
    return true;
  };
  for (int frame = 0; frame < 60; ++frame) {
    if (frame == 20) {  // falls behind until the camera has outrun the three buffers
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (underruns() < 5 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(take(3000, true)) << frame;
  }
  EXPECT_GE(missing, 5u);
  ASSERT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
  while (take(50, false)) {
  }
  uint64_t started = 0;
  size = sizeof started;
  ASSERT_EQ(p.DSGetInfo(ds, STREAM_INFO_NUM_STARTED, &type, &started, &size), GC_ERR_SUCCESS);
  const uint64_t counted = underruns();
  EXPECT_LE(missing, counted);
  EXPECT_EQ(started, received + counted);
  EXPECT_EQ(StreamWord(0x50), counted);  // StreamLostFrameCount
  ASSERT_EQ(p.GCUnregisterEvent(ds, EVENT_NEW_BUFFER), GC_ERR_SUCCESS);
}

// A close function given another kind of module's handle closes nothing.
TEST_F(GentlU3vStream, CloseFunctionsTakeOnlyTheirOwnKindOfHandle) {
  Announce(1, false);
  struct Case {
    const char* name;
    GC_ERROR (*close)(Producer&, void*);
    void* handle;
  };
  const Case cases[] = {
      {"DevClose(stream)", [](Producer& q, void* h) { return q.DevClose(h); }, ds},
      {"DevClose(interface)", [](Producer& q, void* h) { return q.DevClose(h); }, ifc},
      {"DSClose(device)", [](Producer& q, void* h) { return q.DSClose(h); }, dev},
      {"DSClose(buffer)", [](Producer& q, void* h) { return q.DSClose(h); }, buffers[0]},
      {"IFClose(system)", [](Producer& q, void* h) { return q.IFClose(h); }, tl},
      {"IFClose(device)", [](Producer& q, void* h) { return q.IFClose(h); }, dev},
      {"TLClose(interface)", [](Producer& q, void* h) { return q.TLClose(h); }, ifc},
      {"TLClose(stream)", [](Producer& q, void* h) { return q.TLClose(h); }, ds},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.close(p, c.handle), GC_ERR_INVALID_HANDLE) << c.name;
    EXPECT_EQ(p.LastError(), std::make_pair(GC_ERROR{GC_ERR_INVALID_HANDLE}, std::string("Module handle is invalid!"))) << c.name;
  }
  // Everything is still open.
  INFO_DATATYPE type = 0;
  char text[256];
  size_t size = sizeof text;
  EXPECT_EQ(p.TLGetInfo(tl, TL_INFO_ID, &type, text, &size), GC_ERR_SUCCESS);
  size = sizeof text;
  EXPECT_EQ(p.IFGetInfo(ifc, INTERFACE_INFO_ID, &type, text, &size), GC_ERR_SUCCESS);
  size = sizeof text;
  EXPECT_EQ(p.DevGetInfo(dev, DEVICE_INFO_ID, &type, text, &size), GC_ERR_SUCCESS);
  size = sizeof text;
  EXPECT_EQ(p.DSGetInfo(ds, STREAM_INFO_ID, &type, text, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(BufferInfo<void*>(buffers[0], BUFFER_INFO_BASE, INFO_DATATYPE_PTR), memory[0].data());
  // And each closes with its own function.
  EXPECT_EQ(p.DSClose(ds), GC_ERR_SUCCESS);
  ds = nullptr;
  EXPECT_EQ(p.DevClose(dev), GC_ERR_SUCCESS);
  dev = nullptr;
  EXPECT_EQ(p.IFClose(ifc), GC_ERR_SUCCESS);
  EXPECT_EQ(p.TLClose(tl), GC_ERR_SUCCESS);
}

// Buffers flushed from the input pool to the output queue reach the consumer
// as new-buffer events, each once, and can be queued again from there.
TEST_F(GentlU3vStream, BuffersFlushedToTheOutputQueueArriveAsEvents) {
  Announce(3);
  EVENT_HANDLE event = nullptr;
  ASSERT_EQ(p.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS);
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(p.DSFlushQueue(ds, ACQ_QUEUE_INPUT_TO_OUTPUT), GC_ERR_SUCCESS);
    std::vector<BUFFER_HANDLE> delivered;
    for (size_t i = 0; i < buffers.size(); ++i) {
      EVENT_NEW_BUFFER_DATA data{};
      size_t size = sizeof data;
      ASSERT_EQ(p.EventGetData(event, &data, &size, 1000), GC_ERR_SUCCESS) << round << " " << i;
      const size_t index = IndexOf(data.BufferHandle);
      ASSERT_LT(index, buffers.size());
      EXPECT_EQ(data.pUserPointer, reinterpret_cast<void*>(0x1000 + index));
      EXPECT_EQ(std::count(delivered.begin(), delivered.end(), data.BufferHandle), 0);
      delivered.push_back(data.BufferHandle);
    }
    EVENT_NEW_BUFFER_DATA data{};
    size_t size = sizeof data;
    EXPECT_EQ(p.EventGetData(event, &data, &size, 50), GC_ERR_TIMEOUT) << round;
    for (BUFFER_HANDLE b : delivered) ASSERT_EQ(p.DSQueueBuffer(ds, b), GC_ERR_SUCCESS) << round;
  }
  ASSERT_EQ(p.GCUnregisterEvent(ds, EVENT_NEW_BUFFER), GC_ERR_SUCCESS);
}

TEST_F(GentlU3vStream, RefusalsOfTheStream) {
  INFO_DATATYPE type = 0;
  size_t size = 0;
  // Registers: the stream's type, the refused loss handling extent.
  EXPECT_EQ(StreamWord(0x40), 4u);
  uint32_t value = 7;
  size = 4;
  EXPECT_LT(p.GCWritePort(ds, 0x74, &value, &size), 0);
  EXPECT_EQ(StreamWord(0x74), 5u);
  // Information.
  char text[64] = {};
  size = sizeof text;
  EXPECT_EQ(p.DSGetInfo(ds, STREAM_INFO_NUM_CHUNKS_MAX, &type, text, &size), GC_ERR_NOT_AVAILABLE);
  size = sizeof text;
  EXPECT_EQ(p.DSGetInfo(ds, 14, &type, text, &size), GC_ERR_NOT_IMPLEMENTED);
  EXPECT_EQ(type, INFO_DATATYPE_UNKNOWN);
  EXPECT_EQ(size, 0u);
  size = sizeof text;
  ASSERT_EQ(p.DSGetInfo(ds, STREAM_INFO_ID, &type, text, &size), GC_ERR_SUCCESS);
  EXPECT_STREQ(text, "GUIDS0000001_Stream");

  // Starting: the count, the flags, too few buffers.
  EXPECT_EQ(p.DSStartAcquisition(ds, 0, 0), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(p.LastError().second, "Invalid Parameter: iNumToAcquire is 0!");
  EXPECT_EQ(p.DSStartAcquisition(ds, 1, GENTL_INFINITE), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(p.LastError().second, "Start flags 1 is invalid! Only ACQ_START_FLAGS_DEFAULT supported.");
  Announce(2, false);
  EXPECT_EQ(p.DSStartAcquisition(ds, 0, GENTL_INFINITE), GC_ERR_INVALID_BUFFER);
  EXPECT_EQ(p.LastError().second, "Insufficient number of announced buffers! Required: 3, Announced: 2.");
  EXPECT_EQ(StreamWord(0x64), 0u);

  // Announcing and queueing.
  BUFFER_HANDLE again = nullptr;
  EXPECT_EQ(p.DSAnnounceBuffer(ds, memory[0].data(), kFrame, nullptr, &again), GC_ERR_RESOURCE_IN_USE);
  EXPECT_EQ(p.LastError().second, "Buffer is announced already!");
  EXPECT_EQ(StreamWord(0x44), 2u);
  value = 0xAB;
  size = 4;
  ASSERT_EQ(p.GCWritePort(ds, 0x94, &value, &size), GC_ERR_SUCCESS);
  ASSERT_EQ(p.DSQueueBuffer(ds, buffers[0]), GC_ERR_SUCCESS);
  EXPECT_EQ(memory[0], std::vector<uint8_t>(kFrame, 0xAB));
  EXPECT_EQ(memory[1], std::vector<uint8_t>(kFrame, 0));
  EXPECT_EQ(p.DSQueueBuffer(ds, buffers[0]), GC_ERR_ACCESS_DENIED);
  EXPECT_EQ(p.LastError().second,
            "Buffer with handle " + std::to_string(reinterpret_cast<uint64_t>(buffers[0])) + " is queued!");
  void* base = nullptr;
  EXPECT_EQ(p.DSRevokeBuffer(ds, buffers[0], &base, nullptr), GC_ERR_BUSY);
  EXPECT_EQ(p.LastError().second, "Buffer is queued!");
  EXPECT_EQ((BufferInfo<bool8_t>(buffers[0], BUFFER_INFO_IS_QUEUED, INFO_DATATYPE_BOOL8)), 1);
  EXPECT_EQ((BufferInfo<bool8_t>(buffers[1], BUFFER_INFO_IS_QUEUED, INFO_DATATYPE_BOOL8)), 0);
  EXPECT_EQ((BufferInfo<size_t>(buffers[1], BUFFER_INFO_PAYLOADTYPE, INFO_DATATYPE_SIZET)), 0u);
  size = 8;
  EXPECT_EQ(p.DSGetBufferInfo(ds, buffers[1], BUFFER_INFO_CUSTOM_ID, &type, &value, &size), GC_ERR_NOT_IMPLEMENTED);
  EXPECT_EQ(p.LastError().second, "Leader status is not implemented!");

  // Grabbing: no announce, a second start refused.
  Announce(1);
  ASSERT_EQ(p.DSQueueBuffer(ds, buffers[1]), GC_ERR_SUCCESS);
  ASSERT_EQ(p.DSStartAcquisition(ds, 0, GENTL_INFINITE), GC_ERR_SUCCESS);
  std::vector<uint8_t> extra(kFrame);
  EXPECT_EQ(p.DSAnnounceBuffer(ds, extra.data(), kFrame, nullptr, &again), GC_ERR_BUSY);
  EXPECT_EQ(p.LastError().second, "Stream is started!");
  EXPECT_EQ(p.DSStartAcquisition(ds, 0, GENTL_INFINITE), GC_ERR_RESOURCE_IN_USE);
  EXPECT_EQ(p.DSStopAcquisition(ds, 2), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(StreamWord(0x64), 1u);
  ASSERT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_KILL), GC_ERR_SUCCESS);
  EXPECT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_KILL), GC_ERR_RESOURCE_IN_USE);
  EXPECT_EQ(p.LastError().second, "Stream is not started!");
  EXPECT_EQ(p.DSFlushQueue(ds, 5), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(p.LastError().second, "Queue type 5 is invalid!");
}

TEST_F(GentlU3vStream, EventWaitsEndByTimeOutKillAndClose) {
  Announce(3);
  EVENT_HANDLE event = nullptr;
  ASSERT_EQ(p.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS);
  EVENT_HANDLE twice = nullptr;
  EXPECT_EQ(p.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &twice), GC_ERR_RESOURCE_IN_USE);
  EVENT_NEW_BUFFER_DATA data{};
  size_t size = sizeof data;
  // Nothing is coming: a time-out of 0 ends at once and leaves no wait behind,
  // so a kill now is kept for the next call instead of ending a wait.
  EXPECT_EQ(p.EventGetData(event, &data, &size, 0), GC_ERR_TIMEOUT);
  ASSERT_EQ(p.EventKill(event), GC_ERR_SUCCESS);
  EXPECT_EQ(p.EventGetData(event, &data, &size, 0), GC_ERR_ABORT);
  EXPECT_EQ(p.LastError().second, "Event was killed! Number of remaining GetData() rejects: 1.");
  // A kill from another thread ends an endless wait.
  auto waiting = std::async(std::launch::async, [&] {
    EVENT_NEW_BUFFER_DATA mine{};
    size_t mySize = sizeof mine;
    return p.EventGetData(event, &mine, &mySize, GENTL_INFINITE);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(p.EventKill(event), GC_ERR_SUCCESS);
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(waiting.get(), GC_ERR_ABORT);

  // A null buffer takes one event and reports its size.
  ASSERT_EQ(p.DSStartAcquisition(ds, 0, GENTL_INFINITE), GC_ERR_SUCCESS);
  size = 0;
  ASSERT_EQ(p.EventGetData(event, nullptr, &size, 3000), GC_ERR_SUCCESS);
  EXPECT_EQ(size, 16u);
  size = sizeof data;
  ASSERT_EQ(p.EventGetData(event, &data, &size, 3000), GC_ERR_SUCCESS);
  uint64_t numeric = 0;
  size_t infoSize = sizeof numeric;
  INFO_DATATYPE type = 0;
  ASSERT_EQ(p.EventGetDataInfo(event, &data, sizeof data, EVENT_DATA_NUMID, &type, &numeric, &infoSize),
            GC_ERR_SUCCESS);
  EXPECT_EQ(numeric, reinterpret_cast<uint64_t>(data.BufferHandle));
  EXPECT_EQ(p.EventGetDataInfo(event, &data, 24, EVENT_DATA_ID, &type, &numeric, &infoSize), GC_ERR_INVALID_PARAMETER);

  // A wait still running when the stream closes is woken and leaves first.
  ASSERT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_KILL), GC_ERR_SUCCESS);
  ASSERT_EQ(p.DSFlushQueue(ds, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
  ASSERT_EQ(p.EventFlush(event), GC_ERR_SUCCESS);
  auto endless = std::async(std::launch::async, [&] {
    EVENT_NEW_BUFFER_DATA mine{};
    size_t mySize = sizeof mine;
    return p.EventGetData(event, &mine, &mySize, GENTL_INFINITE);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(p.DSClose(ds), GC_ERR_SUCCESS);
  ASSERT_EQ(endless.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_LT(endless.get(), 0);
  size = sizeof data;
  EXPECT_EQ(p.EventGetData(event, &data, &size, 0), GC_ERR_INVALID_HANDLE);
}

TEST_F(GentlU3vStream, ClosingAGrabbingStreamStopsFlushesAndRevokes) {
  Announce(4);
  ASSERT_EQ(p.DSStartAcquisition(ds, 0, GENTL_INFINITE), GC_ERR_SUCCESS);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(p.DSClose(ds), GC_ERR_SUCCESS);
  char id[64] = "GUIDS0000001_Stream";
  ASSERT_EQ(p.DevOpenDataStream(dev, id, &ds), GC_ERR_SUCCESS);
  EXPECT_EQ(StreamWord(0x44), 0u);
  EXPECT_EQ(StreamWord(0x64), 0u);
  ExpectDriverHoldsNothing();
}

// A close above the stream (device, interface, system or library) ends the
// stream while the driver still serves it: the acquisition stops and every
// buffer is flushed and revoked in the driver before the buffer modules (with
// the information areas the driver writes) are freed. A consumer keeps every
// buffer queued up to the close, so the driver is writing into them when it
// comes.
struct CloseAbove {
  const char* name;
  GC_ERROR (*close)(Producer& p, TL_HANDLE tl, IF_HANDLE ifc, DEV_HANDLE dev);
  Level reopenFrom;
};

void PrintTo(const CloseAbove& close, std::ostream* out) { *out << close.name; }

class GentlU3vStreamClosedAbove : public GentlU3vStream, public testing::WithParamInterface<CloseAbove> {};

TEST_P(GentlU3vStreamClosedAbove, StopsTheGrabbingStreamBeforeTheBuffersGo) {
  Announce(8);
  EVENT_HANDLE event = nullptr;
  ASSERT_EQ(p.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS);
  ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
  std::atomic<int> frames{0};
  auto consumer = std::async(std::launch::async, [&] {
    for (;;) {
      EVENT_NEW_BUFFER_DATA data{};
      size_t size = sizeof data;
      if (p.EventGetData(event, &data, &size, 3000) != GC_ERR_SUCCESS) return;
      ++frames;
      if (p.DSQueueBuffer(ds, data.BufferHandle) != GC_ERR_SUCCESS) return;
    }
  });
  for (int waited = 0; frames.load() < 20 && waited < 10000; waited += 5)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_GE(frames.load(), 20);
  ASSERT_EQ(GetParam().close(p, tl, ifc, dev), GC_ERR_SUCCESS);
  dev = nullptr;
  ASSERT_EQ(consumer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // Nothing lands in the caller's memory after the close.
  for (auto& m : memory) std::fill(m.begin(), m.end(), uint8_t{0x5A});
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (auto& m : memory) EXPECT_EQ(std::count(m.begin(), m.end(), uint8_t{0x5A}), static_cast<long>(m.size()));
  memory.clear();
  OpenFrom(GetParam().reopenFrom);
  ExpectDriverHoldsNothing();
}

INSTANTIATE_TEST_SUITE_P(
    Closes, GentlU3vStreamClosedAbove,
    testing::Values(
        CloseAbove{"Device", [](Producer& p, TL_HANDLE, IF_HANDLE, DEV_HANDLE dev) { return p.DevClose(dev); }, Level::Device},
        CloseAbove{"Interface", [](Producer& p, TL_HANDLE, IF_HANDLE ifc, DEV_HANDLE) { return p.IFClose(ifc); }, Level::Interface},
        CloseAbove{"System", [](Producer& p, TL_HANDLE tl, IF_HANDLE, DEV_HANDLE) { return p.TLClose(tl); }, Level::System},
        CloseAbove{"Library", [](Producer& p, TL_HANDLE, IF_HANDLE, DEV_HANDLE) { return p.GCCloseLib(); }, Level::Library}),
    [](const testing::TestParamInfo<CloseAbove>& info) { return std::string(info.param.name); });

TEST_F(GentlU3vStream, TrailerStatusChunksCameraEventsAndPipeReset) {
  Announce(3, true, kFrame + 4096);  // room for the chunks
  EVENT_HANDLE event = nullptr;
  ASSERT_EQ(p.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS);
  auto next = [&]() -> BUFFER_HANDLE {
    EVENT_NEW_BUFFER_DATA data{};
    size_t size = sizeof data;
    EXPECT_EQ(p.EventGetData(event, &data, &size, 3000), GC_ERR_SUCCESS);
    return data.BufferHandle;
  };
  // A block whose trailer reports a status: incomplete, and the status through 1001.
  ASSERT_EQ(u3vsim_fault(camera, "trailer_status=5", 1), 0);
  ASSERT_EQ(p.DSStartAcquisition(ds, 0, 1), GC_ERR_SUCCESS);
  BUFFER_HANDLE b = next();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ((BufferInfo<bool8_t>(b, BUFFER_INFO_IS_INCOMPLETE, INFO_DATATYPE_BOOL8)), 1);
  EXPECT_EQ((BufferInfo<uint16_t>(b, static_cast<BUFFER_INFO_CMD>(1001), INFO_DATATYPE_UINT16)), 5u);
  size_t count = 0;
  EXPECT_EQ(p.DSGetBufferChunkData(ds, b, nullptr, &count), GC_ERR_NO_DATA);
  EXPECT_EQ(p.LastError().second, "Buffer is incomplete!");
  ASSERT_EQ(p.DSQueueBuffer(ds, b), GC_ERR_SUCCESS);
  p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_KILL);

  // Chunk mode: the image with its chunks.
  Feature(0x64, 1);  // ChunkModeActive
  // The payload size asked again, as a consumer does after a change: the driver reads the camera's anew.
  size_t payload = 0, payloadSize = sizeof payload;
  INFO_DATATYPE payloadType = 0;
  ASSERT_EQ(p.DSGetInfo(ds, STREAM_INFO_PAYLOAD_SIZE, &payloadType, &payload, &payloadSize), GC_ERR_SUCCESS);
  EXPECT_GT(payload, kFrame);
  ASSERT_EQ(p.DSStartAcquisition(ds, 0, GENTL_INFINITE), GC_ERR_SUCCESS);
  b = next();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ((BufferInfo<size_t>(b, BUFFER_INFO_PAYLOADTYPE, INFO_DATATYPE_SIZET)), size_t{PAYLOAD_TYPE_IMAGE});
  EXPECT_EQ((BufferInfo<bool8_t>(b, BUFFER_INFO_CONTAINS_CHUNKDATA, INFO_DATATYPE_BOOL8)), 1);
  EXPECT_EQ((BufferInfo<size_t>(b, BUFFER_INFO_WIDTH, INFO_DATATYPE_SIZET)), kWidth);
  size_t size = 0;
  INFO_DATATYPE type = 0;
  ASSERT_EQ(p.DSGetBufferChunkData(ds, b, nullptr, &count), GC_ERR_SUCCESS) << p.LastError().second;
  EXPECT_EQ(count, 4u);  // image, timestamp, exposure time, gain
  std::vector<SINGLE_CHUNK_DATA> chunks(count);
  size_t shortCount = 1;
  EXPECT_EQ(p.DSGetBufferChunkData(ds, b, chunks.data(), &shortCount), GC_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(p.LastError().second, "Chunk data buffer overflow! Required: 4, Provided: 1.");
  ASSERT_EQ(p.DSGetBufferChunkData(ds, b, chunks.data(), &count), GC_ERR_SUCCESS);
  EXPECT_EQ(chunks.back().ChunkID, 0x0001u);  // the image, first in memory, listed last
  EXPECT_EQ(chunks.back().ChunkOffset, 0);
  EXPECT_GE(chunks.back().ChunkLength, size_t{kFrame});
  ASSERT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_KILL), GC_ERR_SUCCESS);

  // A camera event: its id as the event data's ID.
  EVENT_HANDLE remote = nullptr;
  ASSERT_EQ(p.GCRegisterEvent(dev, EVENT_REMOTE_DEVICE, &remote), GC_ERR_SUCCESS);
  const uint8_t eventData[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(u3vsim_event(camera, 0x9001, eventData, sizeof eventData), 0);
  std::vector<uint8_t> received(1024);
  size = received.size();
  ASSERT_EQ(p.EventGetData(remote, received.data(), &size, 3000), GC_ERR_SUCCESS);
  char id[8] = {};
  size_t idSize = sizeof id;
  ASSERT_EQ(p.EventGetDataInfo(remote, received.data(), size, EVENT_DATA_ID, &type, id, &idSize), GC_ERR_SUCCESS);
  EXPECT_STREQ(id, "9001");
  EXPECT_EQ(idSize, 5u);
  EXPECT_EQ(type, INFO_DATATYPE_STRING);
  ASSERT_EQ(p.GCUnregisterEvent(dev, EVENT_REMOTE_DEVICE), GC_ERR_SUCCESS);

  // ExReg_TestStall resets the camera's stream pipe.
  uint32_t pipe = 0x82;
  size = 4;
  EXPECT_EQ(p.GCWritePort(dev, 0x494, &pipe, &size), GC_ERR_SUCCESS);
}

// Chunk data alone, then the image again: each block comes back whole through the exports.
TEST_F(GentlU3vStream, ChunkOnlyBlocksThroughTheExports) {
  Feature(0x64, 1);  // ChunkModeActive
  Feature(0x68, 0);  // ChunkSelector: the image
  Feature(0x6C, 0);  // ChunkEnable: off, so only the three data chunks are sent
  size_t payload = 0, payloadSize = sizeof payload;
  INFO_DATATYPE payloadType = 0;
  ASSERT_EQ(p.DSGetInfo(ds, STREAM_INFO_PAYLOAD_SIZE, &payloadType, &payload, &payloadSize), GC_ERR_SUCCESS);
  EXPECT_EQ(payload, 3u * 16);
  Announce(3, true, 4096);
  EVENT_HANDLE event = nullptr;
  ASSERT_EQ(p.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS);
  auto next = [&]() -> BUFFER_HANDLE {
    EVENT_NEW_BUFFER_DATA data{};
    size_t size = sizeof data;
    return p.EventGetData(event, &data, &size, 3000) == GC_ERR_SUCCESS ? data.BufferHandle : nullptr;
  };
  ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
  for (int frame = 0; frame < 5; ++frame) {
    const BUFFER_HANDLE b = next();
    ASSERT_NE(b, nullptr) << frame;
    EXPECT_EQ((BufferInfo<bool8_t>(b, BUFFER_INFO_IS_INCOMPLETE, INFO_DATATYPE_BOOL8)), 0) << frame;
    EXPECT_EQ((BufferInfo<size_t>(b, BUFFER_INFO_PAYLOADTYPE, INFO_DATATYPE_SIZET)), size_t{PAYLOAD_TYPE_CHUNK_ONLY});
    EXPECT_EQ((BufferInfo<bool8_t>(b, BUFFER_INFO_CONTAINS_CHUNKDATA, INFO_DATATYPE_BOOL8)), 1);
    EXPECT_EQ((BufferInfo<size_t>(b, BUFFER_INFO_SIZE_FILLED, INFO_DATATYPE_SIZET)), 3u * 16);
    size_t width = 0, widthSize = sizeof width;
    INFO_DATATYPE type = 0;
    EXPECT_EQ(p.DSGetBufferInfo(ds, b, BUFFER_INFO_WIDTH, &type, &width, &widthSize), GC_ERR_NOT_AVAILABLE);
    EXPECT_EQ(p.LastError().second,
              "Width is not available as payload type is not 'Image'! Payload type is 8");
    size_t count = 0;
    ASSERT_EQ(p.DSGetBufferChunkData(ds, b, nullptr, &count), GC_ERR_SUCCESS) << p.LastError().second;
    EXPECT_EQ(count, 3u);  // timestamp, exposure time, gain
    std::vector<SINGLE_CHUNK_DATA> chunks(count);
    ASSERT_EQ(p.DSGetBufferChunkData(ds, b, chunks.data(), &count), GC_ERR_SUCCESS);
    for (const auto& chunk : chunks) {
      EXPECT_EQ(chunk.ChunkLength, 8) << std::hex << chunk.ChunkID;
      EXPECT_TRUE(chunk.ChunkID >= 0x1001 && chunk.ChunkID <= 0x1003) << std::hex << chunk.ChunkID;
    }
    ASSERT_EQ(p.DSQueueBuffer(ds, b), GC_ERR_SUCCESS);
  }
  ASSERT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_KILL), GC_ERR_SUCCESS);

  Feature(0x6C, 1);  // the image chunk again
  ASSERT_EQ(p.DSGetInfo(ds, STREAM_INFO_PAYLOAD_SIZE, &payloadType, &payload, &payloadSize), GC_ERR_SUCCESS);
  ASSERT_GT(payload, kFrame);
  ASSERT_EQ(p.DSFlushQueue(ds, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
  for (BUFFER_HANDLE b : buffers) p.DSRevokeBuffer(ds, b, nullptr, nullptr);
  buffers.clear();
  Announce(3, true, kFrame + 4096);
  ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
  for (int frame = 0; frame < 3; ++frame) {
    const BUFFER_HANDLE b = next();
    ASSERT_NE(b, nullptr) << frame;
    EXPECT_EQ((BufferInfo<bool8_t>(b, BUFFER_INFO_IS_INCOMPLETE, INFO_DATATYPE_BOOL8)), 0) << frame;
    EXPECT_EQ((BufferInfo<size_t>(b, BUFFER_INFO_PAYLOADTYPE, INFO_DATATYPE_SIZET)), size_t{PAYLOAD_TYPE_IMAGE});
    EXPECT_EQ((BufferInfo<size_t>(b, BUFFER_INFO_WIDTH, INFO_DATATYPE_SIZET)), kWidth);
    size_t count = 0;
    ASSERT_EQ(p.DSGetBufferChunkData(ds, b, nullptr, &count), GC_ERR_SUCCESS) << p.LastError().second;
    EXPECT_EQ(count, 4u);
    ASSERT_EQ(p.DSQueueBuffer(ds, b), GC_ERR_SUCCESS);
  }
  ASSERT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_KILL), GC_ERR_SUCCESS);
}

}  // namespace
}  // namespace gentl_test
