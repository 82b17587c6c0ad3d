// Every call that waits on the camera ends at a close or a pull: the
// simulated camera answers the call's request with PENDING_ACK and then stays
// silent (the driver would wait 65.5 s, twice), and another thread closes
// the device, the library or the stream, or pulls the camera. The closer
// returns within moments, the waiting call fails soon after, and the camera
// opens and reads again.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include <unistd.h>

#include "sim_camera.h"

namespace vision_test {
namespace {

namespace fs = std::filesystem;

enum class Waiting { NodeRead, NodeWrite, LoadFromFile, StoreToFile, StartAcquisition, StopAcquisition };
enum class Closer {
  DeviceDestruct,
  LibraryClose,
  StreamDestruct,
  SurpriseUnplug,
  OrderlyUnplug,
  InterfaceDestruct,
  SystemDestruct,
  ProducerDestruct
};

struct Row {
  Waiting waiting;
  Closer closer;
  bool streaming = false;  // a stream runs beside the register access
};

const char* NameOf(Waiting w) {
  switch (w) {
    case Waiting::NodeRead: return "NodeRead";
    case Waiting::NodeWrite: return "NodeWrite";
    case Waiting::LoadFromFile: return "LoadFromFile";
    case Waiting::StoreToFile: return "StoreToFile";
    case Waiting::StartAcquisition: return "StartAcquisition";
    case Waiting::StopAcquisition: return "StopAcquisition";
  }
  return "";
}

const char* NameOf(Closer c) {
  switch (c) {
    case Closer::DeviceDestruct: return "DeviceDestruct";
    case Closer::LibraryClose: return "LibraryClose";
    case Closer::StreamDestruct: return "StreamDestruct";
    case Closer::SurpriseUnplug: return "SurpriseUnplug";
    case Closer::OrderlyUnplug: return "OrderlyUnplug";
    case Closer::InterfaceDestruct: return "InterfaceDestruct";
    case Closer::SystemDestruct: return "SystemDestruct";
    case Closer::ProducerDestruct: return "ProducerDestruct";
  }
  return "";
}

// Whether the closer takes the interface with it: the camera opens again
// only under a new one.
bool TakesTheInterface(Closer c) {
  return c == Closer::LibraryClose || c == Closer::InterfaceDestruct || c == Closer::SystemDestruct ||
         c == Closer::ProducerDestruct;
}

void PrintTo(Closer c, std::ostream* out) { *out << NameOf(c); }

bool Streams(Waiting w) { return w == Waiting::StartAcquisition || w == Waiting::StopAcquisition; }

std::string NameOf(const Row& row) {
  return std::string(NameOf(row.waiting)) + "Then" + NameOf(row.closer) + (row.streaming ? "WhileStreaming" : "");
}

void PrintTo(const Row& row, std::ostream* out) { *out << NameOf(row); }

// A simulated camera the test closes or pulls, by each of the closers.
class ClosedCamera : public SimCamera {
 protected:
  int32_t Close(Closer c, int camera) {
    switch (c) {
      case Closer::DeviceDestruct: return VISION_Device_Destruct(device);
      case Closer::LibraryClose: return VISION_Library_Close();
      case Closer::StreamDestruct: return VISION_DataStream_Destruct(stream);
      case Closer::SurpriseUnplug: return u3vsim_unplug(camera, 1);
      case Closer::OrderlyUnplug: return u3vsim_unplug(camera, 0);
      case Closer::InterfaceDestruct: return VISION_Interface_Destruct(itf);
      case Closer::SystemDestruct: return VISION_System_Destruct(system);
      case Closer::ProducerDestruct: return VISION_ProducerLibrary_Destruct(library);
    }
    return -1;
  }
  // After a close (a device or stream left open is closed now), the same
  // camera opens again and reads `width`.
  void ExpectOpensAndReads(Closer c, int64_t width) {
    if (TakesTheInterface(c)) {
      VISION_Library_Close();
      ASSERT_NO_FATAL_FAILURE(OpenInterface());
    } else if (c != Closer::DeviceDestruct) {
      const auto again = Clock::now();
      EXPECT_EQ(VISION_Device_Destruct(device), 0) << ReadLastError().text;
      EXPECT_LT(MsSince(again), 3000);
    }
    ASSERT_NO_FATAL_FAILURE(OpenDevice());
    EXPECT_EQ(ReadWidth(), width) << ReadLastError().text;
  }
};

class CameraWaits : public ClosedCamera, public ::testing::WithParamInterface<Row> {
 protected:
  std::string FeatureFile() const {
    return (fs::temp_directory_path() / ("vision_waits_" + std::to_string(getpid()) + ".txt")).string();
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove(FeatureFile(), ignored);
    SimCamera::TearDown();
  }

