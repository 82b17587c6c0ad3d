// The USB-direct camera QZ420 through the real camera SDK, end to end: the
// simulated QZ2USB driver, installed in a system folder of the test's own,
// plugs one QZ420 in; qz-bridge in real mode runs Sencor64, which finds the
// camera's device itself, and the loopback cloud endpoint drives the session
// over TLS: live view, stills, exposure, ISO, white balance, region, binning.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "sdk_cameras.h"

namespace qzbridge::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class UsbDirectCameraBridge : private Qz2usbInstalled, public SdkBridge {
 public:
  explicit UsbDirectCameraBridge(const std::string& model = "QZ420-CU")
      : Qz2usbInstalled(model), SdkBridge(sdkcameras::usbDirect(systemDir())) {}
};

const json kOk = json{{"ok", true}};

TEST(UsbDirectCameraBridge, ListsConnectsStreamsAndCapturesTheQz420WithItsRegionAndBinning) {
  UsbDirectCameraBridge b;
  const json cameras = b.call("list_cameras")["result"]["cameras"];
  EXPECT_EQ(cameras, json::parse(R"([{"firmware":"","id":"QZ420:1","model":"QZ420"}])")) << b.stderrText();
  ASSERT_EQ(b.call("connect_camera", {{"cameraId", "QZ420:1"}})["result"]["ok"], true) << b.stderrText();
  ASSERT_EQ(b.call("start_live", {{"maxDim", 1920}, {"fpsCap", 10}})["result"], kOk) << b.stderrText();
  const auto started = b.lineWith("\"live_started\"");
  ASSERT_TRUE(started) << b.stderrText();
  EXPECT_NE(started->find("\"width\":1920"), std::string::npos) << *started;
  EXPECT_NE(started->find("\"height\":1440"), std::string::npos) << *started;
  // Whole frames of the moving picture.
  const auto first = b.nextPicture();
  ASSERT_TRUE(first) << b.stderrText();
  EXPECT_EQ(first->width, 1920);
  EXPECT_EQ(first->height, 1440);
  EXPECT_GT(first->mean[1], 5.0);
  const auto second = b.nextPicture();
  ASSERT_TRUE(second) << b.stderrText();
  EXPECT_EQ(second->width, 1920);

  // Stills while live: each arrives whole with its correlation id, and live view goes on.
  for (int id = 1; id <= 2; ++id) {
    const json snap = b.call("capture_image")["result"];
    ASSERT_EQ(snap["ok"], true) << snap.dump() << b.stderrText();
    EXPECT_EQ(snap["correlationId"], id);
    const auto line = b.lineWith(" kind=1 ", id);
    ASSERT_TRUE(line) << b.stderrText();
    const auto still = decodeSaved(*line);
    ASSERT_TRUE(still) << *line;
    EXPECT_EQ(still->width, 1920);
    EXPECT_EQ(still->height, 1440);
    EXPECT_GT(still->mean[1], 5.0);
    ASSERT_TRUE(b.lineWith(" kind=0 ", b.seenCount(" kind=0 ") + 1)) << "live view goes on after the still";
  }

  // Manual exposure: a short time darkens the picture, a longer one lights it again.
  auto green = [](const Picture& p) { return p.mean[1]; };
  ASSERT_EQ(b.call("set_exposure", {{"mode", "manual"}, {"shutterUs", 3000}})["result"], kOk) << b.stderrText();
  const auto dim = b.liveUntil([&](const Picture& p) { return green(p) < 15.0; });
  ASSERT_TRUE(dim) << b.stderrText();
  ASSERT_EQ(b.call("set_exposure", {{"mode", "manual"}, {"shutterUs", 20000}})["result"], kOk) << b.stderrText();
  const auto lit = b.liveUntil([&](const Picture& p) { return green(p) > 3.0 * green(*dim); });
  ASSERT_TRUE(lit) << "green " << green(*dim);
  // ISO 400 doubles the gain of ISO 200.
  ASSERT_EQ(b.call("set_iso", {{"iso", 400}})["result"], kOk) << b.stderrText();
  const auto brighter = b.liveUntil([&](const Picture& p) { return green(p) > 1.6 * green(*lit); });
  ASSERT_TRUE(brighter) << "green " << green(*lit);
  // A manual white balance with green at 1.0 (the camera takes gains from 1.0): more red, the same green.
  ASSERT_EQ(b.call("set_wb", {{"mode", "manual"}, {"rgbGain", {{"r", 2.0}, {"g", 1.0}, {"b", 1.0}}}})["result"], kOk)
      << b.stderrText();
  const auto balanced = b.liveUntil([](const Picture& p) { return p.mean[0] > 1.6 * std::max(p.mean[2], 1.0); });
  ASSERT_TRUE(balanced) << "red " << brighter->mean[0] << " blue " << brighter->mean[2];
  EXPECT_NEAR(green(*balanced), green(*brighter), 0.15 * green(*brighter));

  // A region: the live picture is that window.
  ASSERT_EQ(b.call("set_roi", {{"x", 100}, {"y", 100}, {"w", 640}, {"h", 480}})["result"], kOk) << b.stderrText();
  EXPECT_TRUE(b.liveUntil([](const Picture& p) { return p.width == 640 && p.height == 480; })) << b.stderrText();
  ASSERT_EQ(b.call("set_roi", {{"reset", true}})["result"], kOk) << b.stderrText();
  EXPECT_TRUE(b.liveUntil([](const Picture& p) { return p.width == 1920 && p.height == 1440; })) << b.stderrText();
  // Binned, the camera reads half the rows and columns; the live size stays.
  ASSERT_EQ(b.call("set_binning", {{"mode", "2x2"}})["result"], kOk) << b.stderrText();
  ASSERT_TRUE(b.lineWith(" kind=0 ", b.seenCount(" kind=0 ") + 2)) << "live view goes on binned";
  EXPECT_TRUE(b.liveUntil([](const Picture& p) { return p.width == 1920 && p.height == 1440; })) << b.stderrText();

  EXPECT_EQ(b.call("stop_live")["result"], kOk) << b.stderrText();
  const auto stopped = b.lineWith("\"live_stopped\"");
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->find("\"framesSent\":0"), std::string::npos) << *stopped;
  EXPECT_EQ(b.call("disconnect_camera")["result"], kOk) << b.stderrText();
}

TEST(UsbDirectCameraBridge, StreamsTheQz450AtItsOwnSize) {
  UsbDirectCameraBridge b("QZ450-CU");
  const json cameras = b.call("list_cameras")["result"]["cameras"];
  ASSERT_EQ(cameras.size(), 1u) << cameras.dump() << b.stderrText();
  EXPECT_EQ(cameras[0]["id"], "QZ450:1");
  ASSERT_EQ(b.call("connect_camera", {{"cameraId", "QZ450:1"}})["result"]["ok"], true) << b.stderrText();
  ASSERT_EQ(b.call("start_live", {{"maxDim", 2448}, {"fpsCap", 10}})["result"], kOk) << b.stderrText();
  for (int n = 1; n <= 2; ++n) {
    const auto picture = b.nextPicture();
    ASSERT_TRUE(picture) << b.stderrText();
    EXPECT_EQ(picture->width, 2448);
    EXPECT_EQ(picture->height, 1920);
  }
  EXPECT_EQ(b.call("stop_live")["result"], kOk) << b.stderrText();
  EXPECT_EQ(b.call("disconnect_camera")["result"], kOk) << b.stderrText();
}

}  // namespace
}  // namespace qzbridge::test
