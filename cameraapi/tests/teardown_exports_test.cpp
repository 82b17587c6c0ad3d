// Destroying a producer library, a system, an interface or a device over an
// open tree, through the exports: whatever is open under it is closed first,
// children before parents (stop, flush, revoke, unregister, DSClose, the
// device's events, DevClose, IFClose, TLClose, GCCloseLib), and no call
// reaches the producer with a handle once it is closed, not even from a thread
// that was waiting on a stream or an event controller. The mock producer logs
// every such misuse.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "device_tree.h"
#include "last_error.h"

namespace vision_test {
namespace {

using namespace std::chrono_literals;

// What is open under the device when it, or a module above it, is destroyed.
struct TreeState {
  const char* name;
  bool stream = false;
  bool buffers = false;        // three announced
  bool acquiring = false;      // queued and started
  bool streamWaiter = false;   // a thread waits for a finished buffer that never comes
  bool deviceEvents = false;   // a module event registered on the device, a thread waiting on it
};

enum class Destroyed { ProducerLibrary, System, Interface, Device };

const char* NameOf(Destroyed d) {
  switch (d) {
    case Destroyed::ProducerLibrary: return "producer library";
    case Destroyed::System: return "system";
    case Destroyed::Interface: return "interface";
    case Destroyed::Device: return "device";
  }
  return "";
}

// A close of each level.
enum class Closer { Stream, Device, Interface, System, Producer, Library };

const char* NameOf(Closer c) {
  switch (c) {
    case Closer::Stream: return "StreamDestruct";
    case Closer::Device: return "DeviceDestruct";
    case Closer::Interface: return "InterfaceDestruct";
    case Closer::System: return "SystemDestruct";
    case Closer::Producer: return "ProducerDestruct";
    case Closer::Library: return "LibraryClose";
  }
  return "";
}

void PrintTo(Closer c, std::ostream* out) { *out << NameOf(c); }

class Teardown : public DeviceTree {
 protected:
  // Counts the log's lines that begin with the function's name.
  size_t Count(const std::vector<std::string>& log, const std::string& function) {
    return static_cast<size_t>(std::count_if(log.begin(), log.end(), [&](const std::string& line) {
      return line == function || line.rfind(function + " ", 0) == 0;
    }));
  }
  // Waits, bounded, until the mock has seen n calls of the function.
  bool SeenCalls(const std::string& function, size_t n) {
    for (int i = 0; i < 5000; ++i) {
      if (Count(mock.CallLog(), function) >= n) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }

  void Run(const TreeState& state, Destroyed destroyed);

  int32_t Close(Closer c, VISION_DEVICE* dev, VISION_DATA_STREAM* stream) {
    switch (c) {
      case Closer::Stream: return VISION_DataStream_Destruct(stream);
      case Closer::Device: return VISION_Device_Destruct(dev);
      case Closer::Interface: return VISION_Interface_Destruct(itf);
      case Closer::System: return VISION_System_Destruct(system);
      case Closer::Producer: return VISION_ProducerLibrary_Destruct(library);
      case Closer::Library: return VISION_Library_Close();
    }
    return -1;
  }
};

// A thread of the test that must end: joined within the bound, else left
// behind and the test failed.
class Worker {
 public:
  explicit Worker(std::function<void()> work) {
    auto done = std::make_shared<std::promise<void>>();
    finished_ = done->get_future();
    thread_ = std::thread([work = std::move(work), done] {
      work();
      done->set_value();
    });
  }
  bool Join() {
    if (finished_.wait_for(10s) != std::future_status::ready) {
      thread_.detach();
      return false;
    }
    thread_.join();
    return true;
  }
  ~Worker() {
    if (thread_.joinable()) thread_.detach();
  }

