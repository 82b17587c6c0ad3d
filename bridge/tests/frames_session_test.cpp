// Frames end to end: the real qz-bridge with the mock camera against the
// loopback cloud endpoint over TLS; live view, snapshots and their accounting.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <set>
#include <thread>

#include "cloud_endpoint.h"
#include "qzbridge/host_protocol.h"
#include "qzbridge/image_decode.h"
#include "qzbridge/jpeg_encoder.h"

namespace qzbridge::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

struct BinaryLine {
  std::uint64_t bytes = 0;
  int kind = -1;
  std::uint64_t corr = 0;
  std::uint64_t sentAtMs = 0;
  std::string saved;
  std::int64_t ageMs = 0;  // when the endpoint read it
};

// "binary #N bytes=B version=1 kind=K corr=C sentAtMs=T[ saved=PATH]" as the endpoint prints it.
std::optional<BinaryLine> parseBinary(const std::string& line) {
  if (line.rfind("binary #", 0) != 0) return std::nullopt;
  std::map<std::string, std::string> fields;
  std::istringstream in(line.substr(line.find(' ', 7) + 1));
  for (std::string item; in >> item;) {
    const auto eq = item.find('=');
    if (eq == std::string::npos) return std::nullopt;
    if (item.compare(0, eq, "saved") == 0) {
      std::string rest;
      std::getline(in, rest);
      fields["saved"] = item.substr(eq + 1) + rest;
      break;
    }
    fields[item.substr(0, eq)] = item.substr(eq + 1);
  }
  if (fields["version"] != "1") return std::nullopt;
  return BinaryLine{std::stoull(fields["bytes"]), std::stoi(fields["kind"]), std::stoull(fields["corr"]),
                    std::stoull(fields["sentAtMs"]), fields["saved"], std::stoll(fields["ageMs"])};
}

ImageSize jpegSize(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto image = decodeImage(bytes.data(), bytes.size(), 3);
  return image ? ImageSize{image->width, image->height} : ImageSize{};
}

// Drives the cloud side of one session and keeps every binary frame it saw.
class Session {
 public:
  Session(CloudEndpoint& cloud) : cloud_(cloud) {}
  // Sends a request; returns the texts that came before its reply, and the reply.
  json call(const std::string& method, const json& params, std::vector<json>* before = nullptr) {
    const int id = ++id_;
    json req{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
    if (!params.is_null()) req["params"] = params;
    cloud_.command(req.dump());
    for (;;) {
      json text = next();
      if (text.is_null()) return text;
      if (text.contains("id") && text["id"] == id) return text;
      if (before) before->push_back(text);
    }
  }
  // The next text message; binary frames seen on the way are collected.
  json next(std::chrono::milliseconds timeout = 60s) {  // long: thread-checker builds are slow
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      auto line = cloud_.waitFor("", std::max(left, 1ms));
      if (!line) return json();
      if (auto b = parseBinary(*line)) {
        frames.push_back(*b);
        continue;
      }
      if (line->rfind("text #", 0) == 0) {
        json t = json::parse(line->substr(line->find(' ', 5) + 1));
        if (t.value("method", "") == "event" && t["params"].value("type", "") == "heartbeat") continue;
        return t;
      }
    }
  }
  // Collects frames for a while.
  void collect(std::chrono::milliseconds duration) {
    const auto until = std::chrono::steady_clock::now() + duration;
    for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now()) {
      auto line = cloud_.waitFor("", std::chrono::duration_cast<std::chrono::milliseconds>(until - now));
      if (!line) break;
      if (auto b = parseBinary(*line)) frames.push_back(*b);
      else if (line->rfind("text #", 0) == 0) texts.push_back(json::parse(line->substr(line->find(' ', 5) + 1)));
    }
  }
  std::vector<BinaryLine> framesOfKind(int kind) const {
    std::vector<BinaryLine> out;
    for (auto& f : frames)
      if (f.kind == kind) out.push_back(f);
    return out;
  }

  std::vector<BinaryLine> frames;
  std::vector<json> texts;

 private:
  CloudEndpoint& cloud_;
  int id_ = 0;
};

