// The GenICam QZ430 through the real camera SDK, end to end: qz-bridge in
// real mode runs Sencor64, whose camera-layer QZ430 reaches the camera
// through the function wrapper, the camera layer and genicamdrv, over the
// camera API, the USB3 Vision producer and its driver; the driver, installed
// in a system folder of the test's own, plugs one simulated QZ430. No camera
// of cmosdrv is there, so the layer's "QZ430:1" is genicamdrv's camera.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sdk_bridge.h"

namespace qzbridge::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The USB3 Vision driver in a system folder of its own, with the settings
// beside it that plug the simulated camera at load, and a GenTL search folder
// that holds only the system's own producer.
class U3vDriverInstalled {
 public:
  explicit U3vDriverInstalled(const std::string& profile) {
    namespace fs = std::filesystem;
    const fs::path drivers = folder_.path() / "system" / "Drivers";
    fs::create_directories(drivers);
    fs::copy_file(outputDir() / "system" / "Drivers" / "tavren_u3vcore.sys", drivers / "tavren_u3vcore.sys");
    std::ofstream(drivers / "tavren_u3vcore.ini")
        << "[USB]\nBackend=sim\n[Simulator]\nCameras=1\nCamera1=" << profile << "\n";
    fs::create_directories(folder_.path() / "gentl");
    fs::create_symlink(outputDir() / "tavren_u3vgentlk.cti", folder_.path() / "gentl" / "tavren_u3vgentlk.cti");
  }

 protected:
  std::map<std::string, std::string> environment() const {
    return {{"QZ_SYSTEM_DIR", (folder_.path() / "system").string()},
            {"GENICAM_GENTL64_PATH", (folder_.path() / "gentl").string()}};
  }

 private:
  TempDir folder_;
};

class GenicamCameraBridge : private U3vDriverInstalled, public SdkBridge {
 public:
  explicit GenicamCameraBridge(const std::string& profile = "microscope=QZ430;guid=GUIDB0000001;serial=AB12345671")
      : U3vDriverInstalled(profile), SdkBridge(options(environment())) {}

 private:
  static Options options(std::map<std::string, std::string> env) {
    Options o;
    o.apiKey = "genicam-test-key";
    o.wait = 120s;
    o.overall = 250s;
    o.env = std::move(env);
    return o;
  }
};

const json kOk = json{{"ok", true}};

TEST(GenicamCameraBridge, StreamsTheQz430ThroughGenicamdrvAndTakesASnapshot) {
  GenicamCameraBridge b;
  EXPECT_EQ(b.call("list_cameras")["result"]["cameras"],
            json::parse(R"([{"firmware":"","id":"QZ430:1","model":"QZ430"}])"))
      << b.stderrText();
  ASSERT_EQ(b.call("connect_camera", {{"cameraId", "QZ430:1"}})["result"]["ok"], true) << b.stderrText();
  // Live view of a region: the whole chain at full size is slow under the sanitizers.
  ASSERT_EQ(b.call("set_roi", {{"x", 800}, {"y", 600}, {"w", 1200}, {"h", 600}})["result"], kOk) << b.stderrText();
  json live = b.call("start_live", {{"maxDim", 800}, {"fpsCap", 30}});
  ASSERT_EQ(live["result"], kOk) << live.dump() << b.stderrText();
  const auto started = b.notice("live_started");
  ASSERT_TRUE(started) << b.stderrText();
  for (int n = 1; n <= 3; ++n) {
    const auto picture = b.nextPicture(0);
    ASSERT_TRUE(picture) << n << b.stderrText();
    EXPECT_NEAR(picture->width, 800, 1) << n;
    EXPECT_NEAR(picture->height, 400, 1) << n;
    EXPECT_GT(picture->mean[1], 20.0) << n;
  }
  // The still is the whole sensor.
  const json snap = b.call("capture_image")["result"];
  ASSERT_EQ(snap["ok"], true) << snap.dump() << b.stderrText();
  const auto still = b.snapshotPicture(snap);
  ASSERT_TRUE(still) << b.stderrText();
  EXPECT_EQ(still->width, 3088);
  EXPECT_EQ(still->height, 2076);
  EXPECT_GT(still->mean[1], 20.0);  // the camera's pattern, not a blank frame
  EXPECT_TRUE(b.nextPicture(0)) << "live view goes on after the snapshot" << b.stderrText();
  EXPECT_EQ(b.call("stop_live")["result"], kOk) << b.stderrText();
  const auto stopped = b.lineWith("\"live_stopped\"");
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->find("\"framesSent\":0"), std::string::npos) << *stopped;
  EXPECT_EQ(b.call("disconnect_camera")["result"], kOk) << b.stderrText();
}

}  // namespace
}  // namespace qzbridge::test
