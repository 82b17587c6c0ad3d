// The CORE_USB_* functions against the simulated camera behind each door.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "logkit/logkit.h"
#include "platform/device_io.h"
#include "platform/module.h"
#include "platform/named_pipe.h"
#include "wirelink_fixture.h"

namespace wirelink_test {
namespace {

int threadCount() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

TEST(WirelinkExports, ExactlyTheSeventeenFunctions) {
  const auto file = outputDir() / platform::moduleFileName("Wirelink");
  FILE* nm = popen(("nm -D --defined-only " + file.string()).c_str(), "r");
  ASSERT_TRUE(nm);
  std::set<std::string> names;
  char line[512];
  while (std::fgets(line, sizeof line, nm)) {
    char address[64], type[8], name[400];
    if (std::sscanf(line, "%63s %7s %399s", address, type, name) == 3) names.insert(name);
  }
  ASSERT_EQ(pclose(nm), 0);
  const std::set<std::string> expected = {
      "CORE_USB_Enum",           "CORE_USB_Create",           "CORE_USB_Destroy",
      "CORE_USB_SetCallbacks",   "CORE_USB_SetTimeout",       "CORE_USB_GetTimeout",
      "CORE_USB_SetCameraData",  "CORE_USB_GetCameraData",    "CORE_USB_ExecuteCommand",
      "CORE_USB_SetCameraProperty", "CORE_USB_GetCameraProperty", "CORE_USB_StartLiveThread",
      "CORE_USB_StopLiveThread", "CORE_USB_StartStillThread", "CORE_USB_StopStillThread",
      "CORE_USB_StartTrigThread", "CORE_USB_StopTrigThread"};
  EXPECT_EQ(names, expected);
}

TEST(Wirelink, NullHandlesAnswerWithoutACamera) {
  EXPECT_EQ(CORE_USB_GetTimeout(nullptr), 0u);
  std::uint32_t word = 0;
  EXPECT_EQ(CORE_USB_ExecuteCommand(nullptr, 1, nullptr, nullptr), 2u);
  EXPECT_EQ(CORE_USB_GetCameraProperty(nullptr, 1, &word, 1), 2u);
  EXPECT_EQ(CORE_USB_StartLiveThread(nullptr), 0u);
  EXPECT_EQ(CORE_USB_StopStillThread(nullptr, 1), 0u);
  CORE_USB_SetTimeout(nullptr, 5);
  CORE_USB_SetCallbacks(nullptr, nullptr, nullptr, nullptr);
  CORE_USB_Destroy(nullptr);
}

TEST(Wirelink, EnumListsDevicePathsThenSimAndCutsLongPaths) {
  char a[96], b[96], c[96];
  char* names[] = {a, b, c};
  EXPECT_EQ(CORE_USB_Enum(nullptr, 0), 1u);
  ASSERT_EQ(CORE_USB_Enum(names, 3), 1u);
  EXPECT_STREQ(a, "SIM");

  SimCamera camera(Door::Device);
  ASSERT_TRUE(camera.ready());
  // A path that does not parse counts but is not listed; a long one is cut to 95 characters.
  const std::string odd = "\\\\?\\hid#something";
  const std::string longPath = "\\\\?\\usb#vid_1111&pid_2222#00000001#" + std::string(100, 'x');
  platform::registerDeviceInterface(core::kDeviceInterfaceClass, odd);
  platform::registerDeviceInterface(core::kDeviceInterfaceClass, longPath);
  EXPECT_EQ(CORE_USB_Enum(nullptr, 0), 4u);
  std::memset(c, 'z', sizeof c);
  ASSERT_EQ(CORE_USB_Enum(names, 3), 4u);
  EXPECT_EQ(std::string(a), coresim::devicePath(*camera.installed));
  EXPECT_EQ(std::string(b), longPath.substr(0, 95));
  EXPECT_STREQ(c, "SIM");
  ASSERT_EQ(CORE_USB_Enum(names, 1), 4u);  // count limits what is written
  platform::unregisterDeviceInterface(core::kDeviceInterfaceClass, odd);
  platform::unregisterDeviceInterface(core::kDeviceInterfaceClass, longPath);
  EXPECT_EQ(CORE_USB_Enum(nullptr, 0), 2u);
}

TEST(Wirelink, CreateRefusesUnknownNamesAMissingSimulatorAndADeviceWithoutPacketSize) {
  ASSERT_TRUE(kOwnNamespace);
  EXPECT_EQ(CORE_USB_Create("pid_9999", 100, 0), nullptr);
  EXPECT_EQ(CORE_USB_Create(nullptr, 100, 0), nullptr);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(CORE_USB_Create("SIM", 100, 0), nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms);

  SimCamera camera(Door::Device);
  camera.device->injectFault(coresim::Fault::PacketSizeQuery);
  EXPECT_EQ(CORE_USB_Create(camera.name().c_str(), 100, 0), nullptr);
  EXPECT_TRUE(camera.device->calls().empty());  // refused before any container went out
}

INSTANTIATE_TEST_SUITE_P(Wirelink, Doors, ::testing::Values(Door::Device, Door::CoreSim), doorName);

TEST_P(Doors, SessionOpensWithIdZeroAndClosesOnDestroy) {
  ASSERT_TRUE(create());
  EXPECT_EQ(CORE_USB_GetTimeout(handle), 10000u);
  CORE_USB_SetTimeout(handle, 3000);
  EXPECT_EQ(CORE_USB_GetTimeout(handle), 3000u);
  EXPECT_EQ(CORE_USB_StartLiveThread(handle), 0u);  // frame size 0: no buffers
  EXPECT_TRUE(camera.device->sessionOpen());
  destroy();
  const auto calls = camera.device->calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls.front().code, core::kOpenSession);
  EXPECT_EQ(calls.front().transactionId, 0u);
  EXPECT_EQ(calls.back().code, core::kCloseSession);
  EXPECT_EQ(calls.back().transactionId, 1u);
  EXPECT_FALSE(camera.device->sessionOpen());
}

TEST_P(Doors, AnOpenSessionIsClosedAndOpenedAgain) {
  camera.device->injectFault(coresim::Fault::SessionAlreadyOpen);
  ASSERT_TRUE(create());
  const auto calls = camera.device->calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].code, core::kCloseSession);
  EXPECT_EQ(calls[1].transactionId, 1u);
  EXPECT_EQ(calls[2].code, core::kOpenSession);
  EXPECT_EQ(calls[2].transactionId, 0u);
}