 private:
  std::thread thread_;
  std::future<void> finished_;
};

void Teardown::Run(const TreeState& state, Destroyed destroyed) {
  VISION_DEVICE* dev = OpenDevice();
  ASSERT_NE(dev, nullptr);
  VISION_DATA_STREAM* stream = nullptr;
  std::vector<VISION_BUFFER*> buffers;
  if (state.stream) {
    VISION_DATA_STREAM_DESCRIPTOR* descriptor = nullptr;
    ASSERT_EQ(VISION_Device_GetDataStream(dev, 0, &descriptor), 0) << ReadLastError().text;
    ASSERT_EQ(VISION_DataStreamDescriptor_OpenDataStream(descriptor, &stream), 0) << ReadLastError().text;
  }
  if (state.buffers) {
    size_t payload = 0;
    ASSERT_EQ(VISION_DataStream_GetPayloadSize(stream, &payload), 0) << ReadLastError().text;
    for (int i = 0; i < 3; ++i) {
      VISION_BUFFER* buffer = nullptr;
      ASSERT_EQ(VISION_DataStream_AllocAndAnnounceBuffer(stream, payload, nullptr, &buffer), 0) << ReadLastError().text;
      buffers.push_back(buffer);
    }
  }
  if (state.acquiring) {
    // One buffer stays out of the queue, for the waiter to queue again.
    for (size_t i = 1; i < buffers.size(); ++i)
      ASSERT_EQ(VISION_DataStream_QueueBuffer(stream, buffers[i]), 0) << ReadLastError().text;
    ASSERT_EQ(VISION_DataStream_StartAcquisitionInfinite(stream, 0), 0) << ReadLastError().text;
    // Both frames delivered and taken, so a later wait waits.
    for (size_t i = 1; i < buffers.size(); ++i) {
      VISION_BUFFER* finished = nullptr;
      ASSERT_EQ(VISION_DataStream_WaitForFinishedBuffer(stream, 5000, &finished), 0) << ReadLastError().text;
    }
  }
  std::vector<std::unique_ptr<Worker>> workers;
  mock->MockTL_ClearCallLog();
  if (state.streamWaiter) {
    // As a frame loop does: wait, read the buffer, queue it again; and once
    // the wait is refused, one more queue and read of a buffer it holds.
    VISION_BUFFER* held = buffers.empty() ? nullptr : buffers[0];
    workers.push_back(std::make_unique<Worker>([stream, held] {
      VISION_BUFFER* finished = nullptr;
      while (VISION_DataStream_WaitForFinishedBuffer(stream, UINT64_MAX, &finished) == 0) {
        size_t size = 0;
        VISION_Buffer_GetSize(finished, &size);
        VISION_DataStream_QueueBuffer(stream, finished);
      }
      if (held != nullptr) {
        size_t size = 0;
        VISION_Buffer_GetSize(held, &size);
        VISION_DataStream_QueueBuffer(stream, held);
      }
      VISION_DataStream_KillWait(stream);
    }));
    ASSERT_TRUE(SeenCalls("EventGetData", 1));
  }
  if (state.deviceEvents) {
    VISION_EVENT_SUPPORTING_MODULE* module = nullptr;
    ASSERT_EQ(VISION_Device_ToEventSupportingModule(dev, &module), 0);
    VISION_EVENT_CONTROLLER* controller = nullptr;
    ASSERT_EQ(VISION_EventSupportingModule_EnableEvents(module, 5, &controller), 0) << ReadLastError().text;
    workers.push_back(std::make_unique<Worker>([controller] {
      VISION_EVENT* event = nullptr;
      while (VISION_EventController_WaitForEvent(controller, UINT64_MAX, &event) == 0) {
      }
      size_t queued = 0;
      VISION_EventController_GetNumEventsInQueue(controller, &queued);
      VISION_EventController_FlushEvents(controller);
    }));
    ASSERT_TRUE(SeenCalls("EventGetData", state.streamWaiter ? 2 : 1));
  }

  switch (destroyed) {
    case Destroyed::ProducerLibrary: ASSERT_EQ(VISION_ProducerLibrary_Destruct(library), 0); break;
    case Destroyed::System: ASSERT_EQ(VISION_System_Destruct(system), 0); break;
    case Destroyed::Interface: ASSERT_EQ(VISION_Interface_Destruct(itf), 0); break;
    case Destroyed::Device: ASSERT_EQ(VISION_Device_Destruct(dev), 0); break;
  }
  for (auto& worker : workers) EXPECT_TRUE(worker->Join()) << "a waiting thread did not end";

  EXPECT_EQ(mock.MisuseLog(), std::vector<std::string>{});
  const auto log = mock.CallLog();
  // Everything that was open is closed, each once.
  EXPECT_EQ(Count(log, "DSClose"), state.stream ? 1u : 0u);
  EXPECT_EQ(Count(log, "DSRevokeBuffer"), state.buffers ? 3u : 0u);
  EXPECT_EQ(Count(log, "DSStopAcquisition"), state.acquiring ? 1u : 0u);
  EXPECT_EQ(Count(log, "DevClose"), 1u);
  EXPECT_EQ(Count(log, "IFClose"), destroyed == Destroyed::Device ? 0u : 1u);
  EXPECT_EQ(Count(log, "TLClose"), destroyed == Destroyed::ProducerLibrary || destroyed == Destroyed::System ? 1u : 0u);
  EXPECT_EQ(Count(log, "GCCloseLib"), destroyed == Destroyed::ProducerLibrary ? 1u : 0u);
  const size_t registrations = (state.acquiring || state.streamWaiter ? 1u : 0u) + (state.deviceEvents ? 1u : 0u);
  EXPECT_EQ(Count(log, "GCUnregisterEvent"), registrations);
}

TEST_F(Teardown, EveryDestructClosesChildrenFirstAndNeverUsesAClosedHandle) {
  const TreeState states[] = {
      {"device open"},
      {"stream open", true},
      {"buffers announced", true, true},
      {"acquiring", true, true, true},
      {"acquiring, a thread waiting for a buffer", true, true, true, true},
      {"a stream waiter and a device event waiter", true, true, true, true, true},
      {"a device event waiter alone", false, false, false, false, true},
  };
  const Destroyed destructs[] = {Destroyed::ProducerLibrary, Destroyed::System, Destroyed::Interface,
                                 Destroyed::Device};
  bool first = true;
  for (const auto destroyed : destructs) {
    for (const auto& state : states) {
      SCOPED_TRACE(std::string(NameOf(destroyed)) + " destroyed, " + state.name);
      if (!first) {
        // A fresh tree each round.
        VISION_ProducerLibrary_Destruct(library);
        mock->MockTL_Reset();
        mock->MockTL_ClearTree();
        mock->MockTL_AddInterface("A", nullptr, nullptr);
        MockTL_DeviceInfo d1{};
        d1.id = "D1";
        mock->MockTL_AddDevice("A", &d1);
        OpenToTheDescriptor();
        ASSERT_FALSE(HasFatalFailure());
      }
      first = false;
      Run(state, destroyed);
      if (HasFatalFailure()) return;
    }
  }
}

// A frame of two parts held while a close of each level runs on another
// thread: the caller's part list refresh, a part's values and its raw
// information, and the chunk refresh, over and over, answer the frame's own
// values or a failure, and none of them reaches the producer with a handle
// the close has closed (the mock logs every such call).
class HeldParts : public Teardown, public ::testing::WithParamInterface<Closer> {
 protected:
  static constexpr uint32_t kWidth = 64;
  static constexpr size_t kPartSize = size_t{kWidth} * 48;

