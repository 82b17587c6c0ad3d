#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "bridge_process.h"
#include "fakes.h"
#include "qzbridge/controller.h"

namespace qzbridge::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class Controller : public ::testing::Test {
 protected:
  void make(bool withCamera, std::chrono::milliseconds heartbeat = 30s, std::size_t maxPending = 256) {
    BridgeController::Deps deps;
    if (withCamera) {
      auto cam = std::make_unique<FakeCamera>();
      camera = cam.get();
      deps.camera = std::move(cam);
    }
    deps.pool = &pool;
    deps.ws = &channel;
    deps.heartbeatInterval = heartbeat;
    deps.maxPendingTasks = maxPending;
    controller = std::make_unique<BridgeController>(std::move(deps));
    controller->start();
  }
  void TearDown() override {
    if (camera) camera->openGate();
    controller.reset();
  }
  json call(const std::string& method, const json& params = nullptr) {
    json r{{"jsonrpc", "2.0"}, {"method", method}, {"id", ++id}};
    if (!params.is_null()) r["params"] = params;
    controller->onWsText(r.dump());
    json reply = channel.nextJson();
    EXPECT_EQ(reply["id"], id) << reply.dump();
    return reply;
  }
  json error(const std::string& method, const json& params = nullptr) { return call(method, params)["error"]; }

  FakeChannel channel;
  FakePool pool;
  FakeCamera* camera = nullptr;
  std::unique_ptr<BridgeController> controller;
  int id = 0;
};

json err(int code, const std::string& message) { return json{{"code", code}, {"message", message}}; }

TEST_F(Controller, WithoutACameraBackend) {
  make(false);
  EXPECT_EQ(error("list_cameras"), err(-32603, "no camera backend configured"));
  EXPECT_EQ(error("connect_camera", {{"cameraId", "x"}}), err(-32603, "no camera backend configured"));
  for (const char* m : {"capture_image", "start_live", "set_exposure", "set_wb", "set_iso", "set_roi", "set_binning",
                        "set_hdr"}) {
    EXPECT_EQ(error(m, {{"mode", "auto"}}), err(-32002, "camera is not open")) << m;
  }
  EXPECT_EQ(call("disconnect_camera")["result"], json({{"ok", true}}));
  EXPECT_EQ(call("stop_live")["result"], json({{"ok", true}}));
  EXPECT_EQ(call("get_status")["result"].dump(),
            R"({"cameraOpen":false,"connected":false,"framesDropped":0,"framesSent":0,"live":false})");
}

TEST_F(Controller, ConnectAndCapture) {
  make(true);
  camera->cameras = {{"cam-1", "QZ660", "1.2"}};
  EXPECT_EQ(call("list_cameras")["result"].dump(), R"({"cameras":[{"firmware":"1.2","id":"cam-1","model":"QZ660"}]})");
  EXPECT_EQ(error("capture_image"), err(-32002, "camera is not open"));
  EXPECT_EQ(error("connect_camera"), err(-32602, "missing field: cameraId"));
  EXPECT_EQ(call("connect_camera", {{"cameraId", "cam-1"}})["result"].dump(),
            R"({"info":{"firmware":"1.2","model":"QZ660"},"ok":true})");
  EXPECT_EQ(call("connect_camera", {{"cameraId", "unlisted"}})["result"].dump(), R"({"info":{},"ok":true})");

  EXPECT_EQ(call("capture_image")["result"].dump(), R"({"correlationId":1,"ok":true})");
  EXPECT_EQ(call("capture_image", {{"format", "png"}})["result"]["correlationId"], 2);
  EXPECT_EQ(camera->snapshots.back(), std::make_pair(std::string("png"), std::uint64_t{2}));
  EXPECT_EQ(error("capture_image", {{"jpegQuality", "high"}})["code"], -32603);
  camera->failWith = "busy";
  EXPECT_EQ(error("capture_image"), err(-32001, "snapshot failed: busy"));
  EXPECT_EQ(error("connect_camera", {{"cameraId", "cam-1"}}), err(-32001, "open failed: busy"));
  camera->failWith.clear();
  EXPECT_EQ(call("capture_image")["result"]["correlationId"], 4) << "a failed snapshot used its id";
  EXPECT_EQ(call("get_status")["result"]["cameraOpen"], true);
}

