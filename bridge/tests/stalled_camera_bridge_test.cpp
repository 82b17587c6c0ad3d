// A camera that stops answering in the middle of a session, on every family
// whose stand-in can stall, through the real qz-bridge and the loopback cloud:
// a setting waiting on the camera holds up no stop and no exit, every command
// is answered within 3 s, and the camera's loss reaches the cloud once, with
// live view and a pending still ending with it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "stalling_cameras.h"

namespace qzbridge::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const json kOk = json{{"ok", true}};
constexpr auto kPrompt = 3000ms;

long long msSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// A camera error event that names no snapshot: the camera's own condition.
bool isCameraError(const std::string& line) {
  return line.find("\"type\":\"error\"") != std::string::npos && line.find("\"correlationId\"") == std::string::npos &&
         line.find("\"method\":\"event\"") != std::string::npos;
}

std::string nameOf(const StallingFamily& family) { return family.name; }

// The camera connected and streaming.
void stream(SdkBridge& b, StallingCamera& camera, const StallingFamily& family) {
  ASSERT_EQ(b.call("connect_camera", {{"cameraId", family.cameraId}})["result"]["ok"], true) << b.stderrText();
  camera.prepare(b);
  ASSERT_EQ(b.call("start_live", {{"maxDim", 512}, {"fpsCap", 10}})["result"], kOk) << b.stderrText();
  ASSERT_TRUE(b.lineWith(" kind=0 ", 2)) << b.stderrText();
}

void streamThenStall(SdkBridge& b, StallingCamera& camera, const StallingFamily& family) {
  stream(b, camera, family);
  if (!::testing::Test::HasFatalFailure()) camera.stall(b);
}

class StalledCamera : public ::testing::TestWithParam<StallingFamily> {};

// A setting sent to the stalled camera, then stop_live 0.2 s later and
// disconnect_camera behind it: each is answered within 3 s of being sent, as
// are bridge.stop and the program's end, and a lost camera's loss reaches the
// cloud as one error event with the family's code.
TEST_P(StalledCamera, ASettingHoldsUpNoStopAndTheLossIsReportedOnce) {
  const StallingFamily& family = GetParam();
  auto camera = family.make();
  SdkBridge b(camera->options());
  streamThenStall(b, *camera, family);
  if (HasFatalFailure()) return;

  const auto settingAt = Clock::now();
  const int setting = b.send("set_exposure", {{"mode", "manual"}, {"shutterUs", 9000}});
  std::this_thread::sleep_for(200ms);
  const auto stopAt = Clock::now();
  const int stop = b.send("stop_live");
  const int disconnect = b.send("disconnect_camera");
  json settingReply = b.reply(setting, kPrompt);
  const auto settingMs = msSince(settingAt);
  RecordProperty("settingMs", static_cast<int>(settingMs));
  EXPECT_FALSE(settingReply.contains("timeout")) << "set_exposure unanswered after 3 s\n" << b.stderrText();
  EXPECT_LT(settingMs, kPrompt.count()) << settingReply.dump();
  json stopReply = b.reply(stop, kPrompt);
  const auto stopMs = msSince(stopAt);
  RecordProperty("stopLiveMs", static_cast<int>(stopMs));
  EXPECT_EQ(stopReply["result"], kOk) << stopReply.dump() << b.stderrText();
  EXPECT_LT(stopMs, kPrompt.count());
  json disconnectReply = b.reply(disconnect, kPrompt);
  EXPECT_EQ(disconnectReply["result"], kOk) << disconnectReply.dump() << b.stderrText();
  EXPECT_LT(msSince(stopAt), kPrompt.count()) << "disconnect_camera";
  // Later commands are answered at once.
  const auto statusAt = Clock::now();
  json status = b.call("get_status");
  EXPECT_EQ(status["result"]["cameraOpen"], false) << status.dump();
  EXPECT_LT(msSince(statusAt), kPrompt.count());

  if (family.lossCode != 0) {
    // The cloud heard of the loss once (the setting, where it asked the camera, failed with it).
    ASSERT_TRUE(b.lineWhere(isCameraError)) << b.stderrText();
    b.collectFor(1000ms);
    EXPECT_EQ(b.countWhere(isCameraError), 1) << b.stderrText();
    EXPECT_EQ(b.countWhere([&](const std::string& line) {
      return isCameraError(line) && line.find("\"code\":" + std::to_string(family.lossCode) + ",") != std::string::npos;
    }), 1) << "the error event has another code\n" << b.stderrText();
  }

  const auto bridgeStopAt = Clock::now();
  json stopped = b.host("bridge.stop");
  const auto bridgeStopMs = msSince(bridgeStopAt);
  RecordProperty("bridgeStopMs", static_cast<int>(bridgeStopMs));
  EXPECT_EQ(stopped.value("ok", false), true) << stopped.dump();
  EXPECT_LT(bridgeStopMs, kPrompt.count());
  EXPECT_EQ(b.endWithin(true, kPrompt), 0) << "the program did not end within 3 s\n" << b.stderrText();
  // The camera is released, not kept for a next connect that could not open it.
  EXPECT_EQ(b.stderrText().find("CAM_DeleteCameraEx failed"), std::string::npos) << b.stderrText();
}

