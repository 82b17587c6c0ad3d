// The PCI camera QZ650 through the real camera SDK, end to end: qz-bridge in
// real mode runs Sencor64 beside the Korvel64 stand-in, whose board (from
// Korvel64.ini in their folder) plays the camera unit and its moving picture;
// the loopback cloud endpoint drives the session over TLS.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "sdk_cameras.h"

namespace qzbridge::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class PciBridge : public SdkBridge {
 public:
  PciBridge() : SdkBridge(sdkcameras::pci()) {}
};

const json kOk = json{{"ok", true}};

TEST(PciBridge, StreamsTheQz650WithRegionAndBinning) {
  PciBridge b;
  EXPECT_EQ(b.call("list_cameras")["result"]["cameras"],
            json::parse(R"([{"firmware":"","id":"QZ650:1","model":"QZ650"}])"))
      << b.stderrText();
  ASSERT_EQ(b.call("connect_camera", {{"cameraId", "QZ650:1"}})["result"]["ok"], true) << b.stderrText();
  ASSERT_EQ(b.call("start_live", {{"maxDim", 1920}, {"fpsCap", 30}})["result"], kOk) << b.stderrText();
  const auto started = b.notice("live_started");
  ASSERT_TRUE(started) << b.stderrText();
  EXPECT_NE(started->dump().find("\"width\":1920"), std::string::npos) << started->dump();
  EXPECT_NE(started->dump().find("\"height\":1200"), std::string::npos) << started->dump();
  const auto first = b.nextPicture(0);
  ASSERT_TRUE(first) << b.stderrText();
  EXPECT_EQ(std::make_pair(first->width, first->height), std::make_pair(1920, 1200));
  EXPECT_GT(first->mean[1], 20.0);
  // The picture moves: its colour means change from frame to frame.
  EXPECT_TRUE(b.liveUntil([&](const Picture& p) {
    return p.mean[0] != first->mean[0] || p.mean[1] != first->mean[1] || p.mean[2] != first->mean[2];
  })) << b.stderrText();
  ASSERT_EQ(b.call("set_roi", {{"x", 100}, {"y", 100}, {"w", 640}, {"h", 480}})["result"], kOk) << b.stderrText();
  EXPECT_TRUE(b.liveUntil([](const Picture& p) { return p.width == 640 && p.height == 480; })) << b.stderrText();
  ASSERT_EQ(b.call("set_roi", {{"reset", true}})["result"], kOk) << b.stderrText();
  EXPECT_TRUE(b.liveUntil([](const Picture& p) { return p.width == 1920 && p.height == 1200; })) << b.stderrText();
  // Binned transfers of 960 x 600 are enlarged to the live size.
  ASSERT_EQ(b.call("set_binning", {{"mode", "2x2"}})["result"], kOk) << b.stderrText();
  const auto binned = b.nextPicture(0);
  ASSERT_TRUE(binned) << b.stderrText();
  EXPECT_EQ(std::make_pair(binned->width, binned->height), std::make_pair(1920, 1200));
  EXPECT_EQ(b.call("stop_live")["result"], kOk);
  EXPECT_TRUE(b.notice("live_stopped"));
  EXPECT_EQ(b.call("disconnect_camera")["result"], kOk) << b.stderrText();
}

TEST(PciBridge, ExposureSensitivityAndWhiteBalanceChangeThePicture) {
  PciBridge b;
  ASSERT_EQ(b.call("connect_camera", {{"cameraId", "QZ650:1"}})["result"]["ok"], true) << b.stderrText();
  ASSERT_EQ(b.call("start_live", {{"maxDim", 1920}, {"fpsCap", 30}})["result"], kOk) << b.stderrText();
  const auto first = b.nextPicture(0);
  ASSERT_TRUE(first) << b.stderrText();
  const double automatic = first->mean[1];
  // 10 ms manual: half the stand-in's automatic brightness; ISO 800 doubles it again.
  ASSERT_EQ(b.call("set_exposure", {{"mode", "manual"}, {"shutterUs", 10000}})["result"], kOk) << b.stderrText();
  EXPECT_TRUE(b.liveUntil([&](const Picture& p) { return p.mean[1] < 0.65 * automatic; }))
      << "green " << automatic << b.stderrText();
  ASSERT_EQ(b.call("set_iso", {{"iso", 800}})["result"], kOk) << b.stderrText();
  EXPECT_TRUE(b.liveUntil([&](const Picture& p) { return p.mean[1] > 0.85 * automatic; }))
      << "green " << automatic << b.stderrText();
  auto redToBlue = [](const Picture& p) { return p.mean[0] / std::max(p.mean[2], 1.0); };
  const auto before = b.nextPicture(0);
  ASSERT_TRUE(before) << b.stderrText();
  const double ratio = redToBlue(*before);
  ASSERT_EQ(b.call("set_wb", {{"mode", "manual"}, {"rgbGain", {{"r", 2.0}, {"g", 1.0}, {"b", 0.5}}}})["result"], kOk)
      << b.stderrText();
  EXPECT_TRUE(b.liveUntil([&](const Picture& p) { return redToBlue(p) > 2.5 * ratio; }))
      << "red to blue " << ratio << b.stderrText();
  // Only the manual white balance is served.
  EXPECT_EQ(b.call("set_wb", {{"mode", "auto"}})["error"]["message"], "CAM_WB_SetModeEx failed");
  EXPECT_EQ(b.call("stop_live")["result"], kOk);
  EXPECT_EQ(b.call("disconnect_camera")["result"], kOk) << b.stderrText();
}

