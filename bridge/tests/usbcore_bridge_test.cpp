// The USB-core camera QZ660 through the real camera SDK, end to end: the
// CoreSim program plays the camera on the simulator's pipes, qz-bridge in real
// mode runs Sencor64 with a Sencor.ini that selects the simulator, and the
// loopback cloud endpoint drives the session over TLS.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "sdk_cameras.h"

namespace qzbridge::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The SDK in a folder of its own with a Sencor.ini that selects the simulator.
class UsbCoreCameraBridge : private CoreSimRunning, public SdkBridge {
 public:
  UsbCoreCameraBridge() : SdkBridge(sdkcameras::usbCore(ipcNamespace())) {}
  using CoreSimRunning::late;
};

const json kOk = json{{"ok", true}};

TEST(UsbCoreCameraBridge, ListsConnectsAndStreamsTheSimulatedQz660) {
  UsbCoreCameraBridge b;
  const json cameras = b.call("list_cameras")["result"]["cameras"];
  EXPECT_EQ(cameras, json::parse(R"([{"firmware":"","id":"QZ660:1","model":"QZ660"}])")) << b.stderrText();
  ASSERT_EQ(b.call("connect_camera", {{"cameraId", "QZ660:1"}})["result"]["ok"], true) << b.stderrText();
  ASSERT_EQ(b.call("start_live", {{"maxDim", 1024}, {"fpsCap", 10}})["result"], kOk) << b.stderrText();
  const auto started = b.lineWith("\"live_started\"");
  ASSERT_TRUE(started) << b.stderrText();
  EXPECT_NE(started->find("\"width\":4096"), std::string::npos) << *started;
  EXPECT_NE(started->find("\"height\":3000"), std::string::npos) << *started;
  // Live frames go on arriving.
  ASSERT_TRUE(b.lineWith(" kind=0 ", 3)) << b.stderrText();
  // Stills while live: each arrives whole with its correlation id, and live view goes on.
  for (int id = 1; id <= 2; ++id) {
    const json snap = b.call("capture_image")["result"];
    ASSERT_EQ(snap["ok"], true) << snap.dump() << b.stderrText();
    EXPECT_EQ(snap["correlationId"], id);
    const auto line = b.lineWith(" kind=1 ", id);
    ASSERT_TRUE(line) << b.stderrText();
    EXPECT_NE(line->find(" corr=" + std::to_string(id) + " "), std::string::npos) << *line;
    const auto still = decodeSaved(*line);
    ASSERT_TRUE(still) << *line;
    EXPECT_EQ(still->width, 4096);
    EXPECT_EQ(still->height, 3000);
    EXPECT_GT(still->mean[1], 10.0);
    ASSERT_TRUE(b.lineWith(" kind=0 ", b.seenCount(" kind=0 ") + 1)) << "live view goes on after the still";
  }
  EXPECT_EQ(b.call("set_hdr", {{"enabled", true}})["error"]["message"], "HDR not supported by this camera");
  EXPECT_EQ(b.call("stop_live")["result"], kOk) << b.stderrText();
  const auto stopped = b.lineWith("\"live_stopped\"");
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->find("\"framesSent\":0"), std::string::npos) << *stopped;
  EXPECT_EQ(b.call("disconnect_camera")["result"], kOk) << b.stderrText();
}

