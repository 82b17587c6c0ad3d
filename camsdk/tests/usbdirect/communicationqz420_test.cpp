// The USB-direct link against the simulated QZ2USB driver module, loaded as
// an installed driver from a system folder of the test's own.
#include "usbdirect/communicationqz420.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "platform/device_io.h"
#include "platform/message_queue.h"
#include "qz2usb_fixture.h"

namespace {

using namespace std::chrono_literals;
using qz2usbtest::Qz2usbSystem;

constexpr uint32_t kFrameLength = 1940 * 1456 * 3 + 64;
constexpr char kOneCamera[] = "[Camera0]\nModel=QZ420-CU\n";

std::vector<QZ2USB_CALL> Calls() {
  std::vector<QZ2USB_CALL> calls(qz2usb_log_count());
  for (size_t i = 0; i < calls.size(); ++i) qz2usb_log_get(i, &calls[i]);
  return calls;
}

// The command block of one request as the driver sees it.
std::vector<uint8_t> Block(uint16_t code, uint16_t length, std::initializer_list<uint32_t> words = {}) {
  std::vector<uint8_t> block(65540, 0);
  std::memcpy(block.data(), &code, 2);
  std::memcpy(block.data() + 2, &length, 2);
  size_t at = 4;
  for (uint32_t w : words) {
    std::memcpy(block.data() + at, &w, 4);
    at += 4;
  }
  return block;
}

uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// ---- the simulated driver through the platform alone ------------------------------

class Qz2usbDriver : public Qz2usbSystem {};

TEST_F(Qz2usbDriver, AnswersCommandsAndFramesThroughThePlatform) {
  Install(kOneCamera);
  const auto paths = platform::deviceInterfaces(GUID_QZ420_DEVICE_INTERFACE);
  ASSERT_EQ(paths.size(), 1u);
  auto device = platform::DeviceHandle::open(paths[0], platform::kGenericRead | platform::kGenericWrite, 3, nullptr);
  ASSERT_TRUE(device);
  auto send = [&](uint32_t request, std::vector<uint8_t> block) {
    EXPECT_EQ(device->ioControl(request, block.data(), block.size(), block.data(), block.size()),
              platform::IoStatus::Success);
    return block;
  };
  auto model = send(IOCTL_QZ2USB_READ_COMMAND, Block(0x8001, 32));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(model.data() + 4)), "QZ420-CU");
  EXPECT_EQ(model[2] | model[3] << 8, 32);

  send(IOCTL_QZ2USB_WRITE_COMMAND, Block(0x8059, 4, {4500}));
  EXPECT_EQ(Word(send(IOCTL_QZ2USB_READ_COMMAND, Block(0x8059, 4)), 4), 4500u);
  // A range read gives the value, then minimum and maximum.
  auto range = send(IOCTL_QZ2USB_READ_COMMAND, Block(0x8022, 12));
  EXPECT_EQ(Word(range, 4), 1920u);
  EXPECT_EQ(Word(range, 12), 1940u);

  for (auto [code, value] : {std::pair<uint16_t, uint32_t>{0x8022, 1920}, {0x8023, 1440}, {0x8028, 1}, {0x802A, 1}})
    send(IOCTL_QZ2USB_WRITE_COMMAND, Block(code, 4, {value}));
  auto pipe = platform::DeviceHandle::open(paths[0] + "\\PIPE00", platform::kGenericRead, 1, nullptr);
  ASSERT_TRUE(pipe);
  std::vector<uint8_t> frame(kFrameLength);
  platform::Event done(platform::Event::Reset::Manual);
  platform::Overlapped overlapped{&done, nullptr};
  const auto status = pipe->read(frame.data(), frame.size(), overlapped);
  ASSERT_TRUE(status == platform::IoStatus::Success || status == platform::IoStatus::Pending);
  ASSERT_TRUE(done.wait(5s));
  size_t bytes = 0;
  EXPECT_EQ(platform::DeviceHandle::result(overlapped, &bytes, false), platform::IoStatus::Success);
  EXPECT_EQ(bytes, 64u + 1920u * 1440u * 3u);
  EXPECT_EQ(frame[10] | frame[11] << 8, 1920);
  EXPECT_EQ(frame[8] | frame[9] << 8, 1440);
}

TEST_F(Qz2usbDriver, NoSettingsFileNoCamera) {
  Install("");
  EXPECT_TRUE(platform::deviceInterfaces(GUID_QZ420_DEVICE_INTERFACE).empty());
  EXPECT_EQ(qz2usb_camera_count(), 0);
}

