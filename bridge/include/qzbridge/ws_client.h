#pragma once
// The bridge's one connection to the cloud: a TLS WebSocket client with a
// bearer key, a jittered doubling reconnect delay and a send queue that lets
// any thread send. The WebSocket and TLS machinery stays in ws_client.cpp.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "qzbridge/controller.h"

namespace qzbridge {

struct WsConfig {
  WsConfig() = default;
  WsConfig(const WsConfig& other);
  WsConfig& operator=(const WsConfig& other);
  ~WsConfig();  // erases the key

  std::string url;
  std::string userAgent = "qz-bridge/0.1";
  std::string apiKey;  // sent as "Bearer <key>" when not empty
  std::int64_t reconnectInitialMs = 500;
  std::int64_t reconnectMaxMs = 30000;
  bool tlsVerifyPeer = true;
  std::string tlsCaBundle;  // empty: the system's certificate store
  bool allowInsecure = false;  // permit ws://
  // Shortened only by tests: how often the bridge pings, and how long the
  // peer may stay silent (its pongs count) before the session counts as lost.
  std::chrono::milliseconds pingInterval{30000};
  std::chrono::milliseconds idleTimeout{90000};
};

// The delay before connecting again after a session closed: doubles up to
// maxMs, back to initialMs after a session of 30 s or more, jittered by +-20 %.
class ReconnectBackoff {
 public:
  ReconnectBackoff(std::int64_t initialMs, std::int64_t maxMs, double jitter, std::uint64_t seed);
  std::int64_t nextDelayMs(std::int64_t previousSessionMs);
  std::int64_t currentMs() const { return currentMs_; }

 private:
  std::int64_t initialMs_;
  std::int64_t maxMs_;
  std::int64_t currentMs_;
  double jitter_;
  std::mt19937_64 rng_;
};

// "wss://" (or "ws://" with allowInsecure); none when accepted, else the refusal text.
std::optional<std::string> checkWsScheme(const std::string& url, bool allowInsecure);

// Refuses handshake values that would end their header line early (CR, LF or
// NUL): a value must never become a header or request of its own.
std::optional<std::string> checkHandshakeValues(const WsConfig& config);

class WsClient : public ICloudChannel {
 public:
  WsClient();
  WsClient(const WsClient&) = delete;
  WsClient& operator=(const WsClient&) = delete;
  ~WsClient() override;

  void setOnOpen(std::function<void()> callback);
  void setOnText(std::function<void(std::string_view)> callback);
  void setOnClose(std::function<void(const std::string&)> callback);
  // A binary message that sendBinary accepted but that will not be written (the
  // session ended first, or it was a live frame that waited too long): its head
  // when it was sent in two parts, else all of it.
  void setOnBinaryDiscarded(std::function<void(std::string_view)> callback);
  // A text message that will not be written: sendText refused it, or it was
  // queued when the session ended. Called on the sending or the connection's thread.
  void setOnTextDiscarded(std::function<void(std::string_view)> callback);

  // Starts the connection thread; the connection itself is made in the background.
  bool start(const WsConfig& config, std::string* error);
  // Closes with 1000 "Normal closure" and joins the thread. Not from a callback.
  void stop();

  void sendText(std::string text) override;
  bool sendBinary(const std::vector<std::uint8_t>& message) override;
  bool sendBinary(std::span<const std::uint8_t> head, std::vector<std::uint8_t>&& body, bool liveFrame) override;

  bool connected() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qzbridge
