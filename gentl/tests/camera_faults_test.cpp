// A GenTL consumer over the producer's exports when the camera misbehaves: a
// camera pulled with its device and stream open, a stream knocked out of step,
// an acknowledge that never comes.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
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

// One camera opened down to its data stream through the exports.
class GentlCameraFaults : public testing::Test, public OpenedStream {
 protected:
  void TearDown() override { CloseAll(); }
  void Open(const std::string& profile, const char* guid) {
    camera = u3vsim_plug(profile.c_str());
    ASSERT_GT(camera, 0) << profile;
    ASSERT_EQ(OpenInterface(p, &tl, &ifc), GC_ERR_SUCCESS);
    ASSERT_EQ(p.IFOpenDevice(ifc, guid, DEVICE_ACCESS_CONTROL, &dev), GC_ERR_SUCCESS);
    ASSERT_EQ(p.DevOpenDataStream(dev, (std::string(guid) + "_Stream").c_str(), &ds), GC_ERR_SUCCESS);
    ASSERT_EQ(p.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS);
  }
  void Announce(size_t n, size_t bytes) { OpenedStream::Announce(n, true, bytes); }
  // Writes a camera feature register through the device's remote port.
  template <typename T>
  GC_ERROR Feature(uint64_t offset, T value) {
    PORT_HANDLE port = nullptr;
    EXPECT_EQ(p.DevGetPort(dev, &port), GC_ERR_SUCCESS);
    size_t size = sizeof value;
    return p.GCWritePort(port, 0x200000 + offset, &value, &size);
  }
};

constexpr uint32_t kSmall = 256 * 64;

// After the camera is pulled, in order or not, a wait that was pending ends,
// and every later stream request fails at once with that same code: nothing
// hands back the caller's own bytes as an event, so a consumer cannot spin.
class GentlCameraRemoved : public GentlCameraFaults, public testing::WithParamInterface<int> {};

TEST_P(GentlCameraRemoved, StreamRequestsFailAtOnce) {
  Open("guid=GUIDR0000001;width=256;height=64;link=0;first_block=0;rate=200", "GUIDR0000001");
  Announce(4, kSmall);
  ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
  BUFFER_HANDLE first = Next(3000);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(p.DSQueueBuffer(ds, first), GC_ERR_SUCCESS);
  // Every buffer gets held by the consumer, so the next wait stays pending.
  for (int i = 0; i < 4; ++i) ASSERT_NE(Next(3000), nullptr) << i;
  auto pending = std::async(std::launch::async, [&] {
    GC_ERROR code = GC_ERR_SUCCESS;
    EXPECT_EQ(Next(10000, &code), nullptr);
    return code;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(u3vsim_unplug(camera, GetParam()), 0);
  camera = 0;
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  const GC_ERROR ended = pending.get();
  EXPECT_LT(ended, 0);
  EXPECT_NE(ended, GC_ERR_TIMEOUT);
  for (int round = 0; round < 20; ++round) {
    auto start = Clock::now();
    GC_ERROR code = GC_ERR_SUCCESS;
    EXPECT_EQ(Next(2000, &code), nullptr) << round;
    EXPECT_EQ(code, ended) << round;
    EXPECT_LT(MsSince(start), 100) << round;
    start = Clock::now();
    EXPECT_EQ(p.DSQueueBuffer(ds, buffers[round % 4]), ended) << round;
    EXPECT_LT(MsSince(start), 100) << round;
  }
  (void)p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT);
  const auto start = Clock::now();
  EXPECT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), ended);
  EXPECT_LT(MsSince(start), 100);
}

INSTANTIATE_TEST_SUITE_P(SurpriseOrOrderly, GentlCameraRemoved, testing::Values(1, 0),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(info.param ? "Surprise" : "Orderly");
                         });

// A camera streaming at its link rate knocked out of step mid-stream: by a
// stall of its stream endpoint, by one failed transfer, or by the system
// sleeping and waking. Complete buffers with rising frame ids come back
// within three frames, and no buffer reports more filled bytes than it has.
struct OutOfStep {
  const char* name;
  const char* profile;
  uint32_t width, height;
  const char* fault;  // a camera fault, or null for a sleep and wake
};

void PrintTo(const OutOfStep& c, std::ostream* os) { *os << c.name; }

class GentlStreamOutOfStep : public GentlCameraFaults, public testing::WithParamInterface<OutOfStep> {
 protected:
  // The pattern at the start and the end of the frame: enough to tell a frame
  // from a shifted one without reading 12 MB per frame.
  static bool Samples(const uint8_t* data, size_t size, uint64_t id) {
    const size_t piece = std::min<size_t>(size, 65536);
    std::vector<uint8_t> expected(piece);
    for (size_t at : {size_t{0}, size - piece}) {
      for (size_t i = 0; i < piece; ++i)
        expected[i] = at + i < 8 ? static_cast<uint8_t>(id >> (8 * (at + i))) : static_cast<uint8_t>((at + i + id) % 251);
      if (std::memcmp(data + at, expected.data(), piece) != 0) return false;
    }
    return true;
  }
  // One delivered buffer: whether it is complete, checked and queued again.
  bool Take(uint64_t* id, bool* complete) {
    const size_t frame = size_t{GetParam().width} * GetParam().height;
    BUFFER_HANDLE b = Next(3000);
    if (!b) return false;
    const size_t index = IndexOf(b);
    EXPECT_LT(index, buffers.size());
    if (index >= buffers.size()) return false;
    const size_t filled = Info<size_t>(b, BUFFER_INFO_SIZE_FILLED);
    EXPECT_LE(filled, frame);
    *complete = !Info<bool8_t>(b, BUFFER_INFO_IS_INCOMPLETE);
    *id = Info<uint64_t>(b, BUFFER_INFO_FRAMEID);
    if (*complete) {
      EXPECT_EQ(filled, frame);
      EXPECT_EQ(Info<size_t>(b, BUFFER_INFO_WIDTH), GetParam().width);
      EXPECT_EQ(Info<size_t>(b, BUFFER_INFO_HEIGHT), GetParam().height);
      EXPECT_TRUE(Samples(memory[index].data(), frame, *id)) << *id;
    }
    EXPECT_EQ(p.DSQueueBuffer(ds, b), GC_ERR_SUCCESS);
    return true;
  }
};

TEST_P(GentlStreamOutOfStep, CompleteFramesResumeWithinThreeFrames) {
  const OutOfStep& c = GetParam();
  Open(c.profile, "GUIDO0000001");
  Announce(4, size_t{c.width} * c.height);
  ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
  uint64_t id = 0, last = 0;
  bool complete = false;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(Take(&id, &complete)) << i;
    EXPECT_TRUE(complete) << i;
    if (i) {
      EXPECT_GT(id, last);
    }
    last = id;
  }
  if (c.fault) {
    ASSERT_EQ(u3vsim_fault(camera, c.fault, 1), 0);
  } else {
    ASSERT_EQ(u3vsim_power(camera, 0), 0);
    ASSERT_EQ(u3vsim_power(camera, 1), 0);
  }
  // Frames filled before the fault still come whole, the ones it hits may
  // come incomplete (three at most), and then six whole ones in a row.
  int taken = 0, incomplete = 0, whole = 0;
  while (whole < 6) {
    ASSERT_LT(taken, 16) << "complete frames do not resume";
    ASSERT_TRUE(Take(&id, &complete)) << taken;
    ++taken;
    if (!complete) {
      ++incomplete;
      whole = 0;
      continue;
    }
    EXPECT_GT(id, last) << taken;
    last = id;
    ++whole;
  }
  EXPECT_LE(incomplete, 3);
  if (c.fault) {
    uint32_t errors = 0;
    size_t size = sizeof errors;
    ASSERT_EQ(p.GCReadPort(ds, 0xEC, &errors, &size), GC_ERR_SUCCESS);  // StreamPipeTotalErrorCount
    EXPECT_GE(errors, 1u);  // the fault did hit the stream
  }
  EXPECT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
}