// The host ends the program (host.shutdown, or the end of its input) while a
// setting waits on the stalled camera and live view runs: it is gone within 3 s.
TEST_P(StalledCamera, TheProgramEndsWithin3sOfTheHostsEnd) {
  const StallingFamily& family = GetParam();
  for (const bool byShutdown : {true, false}) {
    SCOPED_TRACE(byShutdown ? "host.shutdown" : "end of input");
    auto camera = family.make();
    SdkBridge b(camera->options());
    streamThenStall(b, *camera, family);
    if (HasFatalFailure()) return;
    b.send("set_exposure", {{"mode", "manual"}, {"shutterUs", 9000}});
    std::this_thread::sleep_for(200ms);
    const auto endAt = Clock::now();
    EXPECT_EQ(b.endWithin(byShutdown, kPrompt), 0) << "the program did not end within 3 s\n" << b.stderrText();
    RecordProperty(byShutdown ? "shutdownMs" : "endOfInputMs", static_cast<int>(msSince(endAt)));
  }
}

// The camera lost during live view, nobody acting, with or without a still
// just asked for: the loss reaches the cloud as one error event with the
// family's code, and live view and the still end with it, within 3 s of the
// loss (which comes at once, or with the family's time-out).
TEST_P(StalledCamera, ALossWithNobodyActingEndsLiveViewAndThePendingStill) {
  const StallingFamily& family = GetParam();
  if (!family.findsLossUnasked) GTEST_SKIP() << "the family learns of a silent camera only when it asks it something";
  for (const bool withStill : {false, true}) {
    SCOPED_TRACE(withStill ? "a still pending" : "live view");
    auto camera = family.make();
    SdkBridge b(camera->options());
    stream(b, *camera, family);
    if (HasFatalFailure()) return;
    std::string corr;
    if (withStill) {
      const json snap = b.call("capture_image")["result"];
      ASSERT_EQ(snap["ok"], true) << snap.dump() << b.stderrText();
      corr = "\"correlationId\":" + std::to_string(snap["correlationId"].get<std::uint64_t>());
    }
    camera->stall(b);
    const auto stalledAt = Clock::now();

    const auto error = b.lineWhere(isCameraError);
    ASSERT_TRUE(error) << b.stderrText();
    const auto knownMs = msSince(stalledAt);
    RecordProperty(withStill ? "lossWithStillMs" : "lossMs", static_cast<int>(knownMs));
    EXPECT_NE(error->find("\"code\":" + std::to_string(family.lossCode) + ","), std::string::npos) << *error;
    // Live view and the still end with the loss.
    ASSERT_TRUE(b.lineWith("\"live_stopped\"")) << b.stderrText();
    EXPECT_LT(msSince(stalledAt) - knownMs, kPrompt.count()) << "live_stopped came late";
    if (withStill) {
      const auto still = b.lineWhere([&](const std::string& line) {
        return line.find(" kind=1 ") != std::string::npos ||
               (line.find(corr) != std::string::npos && line.find("\"type\":\"error\"") != std::string::npos);
      });
      ASSERT_TRUE(still) << "the pending still neither came nor was reported lost\n" << b.stderrText();
      EXPECT_LT(msSince(stalledAt) - knownMs, kPrompt.count()) << "the still's end came late";
    }
    b.collectFor(1000ms);
    EXPECT_EQ(b.countWhere(isCameraError), 1) << b.stderrText();
    EXPECT_EQ(b.call("get_status")["result"]["live"], false);
  }
}

INSTANTIATE_TEST_SUITE_P(Families, StalledCamera, ::testing::ValuesIn(stallingFamilies()),
                         [](const ::testing::TestParamInfo<StallingFamily>& info) { return nameOf(info.param); });

INSTANTIATE_TEST_SUITE_P(UsbDirect, StalledCamera, ::testing::ValuesIn(usbDirectStallingFamilies()),
                         [](const ::testing::TestParamInfo<StallingFamily>& info) { return nameOf(info.param); });

