// A start or stop that the silent camera holds (it answers PENDING_ACK and
// then nothing), and beside it every export that reaches the stream on
// another thread. The caller answers within moments: a stop ends the held
// call (as a close does), what is known of the stream and of a frame the
// consumer holds is answered, the rest find the stream busy and change
// nothing. The held call ends with its failure (a stop with the driver's
// answer); every buffer is handed back once, and the camera and the other
// one open and stream afterwards. A new export on a stream gets its row here.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <ostream>
#include <string>
#include <vector>

#include "silent_camera.h"

namespace gentl_test {
namespace {

enum class Held { Start, StartReadingSirm, Stop };
enum class Caller {
  Stop, StopKill, Start, Queue, Flush, Revoke, Announce, AllocAndAnnounce, IsGrabbing, NumQueued, PayloadSize,
  BufferID, BufferInfo, BufferChunkData, ParentDev, NumBufferParts, StreamRegister, Close,
  TwoStops, StopBesideAClose, TwoQueues
};
// What the caller does beside the held call.
enum class Kind { Ends, Answers, Busy, Refused };

const char* Name(Held h) {
  switch (h) {
    case Held::Start: return "DSStartAcquisition";
    case Held::StartReadingSirm: return "DSStartAcquisitionReadingSirm";
    case Held::Stop: return "DSStopAcquisition";
  }
  return "";
}

const char* Name(Caller c) {
  switch (c) {
    case Caller::Stop: return "DSStopAcquisition";
    case Caller::StopKill: return "DSStopAcquisitionKill";
    case Caller::Start: return "DSStartAcquisition";
    case Caller::Queue: return "DSQueueBuffer";
    case Caller::Flush: return "DSFlushQueue";
    case Caller::Revoke: return "DSRevokeBuffer";
    case Caller::Announce: return "DSAnnounceBuffer";
    case Caller::AllocAndAnnounce: return "DSAllocAndAnnounceBuffer";
    case Caller::IsGrabbing: return "DSGetInfoIsGrabbing";
    case Caller::NumQueued: return "DSGetInfoNumQueued";
    case Caller::PayloadSize: return "DSGetInfoPayloadSize";
    case Caller::BufferID: return "DSGetBufferID";
    case Caller::BufferInfo: return "DSGetBufferInfoOfAHeldFrame";
    case Caller::BufferChunkData: return "DSGetBufferChunkDataOfAHeldFrame";
    case Caller::ParentDev: return "DSGetParentDev";
    case Caller::NumBufferParts: return "DSGetNumBufferParts";
    case Caller::StreamRegister: return "GCReadPortOfTheStream";
    case Caller::Close: return "DSClose";
    case Caller::TwoStops: return "TwoDSStopAcquisitions";
    case Caller::StopBesideAClose: return "DSStopAcquisitionBesideADSClose";
    case Caller::TwoQueues: return "TwoDSQueueBuffers";
  }
  return "";
}

Kind KindOf(Caller c) {
  switch (c) {
    case Caller::Stop:
    case Caller::StopKill:
    case Caller::Close:
    case Caller::TwoStops:
    case Caller::StopBesideAClose: return Kind::Ends;
    case Caller::IsGrabbing:
    case Caller::NumQueued:
    case Caller::BufferInfo:
    case Caller::BufferChunkData:
    case Caller::ParentDev: return Kind::Answers;
    case Caller::NumBufferParts: return Kind::Refused;
    default: return Kind::Busy;
  }
}

struct Row {
  Held held;
  Caller caller;
};

void PrintTo(const Row& r, std::ostream* os) { *os << Name(r.held) << "_" << Name(r.caller); }

std::vector<Row> Rows() {
  std::vector<Row> rows;
  for (Held held : {Held::Start, Held::StartReadingSirm, Held::Stop})
    for (Caller caller :
         {Caller::Stop, Caller::StopKill, Caller::Start, Caller::Queue, Caller::Flush, Caller::Revoke, Caller::Announce,
          Caller::AllocAndAnnounce, Caller::IsGrabbing, Caller::NumQueued, Caller::PayloadSize, Caller::BufferID,
          Caller::BufferInfo, Caller::BufferChunkData, Caller::ParentDev, Caller::NumBufferParts,
          Caller::StreamRegister, Caller::Close, Caller::TwoStops, Caller::StopBesideAClose, Caller::TwoQueues})
      rows.push_back({held, caller});
  return rows;
}

constexpr uint64_t kChunkModeActive = 0x200000 + 0x64;
constexpr uint64_t kStreamIsGrabbing = 0x64;
constexpr size_t kQueued = 4;  // announced and queued; one more is only announced

// What the consumer's held frame answered at its delivery.
struct Frame {
  BUFFER_HANDLE buffer = nullptr;
  uint64_t filled = 0, frameId = 0, timestamp = 0;
  bool8_t incomplete = 2;
  size_t chunks = 0;
};

class GentlBesideAHeldCall : public GentlSilentCamera, public testing::WithParamInterface<Row> {
 protected:
  // Every answer of the frame that the caller asks for.
  GC_ERROR Ask(Frame& f) {
    GC_ERROR code = InfoOf(f.buffer, BUFFER_INFO_SIZE_FILLED, f.filled);
    if (code == GC_ERR_SUCCESS) code = InfoOf(f.buffer, BUFFER_INFO_FRAMEID, f.frameId);
    if (code == GC_ERR_SUCCESS) code = InfoOf(f.buffer, BUFFER_INFO_TIMESTAMP, f.timestamp);
    if (code == GC_ERR_SUCCESS) code = InfoOf(f.buffer, BUFFER_INFO_IS_INCOMPLETE, f.incomplete);
    return code;
  }
  GC_ERROR AskChunks(Frame& f) { return p.DSGetBufferChunkData(ds, f.buffer, nullptr, &f.chunks); }
  template <typename T>
  GC_ERROR StreamInfo(STREAM_INFO_CMD command, T& value) {
    size_t size = sizeof value;
    INFO_DATATYPE type = 0;
    return p.DSGetInfo(ds, command, &type, &value, &size);
  }
  // The caller's export; what it answered beside the held call goes into the row's record.
  GC_ERROR Call(Caller c) {
    switch (c) {
      case Caller::Stop: return p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT);
      case Caller::StopKill: return p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_KILL);
      case Caller::Start: return p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE);
      case Caller::Queue: return p.DSQueueBuffer(ds, buffers.back());
      case Caller::Flush: return p.DSFlushQueue(ds, ACQ_QUEUE_ALL_TO_INPUT);
      case Caller::Revoke: return p.DSRevokeBuffer(ds, buffers.back(), nullptr, nullptr);
      case Caller::Announce: return p.DSAnnounceBuffer(ds, spare.data(), spare.size(), nullptr, &announced);
      case Caller::AllocAndAnnounce: return p.DSAllocAndAnnounceBuffer(ds, spare.size(), nullptr, &announced);
      case Caller::IsGrabbing: return StreamInfo(STREAM_INFO_IS_GRABBING, grabbing);
      case Caller::NumQueued: return StreamInfo(STREAM_INFO_NUM_QUEUED, numQueued);
      case Caller::PayloadSize: {
        size_t payload = 0;
        return StreamInfo(STREAM_INFO_PAYLOAD_SIZE, payload);
      }
      case Caller::BufferID: {
        BUFFER_HANDLE first = nullptr;
        return p.DSGetBufferID(ds, 0, &first);
      }
      case Caller::BufferInfo: return Ask(asked);
      case Caller::BufferChunkData: return AskChunks(asked);
      case Caller::ParentDev: return p.DSGetParentDev(ds, &parent);
      case Caller::NumBufferParts: {
        uint32_t parts = 0;
        return p.DSGetNumBufferParts(ds, frame.buffer, &parts);
      }
      case Caller::StreamRegister: {
        uint32_t value = 0;
        size_t size = sizeof value;
        return p.GCReadPort(ds, kStreamIsGrabbing, &value, &size);
      }
      case Caller::Close: return p.DSClose(ds);
      // Two at once: the second's answer is kept for the row.
      case Caller::TwoStops: return Beside(Caller::Stop, Caller::Stop);
      case Caller::StopBesideAClose: return Beside(Caller::Close, Caller::Stop);
      case Caller::TwoQueues: return Beside(Caller::Queue, Caller::Queue);
    }
    return GC_ERR_ERROR;
  }
  GC_ERROR Beside(Caller first, Caller other) {
    auto second = std::async(std::launch::async, [this, other] { return Call(other); });
    const GC_ERROR answer = Call(first);
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready)
        << "the second caller waited for the camera";
    secondAnswer = second.get();
    return answer;
  }

  Frame frame, asked;
  std::vector<uint8_t> spare;
  BUFFER_HANDLE announced = nullptr;
  DEV_HANDLE parent = nullptr;
  bool8_t grabbing = 2;
  size_t numQueued = ~size_t{0};
  GC_ERROR secondAnswer = GC_ERR_SUCCESS;
};

