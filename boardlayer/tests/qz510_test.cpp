#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>

#include "boardlayer/CameraBoardQZ510.h"
#include "platform/events.h"
#include "platform/message_queue.h"
#include "sim_maldevice.h"
#include "test_support.h"

using namespace std::chrono_literals;

namespace {

template <class T>
T field(const std::vector<uint8_t>& in, size_t offset) {
  T value{};
  std::memcpy(&value, in.data() + offset, sizeof(T));
  return value;
}

TEST(QZ510NoDevice, InitializeReportsNoDeviceAndExitSucceeds) {
  CCameraBoardQZ510 board(0);
  long number = 9;
  EXPECT_EQ(board.Initialize(1, &number), MAL_ERR_FAILED);
  EXPECT_EQ(board.Exit(), MAL_OK);
}

TEST(QZ510Life, AFailedInitializeLeavesNothingRunningAndASecondOneKeepsTheBoard) {
  CCameraBoardQZ510 board(0);
  long number = 0;
  const auto refs = CMalDriver::ms_lDriverRef.load();
  EXPECT_EQ(board.Initialize(1, &number), MAL_ERR_FAILED);  // no device yet
  EXPECT_EQ(CMalDriver::ms_lDriverRef.load(), refs);
  EXPECT_EQ(board.Initialize(1, &number), MAL_ERR_FAILED);  // the retry starts afresh
  auto device = SimMalDevice::install(0);
  ASSERT_TRUE(device);
  ASSERT_EQ(board.Initialize(1, &number), MAL_OK);
  EXPECT_EQ(board.Initialize(1, &number), MAL_OK);  // initialised: no new threads, no new reference
  EXPECT_EQ(CMalDriver::ms_lDriverRef.load(), refs + 1);
  CallRecorder calls;
  board.RegisterCallback(&CallRecorder::First, &calls);
  device->raiseWord(0x0001);
  ASSERT_TRUE(calls.waitFor(1));
  EXPECT_EQ(calls.snapshot()[0].message, CAM_INIT_COMPLETE);
  EXPECT_EQ(board.Exit(), MAL_OK);
  EXPECT_EQ(CMalDriver::ms_lDriverRef.load(), refs);
}

// Two threads exit one board object at once: the second waits for the first
// and both return.
TEST(QZ510Life, TwoThreadsExitingTheBoardAtOnceBothReturn) {
  auto device = SimMalDevice::install(0);
  ASSERT_TRUE(device);
  expectBothExitsReturnEachRound([] {
    auto board = std::make_unique<CCameraBoardQZ510>(0);
    long number = 0;
    if (board->Initialize(1, &number) != MAL_OK) board.reset();
    return board;
  });
}

// Two threads start one board object at once, or one starts it while another
// exits it: the calls take turns, and both return.
TEST(QZ510Life, TwoThreadsStartingTheBoardAtOnceOrBesideAnExitBothReturn) {
  auto device = SimMalDevice::install(0);
  ASSERT_TRUE(device);
  expectStartsSerialisedEachRound([] { return std::make_unique<CCameraBoardQZ510>(0); });
}

struct QZ510 : ::testing::TestWithParam<int> {
  void SetUp() override {
    device = SimMalDevice::install(0);
    ASSERT_TRUE(device);
    board = std::make_unique<CCameraBoardQZ510>(GetParam());
    long number = 0;
    ASSERT_EQ(board->Initialize(1, &number), MAL_OK);
    board->RegisterCallback(&CallRecorder::First, &calls);
    device->clearLog();
  }
  void TearDown() override {
    EXPECT_EQ(board->Exit(), MAL_OK);
    board.reset();
  }
  std::shared_ptr<SimMalDevice> device;
  std::unique_ptr<CCameraBoardQZ510> board;
  CallRecorder calls;
};

struct QZ510Model0 : QZ510 {};

TEST_P(QZ510Model0, InstructionsAreCheckedSentAndWaitedFor) {
  EXPECT_EQ(board->InstructCamera(static_cast<tagE_INSID>(7)), MAL_ERR_INVALID_PARAM);
  EXPECT_EQ(board->InstructCamera(static_cast<tagE_INSID>(71)), MAL_ERR_INVALID_PARAM);
  EXPECT_TRUE(device->requests().empty());
  ASSERT_EQ(board->InstructCamera(static_cast<tagE_INSID>(8)), MAL_OK);
  ASSERT_EQ(device->sentWords(), std::vector<uint16_t>{0x1003});
  // The done status was reset to 8 before the word went out.
  const auto status = device->requestsOf(0x8000232C);
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(field<uint32_t>(status[0].input, 0), 3u);
  EXPECT_EQ(field<uint32_t>(status[0].input, 4), 8u);

  // A head that never finishes: time-out, and the stale word is read away.
  device->setInstructionsComplete(false);
  device->clearLog();
  EXPECT_EQ(board->InstructCamera(static_cast<tagE_INSID>(16)), MAL_ERR_TIMEOUT);
  EXPECT_EQ(device->requestsOf(0x80002340).size(), 1u);
}

TEST_P(QZ510Model0, TimeOutLimits) {
  long ms = 0;
  EXPECT_EQ(board->SetTimeOut(30001), MAL_ERR_INVALID_PARAM);
  EXPECT_EQ(board->SetTimeOut(-1), MAL_ERR_INVALID_PARAM);
  ASSERT_EQ(board->GetTimeOut(&ms), MAL_OK);
  EXPECT_EQ(ms, 500);
  EXPECT_EQ(board->SetTimeOut(0), MAL_OK);
  EXPECT_EQ(board->SetTimeOut(30000), MAL_OK);
  board->GetTimeOut(&ms);
  EXPECT_EQ(ms, 30000);
}

TEST_P(QZ510Model0, ParametersTravelThroughTheHandShakeAtTheRowsAddresses) {
  for (bool carry : {true, false}) {
    device->setCarryWords(carry);  // the word in the notification, or read from the board
    uint16_t words[2] = {0x1234, static_cast<uint16_t>(carry ? 0x5678 : 0x9ABC)};
    ASSERT_EQ(board->SetCameraParam(static_cast<tagE_PRMID>(27), words, 4), MAL_OK);
    EXPECT_EQ(device->param(0x1108, 0), 0x1234);  // written at the row's write address
    EXPECT_EQ(device->param(0x1108, 1), words[1]);
    device->setParam(0x0108, 1, static_cast<uint16_t>(words[1] + 1));
    uint16_t back[2] = {};
    long length = 4;
    ASSERT_EQ(board->GetCameraParam(static_cast<tagE_PRMID>(27), back, &length), MAL_OK);  // read at its read address
    EXPECT_EQ(length, 4);
    EXPECT_EQ(back[1], words[1] + 1);
  }
  // Raw addresses and offsets.
  uint16_t one = 77;
  ASSERT_EQ(board->SetCameraParam(0x0300ul, &one, 2, 5), MAL_OK);
  EXPECT_EQ(device->param(0x0300, 5), 77);
  uint16_t got = 0;
  long length = 2;
  ASSERT_EQ(board->GetCameraParam(0x0300ul, &got, &length, 5), MAL_OK);
  EXPECT_EQ(got, 77);

  device->clearLog();
  EXPECT_EQ(board->SetCameraParam(static_cast<tagE_PRMID>(27), &one, 1), MAL_OK);  // less than a word
  EXPECT_TRUE(device->sentWords().empty());
  length = 2;
  EXPECT_EQ(board->GetCameraParam(static_cast<tagE_PRMID>(38), &got, &length), MAL_ERR_INVALID_PARAM);
  EXPECT_EQ(board->SetCameraParam(static_cast<tagE_PRMID>(39), &one, 2), MAL_ERR_INVALID_PARAM);
  EXPECT_EQ(board->SetCameraParam(static_cast<tagE_PRMID>(176), &one, 2), MAL_ERR_INVALID_PARAM);
  EXPECT_EQ(board->GetCameraParam(static_cast<tagE_PRMID>(55), &got, &length, 0), MAL_ERR_INVALID_PARAM);
  EXPECT_TRUE(device->sentWords().empty());
}

TEST_P(QZ510Model0, ASilentHeadTimesOutAndItsWordIsDiscarded) {
  device->setHeadAnswers(false);
  ASSERT_EQ(board->SetTimeOut(30), MAL_OK);
  uint16_t word = 1;
  long length = 2;
  EXPECT_EQ(board->GetCameraParam(static_cast<tagE_PRMID>(27), &word, &length), MAL_ERR_TIMEOUT);
  EXPECT_EQ(device->requestsOf(0x80002340).size(), 1u);
  EXPECT_EQ(board->SetCameraParam(static_cast<tagE_PRMID>(27), &word, 2), MAL_ERR_TIMEOUT);
  EXPECT_EQ(device->requestsOf(0x80002340).size(), 2u);
  // The offset form leaves the word where it is.
  EXPECT_EQ(board->SetCameraParam(static_cast<tagE_PRMID>(27), &word, 2, 0), MAL_ERR_TIMEOUT);
  EXPECT_EQ(device->requestsOf(0x80002340).size(), 2u);
}

TEST_P(QZ510Model0, CameraErrorIsReadAndCleared) {
  device->setParam(0x0001, 0, 0x1234);
  device->setParam(0x1001, 0, 0x7777);
  long error = 0;
  ASSERT_EQ(board->GetCameraError(&error), MAL_OK);
  EXPECT_EQ(error, 0x1234);
  EXPECT_EQ(device->param(0x1001, 0), 0);  // cleared through the error row's write address
}

TEST_P(QZ510Model0, EveryParameterWriteGoesToItsRowsWriteAddress) {
  struct Case {
    int id;
    uint16_t address;
    bool offsetForm;
  } cases[] = {{0, 0x1000, false}, {27, 0x1108, false}, {38, 0x1205, false}, {45, 0x1305, true},
               {50, 0x1403, false}, {137, 0x3100, true}, {175, 0xFFFE, false}};
  for (const auto& c : cases) {
    device->clearLog();
    uint16_t word = static_cast<uint16_t>(0x4000 + c.id);
    const auto r = c.offsetForm ? board->SetCameraParam(static_cast<tagE_PRMID>(c.id), &word, 2, 3)
                                : board->SetCameraParam(static_cast<tagE_PRMID>(c.id), &word, 2);
    ASSERT_EQ(r, MAL_OK) << c.id;
    const auto loads = device->requestsOf(0x80002324);
    ASSERT_EQ(loads.size(), 1u) << c.id;
    EXPECT_EQ(field<uint16_t>(loads[0].input, 0), c.address) << c.id;
    EXPECT_EQ(device->param(c.address, c.offsetForm ? 3 : 0), word) << c.id;
  }
}

TEST_P(QZ510Model0, LookUpTablesMoveAsOneBlock) {
  std::vector<uint16_t> table(2048);
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint16_t>(i * 3);
  ASSERT_EQ(board->SetCameraParam(static_cast<tagE_PRMID>(56), table.data(), 4096), MAL_OK);
  std::vector<uint16_t> back(5000, 0xFFFF);
  long length = 10000;
  ASSERT_EQ(board->GetCameraParam(static_cast<tagE_PRMID>(56), back.data(), &length), MAL_OK);
  EXPECT_EQ(length, 8192);
  EXPECT_EQ(back[2047], table[2047]);
  EXPECT_EQ(back[2048], 0);  // the rest of the table was never written
  EXPECT_EQ(back[4096], 0xFFFF);
  EXPECT_TRUE(device->sentWords().empty());
}

TEST_P(QZ510Model0, IdentityAndVersion) {
  char name[32] = {};
  EXPECT_EQ(board->GetVirtualName(name, 17), 0);
  EXPECT_EQ(name[0], '\0');
  EXPECT_EQ(board->GetVirtualName(name, 18), 1);
  EXPECT_STREQ(name, "CCameraBoardQZ510");
  EXPECT_EQ(board->GetVirtualName(name, 0), 0);
  EXPECT_EQ(board->GetVirtualLevel(), VIRTUAL_REAL);
  char version[32] = {};
  ASSERT_EQ(board->GetVersion(version), MAL_OK);
  unsigned a, b, c, d;
  EXPECT_EQ(std::sscanf(version, "%u.%u.%u.%u", &a, &b, &c, &d), 4);
  tagE_CONFIGSTATUS status{};
  ASSERT_EQ(board->GetFPGAConfigurationStatus(&status), MAL_OK);
  EXPECT_EQ(status, CONFIG_CONFIGURED);
}

struct WordCase {
  uint16_t word;
  bool second;
  int event;
};

TEST_P(QZ510Model0, NotificationWordsBecomeCameraEvents) {
  const WordCase cases[] = {
      {0x0001, false, CAM_INIT_COMPLETE}, {0x0005, false, CAM_ERROR_HAPPEN},
      {0x0006, false, CAM_LIGHT_PATH_SHUTTER_COMPLETE}, {0x000A, false, CAM_QZ630_CAMERAHEAD_INIT_COMPLETE},
      {0x000D, false, CAM_LNK_SEND_FRAME_COMPLETE}, {0x000F, false, CAM_LNK_FRAME_RECEIVE},
      {0x0014, false, CAM_QZ630_CAMERAHEAD_POWER_ON_COMPLETE}, {0x0202, false, CAM_SIA_CAPTURE_COMPLETE_SINGLE},
      {0x0209, false, CAM_SIA_CAPTURE_DARK_START}, {0x0F03, false, CAM_UPDATE_STOP},
      {0x0F06, false, CAM_CU_UPDATE_MODE_CHANGE_COMPLETE}, {0x0203, true, CAM_SIA_CAPTURE_COMPLETE_SHIFT},
      {0x000E, true, CAM_LNK_FRAME_RECEIVE_READY},
  };
  size_t n = 0;
  for (const auto& c : cases) {
    device->raiseWord(0x7777, c.second);  // ignored word
    device->raiseWord(c.word, c.second, n % 2 == 0);
    ASSERT_TRUE(calls.waitFor(++n)) << std::hex << c.word;
    const auto call = calls.snapshot().back();
    EXPECT_EQ(call.message, c.event) << std::hex << c.word;
    EXPECT_EQ(call.p2, board.get());
    EXPECT_EQ(call.wParam, 0u);
  }
  EXPECT_EQ(calls.count(), n);
  // 0x000E acknowledged the second channel with factor 14.
  const auto acks = device->requestsOf(0x80002350);
  ASSERT_FALSE(acks.empty());
  EXPECT_EQ(field<uint16_t>(acks.back().input, 0), 0x100E);
}

TEST_P(QZ510Model0, SerialLinkWordsGoToTheirThreadsInsteadOfCallbacks) {
  platform::createThreadQueue();
  board->SetUplinkReceiveThreadID(platform::currentThreadId());
  device->raiseWord(0x000F);
  auto m = platform::getThreadMessage(3000ms);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->message, static_cast<uint32_t>(MM_CAMERA_NOTIFY));
  EXPECT_EQ(m->wParam, 0u);
  EXPECT_EQ(m->lParam, 0);
  device->raiseWord(0x0001);  // a later event shows nothing else was delivered
  ASSERT_TRUE(calls.waitFor(1));
  EXPECT_EQ(calls.snapshot()[0].message, CAM_INIT_COMPLETE);
  board->SetUplinkReceiveThreadID(0);
  platform::closeThreadQueue();
}