TEST_F(Controller, ParameterReadingAndConversions) {
  make(true);
  camera->openFlag = true;
  const std::string typeText = "[json.exception.type_error.302] type must be number, but is string";
  EXPECT_EQ(error("set_iso", {{"iso", "100"}}), err(-32602, "invalid type for 'iso': " + typeText));
  call("set_iso", {{"iso", 100.9}});
  EXPECT_EQ(camera->isoValue, 100);
  call("set_iso", {{"iso", true}});
  EXPECT_EQ(camera->isoValue, 1);
  call("set_iso", {{"iso", 1e20}});
  EXPECT_EQ(camera->isoValue, INT32_MAX) << "huge numbers saturate";
  controller->onWsText(R"({"jsonrpc":"2.0","method":"set_iso","params":[100],"id":"arr"})");
  EXPECT_EQ(channel.nextJson()["error"], err(-32602, "missing field: iso"));

  EXPECT_EQ(error("set_binning", {{"mode", "2X2"}}), err(-32602, "unknown binning mode: 2X2"));
  call("set_binning", {{"mode", "8x8"}});
  EXPECT_EQ(camera->binning, BinningMode::Bin8x8);

  call("set_roi", {{"reset", true}});
  EXPECT_TRUE(camera->roi->reset);
  EXPECT_EQ(error("set_roi", {{"x", 1}}), err(-32602, "missing field: y"));
  call("set_roi", {{"x", 1}, {"y", 2}, {"w", 30}, {"h", 40}});
  EXPECT_EQ(camera->roi->w, 30);

  call("set_exposure", {{"mode", "manual"}, {"shutterUs", 1000.7}, {"iso", 200}});
  EXPECT_EQ(camera->exposure->shutterUs, 1000);
  EXPECT_EQ(camera->exposure->iso, 200);
  EXPECT_EQ(error("set_exposure", {{"mode", "manual"}, {"shutterUs", "x"}})["code"], -32603);

  call("set_wb", {{"mode", "manual"}, {"rgbGain", {{"r", 1.5}, {"b", 2}}}});
  EXPECT_EQ(camera->wb->r, 1.5);
  EXPECT_EQ(camera->wb->g, std::nullopt);
  EXPECT_EQ(camera->wb->b, 2.0);
  EXPECT_EQ(error("set_wb", {{"mode", "manual"}, {"rgbGain", {{"g", true}}}})["code"], -32603);
  call("set_wb", {{"mode", "auto"}, {"rgbGain", 5}});
  EXPECT_FALSE(camera->wb->r);

  EXPECT_EQ(error("set_hdr", {{"enabled", 1}})["code"], -32602);
  call("set_hdr", {{"enabled", true}, {"params", {{"contrast", 3}, {"other", 1}}}});
  EXPECT_TRUE(camera->hdr->enabled);
  EXPECT_EQ(camera->hdr->contrast, 3);
  EXPECT_EQ(camera->hdr->brightness, std::nullopt);

  camera->failWith = "not supported";
  EXPECT_EQ(error("set_iso", {{"iso", 5}}), err(-32001, "not supported"));
}

TEST_F(Controller, StartLiveDefaultsCapsAndClamps) {
  make(true);
  camera->openFlag = true;
  struct Case {
    json params;
    std::optional<std::string> maxFps;
    LiveOptions expected;
  };
  const std::vector<Case> cases = {
      {json::object(), std::nullopt, {15, 1920, 75}},
      {{{"fpsCap", 60}}, "30", {30, 1920, 75}},
      {{{"fpsCap", 60}}, "abc", {60, 1920, 75}},
      {{{"fpsCap", 60}}, "0", {60, 1920, 75}},
      {{{"fpsCap", 1000}, {"maxDim", -5}, {"jpegQuality", 0}}, std::nullopt, {120, 0, 1}},
      {{{"fpsCap", -3}, {"maxDim", 1e12}, {"jpegQuality", 500}}, std::nullopt, {1, 16384, 100}},
  };
  for (const Case& c : cases) {
    ScopedEnv env({{"QZBRIDGE_MAX_FPS", c.maxFps}});
    call("start_live", c.params);
    EXPECT_EQ(camera->live.fpsCap, c.expected.fpsCap) << c.params.dump();
    EXPECT_EQ(camera->live.maxDim, c.expected.maxDim) << c.params.dump();
    EXPECT_EQ(camera->live.jpegQuality, c.expected.jpegQuality) << c.params.dump();
    EXPECT_EQ(pool.liveQuality, c.expected.jpegQuality);
    EXPECT_EQ(pool.liveMaxDim, c.expected.maxDim);
  }
  {
    ScopedEnv env({{"QZBRIDGE_MAX_DIM", std::string("800")}, {"QZBRIDGE_MAX_JPEG_QUALITY", std::string("50")}});
    call("start_live", {{"maxDim", 1280}, {"jpegQuality", 90}});
    EXPECT_EQ(camera->live.maxDim, 800);
    EXPECT_EQ(camera->live.jpegQuality, 50);
  }
  controller->onWsText(R"({"jsonrpc":"2.0","method":"start_live","params":[],"id":"a"})");
  EXPECT_EQ(channel.nextJson()["error"]["code"], -32603);
  camera->failWith = "no stream";
  EXPECT_EQ(error("start_live"), err(-32001, "startLive failed: no stream"));
}

