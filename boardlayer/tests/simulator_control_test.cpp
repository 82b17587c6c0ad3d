// The simulated board's life cycle, still hand-shake, locks, flash reads,
// log lines and firmware-update notifications.
#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/named_event.h"
#include "platform/testkit/hostile_files.h"
#include "simulator_fixture.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

TEST_F(Simulator, ASecondInitializeKeepsTheRunningBoard) {
  CCameraBoardQZSimulator board;
  ASSERT_EQ(board.Initialize(0, nullptr), MAL_OK);
  EXPECT_EQ(board.Initialize(0, nullptr), MAL_OK);
  CallRecorder calls;
  board.RegisterCallback(&CallRecorder::First, &calls);
  std::vector<uint8_t> frame(680 * 512 * 4);
  Live(board, calls, frame);  // the threads of the first Initialize still serve
  EXPECT_EQ(board.Exit(), MAL_OK);
  // Exited, it starts again.
  ASSERT_EQ(board.Initialize(0, nullptr), MAL_OK);
  EXPECT_EQ(board.Exit(), MAL_OK);
}

// Two threads exit one simulated board at once: the second waits for the
// first and both return.
TEST_F(Simulator, TwoThreadsExitingTheBoardAtOnceBothReturn) {
  expectBothExitsReturnEachRound([] {
    auto board = std::make_unique<CCameraBoardQZSimulator>();
    if (board->Initialize(0, nullptr) != MAL_OK) board.reset();
    return board;
  });
}

// Two threads start one simulated or emulated board at once, or one starts
// it while another exits it: the calls take turns, and both return.
TEST_F(Simulator, TwoThreadsStartingTheBoardAtOnceOrBesideAnExitBothReturn) {
  {
    SCOPED_TRACE("simulator");
    expectStartsSerialisedEachRound([] { return std::make_unique<CCameraBoardQZSimulator>(); });
  }
  SCOPED_TRACE("emulator");
  expectStartsSerialisedEachRound([] { return std::make_unique<CCameraBoardQZEmulator>(); });
}

// The threads of this process now.
size_t threadCount() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

enum class TriggerStart { BeforeInitialize, AfterExit, BesideExit };

const char* triggerStartName(TriggerStart when) {
  switch (when) {
    case TriggerStart::BeforeInitialize: return "before Initialize";
    case TriggerStart::AfterExit: return "after Exit";
    case TriggerStart::BesideExit: return "beside Exit";
  }
  return "";
}

// One round on a board of that class: the trigger start (instruction 62) sent
// as `when` says, then the board destroyed. Empty when the round ended with
// no thread of the board left, else what was wrong.
template <class Board>
std::string triggerStartRound(TriggerStart when) {
  const size_t before = threadCount();
  {
    Board board;
    if (when != TriggerStart::BeforeInitialize && board.Initialize(0, nullptr) != MAL_OK) return "no start";
    tagMALRESULT started = MAL_OK;
    if (when == TriggerStart::BesideExit) {
      std::atomic<bool> go{false};
      std::thread trigger([&] {
        while (!go) std::this_thread::yield();
        started = board.InstructCamera(static_cast<tagE_INSID>(62));
      });
      go = true;
      if (board.Exit() != MAL_OK) return "exit failed";
      trigger.join();
      // Taken before the exit, or refused by the exited board.
      if (started != MAL_OK && started != MAL_ERR_NOT_READY) return "62 answered " + std::to_string(started);
    } else {
      if (when == TriggerStart::AfterExit && board.Exit() != MAL_OK) return "exit failed";
      // Every instruction, the trigger start among them: nothing is started.
      for (int id = 8; id <= 70; ++id) {
        if (const tagMALRESULT r = board.InstructCamera(static_cast<tagE_INSID>(id)); r != MAL_ERR_NOT_READY)
          return "instruction " + std::to_string(id) + " answered " + std::to_string(r);
      }
      if (board.PendingFrames() != 0) return "frames pending";
    }
    // The board starts again and its trigger works.
    if (board.Initialize(0, nullptr) != MAL_OK) return "no second start";
    if (board.InstructCamera(static_cast<tagE_INSID>(62)) != MAL_OK) return "no trigger after the second start";
    if (board.InstructCamera(static_cast<tagE_INSID>(63)) != MAL_OK) return "no trigger stop";
    if (board.InstructCamera(static_cast<tagE_INSID>(62)) != MAL_OK) return "no trigger left for the exit";
    if (board.Exit() != MAL_OK) return "second exit failed";
  }
  if (const size_t after = threadCount(); after != before)
    return std::to_string(after - before) + " threads left";
  return {};
}

