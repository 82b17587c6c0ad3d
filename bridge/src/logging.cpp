#include "qzbridge/logging.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/checked_log_file.h"

#include "qzbridge/thread_name.h"

namespace qzbridge {
namespace {

constexpr const char* kDefaultName = "qzbridge";
constexpr const char* kInitPattern = "[%Y-%m-%d %H:%M:%S.%e] [%^%l%$] [%t] %v";
constexpr const char* kConsolePattern = "[%Y-%m-%d %H:%M:%S.%e] [%^%l%$] %v";
constexpr const char* kNamedPattern = "[%Y-%m-%d %H:%M:%S.%e] [%^%l%$] [%n] %v";

// Wraps a sink so that nothing reaches it unredacted, whoever logs and however
// the message was built.
class RedactingSink final : public spdlog::sinks::sink {
 public:
  explicit RedactingSink(std::shared_ptr<spdlog::sinks::sink> inner) : inner_(std::move(inner)) {}
  void log(const spdlog::details::log_msg& msg) override {
    const std::string clean = redactSecrets(std::string_view(msg.payload.data(), msg.payload.size()));
    spdlog::details::log_msg copy(msg);
    copy.payload = spdlog::string_view_t(clean.data(), clean.size());
    inner_->log(copy);
  }
  void flush() override { inner_->flush(); }
  void set_pattern(const std::string& pattern) override { inner_->set_pattern(pattern); }
  void set_formatter(std::unique_ptr<spdlog::formatter> f) override { inner_->set_formatter(std::move(f)); }

 private:
  std::shared_ptr<spdlog::sinks::sink> inner_;
};

// The log file, rotated by size, every open of it (the rotation's too) through
// the platform's checked log file: in a folder other users may write, a link
// or a FIFO put at a name is refused, never followed or waited on, and every
// line goes to the file at the log's name or, when none can be made, nowhere.
class CheckedRotatingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit CheckedRotatingFileSink(std::unique_ptr<platform::RotatingLogFile> file) : file_(std::move(file)) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    std::string error;
    const int before = errno;
    const bool written = file_->write(std::string_view(formatted.data(), formatted.size()), &error);
    errno = before;
    // The library tells it on standard error, at most once a second.
    if (!written) throw spdlog::spdlog_ex("log file: " + error);
  }
  void flush_() override {}  // each line is written to the file as it comes

 private:
  std::unique_ptr<platform::RotatingLogFile> file_;
};

std::shared_ptr<spdlog::sinks::sink> consoleSink() {
  return std::make_shared<RedactingSink>(std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
}

spdlog::level::level_enum toSpdLevel(LogLevel level) {
  switch (level) {
    case LogLevel::Trace: return spdlog::level::trace;
    case LogLevel::Debug: return spdlog::level::debug;
    case LogLevel::Info: return spdlog::level::info;
    case LogLevel::Warn: return spdlog::level::warn;
    case LogLevel::Error: return spdlog::level::err;
  }
  return spdlog::level::info;
}

std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}
bool gInitialised = false;  // guarded by registryMutex

// Before initLogger: a console-only default, so that nothing ever uses the
// library's own default logger, which writes to standard output.
void ensureConsoleDefault() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::lock_guard lock(registryMutex());
    if (gInitialised) return;
    auto logger = std::make_shared<spdlog::logger>(kDefaultName, consoleSink());
    logger->set_pattern(kConsolePattern);
    logger->flush_on(spdlog::level::trace);
    spdlog::drop(kDefaultName);
    spdlog::set_default_logger(logger);
  });
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Case-insensitive match of an ASCII word at pos; the end of the match or npos.
std::size_t matchWord(std::string_view t, std::size_t pos, std::string_view word) {
  if (t.size() - pos < word.size()) return std::string_view::npos;
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (lower(t[pos + k]) != word[k]) return std::string_view::npos;
  }
  return pos + word.size();
}

// "api", an optional '_' or '-', then "key".
std::size_t matchApiKeyWord(std::string_view t, std::size_t pos) {
  std::size_t j = matchWord(t, pos, "api");
  if (j == std::string_view::npos) return j;
  if (j < t.size() && (t[j] == '_' || t[j] == '-')) {
    const std::size_t withSep = matchWord(t, j + 1, "key");
    if (withSep != std::string_view::npos) return withSep;
  }
  return matchWord(t, j, "key");
}

std::size_t skipSpaces(std::string_view t, std::size_t j) {
  while (j < t.size() && isSpace(t[j])) ++j;
  return j;
}

template <class Pred>
std::size_t run(std::string_view t, std::size_t j, Pred inRun) {
  while (j < t.size() && inRun(t[j])) ++j;
  return j;
}

struct Secret {
  std::size_t begin = 0, end = 0;  // the value to hide
};

constexpr std::size_t npos = std::string_view::npos;

// "Bearer", whitespace, then at least six token characters.
std::optional<Secret> bearerAt(std::string_view t, std::size_t i) {
  const std::size_t j = matchWord(t, i, "bearer");
  if (j == npos) return std::nullopt;
  const std::size_t k = skipSpaces(t, j);
  if (k == j) return std::nullopt;
  const std::size_t m = run(t, k, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("._~-+/=").find(c) != npos;
  });
  if (m - k < 6) return std::nullopt;
  return Secret{k, m};
}

