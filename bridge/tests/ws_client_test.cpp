#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "cloud_endpoint.h"
#include "qzbridge/ws_client.h"

namespace qzbridge {
namespace {

using namespace std::chrono_literals;

TEST(WsScheme, OnlySecureUnlessAllowed) {
  const std::string refused = "only wss:// endpoints are allowed (set allowInsecure for ws://): ";
  struct Case {
    std::string url;
    bool allowInsecure;
    bool accepted;
  };
  for (const Case& c : {Case{"wss://h/x", false, true}, Case{"wss://", false, true}, Case{"WSS://h/x", false, false},
                        Case{"wss:/h/x", false, false}, Case{"wss:", false, false}, Case{"ws://h/x", false, false},
                        Case{"ws://h/x", true, true}, Case{"http://h/x", true, false}, Case{"", true, false}}) {
    const auto r = checkWsScheme(c.url, c.allowInsecure);
    EXPECT_EQ(!r.has_value(), c.accepted) << c.url;
    if (r) {
      EXPECT_EQ(*r, refused + c.url);
    }
  }
}

TEST(WsClientStart, RefusalsAndSecondStart) {
  WsClient client;
  WsConfig config;
  config.url = "ws://127.0.0.1:1/x";
  std::string error;
  EXPECT_FALSE(client.start(config, &error));
  EXPECT_EQ(error, "only wss:// endpoints are allowed (set allowInsecure for ws://): ws://127.0.0.1:1/x");
  EXPECT_FALSE(client.sendBinary({1, 2, 3})) << "nothing is sent before a connection opens";
  client.sendText("dropped with a warning");

  config.url = "wss://127.0.0.1:1/x";  // nothing listens there: the client keeps retrying
  ASSERT_TRUE(client.start(config, &error));
  EXPECT_FALSE(client.start(config, &error));
  EXPECT_EQ(error, "WsClient::start() already called");
  EXPECT_FALSE(client.connected());
  client.stop();
  client.stop();
  // A stopped client starts again.
  ASSERT_TRUE(client.start(config, &error));
  client.stop();
}

TEST(WsClientStart, HeaderValuesThatWouldBreakTheirLineAreRefused) {
  struct Case {
    std::string url, apiKey, userAgent, refusal;
  };
  const std::string url = "wss://127.0.0.1:1/x";
  const std::vector<Case> cases = {
      {url, "key\r\nX-Injected: yes", "qz-bridge/0.1", "the API key contains CR, LF or NUL"},
      {url, "key\nX-Injected: yes", "qz-bridge/0.1", "the API key contains CR, LF or NUL"},
      {url, std::string("k\0ey", 4), "qz-bridge/0.1", "the API key contains CR, LF or NUL"},
      {url, "key", "ua\r\nX-Injected: yes", "the user agent contains CR, LF or NUL"},
      {"wss://127.0.0.1:1/x HTTP/1.1\r\nX-Injected: yes\r\n", "key", "ua", "the endpoint URL contains CR, LF or NUL"},
      {"wss://127.0.0.1\r\nX: y:1/x", "key", "ua", "the endpoint URL contains CR, LF or NUL"},
  };
  for (const Case& c : cases) {
    WsClient client;
    WsConfig config;
    config.url = c.url;
    config.apiKey = c.apiKey;
    config.userAgent = c.userAgent;
    std::string error;
    EXPECT_FALSE(client.start(config, &error)) << c.refusal;
    EXPECT_EQ(error, c.refusal);
  }
  // Other values pass, a tab and an empty user agent included.
  WsClient client;
  WsConfig config;
  config.url = url;
  config.apiKey = "k\tey";
  config.userAgent = "";
  std::string error;
  EXPECT_TRUE(client.start(config, &error)) << error;
  client.stop();
}

// The TCP_NODELAY option of this process's TCP sockets connected to that port on loopback.
std::vector<int> noDelayOfSocketsTo(int port) {
  std::vector<int> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = -1;
    try {
      fd = std::stoi(entry.path().filename().string());
    } catch (const std::exception&) {
      continue;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET ||
        ntohs(peer.sin_port) != port || peer.sin_addr.s_addr != htonl(INADDR_LOOPBACK))
      continue;
    int value = -1;
    length = sizeof value;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, &length) == 0) found.push_back(value);
  }
  return found;
}

// Live frames are whole messages: the cloud connection writes them at once
// instead of holding a frame's last bytes back for the peer's acknowledgement.
TEST(WsClientSocket, TheCloudConnectionSendsWithoutDelay) {
  test::TempDir dir;
  test::CloudEndpoint cloud(dir.path() / "cert");
  WsClient client;
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  client.setOnOpen([&] {
    std::lock_guard lock(m);
    open = true;
    cv.notify_all();
  });
  WsConfig config;
  config.url = cloud.url();
  config.tlsCaBundle = cloud.certFile;
  config.apiKey = "socket-test-key";
  std::string error;
  ASSERT_TRUE(client.start(config, &error)) << error;
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, 60s, [&] { return open; })) << "no session with the endpoint";
  }
  EXPECT_EQ(noDelayOfSocketsTo(cloud.port), std::vector<int>{1});
  client.stop();
}

// A client of the loopback endpoint with a short ping interval and idle time,
// and what its callbacks saw.
struct KeptSession {
  static constexpr auto kIdle = 2000ms;
  test::TempDir dir;
  test::CloudEndpoint cloud{dir.path() / "cert"};
  WsClient client;
  std::mutex m;
  std::condition_variable cv;
  int opens = 0;
  std::vector<std::string> closes;
  std::chrono::steady_clock::time_point closedAt{};