const char* const kLarge = "guid=GUIDO0000001;width=4096;height=3000;first_block=0";
const char* const kPaced = "guid=GUIDO0000001;width=1024;height=1024;rate=50;first_block=0";
const char* const kSlowLink = "guid=GUIDO0000001;width=640;height=480;link=40;first_block=0";

INSTANTIATE_TEST_SUITE_P(
    Faults, GentlStreamOutOfStep,
    testing::Values(OutOfStep{"LargeStall", kLarge, 4096, 3000, "stall=0x83"},
                    OutOfStep{"LargeFailedTransfer", kLarge, 4096, 3000, "usbd_status=0xC0000030"},
                    OutOfStep{"LargeSleepAndWake", kLarge, 4096, 3000, nullptr},
                    OutOfStep{"PacedStall", kPaced, 1024, 1024, "stall=0x83"},
                    OutOfStep{"PacedFailedTransfer", kPaced, 1024, 1024, "usbd_status=0xC0000030"},
                    OutOfStep{"PacedSleepAndWake", kPaced, 1024, 1024, nullptr},
                    OutOfStep{"SlowLinkStall", kSlowLink, 640, 480, "stall=0x83"},
                    OutOfStep{"SlowLinkFailedTransfer", kSlowLink, 640, 480, "usbd_status=0xC0000030"},
                    OutOfStep{"SlowLinkSleepAndWake", kSlowLink, 640, 480, nullptr}),
    [](const testing::TestParamInfo<OutOfStep>& info) { return std::string(info.param.name); });

// A camera whose block grows while it streams, as a consumer that leaves
// TLParamsLocked clear lets it: the host's transfer plan is the one of the
// start, so the camera's last transfer brings more than the plan takes, or the
// block ends where the plan does. Each frame is incomplete or holds every byte
// its leader describes; the filled size counts only bytes of its own block,
// and its chunks are its own or refused. With TLParamsLocked set the format
// stays and every frame comes whole.
struct GrownBlock {
  const char* name;
  const char* profile;
  uint32_t before, after;  // pixel formats
  bool chunks, locked;
};

void PrintTo(const GrownBlock& c, std::ostream* os) { *os << c.name; }

constexpr uint32_t kMono8 = 0x01080001, kMono10p = 0x010A0046, kMono12p = 0x010C0047;
constexpr uint64_t kPixelFormat = 0x10, kTLParamsLocked = 0x34, kGain = 0x48, kChunkModeActive = 0x64;
constexpr uint64_t kChunkTimestamp = 0x1001, kChunkGain = 0x1003;

class GentlGrownBlock : public GentlCameraFaults, public testing::WithParamInterface<GrownBlock> {
 protected:
  size_t PayloadSize() {
    size_t payload = 0, size = sizeof payload;
    INFO_DATATYPE type = 0;
    EXPECT_EQ(p.DSGetInfo(ds, STREAM_INFO_PAYLOAD_SIZE, &type, &payload, &size), GC_ERR_SUCCESS);
    return payload;
  }
  // One delivered frame checked and queued again: its pixel format.
  uint64_t Check(double gain) {
    GC_ERROR code = GC_ERR_SUCCESS;
    const BUFFER_HANDLE b = Next(3000, &code);
    EXPECT_NE(b, nullptr) << code;
    const size_t index = IndexOf(b);
    lastWhole = false;
    if (index >= buffers.size()) return 0;
    const bool incomplete = Info<bool8_t>(b, BUFFER_INFO_IS_INCOMPLETE);
    lastWhole = !incomplete;
    const size_t filled = Info<size_t>(b, BUFFER_INFO_SIZE_FILLED);
    const uint64_t id = Info<uint64_t>(b, BUFFER_INFO_FRAMEID);
    const uint64_t format = Info<uint64_t>(b, BUFFER_INFO_PIXELFORMAT);
    const uint64_t pixels = uint64_t{Info<size_t>(b, BUFFER_INFO_WIDTH)} * Info<size_t>(b, BUFFER_INFO_HEIGHT);
    const size_t image = static_cast<size_t>((pixels * ((format >> 16) & 0xFF) + 7) / 8);
    const uint8_t* data = memory[index].data();
    EXPECT_LE(filled, memory[index].size());
    // Every counted byte of the image is this block's.
    EXPECT_TRUE(PatternMatches(data, std::min(filled, image), id)) << "frame " << id << " filled " << filled;
    if (!incomplete) {
      EXPECT_GE(filled, image) << "frame " << id;
    }
    if (GetParam().chunks) {
      size_t count = 0;
      const GC_ERROR chunked = p.DSGetBufferChunkData(ds, b, nullptr, &count);
      EXPECT_EQ(chunked == GC_ERR_SUCCESS, !incomplete) << "frame " << id << " rc " << chunked;
      if (chunked == GC_ERR_SUCCESS) {
        std::vector<SINGLE_CHUNK_DATA> list(count);
        EXPECT_EQ(p.DSGetBufferChunkData(ds, b, list.data(), &count), GC_ERR_SUCCESS);
        int own = 0;
        for (const SINGLE_CHUNK_DATA& chunk : list) {
          EXPECT_LE(static_cast<size_t>(chunk.ChunkOffset) + chunk.ChunkLength, filled);
          if (chunk.ChunkID == kChunkGain) {
            double value = 0;
            std::memcpy(&value, data + chunk.ChunkOffset, 8);
            EXPECT_EQ(value, gain) << "frame " << id;
            ++own;
          } else if (chunk.ChunkID == kChunkTimestamp) {
            uint64_t stamp = 0;
            std::memcpy(&stamp, data + chunk.ChunkOffset, 8);
            EXPECT_EQ(stamp, Info<uint64_t>(b, BUFFER_INFO_TIMESTAMP)) << "frame " << id;
            ++own;
          }
        }
        EXPECT_EQ(own, 2) << "frame " << id;
      }
    }
    EXPECT_EQ(p.DSQueueBuffer(ds, b), GC_ERR_SUCCESS);
    return format;
  }
  bool lastWhole = false;  // the last frame checked came complete
};

