// The process tests' reading of what the cloud receives from the real
// qz-bridge (sdk_bridge.h), against the test build of the SDK: a snapshot's
// picture and the reply to its capture_image go out on different threads, so
// on a busy machine the picture may reach the cloud first.
#include <gtest/gtest.h>

#include "sdk_bridge.h"

namespace qzbridge::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The scripted camera's capture call returns 3 s after its still completed, as
// when the thread that runs the call (and sends its reply) is held up while the
// SDK's and the encoders' threads go on: each picture is found by its id.
TEST(SdkBridgeHarness, FindsEachSnapshotByItsIdWhenThePictureOvertakesTheReply) {
  SdkBridge::Options o;
  o.env = {{"LD_LIBRARY_PATH", (outputDir() / "fakesdk").string()}, {"QZ_FAKESDK_STILL_RETURN_MS", "3000"}};
  o.apiKey = "fakesdk-harness-test-key";
  o.wait = 30s;
  SdkBridge b(o);
  ASSERT_EQ(b.call("connect_camera", {{"cameraId", "QZ630:1"}})["result"]["ok"], true) << b.stderrText();
  ASSERT_EQ(b.call("start_live", {{"maxDim", 320}})["result"], json({{"ok", true}})) << b.stderrText();
  int overtaken = 0;
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE("snapshot " + std::to_string(n));
    const int before = b.seenCount(" kind=1 ");
    const json snap = b.call("capture_image")["result"];
    ASSERT_EQ(snap["ok"], true) << snap.dump() << b.stderrText();
    overtaken += b.seenCount(" kind=1 ") > before;
    const auto still = b.snapshotPicture(snap);
    ASSERT_TRUE(still) << b.stderrText();
    EXPECT_EQ(std::make_pair(still->width, still->height), std::make_pair(1360, 1024));
    EXPECT_NE(b.lastFrameLine.find(" corr=" + std::to_string(snap["correlationId"].get<std::uint64_t>()) + " "),
              std::string::npos)
        << b.lastFrameLine;
    // Live pictures are taken from after the still on.
    ASSERT_TRUE(b.nextPicture(0)) << b.stderrText();
  }
  RecordProperty("picturesBeforeTheirReply", overtaken);
}

}  // namespace
}  // namespace qzbridge::test
