// What every SDK camera the tests can play does alike, end to end: qz-bridge in
// real mode over the camera SDK, driven by the loopback cloud endpoint over TLS,
// one case per camera.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>

#include "sdk_cameras.h"

namespace qzbridge::test {
namespace {

using nlohmann::json;

// A bridge over the SDK and what plays its camera beside it, which outlives the bridge.
struct PlayedCamera {
  std::shared_ptr<void> beside;
  std::unique_ptr<SdkBridge> bridge;
};

struct CameraCase {
  const char* name;
  const char* id;
  std::function<PlayedCamera()> play;
};

void PrintTo(const CameraCase& c, std::ostream* os) { *os << c.name; }

PlayedCamera onlyTheSdk(SdkBridge::Options options) {
  return {nullptr, std::make_unique<SdkBridge>(options)};
}

const CameraCase kCameras[] = {
    {"SimulatedQz430", "QZ430:1", [] { return onlyTheSdk(sdkcameras::simulated()); }},
    {"UsbCoreQz660", "QZ660:1",
     [] {
       auto sim = std::make_shared<CoreSimRunning>();
       auto bridge = std::make_unique<SdkBridge>(sdkcameras::usbCore(sim->ipcNamespace()));
       return PlayedCamera{sim, std::move(bridge)};
     }},
    {"PciQz650", "QZ650:1", [] { return onlyTheSdk(sdkcameras::pci()); }},
    {"FrameGrabberQz630", "QZ630:1", [] { return onlyTheSdk(sdkcameras::frameGrabber()); }},
    {"Cif3Qz640", "QZ640:1", [] { return onlyTheSdk(sdkcameras::cif3()); }},
    {"UsbDirectQz420", "QZ420:1",
     [] {
       auto driver = std::make_shared<Qz2usbInstalled>("QZ420-CU");
       auto bridge = std::make_unique<SdkBridge>(sdkcameras::usbDirect(driver->systemDir()));
       return PlayedCamera{driver, std::move(bridge)};
     }},
    {"CamLayerQz430", "QZ430:1", [] { return onlyTheSdk(sdkcameras::camLayer()); }},
};

const json kOk = json{{"ok", true}};

bool isSnapshotPicture(const std::string& line, std::uint64_t correlationId) {
  return line.rfind("binary #1 ", 0) == 0 &&
         line.find(" kind=1 corr=" + std::to_string(correlationId) + " ") != std::string::npos;
}

// The bridge's own event for an acknowledged snapshot that will not arrive.
std::optional<json> snapshotLoss(const std::string& line, std::uint64_t correlationId) {
  if (line.rfind("text #1 ", 0) != 0 || line.find("snapshot not delivered") == std::string::npos) return std::nullopt;
  json message = json::parse(line.substr(8));
  const json& params = message["params"];
  if (message.value("method", "") != "event" || !params.contains("correlationId") ||
      params["correlationId"] != correlationId)
    return std::nullopt;
  return message;
}

class SdkCameraBridge : public testing::TestWithParam<CameraCase> {};

// A capture that the bridge acknowledged and that a disconnect follows at once:
// the cloud gets the picture, or the error event that names its correlationId,
// every time; and the camera connects and streams again.
TEST_P(SdkCameraBridge, ASnapshotDisconnectedAtOnceArrivesOrIsReportedLost) {
  const CameraCase& c = GetParam();
  PlayedCamera played = c.play();
  SdkBridge& b = *played.bridge;
  ASSERT_EQ(b.call("connect_camera", {{"cameraId", c.id}})["result"]["ok"], true) << b.stderrText();
  std::set<std::uint64_t> ids;
  for (int round = 1; round <= 3; ++round) {
    // The first still is taken idle, the others during live view.
    SCOPED_TRACE(round == 1 ? "idle" : "during live view");
    const json snap = b.call("capture_image")["result"];
    ASSERT_EQ(snap["ok"], true) << snap.dump() << b.stderrText();
    const auto id = snap["correlationId"].get<std::uint64_t>();
    ids.insert(id);
    EXPECT_EQ(b.call("disconnect_camera")["result"], kOk) << b.stderrText();
    const auto outcome = b.lineWhere(
        [&](const std::string& line) { return isSnapshotPicture(line, id) || snapshotLoss(line, id).has_value(); });
    ASSERT_TRUE(outcome) << "snapshot " << id << ": neither its picture nor its loss\n" << b.stderrText();
    if (isSnapshotPicture(*outcome, id)) {
      RecordProperty("round" + std::to_string(round), "picture");
      EXPECT_TRUE(decodeSaved(*outcome)) << *outcome;
    } else {
      RecordProperty("round" + std::to_string(round), "lost");
      // Why it was lost is the camera's: ended before it was taken, or the SDK's error.
      json params = snapshotLoss(*outcome, id)->at("params");
      EXPECT_EQ(params["message"].get<std::string>().rfind("snapshot not delivered: ", 0), 0u) << *outcome;
      params.erase("message");
      EXPECT_EQ(params, json({{"type", "error"}, {"code", -32001}, {"correlationId", id}})) << *outcome;
    }
    ASSERT_EQ(b.call("connect_camera", {{"cameraId", c.id}})["result"]["ok"], true) << b.stderrText();
    ASSERT_EQ(b.call("start_live", {{"maxDim", 512}, {"fpsCap", 10}})["result"], kOk) << b.stderrText();
    ASSERT_TRUE(b.lineWith(" kind=0 ", b.seenCount(" kind=0 ") + 1)) << "streams after connecting again";
  }
  EXPECT_EQ(b.call("disconnect_camera")["result"], kOk) << b.stderrText();
  // No snapshot both arrived and was reported lost.
  for (const std::uint64_t id : ids) {
    const int outcomes = b.seenCount(" kind=1 corr=" + std::to_string(id) + " ") +
                         b.seenCount("\"correlationId\":" + std::to_string(id) + ",\"message\":\"snapshot not");
    EXPECT_EQ(outcomes, 1) << "snapshot " << id;
  }
}

INSTANTIATE_TEST_SUITE_P(Cameras, SdkCameraBridge, testing::ValuesIn(kCameras),
                         [](const testing::TestParamInfo<CameraCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qzbridge::test
