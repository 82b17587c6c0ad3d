// The second vendor's backend end to end: the real qz-bridge with the stand-in
// SDK library (or without it), driven by the loopback cloud endpoint over TLS.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <thread>

#include "bridge_process.h"
#include "cloud_endpoint.h"

namespace qzbridge::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

const char* kOneCamera =
    "[camera]\n"
    "id = cam1\n"
    "name = Camera One\n"
    "model = PX-64\n"
    "flags = 0x800000000\n"
    "stills = 1\n"
    "width = 64\n"
    "height = 48\n"
    "firmware = 1.2.3\n"
    "gain_min = 100\n"
    "gain_max = 5000\n"
    "frame_interval_ms = 20\n";

// One bridge with its own settings, stand-in files and, when asked, its own copy
// of the program in a folder holding only what the test puts there.
class OstrelBridge {
 public:
  enum class Sdk { StandIn, None, WithoutRoi };

  OstrelBridge(Sdk sdk, const std::string& mode) : cloud_(dir_.path() / "cert") {
    const auto cfg = dir_.path() / "config" / "QzBridge" / "config.ini";
    fs::create_directories(cfg.parent_path());
    std::ofstream(cfg) << "[ws]\ntls_ca_bundle = " << cloud_.certFile << "\n";
    std::ofstream(dir_.path() / "cameras.ini") << kOneCamera;
    std::ofstream(control()).flush();

    BridgeProcess::Options o;
    o.env = {{"XDG_DATA_HOME", (dir_.path() / "data").string()},
             {"XDG_CONFIG_HOME", (dir_.path() / "config").string()},
             {"QZBRIDGE_LOG_FILE", ""},
             {"QZBRIDGE_LOG_LEVEL", "debug"},
             {"PEXO_STANDIN_CONFIG", (dir_.path() / "cameras.ini").string()},
             {"PEXO_STANDIN_LOG", sdkLog().string()},
             {"PEXO_STANDIN_CONTROL", control().string()}};
    o.workDir = dir_.path();
    if (sdk != Sdk::StandIn) {
      // The library is loaded only from the program's own folder.
      programDir_ = dir_.path() / "program";
      fs::create_directories(programDir_);
      fs::copy_file(outputDir() / "qz-bridge", programDir_ / "qz-bridge");
      if (sdk == Sdk::WithoutRoi) {
        fs::copy_file(outputDir() / "libpexo_noroi.so", programDir_ / "libpexo.so");
      }
      o.program = (programDir_ / "qz-bridge").string();
      o.env["LD_LIBRARY_PATH"] = outputDir().string();  // its other libraries
    }
    bridge_ = std::make_unique<BridgeProcess>(o);
    const json started = bridge_->request(json{{"v", 1},
                                               {"id", 1},
                                               {"method", "bridge.start"},
                                               {"params",
                                                {{"endpoint", cloud_.url()},
                                                 {"apiKey", "ostrel-test-key"},
                                                 {"mode", mode},
                                                 {"sdk", "ostrel"},
                                                 {"rememberApiKey", false},
                                                 {"allowInsecureWs", false}}}});
    if (!started.value("ok", false)) throw std::runtime_error("bridge.start: " + started.dump() + stderrText());
    if (!cloud_.waitFor("connect #1 ")) throw std::runtime_error("no connection: " + stderrText());
  }

  // Stops the bridge and ends the program; its exit code.
  std::optional<int> shutdown() {
    bridge_->request(json{{"v", 1}, {"id", 98}, {"method", "bridge.stop"}});
    bridge_->request(json{{"v", 1}, {"id", 99}, {"method", "host.shutdown"}});
    return bridge_->wait();
  }

