#pragma once
// qz-bridge in real mode over the camera SDK, driven by the loopback cloud
// endpoint over TLS: the bridge with its own settings, data and SDK folders,
// calls from the cloud, and what the cloud receives (replies, events and the
// saved JPEG frames, decoded).

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge_process.h"
#include "cloud_endpoint.h"
#include "saved_picture.h"

namespace qzbridge::test {

class SdkBridge {
 public:
  struct Options {
    // Libraries of the output folder copied into an SDK folder of their own,
    // searched before the output folder; none: the SDK as built.
    std::vector<std::string> sdkLibraries;
    std::string sencorIni;                   // written into the SDK folder when not empty
    std::map<std::string, std::string> sdkFiles;  // further files of the SDK folder, by name
    std::map<std::string, std::string> env;  // further environment of the bridge
    // Files written into the bridge's working folder before it starts, by name.
    std::map<std::string, std::string> files;
    std::string apiKey = "sdk-test-key";
    // The longest wait for a reply, a line or a frame, from the call that waits:
    // lines arriving meanwhile (heartbeats, other events) do not extend it.
    std::chrono::seconds wait{60};
    // The longest all waits of one bridge take together, from its start: a
    // bridge that keeps answering slowly fails well inside CTest's time-out
    // instead of letting each of its waits run out in turn.
    std::chrono::seconds overall{200};
  };

  explicit SdkBridge(const Options& options)
      : wait_(options.wait),
        apiKey_(options.apiKey),
        end_(std::chrono::steady_clock::now() + options.overall),
        cloud_(dir_.path() / "cert", {"--frames-dir", (dir_.path() / "frames").string()}) {
    namespace fs = std::filesystem;
    std::string libraryPath = outputDir().string();
    if (!options.sdkLibraries.empty()) {
      const fs::path sdk = dir_.path() / "sdk";
      fs::create_directories(sdk);
      for (const auto& library : options.sdkLibraries) fs::copy_file(outputDir() / library, sdk / library);
      if (!options.sencorIni.empty()) std::ofstream(sdk / "Sencor.ini") << options.sencorIni;
      for (const auto& [name, text] : options.sdkFiles) std::ofstream(sdk / name) << text;
      libraryPath = sdk.string() + ":" + libraryPath;
    }
    for (const auto& [name, text] : options.files) std::ofstream(dir_.path() / name) << text;
    const auto cfg = dir_.path() / "config" / "QzBridge" / "config.ini";
    fs::create_directories(cfg.parent_path());
    std::ofstream(cfg) << "[ws]\ntls_ca_bundle = " << cloud_.certFile << "\n";

    BridgeProcess::Options o;
    o.env = options.env;
    o.env.insert({{"XDG_DATA_HOME", (dir_.path() / "data").string()},
                  {"XDG_CONFIG_HOME", (dir_.path() / "config").string()},
                  {"QZBRIDGE_LOG_FILE", ""},
                  {"QZBRIDGE_LOG_LEVEL", "info"},
                  {"LD_LIBRARY_PATH", libraryPath}});
    o.workDir = dir_.path();
    bridge_ = std::make_unique<BridgeProcess>(o);
    if (!start()) throw std::runtime_error("bridge.start: " + stderrText());
  }

  ~SdkBridge() { shutdown(); }
  SdkBridge(const SdkBridge&) = delete;
  SdkBridge& operator=(const SdkBridge&) = delete;

  // Stops the bridge and ends the program; its exit code (none when it hung).
  std::optional<int> shutdown() {
    if (!bridge_) return exitCode_;
    host("bridge.stop");
    host("host.shutdown");
    exitCode_ = bridge_->wait(std::chrono::seconds(30));
    stderrAtExit_ = bridge_->stderrText();
    bridge_.reset();
    return exitCode_;
  }