  KeptSession() {
    client.setOnOpen([this] {
      std::lock_guard lock(m);
      ++opens;
      cv.notify_all();
    });
    client.setOnClose([this](const std::string& reason) {
      std::lock_guard lock(m);
      closes.push_back(reason);
      closedAt = std::chrono::steady_clock::now();
      cv.notify_all();
    });
    WsConfig config;
    config.url = cloud.url();
    config.tlsCaBundle = cloud.certFile;
    config.apiKey = "keep-alive-key";
    config.pingInterval = 250ms;
    config.idleTimeout = kIdle;
    std::string error;
    if (!client.start(config, &error)) throw std::runtime_error(error);
  }
  ~KeptSession() { client.stop(); }
  // Waits until pred holds (true) or the time-out passes (false).
  template <class Pred>
  bool waitFor(std::chrono::milliseconds timeout, Pred pred) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, timeout, [&] { return pred(); });
  }
};

// A peer that sends nothing but answers the pings keeps its session, however
// long it stays quiet; one that stops answering is dropped once the idle time
// has passed without a word from it.
TEST(WsClientKeepAlive, APeerAnsweringPingsKeepsItsSessionAndASilentOneIsDropped) {
  KeptSession s;
  ASSERT_TRUE(s.waitFor(60s, [&] { return s.opens == 1; })) << "no session with the endpoint";
  ASSERT_TRUE(s.cloud.waitFor("connect #1 "));
  // Three idle times of quiet from the peer.
  EXPECT_FALSE(s.waitFor(3 * KeptSession::kIdle, [&] { return !s.closes.empty(); }))
      << "the quiet peer lost its session: " << (s.closes.empty() ? "" : s.closes.front());
  EXPECT_EQ(s.opens, 1);

  // The endpoint reads nothing more once the message in reading is in: then
  // no pong comes back.
  s.cloud.command("pause 600000");
  ASSERT_TRUE(s.cloud.waitFor("paused #1"));
  s.client.sendText(R"({"last":"word"})");
  ASSERT_TRUE(s.cloud.waitFor("text #1 "));
  const auto silentFrom = std::chrono::steady_clock::now();
  ASSERT_TRUE(s.waitFor(60s, [&] { return !s.closes.empty(); })) << "the silent peer kept its session";
  const auto silentMs = std::chrono::duration_cast<std::chrono::milliseconds>(s.closedAt - silentFrom).count();
  RecordProperty("droppedAfterMs", static_cast<int>(silentMs));
  EXPECT_NE(s.closes.front().find("timeout"), std::string::npos) << s.closes.front();
  // Within the idle time of its last pong; the bound leaves room for a busy machine.
  EXPECT_LT(silentMs, 4 * KeptSession::kIdle.count());
}

TEST(ReconnectBackoff, DoublesJittersAndResetsAfterLongSessions) {
  ReconnectBackoff b(500, 30000, 0.2, 12345);
  const std::pair<std::int64_t, std::int64_t> windows[] = {{400, 599}, {800, 1199}, {1600, 2399}, {3200, 4799}};
  for (const auto& [lo, hi] : windows) {
    const auto d = b.nextDelayMs(100);
    EXPECT_GE(d, lo);
    EXPECT_LE(d, hi);
  }
  EXPECT_EQ(b.currentMs(), 8000);
  const auto afterLong = b.nextDelayMs(30000);  // exactly 30 s counts as long
  EXPECT_GE(afterLong, 400);
  EXPECT_LE(afterLong, 599);
  EXPECT_EQ(b.currentMs(), 1000);
  b.nextDelayMs(29999);
  EXPECT_EQ(b.currentMs(), 2000) << "29999 ms does not reset";
  for (int i = 0; i < 20; ++i) b.nextDelayMs(0);
  EXPECT_EQ(b.currentMs(), 30000) << "capped at the maximum";
}

TEST(ReconnectBackoff, EdgeValues) {
  ReconnectBackoff zero(0, 30000, 0.2, 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(zero.nextDelayMs(0), 1) << "never below 1 ms";
  ReconnectBackoff noJitter(300, 1000, 0.0, 1);
  EXPECT_EQ(noJitter.nextDelayMs(0), 300);
  EXPECT_EQ(noJitter.nextDelayMs(0), 600);
  EXPECT_EQ(noJitter.nextDelayMs(0), 1000);
  ReconnectBackoff negative(-500, -1, 0.2, 1);
  for (int i = 0; i < 70; ++i) EXPECT_EQ(negative.nextDelayMs(0), 1) << "negative settings count as 0";
  ReconnectBackoff huge(INT64_MAX / 2 + 1, INT64_MAX, 0.2, 1);
  for (int i = 0; i < 3; ++i) EXPECT_GE(huge.nextDelayMs(0), 1) << "no overflow";
}

TEST(WsConfigKey, CopiesAreIndependentAndCleared) {
  WsConfig a;
  a.apiKey = "secret-key";
  WsConfig b = a;
  EXPECT_EQ(b.apiKey, "secret-key");
  b = WsConfig();
  EXPECT_TRUE(b.apiKey.empty());
  EXPECT_EQ(a.apiKey, "secret-key");
}

}  // namespace
}  // namespace qzbridge
