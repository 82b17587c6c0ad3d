// qz-cloud-endpoint: a loopback cloud endpoint for checking a bridge installation
// and for the bridge's integration tests. It listens for WebSocket connections
// over TLS, prints what the bridge sends (one line per event on standard
// output), sends JSON-RPC commands from its command line, a script file or its
// standard input, and saves received frames.
#include <utility>  // before Asio: its awaitable header misses it

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "certificate.h"
#include "platform/regular_file.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Stream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

namespace {

struct Options {
  std::string host = "127.0.0.1";
  unsigned short port = 8443;
  std::filesystem::path certDir = "cloud-endpoint-cert";
  std::string certFile, keyFile, certName, apiKey;
  std::string certPem, keyPem;  // --cert and --key as read, or as generated
  int recvBuffer = 0;  // bytes; 0: the system's choice
  bool deflate = true;  // offer per-message deflate
  bool generateOnly = false;
  std::vector<std::string> sends;
  std::vector<std::string> scriptLines;
  std::filesystem::path framesDir;
};

void usage() {
  std::cerr << "usage: qz-cloud-endpoint [--host ADDR] [--port N (0: any free port)]\n"
               "         [--cert-dir DIR | --cert FILE --key FILE] [--cert-name NAME] [--generate-cert-only]\n"
               "         [--api-key KEY] [--send JSON]... [--script FILE] [--frames-dir DIR]\n"
               "         [--recv-buffer BYTES] [--no-deflate]\n"
               "Commands (script lines and standard input): a JSON text to send, 'sleep MS',\n"
               "'close [CODE [REASON]]', 'drop' (cut the connection without a close frame),\n"
               "'pause MS' (read nothing for a while, as a slow peer would).\n";
}

// The whole text as a decimal integer within [lo, hi], or nothing.
std::optional<long long> integerIn(std::string_view text, long long lo, long long hi) {
  long long v = 0;
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, v);
  if (text.empty() || ec != std::errc() || stop != end || v < lo || v > hi) return std::nullopt;
  return v;
}

// Certificates, keys and scripts are kilobytes; a file that is no regular
// file (a FIFO would stall the endpoint before it listens) is refused.
constexpr std::size_t kTextFileLimit = 4u << 20;

bool readTextFile(const std::string& file, std::string* text) {
  return platform::readRegularFile(file, kTextFileLimit, text) == platform::FileRead::Read;
}

// A folder, or nothing yet (it is made when first needed).
bool folderOrNone(const std::string& path) {
  std::error_code ec;
  const auto kind = std::filesystem::status(path, ec).type();
  return !path.empty() && (kind == std::filesystem::file_type::not_found || kind == std::filesystem::file_type::directory);
}

// What `sleep MS` and `pause MS` wait: up to a day.
std::optional<long long> millisAfter(std::string_view line, std::string_view command) {
  return integerIn(line.substr(command.size()), 0, 24LL * 3600 * 1000);
}

enum class Parsed { Run, Help, Refused };