  // bridge.start from the host; true once the cloud has the new session, whose
  // messages the calls below then look at.
  bool start() {
    using nlohmann::json;
    const json started = host("bridge.start", json{{"endpoint", cloud_.url()},
                                                   {"apiKey", apiKey_},
                                                   {"mode", "real"},
                                                   {"sdk", "corlis"},
                                                   {"rememberApiKey", false},
                                                   {"allowInsecureWs", false}});
    if (!started.value("ok", false)) return false;
    session_ = "#" + std::to_string(++sessions_) + " ";
    return cloud_.waitFor("connect " + session_).has_value();
  }

  // A request of the host and its reply.
  nlohmann::json host(const std::string& method, nlohmann::json params = nullptr) {
    nlohmann::json request{{"v", 1}, {"id", ++nextHostId_}, {"method", method}};
    if (!params.is_null()) request["params"] = std::move(params);
    return bridge_->request(request);
  }

  // A call from the cloud and its whole reply; what arrives meanwhile is kept.
  nlohmann::json call(const std::string& method, nlohmann::json params = nlohmann::json::object()) {
    return reply(send(method, std::move(params)));
  }

  // A call from the cloud sent without waiting for its reply; its id.
  int send(const std::string& method, nlohmann::json params = nlohmann::json::object()) {
    const int id = ++nextId_;
    cloud_.command(
        nlohmann::json{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}, {"id", id}}.dump());
    return id;
  }

  // The reply to the call of that id, among the lines seen or to come; a
  // {"timeout":id} object when none came within `most` (the bridge's wait when longer).
  nlohmann::json reply(int id, std::chrono::milliseconds most = std::chrono::hours(1)) {
    auto isReply = [&](const std::string& line) {
      auto message = messageOf(line);
      return message && message->contains("id") && (*message)["id"] == id;
    };
    for (const auto& l : seen_)
      if (isReply(l)) return *messageOf(l);
    const auto deadline = std::min(deadlineFromNow(), std::chrono::steady_clock::now() + most);
    for (;;) {
      const auto line = nextLine(deadline);
      if (!line) return nlohmann::json{{"timeout", id}};
      if (isReply(*line)) {
        picturesFrom_ = seen_.size();  // frames met here show what was before the call
        return *messageOf(*line);
      }
    }
  }

