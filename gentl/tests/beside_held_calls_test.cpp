// A start or stop that the camera holds, and beside it every export that
// reaches the stream on another thread. With a silent camera (it answers
// PENDING_ACK and then nothing): a stop ends the held call (as a close does),
// what is known of the stream and of a frame the consumer holds is answered
// at once, and the rest wait for the stream as the held call does, and go on
// once the stop ended it. With a camera that answers after seconds: every
// caller waits for the held call and then answers what it answers alone. The
// held call ends with what the camera did; every buffer is handed back once,
// and the camera and the other one open and stream afterwards. A new export
// on a stream gets its row here.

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
  TwoStops, StopBesideAClose, TwoQueues, QueueBesideAClose
};
// What the caller does beside the silent held call: ends it, answers at
// once, waits for the stream until the held call ends, or is refused.
enum class Kind { Ends, Answers, Waits, Refused };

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
    case Caller::QueueBesideAClose: return "DSQueueBufferBesideADSClose";
  }
  return "";
}

Kind KindOf(Caller c) {
  switch (c) {
    case Caller::Stop:
    case Caller::StopKill:
    case Caller::Close:
    case Caller::TwoStops:
    case Caller::StopBesideAClose:
    case Caller::QueueBesideAClose: return Kind::Ends;
    case Caller::IsGrabbing:
    case Caller::NumQueued:
    case Caller::BufferInfo:
    case Caller::BufferChunkData:
    case Caller::ParentDev: return Kind::Answers;
    case Caller::NumBufferParts: return Kind::Refused;
    default: return Kind::Waits;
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
          Caller::StreamRegister, Caller::Close, Caller::TwoStops, Caller::StopBesideAClose, Caller::TwoQueues,
          Caller::QueueBesideAClose})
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

