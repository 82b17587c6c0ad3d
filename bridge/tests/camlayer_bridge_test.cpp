// The camera-layer QZ430 through the real camera SDK, end to end: qz-bridge in
// real mode runs Sencor64, whose camera object reaches the camera through the
// function wrapper, the adapter plug-ins, the camera layer and cmosdrv, with
// the quvi stand-in playing the camera; the loopback cloud endpoint drives the
// session over TLS.
#include <gtest/gtest.h>

#include <cmath>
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

class CamLayerBridge {
 public:
  explicit CamLayerBridge(const std::string& sensors = "567") : cloud_(dir_.path() / "cert", {"--frames-dir", (dir_.path() / "frames").string()}) {
    const auto cfg = dir_.path() / "config" / "QzBridge" / "config.ini";
    fs::create_directories(cfg.parent_path());
    std::ofstream(cfg) << "[ws]\ntls_ca_bundle = " << cloud_.certFile << "\n";
    // cmosdrv opens USB3 cameras only with its firmware paths in the registry.
    std::ofstream(dir_.path() / "registry.ini")
        << "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\uc480\\Parameters]\n"
           "Usb3FirmwarePath=1\nUsb3AddonFirmwarePath=1\nSonyAdditional10BitPixelclockSupported=1\n";

    BridgeProcess::Options o;
    o.env = {{"XDG_DATA_HOME", (dir_.path() / "data").string()},
             {"XDG_CONFIG_HOME", (dir_.path() / "config").string()},
             {"QZBRIDGE_LOG_FILE", ""},
             {"QZBRIDGE_LOG_LEVEL", "info"},
             {"QZ_REGISTRY_FILE", (dir_.path() / "registry.ini").string()},
             {"QUVI_STANDIN_CAMERAS", sensors},
             // The SDK with the wrapper, its plug-ins and the camera layer, as built.
             {"LD_LIBRARY_PATH", outputDir().string()}};
    o.workDir = dir_.path();
    bridge_ = std::make_unique<BridgeProcess>(o);
    const json started = bridge_->request(json{{"v", 1},
                                               {"id", 1},
                                               {"method", "bridge.start"},
                                               {"params",
                                                {{"endpoint", cloud_.url()},
                                                 {"apiKey", "camlayer-test-key"},
                                                 {"mode", "real"},
                                                 {"sdk", "corlis"},
                                                 {"rememberApiKey", false},
                                                 {"allowInsecureWs", false}}}});
    if (!started.value("ok", false)) throw std::runtime_error("bridge.start: " + started.dump() + stderrText());
    if (!cloud_.waitFor("connect #1 ")) throw std::runtime_error("no connection: " + stderrText());
  }

  ~CamLayerBridge() {
    bridge_->request(json{{"v", 1}, {"id", 98}, {"method", "bridge.stop"}});
    bridge_->request(json{{"v", 1}, {"id", 99}, {"method", "host.shutdown"}});
    bridge_->wait(30s);
  }

  // A call from the cloud and its reply; notifications met meanwhile are kept.
  json call(const std::string& method, json params = json::object()) {
    const int id = ++nextId_;
    cloud_.command(json{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}, {"id", id}}.dump());
    for (;;) {
      auto line = cloud_.waitFor("", 120s);
      if (!line) return json{{"timeout", method}};
      if (line->rfind("text #1 ", 0) != 0) continue;
      json message = json::parse(line->substr(8));
      if (message.contains("id") && message["id"] == id) return message;
      notices_.push_back(message);
    }
  }

  // The notice of that type, waiting for it.
  std::optional<json> notice(const std::string& type) {
    for (;;) {
      for (const auto& n : notices_)
        if (n.dump().find("\"" + type + "\"") != std::string::npos) return n;
      auto line = cloud_.waitFor("text #1 ", 120s);
      if (!line) return std::nullopt;
      notices_.push_back(json::parse(line->substr(8)));
    }
  }

  // The picture of the next frame of this kind (0 live, 1 snapshot).
  std::optional<Picture> nextPicture(int kind) {
    for (;;) {
      auto line = cloud_.waitFor("binary #1 ", 120s);
      if (!line) return std::nullopt;
      if (line->find(" kind=" + std::to_string(kind) + " ") == std::string::npos) continue;
      return decodeSaved(*line);
    }
  }

  std::string stderrText() const { return bridge_ ? bridge_->stderrText() : std::string(); }

 private:
  TempDir dir_;
  CloudEndpoint cloud_;
  std::unique_ptr<BridgeProcess> bridge_;
  std::deque<json> notices_;
  int nextId_ = 0;
};

