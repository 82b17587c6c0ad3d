#pragma once
// The bridge's logging: spdlog with a console sink on standard error and an
// optional rotating file. Standard output never carries a log line, and every
// line passes through redactSecrets before any sink writes it.

#include <memory>
#include <string>
#include <string_view>

#include "qzbridge/config.h"

namespace spdlog {
class logger;
}

namespace qzbridge {

// Sets logging up the first time it succeeds in the life of the process; later calls do nothing.
// Throws when the log file cannot be opened (a later call then tries again).
void initLogger(LogLevel level, const std::string& file, int rotateMb, int keep);

// The registered logger of that name, created on first use.
std::shared_ptr<spdlog::logger> getLogger(const std::string& name);

// Hides bearer tokens, "api key = value" forms, JSON members named like an API key
// and secret-looking query parameters of URLs.
std::string redactSecrets(std::string_view text);

}  // namespace qzbridge