TEST(PciBridge, SnapshotsDuringLiveView) {
  PciBridge b;
  ASSERT_EQ(b.call("connect_camera", {{"cameraId", "QZ650:1"}})["result"]["ok"], true) << b.stderrText();
  ASSERT_EQ(b.call("start_live", {{"maxDim", 1920}, {"fpsCap", 30}})["result"], kOk) << b.stderrText();
  ASSERT_TRUE(b.nextPicture(0)) << b.stderrText();
  for (int n = 1; n <= 2; ++n) {
    const json snap = b.call("capture_image")["result"];
    ASSERT_EQ(snap["ok"], true) << snap.dump() << b.stderrText();
    const auto still = b.snapshotPicture(snap);
    ASSERT_TRUE(still) << n << b.stderrText();
    EXPECT_EQ(std::make_pair(still->width, still->height), std::make_pair(1920, 1200)) << n;
    EXPECT_GT(still->mean[1], 20.0) << n;
  }
  // Live view goes on after the stills.
  const auto after = b.nextPicture(0);
  ASSERT_TRUE(after) << b.stderrText();
  EXPECT_EQ(std::make_pair(after->width, after->height), std::make_pair(1920, 1200));
  EXPECT_EQ(b.call("stop_live")["result"], kOk);
  EXPECT_EQ(b.call("disconnect_camera")["result"], kOk) << b.stderrText();
}

TEST(PciBridge, HdrIsRefusedWithoutAGpu) {
  PciBridge b;
  ASSERT_EQ(b.call("connect_camera", {{"cameraId", "QZ650:1"}})["result"]["ok"], true) << b.stderrText();
  EXPECT_EQ(b.call("set_hdr", {{"enabled", true}})["error"]["message"], "HDR not supported by this camera");
  EXPECT_EQ(b.call("disconnect_camera")["result"], kOk) << b.stderrText();
}

// The bridge's resident memory, in MiB, as the system counts it.
long residentMiB(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  return -1;
}

// By hand, in a release build (QZ_RECONNECT_ROUNDS, 30 when unset):
//   bridge_tests --gtest_also_run_disabled_tests --gtest_filter='*ReconnectsKeep*'
// Each round connects the camera, streams a few frames and disconnects it; the
// bridge's memory after the last stays within 1.5 times that of the first connection.
TEST(PciBridge, DISABLED_ReconnectsKeepTheMemoryOfTheFirstConnection) {
  const char* rounds = std::getenv("QZ_RECONNECT_ROUNDS");
  const int n = rounds ? std::atoi(rounds) : 30;
  SdkBridge::Options o = sdkcameras::pci();
  o.overall = std::chrono::seconds(60 + 60 * n);
  SdkBridge b(o);
  long first = 0, highest = 0;
  for (int round = 1; round <= n; ++round) {
    ASSERT_EQ(b.call("connect_camera", {{"cameraId", "QZ650:1"}})["result"]["ok"], true) << b.stderrText();
    ASSERT_EQ(b.call("start_live", {{"maxDim", 1920}, {"fpsCap", 30}})["result"], kOk) << b.stderrText();
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(b.nextPicture(0)) << b.stderrText();
    const long connected = residentMiB(b.pid());
    if (round == 1) first = connected;
    EXPECT_EQ(b.call("stop_live")["result"], kOk);
    EXPECT_EQ(b.call("disconnect_camera")["result"], kOk) << b.stderrText();
    const long disconnected = residentMiB(b.pid());
    highest = std::max({highest, connected, disconnected});
    std::printf("round %d: %ld MiB connected, %ld MiB disconnected\n", round, connected, disconnected);
    std::fflush(stdout);
  }
  RecordProperty("firstConnectedMiB", static_cast<int>(first));
  RecordProperty("highestMiB", static_cast<int>(highest));
  EXPECT_LE(highest * 2, first * 3) << "first connection " << first << " MiB, at most " << highest << " MiB";
}

}  // namespace
}  // namespace qzbridge::test