TEST_F(Qz2usbDriver, OneInterfacePerCameraSection) {
  Install("[Camera0]\n[Camera3]\nModel=QZ450-CU\nSerial=AB12\n");
  EXPECT_EQ(platform::deviceInterfaces(GUID_QZ420_DEVICE_INTERFACE).size(), 2u);
  CCommunicationQZ420 link;
  ASSERT_EQ(link.Initialize(1, 0), 1);
  uint8_t text[32] = {};
  uint32_t count = 32;
  ASSERT_EQ(link.GetCameraParam(ID_CAM_CMD_MODEL_NAME, text, &count), 1);
  EXPECT_STREQ(reinterpret_cast<char*>(text), "QZ450-CU");
  count = 16;
  ASSERT_EQ(link.GetCameraParam(ID_CAM_CMD_SERIAL_NUMBER, text, &count), 1);
  EXPECT_STREQ(reinterpret_cast<char*>(text), "AB12");
}

// ---- opening, parameters, raw access --------------------------------------------------

class LinkTest : public Qz2usbSystem {
 protected:
  void SetUp() override { Install(kOneCamera); }
};

TEST_F(LinkTest, InitializeBeyondTheCamerasFailsWith5AndKeepsNothingOpen) {
  CCommunicationQZ420 link;
  EXPECT_EQ(link.Initialize(1, kFrameLength), 0);
  EXPECT_EQ(link.GetLastError(), kCAM_API_LIB_INITIALIZE_ERROR);
  EXPECT_FALSE(link.IsOpen());
  EXPECT_TRUE(link.FrameRecords().empty());
  EXPECT_EQ(qz2usb_open_handles(0), 0);
  EXPECT_EQ(link.Initialize(-1, 0), 0);
}

TEST_F(LinkTest, FrameLengthDecidesTheRecords) {
  {
    CCommunicationQZ420 probe;
    ASSERT_EQ(probe.Initialize(0, 0), 1);
    EXPECT_EQ(qz2usb_open_handles(0), 2);  // device and pipe
    EXPECT_TRUE(probe.FrameRecords().empty());
  }
  EXPECT_EQ(qz2usb_open_handles(0), 0);
  CCommunicationQZ420 link;
  ASSERT_EQ(link.Initialize(0, kFrameLength), 1);
  ASSERT_EQ(link.FrameRecords().size(), 2u);
  EXPECT_EQ(link.FrameLength(), 8473984u);
  for (const auto& record : link.FrameRecords()) {
    EXPECT_TRUE(record->buffer);
    EXPECT_EQ(record->inUse, 0);
  }
  EXPECT_EQ(link.Finalize(), 1);
  EXPECT_TRUE(link.FrameRecords().empty());
  EXPECT_EQ(qz2usb_open_handles(0), 0);
}

TEST_F(LinkTest, TableHoldsEveryIdentifierButFour) {
  EXPECT_EQ(QZ420ParamTable().size(), 65u);
  EXPECT_EQ(FindQZ420Param(4), nullptr);
  EXPECT_EQ(FindQZ420Param(66), nullptr);
  EXPECT_EQ(FindQZ420Param(-1), nullptr);
  const QZ420ParamRow& pair = *FindQZ420Param(ID_CAM_CMD_AE_EXPOSURE_LIMIT);
  EXPECT_EQ(pair.code, 0x8033);
  EXPECT_EQ(pair.code2, 0x8034);
  EXPECT_EQ(pair.readerSlot, 54);
  EXPECT_EQ(pair.writerSlot, 53);
  EXPECT_EQ(FindQZ420Param(ID_CAM_CMD_REG_8035)->variant, QZ420Variant::Signed);
  EXPECT_EQ(FindQZ420Param(ID_CAM_CMD_BUILD_NUMBER)->readerSlot, 20);
  EXPECT_EQ(FindQZ420Param(ID_CAM_CMD_TEMPERATURE)->readerSlot, 21);
}