// ---- frame-grabber heads: a head known lost is asked nothing more ----------------------------

// The frame-grabber and CIF3 models, whose simulated board's head falls silent.
std::vector<StallingFamily> silentHeads() {
  std::vector<StallingFamily> heads;
  for (const StallingFamily& family : stallingFamilies())
    if (family.name.find("SilentHead") != std::string::npos) heads.push_back(family);
  return heads;
}

class SilentFrameGrabberHead : public ::testing::TestWithParam<StallingFamily> {};

// A snapshot's reply, and what follows it within 3 s: an error reply, or ok and
// then its picture or an error event naming it. Empty when it was acknowledged and nothing followed.
std::string stillOutcome(SdkBridge& b, const json& reply) {
  if (reply.contains("error")) return reply.dump();
  if (!reply.contains("result") || !reply["result"].contains("correlationId")) return {};
  const std::string corr = "\"correlationId\":" + std::to_string(reply["result"]["correlationId"].get<std::uint64_t>());
  const auto deadline = Clock::now() + kPrompt;
  while (Clock::now() < deadline) {
    if (const int n = b.countWhere([&](const std::string& line) {
          return line.find(" kind=1 ") != std::string::npos ||
                 (line.find(corr) != std::string::npos && line.find("\"type\":\"error\"") != std::string::npos);
        });
        n > 0)
      return "followed";
    b.collectFor(100ms);
  }
  return {};
}

// Three settings and a stop sent to a streaming camera whose head just fell
// silent: all four are answered within 3 s in all, the loss reaches the cloud
// as one error event (109), and every later setting and still is refused at once.
TEST_P(SilentFrameGrabberHead, ThreeSettingsAndAStopWithin3sThenEveryCallIsRefusedAtOnce) {
  const StallingFamily& family = GetParam();
  auto camera = family.make();
  SdkBridge b(camera->options());
  streamThenStall(b, *camera, family);
  if (HasFatalFailure()) return;
  std::this_thread::sleep_for(500ms);  // the board takes the silence in at its next poll

  const auto sentAt = Clock::now();
  std::vector<int> calls;
  for (const int shutterUs : {9000, 8000, 7000})
    calls.push_back(b.send("set_exposure", {{"mode", "manual"}, {"shutterUs", shutterUs}}));
  calls.push_back(b.send("stop_live"));
  for (const int call : calls)
    EXPECT_FALSE(b.reply(call, kPrompt).contains("timeout")) << "call " << call << " unanswered\n" << b.stderrText();
  const auto answeredMs = msSince(sentAt);
  RecordProperty("settingsAndStopMs", static_cast<int>(answeredMs));
  EXPECT_LT(answeredMs, kPrompt.count()) << "three settings and a stop\n" << b.stderrText();
  ASSERT_TRUE(b.lineWhere(isCameraError)) << b.stderrText();

  for (int round = 0; round < 2; ++round) {
    auto at = Clock::now();
    const json setting = b.call("set_exposure", {{"mode", "manual"}, {"shutterUs", 5000}});
    EXPECT_TRUE(setting.contains("error")) << setting.dump();
    EXPECT_LT(msSince(at), 1000) << "set_exposure, round " << round;
    at = Clock::now();
    const json still = b.call("capture_image");
    EXPECT_NE(still.dump().find("kCAM_COM_TIMEOUT"), std::string::npos) << still.dump();
    EXPECT_LT(msSince(at), 1000) << "capture_image, round " << round;
  }
  b.collectFor(1000ms);
  EXPECT_EQ(b.countWhere(isCameraError), 1) << b.stderrText();
  EXPECT_EQ(b.countWhere([](const std::string& line) {
    return isCameraError(line) && line.find("\"code\":109,") != std::string::npos;
  }), 1) << b.stderrText();
  const auto disconnectAt = Clock::now();
  EXPECT_EQ(b.call("disconnect_camera")["result"], kOk) << b.stderrText();
  EXPECT_LT(msSince(disconnectAt), kPrompt.count()) << "disconnect_camera";
  EXPECT_EQ(b.stderrText().find("CAM_DeleteCameraEx failed"), std::string::npos) << b.stderrText();
}

