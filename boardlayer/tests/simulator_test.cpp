#include <gtest/gtest.h>

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "boardlayer/CameraBoardQZSimulator.h"
#include "boardlayer/TestPattern.h"
#include "platform/ini.h"
#include "platform/named_event.h"
#include "platform/testkit/hostile_files.h"
#include "simulator_fixture.h"
#include "test_support.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Started again as a second process, this program signals the random trigger.
const bool signalledTrigger = [] {
  if (const char* name = std::getenv("QZ_SIGNAL_RANDOM_TRIGGER")) {
    auto e = platform::NamedEvent::open(name);
    std::_Exit(e && e->set() ? 0 : 3);
  }
  return false;
}();

TEST_F(Simulator, QZ610IdentityParametersAndRefusals) {
  Set("Board", "QZ610");
  CCameraBoardQZSimulator board;
  ASSERT_EQ(board.Initialize(0, nullptr), MAL_OK);
  EXPECT_EQ(board.ModelIndex(), 0);
  char name[6 + 1] = {};
  long length = 6;
  ASSERT_EQ(board.GetCameraParam(static_cast<tagE_PRMID>(2), reinterpret_cast<uint16_t*>(name), &length), MAL_OK);
  EXPECT_EQ(std::string(name, 6), "QZA610");
  uint16_t word = 1;
  EXPECT_EQ(board.SetCameraParam(static_cast<tagE_PRMID>(2), &word, 2), MAL_ERR_INVALID_PARAM);
  EXPECT_EQ(board.GetVirtualLevel(), VIRTUAL_SIMULATOR);
  char vname[32] = {};
  EXPECT_EQ(board.GetVirtualName(vname, 23), 0);
  EXPECT_EQ(board.GetVirtualName(vname, 24), 1);
  EXPECT_STREQ(vname, "CCameraBoardQZSimulator");
  EXPECT_EQ(board.InstructCamera(static_cast<tagE_INSID>(7)), MAL_ERR_INVALID_PARAM);
  EXPECT_EQ(board.InstructCamera(static_cast<tagE_INSID>(71)), MAL_ERR_INVALID_PARAM);
  EXPECT_EQ(board.InstructCamera(static_cast<tagE_INSID>(8)), MAL_OK);
  EXPECT_EQ(board.SetTimeOut(30001), MAL_ERR_INVALID_PARAM);
  long ms = 0;
  board.GetTimeOut(&ms);
  EXPECT_EQ(ms, 500);
  EXPECT_EQ(board.SetTimeOut(30000), MAL_OK);

  // Registers grow with zeros when read beyond what was written.
  const uint8_t three[4] = {1, 2, 3, 9};
  ASSERT_EQ(board.SetCameraParam(static_cast<tagE_PRMID>(27), reinterpret_cast<uint16_t*>(const_cast<uint8_t*>(three)), 3),
            MAL_OK);
  uint8_t back[4] = {7, 7, 7, 7};
  length = 4;
  ASSERT_EQ(board.GetCameraParam(static_cast<tagE_PRMID>(27), reinterpret_cast<uint16_t*>(back), &length), MAL_OK);
  EXPECT_EQ(back[2], 3);
  EXPECT_EQ(back[3], 0);
  EXPECT_EQ(board.Register(0x0108).size(), 4u);
  // Parameter 38 writes register 0x0205 and cannot be read.
  ASSERT_EQ(board.SetCameraParam(static_cast<tagE_PRMID>(38), &word, 2), MAL_OK);
  EXPECT_EQ(board.RegisterByte(0x0205, 0), 1);
  length = 2;
  EXPECT_EQ(board.GetCameraParam(static_cast<tagE_PRMID>(38), &word, &length), MAL_ERR_INVALID_PARAM);
  // A table read is capped at 8192 bytes; the tables start zeroed.
  std::vector<uint16_t> table(5000, 0xFFFF);
  length = 10000;
  ASSERT_EQ(board.GetCameraParam(static_cast<tagE_PRMID>(56), table.data(), &length), MAL_OK);
  EXPECT_EQ(length, 8192);
  EXPECT_EQ(table[4095], 0);
  EXPECT_EQ(table[4096], 0xFFFF);
  EXPECT_EQ(board.Exit(), MAL_OK);
}

