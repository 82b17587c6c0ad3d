#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "fakes.h"
#include "log_capture.h"
#include "qzbridge/controller.h"
#include "qzbridge/frame_header.h"

namespace qzbridge::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr std::int32_t kSdkTimeout = 102;  // an SDK error code, as the SDK backend passes it on

class FramePath : public ::testing::Test {
 protected:
  void SetUp() override {
    BridgeController::Deps deps;
    auto cam = std::make_unique<FakeCamera>();
    camera = cam.get();
    deps.camera = std::move(cam);
    deps.pool = &pool;
    deps.ws = &channel;
    controller = std::make_unique<BridgeController>(std::move(deps));
    controller->start();
    ASSERT_TRUE(pool.onEncoded);
    ASSERT_TRUE(pool.onDropped);
  }
  void TearDown() override { controller.reset(); }
  void connect() {
    controller->onWsConnected();
    EXPECT_EQ(channel.nextJson()["params"]["type"], "bridge_connected");
  }
  static json lostEvent(std::uint64_t id, const std::string& reason) {
    return json{{"jsonrpc", "2.0"},
                {"method", "event"},
                {"params",
                 {{"type", "error"},
                  {"code", -32001},
                  {"message", "snapshot not delivered: " + reason},
                  {"correlationId", id}}}};
  }
  static Frame snapshotFrame(std::uint64_t id) {
    Frame f;
    f.width = f.height = 1;
    f.packed24 = true;
    f.pixels = {1, 2, 3};
    f.correlationId = id;
    return f;
  }

  FakeChannel channel;
  FakePool pool;
  FakeCamera* camera = nullptr;
  std::unique_ptr<BridgeController> controller;
};

TEST_F(FramePath, EncodedFramesLeaveAsBinaryMessagesWithTheHeader) {
  connect();
  const auto before = static_cast<std::uint64_t>(nowMs());
  pool.onEncoded({0xFF, 0xD8, 0xFF, 0xD9}, 2, true);
  pool.onEncoded({}, 0, false);
  const auto after = static_cast<std::uint64_t>(nowMs());
  const auto sent = channel.binaries();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_THAT(std::vector<std::uint8_t>(sent[0].begin(), sent[0].begin() + 16),
              ::testing::ElementsAre(0x51, 0x5A, 0x42, 0x43, 0x01, 0x01, 0x01, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0));
  EXPECT_THAT(std::vector<std::uint8_t>(sent[0].begin() + 24, sent[0].end()),
              ::testing::ElementsAre(0xFF, 0xD8, 0xFF, 0xD9));
  const auto header = decodeFrameHeader(sent[0]);
  ASSERT_TRUE(header);
  EXPECT_GE(header->sentAtMs, before);
  EXPECT_LE(header->sentAtMs, after);
  ASSERT_EQ(sent[1].size(), 24u) << "an empty JPEG gives a bare header";
  EXPECT_EQ(sent[1][5], 0);
  EXPECT_EQ(controller->framesSent(), 2u);
  EXPECT_EQ(controller->framesDropped(), 0u);
}

TEST_F(FramePath, RefusedSendsAreCountedAndALostSnapshotIsReportedAtOnce) {
  connect();
  channel.acceptBinary = false;
  pool.onEncoded({1}, 0, false);
  pool.onEncoded({1}, 4, true);
  EXPECT_EQ(controller->framesSent(), 0u);
  EXPECT_EQ(controller->framesDropped(), 2u);
  EXPECT_EQ(channel.nextJson(), lostEvent(4, "send refused"));
  EXPECT_EQ(channel.next(50ms), std::nullopt);
}

TEST_F(FramePath, SnapshotEncodedWhileDisconnectedIsReportedWhenTheSessionIsBack) {
  pool.onEncoded({1, 2}, 0, false);  // live, with the connection down: lost too
  pool.onEncoded({1, 2}, 5, true);
  EXPECT_TRUE(channel.binaries().empty());
  EXPECT_EQ(controller->framesDropped(), 2u);
  EXPECT_EQ(channel.next(50ms), std::nullopt) << "nothing is sent while disconnected";

  controller->onWsConnected();
  EXPECT_EQ(channel.nextJson()["params"]["type"], "bridge_connected");
  EXPECT_EQ(channel.nextJson(), lostEvent(5, "not connected"));
  controller->onWsClosed("gone");
  controller->onWsConnected();
  EXPECT_EQ(channel.nextJson()["params"]["type"], "bridge_connected");
  EXPECT_EQ(channel.next(50ms), std::nullopt) << "reported once";
}

