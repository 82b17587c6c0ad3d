// Stopping a receive thread while its frame request waits for an answer that
// does not come: a camera that stalls, and the CoreSim program frozen.
#include <functional>
#include <future>
#include <string>

#include "coresim_process.h"
#include "wirelink_fixture.h"

namespace wirelink_test {
namespace {

// Stops are bounded by this, far inside the connection's 10 s time-out.
constexpr auto kPromptStop = 2s;

// The connection answers a round trip with what it was given.
void expectUsable(CORE_USB_HANDLE handle, const char* name) {
  const std::uint32_t values[3] = {11, 12, 13};
  EXPECT_EQ(CORE_USB_SetCameraProperty(handle, 0x42, values, 3), 0u) << name;
  std::uint32_t back[3] = {};
  EXPECT_EQ(CORE_USB_GetCameraProperty(handle, 0x42, back, 3), 0u) << name;
  EXPECT_EQ(back[2], 13u) << name;
}

// The camera's state asked for on a thread of its own, as the camera SDK's
// error monitor does beside the live thread: a second transaction waiting.
std::future<std::uint32_t> pollState(CORE_USB_HANDLE handle) {
  return std::async(std::launch::async, [handle] {
    std::uint32_t response[4] = {};
    return CORE_USB_GetCameraData(handle, core::CORE_CMD_ID_GET_STATE, nullptr, nullptr, 0, nullptr, response);
  });
}

// How long a stop took, recorded for the run's report.
template <class Stop>
std::chrono::steady_clock::duration timed(Stop&& stop, std::uint32_t& result) {
  const auto start = std::chrono::steady_clock::now();
  result = stop();
  return std::chrono::steady_clock::now() - start;
}

int ms(std::chrono::steady_clock::duration d) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

struct Receiver {
  const char* name;
  std::uint32_t fetch;  // the frame request it sends
  std::function<void(coresim::UsbCoreDevice&, CORE_USB_HANDLE)> start;
  std::function<std::uint32_t(CORE_USB_HANDLE)> stop;
};

const Receiver kReceivers[] = {
    {"live", core::CORE_CMD_ID_LIVE_GET_IMAGE,
     [](coresim::UsbCoreDevice&, CORE_USB_HANDLE h) { ASSERT_EQ(CORE_USB_StartLiveThread(h), 1u); },
     [](CORE_USB_HANDLE h) { return CORE_USB_StopLiveThread(h); }},
    {"still, aborted", core::CORE_CMD_ID_STILL_GET_IMAGE,
     [](coresim::UsbCoreDevice& d, CORE_USB_HANDLE h) {
       ASSERT_EQ(CORE_USB_StartStillThread(h), 1u);
       d.raiseEvent(core::CORE_EVENT_ID_STILL_READY, 0);
     },
     [](CORE_USB_HANDLE h) { return CORE_USB_StopStillThread(h, 1); }},
    {"trigger", core::CORE_CMD_ID_TRIG_GET_IMAGE,
     [](coresim::UsbCoreDevice& d, CORE_USB_HANDLE h) {
       ASSERT_EQ(CORE_USB_StartTrigThread(h), 1u);
       d.raiseEvent(core::CORE_EVENT_ID_TRIG_READY, 0);
     },
     [](CORE_USB_HANDLE h) { return CORE_USB_StopTrigThread(h); }},
};

TEST_P(Doors, AStopEndsTheFrameRequestItsThreadWaitsInAtOnce) {
  camera.device->setGeneratedFrame(32, 4, 1);
  ASSERT_TRUE(create(1024, 1024));
  ASSERT_EQ(CORE_USB_GetTimeout(handle), 10000u);
  for (const auto& c : kReceivers) {
    const auto before = camera.device->countCalls(c.fetch);
    camera.device->injectFault(coresim::Fault::Stall);
    c.start(*camera.device, handle);
    ASSERT_TRUE(eventually([&] { return camera.device->countCalls(c.fetch) > before; })) << c.name;
    std::uint32_t stopped = 0;
    const auto took = timed([&] { return c.stop(handle); }, stopped);
    EXPECT_EQ(stopped, 1u) << c.name;
    EXPECT_LT(took, kPromptStop) << c.name;
    RecordProperty(std::string(c.name) + " stop_ms", ms(took));
    expectUsable(handle, c.name);
  }
  // A stopped run hands nothing to the callback; a live run started anew delivers frames.
  EXPECT_EQ(recorder.frameCount(), 0u);
  ASSERT_EQ(CORE_USB_StartLiveThread(handle), 1u);
  ASSERT_TRUE(recorder.waitFor([&] { return recorder.frames.size() >= 2; }));
  EXPECT_EQ(CORE_USB_StopLiveThread(handle), 1u);
  std::lock_guard lock(recorder.mutex);
  EXPECT_EQ(recorder.frames[0].error, 0u);
  EXPECT_EQ(recorder.frames[0].bytes, coresim::UsbCoreDevice::makeFrame(32, 4, 1, 1));
}

// A frame the camera is in the middle of sending when the stop comes: it
// stalls after its first packets, or trickles a packet every 50 ms (64 KiB
// take more than 3 s). The stop abandons it; its rest, once it comes, is read
// past by the next transaction, and another thread's transaction waiting
// behind it is answered.
TEST_P(Doors, EveryStopReturnsPromptlyWhileTheCameraStallsInAFrameOrTricklesIt) {
  struct Pace {
    const char* name;
    std::function<void(coresim::UsbCoreDevice&)> apply, heal;
  };
  const Pace paces[] = {
      {"stalled mid-frame", [](coresim::UsbCoreDevice& d) { d.stallNextFrame(2048); },
       [](coresim::UsbCoreDevice& d) { d.resumeFrame(); }},
      {"trickling", [](coresim::UsbCoreDevice& d) { d.trickleFrames(1024, 50ms); },
       [](coresim::UsbCoreDevice& d) { d.trickleFrames(0, 0us); }},
  };
  camera.device->setGeneratedFrame(256, 256, 1);
  const auto frame = coresim::UsbCoreDevice::makeFrame(256, 256, 1, 1);
  const auto size = static_cast<std::uint32_t>(frame.size());
  ASSERT_TRUE(create(size, size));
  for (const auto& pace : paces) {
    for (const auto& r : kReceivers) {
      const std::string name = std::string(r.name) + ", " + pace.name;
      pace.apply(*camera.device);
      const auto before = camera.device->countCalls(r.fetch);
      r.start(*camera.device, handle);
      ASSERT_TRUE(eventually([&] { return camera.device->countCalls(r.fetch) > before; })) << name;
      auto waiting = pollState(handle);
      std::this_thread::sleep_for(300ms);  // into the frame
      std::uint32_t stopped = 0;
      const auto took = timed([&] { return r.stop(handle); }, stopped);
      EXPECT_EQ(stopped, 1u) << name;
      EXPECT_LT(took, kPromptStop) << name;
      RecordProperty(name + " stop_ms", ms(took));
      pace.heal(*camera.device);
      ASSERT_EQ(waiting.wait_for(30s), std::future_status::ready) << name;
      EXPECT_EQ(waiting.get(), 0u) << name << ": the transaction waiting behind the frame";
      expectUsable(handle, name.c_str());
    }
  }
  // No abandoned frame reached the callback; live view started anew delivers whole frames.
  EXPECT_EQ(recorder.frameCount(), 0u);
  ASSERT_EQ(CORE_USB_StartLiveThread(handle), 1u);
  ASSERT_TRUE(recorder.waitFor([&] { return recorder.frames.size() >= 2; }));
  EXPECT_EQ(CORE_USB_StopLiveThread(handle), 1u);
  std::lock_guard lock(recorder.mutex);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(recorder.frames[i].error, 0u);
    EXPECT_TRUE(recorder.frames[i].bytes == frame);
  }
}

// A still frame of megabytes abandoned by its stop while it trickles in: the
// live thread's frame request reads its rest past, and the destroy that comes
// meanwhile ends that read and the session within a second; a new connection
// streams whole frames.
TEST_P(Doors, ADestroyWhileTheLiveThreadReadsPastAnAbandonedFrameReturnsWithinASecond) {
  camera.device->setGeneratedFrame(2048, 2048, 2);
  const auto frame = coresim::UsbCoreDevice::makeFrame(2048, 2048, 2, 1);
  const auto size = static_cast<std::uint32_t>(frame.size());
  for (int run = 0; run < 3; ++run) {
    ASSERT_TRUE(create(size, size)) << run;
    camera.device->trickleFrames(256 * 1024, 20ms);  // 8 MiB in about 0.7 s
    ASSERT_EQ(CORE_USB_StartStillThread(handle), 1u);
    const auto before = camera.device->countCalls(core::CORE_CMD_ID_STILL_GET_IMAGE);
    camera.device->raiseEvent(core::CORE_EVENT_ID_STILL_READY, 0);
    ASSERT_TRUE(eventually([&] { return camera.device->countCalls(core::CORE_CMD_ID_STILL_GET_IMAGE) > before; }));
    std::this_thread::sleep_for(100ms);  // into the frame
    ASSERT_EQ(CORE_USB_StopStillThread(handle, 1), 1u) << run;
    ASSERT_EQ(CORE_USB_StartLiveThread(handle), 1u) << run;
    std::this_thread::sleep_for(std::chrono::milliseconds(100 + 100 * run));  // reading past the still's rest
    const auto start = std::chrono::steady_clock::now();
    destroy();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, 1s) << run;
    RecordProperty("destroy_ms_" + std::to_string(run), ms(took));
    camera.device->trickleFrames(0, 0us);
  }
  {
    // A destroy may fail the live fetch it cancels (error 1, no frame); no frame comes of the abandoned still.
    std::lock_guard lock(recorder.mutex);
    for (const auto& f : recorder.frames) EXPECT_EQ(f.size, 0u) << "a frame reached the callback";
    recorder.frames.clear();
  }
  ASSERT_TRUE(create(size, size));
  ASSERT_EQ(CORE_USB_StartLiveThread(handle), 1u);
  ASSERT_TRUE(recorder.waitFor([&] { return recorder.frames.size() >= 2; }));
  EXPECT_EQ(CORE_USB_StopLiveThread(handle), 1u);
  std::lock_guard lock(recorder.mutex);
  for (std::size_t i = 0; i < 2; ++i) EXPECT_TRUE(recorder.frames[i].bytes == frame) << i;
}

