// The cloud session end to end: the real qz-bridge against the loopback cloud
// endpoint (qz-cloud-endpoint) over real TLS on 127.0.0.1.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "bridge_process.h"
#include "cloud_endpoint.h"
#include "platform/testkit/hostile_files.h"

namespace qzbridge::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

json hostCall(BridgeProcess& bridge, const std::string& method, int id) {
  return bridge.request(json{{"v", 1}, {"id", id}, {"method", method}});
}

TEST(CloudSession, HandshakeCommandsAndNormalClosure) {
  CloudSetup s;
  const std::string key = "k3y-Of-The-Test-0042";
  CloudEndpoint cloud(s.dir.path() / "cert", {"--api-key", key});
  auto options = s.bridgeOptions(cloud.certFile);
  options.env["QZBRIDGE_LOG_LEVEL"] = "trace";
  BridgeProcess bridge(options);
  const json started = start(bridge, cloud.url(), key);
  ASSERT_TRUE(started["ok"].get<bool>()) << started.dump() << bridge.stderrText();
  EXPECT_TRUE(started["result"]["started"].get<bool>());

  const auto connect = cloud.waitFor("connect #1 ");
  ASSERT_TRUE(connect) << bridge.stderrText();
  EXPECT_EQ(*connect, "connect #1 auth=ok user-agent=\"qz-bridge/0.1\" deflate=yes target=/device/ws");
  EXPECT_EQ(cloud.nextText(), kBridgeConnected) << "the first message";

  struct Exchange {
    std::string send;
    std::string reply;  // exact reply text
  };
  const std::vector<Exchange> exchanges = {
      {"[]", R"({"error":{"code":-32600,"message":"empty batch"},"id":null,"jsonrpc":"2.0"})"},
      {"[1,2]", R"([{"error":{"code":-32600,"message":"message must be a JSON object"},"id":null,"jsonrpc":"2.0"},)"
                R"({"error":{"code":-32600,"message":"message must be a JSON object"},"id":null,"jsonrpc":"2.0"}])"},
      {R"({"jsonrpc":"2.0","method":"no_such","id":1})",
       R"({"error":{"code":-32601,"message":"unknown method: no_such"},"id":1,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","method":"no_such"})", ""},  // a notification: no reply
      {R"({"jsonrpc":"2.0","method":"get_status","id":1.5})",
       R"({"error":{"code":-32600,"message":"id must be string|number|null"},"id":null,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"1.0","method":"get_status","id":2})",
       R"({"error":{"code":-32600,"message":"missing or invalid \"jsonrpc\":\"2.0\""},"id":2,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","method":"set_iso","params":5,"id":3})",
       R"({"error":{"code":-32602,"message":"\"params\" must be object or array"},"id":3,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","method":"set_iso","params":{"iso":100},"id":4})",
       R"({"error":{"code":-32002,"message":"camera is not open"},"id":4,"jsonrpc":"2.0"})"},
      {R"({"jsonrpc":"2.0","method":"get_status","id":"s"})",
       R"({"id":"s","jsonrpc":"2.0","result":{"cameraOpen":false,"connected":true,"framesDropped":0,"framesSent":0,"live":false}})"},
  };
  for (const auto& e : exchanges) cloud.command(e.send);
  for (const auto& e : exchanges) {
    if (e.reply.empty()) continue;
    const auto line = cloud.waitFor("text #1 ");
    ASSERT_TRUE(line) << e.send;
    EXPECT_EQ(line->substr(8), e.reply) << e.send;
  }

  const json status = hostCall(bridge, "bridge.status", 2)["result"];
  EXPECT_TRUE(status["wsConnected"].get<bool>());
  EXPECT_TRUE(status["started"].get<bool>());

  hostCall(bridge, "bridge.stop", 3);
  EXPECT_EQ(cloud.waitFor("closed #1 "), "closed #1 code=1000 reason=\"Normal closure\"");
  hostCall(bridge, "host.shutdown", 4);
  EXPECT_EQ(bridge.wait(), 0);
  const std::string errors = bridge.stderrText();
  EXPECT_EQ(errors.find(key), std::string::npos) << "the key stays out of the log at trace level";
  EXPECT_NE(errors.find("WsClient started -> " + cloud.url()), std::string::npos) << errors;
}