TEST_P(Doors, PropertiesAndDataTravelBothWays) {
  ASSERT_TRUE(create());
  const std::uint32_t values[3] = {10, 20, 30};
  EXPECT_EQ(CORE_USB_SetCameraProperty(handle, 0x77, values, 3), 0u);
  EXPECT_EQ(camera.device->property(0x77), (std::vector<std::uint32_t>{10, 20, 30}));
  std::uint32_t back[3] = {};
  EXPECT_EQ(CORE_USB_GetCameraProperty(handle, 0x77, back, 3), 0u);
  EXPECT_EQ(back[2], 30u);

  // 3000 bytes: over the staging buffer, so the CoreSim door carries them in its shared memory.
  std::vector<std::uint8_t> shading(3000);
  for (std::size_t i = 0; i < shading.size(); ++i) shading[i] = static_cast<std::uint8_t>(i * 13);
  std::uint32_t response[4] = {1, 1, 1, 1};
  camera.device->setResponseWords(core::CORE_CMD_ID_SEND_SHADING_DATA, {4, 3});
  ASSERT_EQ(CORE_USB_SetCameraData(handle, core::CORE_CMD_ID_SEND_SHADING_DATA, nullptr, shading.data(), 3000,
                                   response),
            0u);
  EXPECT_EQ(camera.device->lastData(core::CORE_CMD_ID_SEND_SHADING_DATA), shading);
  EXPECT_EQ(camera.device->calls().back().dataBytes, 3000u);
  EXPECT_EQ(response[0], 4u);
  EXPECT_EQ(response[1], 3u);
  EXPECT_EQ(response[2], 0u);

  std::vector<std::uint8_t> log(5000);
  for (std::size_t i = 0; i < log.size(); ++i) log[i] = static_cast<std::uint8_t>(i * 5 + 1);
  camera.device->setCommandData(core::CORE_CMD_ID_LOG_GET, log);
  std::vector<std::uint8_t> buffer(6000);
  std::uint32_t received = 0;
  const std::uint32_t params[4] = {5000, 0, 0, 0};
  ASSERT_EQ(CORE_USB_GetCameraData(handle, core::CORE_CMD_ID_LOG_GET, params, buffer.data(), 6000, &received,
                                   response),
            0u);
  EXPECT_EQ(received, 5000u);
  EXPECT_TRUE(std::equal(log.begin(), log.end(), buffer.begin()));
  EXPECT_EQ(camera.device->calls().back().params[1], 5000u);

  // Answers in the response words only: no data phase is read.
  EXPECT_EQ(CORE_USB_GetCameraData(handle, core::CORE_CMD_ID_GET_PID, nullptr, nullptr, 0, nullptr, response), 0u);
  EXPECT_EQ(response[0], 0x0660u);
  EXPECT_EQ(CORE_USB_ExecuteCommand(handle, core::CORE_CMD_ID_ERROR_ACK, nullptr, nullptr), 0u);
}

TEST_P(Doors, CameraDataOfEveryLengthAroundThePacketArrivesByteForByte) {
  ASSERT_TRUE(create());
  // Longer than the one before (the simulator's section grows), then shorter again.
  const std::uint32_t sizes[] = {1000, 1011, 1012, 1013, 2036, 3000, 70000, 300000, 5000, 1024};
  std::uint64_t longOnes = 0;
  for (const std::uint32_t n : sizes) {
    SCOPED_TRACE(n);
    std::vector<std::uint8_t> data(n);
    for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<std::uint8_t>(i * 5 + n + (i >> 10));
    camera.device->setCommandData(core::CORE_CMD_ID_LOG_GET, data);
    std::vector<std::uint8_t> buffer(n + 16, 0xEE);
    std::uint32_t received = 0, response[4];
    ASSERT_EQ(CORE_USB_GetCameraData(handle, core::CORE_CMD_ID_LOG_GET, nullptr, buffer.data(), n, &received,
                                     response),
              0u);
    EXPECT_EQ(received, n);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer.begin()));
    EXPECT_EQ(buffer[n], 0xEE);
    if (n + core::kHeaderBytes > core::kStagingBytes) ++longOnes;
  }
  if (GetParam() != Door::CoreSim) return;
  // Every container past the staging buffer brought its rest through the section, and the host took each.
  auto section = platform::SharedMemory::open(core::kSimUpStreamMemory);
  ASSERT_TRUE(section);
  const auto& control = *reinterpret_cast<core::SimUpStreamControl*>(section->data());
  EXPECT_EQ(control.ready, longOnes);
  EXPECT_EQ(control.taken, longOnes);
  EXPECT_GE(section->size(), core::kSimUpStreamData + 300012 - core::kStagingBytes);
}