// api_key = value, api-key: value, apikey=value ...
std::optional<Secret> apiKeyAssignmentAt(std::string_view t, std::size_t i) {
  std::size_t j = matchApiKeyWord(t, i);
  if (j == npos) return std::nullopt;
  j = skipSpaces(t, j);
  if (j >= t.size() || (t[j] != ':' && t[j] != '=')) return std::nullopt;
  const std::size_t k = skipSpaces(t, j + 1);
  const std::size_t m = run(t, k, [](char c) { return !isSpace(c) && std::string_view("\"',;").find(c) == npos; });
  if (m == k) return std::nullopt;
  return Secret{k, m};
}

// A JSON member "apiKey":"value" (escapes inside the value included). A value
// cut off before its closing quote, as in a shortened log text, is hidden to the end.
std::optional<Secret> jsonApiKeyAt(std::string_view t, std::size_t i) {
  if (t[i] != '"') return std::nullopt;
  std::size_t j = matchApiKeyWord(t, i + 1);
  if (j == npos || j >= t.size() || t[j] != '"') return std::nullopt;
  j = skipSpaces(t, j + 1);
  if (j >= t.size() || t[j] != ':') return std::nullopt;
  j = skipSpaces(t, j + 1);
  if (j >= t.size() || t[j] != '"') return std::nullopt;
  const std::size_t k = j + 1;
  std::size_t m = k;
  while (m < t.size() && t[m] != '"') m += (t[m] == '\\') ? 2 : 1;
  return Secret{k, std::min(m, t.size())};
}

// ?key=..., &api_key=..., &token=... in a URL.
std::optional<Secret> queryParameterAt(std::string_view t, std::size_t i) {
  if (t[i] != '?' && t[i] != '&') return std::nullopt;
  static constexpr std::string_view kNames[] = {"apikey=", "api_key=", "api-key=", "key=", "token=",
                                                "access_token=", "access-token=", "accesstoken=", "auth=",
                                                "password="};
  for (auto name : kNames) {
    const std::size_t k = matchWord(t, i + 1, name);
    if (k == npos) continue;
    const std::size_t m = run(t, k, [](char c) { return !isSpace(c) && std::string_view("&#\"'").find(c) == npos; });
    if (m == k) return std::nullopt;
    return Secret{k, m};
  }
  return std::nullopt;
}

}  // namespace

std::string redactSecrets(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::optional<Secret> s = jsonApiKeyAt(text, i);
    if (!s) s = queryParameterAt(text, i);
    if (!s) s = bearerAt(text, i);
    if (!s) s = apiKeyAssignmentAt(text, i);
    if (!s) {
      out.push_back(text[i++]);
      continue;
    }
    out.append(text.substr(i, s->begin - i));
    out.append("***");
    i = s->end;
  }
  return out;
}

void initLogger(LogLevel level, const std::string& file, int rotateMb, int keep) {
  ensureConsoleDefault();
  {
    std::lock_guard lock(registryMutex());
    if (gInitialised) return;
    std::vector<spdlog::sink_ptr> sinks{consoleSink()};
    if (!file.empty()) {
      const std::uint64_t maxSize = static_cast<std::uint64_t>(std::max(rotateMb, 1)) * 1048576u;
      const std::size_t files = static_cast<std::size_t>(std::max(keep, 1));
      if (files > 200000) throw spdlog::spdlog_ex("rotating sink constructor: max_files arg cannot exceed 200000");
      auto logFile = std::make_unique<platform::RotatingLogFile>(file, maxSize, files);
      // Opened without blocking and checked on the descriptor: a FIFO there
      // cannot stall the start, a link is not followed. Its folder is made
      // when missing. A log that cannot be written fails the start.
      std::string why;
      if (!logFile->open(&why)) throw spdlog::spdlog_ex("Failed opening file " + file + " for writing: " + why);
      sinks.push_back(std::make_shared<RedactingSink>(std::make_shared<CheckedRotatingFileSink>(std::move(logFile))));
    }
    auto logger = std::make_shared<spdlog::logger>(kDefaultName, sinks.begin(), sinks.end());
    logger->set_level(toSpdLevel(level));
    logger->set_pattern(kInitPattern);
    spdlog::drop(kDefaultName);
    spdlog::set_default_logger(logger);
    spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& l) {
      if (l == logger) return;
      l->sinks() = sinks;
      l->set_level(toSpdLevel(level));
    });
    spdlog::flush_on(spdlog::level::trace);
    // The flusher thread inherits the name of the thread that starts it; started
    // from one of its own, it is told apart from the camera SDK's threads.
    std::thread([] {
      nameThisThread("qz-log-flush");
      spdlog::flush_every(std::chrono::seconds(1));
    }).join();
    gInitialised = true;
  }
  spdlog::get(kDefaultName)->info("logger initialised (file='{}', level={})", file, static_cast<int>(level));
}

std::shared_ptr<spdlog::logger> getLogger(const std::string& name) {
  ensureConsoleDefault();
  std::lock_guard lock(registryMutex());
  if (auto existing = spdlog::get(name)) return existing;
  auto def = spdlog::default_logger();
  auto logger = std::make_shared<spdlog::logger>(name, def->sinks().begin(), def->sinks().end());
  logger->set_level(def->level());
  logger->set_pattern(kNamedPattern);
  logger->flush_on(spdlog::level::trace);
  spdlog::register_logger(logger);
  return logger;
}

}  // namespace qzbridge