  // One JSON-RPC call from the cloud; the whole reply. Events met meanwhile are kept.
  json call(const std::string& method, json params = json::object()) {
    const int id = ++nextId_;
    cloud_.command(json{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}, {"id", id}}.dump());
    for (;;) {
      auto message = nextMessage();
      if (message.is_null()) return json{{"timeout", method}};
      if (message.contains("id") && message["id"] == id) return message;
    }
  }
  json result(const std::string& method, json params = json::object()) {
    json reply = call(method, std::move(params));
    EXPECT_TRUE(reply.contains("result")) << method << ": " << reply.dump() << "\n" << stderrText();
    return reply["result"];
  }
  json error(const std::string& method, json params) { return call(method, std::move(params))["error"]; }

  // The next camera event of that type (earlier events of other types are dropped).
  json event(const std::string& type) {
    for (;;) {
      while (!events_.empty()) {
        json e = std::move(events_.front());
        events_.pop_front();
        if (e["type"] == type) return e;
      }
      if (nextMessage().is_null()) return json();
    }
  }

  // The next binary frame message's line; kind 0 live, 1 snapshot.
  std::optional<std::string> frame(int kind) {
    for (;;) {
      while (!frames_.empty()) {
        std::string f = std::move(frames_.front());
        frames_.pop_front();
        if (f.find(" kind=" + std::to_string(kind) + " ") != std::string::npos) return f;
      }
      if (nextMessage().is_null()) return std::nullopt;
    }
  }

  // A command for the stand-in inside the bridge; returns once it has been applied.
  void standIn(const std::string& command) {
    const std::string token = "t" + std::to_string(++marks_);
    std::ofstream(control(), std::ios::app) << command << "\nmark " << token << "\n";
    ASSERT_TRUE(waitSdkLog("mark " + token)) << command;
  }
  bool waitSdkLog(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (readFile(sdkLog()).find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  std::string stderrText() const { return bridge_->stderrText(); }
  const fs::path& programDir() const { return programDir_; }

 private:
  fs::path control() const { return dir_.path() / "control.txt"; }
  fs::path sdkLog() const { return dir_.path() / "sdk.log"; }

  // Reads one line of the endpoint; texts that are events and frames are kept aside.
  json nextMessage() {
    auto line = cloud_.waitFor("", 15s);
    if (!line) return json();
    if (line->rfind("binary #1 ", 0) == 0) {
      frames_.push_back(*line);
      return json::object();
    }
    if (line->rfind("text #1 ", 0) != 0) return json::object();
    json message = json::parse(line->substr(8));
    if (message.value("method", "") == "event") events_.push_back(message["params"]);
    return message;
  }

  TempDir dir_;
  CloudEndpoint cloud_;
  fs::path programDir_;
  std::unique_ptr<BridgeProcess> bridge_;
  std::deque<json> events_;
  std::deque<std::string> frames_;
  int nextId_ = 0;
  int marks_ = 0;
};

TEST(OstrelBridge, WithoutTheLibraryAutoModeFallsBackToTheMock) {
  OstrelBridge b(OstrelBridge::Sdk::None, "auto");
  const json cameras = b.result("list_cameras")["cameras"];
  ASSERT_EQ(cameras.size(), 1u);
  EXPECT_EQ(cameras[0]["id"], "MOCK-QZ660");
  const std::string log = b.stderrText();
  const std::string library = (b.programDir() / "libpexo.so").string();
  EXPECT_NE(log.find("Ostrel SDK unavailable: cannot load " + library + ": "), std::string::npos) << log;
  EXPECT_NE(log.find("no Ostrel pexo cameras detected \xE2\x80\x94 falling back to mock backend"), std::string::npos)
      << log;
  EXPECT_EQ(b.shutdown(), 0) << b.stderrText();
}

TEST(OstrelBridge, ALibraryWithoutPutRoiCannotOpenACamera) {
  OstrelBridge b(OstrelBridge::Sdk::WithoutRoi, "real");
  EXPECT_NE(b.stderrText().find("camera backend: real (Ostrel pexo SDK)"), std::string::npos);
  EXPECT_EQ(b.error("connect_camera", {{"cameraId", "cam1"}}),
            json({{"code", -32001}, {"message", "open failed: pexo.dll is missing export Pexo_put_Roi"}}));
  EXPECT_TRUE(b.result("list_cameras")["cameras"].empty());
  EXPECT_EQ(b.shutdown(), 0) << b.stderrText();
}

TEST(OstrelBridge, CameraLifecycleWithTheStandIn) {
  OstrelBridge b(OstrelBridge::Sdk::StandIn, "auto");
  EXPECT_NE(b.stderrText().find("camera backend: real Ostrel (1 device(s) detected)"), std::string::npos)
      << b.stderrText();
  EXPECT_EQ(b.result("list_cameras"), json::parse(R"({"cameras":[{"firmware":"","id":"cam1","model":"PX-64"}]})"));
  EXPECT_EQ(b.result("connect_camera", {{"cameraId", "cam1"}}),
            json::parse(R"({"info":{"firmware":"","model":"PX-64"},"ok":true})"));
  EXPECT_EQ(b.event("camera_connected"),
            json::parse(R"({"firmware":"1.2.3","id":"cam1","model":"PX-64","type":"camera_connected"})"));

  EXPECT_EQ(b.result("start_live", {{"fpsCap", 30}}), json({{"ok", true}}));
  EXPECT_EQ(b.event("live_started"),
            json::parse(R"({"fpsCap":30,"height":48,"type":"live_started","width":64})"));
  EXPECT_TRUE(b.frame(0)) << b.stderrText();
  const json snap = b.result("capture_image");
  const auto still = b.frame(1);
  ASSERT_TRUE(still) << b.stderrText();
  EXPECT_NE(still->find(" corr=" + std::to_string(snap["correlationId"].get<std::uint64_t>()) + " "),
            std::string::npos)
      << *still;
  EXPECT_EQ(b.result("stop_live"), json({{"ok", true}}));
  EXPECT_EQ(b.event("live_stopped")["type"], "live_stopped");
  EXPECT_EQ(b.result("disconnect_camera"), json({{"ok", true}}));
  EXPECT_EQ(b.event("camera_disconnected")["reason"], "closed by host");

  // The SDK loses the camera: the cloud hears of it and the camera opens again.
  b.result("connect_camera", {{"cameraId", "cam1"}});
  b.result("start_live");
  ASSERT_TRUE(b.frame(0));
  b.standIn("disconnect cam1");
  EXPECT_EQ(b.event("camera_disconnected")["reason"], "camera disconnected");
  EXPECT_FALSE(b.result("get_status")["cameraOpen"].get<bool>());
  EXPECT_EQ(b.result("connect_camera", {{"cameraId", "cam1"}})["ok"], true);
  EXPECT_TRUE(b.result("get_status")["cameraOpen"].get<bool>());
  b.result("start_live");
  EXPECT_TRUE(b.frame(0)) << "live again after the reconnect";
  EXPECT_EQ(b.shutdown(), 0) << b.stderrText();
}

TEST(OstrelBridge, SettingsKeepTheirTextsAndReachTheSdk) {
  OstrelBridge b(OstrelBridge::Sdk::StandIn, "real");
  b.result("connect_camera", {{"cameraId", "cam1"}});
  const std::string roiText = "Ostrel ROI requires non-negative even coordinates and even width/height of at least 8";
  struct Case {
    std::string method;
    json params;
    std::string message;
  };
  const Case cases[] = {
      {"set_roi", {{"x", 1}, {"y", 0}, {"w", 16}, {"h", 16}}, roiText},
      {"set_roi", {{"x", 0}, {"y", 0}, {"w", 16}, {"h", 15}}, roiText},
      {"set_iso", {{"iso", 50}}, "iso is outside the supported Ostrel range [100, 5000]"},
      {"set_iso", {{"iso", 70000}}, "iso is outside the Ostrel SDK gain range"},
      {"set_wb", {{"mode", "manual"}, {"rgbGain", {{"r", 128}, {"g", 0}, {"b", 0}}}},
       "rgbGain values must be in [-127, 127] for Ostrel"},
      {"set_hdr", {{"enabled", true}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.params.dump());
    if (c.message.empty()) {
      EXPECT_EQ(b.result(c.method, c.params), json({{"ok", true}}));
    } else {
      EXPECT_EQ(b.error(c.method, c.params), json({{"code", -32001}, {"message", c.message}}));
    }
  }
  // Refused ids never reach the SDK's open text.
  EXPECT_EQ(b.error("connect_camera", {{"cameraId", "cam1;wb=temptint"}}),
            json({{"code", -32001}, {"message", "open failed: camera already open"}}));
  b.result("disconnect_camera");
  EXPECT_EQ(b.error("connect_camera", {{"cameraId", "cam1;wb=temptint"}}),
            json({{"code", -32001}, {"message", "open failed: cameraId must not contain ';'"}}));
  b.result("connect_camera", {{"cameraId", "cam1"}});

  EXPECT_EQ(b.result("set_binning", {{"mode", "8x8"}}), json({{"ok", true}}));
  EXPECT_TRUE(b.waitSdkLog("Pexo_put_Option id=cam1 option=23 value=136 -> 0x00000000"));
  b.result("start_live");
  const json started = b.event("live_started");
  EXPECT_EQ(started["width"], 8);
  EXPECT_EQ(started["height"], 6);
  EXPECT_EQ(b.shutdown(), 0) << b.stderrText();
}

}  // namespace
}  // namespace qzbridge::test