TEST_P(Doors, AFailedTransactionLeavesTheConnectionUsable) {
  ASSERT_TRUE(create());
  CORE_USB_SetTimeout(handle, 300);
  struct Case {
    coresim::Fault fault;
    const char* what;
  } cases[] = {{coresim::Fault::WrongTransactionId, "wrong id"},
               {coresim::Fault::NonzeroStatus, "status 1"},
               {coresim::Fault::ErrorResponse, "error code"},
               {coresim::Fault::BadContainer, "not a response"},
               {coresim::Fault::Stall, "no answer"},
               {coresim::Fault::OversizedData, "too much data"}};
  camera.device->setCommandData(core::CORE_CMD_ID_PARAM_GET, std::vector<std::uint8_t>(64, 9));
  for (const auto& c : cases) {
    camera.device->injectFault(c.fault);
    std::vector<std::uint8_t> buffer(64 + 16, 0xEE);
    std::uint32_t received = 0;
    EXPECT_EQ(CORE_USB_GetCameraData(handle, core::CORE_CMD_ID_PARAM_GET, nullptr, buffer.data(), 64, &received,
                                     nullptr),
              1u)
        << c.what;
    EXPECT_EQ(buffer[64], 0xEE) << c.what;
    // A stalled answer may still be on its way: the next transactions settle it.
    bool worked = false;
    for (int i = 0; i < 3 && !worked; ++i)
      worked = CORE_USB_GetCameraData(handle, core::CORE_CMD_ID_PARAM_GET, nullptr, buffer.data(), 64, &received,
                                      nullptr) == 0;
    EXPECT_TRUE(worked) << c.what;
    EXPECT_EQ(received, 64u) << c.what;
  }
}

TEST_P(Doors, LiveFramesReachTheCallbackIntact) {
  const std::uint32_t w = 4096, h = 3000;
  const auto frame = coresim::UsbCoreDevice::makeFrame(w, h, 3, 1);
  camera.device->setGeneratedFrame(w, h, 3);
  recorder.keepBytes = 2;
  ASSERT_TRUE(create(static_cast<std::uint32_t>(frame.size())));
  ASSERT_EQ(CORE_USB_StartLiveThread(handle), 1u);
  EXPECT_EQ(CORE_USB_StartLiveThread(handle), 1u);  // already running
  ASSERT_TRUE(recorder.waitFor([&] { return recorder.frames.size() >= 2; }, 60s));
  EXPECT_EQ(CORE_USB_StopLiveThread(handle), 1u);
  std::lock_guard lock(recorder.mutex);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(recorder.frames[i].error, 0u);
    ASSERT_EQ(recorder.frames[i].size, frame.size());
    EXPECT_TRUE(recorder.frames[i].bytes == frame);
  }
}

TEST_P(Doors, WithAllThreeSlotsHeldNothingIsFetched) {
  camera.device->setGeneratedFrame(32, 4, 1);
  ASSERT_TRUE(create(1024));
  std::mutex gate;
  std::unique_lock held(gate);
  struct Holder {
    std::mutex* gate;
    std::atomic<int> calls{0};
  } holder{&gate};
  CORE_USB_SetCallbacks(
      handle,
      [](std::uint32_t, void*, std::uint32_t, void* user) {
        auto* h = static_cast<Holder*>(user);
        ++h->calls;
        std::lock_guard wait(*h->gate);
      },
      nullptr, &holder);
  ASSERT_EQ(CORE_USB_StartLiveThread(handle), 1u);
  ASSERT_TRUE(eventually([&] { return camera.device->countCalls(core::CORE_CMD_ID_LIVE_GET_IMAGE) == 3; }));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(camera.device->countCalls(core::CORE_CMD_ID_LIVE_GET_IMAGE), 3u);
  held.unlock();
  EXPECT_TRUE(eventually([&] { return camera.device->countCalls(core::CORE_CMD_ID_LIVE_GET_IMAGE) > 5; }));
  EXPECT_EQ(CORE_USB_StopLiveThread(handle), 1u);
  destroy();  // frames queued before the stop may still reach the callback, whose holder lives here
}

TEST_P(Doors, FramesTooShortOrWithoutTheirHeaderAreDropped) {
  auto good = coresim::UsbCoreDevice::makeFrame(16, 2, 1, 3);
  auto invalid = good;
  std::memset(invalid.data() + 36, 0, 4);
  camera.device->queueFrame(std::vector<std::uint8_t>(40, 1));
  camera.device->queueFrame(invalid);
  camera.device->queueFrame(good);
  ASSERT_TRUE(create(1024));
  ASSERT_EQ(CORE_USB_StartLiveThread(handle), 1u);
  // The generated frame is none: once the script is used up the fetch fails and the thread reports it.
  ASSERT_TRUE(recorder.waitFor([&] { return recorder.frames.size() >= 2; }));
  EXPECT_EQ(CORE_USB_StopLiveThread(handle), 1u);
  std::lock_guard lock(recorder.mutex);
  ASSERT_EQ(recorder.frames.size(), 2u);
  EXPECT_EQ(recorder.frames[0].bytes, good);
  EXPECT_EQ(recorder.frames[1].error, 1u);
  EXPECT_EQ(recorder.frames[1].size, 0u);
}

