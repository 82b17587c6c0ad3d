// A close of any level whose own stop of the stream meets a camera that
// answers PENDING_ACK and then stays silent (the driver would wait 65.5 s),
// and a second closer on another thread: a close of each other level, or
// the process's exit. The second
// closer ends the first close's wait on the camera (its own close of the
// producer's handle), waits for that close to end and returns within a
// second; every buffer of the caller's memory is handed back exactly once;
// the same camera and a new one open and stream afterwards.

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sim_camera.h"

namespace vision_test {
namespace {

enum class Closer { StreamDestruct, DeviceDestruct, InterfaceDestruct, SystemDestruct, ProducerDestruct, LibraryClose, Exit };

const char* NameOf(Closer c) {
  switch (c) {
    case Closer::StreamDestruct: return "StreamDestruct";
    case Closer::DeviceDestruct: return "DeviceDestruct";
    case Closer::InterfaceDestruct: return "InterfaceDestruct";
    case Closer::SystemDestruct: return "SystemDestruct";
    case Closer::ProducerDestruct: return "ProducerDestruct";
    case Closer::LibraryClose: return "LibraryClose";
    case Closer::Exit: return "Exit";
  }
  return "";
}

struct Row {
  Closer first;  // its own stop meets the silence
  Closer second;
};

std::string NameOf(const Row& row) { return std::string(NameOf(row.second)) + "BesideA" + NameOf(row.first); }
void PrintTo(const Row& row, std::ostream* out) { *out << NameOf(row); }
void PrintTo(Closer c, std::ostream* out) { *out << NameOf(c); }

class StuckClose : public SimCamera {
 protected:
  int32_t Close(Closer c) {
    switch (c) {
      case Closer::StreamDestruct: return VISION_DataStream_Destruct(stream);
      case Closer::DeviceDestruct: return VISION_Device_Destruct(device);
      case Closer::InterfaceDestruct: return VISION_Interface_Destruct(itf);
      case Closer::SystemDestruct: return VISION_System_Destruct(system);
      case Closer::ProducerDestruct: return VISION_ProducerLibrary_Destruct(library);
      case Closer::LibraryClose: return VISION_Library_Close();
      case Closer::Exit: break;
    }
    return -1;
  }

  // A camera streaming into four buffers of the test's memory, whose next
  // write of SI Control (a stop) is answered PENDING_ACK and then nothing.
  void StreamWithSilentStop(int& camera, int64_t& width) {
    ASSERT_NO_FATAL_FAILURE(PlugAndOpen(camera, width));
    ASSERT_NO_FATAL_FAILURE(OpenStream(4));
    ASSERT_EQ(VISION_DataStream_StartAcquisitionInfinite(stream, 0), 0) << ReadLastError().text;
    control = StreamControlAddress();
    logged = u3vsim_log(camera, nullptr, 0);
    char fault[64];
    std::snprintf(fault, sizeof fault, "pending_silence_at=0x%llx", static_cast<unsigned long long>(control));
    ASSERT_EQ(u3vsim_fault(camera, fault, 1), 0);
  }

  // The first close's stop has reached the camera, which keeps it waiting.
  void ExpectStuck(int camera) { ASSERT_TRUE(Arrives(camera, "WRITEMEM", control, logged)) << "no stop reached the camera"; }

  // The library closed (if it is not) and opened anew: the camera opens,
  // reads `width` and streams a frame; so does a new one.
  void ExpectSameAndNewCameraStream(int64_t width) {
    VISION_Library_Close();
    for (const bool fresh : {false, true}) {
      SCOPED_TRACE(fresh ? "a new camera" : "the same camera");
      if (fresh) {
        ASSERT_GT(Plug(), 0);
      } else {
        ASSERT_NO_FATAL_FAILURE(OpenInterface());
      }
      ASSERT_NO_FATAL_FAILURE(OpenDevice());
      EXPECT_EQ(ReadWidth(), width) << ReadLastError().text;
      buffers.clear();
      handedBack = 0;
      ASSERT_NO_FATAL_FAILURE(OpenStream(3));
      ASSERT_EQ(VISION_DataStream_StartAcquisition(stream, 0, 1), 0) << ReadLastError().text;
      VISION_BUFFER* frame = nullptr;
      EXPECT_EQ(VISION_DataStream_WaitForFinishedBuffer(stream, 5000, &frame), 0) << ReadLastError().text;
      EXPECT_EQ(frame, buffers.front());
      EXPECT_EQ(VISION_Device_Destruct(device), 0) << ReadLastError().text;
      EXPECT_EQ(handedBack, 3);
    }
  }

