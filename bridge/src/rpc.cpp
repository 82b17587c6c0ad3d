#include "qzbridge/rpc.h"

#include <spdlog/spdlog.h>

#include "platform/text.h"
#include "qzbridge/json_text.h"
#include "qzbridge/logging.h"

namespace qzbridge {

using nlohmann::json;

void throwRpcError(int code, const std::string& message) { throw RpcError(code, message); }

void registerRpcMethod(RpcMethodTable& table, const std::string& name, RpcHandler handler) {
  table[name] = std::move(handler);
}

std::string toWireJson(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

json makeRpcResult(const json& id, json result) {
  return json{{"jsonrpc", "2.0"}, {"result", std::move(result)}, {"id", id}};
}

json makeRpcError(const json& id, int code, std::string_view message, const json& data) {
  json error{{"code", code}, {"message", std::string(message)}};
  if (!data.is_null()) error["data"] = data;
  return json{{"jsonrpc", "2.0"}, {"error", std::move(error)}, {"id", id}};
}

std::string makeRpcNotification(std::string_view method, const json& params) {
  json n{{"jsonrpc", "2.0"}, {"method", std::string(method)}};
  if (!params.is_null()) n["params"] = params;
  return toWireJson(n);
}

json handleRpcMessage(const RpcMethodTable& table, const json& message) {
  if (!message.is_object()) return makeRpcError(nullptr, -32600, "message must be a JSON object");
  const auto idIt = message.find("id");
  const bool hasId = idIt != message.end();
  if (hasId && !(idIt->is_null() || idIt->is_string() || idIt->is_number_integer())) {
    return makeRpcError(nullptr, -32600, "id must be string|number|null");
  }
  const json id = hasId ? *idIt : json(nullptr);
  const auto version = message.find("jsonrpc");
  if (version == message.end() || !version->is_string() || version->get_ref<const std::string&>() != "2.0") {
    return makeRpcError(id, -32600, "missing or invalid \"jsonrpc\":\"2.0\"");
  }
  const auto methodIt = message.find("method");
  if (methodIt == message.end() || !methodIt->is_string()) return makeRpcError(id, -32600, "missing \"method\" string");
  const std::string& method = methodIt->get_ref<const std::string&>();
  json params = json::object();
  if (auto p = message.find("params"); p != message.end()) {
    if (!p->is_object() && !p->is_array()) return makeRpcError(id, -32602, "\"params\" must be object or array");
    params = *p;
  }
  const auto handler = table.find(method);
  if (handler == table.end()) {
    return hasId ? makeRpcError(id, -32601, "unknown method: " + method) : json(nullptr);
  }
  try {
    json result = handler->second(params);
    return hasId ? makeRpcResult(id, std::move(result)) : json(nullptr);
  } catch (const RpcError& e) {
    return hasId ? makeRpcError(id, e.code, e.message, e.data) : json(nullptr);
  } catch (const std::exception& e) {
    getLogger("rpc")->error("method '{}' threw: {}", platform::sanitizeUtf8(method), platform::sanitizeUtf8(e.what()));
    return hasId ? makeRpcError(id, -32603, e.what()) : json(nullptr);
  } catch (...) {
    getLogger("rpc")->error("method '{}' threw an unknown exception", platform::sanitizeUtf8(method));
    return hasId ? makeRpcError(id, -32603, "unknown error") : json(nullptr);
  }
}

std::optional<std::string> handleRpcText(const RpcMethodTable& table, std::string_view text) {
  if (auto refused = refuseJsonText(text)) return toWireJson(makeRpcError(nullptr, -32700, *refused));
  json value;
  try {
    value = json::parse(text.begin(), text.end(), nullptr, true, false);
  } catch (const json::exception& e) {
    return toWireJson(makeRpcError(nullptr, -32700, e.what()));
  }
  if (value.is_array()) {
    if (value.empty()) return toWireJson(makeRpcError(nullptr, -32600, "empty batch"));
    json replies = json::array();
    for (const auto& element : value) {
      json reply = handleRpcMessage(table, element);
      if (!reply.is_null()) replies.push_back(std::move(reply));
    }
    if (replies.empty()) return std::nullopt;
    return toWireJson(replies);
  }
  json reply = handleRpcMessage(table, value);
  if (reply.is_null()) return std::nullopt;
  return toWireJson(reply);
}

}  // namespace qzbridge