TEST_P(Doors, StopLiveFromTheFrameCallbackReturnsWithoutWaiting) {
  camera.device->setGeneratedFrame(32, 4, 1);
  ASSERT_TRUE(create(1024));
  struct Context {
    CORE_USB_HANDLE handle;
    std::atomic<int> frames{0};
    std::atomic<std::uint32_t> stopped{9};
  } context{handle};
  CORE_USB_SetCallbacks(
      handle,
      [](std::uint32_t, void*, std::uint32_t, void* user) {
        auto* c = static_cast<Context*>(user);
        if (c->frames++ == 0) c->stopped = CORE_USB_StopLiveThread(c->handle);
      },
      nullptr, &context);
  ASSERT_EQ(CORE_USB_StartLiveThread(handle), 1u);
  ASSERT_TRUE(eventually([&] { return context.stopped != 9u; }));
  EXPECT_EQ(context.stopped, 1u);
  // The frames queued behind the first were dropped with their slots: live view starts again.
  const int before = context.frames;
  ASSERT_EQ(CORE_USB_StartLiveThread(handle), 1u);
  EXPECT_TRUE(eventually([&] { return context.frames > before + 3; }));
  EXPECT_EQ(CORE_USB_StopLiveThread(handle), 1u);
  destroy();  // the callback's context lives here
}

TEST_P(Doors, WhatAStoppedLiveRunPostedNeverReachesTheRunStartedAfterIt) {
  // Frames large enough that the next fetch is still under way when the
  // first frame's callback runs.
  const auto frame = coresim::UsbCoreDevice::makeFrame(1024, 1024, 3, 1);
  camera.device->setGeneratedFrame(1024, 1024, 3);
  ASSERT_TRUE(create(static_cast<std::uint32_t>(frame.size())));
  struct Context {
    std::mutex mutex;
    std::condition_variable cv;
    bool held = false, release = false;
    std::atomic<int> frames{0}, errors{0};
  } context;
  // The run's second frame request fails, whenever the first frame's callback
  // runs; that callback holds the frame thread: the run's error (and any
  // frames) wait queued behind it while live view is stopped and started again.
  auto liveCalls = std::make_shared<std::atomic<int>>(0);
  camera.device->setResponder([liveCalls](const coresim::LoggedCall& call,
                                          const coresim::PropertyMap&) -> std::optional<coresim::Reply> {
    if (call.params[0] != core::CORE_CMD_ID_LIVE_GET_IMAGE || ++*liveCalls != 2) return std::nullopt;
    coresim::Reply failed;
    failed.fail = true;
    return failed;
  });
  CORE_USB_SetCallbacks(
      handle,
      [](std::uint32_t, void*, std::uint32_t error, void* user) {
        auto* c = static_cast<Context*>(user);
        if (error != 0) {
          ++c->errors;
          return;
        }
        if (c->frames++ != 0) return;
        std::unique_lock lock(c->mutex);
        c->held = true;
        c->cv.notify_all();
        c->cv.wait_for(lock, 20s, [&] { return c->release; });
      },
      nullptr, &context);
  ASSERT_EQ(CORE_USB_StartLiveThread(handle), 1u);
  {
    std::unique_lock lock(context.mutex);
    ASSERT_TRUE(context.cv.wait_for(lock, 20s, [&] { return context.held; }));
  }
  // The run's receive has failed by now (it ends the run's thread).
  ASSERT_TRUE(eventually([&] { return *liveCalls >= 2; }));
  std::this_thread::sleep_for(300ms);
  std::thread stopper([&] { EXPECT_EQ(CORE_USB_StopLiveThread(handle), 1u); });
  std::this_thread::sleep_for(100ms);  // the stop waits for the callback
  {
    std::lock_guard lock(context.mutex);
    context.release = true;
  }
  context.cv.notify_all();
  stopper.join();
  const int before = context.frames;
  ASSERT_EQ(CORE_USB_StartLiveThread(handle), 1u);
  EXPECT_TRUE(eventually([&] { return context.frames > before + 3; }, 60s));
  EXPECT_EQ(CORE_USB_StopLiveThread(handle), 1u);
  // The stopped run's error came after its stop: neither it nor the new run sees it.
  EXPECT_EQ(context.errors.load(), 0);
  destroy();  // the callback's context lives here
}

TEST_P(Doors, DestroyFromTheFrameCallbackEndsTheConnectionAfterTheCallback) {
  camera.device->setGeneratedFrame(32, 4, 1);
  ASSERT_TRUE(create(1024));
  struct Context {
    CORE_USB_HANDLE handle;
    std::atomic<int> destroyed{0};
  } context{handle};
  handle = nullptr;  // the callback owns it now
  CORE_USB_SetCallbacks(
      context.handle,
      [](std::uint32_t, void*, std::uint32_t, void* user) {
        auto* c = static_cast<Context*>(user);
        if (c->destroyed++ == 0) CORE_USB_Destroy(c->handle);
      },
      nullptr, &context);
  ASSERT_EQ(CORE_USB_StartLiveThread(context.handle), 1u);
  EXPECT_TRUE(eventually([&] {
    const auto calls = camera.device->calls();
    return !calls.empty() && calls.back().code == core::kCloseSession;
  }));
  EXPECT_FALSE(camera.device->sessionOpen());
}

// The frame callback destroys the connection (or stops its live view) and
// frees its context as the call returns; frames queue behind it meanwhile.
// After the return no callback of the connection runs, nor ever will: none
// is called with the freed context (the sanitizer watches it too). The
// connection itself goes in the background.
namespace fromcallback {
struct Context {
  CORE_USB_HANDLE handle;
  bool destroy;
  std::atomic<int> frames{0};
};
std::atomic<void*> g_freed{nullptr};  // the context freed in the round under way
std::atomic<int> g_callsAfterReturn{0};
std::atomic<bool> g_returned{false};
void onFrame(std::uint32_t, void*, std::uint32_t, void* user) {
  if (user == g_freed.load()) {
    ++g_callsAfterReturn;
    return;
  }
  auto* c = static_cast<Context*>(user);
  if (c->frames++ != 0) return;
  std::this_thread::sleep_for(20ms);  // the work of the callback: frames queue behind it
  if (c->destroy)
    CORE_USB_Destroy(c->handle);
  else
    CORE_USB_StopLiveThread(c->handle);
  g_freed = c;
  delete c;
  g_returned = true;
}
void onEvent(std::uint32_t, std::uint32_t, void* user) {
  if (user == g_freed.load()) ++g_callsAfterReturn;
}
}  // namespace fromcallback

