// The serial link of the frame-grabber cameras, through the exported calls:
// open and close, frames sent and echoed back by the simulated head, the send
// queue and its time-out, broken frames from the head, and the threads'
// end at close and at delete.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "boardlayer/CameraBoardQZSimulator.h"
#include "entry/cameraregistry.h"
#include "framegrabber/cameraqz620.h"
#include "framegrabber/cameraqz630.h"
#include "platform/message_queue.h"
#include "sdktest.h"

using namespace std::chrono_literals;

namespace {

// What the head was asked, and what it is told to do differently.
struct HeadScript {
  std::mutex lock;
  std::vector<int> instructions;
  std::vector<int> parametersWritten, parametersRead;
  std::map<int, std::vector<uint16_t>> lastWrite;
  struct Downlink {
    unsigned long offset, count, first;
  };
  std::vector<Downlink> downlink;
  std::atomic<bool> holdSends{false};                 // the head takes frames and never confirms them
  std::optional<uint32_t> uplinkFirstWord;            // what the first uplink word reads
  std::optional<uint32_t> linkStatusWord;             // the 32-bit link status word
  template <class T>
  T copy(const T& v) {
    std::lock_guard l(lock);
    return v;
  }
  bool touched(int parameter) {
    std::lock_guard l(lock);
    return std::count(parametersWritten.begin(), parametersWritten.end(), parameter) +
               std::count(parametersRead.begin(), parametersRead.end(), parameter) >
           0;
  }
};

class ScriptedHeadBoard final : public CCameraBoardQZSimulator {
 public:
  explicit ScriptedHeadBoard(HeadScript& script) : script_(script) {}
  using CCameraBoardQZSimulator::GetCameraParam;
  using CCameraBoardQZSimulator::SetCameraParam;
  tagMALRESULT InstructCamera(tagE_INSID id) override {
    {
      std::lock_guard l(script_.lock);
      script_.instructions.push_back(static_cast<int>(id));
    }
    if (id == 47 && script_.holdSends) return MAL_OK;
    return CCameraBoardQZSimulator::InstructCamera(id);
  }
  tagMALRESULT SetCameraParam(tagE_PRMID id, uint16_t* data, long length) override {
    {
      std::lock_guard l(script_.lock);
      script_.parametersWritten.push_back(static_cast<int>(id));
      script_.lastWrite[static_cast<int>(id)].assign(data, data + length / 2);
    }
    return CCameraBoardQZSimulator::SetCameraParam(id, data, length);
  }
  tagMALRESULT GetCameraParam(tagE_PRMID id, uint16_t* data, long* length) override {
    std::optional<uint32_t> status;
    {
      std::lock_guard l(script_.lock);
      script_.parametersRead.push_back(static_cast<int>(id));
      status = script_.linkStatusWord;
    }
    if (id == 103 && status && *length == 4) {
      data[0] = static_cast<uint16_t>(*status);
      data[1] = static_cast<uint16_t>(*status >> 16);
      return MAL_OK;
    }
    return CCameraBoardQZSimulator::GetCameraParam(id, data, length);
  }
  tagMALRESULT WriteRegister(tagMAL_SPACE space, unsigned long offset, unsigned long count,
                             unsigned long* values) override {
    if (space == 0 && offset == 0x44000 && count > 0) {
      std::lock_guard l(script_.lock);
      script_.downlink.push_back({offset, count, values[0]});
    }
    return CCameraBoardQZSimulator::WriteRegister(space, offset, count, values);
  }
  tagMALRESULT ReadRegister(tagMAL_SPACE space, unsigned long offset, unsigned long count,
                            unsigned long* values) override {
    const tagMALRESULT r = CCameraBoardQZSimulator::ReadRegister(space, offset, count, values);
    std::lock_guard l(script_.lock);
    if (r == MAL_OK && space == 0 && offset == 0x40000 && count > 0 && script_.uplinkFirstWord)
      values[0] = *script_.uplinkFirstWord;
    return r;
  }

 private:
  HeadScript& script_;
};

class LinkQZ630 final : public CCameraQZ630 {
 public:
  explicit LinkQZ630(HeadScript& script) : script_(script) {}
  ~LinkQZ630() override { Exit(); }
  int CreateCameraBoard(int32_t) override {
    m_pCCameraDriver = new ScriptedHeadBoard(script_);
    return 1;
  }
  using CCameraQZ::m_dwDownlinkSendThreadId;
  using CCameraQZ::m_dwLnkTimeout;
  using CCameraQZ::m_dwUplinkReceiveThreadId;

