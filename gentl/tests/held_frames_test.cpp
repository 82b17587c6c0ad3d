// What a consumer holds of its frames stays what it was until it lets go:
// whatever ends beside it (the camera pulled in order or not, its stream or
// device closed, the frame revoked or taken back by a flush), every later
// query of a held frame, on this thread or another one during the teardown,
// answers what the frame had at delivery or fails with its code; never a
// wrong value with success. Its memory and size are asked too: a revoke
// beside the query gives the memory up.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstring>
#include <future>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "opened_stream.h"
#include "producer_loader.h"
#include "u3vsim.h"

namespace gentl_test {
namespace {

enum class Teardown {
  SurpriseUnplug, OrderlyUnplug, DSClose, DevClose, Revoke, RevokeEach, FlushAllDiscard, FlushAllToInput,
  FlushUnqueuedToInput
};

const char* Name(Teardown t) {
  switch (t) {
    case Teardown::SurpriseUnplug: return "SurpriseUnplug";
    case Teardown::OrderlyUnplug: return "OrderlyUnplug";
    case Teardown::DSClose: return "DSClose";
    case Teardown::DevClose: return "DevClose";
    case Teardown::Revoke: return "DSRevokeBuffer";
    case Teardown::RevokeEach: return "DSRevokeBufferOfEachFrameBesideItsInfo";
    case Teardown::FlushAllDiscard: return "FlushAllDiscard";
    case Teardown::FlushAllToInput: return "FlushAllToInput";
    case Teardown::FlushUnqueuedToInput: return "FlushUnqueuedToInput";
  }
  return "";
}

void PrintTo(Teardown t, std::ostream* os) { *os << Name(t); }

// What a held frame answered at delivery.
struct Held {
  BUFFER_HANDLE buffer = nullptr;
  void* base = nullptr;
  size_t size = 0;
  bool8_t incomplete = 0;
  uint64_t filled = 0;
  uint64_t frameId = 0, timestamp = 0;
  size_t width = 0, height = 0;
  uint64_t chunkPayload = 0;
  size_t chunks = 0;
  GC_ERROR chunksCode = GC_ERR_SUCCESS;
};

constexpr uint64_t kChunkModeActive = 0x200000 + 0x64;
// A revoke meets a query of its own frame in a short stretch only: many rounds.
constexpr int kRevokeRounds = 40;

class GentlHeldFrames : public testing::TestWithParam<Teardown>, public OpenedStream {
 protected:
  void TearDown() override { CloseAll(); }
  template <typename T>
  GC_ERROR InfoOf(BUFFER_HANDLE buffer, BUFFER_INFO_CMD command, T& value) {
    size_t size = sizeof value;
    INFO_DATATYPE type = 0;
    return p.DSGetBufferInfo(ds, buffer, command, &type, &value, &size);
  }
  // Each query of the frame answers what it had, or fails with a code;
  // `memoryOnly` asks only what a revoke gives up, so that the asking is quick.
  void ExpectWhatItHad(const Held& h, bool mayAnswer, const char* when, bool memoryOnly = false) {
    SCOPED_TRACE(when);
    const auto expect = [&](BUFFER_INFO_CMD command, auto had) {
      decltype(had) value{};
      const GC_ERROR code = InfoOf(h.buffer, command, value);
      if (code == GC_ERR_SUCCESS) {
        EXPECT_TRUE(mayAnswer) << command;
        EXPECT_EQ(value, had) << command;
      } else {
        EXPECT_LT(code, 0) << command;
      }
    };
    expect(BUFFER_INFO_BASE, h.base);
    expect(BUFFER_INFO_SIZE, h.size);
    if (memoryOnly) return;
    expect(BUFFER_INFO_IS_INCOMPLETE, h.incomplete);
    expect(BUFFER_INFO_SIZE_FILLED, h.filled);
    expect(BUFFER_INFO_FRAMEID, h.frameId);
    expect(BUFFER_INFO_TIMESTAMP, h.timestamp);
    if (!h.incomplete) {
      expect(BUFFER_INFO_WIDTH, h.width);
      expect(BUFFER_INFO_HEIGHT, h.height);
    }
    expect(BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE, h.chunkPayload);
    size_t chunks = 0;
    const GC_ERROR code = p.DSGetBufferChunkData(ds, h.buffer, nullptr, &chunks);
    if (code == GC_ERR_SUCCESS) {
      EXPECT_TRUE(mayAnswer);
      EXPECT_EQ(h.chunksCode, GC_ERR_SUCCESS);
      EXPECT_EQ(chunks, h.chunks);
    } else {
      EXPECT_LT(code, 0);
    }
  }
};

TEST_P(GentlHeldFrames, EachQueryAnswersWhatTheFrameHadOrFails) {
  const Teardown teardown = GetParam();
  PlugAndOpen("GUIDH0000001", "width=256;height=64;link=0;rate=200");
  if (HasFatalFailure()) return;
  PORT_HANDLE port = nullptr;
  ASSERT_EQ(p.DevGetPort(dev, &port), GC_ERR_SUCCESS);
  uint32_t on = 1;
  size_t size = sizeof on;
  ASSERT_EQ(p.GCWritePort(port, kChunkModeActive, &on, &size), GC_ERR_SUCCESS);
  OpenStream("GUIDH0000001");
  if (HasFatalFailure()) return;
  size_t payload = 0;
  size = sizeof payload;
  INFO_DATATYPE type = 0;
  ASSERT_EQ(p.DSGetInfo(ds, STREAM_INFO_PAYLOAD_SIZE, &type, &payload, &size), GC_ERR_SUCCESS);
  const bool revokesEach = teardown == Teardown::RevokeEach;
  const bool stopsFirst = teardown == Teardown::Revoke || revokesEach || teardown == Teardown::FlushAllDiscard ||
                          teardown == Teardown::FlushAllToInput || teardown == Teardown::FlushUnqueuedToInput;
  // Each round holds the frames of newly announced buffers; only a revoke
  // of every frame leaves the stream for another round.
  const int rounds = revokesEach ? kRevokeRounds : 1;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    buffers.clear();
    Announce(4, true, payload);
    // The first block comes short: one held frame is incomplete.
    ASSERT_EQ(u3vsim_fault(camera, "short_segment", 1), 0);
    ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
    std::vector<Held> held;
    for (int i = 0; i < 4; ++i) {
      Held h;
      h.buffer = Next(5000);
      ASSERT_NE(h.buffer, nullptr) << i;
      ASSERT_EQ(InfoOf(h.buffer, BUFFER_INFO_BASE, h.base), GC_ERR_SUCCESS);
      ASSERT_EQ(InfoOf(h.buffer, BUFFER_INFO_SIZE, h.size), GC_ERR_SUCCESS);
      ASSERT_EQ(InfoOf(h.buffer, BUFFER_INFO_IS_INCOMPLETE, h.incomplete), GC_ERR_SUCCESS);
      ASSERT_EQ(InfoOf(h.buffer, BUFFER_INFO_SIZE_FILLED, h.filled), GC_ERR_SUCCESS);
      ASSERT_EQ(InfoOf(h.buffer, BUFFER_INFO_FRAMEID, h.frameId), GC_ERR_SUCCESS);
      ASSERT_EQ(InfoOf(h.buffer, BUFFER_INFO_TIMESTAMP, h.timestamp), GC_ERR_SUCCESS);
      if (!h.incomplete) {
        ASSERT_EQ(InfoOf(h.buffer, BUFFER_INFO_WIDTH, h.width), GC_ERR_SUCCESS);
        ASSERT_EQ(InfoOf(h.buffer, BUFFER_INFO_HEIGHT, h.height), GC_ERR_SUCCESS);
      }
      ASSERT_EQ(InfoOf(h.buffer, BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE, h.chunkPayload), GC_ERR_SUCCESS);
      h.chunksCode = p.DSGetBufferChunkData(ds, h.buffer, nullptr, &h.chunks);
      held.push_back(h);
    }
    int incomplete = 0, whole = 0;
    for (const Held& h : held) {
      (h.incomplete ? incomplete : whole) += 1;
      EXPECT_EQ(h.base, memory[memory.size() - buffers.size() + IndexOf(h.buffer)].data());
      EXPECT_EQ(h.size, payload);
      if (!h.incomplete) {
        EXPECT_EQ(h.width, 256u);
        EXPECT_EQ(h.height, 64u);
        EXPECT_GT(h.filled, 0u);
        EXPECT_GT(h.chunkPayload, 0u);
        EXPECT_EQ(h.chunksCode, GC_ERR_SUCCESS);
        EXPECT_GT(h.chunks, 0u);
      }
    }
    EXPECT_GE(incomplete, 1) << "no frame came short";
    EXPECT_GE(whole, 1);

    if (stopsFirst) {
      ASSERT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
    }
    // Another thread keeps asking while the teardown runs; beside a revoke
    // of each frame in turn, about the frame being revoked.
    std::atomic<bool> stop{false};
    std::atomic<int> asked{0};
    std::atomic<size_t> revoking{0};
    auto asker = std::async(std::launch::async, [&] {
      while (!stop) {
        if (revokesEach)
          ExpectWhatItHad(held[revoking.load()], true, "beside its revoke", true);
        else
          for (const Held& h : held) ExpectWhatItHad(h, true, "beside the teardown");
        ++asked;
      }
    });
    while (asked.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    bool handlesGo = false;  // the stream's handles are no longer valid afterwards
    std::vector<bool> revoked(held.size(), revokesEach);
    switch (teardown) {
      case Teardown::SurpriseUnplug:
      case Teardown::OrderlyUnplug:
        EXPECT_EQ(u3vsim_unplug(camera, teardown == Teardown::SurpriseUnplug), 0);
        camera = 0;
        break;
      case Teardown::DSClose:
        EXPECT_EQ(p.DSClose(ds), GC_ERR_SUCCESS);
        handlesGo = true;
        break;
      case Teardown::DevClose:
        EXPECT_EQ(p.DevClose(dev), GC_ERR_SUCCESS);
        handlesGo = true;
        break;
      case Teardown::Revoke:
        revoked[0] = true;
        EXPECT_EQ(p.DSRevokeBuffer(ds, held[0].buffer, nullptr, nullptr), GC_ERR_SUCCESS);
        break;
      case Teardown::RevokeEach:
        for (size_t i = 0; i < held.size(); ++i) {
          revoking = i;
          const int before = asked.load();
          while (asked.load() < before + 2) std::this_thread::yield();
          void* given = nullptr;
          EXPECT_EQ(p.DSRevokeBuffer(ds, held[i].buffer, &given, nullptr), GC_ERR_SUCCESS);
          EXPECT_EQ(given, held[i].base);
        }
        break;
      case Teardown::FlushAllDiscard: EXPECT_EQ(p.DSFlushQueue(ds, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS); break;
      case Teardown::FlushAllToInput: EXPECT_EQ(p.DSFlushQueue(ds, ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS); break;
      case Teardown::FlushUnqueuedToInput:
        EXPECT_EQ(p.DSFlushQueue(ds, ACQ_QUEUE_UNQUEUED_TO_INPUT), GC_ERR_SUCCESS);
        break;
    }
    const int after = asked.load();
    while (asked.load() < after + 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop = true;
    asker.get();
    for (size_t i = 0; i < held.size(); ++i) {
      const bool gone = handlesGo || revoked[i];
      ExpectWhatItHad(held[i], !gone, "afterwards");
      if (gone) {
        bool8_t value = 0;
        EXPECT_EQ(InfoOf(held[i].buffer, BUFFER_INFO_IS_INCOMPLETE, value), GC_ERR_INVALID_HANDLE);
      }
    }
    if (handlesGo) ds = nullptr;
    if (teardown == Teardown::DevClose) dev = nullptr;
    if (HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Teardowns, GentlHeldFrames,
                         testing::Values(Teardown::SurpriseUnplug, Teardown::OrderlyUnplug, Teardown::DSClose,
                                         Teardown::DevClose, Teardown::Revoke, Teardown::RevokeEach,
                                         Teardown::FlushAllDiscard, Teardown::FlushAllToInput,
                                         Teardown::FlushUnqueuedToInput),
                         [](const testing::TestParamInfo<Teardown>& info) { return std::string(Name(info.param)); });

// A buffer that EventGetData hands out while another thread flushes it back
// to the input pool, on a stopped stream: once both calls returned, each
// buffer answers what the driver has of it, so those answering IS_QUEUED 1
// are the ones the driver counts queued or awaiting delivery, in every round.
class GentlHandOutBesideAFlush : public testing::TestWithParam<ACQ_QUEUE_TYPE>, public OpenedStream {
 protected:
  void TearDown() override { CloseAll(); }
  size_t Count(STREAM_INFO_CMD command) {
    size_t value = 0, size = sizeof value;
    INFO_DATATYPE type = 0;
    EXPECT_EQ(p.DSGetInfo(ds, command, &type, &value, &size), GC_ERR_SUCCESS) << command;
    return value;
  }
};

constexpr int kHandOutRounds = 1000;

TEST_P(GentlHandOutBesideAFlush, EachBufferAnswersWhatTheDriverHas) {
  const ACQ_QUEUE_TYPE flush = GetParam();
  PlugAndOpen("GUIDF0000001", "width=256;height=64;link=0;rate=1000");
  if (HasFatalFailure()) return;
  OpenStream("GUIDF0000001");
  if (HasFatalFailure()) return;
  Announce(5, true, 256 * 64);
  // Five buffers filled, then the stream stops; each later round hands the
  // five to the output queue again.
  ASSERT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
  for (int i = 0; i < 600 && Count(STREAM_INFO_NUM_AWAIT_DELIVERY) < buffers.size(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
  ASSERT_EQ(Count(STREAM_INFO_NUM_AWAIT_DELIVERY), buffers.size());

  // Both calls are let go together at the first wait, and have returned at the second.
  std::barrier together(3);
  std::atomic<bool> done{false};
  auto run = [&](auto call) {
    return std::async(std::launch::async, [&, call] {
      for (;;) {
        together.arrive_and_wait();
        if (done) return;
        call();
        together.arrive_and_wait();
      }
    });
  };
  std::atomic<int> handedOut{0};
  auto handOut = run([&] { handedOut += Next(0) ? 1 : 0; });
  auto flusher = run([&] { EXPECT_EQ(p.DSFlushQueue(ds, flush), GC_ERR_SUCCESS); });
  int wrong = 0;
  for (int round = 0; round < kHandOutRounds; ++round) {
    together.arrive_and_wait();
    together.arrive_and_wait();
    size_t queued = 0;
    for (BUFFER_HANDLE buffer : buffers) queued += Info<bool8_t>(buffer, BUFFER_INFO_IS_QUEUED) ? 1 : 0;
    const size_t counted = Count(STREAM_INFO_NUM_QUEUED) + Count(STREAM_INFO_NUM_AWAIT_DELIVERY);
    if (queued != counted && wrong++ == 0)
      ADD_FAILURE() << "round " << round << ": " << queued << " answer IS_QUEUED 1, the driver counts " << counted;
    ASSERT_EQ(p.DSFlushQueue(ds, ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS);
    ASSERT_EQ(p.DSFlushQueue(ds, ACQ_QUEUE_INPUT_TO_OUTPUT), GC_ERR_SUCCESS);
    if (HasFatalFailure()) break;
  }
  done = true;
  together.arrive_and_wait();
  handOut.get();
  flusher.get();
  RecordProperty("WrongRounds", wrong);
  RecordProperty("HandedOut", handedOut.load());
  EXPECT_EQ(wrong, 0) << "of " << kHandOutRounds << " rounds";
  EXPECT_GT(handedOut.load(), 0) << "no buffer was handed out beside a flush";
}

INSTANTIATE_TEST_SUITE_P(Flushes, GentlHandOutBesideAFlush,
                         testing::Values(ACQ_QUEUE_ALL_TO_INPUT, ACQ_QUEUE_UNQUEUED_TO_INPUT),
                         [](const testing::TestParamInfo<ACQ_QUEUE_TYPE>& info) {
                           return std::string(info.param == ACQ_QUEUE_ALL_TO_INPUT ? "AllToInput"
                                                                                   : "UnqueuedToInput");
                         });

// The frame calls that take no stream lock (DSGetBufferChunkData,
// DSGetBufferInfo, DSGetBufferID), asked without pause on another thread
// while the device, the system or the library closes: each answers what the
// held frame had or fails with its code, and nothing reads the closed
// device once it is freed. Many rounds: the close meets a call between its
// handle's lookup and its answer in a short stretch only.
enum class FrameCloser { DevClose, TLClose, GCCloseLib };

const char* Name(FrameCloser c) {
  switch (c) {
    case FrameCloser::DevClose: return "DevClose";
    case FrameCloser::TLClose: return "TLClose";
    case FrameCloser::GCCloseLib: return "GCCloseLib";
  }
  return "";
}

void PrintTo(FrameCloser c, std::ostream* os) { *os << Name(c); }

constexpr int kCloserRounds = 1000;
constexpr unsigned kAskers = 4;

class GentlHeldFrameBesideACloser : public testing::TestWithParam<FrameCloser>, public OpenedStream {
 protected:
  void TearDown() override { CloseAll(); }
  size_t PayloadSize() {
    size_t payload = 0, size = sizeof payload;
    INFO_DATATYPE type = 0;
    EXPECT_EQ(p.DSGetInfo(ds, STREAM_INFO_PAYLOAD_SIZE, &type, &payload, &size), GC_ERR_SUCCESS);
    return payload;
  }
  // The library opened down to the camera's stream, with chunks on, and its
  // first frame held.
  BUFFER_HANDLE OpenToAFrame(const std::string& guid) {
    EXPECT_EQ(OpenInterface(p, &tl, &ifc), GC_ERR_SUCCESS);
    EXPECT_EQ(p.IFOpenDevice(ifc, guid.c_str(), DEVICE_ACCESS_CONTROL, &dev), GC_ERR_SUCCESS);
    PORT_HANDLE port = nullptr;
    EXPECT_EQ(p.DevGetPort(dev, &port), GC_ERR_SUCCESS);
    uint32_t on = 1;
    size_t size = sizeof on;
    EXPECT_EQ(p.GCWritePort(port, kChunkModeActive, &on, &size), GC_ERR_SUCCESS);
    OpenStream(guid);
    if (HasFailure()) return nullptr;
    memory.clear();
    buffers.clear();
    Announce(4, true, PayloadSize());
    EXPECT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
    return Next(5000);
  }
};

TEST_P(GentlHeldFrameBesideACloser, EachCallAnswersWhatTheFrameHadOrFails) {
  const FrameCloser closer = GetParam();
  const std::string guid = "GUIDK0000001";
  camera = u3vsim_plug(("guid=" + guid + ";width=64;height=16;link=0;rate=0").c_str());
  ASSERT_GT(camera, 0);
  int answered = 0, failed = 0;
  for (int round = 0; round < kCloserRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const BUFFER_HANDLE frame = OpenToAFrame(guid);
    ASSERT_NE(frame, nullptr);
    void* base = nullptr;
    size_t size = sizeof base;
    INFO_DATATYPE type = 0;
    ASSERT_EQ(p.DSGetBufferInfo(ds, frame, BUFFER_INFO_BASE, &type, &base, &size), GC_ERR_SUCCESS);
    size_t chunks = 0;
    ASSERT_EQ(p.DSGetBufferChunkData(ds, frame, nullptr, &chunks), GC_ERR_SUCCESS);
    ASSERT_GT(chunks, 0u);
    const BUFFER_HANDLE first = buffers[0];

    std::atomic<bool> stop{false};
    std::atomic<int> asked{0};
    const DS_HANDLE stream = ds;
    // Several askers: one of them is put aside between its handle's lookup
    // and its answer now and then.
    std::vector<std::future<std::pair<int, int>>> askers;
    for (unsigned i = 0; i < kAskers; ++i) askers.push_back(std::async(std::launch::async, [&] {
      int ok = 0, codes = 0;
      while (!stop) {
        size_t n = 0;
        GC_ERROR code = p.DSGetBufferChunkData(stream, frame, nullptr, &n);
        (code == GC_ERR_SUCCESS ? ok : codes) += 1;
        EXPECT_TRUE(code == GC_ERR_SUCCESS ? n == chunks : code < 0) << code;
        void* at = nullptr;
        size_t length = sizeof at;
        INFO_DATATYPE kind = 0;
        code = p.DSGetBufferInfo(stream, frame, BUFFER_INFO_BASE, &kind, &at, &length);
        EXPECT_TRUE(code == GC_ERR_SUCCESS ? at == base : code < 0) << code;
        bool8_t queued = 2;
        length = sizeof queued;
        code = p.DSGetBufferInfo(stream, frame, BUFFER_INFO_IS_QUEUED, &kind, &queued, &length);
        EXPECT_TRUE(code == GC_ERR_SUCCESS ? queued == 0 : code < 0) << code;
        BUFFER_HANDLE id = nullptr;
        code = p.DSGetBufferID(stream, 0, &id);
        EXPECT_TRUE(code == GC_ERR_SUCCESS ? id == first : code < 0) << code;
        ++asked;
      }
      return std::make_pair(ok, codes);
    }));
    while (asked.load() < 1) std::this_thread::yield();
    switch (closer) {
      case FrameCloser::DevClose: EXPECT_EQ(p.DevClose(dev), GC_ERR_SUCCESS); break;
      case FrameCloser::TLClose: EXPECT_EQ(p.TLClose(tl), GC_ERR_SUCCESS); break;
      case FrameCloser::GCCloseLib: EXPECT_EQ(p.GCCloseLib(), GC_ERR_SUCCESS); break;
    }
    const int after = asked.load();
    while (asked.load() < after + 2) std::this_thread::yield();
    stop = true;
    for (auto& asker : askers) {
      const auto [ok, codes] = asker.get();
      answered += ok;
      failed += codes;
    }
    // The handles are gone: every call fails now.
    size_t n = 0;
    EXPECT_EQ(p.DSGetBufferChunkData(stream, frame, nullptr, &n), GC_ERR_INVALID_HANDLE);
    ds = dev = nullptr;
    if (closer != FrameCloser::DevClose) tl = nullptr;
    if (tl) {
      EXPECT_EQ(p.TLClose(tl), GC_ERR_SUCCESS);
    }
    tl = nullptr;
    if (closer != FrameCloser::GCCloseLib) {
      EXPECT_EQ(p.GCCloseLib(), GC_ERR_SUCCESS);
    }
    if (HasFailure()) break;
  }
  RecordProperty("Answered", answered);
  RecordProperty("Failed", failed);
  EXPECT_GT(failed, 0) << "no call met the close";
  // The camera opens and streams again.
  EXPECT_NE(OpenToAFrame(guid), nullptr) << "the camera streams no more";
  EXPECT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Closers, GentlHeldFrameBesideACloser,
                         testing::Values(FrameCloser::DevClose, FrameCloser::TLClose, FrameCloser::GCCloseLib),
                         [](const testing::TestParamInfo<FrameCloser>& info) { return std::string(Name(info.param)); });

}  // namespace
}  // namespace gentl_test
