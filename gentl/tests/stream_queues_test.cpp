// A GenTL consumer's queue operations over the producer's exports, against a
// simulated camera: revoking a buffer it was handed, and flushes that hand
// out buffers with nothing new in them. The consumer knows the GenTL
// standard alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "opened_stream.h"
#include "producer_loader.h"
#include "sim_frames.h"
#include "u3vsim.h"

namespace gentl_test {
namespace {

constexpr uint32_t kFrame = 256 * 64;
constexpr uint8_t kUntouched = 0xEE;  // no frame of the camera is all 0xEE
constexpr char kGuid[] = "GUIDQ0000001";

enum class Memory { Consumer, Producer };

class GentlStreamQueues : public testing::Test, public OpenedStream {
 protected:
  void TearDown() override { CloseAll(); }
  void Open(const std::string& settings) {
    camera = u3vsim_plug(("guid=" + std::string(kGuid) + ";width=256;height=64;" + settings).c_str());
    ASSERT_GT(camera, 0);
    ASSERT_EQ(p.GCInitLib(), GC_ERR_SUCCESS);
    ASSERT_EQ(p.TLOpen(&tl), GC_ERR_SUCCESS);
    ASSERT_EQ(p.TLUpdateInterfaceList(tl, nullptr, 0), GC_ERR_SUCCESS);
    ASSERT_EQ(p.TLOpenInterface(tl, "Corlis USB3 Vision Ifc", &ifc), GC_ERR_SUCCESS);
    ASSERT_EQ(p.IFUpdateDeviceList(ifc, nullptr, 0), GC_ERR_SUCCESS);
    ASSERT_EQ(p.IFOpenDevice(ifc, kGuid, DEVICE_ACCESS_CONTROL, &dev), GC_ERR_SUCCESS);
    OpenStream();
  }
  void OpenStream() {
    ASSERT_EQ(p.DevOpenDataStream(dev, (std::string(kGuid) + "_Stream").c_str(), &ds), GC_ERR_SUCCESS);
    ASSERT_EQ(p.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS);
  }
  void CloseStream() {
    ASSERT_EQ(p.DSClose(ds), GC_ERR_SUCCESS);
    ds = nullptr;
    event = nullptr;
    buffers.clear();
    memory.clear();
  }
  void Announce(size_t n, Memory kind) { OpenedStream::Announce(n, true, kFrame, kind == Memory::Producer); }
  // Counts and flags of the stream: size_t, uint64_t and bool8_t answers alike.
  uint64_t Stream(STREAM_INFO_CMD command) {
    uint64_t value = 0;
    size_t size = command == STREAM_INFO_IS_GRABBING ? 1 : sizeof value;
    INFO_DATATYPE type = 0;
    EXPECT_EQ(p.DSGetInfo(ds, command, &type, &value, &size), GC_ERR_SUCCESS) << command;
    return value;
  }
  uint32_t AnnouncedRegister() {  // StreamAnnouncedBufferCount
    uint32_t value = 0;
    size_t size = sizeof value;
    EXPECT_EQ(p.GCReadPort(ds, 0x44, &value, &size), GC_ERR_SUCCESS);
    return value;
  }
  size_t EventsQueued() {
    size_t value = 0, size = sizeof value;
    INFO_DATATYPE type = 0;
    EXPECT_EQ(p.EventGetInfo(event, EVENT_NUM_IN_QUEUE, &type, &value, &size), GC_ERR_SUCCESS);
    return value;
  }
  bool WaitForEvents(size_t n) {
    for (int i = 0; i < 600 && EventsQueued() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return EventsQueued() >= n;
  }
};

bool Untouched(const std::vector<uint8_t>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t v) { return v == kUntouched; });
}

// How a buffer came to be delivered and in no queue: the consumer took its
// event, EventFlush dropped the event, or a new start did.
enum class Delivered { Held, EventFlushed, NewStart };

class GentlRevokeDelivered : public GentlStreamQueues, public testing::WithParamInterface<Memory> {};

// The GenTL standard lets a consumer revoke a buffer in no queue, one it was
// handed included. A revoke answered with success takes the buffer out of the
// driver as well: no later flush or acquisition fills it again, no event names
// it, and the announced count agrees, also across a close and a new open.
TEST_P(GentlRevokeDelivered, TakesTheBufferOutOfTheDriver) {
  Open("link=0");
  std::vector<std::vector<uint8_t>> revoked;
  for (int round = 0; round < 20; ++round) {
    const auto way = static_cast<Delivered>(round % 3);
    const ACQ_QUEUE_TYPE flush = (round / 3) % 2 ? ACQ_QUEUE_ALL_TO_INPUT : ACQ_QUEUE_UNQUEUED_TO_INPUT;
    SCOPED_TRACE("round " + std::to_string(round) + ", delivered by " + std::to_string(round % 3) + ", flush " +
                 std::to_string(flush));
    ASSERT_NO_FATAL_FAILURE(Announce(4, GetParam()));
    ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
    BUFFER_HANDLE delivered = nullptr;
    if (way == Delivered::Held) {
      delivered = Next(3000);
      ASSERT_NE(delivered, nullptr);
    } else {
      ASSERT_TRUE(WaitForEvents(1));
      if (way == Delivered::EventFlushed) {
        ASSERT_EQ(p.EventFlush(event), GC_ERR_SUCCESS);
      } else {
        ASSERT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
        ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
      }
    }
    ASSERT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
    for (size_t i = 0; !delivered && i < buffers.size(); ++i)
      if (!Info<bool8_t>(buffers[i], BUFFER_INFO_IS_QUEUED)) delivered = buffers[i];
    ASSERT_NE(delivered, nullptr);
    const size_t index = IndexOf(delivered);
    ASSERT_LT(index, buffers.size());

    void* const expectedUser = Info<void*>(delivered, BUFFER_INFO_USER_PTR);
    void* base = reinterpret_cast<void*>(1);
    void* user = nullptr;
    ASSERT_EQ(p.DSRevokeBuffer(ds, delivered, &base, &user), GC_ERR_SUCCESS);
    EXPECT_EQ(base, memory[index].empty() ? nullptr : memory[index].data());
    EXPECT_EQ(user, expectedUser);
    if (!memory[index].empty()) {
      std::fill(memory[index].begin(), memory[index].end(), kUntouched);
      revoked.push_back(std::move(memory[index]));
    }
    buffers.erase(buffers.begin() + static_cast<std::ptrdiff_t>(index));
    memory.erase(memory.begin() + static_cast<std::ptrdiff_t>(index));
    EXPECT_EQ(Stream(STREAM_INFO_NUM_ANNOUNCED), 3u);
    EXPECT_EQ(AnnouncedRegister(), 3u);
    INFO_DATATYPE type = 0;
    void* gone = nullptr;
    size_t size = sizeof gone;
    EXPECT_EQ(p.DSGetBufferInfo(ds, delivered, BUFFER_INFO_BASE, &type, &gone, &size), GC_ERR_INVALID_HANDLE);

    ASSERT_EQ(p.DSFlushQueue(ds, flush), GC_ERR_SUCCESS);
    EXPECT_EQ(Stream(STREAM_INFO_NUM_QUEUED) + Stream(STREAM_INFO_NUM_AWAIT_DELIVERY), 3u);
    // What stayed in the output queue is taken and queued too.
    while (const BUFFER_HANDLE b = Next(0)) {
      ASSERT_LT(IndexOf(b), buffers.size()) << "an event names a revoked buffer";
      ASSERT_EQ(p.DSQueueBuffer(ds, b), GC_ERR_SUCCESS);
    }
    EXPECT_EQ(Stream(STREAM_INFO_NUM_QUEUED), 3u);
    ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
    for (int frame = 0; frame < 6; ++frame) {
      const BUFFER_HANDLE b = Next(3000);
      ASSERT_NE(b, nullptr) << frame;
      ASSERT_LT(IndexOf(b), buffers.size()) << "an event names a revoked buffer";
      ASSERT_EQ(p.DSQueueBuffer(ds, b), GC_ERR_SUCCESS);
    }
    ASSERT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
    for (const auto& bytes : revoked) EXPECT_TRUE(Untouched(bytes)) << "a revoked buffer was written";
    EXPECT_EQ(Stream(STREAM_INFO_NUM_ANNOUNCED), 3u);

    ASSERT_NO_FATAL_FAILURE(CloseStream());
    ASSERT_NO_FATAL_FAILURE(OpenStream());
    EXPECT_EQ(Stream(STREAM_INFO_NUM_ANNOUNCED), 0u);
    EXPECT_EQ(AnnouncedRegister(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Memories, GentlRevokeDelivered, testing::Values(Memory::Consumer, Memory::Producer),
                         [](const testing::TestParamInfo<Memory>& info) {
                           return std::string(info.param == Memory::Consumer ? "ConsumerMemory" : "ProducerMemory");
                         });

// What a consumer checks of every buffer it is handed in one acquisition:
// one with new data has a frame id no other had; one without has no frame
// id, size or time stamp of an earlier frame.
struct HandedOut {
  std::set<uint64_t> ids, stamps;
  int empty = 0;
};

// ACQ_QUEUE_INPUT_TO_OUTPUT hands out buffers that received nothing since
// they were queued: each reports NEW_DATA 0 and nothing of the frame it held
// before, stopped and while grabbing.
struct FlushToOutput {
  const char* name;
  bool grabbing;
};

void PrintTo(const FlushToOutput& c, std::ostream* os) { *os << c.name; }

class GentlFlushToOutput : public GentlStreamQueues, public testing::WithParamInterface<FlushToOutput> {
 protected:
  void Check(BUFFER_HANDLE b, HandedOut& seen) {
    const size_t index = IndexOf(b);
    ASSERT_LT(index, buffers.size());
    const bool fresh = Info<bool8_t>(b, BUFFER_INFO_NEW_DATA) != 0;
    const uint64_t id = Info<uint64_t>(b, BUFFER_INFO_FRAMEID);
    const uint64_t stamp = Info<uint64_t>(b, BUFFER_INFO_TIMESTAMP);
    const size_t filled = Info<size_t>(b, BUFFER_INFO_SIZE_FILLED);
    if (fresh) {
      EXPECT_TRUE(seen.ids.insert(id).second) << "frame id " << id << " handed out twice";
      seen.stamps.insert(stamp);
      EXPECT_EQ(filled, kFrame);
      EXPECT_TRUE(PatternMatches(memory[index].data(), kFrame, id)) << id;
    } else {
      ++seen.empty;
      EXPECT_EQ(filled, 0u);
      EXPECT_EQ(seen.ids.count(id), 0u) << "frame id " << id << " of an earlier frame";
      EXPECT_EQ(seen.stamps.count(stamp), 0u) << "time stamp of an earlier frame";
    }
  }
};

TEST_P(GentlFlushToOutput, HandsOutNoEarlierFrame) {
  const bool grabbing = GetParam().grabbing;
  Open("link=0;rate=100");
  ASSERT_NO_FATAL_FAILURE(Announce(4, Memory::Consumer));
  HandedOut seen;
  ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
  // Every buffer holds a frame, and is queued again.
  for (int frame = 0; frame < 8; ++frame) {
    const BUFFER_HANDLE b = Next(3000);
    ASSERT_NE(b, nullptr);
    ASSERT_NO_FATAL_FAILURE(Check(b, seen));
    ASSERT_EQ(p.DSQueueBuffer(ds, b), GC_ERR_SUCCESS);
  }
  if (!grabbing) {
    ASSERT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
    while (const BUFFER_HANDLE b = Next(50)) {
      ASSERT_NO_FATAL_FAILURE(Check(b, seen));
      ASSERT_EQ(p.DSQueueBuffer(ds, b), GC_ERR_SUCCESS);
    }
    ASSERT_EQ(Stream(STREAM_INFO_NUM_QUEUED), 4u);
    ASSERT_EQ(p.DSFlushQueue(ds, ACQ_QUEUE_INPUT_TO_OUTPUT), GC_ERR_SUCCESS);
    EXPECT_EQ(Stream(STREAM_INFO_NUM_AWAIT_DELIVERY), 4u);
    while (const BUFFER_HANDLE b = Next(50)) ASSERT_NO_FATAL_FAILURE(Check(b, seen));
    EXPECT_EQ(seen.empty, 4);
    return;
  }
  for (int round = 0; round < 5; ++round) {
    ASSERT_EQ(p.DSFlushQueue(ds, ACQ_QUEUE_INPUT_TO_OUTPUT), GC_ERR_SUCCESS);
    for (int frame = 0; frame < 8; ++frame) {
      const BUFFER_HANDLE b = Next(3000);
      ASSERT_NE(b, nullptr);
      ASSERT_NO_FATAL_FAILURE(Check(b, seen));
      ASSERT_EQ(p.DSQueueBuffer(ds, b), GC_ERR_SUCCESS);
    }
  }
  ASSERT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
  EXPECT_GT(seen.empty, 0);  // the flushes handed out queued buffers before the camera filled them
}

INSTANTIATE_TEST_SUITE_P(States, GentlFlushToOutput,
                         testing::Values(FlushToOutput{"Stopped", false}, FlushToOutput{"Grabbing", true}),
                         [](const testing::TestParamInfo<FlushToOutput>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace gentl_test