 private:
  HeadScript& script_;
};

struct Report {
  int id;
  uint64_t wParam;
  int error;
  std::chrono::steady_clock::time_point at;
  std::vector<uint8_t> frame;  // a received frame, length prefix included
};

class LinkApp {
 public:
  static void Callback(void* handle, tagCAM_CALLBACK_ID id, uint64_t wParam, int64_t, tagCAM_ERROR error, void* user) {
    auto* self = static_cast<LinkApp*>(user);
    Report report{id, wParam, error, std::chrono::steady_clock::now(), {}};
    if (id == kCAM_LNK_RECEIVE && wParam != 0) {
      // The frame is the application's to copy out before more arrive.
      const auto* bytes = reinterpret_cast<const uint8_t*>(wParam);
      const size_t length = std::min<size_t>(bytes[0] | bytes[1] << 8, 644);
      report.frame.assign(bytes, bytes + length);
    }
    if (self->onReport) self->onReport(static_cast<CAM_HANDLE>(handle), report);
    {
      std::lock_guard l(self->lock_);
      self->all_.push_back(std::move(report));
    }
    self->wake_.notify_all();
  }
  std::vector<Report> of(int id) {
    std::lock_guard l(lock_);
    std::vector<Report> out;
    for (const auto& r : all_)
      if (r.id == id) out.push_back(r);
    return out;
  }
  bool waitFor(int id, size_t n, std::chrono::seconds limit = 30s) {
    std::unique_lock l(lock_);
    return wake_.wait_for(l, limit, [&] {
      return static_cast<size_t>(std::count_if(all_.begin(), all_.end(), [&](const Report& r) { return r.id == id; })) >= n;
    });
  }
  // Set before the reports it concerns can come.
  std::function<void(CAM_HANDLE, Report&)> onReport;

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<Report> all_;
};

std::vector<int> errorsOf(const std::vector<Report>& reports) {
  std::vector<int> out;
  for (const auto& r : reports) out.push_back(r.error);
  return out;
}

int lastErrorOf(CAM_HANDLE camera) {
  tagCAM_ERROR error{};
  CAM_GetLastErrorEx(camera, 1, &error);
  return error;
}

// The receive and send statuses of the link.
std::pair<int, int> statusesOf(CAM_HANDLE camera) {
  tagCAM_LNK_STATUS receive{}, send{};
  EXPECT_EQ(CAM_LNK_GetReceiveStatus(camera, 1, &receive), 1);
  EXPECT_EQ(CAM_LNK_GetSendStatus(camera, 1, &send), 1);
  return {receive, send};
}

class QZ630Link : public SdkTest {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    enterOwnFolder();
    settings("[VirtualCamera]\nEnumMode=2\nName0=CCameraBoardQZSimulator:QZ630\n[Simulator]\nNoise=0\nBoard=QZ630\n");
    CCameraBoardQZSimulator::SetSettingsFile(dir_ / "Sencor.ini");
    setCameraConstructor(CameraClass::QZ630, [this](uint32_t) -> std::unique_ptr<CCameraCore> {
      auto made = std::make_unique<LinkQZ630>(script);
      model = made.get();
      return made;
    });
    camera = CAM_CreateCameraEx("QZ630:1", 1);
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(CAM_RegisterCallbackEx(camera, &LinkApp::Callback, &app), 1);
    ASSERT_EQ(CAM_InitCameraEx(camera, 0, reinterpret_cast<void*>(1)), 1);
    ASSERT_TRUE(app.waitFor(kCAM_INITCAMERAEX, 1));
  }
  void TearDown() override {
    if (camera) CAM_DeleteCameraEx(camera, 1);
    setCameraConstructor(CameraClass::QZ630, {});
    CCameraBoardQZSimulator::SetSettingsFile({});
    SdkTest::TearDown();
  }
  int lastError() { return lastErrorOf(camera); }
  std::pair<int, int> statuses() { return statusesOf(camera); }
  void open() {
    ASSERT_EQ(CAM_LNK_OpenEx(camera, 1, 115200, 0xFFFFFFFF), 1) << lastError();
  }
  // Both link threads have ended: their queues are gone.
  void expectNoLinkThread(uint32_t uplink, uint32_t downlink) {
    EXPECT_NE(uplink, 0u);
    EXPECT_NE(downlink, 0u);
    EXPECT_FALSE(platform::hasThreadQueue(uplink));
    EXPECT_FALSE(platform::hasThreadQueue(downlink));
  }
  HeadScript script;
  LinkQZ630* model = nullptr;
  CAM_HANDLE camera = nullptr;
  LinkApp app;
};