TEST_P(Doors, AfterDestroyOrStopLiveFromTheFrameCallbackReturnsNoCallbackCallsItsContext) {
  using namespace fromcallback;
  camera.device->setGeneratedFrame(32, 4, 1);
  camera.device->setFrameInterval(1ms);
  struct Case {
    const char* name;
    bool destroy;
    int rounds;
  } cases[] = {{"CORE_USB_Destroy", true, 50}, {"CORE_USB_StopLiveThread", false, 20}};
  for (const auto& c : cases) {
    for (int round = 0; round < c.rounds; ++round) {
      SCOPED_TRACE(std::string(c.name) + " round " + std::to_string(round));
      g_freed = nullptr;
      g_callsAfterReturn = 0;
      g_returned = false;
      // The last round's connection may still be letting go of the camera.
      CORE_USB_HANDLE h = nullptr;
      ASSERT_TRUE(eventually([&] { return (h = CORE_USB_Create(camera.name().c_str(), 1024, 0)) != nullptr; }));
      CORE_USB_SetCallbacks(h, &onFrame, &onEvent, new Context{h, c.destroy});
      ASSERT_EQ(CORE_USB_StartLiveThread(h), 1u);
      ASSERT_TRUE(eventually([] { return g_returned.load(); }));
      if (c.destroy) {
        // Once the camera's session is closed the connection's threads have ended.
        EXPECT_TRUE(eventually([&] {
          const auto calls = camera.device->calls();
          return !calls.empty() && calls.back().code == core::kCloseSession;
        }));
      } else {
        std::this_thread::sleep_for(20ms);  // frames that were queued have had their time
        CORE_USB_Destroy(h);
      }
      EXPECT_EQ(g_callsAfterReturn.load(), 0);
    }
  }
}

TEST_P(Doors, StillFrameFollowsItsReadyEventAndAFailedStillReportsOnce) {
  camera.device->setGeneratedFrame(64, 8, 2);
  ASSERT_TRUE(create(2048, 4096));
  ASSERT_EQ(CORE_USB_StartStillThread(handle), 1u);
  ASSERT_EQ(CORE_USB_ExecuteCommand(handle, core::CORE_CMD_ID_STILL_START, nullptr, nullptr), 0u);
  ASSERT_TRUE(recorder.waitFor([&] { return recorder.frames.size() == 1; }));
  EXPECT_EQ(CORE_USB_StopStillThread(handle, 0), 1u);
  {
    std::lock_guard lock(recorder.mutex);
    EXPECT_EQ(recorder.frames[0].bytes, coresim::UsbCoreDevice::makeFrame(64, 8, 2, 1));
  }

  camera.device->setStillStatus(5);
  ASSERT_EQ(CORE_USB_StartStillThread(handle), 1u);
  ASSERT_EQ(CORE_USB_ExecuteCommand(handle, core::CORE_CMD_ID_STILL_START, nullptr, nullptr), 0u);
  ASSERT_TRUE(recorder.waitFor([&] { return recorder.frames.size() == 2; }));
  EXPECT_EQ(CORE_USB_StopStillThread(handle, 0), 1u);
  std::this_thread::sleep_for(100ms);
  std::lock_guard lock(recorder.mutex);
  ASSERT_EQ(recorder.frames.size(), 2u);
  EXPECT_EQ(recorder.frames[1].size, 0u);
  EXPECT_EQ(recorder.frames[1].error, 1u);
  EXPECT_EQ(camera.device->countCalls(core::CORE_CMD_ID_STILL_GET_IMAGE), 1u);
}

