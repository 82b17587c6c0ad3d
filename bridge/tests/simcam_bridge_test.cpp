// The simulated camera through the real camera SDK, end to end: qz-bridge in
// real mode with Sencor64 (and the camera simulator beside it, both in a folder
// of their own with a Sencor.ini that turns the simulated models on), driven by
// the loopback cloud endpoint over TLS. The cloud's saved JPEG frames are
// decoded to see that the settings act on the picture.
#include <gtest/gtest.h>

#include <algorithm>

#include "sdk_cameras.h"

namespace qzbridge::test {
namespace {

using nlohmann::json;

// The SDK and the camera simulator in a folder of their own, with a Sencor.ini
// that turns the simulated models on.
class SimulatedCameraBridge : public SdkBridge {
 public:
  explicit SimulatedCameraBridge(bool holdStills = false) : SdkBridge(sdkcameras::simulated(holdStills)) {}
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
  const auto still = b.snapshotPicture(snap);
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
