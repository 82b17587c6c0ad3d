// The cloud WebSocket client over Boost.Beast, Boost.Asio and OpenSSL.
#include <utility>  // before Asio: its awaitable header misses it

#include "qzbridge/ws_client.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>

#include "platform/regular_file.h"
#include "platform/text.h"
#include "qzbridge/credentials.h"
#include "qzbridge/logging.h"
#include "qzbridge/thread_name.h"

namespace qzbridge {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// ---------------------------------------------------------------------------
// WsConfig: the key is erased whenever a copy is replaced or released.

WsConfig::WsConfig(const WsConfig& other) = default;

WsConfig& WsConfig::operator=(const WsConfig& other) {
  if (this != &other) {
    secureWipe(apiKey);
    url = other.url;
    userAgent = other.userAgent;
    apiKey = other.apiKey;
    reconnectInitialMs = other.reconnectInitialMs;
    reconnectMaxMs = other.reconnectMaxMs;
    tlsVerifyPeer = other.tlsVerifyPeer;
    tlsCaBundle = other.tlsCaBundle;
    allowInsecure = other.allowInsecure;
    pingInterval = other.pingInterval;
    idleTimeout = other.idleTimeout;
  }
  return *this;
}

WsConfig::~WsConfig() { secureWipe(apiKey); }

// ---------------------------------------------------------------------------

ReconnectBackoff::ReconnectBackoff(std::int64_t initialMs, std::int64_t maxMs, double jitter, std::uint64_t seed)
    // Negative settings would make the doubling run away below zero; they count as 0.
    : initialMs_(std::max<std::int64_t>(initialMs, 0)),
      maxMs_(std::max<std::int64_t>(maxMs, 0)),
      currentMs_(initialMs_),
      jitter_(jitter),
      rng_(seed) {}

std::int64_t ReconnectBackoff::nextDelayMs(std::int64_t previousSessionMs) {
  if (previousSessionMs >= 30000) currentMs_ = initialMs_;
  const std::int64_t base = currentMs_;
  const std::int64_t doubled = base > std::numeric_limits<std::int64_t>::max() / 2
                                   ? std::numeric_limits<std::int64_t>::max()
                                   : 2 * base;
  currentMs_ = std::min(maxMs_, doubled);
  if (jitter_ <= 0) return base;
  const double u = static_cast<double>(rng_() >> 11) * 0x1.0p-53;
  const double factor = 1.0 + (-jitter_ + u * (jitter_ - (-jitter_)));
  const double product = static_cast<double>(base) * factor;
  const std::int64_t delay = product >= 9.2e18 ? std::numeric_limits<std::int64_t>::max()
                                                : static_cast<std::int64_t>(product);
  return std::max<std::int64_t>(delay, 1);
}

std::optional<std::string> checkWsScheme(const std::string& url, bool allowInsecure) {
  const bool secure = url.rfind("wss://", 0) == 0;
  const bool plain = url.rfind("ws://", 0) == 0;
  if (secure || (plain && allowInsecure)) return std::nullopt;
  return "only wss:// endpoints are allowed (set allowInsecure for ws://): " + url;
}

std::optional<std::string> checkHandshakeValues(const WsConfig& config) {
  auto breaksHeader = [](const std::string& value) { return value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; };
  // The URL gives the request line and the Host header.
  if (breaksHeader(config.url)) return std::string("the endpoint URL contains CR, LF or NUL");
  if (breaksHeader(config.apiKey)) return std::string("the API key contains CR, LF or NUL");
  if (breaksHeader(config.userAgent)) return std::string("the user agent contains CR, LF or NUL");
  return std::nullopt;
}

namespace {

// A CA bundle is a few hundred kilobytes at most (the system's whole store is
// about 200 KB); the bound keeps a hostile file from taking the memory.
constexpr std::size_t kCaBundleLimit = 4u << 20;

constexpr std::size_t kLogTextLimit = 400;
constexpr std::size_t kMaxQueuedBytes = 64u << 20;  // bounded memory under a slow network
constexpr std::size_t kMaxIncomingMessage = 4u << 20;
constexpr std::size_t kReadPiece = 64u << 10;
constexpr int kMaxUnsentSystemBytes = 16 << 10;
// The stream masks (and deflates) a message through its write buffer, one
// WebSocket frame per buffer-full, each passed on as one write: buffer-fulls
// that fill a TLS record with the frame's header (at most 8 bytes at this size)
// go out as whole records and one system call each, where the library's 4 KB
// made four of each per record's worth.
constexpr std::size_t kTlsRecordBytes = 16u << 10;
constexpr std::size_t kWriteBufferBytes = kTlsRecordBytes - 8;

std::string shortened(std::string_view text) {
  if (text.size() <= kLogTextLimit) return platform::sanitizeUtf8(text);
  return platform::sanitizeUtf8(text.substr(0, kLogTextLimit)) + "...";
}

struct ParsedUrl {
  bool secure = false;
  std::string host;  // without brackets
  std::string port;
  std::string target;
  std::string hostHeader;
};

std::optional<ParsedUrl> parseUrl(const std::string& url, std::string* error) {
  ParsedUrl u;
  std::string_view rest(url);
  if (rest.rfind("wss://", 0) == 0) {
    u.secure = true;
    rest.remove_prefix(6);
  } else if (rest.rfind("ws://", 0) == 0) {
    rest.remove_prefix(5);
  }
  const auto slash = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) {
      *error = "invalid URL (unclosed '['): " + redactSecrets(url);
      return std::nullopt;
    }
    host = authority.substr(1, close - 1);
    if (close + 1 < authority.size() && authority[close + 1] == ':') port = authority.substr(close + 2);
  } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) {
    *error = "invalid URL (no host): " + redactSecrets(url);
    return std::nullopt;
  }
  u.host = std::string(host);
  u.port = port.empty() ? (u.secure ? "443" : "80") : std::string(port);
  if (const auto hash = path.find('#'); hash != std::string_view::npos) path = path.substr(0, hash);
  u.target = path.empty() ? "/" : (path.front() == '?' ? "/" + std::string(path) : std::string(path));
  u.hostHeader = std::string(authority);
  return u;
}