// The cloud asks for a still again as soon as the last one is in, while that still's end starts
// live view again with a camera slow to answer the live start: the new still is taken whole, live
// view goes on, and the cloud hears of no error.
TEST(UsbCoreCameraBridge, AStillAskedForWhileTheLastOneStartsLiveViewAgainIsTakenAndLiveViewGoesOn) {
  UsbCoreCameraBridge b;
  ASSERT_EQ(b.call("connect_camera", {{"cameraId", "QZ660:1"}})["result"]["ok"], true) << b.stderrText();
  ASSERT_EQ(b.call("start_live", {{"maxDim", 512}, {"fpsCap", 10}})["result"], kOk) << b.stderrText();
  ASSERT_TRUE(b.lineWith(" kind=0 ", 2)) << b.stderrText();
  b.late(0x1001, 800);  // CORE_CMD_ID_LIVE_START
  ASSERT_EQ(b.call("capture_image")["result"]["ok"], true) << b.stderrText();
  // Asked again after each refusal of a still under way: the first one taken comes while the
  // last one's end starts live view again.
  json second;
  for (const auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
    second = b.call("capture_image");
    if (second.contains("result")) break;
    ASSERT_EQ(second["error"]["message"], "snapshot failed: a snapshot is already in progress") << second.dump();
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(second["result"]["ok"], true) << second.dump() << b.stderrText();
  const std::string corr = " corr=" + std::to_string(second["result"]["correlationId"].get<int>()) + " ";
  const auto still = b.lineWhere([&](const std::string& line) {
    return line.find(" kind=1 ") != std::string::npos && line.find(corr) != std::string::npos;
  });
  ASSERT_TRUE(still) << "the second still did not come\n" << b.stderrText();
  ASSERT_TRUE(b.lineWith(" kind=0 ", b.seenCount(" kind=0 ") + 3)) << "live view goes on\n" << b.stderrText();
  b.collectFor(500ms);
  EXPECT_EQ(b.countWhere([](const std::string& line) { return line.find("\"type\":\"error\"") != std::string::npos &&
                                                              line.find("\"method\":\"event\"") != std::string::npos; }),
            0) << b.stderrText();
  EXPECT_EQ(b.seenCount("\"live_stopped\""), 0) << b.stderrText();
  EXPECT_EQ(b.call("stop_live")["result"], kOk) << b.stderrText();
  EXPECT_EQ(b.call("disconnect_camera")["result"], kOk) << b.stderrText();
}

TEST(UsbCoreCameraBridge, ExposureIsoAndWhiteBalanceChangeWhatTheFramesShow) {
  UsbCoreCameraBridge b;
  ASSERT_EQ(b.call("connect_camera", {{"cameraId", "QZ660:1"}})["result"]["ok"], true) << b.stderrText();
  ASSERT_EQ(b.call("set_exposure", {{"mode", "manual"}, {"shutterUs", 3000}, {"iso", 100}})["result"], kOk)
      << b.stderrText();
  ASSERT_EQ(b.call("start_live", {{"maxDim", 512}, {"fpsCap", 10}})["result"], kOk);
  const auto dim = b.nextPicture();
  ASSERT_TRUE(dim) << b.stderrText();
  auto green = [](const Picture& p) { return p.mean[1]; };
  auto redToBlue = [](const Picture& p) { return p.mean[0] / std::max(p.mean[2], 1.0); };

  // Three times the shutter, about three times the light.
  ASSERT_EQ(b.call("set_exposure", {{"mode", "manual"}, {"shutterUs", 9000}})["result"], kOk);
  const auto bright = b.liveUntil([&](const Picture& p) { return green(p) > 2.5 * green(*dim); });
  ASSERT_TRUE(bright) << "green " << green(*dim);
  EXPECT_NEAR(redToBlue(*bright), 1.0, 0.1);
  // Twice the ISO, more light again.
  ASSERT_EQ(b.call("set_iso", {{"iso", 200}})["result"], kOk) << b.stderrText();
  EXPECT_TRUE(b.liveUntil([&](const Picture& p) { return green(p) > 1.5 * green(*bright); }));
  // White balance: more red, less blue.
  ASSERT_EQ(b.call("set_wb", {{"mode", "manual"}, {"rgbGain", {{"r", 2.0}, {"g", 1.0}, {"b", 0.5}}}})["result"], kOk)
      << b.stderrText();
  EXPECT_TRUE(b.liveUntil([&](const Picture& p) { return redToBlue(p) > 2.5; }));
  EXPECT_EQ(b.call("stop_live")["result"], kOk);
}

TEST(UsbCoreCameraBridge, RegionAndBinningFollowTheCamerasSizeTable) {
  UsbCoreCameraBridge b;
  ASSERT_EQ(b.call("connect_camera", {{"cameraId", "QZ660:1"}})["result"]["ok"], true) << b.stderrText();
  ASSERT_EQ(b.call("start_live", {{"maxDim", 1024}, {"fpsCap", 10}})["result"], kOk) << b.stderrText();
  const auto whole = b.nextPicture();
  ASSERT_TRUE(whole) << b.stderrText();
  EXPECT_EQ(whole->width, 1024);
  EXPECT_EQ(whole->height, 750);
  // A region: the live picture is that window of the sensor.
  ASSERT_EQ(b.call("set_roi", {{"x", 1000}, {"y", 600}, {"w", 1024}, {"h", 768}})["result"], kOk) << b.stderrText();
  EXPECT_TRUE(b.liveUntil([](const Picture& p) { return p.width == 1024 && p.height == 768; })) << b.stderrText();
  ASSERT_EQ(b.call("set_roi", {{"reset", true}})["result"], kOk) << b.stderrText();
  EXPECT_TRUE(b.liveUntil([](const Picture& p) { return p.width == 1024 && p.height == 750; })) << b.stderrText();
  // At 4096 x 3000 the QZ660 reads its sensor unbinned only.
  EXPECT_EQ(b.call("set_binning", {{"mode", "1x1"}})["result"], kOk) << b.stderrText();
  EXPECT_EQ(b.call("set_binning", {{"mode", "2x2"}})["error"],
            json({{"code", -32001}, {"message", "CAM_LV_SetBinningModeEx failed"}}));
  ASSERT_TRUE(b.lineWith(" kind=0 ", b.seenCount(" kind=0 ") + 1)) << "live view goes on after the refusal";
  EXPECT_EQ(b.call("stop_live")["result"], kOk);
  EXPECT_EQ(b.call("disconnect_camera")["result"], kOk) << b.stderrText();
}

// A disconnect in any state leaves the camera ready to connect again: right
// after a still was asked for (the SDK refuses a delete during the still) and
// during live view. Each time the camera connects again and streams.
TEST(UsbCoreCameraBridge, ADisconnectInAnyStateLeavesTheCameraReadyToConnectAgain) {
  UsbCoreCameraBridge b;
  ASSERT_EQ(b.call("connect_camera", {{"cameraId", "QZ660:1"}})["result"]["ok"], true) << b.stderrText();
  struct Step {
    const char* what;
    bool live;
    bool still;
  };
  const Step steps[] = {{"right after capture_image", false, true},
                        {"during live view", true, false},
                        {"right after capture_image during live view", true, true}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.live) {
      ASSERT_EQ(b.call("start_live", {{"maxDim", 512}, {"fpsCap", 10}})["result"], kOk) << b.stderrText();
      ASSERT_TRUE(b.lineWith(" kind=0 ", b.seenCount(" kind=0 ") + 1)) << b.stderrText();
    }
    if (step.still) {
      ASSERT_EQ(b.call("capture_image")["result"]["ok"], true) << b.stderrText();
    }
    EXPECT_EQ(b.call("disconnect_camera")["result"], kOk) << b.stderrText();
    EXPECT_EQ(b.call("list_cameras")["result"]["cameras"].size(), 1u) << b.stderrText();
    ASSERT_EQ(b.call("connect_camera", {{"cameraId", "QZ660:1"}})["result"]["ok"], true) << b.stderrText();
    ASSERT_EQ(b.call("start_live", {{"maxDim", 512}, {"fpsCap", 10}})["result"], kOk) << b.stderrText();
    ASSERT_TRUE(b.lineWith(" kind=0 ", b.seenCount(" kind=0 ") + 2)) << "streams after connecting again";
    ASSERT_EQ(b.call("stop_live")["result"], kOk) << b.stderrText();
  }
  EXPECT_EQ(b.call("disconnect_camera")["result"], kOk) << b.stderrText();
}

