// Events, buffers, frame assembly and acquisition through raw requests to the
// driver module, against simulated cameras.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/installed_drivers.h"
#include "raw_camera.h"
#include "u3vsim.h"

namespace u3vtest {
namespace {

constexpr std::uint32_t kSmallFrame = 256 * 64;
const std::string kSmall = "width=256;height=64;link=0;first_block=0";

class U3vStream : public testing::Test {
 protected:
  void SetUp() override {
    platform::unloadInstalledDrivers();
    unsetenv("QZ_SYSTEM_DIR");
    std::uint32_t error = 0;
    EXPECT_FALSE(platform::DeviceHandle::open("\\\\.\\TAVREN_u3vcore", platform::kFileGenericRead, 1, &error));
  }
  void TearDown() override {
    camera_.reset();
    for (int id : plugged_) u3vsim_unplug(id, 1);
    platform::unloadInstalledDrivers();
  }
  RawCamera& plug(const std::string& profile) {
    id_ = u3vsim_plug(profile.c_str());
    EXPECT_GT(id_, 0) << profile;
    plugged_.push_back(id_);
    camera_ = std::make_unique<RawCamera>(cameraName(static_cast<int>(plugged_.size())));
    EXPECT_TRUE(camera_->ok());
    return *camera_;
  }
  // Announces and queues n buffers of that size.
  std::deque<RawBuffer> buffers(RawCamera& c, int n, std::uint32_t size, bool queue = true) {
    std::deque<RawBuffer> list;
    for (int i = 0; i < n; ++i) {
      list.emplace_back(100 + i, size);
      EXPECT_EQ(c.buffer(1, list.back()), 0u);
      EXPECT_EQ(list.back().state(), 1u);
      if (queue) {
        EXPECT_EQ(c.buffer(3, list.back()), 0u);
      }
    }
    return list;
  }
  // Streams into four queued buffers until the first one came back, queued again.
  std::deque<RawBuffer> streaming(RawCamera& c) {
    auto list = buffers(c, 4, kSmallFrame);
    EXPECT_EQ(c.eventControl(1, 1), 0u);
    EXPECT_EQ(c.start(kUnlimited), 0u);
    const std::uint64_t id = nextBuffer(c);
    EXPECT_TRUE(id >= 100 && id < 104) << id;
    if (id >= 100 && id < 104) {
      EXPECT_EQ(c.buffer(3, list[id - 100]), 0u);
    }
    return list;
  }
  // Waits for the next new-buffer event: the buffer identifier, or 0 after the time-out.
  std::uint64_t nextBuffer(RawCamera& c, int timeoutMs = 3000) {
    Wait w(c, 1, 16);
    if (!w.done(timeoutMs)) {
      platform::DeviceHandle::cancel(w.overlapped);
      w.done(1000);
      return 0;
    }
    return u64(&w.out[20]);
  }
  // Whether within 5 s the camera's log has a write at that address after its first `from` bytes.
  bool writtenAfter(std::uint64_t address, std::size_t from) {
    char line[32];
    std::snprintf(line, sizeof line, "WRITEMEM %llx ", static_cast<unsigned long long>(address));
    for (int i = 0; i < 500; ++i) {
      std::string log(u3vsim_log(id_, nullptr, 0) + 1, '\0');
      log.resize(u3vsim_log(id_, log.data(), log.size()));
      if (log.find(line, from <= log.size() ? from : 0) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  int id_ = 0;
  std::vector<int> plugged_;
  std::unique_ptr<RawCamera> camera_;
};

// Every block the camera sends reaches a buffer, or is counted as discarded
// when the producer had none queued; none is lost on the way.
TEST_F(U3vStream, AThousandFramesThroughRawRequestsWithoutLoss) {
  RawCamera& c = plug("width=256;height=64;link=0;first_block=0;rate=200");
  auto list = buffers(c, 4, kSmallFrame);
  ASSERT_EQ(c.eventControl(1, 1), 0u);
  ASSERT_EQ(c.start(kUnlimited), 0u);
  std::uint64_t last = 0;
  for (int frame = 0; frame < 1000; ++frame) {
    Wait w(c, 1, 16);
    ASSERT_TRUE(w.done(3000)) << frame;
    // 0 when an event was waiting, 0x103 when the wait was parked (and maybe completed before the call returned).
    ASSERT_TRUE(u32(&w.out[0]) == 0 || u32(&w.out[0]) == 0x103u) << u32(&w.out[0]);
    EXPECT_EQ(u64(&w.out[8]), 0x1122334455667788ull);  // the caller's bytes stay
    const std::uint64_t id = u64(&w.out[20]);
    ASSERT_GE(id, 100u);
    ASSERT_LT(id, 104u);
    RawBuffer& b = list[id - 100];
    EXPECT_EQ(u64(&w.out[28]), id * 0x100 + 7);
    ASSERT_EQ(c.buffer(4, b), 0u);
    EXPECT_EQ(b.state(), 5u);
    EXPECT_FALSE(b.incomplete());
    const std::uint64_t block = u64(&b.info[8]);
    if (frame) {
      EXPECT_GT(block, last) << frame;
    }
    last = block;
    EXPECT_EQ(u32(&b.info[0]), 0x4C563355u);
    EXPECT_EQ(u32(&b.info[52]), 0x54563355u);
    EXPECT_EQ(u64(&b.info[52 + 8]), block);
    EXPECT_EQ(u64(&b.info[52 + 20]), kSmallFrame);
    EXPECT_EQ(b.payloadFilled(), kSmallFrame);
    ASSERT_TRUE(patternMatches(b.memory.data(), kSmallFrame, block)) << frame;
    EXPECT_TRUE(b.guardIntact());
    ASSERT_EQ(c.buffer(3, b), 0u);
  }
  auto info = c.streamInfo();
  ASSERT_EQ(info.size(), 100u);
  EXPECT_EQ(u32(&info[16]), 4u);  // announced
  EXPECT_EQ(u32(&info[52]), kSmallFrame);
  EXPECT_EQ(u32(&info[56]), 1u);
  EXPECT_EQ(u32(&info[64]), 3u);
  EXPECT_EQ(u32(&info[68]), 1u);
  EXPECT_EQ(c.stop(), 0u);
  info = c.streamInfo();
  EXPECT_EQ(u32(&info[56]), 0u);
  EXPECT_EQ(c.read32(kSirm + 4) & 1, 0u);
  EXPECT_EQ(u64(&info[36]), 0u);  // no trailer reported an error
  EXPECT_EQ(u64(&info[44]), 0u);  // no block id was skipped
  EXPECT_EQ(u64(&info[80]), 0u);  // no reader error
  // Each leader went to a delivered buffer, one still waiting, or a discarded block.
  const std::uint64_t waiting = c.eventInfo(1).queued;
  EXPECT_EQ(u64(&info[28]), 1000 + u64(&info[8]) + waiting);
  EXPECT_GE(last + 1, 1000u);
}

// Buffer queries and stream information taken beside a running stream see
// whole values: every record in a state the stream can leave it in, and
// counters that only grow.
TEST_F(U3vStream, QueriesBesideTheStreamSeeWholeRecordsAndCounters) {
  RawCamera& c = plug("width=256;height=64;link=0;first_block=0;rate=200");
  auto list = buffers(c, 4, kSmallFrame);
  std::vector<std::uint64_t> handles;
  for (RawBuffer& b : list) handles.push_back(b.handle());
  ASSERT_EQ(c.eventControl(1, 1), 0u);
  ASSERT_EQ(c.start(kUnlimited), 0u);
  std::atomic<bool> done{false};
  std::atomic<int> queries{0};
  std::vector<std::string> faults;  // the watcher's alone until it is joined
  std::thread watcher([&] {
    RawBuffer probe(0, 16);
    std::uint64_t leaders = 0;
    while (!done && faults.size() < 10) {
      for (std::uint64_t h : handles) {
        put64(probe.record + 72, h);
        const std::uint32_t status = c.buffer(4, probe), state = probe.state();
        // Queued, filled, filling or delivered; a filled or delivered buffer holds a whole block.
        if (status != 0u || state < 2 || state > 5 || probe.handle() != h ||
            ((state == 3 || state == 5) && (!probe.dataReceived() || probe.incomplete())))
          faults.push_back("query " + std::to_string(status) + " state " + std::to_string(state) + " received " +
                           std::to_string(probe.dataReceived()) + " incomplete " + std::to_string(probe.incomplete()));
      }
      const auto info = c.streamInfo();
      if (info.size() != 100u) {
        faults.push_back("no stream information");
        continue;
      }
      if (u32(&info[16]) != 4u || u32(&info[56]) != 1u || u64(&info[44]) != 0u || u64(&info[28]) < leaders)
        faults.push_back("announced " + std::to_string(u32(&info[16])) + " streaming " + std::to_string(u32(&info[56])) +
                         " lost " + std::to_string(u64(&info[44])) + " leaders " + std::to_string(u64(&info[28])) +
                         " after " + std::to_string(leaders));
      leaders = u64(&info[28]);
      ++queries;
    }
  });
  [&] {  // a failed assertion still ends the watcher below
    for (int frame = 0; frame < 300; ++frame) {
      const std::uint64_t id = nextBuffer(c);
      ASSERT_GE(id, 100u) << frame;
      ASSERT_LT(id, 104u);
      RawBuffer& b = list[id - 100];
      ASSERT_EQ(c.buffer(4, b), 0u);
      EXPECT_EQ(b.state(), 5u);
      ASSERT_TRUE(patternMatches(b.memory.data(), kSmallFrame, u64(&b.info[8]))) << frame;
      ASSERT_EQ(c.buffer(3, b), 0u);
    }
  }();
  done = true;
  watcher.join();
  EXPECT_EQ(c.stop(), 0u);
  EXPECT_GT(queries.load(), 0);
  EXPECT_TRUE(faults.empty()) << faults.front();
}

TEST_F(U3vStream, CameraEventsAreQueuedWaitedForAndCounted) {
  RawCamera& c = plug(kSmall);
  const auto limits = c.eventInfo(4);
  ASSERT_EQ(limits.status, 0u);
  const std::uint32_t largest = limits.largest;
  ASSERT_GE(largest, 24u);
  {
    Wait wrong(c, 4, largest - 1);
    ASSERT_TRUE(wrong.done(1000));
    EXPECT_EQ(u32(&wrong.out[0]), 0xC000000Du);
  }
  ASSERT_EQ(c.eventControl(4, 1), 0u);
  EXPECT_EQ(c.eventControl(4, 1), 0xC0000022u);  // already enabled
  EXPECT_EQ(c.eventInfo(4).counter, 0u);
  Wait parked(c, 4, largest);
  ASSERT_EQ(parked.sent, platform::IoStatus::Pending);
  const std::uint8_t data[4] = {1, 2, 3, 4};
  ASSERT_EQ(u3vsim_event(id_, 0x9001, data, sizeof data), 0);
  ASSERT_TRUE(parked.done(2000));
  EXPECT_EQ(u32(&parked.out[0]), 0x103u);  // the status of a parked wait
  EXPECT_EQ(u32(&parked.out[20]), 0x45563355u);
  EXPECT_EQ(parked.out[20 + 14] | parked.out[20 + 15] << 8, 0x9001);
  EXPECT_EQ(std::memcmp(&parked.out[20 + 24], data, 4), 0);

  // A test event without data is queued; with data it is dropped.
  ASSERT_EQ(u3vsim_event(id_, 0x4FFF, nullptr, 0), 0);
  ASSERT_EQ(u3vsim_event(id_, 0x4FFF, data, sizeof data), 0);
  ASSERT_EQ(u3vsim_event(id_, 0x9002, nullptr, 0), 0);
  for (int i = 0; i < 200 && c.eventInfo(4).counter < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto info = c.eventInfo(4);
  EXPECT_EQ(info.counter, 3u);  // the parked one, the test event without data, 0x9002
  EXPECT_EQ(info.queued, 2u);
  {
    Wait first(c, 4, largest);
    ASSERT_TRUE(first.done(1000));
    EXPECT_EQ(u32(&first.out[0]), 0u);
    EXPECT_EQ(first.out[20 + 14] | first.out[20 + 15] << 8, 0x4FFF);
  }
  ASSERT_EQ(u3vsim_event(id_, 0x9003, nullptr, 0), 0);
  ASSERT_EQ(u3vsim_event(id_, 0x9004, nullptr, 0), 0);
  for (int i = 0; i < 200 && c.eventInfo(4).queued < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(c.eventInfo(4).counter, 5u);
  ASSERT_EQ(c.eventControl(4, 3), 0u);  // a flush of 3 counts them again
  info = c.eventInfo(4);
  EXPECT_EQ(info.queued, 0u);
  EXPECT_EQ(info.counter, 8u);
  EXPECT_EQ(c.eventControl(4, 9), 0xC000000Du);
  EXPECT_EQ(c.eventControl(2, 1), 0xC0000002u);
  EXPECT_EQ(c.eventControl(4, 2), 0u);
  EXPECT_EQ(c.eventControl(4, 2), 0xC0000022u);
}

TEST_F(U3vStream, AfterEnableThreeEventsAndAFlushOfThreeCountSix) {
  RawCamera& c = plug(kSmall);
  ASSERT_EQ(c.eventControl(4, 1), 0u);
  EXPECT_EQ(c.eventInfo(4).counter, 0u);
  const std::uint8_t d4[4] = {1, 2, 3, 4};
  for (unsigned id : {0x9001u, 0x9002u, 0x9003u}) ASSERT_EQ(u3vsim_event(id_, id, d4, 4), 0);
  for (int i = 0; i < 400 && c.eventInfo(4).queued < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(c.eventInfo(4).queued, 3u);
  ASSERT_EQ(c.eventControl(4, 3), 0u);
  EXPECT_EQ(c.eventInfo(4).counter, 6u);
}

// A wait cancelled while an event completes it ends once, no event reaches two
// waits and none is lost: a wait the driver holds when the cancel comes ends
// with the event the driver puts in it.
TEST_F(U3vStream, AWaitCancelledWhileAnEventArrivesLosesNoEvent) {
  RawCamera& c = plug(kSmall);
  ASSERT_EQ(c.eventControl(4, 1), 0u);
  const std::uint32_t largest = c.eventInfo(4).largest;
  constexpr std::uint32_t kRounds = 30;
  std::uint32_t delivered = 0;
  for (std::uint32_t round = 0; round < kRounds; ++round) {
    Wait w(c, 4, largest);
    std::thread event([this] { u3vsim_event(id_, 0x9100, nullptr, 0); });
    if (round % 2) std::this_thread::sleep_for(std::chrono::microseconds(200 * (round % 5)));
    platform::DeviceHandle::cancel(w.overlapped);
    event.join();
    ASSERT_TRUE(w.done(2000)) << round;
    const auto result = platform::DeviceHandle::result(w.overlapped, nullptr, false);
    if (result == platform::IoStatus::Success) {
      EXPECT_EQ(u32(&w.out[20]), 0x45563355u) << round;
      ++delivered;
    } else {
      EXPECT_EQ(result, platform::IoStatus::Cancelled) << round;
    }
  }
  for (int i = 0; i < 400 && c.eventInfo(4).counter < kRounds; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const auto info = c.eventInfo(4);
  EXPECT_EQ(info.counter, kRounds);
  EXPECT_EQ(delivered + info.queued, kRounds);
}

// Waits parked while buffers are announced and revoked on other threads: a
// park may run the next buffer command on its own thread, and a revoke takes
// the event queues' lock under the buffer queue's, so neither waits for the other.
TEST_F(U3vStream, WaitsParkedBesideBufferCommandsDoNotDeadlock) {
  RawCamera& c = plug(kSmall);
  constexpr int kRounds = 150;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (std::uint64_t t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      RawBuffer b(500 + t, kSmallFrame);
      for (int i = 0; i < kRounds; ++i)
        if (c.buffer(1, b) != 0u || c.buffer(2, b) != 0u) ++failures;
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      Wait w(c, 1, 16);
      if (w.sent != platform::IoStatus::Pending) ++failures;
    }
  });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

// With no buffer queued every block that came is discarded; the segments the
// reader had taken ahead for a block still to come are not counted as one.
TEST_F(U3vStream, DiscardedBlocksAreOnlyBlocksThatCame) {
  RawCamera& c = plug("width=256;height=64;link=0;first_block=0;rate=5");
  auto list = buffers(c, 2, kSmallFrame, false);
  ASSERT_EQ(c.start(kUnlimited), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(c.stop(), 0u);
  const auto info = c.streamInfo();
  ASSERT_EQ(info.size(), 100u);
  EXPECT_GE(u64(&info[28]), 1u);  // leaders seen
  EXPECT_EQ(u64(&info[8]), u64(&info[28]));
}

TEST_F(U3vStream, BuffersMoveThroughTheirStates) {
  RawCamera& c = plug("width=256;height=64;link=0;first_block=0;rate=100");
  auto list = buffers(c, 3, kSmallFrame, false);
  // Blocks with no queued buffer are counted as discarded and touch no buffer.
  ASSERT_EQ(c.start(kUnlimited), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto info = c.streamInfo();
  ASSERT_EQ(info.size(), 100u);
  EXPECT_GE(u64(&info[8]), 2u);
  for (RawBuffer& b : list) {
    ASSERT_EQ(c.buffer(4, b), 0u);
    EXPECT_EQ(b.state(), 1u);
    EXPECT_FALSE(b.dataReceived());
  }
  // With new-buffer events disabled a filled buffer still reaches state 3.
  ASSERT_EQ(c.buffer(3, list[0]), 0u);
  for (int i = 0; i < 300 && c.buffer(4, list[0]) == 0 && list[0].state() != 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(list[0].state(), 3u);
  EXPECT_TRUE(list[0].dataReceived());
  EXPECT_EQ(c.eventInfo(1).queued, 0u);
  ASSERT_EQ(c.stop(), 0u);
  // Queue only from states 1 and 5; revoke only in states 1 and 5.
  EXPECT_EQ(c.buffer(3, list[0]), 0xC0000022u);
  ASSERT_EQ(c.buffer(3, list[1]), 0u);
  EXPECT_EQ(c.buffer(3, list[1]), 0xC0000022u);
  EXPECT_EQ(c.buffer(2, list[1]), 0xC0000022u);
  ASSERT_EQ(c.flush(5), 0u);
  ASSERT_EQ(c.buffer(4, list[1]), 0u);
  EXPECT_EQ(list[1].state(), 1u);
  // Flush 3 queues every buffer exactly once.
  ASSERT_EQ(c.buffer(3, list[1]), 0u);
  ASSERT_EQ(c.flush(3), 0u);
  for (RawBuffer& b : list) {
    ASSERT_EQ(c.buffer(4, b), 0u);
    EXPECT_EQ(b.state(), 2u);
  }
  info = c.streamInfo();
  EXPECT_EQ(u32(&info[20]), 3u);
  EXPECT_EQ(c.flush(6), 0xC000000Du);
  ASSERT_EQ(c.flush(5), 0u);
  ASSERT_EQ(c.buffer(2, list[2]), 0u);
  EXPECT_EQ(list[2].handle(), 0u);
  EXPECT_EQ(c.buffer(4, list[2]), 0xC000000Du);  // its handle names nothing now
  RawBuffer stranger(9, 64);
  put64(stranger.record + 72, reinterpret_cast<std::uint64_t>(&stranger));
  EXPECT_EQ(c.buffer(3, stranger), 0xC000000Du);
  // An unknown sub-command leaves the status word as sent.
  std::vector<std::uint8_t> r(108, 0x5A);
  put32(&r[4], 6);
  EXPECT_EQ(u32(c.request(kBufferCommand, r).data()), 0x5A5A5A5Au);
}

// Revoke takes a buffer that nothing fills: idle, or delivered to the
// producer. One queued, filled or being filled stays, even while streaming;
// once revoked a buffer is never written again, whatever flush or start comes.
TEST_F(U3vStream, RevokeTakesOnlyBuffersNothingFills) {
  RawCamera& c = plug("width=256;height=64;link=0;first_block=0;rate=20");
  auto list = buffers(c, 4, kSmallFrame);
  ASSERT_EQ(c.eventControl(1, 1), 0u);
  ASSERT_EQ(c.start(kUnlimited), 0u);
  const std::uint64_t id = nextBuffer(c);
  ASSERT_GE(id, 100u);
  ASSERT_LT(id, 104u);
  RawBuffer& delivered = list[id - 100];
  ASSERT_EQ(c.buffer(4, delivered), 0u);
  ASSERT_EQ(delivered.state(), 5u);
  std::set<std::uint32_t> refused;
  for (int i = 0; i < 500 && refused.size() < 3; ++i) {
    for (RawBuffer& b : list) {
      if (&b == &delivered) continue;
      ASSERT_EQ(c.buffer(4, b), 0u);
      const std::uint32_t state = b.state();
      if (refused.count(state)) continue;
      ASSERT_EQ(c.buffer(2, b), 0xC0000022u) << "revoked in state " << state;
      refused.insert(state);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(refused, (std::set<std::uint32_t>{2, 3, 4}));
  ASSERT_EQ(c.buffer(2, delivered), 0u);
  EXPECT_EQ(delivered.handle(), 0u);
  EXPECT_EQ(u32(&c.streamInfo()[16]), 3u);
  std::fill(delivered.memory.begin(), delivered.memory.end(), std::uint8_t{0xEE});
  std::fill(delivered.info.begin(), delivered.info.end(), std::uint8_t{0xEE});
  const auto untouched = [](const std::vector<std::uint8_t>& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t v) { return v == 0xEE; });
  };
  for (std::uint32_t flush : {3u, 4u}) {
    ASSERT_EQ(c.flush(flush), 0u);
    for (int frame = 0; frame < 3; ++frame) {
      const std::uint64_t next = nextBuffer(c);
      ASSERT_NE(next, id) << "an event names the revoked buffer";
      ASSERT_GE(next, 100u);
      ASSERT_LT(next, 104u);
      ASSERT_EQ(c.buffer(3, list[next - 100]), 0u);
    }
  }
  ASSERT_EQ(c.stop(), 0u);
  ASSERT_EQ(c.start(kUnlimited), 0u);
  EXPECT_NE(nextBuffer(c), id);
  ASSERT_EQ(c.stop(), 0u);
  EXPECT_TRUE(untouched(delivered.memory));
  EXPECT_TRUE(untouched(delivered.info));
}

// Flush 1 hands queued buffers to the output list unfilled: none keeps the
// data-received flag or the leader and trailer of the block it held before.
TEST_F(U3vStream, BuffersFlushedToTheOutputCarryNothingOfAnEarlierBlock) {
  RawCamera& c = plug("width=256;height=64;link=0;first_block=0;rate=100");
  auto list = buffers(c, 3, kSmallFrame);
  ASSERT_EQ(c.eventControl(1, 1), 0u);
  ASSERT_EQ(c.start(kUnlimited), 0u);
  for (int frame = 0; frame < 6; ++frame) {
    const std::uint64_t id = nextBuffer(c);
    ASSERT_GE(id, 100u);
    ASSERT_LT(id, 103u);
    ASSERT_EQ(c.buffer(3, list[id - 100]), 0u);
  }
  ASSERT_EQ(c.stop(), 0u);
  while (const std::uint64_t id = nextBuffer(c, 50)) ASSERT_EQ(c.buffer(3, list[id - 100]), 0u);
  int withLeader = 0;  // the leader of its last block; the stop may cut the blocks under way short
  for (RawBuffer& b : list) {
    ASSERT_EQ(c.buffer(4, b), 0u);
    ASSERT_EQ(b.state(), 2u);
    withLeader += u32(&b.info[0]) == 0x4C563355u;
  }
  ASSERT_GE(withLeader, 1);
  ASSERT_EQ(c.flush(1), 0u);
  std::set<std::uint64_t> handed;
  while (const std::uint64_t id = nextBuffer(c, 50)) {
    ASSERT_GE(id, 100u);
    ASSERT_LT(id, 103u);
    EXPECT_TRUE(handed.insert(id).second) << id;
    RawBuffer& b = list[id - 100];
    ASSERT_EQ(c.buffer(4, b), 0u);
    EXPECT_EQ(b.state(), 5u);
    EXPECT_FALSE(b.dataReceived()) << id;
    EXPECT_FALSE(b.incomplete()) << id;
    EXPECT_TRUE(std::all_of(b.info.begin(), b.info.end(), [](std::uint8_t v) { return v == 0; })) << id;
  }
  EXPECT_EQ(handed.size(), 3u);
}

TEST_F(U3vStream, AnnounceRefusesAnInformationAreaWithoutRoomForLeaderAndTrailer) {
  RawCamera& c = plug(kSmall);
  struct Area {
    std::uint32_t size, trailerOffset, status;
  };
  for (const Area& a : {Area{87, 52, 0xC000000D}, Area{88, 53, 0xC000000D}, Area{88, 40, 0xC000000D},
                        Area{88, 52, 0}, Area{120, 84, 0}}) {
    RawBuffer b(1, kSmallFrame);
    b.info.assign(a.size, 0);
    b.infoSize = a.size;
    b.trailerOffset = a.trailerOffset;
    EXPECT_EQ(c.buffer(1, b), a.status) << a.size << " " << a.trailerOffset;
    if (a.status == 0) {
      EXPECT_EQ(c.buffer(2, b), 0u);
    }
  }
}

TEST_F(U3vStream, FlushingNewBufferEventsDeliversTheirBuffers) {
  RawCamera& c = plug("width=256;height=64;link=0;first_block=0;rate=200");
  auto list = buffers(c, 3, kSmallFrame);
  ASSERT_EQ(c.eventControl(1, 1), 0u);
  ASSERT_EQ(c.start(kUnlimited), 0u);
  for (int i = 0; i < 400 && c.eventInfo(1).queued < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(c.stop(), 0u);
  ASSERT_EQ(c.eventInfo(1).queued, 3u);
  ASSERT_EQ(c.eventControl(1, 3), 0u);
  for (RawBuffer& b : list) {
    ASSERT_EQ(c.buffer(4, b), 0u);
    EXPECT_EQ(b.state(), 5u);
  }
}

TEST_F(U3vStream, ALastTransferPaddedToTheAlignmentLandsExactlyInTheBuffer) {
  // 1,000,000 bytes at 1024: one transfer of 999,424 and a padded 1024-byte one carrying 576.
  RawCamera& c = plug("width=1000;height=1000;link=0;first_block=0;alignment=1024;rate=50");
  std::deque<RawBuffer> list;
  list.emplace_back(100, 1000000, 4096);
  list.emplace_back(101, 1000000, 4096);
  list.emplace_back(102, 1000000, 4096);
  for (RawBuffer& b : list) {
    ASSERT_EQ(c.buffer(1, b), 0u);
    ASSERT_EQ(c.buffer(3, b), 0u);
  }
  EXPECT_EQ(c.command(2), 0u);  // enough buffers, each large enough
  ASSERT_EQ(c.eventControl(1, 1), 0u);
  ASSERT_EQ(c.start(kUnlimited), 0u);
  EXPECT_EQ(c.read32(kSirm + 0x1C), 999424u);
  EXPECT_EQ(c.read32(kSirm + 0x20), 1u);
  EXPECT_EQ(c.read32(kSirm + 0x24), 0u);
  EXPECT_EQ(c.read32(kSirm + 0x28), 1024u);
  const std::uint64_t id = nextBuffer(c);
  ASSERT_EQ(id, 100u);
  ASSERT_EQ(c.buffer(4, list[0]), 0u);
  EXPECT_FALSE(list[0].incomplete());
  EXPECT_TRUE(patternMatches(list[0].memory.data(), 1000000, u64(&list[0].info[8])));
  EXPECT_TRUE(list[0].guardIntact());
  EXPECT_EQ(c.stop(), 0u);
}

TEST_F(U3vStream, APayloadPastTheEndOfItsBufferIsReceivedAsideAndTheBufferIsIncomplete) {
  RawCamera& c = plug("width=256;height=64;link=0;first_block=0;rate=100");
  std::deque<RawBuffer> list;
  for (int i = 0; i < 3; ++i) {
    list.emplace_back(100 + i, kSmallFrame / 2);
    ASSERT_EQ(c.buffer(1, list.back()), 0u);
    ASSERT_EQ(c.buffer(3, list.back()), 0u);
  }
  EXPECT_EQ(c.command(2), 0xC000009Au);  // smaller than the payload
  ASSERT_EQ(c.eventControl(1, 1), 0u);
  ASSERT_EQ(c.start(kUnlimited), 0u);
  const std::uint64_t id = nextBuffer(c);
  ASSERT_EQ(c.stop(), 0u);
  ASSERT_GE(id, 100u);
  RawBuffer& b = list[id - 100];
  ASSERT_EQ(c.buffer(4, b), 0u);
  EXPECT_TRUE(b.incomplete());
  EXPECT_EQ(b.payloadFilled(), 0u);  // nothing of it landed in the buffer
  EXPECT_TRUE(b.guardIntact());
  EXPECT_EQ(u32(&b.info[52]), 0x54563355u);  // leader and trailer still arrived
}

// A payload transfer that comes short leaves its block incomplete, and the
// record counts only the bytes that landed, all of them this block's.
TEST_F(U3vStream, AShortPayloadTransferCountsOnlyTheBytesThatCame) {
  RawCamera& c = plug("width=256;height=64;link=0;first_block=0;rate=200");
  auto list = buffers(c, 4, kSmallFrame);
  ASSERT_EQ(c.eventControl(1, 1), 0u);
  ASSERT_EQ(c.start(kUnlimited), 0u);
  int incomplete = 0;
  for (int frame = 0; frame < 8; ++frame) {
    if (frame == 2) {
      ASSERT_EQ(u3vsim_fault(id_, "short_segment", 1), 0);
    }
    const std::uint64_t id = nextBuffer(c);
    ASSERT_GE(id, 100u) << frame;
    RawBuffer& b = list[id - 100];
    ASSERT_EQ(c.buffer(4, b), 0u);
    const std::uint64_t block = u64(&b.info[8]);
    if (b.incomplete()) {
      ++incomplete;
      EXPECT_EQ(b.payloadFilled(), kSmallFrame / 2) << frame;
    } else {
      EXPECT_EQ(b.payloadFilled(), kSmallFrame) << frame;
    }
    EXPECT_TRUE(patternMatches(b.memory.data(), b.payloadFilled(), block)) << frame;
    ASSERT_EQ(c.buffer(3, b), 0u);
  }
  EXPECT_EQ(incomplete, 1);
  EXPECT_EQ(c.stop(), 0u);
}

// A counted acquisition ends at its count: the block says so by the time the
// last buffer's event is taken, the camera's stream is switched off, a stop
// finds nothing to stop, and the next start is a fresh one.
TEST_F(U3vStream, OneBufferToAcquireEndsTheAcquisitionAfterTheFirstBlock) {
  RawCamera& c = plug("width=256;height=64;link=0;first_block=0;rate=200");
  auto list = buffers(c, 3, kSmallFrame);
  ASSERT_EQ(c.eventControl(1, 1), 0u);
  const std::uint32_t before = c.writes(id_, kSirm + 4);
  ASSERT_EQ(c.start(1), 0u);
  EXPECT_EQ(nextBuffer(c), 100u);
  EXPECT_EQ(u32(&c.streamInfo()[56]), 0u);
  for (int i = 0; i < 500 && c.writes(id_, kSirm + 4) < before + 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(c.writes(id_, kSirm + 4), before + 2);
  EXPECT_EQ(c.read32(kSirm + 4) & 1, 0u);
  EXPECT_EQ(c.eventInfo(1).queued, 0u);  // no second block
  for (int i = 1; i < 3; ++i) {
    ASSERT_EQ(c.buffer(4, list[i]), 0u);
    EXPECT_EQ(list[i].state(), 2u);
  }
  EXPECT_EQ(c.stop(), 0xC000009Au);
  ASSERT_EQ(c.start(1), 0u);
  EXPECT_GE(nextBuffer(c), 101u);
  EXPECT_EQ(u32(&c.streamInfo()[56]), 0u);
}

// The next start comes right after the last buffer of a counted acquisition,
// before its end has switched the camera's stream off: it starts afresh.
TEST_F(U3vStream, AStartRightAfterTheCountIsAFreshAcquisition) {
  RawCamera& c = plug("width=256;height=64;link=0;first_block=0;rate=500");
  auto list = buffers(c, 4, kSmallFrame);
  ASSERT_EQ(c.eventControl(1, 1), 0u);
  for (int round = 0; round < 10; ++round) {
    ASSERT_EQ(c.start(2), 0u) << round;
    for (int frame = 0; frame < 2; ++frame) {
      const std::uint64_t id = nextBuffer(c);
      ASSERT_GE(id, 100u) << round;
      ASSERT_LT(id, 104u) << round;
      ASSERT_EQ(c.buffer(3, list[id - 100]), 0u);
    }
  }
  for (int i = 0; i < 500 && (c.read32(kSirm + 4) & 1); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(c.read32(kSirm + 4) & 1, 0u);
  EXPECT_EQ(u32(&c.streamInfo()[56]), 0u);
  EXPECT_EQ(nextBuffer(c, 200), 0u);
}

TEST_F(U3vStream, AcquisitionCommandsAndTheVendorThatTogglesSiControlFirst) {
  for (const char* vid : {"0x2C5A", "0x1E10"}) {
    RawCamera& c = plug(std::string(kSmall) + ";vid=" + vid);
    EXPECT_EQ(c.command(7), 0u);
    EXPECT_EQ(c.command(2), 0xC000009Au);  // no buffers
    EXPECT_EQ(c.command(4), 0u);
    auto list = buffers(c, 3, kSmallFrame);
    EXPECT_EQ(c.command(2), 0u);
    const std::uint32_t before = c.writes(id_, kSirm + 4);
    ASSERT_EQ(c.start(kUnlimited), 0u);
    EXPECT_EQ(c.start(kUnlimited), 0xC000009Au);  // already active
    EXPECT_EQ(c.writes(id_, kSirm + 4) - before, std::string(vid) == "0x1E10" ? 3u : 1u) << vid;
    EXPECT_EQ(c.read32(kSirm + 4) & 1, 1u);
    EXPECT_EQ(c.stop(), 0u);
    camera_.reset();
    u3vsim_unplug(id_, 0);
    plugged_.pop_back();
    plugged_.push_back(-1);  // keeps the device numbers in step
  }
}

// A camera of the vendor whose start toggles SI Control first refuses the
// first or the second write of that toggle: the start answers the refusal
// and leaves the camera's stream off and the acquisition stopped; the next
// start streams.
TEST_F(U3vStream, AToggleOfSiControlThatFailsLeavesNothingStarted) {
  for (const int nth : {1, 2}) {
    SCOPED_TRACE(nth);
    RawCamera& c = plug(std::string(kSmall) + ";vid=0x1E10");
    auto list = buffers(c, 4, kSmallFrame);
    ASSERT_EQ(c.eventControl(1, 1), 0u);
    char fault[48];
    std::snprintf(fault, sizeof fault, "fail_nth_at=0x%llx/%d", static_cast<unsigned long long>(kSirm + 4), nth);
    ASSERT_EQ(u3vsim_fault(id_, fault, 1), 0);
    EXPECT_NE(c.start(kUnlimited), 0u);
    EXPECT_EQ(c.read32(kSirm + 4) & 1, 0u) << "the camera streams after a failed start";
    EXPECT_EQ(c.stop(), 0xC000009Au);  // nothing was started
    EXPECT_EQ(nextBuffer(c, 200), 0u);
    ASSERT_EQ(c.start(kUnlimited), 0u);
    EXPECT_NE(nextBuffer(c), 0u) << "the next start streams no frame";
    EXPECT_EQ(c.stop(), 0u);
    EXPECT_EQ(c.read32(kSirm + 4) & 1, 0u);
    camera_.reset();
    u3vsim_unplug(id_, 0);
    plugged_.pop_back();
    plugged_.push_back(-1);  // keeps the device numbers in step
  }
}

// The toggle's second write and the switch-off tried after it are both
// refused: the start answers the refusal and the switch-off stays owed (the
// camera may stream); a stop finds nothing started and writes nothing; the
// stream's close writes the switch-off and answers it; the next start
// streams.
TEST_F(U3vStream, ASwitchOffRefusedAfterAFailedToggleStaysOwedToTheClose) {
  RawCamera& c = plug(std::string(kSmall) + ";vid=0x1E10");
  auto list = buffers(c, 4, kSmallFrame);
  ASSERT_EQ(c.eventControl(1, 1), 0u);
  char fault[48];
  std::snprintf(fault, sizeof fault, "fail_nth_at=0x%llx/2", static_cast<unsigned long long>(kSirm + 4));
  ASSERT_EQ(u3vsim_fault(id_, fault, 2), 0);
  EXPECT_NE(c.start(kUnlimited), 0u);
  EXPECT_EQ(c.read32(kSirm + 4) & 1, 1u) << "the toggle's first write did not reach the camera";
  EXPECT_EQ(c.stop(), 0xC000009Au);  // nothing was started
  EXPECT_EQ(c.read32(kSirm + 4) & 1, 1u);
  EXPECT_EQ(c.command(4), 0u);
  EXPECT_EQ(c.read32(kSirm + 4) & 1, 0u) << "the close left the camera streaming";
  const std::uint32_t written = c.writes(id_, kSirm + 4);
  EXPECT_EQ(c.command(4), 0u);
  EXPECT_EQ(c.writes(id_, kSirm + 4), written) << "a second close wrote the switch-off again";
  EXPECT_EQ(c.command(3), 0u);
  ASSERT_EQ(c.start(kUnlimited), 0u);
  EXPECT_NE(nextBuffer(c), 0u) << "the next start streams no frame";
  EXPECT_EQ(c.stop(), 0u);
  EXPECT_EQ(c.read32(kSirm + 4) & 1, 0u);
}

// Requests under way when the camera goes finish before its channels are torn
// down; later ones find them gone.
TEST_F(U3vStream, RequestsRunningWhileTheCameraIsReleasedFinishSafely) {
  for (int round = 0; round < 5; ++round) {
    RawCamera& c = plug(kSmall);
    auto list = buffers(c, 3, kSmallFrame);
    ASSERT_EQ(c.eventControl(1, 1), 0u);
    ASSERT_EQ(c.start(kUnlimited), 0u);
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread requests([&] {
      while (!stop) {
        c.read32(kSirm + 4);
        c.streamInfo();
        c.eventInfo(1);
        c.buffer(4, list[0]);
        ++sent;
      }
    });
    while (sent < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    u3vsim_unplug(id_, round % 2);
    const int before = sent;
    while (sent < before + 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop = true;
    requests.join();
    // Released: no event queues and no acquisition object, so the records say the camera is gone.
    for (std::uint32_t code : {kEventInfo, kStreamInfo}) {
      const std::vector<std::uint8_t> sentRecord(code == kEventInfo ? 28 : 105, 0x5A);
      std::vector<std::uint8_t> answer = sentRecord;
      put32(answer.data(), 0xC000009Du);
      EXPECT_EQ(c.request(code, sentRecord), answer) << std::hex << code;
    }
    camera_.reset();
  }
}

// A running acquisition stops streaming while the system sleeps and streams
// again when it wakes.
TEST_F(U3vStream, AnAcquisitionStreamsAgainAfterTheSystemSlept) {
  RawCamera& c = plug("width=256;height=64;link=0;first_block=0;rate=100");
  auto list = streaming(c);
  ASSERT_EQ(u3vsim_power(id_, 0), 0);
  ASSERT_EQ(u3vsim_power(id_, 1), 0);
  for (int frame = 0; frame < 5; ++frame) {
    const std::uint64_t id = nextBuffer(c);
    ASSERT_GE(id, 100u) << frame;
    RawBuffer& b = list[id - 100];
    ASSERT_EQ(c.buffer(4, b), 0u);
    if (!b.incomplete()) {
      EXPECT_TRUE(patternMatches(b.memory.data(), kSmallFrame, u64(&b.info[8]))) << frame;
    }
    ASSERT_EQ(c.buffer(3, b), 0u);
  }
  EXPECT_EQ(c.stop(), 0u);
}

// A stop while the system sleeps ends the acquisition at once; the wake then
// switches the camera's stream off instead of streaming again, and only a
// new start fills buffers.
TEST_F(U3vStream, AnAcquisitionStoppedWhileTheSystemSleptStaysStopped) {
  RawCamera& c = plug("width=256;height=64;link=0;first_block=0;rate=200");
  auto list = streaming(c);
  ASSERT_EQ(u3vsim_power(id_, 0), 0);
  EXPECT_EQ(u32(&c.streamInfo()[56]), 1u);  // asleep, still acquiring
  EXPECT_EQ(c.stop(), 0u);
  EXPECT_EQ(u32(&c.streamInfo()[56]), 0u);
  EXPECT_NE(c.stop(), 0u);  // nothing left to stop
  ASSERT_EQ(u3vsim_power(id_, 1), 0);
  EXPECT_EQ(u32(&c.streamInfo()[56]), 0u);
  EXPECT_EQ(c.read32(kSirm + 4) & 1, 0u);
  // What was filled before the sleep is taken and queued again; after the
  // wake no block fills any of them.
  while (const std::uint64_t filled = nextBuffer(c, 50)) {
    ASSERT_GE(filled, 100u);
    ASSERT_LT(filled, 104u);
    ASSERT_EQ(c.buffer(3, list[filled - 100]), 0u);
  }
  EXPECT_EQ(nextBuffer(c, 300), 0u);
  for (RawBuffer& b : list) {
    ASSERT_EQ(c.buffer(4, b), 0u);
    EXPECT_EQ(b.state(), 2u);
  }
  ASSERT_EQ(c.start(kUnlimited), 0u);
  EXPECT_GE(nextBuffer(c), 100u);
  EXPECT_EQ(c.stop(), 0u);
}

// Right after the last buffer of a counted acquisition the producer may flush
// and revoke every buffer: none is still held by the stream when it goes.
// The camera's stream goes off by the driver's own write, soon after.
TEST_F(U3vStream, BuffersRevokedRightAfterTheCountAreNoLongerTheStreams) {
  RawCamera& c = plug("width=256;height=64;link=0;first_block=0");
  ASSERT_EQ(c.eventControl(1, 1), 0u);
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    auto list = buffers(c, 3, kSmallFrame);
    ASSERT_EQ(c.start(1), 0u);
    EXPECT_GE(nextBuffer(c), 100u);
    EXPECT_EQ(c.flush(5), 0u);
    for (RawBuffer& b : list) {
      EXPECT_EQ(c.buffer(2, b), 0u);
      EXPECT_EQ(b.handle(), 0u);
    }
    bool off = false;
    for (int i = 0; i < 300 && !off; ++i) {
      std::uint32_t status = ~0u;
      off = (c.read32(kSirm + 4, &status) & 1) == 0 && status == 0;
      if (!off) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(off) << "the camera streams on";
    EXPECT_EQ(u32(&c.streamInfo()[16]), 0u);  // nothing announced
  }
}

// A counted acquisition delivers its count however often the system sleeps
// and wakes during it, then ends; the counters only grow across each wake.
TEST_F(U3vStream, ACountedAcquisitionDeliversItsCountThroughSleeps) {
  for (int sleeps : {0, 1, 2}) {
    SCOPED_TRACE(sleeps);
    RawCamera& c = plug("width=256;height=64;link=0;first_block=0;rate=200");
    auto list = buffers(c, 4, kSmallFrame);
    ASSERT_EQ(c.eventControl(1, 1), 0u);
    ASSERT_EQ(c.start(20), 0u);
    std::vector<std::uint8_t> last = c.streamInfo();
    int delivered = 0;
    while (const std::uint64_t id = nextBuffer(c, delivered < 20 ? 3000 : 300)) {
      ASSERT_GE(id, 100u);
      ASSERT_LT(id, 104u);
      ++delivered;
      ASSERT_EQ(c.buffer(3, list[id - 100]), 0u);
      if (delivered % 6 == 3 && delivered / 6 < sleeps) {
        ASSERT_EQ(u3vsim_power(id_, 0), 0);
        ASSERT_EQ(u3vsim_power(id_, 1), 0);
        const auto now = c.streamInfo();
        ASSERT_EQ(now.size(), 100u);
        for (std::uint32_t at : {8u, 28u, 36u, 44u, 72u, 80u, 88u}) {
          EXPECT_GE(u64(&now[at]), u64(&last[at])) << "offset " << at;
        }
        EXPECT_EQ(u64(&now[44]), 0u);  // nothing is lost by a sleep
        last = now;
      }
    }
    EXPECT_EQ(delivered, 20);
    EXPECT_EQ(u32(&c.streamInfo()[56]), 0u);
    for (int i = 0; i < 500 && (c.read32(kSirm + 4) & 1); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(c.read32(kSirm + 4) & 1, 0u);
    camera_.reset();
    u3vsim_unplug(id_, 1);
    plugged_.clear();
    platform::unloadInstalledDrivers();
  }
}

// A camera that counts its blocks from 0 again while the first leader of the
// new count is lost: the next whole block is delivered at once, and the lost
// one is counted, once.
TEST_F(U3vStream, ARestartWithALostFirstLeaderStreamsOnAtOnce) {
  for (const char* damage : {"bad_leader", "short_leader", "long_leader", "leader_stall", "leader_status=0xC0000030"}) {
    SCOPED_TRACE(damage);
    RawCamera& c = plug("width=256;height=64;link=0;first_block=0;rate=200");
    auto list = buffers(c, 4, kSmallFrame);
    ASSERT_EQ(c.eventControl(1, 1), 0u);
    ASSERT_EQ(c.start(kUnlimited), 0u);
    const auto next = [&](int timeoutMs) -> std::uint64_t {
      const std::uint64_t id = nextBuffer(c, timeoutMs);
      if (id < 100 || id >= 104) return ~0ull;
      RawBuffer& b = list[id - 100];
      EXPECT_EQ(c.buffer(4, b), 0u);
      const std::uint64_t block = u64(&b.info[8]);
      EXPECT_EQ(c.buffer(3, b), 0u);
      return block;
    };
    ASSERT_EQ(u3vsim_fault(id_, "block_id=100000", 1), 0);  // as if it had streamed for long
    std::uint64_t block = 0;
    for (int i = 0; i < 10 && block < 100000; ++i) block = next(3000);
    ASSERT_GE(block, 100000u);
    ASSERT_NE(block, ~0ull);
    const std::uint64_t lostBefore = u64(&c.streamInfo()[44]);
    // One call: the restarted block's leader is the damaged one, whatever the timing.
    ASSERT_EQ(u3vsim_fault(id_, (std::string("restart_blocks,") + damage).c_str(), 1), 0);
    // Blocks still on their way from before the restart come first.
    do {
      block = next(2000);
      ASSERT_NE(block, ~0ull) << "no frame after the restart";
    } while (block >= 100000);
    EXPECT_LE(block, 3u);  // 1 unless the consumer lagged
    const auto info = c.streamInfo();
    EXPECT_EQ(u32(&info[96]), 1u);
    EXPECT_EQ(u64(&info[44]) - lostBefore, 1u) << "lost blocks";
    ASSERT_EQ(c.stop(), 0u);
    camera_.reset();
    u3vsim_unplug(id_, 1);
    plugged_.clear();
    platform::unloadInstalledDrivers();
  }
}

// A USB 2 camera gets its control, event and stream interfaces selected: a
// camera event and a frame arrive, and every pipe can be halted by name.
TEST_F(U3vStream, AUsb2CameraUsesAllThreeInterfaces) {
  RawCamera& c = plug("usb=2;width=256;height=64;link=0;first_block=0;rate=100");
  ASSERT_EQ(c.eventControl(4, 1), 0u);
  ASSERT_EQ(u3vsim_event(id_, 0x9001, nullptr, 0), 0);
  Wait event(c, 4, c.eventInfo(4).largest);
  ASSERT_TRUE(event.done(2000));
  EXPECT_EQ(event.out[20 + 14] | event.out[20 + 15] << 8, 0x9001);
  auto list = buffers(c, 3, kSmallFrame);
  ASSERT_EQ(c.eventControl(1, 1), 0u);
  ASSERT_EQ(c.start(kUnlimited), 0u);
  EXPECT_GE(nextBuffer(c), 100u);
  ASSERT_EQ(c.stop(), 0u);
  for (std::uint32_t pipe : {0x01u, 0x81u, 0x82u, 0x83u}) {
    std::string log(u3vsim_log(id_, nullptr, 0) + 1, '\0');
    const auto halts = [&] {
      log.resize(u3vsim_log(id_, nullptr, 0) + 1);
      log.resize(u3vsim_log(id_, log.data(), log.size()));
      std::size_t n = 0;
      for (std::size_t at = log.find("CTRL 02 03 0000 "); at != std::string::npos; at = log.find("CTRL 02 03 0000 ", at + 1)) ++n;
      return n;
    };
    const std::size_t before = halts();
    std::vector<std::uint8_t> r(4);
    put32(r.data(), pipe);
    EXPECT_EQ(c.request(0x22203C, r), r);
    EXPECT_EQ(halts(), before + 1) << std::hex << pipe;
  }
}

// A stop that meets the reader's restart after a stalled transfer: the
// restart, which switches the camera's stream on again, never does so after
// the stop switched it off. Each round leaves the camera's stream off.
TEST_F(U3vStream, AStopBesideAReaderRestartLeavesTheCamerasStreamOff) {
  RawCamera& c = plug("width=256;height=64;link=0;first_block=0;rate=400");
  auto list = buffers(c, 4, kSmallFrame);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(c.start(kUnlimited), 0u);
    ASSERT_EQ(u3vsim_fault(id_, "stall=0x83", 1), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(round % 5));
    ASSERT_EQ(c.stop(), 0u);
    EXPECT_EQ(c.read32(kSirm + 4) & 1, 0u);
    ASSERT_EQ(c.flush(3), 0u);  // every buffer back to the input list
  }
}

// After a reader restart of the event pipe the camera is told to send events
// again (EI Control). A sleep that comes while the camera keeps that write
// waiting (PENDING_ACK, then nothing) ends it rather than waiting for it:
// the sleep and the wake return at once, and the camera answers afterwards.
TEST_F(U3vStream, ASleepBesideAnEventRestartThatWaitsForTheCameraReturnsAtOnce) {
  RawCamera& c = plug(kSmall);
  constexpr std::uint64_t kEiControl = 0x30000;  // the simulated camera's EIRM
  const std::size_t before = u3vsim_log(id_, nullptr, 0);
  ASSERT_EQ(u3vsim_fault(id_, "pending_silence_at=0x30000", 1), 0);
  ASSERT_EQ(u3vsim_fault(id_, "stall=0x82", 1), 0);  // the event pipe's next transfer
  ASSERT_EQ(u3vsim_event(id_, 0x9000, nullptr, 0), 0);  // ends one, so the next is submitted
  ASSERT_TRUE(writtenAfter(kEiControl, before)) << "no restart wrote EI Control";
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(u3vsim_power(id_, 0), 0);
  ASSERT_EQ(u3vsim_power(id_, 1), 0);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  RecordProperty("SleepAndWakeMs", static_cast<int>(ms));
  EXPECT_LT(ms, 5000) << "the sleep waited for the camera";  // 65 s before
  EXPECT_EQ(c.read32(kEiControl) & 1, 1u);  // the wake switched the events on again
}

// The same restart's write, and beside it the handle closes, a start comes,
// its preparation or a stream information read afresh: each ends it rather
// than wait behind it for the 65 s the camera asked: after the close the
// next open reads at once, a start answers and streams; and the camera's
// events come again.
enum class BesideEventRestart { Close, Start, Preparation, Refresh };

class U3vStreamEventRestart : public U3vStream, public testing::WithParamInterface<BesideEventRestart> {};

TEST_P(U3vStreamEventRestart, TheCallBesideItEndsIt) {
  using Clock = std::chrono::steady_clock;
  const BesideEventRestart beside = GetParam();
  RawCamera& c = plug(kSmall);
  auto list = buffers(c, 3, kSmallFrame);
  ASSERT_EQ(c.eventControl(1, 1), 0u);
  constexpr std::uint64_t kEiControl = 0x30000;
  const std::size_t before = u3vsim_log(id_, nullptr, 0);
  ASSERT_EQ(u3vsim_fault(id_, "pending_silence_at=0x30000", 1), 0);
  ASSERT_EQ(u3vsim_fault(id_, "stall=0x82", 1), 0);
  ASSERT_EQ(u3vsim_event(id_, 0x9000, nullptr, 0), 0);
  ASSERT_TRUE(writtenAfter(kEiControl, before)) << "no restart wrote EI Control";
  const auto start = Clock::now();
  switch (beside) {
    case BesideEventRestart::Close: {
      camera_.reset();
      camera_ = std::make_unique<RawCamera>(cameraName(1));
      ASSERT_TRUE(camera_->ok());
      std::uint32_t status = ~0u;
      camera_->read32(0x004, &status);
      EXPECT_EQ(status, 0u);
      break;
    }
    case BesideEventRestart::Start:
      EXPECT_EQ(c.start(kUnlimited), 0u);
      break;
    case BesideEventRestart::Preparation:
      EXPECT_EQ(c.command(1), 0u);
      break;
    case BesideEventRestart::Refresh:
      EXPECT_EQ(c.streamInfo(true).size(), 100u);
      break;
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  RecordProperty("CallMs", static_cast<int>(ms));
  EXPECT_LT(ms, 3000) << "the call waited for the camera";  // 65 s before
  if (beside == BesideEventRestart::Start) {
    EXPECT_GE(nextBuffer(c), 100u) << "no frame";
    EXPECT_EQ(c.stop(), 0u);
  }
  ASSERT_EQ(camera_->eventControl(4, 1), 0u);
  ASSERT_EQ(u3vsim_event(id_, 0x9001, nullptr, 0), 0);
  Wait event(*camera_, 4, camera_->eventInfo(4).largest);
  ASSERT_TRUE(event.done(3000)) << "no event afterwards";
  EXPECT_EQ(event.out[20 + 14] | event.out[20 + 15] << 8, 0x9001);
}

INSTANTIATE_TEST_SUITE_P(Beside, U3vStreamEventRestart,
                         testing::Values(BesideEventRestart::Close, BesideEventRestart::Start,
                                         BesideEventRestart::Preparation, BesideEventRestart::Refresh),
                         [](const testing::TestParamInfo<BesideEventRestart>& info) {
                           switch (info.param) {
                             case BesideEventRestart::Close: return "Close";
                             case BesideEventRestart::Start: return "Start";
                             case BesideEventRestart::Preparation: return "Preparation";
                             case BesideEventRestart::Refresh: return "Refresh";
                           }
                           return "";
                         });

// A write of the driver's own that switches the camera's stream off waits
// for the camera (PENDING_ACK, then nothing): the end of a counted
// acquisition, or a wake after a stop in the sleep. Whatever comes beside it
// answers within the bound. A start, its preparation and a stream
// information read afresh end it and switch the stream off themselves: a
// start programs the camera with the stream
// off, so the new acquisition starts afresh from the camera's first block. A
// buffer command passes it: it writes nothing to the camera. A close of the
// handle ends it. Afterwards the camera opens again, reads at once and
// streams, and the wake has returned.
enum class OwnSwitchOff { CountedEnd, WakeAfterAStopInTheSleep };
enum class Beside { Start, Preparation, Refresh, Queue, Flush, Revoke, Close };

const char* Name(OwnSwitchOff own) { return own == OwnSwitchOff::CountedEnd ? "CountedEnd" : "WakeAfterAStopInTheSleep"; }

const char* Name(Beside beside) {
  switch (beside) {
    case Beside::Start: return "Start";
    case Beside::Preparation: return "Preparation";
    case Beside::Refresh: return "Refresh";
    case Beside::Queue: return "Queue";
    case Beside::Flush: return "Flush";
    case Beside::Revoke: return "Revoke";
    case Beside::Close: return "Close";
  }
  return "";
}

class U3vStreamOwnSwitchOff : public U3vStream,
                              public testing::WithParamInterface<std::tuple<OwnSwitchOff, Beside>> {};

TEST_P(U3vStreamOwnSwitchOff, TheCallBesideItAnswersAtOnce) {
  using Clock = std::chrono::steady_clock;
  const auto msSince = [](Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
  };
  constexpr long long kBoundMs = 3000;  // asked: 1 s, with room for a loaded machine
  const auto [own, beside] = GetParam();
  RawCamera& c = plug("width=256;height=64;link=0;first_block=0;rate=200");
  auto list = buffers(c, 4, kSmallFrame, false);
  ASSERT_EQ(c.eventControl(1, 1), 0u);
  std::future<int> wake;
  std::size_t before = 0;
  if (own == OwnSwitchOff::CountedEnd) {
    ASSERT_EQ(c.start(2), 0u);
    // Queued only once the acquisition runs, so the count's end is the next SI Control write.
    before = u3vsim_log(id_, nullptr, 0);
    ASSERT_EQ(u3vsim_fault(id_, "pending_silence_at=0x20004", 1), 0);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(c.buffer(3, list[i]), 0u);
    for (int i = 0; i < 2; ++i) ASSERT_NE(nextBuffer(c), 0u) << i;
  } else {
    ASSERT_EQ(c.start(kUnlimited), 0u);
    ASSERT_EQ(u3vsim_power(id_, 0), 0);
    ASSERT_EQ(c.stop(), 0u);  // the camera sleeps: its stream goes off at the wake
    before = u3vsim_log(id_, nullptr, 0);
    ASSERT_EQ(u3vsim_fault(id_, "pending_silence_at=0x20004", 1), 0);
    wake = std::async(std::launch::async, [this] { return u3vsim_power(id_, 1); });
  }
  ASSERT_TRUE(writtenAfter(kSirm + 4, before)) << "the stream was not switched off";
  const std::uint32_t siWrites = c.writes(id_, kSirm + 4);
  const auto asked = Clock::now();
  switch (beside) {
    case Beside::Start:
      ASSERT_EQ(c.buffer(3, list[2]), 0u);
      ASSERT_EQ(c.start(kUnlimited), 0u);  // no count of its own ends it before the writes are counted
      EXPECT_LT(msSince(asked), kBoundMs);
      EXPECT_EQ(c.writes(id_, kSirm + 4) - siWrites, 2u) << "the start did not switch the stream off first";
      ASSERT_EQ(nextBuffer(c), 102u);
      {
        std::uint64_t block = ~0ull;
        std::memcpy(&block, list[2].memory.data(), sizeof block);
        EXPECT_EQ(block, 0u) << "the camera streamed on from the last acquisition";
      }
      EXPECT_EQ(c.stop(), 0u);
      break;
    case Beside::Preparation:
    case Beside::Refresh:  // the stream information with the SIRM read afresh
      if (beside == Beside::Preparation) {
        EXPECT_EQ(c.command(1), 0u);
      } else {
        EXPECT_EQ(c.streamInfo(true).size(), 100u);
      }
      EXPECT_LT(msSince(asked), kBoundMs);
      EXPECT_EQ(c.writes(id_, kSirm + 4) - siWrites, 1u) << "the SIRM read did not switch the stream off";
      EXPECT_EQ(c.read32(kSirm + 4) & 1, 0u);
      break;
    case Beside::Queue:
      EXPECT_EQ(c.buffer(3, list[3]), 0u);
      EXPECT_EQ(list[3].state(), 2u);
      break;
    case Beside::Flush:
      EXPECT_EQ(c.flush(3), 0u);  // every buffer to the input list
      for (RawBuffer& b : list) {
        EXPECT_EQ(c.buffer(4, b), 0u);
        EXPECT_EQ(b.state(), 2u);
      }
      break;
    case Beside::Revoke:
      EXPECT_EQ(c.buffer(2, list[3]), 0u);
      list.pop_back();
      break;
    case Beside::Close:
      camera_.reset();
      break;
  }
  EXPECT_LT(msSince(asked), kBoundMs) << "the call waited for the camera";
  if (beside == Beside::Queue || beside == Beside::Flush || beside == Beside::Revoke) {
    EXPECT_EQ(c.writes(id_, kSirm + 4), siWrites) << "a buffer command wrote to the camera";
  }
  // A close ends what is left of it; the camera opens again, reads and streams.
  const auto closed = Clock::now();
  camera_.reset();
  if (wake.valid()) {
    ASSERT_EQ(wake.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready)
        << "the wake outlived the close";
    EXPECT_EQ(wake.get(), 0);
  }
  camera_ = std::make_unique<RawCamera>(cameraName(1));
  ASSERT_TRUE(camera_->ok());
  std::uint32_t status = ~0u;
  camera_->read32(0x004, &status);
  EXPECT_EQ(status, 0u);
  EXPECT_LT(msSince(closed), kBoundMs) << "the next open waited for the camera";
  auto again = buffers(*camera_, 3, kSmallFrame);
  ASSERT_EQ(camera_->eventControl(1, 1), 0u);
  ASSERT_EQ(camera_->start(kUnlimited), 0u);
  EXPECT_GE(nextBuffer(*camera_), 100u) << "the camera streams no more";
  EXPECT_EQ(camera_->stop(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Writes, U3vStreamOwnSwitchOff,
                         testing::Combine(testing::Values(OwnSwitchOff::CountedEnd,
                                                          OwnSwitchOff::WakeAfterAStopInTheSleep),
                                          testing::Values(Beside::Start, Beside::Preparation, Beside::Refresh,
                                                          Beside::Queue, Beside::Flush, Beside::Revoke,
                                                          Beside::Close)),
                         [](const testing::TestParamInfo<std::tuple<OwnSwitchOff, Beside>>& info) {
                           return std::string(Name(std::get<0>(info.param))) + "_" + Name(std::get<1>(info.param));
                         });

// A stalled stream pipe makes the reader give back every segment it holds and
// restart: a buffer that had received bytes comes back incomplete, one that
// had not goes back to the input list, SI Control is written again and the
// stream goes on.
TEST_F(U3vStream, AReaderErrorMidStreamReturnsItsBuffersAndTheStreamGoesOn) {
  RawCamera& c = plug("width=256;height=64;link=0;first_block=0;rate=100");
  auto list = buffers(c, 4, kSmallFrame);
  ASSERT_EQ(c.eventControl(1, 1), 0u);
  ASSERT_EQ(c.start(kUnlimited), 0u);
  const auto frame = [&](bool* complete) {
    const std::uint64_t id = nextBuffer(c);
    if (id < 100 || id >= 104) return false;
    RawBuffer& b = list[id - 100];
    EXPECT_EQ(c.buffer(4, b), 0u);
    *complete = !b.incomplete();
    if (*complete) {
      EXPECT_TRUE(patternMatches(b.memory.data(), kSmallFrame, u64(&b.info[8])));
    }
    EXPECT_EQ(c.buffer(3, b), 0u);
    return true;
  };
  bool complete = false;
  ASSERT_TRUE(frame(&complete));
  const std::uint32_t controls = c.writes(id_, kSirm + 4);
  ASSERT_EQ(u3vsim_fault(id_, "stall=0x83", 1), 0);
  int completeAfter = 0;
  for (int i = 0; i < 20 && completeAfter < 3; ++i) {
    ASSERT_TRUE(frame(&complete)) << i;
    if (complete && c.streamInfo().size() == 100 && u64(&c.streamInfo()[88]) > 0) ++completeAfter;
  }
  EXPECT_EQ(completeAfter, 3);
  const auto info = c.streamInfo();
  ASSERT_EQ(info.size(), 100u);
  EXPECT_GE(u64(&info[80]), 1u);  // reader errors
  EXPECT_GE(u64(&info[88]), 1u);  // restarts
  EXPECT_GT(c.writes(id_, kSirm + 4), controls);
  EXPECT_EQ(c.read32(kSirm + 4) & 1, 1u);
  // Nothing is stuck with the stream: every buffer is queued, filled or waiting to be.
  ASSERT_EQ(c.stop(), 0u);
  for (RawBuffer& b : list) {
    ASSERT_EQ(c.buffer(4, b), 0u);
    EXPECT_TRUE(b.state() == 2 || b.state() == 3) << b.state();
  }
}

// A block whose leader or trailer is not what the camera sends as such is
// never delivered as a frame: the reader waits for the next valid leader, and
// no buffer's information area holds anything but a real leader and trailer.
TEST_F(U3vStream, ABlockWithoutAValidLeaderOrTrailerIsNotTakenForAFrame) {
  for (const char* fault : {"bad_leader", "short_leader", "bad_trailer", "short_trailer"}) {
    RawCamera& c = plug("width=256;height=64;link=0;first_block=0;rate=200");
    auto list = buffers(c, 4, kSmallFrame);
    ASSERT_EQ(c.eventControl(1, 1), 0u);
    ASSERT_EQ(c.start(kUnlimited), 0u);
    std::uint64_t last = 0;
    int complete = 0, incomplete = 0;
    for (int frame = 0; frame < 12; ++frame) {
      if (frame == 2) {
        ASSERT_EQ(u3vsim_fault(id_, fault, 1), 0);
      }
      const std::uint64_t id = nextBuffer(c);
      ASSERT_GE(id, 100u) << fault << " " << frame;
      RawBuffer& b = list[id - 100];
      ASSERT_EQ(c.buffer(4, b), 0u);
      EXPECT_EQ(u32(&b.info[0]), 0x4C563355u) << fault << " " << frame;  // "U3VL"
      const std::uint64_t block = u64(&b.info[8]);
      if (frame) {
        EXPECT_GT(block, last) << fault << " " << frame;
      }
      last = block;
      if (b.incomplete()) {
        ++incomplete;
        EXPECT_EQ(u32(&b.info[52]) == 0x54563355u, std::string(fault).find("trailer") == std::string::npos) << fault;
      } else {
        ++complete;
        EXPECT_EQ(u32(&b.info[52]), 0x54563355u) << fault << " " << frame;  // "U3VT"
        EXPECT_TRUE(patternMatches(b.memory.data(), kSmallFrame, block)) << fault << " " << frame;
      }
      ASSERT_EQ(c.buffer(3, b), 0u);
    }
    EXPECT_GE(complete, 11) << fault;
    EXPECT_LE(incomplete, 1) << fault;
    ASSERT_EQ(c.stop(), 0u);
    camera_.reset();
    u3vsim_unplug(id_, 1);
    plugged_.clear();
    platform::unloadInstalledDrivers();
  }
}

// Closing the writer's handle stops its acquisition, revokes its buffers and
// disables its events; a reader's handle sees what is left.
TEST_F(U3vStream, ClosingTheWriterStopsItsAcquisitionAndReleasesItsBuffers) {
  RawCamera& c = plug("width=256;height=64;link=0;first_block=0;rate=100");
  std::uint32_t error = 0;
  auto reader = platform::DeviceHandle::open(cameraName(1), platform::kFileGenericRead, 1, &error);
  ASSERT_TRUE(reader);
  auto list = buffers(c, 3, kSmallFrame);
  ASSERT_EQ(c.eventControl(1, 1), 0u);
  ASSERT_EQ(c.start(kUnlimited), 0u);
  EXPECT_GE(nextBuffer(c), 100u);
  camera_.reset();
  std::vector<std::uint8_t> r(105, 0);
  ASSERT_EQ(reader->ioControl(kStreamInfo, r.data(), r.size(), r.data(), r.size()), platform::IoStatus::Success);
  EXPECT_EQ(u32(&r[0]), 0u);
  EXPECT_EQ(u32(&r[5 + 16]), 0u);  // no buffer announced any more
  EXPECT_EQ(u32(&r[5 + 56]), 0u);  // not streaming
  std::vector<std::uint8_t> e(28, 0);
  put32(&e[4], 1);
  e = [&] {
    auto out = e;
    reader->ioControl(kEventInfo, e.data(), e.size(), out.data(), out.size());
    return out;
  }();
  EXPECT_EQ(u32(&e[8]), 0u);  // its events flushed
  std::vector<std::uint8_t> control(12, 0);
  put32(&control[4], 1);
  put32(&control[8], 2);  // disable: refused, it is disabled already
  auto out = control;
  reader->ioControl(kEventControl, control.data(), control.size(), out.data(), out.size());
  EXPECT_EQ(u32(&out[0]), 0xC0000022u);
  std::vector<std::uint8_t> read(24, 0);
  put64(&read[4], kSirm + 4);
  put32(&read[12], 4);
  ASSERT_EQ(reader->ioControl(kReadMemoryCode, read.data(), read.size(), read.data(), read.size()),
            platform::IoStatus::Success);
  EXPECT_EQ(u32(&read[0]), 0u);
  EXPECT_EQ(u32(&read[20]) & 1, 0u);  // the camera's stream is off
}

}  // namespace
}  // namespace u3vtest