TEST_F(Simulator, UnknownBoardIsModelZeroWithoutModelRegistersAndPrefixesMatch) {
  Set("Board", "XYZ");
  {
    CCameraBoardQZSimulator board;
    EXPECT_EQ(board.ModelIndex(), 0);
    EXPECT_TRUE(board.Register(0x0002).empty());
  }
  Set("Board", "QZ640-extra");
  CCameraBoardQZSimulator board;
  EXPECT_EQ(board.ModelIndex(), 4);
  const auto name = board.Register(0x0002);
  EXPECT_EQ(std::string(name.begin(), name.end()), "QZA640");
}

TEST_F(Simulator, Cif3HeadsOfferRawDevelopmentUnlessTheSettingSaysNo) {
  // The status word (register 0x0000, little-endian) carries the development bit 0x1000.
  for (const char* board : {"QZ640", "QZ810CL"}) {
    Set("Board", board);
    Set("PWDExist", "1");
    {
      CCameraBoardQZSimulator with;
      EXPECT_EQ(with.RegisterU16(0x0000) & 0x1000, 0x1000) << board;
      EXPECT_EQ(with.RegisterU16(0x0000) & 0x4E2, 0x4E0) << board;  // the head starts powered off
    }
    Set("PWDExist", "0");
    CCameraBoardQZSimulator without;
    EXPECT_EQ(without.RegisterU16(0x0000), 0x04E0) << board;
  }
}

TEST_F(Simulator, ShutterCountGrowsByOneAndTheBoardMemoryIsStored) {
  Set("ShutterCount", "41");
  {
    CCameraBoardQZSimulator board;
    EXPECT_EQ(board.RegisterU32(0x0F21), 41u);
    ASSERT_EQ(board.Initialize(0, nullptr), MAL_OK);
    unsigned long in[2] = {0x11223344, 0x55667788};
    ASSERT_EQ(board.WriteRegister(MAL_SPACE_MEMORY, 0x100, 2, in), MAL_OK);
    unsigned long out[1] = {};
    ASSERT_EQ(board.ReadRegister(static_cast<tagMAL_SPACE>(2), 0x100 - 0x1000 + 4, 1, out), MAL_OK);
    EXPECT_EQ(out[0], 0x55667788u);  // space 2 reads 0x1000 above
    EXPECT_EQ(board.ReadRegister(MAL_SPACE_MEMORY, (1 << 20) - 4, 2, out), MAL_ERR_INVALID_PARAM);
    EXPECT_EQ(board.Exit(), MAL_OK);
  }
  EXPECT_EQ(Get("ShutterCount"), "42");
  ASSERT_TRUE(fs::exists("_PCIMemory.mem"));
  EXPECT_EQ(fs::file_size("_PCIMemory.mem"), 1048576u);
  // The next board loads what the last one stored.
  CCameraBoardQZSimulator again;
  unsigned long out[1] = {};
  ASSERT_EQ(again.ReadRegister(MAL_SPACE_MEMORY, 0x100, 1, out), MAL_OK);
  EXPECT_EQ(out[0], 0x11223344u);
}

TEST_F(Simulator, LiveFrameOfTheMonochromeModelIsPatternZero) {
  Set("Board", "QZ470BW");
  Set("Effect", "0");
  Set("LiveImage", "0");
  CTestPattern::SetPhase(0);  // as in a fresh process
  CCameraBoardQZSimulator board;
  ASSERT_EQ(board.Initialize(0, nullptr), MAL_OK);
  CallRecorder calls;
  board.RegisterCallback(&CallRecorder::First, &calls);
  std::vector<uint8_t> frame(680 * 512, 0xEE);
  ASSERT_EQ(board.PrepareToScan(MM_READDATA_COMPLETE, 0, 1, 0, 0, 1, 0), MAL_OK);
  void* data = nullptr;
  ASSERT_EQ(board.ReadData(frame.data(), &data, static_cast<unsigned long>(frame.size())), MAL_OK);
  ASSERT_EQ(board.InstructCamera(static_cast<tagE_INSID>(11)), MAL_OK);
  ASSERT_TRUE(calls.waitFor(1, 5000ms));
  EXPECT_EQ(calls.snapshot()[0].message, MM_READDATA_COMPLETE);
  EXPECT_EQ(calls.snapshot()[0].p2, &board);
  int bad = 0;
  for (int j = 0; j < 512; ++j)
    for (int i = 0; i <= 678; ++i)
      if (frame[static_cast<size_t>(j) * 680 + i] != static_cast<uint8_t>((j + i * j / 2) % 256)) ++bad;
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(frame[679], 0xEE);  // the last byte of a row keeps its value
  EXPECT_EQ(board.Exit(), MAL_OK);
}