// A snapshot lost with its session is reported into that session, which ends
// before the report is written: the channel hands the report back, and the next
// session sends it, before any frame of that session and only once.
TEST_F(FramePath, ALossReportTheEndingSessionDidNotSendGoesFirstOnTheNextOne) {
  connect();
  pool.onEncoded({1, 2}, 3, true);
  ASSERT_EQ(channel.binaries().size(), 1u);
  const auto message = channel.binaries()[0];
  controller->onFrameMessageDiscarded(
      std::string_view(reinterpret_cast<const char*>(message.data()), message.size()));
  const auto report = channel.next();
  ASSERT_TRUE(report);
  EXPECT_EQ(json::parse(*report), lostEvent(3, "connection lost"));
  // Texts that are no loss report, or only look like one, are not kept.
  controller->onTextMessageDiscarded(R"({"jsonrpc":"2.0","id":4,"result":{"ok":true}})");
  controller->onTextMessageDiscarded(R"({"jsonrpc":"2.0","method":"event","params":{"type":"error","code":-32001,)"
                                     R"("message":"snapshot not delivered: x"}})");
  controller->onTextMessageDiscarded("snapshot not delivered: {");
  controller->onTextMessageDiscarded(*report);
  controller->onWsClosed("connection lost");
  EXPECT_EQ(controller->framesDropped(), 1u);

  // Live frames keep coming from the encoders while the session opens.
  std::atomic<bool> encoding{true};
  std::thread encoder([&] {
    while (encoding) pool.onEncoded({9}, 0, false);
  });
  controller->onWsConnected();
  encoding = false;
  encoder.join();
  const auto sent = channel.sent();
  auto isBridgeConnected = [](const std::string& t) { return t.find("bridge_connected") != std::string::npos; };
  const auto firstSession = std::find_if(sent.begin(), sent.end(), isBridgeConnected);
  ASSERT_NE(firstSession, sent.end());
  const auto bridgeConnected = std::find_if(firstSession + 1, sent.end(), isBridgeConnected);
  ASSERT_NE(bridgeConnected, sent.end());
  ASSERT_NE(bridgeConnected + 1, sent.end());
  EXPECT_EQ(json::parse(*(bridgeConnected + 1)), lostEvent(3, "connection lost"))
      << "the kept report comes before any frame of the new session";
  EXPECT_EQ(std::count(sent.begin(), sent.end(), *report), 2) << "sent once more, and only once";
  controller->onWsClosed("gone");
  controller->onWsConnected();
  const auto later = channel.sent();
  EXPECT_EQ(std::count(later.begin(), later.end(), *report), 2);
}

TEST_F(FramePath, PoolDropsAndRefusalsAreCountedAndSnapshotsReported) {
  connect();
  pool.onDropped(0, false, "displaced by a newer frame");
  EXPECT_EQ(controller->framesDropped(), 1u);
  pool.onDropped(6, true, "encode failed");
  EXPECT_EQ(controller->framesDropped(), 2u);
  EXPECT_EQ(channel.nextJson(), lostEvent(6, "encode failed"));

  pool.accept = false;
  camera->frameCallback(snapshotFrame(7));
  EXPECT_EQ(controller->framesDropped(), 3u);
  EXPECT_EQ(channel.nextJson(), lostEvent(7, "encoder queue full"));
  camera->frameCallback(Frame{});
  EXPECT_EQ(controller->framesDropped(), 4u);
  EXPECT_EQ(channel.next(50ms), std::nullopt);
}

// A snapshot the camera backend gives up (an error naming its correlationId) is
// reported as every other lost one: the error event with the id, kept while
// the connection is down; a camera error that names no snapshot stays as it is.
TEST_F(FramePath, ASnapshotTheCameraGivesUpIsReportedWithItsId) {
  camera->eventCallback(CameraError{0, "camera closed", 8});
  EXPECT_EQ(channel.next(50ms), std::nullopt) << "nothing is sent while disconnected";
  connect();
  EXPECT_EQ(channel.nextJson(), lostEvent(8, "camera closed"));
  camera->eventCallback(CameraError{kSdkTimeout, "kCAM_SIA_CAPTURE_TIMEOUT", 9});
  EXPECT_EQ(channel.nextJson(), lostEvent(9, "kCAM_SIA_CAPTURE_TIMEOUT"));
  camera->eventCallback(CameraError{kSdkTimeout, "kCAM_SIA_CAPTURE_TIMEOUT"});
  EXPECT_EQ(channel.nextJson()["params"],
            json({{"type", "error"}, {"code", kSdkTimeout}, {"message", "kCAM_SIA_CAPTURE_TIMEOUT"}}));
  EXPECT_EQ(controller->framesDropped(), 0u) << "no frame was made";

  testing::LogCapture log("controller");
  controller->stop();
  camera->eventCallback(CameraError{0, "camera closed", 10});
  EXPECT_TRUE(log.contains("error snapshot 10 never reached the cloud: camera closed"));
  EXPECT_EQ(channel.next(50ms), std::nullopt);
}

TEST_F(FramePath, SnapshotsStillLostAtStopAreLogged) {
  testing::LogCapture log("controller");
  pool.onEncoded({1}, 9, true);
  controller->stop();
  EXPECT_TRUE(log.contains("warning snapshot 9 not delivered: not connected"));
  EXPECT_TRUE(log.contains("error snapshot 9 never reached the cloud: not connected"));
  camera->frameCallback(snapshotFrame(10));  // arrives after stop
  EXPECT_TRUE(log.contains("error snapshot 10 never reached the cloud: bridge stopped"));
  // A report the connection hands back while it stops has no next session.
  controller->onTextMessageDiscarded(lostEvent(11, "connection lost").dump());
  EXPECT_TRUE(log.contains("error snapshot 11 never reached the cloud: connection lost"));
  EXPECT_EQ(channel.next(50ms), std::nullopt);
}

}  // namespace
}  // namespace qzbridge::test