  void BeforeOpen() override {
    mock->MockTL_SetStreamFormat(kWidth, 48, 0x01080001);
    mock->MockTL_SetMultiPart(2);
  }
  // The library closed, its count back at 0, and the mock's tree opened
  // anew by SetUp, which initialises it once.
  void Reopen() {
    VISION_Library_Close();
    ASSERT_FALSE(Initialized()) << "the library was initialised more often than closed";
    DeviceTree::SetUp();
  }
  static bool Initialized() {
    int8_t open = -1;
    EXPECT_EQ(VISION_Library_IsInitialized(&open), 0);
    return open != 0;
  }
};

TEST_P(HeldParts, AnswerTheirValuesOrAFailureAndNeverReachAClosedHandle) {
  constexpr int kRounds = 1000;
  int wrong = 0;
  int closes = 0;  // rounds whose close closed the stream (and the library, for its close)
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    if (round > 0) {
      ASSERT_NO_FATAL_FAILURE(Reopen());
    }
    VISION_DEVICE* dev = OpenDevice();
    VISION_DATA_STREAM_DESCRIPTOR* descriptor = nullptr;
    VISION_DATA_STREAM* stream = nullptr;
    VISION_BUFFER* buffer = nullptr;
    VISION_BUFFER* finished = nullptr;
    VISION_BUFFER_PART* part = nullptr;
    ASSERT_EQ(VISION_Device_GetDataStream(dev, 0, &descriptor), 0) << ReadLastError().text;
    ASSERT_EQ(VISION_DataStreamDescriptor_OpenDataStream(descriptor, &stream), 0) << ReadLastError().text;
    ASSERT_EQ(VISION_DataStream_AllocAndAnnounceBuffer(stream, 2 * kPartSize, nullptr, &buffer), 0);
    ASSERT_EQ(VISION_DataStream_QueueBuffer(stream, buffer), 0);
    ASSERT_EQ(VISION_DataStream_StartAcquisition(stream, 0, 1), 0) << ReadLastError().text;
    ASSERT_EQ(VISION_DataStream_WaitForFinishedBuffer(stream, 5000, &finished), 0) << ReadLastError().text;
    ASSERT_EQ(VISION_Buffer_UpdateParts(buffer), 0) << ReadLastError().text;
    ASSERT_EQ(VISION_Buffer_GetPart(buffer, 1, &part), 0) << ReadLastError().text;
    mock->MockTL_ClearCallLog();
    std::atomic<bool> go{false}, closed{false};
    std::thread user([&] {
      while (!go) std::this_thread::yield();
      for (int use = 0; use < 3 || !closed; ++use) {
        size_t count = 0, width = 0, size = 0, infoSize = sizeof size;
        int32_t type = 0;
        VISION_BUFFER_PART* again = nullptr;
        VISION_Buffer_UpdateParts(buffer);
        VISION_Buffer_UpdateChunks(buffer);
        if (VISION_Buffer_GetNumParts(buffer, &count) == 0 && count != 2) ++wrong;
        if (VISION_Buffer_GetPart(buffer, 1, &again) == 0 && again == nullptr) ++wrong;
        if (VISION_BufferPart_GetWidth(part, &width) == 0 && width != kWidth) ++wrong;
        // BUFFER_PART_INFO_DATA_SIZE, raw.
        if (VISION_BufferPart_GetInfo(part, 1, &type, &size, &infoSize) == 0 && size != kPartSize) ++wrong;
      }
    });
    go = true;
    const int32_t code = Close(GetParam(), dev, stream);
    closed = true;
    user.join();
    EXPECT_EQ(code, 0) << ReadLastError().text;
    ASSERT_EQ(mock.MisuseLog(), std::vector<std::string>{});
    if (Count(mock.CallLog(), "DSClose") == 1 && (GetParam() != Closer::Library || !Initialized())) ++closes;
  }
  EXPECT_EQ(wrong, 0) << "values answered with success that were not the frame's";
  EXPECT_EQ(closes, kRounds) << "rounds whose close did not close";
}

INSTANTIATE_TEST_SUITE_P(Teardowns, HeldParts,
                         ::testing::Values(Closer::Stream, Closer::Device, Closer::Interface,
                                           Closer::System, Closer::Producer, Closer::Library),
                         [](const auto& info) { return std::string("Beside") + NameOf(info.param); });

// A device of two streams, both acquiring into memory of the test's own,
// closed from above while the camera keeps the first stream's stop waiting
// (the mock holds it until the stream's handle closes); then a destruct of
// a stream of that device (or of the device) on another thread, which the
// device's close under way tears down. The destruct ends the wait of that close (the
// device's handle closed, as a second close of the device does) and
// returns within a second once the close has ended; every buffer of both
// streams comes back once; the device opens and streams afterwards. Where
// the producer refuses that DevClose, the streams' own closes end the wait.
struct StreamsRow {
  Closer first;  // a close above the streams
  int destructed;  // which stream's destruct is the second closer: 0 the held one, -1 the device's instead
  bool devCloseRefused = false;
};

std::string NameOf(const StreamsRow& row) {
  const char* second = row.destructed < 0 ? "Device" : row.destructed == 0 ? "HeldStream" : "OtherStream";
  return std::string(second) + "DestructBesideA" + NameOf(row.first) +
         (row.devCloseRefused ? "DevCloseRefused" : "");
}
void PrintTo(const StreamsRow& row, std::ostream* out) { *out << NameOf(row); }

class TwoStreamTree : public Teardown {
 protected:
  void BeforeOpen() override {
    const char* const ids[] = {"S0", "S1"};
    ASSERT_EQ(mock->MockTL_SetDeviceStreams("A", "D1", ids, 2), 0);
  }
  // The device's stream `index` opened, three buffers of the test's memory
  // announced and queued, acquiring.
  VISION_DATA_STREAM* Acquire(VISION_DEVICE* dev, uint64_t index) {
    VISION_DATA_STREAM_DESCRIPTOR* descriptor = nullptr;
    VISION_DATA_STREAM* stream = nullptr;
    EXPECT_EQ(VISION_Device_GetDataStream(dev, index, &descriptor), 0) << ReadLastError().text;
    EXPECT_EQ(VISION_DataStreamDescriptor_OpenDataStream(descriptor, &stream), 0) << ReadLastError().text;
    size_t payload = 0;
    EXPECT_EQ(VISION_DataStream_GetPayloadSize(stream, &payload), 0) << ReadLastError().text;
    for (int i = 0; i < 3; ++i) {
      memory.push_back(std::make_unique<std::vector<uint8_t>>(payload));
      owners.push_back(stream);
      handedBack.push_back(0);
      VISION_BUFFER* buffer = nullptr;
      EXPECT_EQ(VISION_DataStream_AnnounceBuffer(stream, memory.back()->data(), payload, memory.back()->data(),
                                                 &HandBack, this, &buffer),
                0)
          << ReadLastError().text;
      EXPECT_EQ(VISION_DataStream_QueueBuffer(stream, buffer), 0) << ReadLastError().text;
    }
    EXPECT_EQ(VISION_DataStream_StartAcquisitionInfinite(stream, 0), 0) << ReadLastError().text;
    return stream;
  }
  static void HandBack(void* buffer, void*, void* context) {
    auto& self = *static_cast<TwoStreamTree*>(context);
    if (self.callInHandBack) self.CallTheOwner(buffer);
    std::lock_guard<std::mutex> lock(self.handBackMutex);
    for (size_t i = 0; i < self.memory.size(); ++i)
      if (self.memory[i]->data() == buffer) ++self.handedBack[i];
  }
  std::vector<int> HandedBack() {
    std::lock_guard<std::mutex> lock(handBackMutex);
    return handedBack;
  }