constexpr auto kReady = std::make_pair(int{kCAM_LNK_READY}, int{kCAM_LNK_READY});
constexpr auto kError = std::make_pair(int{kCAM_LNK_ERROR}, int{kCAM_LNK_ERROR});

TEST_F(QZ630Link, OpenCloseAndTheRefusals) {
  EXPECT_EQ(statuses(), std::make_pair(int{kCAM_LNK_NOT_READY}, int{kCAM_LNK_NOT_READY}));
  open();
  EXPECT_EQ(statuses(), kReady);
  EXPECT_FALSE(script.touched(104));
  EXPECT_EQ(script.copy(script.lastWrite)[102], std::vector<uint16_t>{1});
  const uint32_t uplink = model->m_dwUplinkReceiveThreadId, downlink = model->m_dwDownlinkSendThreadId;
  EXPECT_TRUE(platform::hasThreadQueue(uplink));
  EXPECT_TRUE(platform::hasThreadQueue(downlink));

  uint8_t payload[641] = {};
  uint32_t count = 0;
  struct Case {
    const char* what;
    std::function<int()> call;
    int error;
  } cases[] = {
      {"second open", [&] { return CAM_LNK_Open(camera, 1, 115200); }, 4},
      {"baud rate", [&] { return CAM_LNK_Open(camera, 1, 9600); }, 160},
      {"asynchronous open", [&] { return CAM_LNK_Open(camera, 0, 115200); }, 7},
      {"641 bytes", [&] { return CAM_LNK_Send(camera, 0, payload, 641); }, 159},
      {"no payload", [&] { return CAM_LNK_Send(camera, 0, nullptr, 1); }, 159},
      {"synchronous send", [&] { return CAM_LNK_Send(camera, 1, payload, 1); }, 7},
      {"send count of the QZ630", [&] { return CAM_LNK_GetSendCount(camera, 1, &count); }, 10},
      {"receive count of the QZ630", [&] { return CAM_LNK_GetReceiveCount(camera, 1, &count); }, 10},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), 0) << c.what;
    EXPECT_EQ(lastError(), c.error) << c.what;
  }
  EXPECT_EQ(statuses(), kReady);

  // The head's link status word names the error kind by its bits 16 to 18.
  const std::pair<uint32_t, int> kinds[] = {{0, 0}, {0x10000, 2}, {0x30000, 2}, {0x20000, 3}, {0x40000, 4}, {0xFFFF, 0}};
  for (const auto& [word, kind] : kinds) {
    {
      std::lock_guard l(script.lock);
      script.linkStatusWord = word;
    }
    tagCAM_LNK_ERROR_STATUS status{};
    ASSERT_EQ(CAM_LNK_GetErrorStatus(camera, 1, &status), 1);
    EXPECT_EQ(status, kind) << std::hex << word;
  }
  {
    std::lock_guard l(script.lock);
    script.linkStatusWord.reset();
  }

  ASSERT_EQ(CAM_LNK_Close(camera, 1), 1) << lastError();
  EXPECT_EQ(statuses(), std::make_pair(int{kCAM_LNK_NOT_READY}, int{kCAM_LNK_NOT_READY}));
  expectNoLinkThread(uplink, downlink);
  const auto instructions = script.copy(script.instructions);
  EXPECT_NE(std::find(instructions.begin(), instructions.end(), 45), instructions.end());

  // An option is written as a 16-bit word and read back.
  ASSERT_EQ(CAM_LNK_OpenEx(camera, 1, 19200, 0x12345), 1) << lastError();
  EXPECT_EQ(script.copy(script.lastWrite)[104], std::vector<uint16_t>{0x2345});
  EXPECT_EQ(script.copy(script.lastWrite)[102], std::vector<uint16_t>{0});
  EXPECT_EQ(CAM_LNK_Close(camera, 1), 1);
}