bool isIpLiteral(const std::string& host) {
  error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

using TlsWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;
using PlainWs = websocket::stream<beast::tcp_stream>;

// One connection attempt and, once open, one session.
struct Connection {
  std::unique_ptr<TlsWs> tls;
  std::unique_ptr<PlainWs> plain;
  template <class F>
  decltype(auto) visit(F&& f) {
    return tls ? f(*tls) : f(*plain);
  }
  beast::tcp_stream& tcp() { return tls ? beast::get_lowest_layer(*tls) : beast::get_lowest_layer(*plain); }
};

struct Outgoing {
  enum Kind { Text, Binary, Ping, Close } kind;
  std::string data;  // a binary message's head, or all of it
  std::vector<std::uint8_t> body;  // the rest of a binary message, written without joining
  bool liveFrame = false;
  std::chrono::steady_clock::time_point queuedAt{};
  std::size_t size() const { return data.size() + body.size(); }
};

// A live frame older than this is not worth sending: newer ones follow.
constexpr auto kLiveFrameMaxWait = std::chrono::milliseconds(1000);

bool stale(const Outgoing& item, std::chrono::steady_clock::time_point now) {
  return item.liveFrame && now - item.queuedAt > kLiveFrameMaxWait;
}

}  // namespace

// ---------------------------------------------------------------------------

class WsClient::Impl {
 public:
  asio::io_context ioc;
  std::thread thread;
  std::atomic<bool> connected{false};
  std::atomic<bool> started{false};
  std::atomic<bool> stopping{false};
  std::atomic<std::size_t> queuedBytes{0};