  // From inside the hand-back, the buffer's stream asked for its values and
  // destroyed: each answers (a value or a failure), none waits for the close.
  void CallTheOwner(void* buffer) {
    for (size_t i = 0; i < memory.size(); ++i) {
      if (memory[i]->data() != buffer) continue;
      int8_t grabbing = 0;
      size_t announced = 0;
      VISION_DataStream_GetIsGrabbing(owners[i], &grabbing);
      VISION_DataStream_GetNumBuffersAnnounced(owners[i], &announced);
      VISION_DataStream_Destruct(owners[i]);
    }
  }

  // The device opens and streams again afterwards (from the top where the
  // close took the tree above it, or left the device open with the producer).
  void StreamsAgain(bool fromTop) {
    if (fromTop) {
      VISION_ProducerLibrary_Destruct(library);
      OpenToTheDescriptor();
      ASSERT_FALSE(HasFatalFailure());
    }
    VISION_DEVICE* again = OpenDevice();
    ASSERT_NE(again, nullptr);
    VISION_DATA_STREAM* stream = Acquire(again, 0);
    VISION_BUFFER* finished = nullptr;
    EXPECT_EQ(VISION_DataStream_WaitForFinishedBuffer(stream, 5000, &finished), 0) << ReadLastError().text;
    EXPECT_EQ(VISION_Device_Destruct(again), 0);
    EXPECT_EQ(HandedBack(), std::vector<int>(9, 1));
  }