TEST_P(Doors, StillStopWithoutAbortWaitsAtMostTheTimeOutAndAbortEndsAtOnce) {
  ASSERT_TRUE(create(1024));
  CORE_USB_SetTimeout(handle, 200);
  ASSERT_EQ(CORE_USB_StartStillThread(handle), 1u);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(CORE_USB_StopStillThread(handle, 0), 1u);  // no ready event ever comes
  EXPECT_GE(std::chrono::steady_clock::now() - start, 190ms);
  CORE_USB_SetTimeout(handle, 10000);
  ASSERT_EQ(CORE_USB_StartStillThread(handle), 1u);
  camera.device->raiseEvent(core::CORE_EVENT_ID_STILL_END, 0);
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(CORE_USB_StopStillThread(handle, 0), 1u);  // the end event lets it go before the time-out
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
  ASSERT_EQ(CORE_USB_StartStillThread(handle), 1u);
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(CORE_USB_StopStillThread(handle, 1), 1u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
  EXPECT_EQ(recorder.frameCount(), 0u);
}

TEST_P(Doors, TriggerFramesFollowTheirReadyEvents) {
  camera.device->setGeneratedFrame(32, 4, 1);
  ASSERT_TRUE(create(1024));
  ASSERT_EQ(CORE_USB_StartTrigThread(handle), 1u);
  camera.device->raiseEvent(core::CORE_EVENT_ID_TRIG_READY, 0);
  ASSERT_TRUE(recorder.waitFor([&] { return recorder.frames.size() == 1; }));
  camera.device->raiseEvent(core::CORE_EVENT_ID_TRIG_READY, 0);
  ASSERT_TRUE(recorder.waitFor([&] { return recorder.frames.size() == 2; }));
  EXPECT_EQ(CORE_USB_StopTrigThread(handle), 1u);
  EXPECT_EQ(camera.device->countCalls(core::CORE_CMD_ID_TRIG_GET_IMAGE), 2u);
  std::lock_guard lock(recorder.mutex);
  EXPECT_EQ(recorder.frames[1].error, 0u);
  EXPECT_EQ(recorder.frames[1].size, coresim::UsbCoreDevice::makeFrame(32, 4, 1, 1).size());
}

TEST_P(Doors, OtherEventsReachTheEventCallbackAndMalformedOnesAreIgnored) {
  ASSERT_TRUE(create());
  auto raw = [](std::uint16_t code, std::vector<std::uint32_t> params) {
    std::vector<std::uint8_t> c(12 + params.size() * 4);
    const std::uint32_t length = static_cast<std::uint32_t>(c.size());
    const std::uint16_t type = core::kTypeEvent;
    std::memcpy(c.data(), &length, 4);
    std::memcpy(c.data() + 4, &type, 2);
    std::memcpy(c.data() + 6, &code, 2);
    std::memcpy(c.data() + 12, params.data(), params.size() * 4);
    return c;
  };
  camera.device->raiseRawEvent(raw(core::CORE_EVENT_NOTIFY, {0x4001, 1}));
  camera.device->raiseRawEvent(raw(core::CORE_EVENT_NOTIFY, {0x4002, 2, 0, 0}));
  camera.device->raiseRawEvent(raw(0xC005, {0x4003, 3, 0}));
  camera.device->raiseEvent(core::CORE_EVENT_ID_UPDATE_DONE, 0);
  camera.device->raiseEvent(0x4004, 77);
  ASSERT_TRUE(recorder.waitFor([&] { return recorder.events.size() >= 2; }));
  std::this_thread::sleep_for(100ms);
  std::lock_guard lock(recorder.mutex);
  EXPECT_EQ(recorder.events, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                                 {core::CORE_EVENT_ID_UPDATE_DONE, 0}, {0x4004, 77}}));
}

TEST_P(Doors, DestroyDuringLiveViewEndsEveryThread) {
  camera.device->setGeneratedFrame(256, 16, 2);
  camera.device->setFrameInterval(2ms);
  // A first connection starts what the door keeps for later ones.
  ASSERT_TRUE(create(16384));
  destroy();
  std::this_thread::sleep_for(300ms);
  const int before = threadCount();
  ASSERT_TRUE(create(16384));
  ASSERT_EQ(CORE_USB_StartLiveThread(handle), 1u);
  ASSERT_EQ(CORE_USB_StartStillThread(handle), 1u);
  ASSERT_EQ(CORE_USB_StartTrigThread(handle), 1u);
  ASSERT_TRUE(recorder.waitFor([&] { return recorder.frames.size() >= 3; }));
  destroy();
  // The CoreSim door keeps its session threads until it sees the host go.
  EXPECT_TRUE(eventually([&] { return threadCount() <= before; })) << threadCount() << " vs " << before;
}

TEST_P(Doors, DestroyDuringLiveViewReturnsWithinASecond) {
  // Frames of some megabytes: a destroy often comes in the middle of one.
  camera.device->setGeneratedFrame(1024, 1024, 2);
  const auto frameBytes = static_cast<std::uint32_t>(coresim::UsbCoreDevice::makeFrame(1024, 1024, 2, 1).size());
  for (int run = 0; run < 100; ++run) {
    recorder.frames.clear();
    ASSERT_TRUE(create(frameBytes)) << run;
    ASSERT_EQ(CORE_USB_StartLiveThread(handle), 1u);
    ASSERT_TRUE(recorder.waitFor([&] { return !recorder.frames.empty(); })) << run;
    // Somewhere inside the next frame's transfer.
    std::this_thread::sleep_for(std::chrono::microseconds(run * 97 % 3000));
    const auto start = std::chrono::steady_clock::now();
    destroy();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << run;
  }
}

TEST_P(Doors, AStalledFrameRequestHoldsUpNeitherSettingsNorDestroy) {
  camera.device->setGeneratedFrame(32, 4, 1);
  ASSERT_TRUE(create(1024));
  // The first frame request gets no answer; the default time-out of 10 s stays.
  camera.device->injectFault(coresim::Fault::Stall);
  ASSERT_EQ(CORE_USB_StartLiveThread(handle), 1u);
  ASSERT_TRUE(eventually([&] { return camera.device->countCalls(core::CORE_CMD_ID_LIVE_GET_IMAGE) >= 1; }));
  std::this_thread::sleep_for(100ms);
  ASSERT_EQ(recorder.frameCount(), 0u) << "the camera has not answered";

  // Settings go out and come back while the frame request waits.
  camera.device->setCommandData(core::CORE_CMD_ID_PARAM_GET, std::vector<std::uint8_t>(64, 9));
  const std::uint32_t values[3] = {5, 6, 7};
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::uint8_t> buffer(64, 0);
    std::uint32_t received = 0;
    EXPECT_EQ(CORE_USB_GetCameraData(handle, core::CORE_CMD_ID_PARAM_GET, nullptr, buffer.data(), 64, &received,
                                     nullptr),
              0u)
        << i;
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(64, 9)) << i;
    EXPECT_EQ(CORE_USB_SetCameraProperty(handle, 0x42, values, 3), 0u) << i;
    std::uint32_t back[3] = {};
    EXPECT_EQ(CORE_USB_GetCameraProperty(handle, 0x42, back, 3), 0u) << i;
    EXPECT_EQ(back[2], 7u) << i;
    // Well inside the 10 s the frame request may still wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s) << i;
  }
  // The frame request still waits for its answer: no frame, no error.
  EXPECT_EQ(recorder.frameCount(), 0u);
  EXPECT_EQ(camera.device->countCalls(core::CORE_CMD_ID_LIVE_GET_IMAGE), 1u);

  const auto start = std::chrono::steady_clock::now();
  destroy();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST_P(Doors, AFrameThatComesAfterItsRequestTimedOutIsDroppedAndNotTakenAsTheNextAnswer) {
  camera.device->setGeneratedFrame(32, 4, 1);
  // The first frame at once, the next 3 s after it: its request times out long before.
  camera.device->setFrameInterval(3s);
  ASSERT_TRUE(create(1024));
  CORE_USB_SetTimeout(handle, 300);
  ASSERT_EQ(CORE_USB_StartLiveThread(handle), 1u);
  ASSERT_TRUE(recorder.waitFor([&] { return recorder.frames.size() >= 2; }));
  EXPECT_EQ(CORE_USB_StopLiveThread(handle), 1u);
  {
    std::lock_guard lock(recorder.mutex);
    EXPECT_EQ(recorder.frames[0].error, 0u);
    EXPECT_EQ(recorder.frames[1].error, 1u);
  }
  // The late frame and its response come before this answer and are read past.
  CORE_USB_SetTimeout(handle, 10000);
  camera.device->setCommandData(core::CORE_CMD_ID_PARAM_GET, std::vector<std::uint8_t>(64, 9));
  std::vector<std::uint8_t> buffer(64, 0);
  std::uint32_t received = 0;
  EXPECT_EQ(
      CORE_USB_GetCameraData(handle, core::CORE_CMD_ID_PARAM_GET, nullptr, buffer.data(), 64, &received, nullptr),
      0u);
  EXPECT_EQ(received, 64u);
  EXPECT_EQ(buffer, std::vector<std::uint8_t>(64, 9));
}