TEST_P(QZ510Model0, FramesArriveThroughTheMessageThread) {
  ASSERT_EQ(board->SetNumberOfChannels(MAL_CHANNEL_1), MAL_OK);
  ASSERT_EQ(board->SetBitsPerSample(8), MAL_OK);
  ASSERT_EQ(board->SetActiveExtent(MAL_AXIS_X, 64, 0), MAL_OK);
  ASSERT_EQ(board->SetActiveExtent(MAL_AXIS_Y, 16, 0), MAL_OK);
  ASSERT_EQ(board->PrepareToScan(MM_READDATA_COMPLETE, 1024, 1, 0, 1, 1, 0), MAL_OK);
  EXPECT_EQ(field<uint32_t>(device->requestsOf(0x80002140).back().input, 12), 16u);  // the line count itself
  ASSERT_EQ(board->StartScan(MAL_SCAN_CONTINUOUS), MAL_OK);
  void* data = nullptr;
  ASSERT_EQ(board->ReadData(nullptr, &data, 0), MAL_OK);
  ASSERT_TRUE(device->produceFrame([](size_t i) { return static_cast<uint8_t>(i); }));
  ASSERT_TRUE(calls.waitFor(1));
  EXPECT_EQ(calls.snapshot()[0].message, MM_READDATA_COMPLETE);
  EXPECT_NE(calls.snapshot()[0].thread, board->WaitEventsThreadId());
  EXPECT_EQ(static_cast<uint8_t*>(data)[200], 200);
  ASSERT_EQ(board->StopScan(MAL_SCAN_CONTINUOUS), MAL_OK);
}

