// The camera-layer QZ430 through the real camera SDK, end to end: qz-bridge in
// real mode runs Sencor64, whose camera object reaches the camera through the
// function wrapper, the adapter plug-ins, the camera layer and cmosdrv, with
// the quvi stand-in playing the camera; the loopback cloud endpoint drives the
// session over TLS.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "sdk_cameras.h"

namespace qzbridge::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The SDK as built; the quvi stand-in plugs the cameras of the given sensor ids.
class CamLayerBridge : public SdkBridge {
 public:
  explicit CamLayerBridge(const std::string& sensors = "567") : SdkBridge(sdkcameras::camLayer(sensors)) {}
};

const json kOk = json{{"ok", true}};

TEST(CamLayerBridge, ListsConnectsStreamsSnapshotsAndTakesTheRoi) {
  CamLayerBridge b;
  EXPECT_EQ(b.call("list_cameras")["result"]["cameras"],
            json::parse(R"([{"firmware":"","id":"QZ430:1","model":"QZ430"}])"))
      << b.stderrText();
  ASSERT_EQ(b.call("connect_camera", {{"cameraId", "QZ430:1"}})["result"]["ok"], true) << b.stderrText();
  // Live view of a region of the sensor: the whole chain at full size is slow under the sanitizers.
  ASSERT_EQ(b.call("set_roi", {{"x", 800}, {"y", 600}, {"w", 1200}, {"h", 600}})["result"], kOk) << b.stderrText();
  // Frames shrunk to 800 on their longest side.
  ASSERT_EQ(b.call("start_live", {{"maxDim", 800}, {"fpsCap", 30}, {"jpegQuality", 80}})["result"], kOk)
      << b.stderrText();
  const auto started = b.notice("live_started");
  ASSERT_TRUE(started) << b.stderrText();
  // The camera's live size, whatever the region.
  EXPECT_EQ((*started)["params"].value("width", (*started).value("width", 0)), 3088) << started->dump();
  EXPECT_EQ((*started)["params"].value("height", (*started).value("height", 0)), 2076) << started->dump();

  // The moving picture, its brightness held by the soft auto exposure.
  std::vector<Picture> live;
  for (int i = 0; i < 4; ++i) {
    auto p = b.nextPicture(0);
    ASSERT_TRUE(p) << b.stderrText();
    EXPECT_NEAR(p->width, 800, 1);
    EXPECT_NEAR(p->height, 400, 1);
    live.push_back(*p);
  }
  bool moved = false;
  for (std::size_t i = 1; i < live.size(); ++i)
    moved = moved || std::fabs(live[i].mean[1] - live[0].mean[1]) > 0.01 || std::fabs(live[i].mean[0] - live[0].mean[0]) > 0.01;
  EXPECT_TRUE(moved);
  EXPECT_GT(live.back().mean[1], 20.0);
  EXPECT_LT(live.back().mean[1], 235.0);

  // The still is the whole sensor: the live region does not reach it.
  const json snap = b.call("capture_image")["result"];
  ASSERT_EQ(snap["ok"], true) << snap.dump() << b.stderrText();
  const auto still = b.snapshotPicture(snap);
  ASSERT_TRUE(still) << b.stderrText();
  EXPECT_EQ(still->width, 3088);
  EXPECT_EQ(still->height, 2076);

  // Right after the snapshot, while the bridge restarts live view: the region
  // reaches the frames within ten frame times, and live view goes on.
  ASSERT_EQ(b.call("set_roi", {{"x", 100}, {"y", 100}, {"w", 800}, {"h", 600}})["result"], kOk) << b.stderrText();
  EXPECT_TRUE(b.liveUntil([](const Picture& p) { return p.width == 800 && p.height == 600; }, 10)) << b.stderrText();
  EXPECT_EQ(b.seenCount("\"type\":\"error\""), 0) << b.stderrText();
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


TEST(CamLayerBridge, ExposureIsoAndWhiteBalanceChangeWhatTheFramesShow) {
  CamLayerBridge b;
  ASSERT_EQ(b.call("connect_camera", {{"cameraId", "QZ430:1"}})["result"]["ok"], true) << b.stderrText();
  // A small region: the whole chain at full size is slow under the sanitizers.
  ASSERT_EQ(b.call("set_roi", {{"x", 1024}, {"y", 768}, {"w", 512}, {"h", 384}})["result"], kOk) << b.stderrText();
  ASSERT_EQ(b.call("set_exposure", {{"mode", "manual"}, {"shutterUs", 5000}, {"iso", 100}})["result"], kOk)
      << b.stderrText();
  ASSERT_EQ(b.call("start_live", {{"maxDim", 512}, {"fpsCap", 30}})["result"], kOk) << b.stderrText();
  auto green = [](const Picture& p) { return p.mean[1]; };
  auto blueToRed = [](const Picture& p) { return p.mean[2] / std::max(p.mean[0], 1.0); };
  const auto dim = b.nextPicture(0);
  ASSERT_TRUE(dim) << b.stderrText();
  EXPECT_EQ(dim->width, 512);
  EXPECT_EQ(dim->height, 384);

  // Four times the shutter: brighter (the developed picture is not linear in the light).
  ASSERT_EQ(b.call("set_exposure", {{"mode", "manual"}, {"shutterUs", 20000}})["result"], kOk) << b.stderrText();
  const auto bright = b.liveUntil([&](const Picture& p) { return green(p) > 1.5 * green(*dim); });
  ASSERT_TRUE(bright) << "green " << green(*dim);

  // Automatic exposure takes the overexposed picture back down, and keeps it there.
  ASSERT_EQ(b.call("set_exposure", {{"mode", "auto"}})["result"], kOk) << b.stderrText();
  const auto automatic = b.liveUntil([&](const Picture& p) { return green(p) < 0.5 * green(*bright); }, 80);
  ASSERT_TRUE(automatic) << "green " << green(*bright);
  const auto later = b.liveUntil([](const Picture&) { return true; });
  ASSERT_TRUE(later);
  EXPECT_LT(green(*later), 0.6 * green(*bright));

  // ISO 400 is gain 8.0, ISO 100 gain 2.0: a quarter of the shutter at ISO 400
  // shows what the full shutter shows at ISO 100.
  ASSERT_EQ(b.call("set_exposure", {{"mode", "manual"}, {"shutterUs", 1250}, {"iso", 400}})["result"], kOk)
      << b.stderrText();
  const auto iso400 = b.liveUntil([&](const Picture& p) { return std::fabs(green(p) - green(*dim)) < 3.0; });
  EXPECT_TRUE(iso400) << "green at ISO 100 " << green(*dim);

  // Manual white balance: twice the blue. ISO 400 at a quarter of the shutter
  // looks as ISO 100 at the full one, and frames of the shutter without the
  // ISO yet pass in between: the picture is neutral once it holds for frames.
  ASSERT_EQ(b.call("set_exposure", {{"mode", "manual"}, {"shutterUs", 5000}, {"iso", 100}})["result"], kOk);
  int steady = 0;
  const auto neutral = b.liveUntil(
      [&](const Picture& p) {
        steady = std::fabs(green(p) - green(*dim)) < 3.0 ? steady + 1 : 0;
        return steady == 4;
      },
      30);
  ASSERT_TRUE(neutral) << "green " << green(*dim);
  ASSERT_EQ(b.call("set_wb", {{"mode", "manual"}, {"rgbGain", {{"r", 1.0}, {"g", 1.0}, {"b", 2.0}}}})["result"], kOk)
      << b.stderrText();
  // The blue doubles and the green stays.
  const auto tinted = b.liveUntil([&](const Picture& p) {
    return blueToRed(p) > 1.5 * blueToRed(*neutral) && std::fabs(green(p) - green(*neutral)) < 3.0;
  });
  EXPECT_TRUE(tinted) << "blue to red " << blueToRed(*neutral) << ", green " << green(*neutral);
  EXPECT_EQ(b.call("stop_live")["result"], kOk);
}

}  // namespace
}  // namespace qzbridge::test