TEST_P(Doors, SettingsDuringLiveViewAllSucceedAndFramesStayIntact) {
  const auto frame = coresim::UsbCoreDevice::makeFrame(1024, 512, 2, 1);
  camera.device->setGeneratedFrame(1024, 512, 2);
  recorder.keepBytes = 40;
  ASSERT_TRUE(create(static_cast<std::uint32_t>(frame.size())));
  camera.device->setCommandData(core::CORE_CMD_ID_PARAM_GET, std::vector<std::uint8_t>(3000, 9));
  ASSERT_EQ(CORE_USB_StartLiveThread(handle), 1u);
  ASSERT_TRUE(recorder.waitFor([&] { return !recorder.frames.empty(); }));
  // Each setting meets a frame request on the pipe, often in the middle of its frame.
  int failed = 0;
  for (std::uint32_t i = 0; i < 150; ++i) {
    std::vector<std::uint8_t> buffer(3000, 0);
    std::uint32_t received = 0;
    if (CORE_USB_GetCameraData(handle, core::CORE_CMD_ID_PARAM_GET, nullptr, buffer.data(), 3000, &received,
                               nullptr) != 0 ||
        buffer != std::vector<std::uint8_t>(3000, 9))
      ++failed;
    const std::uint32_t value = i;
    if (CORE_USB_SetCameraProperty(handle, 0x42, &value, 1) != 0) ++failed;
  }
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(CORE_USB_StopLiveThread(handle), 1u);
  EXPECT_EQ(camera.device->property(0x42), std::vector<std::uint32_t>{149});
  std::lock_guard lock(recorder.mutex);
  for (std::size_t i = 0; i < recorder.frames.size(); ++i) {
    ASSERT_EQ(recorder.frames[i].error, 0u) << i;
    ASSERT_EQ(recorder.frames[i].size, frame.size()) << i;
    if (i < recorder.keepBytes) {
      EXPECT_TRUE(recorder.frames[i].bytes == frame) << i;
    }
  }
}

// A starved simulator that writes each answer's header and its words apart,
// further apart than the host's read steps: live view goes on, every frame
// good, and the settings sent beside it succeed.
TEST_P(Doors, AnswersWrittenInTwoPiecesEndNoLiveViewAndFailNoSetting) {
  if (GetParam() != Door::CoreSim) GTEST_SKIP() << "the device door serves whole transfers";
  const auto frame = coresim::UsbCoreDevice::makeFrame(64, 8, 1, 1);
  camera.device->setGeneratedFrame(64, 8, 1);
  ASSERT_TRUE(create(static_cast<std::uint32_t>(frame.size())));
  camera.device->splitAnswers(120ms);
  ASSERT_EQ(CORE_USB_StartLiveThread(handle), 1u);
  int failed = 0;
  for (std::uint32_t i = 0; i < 5; ++i) {
    const std::uint32_t value = i;
    if (CORE_USB_SetCameraProperty(handle, 0x42, &value, 1) != 0) ++failed;
  }
  EXPECT_EQ(failed, 0);
  EXPECT_TRUE(recorder.waitFor([&] { return recorder.frames.size() >= 5; }, 60s));
  EXPECT_EQ(CORE_USB_StopLiveThread(handle), 1u);
  EXPECT_EQ(camera.device->property(0x42), std::vector<std::uint32_t>{4});
  std::lock_guard lock(recorder.mutex);
  for (std::size_t i = 0; i < recorder.frames.size(); ++i) {
    EXPECT_EQ(recorder.frames[i].error, 0u) << i;
    EXPECT_EQ(recorder.frames[i].size, frame.size()) << i;
  }
}