TEST_F(QZ630Link, TheHeadEchoesAFrameBackAfterTheBehaviourDelay) {
  ASSERT_EQ(CAM_EST_SetBehaviorModeEx(camera, 1, static_cast<tagCAM_EST_BEHAVIOR_MODE>(9), 100), 1);
  open();
  std::vector<uint8_t> payload(640);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7 + 3);
  // Inside the callbacks the application asks the link's state, and closes
  // the link when the second echo has come.
  std::atomic<int> sendStatusCalls{0}, closedInside{-1};
  std::vector<int> receiveStatus;
  app.onReport = [&](CAM_HANDLE h, Report& r) {
    if (r.id == kCAM_LNK_SEND) {
      tagCAM_LNK_STATUS s{};
      if (CAM_LNK_GetSendStatus(h, 1, &s) == 1) ++sendStatusCalls;
    }
    if (r.id == kCAM_LNK_RECEIVE) {
      tagCAM_LNK_STATUS s{};
      CAM_LNK_GetReceiveStatus(h, 1, &s);
      receiveStatus.push_back(s);
      if (r.frame.size() == 2) closedInside = CAM_LNK_Close(h, 1);
    }
  };
  ASSERT_EQ(CAM_LNK_Send(camera, 0, payload.data(), 640), 1) << lastError();
  ASSERT_TRUE(app.waitFor(kCAM_LNK_RECEIVE, 1));
  auto sent = app.of(kCAM_LNK_SEND);
  auto received = app.of(kCAM_LNK_RECEIVE);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].error, 0);
  EXPECT_EQ(sent[0].wParam, 0u);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].error, 0);
  // A 642-byte frame of 161 words went down and came back whole.
  auto downlink = script.copy(script.downlink);
  ASSERT_EQ(downlink.size(), 1u);
  EXPECT_EQ(downlink[0].count, 161u);
  EXPECT_EQ(downlink[0].first & 0xFFFF, 642u);
  std::vector<uint8_t> frame = {0x82, 0x02};
  frame.insert(frame.end(), payload.begin(), payload.end());
  EXPECT_EQ(received[0].frame, frame);
  EXPECT_GE(received[0].at - sent[0].at, 80ms);

  // An empty payload goes as a 2-byte frame of one word.
  ASSERT_EQ(CAM_LNK_Send(camera, 0, payload.data(), 0), 1) << lastError();
  ASSERT_TRUE(app.waitFor(kCAM_LNK_RECEIVE, 2));
  downlink = script.copy(script.downlink);
  ASSERT_EQ(downlink.size(), 2u);
  EXPECT_EQ(downlink[1].count, 1u);
  EXPECT_EQ(downlink[1].first & 0xFFFF, 2u);
  EXPECT_EQ(app.of(kCAM_LNK_RECEIVE)[1].frame, (std::vector<uint8_t>{2, 0}));
  EXPECT_EQ(errorsOf(app.of(kCAM_LNK_SEND)), (std::vector<int>{0, 0}));
  EXPECT_EQ(sendStatusCalls, 2);
  EXPECT_EQ(receiveStatus, (std::vector<int>{kCAM_LNK_READY, kCAM_LNK_READY}));
  EXPECT_EQ(closedInside, 1);
  expectNoLinkThread(model->m_dwUplinkReceiveThreadId, model->m_dwDownlinkSendThreadId);
}

TEST_F(QZ630Link, BrokenAndOversizedFramesFromTheHead) {
  open();
  uint8_t buffer[1000];
  auto receive = [&](uint32_t firstWord, uint32_t size, uint32_t* length) {
    {
      std::lock_guard l(script.lock);
      script.uplinkFirstWord = firstWord;
    }
    *length = size;
    return CAM_LNK_Receive(camera, 1, buffer, length);
  };
  uint32_t length = 0;
  // A frame the caller's buffer cannot hold as whole words is refused, and
  // the caller learns the size it needs.
  EXPECT_EQ(receive(642, 643, &length), 0);
  EXPECT_EQ(length, 644u);
  EXPECT_EQ(lastError(), 2);
  EXPECT_EQ(statuses(), kReady);
  EXPECT_EQ(receive(0xABCD0000 | 642, 644, &length), 1);
  EXPECT_EQ(length, 640u);
  EXPECT_EQ(buffer[0] | buffer[1] << 8, 642);
  // Longer than any frame: both directions fail.
  EXPECT_EQ(receive(643, 1000, &length), 0);
  EXPECT_EQ(length, 643u);
  EXPECT_EQ(statuses(), kError);
  // A link in error opens again.
  EXPECT_EQ(CAM_LNK_Open(camera, 1, 57600), 1) << lastError();
  EXPECT_EQ(statuses(), kReady);
  // Shorter than its own length prefix.
  EXPECT_EQ(receive(1, 1000, &length), 0);
  EXPECT_EQ(statuses(), kError);
}

