#include "qzbridge/host_protocol.h"

#include <cstring>
#include <istream>
#include <ostream>

#include "platform/text.h"
#include "qzbridge/credentials.h"
#include "qzbridge/host_session.h"
#include "qzbridge/json_text.h"

namespace qzbridge {

using nlohmann::json;

ReadLineResult readRequestLine(std::istream& in, std::string& line) {
  line.clear();
  bool overflow = false;
  std::streambuf* buf = in.rdbuf();
  for (;;) {
    const auto c = buf ? buf->sbumpc() : std::char_traits<char>::eof();
    if (c == std::char_traits<char>::eof()) {
      in.setstate(std::ios::eofbit);
      if (overflow) return ReadLineResult::TooLong;
      return line.empty() ? ReadLineResult::EndOfInput : ReadLineResult::Line;
    }
    const char ch = static_cast<char>(c);
    if (ch == '\n') {
      if (overflow) return ReadLineResult::TooLong;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return ReadLineResult::Line;
    }
    if (overflow) continue;
    if (line.size() >= kMaxRequestLine) {
      // Give the memory back at once: the rest of the line is dropped anyway.
      std::string().swap(line);
      overflow = true;
      continue;
    }
    line.push_back(ch);
  }
}

std::int64_t requestIdOf(const json& request) {
  if (!request.is_object()) return 0;
  auto it = request.find("id");
  if (it == request.end() || !it->is_number_integer()) return 0;
  return it->get<std::int64_t>();
}

json makeHostResult(std::int64_t id, json result) {
  return json{{"id", id}, {"ok", true}, {"result", std::move(result)}, {"v", 1}};
}

json makeHostError(std::int64_t id, const std::string& code, const std::string& message) {
  return json{{"error", {{"code", code}, {"message", message}}}, {"id", id}, {"ok", false}, {"v", 1}};
}

json handleHostRequest(HostSession& session, const json& request, bool& shutdownRequested) {
  const std::int64_t id = requestIdOf(request);
  if (!request.is_object()) return makeHostError(id, "INVALID_REQUEST", "request must be an object");
  // The library's numeric conversion: 1.0 and true count as 1; a string or null throws.
  if (request.value("v", 0) != 1) {
    return makeHostError(id, "UNSUPPORTED_VERSION", "unsupported IPC protocol version");
  }
  auto methodIt = request.find("method");
  if (methodIt == request.end() || !methodIt->is_string()) {
    return makeHostError(id, "INVALID_REQUEST", "method must be a string");
  }
  json params = json::object();
  if (auto p = request.find("params"); p != request.end()) {
    if (!p->is_object()) return makeHostError(id, "INVALID_PARAMS", "params must be an object");
    params = *p;
  }
  const std::string& method = methodIt->get_ref<const std::string&>();
  if (method == "host.hello") return makeHostResult(id, session.hello());
  if (method == "settings.get") return makeHostResult(id, session.getSettings());
  if (method == "bridge.start") {
    std::string error;
    auto result = session.startBridge(params, &error);
    if (!result) return makeHostError(id, "START_FAILED", error.empty() ? "could not start bridge" : error);
    return makeHostResult(id, std::move(*result));
  }
  if (method == "bridge.stop") return makeHostResult(id, session.stopBridge());
  if (method == "bridge.status") return makeHostResult(id, session.status());
  if (method == "host.shutdown") {
    shutdownRequested = true;
    return makeHostResult(id, json{{"accepted", true}});
  }
  return makeHostError(id, "METHOD_NOT_FOUND", "unknown IPC method");
}

std::string serializeReply(const json& reply) { return reply.dump(-1, ' ', false, json::error_handler_t::strict); }

bool writeReply(std::ostream& out, const json& reply) {
  const std::string text = serializeReply(reply);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.put('\n');
  out.flush();
  return static_cast<bool>(out);
}

namespace {

// Zero-fills every string in the request that may have held the API key.
void zeroSecrets(json& request) {
  if (!request.is_object()) return;
  auto params = request.find("params");
  if (params == request.end() || !params->is_object()) return;
  auto key = params->find("apiKey");
  if (key != params->end() && key->is_string()) {
    auto& s = key->get_ref<std::string&>();
    std::memset(s.data(), 0, s.size());
  }
}

}  // namespace

int runHostLoop(std::istream& in, std::ostream& out, HostSession& session) {
  std::string line;
  bool shutdownRequested = false;
  while (!shutdownRequested) {
    const ReadLineResult r = readRequestLine(in, line);
    if (r == ReadLineResult::EndOfInput) break;
    if (r == ReadLineResult::TooLong) {
      if (!writeReply(out, makeHostError(0, "REQUEST_TOO_LARGE", "IPC request exceeds 1 MiB"))) break;
      continue;
    }
    if (line.empty()) continue;
    // Refused before parsing: too deep a value would exhaust the stack, and the
    // parser would stop at a NUL byte and ignore whatever follows it.
    json request = refuseJsonText(line) ? json(json::value_t::discarded) : json::parse(line, nullptr, false, false);
    std::memset(line.data(), 0, line.size());  // the line may hold an API key
    if (request.is_discarded()) {
      if (!writeReply(out, makeHostError(0, "PARSE_ERROR", "malformed JSON request"))) break;
      continue;
    }
    bool written = false;
    try {
      const json reply = handleHostRequest(session, request, shutdownRequested);
      written = writeReply(out, reply);
    } catch (const std::exception& e) {
      // The text may come from anywhere; the reply must still be valid JSON.
      written = writeReply(out, makeHostError(requestIdOf(request), "INTERNAL_ERROR", platform::sanitizeUtf8(e.what())));
    }
    zeroSecrets(request);
    // Nobody reads the replies any more: end as at the end of the input.
    if (!written) break;
  }
  secureWipe(line);
  session.stopBridge();
  return 0;
}

}  // namespace qzbridge