// The random trigger's start (instruction 62) on a board not started, after
// its Exit and beside its Exit on another thread, then the board's
// destruction: a board that is not running refuses every instruction, and
// its exit ends every thread, whatever started it. In a child process: a
// joinable thread destroyed ends the process.
TEST_F(Simulator, ABoardNotRunningRefusesInstructionsAndItsExitEndsEveryThread) {
  const std::string name = "QZRandomTriggerInputEvent-life-" + std::to_string(::getpid());
  for (bool emulated : {false, true}) {
    for (TriggerStart when : {TriggerStart::BeforeInitialize, TriggerStart::AfterExit, TriggerStart::BesideExit}) {
      const auto run = platform::testkit::runInChild(
          [&] {
            CCameraBoardQZSimulator::SetRandomTriggerEventName(name);
            // The race wants its hundred rounds; the other rows are the same each time.
            const int rounds = when == TriggerStart::BesideExit ? 100 : 3;
            for (int round = 0; round < rounds; ++round) {
              const std::string wrong = emulated ? triggerStartRound<CCameraBoardQZEmulator>(when)
                                                 : triggerStartRound<CCameraBoardQZSimulator>(when);
              if (!wrong.empty()) {
                std::fprintf(stderr, "round %d: %s\n", round, wrong.c_str());
                return false;
              }
            }
            return true;
          },
          std::chrono::seconds(240));
      EXPECT_TRUE(run.finished && run.passed)
          << (emulated ? "emulator, " : "simulator, ") << triggerStartName(when) << ": "
          << platform::testkit::describe(run);
    }
  }
  platform::NamedEvent::remove(name);
}

// A scan started on an exited board (a read armed before its Exit) is
// refused, and the board started again produces nothing of it: no frame in
// the old read's buffer, no completion; a frame the new run asks for comes.
TEST_F(Simulator, AScanOnAnExitedBoardIsRefusedAndItsNextRunProducesNothingOfIt) {
  Set("Board", "QZ470BW");
  CCameraBoardQZSimulator board;
  CallRecorder calls;
  board.RegisterCallback(&CallRecorder::First, &calls);
  ASSERT_EQ(board.Initialize(0, nullptr), MAL_OK);
  std::vector<uint8_t> old(680 * 512, 0xEE);
  ASSERT_EQ(board.PrepareToScan(MM_READDATA_COMPLETE, 0, 1, 0, 0, 1, 0), MAL_OK);
  ASSERT_EQ(board.ReadData(old.data(), nullptr, static_cast<unsigned long>(old.size())), MAL_OK);
  ASSERT_EQ(board.Exit(), MAL_OK);
  EXPECT_EQ(board.StartScan(MAL_SCAN_CONTINUOUS), MAL_ERR_NOT_READY);
  EXPECT_EQ(board.PendingFrames(), 0);

  ASSERT_EQ(board.Initialize(0, nullptr), MAL_OK);
  // A whole capture pass: its frame step comes before its settings step,
  // which raises the external trigger (the thread also looks at the
  // settings once before its first pass).
  for (size_t triggers = calls.count(CAM_EXT_TRIGGER), n = 1; n <= 2; ++n) {
    Set("ExternalTrigger", "1");
    ASSERT_TRUE(calls.waitForMessage(CAM_EXT_TRIGGER, triggers + n, kFrameWait));
  }
  EXPECT_EQ(calls.count(MM_READDATA_COMPLETE), 0u);
  EXPECT_TRUE(std::all_of(old.begin(), old.end(), [](uint8_t b) { return b == 0xEE; }))
      << "a frame in the buffer of a read before the exit";
  EXPECT_EQ(board.PendingFrames(), 0);
  std::vector<uint8_t> fresh(680 * 512, 0xEE);
  ASSERT_NO_FATAL_FAILURE(Live(board, calls, fresh));
  EXPECT_TRUE(std::all_of(old.begin(), old.end(), [](uint8_t b) { return b == 0xEE; }));
  EXPECT_EQ(board.Exit(), MAL_OK);
}