TEST_F(QZ630Link, AFullQueueRefusesTheNextFrame) {
  script.holdSends = true;
  open();
  model->m_dwLnkTimeout = 600000;  // the frame in flight waits for the test, not the clock
  uint8_t payload[4] = {1, 2, 3, 4};
  for (int i = 0; i < 51; ++i) ASSERT_EQ(CAM_LNK_Send(camera, 0, payload, 4), 1) << i;
  ASSERT_EQ(CAM_LNK_Send(camera, 0, payload, 4), 1);
  ASSERT_TRUE(app.waitFor(kCAM_LNK_SEND, 1));
  EXPECT_EQ(errorsOf(app.of(kCAM_LNK_SEND)), std::vector<int>{179});
  EXPECT_EQ(script.copy(script.downlink).size(), 1u);
  // Closing drops the fifty waiting frames, each reported.
  ASSERT_EQ(CAM_LNK_Close(camera, 1), 1);
  ASSERT_TRUE(app.waitFor(kCAM_LNK_SEND, 51));
  auto errors = errorsOf(app.of(kCAM_LNK_SEND));
  EXPECT_EQ(std::count(errors.begin(), errors.end(), 180), 50);
  EXPECT_EQ(errors.size(), 51u);
}

TEST_F(QZ630Link, ASendTimeOutDropsTheWaitingFrames) {
  script.holdSends = true;
  open();
  uint8_t payload[3] = {9, 8, 7};
  for (int i = 0; i < 4; ++i) ASSERT_EQ(CAM_LNK_Send(camera, 0, payload, 3), 1);
  ASSERT_TRUE(app.waitFor(kCAM_LNK_SEND, 4));
  EXPECT_EQ(errorsOf(app.of(kCAM_LNK_SEND)), (std::vector<int>{157, 180, 180, 180}));
  EXPECT_EQ(statuses(), kError);
  // The thread is idle again: the next frame goes to the head.
  script.holdSends = false;
  ASSERT_EQ(CAM_LNK_Send(camera, 0, payload, 3), 1);
  ASSERT_TRUE(app.waitFor(kCAM_LNK_SEND, 5));
  EXPECT_EQ(app.of(kCAM_LNK_SEND)[4].error, 0);
  EXPECT_EQ(script.copy(script.downlink).size(), 2u);
  EXPECT_EQ(CAM_LNK_Close(camera, 1), 1);
}

TEST_F(QZ630Link, DeletingTheCameraClosesAnOpenLink) {
  open();
  const uint32_t uplink = model->m_dwUplinkReceiveThreadId, downlink = model->m_dwDownlinkSendThreadId;
  ASSERT_EQ(CAM_DeleteCameraEx(camera, 1), 1);
  camera = nullptr;
  expectNoLinkThread(uplink, downlink);
  const auto instructions = script.copy(script.instructions);
  const auto opened = std::find(instructions.begin(), instructions.end(), 43);
  ASSERT_NE(opened, instructions.end());
  EXPECT_NE(std::find(opened, instructions.end(), 45), instructions.end());
}

TEST_F(QZ630Link, TheUserOutputIsBit16OfWord108) {
  struct Case {
    uint32_t before;
    bool high;
    uint32_t after;
  } cases[] = {{0xA5A4A5A5, true, 0xA5A5A5A5}, {0xA5A5A5A5, false, 0xA5A4A5A5}, {0xFFFFFFFF, false, 0xFFFEFFFF},
               {0, true, 0x10000}, {0x10000, true, 0x10000}};
  for (const Case& c : cases) {
    uint32_t word = c.before;
    ASSERT_EQ(CAM_EST_SetMemoryDataEx(camera, 1, 108, 1, &word), 1);
    if (c.high)
      model->SetUSERoToHigh();
    else
      model->SetUSERoToLow();
    ASSERT_EQ(CAM_EST_GetMemoryDataEx(camera, 1, 108, 1, &word), 1);
    EXPECT_EQ(word, c.after) << std::hex << c.before;
  }
}