TEST_F(LinkTest, WritersCheckTheirCountAndSendNothingOnRefusal) {
  CCommunicationQZ420 link;
  ASSERT_EQ(link.Initialize(0, 0), 1);
  qz2usb_log_clear();
  const uint32_t two[2] = {1, 2};
  EXPECT_EQ(link.SetCameraParam(ID_CAM_CMD_AE_TARGET, two, 2), 0);
  EXPECT_EQ(link.GetLastError(), 106);
  EXPECT_EQ(link.SetCameraParam(ID_CAM_CMD_AE_TARGET, static_cast<const uint32_t*>(nullptr), 1), 0);
  // Read-only and write-only identifiers, and identifiers of another width, are refused without traffic.
  EXPECT_EQ(link.SetCameraParam(ID_CAM_CMD_TEMPERATURE, two, 1), 0);
  uint32_t value = 0, count = 1;
  EXPECT_EQ(link.GetCameraParam(ID_CAM_CMD_STREAM_START, &value, &count), 0);
  EXPECT_EQ(link.SetCameraParam(ID_CAM_CMD_REG_8035, two, 1), 0);
  EXPECT_EQ(link.GetCameraParam(ID_CAM_CMD_AE_TARGET, reinterpret_cast<int32_t*>(&value), &count), 0);
  EXPECT_EQ(link.SetCameraParam(4, two, 1), 0);
  EXPECT_EQ(link.GetCameraParam(66, &value, &count), 0);
  EXPECT_EQ(link.InstructCamera(4), 0);
  EXPECT_EQ(link.InstructCamera(-1), 0);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(link.GetLastError(), 106);  // the refusals above leave the error as it was
}

TEST_F(LinkTest, ShapesReachTheWireInTheirOrder) {
  CCommunicationQZ420 link;
  ASSERT_EQ(link.Initialize(0, 0), 1);
  qz2usb_log_clear();
  const uint32_t area[4] = {10, 8, 1920, 1440};
  ASSERT_EQ(link.SetCameraParam(ID_CAM_CMD_AE_AREA, area, 4), 1);
  auto calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].write, 1);
  EXPECT_EQ(calls[0].code, 0x8047);
  EXPECT_EQ(calls[0].length, 16);
  EXPECT_EQ(std::vector<uint32_t>(calls[0].words, calls[0].words + 4), (std::vector<uint32_t>{1920, 1440, 10, 8}));
  uint32_t back[4] = {}, count = 4;
  ASSERT_EQ(link.GetCameraParam(ID_CAM_CMD_AE_AREA, back, &count), 1);
  EXPECT_EQ(std::vector<uint32_t>(back, back + 4), std::vector<uint32_t>(area, area + 4));

  // A range: minimum and maximum, count 2.
  uint32_t range[2] = {}, rangeCount = 5;
  ASSERT_EQ(link.GetCameraParam(ID_CAM_CMD_READOUT_WIDTH_RANGE, range, &rangeCount), 1);
  EXPECT_EQ(rangeCount, 2u);
  EXPECT_EQ(range[0], 64u);
  EXPECT_EQ(range[1], 1940u);

  // A pair: two writes, the first code first; the second only after the first went through.
  qz2usb_log_clear();
  const uint32_t limits[2] = {200, 500000};
  ASSERT_EQ(link.SetCameraParam(ID_CAM_CMD_AE_EXPOSURE_LIMIT, limits, 2), 1);
  calls = Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].code, 0x8033);
  EXPECT_EQ(calls[1].code, 0x8034);
  EXPECT_EQ(calls[1].words[0], 500000u);
  qz2usb_log_clear();
  qz2usb_fail_requests(0, 1);
  EXPECT_EQ(link.SetCameraParam(ID_CAM_CMD_AE_EXPOSURE_LIMIT, limits, 2), 0);
  EXPECT_EQ(link.GetLastError(), kCAM_WINAPI_ERROR);
  EXPECT_EQ(Calls().size(), 1u);

  // Value readers of some identifiers leave the caller's count; others set it.
  uint32_t value = 0, keep = 7;
  ASSERT_EQ(link.GetCameraParam(ID_CAM_CMD_READOUT_WIDTH, &value, &keep), 1);
  EXPECT_EQ(value, 1920u);
  EXPECT_EQ(keep, 7u);
  uint32_t set = 7;
  ASSERT_EQ(link.GetCameraParam(ID_CAM_CMD_GAIN, &value, &set), 1);
  EXPECT_EQ(set, 1u);
  // Without a buffer a reader reports its count.
  uint32_t asked = 0;
  ASSERT_EQ(link.GetCameraParam(ID_CAM_CMD_COLOR_MATRIX, static_cast<int32_t*>(nullptr), &asked), 1);
  EXPECT_EQ(asked, 9u);
  int32_t matrix[9] = {};
  asked = 9;
  ASSERT_EQ(link.GetCameraParam(ID_CAM_CMD_COLOR_MATRIX, matrix, &asked), 1);
  EXPECT_EQ(matrix[0], 256);
  EXPECT_EQ(matrix[4], 256);
  const uint32_t build[2] = {};
  (void)build;
  uint32_t builds[2] = {}, buildCount = 1;
  EXPECT_EQ(link.GetCameraParam(ID_CAM_CMD_BUILD_NUMBER, builds, &buildCount), 0);
}