// Each read takes one live frame: a scan started and the stream started on one
// read bring one frame, not a second one over the first while the host still
// copies it; the next read brings the next frame.
TEST_F(Simulator, EachReadTakesOneLiveFrame) {
  Set("Board", "QZ470BW");
  CCameraBoardQZSimulator board;
  ASSERT_EQ(board.Initialize(0, nullptr), MAL_OK);
  CallRecorder calls;
  board.RegisterCallback(&CallRecorder::First, &calls);
  std::vector<uint8_t> first(680 * 512, 0xEE), second(680 * 512, 0xEE);
  ASSERT_EQ(board.PrepareToScan(MM_READDATA_COMPLETE, 0, 1, 0, 0, 1, 0), MAL_OK);
  ASSERT_EQ(board.ReadData(first.data(), nullptr, static_cast<unsigned long>(first.size())), MAL_OK);
  ASSERT_EQ(board.StartScan(MAL_SCAN_CONTINUOUS), MAL_OK);
  ASSERT_EQ(board.InstructCamera(static_cast<tagE_INSID>(11)), MAL_OK);
  ASSERT_TRUE(calls.waitForMessage(MM_READDATA_COMPLETE, 1, kFrameWait));
  std::fill(first.begin(), first.end(), 0xEE);
  // Several capture passes long: nothing more arrives, nothing is written.
  EXPECT_FALSE(calls.waitForMessage(MM_READDATA_COMPLETE, 2, 400ms));
  EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](uint8_t b) { return b == 0xEE; }));
  ASSERT_EQ(board.StopScan(MAL_SCAN_CONTINUOUS), MAL_OK);
  ASSERT_EQ(board.ReadData(second.data(), nullptr, static_cast<unsigned long>(second.size())), MAL_OK);
  ASSERT_EQ(board.StartScan(MAL_SCAN_CONTINUOUS), MAL_OK);
  ASSERT_TRUE(calls.waitForMessage(MM_READDATA_COMPLETE, 2, kFrameWait));
  EXPECT_FALSE(std::all_of(second.begin(), second.end(), [](uint8_t b) { return b == 0xEE; }));
  EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](uint8_t b) { return b == 0xEE; }));
  EXPECT_EQ(board.Exit(), MAL_OK);
}

TEST_F(Simulator, AnotherProcessSignallingTheRandomTriggerTakesOneStill) {
  ASSERT_FALSE(signalledTrigger);
  // A name of this test's own: other test runs on the machine use the event too.
  const std::string name = "QZRandomTriggerInputEvent-" + std::to_string(::getpid());
  CCameraBoardQZSimulator::SetRandomTriggerEventName(name);
  CCameraBoardQZSimulator board;
  ASSERT_EQ(board.Initialize(0, nullptr), MAL_OK);
  CallRecorder calls;
  board.RegisterCallback(&CallRecorder::First, &calls);
  ASSERT_EQ(board.InstructCamera(static_cast<tagE_INSID>(62)), MAL_OK);
  EXPECT_EQ(board.InstructCamera(static_cast<tagE_INSID>(62)), MAL_ERR_FAILED);
  EXPECT_EQ(board.SetTimeOut(100), MAL_OK);  // the command lock is free again
  const std::string cmd = "QZ_SIGNAL_RANDOM_TRIGGER=" + name + " /proc/" + std::to_string(::getpid()) + "/exe";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  ASSERT_TRUE(calls.waitFor(1, 5000ms));
  EXPECT_EQ(calls.snapshot()[0].message, CAM_SIA_CAPTURE_COMPLETE_SINGLE);
  // Not re-armed: a second signal takes no further still.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(calls.count(), 1u);
  EXPECT_EQ(board.InstructCamera(static_cast<tagE_INSID>(63)), MAL_OK);
  EXPECT_EQ(board.Exit(), MAL_OK);
  platform::NamedEvent::remove(name);
  CCameraBoardQZSimulator::SetRandomTriggerEventName({});
  EXPECT_EQ(CCameraBoardQZSimulator::RandomTriggerEventName(), "QZRandomTriggerInputEvent");
}

