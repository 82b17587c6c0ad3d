// The USB-core camera QZ660 through the real camera SDK, end to end: the
// CoreSim program plays the camera on the simulator's pipes, qz-bridge in real
// mode runs Sencor64 with a Sencor.ini that selects the simulator, and the
// loopback cloud endpoint drives the session over TLS.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "bridge_process.h"
#include "cloud_endpoint.h"
#include "saved_picture.h"

namespace qzbridge::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

class UsbCoreCameraBridge {
 public:
  UsbCoreCameraBridge() : cloud_(dir_.path() / "cert", {"--frames-dir", (dir_.path() / "frames").string()}) {
    const fs::path sdk = dir_.path() / "sdk";
    fs::create_directories(sdk);
    fs::copy_file(outputDir() / "libSencor64.so", sdk / "libSencor64.so");
    std::ofstream(sdk / "Sencor.ini") << "[QZDIO]\nSimulator=2\nMonitorErrorInterval=0\n";
    const auto cfg = dir_.path() / "config" / "QzBridge" / "config.ini";
    fs::create_directories(cfg.parent_path());
    std::ofstream(cfg) << "[ws]\ntls_ca_bundle = " << cloud_.certFile << "\n";
    // The simulator's pipes belong to this test alone.
    const std::string ns = "usbcore" + std::to_string(::getpid()) + "-" + std::to_string(++instances_);

    ChildProcess::Options sim;
    sim.program = "CoreSim";
    sim.args = {"--product-id", "7", "--interval-us", "50000"};
    sim.env = {{"QZ_IPC_NAMESPACE", ns}};
    coreSim_ = std::make_unique<ChildProcess>(sim);
    const auto ready = coreSim_->readLine(30s);
    if (!ready || ready->find("CoreSim ready") == std::string::npos)
      throw std::runtime_error("CoreSim did not start: " + coreSim_->stderrText());

    BridgeProcess::Options o;
    o.env = {{"XDG_DATA_HOME", (dir_.path() / "data").string()},
             {"XDG_CONFIG_HOME", (dir_.path() / "config").string()},
             {"QZBRIDGE_LOG_FILE", ""},
             {"QZBRIDGE_LOG_LEVEL", "info"},
             {"QZ_IPC_NAMESPACE", ns},
             {"LD_LIBRARY_PATH", sdk.string() + ":" + outputDir().string()}};
    o.workDir = dir_.path();
    bridge_ = std::make_unique<BridgeProcess>(o);
    const json started = bridge_->request(json{{"v", 1},
                                               {"id", 1},
                                               {"method", "bridge.start"},
                                               {"params",
                                                {{"endpoint", cloud_.url()},
                                                 {"apiKey", "usbcore-test-key"},
                                                 {"mode", "real"},
                                                 {"sdk", "corlis"},
                                                 {"rememberApiKey", false},
                                                 {"allowInsecureWs", false}}}});
    if (!started.value("ok", false)) throw std::runtime_error("bridge.start: " + started.dump() + stderrText());
    if (!cloud_.waitFor("connect #1 ")) throw std::runtime_error("no connection: " + stderrText());
  }

  ~UsbCoreCameraBridge() {
    if (bridge_) {
      bridge_->request(json{{"v", 1}, {"id", 98}, {"method", "bridge.stop"}});
      bridge_->request(json{{"v", 1}, {"id", 99}, {"method", "host.shutdown"}});
      bridge_->wait(30s);
    }
    if (coreSim_) {
      coreSim_->closeInput();
      if (!coreSim_->wait(20s)) coreSim_->terminate();
    }
  }

  // A call from the cloud and its reply; events and frames met meanwhile are kept.
  json call(const std::string& method, json params = json::object()) {
    const int id = ++nextId_;
    cloud_.command(json{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}, {"id", id}}.dump());
    for (;;) {
      auto line = cloud_.waitFor("", 90s);
      if (!line) return json{{"timeout", method}};
      seen_.push_back(*line);
      if (line->rfind("text #1 ", 0) != 0) continue;
      json message = json::parse(line->substr(8));
      if (message.contains("id") && message["id"] == id) return message;
    }
  }

  // The count-th line of the cloud log that contains `text`, among those seen or to come.
  std::optional<std::string> lineWith(const std::string& text, int count = 1) {
    int found = 0;
    for (const auto& l : seen_)
      if (l.find(text) != std::string::npos && ++found == count) return l;
    for (;;) {
      auto line = cloud_.waitFor("", 90s);
      if (!line) return std::nullopt;
      seen_.push_back(*line);
      if (line->find(text) != std::string::npos && ++found == count) return line;
    }
  }

  // Lines of the cloud log seen so far that contain `text`.
  int seenCount(const std::string& text) const {
    int n = 0;
    for (const auto& l : seen_) n += l.find(text) != std::string::npos;
    return n;
  }

  // The picture of the next live frame not taken yet.
  std::optional<Picture> nextPicture() {
    auto line = lineWith(" kind=0 ", ++picturesTaken_);
    return line ? decodeSaved(*line) : std::nullopt;
  }

  // The first live picture that shows what `shows` looks for; frames already
  // on their way when a setting changed still show the old one.
  template <typename Shows>
  std::optional<Picture> liveUntil(Shows shows, int frames = 12) {
    for (int i = 0; i < frames; ++i) {
      auto p = nextPicture();
      if (!p) return std::nullopt;
      if (shows(*p)) return p;
    }
    return std::nullopt;
  }

  std::string stderrText() const { return bridge_ ? bridge_->stderrText() : std::string(); }

 private:
  static inline int instances_ = 0;
  TempDir dir_;
  CloudEndpoint cloud_;
  std::unique_ptr<ChildProcess> coreSim_;
  std::unique_ptr<BridgeProcess> bridge_;
  std::vector<std::string> seen_;
  int nextId_ = 0;
  int picturesTaken_ = 0;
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

}  // namespace
}  // namespace qzbridge::test