// The camera lost right after a still was asked for during live view: the
// still's outcome reaches the cloud, and live view, which cannot start again,
// ends with live_stopped and its reason instead of staying live without
// frames. Once the camera is back it connects and streams again.
TEST(UsbCoreCameraBridge, LiveViewEndsWhenTheCameraIsLostDuringAStill) {
  CoreSimRunning sim;
  SdkBridge b(sdkcameras::usbCore(sim.ipcNamespace()));
  ASSERT_EQ(b.call("connect_camera", {{"cameraId", "QZ660:1"}})["result"]["ok"], true) << b.stderrText();
  ASSERT_EQ(b.call("start_live", {{"maxDim", 512}, {"fpsCap", 10}})["result"], kOk) << b.stderrText();
  ASSERT_TRUE(b.lineWith(" kind=0 ", 2)) << b.stderrText();
  const json snap = b.call("capture_image")["result"];
  ASSERT_EQ(snap["ok"], true) << snap.dump() << b.stderrText();
  const auto id = snap["correlationId"].get<std::uint64_t>();
  sim.kill();
  const auto lostAt = std::chrono::steady_clock::now();

  const auto outcome = b.lineWhere([&](const std::string& line) {
    return line.find(" kind=1 corr=" + std::to_string(id) + " ") != std::string::npos ||
           line.find("\"correlationId\":" + std::to_string(id) + ",\"message\":\"snapshot not delivered") !=
               std::string::npos;
  });
  ASSERT_TRUE(outcome) << "snapshot " << id << ": neither its picture nor its loss\n" << b.stderrText();
  RecordProperty("snapshot", outcome->find(" kind=1 ") != std::string::npos ? "picture" : "lost");
  const auto stopped = b.notice("live_stopped");
  ASSERT_TRUE(stopped) << b.stderrText();
  const auto endedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - lostAt).count();
  RecordProperty("liveStoppedAfterMs", static_cast<int>(endedMs));
  const std::string reason = (*stopped)["params"].value("reason", "");
  RecordProperty("reason", reason);
  EXPECT_FALSE(reason.empty()) << stopped->dump();
  const json status = b.call("get_status")["result"];
  EXPECT_EQ(status["live"], false) << status.dump();
  const int framesSoFar = b.seenCount(" kind=0 ");

  sim.start();
  EXPECT_EQ(b.call("disconnect_camera")["result"], kOk) << b.stderrText();
  ASSERT_EQ(b.call("connect_camera", {{"cameraId", "QZ660:1"}})["result"]["ok"], true) << b.stderrText();
  ASSERT_EQ(b.call("start_live", {{"maxDim", 512}, {"fpsCap", 10}})["result"], kOk) << b.stderrText();
  ASSERT_TRUE(b.lineWith(" kind=0 ", framesSoFar + 2)) << "streams once the camera is back\n" << b.stderrText();
  EXPECT_EQ(b.call("stop_live")["result"], kOk) << b.stderrText();
  EXPECT_EQ(b.call("disconnect_camera")["result"], kOk) << b.stderrText();
}