TEST_P(GentlGrownBlock, EachFrameIsIncompleteOrHoldsWhatItsLeaderDescribes) {
  const GrownBlock& c = GetParam();
  Open(c.profile, "GUIDG0000001");
  if (c.chunks) {
    ASSERT_EQ(Feature<uint32_t>(kChunkModeActive, 1), GC_ERR_SUCCESS);
  }
  // A first run in the larger format leaves its bytes in the buffers.
  ASSERT_EQ(Feature(kPixelFormat, c.after), GC_ERR_SUCCESS);
  ASSERT_EQ(Feature(kGain, 11.0), GC_ERR_SUCCESS);
  Announce(4, PayloadSize());
  ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Check(11.0), c.after);
    EXPECT_TRUE(lastWhole) << i;
  }
  ASSERT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
  ASSERT_EQ(p.DSFlushQueue(ds, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
  ASSERT_EQ(p.DSFlushQueue(ds, ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS);
  // The second run counts its blocks elsewhere, so no stale byte passes for its own.
  ASSERT_EQ(u3vsim_fault(camera, "block_id=1000", 1), 0);
  ASSERT_EQ(Feature(kPixelFormat, c.before), GC_ERR_SUCCESS);
  ASSERT_EQ(Feature(kGain, 33.0), GC_ERR_SUCCESS);
  ASSERT_EQ(Feature<uint32_t>(kTLParamsLocked, c.locked), GC_ERR_SUCCESS);
  ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Check(33.0), c.before);
    EXPECT_TRUE(lastWhole) << i;
  }
  EXPECT_EQ(Feature(kPixelFormat, c.after) == GC_ERR_SUCCESS, !c.locked);
  int changed = 0;
  for (int taken = 0; taken < 40 && changed < 12 && !HasFatalFailure(); ++taken) {
    changed += Check(33.0) == (c.locked ? c.before : c.after);
    if (c.locked) {
      EXPECT_TRUE(lastWhole) << taken;
    }
  }
  EXPECT_EQ(changed, 12);
  EXPECT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
  // Started again, the plan takes the camera's block whole.
  ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Check(33.0), c.locked ? c.before : c.after);
    EXPECT_TRUE(lastWhole) << i;
  }
  EXPECT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(
    WhileStreaming, GentlGrownBlock,
    testing::Values(
        GrownBlock{"ChunksMono10pToMono12p", "guid=GUIDG0000001;width=24;height=20;rate=200", kMono10p, kMono12p, true,
                   false},
        GrownBlock{"Mono8ToMono12pAt640x479", "guid=GUIDG0000001;width=640;height=479;rate=200", kMono8, kMono12p,
                   false, false},
        GrownBlock{"Mono8ToMono12pAt640x480", "guid=GUIDG0000001;width=640;height=480;rate=200", kMono8, kMono12p,
                   false, false},
        GrownBlock{"ChunksLocked", "guid=GUIDG0000001;width=24;height=20;rate=200", kMono10p, kMono12p, true, true},
        GrownBlock{"Mono8Locked", "guid=GUIDG0000001;width=640;height=479;rate=200", kMono8, kMono12p, false, true}),
    [](const testing::TestParamInfo<GrownBlock>& info) { return std::string(info.param.name); });

// Chunk data alone, then the image chunk switched on while streaming: the
// longer image leader that now comes lands whole, though the plan's leader is
// the short one, and the frame that outgrew the plan is incomplete.
TEST_F(GentlCameraFaults, AnImageSwitchedOnWhileStreamingBringsItsWholeLeader) {
  Open("guid=GUIDG0000002;width=24;height=20;format=Mono12p;rate=200", "GUIDG0000002");
  ASSERT_EQ(Feature<uint32_t>(kChunkModeActive, 1), GC_ERR_SUCCESS);
  ASSERT_EQ(Feature<uint32_t>(0x68, 0), GC_ERR_SUCCESS);  // ChunkSelector: the image
  ASSERT_EQ(Feature<uint32_t>(0x6C, 0), GC_ERR_SUCCESS);  // ChunkEnable
  Announce(4, 1024);
  ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
  auto take = [&](bool* image) {
    const BUFFER_HANDLE b = Next(3000);
    if (!b) return false;
    *image = Info<size_t>(b, BUFFER_INFO_PAYLOADTYPE) == PAYLOAD_TYPE_IMAGE;
    const bool incomplete = Info<bool8_t>(b, BUFFER_INFO_IS_INCOMPLETE);
    size_t count = 0;
    EXPECT_EQ(p.DSGetBufferChunkData(ds, b, nullptr, &count) == GC_ERR_SUCCESS, !incomplete);
    if (*image) {
      EXPECT_TRUE(incomplete);
      EXPECT_LE(Info<size_t>(b, BUFFER_INFO_SIZE_FILLED), 48u);  // the plan's chunk data
      EXPECT_EQ(Info<size_t>(b, BUFFER_INFO_WIDTH), 24u);
      EXPECT_EQ(Info<size_t>(b, BUFFER_INFO_HEIGHT), 20u);
      EXPECT_EQ(Info<uint64_t>(b, BUFFER_INFO_PIXELFORMAT), kMono12p);
    } else {
      EXPECT_FALSE(incomplete);
    }
    EXPECT_EQ(p.DSQueueBuffer(ds, b), GC_ERR_SUCCESS);
    return true;
  };
  bool image = false;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(take(&image));
    EXPECT_FALSE(image);
  }
  ASSERT_EQ(Feature<uint32_t>(0x6C, 1), GC_ERR_SUCCESS);
  int images = 0;
  for (int taken = 0; taken < 30 && images < 6; ++taken) {
    ASSERT_TRUE(take(&image)) << taken;
    images += image;
  }
  EXPECT_EQ(images, 6);
  EXPECT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
}

// A camera that counts its block ids from another value mid-stream: every
// frame id is the block id the camera sent (the one it also wrote into the
// frame), or, for a block id that cannot be one, not available; never a
// made-up value reported as success. The restart shows as one step back.
struct BlockIdJump {
  const char* name;
  const char* fault;
  int unavailable;  // frames whose id is not available
};

void PrintTo(const BlockIdJump& c, std::ostream* os) { *os << c.name; }

class GentlBlockIds : public GentlCameraFaults, public testing::WithParamInterface<BlockIdJump> {};

TEST_P(GentlBlockIds, FrameIdsAreTheCameraBlockIds) {
  Open("guid=GUIDB0000001;width=256;height=64;link=0;first_block=0;rate=100", "GUIDB0000001");
  Announce(8, kSmall);
  ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
  uint64_t last = 0;
  bool wentBack = false;
  int unavailable = 0;
  for (int frame = 0; frame < 15; ++frame) {
    if (frame == 3) {
      ASSERT_EQ(u3vsim_fault(camera, GetParam().fault, 1), 0);
    }
    const BUFFER_HANDLE b = Next(3000);
    ASSERT_NE(b, nullptr) << frame;
    const size_t index = IndexOf(b);
    ASSERT_LT(index, buffers.size());
    uint64_t id = 0;
    size_t size = sizeof id;
    INFO_DATATYPE type = 0;
    const GC_ERROR code = p.DSGetBufferInfo(ds, b, BUFFER_INFO_FRAMEID, &type, &id, &size);
    if (code == GC_ERR_NOT_AVAILABLE) {
      EXPECT_GE(frame, 3);
      EXPECT_EQ(p.LastError().first, GC_ERR_NOT_AVAILABLE);
      ++unavailable;
    } else {
      ASSERT_EQ(code, GC_ERR_SUCCESS) << frame;
      EXPECT_EQ(type, INFO_DATATYPE_UINT64);
      EXPECT_NE(id, ~uint64_t{0}) << frame;
      if (!Info<bool8_t>(b, BUFFER_INFO_IS_INCOMPLETE)) {
        EXPECT_TRUE(PatternMatches(memory[index].data(), kSmall, id)) << "frame " << frame << " id " << id;
      }
      if (frame && id <= last) {
        EXPECT_FALSE(wentBack) << "frame " << frame << " id " << id << " after " << last;
        wentBack = true;
      }
      last = id;
    }
    ASSERT_EQ(p.DSQueueBuffer(ds, b), GC_ERR_SUCCESS) << frame;
  }
  EXPECT_TRUE(wentBack);
  EXPECT_EQ(unavailable, GetParam().unavailable);
  EXPECT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Jumps, GentlBlockIds,
                         testing::Values(BlockIdJump{"RestartFromZero", "restart_blocks", 0},
                                         BlockIdJump{"AllOnesThenWrap", "block_id=0xFFFFFFFFFFFFFFFF", 1}),
                         [](const testing::TestParamInfo<BlockIdJump>& info) { return std::string(info.param.name); });