// Every option and value is checked before anything is opened or written.
Parsed parseArgs(int argc, char** argv, Options& o) {
  const auto refuse = [](const std::string& why) {
    std::cerr << "qz-cloud-endpoint: " << why << "\n";
    return Parsed::Refused;
  };
  static const std::set<std::string, std::less<>> valued = {"--host",    "--port",   "--cert-dir",   "--cert",
                                                            "--key",     "--cert-name", "--api-key", "--send",
                                                            "--script",  "--frames-dir", "--recv-buffer"};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") return Parsed::Help;
    if (a == "--generate-cert-only") {
      o.generateOnly = true;
      continue;
    }
    if (a == "--no-deflate") {
      o.deflate = false;
      continue;
    }
    if (!valued.count(a)) return refuse("unknown option " + a);
    if (i + 1 >= argc) return refuse("missing value for " + a);
    const std::string v = argv[++i];
    if (a == "--host") {
      error_code ec;
      asio::ip::make_address(v, ec);
      if (ec) return refuse("bad value for --host: " + v + " (an IP address)");
      o.host = v;
    } else if (a == "--port") {
      const auto port = integerIn(v, 0, 65535);
      if (!port) return refuse("bad value for --port: " + v + " (0 to 65535)");
      o.port = static_cast<unsigned short>(*port);
    } else if (a == "--recv-buffer") {
      const auto bytes = integerIn(v, 0, std::numeric_limits<int>::max());
      if (!bytes) return refuse("bad value for --recv-buffer: " + v + " (0 to 2147483647 bytes)");
      o.recvBuffer = static_cast<int>(*bytes);
    } else if (a == "--cert-dir") {
      if (!folderOrNone(v)) return refuse("bad value for --cert-dir: " + v + " (not a folder)");
      o.certDir = v;
    }
    else if (a == "--cert") o.certFile = v;
    else if (a == "--key") o.keyFile = v;
    else if (a == "--cert-name") o.certName = v;
    else if (a == "--api-key") o.apiKey = v;
    else if (a == "--send") o.sends.push_back(v);
    else if (a == "--script") {
      // Read once, here: a script that cannot be read is refused before anything is opened.
      std::string text;
      if (!readTextFile(v, &text)) return refuse("cannot read the script " + v);
      o.scriptLines.clear();
      std::istringstream in(text);
      for (std::string line; std::getline(in, line);) o.scriptLines.push_back(line);
    }
    else if (a == "--frames-dir") {
      if (!folderOrNone(v)) return refuse("bad value for --frames-dir: " + v + " (not a folder)");
      o.framesDir = v;
    }
  }
  if (o.certFile.empty() != o.keyFile.empty()) return refuse("--cert and --key go together");
  // Read here, so that the listening socket opens only with a certificate in hand.
  if (!o.certFile.empty() && !readTextFile(o.certFile, &o.certPem))
    return refuse("cannot read the certificate " + o.certFile);
  if (!o.keyFile.empty() && !readTextFile(o.keyFile, &o.keyPem)) return refuse("cannot read the key " + o.keyFile);
  return Parsed::Run;
}

std::mutex outMutex;
void say(const std::string& line) {
  std::lock_guard lock(outMutex);
  std::cout << line << std::endl;
}

std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(static_cast<unsigned char>(c) < 0x20 ? '?' : c);
  }
  return out + "\"";
}

// Long texts are echoed by their beginning and size.
std::string echoed(std::string_view text) {
  if (text.size() <= 4096) return std::string(text);
  std::string head(text.substr(0, 200));
  for (char& c : head)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  return head + "... (" + std::to_string(text.size()) + " bytes)";
}

std::uint64_t nowMs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

std::uint64_t readLe(const unsigned char* p, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

class Server;

// One accepted connection; commands reach it on the io thread.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Server& server, tcp::socket socket, ssl::context& ctx, int number)
      : server_(server), ws_(std::move(socket), ctx), number_(number) {}

  // The session keeps itself alive through `self` (a coroutine parameter lives in its frame).
  asio::awaitable<void> run(std::shared_ptr<Session> self);
  void command(const std::string& line);
  bool open() const { return open_; }

 private:
  void queueText(std::string text);
  void pump();
  asio::awaitable<void> runScript(std::shared_ptr<Session> self, std::vector<std::string> lines);
  std::string tag() const { return "#" + std::to_string(number_); }

  Server& server_;
  Stream ws_;
  int number_;
  bool open_ = false;
  std::deque<std::string> queue_;
  bool writing_ = false;
  int frames_ = 0;
  std::chrono::steady_clock::time_point pausedUntil_{};
};

class Server {
 public:
  Server(asio::io_context& ioc, Options options) : ioc_(ioc), options_(std::move(options)) {}
  const Options& options() const { return options_; }
  asio::io_context& ioc() { return ioc_; }
  std::shared_ptr<Session> current;

 private:
  asio::io_context& ioc_;
  Options options_;
};

