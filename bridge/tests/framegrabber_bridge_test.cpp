// The frame-grabber QZ630 through the real camera SDK, end to end: qz-bridge
// in real mode runs Sencor64 beside the board library, whose simulated board
// plays the camera head named in the Sencor.ini of their folder; the loopback
// cloud endpoint drives the session over TLS.
#include <gtest/gtest.h>

#include "sdk_cameras.h"

namespace qzbridge::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The SDK and the board library in a folder of their own, whose Sencor.ini
// has the simulated board play a QZ630 head.
class FrameGrabberBridge : public SdkBridge {
 public:
  FrameGrabberBridge() : SdkBridge(sdkcameras::frameGrabber()) {}
};

const json kOk = json{{"ok", true}};

TEST(FrameGrabberBridge, ListsConnectsStreamsAndTakesASnapshotFromTheSimulatedQz630) {
  FrameGrabberBridge b;
  EXPECT_EQ(b.call("list_cameras")["result"]["cameras"],
            json::parse(R"([{"firmware":"","id":"QZ630:1","model":"QZ630"}])"))
      << b.stderrText();
  ASSERT_EQ(b.call("connect_camera", {{"cameraId", "QZ630:1"}})["result"]["ok"], true) << b.stderrText();
  ASSERT_EQ(b.call("start_live", {{"maxDim", 1360}, {"fpsCap", 30}})["result"], kOk) << b.stderrText();
  const auto started = b.notice("live_started");
  ASSERT_TRUE(started) << b.stderrText();
  EXPECT_NE(started->dump().find("\"width\":1360"), std::string::npos) << started->dump();
  EXPECT_NE(started->dump().find("\"height\":1024"), std::string::npos) << started->dump();
  for (int i = 0; i < 3; ++i) {
    const auto live = b.nextPicture(0);
    ASSERT_TRUE(live) << b.stderrText();
    EXPECT_EQ(live->width, 1360);
    EXPECT_EQ(live->height, 1024);
    EXPECT_GT(live->mean[1], 5.0);
  }
  const json snap = b.call("capture_image")["result"];
  ASSERT_EQ(snap["ok"], true) << snap.dump() << b.stderrText();
  const auto still = b.snapshotPicture(snap);
  ASSERT_TRUE(still) << b.stderrText();
  EXPECT_EQ(still->width, 680);
  EXPECT_EQ(still->height, 512);
  EXPECT_GT(still->mean[1], 5.0);
  ASSERT_TRUE(b.nextPicture(0)) << "live view goes on after the still";
  // These heads take no region of interest.
  EXPECT_EQ(b.call("set_roi", {{"x", 0}, {"y", 0}, {"w", 680}, {"h", 512}})["error"]["message"],
            "CAM_LV_SetROI failed");
  EXPECT_EQ(b.call("stop_live")["result"], kOk);
  EXPECT_TRUE(b.notice("live_stopped"));
  EXPECT_EQ(b.call("disconnect_camera")["result"], kOk) << b.stderrText();
}

TEST(FrameGrabberBridge, WhiteBalanceChangesWhatTheFramesShowAndIsoAndBinningAreTaken) {
  FrameGrabberBridge b;
  ASSERT_EQ(b.call("connect_camera", {{"cameraId", "QZ630:1"}})["result"]["ok"], true) << b.stderrText();
  ASSERT_EQ(b.call("start_live", {{"maxDim", 680}, {"fpsCap", 30}})["result"], kOk) << b.stderrText();
  const auto first = b.nextPicture(0);
  ASSERT_TRUE(first) << b.stderrText();
  auto redToBlue = [](const Picture& p) { return p.mean[0] / std::max(p.mean[2], 1.0); };
  const double ratio = redToBlue(*first);
  ASSERT_EQ(b.call("set_wb", {{"mode", "manual"}, {"rgbGain", {{"r", 2.0}, {"g", 1.0}, {"b", 0.5}}}})["result"], kOk)
      << b.stderrText();
  EXPECT_TRUE(b.liveUntil([&](const Picture& p) { return redToBlue(p) > 1.8 * ratio; }))
      << "red to blue " << ratio << b.stderrText();
  // The head takes the sensor gain (the simulated one draws its picture without it).
  ASSERT_EQ(b.call("set_iso", {{"iso", 400}})["result"], kOk) << b.stderrText();
  // Binned transfers are enlarged to the live size: the picture keeps its size.
  for (const char* mode : {"2x2", "4x4"}) {
    ASSERT_EQ(b.call("set_binning", {{"mode", mode}})["result"], kOk) << mode << b.stderrText();
    const auto p = b.nextPicture(0);
    ASSERT_TRUE(p) << mode << b.stderrText();
    EXPECT_EQ(std::make_pair(p->width, p->height), std::make_pair(680, 512)) << mode;
  }
  EXPECT_EQ(b.call("set_binning", {{"mode", "8x8"}})["error"]["message"], "CAM_LV_SetBinningModeEx failed");
  EXPECT_EQ(b.call("stop_live")["result"], kOk);
}

}  // namespace
}  // namespace qzbridge::test
