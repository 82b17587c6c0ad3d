// Transfers, pipe readers and the pipe writer against the simulated camera.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "bytes.h"
#include "sim_camera.h"
#include "u3vsim.h"

namespace {

using namespace std::chrono_literals;
using u3vtest::SimCamera;

constexpr std::uint64_t kSiControl = 0x20004;

// What a reader told its owner, with bounded waits.
struct Owner {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::vector<std::uint8_t>> packets;
  std::vector<std::uint32_t> errors;
  std::vector<std::pair<NTSTATUS, void*>> releases;
  int started = 0, restarted = 0, provided = 0, buffersToGive = 0;
  std::uint32_t stopAfter = 0;
  std::uint8_t buffers[4][4096] = {};

  template <class P>
  bool waitFor(P done) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, 5s, done);
  }
  static Owner* of(void* c) { return static_cast<Owner*>(c); }
  static void data(std::uint8_t* b, std::uint32_t n, void* c, void*, bool* stop, bool*) {
    Owner* o = of(c);
    std::lock_guard lock(o->mutex);
    o->packets.emplace_back(b, b + n);
    *stop = o->stopAfter && o->packets.size() >= o->stopAfter;
    o->cv.notify_all();
  }
  static void release(NTSTATUS s, void* c, void* user) {
    Owner* o = of(c);
    std::lock_guard lock(o->mutex);
    o->releases.emplace_back(s, user);
  }
  static void error(std::uint32_t code, void* c) {
    Owner* o = of(c);
    std::lock_guard lock(o->mutex);
    o->errors.push_back(code);
  }
  static void restart(void* c) {
    Owner* o = of(c);
    std::lock_guard lock(o->mutex);
    ++o->restarted;
    o->cv.notify_all();
  }
  static void start(void* c) {
    Owner* o = of(c);
    std::lock_guard lock(o->mutex);
    ++o->started;
  }
  static void provide(std::uint8_t** buffer, std::uint32_t* length, bool*, void* c, void** user) {
    Owner* o = of(c);
    std::lock_guard lock(o->mutex);
    if (o->buffersToGive <= 0) return;
    --o->buffersToGive;
    const int i = o->provided++ % 4;
    *buffer = o->buffers[i];
    *length = sizeof o->buffers[i];
    *user = o->buffers[i];
  }
};

// A camera whose control channel is open and whose stream reader is set up.
struct StreamRig {
  explicit StreamRig(const std::string& profile) : camera(profile) {
    EXPECT_TRUE(camera.ready());
    EXPECT_EQ(camera.openControl(300), STATUS_SUCCESS);
    char vendor[8];
    std::uint32_t done = 0;
    EXPECT_EQ(u3v::ReadMemory(&camera.control(), 0x4, vendor, 8, &done), STATUS_SUCCESS);  // id 0 goes to a read
    EXPECT_EQ(u3v::PipeReader_Init(&reader, &camera.device(), u3v::kStreamIn), STATUS_SUCCESS);
  }
  ~StreamRig() { u3v::PipeReader_Free(&reader); }
  NTSTATUS stream(std::uint32_t on) {
    std::uint32_t done = 0;
    return u3v::WriteMemory(&camera.control(), kSiControl, &on, 4, &done);
  }
  NTSTATUS ownBuffers(std::uint32_t count) {
    return u3v::PipeReader_ConfigureOwnBuffers(&reader, 4096, count, Owner::data, Owner::release, Owner::error,
                                               Owner::restart, &owner);
  }

  SimCamera camera;
  u3v::PipeReader reader;
  Owner owner;
};

