// A GenTL consumer's queue operations over the producer's exports, against a
// simulated camera: revoking a buffer it was handed, flushes that hand out
// buffers with nothing new in them, and a random mix of every queue
// operation from two threads. The consumer knows the GenTL standard alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <string_view>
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

// A random mix of queue operations from two threads, one step at a time, as
// a consumer with a grab thread and a control thread does: queue, revoke, the
// five flushes, start, stop with and without kill, close and reopen, announce
// and taking events. After every step no buffer was handed out twice, nor
// while queued or being filled, nothing writes what the consumer holds or
// got back, and every count the stream reports is the true one.
class GentlQueueMix : public GentlStreamQueues {
 protected:
  struct Kept {
    bool held = false;  // handed out and not given back since
    size_t contents = 0;  // of its memory when handed out
  };
  static size_t Contents(const std::vector<uint8_t>& bytes) {
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  bool Busy(BUFFER_HANDLE b) {
    return Info<bool8_t>(b, BUFFER_INFO_IS_QUEUED) || Info<bool8_t>(b, BUFFER_INFO_IS_ACQUIRING);
  }
  void Forget(size_t i) {
    if (!memory[i].empty()) {
      std::fill(memory[i].begin(), memory[i].end(), kUntouched);
      revoked.push_back(std::move(memory[i]));
      if (revoked.size() > 8) revoked.pop_front();
    }
    buffers.erase(buffers.begin() + static_cast<std::ptrdiff_t>(i));
    memory.erase(memory.begin() + static_cast<std::ptrdiff_t>(i));
    kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i));
  }

  void Take(uint64_t timeoutMs) {
    GC_ERROR code = GC_ERR_SUCCESS;
    const BUFFER_HANDLE b = Next(timeoutMs, &code);
    if (!b) {
      EXPECT_EQ(code, GC_ERR_TIMEOUT);
      return;
    }
    ++taken;
    const size_t i = IndexOf(b);
    ASSERT_LT(i, buffers.size()) << "an event names a buffer that is not announced";
    EXPECT_FALSE(kept[i].held) << "buffer " << i << " handed out twice";
    EXPECT_FALSE(Busy(b)) << "buffer " << i << " handed out while queued or being filled";
    const bool fresh = Info<bool8_t>(b, BUFFER_INFO_NEW_DATA) != 0;
    const uint64_t id = Info<uint64_t>(b, BUFFER_INFO_FRAMEID);
    const uint64_t stamp = Info<uint64_t>(b, BUFFER_INFO_TIMESTAMP);
    const size_t filled = Info<size_t>(b, BUFFER_INFO_SIZE_FILLED);
    if (fresh) {
      EXPECT_TRUE(ids.insert(id).second) << "frame id " << id << " twice in one acquisition";
      EXPECT_TRUE(stamps.insert(stamp).second) << "time stamp " << stamp << " of an earlier frame";
      if (!memory[i].empty() && !Info<bool8_t>(b, BUFFER_INFO_IS_INCOMPLETE)) {
        EXPECT_TRUE(PatternMatches(memory[i].data(), kFrame, id)) << id;
      }
    } else {
      EXPECT_EQ(filled, 0u);
      EXPECT_EQ(ids.count(id), 0u) << "frame id " << id << " of an earlier frame";
      EXPECT_EQ(stamps.count(stamp), 0u) << "time stamp " << stamp << " of an earlier frame";
    }
    kept[i] = {true, Contents(memory[i])};
  }
  void Queue(size_t i) {
    const bool busy = Busy(buffers[i]);
    const GC_ERROR r = p.DSQueueBuffer(ds, buffers[i]);
    // A busy buffer stays busy; one read as free while grabbing may have been
    // between two fills. While grabbing the producer's own two looks may miss
    // it as well, and the driver's refusal comes back instead of its own.
    if (busy && grabbing) {
      EXPECT_TRUE(r == GC_ERR_ACCESS_DENIED || r == GC_ERR_CUSTOM_ID) << "queue of buffer " << i << ": " << r;
    } else if (!grabbing) {
      EXPECT_EQ(r, busy ? GC_ERR_ACCESS_DENIED : GC_ERR_SUCCESS) << "queue of buffer " << i;
    }
    if (r == GC_ERR_SUCCESS) kept[i].held = false;
  }
  void Revoke(size_t i) {
    const bool busy = Busy(buffers[i]);
    void* const user = Info<void*>(buffers[i], BUFFER_INFO_USER_PTR);
    void* base = reinterpret_cast<void*>(1);
    void* given = nullptr;
    const GC_ERROR r = p.DSRevokeBuffer(ds, buffers[i], &base, &given);
    EXPECT_EQ(r, grabbing || busy ? GC_ERR_BUSY : GC_ERR_SUCCESS) << "revoke of buffer " << i;
    if (r != GC_ERR_SUCCESS) return;
    EXPECT_EQ(base, memory[i].empty() ? nullptr : memory[i].data());
    EXPECT_EQ(given, user);
    Forget(i);
  }
  void Flush(ACQ_QUEUE_TYPE type) {
    ASSERT_EQ(p.DSFlushQueue(ds, type), GC_ERR_SUCCESS) << type;
    if (type == ACQ_QUEUE_ALL_TO_INPUT || type == ACQ_QUEUE_UNQUEUED_TO_INPUT)
      for (Kept& k : kept) k.held = false;  // back in the input pool
    if (grabbing) return;
    // The output count first: while grabbing, a buffer filled between the two
    // reads would otherwise be counted in both.
    const uint64_t output = Stream(STREAM_INFO_NUM_AWAIT_DELIVERY);
    const uint64_t input = Stream(STREAM_INFO_NUM_QUEUED);
    switch (type) {
      case ACQ_QUEUE_INPUT_TO_OUTPUT: EXPECT_EQ(input, 0u); break;
      case ACQ_QUEUE_OUTPUT_DISCARD: EXPECT_EQ(output, 0u); break;
      case ACQ_QUEUE_ALL_TO_INPUT: EXPECT_EQ(input, buffers.size()); break;
      case ACQ_QUEUE_UNQUEUED_TO_INPUT: EXPECT_EQ(input + output, buffers.size()); break;
      default: EXPECT_EQ(input + output, 0u); break;
    }
  }
  void Start() {
    const GC_ERROR r = p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE);
    EXPECT_EQ(r, grabbing ? GC_ERR_RESOURCE_IN_USE : buffers.size() < 3 ? GC_ERR_INVALID_BUFFER : GC_ERR_SUCCESS);
    if (r != GC_ERR_SUCCESS) return;
    grabbing = true;
    ids.clear();
    taken = 0;
  }
  void Stop(ACQ_STOP_FLAGS flags) {
    EXPECT_EQ(p.DSStopAcquisition(ds, flags), grabbing ? GC_ERR_SUCCESS : GC_ERR_RESOURCE_IN_USE);
    grabbing = false;
  }
  void AnnounceOne(bool producerMemory) {
    if (grabbing) {
      BUFFER_HANDLE b = nullptr;
      EXPECT_EQ(p.DSAllocAndAnnounceBuffer(ds, kFrame, nullptr, &b), GC_ERR_BUSY);
      return;
    }
    OpenedStream::Announce(1, false, kFrame, producerMemory);
    kept.resize(buffers.size());
  }
  void Reopen() {
    ASSERT_EQ(p.DSClose(ds), GC_ERR_SUCCESS);
    ds = nullptr;
    while (!buffers.empty()) Forget(0);
    grabbing = false;
    ASSERT_NO_FATAL_FAILURE(OpenStream());
  }

  void Step(std::mt19937& random) {
    const auto pick = [&] { return std::uniform_int_distribution<size_t>(0, buffers.size() - 1)(random); };
    const unsigned roll = random() % 100;
    if (roll < 25) return Take(random() % 3);
    if (roll < 53 && !buffers.empty()) {
      // Mostly what the consumer holds, as a grab loop gives it back.
      std::vector<size_t> held;
      for (size_t i = 0; i < kept.size(); ++i)
        if (kept[i].held) held.push_back(i);
      return Queue(roll < 45 && !held.empty() ? held[random() % held.size()] : pick());
    }
    if (roll < 61 && !buffers.empty()) return Revoke(pick());
    if (roll < 73) return Flush(static_cast<ACQ_QUEUE_TYPE>(random() % 5));
    if (roll < 81) return Start();
    if (roll < 89) return Stop(random() % 2 ? ACQ_STOP_FLAGS_KILL : ACQ_STOP_FLAGS_DEFAULT);
    if (roll < 98) {
      if (buffers.size() < 8) AnnounceOne(random() % 2);
      return;
    }
    Reopen();
  }
  // The stream's counts and each buffer's flags against what the consumer knows.
  void Check() {
    EXPECT_EQ(Stream(STREAM_INFO_NUM_ANNOUNCED), buffers.size());
    EXPECT_EQ(AnnouncedRegister(), buffers.size());
    EXPECT_EQ(Stream(STREAM_INFO_IS_GRABBING) != 0, grabbing);
    EXPECT_EQ(Stream(STREAM_INFO_NUM_DELIVERED), taken);
    uint64_t queued = 0, held = 0;
    for (size_t i = 0; i < buffers.size(); ++i) {
      const bool isQueued = Info<bool8_t>(buffers[i], BUFFER_INFO_IS_QUEUED) != 0;
      const bool acquiring = Info<bool8_t>(buffers[i], BUFFER_INFO_IS_ACQUIRING) != 0;
      queued += isQueued;
      if (!grabbing) {
        EXPECT_FALSE(acquiring) << "buffer " << i << " filled after the stop";
      }
      if (!kept[i].held) continue;
      ++held;
      EXPECT_FALSE(isQueued || acquiring) << "held buffer " << i << " is the stream's";
      EXPECT_EQ(Contents(memory[i]), kept[i].contents) << "held buffer " << i << " was written";
    }
    for (const auto& bytes : revoked) EXPECT_TRUE(Untouched(bytes)) << "memory given back was written";
    // The output count first: while grabbing, a buffer filled between the two
    // reads would otherwise be counted in both.
    const uint64_t output = Stream(STREAM_INFO_NUM_AWAIT_DELIVERY);
    const uint64_t input = Stream(STREAM_INFO_NUM_QUEUED);
    if (grabbing) {
      EXPECT_LE(input + output + held, buffers.size());
    } else {
      EXPECT_EQ(input + output, queued);
      EXPECT_EQ(EventsQueued(), output);
    }
  }

  std::vector<Kept> kept;  // beside buffers and memory
  std::deque<std::vector<uint8_t>> revoked;  // the latest memory given back, filled with kUntouched
  std::set<uint64_t> ids;                    // frame ids with new data since the start
  std::set<uint64_t> stamps;                 // time stamps of every frame with new data
  bool grabbing = false;
  uint64_t taken = 0;  // events taken since the start
};

TEST_F(GentlQueueMix, TwoThreadsKeepEveryBufferAndCountTrue) {
  Open("link=0;rate=1000");
  Announce(6, Memory::Consumer);
  kept.resize(buffers.size());
  std::mutex step;
  int steps = 0;
  const auto run = [&](unsigned seed) {
    std::mt19937 random(seed);
    for (;;) {
      std::lock_guard<std::mutex> one(step);
      if (steps == 3000 || HasFailure()) return;
      ++steps;
      SCOPED_TRACE("step " + std::to_string(steps) + " of the thread seeded " + std::to_string(seed));
      Step(random);
      Check();
    }
  };
  std::thread control(run, 182u);
  run(1820u);
  control.join();
  if (grabbing) Stop(ACQ_STOP_FLAGS_DEFAULT);
  ASSERT_NO_FATAL_FAILURE(Reopen());
  EXPECT_EQ(Stream(STREAM_INFO_NUM_ANNOUNCED), 0u);
  for (const auto& bytes : revoked) EXPECT_TRUE(Untouched(bytes)) << "memory given back was written";
}

}  // namespace
}  // namespace gentl_test