// CoreSim stopped before any connect (it holds its pipes and takes no one):
// every connect_camera, however many come, and every command behind them, is
// answered within 3 s with the open's failure; once CoreSim runs again the
// camera connects and streams.
TEST(UsbCoreCameraBridge, ConnectsToAStoppedCameraAreAnsweredWithin3sAndItConnectsOnceItRuns) {
  CoreSimRunning sim;
  SdkBridge b(sdkcameras::usbCore(sim.ipcNamespace()));
  sim.freeze();
  for (int attempt = 1; attempt <= 4; ++attempt) {
    SCOPED_TRACE(attempt);
    const auto at = std::chrono::steady_clock::now();
    const json reply = b.reply(b.send("connect_camera", {{"cameraId", "QZ660:1"}}), 5000ms);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - at);
    RecordProperty("connectMs" + std::to_string(attempt), static_cast<int>(ms.count()));
    EXPECT_LT(ms, 3000ms) << reply.dump();
    EXPECT_EQ(reply.value("error", json::object()).value("message", ""), "open failed: CAM_CreateCameraEx returned null")
        << reply.dump();
  }
  const auto statusAt = std::chrono::steady_clock::now();
  EXPECT_EQ(b.reply(b.send("get_status"), 3000ms).value("result", json::object()).value("cameraOpen", true), false);
  EXPECT_LT(std::chrono::steady_clock::now() - statusAt, 3000ms);

  sim.thaw();
  ASSERT_EQ(b.call("connect_camera", {{"cameraId", "QZ660:1"}})["result"]["ok"], true) << b.stderrText();
  ASSERT_EQ(b.call("start_live", {{"maxDim", 512}, {"fpsCap", 10}})["result"], kOk) << b.stderrText();
  ASSERT_TRUE(b.nextPicture()) << "streams once the camera runs\n" << b.stderrText();
  EXPECT_EQ(b.call("stop_live")["result"], kOk) << b.stderrText();
  EXPECT_EQ(b.call("disconnect_camera")["result"], kOk) << b.stderrText();
}