TEST(PipeReader, HandsPacketsOverInOrder) {
  StreamRig rig("width=64;height=16;link=0");
  ASSERT_EQ(rig.ownBuffers(4), STATUS_SUCCESS);
  u3v::PipeReader_SetStarted(&rig.reader, Owner::start);
  rig.owner.stopAfter = 9;
  ASSERT_EQ(u3v::PipeReader_Start(&rig.reader), STATUS_SUCCESS);
  ASSERT_EQ(rig.stream(1), STATUS_SUCCESS);
  ASSERT_TRUE(rig.owner.waitFor([&] { return rig.owner.packets.size() >= 9; }));
  EXPECT_EQ(rig.owner.started, 1);
  for (std::uint64_t block = 1; block <= 3; ++block) {
    const auto& leader = rig.owner.packets[3 * (block - 1)];
    ASSERT_EQ(leader.size(), 52u);
    EXPECT_EQ(u3v::getLe<std::uint64_t>(&leader[8]), block);
    EXPECT_EQ(rig.owner.packets[3 * block - 2].size(), 1024u);
    EXPECT_EQ(rig.owner.packets[3 * block - 1].size(), 36u);
  }
  EXPECT_NE(rig.camera.log().find("CTRL 02 03 0000 0083 0\nRESET 83\n"), std::string::npos);  // the endpoint reset
  EXPECT_EQ(u3v::PipeReader_Stop(&rig.reader), STATUS_SUCCESS);
  EXPECT_EQ(rig.owner.errors.size(), 0u);
  EXPECT_EQ(u3v::PipeReader_Unconfigure(&rig.reader), STATUS_SUCCESS);
}