TEST_F(Controller, CommandsRunInOrderAndAFloodIsRefused) {
  make(true, 30s, 2);
  camera->gateClosed = true;  // the worker blocks in the first command
  for (int i = 1; i <= 5; ++i) {
    controller->onWsText(json{{"jsonrpc", "2.0"}, {"method", "list_cameras"}, {"id", i}}.dump());
    if (i == 1) std::this_thread::sleep_for(50ms);  // let the worker take the first one
  }
  controller->onWsText(R"({"jsonrpc":"2.0","method":"list_cameras"})");  // a notification gets nothing
  const json busy = err(-32000, "too many pending requests");
  for (int i : {4, 5}) EXPECT_EQ(channel.nextJson(), (json{{"jsonrpc", "2.0"}, {"id", i}, {"error", busy}}));
  // A refused batch: each request gets its own refusal with its id; notifications nothing.
  controller->onWsText(R"([{"jsonrpc":"2.0","method":"get_status","id":6},{"jsonrpc":"2.0","method":"get_status"},)"
                       R"({"jsonrpc":"2.0","method":"set_iso","id":"b7"},{"jsonrpc":"2.0","method":"x","id":1.5},3])");
  EXPECT_EQ(channel.nextJson(), (json{{{"jsonrpc", "2.0"}, {"id", 6}, {"error", busy}},
                                      {{"jsonrpc", "2.0"}, {"id", "b7"}, {"error", busy}},
                                      {{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", busy}},
                                      {{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", busy}}}));
  controller->onWsText(R"([{"jsonrpc":"2.0","method":"get_status"}])");
  // Garbage, and nesting too deep to look into, get one refusal without an id.
  controller->onWsText("[" + std::string(100000, '[') + "]");
  EXPECT_EQ(channel.nextJson(), (json{{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", busy}}));
  camera->openGate();
  for (int i : {1, 2, 3}) EXPECT_EQ(channel.nextJson()["id"], i);
  EXPECT_EQ(channel.next(200ms), std::nullopt);
}

// A camera command that never ends holds up no stop: the stop returns after
// its bound and leaves the camera to the command, whose worker ends on its own
// once the command does, closing what the command left: a connect_camera that
// opened the camera before it stuck leaves it closed.
TEST_F(Controller, AStopWaitsForACameraCommandOnlySoLongAndItsWorkerClosesWhatTheCommandLeft) {
  for (const char* method : {"list_cameras", "connect_camera"}) {
    SCOPED_TRACE(method);
    make(true);
    camera->gateClosed = true;  // the worker blocks in the command (connect_camera: once the camera is open)
    controller->onWsText(json{{"jsonrpc", "2.0"}, {"method", method}, {"params", {{"cameraId", "x"}}}, {"id", 1}}.dump());
    std::this_thread::sleep_for(50ms);
    const auto stopAt = std::chrono::steady_clock::now();
    auto stopped = std::async(std::launch::async, [&] { controller->stop(); });
    const bool returned = stopped.wait_for(5s) == std::future_status::ready;
    EXPECT_EQ(camera->closeCalls, 0) << "the camera was closed under the command";
    camera->openGate();
    ASSERT_TRUE(returned) << "the stop waited for the command";
    EXPECT_LT(std::chrono::steady_clock::now() - stopAt, 3s);
    EXPECT_TRUE(controller->abandonedWorker());
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (camera->closeCalls == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(camera->closeCalls, 1) << "the command's camera was left open";
    EXPECT_FALSE(camera->isOpen());
    controller.reset();  // once the command has ended
    camera = nullptr;
  }
}

TEST_F(Controller, ConnectionEventsAndHeartbeat) {
  make(false, 60ms);
  EXPECT_EQ(channel.next(200ms), std::nullopt) << "no heartbeat while disconnected";
  controller->onWsConnected();
  EXPECT_EQ(channel.next(), R"({"jsonrpc":"2.0","method":"event","params":{"type":"bridge_connected"}})");
  EXPECT_EQ(channel.next(),
            R"({"jsonrpc":"2.0","method":"event","params":{"framesDropped":0,"framesSent":0,"type":"heartbeat","uptime":0}})");
  EXPECT_TRUE(controller->wsConnected());
  controller->onWsClosed("gone");
  EXPECT_FALSE(controller->wsConnected());
  std::this_thread::sleep_for(100ms);
  while (channel.next(10ms)) {
  }
  EXPECT_EQ(channel.next(200ms), std::nullopt);
}

TEST_F(Controller, CameraEventsAndFrames) {
  make(true);
  ASSERT_TRUE(camera->eventCallback);
  ASSERT_TRUE(camera->frameCallback);
  camera->eventCallback(CameraConnected{"cam-1", "QZ\xff", "1.0"});
  EXPECT_EQ(channel.next(), "{\"jsonrpc\":\"2.0\",\"method\":\"event\",\"params\":{\"firmware\":\"1.0\",\"id\":\"cam-1\","
                            "\"model\":\"QZ\xEF\xBF\xBD\",\"type\":\"camera_connected\"}}");
  camera->eventCallback(LiveStarted{1920, 1080, 15});
  EXPECT_EQ(channel.next(),
            R"({"jsonrpc":"2.0","method":"event","params":{"fpsCap":15,"height":1080,"type":"live_started","width":1920}})");
  camera->eventCallback(CameraDisconnected{"closed by host"});
  EXPECT_EQ(channel.next(), R"({"jsonrpc":"2.0","method":"event","params":{"reason":"closed by host","type":"camera_disconnected"}})");
  camera->eventCallback(CameraError{-5, "sensor"});
  EXPECT_EQ(channel.next(), R"({"jsonrpc":"2.0","method":"event","params":{"code":-5,"message":"sensor","type":"error"}})");
  // Live view that ended by itself says why.
  camera->eventCallback(LiveStopped{3, 0, "failed to resume live after snapshot: kCAM_COM_TIMEOUT"});
  EXPECT_EQ(channel.nextJson()["params"]["reason"], "failed to resume live after snapshot: kCAM_COM_TIMEOUT");

  Frame f;
  f.width = 2;
  camera->frameCallback(std::move(f));
  EXPECT_EQ(pool.submitted, 1);
  EXPECT_EQ(pool.last.width, 2);
  pool.accept = false;
  camera->frameCallback(Frame{});
  EXPECT_EQ(controller->framesDropped(), 1u);
  controller->sendFrame({1, 2}, 0, false);  // not connected: lost, and counted
  EXPECT_EQ(controller->framesDropped(), 2u);
  controller->onWsConnected();
  EXPECT_EQ(channel.next(), R"({"jsonrpc":"2.0","method":"event","params":{"type":"bridge_connected"}})");
  controller->sendFrame({1, 2}, 0, false);
  // live_stopped reports the counters get_status reports, not the backend's own count.
  camera->eventCallback(LiveStopped{7, 0, {}});
  EXPECT_EQ(channel.next(), R"({"jsonrpc":"2.0","method":"event","params":{"framesDropped":2,"framesSent":1,"type":"live_stopped"}})");
  EXPECT_EQ(call("get_status")["result"], (json{{"cameraOpen", false}, {"connected", true}, {"framesDropped", 2},
                                                {"framesSent", 1}, {"live", false}}));

  controller->stop();
  EXPECT_EQ(camera->stopLiveCalls, 1);
  EXPECT_EQ(camera->closeCalls, 1);
  camera->frameCallback(Frame{});
  camera->eventCallback(CameraError{1, "late"});
  EXPECT_EQ(pool.submitted, 2) << "frames after stop never reach the pool";
  EXPECT_EQ(controller->framesDropped(), 2u);
  EXPECT_EQ(channel.next(100ms), std::nullopt);
  controller->onWsText(R"({"jsonrpc":"2.0","method":"get_status","id":1})");
  EXPECT_EQ(channel.next(100ms), std::nullopt) << "no replies after stop";
  controller->stop();
  EXPECT_EQ(camera->closeCalls, 1);
}

TEST(ControllerLifecycle, StopBeforeStartLeavesTheCameraAlone) {
  auto cam = std::make_unique<FakeCamera>();
  FakeCamera* raw = cam.get();
  BridgeController::Deps deps;
  deps.camera = std::move(cam);
  BridgeController c(std::move(deps));
  c.stop();
  EXPECT_EQ(raw->closeCalls, 0);
  EXPECT_FALSE(raw->frameCallback);
  c.start();
  c.start();
  EXPECT_TRUE(c.running());
}

}  // namespace
}  // namespace qzbridge::test