  // Every line from the cloud that arrives within `span`, kept with the others.
  void collectFor(std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return;
      if (auto line = cloud_.waitFor("", left)) seen_.push_back(*line);
    }
  }

  // The bridge program's process id.
  int pid() const { return bridge_->pid(); }

  // Lines from the cloud seen so far that match.
  template <typename Matches>
  int countWhere(Matches matches) const {
    return static_cast<int>(std::count_if(seen_.begin(), seen_.end(), matches));
  }

  // Ends the program as the host does, by host.shutdown (or else by closing its
  // input) without stopping the bridge first; its exit code when it ended
  // within `most`, none otherwise (it is killed then).
  std::optional<int> endWithin(bool byShutdown, std::chrono::milliseconds most) {
    if (byShutdown)
      bridge_->writeLine(nlohmann::json{{"v", 1}, {"id", ++nextHostId_}, {"method", "host.shutdown"}}.dump());
    else
      bridge_->closeInput();
    exitCode_ = bridge_->wait(most);
    if (!exitCode_) {
      ::kill(bridge_->pid(), SIGKILL);
      bridge_->wait();
    }
    stderrAtExit_ = bridge_->stderrText();
    bridge_.reset();
    return exitCode_;
  }

  // The count-th line from the cloud that contains text, among those seen or to come.
  std::optional<std::string> lineWith(const std::string& text, int count = 1) {
    return lineWhere([&](const std::string& l) { return l.find(text) != std::string::npos; }, count);
  }

  // The count-th line from the cloud that matches, among those seen or to come.
  template <typename Matches>
  std::optional<std::string> lineWhere(Matches matches, int count = 1) {
    int found = 0;
    for (const auto& l : seen_)
      if (matches(l) && ++found == count) return l;
    const auto deadline = deadlineFromNow();
    for (;;) {
      const auto line = nextLine(deadline);
      if (!line) return std::nullopt;
      if (matches(*line) && ++found == count) return line;
    }
  }

  // Lines from the cloud seen so far that contain text.
  int seenCount(const std::string& text) const {
    int n = 0;
    for (const auto& l : seen_) n += l.find(text) != std::string::npos;
    return n;
  }

  // The first camera event of that type, waiting for it.
  std::optional<nlohmann::json> notice(const std::string& type) {
    const auto line = lineWith("\"" + type + "\"");
    return line ? messageOf(*line) : std::nullopt;
  }

  // The picture of the next frame of this kind (0 live, 1 snapshot) that came
  // after the last call and the last picture taken; its line stays in lastFrameLine.
  // A snapshot of a call is looked for by its id (snapshotPicture): it may come before the reply.
  std::optional<Picture> nextPicture(int kind = 0) {
    const std::string tag = " kind=" + std::to_string(kind) + " ";
    const auto deadline = deadlineFromNow();
    for (;;) {
      while (picturesFrom_ < seen_.size()) {
        const std::string& line = seen_[picturesFrom_++];
        if (line.rfind("binary " + session_, 0) == 0 && line.find(tag) != std::string::npos) {
          lastFrameLine = line;
          return decodeSaved(line);
        }
      }
      if (!nextLine(deadline)) return std::nullopt;
    }
  }

  // The picture of the snapshot that a capture_image result names, found by its
  // correlation id among the frames seen or to come: it may reach the cloud
  // before the call's reply does. Its line stays in lastFrameLine; live
  // pictures are then looked for after it.
  std::optional<Picture> snapshotPicture(const nlohmann::json& captureResult) {
    const auto id = captureResult.find("correlationId");
    if (id == captureResult.end() || !id->is_number_unsigned()) return std::nullopt;
    const std::string tag = " kind=1 corr=" + std::to_string(id->get<std::uint64_t>()) + " ";
    const std::string prefix = "binary " + session_;
    auto isIt = [&](const std::string& l) { return l.rfind(prefix, 0) == 0 && l.find(tag) != std::string::npos; };
    auto found = [&](std::size_t at) {
      picturesFrom_ = std::max(picturesFrom_, at + 1);
      lastFrameLine = seen_[at];
      return decodeSaved(seen_[at]);
    };
    for (std::size_t i = 0; i < seen_.size(); ++i)
      if (isIt(seen_[i])) return found(i);
    const auto deadline = deadlineFromNow();
    for (;;) {
      const auto line = nextLine(deadline);
      if (!line) return std::nullopt;
      if (isIt(*line)) return found(seen_.size() - 1);
    }
  }

  // The first live picture that shows what `shows` looks for. Frames already on
  // their way when a setting changed still show the old one, so a few may pass.
  template <typename Shows>
  std::optional<Picture> liveUntil(Shows shows, int frames = 12) {
    for (int i = 0; i < frames; ++i) {
      auto p = nextPicture(0);
      if (!p) return std::nullopt;
      if (shows(*p)) return p;
    }
    return std::nullopt;
  }

  std::string stderrText() const { return bridge_ ? bridge_->stderrText() : stderrAtExit_; }
  const std::filesystem::path& dir() const { return dir_.path(); }

  std::string lastFrameLine;

 private:
  using Deadline = std::chrono::steady_clock::time_point;
  // Once one wait has run out the bridge is taken as stuck: later waits (the
  // test's remaining checks, its clean-up) get a short grace, so that the test
  // fails well inside CTest's time-out.
  Deadline deadlineFromNow() const {
    return std::min(std::chrono::steady_clock::now() + (timedOut_ ? std::chrono::seconds(5) : wait_), end_);
  }

  // The next line from the cloud, or none once the deadline has passed.
  std::optional<std::string> nextLine(Deadline deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut_ = true;
      return std::nullopt;
    }
    auto line = cloud_.waitFor("", left);
    if (line)
      seen_.push_back(*line);
    else
      timedOut_ = true;
    return line;
  }

  // The message of the cloud session the calls look at that a line carries, or none.
  std::optional<nlohmann::json> messageOf(const std::string& line) const {
    const std::string prefix = "text " + session_;
    if (line.rfind(prefix, 0) != 0) return std::nullopt;
    return nlohmann::json::parse(line.substr(prefix.size()));
  }

  std::chrono::seconds wait_;
  std::string apiKey_;
  Deadline end_;  // no wait of this bridge lasts past it
  bool timedOut_ = false;
  TempDir dir_;
  CloudEndpoint cloud_;
  std::unique_ptr<BridgeProcess> bridge_;
  std::vector<std::string> seen_;
  std::size_t picturesFrom_ = 0;  // where in seen_ the next picture is looked for
  int nextId_ = 0;
  int nextHostId_ = 0;
  int sessions_ = 0;
  std::string session_ = "#1 ";  // "#<n> " of the cloud session the calls look at
  std::optional<int> exitCode_;
  std::string stderrAtExit_;
};

