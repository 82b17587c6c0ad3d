#pragma once
// JSON-RPC 2.0 over the cloud connection's text messages.

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace qzbridge {

using RpcHandler = std::function<nlohmann::json(const nlohmann::json& params)>;
using RpcMethodTable = std::unordered_map<std::string, RpcHandler>;

class RpcError : public std::runtime_error {
 public:
  RpcError(int code, std::string message, nlohmann::json data = nullptr)
      : std::runtime_error(message), code(code), message(std::move(message)), data(std::move(data)) {}
  int code;
  std::string message;
  nlohmann::json data;
};

[[noreturn]] void throwRpcError(int code, const std::string& message);

void registerRpcMethod(RpcMethodTable& table, const std::string& name, RpcHandler handler);

// One incoming text (request, notification or batch) to at most one reply text.
std::optional<std::string> handleRpcText(const RpcMethodTable& table, std::string_view text);
// The reply object for one request, or null when nothing is to be sent.
nlohmann::json handleRpcMessage(const RpcMethodTable& table, const nlohmann::json& message);

nlohmann::json makeRpcResult(const nlohmann::json& id, nlohmann::json result);
nlohmann::json makeRpcError(const nlohmann::json& id, int code, std::string_view message,
                            const nlohmann::json& data = nullptr);
std::string makeRpcNotification(std::string_view method, const nlohmann::json& params);

// Every JSON text the bridge sends: compact, members sorted, UTF-8 unescaped;
// bytes that are not valid UTF-8 (from a camera or a peer) are replaced, never thrown.
std::string toWireJson(const nlohmann::json& value);

}  // namespace qzbridge