  std::mutex handBackMutex;
  std::vector<std::unique_ptr<std::vector<uint8_t>>> memory;
  std::vector<VISION_DATA_STREAM*> owners;
  std::vector<int> handedBack;
  std::atomic<bool> callInHandBack{false};
};

class TwoStreams : public TwoStreamTree, public ::testing::WithParamInterface<StreamsRow> {};

TEST_P(TwoStreams, ADestructOfOneBesideAStuckStopOfTheOtherEndsTheWaitAndWaits) {
  const StreamsRow row = GetParam();
  VISION_DEVICE* dev = OpenDevice();
  ASSERT_NE(dev, nullptr);
  VISION_DATA_STREAM* streams[] = {Acquire(dev, 0), Acquire(dev, 1)};
  ASSERT_FALSE(HasFailure());
  mock->MockTL_ClearCallLog();
  // The device's close stops its streams in the order they opened: the first one's stop is held.
  mock->MockTL_HoldStops(1);
  auto first = std::async(std::launch::async, [&] { return Close(row.first, dev, nullptr); });
  ASSERT_TRUE(SeenCalls("DSStopAcquisition", 1));
  ASSERT_EQ(first.wait_for(100ms), std::future_status::timeout) << "nothing was held";
  // The DevClose that would end the held stop.
  if (row.devCloseRefused) mock->MockTL_InjectError("DevClose", -1001, 0, "refused", 1);

  const auto start = std::chrono::steady_clock::now();
  auto second = std::async(std::launch::async, [&] {
    return row.destructed < 0 ? VISION_Device_Destruct(dev) : VISION_DataStream_Destruct(streams[row.destructed]);
  });
  const bool returned = second.wait_for(5s) == std::future_status::ready;
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // A stop still held is let go, so that a failure ends too.
  if (!returned) mock->MockTL_HoldStops(0);
  std::printf("[ measured ] the second destruct %lld ms\n", static_cast<long long>(took.count()));
  EXPECT_TRUE(returned) << "the second destruct waited for the held stop";
  ASSERT_EQ(first.wait_for(10s), std::future_status::ready) << "the close above hung";
  ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(second.get(), 0) << ReadLastError().text;
  EXPECT_EQ(first.get(), 0) << ReadLastError().text;
  EXPECT_LT(took, 1s);
  EXPECT_EQ(HandedBack(), std::vector<int>(6, 1)) << "each buffer once";
  EXPECT_EQ(Count(mock.CallLog(), "DevClose"), 1u);
  // Past the close of a handle nothing more reaches it.
  for (const auto& line : mock.MisuseLog()) EXPECT_EQ(line.find(" on a closed "), std::string::npos) << line;

  StreamsAgain(row.first != Closer::Device || row.devCloseRefused);
}

std::vector<StreamsRow> StreamsRows() {
  std::vector<StreamsRow> rows;
  for (const Closer first : {Closer::Device, Closer::Interface, Closer::System, Closer::Producer})
    for (const int destructed : {1, 0}) rows.push_back({first, destructed});
  for (const Closer first : {Closer::Device, Closer::Interface})
    for (const int destructed : {1, 0}) rows.push_back({first, destructed, true});
  for (const bool refused : {false, true}) rows.push_back({Closer::Interface, -1, refused});
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Teardowns, TwoStreams, ::testing::ValuesIn(StreamsRows()),
                         [](const auto& info) { return NameOf(info.param); });

// The same held stop, ended by two second closers at once (the device's
// destruct beside a destruct of one of its streams, or two of the device),
// with the hand-back of each buffer asking its stream for values and
// destroying it: both return, every buffer comes back once, nothing reaches
// a closed handle, and every later call on the streams answers a failure.
struct SecondClosersRow {
  Closer first;
  bool devCloseRefused;
  int closers[2];  // -1 the device's destruct, else that stream's
};

std::string NameOf(const SecondClosersRow& row) {
  std::string name;
  for (const int c : row.closers) name += c < 0 ? "Device" : c == 0 ? "HeldStream" : "OtherStream";
  return name + "BesideA" + NameOf(row.first) + (row.devCloseRefused ? "DevCloseRefused" : "");
}

class SecondClosers : public TwoStreamTree, public ::testing::WithParamInterface<SecondClosersRow> {};

TEST_P(SecondClosers, BothReturnAndEveryBufferComesBackOnce) {
  const SecondClosersRow& p = GetParam();
  VISION_DEVICE* dev = OpenDevice();
  ASSERT_NE(dev, nullptr);
  VISION_DATA_STREAM* streams[] = {Acquire(dev, 0), Acquire(dev, 1)};
  ASSERT_FALSE(HasFailure());
  callInHandBack = true;
  mock->MockTL_ClearCallLog();
  mock->MockTL_HoldStops(1);
  auto first = std::async(std::launch::async, [&] { return Close(p.first, dev, nullptr); });
  ASSERT_TRUE(SeenCalls("DSStopAcquisition", 1));
  ASSERT_EQ(first.wait_for(100ms), std::future_status::timeout) << "nothing was held";
  if (p.devCloseRefused) mock->MockTL_InjectError("DevClose", -1001, 0, "refused", 2);

  std::atomic<int> ready{0};
  const auto second = [&](int closer) {
    return std::async(std::launch::async, [&, closer] {
      ++ready;
      while (ready < 2) std::this_thread::yield();
      return closer < 0 ? VISION_Device_Destruct(dev) : VISION_DataStream_Destruct(streams[closer]);
    });
  };
  auto a = second(p.closers[0]);
  auto b = second(p.closers[1]);
  const bool returned = a.wait_for(5s) == std::future_status::ready && b.wait_for(5s) == std::future_status::ready;
  if (!returned) mock->MockTL_HoldStops(0);
  EXPECT_TRUE(returned) << "a second close waited for the held stop";
  ASSERT_EQ(first.wait_for(10s), std::future_status::ready) << "the close above hung";
  ASSERT_EQ(a.wait_for(10s), std::future_status::ready);
  ASSERT_EQ(b.wait_for(10s), std::future_status::ready);
  a.get();
  b.get();
  EXPECT_EQ(first.get(), 0) << ReadLastError().text;
  EXPECT_EQ(HandedBack(), std::vector<int>(6, 1)) << "each buffer once";
  for (const auto& line : mock.MisuseLog()) EXPECT_EQ(line.find(" on a closed "), std::string::npos) << line;
  // Every later call on the streams and the device answers a failure.
  for (VISION_DATA_STREAM* stream : streams) {
    int8_t grabbing = 0;
    EXPECT_NE(VISION_DataStream_GetIsGrabbing(stream, &grabbing), 0);
    EXPECT_NE(VISION_DataStream_Destruct(stream), 0);
  }
  EXPECT_NE(VISION_Device_Destruct(dev), 0);
  callInHandBack = false;

  StreamsAgain(true);
}

std::vector<SecondClosersRow> SecondClosersRows() {
  std::vector<SecondClosersRow> rows;
  // The device's own destruct under way has withdrawn its handle: only its
  // streams' destructs are second closers beside it.
  for (const bool refused : {false, true}) {
    rows.push_back({Closer::Device, refused, {0, 1}});
    for (const auto& pair : {std::pair<int, int>{-1, 1}, {-1, 0}, {0, 1}, {-1, -1}})
      rows.push_back({Closer::Interface, refused, {pair.first, pair.second}});
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Teardowns, SecondClosers, ::testing::ValuesIn(SecondClosersRows()),
                         [](const auto& info) { return NameOf(info.param); });

// A camera that left its last access unanswered, so the device's close
// ends the streams with DevClose first, and a DevClose the producer
// refuses: the streams are still open with the producer, and their own
// close gives their buffers up. Every buffer comes back once, by the time
// the close returns, and nothing reaches a closed handle.
class RefusedDevClose : public TwoStreamTree, public ::testing::WithParamInterface<Closer> {};

TEST_P(RefusedDevClose, TheStreamsCloseThemselvesAndHandEveryBufferBackOnce) {
  VISION_DEVICE* dev = OpenDevice();
  ASSERT_NE(dev, nullptr);
  VISION_DATA_STREAM* streams[] = {Acquire(dev, 0), Acquire(dev, 1)};
  ASSERT_FALSE(HasFailure());
  VISION_REMOTE_DEVICE* remote = nullptr;
  VISION_MODULE* module = nullptr;
  VISION_PORT* port = nullptr;
  ASSERT_EQ(VISION_Device_GetRemoteDevice(dev, &remote), 0) << ReadLastError().text;
  ASSERT_EQ(VISION_RemoteDevice_ToModule(remote, &module), 0) << ReadLastError().text;
  ASSERT_EQ(VISION_Module_GetPort(module, &port), 0) << ReadLastError().text;
  mock->MockTL_InjectError("GCReadPort", -1011, 0, "no answer", 1);
  uint32_t value = 0;
  ASSERT_NE(VISION_Port_Read(port, 0, &value, sizeof value), 0);
  mock->MockTL_InjectError("DevClose", -1001, 0, "refused", 1);
  mock->MockTL_ClearCallLog();

  EXPECT_EQ(Close(GetParam(), dev, nullptr), 0) << ReadLastError().text;
  EXPECT_EQ(HandedBack(), std::vector<int>(6, 1)) << "each buffer once";
  EXPECT_EQ(Count(mock.CallLog(), "DSClose"), 2u);
  for (const auto& line : mock.MisuseLog()) EXPECT_EQ(line.find(" on a closed "), std::string::npos) << line;
  for (VISION_DATA_STREAM* stream : streams) {
    int8_t grabbing = 0;
    EXPECT_NE(VISION_DataStream_GetIsGrabbing(stream, &grabbing), 0);
  }
  // The library's close took the whole tree: it opens anew as at the start.
  if (GetParam() == Closer::Library) {
    SetUp();
    ASSERT_FALSE(HasFatalFailure());
  }
  StreamsAgain(GetParam() != Closer::Library);
}

INSTANTIATE_TEST_SUITE_P(Teardowns, RefusedDevClose,
                         ::testing::Values(Closer::Device, Closer::Interface, Closer::System, Closer::Producer,
                                           Closer::Library),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

// A close of the interface or a level above from inside a found callback of
// the interface's device list, on the updating thread (a second camera
// plugged, its device open beside): the close returns at once, the update
// returns, nothing reaches the producer with a handle the close closed, and
// a new tree opens both devices.
class ClosedFromAFoundCallback : public Teardown, public ::testing::WithParamInterface<Closer> {
 protected:
  static void Found(VISION_DEVICE_DESCRIPTOR*, void* context) {
    auto& self = *static_cast<ClosedFromAFoundCallback*>(context);
    if (self.inside == -1) self.inside = self.Close(self.GetParam(), nullptr, nullptr);
  }
  int32_t inside = -1;
};

TEST_P(ClosedFromAFoundCallback, ReturnsAtOnceAndANewTreeOpens) {
  VISION_DEVICE* dev = OpenDevice();
  ASSERT_NE(dev, nullptr);
  VISION_CALLBACK_HANDLE handle = nullptr;
  ASSERT_EQ(VISION_Interface_RegisterDeviceFoundCallback(itf, Found, this, &handle), 0) << ReadLastError().text;
  MockTL_DeviceInfo d2{};
  d2.id = "D2";
  ASSERT_EQ(mock->MockTL_AddDevice("A", &d2), 0);
  mock->MockTL_ClearCallLog();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(VISION_Interface_UpdateDevices(itf, 0), 0) << ReadLastError().text;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(inside, 0) << "the close inside the callback";
  EXPECT_EQ(mock.MisuseLog(), std::vector<std::string>{});
  EXPECT_EQ(Count(mock.CallLog(), "DevClose"), 1u);
  EXPECT_EQ(Count(mock.CallLog(), "IFClose"), 1u);

  if (GetParam() == Closer::Library) {
    ASSERT_EQ(VISION_Library_Initialize(), 0);
  }
  VISION_ProducerLibrary_Destruct(library);
  OpenToTheDescriptor();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_NE(OpenDevice(), nullptr);
  VISION_DEVICE_DESCRIPTOR* second = nullptr;
  ASSERT_EQ(VISION_Interface_GetDevice(itf, 1, &second), 0) << ReadLastError().text;
  VISION_DEVICE* opened = nullptr;
  EXPECT_EQ(VISION_DeviceDescriptor_OpenDevice(second, 3, &opened), 0) << ReadLastError().text;
}

INSTANTIATE_TEST_SUITE_P(Closers, ClosedFromAFoundCallback,
                         ::testing::Values(Closer::Interface, Closer::System, Closer::Producer, Closer::Library),
                         [](const auto& info) { return std::string(NameOf(info.param)) + "InsideIt"; });

}  // namespace
}  // namespace vision_test