// A camera of the simulated CIF3 card: listed with its model, connected, then
// whole width x height frames keep arriving until live view stops.
inline void expectListsConnectsAndStreams(SdkBridge& b, const std::string& id, const std::string& model, int width,
                                          int height) {
  const nlohmann::json ok = nlohmann::json{{"ok", true}};
  const nlohmann::json cameras = b.call("list_cameras")["result"]["cameras"];
  ASSERT_EQ(cameras.size(), 1u) << cameras.dump() << b.stderrText();
  EXPECT_EQ(cameras[0]["id"], id);
  EXPECT_EQ(cameras[0]["model"], model);
  ASSERT_EQ(b.call("connect_camera", {{"cameraId", id}})["result"]["ok"], true) << b.stderrText();
  ASSERT_EQ(b.call("start_live", {{"maxDim", std::max(width, height)}, {"fpsCap", 10}})["result"], ok)
      << b.stderrText();
  const auto started = b.lineWith("\"live_started\"");
  ASSERT_TRUE(started) << b.stderrText();
  EXPECT_NE(started->find("\"width\":" + std::to_string(width)), std::string::npos) << *started;
  EXPECT_NE(started->find("\"height\":" + std::to_string(height)), std::string::npos) << *started;
  for (int n = 1; n <= 3; ++n) {
    const auto picture = b.nextPicture();
    ASSERT_TRUE(picture) << b.stderrText();
    EXPECT_EQ(picture->width, width);
    EXPECT_EQ(picture->height, height);
  }
  EXPECT_EQ(b.call("stop_live")["result"], ok) << b.stderrText();
  const auto stopped = b.lineWith("\"live_stopped\"");
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->find("\"framesSent\":0"), std::string::npos) << *stopped;
  EXPECT_EQ(b.call("disconnect_camera")["result"], ok) << b.stderrText();
}

// A camera of the simulated CIF3 card: connected, one still of width x height with some content, disconnected.
inline void expectSnapshot(SdkBridge& b, const std::string& id, int width, int height) {
  ASSERT_EQ(b.call("connect_camera", {{"cameraId", id}})["result"]["ok"], true) << b.stderrText();
  const nlohmann::json snap = b.call("capture_image")["result"];
  ASSERT_EQ(snap["ok"], true) << snap.dump() << b.stderrText();
  const auto still = b.snapshotPicture(snap);
  ASSERT_TRUE(still) << b.stderrText();
  EXPECT_EQ(still->width, width);
  EXPECT_EQ(still->height, height);
  EXPECT_GT(still->mean[1], 5.0);
  EXPECT_EQ(b.call("disconnect_camera")["result"], nlohmann::json({{"ok", true}})) << b.stderrText();
}

}  // namespace qzbridge::test