TEST(ToolPrograms, RefuseBadValuesAndUnknownOptionsBeforeOpeningAnything) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
    std::string program = "qz-cloud-endpoint";
  };
  TempDir dir;
  namespace fs = std::filesystem;
  fs::create_directories(dir.path() / "folder");
  // Files that are no plain file, and a plain file where a folder belongs.
  const fs::path fifo = dir.path() / "fifo", zero = dir.path() / "zero", plain = dir.path() / "plain.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", zero);
  std::ofstream(plain) << "a file\n";
  const fs::path description = dir.path() / "camera.xml";
  std::ofstream(description) << "<RegisterDescription><Port Name='Device'/></RegisterDescription>";
  auto probe = [&](const fs::path& regs) {
    return std::vector<std::string>{description.string(), "--regs", regs.string(), "nodes"};
  };
  const std::vector<Case> cases = {
      {{"--port", "abc"}, "bad value for --port: abc"},
      {{"--port", "70000"}, "bad value for --port: 70000"},
      {{"--port", "-1"}, "bad value for --port: -1"},
      {{"--port", "80x"}, "bad value for --port: 80x"},
      {{"--port", ""}, "bad value for --port: "},
      {{"--recv-buffer", "abc"}, "bad value for --recv-buffer: abc"},
      {{"--recv-buffer", "99999999999"}, "bad value for --recv-buffer: 99999999999"},
      {{"--recv-buffer", "-5"}, "bad value for --recv-buffer: -5"},
      {{"--host", "not-an-address"}, "bad value for --host: not-an-address"},
      {{"--bogus"}, "unknown option --bogus"},
      {{"--bogus", "1"}, "unknown option --bogus"},
      {{"--port"}, "missing value for --port"},
      {{"--script", (dir.path() / "none.txt").string()}, "cannot read the script"},
      {{"--script", (dir.path() / "folder").string()}, "cannot read the script"},
      {{"--cert", "c.pem"}, "--cert and --key go together"},
      {{"--frames-dir", plain.string()}, "bad value for --frames-dir: " + plain.string()},
      {{"--cert-dir", plain.string()}, "bad value for --cert-dir: " + plain.string()},
      {{"--cert", fifo.string(), "--key", plain.string()}, "cannot read the certificate " + fifo.string()},
      {{"--cert", plain.string(), "--key", zero.string()}, "cannot read the key " + zero.string()},
      // The simulator program the transport's tests and the demo start.
      {{"--interval-us", "abc"}, "usage: CoreSim", "CoreSim"},
      {{"--interval-us", "-5"}, "usage: CoreSim", "CoreSim"},
      {{"--product-id", "0x10000"}, "usage: CoreSim", "CoreSim"},
      {{"--product-id", "7x"}, "usage: CoreSim", "CoreSim"},
      {{"--frame", "64x48"}, "usage: CoreSim", "CoreSim"},
      {{"--frame", "-1x480x3"}, "usage: CoreSim", "CoreSim"},
      {{"--frame", "640x-480x3"}, "usage: CoreSim", "CoreSim"},
      {{"--frame", "100000x100000x8"}, "usage: CoreSim", "CoreSim"},
      {{"--frame", "640x480x3junk"}, "usage: CoreSim", "CoreSim"},
      // The GenICam description probe: its register image is a regular file or nothing.
      {probe(fifo), "cannot read the register image", "genapi-probe"},
      {probe(zero), "cannot read the register image", "genapi-probe"},
      {probe(dir.path() / "folder"), "cannot read the register image", "genapi-probe"},
      {{"--bogus"}, "usage: CoreSim", "CoreSim"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    ChildProcess::Options o;
    o.program = c.program;
    const bool endpoint = c.program == "qz-cloud-endpoint";
    if (endpoint) o.args = {"--cert-dir", (dir.path() / "cert").string()};
    o.args.insert(o.args.end(), c.args.begin(), c.args.end());
    o.workDir = dir.path();
    ChildProcess tool(o);
    const auto code = tool.wait(20s);
    ASSERT_TRUE(code) << "it went on to serve";
    EXPECT_EQ(*code, 2);
    const std::string err = tool.stderrText();
    EXPECT_NE(err.find(endpoint ? "qz-cloud-endpoint: " + c.says : c.says), std::string::npos) << err;
    EXPECT_NE(err.find("usage: " + c.program), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "cert")) << "the certificate was written";
    EXPECT_EQ(tool.readLine(200ms), std::nullopt) << "nothing is said on standard output";
  }
}