// The stream, its buffers and a frame the consumer holds, and each caller's export.
class GentlBesideCalls : public GentlSilentCamera {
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
      case Caller::Revoke: {
        const GC_ERROR code = p.DSRevokeBuffer(ds, buffers.back(), nullptr, nullptr);
        if (code == GC_ERR_SUCCESS) revokedLast = true;
        return code;
      }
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
      case Caller::QueueBesideAClose: return Beside(Caller::Close, Caller::Queue);
    }
    return GC_ERR_ERROR;
  }
  // The second one starts first, so that both wait beside the held call.
  GC_ERROR Beside(Caller first, Caller other) {
    auto second = std::async(std::launch::async, [this, other] {
      const GC_ERROR code = Call(other);
      secondText = p.LastError().second;
      return code;
    });
    const GC_ERROR answer = Call(first);
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(3 * kBoundMs)), std::future_status::ready)
        << "the second caller outlasted the held call";
    secondAnswer = second.get();
    return answer;
  }
  // The caller on its own thread, with the text of its last error.
  void CallBeside(Caller c) {
    waiter = std::async(std::launch::async, [this, c] {
      const GC_ERROR code = Call(c);
      callerText = p.LastError().second;
      return code;
    });
  }
  // Frames with chunks, so that a held one has chunk data to ask for; the
  // consumer holds one frame and asks what it is.
  void StreamAndHoldAFrame() {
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
    asked.buffer = frame.buffer;
  }
  // What an answering caller told.
  void ExpectWhatItAsked(Caller c, bool grabbingThen) {
    switch (c) {
      case Caller::BufferInfo:  // what the frame was at its delivery
        EXPECT_EQ(asked.filled, frame.filled);
        EXPECT_EQ(asked.frameId, frame.frameId);
        EXPECT_EQ(asked.timestamp, frame.timestamp);
        EXPECT_EQ(asked.incomplete, frame.incomplete);
        break;
      case Caller::BufferChunkData: EXPECT_EQ(asked.chunks, frame.chunks); break;
      case Caller::ParentDev: EXPECT_EQ(parent, dev); break;
      case Caller::IsGrabbing: EXPECT_EQ(grabbing, grabbingThen ? 1 : 0); break;
      case Caller::NumQueued: EXPECT_LE(numQueued, kQueued + 1); break;
      default: break;
    }
  }
  // The held frame is still what it was delivered as; the same stream starts
  // and delivers again, and every buffer is handed back once, with its own memory.
  void EverythingComesBack() {
    bool8_t running = 2;
    EXPECT_EQ(StreamInfo(STREAM_INFO_IS_GRABBING, running), GC_ERR_SUCCESS);
    if (running) {
      EXPECT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
    }
    Frame again = frame;
    EXPECT_EQ(Ask(again), GC_ERR_SUCCESS);
    EXPECT_EQ(again.filled, frame.filled);
    EXPECT_EQ(again.frameId, frame.frameId);
    EXPECT_EQ(p.DSFlushQueue(ds, ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS);
    Start();
    EXPECT_NE(Next(5000), nullptr) << "the stream delivers no frame after the held call";
    EXPECT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
    const size_t held = buffers.size() - (revokedLast ? 1 : 0) + (announced ? 1 : 0);
    size_t count = 0;
    EXPECT_EQ(StreamInfo(STREAM_INFO_NUM_ANNOUNCED, count), GC_ERR_SUCCESS);
    EXPECT_EQ(count, held);
    EXPECT_EQ(p.DSFlushQueue(ds, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
    for (size_t i = 0; i < buffers.size() - (revokedLast ? 1 : 0); ++i) {
      void* given = nullptr;
      EXPECT_EQ(p.DSRevokeBuffer(ds, buffers[i], &given, nullptr), GC_ERR_SUCCESS) << i;
      EXPECT_EQ(given, memory[i].data()) << i;
    }
    if (announced) {
      void* given = reinterpret_cast<void*>(1);
      EXPECT_EQ(p.DSRevokeBuffer(ds, announced, &given, nullptr), GC_ERR_SUCCESS);
      EXPECT_TRUE(given == spare.data() || given == nullptr) << "not the memory it was announced with";
    }
    EXPECT_EQ(StreamInfo(STREAM_INFO_NUM_ANNOUNCED, count), GC_ERR_SUCCESS);
    EXPECT_EQ(count, 0u);
  }

  Frame frame, asked;
  std::vector<uint8_t> spare;
  BUFFER_HANDLE announced = nullptr;
  bool revokedLast = false;  // the caller's revoke of the last buffer went through
  DEV_HANDLE parent = nullptr;
  bool8_t grabbing = 2;
  size_t numQueued = ~size_t{0};
  GC_ERROR secondAnswer = GC_ERR_SUCCESS;
  std::string callerText, secondText;
};

class GentlBesideAHeldCall : public GentlBesideCalls, public testing::WithParamInterface<Row> {};

TEST_P(GentlBesideAHeldCall, TheCallerAnswersTheHeldCallEndsNothingIsLost) {
  const Row row = GetParam();
  const Kind kind = KindOf(row.caller);
  Open("GUIDB0000001", "GUIDB0000002");
  if (HasFatalFailure()) return;
  ASSERT_NO_FATAL_FAILURE(StreamAndHoldAFrame());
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
  const auto asked0 = Clock::now();
  CallBeside(row.caller);
  if (kind == Kind::Waits) {
    // Longer than a camera that answers takes: it waits, and is not refused.
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(1000)), std::future_status::timeout)
        << "the caller did not wait for the held call";
    EXPECT_EQ(helper.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout)
        << "the caller ended the held call";
  } else {
    ASSERT_EQ(waiter.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready)
        << "the caller waited for the camera";
    RecordProperty("CallerMs", static_cast<int>(MsSince(asked0)));
  }

  // The held call ends: by the caller, or else by a stop.
  GC_ERROR stopped = GC_ERR_SUCCESS;
  const auto ending = Clock::now();
  if (kind != Kind::Ends) {
    if (kind != Kind::Waits) {
      EXPECT_EQ(helper.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout)
          << "the caller ended the held call";
    }
    stopped = p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT);
    EXPECT_LT(MsSince(ending), kBoundMs) << "the stop waited for the camera";
  }
  ASSERT_EQ(helper.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready)
      << "the held call outlasted its end";
  ASSERT_EQ(waiter.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready)
      << "the caller outlasted the held call's end";
  RecordProperty("HeldEndedMs", static_cast<int>(MsSince(ending)));
  const GC_ERROR answered = waiter.get();
  if (kind == Kind::Ends) stopped = answered;
  const GC_ERROR held = helper.get();
  RecordProperty("HeldCode", held);
  // The camera never answered it: a start ended, never started; a stop that
  // stopped the driver's stream, but not the camera's.
  EXPECT_EQ(held, GC_ERR_ABORT);
  const bool closed = row.caller == Caller::Close || row.caller == Caller::StopBesideAClose ||
                      row.caller == Caller::QueueBesideAClose;
  switch (kind) {
    case Kind::Ends:
      if (closed) {
        EXPECT_EQ(answered, GC_ERR_SUCCESS);
        ds = nullptr;
      } else {
        EXPECT_EQ(answered, GC_ERR_RESOURCE_IN_USE);  // nothing left to stop
      }
      break;
    case Kind::Answers:
      EXPECT_EQ(answered, GC_ERR_SUCCESS);
      ExpectWhatItAsked(row.caller, !atSirm);
      break;
    case Kind::Refused: EXPECT_EQ(answered, GC_ERR_NOT_IMPLEMENTED); break;
    case Kind::Waits:
      // It went on once the held call ended, before or after the stop: a
      // start or a payload size that got the stream first was a call the
      // stop ended in the camera, or was quicker; a start after it started.
      switch (row.caller) {
        case Caller::Start:
        case Caller::PayloadSize:
          EXPECT_TRUE(answered == GC_ERR_SUCCESS || answered == GC_ERR_ABORT) << answered << " " << callerText;
          EXPECT_TRUE(stopped == GC_ERR_RESOURCE_IN_USE || stopped == GC_ERR_SUCCESS) << stopped;
          break;
        case Caller::TwoQueues:  // one queues the buffer, the other finds it queued
          EXPECT_TRUE((answered == GC_ERR_SUCCESS && secondAnswer == GC_ERR_ACCESS_DENIED) ||
                      (answered == GC_ERR_ACCESS_DENIED && secondAnswer == GC_ERR_SUCCESS))
              << answered << " " << secondAnswer;
          EXPECT_EQ(stopped, GC_ERR_RESOURCE_IN_USE);
          break;
        default:
          EXPECT_EQ(answered, GC_ERR_SUCCESS) << callerText;
          EXPECT_EQ(stopped, GC_ERR_RESOURCE_IN_USE);
          break;
      }
      break;
  }
  switch (row.caller) {
    case Caller::TwoStops:  // both end the held call, and then find nothing to stop
      EXPECT_EQ(secondAnswer, answered);
      break;
    case Caller::StopBesideAClose:  // nothing to stop, before the close or after it, or its handle went
      EXPECT_TRUE(secondAnswer == GC_ERR_RESOURCE_IN_USE || secondAnswer == GC_ERR_INVALID_HANDLE) << secondAnswer;
      break;
    case Caller::QueueBesideAClose:  // queued before the close, or the stream was closed or its handle went
      EXPECT_TRUE(secondAnswer == GC_ERR_SUCCESS || secondAnswer == GC_ERR_INVALID_HANDLE)
          << secondAnswer << " " << secondText;
      break;
    default: break;
  }
  if (kind != Kind::Ends && kind != Kind::Waits) {
    EXPECT_EQ(stopped, GC_ERR_RESOURCE_IN_USE);
  }

  if (!closed) {
    EverythingComesBack();
  } else {
    bool8_t incomplete = 0;
    EXPECT_EQ(InfoOf(frame.buffer, BUFFER_INFO_IS_INCOMPLETE, incomplete), GC_ERR_INVALID_HANDLE);
  }
  NextCameraStreams(Closer::DSClose);
  if (HasFatalFailure()) return;
  OpensAndStreams(guid_, "Acme");
}

