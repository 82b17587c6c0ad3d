// Many transactions ended without their answer (a frozen CoreSim program,
// stops, polls at a short time-out, a frame stalled past its time-out): once
// the camera answers again, every late answer is read past and the next
// transaction is the camera's answer to it.
#include <functional>
#include <string>

#include "coresim_process.h"
#include "wirelink_fixture.h"

namespace wirelink_test {
namespace {

// The state word of a transaction that succeeded, or nothing.
std::optional<std::uint32_t> cameraState(CORE_USB_HANDLE h) {
  std::uint32_t response[4] = {};
  if (CORE_USB_GetCameraData(h, core::CORE_CMD_ID_GET_STATE, nullptr, nullptr, 0, nullptr, response) != 0)
    return std::nullopt;
  return response[0];
}

// State polls that end unanswered after the short time-out.
void pollUnanswered(CORE_USB_HANDLE h, int count, std::uint32_t timeoutMs) {
  CORE_USB_SetTimeout(h, timeoutMs);
  for (int i = 0; i < count; ++i) ASSERT_FALSE(cameraState(h)) << "poll " << i << " was answered";
  CORE_USB_SetTimeout(h, 10000);
}

TEST(CoreSimProgram, AfterAnyNumberOfUnansweredTransactionsTheNextIsAnsweredAndLiveViewStreams) {
  ASSERT_TRUE(kOwnNamespace);
  struct Case {
    const char* name;
    // Leaves transactions unanswered on the connection, with live view stopped.
    std::function<void(CoreSimProcess&, CORE_USB_HANDLE, Recorder&)> strand;
  };
  const Case cases[] = {
      {"17 live runs stopped while frozen",
       [](CoreSimProcess& sim, CORE_USB_HANDLE h, Recorder&) {
         ASSERT_TRUE(sim.freeze());
         for (int i = 0; i < 17; ++i) {
           ASSERT_EQ(CORE_USB_StartLiveThread(h), 1u);
           std::this_thread::sleep_for(100ms);  // its frame request goes out
           ASSERT_EQ(CORE_USB_StopLiveThread(h), 1u);
         }
         ASSERT_TRUE(sim.thaw());
       }},
      {"100 polls while frozen",
       [](CoreSimProcess& sim, CORE_USB_HANDLE h, Recorder&) {
         ASSERT_TRUE(sim.freeze());
         pollUnanswered(h, 100, 20);
         ASSERT_TRUE(sim.thaw());
       }},
      {"1000 polls while frozen",
       [](CoreSimProcess& sim, CORE_USB_HANDLE h, Recorder&) {
         ASSERT_TRUE(sim.freeze());
         pollUnanswered(h, 1000, 5);
         ASSERT_TRUE(sim.thaw());
       }},
      {"a frame stalled past its time-out, then 17 polls",
       [](CoreSimProcess& sim, CORE_USB_HANDLE h, Recorder& recorder) {
         CORE_USB_SetTimeout(h, 500);
         ASSERT_TRUE(sim.command("stall 2048"));
         ASSERT_EQ(CORE_USB_StartLiveThread(h), 1u);
         // The frame request times out in the middle of its frame: one error report.
         ASSERT_TRUE(recorder.waitFor([&] { return !recorder.frames.empty(); }, 30s));
         ASSERT_EQ(CORE_USB_StopLiveThread(h), 1u);
         {
           std::lock_guard lock(recorder.mutex);
           ASSERT_EQ(recorder.frames.size(), 1u);
           EXPECT_EQ(recorder.frames[0].error, 1u);
           recorder.frames.clear();
         }
         pollUnanswered(h, 17, 20);
         ASSERT_TRUE(sim.command("resume"));
       }},
  };
  const auto frame = coresim::UsbCoreDevice::makeFrame(256, 256, 1, 1);
  for (const auto& c : cases) {
    CoreSimProcess sim({"--frame", "256x256x1", "--interval-us", "20000"});
    ASSERT_TRUE(sim.running()) << c.name;
    Recorder recorder;
    CORE_USB_HANDLE h = createSim(static_cast<std::uint32_t>(frame.size()), recorder);
    ASSERT_TRUE(h) << c.name;
    c.strand(sim, h, recorder);
    // The first transaction after the camera is back is answered, and so are those after it.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cameraState(h), std::optional<std::uint32_t>(core::CORE_STATE_IDLE)) << c.name;
    SCOPED_TRACE(c.name);
    streamsThenEnds(h, recorder, frame);
  }
}

}  // namespace
}  // namespace wirelink_test
