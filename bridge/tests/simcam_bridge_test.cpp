// The simulated camera through the real camera SDK, end to end: qz-bridge in
// real mode with Sencor64 (and the camera simulator beside it, both in a folder
// of their own with a Sencor.ini that turns the simulated models on), driven by
// the loopback cloud endpoint over TLS. The cloud's saved JPEG frames are
// decoded to see that the settings act on the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <fstream>

#include "bridge_process.h"
#include "cloud_endpoint.h"
#include "saved_picture.h"

namespace qzbridge::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

class SimulatedCameraBridge {
 public:
  explicit SimulatedCameraBridge(bool holdStills = false) : cloud_(dir_.path() / "cert", {"--frames-dir", (dir_.path() / "frames").string()}) {
    const fs::path sdk = dir_.path() / "sdk";
    fs::create_directories(sdk);
    for (const char* library : {"libSencor64.so", "libQelQZSim64.so"}) fs::copy_file(outputDir() / library, sdk / library);
    std::ofstream(sdk / "Sencor.ini") << "[QZ430]\nSimulator=1\n[QZ420]\nSimulator=1\n";
    const auto cfg = dir_.path() / "config" / "QzBridge" / "config.ini";
    fs::create_directories(cfg.parent_path());
    std::ofstream(cfg) << "[ws]\ntls_ca_bundle = " << cloud_.certFile << "\n";

    BridgeProcess::Options o;
    o.env = {{"XDG_DATA_HOME", (dir_.path() / "data").string()},
             {"XDG_CONFIG_HOME", (dir_.path() / "config").string()},
             {"QZBRIDGE_LOG_FILE", ""},
             {"QZBRIDGE_LOG_LEVEL", "info"},
             // This SDK copy first; the program's other libraries from the output folder.
             {"LD_LIBRARY_PATH", sdk.string() + ":" + outputDir().string()},
             {"QZSIM_HOLD_STILLS", holdStills ? "1" : "0"}};
    o.workDir = dir_.path();
    bridge_ = std::make_unique<BridgeProcess>(o);
    const json started = bridge_->request(json{{"v", 1},
                                               {"id", 1},
                                               {"method", "bridge.start"},
                                               {"params",
                                                {{"endpoint", cloud_.url()},
                                                 {"apiKey", "simcam-test-key"},
                                                 {"mode", "real"},
                                                 {"sdk", "corlis"},
                                                 {"rememberApiKey", false},
                                                 {"allowInsecureWs", false}}}});
    if (!started.value("ok", false)) throw std::runtime_error("bridge.start: " + started.dump() + stderrText());
    if (!cloud_.waitFor("connect #1 ")) throw std::runtime_error("no connection: " + stderrText());
  }

  ~SimulatedCameraBridge() { shutdown(); }

  // Stops the bridge and ends the program; its exit code (none when it hung).
  std::optional<int> shutdown() {
    if (!bridge_) return exitCode_;
    bridge_->request(json{{"v", 1}, {"id", 98}, {"method", "bridge.stop"}});
    bridge_->request(json{{"v", 1}, {"id", 99}, {"method", "host.shutdown"}});
    exitCode_ = bridge_->wait(30s);
    stderrAtExit_ = bridge_->stderrText();
    bridge_.reset();
    return exitCode_;
  }

  // A call from the cloud and its reply; frame lines met meanwhile are kept.
  json call(const std::string& method, json params = json::object()) {
    const int id = ++nextId_;
    cloud_.command(json{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}, {"id", id}}.dump());
    for (;;) {
      auto line = cloud_.waitFor("", 60s);
      if (!line) return json{{"timeout", method}};
      if (line->rfind("binary #1 ", 0) == 0) {
        frames_.push_back(*line);
        continue;
      }
      if (line->rfind("text #1 ", 0) != 0) continue;
      json message = json::parse(line->substr(8));
      if (message.contains("id") && message["id"] == id) return message;
    }
  }

  // The picture of the next frame of this kind (0 live, 1 snapshot).
  std::optional<Picture> nextPicture(int kind) {
    frames_.clear();
    for (;;) {
      auto line = cloud_.waitFor("binary #1 ", 60s);
      if (!line) return std::nullopt;
      if (line->find(" kind=" + std::to_string(kind) + " ") == std::string::npos) continue;
      lastFrameLine = *line;
      return decodeSaved(*line);
    }
  }

  // The first live picture that shows what `shows` looks for. Frames already on
  // their way when a setting changed still show the old one, so a few may pass.
  template <typename Shows>
  std::optional<Picture> liveUntil(Shows shows, int frames = 12) {
    for (int i = 0; i < frames; ++i) {
      auto p = nextPicture(0);
      if (!p) return std::nullopt;
      if (shows(*p)) return p;
    }
    return std::nullopt;
  }

  std::string stderrText() const { return bridge_ ? bridge_->stderrText() : stderrAtExit_; }
  std::string lastFrameLine;

 private:
  TempDir dir_;
  CloudEndpoint cloud_;
  std::unique_ptr<BridgeProcess> bridge_;
  std::deque<std::string> frames_;
  int nextId_ = 0;
  std::optional<int> exitCode_;
  std::string stderrAtExit_;
};

const json kOk = json{{"ok", true}};