// A stop asked while the system sleeps is honoured: the stream reports
// stopped, its buffers can be flushed and revoked, and at the wake it stays
// stopped, fills no buffer and takes new ones, until it is started again.
TEST_F(GentlCameraFaults, AStopWhileTheSystemSleepsHoldsAfterTheWake) {
  Open("guid=GUIDP0000001;width=256;height=64;link=0;first_block=0;rate=200", "GUIDP0000001");
  Announce(4, kSmall);
  const auto grabbing = [&] {
    bool8_t value = 0;
    size_t size = 1;
    INFO_DATATYPE type = 0;
    EXPECT_EQ(p.DSGetInfo(ds, STREAM_INFO_IS_GRABBING, &type, &value, &size), GC_ERR_SUCCESS);
    return value != 0;
  };
  // Three whole frames with rising ids, each queued again.
  const auto streams = [&] {
    uint64_t last = 0;
    for (int frame = 0; frame < 3; ++frame) {
      const BUFFER_HANDLE b = Next(3000);
      ASSERT_NE(b, nullptr) << frame;
      const size_t index = IndexOf(b);
      ASSERT_LT(index, buffers.size());
      const uint64_t id = Info<uint64_t>(b, BUFFER_INFO_FRAMEID);
      EXPECT_TRUE(PatternMatches(memory[index].data(), kSmall, id)) << id;
      if (frame) {
        EXPECT_GT(id, last);
      }
      last = id;
      ASSERT_EQ(p.DSQueueBuffer(ds, b), GC_ERR_SUCCESS);
    }
  };
  ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
  streams();
  ASSERT_EQ(u3vsim_power(camera, 0), 0);
  EXPECT_TRUE(grabbing());  // asleep, the acquisition still runs
  ASSERT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
  EXPECT_FALSE(grabbing());
  ASSERT_EQ(p.DSFlushQueue(ds, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
  ASSERT_EQ(p.EventFlush(event), GC_ERR_SUCCESS);
  for (BUFFER_HANDLE b : buffers) {
    ASSERT_EQ(p.DSRevokeBuffer(ds, b, nullptr, nullptr), GC_ERR_SUCCESS);
  }
  buffers.clear();
  memory.clear();
  // Fresh buffers, queued for the next start, with bytes no frame has.
  Announce(4, kSmall);
  for (auto& bytes : memory) std::fill(bytes.begin(), bytes.end(), uint8_t{0xEE});
  ASSERT_EQ(u3vsim_power(camera, 1), 0);
  EXPECT_FALSE(grabbing());
  GC_ERROR code = GC_ERR_SUCCESS;
  EXPECT_EQ(Next(300, &code), nullptr);  // a restarted camera delivers within 5 ms
  EXPECT_EQ(code, GC_ERR_TIMEOUT);
  for (const auto& bytes : memory) {
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t v) { return v == 0xEE; }));
  }
  size_t queued = 0, size = sizeof queued;
  INFO_DATATYPE type = 0;
  ASSERT_EQ(p.DSGetInfo(ds, STREAM_INFO_NUM_QUEUED, &type, &queued, &size), GC_ERR_SUCCESS);
  EXPECT_EQ(queued, 4u);
  std::vector<uint8_t> extra(kSmall);
  BUFFER_HANDLE more = nullptr;
  ASSERT_EQ(p.DSAnnounceBuffer(ds, extra.data(), extra.size(), nullptr, &more), GC_ERR_SUCCESS);
  void* base = nullptr;
  ASSERT_EQ(p.DSRevokeBuffer(ds, more, &base, nullptr), GC_ERR_SUCCESS);
  EXPECT_EQ(base, extra.data());
  // A fresh start streams again.
  ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
  EXPECT_TRUE(grabbing());
  streams();
  EXPECT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
  EXPECT_FALSE(grabbing());
}

// The stream's counters as a consumer reads them: STREAM_INFO values and the
// stream port's counter registers.
struct StreamCounters {
  uint64_t delivered = 0, underrun = 0, started = 0;
  uint32_t deliveredReg = 0, lostReg = 0, startedReg = 0, incompleteReg = 0, droppedReg = 0;
};

class GentlStreamCounts : public GentlCameraFaults {
 protected:
  uint64_t Info64(STREAM_INFO_CMD command) {
    uint64_t value = 0;
    size_t size = sizeof value;
    INFO_DATATYPE type = 0;
    EXPECT_EQ(p.DSGetInfo(ds, command, &type, &value, &size), GC_ERR_SUCCESS) << command;
    return value;
  }
  uint32_t Register(uint64_t address) {
    uint32_t value = 0;
    size_t size = sizeof value;
    EXPECT_EQ(p.GCReadPort(ds, address, &value, &size), GC_ERR_SUCCESS) << std::hex << address;
    return value;
  }
  StreamCounters Counters() {
    StreamCounters c;
    c.delivered = Info64(STREAM_INFO_NUM_DELIVERED);
    c.underrun = Info64(STREAM_INFO_NUM_UNDERRUN);
    c.started = Info64(STREAM_INFO_NUM_STARTED);
    c.deliveredReg = Register(0x4C);   // StreamDeliveredFrameCount
    c.lostReg = Register(0x50);        // StreamLostFrameCount
    c.startedReg = Register(0x5C);     // StreamStartedFrameCount
    c.incompleteReg = Register(0xAC);  // StreamIncompleteFrameCount
    c.droppedReg = Register(0xB4);     // StreamDroppedFrameCount
    return c;
  }
  // The next buffer's frame id, queued again; ~0 when none came in time.
  uint64_t NextFrameId(uint64_t timeoutMs, bool* complete = nullptr) {
    const BUFFER_HANDLE b = Next(timeoutMs);
    if (!b) return ~uint64_t{0};
    const uint64_t id = Info<uint64_t>(b, BUFFER_INFO_FRAMEID);
    const bool whole = !Info<bool8_t>(b, BUFFER_INFO_IS_INCOMPLETE);
    const size_t index = IndexOf(b);
    EXPECT_LT(index, buffers.size());
    if (whole && index < buffers.size()) {
      EXPECT_TRUE(PatternMatches(memory[index].data(), kSmall, id)) << id;
    }
    if (complete) *complete = whole;
    EXPECT_EQ(p.DSQueueBuffer(ds, b), GC_ERR_SUCCESS);
    return id;
  }
};

void ExpectNoneFell(const StreamCounters& before, const StreamCounters& after) {
  for (auto info : {&StreamCounters::delivered, &StreamCounters::underrun, &StreamCounters::started})
    EXPECT_GE(after.*info, before.*info);
  for (auto reg : {&StreamCounters::deliveredReg, &StreamCounters::lostReg, &StreamCounters::startedReg,
                   &StreamCounters::incompleteReg, &StreamCounters::droppedReg})
    EXPECT_GE(after.*reg, before.*reg);
}

