#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "boardlayer/CameraBoardQZ510.h"
#include "boardlayer/malapi.h"
#include "sim_maldevice.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

TEST(MalApi, CreateAndReleaseWithoutDevice) {
  EXPECT_EQ(malRelease(nullptr), MAL_OK);
  EXPECT_EQ(malCreate(nullptr), MAL_ERR_INVALID_PARAM);
  MALHANDLE h = nullptr;
  ASSERT_EQ(malCreate(&h), MAL_OK);
  ASSERT_NE(h, nullptr);
  long board = 3;
  EXPECT_EQ(malInitialize(h, 1, &board), MAL_ERR_FAILED);
  EXPECT_EQ(malExit(h), MAL_OK);
  EXPECT_EQ(malScheduleForActivation(), MAL_OK);
  EXPECT_EQ(malSetMarkingCondition(), MAL_OK);
  EXPECT_EQ(malRelease(h), MAL_OK);
}

struct MalApiBoard : ::testing::Test {
  void SetUp() override {
    device = SimMalDevice::install(0);
    ASSERT_TRUE(device);
    ASSERT_EQ(malCreate(&h), MAL_OK);
    long board = 0;
    ASSERT_EQ(malInitialize(h, 1, &board), MAL_OK);
    dir = fs::temp_directory_path() / ("boardex-api-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    old = fs::current_path();
    fs::current_path(dir);
  }
  void TearDown() override {
    fs::current_path(old);
    fs::remove_all(dir);
    if (h) {
      EXPECT_EQ(malExit(h), MAL_OK);
      EXPECT_EQ(malRelease(h), MAL_OK);
    }
  }
  void Scan(unsigned long packet) {
    ASSERT_EQ(malSetNumberOfChannels(h, MAL_CHANNEL_1), MAL_OK);
    ASSERT_EQ(malSetBitsPerSample(h, 12), MAL_OK);
    ASSERT_EQ(malSetActiveExtent(h, MAL_AXIS_X, 8, 0), MAL_OK);
    ASSERT_EQ(malPrepareToScan(h, MM_READDATA_COMPLETE, packet, 0, 0, 1, 1, 0), MAL_OK);
    ASSERT_EQ(malStartScan(h, MAL_SCAN_CONTINUOUS), MAL_OK);
    device->setAutoFrames(true);
  }
  std::shared_ptr<SimMalDevice> device;
  MALHANDLE h = nullptr;
  fs::path dir, old;
};

TEST_F(MalApiBoard, CallbackIsRegisteredWithTheHandleAsUser) {
  static void* seenUser = nullptr;
  static std::atomic<int> seen{0};
  auto cb = [](tagMAL_MESSAGE, uint64_t, int64_t, void*, void*, void* user) -> tagMALRESULT {
    seenUser = user;
    ++seen;
    return MAL_OK;
  };
  int other = 0;
  ASSERT_EQ(malRegisterCallback(h, cb, &other), MAL_OK);
  device->raiseWord(0x0001);
  for (int i = 0; i < 300 && seen == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(seen.load(), 1);
  EXPECT_EQ(seenUser, h);
  tagMAL_CHANNEL n{};
  EXPECT_EQ(malQueryNumberOfChannels(h, &n), MAL_OK);
  EXPECT_EQ(n, MAL_CHANNEL_6);
  unsigned long hz = 0;
  EXPECT_EQ(malQuerySamplingClock(h, &hz), MAL_OK);
  EXPECT_EQ(hz, 20000000u);
  EXPECT_EQ(malInstructCamera(h, 7), MAL_ERR_INVALID_PARAM);
  EXPECT_EQ(malSetTimeOut(h, 30001), MAL_ERR_INVALID_PARAM);
}

TEST_F(MalApiBoard, ReadDataToFileWritesTheSamples) {
  Scan(32);  // two lines of 8 twelve-bit samples
  ASSERT_EQ(mal2ReadDataToFile(h, 10), MAL_OK);
  std::ifstream in("READFILE.BIN", std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(bytes.size(), 20u);  // 10 samples of 2 bytes
  EXPECT_EQ(static_cast<uint8_t>(bytes[3]), static_cast<uint8_t>(3 * 7 + 1));
  EXPECT_EQ(mal2ReadDataToFile(h, 0), MAL_ERR_INVALID_PARAM);
}

TEST_F(MalApiBoard, ReadDataToFileEndsAReadStillRunningBeforeItsBufferGoes) {
  struct Case {
    const char* name;
    long asynchronous;
  } cases[] = {{"asynchronous scan: ReadData returns at once", 1}, {"synchronous read that times out", 0}};
  // A synchronous read gives up sooner than its 30 s here.
  static_cast<CCameraBoardQZ510*>(h)->SetSyncReadWait(std::chrono::milliseconds(50));
  for (const auto& c : cases) {
    ASSERT_EQ(malSetNumberOfChannels(h, MAL_CHANNEL_1), MAL_OK);
    ASSERT_EQ(malSetBitsPerSample(h, 12), MAL_OK);
    ASSERT_EQ(malSetActiveExtent(h, MAL_AXIS_X, 8, 0), MAL_OK);
    ASSERT_EQ(malPrepareToScan(h, MM_READDATA_COMPLETE, 32, c.asynchronous, 0, 1, 1, 0), MAL_OK);
    ASSERT_EQ(malStartScan(h, MAL_SCAN_CONTINUOUS), MAL_OK);
    ASSERT_EQ(mal2ReadDataToFile(h, 10), MAL_OK) << c.name;
    EXPECT_EQ(fs::file_size("READFILE.BIN"), 20u) << c.name;
    // The device finds no read left to write into the freed buffer.
    EXPECT_FALSE(device->produceFrame([](size_t) { return uint8_t{0x5A}; })) << c.name;
  }
}

TEST_F(MalApiBoard, ReadDataToFileFailsCleanlyWhenTheFileCannotBeWritten) {
  Scan(32);
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::function<bool()> leftAsItWas;
  } cases[] = {
      // No file can be opened there.
      {"a folder in the way", [] { fs::create_directory("READFILE.BIN"); },
       [] { return fs::is_directory("READFILE.BIN"); }},
      // It opens, but takes no byte.
      {"a link to a full device", [] { fs::create_symlink("/dev/full", "READFILE.BIN"); },
       [] { return fs::is_symlink("READFILE.BIN"); }},
  };
  for (const auto& c : cases) {
    fs::remove_all("READFILE.BIN");
    c.prepare();
    EXPECT_EQ(mal2ReadDataToFile(h, 4), MAL_ERR_FAILED) << c.name;
    EXPECT_TRUE(c.leftAsItWas()) << c.name;
  }
}

// In line scan the read's data is written by the worker into the buffer
// later: the buffer holds what the worker writes, and the worker writes
// nothing into it once the call has freed it (the sanitizer watches).
TEST_F(MalApiBoard, ReadDataToFileInLineScanLeavesNoWorkerWritingIntoItsBuffer) {
  // The C interface hands the callback the handle as its user: the recorder is found by name.
  static CallRecorder calls;
  auto record = [](tagMAL_MESSAGE m, uint64_t w, int64_t l, void* p1, void* p2, void*) {
    return CallRecorder::First(m, w, l, p1, p2, &calls);
  };
  ASSERT_EQ(malRegisterCallback(h, record, nullptr), MAL_OK);
  auto* b = static_cast<CCameraBoardQZ510*>(h);
  ASSERT_EQ(malSetNumberOfChannels(h, MAL_CHANNEL_1), MAL_OK);
  ASSERT_EQ(malSetBitsPerSample(h, 8), MAL_OK);
  ASSERT_EQ(malSetActiveExtent(h, MAL_AXIS_X, 8, 0), MAL_OK);
  ASSERT_EQ(b->SetLinesSequentialForLineScan(2), MAL_OK);
  long masks[2] = {1, 1};
  ASSERT_EQ(b->SetSequentialInputChannel(2, masks), MAL_OK);
  // Two lines of 8 one-byte samples a packet, two output packets: the worker writes 48 bytes.
  ASSERT_EQ(malPrepareToScan(h, MM_READDATA_COMPLETE, 16, 1, 0, 0, 2, 0), MAL_OK);
  EXPECT_EQ(b->ReadTargetSize(), 48u);
  ASSERT_EQ(malStartScan(h, MAL_SCAN_CONTINUOUS), MAL_OK);
  ASSERT_EQ(mal2ReadDataToFile(h, 4), MAL_OK);
  // Completions after the call: the worker processes a packet, into no freed buffer.
  device->notify(MM_READDATA_COMPLETE, 0, 0);
  device->notify(MM_READDATA_COMPLETE, 0, 0);
  ASSERT_TRUE(calls.waitForMessage(MM_READDATA_COMPLETE, 1));
  ASSERT_EQ(malStopScan(h, MAL_SCAN_CONTINUOUS), MAL_OK);
}

TEST_F(MalApiBoard, ReadDataNeverWritesPastTheSizeItIsGiven) {
  Scan(32);  // one transfer of 32 bytes, answered at once
  struct Case {
    const char* name;
    size_t buffer;
    unsigned long size;
    tagMALRESULT result;
  } cases[] = {
      {"a buffer of a quarter transfer", 8, 8, MAL_ERR_INVALID_PARAM},
      {"one byte short", 31, 31, MAL_ERR_INVALID_PARAM},
      {"the whole transfer", 32, 32, MAL_OK},
      {"a larger buffer", 48, 48, MAL_OK},
      {"no size given: the buffer holds a transfer", 32, 0, MAL_OK},
  };
  for (const auto& c : cases) {
    // Exactly the buffer's bytes on the heap: a write past them is caught.
    auto buffer = std::make_unique<uint8_t[]>(c.buffer);
    std::fill_n(buffer.get(), c.buffer, uint8_t{0xEE});
    void* data = nullptr;
    ASSERT_EQ(malReadData(h, buffer.get(), &data, c.size), c.result) << c.name;
    if (c.result != MAL_OK) {
      EXPECT_EQ(std::count(buffer.get(), buffer.get() + c.buffer, uint8_t{0xEE}), static_cast<long>(c.buffer))
          << c.name;
      EXPECT_EQ(device->pendingReads(), 0u) << c.name;
      continue;
    }
    EXPECT_EQ(data, buffer.get()) << c.name;
    EXPECT_EQ(buffer[3], uint8_t{3 * 7 + 1}) << c.name;
    EXPECT_EQ(std::count(buffer.get() + 32, buffer.get() + c.buffer, uint8_t{0xEE}), static_cast<long>(c.buffer - 32))
        << c.name;
  }
}

TEST_F(MalApiBoard, ExitEndsTheWaitOfACallOnAnotherThreadAndReleaseWaitsForItToLeave) {
  // Each case has a board of its own; the device serves one at a time.
  ASSERT_EQ(malExit(h), MAL_OK);
  ASSERT_EQ(malRelease(h), MAL_OK);
  h = nullptr;
  std::vector<uint8_t> frame(32);
  const auto read = [&](MALHANDLE b) {
    void* data = nullptr;
    return malReadData(b, frame.data(), &data, static_cast<unsigned long>(frame.size()));
  };
  const auto readPending = [&] { return device->pendingReads() > 0; };
  uint16_t word = 5;
  long length = 2;
  const auto wordSent = [&] { return !device->requestsOf(0x8000233C).empty(); };
  struct Case {
    const char* name;
    std::function<void(MALHANDLE)> prepare;
    std::function<tagMALRESULT(MALHANDLE)> call;
    std::function<bool()> waiting;
    bool exitFirst;
  };
  const auto scan = [](MALHANDLE b) {
    ASSERT_EQ(malSetNumberOfChannels(b, MAL_CHANNEL_1), MAL_OK);
    ASSERT_EQ(malSetBitsPerSample(b, 12), MAL_OK);
    ASSERT_EQ(malSetActiveExtent(b, MAL_AXIS_X, 8, 0), MAL_OK);
    ASSERT_EQ(malPrepareToScan(b, MM_READDATA_COMPLETE, 32, 0, 0, 1, 1, 0), MAL_OK);
    ASSERT_EQ(malStartScan(b, MAL_SCAN_CONTINUOUS), MAL_OK);
  };
  // The head stays silent for longer than the test runs.
  const auto silentHead = [&](MALHANDLE b) {
    device->setHeadAnswers(false);
    ASSERT_EQ(malSetTimeOut(b, 30000), MAL_OK);
  };
  const Case cases[] = {
      {"a synchronous read, exit then release", scan, read, readPending, true},
      {"a synchronous read, release alone", scan, read, readPending, false},
      {"a parameter read", silentHead,
       [&](MALHANDLE b) { return malGetCameraParameter(b, 27, &word, &length); }, wordSent, true},
      {"a parameter write", silentHead, [&](MALHANDLE b) { return malSetCameraParameter(b, 27, &word, 2); },
       wordSent, true},
  };
  for (const auto& c : cases) {
    device->setHeadAnswers(true);
    device->clearLog();
    MALHANDLE b = nullptr;
    ASSERT_EQ(malCreate(&b), MAL_OK);
    long number = 0;
    ASSERT_EQ(malInitialize(b, 1, &number), MAL_OK) << c.name;
    c.prepare(b);
    auto result = std::async(std::launch::async, [&] { return c.call(b); });
    ASSERT_TRUE(eventually(c.waiting)) << c.name;
    const auto start = std::chrono::steady_clock::now();
    if (c.exitFirst) {
      EXPECT_EQ(malExit(b), MAL_OK) << c.name;
      ASSERT_EQ(result.wait_for(std::chrono::seconds(2)), std::future_status::ready) << c.name;
      RecordProperty(std::string(c.name) + " back_ms",
                     static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count()));
    }
    EXPECT_EQ(malRelease(b), MAL_OK) << c.name;
    // Out before the board went: the sanitizer sees no use of it after the free.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(0)), std::future_status::ready) << c.name;
    EXPECT_EQ(result.get(), MAL_ERR_NOT_READY) << c.name;
  }
}

TEST_F(MalApiBoard, ReleaseOfAnInitialisedBoardExitsItFirst) {
  MALHANDLE second = h;
  h = nullptr;
  device->raiseWord(0x0001);
  EXPECT_EQ(malRelease(second), MAL_OK);  // threads joined; ASan and TSan watch the rest
  // The device is free to be opened again.
  MALHANDLE third = nullptr;
  ASSERT_EQ(malCreate(&third), MAL_OK);
  long board = 0;
  EXPECT_EQ(malInitialize(third, 1, &board), MAL_OK);
  EXPECT_EQ(malRelease(third), MAL_OK);
}

// An exit or a release from inside the board's own callbacks: on the event
// thread (the head reports an error) and on the message thread (a frame has
// arrived). The thread that stops itself is let go, and nothing it still uses
// is freed under it; the sanitizers watch each of the 20 rounds of each case.
struct FromInside {
  tagMAL_MESSAGE on;
  std::atomic<int> acted{0};
  std::atomic<platform::ThreadId> thread{0};
  std::atomic<int> result{-1};
  bool release = false;
};
FromInside* g_inside = nullptr;

tagMALRESULT ActFromInside(tagMAL_MESSAGE m, uint64_t, int64_t, void*, void*, void* user) {
  FromInside& in = *g_inside;
  if (m != in.on || in.acted.load() != 0) return MAL_OK;
  in.thread = platform::currentThreadId();
  in.result = in.release ? malRelease(user) : malExit(user);
  in.acted = 1;
  return MAL_OK;
}

TEST(MalApiCallbacks, ExitAndReleaseFromInsideTheBoardsOwnCallbacksAreSafe) {
  auto device = SimMalDevice::install(0);
  ASSERT_TRUE(device);
  struct Case {
    const char* name;
    tagMAL_MESSAGE on;
    bool release;
  } cases[] = {
      {"malExit from the event callback", CAM_ERROR_HAPPEN, false},
      {"malRelease from the event callback", CAM_ERROR_HAPPEN, true},
      {"malExit from the frame callback", MM_READDATA_COMPLETE, false},
      {"malRelease from the frame callback", MM_READDATA_COMPLETE, true},
  };
  std::vector<uint8_t> frame(32);
  for (const auto& c : cases) {
    for (int round = 0; round < 20; ++round) {
      FromInside inside;
      inside.on = c.on;
      inside.release = c.release;
      g_inside = &inside;
      MALHANDLE b = nullptr;
      ASSERT_EQ(malCreate(&b), MAL_OK);
      long number = 0;
      ASSERT_EQ(malInitialize(b, 1, &number), MAL_OK) << c.name;
      ASSERT_EQ(malRegisterCallback(b, &ActFromInside, nullptr), MAL_OK);
      if (c.on == CAM_ERROR_HAPPEN) {
        device->raiseWord(0x0005);
      } else {
        // An asynchronous read: its completion reaches the callback on the message thread.
        ASSERT_EQ(malSetNumberOfChannels(b, MAL_CHANNEL_1), MAL_OK);
        ASSERT_EQ(malSetBitsPerSample(b, 12), MAL_OK);
        ASSERT_EQ(malSetActiveExtent(b, MAL_AXIS_X, 8, 0), MAL_OK);
        ASSERT_EQ(malPrepareToScan(b, MM_READDATA_COMPLETE, 32, 1, 0, 0, 1, 0), MAL_OK);
        ASSERT_EQ(malStartScan(b, MAL_SCAN_CONTINUOUS), MAL_OK);
        void* data = nullptr;
        ASSERT_EQ(malReadData(b, frame.data(), &data, static_cast<unsigned long>(frame.size())), MAL_OK);
        ASSERT_TRUE(eventually([&] { return device->produceFrame([](size_t i) { return uint8_t(i); }); }));
      }
      ASSERT_TRUE(eventually([&] { return inside.acted.load() == 1; })) << c.name << " round " << round;
      EXPECT_EQ(inside.result.load(), MAL_OK) << c.name;
      // The thread that stopped itself goes on out of the board and ends.
      ASSERT_TRUE(eventually([&] { return !platform::hasThreadQueue(inside.thread); })) << c.name;
      if (!c.release) {
        EXPECT_EQ(malRelease(b), MAL_OK) << c.name;
      }
      g_inside = nullptr;
    }
  }
}

// Two threads exit the same board at once: the second waits for the first,
// and both return.
TEST(MalApiCallbacks, TwoThreadsExitingAtOnceBothReturn) {
  auto device = SimMalDevice::install(0);
  ASSERT_TRUE(device);
  for (int round = 0; round < 20; ++round) {
    MALHANDLE b = nullptr;
    ASSERT_EQ(malCreate(&b), MAL_OK);
    long number = 0;
    ASSERT_EQ(malInitialize(b, 1, &number), MAL_OK);
    std::atomic<bool> go{false};
    auto exit = [&] {
      while (!go) std::this_thread::yield();
      return malExit(b);
    };
    auto first = std::async(std::launch::async, exit);
    auto second = std::async(std::launch::async, exit);
    go = true;
    ASSERT_EQ(first.wait_for(std::chrono::seconds(10)), std::future_status::ready) << round;
    ASSERT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready) << round;
    EXPECT_EQ(first.get(), MAL_OK);
    EXPECT_EQ(second.get(), MAL_OK);
    EXPECT_EQ(malRelease(b), MAL_OK);
  }
}

// A board of the flat interface, held by its handle.
struct FlatBoard {
  MALHANDLE handle = nullptr;
  FlatBoard() { malCreate(&handle); }
  ~FlatBoard() { malRelease(handle); }
  tagMALRESULT Initialize(long use, long* board) { return malInitialize(handle, use, board); }
  tagMALRESULT Exit() { return malExit(handle); }
};

// Two threads start the same board at once, or one starts it while another
// exits it: the calls take turns, and both return (a start that comes while
// the exit runs is refused as every call then is).
TEST(MalApiCallbacks, TwoThreadsStartingAtOnceOrBesideAnExitBothReturn) {
  auto device = SimMalDevice::install(0);
  ASSERT_TRUE(device);
  expectStartsSerialisedEachRound(
      [] {
        auto board = std::make_unique<FlatBoard>();
        if (!board->handle) board.reset();
        return board;
      },
      MAL_ERR_NOT_READY);
}

}  // namespace