// Another user's semaphore, open to all and counted up to the most it holds,
// planted at the random trigger's name before the trigger starts: the start
// is refused at once, where the drain of old signals spun on it for minutes.
TEST_F(Simulator, ARandomTriggerEventPlantedByAnotherUserIsRefused) {
  const std::string name = "QZRandomTriggerInputEvent-planted-" + std::to_string(::getpid());
  const char* ns = std::getenv("QZ_IPC_NAMESPACE");
  const std::string file = "/dev/shm/sem.qz." + std::to_string(::getuid()) + "." +
                           (ns && *ns ? std::string(ns) + "." : "") + name;
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  ASSERT_EQ(::fchmod(fd, 0666), 0);
  ASSERT_EQ(::ftruncate(fd, sizeof(sem_t)), 0);
  void* p = ::mmap(nullptr, sizeof(sem_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ASSERT_NE(p, MAP_FAILED);
  ASSERT_EQ(::sem_init(static_cast<sem_t*>(p), 1, SEM_VALUE_MAX), 0);
  ::munmap(p, sizeof(sem_t));
  if (::geteuid() == 0) {
    ASSERT_EQ(::fchown(fd, 65534, 65534), 0);
  }
  ::close(fd);
  const auto run = platform::testkit::runInChild(
      [&] {
        CCameraBoardQZSimulator::SetRandomTriggerEventName(name);
        CCameraBoardQZSimulator board;
        if (board.Initialize(0, nullptr) != MAL_OK) return false;
        const bool refused = board.InstructCamera(static_cast<tagE_INSID>(62)) == MAL_ERR_NO_RESOURCE;
        return board.Exit() == MAL_OK && refused;
      },
      std::chrono::seconds(20));
  EXPECT_TRUE(run.passed) << platform::testkit::describe(run);
  ::unlink(file.c_str());
}

TEST_F(Simulator, SerialLinkTestPathRaisesTheErrorAfterTheEchoSteps) {
  CCameraBoardQZSimulator board;
  ASSERT_EQ(board.Initialize(0, nullptr), MAL_OK);
  CallRecorder calls;
  board.RegisterCallback(&CallRecorder::First, &calls);
  uint16_t words[2] = {5, 100};
  ASSERT_EQ(board.SetCameraParam(static_cast<tagE_PRMID>(133), words, 4), MAL_OK);
  ASSERT_TRUE(calls.waitFor(1, 5000ms));
  EXPECT_EQ(calls.snapshot()[0].message, CAM_ERROR_HAPPEN);
  long error = 0;
  ASSERT_EQ(board.GetCameraError(&error), MAL_OK);
  EXPECT_EQ(error, 0x0059);
  EXPECT_EQ(board.RegisterU16(0x0001), 0);
  EXPECT_EQ(board.Exit(), MAL_OK);
}

TEST_F(Simulator, PowerOnAndUpdateModeAnswerThroughTheMessageThread) {
  Set("Board", "QZ630");
  CCameraBoardQZSimulator board;
  ASSERT_EQ(board.Initialize(0, nullptr), MAL_OK);
  CallRecorder calls;
  board.RegisterCallback(&CallRecorder::First, &calls);
  uint16_t on = 10;
  ASSERT_EQ(board.SetCameraParam(PRMID_CAMERA_CONTROL, &on, 2), MAL_OK);
  ASSERT_TRUE(calls.waitFor(1, 5000ms));
  EXPECT_EQ(calls.snapshot()[0].message, CAM_INIT_COMPLETE);
  EXPECT_EQ(board.RegisterByte(0x0000, 0) & 0x68, 0x68);
  ASSERT_EQ(board.InstructCamera(static_cast<tagE_INSID>(33)), MAL_OK);
  ASSERT_TRUE(calls.waitFor(2, 5000ms));
  EXPECT_EQ(calls.snapshot()[1].message, CAM_UPDATE_MODE_CHANGE_COMPLETE);
  EXPECT_EQ(board.RegisterByte(0x0000, 1) & 1, 1);
  EXPECT_EQ(board.Exit(), MAL_OK);
}

TEST_F(Simulator, EmulatorWaitsForTheExposure) {
  CCameraBoardQZEmulator emulator;
  EXPECT_EQ(emulator.GetVirtualLevel(), VIRTUAL_EMULATOR);
  char name[32] = {};
  EXPECT_EQ(emulator.GetVirtualName(name, 22), 0);
  EXPECT_EQ(emulator.GetVirtualName(name, 23), 1);
  EXPECT_STREQ(name, "CCameraBoardQZEmulator");
  ASSERT_EQ(emulator.Register(0x0108), (std::vector<uint8_t>{1, 0, 1, 0}));
  auto start = std::chrono::steady_clock::now();
  emulator.WaitSIAExposureTime(1);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 950ms);
  EXPECT_LT(took, 3000ms);

  emulator.SetRegister(0x0108, {0x64, 0, 1, 0});  // 1/100 s
  start = std::chrono::steady_clock::now();
  emulator.WaitSIAExposureTime(1);
  // Well short of a second shows the new time; a loaded machine may oversleep a little.
  const auto tookShort = std::chrono::steady_clock::now() - start;
  EXPECT_LT(tookShort, 500ms);

  emulator.SetRegister(0x0108, {1, 0, 10, 0});  // 10 s, cut short by an abort
  std::thread abort([&] {
    std::this_thread::sleep_for(50ms);
    emulator.SetAbort(true);
  });
  start = std::chrono::steady_clock::now();
  emulator.WaitSIAExposureTime(1);
  abort.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
  // Live waits only for models 1 to 3.
  start = std::chrono::steady_clock::now();
  emulator.WaitLVExposureTime(1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15ms);
}

TEST_F(Simulator, FirmwareBlocksAreSummedAndTheUpdateImageIsWritten) {
  CCameraBoardQZSimulator board;
  ASSERT_EQ(board.Initialize(0, nullptr), MAL_OK);
  unsigned long block[2] = {0x04030201, 0x08070605};
  ASSERT_EQ(board.WriteRegister(MAL_SPACE_MEMORY, 0x40000, 2, block), MAL_OK);
  ASSERT_EQ(board.InstructCamera(static_cast<tagE_INSID>(30)), MAL_OK);
  EXPECT_EQ(board.RegisterByte(0x0F32, 0), 2);
  uint16_t length[2] = {8, 0};
  ASSERT_EQ(board.SetCameraParam(static_cast<tagE_PRMID>(120), length, 4), MAL_OK);  // register 0x0F31
  ASSERT_EQ(board.InstructCamera(static_cast<tagE_INSID>(31)), MAL_OK);
  EXPECT_EQ(board.RegisterU32(0x0F33), 36u);
  EXPECT_EQ(board.RegisterByte(0x0F32, 0), 4);
  // A block longer than the board memory behind 0x40000 is clipped, not overrun.
  uint16_t huge[2] = {0xFFFF, 0x7FFF};
  ASSERT_EQ(board.SetCameraParam(static_cast<tagE_PRMID>(120), huge, 4), MAL_OK);
  ASSERT_EQ(board.InstructCamera(static_cast<tagE_INSID>(31)), MAL_OK);
  ASSERT_EQ(board.InstructCamera(static_cast<tagE_INSID>(35)), MAL_OK);
  ASSERT_TRUE(fs::exists("_FWorFPGAMemory.mem"));
  EXPECT_EQ(fs::file_size("_FWorFPGAMemory.mem"), 2097152u);
  EXPECT_EQ(board.Exit(), MAL_OK);
}

}  // namespace