json event(const json& params) { return json{{"jsonrpc", "2.0"}, {"method", "event"}, {"params", params}}; }
json ok(int id, const json& result) { return json{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}}; }

TEST(FramesSession, MockCameraLiveViewAndSnapshots) {
  CloudSetup s;
  CloudEndpoint cloud(s.dir.path() / "cert", {"--frames-dir", (s.dir.path() / "frames").string()});
  auto options = s.bridgeOptions(cloud.certFile);
  options.env["QZBRIDGE_MAX_FPS"] = "30";
  options.env["QZBRIDGE_LOG_LEVEL"] = "info";
  BridgeProcess bridge(options);
  ASSERT_TRUE(start(bridge, cloud.url(), "frames-key")["ok"].get<bool>()) << bridge.stderrText();
  Session session(cloud);
  ASSERT_EQ(session.next(), kBridgeConnected) << bridge.stderrText();

  EXPECT_EQ(session.call("list_cameras", nullptr).dump(),
            R"j({"id":1,"jsonrpc":"2.0","result":{"cameras":[{"firmware":"0.0-sim","id":"MOCK-QZ660","model":"QZ660 (mock)"}]}})j");

  std::vector<json> before;
  EXPECT_EQ(session.call("connect_camera", {{"cameraId", "MOCK-QZ660"}}, &before),
            ok(2, {{"ok", true}, {"info", {{"firmware", "0.0-sim"}, {"model", "QZ660 (mock)"}}}}));
  EXPECT_EQ(before, (std::vector<json>{event(
                        {{"type", "camera_connected"}, {"id", "MOCK-QZ660"}, {"model", "QZ660 (mock)"}, {"firmware", "0.0-sim"}})}));

  // fpsCap 60 is capped to 30; a small maxDim keeps the sanitizer build's encoders ahead of the
  // camera. The rate the release build sustains is the end-to-end benchmark's business.
  before.clear();
  EXPECT_EQ(session.call("start_live", {{"fpsCap", 60}, {"maxDim", 160}}, &before), ok(3, {{"ok", true}}));
  EXPECT_EQ(before, (std::vector<json>{event({{"type", "live_started"}, {"width", 1920}, {"height", 1200}, {"fpsCap", 30}})}));
  session.collect(2500ms);
  for (int i = 0; i < 60 && session.framesOfKind(0).size() < 5; ++i) session.collect(500ms);
  const auto live = session.framesOfKind(0);
  ASSERT_GE(live.size(), 5u) << bridge.stderrText();
  for (auto& f : live) EXPECT_EQ(f.corr, 0u);
  // The rate after the first frames: never above the cap.
  const double span = static_cast<double>(live.back().sentAtMs - live[live.size() / 4].sentAtMs) / 1000.0;
  const double fps = static_cast<double>(live.size() - 1 - live.size() / 4) / span;
  EXPECT_LE(fps, 33.0);
  EXPECT_EQ(jpegSize(live.back().saved), (ImageSize{160, 100}));

  // Two snapshots while live: correlationIds 1 and 2, each arriving as a kind-1 frame with that id.
  EXPECT_EQ(session.call("capture_image", nullptr), ok(4, {{"ok", true}, {"correlationId", 1}}));
  EXPECT_EQ(session.call("capture_image", {{"format", "jpeg"}}), ok(5, {{"ok", true}, {"correlationId", 2}}));
  for (int i = 0; i < 240 && session.framesOfKind(1).size() < 2; ++i) session.collect(500ms);
  const auto snaps = session.framesOfKind(1);
  ASSERT_EQ(snaps.size(), 2u);
  std::set<std::uint64_t> ids{snaps[0].corr, snaps[1].corr};
  EXPECT_EQ(ids, (std::set<std::uint64_t>{1, 2}));
  EXPECT_EQ(jpegSize(snaps[0].saved), (ImageSize{3072, 2048}));

  before.clear();
  EXPECT_EQ(session.call("stop_live", nullptr, &before), ok(6, {{"ok", true}}));
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before[0]["params"]["type"], "live_stopped");
  EXPECT_GE(before[0]["params"]["framesSent"].get<std::size_t>(), live.size());
  const auto droppedWhenStopped = before[0]["params"]["framesDropped"].get<std::size_t>();

  // Disconnecting while live stops live view first.
  EXPECT_EQ(session.call("start_live", {{"maxDim", 160}}), ok(7, {{"ok", true}}));
  before.clear();
  EXPECT_EQ(session.call("disconnect_camera", nullptr, &before), ok(8, {{"ok", true}}));
  ASSERT_EQ(before.size(), 2u) << json(before).dump();
  EXPECT_EQ(before[0]["params"]["type"], "live_stopped");
  EXPECT_EQ(before[1], event({{"type", "camera_disconnected"}, {"reason", "closed by host"}}));

  // Every frame the bridge counted as sent reached the cloud.
  session.collect(500ms);
  const json status = session.call("get_status", nullptr)["result"];
  ASSERT_TRUE(status.is_object());
  EXPECT_EQ(status["framesSent"].get<std::size_t>(), session.frames.size()) << status.dump();
  EXPECT_GE(status["framesDropped"].get<std::size_t>(), droppedWhenStopped);
  EXPECT_EQ(status["cameraOpen"], false);
}