TEST_F(Simulator, EachStillPartWaitsForItsOwnAcknowledge) {
  CCameraBoardQZSimulator board;  // QZ610
  ASSERT_EQ(board.Initialize(0, nullptr), MAL_OK);
  ASSERT_EQ(Param(board, 81, {1}), MAL_OK);  // 0x0700 = 1: two parts
  CallRecorder calls;
  board.RegisterCallback(&CallRecorder::First, &calls);
  std::vector<uint8_t> frame(1360 * 512 * 4);
  ASSERT_EQ(board.PrepareToScan(MM_READDATA_COMPLETE, 0, 1, 0, 0, 1, 0), MAL_OK);
  ASSERT_EQ(board.ReadData(frame.data(), nullptr, static_cast<unsigned long>(frame.size())), MAL_OK);
  auto instruct = [&](int id) { ASSERT_EQ(board.InstructCamera(static_cast<tagE_INSID>(id)), MAL_OK); };
  for (int still = 0; still < 2; ++still) {
    const size_t base = 2 * static_cast<size_t>(still);
    instruct(16);
    ASSERT_TRUE(calls.waitForMessage(CAM_SIA_CAPTURE_COMPLETE_SINGLE, base + 1));
    instruct(18);  // go
    ASSERT_TRUE(calls.waitForMessage(MM_READDATA_COMPLETE, base + 1));
    // The second part waits for the first part's acknowledge, whatever came before it.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(calls.count(CAM_SIA_CAPTURE_COMPLETE_SINGLE), base + 1) << "still " << still;
    instruct(21);
    ASSERT_TRUE(calls.waitForMessage(MM_READDATA_COMPLETE, base + 2));
    instruct(21);  // the last part's acknowledge ends the still
  }
  EXPECT_EQ(board.Exit(), MAL_OK);
}

// Reaches the lock that live frames are produced under.
struct SimulatorProbe : CCameraBoardQZSimulator {
  using CCameraBoardQZSimulator::LiveFrameLock;
};

TEST_F(Simulator, LiveModeAndTableWritesWaitForTheFrameInProduction) {
  SimulatorProbe board;
  struct Case {
    int id;
    bool waits;
  } cases[] = {{71, true}, {72, true}, {73, true}, {81, true}, {82, true}, {55, true}, {58, true}, {74, false}};
  for (const auto& c : cases) {
    std::unique_lock frame(SimulatorProbe::LiveFrameLock());
    auto write = std::async(std::launch::async, [&] { return Param(board, c.id, {1, 0}); });
    if (c.waits) {
      EXPECT_EQ(write.wait_for(150ms), std::future_status::timeout) << c.id;
      frame.unlock();
    }
    ASSERT_EQ(write.wait_for(5s), std::future_status::ready) << c.id;
    EXPECT_EQ(write.get(), MAL_OK) << c.id;
  }
}

struct FlashCase {
  const char* name;
  std::vector<std::pair<int, std::vector<uint8_t>>> address;  // parameters that set the read address
  int readId;                                                  // 129 flash, 136 processor ROM
  uint16_t expected;                                           // read into a word holding 0xAB12
};

