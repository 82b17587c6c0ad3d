#include "qzbridge/config.h"

#include <cstdlib>
#include <sstream>
#include <limits>
#include <stdexcept>

#include "platform/known_folders.h"
#include "platform/regular_file.h"

namespace qzbridge {
namespace {

constexpr std::string_view kBlanks = " \t\r\n\v\f";

bool isBlank(char c) { return kBlanks.find(c) != std::string_view::npos; }

// Optional sign and digits up to the first other character; none without
// digits or when the value does not fit between lo and hi.
std::optional<std::int64_t> parseDecimal(std::string_view s, std::int64_t lo, std::int64_t hi) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const std::size_t firstDigit = i;
  // Accumulate as a negative number so the most negative value fits too.
  std::int64_t value = 0;
  const std::int64_t limit = negative ? lo : -hi;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    const int digit = s[i] - '0';
    if (value < (limit + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
    if (value < limit) return std::nullopt;
    ++i;
  }
  if (i == firstDigit) return std::nullopt;
  return negative ? value : -value;
}

}  // namespace

std::string trimmed(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && isBlank(text[b])) ++b;
  while (e > b && isBlank(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::filesystem::path settingsFilePath() {
  if (auto folder = platform::roamingSettingsFolder()) return *folder / "QzBridge" / "config.ini";
  return std::filesystem::path("config") / "default.ini";
}

IniData parseIniFile(const std::filesystem::path& path) {
  std::string text;
  switch (platform::readRegularFile(path, platform::kSettingsFileLimit, &text)) {
    case platform::FileRead::Read:
      break;
    case platform::FileRead::Missing:
      throw std::runtime_error("could not open " + path.string());
    case platform::FileRead::Unreadable:
      throw std::runtime_error("could not read " + path.string() + ": not a regular file of at most " +
                               std::to_string(platform::kSettingsFileLimit >> 20) + " MiB");
  }
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  std::istringstream in(text);
  IniData data;
  std::string section;
  std::string raw;
  for (std::size_t lineNo = 1; std::getline(in, raw); ++lineNo) {
    const auto cut = raw.find_first_of(";#");
    const std::string line = trimmed(std::string_view(raw).substr(0, cut));
    if (line.empty()) continue;
    if (line.front() == '[' && line.back() == ']') {
      section = asciiLower(trimmed(std::string_view(line).substr(1, line.size() - 2)));
      data[section];
      continue;
    }
    const auto eq = line.find('=');
    if (eq == std::string::npos) {
      throw std::runtime_error(path.string() + ":" + std::to_string(lineNo) + ": expected 'key = value'");
    }
    data[section][asciiLower(trimmed(std::string_view(line).substr(0, eq)))] =
        trimmed(std::string_view(line).substr(eq + 1));
  }
  return data;
}

std::int64_t parseIniInt(std::string_view text, std::int64_t current) {
  const std::string t = trimmed(text);
  return parseDecimal(t, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max())
      .value_or(current);
}

bool parseIniBool(std::string_view text, bool current) {
  const std::string t = asciiLower(trimmed(text));
  if (t == "1" || t == "true" || t == "yes" || t == "on") return true;
  if (t == "0" || t == "false" || t == "no" || t == "off") return false;
  return current;
}

std::optional<CameraMode> parseCameraMode(std::string_view text) {
  const std::string t = asciiLower(trimmed(text));
  if (t == "auto") return CameraMode::Auto;
  if (t == "real") return CameraMode::Real;
  if (t == "mock") return CameraMode::Mock;
  return std::nullopt;
}

std::optional<CameraSdk> parseCameraSdk(std::string_view text) {
  const std::string t = asciiLower(trimmed(text));
  if (t == "corlis" || t == "qz-sdk" || t == "qzsdk") return CameraSdk::Corlis;
  if (t == "ostrel" || t == "pexo" || t == "pexo-sdk") return CameraSdk::Ostrel;
  return std::nullopt;
}

std::optional<LogLevel> parseLogLevel(std::string_view text) {
  const std::string t = asciiLower(trimmed(text));
  if (t == "trace") return LogLevel::Trace;
  if (t == "debug") return LogLevel::Debug;
  if (t == "info") return LogLevel::Info;
  if (t == "warn" || t == "warning") return LogLevel::Warn;
  if (t == "error" || t == "err") return LogLevel::Error;
  return std::nullopt;
}

std::optional<LogLevel> parseEnvLogLevel(std::string_view text) {
  if (text == "trace") return LogLevel::Trace;
  if (text == "debug") return LogLevel::Debug;
  if (text == "info") return LogLevel::Info;
  if (text == "warn") return LogLevel::Warn;
  if (text == "error") return LogLevel::Error;
  return std::nullopt;
}

const char* cameraModeName(CameraMode mode) {
  switch (mode) {
    case CameraMode::Real: return "real";
    case CameraMode::Mock: return "mock";
    default: return "auto";
  }
}

const char* cameraSdkName(CameraSdk sdk) { return sdk == CameraSdk::Ostrel ? "ostrel" : "corlis"; }

std::optional<std::int32_t> parseEnvInt32(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  auto v = parseDecimal(text.substr(i), std::numeric_limits<std::int32_t>::min(),
                        std::numeric_limits<std::int32_t>::max());
  if (!v) return std::nullopt;
  return static_cast<std::int32_t>(*v);
}

std::optional<std::string> envValue(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::uint64_t boundedPoolCount(std::int64_t value, std::string_view key, std::string* warning) {
  std::string note;
  std::uint64_t result;
  if (value < 0) {
    note = std::string(key) + " = " + std::to_string(value) + " is negative; using 0";
    result = 0;
  } else if (static_cast<std::uint64_t>(value) > kMaxPoolCount) {
    note = std::string(key) + " = " + std::to_string(value) + " is too large; using " + std::to_string(kMaxPoolCount);
    result = kMaxPoolCount;
  } else {
    result = static_cast<std::uint64_t>(value);
  }
  if (warning) *warning = std::move(note);
  return result;
}

BridgeConfig loadBridgeConfig(const std::filesystem::path& path) {
  const IniData ini = parseIniFile(path);
  BridgeConfig c;
  auto find = [&](const char* section, const char* key) -> const std::string* {
    auto s = ini.find(section);
    if (s == ini.end()) return nullptr;
    auto k = s->second.find(key);
    return k == s->second.end() ? nullptr : &k->second;
  };
  auto int64Field = [&](const char* section, const char* key, std::int64_t& field) {
    if (auto v = find(section, key)) field = parseIniInt(*v, field);
  };
  // 32-bit fields take the low 32 bits of the parsed value, as the reader sets no bounds.
  auto int32Field = [&](const char* section, const char* key, std::int32_t& field) {
    if (auto v = find(section, key)) {
      field = static_cast<std::int32_t>(static_cast<std::uint32_t>(parseIniInt(*v, field)));
    }
  };
  if (auto v = find("ws", "endpoint")) c.endpoint = *v;
  int64Field("ws", "reconnect_initial_ms", c.reconnectInitialMs);
  int64Field("ws", "reconnect_max_ms", c.reconnectMaxMs);
  if (auto v = find("ws", "tls_verify_peer")) c.tlsVerifyPeer = parseIniBool(*v, c.tlsVerifyPeer);
  if (auto v = find("ws", "tls_ca_bundle")) c.tlsCaBundle = *v;
  if (auto v = find("camera", "mode")) c.cameraMode = parseCameraMode(*v).value_or(c.cameraMode);
  if (auto v = find("camera", "sdk")) c.cameraSdk = parseCameraSdk(*v).value_or(c.cameraSdk);
  int32Field("live", "default_fps_cap", c.liveFpsCap);
  int32Field("live", "default_max_dim", c.liveMaxDim);
  int32Field("live", "default_jpeg_quality", c.liveJpegQuality);
  int64Field("live", "queue_capacity", c.liveQueueCapacity);
  int32Field("capture", "default_jpeg_quality", c.captureJpegQuality);
  int64Field("encoder", "workers", c.encoderWorkers);
  if (auto v = find("log", "level")) c.logLevel = parseLogLevel(*v).value_or(c.logLevel);
  int32Field("log", "file_rotate_mb", c.logFileRotateMb);
  int32Field("log", "file_keep", c.logFileKeep);
  return c;
}

}  // namespace qzbridge