// A host that stops reading the bridge's replies, then sends one more line: the
// reply cannot be written, and the bridge ends as at the end of its input (the
// first row): a clean stop, the session closed normally, exit 0.
TEST(FramesSession, AHostThatStopsReadingEndsTheBridgeCleanly) {
  struct Case {
    const char* what;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"end of input", ""},
      {"a request", json{{"v", 1}, {"id", 9}, {"method", "bridge.status"}}.dump()},
      {"malformed JSON", "{not json"},
      {"a line too long", std::string(kMaxRequestLine + 1, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CloudSetup s;
    CloudEndpoint cloud(s.dir.path() / "cert");
    auto options = s.bridgeOptions(cloud.certFile);
    options.env["QZBRIDGE_LOG_LEVEL"] = "info";
    BridgeProcess bridge(options);
    ASSERT_TRUE(start(bridge, cloud.url(), "gone-host-key")["ok"].get<bool>()) << bridge.stderrText();
    Session session(cloud);
    ASSERT_EQ(session.next(), kBridgeConnected) << bridge.stderrText();
    ASSERT_EQ(session.call("connect_camera", {{"cameraId", "MOCK-QZ660"}})["result"]["ok"], true);
    ASSERT_EQ(session.call("start_live", {{"maxDim", 160}}), ok(2, {{"ok", true}}));
    for (int i = 0; i < 60 && session.framesOfKind(0).size() < 2; ++i) session.collect(500ms);
    ASSERT_GE(session.framesOfKind(0).size(), 2u) << bridge.stderrText();

    if (c.line.empty()) bridge.closeInput();
    else {
      bridge.closeOutput();
      bridge.writeLine(c.line);
    }
    const auto code = bridge.wait(20s);
    ASSERT_TRUE(code) << "still running; " << bridge.stderrText();
    EXPECT_EQ(*code, 0) << "128 + 13 is SIGPIPE; " << bridge.stderrText();
    // A clean stop closes the session normally; a bridge killed by the write
    // leaves the cloud with a cut connection.
    const auto closed = cloud.waitFor("closed #1 ", 20s);
    ASSERT_TRUE(closed) << bridge.stderrText();
    EXPECT_EQ(*closed, "closed #1 code=1000 reason=\"Normal closure\"");
    EXPECT_TRUE(bridge.waitForStderr("bridge controller stopped", 5s)) << bridge.stderrText();
  }
}

std::uint64_t wallMs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// Resident memory of a process in KiB.
std::int64_t rssKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  return -1;
}