// A camera that answers the start or stop after seconds (PENDING_ACK, and
// then its answer), as a healthy camera may: every caller beside the held
// call waits for it and then answers what it answers alone on the stream the
// held call left, never a refusal of its own; the held call succeeds.
std::vector<Row> SlowRows() {
  std::vector<Row> rows;
  for (Held held : {Held::StartReadingSirm, Held::Stop})
    for (Caller caller :
         {Caller::Start, Caller::Queue, Caller::Flush, Caller::Revoke, Caller::Announce, Caller::AllocAndAnnounce,
          Caller::PayloadSize, Caller::BufferID, Caller::StreamRegister, Caller::TwoQueues})
      rows.push_back({held, caller});
  return rows;
}

// PENDING_ACK of 6 s, and the answer after half of it.
constexpr const char* kSlowCamera = "pending_ack=6000";

class GentlBesideASlowCall : public GentlBesideCalls, public testing::WithParamInterface<Row> {};

TEST_P(GentlBesideASlowCall, TheCallerWaitsAndAnswersAsAlone) {
  const Row row = GetParam();
  const bool stops = row.held == Held::Stop;
  Open("GUIDL0000001", "GUIDL0000002");
  if (HasFatalFailure()) return;
  ASSERT_NO_FATAL_FAILURE(StreamAndHoldAFrame());
  if (!stops) {
    ASSERT_EQ(p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
  }
  // The held call's first access is the slow one: a start's preparation
  // reads the SIRM, a stop writes SI Control; nothing else asks the camera.
  const size_t before = Log().size();
  ASSERT_EQ(u3vsim_fault(camera, kSlowCamera, 1), 0);
  helper = std::async(std::launch::async, [this, stops] {
    return stops ? p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT)
                 : p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE);
  });
  ASSERT_TRUE(Arrives(stops ? "WRITEMEM" : "READMEM", stops ? siControl : sirm, before));
  CallBeside(row.caller);
  ASSERT_EQ(helper.wait_for(std::chrono::milliseconds(3 * kBoundMs)), std::future_status::ready)
      << "the held call outlasted the camera's answer";
  EXPECT_EQ(helper.get(), GC_ERR_SUCCESS) << "the held call did not go through";
  ASSERT_EQ(waiter.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready)
      << "the caller outlasted the held call";
  const GC_ERROR answered = waiter.get();
  // What it answers alone on the stream the held call left: a start grabs,
  // a stop stopped.
  const bool grabs = !stops;
  switch (row.caller) {
    case Caller::Start:
      EXPECT_EQ(answered, grabs ? GC_ERR_RESOURCE_IN_USE : GC_ERR_SUCCESS) << callerText;
      break;
    case Caller::Revoke:
    case Caller::Announce:
    case Caller::AllocAndAnnounce:
      EXPECT_EQ(answered, grabs ? GC_ERR_BUSY : GC_ERR_SUCCESS) << callerText;
      if (grabs) {
        EXPECT_EQ(callerText, "Stream is started!");
      }
      break;
    case Caller::TwoQueues:
      EXPECT_TRUE((answered == GC_ERR_SUCCESS && secondAnswer == GC_ERR_ACCESS_DENIED) ||
                  (answered == GC_ERR_ACCESS_DENIED && secondAnswer == GC_ERR_SUCCESS))
          << answered << " " << secondAnswer << " " << callerText << " " << secondText;
      break;
    default: EXPECT_EQ(answered, GC_ERR_SUCCESS) << callerText; break;
  }
  EverythingComesBack();
  NextCameraStreams(Closer::DSClose);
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

INSTANTIATE_TEST_SUITE_P(Rows, GentlBesideASlowCall, testing::ValuesIn(SlowRows()),
                         [](const testing::TestParamInfo<Row>& info) {
                           return std::string(Name(info.param.held)) + "_" + Name(info.param.caller);
                         });

INSTANTIATE_TEST_SUITE_P(Rows, GentlBesideAHeldCall, testing::ValuesIn(Rows()),
                         [](const testing::TestParamInfo<Row>& info) {
                           return std::string(Name(info.param.held)) + "_" + Name(info.param.caller);
                         });

}  // namespace
}  // namespace gentl_test