TEST_F(LinkTest, TextReadersNeedTheirWholeBuffer) {
  CCommunicationQZ420 link;
  ASSERT_EQ(link.Initialize(0, 0), 1);
  struct Case {
    int32_t id;
    uint32_t count;
    int result;
    tagCAM_ERROR error;
  } cases[] = {
      {ID_CAM_CMD_MODEL_NAME, 31, 0, kCAM_API_INTERNAL_ERROR},
      {ID_CAM_CMD_VENDER_NAME, 8, 0, kCAM_API_INTERNAL_ERROR},
      {ID_CAM_CMD_DEVICE_VERSION, 31, 0, kCAM_NO_ERROR},
      {ID_CAM_CMD_SERIAL_NUMBER, 15, 0, kCAM_NO_ERROR},
      {ID_CAM_CMD_SERIAL_NUMBER, 16, 1, kCAM_NO_ERROR},
      {ID_CAM_CMD_MODEL_NAME, 40, 1, kCAM_NO_ERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    CCommunicationQZ420 fresh;
    ASSERT_EQ(fresh.Initialize(0, 0), 1);
    uint8_t text[40] = {};
    uint32_t count = c.count;
    EXPECT_EQ(fresh.GetCameraParam(c.id, text, &count), c.result);
    EXPECT_EQ(fresh.GetLastError(), c.error);
    if (c.result) {
      EXPECT_EQ(count, c.id == ID_CAM_CMD_SERIAL_NUMBER ? 16u : 32u);
    }
  }
}

TEST_F(LinkTest, RawAccessErrorsAndBoundedAnswers) {
  CCommunicationQZ420 closed;
  uint16_t word = 0;
  EXPECT_EQ(closed.ReadCommandWords(0x8031, &word, 1), 0);
  EXPECT_EQ(closed.GetLastError(), kCAM_API_INTERNAL_ERROR);

  CCommunicationQZ420 link;
  ASSERT_EQ(link.Initialize(0, 0), 1);
  const uint16_t two = 2;
  ASSERT_EQ(link.WriteCommandWords(0x8031, &two, 1), 1);
  uint32_t mode = 0, count = 1;
  ASSERT_EQ(link.GetCameraParam(ID_CAM_CMD_AE_MODE, &mode, &count), 1);
  EXPECT_EQ(mode, 2u);
  ASSERT_EQ(link.ReadCommandWords(0x8031, &word, 1), 1);
  EXPECT_EQ(word, 2);

  // An answer longer than asked is cut at the caller's buffer.
  qz2usb_overlong_answers(0, 1);
  uint32_t guarded[4] = {0, 0, 0xA5A5A5A5u, 0xA5A5A5A5u};
  ASSERT_EQ(link.ReadCommandDwords(0x8039, guarded, 2), 1);
  EXPECT_EQ(guarded[0], 256u);
  EXPECT_EQ(guarded[2], 0xA5A5A5A5u);
  EXPECT_EQ(guarded[3], 0xA5A5A5A5u);
  qz2usb_overlong_answers(0, 0);

  qz2usb_fail_requests(0, -1);
  EXPECT_EQ(link.ReadCommandDwords(0x8030, guarded, 1), 0);
  EXPECT_EQ(link.GetLastError(), kCAM_WINAPI_ERROR);
  qz2usb_fail_requests(0, 0);

  // A shading block longer than the 16-bit length would go out cut short: refused.
  std::vector<uint32_t> block(16384, 1);
  qz2usb_log_clear();
  EXPECT_EQ(link.SetCameraParam(ID_CAM_CMD_SHADING_DATA, block.data(), 16384), 0);
  EXPECT_EQ(link.GetLastError(), 106);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(link.SetCameraParam(ID_CAM_CMD_SHADING_DATA, block.data(), 16383), 1);
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].length, 65532);
}