TEST(PipeReader, ConfigurationIsRefusedWhileRunningOrIncomplete) {
  StreamRig rig("width=64;height=16;link=0");
  EXPECT_EQ(u3v::PipeReader_Start(&rig.reader), STATUS_ACCESS_DENIED);  // not configured
  EXPECT_EQ(rig.ownBuffers(0), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(u3v::PipeReader_ConfigureProvider(&rig.reader, 2, Owner::data, Owner::release, nullptr, Owner::error,
                                              nullptr, &rig.owner),
            STATUS_INVALID_PARAMETER);
  ASSERT_EQ(rig.ownBuffers(2), STATUS_SUCCESS);
  ASSERT_EQ(u3v::PipeReader_Start(&rig.reader), STATUS_SUCCESS);
  EXPECT_EQ(rig.ownBuffers(3), STATUS_ACCESS_DENIED);
  EXPECT_EQ(u3v::PipeReader_Unconfigure(&rig.reader), STATUS_ACCESS_DENIED);
  u3v::PipeReader other;
  EXPECT_EQ(u3v::PipeReader_Init(&other, &rig.camera.device(), u3v::kControlOut), STATUS_INVALID_PARAMETER);
}

// A completion of a later transfer while the head one is out: error code 1,
// every transfer's buffer released, then the reader restarts itself.
TEST(PipeReader, AnOutOfOrderCompletionRestartsTheReader) {
  StreamRig rig("width=64;height=16;link=0");
  ASSERT_EQ(rig.ownBuffers(3), STATUS_SUCCESS);
  ASSERT_EQ(u3v::PipeReader_Start(&rig.reader), STATUS_SUCCESS);
  ASSERT_EQ(u3v::UsbTransfer_Cancel(&rig.reader.transfers[1]), STATUS_SUCCESS);
  ASSERT_TRUE(rig.owner.waitFor([&] { return rig.owner.restarted == 1; }));
  EXPECT_EQ(rig.owner.errors, std::vector<std::uint32_t>{1});
  ASSERT_EQ(rig.owner.releases.size(), 3u);
  for (const auto& r : rig.owner.releases) EXPECT_EQ(r.first, STATUS_CANCELLED);
  // Running again: blocks arrive.
  rig.owner.stopAfter = 3;
  ASSERT_EQ(rig.stream(1), STATUS_SUCCESS);
  ASSERT_TRUE(rig.owner.waitFor([&] { return rig.owner.packets.size() >= 3; }));
  EXPECT_EQ(u3v::getLe<std::uint64_t>(&rig.owner.packets[0][8]), 1u);
}

// Any failed transfer is error code 0: a cancelled head transfer, or a stall
// that completes the transfer inside its own send.
class FailedTransfers : public testing::TestWithParam<bool> {};

TEST_P(FailedTransfers, GiveErrorCodeZeroAndRestart) {
  const bool stall = GetParam();
  StreamRig rig("width=64;height=16;link=0");
  ASSERT_EQ(rig.ownBuffers(3), STATUS_SUCCESS);
  if (stall) {
    ASSERT_EQ(u3vsim_fault(rig.camera.id(), "stall=0x83", 1), 0);
  }
  ASSERT_EQ(u3v::PipeReader_Start(&rig.reader), STATUS_SUCCESS);
  if (!stall) {
    ASSERT_EQ(u3v::UsbTransfer_Cancel(&rig.reader.transfers[0]), STATUS_SUCCESS);
  }
  ASSERT_TRUE(rig.owner.waitFor([&] { return rig.owner.restarted == 1; }));
  EXPECT_EQ(rig.owner.errors, std::vector<std::uint32_t>{0});
  ASSERT_EQ(rig.owner.releases.size(), 3u);
  EXPECT_EQ(rig.owner.releases[0].first, STATUS_UNSUCCESSFUL);  // the transfer that failed
  EXPECT_EQ(rig.owner.releases[1].first, STATUS_CANCELLED);
  EXPECT_EQ(rig.owner.releases[0].second, nullptr);
  rig.owner.stopAfter = 3;
  ASSERT_EQ(rig.stream(1), STATUS_SUCCESS);
  ASSERT_TRUE(rig.owner.waitFor([&] { return rig.owner.packets.size() >= 3; }));
}

INSTANTIATE_TEST_SUITE_P(PipeReader, FailedTransfers, testing::Values(false, true));

TEST(PipeReader, StartAndStopOnAnUnpluggedCameraSucceedWithoutAbort) {
  StreamRig rig("width=64;height=16;link=0");
  ASSERT_EQ(rig.ownBuffers(2), STATUS_SUCCESS);
  ASSERT_EQ(u3vsim_fault(rig.camera.id(), "disconnect", 1), 0);
  EXPECT_EQ(u3v::PipeReader_Start(&rig.reader), STATUS_SUCCESS);
  EXPECT_EQ(u3v::PipeReader_Stop(&rig.reader), STATUS_SUCCESS);
  EXPECT_FALSE(rig.reader.running);
  for (std::uint32_t i = 0; i < 2; ++i) EXPECT_EQ(rig.reader.transfers[i].state, u3v::kTransferReady) << i;
  EXPECT_EQ(rig.camera.log().find("ABORT 83"), std::string::npos);
  EXPECT_EQ(rig.camera.log().find("RESET 83"), std::string::npos);
}

TEST(PipeReader, AProviderWithoutBuffersLeavesTheOtherTransfersIdle) {
  StreamRig rig("width=64;height=16;link=0");
  ASSERT_EQ(u3v::PipeReader_ConfigureProvider(&rig.reader, 3, Owner::data, Owner::release, Owner::provide,
                                              Owner::error, Owner::restart, &rig.owner),
            STATUS_SUCCESS);
  rig.owner.buffersToGive = 1;
  ASSERT_EQ(u3v::PipeReader_Start(&rig.reader), STATUS_SUCCESS);
  EXPECT_EQ(rig.reader.transfers[0].state, u3v::kTransferSent);
  EXPECT_EQ(rig.reader.transfers[1].state, u3v::kTransferReady);
  EXPECT_EQ(rig.reader.transfers[2].state, u3v::kTransferReady);
  {
    std::lock_guard lock(rig.owner.mutex);
    rig.owner.buffersToGive = 1;  // one more once the first is back
  }
  ASSERT_EQ(rig.stream(1), STATUS_SUCCESS);
  ASSERT_TRUE(rig.owner.waitFor([&] { return rig.owner.packets.size() >= 2; }));
  EXPECT_EQ(rig.owner.packets[0].size(), 52u);
  EXPECT_EQ(rig.owner.packets[1].size(), 1024u);
  EXPECT_EQ(rig.owner.provided, 2);
  EXPECT_EQ(rig.owner.errors.size(), 0u);
}

TEST(UsbTransfer, RefusesMisuseAndReportsTheUsbdStatusOfASynchronousSend) {
  SimCamera camera("");
  ASSERT_TRUE(camera.ready());
  std::uint8_t command[24] = {0x55, 0x33, 0x56, 0x43, 0x00, 0x40, 0x00, 0x08, 12, 0, 0, 0};
  command[22] = 4;
  u3v::UsbTransfer t;
  EXPECT_EQ(u3v::UsbTransfer_Init(&t, 0, &camera.device(), nullptr, u3v::kControlOut, false, 0, command, 0, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, nullptr, false),
            STATUS_INVALID_PARAMETER);  // a buffer without a length
  kernel::KEvent* external = kernel::eventCreate();
  EXPECT_EQ(u3v::UsbTransfer_Init(&t, 0, &camera.device(), nullptr, u3v::kControlOut, true, 0, nullptr, 0, external,
                                  nullptr, nullptr, nullptr, nullptr, nullptr, true),
            STATUS_INVALID_PARAMETER);  // two completion events
  kernel::eventFree(external);
  ASSERT_EQ(u3v::UsbTransfer_Init(&t, 0, &camera.device(), nullptr, u3v::kControlOut, false, 0, command, 24, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, nullptr, false),
            STATUS_SUCCESS);
  EXPECT_EQ(t.state, u3v::kTransferReady);
  EXPECT_EQ(t.timeoutMs, 1000u);
  EXPECT_EQ(u3v::UsbTransfer_Init(&t, 0, &camera.device(), nullptr, u3v::kControlOut, false, 0, command, 24, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, nullptr, false),
            STATUS_ACCESS_DENIED);
  EXPECT_EQ(u3v::UsbTransfer_AttachBuffer(&t, command, 24, nullptr), STATUS_ACCESS_DENIED);  // fixed buffer
  std::atomic<std::uint64_t> sent{0};
  ASSERT_EQ(u3vsim_fault(camera.id(), "usbd_status=0xC0000030", 1), 0);
  EXPECT_EQ(u3v::UsbTransfer_Submit(&t, &sent), static_cast<NTSTATUS>(0xC0000030u));
  EXPECT_EQ(t.state, u3v::kTransferCompleted);
  ASSERT_EQ(u3v::UsbTransfer_Rearm(&t), STATUS_SUCCESS);
  EXPECT_EQ(t.state, u3v::kTransferAttached);
  EXPECT_EQ(u3v::UsbTransfer_Submit(&t, &sent), STATUS_SUCCESS);
  EXPECT_EQ(t.length, 24u);
  EXPECT_EQ(sent.load(), 1u);
  EXPECT_EQ(t.sequence, 1u);
  u3v::UsbTransfer_Free(&t);
  EXPECT_EQ(t.state, u3v::kTransferFree);
  EXPECT_EQ(t.counters[u3v::kCountFreed], 1u);
}

TEST(PipeWriter, RecoversTheEndpointOnceAfterAFailedSend) {
  SimCamera camera("");
  ASSERT_TRUE(camera.ready());
  u3v::PipeWriter writer;
  EXPECT_EQ(u3v::PipeWriter_Init(&writer, &camera.device(), u3v::kControlIn), STATUS_INVALID_PARAMETER);
  ASSERT_EQ(u3v::PipeWriter_Init(&writer, &camera.device(), u3v::kControlOut), STATUS_SUCCESS);
  std::uint8_t command[24] = {0x55, 0x33, 0x56, 0x43, 0x00, 0x00, 0x00, 0x08, 12, 0, 0, 0};
  command[22] = 4;
  ASSERT_EQ(u3vsim_fault(camera.id(), "stall=0x01", 1), 0);
  EXPECT_EQ(u3v::PipeWriter_Send(&writer, 1000, command, 24), STATUS_SUCCESS);
  EXPECT_EQ(camera.count("READMEM 0 4"), 1);  // the second try went through
  EXPECT_NE(camera.log().find("ABORT 01\nCTRL 02 03 0000 0001 0\nRESET 01\n"), std::string::npos);
  ASSERT_EQ(u3vsim_fault(camera.id(), "stall=0x01", 2), 0);  // the second try fails too
  EXPECT_NE(u3v::PipeWriter_Send(&writer, 1000, command, 24), STATUS_SUCCESS);
  u3v::PipeWriter_Free(&writer);
}

}  // namespace
