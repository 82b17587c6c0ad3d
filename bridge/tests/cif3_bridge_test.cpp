// The QZ640 on the CIF3 card through the real camera SDK, end to end: qz-bridge
// in real mode runs Sencor64 beside the board library, whose Sencor.ini selects
// the simulated board with its QZ640 head, and the loopback cloud endpoint
// drives the session over TLS.
#include <gtest/gtest.h>

#include "sdk_bridge.h"

namespace qzbridge::test {
namespace {

using nlohmann::json;

SdkBridge::Options cif3Options() {
  SdkBridge::Options o;
  // The board library reads its simulator settings beside itself: both come along.
  o.sdkLibraries = {"libSencor64.so", "libBoardex64.so"};
  o.sencorIni = "[VirtualCamera]\nEnumMode=2\nName0=CCameraBoardQZSimulator:QZ640\n[Simulator]\nNoise=0\n";
  o.apiKey = "cif3-test-key";
  return o;
}

const json kOk = json{{"ok", true}};

TEST(Cif3CameraBridge, ListsConnectsAndStreamsTheSimulatedQz640) {
  SdkBridge b(cif3Options());
  const json cameras = b.call("list_cameras")["result"]["cameras"];
  ASSERT_EQ(cameras.size(), 1u) << cameras.dump() << b.stderrText();
  EXPECT_EQ(cameras[0]["id"], "QZ640:1");
  EXPECT_EQ(cameras[0]["model"], "QZ640");
  ASSERT_EQ(b.call("connect_camera", {{"cameraId", "QZ640:1"}})["result"]["ok"], true) << b.stderrText();
  ASSERT_EQ(b.call("start_live", {{"maxDim", 1600}, {"fpsCap", 10}})["result"], kOk) << b.stderrText();
  const auto started = b.lineWith("\"live_started\"");
  ASSERT_TRUE(started) << b.stderrText();
  EXPECT_NE(started->find("\"width\":1600"), std::string::npos) << *started;
  EXPECT_NE(started->find("\"height\":1200"), std::string::npos) << *started;
  // JPEG frames of the whole 1600 x 1200 image keep arriving.
  for (int n = 1; n <= 3; ++n) {
    const auto picture = b.nextPicture();
    ASSERT_TRUE(picture) << b.stderrText();
    EXPECT_EQ(picture->width, 1600);
    EXPECT_EQ(picture->height, 1200);
  }
  EXPECT_EQ(b.call("stop_live")["result"], kOk) << b.stderrText();
  const auto stopped = b.lineWith("\"live_stopped\"");
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->find("\"framesSent\":0"), std::string::npos) << *stopped;
  EXPECT_EQ(b.call("disconnect_camera")["result"], kOk) << b.stderrText();
}

}  // namespace
}  // namespace qzbridge::test