TEST_F(LinkTest, SysVersionIsTheDriverFilesVersion) {
  CCommunicationQZ420 link;
  char text[64] = {};
  ASSERT_EQ(link.GetSysVersion(text, sizeof text), 1);
  EXPECT_STREQ(text, "3.2.0.14");
  char shortText[4] = {'x', 'x', 'x', 'x'};
  ASSERT_EQ(link.GetSysVersion(shortText, sizeof shortText), 1);
  EXPECT_STREQ(shortText, "3.2");
  // Without the 64-bit driver the 32-bit name is read.
  std::filesystem::remove(drivers_ / "QZ2USB3X64.sys.version");
  std::ofstream(drivers_ / "QZ2USB3.sys.version") << "FileVersion=2.5.1.3\n";
  ASSERT_EQ(link.GetSysVersion(text, sizeof text), 1);
  EXPECT_STREQ(text, "2.5.1.3");
  std::filesystem::remove(drivers_ / "QZ2USB3.sys.version");
  EXPECT_EQ(link.GetSysVersion(text, sizeof text), 0);
}

// ---- request threads ---------------------------------------------------------------------

class LinkThreads : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    platform::createThreadQueue();
    ASSERT_EQ(link_.Initialize(0, kFrameLength), 1);
    link_.SetReceiveThreadId(platform::currentThreadId());
    qz2usb_set_frame_interval(0, 2000);
  }
  void TearDown() override {
    link_.Finalize();
    platform::closeThreadQueue();
    LinkTest::TearDown();
  }
  void Stream(uint32_t width, uint32_t height) {
    const uint32_t w = width, h = height, one = 1;
    ASSERT_EQ(link_.SetCameraParam(ID_CAM_CMD_READOUT_WIDTH, &w, 1), 1);
    ASSERT_EQ(link_.SetCameraParam(ID_CAM_CMD_READOUT_HEIGHT, &h, 1), 1);
    ASSERT_EQ(link_.SetCameraParam(ID_CAM_CMD_STREAM_ENABLE, &one, 1), 1);
    ASSERT_EQ(link_.SetCameraParam(ID_CAM_CMD_STREAM_START, &one, 1), 1);
  }
  std::optional<platform::ThreadMessage> Next(std::chrono::milliseconds wait = 5000ms) {
    return platform::getThreadMessage(wait);
  }
  static double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }
  CCommunicationQZ420 link_;
};

TEST_F(LinkThreads, LiveFramesFillTheRecordsInTurn) {
  Stream(1920, 1440);
  ASSERT_EQ(link_.InstructCamera(ID_INSTRUCT_LV_START), 1);
  EXPECT_EQ(link_.StartRequestThread_Lv(), 1);  // a second start starts nothing
  uint32_t last = 0;
  for (int i = 0; i < 6; ++i) {
    auto m = Next();
    ASSERT_TRUE(m);
    ASSERT_EQ(m->message, WM_QZ420_FRAME);
    ASSERT_EQ(m->lParam, 0);
    auto* record = reinterpret_cast<tagQZ420_FRAME_RECORD*>(m->wParam);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->inUse, 1);
    EXPECT_EQ(record->width, 1920u);
    EXPECT_EQ(record->height, 1440u);
    EXPECT_EQ(record->payloadSize, 1920u * 1440u * 3u);
    EXPECT_EQ(record->bytesPerPixel, 3u);
    EXPECT_EQ(record->bitsPerChannel, 8u);
    EXPECT_EQ(record->sequenceNumber, last + 1);
    EXPECT_GT(record->exposure, 0u);
    EXPECT_GE(record->focusValue, 1000u);
    last = record->sequenceNumber;
    link_.ReleaseFrame(record);
  }
  EXPECT_EQ(link_.InstructCamera(ID_INSTRUCT_LV_STOP), 1);
  // One thread read all along: frames plus at most the read cancelled by the stop.
  EXPECT_LE(qz2usb_reads_received(0), 8);
}