  // The waiting call; its return code.
  int32_t Wait(Waiting w, int64_t writtenWidth) {
    const std::string file = FeatureFile();
    switch (w) {
      case Waiting::NodeRead: {
        int64_t value = 0;
        return VISION_IntegerNode_GetValue(width, 1, &value);
      }
      case Waiting::NodeWrite: return VISION_IntegerNode_SetValue(width, writtenWidth);
      case Waiting::LoadFromFile: return VISION_NodeMap_LoadFromFile(map, file.c_str(), file.size() + 1);
      case Waiting::StoreToFile: return VISION_NodeMap_StoreToFile(map, file.c_str(), file.size() + 1);
      case Waiting::StartAcquisition: return VISION_DataStream_StartAcquisitionInfinite(stream, 0);
      case Waiting::StopAcquisition: return VISION_DataStream_StopAcquisition(stream, 0);
    }
    return -1;
  }
};

TEST_P(CameraWaits, TheCloserEndsTheWaitAndTheCameraOpensAgain) {
  const Row row = GetParam();
  int camera = 0;
  int64_t before = 0;
  ASSERT_NO_FATAL_FAILURE(PlugAndOpen(camera, before));
  const bool streamed = Streams(row.waiting) || row.closer == Closer::StreamDestruct || row.streaming;
  if (streamed) {
    ASSERT_NO_FATAL_FAILURE(OpenStream());
  }
  if (row.waiting == Waiting::StopAcquisition || row.streaming) {
    ASSERT_EQ(VISION_DataStream_StartAcquisitionInfinite(stream, 0), 0) << ReadLastError().text;
  }
  if (row.waiting == Waiting::LoadFromFile) {
    // The simulated camera streams no feature of its own: a file as a user keeps one.
    std::ofstream(FeatureFile(), std::ios::binary) << "# {05D8C294-F295-4dfb-9D01-096BD04049F4}\nWidth\t" << before
                                                   << "\n";
  }
  // The store reads every feature from the camera, not from the cache.
  if (row.waiting == Waiting::StoreToFile) {
    ASSERT_EQ(VISION_NodeMap_InvalidateNodes(map), 0);
  }

  const size_t logged = u3vsim_log(camera, nullptr, 0);
  // The request waits its 65,535 ms; the driver's resend after it would be
  // answered, so a call the closer does not end succeeds late, and the
  // camera answers the next open.
  ASSERT_EQ(u3vsim_fault(camera, "pending_silence=65535", 1), 0);
  auto waiter = std::async(std::launch::async, [&] { return Wait(row.waiting, before); });
  ASSERT_TRUE(RequestArrives(camera, logged)) << "nothing reached the camera";
  // A second caller waits behind the first, for the camera's one control channel.
  auto second = std::async(std::launch::async, [&] { return Wait(Waiting::NodeRead, before); });
  ASSERT_EQ(waiter.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout) << "nothing waited";

  const auto start = Clock::now();
  auto closer = std::async(std::launch::async, [&] { return Close(row.closer, camera); });
  // Generous beside the camera's 131 s: a busy machine is slow, not that slow.
  ASSERT_EQ(closer.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the closer waited for the camera";
  const long long closed = MsSince(start);
  EXPECT_EQ(closer.get(), 0);
  EXPECT_LT(closed, 3000) << "the closer waited for the camera";
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the wait outlasted the closer";
  const long long ended = MsSince(start);
  const int32_t code = waiter.get();
  // A stop ends as the producer answers it: the stream no longer runs,
  // whether or not the camera heard.
  if (row.waiting != Waiting::StopAcquisition) {
    EXPECT_NE(code, 0);
  }
  EXPECT_LT(ended, 3000) << "the wait outlasted the closer";
  // The second one may still be answered as the close ends the first: it only ends, soon.
  ASSERT_EQ(second.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the second caller outlasted the closer";
  EXPECT_LT(MsSince(start), 3000) << "the second caller outlasted the closer";
  std::printf("[ measured ] closer %lld ms, wait ended %lld ms\n", closed, ended);
  // Every later call on what the caller still holds answers at once: refused
  // after a device or library close or a pull. A stream's close leaves its
  // device open, which reads the camera again; the stream is refused.
  const auto later = Clock::now();
  if (row.closer == Closer::StreamDestruct) {
    size_t payload = 0;
    EXPECT_NE(VISION_DataStream_GetPayloadSize(stream, &payload), 0);
    EXPECT_EQ(ReadWidth(), before) << ReadLastError().text;
  } else {
    EXPECT_EQ(ReadWidth(), -1);
  }
  EXPECT_LT(MsSince(later), 1000);

  // The camera opens again and reads: the same one after a close, the next
  // one after a pull.
  if (row.closer == Closer::SurpriseUnplug || row.closer == Closer::OrderlyUnplug) {
    ASSERT_GT(Plug(), 0);
  }
  ASSERT_NO_FATAL_FAILURE(ExpectOpensAndReads(row.closer, before));
  // Every buffer of the caller's memory came back, once, where the producer
  // gave it up; a pulled camera's producer refuses every revoke and close.
  if (streamed) {
    if (row.closer == Closer::SurpriseUnplug || row.closer == Closer::OrderlyUnplug) {
      EXPECT_LE(handedBack, static_cast<int>(memory.size()));
    } else {
      EXPECT_EQ(handedBack, static_cast<int>(memory.size()));
    }
  }
}

// A streaming camera that left a register access unanswered (PENDING_ACK,
// and silence past the driver's one resend) and stays silent: a close of
// its stream, device or library asks it nothing more, where the stream's
// stop in order waited the camera's two pending times again. Every buffer
// of the caller's memory comes back, and the camera, answering again,
// opens and reads.
class SilentCameraCloses : public ClosedCamera, public ::testing::WithParamInterface<Closer> {};

TEST_P(SilentCameraCloses, AskTheCameraNothingMoreAfterAnUnansweredAccess) {
  const Closer closer = GetParam();
  int camera = 0;
  int64_t before = 0;
  ASSERT_NO_FATAL_FAILURE(PlugAndOpen(camera, before));
  ASSERT_NO_FATAL_FAILURE(OpenStream());
  ASSERT_EQ(VISION_DataStream_StartAcquisitionInfinite(stream, 0), 0) << ReadLastError().text;
  // Every request from here on: 2 s asked for, then nothing.
  ASSERT_EQ(u3vsim_fault(camera, "pending_silence=2000", 1000000), 0);
  int64_t value = 0;
  ASSERT_NE(VISION_IntegerNode_GetValue(width, 1, &value), 0);
  EXPECT_NE(ReadLastError().text.find("(GC_ERR_TIMEOUT)"), std::string::npos) << ReadLastError().text;

  const auto start = Clock::now();
  auto closing = std::async(std::launch::async, [&] { return Close(closer, camera); });
  ASSERT_EQ(closing.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const long long closed = MsSince(start);
  EXPECT_EQ(closing.get(), 0) << ReadLastError().text;
  std::printf("[ measured ] closer %lld ms\n", closed);
  // The producer's close bounds its stop at half a second; the camera's two
  // pending times are 4 s.
  EXPECT_LT(closed, 3000) << "the close asked the silent camera";
  EXPECT_EQ(handedBack, static_cast<int>(memory.size()));

  // The one request still to meet the silence waits a millisecond, and the
  // driver's resend of it is answered.
  ASSERT_EQ(u3vsim_fault(camera, "pending_silence=1", 1), 0);
  // The device a stream's close left open reads the camera again.
  if (closer == Closer::StreamDestruct) {
    EXPECT_EQ(ReadWidth(), before) << ReadLastError().text;
  }
  ASSERT_NO_FATAL_FAILURE(ExpectOpensAndReads(closer, before));
}

INSTANTIATE_TEST_SUITE_P(Closers, SilentCameraCloses,
                         ::testing::Values(Closer::DeviceDestruct, Closer::LibraryClose, Closer::StreamDestruct),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

// A stream's close ends a start the camera keeps waiting with the
// producer's close of the stream, which then stops the silent camera within
// its own bound; the device, destroyed on another thread as soon as the
// start has ended, closes the stream with it meanwhile. Every buffer of the
// caller's memory still comes back, where the device's close let them go
// unanswered before the stream's close had learnt that the producer gave
// them up.
TEST_F(ClosedCamera, ADeviceClosedWhileAStreamsCloseEndsAWaitingStartHandsEveryBufferBack) {
  int camera = 0;
  int64_t before = 0;
  ASSERT_NO_FATAL_FAILURE(PlugAndOpen(camera, before));
  ASSERT_NO_FATAL_FAILURE(OpenStream());
  const size_t logged = u3vsim_log(camera, nullptr, 0);
  // Every request from here on: 2 s asked for, then nothing.
  ASSERT_EQ(u3vsim_fault(camera, "pending_silence=2000", 1000000), 0);
  auto starting = std::async(std::launch::async, [&] { return VISION_DataStream_StartAcquisitionInfinite(stream, 0); });
  ASSERT_TRUE(RequestArrives(camera, logged)) << "nothing reached the camera";
  ASSERT_EQ(starting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout) << "nothing waited";

  const auto start = Clock::now();
  auto streamClosing = std::async(std::launch::async, [&] { return Close(Closer::StreamDestruct, camera); });
  ASSERT_EQ(starting.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the start outlasted the close";
  EXPECT_NE(starting.get(), 0);
  auto deviceClosing = std::async(std::launch::async, [&] { return Close(Closer::DeviceDestruct, camera); });
  ASSERT_EQ(streamClosing.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  ASSERT_EQ(deviceClosing.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  std::printf("[ measured ] both closed after %lld ms\n", MsSince(start));
  EXPECT_EQ(streamClosing.get(), 0) << ReadLastError().text;
  EXPECT_EQ(deviceClosing.get(), 0) << ReadLastError().text;
  EXPECT_LT(MsSince(start), 5000) << "a close waited for the camera";
  EXPECT_EQ(handedBack, static_cast<int>(memory.size()));

  // The one request still to meet the silence waits a millisecond, and the
  // driver's resend of it is answered.
  ASSERT_EQ(u3vsim_fault(camera, "pending_silence=1", 1), 0);
  ASSERT_NO_FATAL_FAILURE(ExpectOpensAndReads(Closer::DeviceDestruct, before));
}

// Two closers of the same stream on two threads at once, one held inside its
// teardown by the camera: a start it keeps waiting (the close gives the call
// its 200 ms grace), or a camera that left its last access unanswered (the
// producer's close bounds the stream's stop). Each closer, as it returns,
// has every buffer handed back; the caller then frees the rest of its memory,
// as an application does once its close returned. Both return soon, every
// buffer comes back once, and the camera opens and reads again.
enum class Hold { WaitingStart, SilentCamera };

struct TwoClosers {
  Closer first;
  Closer second;
  Hold hold;
};

std::string NameOf(const TwoClosers& row) {
  return std::string(NameOf(row.first)) + "Then" + NameOf(row.second) +
         (row.hold == Hold::WaitingStart ? "BesideAWaitingStart" : "OnASilentCamera");
}

void PrintTo(const TwoClosers& row, std::ostream* out) { *out << NameOf(row); }

// The closer of the two that closes the most: the library, the producer, ..., the stream.
Closer Widest(const TwoClosers& row) {
  for (const Closer c : {Closer::LibraryClose, Closer::ProducerDestruct, Closer::SystemDestruct,
                         Closer::InterfaceDestruct, Closer::DeviceDestruct})
    if (row.first == c || row.second == c) return c;
  return Closer::StreamDestruct;
}

class ClosedTwice : public ClosedCamera, public ::testing::WithParamInterface<TwoClosers> {
 protected:
  // The closer's code and the buffers handed back as it returned; the memory
  // still held is freed then.
  std::pair<int32_t, int> CloseAndLetGo(Closer c, int camera) {
    const int32_t code = Close(c, camera);
    const int back = handedBack;
    std::lock_guard<std::mutex> lock(memoryMutex);
    for (auto& block : memory) block.reset();
    return {code, back};
  }
};

TEST_P(ClosedTwice, BothReturnOnceTheStreamIsClosedAndTheCameraOpensAgain) {
  const TwoClosers row = GetParam();
  int camera = 0;
  int64_t before = 0;
  ASSERT_NO_FATAL_FAILURE(PlugAndOpen(camera, before));
  ASSERT_NO_FATAL_FAILURE(OpenStream());
  const int announced = static_cast<int>(memory.size());
  std::future<int32_t> starting;
  if (row.hold == Hold::WaitingStart) {
    const size_t logged = u3vsim_log(camera, nullptr, 0);
    // Every request from here on: 2 s asked for, then nothing.
    ASSERT_EQ(u3vsim_fault(camera, "pending_silence=2000", 1000000), 0);
    starting = std::async(std::launch::async, [&] { return VISION_DataStream_StartAcquisitionInfinite(stream, 0); });
    ASSERT_TRUE(RequestArrives(camera, logged)) << "nothing reached the camera";
    ASSERT_EQ(starting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout) << "nothing waited";
  } else {
    ASSERT_EQ(VISION_DataStream_StartAcquisitionInfinite(stream, 0), 0) << ReadLastError().text;
    ASSERT_EQ(u3vsim_fault(camera, "pending_silence=2000", 1000000), 0);
    int64_t value = 0;
    ASSERT_NE(VISION_IntegerNode_GetValue(width, 1, &value), 0);
  }

  const auto start = Clock::now();
  auto first = std::async(std::launch::async, [&] { return CloseAndLetGo(row.first, camera); });
  // Well inside the first closer's teardown, which lasts 200 ms at least.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  auto second = std::async(std::launch::async, [&] { return CloseAndLetGo(row.second, camera); });
  // Generous beside the camera's pending times: a busy machine is slow, not that slow.
  ASSERT_EQ(first.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the first closer hung";
  ASSERT_EQ(second.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the second closer hung";
  const long long closed = MsSince(start);
  const auto [firstCode, firstBack] = first.get();
  const auto [secondCode, secondBack] = second.get();
  std::printf("[ measured ] both closed after %lld ms\n", closed);
  EXPECT_EQ(firstCode, 0);
  // A handle the library's close took already answers as after that close.
  if (row.first == Closer::LibraryClose) {
    EXPECT_TRUE(secondCode == 0 || secondCode == 2) << secondCode;
  } else {
    EXPECT_EQ(secondCode, 0);
  }
  EXPECT_LT(closed, 5000) << "a close waited for the camera";
  EXPECT_EQ(firstBack, announced) << "the first closer returned before the stream was closed";
  EXPECT_EQ(secondBack, announced) << "the second closer returned before the stream was closed";
  EXPECT_EQ(handedBack, announced);
  if (starting.valid()) {
    ASSERT_EQ(starting.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the start outlasted the close";
    EXPECT_NE(starting.get(), 0);
  }

  // The one request still to meet the silence waits a millisecond, and the
  // driver's resend of it is answered.
  ASSERT_EQ(u3vsim_fault(camera, "pending_silence=1", 1), 0);
  ASSERT_NO_FATAL_FAILURE(ExpectOpensAndReads(Widest(row), before));
}

std::vector<TwoClosers> TwoCloserRows() {
  std::vector<TwoClosers> rows;
  const std::pair<Closer, Closer> pairs[] = {{Closer::DeviceDestruct, Closer::LibraryClose},
                                             {Closer::StreamDestruct, Closer::LibraryClose},
                                             {Closer::StreamDestruct, Closer::DeviceDestruct}};
  for (const Hold hold : {Hold::WaitingStart, Hold::SilentCamera})
    for (const auto& [a, b] : pairs)
      for (const auto& [first, second] : {std::pair(a, b), std::pair(b, a)}) {
        // A silent camera's stream closes at once (its producer's close asks
        // the camera nothing); and the library's close of the producer ends
        // a start the device's close still gives its grace: nothing is held
        // for the second closer then.
        if (hold == Hold::SilentCamera && first == Closer::StreamDestruct) continue;
        if (hold == Hold::WaitingStart && first == Closer::DeviceDestruct && second == Closer::LibraryClose) continue;
        rows.push_back({first, second, hold});
      }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Pairs, ClosedTwice, ::testing::ValuesIn(TwoCloserRows()),
                         [](const auto& info) { return NameOf(info.param); });

// The second closer called from inside the first one's hand-back of a
// buffer, on the closing thread: it finds its own close under way and
// returns at once, where waiting for it would never end (or only at the
// wait's bound of 10 s).
class ClosedFromItsCallback : public ClosedCamera, public ::testing::WithParamInterface<TwoClosers> {};

TEST_P(ClosedFromItsCallback, ReturnsAtOnceAndTheCameraOpensAgain) {
  const TwoClosers row = GetParam();
  int camera = 0;
  int64_t before = 0;
  ASSERT_NO_FATAL_FAILURE(PlugAndOpen(camera, before));
  ASSERT_NO_FATAL_FAILURE(OpenStream());
  const int announced = static_cast<int>(memory.size());
  ASSERT_EQ(VISION_DataStream_StartAcquisitionInfinite(stream, 0), 0) << ReadLastError().text;
  std::atomic<int> inner{-1};
  std::thread::id innerThread;
  inHandBack = [&] {
    innerThread = std::this_thread::get_id();
    inner = Close(row.second, camera);
  };
  const auto start = Clock::now();
  auto first = std::async(std::launch::async, [&] {
    const int32_t code = Close(row.first, camera);
    return std::make_pair(code, std::this_thread::get_id());
  });
  ASSERT_EQ(first.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the close waited for itself";
  const long long closed = MsSince(start);
  const auto [code, closer] = first.get();
  std::printf("[ measured ] closed after %lld ms\n", closed);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(innerThread, closer) << "no buffer was handed back on the closing thread";
  // A handle the library's close took already answers invalid there.
  EXPECT_TRUE(inner == 0 || (row.first == Closer::LibraryClose && inner == 10)) << inner;
  EXPECT_LT(closed, 8000) << "the inner close waited for the outer one";
  EXPECT_EQ(handedBack, announced);
  ASSERT_NO_FATAL_FAILURE(ExpectOpensAndReads(Widest(row), before));
}

// Every level's own close, with a closer of each level inside its hand-back.
std::vector<TwoClosers> FromCallbackRows() {
  std::vector<TwoClosers> rows;
  const Closer closers[] = {Closer::DeviceDestruct,    Closer::LibraryClose,   Closer::StreamDestruct,
                            Closer::InterfaceDestruct, Closer::SystemDestruct, Closer::ProducerDestruct};
  for (const Closer outer : closers)
    for (const Closer inner : closers)
      if (outer != inner) rows.push_back({outer, inner, Hold::WaitingStart});
  return rows;
}

std::string CallbackName(const TwoClosers& row) {
  return std::string(NameOf(row.second)) + "Inside" + NameOf(row.first);
}

INSTANTIATE_TEST_SUITE_P(Pairs, ClosedFromItsCallback, ::testing::ValuesIn(FromCallbackRows()),
                         [](const auto& info) { return CallbackName(info.param); });

// A camera that answers every access too late, past the driver's response
// time and its one resend: a load of 200 lines ends at the first time-out,
// naming that line, where it tried every line again before (0.8 s each,
// 160 s in all, the node map locked throughout). Another thread's
// VISION_NodeMap_Lock waits no longer than the load.
TEST_F(SimCamera, ALoadFromACameraThatAnswersLateEndsAtTheFirstTimeOut) {
  int camera = 0;
  int64_t before = 0;
  ASSERT_NO_FATAL_FAILURE(PlugAndOpen(camera, before));
  const std::string file =
      (fs::temp_directory_path() / ("vision_late_" + std::to_string(getpid()) + ".txt")).string();
  {
    std::ofstream out(file, std::ios::binary);
    out << "# {05D8C294-F295-4dfb-9D01-096BD04049F4}\n";
    for (int line = 0; line < 200; ++line) out << (line % 2 ? "Height\t" : "Width\t") << before << "\n";
  }
  const size_t logged = u3vsim_log(camera, nullptr, 0);
  // Each answer a second late: the driver gives up on every access.
  ASSERT_EQ(u3vsim_fault(camera, "late_ack=1000", 1000000), 0);
  const auto start = Clock::now();
  auto load = std::async(std::launch::async, [&] {
    const int32_t code = VISION_NodeMap_LoadFromFile(map, file.c_str(), file.size() + 1);
    return std::make_pair(code, ReadLastError().text);
  });
  ASSERT_TRUE(RequestArrives(camera, logged)) << "nothing reached the camera";
  auto locker = std::async(std::launch::async, [&] {
    const int32_t code = VISION_NodeMap_Lock(map);
    const long long waited = MsSince(start);
    if (code == 0) VISION_NodeMap_Unlock(map);
    return std::make_pair(code, waited);
  });
  ASSERT_EQ(load.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the load tried every line";
  const long long loaded = MsSince(start);
  const auto [code, text] = load.get();
  EXPECT_EQ(code, 1) << text;
  EXPECT_EQ(text.rfind("Node 'Width' could not be written: ", 0), 0u) << text;
  EXPECT_NE(text.find("GC_ERR_TIMEOUT"), std::string::npos) << text;
  EXPECT_NE(text.find("199 more lines were not written"), std::string::npos) << text;
  ASSERT_EQ(locker.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const auto [locked, waited] = locker.get();
  EXPECT_EQ(locked, 0);
  // Two access time-outs are about 0.85 s; generous on a busy machine, far
  // below the 160 s of every line.
  EXPECT_LT(loaded, 5000);
  EXPECT_LT(waited, loaded + 1000) << "the lock was held past the load";
  std::printf("[ measured ] load %lld ms, lock after %lld ms\n", loaded, waited);
  // Pulled, so that nothing at the end waits on the late camera.
  EXPECT_EQ(u3vsim_unplug(camera, 1), 0);
  std::error_code ignored;
  fs::remove(file, ignored);
}

std::vector<Row> Rows() {
  std::vector<Row> rows;
  for (const Waiting w : {Waiting::NodeRead, Waiting::NodeWrite, Waiting::LoadFromFile, Waiting::StoreToFile,
                          Waiting::StartAcquisition, Waiting::StopAcquisition})
    for (const Closer c : {Closer::DeviceDestruct, Closer::LibraryClose, Closer::StreamDestruct, Closer::SurpriseUnplug,
                           Closer::OrderlyUnplug})
      if (c != Closer::StreamDestruct || Streams(w)) {
        rows.push_back({w, c});
        if (!Streams(w) && c != Closer::StreamDestruct) rows.push_back({w, c, true});
      }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Calls, CameraWaits, ::testing::ValuesIn(Rows()),
                         [](const auto& info) { return NameOf(info.param); });

}  // namespace
}  // namespace vision_test