// DSStartAcquisition with a count delivers that many buffers, however often
// the system sleeps and wakes meanwhile; then the stream is no longer
// grabbing, no further buffer comes, and a new start streams again. Across
// each wake no counter falls, and nothing delivered is counted as dropped.
class GentlCountedAcquisition : public GentlStreamCounts, public testing::WithParamInterface<int> {};

TEST_P(GentlCountedAcquisition, DeliversItsCountThroughSleepsAndWakes) {
  const int sleeps = GetParam();
  Open("guid=GUIDN0000001;width=256;height=64;link=0;first_block=0;rate=200", "GUIDN0000001");
  Announce(4, kSmall);
  ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, 20), GC_ERR_SUCCESS);
  int taken = 0, slept = 0;
  uint64_t last = 0;
  for (;;) {
    const BUFFER_HANDLE b = Next(taken < 20 ? 3000 : 300);
    if (!b) break;
    ++taken;
    const uint64_t id = Info<uint64_t>(b, BUFFER_INFO_FRAMEID);
    if (taken > 1) {
      EXPECT_GT(id, last);
    }
    last = id;
    if (taken % 6 == 3 && slept < sleeps) {
      // Held until blocks find no buffer, so the underrun counters have something to keep.
      for (int i = 0; i < 500 && Info64(STREAM_INFO_NUM_UNDERRUN) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const StreamCounters before = Counters();
      EXPECT_GT(before.underrun, 0u);
      ASSERT_EQ(u3vsim_power(camera, 0), 0);
      ASSERT_EQ(u3vsim_power(camera, 1), 0);
      const StreamCounters after = Counters();
      ExpectNoneFell(before, after);
      EXPECT_EQ(after.droppedReg, 0u);
      ++slept;
    }
    ASSERT_EQ(p.DSQueueBuffer(ds, b), GC_ERR_SUCCESS);
  }
  EXPECT_EQ(slept, sleeps);
  EXPECT_EQ(taken, 20);
  EXPECT_FALSE(Grabbing());
  EXPECT_EQ(Register(0x64), 0u);  // StreamIsGrabbing
  const StreamCounters end = Counters();
  EXPECT_EQ(end.delivered, 20u);
  EXPECT_EQ(end.droppedReg, 0u);
  // Ended by its count, the acquisition starts again at once.
  ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, 2), GC_ERR_SUCCESS);
  EXPECT_NE(NextFrameId(3000), ~uint64_t{0});
  EXPECT_NE(NextFrameId(3000), ~uint64_t{0});
  EXPECT_EQ(Next(300), nullptr);
  EXPECT_FALSE(Grabbing());
}

INSTANTIATE_TEST_SUITE_P(Sleeps, GentlCountedAcquisition, testing::Values(0, 1, 2),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "Sleeps";
                         });

// A camera counts its block ids from 0 again after a long stream, and the
// first leader of the new count is damaged or lost on the wire: the next
// whole frame comes at once with its new id, and the lost one is counted.
class GentlRestartLosesItsFirstLeader : public GentlStreamCounts, public testing::WithParamInterface<const char*> {};

TEST_P(GentlRestartLosesItsFirstLeader, FramesResumeAtOnceAndTheLostOneIsCounted) {
  Open("guid=GUIDL0000001;width=256;height=64;link=0;first_block=0;rate=200", "GUIDL0000001");
  Announce(8, kSmall);
  ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
  for (int frame = 0; frame < 3; ++frame) ASSERT_NE(NextFrameId(3000), ~uint64_t{0}) << frame;
  ASSERT_EQ(u3vsim_fault(camera, "block_id=600", 1), 0);  // as after 600 frames
  uint64_t id = 0;
  for (int i = 0; i < 20 && id < 600; ++i) id = NextFrameId(3000);
  ASSERT_NE(id, ~uint64_t{0});
  ASSERT_GE(id, 600u);
  const uint32_t dropped = Register(0xB4);
  // One call: the restarted block's leader is the damaged one, whatever the timing.
  ASSERT_EQ(u3vsim_fault(camera, (std::string("restart_blocks,") + GetParam()).c_str(), 1), 0);
  const auto restarted = Clock::now();
  bool complete = false;
  do {
    id = NextFrameId(2000, &complete);  // frames on their way from before the restart come first
    ASSERT_NE(id, ~uint64_t{0}) << "no frame " << MsSince(restarted) << " ms after the restart";
  } while (id >= 600);
  RecordProperty("ResumedAfterMs", static_cast<int>(MsSince(restarted)));
  EXPECT_LT(MsSince(restarted), 2000);
  EXPECT_TRUE(complete);
  EXPECT_GE(id, 1u);
  EXPECT_LE(id, 3u);  // 1 unless this consumer lagged
  EXPECT_EQ(Register(0xB4) - dropped, 1u);
  for (int frame = 0; frame < 3; ++frame) {
    const uint64_t next = NextFrameId(2000);
    EXPECT_GT(next, id);
    EXPECT_LT(next, 600u);
    id = next;
  }
  EXPECT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Damage, GentlRestartLosesItsFirstLeader,
                         testing::Values("bad_leader", "short_leader", "long_leader", "leader_stall",
                                         "leader_status=0xC0000030"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name;
                           for (const char* c = info.param; *c && *c != '='; ++c)
                             if (*c != '_') name += *c;
                           return name;
                         });

// Each block the camera sent and the consumer never got is counted as
// dropped once; a frame delivered incomplete is not dropped.
struct Loss {
  const char* name;
  const char* fault;
  uint32_t dropped, incomplete;
};

void PrintTo(const Loss& c, std::ostream* os) { *os << c.name; }

class GentlLostBlocks : public GentlStreamCounts, public testing::WithParamInterface<Loss> {};

TEST_P(GentlLostBlocks, EachLostBlockCountsOnce) {
  Open("guid=GUIDK0000001;width=256;height=64;link=0;first_block=0;rate=200", "GUIDK0000001");
  Announce(8, kSmall);
  ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
  for (int frame = 0; frame < 3; ++frame) ASSERT_NE(NextFrameId(3000), ~uint64_t{0}) << frame;
  const StreamCounters before = Counters();
  ASSERT_EQ(u3vsim_fault(camera, GetParam().fault, 1), 0);
  for (int frame = 0; frame < 8; ++frame) ASSERT_NE(NextFrameId(3000), ~uint64_t{0}) << frame;
  const StreamCounters after = Counters();
  EXPECT_EQ(after.droppedReg - before.droppedReg, GetParam().dropped);
  EXPECT_EQ(after.incompleteReg - before.incompleteReg, GetParam().incomplete);
  EXPECT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Faults, GentlLostBlocks,
                         testing::Values(Loss{"DamagedLeader", "bad_leader", 1, 0},
                                         Loss{"LeaderLostOnTheWire", "leader_status=0xC0000030", 1, 0},
                                         Loss{"ThreeSkipped", "skip_blocks=3", 3, 0},
                                         Loss{"DamagedTrailer", "trailer_status=0xA101", 0, 1}),
                         [](const testing::TestParamInfo<Loss>& info) { return std::string(info.param.name); });