TEST(SimulatedCameraBridge, ListsConnectsStreamsAndTakesASnapshot) {
  SimulatedCameraBridge b;
  const json cameras = b.call("list_cameras")["result"]["cameras"];
  EXPECT_NE(std::find(cameras.begin(), cameras.end(), json{{"id", "QZ430:1"}, {"model", "QZ430"}, {"firmware", ""}}),
            cameras.end())
      << cameras.dump() << b.stderrText();
  ASSERT_EQ(b.call("connect_camera", {{"cameraId", "QZ430:1"}})["result"]["ok"], true) << b.stderrText();
  ASSERT_EQ(b.call("start_live", {{"maxDim", 772}, {"fpsCap", 10}, {"jpegQuality", 80}})["result"], kOk);
  const auto live = b.nextPicture(0);
  ASSERT_TRUE(live) << b.stderrText();
  EXPECT_EQ(live->width, 772);
  EXPECT_EQ(live->height, 519);
  EXPECT_GT(live->mean[1], 10.0);

  const json snap = b.call("capture_image")["result"];
  ASSERT_EQ(snap["ok"], true) << snap.dump() << b.stderrText();
  const auto still = b.nextPicture(1);
  ASSERT_TRUE(still) << b.stderrText();
  EXPECT_NE(b.lastFrameLine.find(" corr=" + std::to_string(snap["correlationId"].get<std::uint64_t>()) + " "),
            std::string::npos);
  EXPECT_EQ(still->width, 3088);
  EXPECT_EQ(still->height, 2076);
  EXPECT_TRUE(b.nextPicture(0)) << "live view goes on after the snapshot";
  EXPECT_EQ(b.call("stop_live")["result"], kOk);
  EXPECT_EQ(b.call("disconnect_camera")["result"], kOk);
}

TEST(SimulatedCameraBridge, SettingsChangeWhatTheFramesShow) {
  SimulatedCameraBridge b;
  ASSERT_EQ(b.call("connect_camera", {{"cameraId", "QZ430:1"}})["result"]["ok"], true) << b.stderrText();
  ASSERT_EQ(b.call("set_exposure", {{"mode", "manual"}, {"shutterUs", 4000}, {"iso", 100}})["result"], kOk)
      << b.stderrText();
  ASSERT_EQ(b.call("start_live", {{"maxDim", 772}, {"fpsCap", 10}})["result"], kOk);
  const auto dim = b.nextPicture(0);
  ASSERT_TRUE(dim) << b.stderrText();
  auto green = [](const Picture& p) { return p.mean[1]; };
  auto redToBlue = [](const Picture& p) { return p.mean[0] / std::max(p.mean[2], 1.0); };

  // Exposure: three times the shutter, about three times the light.
  ASSERT_EQ(b.call("set_exposure", {{"mode", "manual"}, {"shutterUs", 12000}})["result"], kOk);
  const auto bright = b.liveUntil([&](const Picture& p) { return green(p) > 2.5 * green(*dim); });
  ASSERT_TRUE(bright) << "green " << green(*dim);
  EXPECT_NEAR(redToBlue(*bright), 1.0, 0.1);

  // White balance: more red, less blue.
  ASSERT_EQ(b.call("set_wb", {{"mode", "manual"}, {"rgbGain", {{"r", 2.0}, {"g", 1.0}, {"b", 0.5}}}})["result"], kOk);
  EXPECT_TRUE(b.liveUntil([&](const Picture& p) { return redToBlue(p) > 2.5 * redToBlue(*bright); }));

  // Region of interest: a square part of the picture.
  ASSERT_EQ(b.call("set_roi", {{"x", 100}, {"y", 100}, {"w", 1000}, {"h", 1000}})["result"], kOk);
  EXPECT_TRUE(b.liveUntil([](const Picture& p) { return p.width == p.height; }));
  ASSERT_EQ(b.call("set_roi", {{"reset", true}})["result"], kOk);
  EXPECT_TRUE(b.liveUntil([](const Picture& p) { return p.width == 772 && p.height == 519; }));

  // The QZ430 bins only at half size, which the bridge does not set: the SDK says no.
  EXPECT_EQ(b.call("set_binning", {{"mode", "2x2"}})["error"],
            json({{"code", -32001}, {"message", "CAM_LV_SetBinningModeEx failed"}}));

  // The QZ420 bins at full size: binning adds the charge of the binned pixels.
  EXPECT_EQ(b.call("disconnect_camera")["result"], kOk);
  ASSERT_EQ(b.call("connect_camera", {{"cameraId", "QZ420:1"}})["result"]["ok"], true) << b.stderrText();
  ASSERT_EQ(b.call("set_exposure", {{"mode", "manual"}, {"shutterUs", 4000}, {"iso", 100}})["result"], kOk);
  ASSERT_EQ(b.call("start_live", {{"maxDim", 480}, {"fpsCap", 10}})["result"], kOk);
  const auto unbinned = b.nextPicture(0);
  ASSERT_TRUE(unbinned) << b.stderrText();
  ASSERT_EQ(b.call("set_binning", {{"mode", "2x2"}})["result"], kOk) << b.stderrText();
  EXPECT_TRUE(b.liveUntil([&](const Picture& p) { return green(p) > 1.6 * green(*unbinned); }))
      << "green " << green(*unbinned);
}

TEST(SimulatedCameraBridge, ClosingDuringAStillEndsTheCaptureCleanly) {
  SimulatedCameraBridge b(/*holdStills=*/true);
  ASSERT_EQ(b.call("connect_camera", {{"cameraId", "QZ430:1"}})["result"]["ok"], true) << b.stderrText();
  ASSERT_EQ(b.call("start_live", {{"maxDim", 772}})["result"], kOk);
  ASSERT_TRUE(b.nextPicture(0)) << b.stderrText();
  ASSERT_EQ(b.call("capture_image")["result"]["ok"], true) << b.stderrText();
  // The host stops the bridge while the still is on its way: no late completion
  // may reach the closed backend.
  EXPECT_EQ(b.shutdown(), 0) << b.stderrText();
}

}  // namespace
}  // namespace qzbridge::test