  std::mutex callbackMutex;
  std::function<void()> onOpen;
  std::function<void(std::string_view)> onText;
  std::function<void(const std::string&)> onClose;
  std::function<void(std::string_view)> onBinaryDiscarded;
  std::function<void(std::string_view)> onTextDiscarded;

  std::mutex stateMutex;
  std::unique_ptr<ReconnectBackoff> backoff;
  std::optional<std::chrono::steady_clock::time_point> sessionStart;

  // Touched only on the io thread.
  WsConfig config;
  std::unique_ptr<ssl::context> sslContext;
  std::string caError;
  std::shared_ptr<Connection> current;
  bool open = false;
  std::deque<Outgoing> queue;
  bool writing = false;
  std::unique_ptr<asio::steady_timer> waitTimer;
  std::unique_ptr<asio::steady_timer> pingTimer;
  std::unique_ptr<tcp::resolver> resolver;
  int failedAttempts = 0;

  std::shared_ptr<spdlog::logger> log = getLogger("ws");

  template <class T>
  T copyCallback(const T& cb) {
    std::lock_guard lock(callbackMutex);
    return cb;
  }

  // The TLS context for this session. A CA bundle that is there but is no
  // regular file within its bound refuses the start (the text is returned):
  // it cannot turn into a bundle while the session retries. A missing or
  // unusable bundle fails each connection attempt instead.
  std::string buildSslContext() {
    sslContext = std::make_unique<ssl::context>(ssl::context::tls_client);
    SSL_CTX_set_min_proto_version(sslContext->native_handle(), TLS1_2_VERSION);
    caError.clear();
    if (!config.tlsVerifyPeer) {
      sslContext->set_verify_mode(ssl::verify_none);
      return {};
    }
    sslContext->set_verify_mode(ssl::verify_peer);
    error_code ec;
    if (config.tlsCaBundle.empty()) {
      sslContext->set_default_verify_paths(ec);
      if (ec) caError = "cannot use the system certificate store: " + ec.message();
      return {};
    }
    const std::string what = "cannot load CA bundle '" + config.tlsCaBundle + "': ";
    std::string pem;
    switch (platform::readRegularFile(config.tlsCaBundle, kCaBundleLimit, &pem)) {
      case platform::FileRead::Missing: caError = what + std::strerror(ENOENT); break;
      case platform::FileRead::Unreadable: return what + "not a regular file of at most 4 MiB";
      case platform::FileRead::Read:
        if (!addCertificateAuthorities(pem, ec)) caError = what + ec.message();
        break;
    }
    return {};
  }