TEST_P(GentlBesideAHeldCall, TheCallerAnswersTheHeldCallEndsNothingIsLost) {
  const Row row = GetParam();
  const Kind kind = KindOf(row.caller);
  Open("GUIDB0000001", "GUIDB0000002");
  if (HasFatalFailure()) return;
  // Frames with chunks, so that the held one has chunk data to ask for.
  uint32_t on = 1;
  size_t size = sizeof on;
  ASSERT_EQ(p.GCWritePort(port, kChunkModeActive, &on, &size), GC_ERR_SUCCESS);
  const size_t payload = PayloadSize();
  Announce(kQueued, true, payload);
  Announce(1, false, payload);
  spare.assign(payload, 0);
  Start();
  frame.buffer = Next(5000);
  ASSERT_NE(frame.buffer, nullptr);
  ASSERT_EQ(Ask(frame), GC_ERR_SUCCESS);
  ASSERT_EQ(AskChunks(frame), GC_ERR_SUCCESS);
  ASSERT_GT(frame.chunks, 0u);
  if (row.held != Held::Stop) {
    ASSERT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
  }

  // The held call: a start at its SIRM read or its SI Control write, or a stop at its SI Control write.
  const size_t before = Log().size();
  const bool atSirm = row.held == Held::StartReadingSirm;
  // Its one send meets the silence (its resend would come after 65 s): what
  // comes after it reaches the camera afresh.
  Silence(atSirm ? sirm : siControl, 1);
  helper = std::async(std::launch::async, [this, row] {
    return row.held == Held::Stop ? p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT)
                                  : p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE);
  });
  ASSERT_TRUE(Arrives(atSirm ? "READMEM" : "WRITEMEM", atSirm ? sirm : siControl, before));
  EXPECT_EQ(helper.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "nothing was held";

  // The caller beside it.
  asked.buffer = frame.buffer;
  const auto asked0 = Clock::now();
  waiter = std::async(std::launch::async, [this, row] { return Call(row.caller); });
  ASSERT_EQ(waiter.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready)
      << "the caller waited for the camera";
  RecordProperty("CallerMs", static_cast<int>(MsSince(asked0)));
  const GC_ERROR answered = waiter.get();
  switch (kind) {
    case Kind::Ends: break;  // its answer depends on how the held call ended, below
    case Kind::Answers:
      EXPECT_EQ(answered, GC_ERR_SUCCESS);
      break;
    case Kind::Busy:
      EXPECT_EQ(answered, GC_ERR_BUSY);
      if (row.caller == Caller::TwoQueues) {
        EXPECT_EQ(secondAnswer, GC_ERR_BUSY);
      }
      break;
    case Kind::Refused:
      EXPECT_EQ(answered, GC_ERR_NOT_IMPLEMENTED);
      break;
  }
  if (kind != Kind::Ends) {
    EXPECT_EQ(helper.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout)
        << "the caller ended the held call";
  }
  switch (row.caller) {
    case Caller::BufferInfo:  // what the frame was at its delivery
      EXPECT_EQ(asked.filled, frame.filled);
      EXPECT_EQ(asked.frameId, frame.frameId);
      EXPECT_EQ(asked.timestamp, frame.timestamp);
      EXPECT_EQ(asked.incomplete, frame.incomplete);
      break;
    case Caller::BufferChunkData: EXPECT_EQ(asked.chunks, frame.chunks); break;
    case Caller::ParentDev: EXPECT_EQ(parent, dev); break;
    // The driver's stream runs from a start's SI Control write to a stop's end.
    case Caller::IsGrabbing: EXPECT_EQ(grabbing, atSirm ? 0 : 1); break;
    case Caller::NumQueued: EXPECT_LE(numQueued, kQueued); break;
    default: break;
  }

  // The held call ends: by the caller, or else by a stop.
  GC_ERROR stopped = answered;
  const auto ending = Clock::now();
  if (kind != Kind::Ends) {
    stopped = p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT);
    EXPECT_LT(MsSince(ending), kBoundMs) << "the stop waited for the camera";
  }
  ASSERT_EQ(helper.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready)
      << "the held call outlasted its end";
  RecordProperty("HeldEndedMs", static_cast<int>(MsSince(ending)));
  const GC_ERROR held = helper.get();
  RecordProperty("HeldCode", held);
  const bool closed = row.caller == Caller::Close || row.caller == Caller::StopBesideAClose;
  if (closed) {
    EXPECT_EQ(answered, GC_ERR_SUCCESS);
    ds = nullptr;
  }
  switch (row.caller) {
    case Caller::TwoStops:  // both end the held call, and then find nothing to stop
      EXPECT_EQ(secondAnswer, answered);
      break;
    case Caller::StopBesideAClose:  // nothing to stop, before the close or after it, or its handle went
      EXPECT_TRUE(secondAnswer == GC_ERR_RESOURCE_IN_USE || secondAnswer == GC_ERR_INVALID_HANDLE) << secondAnswer;
      break;
    default: break;
  }
  if (row.held == Held::Stop) {
    // The driver's stream is stopped, whatever became of the camera's (the
    // driver answers success so far); the later stop finds nothing to stop.
    EXPECT_TRUE(held == GC_ERR_SUCCESS || held == GC_ERR_ABORT) << held;
    if (!closed) {
      EXPECT_EQ(stopped, GC_ERR_RESOURCE_IN_USE);
    }
  } else {
    // The camera never answered it: ended, never started.
    EXPECT_EQ(held, GC_ERR_ABORT);
    if (!closed) {
      EXPECT_EQ(stopped, GC_ERR_RESOURCE_IN_USE);
    }
  }

  if (!closed) {
    bool8_t running = 2;
    EXPECT_EQ(StreamInfo(STREAM_INFO_IS_GRABBING, running), GC_ERR_SUCCESS);
    EXPECT_EQ(running, 0);
    // The held frame is still what it was delivered as.
    Frame again = frame;
    EXPECT_EQ(Ask(again), GC_ERR_SUCCESS);
    EXPECT_EQ(again.filled, frame.filled);
    EXPECT_EQ(again.frameId, frame.frameId);
    // The same stream starts and delivers again.
    EXPECT_EQ(p.DSFlushQueue(ds, ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS);
    Start();
    EXPECT_NE(Next(5000), nullptr) << "the stream delivers no frame after the held call";
    EXPECT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
    // Every buffer is handed back once, with its own memory; a busy announce left none.
    size_t count = 0;
    EXPECT_EQ(StreamInfo(STREAM_INFO_NUM_ANNOUNCED, count), GC_ERR_SUCCESS);
    EXPECT_EQ(count, buffers.size());
    EXPECT_EQ(p.DSFlushQueue(ds, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
    for (size_t i = 0; i < buffers.size(); ++i) {
      void* given = nullptr;
      EXPECT_EQ(p.DSRevokeBuffer(ds, buffers[i], &given, nullptr), GC_ERR_SUCCESS) << i;
      EXPECT_EQ(given, memory[i].data()) << i;
    }
    EXPECT_EQ(StreamInfo(STREAM_INFO_NUM_ANNOUNCED, count), GC_ERR_SUCCESS);
    EXPECT_EQ(count, 0u);
  } else {
    bool8_t incomplete = 0;
    EXPECT_EQ(InfoOf(frame.buffer, BUFFER_INFO_IS_INCOMPLETE, incomplete), GC_ERR_INVALID_HANDLE);
  }
  NextCameraStreams(Closer::DSClose);
  if (HasFatalFailure()) return;
  OpensAndStreams(guid_, "Acme");
}

// What the stop or close ends is the held call only: another thread's
// register reads, which queue behind the silent exchange, go on and succeed,
// and a wait for the camera's own events goes on.
class GentlEndsTheHeldCallOnly : public GentlSilentCamera, public testing::WithParamInterface<bool> {};

TEST_P(GentlEndsTheHeldCallOnly, ReadsAndEventWaitsOfOtherThreadsGoOn) {
  const bool closes = GetParam();
  Open("GUIDO0000001", "GUIDO0000002");
  if (HasFatalFailure()) return;
  Announce(4, true, kFrameBytes);
  const size_t before = Log().size();
  Silence(siControl, 1);
  helper = std::async(std::launch::async, [this] {
    return p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE);
  });
  ASSERT_TRUE(Arrives("WRITEMEM", siControl, before));
  // Each thread says when it is about to call: its request then waits in
  // the driver, the read behind the held exchange.
  std::atomic<int> reads{0}, calling{0};
  reader = std::async(std::launch::async, [this, &reads, &calling] {
    GC_ERROR code = GC_ERR_SUCCESS;
    ++calling;
    while (!stop && code == GC_ERR_SUCCESS) {
      EXPECT_EQ(Vendor(port, &code), "Acme");
      ++reads;
    }
    EXPECT_EQ(code, GC_ERR_SUCCESS) << "a register read was ended";
  });
  EVENT_HANDLE cameraEvents = nullptr;
  ASSERT_EQ(p.GCRegisterEvent(dev, EVENT_REMOTE_DEVICE, &cameraEvents), GC_ERR_SUCCESS);
  waiter = std::async(std::launch::async, [this, cameraEvents, &calling] {
    uint8_t data[1024] = {};
    size_t size = sizeof data;
    ++calling;
    return p.EventGetData(cameraEvents, data, &size, GENTL_INFINITE);
  });
  while (calling.load() < 2) std::this_thread::yield();
  const auto asked = Clock::now();
  EXPECT_EQ(closes ? p.DSClose(ds) : p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT),
            closes ? GC_ERR_SUCCESS : GC_ERR_RESOURCE_IN_USE);
  if (closes) ds = nullptr;
  EXPECT_LT(MsSince(asked), kBoundMs);
  ASSERT_EQ(helper.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready);
  EXPECT_EQ(helper.get(), GC_ERR_ABORT);
  // Reads go on after the held exchange ended.
  const int now = reads.load();
  for (int i = 0; i < 500 && reads.load() < now + 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(reads.load(), now + 3) << "the register reads did not go on";
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "the event wait ended";
  EXPECT_EQ(p.EventKill(cameraEvents), GC_ERR_SUCCESS);
  ASSERT_EQ(waiter.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready);
  EXPECT_EQ(waiter.get(), GC_ERR_ABORT);  // by the kill
  EXPECT_EQ(p.GCUnregisterEvent(dev, EVENT_REMOTE_DEVICE), GC_ERR_SUCCESS);
  stop = true;
  ASSERT_EQ(reader.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready);
  reader.get();
  NextCameraStreams(Closer::DSClose);
}

INSTANTIATE_TEST_SUITE_P(Enders, GentlEndsTheHeldCallOnly, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "DSClose" : "DSStopAcquisition");
                         });

INSTANTIATE_TEST_SUITE_P(Rows, GentlBesideAHeldCall, testing::ValuesIn(Rows()),
                         [](const testing::TestParamInfo<Row>& info) {
                           return std::string(Name(info.param.held)) + "_" + Name(info.param.caller);
                         });

}  // namespace
}  // namespace gentl_test