// The endpoint on a disk that takes no more than 2 KiB a file: the frames it
// could not save whole are reported unsaved, and the session goes on.
TEST(ToolPrograms, TheEndpointReportsTheFramesItCouldNotSave) {
  CloudSetup s;
  const auto frames = s.dir.path() / "frames";
  CloudEndpoint cloud(s.dir.path() / "cert", {"--frames-dir", frames.string()}, 4);
  BridgeProcess bridge(s.bridgeOptions(cloud.certFile));
  ASSERT_TRUE(start(bridge, cloud.url(), "full-disk-key")["ok"].get<bool>()) << bridge.stderrText();
  ASSERT_EQ(cloud.nextText(), kBridgeConnected) << bridge.stderrText();
  int id = 0;
  auto call = [&](const std::string& method, const json& params) {
    cloud.command(json{{"jsonrpc", "2.0"}, {"id", ++id}, {"method", method}, {"params", params}}.dump());
    for (;;) {
      const json text = cloud.nextText(60s);
      if (text.is_null() || (text.contains("id") && text["id"] == id)) return text;
    }
  };
  ASSERT_EQ(call("connect_camera", {{"cameraId", "MOCK-QZ660"}})["result"]["ok"], true) << bridge.stderrText();
  ASSERT_EQ(call("capture_image", json::object())["result"]["ok"], true) << bridge.stderrText();
  const auto line = cloud.waitFor("binary #1 ", 60s);
  ASSERT_TRUE(line) << "no frame came";
  EXPECT_NE(line->find(" unsaved=" + (frames / "frame-1-1-snapshot.jpg").string()), std::string::npos) << *line;
  EXPECT_EQ(line->find(" saved="), std::string::npos) << *line;
  // The endpoint goes on serving the session.
  EXPECT_EQ(call("get_status", json::object())["result"]["cameraOpen"], true);
  hostCall(bridge, "bridge.stop", 2);
}

TEST(CloudSession, AWrongKeyIsRefusedAndTheReasonLogged) {
  CloudSetup s;
  CloudEndpoint cloud(s.dir.path() / "cert", {"--api-key", "right-key-123"});
  BridgeProcess bridge(s.bridgeOptions(cloud.certFile));
  ASSERT_TRUE(start(bridge, cloud.url(), "wrong-key-456")["ok"].get<bool>());
  EXPECT_EQ(cloud.waitFor("rejected #1 "), "rejected #1 status=401 auth=wrong");
  EXPECT_TRUE(bridge.waitForStderr("(HTTP 401 Unauthorized)")) << bridge.stderrText();
  hostCall(bridge, "bridge.stop", 2);
}

TEST(CloudSession, CertificatesOutsideTheBundleOrForAnotherHostAreRefused) {
  CloudSetup s;
  // A certificate of its own that the endpoint does not use.
  {
    ChildProcess::Options o;
    o.program = "qz-cloud-endpoint";
    o.args = {"--generate-cert-only", "--cert-dir", (s.dir.path() / "other").string()};
    ChildProcess gen(o);
    ASSERT_EQ(gen.wait(), 0);
  }
  struct Case {
    std::vector<std::string> endpointArgs;
    bool useOtherBundle;
    std::string verifyPeer;
    bool connects;
    std::string logged;
  };
  const std::vector<Case> cases = {
      {{}, true, "true", false, "certificate verify failed"},
      {{"--cert-name", "other.example"}, false, "true", false,
       "certificate verify failed (the server certificate does not match the expected host '127.0.0.1')"},
      {{"--cert-name", "other.example"}, false, "false", true,
       "TLS peer verification is DISABLED \xE2\x80\x94 do not use in production"},
  };
  for (const Case& c : cases) {
    TempDir certDir;
    CloudEndpoint cloud(certDir.path(), c.endpointArgs);
    const std::string bundle = c.useOtherBundle ? (s.dir.path() / "other" / "cert.pem").string() : cloud.certFile;
    BridgeProcess bridge(s.bridgeOptions(bundle, "tls_verify_peer = " + c.verifyPeer + "\n"));
    ASSERT_TRUE(start(bridge, cloud.url(), "")["ok"].get<bool>());
    if (c.connects) {
      const auto connect = cloud.waitFor("connect #1 ");
      ASSERT_TRUE(connect);
      EXPECT_NE(connect->find("auth=none"), std::string::npos) << "an empty key sends no Authorization header";
      EXPECT_EQ(cloud.nextText(), kBridgeConnected);
    } else {
      EXPECT_TRUE(cloud.waitFor("tls-failed #1 ")) << c.logged;
      EXPECT_FALSE(cloud.waitFor("connect #", 1500ms)) << c.logged;
    }
    EXPECT_TRUE(bridge.waitForStderr(c.logged)) << bridge.stderrText();
    hostCall(bridge, "bridge.stop", 2);
  }
}