  // Every certificate and revocation list of a PEM bundle into the context's
  // store, as OpenSSL's own file loader takes them.
  bool addCertificateAuthorities(const std::string& pem, error_code& ec) {
    ERR_clear_error();
    const std::unique_ptr<BIO, int (*)(BIO*)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    X509_STORE* store = SSL_CTX_get_cert_store(sslContext->native_handle());
    const std::unique_ptr<STACK_OF(X509_INFO), void (*)(STACK_OF(X509_INFO)*)> infos(
        bio ? PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr) : nullptr,
        [](STACK_OF(X509_INFO)* list) { sk_X509_INFO_pop_free(list, X509_INFO_free); });
    int added = 0;
    bool stored = infos && store;
    for (int i = 0; stored && i < sk_X509_INFO_num(infos.get()); ++i) {
      const X509_INFO* info = sk_X509_INFO_value(infos.get(), i);
      if (info->x509) {
        stored = X509_STORE_add_cert(store, info->x509) == 1;
        ++added;
      }
      if (stored && info->crl) {
        stored = X509_STORE_add_crl(store, info->crl) == 1;
        ++added;
      }
    }
    if (stored && added > 0) return true;
    const unsigned long error = ERR_get_error();
    ec = error != 0 ? error_code(static_cast<int>(error), asio::error::get_ssl_category())
                    : error_code(static_cast<int>(ERR_PACK(ERR_LIB_X509, 0, X509_R_NO_CERTIFICATE_OR_CRL_FOUND)),
                                 asio::error::get_ssl_category());
    return false;
  }

  // -- sending (io thread) --------------------------------------------------

  // A binary message accepted by sendBinary that will never be written: its
  // sender counted it as sent, and a snapshot among them was promised.
  // A text among them may be one the controller keeps for the next session.
  void discarded(const Outgoing& item) {
    if (item.kind == Outgoing::Binary) {
      if (auto cb = copyCallback(onBinaryDiscarded)) cb(item.data);
    } else if (item.kind == Outgoing::Text) {
      if (auto cb = copyCallback(onTextDiscarded)) cb(item.data);
    }
  }

  void enqueue(Outgoing item) {
    if (!open || !current) {
      queuedBytes -= item.size();
      discarded(item);
      return;
    }
    queue.push_back(std::move(item));
    dropStaleLiveFrames();
    pump();
  }

  // Live frames that waited too long go before their turn, so that a peer
  // that stops reading for a while holds up about a second of them, not more.
  // A frame being written stays.
  void dropStaleLiveFrames() {
    const auto now = std::chrono::steady_clock::now();
    std::size_t dropped = 0;
    for (auto it = queue.begin() + (writing ? 1 : 0); it != queue.end();) {
      if (!stale(*it, now)) {
        ++it;
        continue;
      }
      queuedBytes -= it->size();
      discarded(*it);
      it = queue.erase(it);
      ++dropped;
    }
    if (dropped > 0) log->debug("dropped {} live frame(s) that waited over {} ms", dropped, kLiveFrameMaxWait.count());
  }

  void finishWrite(const std::shared_ptr<Connection>& conn, const error_code& ec) {
    if (conn != current) return;  // an older session's write; its queue is gone
    writing = false;
    if (!queue.empty()) {
      queuedBytes -= queue.front().size();
      if (ec) discarded(queue.front());
      queue.pop_front();
    }
    if (ec) {
      log->warn("send failed: {}", ec.message());
      dropQueue();
      return;
    }
    pump();
  }

  void pump() {
    if (writing || !current || !open) return;
    dropStaleLiveFrames();
    if (queue.empty()) return;
    writing = true;
    auto conn = current;
    Outgoing& item = queue.front();
    auto done = [this, conn](error_code ec, std::size_t = 0) { finishWrite(conn, ec); };
    conn->visit([&](auto& s) {
      switch (item.kind) {
        case Outgoing::Text:
          s.text(true);
          s.async_write(asio::buffer(item.data), done);
          break;
        case Outgoing::Binary:
          s.binary(true);
          s.async_write(std::array<asio::const_buffer, 2>{asio::buffer(item.data), asio::buffer(item.body)}, done);
          break;
        case Outgoing::Ping:
          s.async_ping({}, [done](error_code ec) { done(ec); });
          break;
        case Outgoing::Close:
          s.async_close(websocket::close_reason(websocket::close_code::normal, "Normal closure"),
                        [done](error_code ec) { done(ec); });
          break;
      }
    });
  }

  // Everything not yet being written; a write in flight finishes first.
  void dropPending() {
    const std::size_t keep = writing ? 1 : 0;
    while (queue.size() > keep) {
      queuedBytes -= queue.back().size();
      discarded(queue.back());
      queue.pop_back();
    }
  }

  void dropQueue() {
    for (auto& item : queue) {
      queuedBytes -= item.size();
      discarded(item);
    }
    queue.clear();
    writing = false;
  }

  // -- connection (io thread) -----------------------------------------------

  asio::awaitable<std::shared_ptr<Connection>> connectOnce(std::string& failure) {
    auto executor = co_await asio::this_coro::executor;
    if (!caError.empty()) {
      failure = caError;
      co_return nullptr;
    }
    std::string urlError;
    const auto url = parseUrl(config.url, &urlError);
    if (!url) {
      failure = urlError;
      co_return nullptr;
    }
    error_code ec;
    resolver = std::make_unique<tcp::resolver>(executor);
    const auto endpoints =
        co_await resolver->async_resolve(url->host, url->port, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      failure = "cannot resolve " + url->host + ": " + ec.message();
      co_return nullptr;
    }
    auto conn = std::make_shared<Connection>();
    if (url->secure) {
      conn->tls = std::make_unique<TlsWs>(executor, *sslContext);
    } else {
      conn->plain = std::make_unique<PlainWs>(executor);
    }
    current = conn;  // so that stop can abort the attempt
    conn->tcp().expires_after(std::chrono::seconds(30));
    co_await conn->tcp().async_connect(endpoints, asio::redirect_error(asio::use_awaitable, ec));
    if (ec || stopping) {
      failure = "cannot connect to " + url->host + ":" + url->port + ": " + ec.message();
      co_return nullptr;
    }
    // Every write is a whole message of a live stream: held back by Nagle's
    // algorithm until the peer's delayed acknowledgement, a frame arrives tens
    // of milliseconds late, and nothing gains from the coalescing.
    conn->tcp().socket().set_option(tcp::no_delay(true), ec);
    if (ec) log->warn("TCP_NODELAY not set: {}", ec.message());
    ec = {};
#if defined(TCP_NOTSENT_LOWAT)
    // Unsent bytes wait in our queue, where a stale live frame can still be
    // dropped, rather than in the system's send buffer, where it cannot.
    conn->tcp().socket().set_option(
        asio::detail::socket_option::integer<IPPROTO_TCP, TCP_NOTSENT_LOWAT>(kMaxUnsentSystemBytes), ec);
    ec = {};
#endif
    if (url->secure) {
      auto& stream = conn->tls->next_layer();
      // SNI carries names only, never address literals.
      if (!isIpLiteral(url->host)) SSL_set_tlsext_host_name(stream.native_handle(), url->host.c_str());
      // OpenSSL's own host check, which records a mismatch as such in the verify result.
      if (config.tlsVerifyPeer) {
        X509_VERIFY_PARAM* param = SSL_get0_param(stream.native_handle());
        if (isIpLiteral(url->host)) {
          X509_VERIFY_PARAM_set1_ip_asc(param, url->host.c_str());
        } else {
          X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
          X509_VERIFY_PARAM_set1_host(param, url->host.c_str(), url->host.size());
        }
      }
      co_await stream.async_handshake(ssl::stream_base::client, asio::redirect_error(asio::use_awaitable, ec));
      if (ec || stopping) {
        failure = "TLS handshake with " + url->host + ":" + url->port + " failed: " + ec.message();
        const long verify = SSL_get_verify_result(stream.native_handle());
        if (verify == X509_V_ERR_HOSTNAME_MISMATCH || verify == X509_V_ERR_IP_ADDRESS_MISMATCH) {
          failure += " (the server certificate does not match the expected host '" + url->host + "')";
        } else if (verify != X509_V_OK) {
          failure += std::string(" (") + X509_verify_cert_error_string(verify) + ")";
        }
        co_return nullptr;
      }
    }
    conn->tcp().expires_never();
    const std::string userAgent = config.userAgent;
    const std::string authorization = config.apiKey.empty() ? std::string() : "Bearer " + config.apiKey;
    websocket::response_type response;
    co_await conn->visit([&](auto& s) {
      websocket::stream_base::timeout timeouts{};
      timeouts.handshake_timeout = std::chrono::seconds(10);
      // Every half idle time the stream pings a peer heard from since its last
      // look (a pong counts) and drops one that answered nothing since then.
      timeouts.idle_timeout = config.idleTimeout;
      timeouts.keep_alive_pings = true;
      s.set_option(timeouts);
      // The library deflates every message alike or none, and frame messages
      // carry JPEG, which does not compress: stored blocks keep the extension
      // for text at next to no cost for frames.
      websocket::permessage_deflate deflate;
      deflate.client_enable = true;
      deflate.compLevel = 0;
      s.set_option(deflate);
      s.read_message_max(0);  // no limit of the stream's own: readLoop enforces kMaxIncomingMessage
      s.write_buffer_bytes(kWriteBufferBytes);
      s.set_option(websocket::stream_base::decorator([userAgent, authorization](websocket::request_type& req) {
        req.set(beast::http::field::user_agent, userAgent);
        if (!authorization.empty()) req.set(beast::http::field::authorization, authorization);
      }));
      return s.async_handshake(response, url->hostHeader, url->target,
                               asio::redirect_error(asio::use_awaitable, ec));
    });
    if (ec || stopping) {
      failure = "WebSocket handshake with " + url->host + ":" + url->port + " failed: " + ec.message();
      if (response.result_int() != 0) {
        const auto why = response.reason();
        failure += " (HTTP " + std::to_string(response.result_int()) + " " + std::string(why.data(), why.size()) + ")";
      }
      co_return nullptr;
    }
    co_return conn;
  }

  asio::awaitable<void> pingLoop(std::shared_ptr<Connection> conn) {
    for (;;) {
      error_code ec;
      pingTimer->expires_after(config.pingInterval);
      co_await pingTimer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
      if (ec || conn != current || !open) co_return;
      enqueue(Outgoing{Outgoing::Ping, {}, {}});
    }
  }

  // Reads until the session ends; the close code and reason.
  asio::awaitable<std::pair<int, std::string>> readLoop(std::shared_ptr<Connection> conn) {
    beast::flat_buffer buffer;
    for (;;) {
      error_code ec;
      buffer.clear();
      // Read in pieces and enforce the size limit here: when the stream's own
      // limit strikes, the close code it sends is lost behind the teardown's error.
      bool tooBig = false;
      do {
        co_await conn->visit([&](auto& s) {
          return s.async_read_some(buffer, kReadPiece, asio::redirect_error(asio::use_awaitable, ec));
        });
        if (!ec && buffer.size() > kMaxIncomingMessage) tooBig = true;
      } while (!ec && !tooBig && !conn->visit([](auto& s) { return s.is_message_done(); }));
      if (tooBig) {
        log->warn("incoming message exceeds {} bytes: closing with code 1009 (message too big)", kMaxIncomingMessage);
        co_await conn->visit([&](auto& s) {
          return s.async_close(websocket::close_reason(websocket::close_code::too_big, "message too big"),
                               asio::redirect_error(asio::use_awaitable, ec));
        });
        co_return std::make_pair(static_cast<int>(websocket::close_code::too_big),
                                 std::string("incoming message too big; close code 1009 sent"));
      }
      if (ec) {
        if (ec == websocket::error::closed) {
          const auto reason = conn->visit([](auto& s) { return s.reason(); });
          co_return std::make_pair(static_cast<int>(reason.code), std::string(reason.reason.c_str()));
        }
        co_return std::make_pair(1006, "connection lost: " + ec.message());
      }
      const bool text = conn->visit([](auto& s) { return s.got_text(); });
      const auto data = buffer.cdata();
      const std::string_view payload(static_cast<const char*>(data.data()), data.size());
      if (!text) {
        log->debug("<= BIN  ({} bytes)", payload.size());
        continue;
      }
      log->debug("<= TEXT ({} bytes): {}", payload.size(), shortened(payload));
      if (auto cb = copyCallback(onText)) cb(payload);
    }
  }

  asio::awaitable<void> sleepFor(std::int64_t ms) {
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(asio::steady_timer::duration::max() / 2);
    waitTimer->expires_after(std::min(std::chrono::milliseconds(ms), limit));
    error_code ec;
    co_await waitTimer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }

  // The wait after a failed attempt: doubling from the initial delay, at least 100 ms.
  std::int64_t retryDelayMs() {
    const std::int64_t base = std::max<std::int64_t>(config.reconnectInitialMs, 100);
    const std::int64_t cap = std::max<std::int64_t>(config.reconnectMaxMs, base);
    std::int64_t delay = base;
    for (int i = 0; i < failedAttempts && delay < cap; ++i) delay *= 2;
    ++failedAttempts;
    return std::min(delay, cap);
  }

  asio::awaitable<void> run() {
    while (!stopping) {
      std::string failure;
      auto conn = co_await connectOnce(failure);
      if (stopping) break;
      if (!conn) {
        current.reset();
        connected = false;
        log->error("error: {}", failure);
        co_await sleepFor(retryDelayMs());
        continue;
      }
      failedAttempts = 0;
      open = true;
      connected = true;
      {
        std::lock_guard lock(stateMutex);
        sessionStart = std::chrono::steady_clock::now();
      }
      log->info("connected: {}", redactSecrets(config.url));
      if (auto cb = copyCallback(onOpen)) cb();
      asio::co_spawn(ioc, pingLoop(conn), asio::detached);
      pump();

      const auto [code, reason] = co_await readLoop(conn);
      open = false;
      connected = false;
      pingTimer->cancel();
      current.reset();  // late completions of this session's writes find it gone
      dropQueue();
      log->warn("closed (code={}, reason='{}')", code, platform::sanitizeUtf8(reason));
      std::int64_t sessionMs = 0;
      {
        std::lock_guard lock(stateMutex);
        if (sessionStart) {
          sessionMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                            *sessionStart)
                          .count();
        }
        sessionStart.reset();
      }
      if (auto cb = copyCallback(onClose)) cb(reason);
      if (stopping) break;
      std::int64_t delay;
      {
        std::lock_guard lock(stateMutex);
        if (!backoff) break;
        delay = backoff->nextDelayMs(sessionMs);
      }
      log->info("reconnecting in {} ms (previous session lasted {} ms)", delay, sessionMs);
      co_await sleepFor(delay);
    }
  }

  // On the io thread: end the session or abort the attempt in progress.
  void beginStop() {
    waitTimer->cancel();
    pingTimer->cancel();
    if (resolver) resolver->cancel();
    if (!current) return;
    if (open) {
      dropPending();
      queue.push_back(Outgoing{Outgoing::Close, {}, {}});
      pump();
    } else {
      error_code ec;
      current->tcp().socket().close(ec);
    }
  }
};

