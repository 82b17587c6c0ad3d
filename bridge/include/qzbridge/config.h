#pragma once
// Bridge settings: the INI file, its parsers, and the record every service reads.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qzbridge {

// Where the project's own loopback cloud endpoint listens (tools/cloud-endpoint).
inline constexpr const char* kDefaultEndpoint = "wss://127.0.0.1:8443/device/ws";

enum class CameraMode : std::int32_t { Auto = 0, Real = 1, Mock = 2 };
enum class CameraSdk : std::int32_t { Corlis = 0, Ostrel = 1 };
enum class LogLevel : std::int32_t { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4 };

struct BridgeConfig {
  std::string endpoint = kDefaultEndpoint;
  std::int64_t reconnectInitialMs = 500;
  std::int64_t reconnectMaxMs = 30000;
  bool tlsVerifyPeer = true;
  std::string tlsCaBundle;
  CameraMode cameraMode = CameraMode::Auto;
  CameraSdk cameraSdk = CameraSdk::Corlis;
  std::int32_t liveFpsCap = 15;
  std::int32_t liveMaxDim = 1920;
  std::int32_t liveJpegQuality = 75;
  std::int64_t liveQueueCapacity = 4;
  std::int32_t captureJpegQuality = 90;
  std::int64_t encoderWorkers = 0;
  LogLevel logLevel = LogLevel::Info;
  std::int32_t logFileRotateMb = 10;
  std::int32_t logFileKeep = 5;
};

// Section -> key -> value; section and key names lower-cased, values trimmed.
using IniData = std::map<std::string, std::map<std::string, std::string>>;

// <roaming settings folder>/QzBridge/config.ini, else config/default.ini (relative).
std::filesystem::path settingsFilePath();

// Throws std::runtime_error "could not open <path>" or "<path>:<n>: expected 'key = value'".
IniData parseIniFile(const std::filesystem::path& path);
BridgeConfig loadBridgeConfig(const std::filesystem::path& path);

std::int64_t parseIniInt(std::string_view text, std::int64_t current);
bool parseIniBool(std::string_view text, bool current);
std::optional<CameraMode> parseCameraMode(std::string_view text);
std::optional<CameraSdk> parseCameraSdk(std::string_view text);
std::optional<LogLevel> parseLogLevel(std::string_view text);  // file words
std::optional<LogLevel> parseEnvLogLevel(std::string_view text);  // the five exact words
const char* cameraModeName(CameraMode mode);
const char* cameraSdkName(CameraSdk sdk);

// Base-10 like strtol: blanks, a sign, digits up to the first other character.
// None when there are no digits or the value leaves the 32-bit range.
std::optional<std::int32_t> parseEnvInt32(std::string_view text);

// Environment variable as text; none when unset.
std::optional<std::string> envValue(const char* name);

// Worker counts and queue capacities become unsigned counts in the encoder
// pool: a negative value counts as 0 (automatic) and a value above
// kMaxPoolCount is capped, each with a warning that names the key.
inline constexpr std::uint64_t kMaxPoolCount = 64;
std::uint64_t boundedPoolCount(std::int64_t value, std::string_view key, std::string* warning);

std::string trimmed(std::string_view text);
std::string asciiLower(std::string_view text);

}  // namespace qzbridge