// "params" nested as deep as a message of exactly `size` bytes allows.
std::string deepestRequest(std::size_t size, bool objects) {
  const std::string head = R"({"jsonrpc":"2.0","id":1,"method":"get_status","params":)";
  const std::string open = objects ? R"({"a":)" : "[";
  const std::string inner = objects ? "1" : "";
  const std::size_t levels = (size - head.size() - inner.size() - 1) / (open.size() + 1);
  std::string text = head;
  for (std::size_t i = 0; i < levels; ++i) text += open;
  text += inner + std::string(levels, objects ? '}' : ']') + "}";
  text.insert(head.size(), size - text.size(), ' ');
  return text;
}

TEST(CloudSession, HostileMessagesAreRefusedAndTooBigOnesCloseWith1009) {
  CloudSetup s;
  CloudEndpoint cloud(s.dir.path() / "cert");
  BridgeProcess bridge(s.bridgeOptions(cloud.certFile, "reconnect_initial_ms = 100\n"));
  ASSERT_TRUE(start(bridge, cloud.url(), "key-1009")["ok"].get<bool>());
  ASSERT_EQ(cloud.nextText(), kBridgeConnected) << bridge.stderrText();

  const std::size_t limit = 4u << 20;  // the largest message the bridge reads
  const std::string deep = R"({"error":{"code":-32700,"message":"JSON nesting deeper than 64 levels"},"id":null,"jsonrpc":"2.0"})";
  const std::string nul = R"({"error":{"code":-32700,"message":"NUL byte in the JSON text"},"id":null,"jsonrpc":"2.0"})";
  const std::string status = R"({"jsonrpc":"2.0","id":2,"method":"get_status"})";
  const std::vector<std::pair<std::string, std::string>> exchanges = {
      {deepestRequest(limit, false), deep},
      {deepestRequest(limit, true), deep},
      {"[" + std::string(limit - 2, '[') + "]", deep},
      {status + std::string(1, '\0') + R"({"jsonrpc":"2.0","id":3,"method":"disconnect_camera"})", nul},
      {status,
       R"({"id":2,"jsonrpc":"2.0","result":{"cameraOpen":false,"connected":true,"framesDropped":0,"framesSent":0,"live":false}})"},
  };
  ASSERT_EQ(exchanges[0].first.size(), limit);
  ASSERT_EQ(exchanges[1].first.size(), limit);
  for (const auto& [send, reply] : exchanges) {
    cloud.command(send);
    const auto line = cloud.waitFor("text #1 ", 60s);
    ASSERT_TRUE(line) << send.substr(0, 80) << bridge.stderrText().substr(0, 4000);
    EXPECT_EQ(line->substr(8), reply) << send.substr(0, 80);
  }

  // One byte over the limit: the bridge closes with 1009 and says so, then connects again.
  cloud.command("\"" + std::string(limit - 1, 'x') + "\"");
  EXPECT_EQ(cloud.waitFor("closed #1 ", 60s), "closed #1 code=1009 reason=\"message too big\"");
  ASSERT_TRUE(cloud.waitFor("connect #2 ", 60s)) << bridge.stderrText();
  cloud.command("\"" + std::string(10u << 20, 'y') + "\"");
  EXPECT_EQ(cloud.waitFor("closed #2 ", 60s), "closed #2 code=1009 reason=\"message too big\"");
  ASSERT_TRUE(cloud.waitFor("connect #3 ", 60s)) << bridge.stderrText();
  const std::string log = bridge.stderrText();
  EXPECT_NE(log.find("incoming message exceeds 4194304 bytes: closing with code 1009 (message too big)"),
            std::string::npos) << log;
  EXPECT_NE(log.find("closed (code=1009, reason='incoming message too big; close code 1009 sent')"), std::string::npos);
  EXPECT_EQ(log.find("code=1006"), std::string::npos);
}

