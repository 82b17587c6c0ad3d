#pragma once
// The line protocol with the desktop host: one JSON request per line in,
// one compact JSON reply per line out.

#include <cstdint>
#include <iosfwd>
#include <string>

#include <nlohmann/json.hpp>

namespace qzbridge {

class HostSession;

inline constexpr std::size_t kMaxRequestLine = 1048576;

enum class ReadLineResult : int { Line = 0, EndOfInput = 1, TooLong = 2 };

ReadLineResult readRequestLine(std::istream& in, std::string& line);

// The request id: an integer "id" of an object request, else 0.
std::int64_t requestIdOf(const nlohmann::json& request);

nlohmann::json handleHostRequest(HostSession& session, const nlohmann::json& request, bool& shutdownRequested);
nlohmann::json makeHostResult(std::int64_t id, nlohmann::json result);
nlohmann::json makeHostError(std::int64_t id, const std::string& code, const std::string& message);

// Compact, non-ASCII unescaped, invalid UTF-8 an error (throws).
std::string serializeReply(const nlohmann::json& reply);
// Whether the reply reached the stream: false once the host stopped reading.
bool writeReply(std::ostream& out, const nlohmann::json& reply);

// The whole protocol loop; returns the exit code.
int runHostLoop(std::istream& in, std::ostream& out, HostSession& session);

}  // namespace qzbridge