TEST(CoreSimProgram, StopLiveReturnsAtOnceWhileTheProgramIsFrozen) {
  ASSERT_TRUE(kOwnNamespace);
  CoreSimProcess sim({"--frame", "64x48x1", "--interval-us", "20000"});
  ASSERT_TRUE(sim.running());
  const auto frame = coresim::UsbCoreDevice::makeFrame(64, 48, 1, 1);
  Recorder recorder;
  CORE_USB_HANDLE h = createLive(static_cast<std::uint32_t>(frame.size()), recorder);
  ASSERT_TRUE(h);
  EXPECT_TRUE(recorder.waitFor([&] { return recorder.frames.size() >= 2; }, 60s));
  ASSERT_TRUE(sim.freeze());
  // Long enough for the next frame request to be sent and left waiting in its read.
  std::this_thread::sleep_for(300ms);
  std::uint32_t stopped = 0;
  const auto took = timed([&] { return CORE_USB_StopLiveThread(h); }, stopped);
  EXPECT_EQ(stopped, 1u);
  EXPECT_LT(took, kPromptStop);
  RecordProperty("stop_ms", ms(took));
  ASSERT_TRUE(sim.thaw());
  // The answer the frozen program owed comes late and is read past.
  expectUsable(h, "after the thaw");
  streamsThenEnds(h, recorder, frame);
}