TEST(CloudSession, ReconnectsWithTheJitteredDoublingDelay) {
  CloudSetup s;
  CloudEndpoint cloud(s.dir.path() / "cert");
  BridgeProcess bridge(s.bridgeOptions(cloud.certFile));
  ASSERT_TRUE(start(bridge, cloud.url(), "key-for-reconnects")["ok"].get<bool>());
  const std::pair<int, int> windows[] = {{400, 599}, {800, 1199}};
  ASSERT_TRUE(cloud.waitFor("connect #1 ")) << bridge.stderrText();
  for (int n = 1; n <= 3; ++n) {
    EXPECT_EQ(cloud.nextText(), kBridgeConnected) << "every connection announces itself";
    if (n == 3) break;
    const auto closedAt = std::chrono::steady_clock::now();
    cloud.command(n == 1 ? "close 1001 going away" : "drop");
    ASSERT_TRUE(cloud.waitFor("connect #" + std::to_string(n + 1) + " ")) << bridge.stderrText();
    const auto gap =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closedAt).count();
    EXPECT_GE(gap, windows[n - 1].first);
    EXPECT_LT(gap, windows[n - 1].second + 1000) << "the delay plus a reconnect";
    cloud.skipped.clear();
  }
  // The delays the bridge chose, as it logged them.
  const std::string log = bridge.stderrText();
  std::vector<int> delays;
  const std::string marker = "reconnecting in ";
  for (auto at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
    delays.push_back(std::stoi(log.substr(at + marker.size())));
  }
  ASSERT_EQ(delays.size(), 2u) << log;
  for (int i = 0; i < 2; ++i) {
    EXPECT_GE(delays[i], windows[i].first);
    EXPECT_LE(delays[i], windows[i].second);
  }
  hostCall(bridge, "bridge.stop", 2);
  EXPECT_EQ(cloud.waitFor("closed #3 "), "closed #3 code=1000 reason=\"Normal closure\"");
}

TEST(CloudSession, AnEmptyKeyUsesTheRememberedOne) {
  CloudSetup s;
  const std::string key = "remembered-k\xC3\xA9y-77";
  CloudEndpoint cloud(s.dir.path() / "cert", {"--api-key", key});
  BridgeProcess bridge(s.bridgeOptions(cloud.certFile));
  ASSERT_TRUE(start(bridge, cloud.url(), key, 1, true)["result"]["hasStoredApiKey"].get<bool>());
  EXPECT_EQ(cloud.waitFor("connect #1 ").value_or("").substr(0, 20), "connect #1 auth=ok u");
  // The endpoint accepts before the bridge has read its answer: a stop in
  // between aborts the attempt, with no close handshake to see.
  ASSERT_EQ(cloud.nextText(), kBridgeConnected) << bridge.stderrText();
  hostCall(bridge, "bridge.stop", 2);
  ASSERT_TRUE(cloud.waitFor("closed #1 ")) << bridge.stderrText();
  // The host leaves the key empty: the stored one is sent, and stored again.
  const json again = start(bridge, cloud.url(), "", 3, true);
  EXPECT_TRUE(again["result"]["hasStoredApiKey"].get<bool>()) << again.dump();
  EXPECT_EQ(cloud.waitFor("connect #2 ").value_or("").substr(0, 20), "connect #2 auth=ok u");
  EXPECT_EQ(cloud.nextText(), kBridgeConnected);
}

TEST(CloudSession, KeysWithControlCharactersAreRefusedAndNeverStored) {
  CloudSetup s;
  const std::string key = "good-key-0815";
  CloudEndpoint cloud(s.dir.path() / "cert", {"--api-key", key});
  BridgeProcess bridge(s.bridgeOptions(cloud.certFile));
  ASSERT_TRUE(start(bridge, cloud.url(), key, 1, true)["result"]["hasStoredApiKey"].get<bool>());
  ASSERT_TRUE(cloud.waitFor("connect #1 auth=ok ")) << bridge.stderrText();
  ASSERT_EQ(cloud.nextText(), kBridgeConnected) << "the bridge's side of the session is open";
  hostCall(bridge, "bridge.stop", 2);
  ASSERT_TRUE(cloud.waitFor("closed #1 ")) << bridge.stderrText();

  int id = 10;
  for (const std::string& bad : {std::string("key\r\nX-Injected: yes"), std::string("key\nX-Injected: yes"),
                                std::string("k\0ey", 4), std::string("key\t"), std::string("key\x7f")}) {
    for (bool remember : {true, false}) {
      const json reply = start(bridge, cloud.url(), bad, ++id, remember);
      EXPECT_EQ(reply["error"], (json{{"code", "START_FAILED"}, {"message", "apiKey contains control characters"}}))
          << reply.dump();
      EXPECT_FALSE(hostCall(bridge, "bridge.status", ++id)["result"]["started"].get<bool>());
    }
  }
  EXPECT_FALSE(cloud.waitFor("connect #", 1000ms)) << "no handshake was attempted";
  EXPECT_EQ(bridge.stderrText().find("X-Injected"), std::string::npos);
  // The remembered key is untouched: neither replaced nor deleted.
  EXPECT_TRUE(hostCall(bridge, "settings.get", ++id)["result"]["hasStoredApiKey"].get<bool>());
  ASSERT_TRUE(start(bridge, cloud.url(), "", ++id, true)["ok"].get<bool>());
  EXPECT_TRUE(cloud.waitFor("connect #2 auth=ok ")) << bridge.stderrText();
}