namespace {

TEST_F(Simulator, LaterModelsFrameTheirPicturesWithHeaderAndTrailer) {
  struct Case {
    const char* board;
    int width, height, trailer;
  } cases[] = {{"QZ630", 680, 512, 4096}, {"QZ640", 1600, 1200, 8192}};
  for (const auto& c : cases) {
    Set("Board", c.board);
    CCameraBoardQZSimulator board;
    ASSERT_EQ(board.Initialize(0, nullptr), MAL_OK);
    CallRecorder calls;
    board.RegisterCallback(&CallRecorder::First, &calls);
    const size_t pixels = static_cast<size_t>(c.width) * c.height * 4;
    std::vector<uint8_t> frame(4096 + pixels + c.trailer, 0);
    board.PrepareToScan(MM_READDATA_COMPLETE, 0, 1, 0, 0, 1, 0);
    board.ReadData(frame.data(), nullptr, static_cast<unsigned long>(frame.size()));
    ASSERT_EQ(board.InstructCamera(static_cast<tagE_INSID>(11)), MAL_OK);
    ASSERT_TRUE(calls.waitFor(1, 5000ms)) << c.board;
    EXPECT_EQ(std::string(frame.begin(), frame.begin() + 4), "DAEH") << c.board;
    EXPECT_EQ(std::string(frame.begin() + 4096 + pixels, frame.begin() + 4096 + pixels + 4), "TOOF") << c.board;
    EXPECT_EQ(frame[4096 + pixels + 4] | frame[4096 + pixels + 5] << 8, c.trailer);
    EXPECT_EQ(board.Exit(), MAL_OK);
  }
}

}  // namespace