// ---------------------------------------------------------------------------

WsClient::WsClient() : impl_(std::make_unique<Impl>()) {}

WsClient::~WsClient() {
  stop();
  impl_.reset();
}

void WsClient::setOnOpen(std::function<void()> callback) {
  std::lock_guard lock(impl_->callbackMutex);
  impl_->onOpen = std::move(callback);
}

void WsClient::setOnBinaryDiscarded(std::function<void(std::string_view)> callback) {
  std::lock_guard lock(impl_->callbackMutex);
  impl_->onBinaryDiscarded = std::move(callback);
}

void WsClient::setOnTextDiscarded(std::function<void(std::string_view)> callback) {
  std::lock_guard lock(impl_->callbackMutex);
  impl_->onTextDiscarded = std::move(callback);
}

void WsClient::setOnText(std::function<void(std::string_view)> callback) {
  std::lock_guard lock(impl_->callbackMutex);
  impl_->onText = std::move(callback);
}

void WsClient::setOnClose(std::function<void(const std::string&)> callback) {
  std::lock_guard lock(impl_->callbackMutex);
  impl_->onClose = std::move(callback);
}

bool WsClient::start(const WsConfig& config, std::string* error) {
  Impl& d = *impl_;
  if (d.started.exchange(true)) {
    if (error) *error = "WsClient::start() already called";
    return false;
  }
  if (auto refused = checkWsScheme(config.url, config.allowInsecure)) {
    if (error) *error = redactSecrets(*refused);
    d.started = false;
    return false;
  }
  if (auto refused = checkHandshakeValues(config)) {
    if (error) *error = *refused;
    d.started = false;
    return false;
  }
  if (config.url.rfind("ws://", 0) == 0) {
    d.log->warn("connecting over plaintext ws:// \xE2\x80\x94 allowed only because allowInsecure=true");
  }
  d.config = config;
  {
    std::lock_guard lock(d.stateMutex);
    d.stopping = false;
    d.sessionStart.reset();
    d.backoff = std::make_unique<ReconnectBackoff>(config.reconnectInitialMs, config.reconnectMaxMs, 0.2,
                                                   std::random_device{}());
  }
  if (!config.tlsVerifyPeer) d.log->warn("TLS peer verification is DISABLED \xE2\x80\x94 do not use in production");
  if (std::string refused = d.buildSslContext(); !refused.empty()) {
    if (error) *error = refused;
    d.sslContext.reset();
    d.started = false;
    return false;
  }
  d.failedAttempts = 0;
  d.queuedBytes = 0;
  d.ioc.restart();
  d.waitTimer = std::make_unique<asio::steady_timer>(d.ioc);
  d.pingTimer = std::make_unique<asio::steady_timer>(d.ioc);
  asio::co_spawn(d.ioc, d.run(), [&d](std::exception_ptr failure) {
    if (failure) {
      try {
        std::rethrow_exception(failure);
      } catch (const std::exception& e) {
        d.log->error("connection loop ended: {}", e.what());
      }
    }
    d.ioc.stop();
  });
  d.thread = std::thread([&d] {
    nameThisThread("qz-ws");
    d.ioc.run();
  });
  d.log->info("WsClient started -> {}", redactSecrets(config.url));
  return true;
}

