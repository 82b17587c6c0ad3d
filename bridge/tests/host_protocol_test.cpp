// The host line protocol, driven through the real program's standard input and output.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "bridge_process.h"
#include "platform/testkit/hostile_files.h"
#include "qzbridge/host_protocol.h"
#include "qzbridge/host_session.h"

namespace qzbridge::test {
namespace {

using nlohmann::json;

namespace fs = std::filesystem;

// The log's name with `kind` at it.
fs::path placed(platform::testkit::Hostile kind, const fs::path& log) {
  platform::testkit::place(kind, log);
  return log;
}

// Whatever is at the log's name removed.
void freed(const fs::path& log) { fs::remove_all(log); }

struct Sandbox {
  TempDir dir;
  BridgeProcess::Options options() const {
    BridgeProcess::Options o;
    o.env = {{"XDG_DATA_HOME", (dir.path() / "data").string()},
             {"XDG_CONFIG_HOME", (dir.path() / "config").string()},
             {"QZBRIDGE_LOG_FILE", ""},
             {"QZBRIDGE_LOG_LEVEL", ""}};
    o.workDir = dir.path();
    return o;
  }
};

json startParams(const std::string& apiKey, bool remember = true) {
  return json{{"endpoint", "wss://127.0.0.1:1/device/ws"}, {"apiKey", apiKey}, {"mode", "mock"},
              {"sdk", "corlis"}, {"rememberApiKey", remember}, {"allowInsecureWs", false}};
}

json req(std::int64_t id, const std::string& method, json params = nullptr) {
  json r{{"v", 1}, {"id", id}, {"method", method}};
  if (!params.is_null()) r["params"] = std::move(params);
  return r;
}

TEST(HostProtocol, HelloEchoesTheIdAndShutdownEndsWithCodeZero) {
  Sandbox box;
  BridgeProcess bridge(box.options());
  const json hello = bridge.request(req(3, "host.hello"));
  EXPECT_EQ(hello.dump(),
            R"({"id":3,"ok":true,"result":{"compiledSdks":["corlis","ostrel"],"credentialPersistence":true,)"
            R"("hostVersion":"0.1.0","methods":["host.hello","settings.get","bridge.start","bridge.stop",)"
            R"("bridge.status","host.shutdown"],"protocolVersion":1},"v":1})");
  EXPECT_EQ(bridge.request(json{{"v", 1}, {"method", "host.hello"}})["id"], 0);

  // The shutdown reply comes, and the line after it is never read.
  bridge.writeRaw(req(4, "host.shutdown").dump() + "\n" + req(5, "host.hello").dump() + "\n");
  EXPECT_EQ(bridge.readLine(), R"({"id":4,"ok":true,"result":{"accepted":true},"v":1})");
  EXPECT_EQ(bridge.readLine(std::chrono::seconds(5)), std::nullopt);
  EXPECT_EQ(bridge.wait(), 0);
}

struct EnvelopeCase {
  std::string line;
  std::string expected;  // the whole reply line
};

TEST(HostProtocol, EveryNonEmptyLineGetsExactlyTheReplyOfItsEnvelope) {
  const std::vector<EnvelopeCase> cases = {
      {"garbage", R"({"error":{"code":"PARSE_ERROR","message":"malformed JSON request"},"id":0,"ok":false,"v":1})"},
      {"   ", R"({"error":{"code":"PARSE_ERROR","message":"malformed JSON request"},"id":0,"ok":false,"v":1})"},
      {R"({"v":1,"id":2,"method":"host.hello"} x)",
       R"({"error":{"code":"PARSE_ERROR","message":"malformed JSON request"},"id":0,"ok":false,"v":1})"},
      {R"({"v":1,"id":2,/*c*/"method":"host.hello"})",
       R"({"error":{"code":"PARSE_ERROR","message":"malformed JSON request"},"id":0,"ok":false,"v":1})"},
      {"{\"v\":1,\"id\":2,\"method\":\"host.hello\",\"x\":\"\xff\"}",
       R"({"error":{"code":"PARSE_ERROR","message":"malformed JSON request"},"id":0,"ok":false,"v":1})"},
      {"[1,2]", R"({"error":{"code":"INVALID_REQUEST","message":"request must be an object"},"id":0,"ok":false,"v":1})"},
      {"null", R"({"error":{"code":"INVALID_REQUEST","message":"request must be an object"},"id":0,"ok":false,"v":1})"},
      {"\"s\"", R"({"error":{"code":"INVALID_REQUEST","message":"request must be an object"},"id":0,"ok":false,"v":1})"},
      {R"({"id":5,"method":"host.hello"})",
       R"({"error":{"code":"UNSUPPORTED_VERSION","message":"unsupported IPC protocol version"},"id":5,"ok":false,"v":1})"},
      {R"({"v":2,"id":5,"method":"host.hello"})",
       R"({"error":{"code":"UNSUPPORTED_VERSION","message":"unsupported IPC protocol version"},"id":5,"ok":false,"v":1})"},
      {R"({"v":"1","id":6,"method":"host.hello"})",
       R"({"error":{"code":"INTERNAL_ERROR","message":"[json.exception.type_error.302] type must be number, but is string"},"id":6,"ok":false,"v":1})"},
      {R"({"v":1,"id":7,"method":7})",
       R"({"error":{"code":"INVALID_REQUEST","message":"method must be a string"},"id":7,"ok":false,"v":1})"},
      {R"({"v":1,"id":8,"method":"host.hello","params":[]})",
       R"({"error":{"code":"INVALID_PARAMS","message":"params must be an object"},"id":8,"ok":false,"v":1})"},
      {R"({"v":1,"id":8,"method":"host.hello","params":null})",
       R"({"error":{"code":"INVALID_PARAMS","message":"params must be an object"},"id":8,"ok":false,"v":1})"},
      {R"({"v":1,"id":9,"method":"HOST.HELLO"})",
       R"({"error":{"code":"METHOD_NOT_FOUND","message":"unknown IPC method"},"id":9,"ok":false,"v":1})"},
      {R"({"v":1,"id":"x","method":"nope"})",
       R"({"error":{"code":"METHOD_NOT_FOUND","message":"unknown IPC method"},"id":0,"ok":false,"v":1})"},
      {R"({"v":1,"id":2.5,"method":"nope"})",
       R"({"error":{"code":"METHOD_NOT_FOUND","message":"unknown IPC method"},"id":0,"ok":false,"v":1})"},
      {R"({"v":1,"id":-4,"method":"nope"})",
       R"({"error":{"code":"METHOD_NOT_FOUND","message":"unknown IPC method"},"id":-4,"ok":false,"v":1})"},
      {R"({"v":1.0,"id":10,"method":"bridge.stop"})",
       R"({"id":10,"ok":true,"result":{"framesDropped":0,"framesSent":0,"mode":"auto","sdk":"corlis","started":false,"uptimeSeconds":0,"wsConnected":false},"v":1})"},
      {"{\"v\":true,\"id\":11,\"method\":\"bridge.status\"}\r",
       R"({"id":11,"ok":true,"result":{"framesDropped":0,"framesSent":0,"mode":"auto","sdk":"corlis","started":false,"uptimeSeconds":0,"wsConnected":false},"v":1})"},
  };
  Sandbox box;
  BridgeProcess bridge(box.options());
  std::string input;
  for (const auto& c : cases) input += c.line + "\n\n\r\n";  // empty and CR-only lines get no reply
  bridge.writeRaw(input);
  for (const auto& c : cases) EXPECT_EQ(bridge.readLine(), c.expected) << c.line;
  bridge.closeInput();
  EXPECT_EQ(bridge.readLine(std::chrono::seconds(5)), std::nullopt) << "no extra replies";
  EXPECT_EQ(bridge.wait(), 0);
}

std::string helloLineOfSize(std::size_t size, int id) {
  std::string head = R"({"v":1,"id":)" + std::to_string(id) + R"(,"method":"host.hello","pad":")";
  std::string tail = "\"}";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

TEST(HostProtocol, LinesUpToOneMebibyteAreParsedLongerOnesRefused) {
  Sandbox box;
  BridgeProcess bridge(box.options());
  bridge.writeLine(helloLineOfSize(1048576, 1));
  auto r1 = json::parse(bridge.readLine().value());
  EXPECT_EQ(r1["id"], 1);
  EXPECT_TRUE(r1["ok"].get<bool>());

  bridge.writeLine(helloLineOfSize(1048577, 2));
  EXPECT_EQ(bridge.readLine(),
            R"({"error":{"code":"REQUEST_TOO_LARGE","message":"IPC request exceeds 1 MiB"},"id":0,"ok":false,"v":1})");
  // A CR before the newline counts toward the limit.
  bridge.writeRaw(helloLineOfSize(1048576, 3) + "\r\n");
  EXPECT_EQ(json::parse(bridge.readLine().value())["error"]["code"], "REQUEST_TOO_LARGE");

  // The line after a refused one is answered; a last line without newline too.
  bridge.writeRaw(req(4, "host.hello").dump());
  bridge.closeInput();
  EXPECT_EQ(json::parse(bridge.readLine().value())["id"], 4);
  EXPECT_EQ(bridge.wait(), 0);
}

// A hello whose params nest `levels` deep below the envelope, padded with spaces to `size` bytes.
std::string nestedHello(std::size_t levels, bool objects, std::size_t size = 0) {
  std::string line = R"({"v":1,"id":7,"method":"host.hello","params":{"n":)";
  for (std::size_t i = 0; i < levels; ++i) line += objects ? R"({"a":)" : "[";
  line += objects ? "1" : "";
  line += std::string(levels, objects ? '}' : ']') + "}}";
  if (line.size() < size) line.insert(line.size() - 2, size - line.size(), ' ');
  return line;
}

TEST(HostProtocol, DeepNestingAndBytesAfterTheValueAreParseErrors) {
  const std::string parseError =
      R"({"error":{"code":"PARSE_ERROR","message":"malformed JSON request"},"id":0,"ok":false,"v":1})";
  const std::string hello = req(7, "host.hello").dump();
  // The deepest nesting each kind of value reaches within the 1 MiB line.
  const std::size_t deepestArrays = (1048576 - nestedHello(0, false).size()) / 2;
  const std::size_t deepestObjects = (1048576 - nestedHello(0, true).size()) / 6;
  const std::vector<EnvelopeCase> cases = {
      {nestedHello(deepestArrays, false, 1048576), parseError},
      {nestedHello(deepestObjects, true, 1048576), parseError},
      {nestedHello(63, false), parseError},  // 65 levels with envelope and params
      {nestedHello(62, true), ""},            // 64 levels: an ordinary request
      {hello + std::string(1, '\0') + R"({"v":1,"id":8,"method":"host.shutdown"})", parseError},
      {hello + std::string(1, '\0'), parseError},
      {hello + " x", parseError},
  };
  ASSERT_EQ(cases[0].line.size(), 1048576u);
  ASSERT_EQ(cases[1].line.size(), 1048576u);
  ASSERT_GT(deepestArrays, 500000u);
  Sandbox box;
  BridgeProcess bridge(box.options());
  for (const auto& c : cases) {
    bridge.writeLine(c.line);
    const auto reply = bridge.readLine();
    ASSERT_TRUE(reply) << "no reply to " << c.line.substr(0, 80) << bridge.stderrText();
    if (c.expected.empty()) {
      EXPECT_EQ(json::parse(*reply)["result"]["hostVersion"], "0.1.0") << *reply;
    } else {
      EXPECT_EQ(*reply, c.expected) << c.line.substr(0, 80);
    }
  }
  EXPECT_EQ(bridge.request(req(9, "host.hello"))["id"], 9) << "still running";
  bridge.closeInput();
  EXPECT_EQ(bridge.wait(), 0);
}

TEST(HostProtocol, SettingsAndStartValidation) {
  Sandbox box;
  BridgeProcess bridge(box.options());
  EXPECT_EQ(bridge.request(req(1, "settings.get"))["result"].dump(),
            R"({"endpoint":"wss://127.0.0.1:8443/device/ws","hasStoredApiKey":false,"mode":"auto",)"
            R"("rememberApiKey":true,"sdk":"corlis"})");

  const std::string required =
      "bridge.start requires endpoint, apiKey, mode, sdk, rememberApiKey and allowInsecureWs";
  json p = startParams("k");
  p.erase("allowInsecureWs");
  json reply = bridge.request(req(2, "bridge.start", p));
  EXPECT_EQ(reply["error"], (json{{"code", "START_FAILED"}, {"message", required}}));
  p = startParams("k");
  p["rememberApiKey"] = "true";
  EXPECT_EQ(bridge.request(req(3, "bridge.start", p))["error"]["message"], required);
  p = startParams("k");
  p["mode"] = "camera";
  EXPECT_EQ(bridge.request(req(4, "bridge.start", p))["error"]["message"], "invalid camera mode or SDK");
  // Nothing was stored by refused starts.
  EXPECT_FALSE(bridge.request(req(5, "settings.get"))["result"]["hasStoredApiKey"].get<bool>());
}

TEST(HostProtocol, StartStoresTheEndpointAndANonAsciiKeyPrivately) {
  Sandbox box;
  const std::string key = "schl\xC3\xBCssel-\xE2\x82\xAC-\xF0\x9F\x94\x91";  // ü, €, and a key emoji
  {
    BridgeProcess bridge(box.options());
    json p = startParams(key);
    p["endpoint"] = "wss://127.0.0.1:9/device/ws?first";
    const json reply = bridge.request(req(1, "bridge.start", p));
    ASSERT_TRUE(reply["ok"].get<bool>()) << reply.dump();
    EXPECT_TRUE(reply["result"]["hasStoredApiKey"].get<bool>());
    EXPECT_TRUE(bridge.request(req(2, "bridge.status"))["result"]["started"].get<bool>());
    EXPECT_EQ(bridge.request(req(3, "bridge.start", p))["error"]["message"], "bridge is already started");
    const json settings = bridge.request(req(4, "settings.get"))["result"];
    EXPECT_EQ(settings["endpoint"], "wss://127.0.0.1:9/device/ws?first");
    EXPECT_TRUE(settings["hasStoredApiKey"].get<bool>());
    EXPECT_FALSE(bridge.request(req(5, "bridge.stop"))["result"]["started"].get<bool>());
  }
  const auto store = box.dir.path() / "data" / "QzBridge" / "credentials";
  struct stat st {};
  ASSERT_EQ(::stat((store / "QzBridge%2FApiKey").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(store.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // UTF-16LE on disk: "s" then 0.
  const std::string blob = readFile(store / "QzBridge%2FApiKey");
  ASSERT_GE(blob.size(), 2u);
  EXPECT_EQ(blob.substr(0, 2), std::string("s\0", 2));

  // rememberApiKey false deletes the stored key but still stores the endpoint.
  BridgeProcess bridge(box.options());
  json p = startParams("", false);
  p["endpoint"] = "wss://127.0.0.1:9/device/ws?second";
  const json reply = bridge.request(req(1, "bridge.start", p));
  EXPECT_FALSE(reply["result"]["hasStoredApiKey"].get<bool>()) << reply.dump();
  const json settings = bridge.request(req(2, "settings.get"))["result"];
  EXPECT_EQ(settings["endpoint"], "wss://127.0.0.1:9/device/ws?second");
  EXPECT_FALSE(settings["hasStoredApiKey"].get<bool>());
}

TEST(HostProtocol, AMalformedSettingsFileFailsTheStartWithItsLine) {
  Sandbox box;
  const auto cfg = box.dir.path() / "config" / "QzBridge" / "config.ini";
  std::filesystem::create_directories(cfg.parent_path());
  std::ofstream(cfg) << "[ws]\n; comment\nendpoint = wss://x/device/ws\n\nthis line has no equals\n";
  BridgeProcess bridge(box.options());
  const json reply = bridge.request(req(1, "bridge.start", startParams("k")));
  EXPECT_EQ(reply["error"]["message"], "config error: " + cfg.string() + ":5: expected 'key = value'");
  EXPECT_FALSE(bridge.request(req(2, "bridge.status"))["result"]["started"].get<bool>());
}

TEST(HostProtocol, TheApiKeyNeverReachesOutputErrorsOrTheLogFile) {
  Sandbox box;
  const std::string key = "Zq9xSECRETkEy77";
  auto options = box.options();
  const auto logFile = box.dir.path() / "logs" / "bridge.log";
  options.env["QZBRIDGE_LOG_LEVEL"] = "trace";
  options.env["QZBRIDGE_LOG_FILE"] = logFile.string();
  std::string replies;
  std::string errors;
  {
    BridgeProcess bridge(options);
    json p = startParams(key);
    // The endpoint carries the key as well, and the endpoint is logged.
    p["endpoint"] = "wss://127.0.0.1:1/device/ws?apiKey=" + key + "&key=" + key;
    for (int id = 1; id <= 2; ++id) replies += bridge.request(req(id, "bridge.start", p)).dump();
    replies += bridge.request(req(3, "bridge.status")).dump();
    replies += bridge.request(req(4, "host.shutdown")).dump();
    EXPECT_EQ(bridge.wait(), 0);
    errors = bridge.stderrText();
  }
  const std::string log = readFile(logFile);
  const std::string firstLine = log.substr(0, log.find('\n'));
  EXPECT_NE(firstLine.find("] logger initialised (file='" + logFile.string() + "', level=0)"), std::string::npos)
      << log;
  EXPECT_NE(log.find("[debug]"), std::string::npos) << "trace level reached the file";
  for (const std::string* text : std::vector<const std::string*>{&replies, &errors, &log}) {
    EXPECT_EQ(text->find(key), std::string::npos) << *text;
    EXPECT_EQ(text->find("SECRET"), std::string::npos) << *text;
  }
}

// A log path the bridge cannot open for appending: what a user may leave at
// the name (a FIFO, a device link, a folder, another user's file), a path
// through a plain file, and, for a bridge run as another user, a folder it
// may not enter and a read-only log. The start answers INTERNAL_ERROR at once,
// naming the path, and leaves the thing at the name as it was; once the path
// can be written, the next start of the same bridge opens the log.
TEST(HostProtocol, ALogPathThatCannotBeOpenedFailsTheStartNamingIt) {
  using platform::testkit::Hostile;
  constexpr uid_t kOther = 65534;
  const struct {
    const char* name;
    std::function<fs::path(const fs::path& dir)> place;  // the log path, made unopenable
    std::function<void(const fs::path& log)> free;       // made writable again
    bool asOtherUser = false;
  } cases[] = {
      {"a FIFO", [](const fs::path& d) { return placed(Hostile::Fifo, d / "bridge.log"); }, freed},
      {"a link to /dev/zero", [](const fs::path& d) { return placed(Hostile::LinkToZero, d / "bridge.log"); }, freed},
      {"a link to /dev/urandom", [](const fs::path& d) { return placed(Hostile::LinkToRandom, d / "bridge.log"); },
       freed},
      {"a folder", [](const fs::path& d) { return placed(Hostile::Folder, d / "bridge.log"); }, freed},
      {"a path through a plain file",
       [](const fs::path& d) {
         std::ofstream(d / "plain") << "x";
         return d / "plain" / "bridge.log";
       },
       [](const fs::path& log) {
         fs::remove(log.parent_path());
         fs::create_directory(log.parent_path());
       }},
      {"another user's file",
       [](const fs::path& d) {
         std::ofstream(d / "bridge.log") << "theirs\n";
         if (::chown((d / "bridge.log").c_str(), kOther, kOther) != 0) return fs::path();
         return d / "bridge.log";
       },
       freed},
      {"a folder it may not enter",
       [](const fs::path& d) {
         fs::create_directory(d / "locked");
         ::chmod((d / "locked").c_str(), 0700);
         return d / "locked" / "bridge.log";
       },
       [](const fs::path& log) { ::chmod(log.parent_path().c_str(), 0777); }, true},
      {"a read-only log",
       [](const fs::path& d) {
         std::ofstream(d / "bridge.log") << "kept\n";
         if (::chown((d / "bridge.log").c_str(), kOther, kOther) != 0) return fs::path();
         ::chmod((d / "bridge.log").c_str(), 0444);
         return d / "bridge.log";
       },
       [](const fs::path& log) { ::chmod(log.c_str(), 0644); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if ((c.asOtherUser || std::string(c.name) == "another user's file") && ::geteuid() != 0) continue;
    if (c.asOtherUser && !fs::exists("/usr/bin/setpriv")) {
      std::printf("[ SKIPPED  ] %s: no setpriv to run the bridge as another user\n", c.name);
      continue;
    }
    Sandbox box;
    auto options = box.options();
    if (c.asOtherUser) {
      // The bridge as that user, in a sandbox of its own.
      ASSERT_EQ(::chown(box.dir.path().c_str(), kOther, kOther), 0);
      options.args = {"--reuid=" + std::to_string(kOther), "--regid=" + std::to_string(kOther), "--clear-groups", "--",
                      (outputDir() / "qz-bridge").string()};
      options.program = "/usr/bin/setpriv";
    }
    const fs::path logFile = c.place(box.dir.path());
    ASSERT_FALSE(logFile.empty());
    const auto before = fs::symlink_status(logFile).type();
    options.env["QZBRIDGE_LOG_FILE"] = logFile.string();
    BridgeProcess bridge(options);
    const auto start = std::chrono::steady_clock::now();
    const json reply = bridge.request(req(1, "bridge.start", startParams("k", false)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(reply.value("ok", true)) << reply.dump();
    const json error = reply.value("error", json::object());
    EXPECT_EQ(error.value("code", ""), "INTERNAL_ERROR") << reply.dump();
    EXPECT_NE(error.value("message", "").find(logFile.string()), std::string::npos) << reply.dump();
    EXPECT_FALSE(bridge.request(req(2, "bridge.status"))["result"].value("started", true));
    EXPECT_EQ(fs::symlink_status(logFile).type(), before);
    c.free(logFile);
    const json again = bridge.request(req(3, "bridge.start", startParams("k", false)));
    EXPECT_TRUE(again.value("ok", false)) << again.dump();
    EXPECT_EQ(bridge.request(req(4, "host.shutdown"))["result"]["accepted"], true);
    EXPECT_EQ(bridge.wait(), 0);
    EXPECT_NE(readFile(logFile).find("logger initialised (file='" + logFile.string() + "'"), std::string::npos)
        << bridge.stderrText();
  }
}

// The log's missing folders, made at the start and made again once removed,
// whatever the umask allows: writable by their owner alone (0755), as the
// logging library makes them, so no other user may rename or remove the
// bridge's files in them.
TEST(HostProtocol, TheLogFoldersTheBridgeMakesAreWritableByItsUserAlone) {
  Sandbox box;
  auto options = box.options();
  const fs::path top = box.dir.path() / "logs", log = top / "nested" / "bridge.log";
  options.env["QZBRIDGE_LOG_FILE"] = log.string();
  const mode_t umask = ::umask(0);
  BridgeProcess bridge(options);
  ::umask(umask);
  const auto octal = [](mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%o", static_cast<unsigned>(mode));
    return std::string(text);
  };
  const auto modes = [&] {
    std::string said;
    for (const fs::path& folder : {top, top / "nested"}) {
      struct stat st {};
      said += folder.filename().string() + " " +
              (::lstat(folder.c_str(), &st) == 0 ? octal(st.st_mode & 07777) : std::string("missing")) + "; ";
    }
    return said;
  };
  const std::string owners = "logs 755; nested 755; ";
  ASSERT_TRUE(bridge.request(req(1, "bridge.start", startParams("k", false))).value("ok", false));
  EXPECT_EQ(modes(), owners) << "made at the start";
  fs::remove_all(top);
  // The stop's lines make the log again.
  EXPECT_TRUE(bridge.request(req(2, "bridge.stop")).value("ok", false));
  EXPECT_EQ(modes(), owners) << "made again\n" << bridge.stderrText();
  EXPECT_TRUE(fs::is_regular_file(log));
  EXPECT_EQ(bridge.request(req(3, "host.shutdown"))["result"]["accepted"], true);
  EXPECT_EQ(bridge.wait(), 0);
}

// In process: an exception text that is not valid UTF-8 still gives a valid reply.
TEST(HostProtocol, InternalErrorTextsAreMadeValidUtf8) {
  TempDir dir;
  ScopedEnv env({{"XDG_DATA_HOME", dir.path().string()}});
  HostSession session([]() -> std::unique_ptr<ServiceComposition> {
    throw std::runtime_error("backend \xff\xfe failed");
  });
  std::istringstream in(req(7, "bridge.start", startParams("")).dump() + "\n");
  std::ostringstream out;
  EXPECT_EQ(runHostLoop(in, out, session), 0);
  EXPECT_EQ(out.str(),
            "{\"error\":{\"code\":\"INTERNAL_ERROR\",\"message\":\"backend \xEF\xBF\xBD\xEF\xBF\xBD failed\"},"
            "\"id\":7,\"ok\":false,\"v\":1}\n");
}

TEST(HostProtocol, ReadRequestLineResults) {
  std::istringstream in("a\r\n\r\nbb\r\r\n" + std::string(kMaxRequestLine + 1, 'x') + "\nlast");
  std::string line;
  EXPECT_EQ(readRequestLine(in, line), ReadLineResult::Line);
  EXPECT_EQ(line, "a");
  EXPECT_EQ(readRequestLine(in, line), ReadLineResult::Line);
  EXPECT_EQ(line, "");
  EXPECT_EQ(readRequestLine(in, line), ReadLineResult::Line);
  EXPECT_EQ(line, "bb\r") << "only one CR is stripped";
  EXPECT_EQ(readRequestLine(in, line), ReadLineResult::TooLong);
  EXPECT_EQ(readRequestLine(in, line), ReadLineResult::Line);
  EXPECT_EQ(line, "last");
  EXPECT_EQ(readRequestLine(in, line), ReadLineResult::EndOfInput);
}

}  // namespace
}  // namespace qzbridge::test
