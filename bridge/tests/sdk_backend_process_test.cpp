// The real qz-bridge with the camera SDK backend: the composition's auto mode
// keeps the SDK camera that a test build of the SDK offers, and falls back to
// the mock camera with the SDK that finds none.
#include <gtest/gtest.h>

#include "bridge_process.h"

namespace qzbridge::test {
namespace {

using nlohmann::json;

TEST(BridgeWithSdkCamera, AutoModeKeepsTheSdkCameraWhenTheSdkListsOne) {
  struct Case {
    const char* name;
    bool fakeSdk;
    const char* wantLine;
  };
  const Case cases[] = {
      {"test build with a camera", true, "camera backend: real (1 device(s) detected)"},
      {"no camera", false, "no QZ-SDK cameras detected \xE2\x80\x94 falling back to mock backend"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    BridgeProcess::Options o;
    o.env = {{"XDG_DATA_HOME", (dir.path() / "data").string()},
             {"XDG_CONFIG_HOME", (dir.path() / "config").string()},
             {"QZBRIDGE_LOG_FILE", ""},
             {"QZBRIDGE_LOG_LEVEL", "info"}};
    if (c.fakeSdk) o.env["LD_LIBRARY_PATH"] = (outputDir() / "fakesdk").string();
    o.workDir = dir.path();
    BridgeProcess bridge(o);
    const json start{{"v", 1},
                     {"id", 1},
                     {"method", "bridge.start"},
                     {"params",
                      {{"endpoint", "wss://127.0.0.1:1/device/ws"},
                       {"apiKey", "k"},
                       {"mode", "auto"},
                       {"sdk", "corlis"},
                       {"rememberApiKey", false},
                       {"allowInsecureWs", false}}}};
    bridge.request(start);  // the cloud is not there; the camera backend is chosen before it is needed
    bridge.closeInput();
    ASSERT_TRUE(bridge.wait().has_value());
    const std::string log = bridge.stderrText();
    EXPECT_NE(log.find(c.wantLine), std::string::npos) << log;
    EXPECT_EQ(log.find("enumerate: 1 camera(s) found") != std::string::npos, c.fakeSdk) << log;
  }
}

}  // namespace
}  // namespace qzbridge::test