// The CoreSim program frozen, stalled in a frame or trickling it, while
// another thread's transaction waits as well: the live stop returns within
// 2 s each time (the default time-out of 10 s stays), the connection is
// usable once the camera is well again, and live view streams.
TEST(CoreSimProgram, StopLiveReturnsPromptlyWhileAnotherTransactionWaitsAndTheCameraIsStuck) {
  ASSERT_TRUE(kOwnNamespace);
  CoreSimProcess sim({"--frame", "256x256x1", "--interval-us", "20000"});
  ASSERT_TRUE(sim.running());
  struct Case {
    const char* name;
    std::function<bool()> apply, heal;
  };
  const Case cases[] = {
      {"frozen", [&] { return sim.freeze(); }, [&] { return sim.thaw(); }},
      {"stalled mid-frame", [&] { return sim.command("stall 2048"); }, [&] { return sim.command("resume"); }},
      {"stalled in its first transfer", [&] { return sim.command("stall 500"); },
       [&] { return sim.command("resume"); }},
      {"trickling", [&] { return sim.command("trickle 1024 50000"); },
       [&] { return sim.command("trickle 0 0"); }},
  };
  const auto frame = coresim::UsbCoreDevice::makeFrame(256, 256, 1, 1);
  Recorder recorder;
  CORE_USB_HANDLE h = createSim(static_cast<std::uint32_t>(frame.size()), recorder);
  ASSERT_TRUE(h);
  for (const auto& c : cases) {
    const auto delivered = recorder.frameCount();
    ASSERT_EQ(CORE_USB_StartLiveThread(h), 1u) << c.name;
    ASSERT_TRUE(recorder.waitFor([&] { return recorder.frames.size() >= delivered + 2; }, 60s)) << c.name;
    ASSERT_TRUE(c.apply()) << c.name;
    std::this_thread::sleep_for(300ms);  // the next frame request is sent and left waiting
    auto waiting = pollState(h);
    std::this_thread::sleep_for(300ms);
    std::uint32_t stopped = 0;
    const auto took = timed([&] { return CORE_USB_StopLiveThread(h); }, stopped);
    EXPECT_EQ(stopped, 1u) << c.name;
    EXPECT_LT(took, kPromptStop) << c.name;
    RecordProperty(std::string(c.name) + " stop_ms", ms(took));
    ASSERT_TRUE(c.heal()) << c.name;
    ASSERT_EQ(waiting.wait_for(30s), std::future_status::ready) << c.name;
    EXPECT_EQ(waiting.get(), 0u) << c.name << ": answered once the camera is well again";
    expectUsable(h, c.name);
  }
  streamsThenEnds(h, recorder, frame);
}

}  // namespace
}  // namespace wirelink_test