// A flush that takes buffers off the output queue takes their new-buffer
// events with them, stopped or grabbing: EventGetData then never hands out a
// buffer that is idle, queued or being filled, nor one twice, and the events
// count the buffers awaiting delivery.
struct DiscardingFlush {
  const char* name;
  ACQ_QUEUE_TYPE type;
  bool grabbing;
};

void PrintTo(const DiscardingFlush& c, std::ostream* os) { *os << c.name; }

class GentlDiscardingFlush : public GentlStreamCounts, public testing::WithParamInterface<DiscardingFlush> {
 protected:
  uint64_t EventsQueued() {
    size_t value = 0, size = sizeof value;
    INFO_DATATYPE type = 0;
    EXPECT_EQ(p.EventGetInfo(event, EVENT_NUM_IN_QUEUE, &type, &value, &size), GC_ERR_SUCCESS);
    return value;
  }
};

TEST_P(GentlDiscardingFlush, TakesTheEventsOfTheBuffersItTakesOff) {
  const DiscardingFlush& c = GetParam();
  Open("guid=GUIDF0000001;width=256;height=64;link=0;first_block=0;rate=200", "GUIDF0000001");
  Announce(8, kSmall);
  ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
  // Every buffer filled and none taken: all eight await delivery, each with its event.
  for (int i = 0; i < 600 && Info64(STREAM_INFO_NUM_AWAIT_DELIVERY) < 8; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(Info64(STREAM_INFO_NUM_AWAIT_DELIVERY), 8u);
  EXPECT_EQ(EventsQueued(), 8u);
  if (!c.grabbing) {
    ASSERT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
  }
  ASSERT_EQ(p.DSFlushQueue(ds, c.type), GC_ERR_SUCCESS);
  // Nothing fills a buffer now but a grabbing stream that got its buffers back.
  if (!c.grabbing || c.type != ACQ_QUEUE_ALL_TO_INPUT) {
    EXPECT_EQ(EventsQueued(), Info64(STREAM_INFO_NUM_AWAIT_DELIVERY));
  }
  std::vector<BUFFER_HANDLE> handed;
  for (int i = 0; i < 64; ++i) {
    GC_ERROR code = GC_ERR_SUCCESS;
    const BUFFER_HANDLE b = Next(c.grabbing ? 300 : 50, &code);
    if (!b) {
      EXPECT_EQ(code, GC_ERR_TIMEOUT);
      break;
    }
    ASSERT_LT(IndexOf(b), buffers.size());
    EXPECT_FALSE(Info<bool8_t>(b, BUFFER_INFO_IS_QUEUED)) << "buffer " << IndexOf(b);
    EXPECT_FALSE(Info<bool8_t>(b, BUFFER_INFO_IS_ACQUIRING)) << "buffer " << IndexOf(b);
    EXPECT_EQ(std::count(handed.begin(), handed.end(), b), 0) << "buffer " << IndexOf(b) << " again";
    handed.push_back(b);
  }
  if (c.grabbing) {
    ASSERT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
    // A grabbing stream refills the buffers flushed back to it, and only those.
    EXPECT_EQ(handed.size(), c.type == ACQ_QUEUE_ALL_TO_INPUT ? 8u : 0u);
  } else {
    EXPECT_TRUE(handed.empty());
  }
  EXPECT_EQ(EventsQueued(), 0u);
  EXPECT_EQ(Info64(STREAM_INFO_NUM_AWAIT_DELIVERY), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Flushes, GentlDiscardingFlush,
    testing::Values(DiscardingFlush{"OutputDiscardStopped", ACQ_QUEUE_OUTPUT_DISCARD, false},
                    DiscardingFlush{"AllToInputStopped", ACQ_QUEUE_ALL_TO_INPUT, false},
                    DiscardingFlush{"AllDiscardStopped", ACQ_QUEUE_ALL_DISCARD, false},
                    DiscardingFlush{"OutputDiscardGrabbing", ACQ_QUEUE_OUTPUT_DISCARD, true},
                    DiscardingFlush{"AllToInputGrabbing", ACQ_QUEUE_ALL_TO_INPUT, true},
                    DiscardingFlush{"AllDiscardGrabbing", ACQ_QUEUE_ALL_DISCARD, true}),
    [](const testing::TestParamInfo<DiscardingFlush>& info) { return std::string(info.param.name); });

// A camera that sends a block id twice, or steps back by one, loses no
// frame: every frame comes, with the id the camera sent, and the dropped
// count rises by what the forward jumps skipped and by at most 1 besides.
struct Backward {
  const char* name;
  uint64_t jumpTo;  // "block_id=" first: the camera's count jumps here
  int repeats;      // how many blocks in a row carry it
  uint64_t backTo;  // then, once that frame came, the next block's id; 0: none
};

void PrintTo(const Backward& c, std::ostream* os) { *os << c.name; }

class GentlBackwardBlockIds : public GentlStreamCounts, public testing::WithParamInterface<Backward> {};

TEST_P(GentlBackwardBlockIds, LoseNoFrame) {
  const Backward& c = GetParam();
  // Half a second of buffers at the camera's rate: a consumer held up on a
  // busy machine loses no block to a full queue, which would look like a lost id.
  Open("guid=GUIDJ0000001;width=256;height=64;link=0;first_block=0;rate=50", "GUIDJ0000001");
  Announce(32, kSmall);
  ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
  uint64_t last = 0;
  for (int frame = 0; frame < 3; ++frame) last = NextFrameId(3000);
  ASSERT_NE(last, ~uint64_t{0});
  const StreamCounters before = Counters();
  ASSERT_EQ(u3vsim_fault(camera, ("block_id=" + std::to_string(c.jumpTo)).c_str(), c.repeats), 0);
  std::vector<uint64_t> ids;
  bool armedBack = c.backTo == 0;
  for (int frame = 0; frame < 40 && (!armedBack || ids.size() < 12); ++frame) {
    bool complete = false;
    const uint64_t id = NextFrameId(3000, &complete);
    ASSERT_NE(id, ~uint64_t{0}) << frame;
    EXPECT_TRUE(complete) << id;
    ids.push_back(id);
    if (!armedBack && id == c.jumpTo) {
      ASSERT_EQ(u3vsim_fault(camera, ("block_id=" + std::to_string(c.backTo)).c_str(), 1), 0);
      armedBack = true;
    }
  }
  ASSERT_TRUE(armedBack);
  const StreamCounters after = Counters();
  std::string came = std::to_string(last) + " then";
  for (uint64_t id : ids) came += " " + std::to_string(id);
  SCOPED_TRACE("ids: " + came + "; underruns " + std::to_string(before.underrun) + " -> " +
               std::to_string(after.underrun) + ", dropped " + std::to_string(before.droppedReg) + " -> " +
               std::to_string(after.droppedReg));
  // Every frame the camera sent came: each id is the one after the last,
  // but for the jump, the repeats and the one step back that were asked for.
  uint64_t highest = last, skipped = 0;
  int backward = 0;
  for (uint64_t id : ids) {
    if (id > highest) {
      if (id != highest + 1) {
        EXPECT_EQ(id, c.jumpTo) << "a frame is missing after " << highest;
      }
      skipped += id - highest - 1;
      highest = id;
    } else {
      ++backward;
      EXPECT_TRUE(id == c.jumpTo || (c.backTo && id >= c.backTo)) << id << " after " << highest;
    }
  }
  EXPECT_GE(backward, 1);
  EXPECT_EQ(after.underrun, before.underrun);
  EXPECT_EQ(after.incompleteReg, before.incompleteReg);
  EXPECT_GE(after.droppedReg - before.droppedReg, skipped);
  EXPECT_LE(after.droppedReg - before.droppedReg, skipped + 1) << "the ids the camera jumped over: " << skipped;
  EXPECT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Ids, GentlBackwardBlockIds,
                         testing::Values(Backward{"FrameId500Twice", 500, 2, 0},
                                         Backward{"OneStepBackAt200", 200, 1, 199}),
                         [](const testing::TestParamInfo<Backward>& info) { return std::string(info.param.name); });

// EventKill right after DSStopAcquisition, with a thread waiting without end:
// the kill succeeds, and the waiter comes back every time, with GC_ERR_ABORT
// at once or after the one buffer that came just before the kill.
TEST_F(GentlCameraFaults, AKillRightAfterAStopEndsTheWaiterEveryTime) {
  // Large frames at a slow rate: the waiter is parked when the stop comes,
  // and the stop often hands out the frame it cut short.
  Open("guid=GUIDW0000001;width=4096;height=3000;rate=20;first_block=0", "GUIDW0000001");
  Announce(4, size_t{4096} * 3000);
  int buffersAfterTheKill = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    GC_ERROR code = GC_ERR_SUCCESS;
    EXPECT_EQ(Next(0, &code), nullptr);
    ASSERT_EQ(code, GC_ERR_TIMEOUT) << "a kill left over from the round before";
    ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
    std::atomic<int> taken{0}, afterKill{0};
    std::atomic<bool> killed{false};
    auto waiter = std::async(std::launch::async, [&] {
      for (;;) {
        GC_ERROR result = GC_ERR_SUCCESS;
        const BUFFER_HANDLE b = Next(GENTL_INFINITE, &result);
        if (!b) return result;
        p.DSQueueBuffer(ds, b);
        ++taken;
        if (killed) ++afterKill;
      }
    });
    for (int i = 0; i < 1000 && taken < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(taken.load(), 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + round % 4 * 5));  // into the next frame
    ASSERT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
    EXPECT_EQ(p.EventKill(event), GC_ERR_SUCCESS) << p.LastError().second;
    killed = true;
    const bool back = waiter.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    EXPECT_TRUE(back) << "the waiter stayed blocked";
    for (int i = 0; i < 20 && waiter.wait_for(std::chrono::milliseconds(500)) != std::future_status::ready; ++i)
      p.EventKill(event);
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(waiter.get(), GC_ERR_ABORT);
    EXPECT_LE(afterKill.load(), 1) << "one kill ends the wait or the next one";
    buffersAfterTheKill += afterKill.load();
    ASSERT_EQ(p.EventFlush(event), GC_ERR_SUCCESS);
    ASSERT_EQ(p.DSFlushQueue(ds, ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS);
  }
  RecordProperty("BuffersTakenAfterTheKill", buffersAfterTheKill);
}

// One acknowledge the camera keeps back costs at most the call that waited
// for it: the next register read through the remote port succeeds.
TEST_F(GentlCameraFaults, AfterAHeldBackAcknowledgeTheNextRegisterReadSucceeds) {
  Open("guid=GUIDA0000001;vendor=Acme;link=0", "GUIDA0000001");
  PORT_HANDLE port = nullptr;
  ASSERT_EQ(p.DevGetPort(dev, &port), GC_ERR_SUCCESS);
  const auto vendor = [&](GC_ERROR* code) {
    char name[64] = {};
    size_t size = sizeof name;
    *code = p.GCReadPort(port, 0x004, name, &size);
    return std::string(name);
  };
  GC_ERROR code = GC_ERR_ERROR;
  ASSERT_EQ(vendor(&code), "Acme");
  ASSERT_EQ(code, GC_ERR_SUCCESS);
  ASSERT_EQ(u3vsim_fault(camera, "hold_ack", 1), 0);
  vendor(&code);  // the one that waited for the held answer
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(vendor(&code), "Acme") << i;
    EXPECT_EQ(code, GC_ERR_SUCCESS) << i;
  }
}

// Closes racing register reads on another thread, one in two while the
// camera keeps a read waiting with PENDING_ACK: every close returns within
// moments, the reader ends, and the device opens and reads again.
TEST_F(GentlCameraFaults, ClosesRacingRegisterReadsEndEveryRead) {
  Open("guid=GUIDQ0000001;vendor=Acme;link=0", "GUIDQ0000001");
  ASSERT_EQ(p.DSClose(ds), GC_ERR_SUCCESS);
  ds = nullptr;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    if (!dev) {
      ASSERT_EQ(p.IFOpenDevice(ifc, "GUIDQ0000001", DEVICE_ACCESS_CONTROL, &dev), GC_ERR_SUCCESS);
    }
    PORT_HANDLE port = nullptr;
    ASSERT_EQ(p.DevGetPort(dev, &port), GC_ERR_SUCCESS);
    const bool pending = round % 2 == 1;
    const size_t before = u3vsim_log(camera, nullptr, 0);
    if (pending) {
      ASSERT_EQ(u3vsim_fault(camera, "pending_silence=65535", 1), 0);
    }
    auto reader = std::async(std::launch::async, [&] {
      for (;;) {
        uint32_t value = 0;
        size_t size = sizeof value;
        if (const GC_ERROR code = p.GCReadPort(port, 0x004, &value, &size); code != GC_ERR_SUCCESS) return code;
      }
    });
    if (pending) {
      for (int i = 0; i < 500 && u3vsim_log(camera, nullptr, 0) == before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(pending ? 100 : round % 5));
    const auto start = Clock::now();
    EXPECT_EQ(p.DevClose(dev), GC_ERR_SUCCESS);
    dev = nullptr;
    EXPECT_LT(MsSince(start), 5000);
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const GC_ERROR ended = reader.get();
    EXPECT_LT(ended, 0);
    EXPECT_NE(ended, GC_ERR_TIMEOUT);
  }
  ASSERT_EQ(p.IFOpenDevice(ifc, "GUIDQ0000001", DEVICE_ACCESS_CONTROL, &dev), GC_ERR_SUCCESS);
  PORT_HANDLE port = nullptr;
  ASSERT_EQ(p.DevGetPort(dev, &port), GC_ERR_SUCCESS);
  char name[64] = {};
  size_t size = sizeof name;
  EXPECT_EQ(p.GCReadPort(port, 0x004, name, &size), GC_ERR_SUCCESS);
  EXPECT_STREQ(name, "Acme");
}

// A consumer polling a camera register for days: the simulated camera keeps
// only the latest lines of its request log, so what it holds stays flat
// however long the polling runs, and after the library is closed.
TEST_F(GentlCameraFaults, PollingARegisterKeepsTheCameraLogBounded) {
  Open("guid=GUIDM0000001;width=256;height=64;link=0", "GUIDM0000001");
  PORT_HANDLE port = nullptr;
  ASSERT_EQ(p.DevGetPort(dev, &port), GC_ERR_SUCCESS);
  constexpr size_t kBound = 64 * 1024;  // what the camera's log keeps at most
  size_t largest = 0;
  for (int read = 1; read <= 100000; ++read) {
    uint32_t value = 0;
    size_t size = sizeof value;
    ASSERT_EQ(p.GCReadPort(port, 0x004, &value, &size), GC_ERR_SUCCESS) << read;
    if (read >= 1000 && read % 1000 == 0) largest = std::max(largest, u3vsim_log(camera, nullptr, 0));
  }
  EXPECT_LE(largest, kBound);
  // What it keeps is the latest: the last line is the last read.
  std::string log(u3vsim_log(camera, nullptr, 0) + 1, '\0');
  log.resize(u3vsim_log(camera, log.data(), log.size()));
  ASSERT_GT(log.size(), 1u);
  const size_t lastLine = log.rfind('\n', log.size() - 2);
  EXPECT_EQ(log.compare(lastLine == std::string::npos ? 0 : lastLine + 1, 10, "READMEM 4 "), 0) << log.substr(lastLine);
  p.DSClose(ds);
  ds = nullptr;
  p.DevClose(dev);
  dev = nullptr;
  p.TLClose(tl);
  tl = nullptr;
  p.GCCloseLib();
  EXPECT_LE(u3vsim_log(camera, nullptr, 0), kBound);
}

// A consumer that exits with everything open leaves the closing to the
// library's unload, after the thread's own objects are gone; a close that
// fails there must not write into any of them.
enum class LeftOpen { TwoCamerasOneGuid, RemovedCamera };

[[noreturn]] void ExitWithEverythingOpen(LeftOpen what) {
  const bool two = what == LeftOpen::TwoCamerasOneGuid;
  std::vector<int> cameras;
  for (int i = 0; i < (two ? 2 : 1); ++i)
    cameras.push_back(u3vsim_plug("guid=GUIDX0000001;width=256;height=64;link=0;rate=100"));
  auto* p = new Producer;  // never deleted: the process ends with it loaded
  std::filesystem::remove_all(p->folder);  // the loaded copy stays mapped
  TL_HANDLE tl = nullptr;
  IF_HANDLE ifc = nullptr;
  if (OpenInterface(*p, &tl, &ifc)) std::_Exit(2);
  uint32_t count = 0;
  p->IFGetNumDevices(ifc, &count);
  int opened = 0;
  for (uint32_t i = 0; i < count; ++i) {
    char id[128] = {};
    size_t size = sizeof id;
    DEV_HANDLE dev = nullptr;
    DS_HANDLE ds = nullptr;
    EVENT_HANDLE event = nullptr;
    if (p->IFGetDeviceID(ifc, i, id, &size) || p->IFOpenDevice(ifc, id, DEVICE_ACCESS_CONTROL, &dev) ||
        p->DevOpenDataStream(dev, (std::string(id) + "_Stream").c_str(), &ds) ||
        p->GCRegisterEvent(ds, EVENT_NEW_BUFFER, &event))
      continue;
    ++opened;
    EVENT_HANDLE remote = nullptr;
    p->GCRegisterEvent(dev, EVENT_REMOTE_DEVICE, &remote);
  }
  if (!opened) std::_Exit(3);
  if (!two) u3vsim_unplug(cameras[0], 1);  // every close of its modules fails
  std::exit(0);
}

TEST(GentlExit, WithEverythingOpenTheProcessEndsCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ExitWithEverythingOpen(LeftOpen::TwoCamerasOneGuid), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(ExitWithEverythingOpen(LeftOpen::RemovedCamera), testing::ExitedWithCode(0), "");
}

// Another consumer holds the camera read-only: an exclusive open is refused
// with the standard's access-denied code, while control access is granted.
TEST(GentlDeviceAccess, ExclusiveBesideAReadOnlyConsumerIsAccessDenied) {
  const int camera = u3vsim_plug("guid=GUIDE0000007;width=256;height=64;link=0");
  ASSERT_GT(camera, 0);
  {
    Producer reader, writer;
    TL_HANDLE tls[2] = {};
    IF_HANDLE ifcs[2] = {};
    ASSERT_EQ(OpenInterface(reader, &tls[0], &ifcs[0]), GC_ERR_SUCCESS);
    ASSERT_EQ(OpenInterface(writer, &tls[1], &ifcs[1]), GC_ERR_SUCCESS);
    DEV_HANDLE shared = nullptr, exclusive = nullptr;
    ASSERT_EQ(reader.IFOpenDevice(ifcs[0], "GUIDE0000007", DEVICE_ACCESS_READONLY, &shared), GC_ERR_SUCCESS);
    EXPECT_EQ(writer.IFOpenDevice(ifcs[1], "GUIDE0000007", DEVICE_ACCESS_EXCLUSIVE, &exclusive), GC_ERR_ACCESS_DENIED);
    EXPECT_EQ(writer.LastError().first, GC_ERR_ACCESS_DENIED);
    EXPECT_EQ(exclusive, nullptr);
    DEV_HANDLE control = nullptr;
    ASSERT_EQ(writer.IFOpenDevice(ifcs[1], "GUIDE0000007", DEVICE_ACCESS_CONTROL, &control), GC_ERR_SUCCESS);
    EXPECT_EQ(writer.DevClose(control), GC_ERR_SUCCESS);
    EXPECT_EQ(reader.DevClose(shared), GC_ERR_SUCCESS);
    for (Producer* q : {&reader, &writer}) q->GCCloseLib();
  }
  u3vsim_unplug(camera, 1);
  platform::unloadInstalledDrivers();
}

// A camera's texts may be longer than the driver's record holds: the camera
// plugs, and the record keeps each cut to its field less one, with its NUL.
TEST(GentlDeviceTexts, LongCameraTextsAreCutToTheirFields) {
  std::string vendor(100, 'V'), model(300, 'M'), serial(64, 'S'), guid = "GUIDT0000001TOOLONG";
  for (size_t i = 0; i < model.size(); i += 10) model[i] = static_cast<char>('0' + i / 10 % 10);
  const int camera = u3vsim_plug(
      ("guid=" + guid + ";vendor=" + vendor + ";model=" + model + ";serial=" + serial + ";link=0").c_str());
  ASSERT_GT(camera, 0);
  {
    Producer p;
    TL_HANDLE tl = nullptr;
    IF_HANDLE ifc = nullptr;
    ASSERT_EQ(OpenInterface(p, &tl, &ifc), GC_ERR_SUCCESS);
    char id[64] = {};
    size_t size = sizeof id;
    ASSERT_EQ(p.IFGetDeviceID(ifc, 0, id, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(std::string(id), guid.substr(0, 12));
    const auto info = [&](DEVICE_INFO_CMD command) {
      char text[512] = {};
      size_t n = sizeof text;
      INFO_DATATYPE type = 0;
      EXPECT_EQ(p.IFGetDeviceInfo(ifc, id, command, &type, text, &n), GC_ERR_SUCCESS) << command;
      EXPECT_EQ(n, std::strlen(text) + 1) << command;
      return std::string(text);
    };
    EXPECT_EQ(info(DEVICE_INFO_VENDOR), vendor.substr(0, 63));
    EXPECT_EQ(info(DEVICE_INFO_MODEL), model.substr(0, 63));
    EXPECT_EQ(info(DEVICE_INFO_SERIAL_NUMBER), serial.substr(0, 63));
    p.GCCloseLib();
  }
  u3vsim_unplug(camera, 1);
  platform::unloadInstalledDrivers();
}

}  // namespace
}  // namespace gentl_test
