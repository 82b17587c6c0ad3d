// The real qz-bridge with the camera SDK backend: the composition's auto mode
// keeps the SDK camera that a test build of the SDK offers, and falls back to
// the mock camera with the SDK that finds none; with the scripted camera the
// bridge serves the loopback cloud as it does with the mock camera.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "bridge_process.h"
#include "cloud_endpoint.h"
#include "qzbridge/image_decode.h"
#include "qzbridge/jpeg_encoder.h"

namespace qzbridge::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

TEST(BridgeWithSdkCamera, AutoModeKeepsTheSdkCameraWhenTheSdkListsOne) {
  struct Case {
    const char* name;
    bool fakeSdk;
    const char* wantLine;
  };
  const Case cases[] = {
      {"test build with a camera", true, "camera backend: real (1 device(s) detected)"},
      {"no camera", false, "no QZ-SDK cameras detected \xE2\x80\x94 falling back to mock backend"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    BridgeProcess::Options o;
    o.env = {{"XDG_DATA_HOME", (dir.path() / "data").string()},
             {"XDG_CONFIG_HOME", (dir.path() / "config").string()},
             {"QZBRIDGE_LOG_FILE", ""},
             {"QZBRIDGE_LOG_LEVEL", "info"}};
    if (c.fakeSdk) o.env["LD_LIBRARY_PATH"] = (outputDir() / "fakesdk").string();
    o.workDir = dir.path();
    BridgeProcess bridge(o);
    const json start{{"v", 1},
                     {"id", 1},
                     {"method", "bridge.start"},
                     {"params",
                      {{"endpoint", "wss://127.0.0.1:1/device/ws"},
                       {"apiKey", "k"},
                       {"mode", "auto"},
                       {"sdk", "corlis"},
                       {"rememberApiKey", false},
                       {"allowInsecureWs", false}}}};
    bridge.request(start);  // the cloud is not there; the camera backend is chosen before it is needed
    bridge.closeInput();
    ASSERT_TRUE(bridge.wait().has_value());
    const std::string log = bridge.stderrText();
    EXPECT_NE(log.find(c.wantLine), std::string::npos) << log;
    EXPECT_EQ(log.find("enumerate: 1 camera(s) found") != std::string::npos, c.fakeSdk) << log;
  }
}

// One frame message as the endpoint saw it.
struct CloudFrame {
  int kind = -1;
  std::uint64_t corr = 0;
  std::string file;  // the saved JPEG
};

// The cloud side of one bridge: JSON-RPC calls, and the events and frames that
// arrive meanwhile.
class CloudDriver {
 public:
  explicit CloudDriver(CloudEndpoint& cloud) : cloud_(cloud) {}

  json call(const std::string& method, json params = json::object()) {
    const int id = ++lastId_;
    cloud_.command(json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump());
    for (;;) {
      auto message = read();
      if (!message) return json{{"no reply", method}};
      if (message->contains("id") && (*message)["id"] == id) return *message;
    }
  }
  // Reads until `count` frames of that kind have arrived in all (false on time-out).
  bool waitFrames(int kind, std::size_t count) {
    while (framesOfKind(kind).size() < count)
      if (!read()) return false;
    return true;
  }
  std::vector<CloudFrame> framesOfKind(int kind) const {
    std::vector<CloudFrame> out;
    for (const auto& f : frames)
      if (f.kind == kind) out.push_back(f);
    return out;
  }

  std::vector<json> events;  // params of every event but heartbeats, in order
  std::vector<CloudFrame> frames;

 private:
  // One line of the endpoint: a text message's JSON, or an empty object for
  // anything else (frames and events are recorded); none on time-out.
  std::optional<json> read() {
    const auto line = cloud_.waitFor("", 20s);
    if (!line) return std::nullopt;
    if (line->rfind("binary #", 0) == 0) {
      frames.push_back(parseFrame(*line));
    } else if (line->rfind("text #", 0) == 0) {
      json message = json::parse(line->substr(line->find(' ', 5) + 1));
      if (message.value("method", "") == "event" && message["params"].value("type", "") != "heartbeat")
        events.push_back(message["params"]);
      return message;
    }
    return json::object();
  }
  static CloudFrame parseFrame(const std::string& line) {
    // "binary #N bytes=B version=1 kind=K corr=C sentAtMs=T saved=PATH"
    std::map<std::string, std::string> fields;
    std::istringstream in(line);
    for (std::string item; in >> item;)
      if (const auto eq = item.find('='); eq != std::string::npos) fields[item.substr(0, eq)] = item.substr(eq + 1);
    CloudFrame f;
    if (fields.count("kind")) f.kind = std::stoi(fields["kind"]);
    if (fields.count("corr")) f.corr = std::stoull(fields["corr"]);
    f.file = fields["saved"];
    return f;
  }

  CloudEndpoint& cloud_;
  int lastId_ = 0;
};

ImageSize jpegSize(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto image = decodeImage(bytes.data(), bytes.size(), 3);
  return image ? ImageSize{image->width, image->height} : ImageSize{};
}

// What one backend showed the cloud in the session below.
struct SessionRun {
  std::vector<std::string> transcript;  // replies' result keys and event types, in order
  std::string cameraId, model;
  ImageSize liveStarted, liveJpeg, stillJpeg;
  std::size_t liveFrames = 0;
  std::vector<std::string> cameraCalls;  // the scripted camera's call log (SDK run only)
};

// list, connect, live, a snapshot while live, ROI and exposure, stop, disconnect.
SessionRun runSession(bool sdkCamera) {
  SessionRun run;
  TempDir dir;
  CloudEndpoint cloud(dir.path() / "cert", {"--frames-dir", (dir.path() / "frames").string()});
  const auto cfg = dir.path() / "config" / "QzBridge" / "config.ini";
  fs::create_directories(cfg.parent_path());
  std::ofstream(cfg) << "[ws]\ntls_ca_bundle = " << cloud.certFile << "\n";
  BridgeProcess::Options o;
  o.env = {{"XDG_DATA_HOME", (dir.path() / "data").string()},
           {"XDG_CONFIG_HOME", (dir.path() / "config").string()},
           {"QZBRIDGE_LOG_FILE", ""},
           {"QZBRIDGE_LOG_LEVEL", "info"}};
  const auto callLog = dir.path() / "camera-calls.txt";
  if (sdkCamera) {
    o.env["LD_LIBRARY_PATH"] = (outputDir() / "fakesdk").string();
    o.env["QZ_FAKESDK_CALL_LOG"] = callLog.string();
  }
  o.workDir = dir.path();
  BridgeProcess bridge(o);
  const json started = bridge.request(json{{"v", 1},
                                           {"id", 1},
                                           {"method", "bridge.start"},
                                           {"params",
                                            {{"endpoint", cloud.url()},
                                             {"apiKey", "sdk-session-key"},
                                             {"mode", sdkCamera ? "auto" : "mock"},
                                             {"sdk", "corlis"},
                                             {"rememberApiKey", false},
                                             {"allowInsecureWs", false}}}});
  EXPECT_TRUE(started.value("ok", false)) << started.dump() << bridge.stderrText();
  // Commands reach the bridge only once it is connected: it says so first.
  EXPECT_EQ(cloud.nextText()["params"]["type"], "bridge_connected") << bridge.stderrText();
  CloudDriver driver(cloud);
  auto step = [&](const std::string& method, json params = json::object()) {
    const std::size_t eventsBefore = driver.events.size();
    const json reply = driver.call(method, std::move(params));
    EXPECT_TRUE(reply.contains("result")) << method << ": " << reply.dump() << "\n" << bridge.stderrText();
    const json result = reply.value("result", json::object());
    std::string keys = method + " ->";
    for (const auto& [key, value] : result.items()) keys += " " + key;
    for (std::size_t i = eventsBefore; i < driver.events.size(); ++i)
      run.transcript.push_back("event " + driver.events[i]["type"].get<std::string>());
    run.transcript.push_back(keys);
    return result;
  };

  const json cameras = step("list_cameras")["cameras"];
  EXPECT_EQ(cameras.size(), 1u) << cameras.dump();
  if (cameras.empty()) return run;
  run.cameraId = cameras[0]["id"];
  const json connected = step("connect_camera", {{"cameraId", run.cameraId}});
  run.model = connected["info"].value("model", "");
  EXPECT_EQ(run.model, cameras[0]["model"]) << "connect_camera reports the listed model";

  step("start_live", {{"maxDim", 320}});
  for (const auto& e : driver.events)
    if (e["type"] == "live_started") run.liveStarted = {e["width"].get<int>(), e["height"].get<int>()};
  EXPECT_TRUE(driver.waitFrames(0, 3)) << bridge.stderrText();

  EXPECT_EQ(step("capture_image")["correlationId"], 1);
  EXPECT_TRUE(driver.waitFrames(1, 1)) << bridge.stderrText();
  const std::size_t liveAtSnapshot = driver.framesOfKind(0).size();
  EXPECT_TRUE(driver.waitFrames(0, liveAtSnapshot + 2)) << "live view goes on after the snapshot";

  step("set_roi", {{"x", 10}, {"y", 20}, {"w", 100}, {"h", 50}});
  step("set_exposure", {{"mode", "manual"}, {"shutterUs", 2500}});
  step("stop_live");
  step("disconnect_camera");
  const json status = driver.call("get_status")["result"];
  const auto live = driver.framesOfKind(0);
  const auto stills = driver.framesOfKind(1);
  EXPECT_EQ(status["framesSent"], driver.frames.size()) << status.dump();
  EXPECT_EQ(status["framesDropped"], 0);
  EXPECT_EQ(status["cameraOpen"], false);
  for (const auto& f : live) EXPECT_EQ(f.corr, 0u);
  EXPECT_EQ(stills.size(), 1u);
  if (!stills.empty()) {
    EXPECT_EQ(stills[0].corr, 1u);
    run.stillJpeg = jpegSize(stills[0].file);
  }
  run.liveFrames = live.size();
  if (!live.empty()) run.liveJpeg = jpegSize(live.back().file);

  bridge.request(json{{"v", 1}, {"id", 2}, {"method", "bridge.stop"}});
  bridge.request(json{{"v", 1}, {"id", 3}, {"method", "host.shutdown"}});
  EXPECT_EQ(bridge.wait(), 0) << bridge.stderrText();
  std::ifstream in(callLog);
  for (std::string line; std::getline(in, line);) run.cameraCalls.push_back(line);
  return run;
}

TEST(BridgeWithSdkCamera, ServesTheCloudAsWithTheMockCamera) {
  const SessionRun mock = runSession(false);
  const SessionRun sdk = runSession(true);

  EXPECT_EQ(sdk.transcript, mock.transcript);
  EXPECT_THAT(sdk.transcript, ::testing::Contains("event camera_connected"));
  EXPECT_THAT(sdk.transcript, ::testing::Contains("event live_stopped"));
  EXPECT_THAT(sdk.transcript, ::testing::Contains("event camera_disconnected"));
  EXPECT_EQ(mock.cameraId, "MOCK-QZ660");
  EXPECT_EQ(sdk.cameraId, "QZ630:1");
  EXPECT_EQ(sdk.model, "QZ630");
  EXPECT_EQ(sdk.liveStarted, (ImageSize{1360, 1024}));
  EXPECT_EQ(sdk.liveJpeg, scaledToMaxDim(1360, 1024, 320));
  EXPECT_EQ(sdk.stillJpeg, (ImageSize{1360, 1024}));
  EXPECT_EQ(mock.stillJpeg, (ImageSize{3072, 2048}));

  // The camera saw the region inclusive, the shutter in microseconds, and the two live buffers in turn.
  const auto& calls = sdk.cameraCalls;
  EXPECT_THAT(calls, ::testing::Contains("SetLVROI(1, {10, 20, 109, 69})"));
  EXPECT_THAT(calls, ::testing::Contains("SetEXPManualShutterSpeed(1, {2500, 1000000})"));
  EXPECT_THAT(calls, ::testing::Contains("CaptureSIA(0, buf3)"));
  std::vector<std::string> live;
  for (const auto& c : calls)
    if (c.rfind("StartLVMovie", 0) == 0 || c.rfind("ContinueLVMovie", 0) == 0) live.push_back(c);
  ASSERT_GE(live.size(), 4u) << ::testing::PrintToString(calls);
  EXPECT_THAT(std::vector<std::string>(live.begin(), live.begin() + 4),
              ::testing::ElementsAre("StartLVMovie(0, buf1)", "ContinueLVMovie(0, buf2)", "ContinueLVMovie(0, buf1)",
                                     "ContinueLVMovie(0, buf2)"));
  for (std::size_t i = 1; i < live.size(); ++i) {
    const std::string buffer = live[i].substr(live[i].find(", ") + 2);
    EXPECT_TRUE(buffer == "buf1)" || buffer == "buf2)") << live[i];
    if (live[i].rfind("ContinueLVMovie", 0) == 0) {
      EXPECT_NE(buffer, live[i - 1].substr(live[i - 1].find(", ") + 2)) << "each frame hands back the other buffer";
    }
  }
}

}  // namespace
}  // namespace qzbridge::test