void WsClient::stop() {
  Impl& d = *impl_;
  if (!d.started.exchange(false)) return;
  {
    std::lock_guard lock(d.stateMutex);
    d.stopping = true;
  }
  asio::post(d.ioc, [&d] { d.beginStop(); });
  if (d.thread.joinable()) d.thread.join();
  d.connected = false;
  d.current.reset();
  d.queue.clear();
  d.writing = false;
  d.open = false;
  d.resolver.reset();
  d.waitTimer.reset();
  d.pingTimer.reset();
  d.config = WsConfig();
}

void WsClient::sendText(std::string text) {
  Impl& d = *impl_;
  d.log->debug("=> TEXT ({} bytes): {}", text.size(), shortened(text));
  if (!platform::isValidUtf8(text)) text = platform::sanitizeUtf8(text);  // peers reject broken text frames
  const std::size_t size = text.size();
  if (!d.connected || d.queuedBytes + size > kMaxQueuedBytes) {
    d.log->warn("sendText failed (payload size={})", size);
    if (auto cb = d.copyCallback(d.onTextDiscarded)) cb(text);
    return;
  }
  d.queuedBytes += size;
  asio::post(d.ioc, [&d, item = Outgoing{Outgoing::Text, std::move(text), {}}]() mutable { d.enqueue(std::move(item)); });
}

bool WsClient::sendBinary(const std::vector<std::uint8_t>& message) {
  return sendBinary(std::span<const std::uint8_t>(message), {}, false);
}

bool WsClient::sendBinary(std::span<const std::uint8_t> head, std::vector<std::uint8_t>&& body, bool liveFrame) {
  Impl& d = *impl_;
  const std::size_t size = head.size() + body.size();
  if (!d.connected) return false;
  if (d.queuedBytes + size > kMaxQueuedBytes) return false;
  d.log->debug("=> BIN  ({} bytes; first16=...)", size);
  d.queuedBytes += size;
  Outgoing item{Outgoing::Binary, std::string(reinterpret_cast<const char*>(head.data()), head.size()), std::move(body),
                liveFrame, std::chrono::steady_clock::now()};
  asio::post(d.ioc, [&d, item = std::move(item)]() mutable { d.enqueue(std::move(item)); });
  return true;
}

bool WsClient::connected() const { return impl_->connected; }

}  // namespace qzbridge