asio::awaitable<void> Session::run(std::shared_ptr<Session> self) {
  const Options& o = server_.options();
  error_code ec;
  beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(15));
  co_await ws_.next_layer().async_handshake(ssl::stream_base::server, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) {
    say("tls-failed " + tag() + " " + ec.message());
    co_return;
  }
  http::request<http::string_body> request;
  beast::flat_buffer buffer;
  co_await http::async_read(ws_.next_layer(), buffer, request, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) {
    say("lost " + tag() + " before the upgrade: " + ec.message());
    co_return;
  }
  beast::get_lowest_layer(ws_).expires_never();
  const auto authHeader = request[http::field::authorization];
  const std::string auth(authHeader.data(), authHeader.size());
  std::string authState = auth.empty() ? "none" : (auth.rfind("Bearer ", 0) == 0 ? "present" : "malformed");
  if (!o.apiKey.empty()) authState = auth == "Bearer " + o.apiKey ? "ok" : (auth.empty() ? "none" : "wrong");
  const auto ua = request[http::field::user_agent];
  const auto ext = request[http::field::sec_websocket_extensions];
  const bool deflate = std::string_view(ext.data(), ext.size()).find("permessage-deflate") != std::string_view::npos;
  if (!websocket::is_upgrade(request) || (!o.apiKey.empty() && authState != "ok")) {
    const auto status = websocket::is_upgrade(request) ? http::status::unauthorized : http::status::bad_request;
    http::response<http::string_body> response{status, request.version()};
    response.set(http::field::www_authenticate, "Bearer");
    response.body() = "refused\n";
    response.prepare_payload();
    co_await http::async_write(ws_.next_layer(), response, asio::redirect_error(asio::use_awaitable, ec));
    say("rejected " + tag() + " status=" + std::to_string(static_cast<int>(status)) + " auth=" + authState);
    co_return;
  }
  websocket::permessage_deflate pmd;
  pmd.server_enable = o.deflate;
  ws_.set_option(pmd);
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.read_message_max(64u << 20);
  co_await ws_.async_accept(request, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) {
    say("lost " + tag() + " in the upgrade: " + ec.message());
    co_return;
  }
  open_ = true;
  server_.current = self;
  say("connect " + tag() + " auth=" + authState + " user-agent=" + quoted(std::string_view(ua.data(), ua.size())) +
      " deflate=" + (deflate ? "yes" : "no") + " target=" + std::string(request.target()));

  std::vector<std::string> startup = o.sends;
  startup.insert(startup.end(), o.scriptLines.begin(), o.scriptLines.end());
  if (!startup.empty()) asio::co_spawn(ws_.get_executor(), runScript(self, std::move(startup)), asio::detached);

  for (;;) {
    buffer.clear();
    if (pausedUntil_ > std::chrono::steady_clock::now()) {
      asio::steady_timer timer(ws_.get_executor());
      timer.expires_at(pausedUntil_);
      co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      say("resumed " + tag());
    }
    co_await ws_.async_read(buffer, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      open_ = false;
      if (ec == websocket::error::closed) {
        say("closed " + tag() + " code=" + std::to_string(ws_.reason().code) +
            " reason=" + quoted(ws_.reason().reason.c_str()));
      } else {
        say("lost " + tag() + " " + ec.message());
      }
      co_return;
    }
    const auto data = buffer.cdata();
    const auto* bytes = static_cast<const unsigned char*>(data.data());
    if (ws_.got_text()) {
      say("text " + tag() + " " + std::string(reinterpret_cast<const char*>(bytes), data.size()));
      continue;
    }
    std::ostringstream line;
    line << "binary " << tag() << " bytes=" << data.size();
    if (data.size() >= 24 && std::memcmp(bytes, "QZBC", 4) == 0) {
      line << " version=" << int(bytes[4]) << " kind=" << int(bytes[5]) << " corr=" << readLe(bytes + 8, 8)
           << " sentAtMs=" << readLe(bytes + 16, 8)
           << " ageMs=" << static_cast<std::int64_t>(nowMs() - readLe(bytes + 16, 8));
      if (!o.framesDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(o.framesDir, ec);
        const auto path = o.framesDir / ("frame-" + std::to_string(number_) + "-" + std::to_string(++frames_) +
                                         (bytes[5] == 1 ? "-snapshot" : "-live") + ".jpg");
        // A frame that did not reach the disk whole (a full disk, a folder gone) is said so.
        if (platform::writeRegularFile(path, bytes + 24, data.size() - 24))
          line << " saved=" << path.string();
        else
          line << " unsaved=" << path.string();
      }
    }
    say(line.str());
  }
}

asio::awaitable<void> Session::runScript(std::shared_ptr<Session> self, std::vector<std::string> lines) {
  for (const std::string& line : lines) {
    if (line.rfind("sleep ", 0) == 0) {
      const auto ms = millisAfter(line, "sleep ");
      if (!ms) {
        say("bad command: " + line);
        continue;
      }
      asio::steady_timer timer(ws_.get_executor());
      timer.expires_after(std::chrono::milliseconds(*ms));
      error_code ec;
      co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      continue;
    }
    self->command(line);
  }
}