// The QZ630 over the shipped simulated head, as an application meets it.
class QZ630ShippedLink : public SdkTest {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    enterOwnFolder();
    settings("[VirtualCamera]\nEnumMode=2\nName0=CCameraBoardQZSimulator:QZ630\n[Simulator]\nNoise=0\nBoard=QZ630\n");
    CCameraBoardQZSimulator::SetSettingsFile(dir_ / "Sencor.ini");
    camera = CAM_CreateCameraEx("QZ630:1", 1);
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(CAM_RegisterCallbackEx(camera, &LinkApp::Callback, &app), 1);
    ASSERT_EQ(CAM_InitCameraEx(camera, 0, reinterpret_cast<void*>(1)), 1);
    ASSERT_TRUE(app.waitFor(kCAM_INITCAMERAEX, 1));
  }
  void TearDown() override {
    if (camera) CAM_DeleteCameraEx(camera, 1);
    CCameraBoardQZSimulator::SetSettingsFile({});
    SdkTest::TearDown();
  }
  int lastError() { return lastErrorOf(camera); }
  std::pair<int, int> statuses() { return statusesOf(camera); }
  CAM_HANDLE camera = nullptr;
  LinkApp app;
};

TEST_F(QZ630ShippedLink, APollWithNothingWaitingSaysNoFrameAndKeepsTheLinkReady) {
  ASSERT_EQ(CAM_LNK_OpenEx(camera, 1, 115200, 0xFFFFFFFF), 1) << lastError();
  // The board memory outlives a board in its file: the uplink area starts empty here.
  uint32_t empty = 0;
  ASSERT_EQ(CAM_EST_SetMemoryDataEx(camera, 1, 0x41000, 1, &empty), 1) << lastError();
  uint8_t payload[641] = {1, 2, 3};
  EXPECT_EQ(CAM_LNK_Send(camera, 0, payload, 641), 0);
  EXPECT_EQ(lastError(), 159);
  uint8_t buffer[1000];
  for (int poll = 0; poll < 3; ++poll) {
    uint32_t length = sizeof buffer;
    EXPECT_EQ(CAM_LNK_Receive(camera, 1, buffer, &length), 0) << poll;
    EXPECT_EQ(length, 0u) << poll;
    EXPECT_EQ(lastError(), 4) << "the poll's own answer, not the earlier refusal";
    EXPECT_EQ(statuses(), kReady) << poll;
  }
  // A frame the head put there is read as before.
  uint32_t frame[2] = {0x02010005, 0x03};
  ASSERT_EQ(CAM_EST_SetMemoryDataEx(camera, 1, 0x41000, 2, frame), 1) << lastError();
  uint32_t length = sizeof buffer;
  ASSERT_EQ(CAM_LNK_Receive(camera, 1, buffer, &length), 1) << lastError();
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 5), (std::vector<uint8_t>{5, 0, 1, 2, 3}));
  EXPECT_EQ(statuses(), kReady);
  EXPECT_EQ(CAM_LNK_Close(camera, 1), 1);
}

TEST(LinkModels, ModelsWithoutALinkRefuseEveryLinkCall) {
  CCameraQZ620 camera;
  uint8_t byte = 0;
  uint32_t length = 1;
  tagCAM_LNK_STATUS status{};
  const std::function<int()> calls[] = {
      [&] { return camera.LnkUartOpen(1, 115200, 0xFFFFFFFF); }, [&] { return camera.LnkSendFrame(0, &byte, 1); },
      [&] { return camera.LnkReceiveFrame(1, &byte, &length); }, [&] { return camera.LnkGetSendStatus(1, &status); },
      [&] { return camera.LnkUartClose(1); }};
  for (const auto& call : calls) {
    EXPECT_EQ(call(), 0);
    EXPECT_EQ(camera.LastError(), 10);
  }
}

}  // namespace