INSTANTIATE_TEST_SUITE_P(Model0, QZ510Model0, ::testing::Values(0));

struct QZ510Packets : QZ510 {};

TEST_P(QZ510Packets, PacketsAreWholeLinesOrLinesAfterTheHeader) {
  ASSERT_EQ(board->SetNumberOfChannels(MAL_CHANNEL_1), MAL_OK);
  ASSERT_EQ(board->SetBitsPerSample(8), MAL_OK);
  ASSERT_EQ(board->SetActiveExtent(MAL_AXIS_X, 1024, 0), MAL_OK);
  // Thirteen and a half lines, or one and a half lines after a 12288-byte header.
  const auto r = board->PrepareToScan(MM_READDATA_COMPLETE, 13824, 0, 0, 0, 1, 0);
  if (GetParam() <= 2) {
    EXPECT_EQ(r, MAL_ERR_NOT_SUPPORTED);
  } else {
    EXPECT_EQ(r, MAL_OK);
    EXPECT_EQ(board->PrepareToScan(MM_READDATA_COMPLETE, 12288, 0, 0, 0, 1, 0), MAL_ERR_INVALID_PARAM);
  }
  // Later models wait for the head only for words 0x1100 to 0x12FF.
  device->setInstructionsComplete(false);
  const auto wait = board->InstructCamera(static_cast<tagE_INSID>(37));  // 0x100A
  EXPECT_EQ(wait, GetParam() >= 3 ? MAL_OK : MAL_ERR_TIMEOUT);
}

INSTANTIATE_TEST_SUITE_P(Models, QZ510Packets, ::testing::Values(1, 4));

}  // namespace