namespace {

TEST_F(Simulator, PixelDefectsGoToTheModelsFileBelowRigkit) {
  fs::create_directories("RIGKIT");
  CCameraBoardQZSimulator board;  // QZ610: colour layout
  uint16_t words[4] = {0x1005, 0x3007, 0xF00A, 0x000B};
  ASSERT_EQ(board.SetCameraParam(static_cast<tagE_PRMID>(27), words, 8, 0x2010), MAL_OK);
  const fs::path file = "RIGKIT/QZ610PixelDefects.ini";
  EXPECT_EQ(platform::ini::getString(file, "PixelDefect_5", "XPosition", ""), "5");
  EXPECT_EQ(platform::ini::getString(file, "PixelDefect_5", "T0", ""), "1");
  EXPECT_EQ(platform::ini::getString(file, "PixelDefect_5", "K01", ""), "3");
  EXPECT_EQ(platform::ini::getString(file, "PixelDefect_6", "T3", ""), "1");
  EXPECT_TRUE(platform::ini::sections(file).size() == 2u);
  uint16_t counts[2] = {12, 34};
  ASSERT_EQ(board.SetCameraParam(static_cast<tagE_PRMID>(27), counts, 4, 0x2000), MAL_OK);
  uint16_t back[5] = {};
  long length = 4;
  ASSERT_EQ(board.GetCameraParam(static_cast<tagE_PRMID>(0), back, &length, 0x2000), MAL_OK);
  EXPECT_EQ(back[0], 12);
  EXPECT_EQ(back[1], 34);
  // Defects 1 to 6 read back in pairs; 5 and 6 as written.
  std::vector<uint16_t> defects(12, 0xFFFF);
  length = 24;
  ASSERT_EQ(board.GetCameraParam(static_cast<tagE_PRMID>(0), defects.data(), &length, 0x2008), MAL_OK);
  EXPECT_EQ(defects[0], 0);
  EXPECT_EQ(defects[8], 0x1005);
  EXPECT_EQ(defects[9], 0x3007);
  EXPECT_EQ(defects[10], 0xF00A);
}

}  // namespace

namespace {

TEST_F(Simulator, MosaicMarkerAndFocusValueOnLiveFrames) {
  Set("Board", "QZ470BW");
  Set("Effect", "0");
  Set("MosaicFilterSize", "4");
  Set("FocusTest", "1");
  Set("FocusValue", "77");
  CCameraBoardQZSimulator board;
  ASSERT_EQ(board.Initialize(0, nullptr), MAL_OK);
  board.SetRegister(0x0F08, {2});  // frame marker on
  CallRecorder calls;
  board.RegisterCallback(&CallRecorder::First, &calls);
  std::vector<uint8_t> frame(680 * 512, 0);
  board.PrepareToScan(MM_READDATA_COMPLETE, 0, 1, 0, 0, 1, 0);
  board.ReadData(frame.data(), nullptr, static_cast<unsigned long>(frame.size()));
  ASSERT_EQ(board.InstructCamera(static_cast<tagE_INSID>(11)), MAL_OK);
  ASSERT_TRUE(calls.waitFor(1, 5000ms));
  // 4 x 4 blocks share one value.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(frame[y * 680 + x], frame[0]);
  EXPECT_EQ(board.RegisterByte(0x0402, 0), 77);
  EXPECT_EQ(board.Exit(), MAL_OK);
}

}  // namespace

namespace {

TEST_F(Simulator, StillOnModelZeroWithTwelvePartsWaitsForGoAndEachAcknowledge) {
  CCameraBoardQZSimulator board;
  ASSERT_EQ(board.Initialize(0, nullptr), MAL_OK);
  board.SetRegister(0x0700, {3});  // twelve parts, announced as pixel-shift stills
  CallRecorder calls;
  board.RegisterCallback(&CallRecorder::First, &calls);
  std::vector<uint8_t> frame(1360 * 768 * 4, 0);
  board.PrepareToScan(MM_READDATA_COMPLETE, 0, 1, 0, 0, 1, 0);
  board.ReadData(frame.data(), nullptr, static_cast<unsigned long>(frame.size()));
  ASSERT_EQ(board.InstructCamera(static_cast<tagE_INSID>(16)), MAL_OK);
  ASSERT_TRUE(calls.waitFor(1, 5000ms));
  EXPECT_EQ(calls.snapshot()[0].message, CAM_SIA_CAPTURE_COMPLETE_SHIFT);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(calls.count(), 1u);  // waiting for the go
  ASSERT_EQ(board.InstructCamera(static_cast<tagE_INSID>(18)), MAL_OK);
  for (size_t part = 1; part <= 12; ++part) {
    ASSERT_TRUE(calls.waitFor(2 * part, 5000ms)) << part;
    EXPECT_EQ(calls.snapshot()[2 * part - 1].message, MM_READDATA_COMPLETE) << part;
    if (part < 12) {
      ASSERT_EQ(board.InstructCamera(static_cast<tagE_INSID>(21)), MAL_OK);
      ASSERT_TRUE(calls.waitFor(2 * part + 1, 5000ms));
      EXPECT_EQ(calls.snapshot()[2 * part].message, CAM_SIA_CAPTURE_COMPLETE_SHIFT);
    }
  }
  EXPECT_EQ(board.InstructCamera(static_cast<tagE_INSID>(17)), MAL_OK);  // abort what follows
  EXPECT_EQ(board.Exit(), MAL_OK);
}

}  // namespace