  uint64_t control = 0;
  size_t logged = 0;
};

class BesideAStuckStop : public StuckClose, public ::testing::WithParamInterface<Row> {};

TEST_P(BesideAStuckStop, TheSecondCloserEndsTheWaitAndEveryBufferComesBackOnce) {
  const Row row = GetParam();
  int camera = 0;
  int64_t width = 0;
  ASSERT_NO_FATAL_FAILURE(StreamWithSilentStop(camera, width));
  const int announced = static_cast<int>(memory.size());
  const auto firstStart = Clock::now();
  auto first = std::async(std::launch::async, [&] { return Close(row.first); });
  ASSERT_NO_FATAL_FAILURE(ExpectStuck(camera));
  ASSERT_EQ(first.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout) << "nothing was stuck";

  const auto start = Clock::now();
  auto second = std::async(std::launch::async, [&] {
    const int32_t code = Close(row.second);
    return std::make_pair(code, static_cast<int>(handedBack));
  });
  // Generous beside the camera's 65.5 s: a hang shows as a failure, not a time-out.
  ASSERT_EQ(second.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the second closer hung";
  const long long secondTook = MsSince(start);
  ASSERT_EQ(first.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the first closer hung";
  const long long firstTook = MsSince(firstStart);
  const auto [secondCode, backAtSecond] = second.get();
  std::printf("[ measured ] second closer %lld ms, first closer %lld ms\n", secondTook, firstTook);
  EXPECT_EQ(first.get(), 0) << ReadLastError().text;
  // A handle the library's close took already answers as after that close.
  if (row.first == Closer::LibraryClose) {
    EXPECT_TRUE(secondCode == 0 || secondCode == 2 || secondCode == 10) << secondCode;
  } else {
    EXPECT_EQ(secondCode, 0);
  }
  EXPECT_LT(secondTook, 1000) << "the second closer waited for the camera";
  EXPECT_EQ(backAtSecond, announced) << "the second closer returned before the first close had ended";
  EXPECT_EQ(handedBack, announced);
  EXPECT_TRUE(AllHandedBack());

  ASSERT_NO_FATAL_FAILURE(ExpectSameAndNewCameraStream(width));
}

// The closers of every level; each one's teardown stops the stream.
constexpr Closer kClosers[] = {Closer::StreamDestruct, Closer::DeviceDestruct,   Closer::InterfaceDestruct,
                               Closer::SystemDestruct, Closer::ProducerDestruct, Closer::LibraryClose};

std::vector<Row> Rows() {
  std::vector<Row> rows;
  for (const Closer first : kClosers)
    for (const Closer second : kClosers)
      if (second != first) rows.push_back({first, second});
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Closes, BesideAStuckStop, ::testing::ValuesIn(Rows()),
                         [](const auto& info) { return NameOf(info.param); });

// Two closers started together, each on its own thread, on a healthy
// camera streaming into four buffers of the test's memory: whichever of
// them gets to the stream first, every buffer is handed back exactly once
// by the time both have returned, and both answer what became of their
// handle (0, or 10 / 2 for one a close above took first). Round after
// round, the library closed and the same camera opened anew between them.
// A slow camera answers the first access of the closes (the stop) a second
// late: past the grace the other closer gives it.
struct Pair {
  Closer a;
  Closer b;
  int rounds;
  int lateMs = 0;
};

std::string NameOf(const Pair& pair) {
  return std::string(NameOf(pair.a)) + "And" + NameOf(pair.b) + (pair.lateMs > 0 ? "OnASlowCamera" : "");
}
void PrintTo(const Pair& pair, std::ostream* out) { *out << NameOf(pair); }

class TwoClosersTogether : public StuckClose, public ::testing::WithParamInterface<Pair> {
 protected:
  // Started together: each thread waits for the other before it closes.
  std::pair<int32_t, int32_t> CloseTogether(Closer a, Closer b) {
    std::atomic<int> ready{0};
    const auto run = [&](Closer c) {
      ++ready;
      while (ready.load() < 2) std::this_thread::yield();
      return Close(c);
    };
    auto first = std::async(std::launch::async, run, a);
    auto second = std::async(std::launch::async, run, b);
    return {first.get(), second.get()};
  }
};

TEST_P(TwoClosersTogether, HandEveryBufferBackExactlyOnce) {
  const Pair pair = GetParam();
  int camera = 0;
  int64_t width = 0;
  ASSERT_NO_FATAL_FAILURE(PlugAndOpen(camera, width));
  int lost = 0, twice = 0, wrongCode = 0;
  for (int round = 0; round < pair.rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    if (round > 0) {
      VISION_Library_Close();
      ASSERT_NO_FATAL_FAILURE(OpenInterface());
      ASSERT_NO_FATAL_FAILURE(OpenDevice());
    }
    buffers.clear();
    handedBack = 0;
    ASSERT_NO_FATAL_FAILURE(OpenStream(4));
    ASSERT_EQ(VISION_DataStream_StartAcquisitionInfinite(stream, 0), 0) << ReadLastError().text;
    if (pair.lateMs > 0) {
      ASSERT_EQ(u3vsim_fault(camera, ("late_ack=" + std::to_string(pair.lateMs)).c_str(), 1), 0);
    }
    const auto [codeA, codeB] = CloseTogether(pair.a, pair.b);
    const int back = handedBack;
    if (back < 4 || !AllHandedBack()) ++lost;
    if (back > 4) ++twice;
    for (const int32_t code : {codeA, codeB})
      if (code != 0 && code != 2 && code != 10) ++wrongCode;
    if (back != 4) std::printf("[ round %d ] %d of 4 handed back, answers %d and %d\n", round, back, codeA, codeB);
  }
  EXPECT_EQ(lost, 0) << "rounds of " << pair.rounds << " with a buffer never handed back";
  EXPECT_EQ(twice, 0) << "rounds of " << pair.rounds << " with a buffer handed back twice";
  EXPECT_EQ(wrongCode, 0);
  // The library's close in the last round may have been one of the pair.
  VISION_Library_Close();
  ASSERT_NO_FATAL_FAILURE(ExpectSameAndNewCameraStream(width));
}

std::vector<Pair> Pairs() {
  std::vector<Pair> pairs;
  for (size_t i = 0; i < std::size(kClosers); ++i)
    for (size_t j = i + 1; j < std::size(kClosers); ++j) {
      const bool libraryAndStream = kClosers[i] == Closer::StreamDestruct && kClosers[j] == Closer::LibraryClose;
      pairs.push_back({kClosers[i], kClosers[j], libraryAndStream ? 300 : 20});
    }
  pairs.push_back({Closer::StreamDestruct, Closer::LibraryClose, 5, 1000});
  return pairs;
}

INSTANTIATE_TEST_SUITE_P(Healthy, TwoClosersTogether, ::testing::ValuesIn(Pairs()),
                         [](const auto& info) { return NameOf(info.param); });

// The library's close as the second closer, and an initialisation asked
// for from inside the hand-back that the first close runs once the library's
// close has ended its wait: the library's close waits for that first close,
// so the initialisation is refused at once (the library is being closed)
// instead of waiting for the library's close; both closes end, every buffer
// comes back once and the library opens afterwards.
class InitializeInAHandBack : public StuckClose, public ::testing::WithParamInterface<Closer> {};

TEST_P(InitializeInAHandBack, BesideALibraryCloseIsRefusedAtOnce) {
  int camera = 0;
  int64_t width = 0;
  ASSERT_NO_FATAL_FAILURE(StreamWithSilentStop(camera, width));
  const int announced = static_cast<int>(memory.size());
  std::atomic<int32_t> initialized{-1};
  std::atomic<int32_t> refusal{-1};
  std::atomic<long long> initializeTook{-1};
  inHandBack = [&] {
    const auto start = Clock::now();
    initialized = VISION_Library_Initialize();
    initializeTook = MsSince(start);
    refusal = ReadLastError().code;
  };
  auto first = std::async(std::launch::async, [&] { return Close(GetParam()); });
  ASSERT_NO_FATAL_FAILURE(ExpectStuck(camera));
  auto second = std::async(std::launch::async, [&] { return VISION_Library_Close(); });
  ASSERT_EQ(second.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the library's close hung";
  ASSERT_EQ(first.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the first closer hung";
  std::printf("[ measured ] initialise inside the hand-back %lld ms\n", initializeTook.load());
  EXPECT_EQ(first.get(), 0);
  EXPECT_EQ(second.get(), 0);
  EXPECT_EQ(initialized, 1);
  EXPECT_EQ(refusal, 1);
  EXPECT_LT(initializeTook, 1000);
  EXPECT_EQ(handedBack, announced);
  EXPECT_TRUE(AllHandedBack());
  // The refused initialisation left no count behind.
  int8_t open = -1;
  EXPECT_EQ(VISION_Library_IsInitialized(&open), 0);
  EXPECT_EQ(open, 0);

  ASSERT_NO_FATAL_FAILURE(ExpectSameAndNewCameraStream(width));
}

INSTANTIATE_TEST_SUITE_P(Closes, InitializeInAHandBack,
                         ::testing::Values(Closer::StreamDestruct, Closer::DeviceDestruct, Closer::InterfaceDestruct,
                                           Closer::SystemDestruct, Closer::ProducerDestruct),
                         [](const auto& info) { return std::string("InsideA") + NameOf(info.param); });

// The process exits on another thread while the close is stuck: the
// library's teardown at exit is the second closer. What it did is told on
// the way out, after the library's teardown.
class ExitBesideAStuckStop : public StuckClose, public ::testing::WithParamInterface<Closer> {
 protected:
  [[noreturn]] void ExitWhileStuck(Closer firstCloser) {
    // Registered before the library makes its registries: run after their teardown.
    exiting = this;
    std::atexit(&TellAtExit);
    int camera = 0;
    int64_t width = 0;
    StreamWithSilentStop(camera, width);
    if (!HasFatalFailure()) std::thread([this, firstCloser] { Close(firstCloser); }).detach();
    if (!HasFatalFailure()) ExpectStuck(camera);
    if (HasFatalFailure()) std::_Exit(2);
    exitStart = Clock::now();
    std::exit(0);
  }
  static void TellAtExit() {
    std::fprintf(stderr, "handed back %d of %zu, all %d, exit took %lld ms\n", static_cast<int>(exiting->handedBack),
                 exiting->memory.size(), exiting->AllHandedBack() ? 1 : 0, MsSince(exitStart));
  }

  static inline ExitBesideAStuckStop* exiting = nullptr;
  static inline Clock::time_point exitStart;
};

// Every buffer came back once, within a second of the exit.
bool HandedBackAtExit(const std::string& told) {
  int back = -1, all = 0;
  size_t announced = 0;
  long long took = -1;
  const auto at = told.find("handed back ");
  if (at == std::string::npos) return false;
  if (std::sscanf(told.c_str() + at, "handed back %d of %zu, all %d, exit took %lld ms", &back, &announced, &all,
                  &took) != 4)
    return false;
  return back == static_cast<int>(announced) && announced == 4 && all == 1 && took >= 0 && took < 1000;
}

TEST_P(ExitBesideAStuckStop, EndsTheWaitAndHandsEveryBufferBackOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ExitWhileStuck(GetParam()), ::testing::ExitedWithCode(0), ::testing::Truly(HandedBackAtExit));
}

INSTANTIATE_TEST_SUITE_P(Closes, ExitBesideAStuckStop, ::testing::ValuesIn(kClosers),
                         [](const auto& info) { return std::string("ExitBesideA") + NameOf(info.param); });

}  // namespace
}  // namespace vision_test