TEST(FramesSession, APeerThatStopsReadingGetsFreshFramesAfterwards) {
  CloudSetup s;
  // What the peer's own receive buffer holds is beyond the bridge's reach: keep it
  // small. Without compression the frames on the wire are as large as they are.
  CloudEndpoint cloud(s.dir.path() / "cert", {"--recv-buffer", "16384", "--no-deflate"});
  auto options = s.bridgeOptions(cloud.certFile);
  // The sanitizer's quarantine of freed memory would hide what the bridge keeps.
  const char* asan = std::getenv("ASAN_OPTIONS");
  options.env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":quarantine_size_mb=0";
  BridgeProcess bridge(options);
  ASSERT_TRUE(start(bridge, cloud.url(), "slow-peer-key")["ok"].get<bool>()) << bridge.stderrText();
  Session session(cloud);
  ASSERT_EQ(session.next(), kBridgeConnected) << bridge.stderrText();
  ASSERT_EQ(session.call("connect_camera", {{"cameraId", "MOCK-QZ660"}})["result"]["ok"], true);
  ASSERT_EQ(session.call("start_live", {{"fpsCap", 30}, {"maxDim", 960}, {"jpegQuality", 95}}),
            ok(2, {{"ok", true}}));
  // Sanitizer builds on a busy machine make few frames a second: wait for some.
  for (int i = 0; i < 60 && session.frames.size() < 5; ++i) session.collect(500ms);
  ASSERT_GE(session.frames.size(), 5u) << bridge.stderrText();

  // The peer reads nothing for 10 s while live view goes on.
  const std::int64_t rssBefore = rssKiB(bridge.pid());
  cloud.skipped.clear();
  const std::uint64_t pausedAt = wallMs();
  cloud.command("pause 10000");
  std::this_thread::sleep_for(1s);
  // A snapshot asked for meanwhile waits as long as it must, but arrives.
  cloud.command(json{{"jsonrpc", "2.0"}, {"id", 100}, {"method", "capture_image"}}.dump());
  std::this_thread::sleep_for(8s);
  const std::int64_t rssPaused = rssKiB(bridge.pid());
  ASSERT_TRUE(cloud.waitFor("resumed #1", 30s));
  for (const auto& line : cloud.skipped)
    if (auto b = parseBinary(line)) session.frames.push_back(*b);  // read before the pause began
  const std::size_t beforeResume = session.frames.size();
  session.collect(4s);
  for (int i = 0; i < 60 && session.frames.size() < beforeResume + 5; ++i) session.collect(500ms);
  const std::vector<BinaryLine> after(session.frames.begin() + static_cast<std::ptrdiff_t>(beforeResume),
                                      session.frames.end());
  ASSERT_GE(after.size(), 5u) << bridge.stderrText();

  // Only live frames already on their way when the peer stopped arrive old: the
  // one being written and what the system's buffers took. They come first; every
  // live frame after them is fresh.
  std::vector<BinaryLine> live;
  for (const auto& f : after)
    if (f.kind == 0) live.push_back(f);
  const auto firstFresh =
      std::find_if(live.begin(), live.end(), [](const BinaryLine& f) { return f.ageMs < 2000; });
  ASSERT_NE(firstFresh, live.end()) << "no fresh live frame after the pause";
  // The frames made while the peer stopped reading were dropped: between the
  // old ones and the fresh ones lies most of the pause.
  if (firstFresh != live.begin()) {
    EXPECT_GT(firstFresh->sentAtMs - std::prev(firstFresh)->sentAtMs, 4000u)
        << std::distance(live.begin(), firstFresh) << " old frames came first";
  }
  for (auto f = firstFresh; f != live.end(); ++f) {
    EXPECT_LT(f->ageMs, 2000) << "sent at +" << static_cast<std::int64_t>(f->sentAtMs - pausedAt) << " ms";
  }
  for (int i = 0; i < 120 && session.framesOfKind(1).empty(); ++i) session.collect(500ms);
  ASSERT_EQ(session.framesOfKind(1).size(), 1u) << "the snapshot asked for during the pause";
  // About a second of frames waited, not the whole pause.
  EXPECT_LT(rssPaused - rssBefore, 32 * 1024) << "KiB";

  std::vector<json> before;
  EXPECT_EQ(session.call("stop_live", nullptr, &before), ok(3, {{"ok", true}}));
  ASSERT_EQ(before.size(), 1u) << json(before).dump();
  const json stopped = before[0]["params"];
  EXPECT_EQ(stopped["type"], "live_stopped");
  session.collect(1s);
  const json status = session.call("get_status", nullptr)["result"];
  EXPECT_EQ(status["framesDropped"], stopped["framesDropped"]) << status.dump() << stopped.dump();
  // How many depends on the frame rate this machine reaches; none would mean stale frames went out.
  EXPECT_GT(status["framesDropped"].get<std::size_t>(), 0u) << "the frames that waited too long";
  EXPECT_GE(status["framesSent"].get<std::size_t>(), stopped["framesSent"].get<std::size_t>());
  EXPECT_EQ(status["framesSent"].get<std::size_t>(), session.frames.size()) << "every frame counted as sent arrived";
}