// A connect_camera that the camera is slow to answer (its version comes 6 s
// late), let go by bridge.stop after the stop's bound: once the camera
// answers, the call opens the camera in the stopped session, which closes it
// again, so the next session's connect_camera opens the camera, and it streams.
TEST(UsbCoreCameraBridge, AConnectLetGoByTheStopLeavesTheCameraToTheNextSession) {
  CoreSimRunning sim;
  SdkBridge b(sdkcameras::usbCore(sim.ipcNamespace()));
  sim.late(0x200C, 6000);  // CORE_CMD_ID_GET_VERSION, asked as the camera opens
  b.send("connect_camera", {{"cameraId", "QZ660:1"}});
  std::this_thread::sleep_for(300ms);
  const json stopped = b.host("bridge.stop");
  ASSERT_EQ(stopped.value("ok", false), true) << stopped.dump() << b.stderrText();
  sim.late(0x200C, 0);
  ASSERT_TRUE(b.start()) << b.stderrText();
  // Refused while the call that was let go holds the camera; opened once it has let it go.
  json connected;
  for (const auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
    connected = b.call("connect_camera", {{"cameraId", "QZ660:1"}});
    if (connected.contains("result")) break;
    std::this_thread::sleep_for(200ms);
  }
  ASSERT_EQ(connected["result"]["ok"], true) << connected.dump() << b.stderrText();
  ASSERT_EQ(b.call("start_live", {{"maxDim", 512}, {"fpsCap", 10}})["result"], kOk) << b.stderrText();
  ASSERT_TRUE(b.nextPicture()) << "streams in the next session\n" << b.stderrText();
  EXPECT_EQ(b.call("stop_live")["result"], kOk) << b.stderrText();
  EXPECT_EQ(b.call("disconnect_camera")["result"], kOk) << b.stderrText();
}

// CoreSim starved between each answer's header and its words (it writes them
// apart, further apart than the SDK's read steps), with settings and stills
// during live view: live view never ends, every setting and still succeeds,
// and the cloud hears of no error.
TEST(UsbCoreCameraBridge, AnswersWrittenInTwoPiecesEndNoLiveViewAndFailNothing) {
  CoreSimRunning sim;
  SdkBridge b(sdkcameras::usbCore(sim.ipcNamespace()));
  ASSERT_EQ(b.call("connect_camera", {{"cameraId", "QZ660:1"}})["result"]["ok"], true) << b.stderrText();
  ASSERT_EQ(b.call("start_live", {{"maxDim", 512}, {"fpsCap", 10}})["result"], kOk) << b.stderrText();
  ASSERT_TRUE(b.lineWith(" kind=0 ", 2)) << b.stderrText();
  sim.split(120);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(b.call("set_exposure", {{"mode", "manual"}, {"shutterUs", 8000 + 1000 * round}})["result"], kOk)
        << b.stderrText();
    EXPECT_EQ(b.call("set_roi", {{"x", 0}, {"y", 0}, {"w", 640}, {"h", 480}})["result"], kOk) << b.stderrText();
    const json snap = b.call("capture_image");
    ASSERT_EQ(snap.value("result", json::object()).value("ok", false), true) << snap.dump() << b.stderrText();
    ASSERT_TRUE(b.lineWith(" kind=1 ", round + 1)) << b.stderrText();
    ASSERT_TRUE(b.lineWith(" kind=0 ", b.seenCount(" kind=0 ") + 2)) << "live view goes on\n" << b.stderrText();
  }
  EXPECT_EQ(b.seenCount("\"live_stopped\""), 0) << b.stderrText();
  EXPECT_EQ(b.countWhere([](const std::string& line) {
    return line.find("\"type\":\"error\"") != std::string::npos && line.find("\"method\":\"event\"") != std::string::npos;
  }), 0) << b.stderrText();
  sim.split(0);
  EXPECT_EQ(b.call("stop_live")["result"], kOk) << b.stderrText();
  EXPECT_EQ(b.call("disconnect_camera")["result"], kOk) << b.stderrText();
}