namespace {

TEST_F(Simulator, AFrameLargerThanTheCallersBufferIsNotWritten) {
  Set("Board", "QZ470BW");
  CCameraBoardQZSimulator board;
  ASSERT_EQ(board.Initialize(0, nullptr), MAL_OK);
  CallRecorder calls;
  board.RegisterCallback(&CallRecorder::First, &calls);
  std::vector<uint8_t> small(1000, 0x5A);
  board.PrepareToScan(MM_READDATA_COMPLETE, 0, 1, 0, 0, 1, 0);
  board.ReadData(small.data(), nullptr, static_cast<unsigned long>(small.size()));
  ASSERT_EQ(board.InstructCamera(static_cast<tagE_INSID>(11)), MAL_OK);
  ASSERT_TRUE(calls.waitFor(1, 5000ms));
  EXPECT_EQ(small, std::vector<uint8_t>(1000, 0x5A));
  EXPECT_EQ(board.Exit(), MAL_OK);
}

}  // namespace

namespace {

TEST_F(Simulator, YuvLiveFramesAreHalfTheSize) {
  Set("Board", "QZ620");
  CCameraBoardQZSimulator board;
  ASSERT_EQ(board.Initialize(0, nullptr), MAL_OK);
  board.SetRegister(0x0600, {1});
  board.SetRegister(0x0602, {4});
  CallRecorder calls;
  board.RegisterCallback(&CallRecorder::First, &calls);
  const size_t pixels = 1360 * 1024;
  std::vector<uint8_t> frame(pixels * 4, 0xA5);
  board.PrepareToScan(MM_READDATA_COMPLETE, 0, 1, 0, 0, 1, 0);
  board.ReadData(frame.data(), nullptr, static_cast<unsigned long>(frame.size()));
  ASSERT_EQ(board.InstructCamera(static_cast<tagE_INSID>(11)), MAL_OK);
  ASSERT_TRUE(calls.waitFor(1, 5000ms));
  EXPECT_EQ(frame[pixels * 2], 0xA5);  // two bytes per pixel, the rest untouched
  EXPECT_NE(std::count(frame.begin(), frame.begin() + pixels * 2, 0xA5), static_cast<long>(pixels * 2));
  EXPECT_EQ(board.Exit(), MAL_OK);
}

}  // namespace

namespace {

TEST_F(Simulator, LiveFramesFromABitmapThroughIdentityTables) {
  writeBitmap(dir / "scene.bmp", 680, 512);
  Set("LiveImage", (dir / "scene.bmp").c_str());
  CCameraBoardQZSimulator board;  // QZ610
  ASSERT_EQ(board.Initialize(0, nullptr), MAL_OK);
  std::vector<uint16_t> table(2048);
  for (size_t j = 0; j < table.size(); ++j) table[j] = static_cast<uint16_t>((j >> 3) << 2);
  for (int id = 55; id <= 57; ++id)
    ASSERT_EQ(board.SetCameraParam(static_cast<tagE_PRMID>(id), table.data(), 4096), MAL_OK);
  board.SetRegister(0x0204, {0, 1, 0, 1, 0, 1});  // white gains 1
  board.SetRegister(0x0100, {0});                  // no brightness
  CallRecorder calls;
  board.RegisterCallback(&CallRecorder::First, &calls);
  std::vector<uint8_t> frame(680 * 512 * 4, 0);
  board.PrepareToScan(MM_READDATA_COMPLETE, 0, 1, 0, 0, 1, 0);
  board.ReadData(frame.data(), nullptr, static_cast<unsigned long>(frame.size()));
  ASSERT_EQ(board.InstructCamera(static_cast<tagE_INSID>(11)), MAL_OK);
  ASSERT_TRUE(calls.waitFor(1, 5000ms));
  for (int r : {0, 100, 511})
    for (int x : {0, 300, 679}) {
      const uint8_t* px = &frame[(static_cast<size_t>(r) * 680 + x) * 4];
      EXPECT_EQ(px[0], static_cast<uint8_t>(x)) << r << "," << x;
      EXPECT_EQ(px[1], static_cast<uint8_t>(r)) << r << "," << x;
      EXPECT_EQ(px[2], 7) << r << "," << x;
    }
  EXPECT_EQ(board.Exit(), MAL_OK);
}

}  // namespace