TEST(FramesSession, SnapshotLostWithTheConnectionIsReportedAfterReconnect) {
  CloudSetup s;
  CloudEndpoint cloud(s.dir.path() / "cert");
  // Reconnecting takes longer than encoding the snapshot, even in the slowest build.
  BridgeProcess bridge(s.bridgeOptions(cloud.certFile, "reconnect_initial_ms = 8000\n"));
  ASSERT_TRUE(start(bridge, cloud.url(), "frames-key")["ok"].get<bool>()) << bridge.stderrText();
  Session session(cloud);
  ASSERT_EQ(session.next(), kBridgeConnected) << bridge.stderrText();
  ASSERT_EQ(session.call("connect_camera", {{"cameraId", "any"}})["result"]["ok"], true);

  // A snapshot that arrives.
  EXPECT_EQ(session.call("capture_image", nullptr), ok(2, {{"ok", true}, {"correlationId", 1}}));
  for (int i = 0; i < 240 && session.framesOfKind(1).empty(); ++i) session.collect(500ms);
  ASSERT_EQ(session.framesOfKind(1).size(), 1u);

  // The next one is still being encoded (a full-size picture) when the connection drops.
  cloud.command(R"({"jsonrpc":"2.0","id":99,"method":"capture_image"})");
  bridge.waitForStderr("snapshot #2 (corr=2) generated", 60s);
  cloud.command("drop");
  ASSERT_TRUE(cloud.waitFor("connect #2 ", 60s)) << bridge.stderrText();
  EXPECT_TRUE(bridge.waitForStderr("snapshot 2 not delivered: ")) << bridge.stderrText();
  // Then bridge_connected, and the error event for the lost snapshot (the capture reply may
  // have made it before the drop; a slow build may even see a further reconnection).
  json lost;
  bool reconnected = false;
  const auto giveUp = std::chrono::steady_clock::now() + 150s;
  for (json t = session.next(120s); t.is_object() && std::chrono::steady_clock::now() < giveUp;
       t = session.next(120s)) {
    if (t == kBridgeConnected) {
      reconnected = true;
    } else if (!t.contains("id")) {
      lost = t;
      break;
    }
  }
  EXPECT_TRUE(reconnected);
  ASSERT_TRUE(lost.is_object()) << bridge.stderrText();
  EXPECT_EQ(lost["params"]["type"], "error") << lost.dump();
  EXPECT_EQ(lost["params"]["correlationId"], 2);
  EXPECT_EQ(lost["params"]["code"], -32001);
  EXPECT_EQ(session.call("get_status", nullptr)["result"]["framesDropped"], 1);
}

