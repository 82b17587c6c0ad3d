#pragma once
// The loopback cloud endpoint (qz-cloud-endpoint) run as a child process: the
// lines it prints, and commands (JSON texts to send, close, drop) written to it;
// and a bridge set up to trust it.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge_process.h"

namespace qzbridge::test {

class CloudEndpoint {
 public:
  // fileBlocks > 0: the endpoint's files may not grow past so many 512-byte
  // blocks, as on a disk that is full.
  CloudEndpoint(const std::filesystem::path& certDir, std::vector<std::string> extraArgs = {}, int fileBlocks = 0) {
    ChildProcess::Options o;
    o.program = "qz-cloud-endpoint";
    o.args = {"--port", "0", "--cert-dir", certDir.string()};
    o.args.insert(o.args.end(), extraArgs.begin(), extraArgs.end());
    if (fileBlocks > 0) {
      o.args.insert(o.args.begin(), {"-c", "ulimit -f " + std::to_string(fileBlocks) + " && exec \"$0\" \"$@\"",
                                     (outputDir() / o.program).string()});
      o.program = "/bin/sh";
    }
    process_ = std::make_unique<ChildProcess>(o);
    const auto line = waitFor("listening ");
    if (!line) throw std::runtime_error("endpoint did not start: " + process_->stderrText());
    const std::string head = "listening 127.0.0.1:";
    const auto certAt = line->find(" cert=");
    if (line->rfind(head, 0) != 0 || certAt == std::string::npos) throw std::runtime_error("unexpected: " + *line);
    port = std::stoi(line->substr(head.size(), certAt - head.size()));
    certFile = line->substr(certAt + 6);
  }
  ~CloudEndpoint() { process_->terminate(); }

  // The next line that begins with prefix; lines before it are kept in skipped.
  std::optional<std::string> waitFor(const std::string& prefix,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      auto line = process_->readLine(left);
      if (!line) return std::nullopt;
      if (line->rfind(prefix, 0) == 0) return line;
      skipped.push_back(*line);
    }
  }
  // The JSON of the next text message from the bridge.
  nlohmann::json nextText(std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    auto line = waitFor("text #", timeout);
    if (!line) return nlohmann::json();
    return nlohmann::json::parse(line->substr(line->find(' ', 5) + 1));
  }
  void command(const std::string& line) { process_->writeLine(line); }
  // Ends the endpoint at once, as a crash would: no close frame, nothing more read.
  void kill() {
    ::kill(process_->pid(), SIGKILL);
    process_->wait();
  }
  std::string url() const { return "wss://127.0.0.1:" + std::to_string(port) + "/device/ws"; }

  int port = 0;
  std::string certFile;
  std::vector<std::string> skipped;

 private:
  std::unique_ptr<ChildProcess> process_;
};

// A bridge that trusts the endpoint's certificate, with its own settings and data folders.
struct CloudSetup {
  TempDir dir;
  std::string settings;  // lines added under [ws]

  BridgeProcess::Options bridgeOptions(const std::string& caBundle, const std::string& wsLines = "") {
    const auto cfg = dir.path() / "config" / "QzBridge" / "config.ini";
    std::filesystem::create_directories(cfg.parent_path());
    std::ofstream(cfg) << "[ws]\ntls_ca_bundle = " << caBundle << "\n" << wsLines;
    BridgeProcess::Options o;
    o.env = {{"XDG_DATA_HOME", (dir.path() / "data").string()},
             {"XDG_CONFIG_HOME", (dir.path() / "config").string()},
             {"QZBRIDGE_LOG_FILE", ""},
             {"QZBRIDGE_LOG_LEVEL", "debug"}};
    o.workDir = dir.path();
    return o;
  }
};

inline nlohmann::json start(BridgeProcess& bridge, const std::string& endpoint, const std::string& key, int id = 1,
                            bool remember = false) {
  return bridge.request(nlohmann::json{{"v", 1},
                             {"id", id},
                             {"method", "bridge.start"},
                             {"params",
                              {{"endpoint", endpoint},
                               {"apiKey", key},
                               {"mode", "mock"},
                               {"sdk", "corlis"},
                               {"rememberApiKey", remember},
                               {"allowInsecureWs", false}}}});
}

inline const nlohmann::json kBridgeConnected =
    nlohmann::json::parse(R"({"jsonrpc":"2.0","method":"event","params":{"type":"bridge_connected"}})");

}  // namespace qzbridge::test