// The camera frozen during live view (stopped where it is, holding its pipes
// and answering nothing): stop_live and then bridge.stop each come back within
// 3 s, whether or not the SDK polls the camera's error word meanwhile, the
// camera's loss reaches the cloud as an error event (kCAM_COM_TIMEOUT), and
// once the camera runs again a new session connects it and it streams.
class FrozenUsbCoreCamera : public ::testing::TestWithParam<int> {};

TEST_P(FrozenUsbCoreCamera, StopsComeBackPromptlyAndTheCameraStreamsOnceItRunsAgain) {
  CoreSimRunning sim;
  SdkBridge b(sdkcameras::usbCore(sim.ipcNamespace(), GetParam()));
  ASSERT_EQ(b.call("connect_camera", {{"cameraId", "QZ660:1"}})["result"]["ok"], true) << b.stderrText();
  ASSERT_EQ(b.call("start_live", {{"maxDim", 512}, {"fpsCap", 10}})["result"], kOk) << b.stderrText();
  ASSERT_TRUE(b.lineWith(" kind=0 ", 2)) << b.stderrText();
  sim.freeze();

  auto msSince = [](std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
  };
  auto t = std::chrono::steady_clock::now();
  EXPECT_EQ(b.call("stop_live")["result"], kOk) << b.stderrText();
  const auto stopLiveMs = msSince(t);
  RecordProperty("stopLiveMs", static_cast<int>(stopLiveMs));
  EXPECT_LT(stopLiveMs, 3000);
  // The camera that left the stop unanswered is reported lost.
  EXPECT_TRUE(b.lineWhere([](const std::string& line) {
    return line.find("\"type\":\"error\"") != std::string::npos && line.find("\"code\":109") != std::string::npos;
  })) << b.stderrText();
  t = std::chrono::steady_clock::now();
  const json stopped = b.host("bridge.stop");
  const auto bridgeStopMs = msSince(t);
  RecordProperty("bridgeStopMs", static_cast<int>(bridgeStopMs));
  EXPECT_EQ(stopped.value("ok", false), true) << stopped.dump() << b.stderrText();
  EXPECT_LT(bridgeStopMs, 3000);

  sim.thaw();
  ASSERT_TRUE(b.start()) << b.stderrText();
  ASSERT_EQ(b.call("connect_camera", {{"cameraId", "QZ660:1"}})["result"]["ok"], true) << b.stderrText();
  ASSERT_EQ(b.call("start_live", {{"maxDim", 512}, {"fpsCap", 10}})["result"], kOk) << b.stderrText();
  ASSERT_TRUE(b.nextPicture()) << "streams once the camera runs again\n" << b.stderrText();
  EXPECT_EQ(b.call("stop_live")["result"], kOk) << b.stderrText();
  EXPECT_EQ(b.call("disconnect_camera")["result"], kOk) << b.stderrText();
}

INSTANTIATE_TEST_SUITE_P(ErrorMonitor, FrozenUsbCoreCamera, ::testing::Values(0, 300),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 0 ? std::string("Off") : "Every" + std::to_string(info.param) + "ms";
                         });

}  // namespace
}  // namespace qzbridge::test