TEST_F(LinkThreads, BothRecordsHeldMeansNoReadAndNoSpinning) {
  Stream(640, 480);
  ASSERT_EQ(link_.StartRequestThread_Lv(), 1);
  auto first = Next(), second = Next();
  ASSERT_TRUE(first && second);
  ASSERT_NE(first->wParam, 0u);
  ASSERT_NE(second->wParam, 0u);
  const auto reads = qz2usb_reads_received(0);
  const double cpu = CpuSeconds();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(qz2usb_reads_received(0), reads);
  EXPECT_FALSE(platform::peekThreadMessage());
  EXPECT_LT(CpuSeconds() - cpu, 0.1);  // a scanning thread would burn the whole half second
  link_.ReleaseFrame(reinterpret_cast<tagQZ420_FRAME_RECORD*>(first->wParam));
  auto third = Next();
  ASSERT_TRUE(third);
  EXPECT_EQ(third->wParam, first->wParam);
}

TEST_F(LinkThreads, ReadErrorPostsTwoAndEndsTheThread) {
  Stream(640, 480);
  qz2usb_fail_reads(0, 1);
  ASSERT_EQ(link_.StartRequestThread_Lv(), 1);
  auto m = Next();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->wParam, 0u);
  EXPECT_EQ(m->lParam, kQZ420ReadFailed);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(qz2usb_reads_received(0), 1);
  // The ended thread is kept until a stop joins it.
  qz2usb_fail_reads(0, 0);
  EXPECT_EQ(link_.StartRequestThread_Lv(), 1);
  EXPECT_FALSE(Next(200ms));
  EXPECT_EQ(link_.StopRequestThread_Lv(), 1);
  ASSERT_EQ(link_.StartRequestThread_Lv(), 1);
  m = Next();
  ASSERT_TRUE(m);
  EXPECT_NE(m->wParam, 0u);
}

TEST_F(LinkThreads, StopCancelsAStalledReadAndPostsNothing) {
  Stream(640, 480);
  qz2usb_stall(0, 1);
  ASSERT_EQ(link_.StartRequestThread_Lv(), 1);
  std::this_thread::sleep_for(100ms);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(link_.StopRequestThread_Lv(), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_FALSE(Next(200ms));
}

TEST_F(LinkThreads, FinalizeAndDeleteStopTheThreadsFirst) {
  Stream(640, 480);
  ASSERT_EQ(link_.StartRequestThread_Lv(), 1);
  ASSERT_EQ(link_.StartRequestThread_Sia(), 1);
  ASSERT_TRUE(Next());
  // Freed buffers under a running read would show under the address sanitizer.
  EXPECT_EQ(link_.Finalize(), 1);
  EXPECT_FALSE(link_.IsOpen());
  while (platform::peekThreadMessage()) {
  }
  {
    auto other = std::make_unique<CCommunicationQZ420>();
    ASSERT_EQ(other->Initialize(0, kFrameLength), 1);
    other->SetReceiveThreadId(platform::currentThreadId());
    qz2usb_stall(0, 1);
    ASSERT_EQ(other->StartRequestThread_Lv(), 1);
    ASSERT_EQ(other->StartRequestThread_Sia(), 1);
    std::this_thread::sleep_for(50ms);
    const auto start = std::chrono::steady_clock::now();
    other.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  }
  EXPECT_FALSE(Next(100ms));
}

TEST_F(LinkThreads, StillThreadReadsOneFrame) {
  Stream(640, 480);
  ASSERT_EQ(link_.InstructCamera(ID_INSTRUCT_SIA_START), 1);
  auto m = Next();
  ASSERT_TRUE(m);
  auto* record = reinterpret_cast<tagQZ420_FRAME_RECORD*>(m->wParam);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->sequenceNumber, 0u);
  EXPECT_EQ(record->width, 640u);
  EXPECT_EQ(record->brightness, 0u);  // a still leaves it
  EXPECT_EQ(link_.InstructCamera(ID_INSTRUCT_SIA_START), 1);  // kept until joined: nothing new
  EXPECT_FALSE(Next(200ms));
  EXPECT_EQ(link_.InstructCamera(ID_INSTRUCT_SIA_STOP), 1);
  link_.ReleaseFrame(record);
  ASSERT_EQ(link_.InstructCamera(ID_INSTRUCT_SIA_START), 1);
  EXPECT_TRUE(Next());
}

TEST_F(LinkThreads, SilentPipeTimesOutAfterThirtySeconds) {
  Stream(640, 480);
  qz2usb_stall(0, 1);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(link_.StartRequestThread_Lv(), 1);
  auto m = Next(40000ms);
  ASSERT_TRUE(m);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 29s);
  EXPECT_EQ(m->wParam, 0u);
  EXPECT_EQ(m->lParam, kQZ420ReadTimeout);
}

}  // namespace