namespace {

TEST_F(Simulator, EmulatorLiveFramesAndDestructionWithoutExit) {
  Set("Board", "QZ470BW");
  auto emulator = std::make_unique<CCameraBoardQZEmulator>();
  ASSERT_EQ(emulator->Initialize(0, nullptr), MAL_OK);
  emulator->SetRegister(0x0109, {1});              // live waits on
  emulator->SetRegister(0x0108, {20, 0, 1, 0});    // 50 ms
  emulator->SetRegister(0x010A, {20, 0, 1, 0});
  CallRecorder calls;
  emulator->RegisterCallback(&CallRecorder::First, &calls);
  std::vector<uint8_t> frame(680 * 512, 0);
  emulator->PrepareToScan(MM_READDATA_COMPLETE, 0, 1, 0, 0, 1, 0);
  emulator->ReadData(frame.data(), nullptr, static_cast<unsigned long>(frame.size()));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(emulator->InstructCamera(static_cast<tagE_INSID>(11)), MAL_OK);
  ASSERT_TRUE(calls.waitFor(1, 5000ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 45ms);
  emulator->InstructCamera(static_cast<tagE_INSID>(11));
  emulator.reset();  // threads stopped by the destructor, mid-frame or not
}

// An exit while the emulated head exposes (a still, or a live frame of the
// models with live exposure) ends the exposure: it does not wait 20 s for it.
struct ExposingRow {
  const char* name;
  const char* board;
  int instruction;
};

class EmulatorExposing : public Simulator, public ::testing::WithParamInterface<ExposingRow> {};

TEST_P(EmulatorExposing, ExitEndsTheExposure) {
  const ExposingRow row = GetParam();
  Set("Board", row.board);
  CCameraBoardQZEmulator emulator;
  ASSERT_EQ(emulator.Initialize(0, nullptr), MAL_OK);
  emulator.SetRegister(0x0109, {1});  // live waits on
  for (uint16_t reg : {0x0108, 0x010A}) emulator.SetRegister(reg, {1, 0, 20, 0});  // 20 s
  ASSERT_EQ(emulator.InstructCamera(static_cast<tagE_INSID>(row.instruction)), MAL_OK);
  std::this_thread::sleep_for(200ms);  // the capture thread is inside the exposure
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(emulator.Exit(), MAL_OK);
  // Measured: well under 0.1 s; before, the whole 20 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << row.name;
}

INSTANTIATE_TEST_SUITE_P(Simulator, EmulatorExposing,
                         ::testing::Values(ExposingRow{"Still", "QZ610", 16}, ExposingRow{"Live", "QZ470BW", 11}),
                         [](const ::testing::TestParamInfo<ExposingRow>& info) { return info.param.name; });

// A read of the whole defect area (500 defects, 4,500 fields) reads the file once, within
// a generous bound of the test preset; read again for each field it took seconds.
TEST_F(Simulator, AReadOfEveryDefectReadsTheFileOnce) {
  fs::create_directories("RIGKIT");
  constexpr int kDefects = 500;
  std::string text;
  for (int d = 1; d <= kDefects; ++d)
    text += "[PixelDefect_" + std::to_string(d) + "]\nXPosition=" + std::to_string(d) + "\nT0=1\nT1=0\nT2=0\nT3=0\n" +
            "YPosition=" + std::to_string(d + 1) + "\nK01=2\nK2=0\nK3=1\n";
  std::ofstream("RIGKIT/QZ610PixelDefects.ini", std::ios::binary) << text;
  CCameraBoardQZSimulator board;
  std::vector<uint16_t> defects(2 * kDefects, 0);
  long length = 4 * kDefects;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(board.GetCameraParam(static_cast<tagE_PRMID>(0), defects.data(), &length, 0x2008), MAL_OK);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  for (int d = 0; d < kDefects; ++d) {
    EXPECT_EQ(defects[2 * d], (d + 1) | 1 << 12) << d;
    EXPECT_EQ(defects[2 * d + 1], (d + 2) | 2 << 12 | 1 << 15) << d;
  }
}

}  // namespace