// The library as loaded from a folder with its own settings file.
class LoggingCopy {
 public:
  explicit LoggingCopy(int outputLog) {
    folder_ = std::filesystem::temp_directory_path() / ("wirelink-log-" + std::to_string(getpid()) + "-" +
                                                         std::to_string(outputLog));
    std::filesystem::create_directories(folder_);
    const auto name = platform::moduleFileName("Wirelink");
    std::filesystem::copy_file(outputDir() / name, folder_ / name, std::filesystem::copy_options::overwrite_existing);
    std::ofstream(folder_ / "Wirelink.ini") << "[Log]\nOutputLog=" << outputLog << "\n";
    module_ = platform::Module::load(folder_ / name);
  }
  ~LoggingCopy() {
    module_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  template <class F>
  F* get(const char* name) const {
    return module_ ? reinterpret_cast<F*>(module_->symbol(name)) : nullptr;
  }

 private:
  std::filesystem::path folder_;
  std::unique_ptr<platform::Module> module_;
};

TEST(WirelinkLog, OutputLogTurnsTheTraceLinesOn) {
  SimCamera camera(Door::Device);
  for (int outputLog : {1, 0}) {
    LoggingCopy copy(outputLog);
    auto create = copy.get<decltype(CORE_USB_Create)>("CORE_USB_Create");
    auto getData = copy.get<decltype(CORE_USB_GetCameraData)>("CORE_USB_GetCameraData");
    auto destroy = copy.get<decltype(CORE_USB_Destroy)>("CORE_USB_Destroy");
    ASSERT_TRUE(create && getData && destroy);
    logkit::startCapture();
    CORE_USB_HANDLE h = create(camera.name().c_str(), 0, 0);
    ASSERT_TRUE(h);
    std::uint32_t response[4];
    EXPECT_EQ(getData(h, core::CORE_CMD_ID_GET_STATE, nullptr, nullptr, 0, nullptr, response), 0u);
    destroy(h);
    const auto lines = logkit::captured();
    logkit::stopCapture();
    auto has = [&](const std::wstring& text) {
      for (const auto& r : lines)
        if (r.text == text && r.category == L"[Info]") return true;
      return false;
    };
    if (outputLog == 1) {
      EXPECT_TRUE(has(L"CCoreComm::Initialize End (Success)"));
      EXPECT_TRUE(has(L"CCoreComm::GetCameraData: id=0x200b"));
      EXPECT_TRUE(has(L"CCoreComm::Finalize Start"));
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
}

// The CoreSim program itself, as a separate process.
// A live frame request that fails names the step that failed it in the
// trace: what ends live view is told apart from what the link itself did.
TEST(WirelinkLog, AFailedFrameFetchNamesTheStepThatFailedIt) {
  struct Case {
    coresim::Fault fault;
    const wchar_t* step;
  } cases[] = {{coresim::Fault::Stall, L"no answer within the time-out"},
               {coresim::Fault::ErrorResponse, L"the camera refused it"},
               {coresim::Fault::BadContainer, L"a data phase it did not ask for, or a second one"},
               {coresim::Fault::OversizedData, L"a data phase too long or of another kind"}};
  SimCamera camera(Door::Device);
  camera.device->setGeneratedFrame(32, 4, 1);
  LoggingCopy copy(1);
  auto create = copy.get<decltype(CORE_USB_Create)>("CORE_USB_Create");
  auto setTimeout = copy.get<decltype(CORE_USB_SetTimeout)>("CORE_USB_SetTimeout");
  auto startLive = copy.get<decltype(CORE_USB_StartLiveThread)>("CORE_USB_StartLiveThread");
  auto stopLive = copy.get<decltype(CORE_USB_StopLiveThread)>("CORE_USB_StopLiveThread");
  auto destroy = copy.get<decltype(CORE_USB_Destroy)>("CORE_USB_Destroy");
  ASSERT_TRUE(create && setTimeout && startLive && stopLive && destroy);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    logkit::startCapture();
    CORE_USB_HANDLE h = create(camera.name().c_str(), 1024, 0);
    ASSERT_TRUE(h);
    setTimeout(h, 300);
    camera.device->injectFault(c.fault);
    ASSERT_EQ(startLive(h), 1u);
    const std::wstring expected = std::wstring(L"CCoreCommLive::ReceiveImageLoop-GetCameraData Error: ") + c.step;
    std::vector<std::wstring> errors;
    EXPECT_TRUE(eventually([&] {
      errors.clear();
      for (const auto& r : logkit::captured())
        if (r.text.find(L"GetCameraData Error: ") != std::wstring::npos) errors.push_back(r.text);
      return !errors.empty();
    }));
    EXPECT_EQ(errors, std::vector<std::wstring>{expected});
    stopLive(h);
    destroy(h);
    logkit::stopCapture();
  }
}

TEST(CoreSimProgram, ServesLiveFramesToAnotherProcess) {
  ASSERT_TRUE(kOwnNamespace);
  const auto program = outputDir() / "CoreSim";
  FILE* sim = popen((program.string() + " --frame 4096x3000x3 >/dev/null").c_str(), "w");
  ASSERT_TRUE(sim);
  ASSERT_TRUE(eventually([] { return platform::NamedPipe::waitForInstance(core::kSimStreamPipe, 0ms); }, 60s));
  const auto frame = coresim::UsbCoreDevice::makeFrame(4096, 3000, 3, 1);
  Recorder recorder;
  CORE_USB_HANDLE h = createLive(static_cast<std::uint32_t>(frame.size()), recorder);
  ASSERT_TRUE(h);
  EXPECT_TRUE(recorder.waitFor([&] { return !recorder.frames.empty(); }, 60s));
  CORE_USB_Destroy(h);
  pclose(sim);
  std::lock_guard lock(recorder.mutex);
  ASSERT_FALSE(recorder.frames.empty());
  EXPECT_EQ(recorder.frames[0].error, 0u);
  EXPECT_TRUE(recorder.frames[0].bytes == frame);
}

}  // namespace
}  // namespace wirelink_test