// The CA bundle is read through the bounded reader: one that is there but is
// no plain file within the bound refuses bridge.start at once, naming the
// file (a FIFO held the start for ever); a missing one lets the start go on
// and each connection attempt says what is wrong; a bundle of several
// certificates trusts each of them.
TEST(CloudSession, ACaBundleThatIsNoPlainFileRefusesTheStartAtOnce) {
  CloudSetup s;
  CloudEndpoint cloud(s.dir.path() / "cert");
  const auto bundle = s.dir.path() / "bundle.pem";
  const std::string named = "cannot load CA bundle '" + bundle.string() + "': ";
  for (const auto kind : platform::testkit::hostileKinds()) {
    SCOPED_TRACE(platform::testkit::name(kind));
    platform::testkit::place(kind, bundle, "-----BEGIN CERTIFICATE-----\n", ' ');
    BridgeProcess bridge(s.bridgeOptions(bundle.string()));
    const auto began = std::chrono::steady_clock::now();
    const json reply = start(bridge, cloud.url(), "");
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
    EXPECT_EQ(reply["error"]["message"], "ws start failed: " + named + "not a regular file of at most 4 MiB");
    EXPECT_FALSE(hostCall(bridge, "bridge.status", 2)["result"]["started"].get<bool>());
  }
  EXPECT_FALSE(cloud.waitFor("connect #", 200ms));

  std::filesystem::remove_all(bundle);
  {
    BridgeProcess bridge(s.bridgeOptions(bundle.string()));
    ASSERT_TRUE(start(bridge, cloud.url(), "")["ok"].get<bool>());
    EXPECT_TRUE(bridge.waitForStderr("error: " + named + "No such file or directory")) << bridge.stderrText();
    EXPECT_FALSE(cloud.waitFor("connect #", 200ms));
    hostCall(bridge, "bridge.stop", 2);
  }

  ChildProcess::Options generate;
  generate.program = "qz-cloud-endpoint";
  // Another name: a store holding two certificates of one subject offers the first.
  generate.args = {"--generate-cert-only", "--cert-name", "other.example", "--cert-dir",
                   (s.dir.path() / "other").string()};
  ASSERT_EQ(ChildProcess(generate).wait(), 0);
  std::ifstream other(s.dir.path() / "other" / "cert.pem"), own(cloud.certFile);
  std::ofstream(bundle) << other.rdbuf() << own.rdbuf();
  BridgeProcess bridge(s.bridgeOptions(bundle.string()));
  ASSERT_TRUE(start(bridge, cloud.url(), "")["ok"].get<bool>());
  EXPECT_TRUE(cloud.waitFor("connect #1 ")) << bridge.stderrText();
  hostCall(bridge, "bridge.stop", 2);
}

TEST(CloudSession, PlainEndpointsNeedAllowInsecure) {
  CloudSetup s;
  BridgeProcess bridge(s.bridgeOptions(""));
  const json reply = start(bridge, "ws://127.0.0.1:1/device/ws", "");
  EXPECT_EQ(reply["error"]["message"],
            "ws start failed: only wss:// endpoints are allowed (set allowInsecure for ws://): ws://127.0.0.1:1/device/ws");
  EXPECT_FALSE(hostCall(bridge, "bridge.status", 2)["result"]["started"].get<bool>());
}

}  // namespace
}  // namespace qzbridge::test