const json kOk = json{{"ok", true}};

TEST(CamLayerBridge, ListsConnectsStreamsSnapshotsAndTakesTheRoi) {
  CamLayerBridge b;
  EXPECT_EQ(b.call("list_cameras")["result"]["cameras"],
            json::parse(R"([{"firmware":"","id":"QZ430:1","model":"QZ430"}])"))
      << b.stderrText();
  ASSERT_EQ(b.call("connect_camera", {{"cameraId", "QZ430:1"}})["result"]["ok"], true) << b.stderrText();
  // Frames shrunk to 800 on their longest side: full-size JPEG frames would only slow the test.
  ASSERT_EQ(b.call("start_live", {{"maxDim", 800}, {"fpsCap", 30}, {"jpegQuality", 80}})["result"], kOk)
      << b.stderrText();
  const auto started = b.notice("live_started");
  ASSERT_TRUE(started) << b.stderrText();
  EXPECT_EQ((*started)["params"].value("width", (*started).value("width", 0)), 3088) << started->dump();
  EXPECT_EQ((*started)["params"].value("height", (*started).value("height", 0)), 2076) << started->dump();

  // The moving picture, its brightness held by the soft auto exposure.
  std::vector<Picture> live;
  for (int i = 0; i < 4; ++i) {
    auto p = b.nextPicture(0);
    ASSERT_TRUE(p) << b.stderrText();
    EXPECT_NEAR(p->width, 800, 1);
    EXPECT_NEAR(p->height, 538, 1);
    live.push_back(*p);
  }
  bool moved = false;
  for (std::size_t i = 1; i < live.size(); ++i)
    moved = moved || std::fabs(live[i].mean[1] - live[0].mean[1]) > 0.01 || std::fabs(live[i].mean[0] - live[0].mean[0]) > 0.01;
  EXPECT_TRUE(moved);
  EXPECT_GT(live.back().mean[1], 20.0);
  EXPECT_LT(live.back().mean[1], 235.0);

  const json snap = b.call("capture_image")["result"];
  ASSERT_EQ(snap["ok"], true) << snap.dump() << b.stderrText();
  const auto still = b.nextPicture(1);
  ASSERT_TRUE(still) << b.stderrText();
  EXPECT_EQ(still->width, 3088);
  EXPECT_EQ(still->height, 2076);

  ASSERT_EQ(b.call("set_roi", {{"x", 100}, {"y", 100}, {"w", 800}, {"h", 600}})["result"], kOk) << b.stderrText();
  bool cut = false;
  for (int i = 0; i < 12 && !cut; ++i) {
    const auto p = b.nextPicture(0);
    ASSERT_TRUE(p) << b.stderrText();
    cut = p->width == 800 && p->height == 600;
  }
  EXPECT_TRUE(cut);
  // Binning needs the half size, which the bridge does not set: the camera says no.
  EXPECT_EQ(b.call("set_binning", {{"mode", "2x2"}})["error"],
            json({{"code", -32001}, {"message", "CAM_LV_SetBinningModeEx failed"}}));
  EXPECT_EQ(b.call("stop_live")["result"], kOk);
  EXPECT_EQ(b.call("disconnect_camera")["result"], kOk);
}

TEST(CamLayerBridge, TheQz460ListsConnectsAndStreams) {
  CamLayerBridge b("575");
  EXPECT_EQ(b.call("list_cameras")["result"]["cameras"],
            json::parse(R"([{"firmware":"","id":"QZ460:1","model":"QZ460"}])"))
      << b.stderrText();
  ASSERT_EQ(b.call("connect_camera", {{"cameraId", "QZ460:1"}})["result"]["ok"], true) << b.stderrText();
  ASSERT_EQ(b.call("start_live", {{"maxDim", 1026}, {"fpsCap", 30}})["result"], kOk) << b.stderrText();
  const auto started = b.notice("live_started");
  ASSERT_TRUE(started) << b.stderrText();
  EXPECT_NE(started->dump().find("4104"), std::string::npos) << started->dump();
  EXPECT_NE(started->dump().find("2174"), std::string::npos) << started->dump();
  const auto live = b.nextPicture(0);
  ASSERT_TRUE(live) << b.stderrText();
  EXPECT_EQ(live->width, 1026);
  EXPECT_NEAR(live->height, 544, 1);
  EXPECT_EQ(b.call("stop_live")["result"], kOk);
}

}  // namespace
}  // namespace qzbridge::test