// A snapshot asked for as the head falls silent, and one asked for once its
// loss is known: neither is acknowledged without its picture or an error the
// cloud hears following within 3 s; the loss is one error event.
TEST_P(SilentFrameGrabberHead, AStillOnASilentHeadEndsWithAnErrorTheCloudHears) {
  const StallingFamily& family = GetParam();
  auto camera = family.make();
  SdkBridge b(camera->options());
  ASSERT_EQ(b.call("connect_camera", {{"cameraId", family.cameraId}})["result"]["ok"], true) << b.stderrText();
  camera->stall(b);
  std::this_thread::sleep_for(500ms);  // the board takes the silence in at its next poll
  for (const char* when : {"as the head falls silent", "once the loss is known"}) {
    SCOPED_TRACE(when);
    const json reply = b.call("capture_image");
    EXPECT_NE(stillOutcome(b, reply), "") << "acknowledged, then nothing: " << reply.dump() << "\n" << b.stderrText();
  }
  b.collectFor(1000ms);
  EXPECT_EQ(b.countWhere(isCameraError), 1) << b.stderrText();
  EXPECT_EQ(b.call("disconnect_camera")["result"], kOk) << b.stderrText();
  EXPECT_EQ(b.stderrText().find("CAM_DeleteCameraEx failed"), std::string::npos) << b.stderrText();
}

INSTANTIATE_TEST_SUITE_P(Models, SilentFrameGrabberHead, ::testing::ValuesIn(silentHeads()),
                         [](const ::testing::TestParamInfo<StallingFamily>& info) { return nameOf(info.param); });

// ---- one loss, whichever of its reports reaches the bridge first ----------------------------

struct LossPaths {
  std::string name;
  std::string by;  // the test build's QZ_FAKESDK_LOSS path
};
inline void PrintTo(const LossPaths& paths, std::ostream* os) { *os << paths.name; }

class LossByTwoPaths : public ::testing::TestWithParam<LossPaths> {};

// The event params of a line from the cloud, or null for anything else but an event.
json eventOf(const std::string& line) {
  const auto at = line.find('{');
  if (line.rfind("text #", 0) != 0 || at == std::string::npos) return nullptr;
  const json message = json::parse(line.substr(at));
  return message.value("method", "") == "event" ? message["params"] : json(nullptr);
}

// The test build of the SDK loses the camera at its third live frame, its
// loss reaching the bridge by two of the SDK's paths in turn, as the frame
// grabber's does when a setting finds the head lost while the bridge is in its
// frame callback: the refused continue, or live view's end, before the loss
// event queued behind that callback, or the event first. The cloud hears one
// error event with the loss's code and live view's end naming it, per
// connection: the camera connected again and lost again is reported again.
TEST_P(LossByTwoPaths, TheCloudHearsOneErrorEventForOneLoss) {
  SdkBridge::Options o;
  o.env = {{"LD_LIBRARY_PATH", (outputDir() / "fakesdk").string()}, {"QZ_FAKESDK_LOSS", GetParam().by + ":3"}};
  o.apiKey = "fakesdk-loss-test-key";
  o.wait = 30s;
  SdkBridge b(o);
  for (int connection = 1; connection <= 2; ++connection) {
    SCOPED_TRACE("connection " + std::to_string(connection));
    ASSERT_EQ(b.call("connect_camera", {{"cameraId", "QZ630:1"}})["result"]["ok"], true) << b.stderrText();
    ASSERT_EQ(b.call("start_live", {{"maxDim", 320}})["result"], kOk) << b.stderrText();
    ASSERT_TRUE(b.lineWith("\"live_stopped\"", connection)) << b.stderrText();
    b.collectFor(1000ms);  // the loss event follows at once
    std::vector<std::string> events;  // errors and live view's end since live view last started
    b.countWhere([&](const std::string& line) {
      const json event = eventOf(line);
      const std::string type = event.is_null() ? "" : event.value("type", "");
      if (type == "live_started") events.clear();
      if (type == "error") events.push_back("error " + event["code"].dump() + " " + event.value("message", ""));
      if (type == "live_stopped") events.push_back("live_stopped " + event.value("reason", ""));
      return false;
    });
    EXPECT_EQ(events, (std::vector<std::string>{"error 109 kCAM_COM_TIMEOUT", "live_stopped kCAM_COM_TIMEOUT"}))
        << b.stderrText();
    EXPECT_EQ(b.call("get_status")["result"]["live"], false);
    EXPECT_EQ(b.call("disconnect_camera")["result"], kOk) << b.stderrText();
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, LossByTwoPaths,
                         ::testing::Values(LossPaths{"RefusedContinueThenEvent", "continue"},
                                           LossPaths{"LiveEndThenEvent", "live"},
                                           LossPaths{"EventThenLiveEnd", "event"}),
                         [](const ::testing::TestParamInfo<LossPaths>& info) { return info.param.name; });

}  // namespace
}  // namespace qzbridge::test