void Session::command(const std::string& line) {
  if (!open_ || line.empty()) return;
  if (line == "drop") {
    open_ = false;
    error_code ec;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(ws_).socket().close(ec);
    say("dropped " + tag());
    return;
  }
  if (line.rfind("pause ", 0) == 0) {
    const auto ms = millisAfter(line, "pause ");
    if (!ms) {
      say("bad command: " + line);
      return;
    }
    pausedUntil_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(*ms);
    say("paused " + tag());
    return;
  }
  if (line.rfind("close", 0) == 0) {
    std::istringstream in(line.substr(5));
    std::string codeText, reason;
    in >> codeText;
    std::getline(in >> std::ws, reason);
    // The codes a peer may send in a close frame.
    const auto code = codeText.empty() ? std::optional<long long>(1000) : integerIn(codeText, 1000, 4999);
    if (!code) {
      say("bad command: " + line);
      return;
    }
    open_ = false;
    auto self = shared_from_this();
    websocket::close_reason why;
    why.code = static_cast<std::uint16_t>(*code);
    why.reason = reason.substr(0, 120);
    ws_.async_close(why, [self](error_code) {});
    say("closing " + tag() + " code=" + std::to_string(*code));
    return;
  }
  queueText(line);
}

void Session::queueText(std::string text) {
  say("sent " + tag() + " " + echoed(text));
  queue_.push_back(std::move(text));
  pump();
}

void Session::pump() {
  if (writing_ || queue_.empty() || !open_) return;
  writing_ = true;
  ws_.text(true);
  auto self = shared_from_this();
  ws_.async_write(asio::buffer(queue_.front()), [self](error_code ec, std::size_t) {
    self->writing_ = false;
    self->queue_.pop_front();
    if (!ec) self->pump();
  });
}

asio::awaitable<void> acceptLoop(Server& server, tcp::acceptor& acceptor, ssl::context& ctx) {
  int number = 0;
  for (;;) {
    error_code ec;
    tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    auto session = std::make_shared<Session>(server, std::move(socket), ctx, ++number);
    asio::co_spawn(server.ioc(), session->run(session), asio::detached);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A frame that cannot grow its file past a size limit is reported, not fatal.
  std::signal(SIGXFSZ, SIG_IGN);
  Options options;
  switch (parseArgs(argc, argv, options)) {
    case Parsed::Help:
      usage();
      return 0;
    case Parsed::Refused:
      usage();
      return 2;
    case Parsed::Run:
      break;
  }
  std::string certFile = options.certFile;
  if (certFile.empty()) {
    std::string error;
    if (!cloudendpoint::writeSelfSignedCertificate(options.certDir, options.certName, &options.certPem,
                                                   &options.keyPem, &error)) {
      std::cerr << "qz-cloud-endpoint: " << error << "\n";
      return 1;
    }
    certFile = (options.certDir / "cert.pem").string();
    if (options.generateOnly) {
      say("certificate " + certFile);
      return 0;
    }
  }
  try {
    asio::io_context ioc;
    ssl::context ctx(ssl::context::tls_server);
    ctx.use_certificate_chain(asio::buffer(options.certPem));
    ctx.use_private_key(asio::buffer(options.keyPem), ssl::context::pem);
    Server server(ioc, options);
    const tcp::endpoint at(asio::ip::make_address(options.host), options.port);
    tcp::acceptor acceptor(ioc, at.protocol());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    // Accepted sockets inherit it; set before listening so that the window is sized to it.
    if (options.recvBuffer > 0) acceptor.set_option(asio::socket_base::receive_buffer_size(options.recvBuffer));
    acceptor.bind(at);
    acceptor.listen();
    say("listening " + options.host + ":" + std::to_string(acceptor.local_endpoint().port()) + " cert=" +
        std::filesystem::absolute(certFile).string());
    asio::co_spawn(ioc, acceptLoop(server, acceptor, ctx), asio::detached);
    asio::signal_set signals(ioc, SIGINT, SIGTERM);
    signals.async_wait([&](error_code, int) { ioc.stop(); });

    // Commands typed (or piped) in go to the newest open connection.
    std::thread input([&] {
      for (std::string line; std::getline(std::cin, line);) {
        asio::post(ioc, [&server, line] {
          if (server.current && server.current->open()) server.current->command(line);
          else say("no open connection for: " + line);
        });
      }
    });
    input.detach();
    ioc.run();
  } catch (const std::exception& e) {
    std::cerr << "qz-cloud-endpoint: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