// The cloud stops reading during live view, a snapshot is acknowledged and
// queued behind the frames it did not read, and the endpoint dies: the next
// session hears of that snapshot with its error event first, before any frame.
TEST(FramesSession, ASnapshotCaughtInAConnectionLossIsReportedFirstOnTheNextSession) {
  CloudSetup s;
  const std::filesystem::path certDir = s.dir.path() / "cert";
  // A small receive window: the unread frames fill it and the snapshot waits in the bridge.
  const std::vector<std::string> slowPeer = {"--recv-buffer", "16384", "--no-deflate"};
  auto cloud = std::make_unique<CloudEndpoint>(certDir, slowPeer);
  const int port = cloud->port;
  auto options = s.bridgeOptions(cloud->certFile, "reconnect_initial_ms = 200\nreconnect_max_ms = 1000\n");
  options.env["QZBRIDGE_SNAP_MAX_DIM"] = "1280";  // encoded quickly even in the slowest build
  BridgeProcess bridge(options);
  ASSERT_TRUE(start(bridge, cloud->url(), "lost-report-key")["ok"].get<bool>()) << bridge.stderrText();
  {
    Session session(*cloud);
    ASSERT_EQ(session.next(), kBridgeConnected) << bridge.stderrText();
    ASSERT_EQ(session.call("connect_camera", {{"cameraId", "MOCK-QZ660"}})["result"]["ok"], true);
    ASSERT_EQ(session.call("start_live", {{"fpsCap", 30}, {"maxDim", 640}})["result"]["ok"], true);
  }
  for (std::uint64_t id = 1; id <= 3; ++id) {
    SCOPED_TRACE("snapshot " + std::to_string(id));
    ASSERT_TRUE(cloud->waitFor("binary #1 ", 60s)) << "live view runs" << bridge.stderrText();
    cloud->command("pause 600000");
    ASSERT_TRUE(cloud->waitFor("paused #1"));
    cloud->command(json{{"jsonrpc", "2.0"}, {"id", 100 + id}, {"method", "capture_image"}}.dump());
    ASSERT_TRUE(bridge.waitForStderr("snapshot " + std::to_string(id) + " handed to the connection", 60s))
        << bridge.stderrText();
    cloud->kill();
    cloud = std::make_unique<CloudEndpoint>(
        certDir, std::vector<std::string>{"--port", std::to_string(port), "--cert", (certDir / "cert.pem").string(),
                                          "--key", (certDir / "key.pem").string(), "--recv-buffer", "16384",
                                          "--no-deflate"});
    ASSERT_TRUE(cloud->waitFor("connect #1 ", 60s)) << bridge.stderrText();
    // What the new session reads first: bridge_connected, then the loss report,
    // and only then frames; a frame before the report ends the look.
    std::vector<std::string> order;
    json lost;
    for (auto line = cloud->waitFor("", 60s); line; line = cloud->waitFor("", 60s)) {
      if (line->rfind("binary #1 ", 0) == 0) {
        order.push_back("frame");
        break;
      }
      if (line->rfind("text #1 ", 0) != 0) continue;
      const json text = json::parse(line->substr(8));
      if (text.value("method", "") != "event") continue;
      const json& params = text["params"];
      if (params.value("type", "") == "heartbeat") continue;
      order.push_back(params.value("type", ""));
      if (params.value("correlationId", std::uint64_t{0}) == id) {
        lost = params;
        break;
      }
    }
    ASSERT_TRUE(lost.is_object()) << "no word of the snapshot on the new session\n" << bridge.stderrText();
    EXPECT_EQ(lost, json({{"type", "error"}, {"code", -32001}, {"correlationId", id},
                          {"message", "snapshot not delivered: connection lost"}}));
    EXPECT_EQ(order, (std::vector<std::string>{"bridge_connected", "error"})) << "before any frame";
  }
  Session session(*cloud);
  const json status = session.call("get_status", nullptr)["result"];
  EXPECT_EQ(status["live"], true) << status.dump();
  EXPECT_GE(status["framesDropped"].get<std::uint64_t>(), 3u) << status.dump();
}

}  // namespace
}  // namespace qzbridge::test