TEST_F(Simulator, FlashAndRomReadsOutsideTheImagesKeepTheWordsHighByte) {
  CCameraBoardQZSimulator board;
  ASSERT_EQ(board.Initialize(0, nullptr), MAL_OK);
  auto read = [&](int id) {
    uint16_t word = 0xAB12;
    long length = 2;
    EXPECT_EQ(board.GetCameraParam(static_cast<tagE_PRMID>(id), &word, &length), MAL_OK);
    return word;
  };
  EXPECT_EQ(read(129), 0);  // no images before the first erase
  ASSERT_EQ(board.InstructCamera(static_cast<tagE_INSID>(30)), MAL_OK);
  // Flash: 0x0F13 gives the high word, 0x0F14 the low one; ROM: 0x0F18 both.
  const FlashCase cases[] = {
      {"flash 0x380000", {{128, {0x38, 0x00, 0, 0}}, {129, {0x00, 0x00}}}, 129, 0xABFF},
      {"flash 0x000010", {{128, {0x00, 0x00, 0, 0}}, {129, {0x10, 0x00}}}, 129, 0x00FF},
      {"rom 0xFFFFF", {{135, {0xFF, 0xFF, 0x0F, 0x00}}}, 136, 0xABFF},
      {"rom 0xE0010", {{135, {0x10, 0x00, 0x0E, 0x00}}}, 136, 0x00FF},
  };
  for (const auto& c : cases) {
    for (const auto& [id, bytes] : c.address) ASSERT_EQ(Param(board, id, bytes), MAL_OK) << c.name;
    EXPECT_EQ(read(c.readId), c.expected) << c.name;
  }
  EXPECT_EQ(board.Exit(), MAL_OK);
}

TEST_F(Simulator, AddressFormsOfParameterWritesAreLogged) {
  LoggingCore logger;
  logger.SetLoggingLevel(MAL_LOGGING_ALL);
  const fs::path file = dir / "log.txt";
  ASSERT_EQ(logger.Start(file.c_str()), MAL_OK);
  {
    CCameraBoardQZSimulator board;
    uint16_t words[2] = {1, 2};
    EXPECT_EQ(board.SetCameraParam(0x0300ul, words, 4), MAL_OK);
    EXPECT_EQ(board.SetCameraParam(0x0301ul, words, 4, static_cast<uint16_t>(5)), MAL_OK);
    char self[32];
    std::snprintf(self, sizeof self, "%p", static_cast<void*>(&board));
    logger.Exit();
    const std::string text = slurp(file);
    EXPECT_NE(text.find(std::string("SetCameraParameter(") + self + ", 768, 4)"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("SetCameraParameter(") + self + ", 769, 4)"), std::string::npos) << text;
  }
  logger.SetLoggingLevel(MAL_LOGGING_OFF);
}

struct UpdateRecorder {
  CallRecorder calls;
  size_t samePass = 0;  // size of register 0x0303 when the write completion arrived
};

// On the capture thread: marks the pass the erase completion came in.
tagMALRESULT MarkPass(tagMAL_MESSAGE m, uint64_t w, int64_t l, void* p1, void* p2, void* user) {
  auto* u = static_cast<UpdateRecorder*>(user);
  auto* board = static_cast<CCameraBoardQZSimulator*>(p2);
  if (m == CAM_UPDATE_INIT_COMPLETE) board->SetRegister(0x0303, {1, 2, 3, 4});  // rewritten at each pass's start
  if (m == CAM_UPDATE_WRITE_COMPLETE) u->samePass = board->Register(0x0303).size();
  return CallRecorder::First(m, w, l, p1, p2, &u->calls);
}

TEST_F(Simulator, UpdateWordsThatFallDueTogetherGoOutInOnePass) {
  CCameraBoardQZSimulator board;
  ASSERT_EQ(board.Initialize(0, nullptr), MAL_OK);
  UpdateRecorder rec;
  board.RegisterCallback(&MarkPass, &rec);
  std::vector<uint8_t> frame(680 * 512 * 4);
  ASSERT_EQ(board.PrepareToScan(MM_READDATA_COMPLETE, 0, 1, 0, 0, 1, 0), MAL_OK);
  ASSERT_EQ(board.ReadData(frame.data(), nullptr, static_cast<unsigned long>(frame.size())), MAL_OK);
  // A still waiting for its go holds the capture pass while erase and write fall due.
  ASSERT_EQ(board.InstructCamera(static_cast<tagE_INSID>(16)), MAL_OK);
  ASSERT_TRUE(rec.calls.waitForMessage(CAM_SIA_CAPTURE_COMPLETE_SINGLE, 1));
  ASSERT_EQ(board.InstructCamera(static_cast<tagE_INSID>(30)), MAL_OK);
  ASSERT_EQ(board.InstructCamera(static_cast<tagE_INSID>(31)), MAL_OK);
  std::this_thread::sleep_for(1100ms);
  ASSERT_EQ(board.InstructCamera(static_cast<tagE_INSID>(17)), MAL_OK);  // abort: the pass goes on
  ASSERT_TRUE(rec.calls.waitForMessage(CAM_UPDATE_WRITE_COMPLETE, 1));
  EXPECT_EQ(rec.calls.count(CAM_UPDATE_INIT_COMPLETE), 1u);
  EXPECT_EQ(rec.samePass, 4u);
  EXPECT_EQ(board.Exit(), MAL_OK);
}

TEST_F(Simulator, FirmwareUpdateNotificationsAndErrorCountdowns) {
  CCameraBoardQZSimulator board;
  ASSERT_EQ(board.Initialize(0, nullptr), MAL_OK);
  CallRecorder calls;
  board.RegisterCallback(&CallRecorder::First, &calls);
  const auto erased = std::chrono::steady_clock::now();
  ASSERT_EQ(board.InstructCamera(static_cast<tagE_INSID>(30)), MAL_OK);
  ASSERT_TRUE(calls.waitForMessage(CAM_UPDATE_INIT_COMPLETE, 1));
  EXPECT_GE(std::chrono::steady_clock::now() - erased, 1000ms);

  unsigned long block[2] = {0x04030201, 0x08070605};  // sum 36
  ASSERT_EQ(board.WriteRegister(MAL_SPACE_MEMORY, 0x40000, 2, block), MAL_OK);
  ASSERT_EQ(Param(board, 120, {8, 0, 0, 0}), MAL_OK);  // 0x0F31: eight bytes a block
  size_t answers = 0;
  auto writeBlock = [&] {
    EXPECT_EQ(board.InstructCamera(static_cast<tagE_INSID>(31)), MAL_OK);
    const uint32_t checksum = board.RegisterU32(0x0F33);
    ++answers;
    EXPECT_TRUE(calls.waitFor(1 + answers, 30s));
    return std::make_pair(checksum, calls.snapshot().back().message);
  };
  // Test path 1: checksums off by 3, 2, 1 after a correct one, then correct again.
  ASSERT_EQ(Param(board, 133, {1, 0}), MAL_OK);
  for (uint32_t expected : {36u, 39u, 38u, 37u, 36u}) {
    const auto [checksum, message] = writeBlock();
    EXPECT_EQ(checksum, expected);
    EXPECT_EQ(message, CAM_UPDATE_WRITE_COMPLETE);
  }
  // Test path 3: after a good write the next three stop with a write error.
  ASSERT_EQ(Param(board, 133, {3, 0}), MAL_OK);
  for (auto expected : {CAM_UPDATE_WRITE_COMPLETE, CAM_UPDATE_STOP, CAM_UPDATE_STOP, CAM_UPDATE_STOP,
                        CAM_UPDATE_WRITE_COMPLETE}) {
    EXPECT_EQ(writeBlock().second, expected);
    EXPECT_EQ(board.RegisterByte(0x0F32, 0), expected == CAM_UPDATE_STOP ? 6 : 4);
  }
  EXPECT_EQ(board.Exit(), MAL_OK);
}

}  // namespace
