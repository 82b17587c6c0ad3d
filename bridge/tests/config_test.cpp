#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "bridge_process.h"
#include "qzbridge/composition.h"
#include "qzbridge/config.h"

namespace qzbridge::test {
namespace {

std::filesystem::path writeIni(const TempDir& dir, const std::string& text) {
  const auto path = dir.path() / "config.ini";
  std::ofstream(path) << text;
  return path;
}

TEST(Settings, FileValuesOverlayTheDefaults) {
  TempDir dir;
  const auto path = writeIni(dir,
                             "top = ignored\n"
                             "[WS]\n"
                             "  Endpoint = wss://Host.Example/device/ws#rest is a comment\n"
                             "reconnect_max_ms = 45s\n"
                             "reconnect_initial_ms = soon\n"
                             "tls_verify_peer = Off\n"
                             "tls_ca_bundle =\n"
                             "[camera]\n"
                             "mode = MOCK ; comment\n"
                             "sdk = qzsdk\n"
                             "[live]\n"
                             "default_fps_cap = 4294967326\n"  // low 32 bits: 30
                             "queue_capacity = -3\n"
                             "[encoder]\n"
                             "workers = 9999\n"
                             "[log]\n"
                             "level = warning\n"
                             "file_rotate_mb = 0\n"
                             "[unknown]\n"
                             "x = y\n"
                             "[ws]\n"
                             "reconnect_max_ms = 46\n");  // a section named twice continues
  const BridgeConfig c = loadBridgeConfig(path);
  EXPECT_EQ(c.endpoint, "wss://Host.Example/device/ws");
  EXPECT_EQ(c.reconnectMaxMs, 46);
  EXPECT_EQ(c.reconnectInitialMs, 500);
  EXPECT_FALSE(c.tlsVerifyPeer);
  EXPECT_EQ(c.tlsCaBundle, "");
  EXPECT_EQ(c.cameraMode, CameraMode::Mock);
  EXPECT_EQ(c.cameraSdk, CameraSdk::Corlis);
  EXPECT_EQ(c.liveFpsCap, 30);
  EXPECT_EQ(c.liveQueueCapacity, -3);
  EXPECT_EQ(c.encoderWorkers, 9999);
  EXPECT_EQ(c.logLevel, LogLevel::Warn);
  EXPECT_EQ(c.logFileRotateMb, 0);
  EXPECT_EQ(c.liveMaxDim, 1920);
  EXPECT_EQ(c.captureJpegQuality, 90);

  const auto data = parseIniFile(path);
  EXPECT_EQ(data.at("").at("top"), "ignored");
  EXPECT_EQ(data.at("unknown").at("x"), "y");
}

TEST(Settings, UnknownWordsKeepTheEarlierValue) {
  TempDir dir;
  const BridgeConfig c = loadBridgeConfig(
      writeIni(dir, "[ws]\ntls_verify_peer = maybe\n[camera]\nmode = webcam\n[log]\nlevel = 3\n"));
  EXPECT_TRUE(c.tlsVerifyPeer);
  EXPECT_EQ(c.cameraMode, CameraMode::Auto);
  EXPECT_EQ(c.logLevel, LogLevel::Info);
}

TEST(Settings, MalformedOrMissingFilesThrowWithPathAndLine) {
  TempDir dir;
  const auto path = writeIni(dir, "[a]\nb=1\n\n;x\n\n\nno equals here\n");
  try {
    parseIniFile(path);
    FAIL() << "expected a throw";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), path.string() + ":7: expected 'key = value'");
  }
  try {
    parseIniFile(dir.path() / "absent.ini");
    FAIL() << "expected a throw";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "could not open " + (dir.path() / "absent.ini").string());
  }
}

// What a user may leave at the settings path: each is refused at once with
// what is wrong, never read until memory runs out or waited on.
TEST(Settings, OnlyARegularFileWithinTheBoundIsRead) {
  TempDir dir;
  const auto fifo = dir.path() / "fifo.ini";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto zero = dir.path() / "zero.ini";
  std::filesystem::create_symlink("/dev/zero", zero);
  const auto large = dir.path() / "large.ini";
  std::ofstream(large) << "[ws]\n" << std::string((4u << 20) + 1, ';');
  for (const auto& path : {fifo, zero, dir.path(), large}) {
    try {
      parseIniFile(path);
      ADD_FAILURE() << "expected a throw for " << path;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "could not read " + path.string() + ": not a regular file of at most 4 MiB");
    }
  }
  // A byte-order mark hides nothing.
  const BridgeConfig c = loadBridgeConfig(writeIni(dir, "\xEF\xBB\xBF[ws]\nreconnect_max_ms = 47\n"));
  EXPECT_EQ(c.reconnectMaxMs, 47);
}

TEST(Settings, WordParsers) {
  EXPECT_EQ(parseCameraMode("  Mock "), CameraMode::Mock);
  EXPECT_EQ(parseCameraMode("real"), CameraMode::Real);
  EXPECT_EQ(parseCameraMode("x"), std::nullopt);
  for (const char* w : {"corlis", "QZ-SDK", "qzsdk"}) EXPECT_EQ(parseCameraSdk(w), CameraSdk::Corlis) << w;
  for (const char* w : {"ostrel", "PEXO", " pexo-sdk "}) EXPECT_EQ(parseCameraSdk(w), CameraSdk::Ostrel) << w;
  EXPECT_EQ(parseCameraSdk("pexo sdk"), std::nullopt);
  EXPECT_EQ(parseLogLevel("ERR"), LogLevel::Error);
  EXPECT_EQ(parseLogLevel("2"), std::nullopt);
  EXPECT_EQ(parseEnvLogLevel("warn"), LogLevel::Warn);
  EXPECT_EQ(parseEnvLogLevel("warning"), std::nullopt);
  EXPECT_EQ(parseEnvLogLevel("TRACE"), std::nullopt);
  EXPECT_STREQ(cameraModeName(static_cast<CameraMode>(7)), "auto");
  EXPECT_STREQ(cameraSdkName(CameraSdk::Ostrel), "ostrel");
  EXPECT_TRUE(parseIniBool(" YES ", false));
  EXPECT_FALSE(parseIniBool("0", true));
}

TEST(Settings, IntegerParsers) {
  struct Case {
    const char* text;
    std::int64_t expected;
  };
  for (const Case& c : {Case{"45s", 45}, Case{" -12 ", -12}, Case{"+7", 7}, Case{"abc", 99}, Case{"-", 99},
                        Case{"9223372036854775807", INT64_MAX}, Case{"-9223372036854775808", INT64_MIN},
                        Case{"9223372036854775808", 99}, Case{"", 99}}) {
    EXPECT_EQ(parseIniInt(c.text, 99), c.expected) << c.text;
  }
  EXPECT_EQ(parseEnvInt32("  800px"), 800);
  EXPECT_EQ(parseEnvInt32("-5"), -5);
  EXPECT_EQ(parseEnvInt32("abc"), std::nullopt);
  EXPECT_EQ(parseEnvInt32("2147483648"), std::nullopt);
  EXPECT_EQ(parseEnvInt32("-2147483648"), INT32_MIN);
}

TEST(Settings, PoolCountsAreBounded) {
  std::string warning;
  EXPECT_EQ(boundedPoolCount(-1, "[encoder] workers", &warning), 0u);
  EXPECT_EQ(warning, "[encoder] workers = -1 is negative; using 0");
  EXPECT_EQ(boundedPoolCount(INT64_MAX, "[live] queue_capacity", &warning), kMaxPoolCount);
  EXPECT_EQ(warning, "[live] queue_capacity = 9223372036854775807 is too large; using 64");
  EXPECT_EQ(boundedPoolCount(64, "x", &warning), 64u);
  EXPECT_EQ(warning, "");
}

TEST(Settings, EncoderOptionsTakeTheSnapshotVariablesClamped) {
  BridgeConfig config;
  config.encoderWorkers = -4;
  config.liveQueueCapacity = 1000;
  config.captureJpegQuality = 70;
  struct Case {
    std::optional<std::string> maxDim, quality;
    std::int32_t expectedDim, expectedQuality;
  };
  for (const Case& c : {Case{std::nullopt, std::nullopt, 0, 70}, Case{"20000", "0", 10000, 1},
                        Case{"-5", "150", 0, 100}, Case{"800abc", "95", 800, 95}, Case{"abc", "x", 0, 70},
                        Case{"640", "", 640, 70}}) {
    ScopedEnv env({{"QZBRIDGE_SNAP_MAX_DIM", c.maxDim}, {"QZBRIDGE_SNAP_JPEG_QUALITY", c.quality}});
    const EncoderPoolOptions o = encoderPoolOptionsFor(config);
    EXPECT_EQ(o.snapshotMaxDim, c.expectedDim) << c.maxDim.value_or("unset");
    EXPECT_EQ(o.snapshotJpegQuality, c.expectedQuality) << c.quality.value_or("unset");
    EXPECT_EQ(o.workers, 0u);
    EXPECT_EQ(o.queueCapacity, 64u);
    EXPECT_EQ(o.liveJpegQuality, 75);
    EXPECT_EQ(o.liveMaxDim, 1920);
  }
}

TEST(Settings, SettingsPathFollowsTheRoamingFolder) {
  {
    ScopedEnv env({{"XDG_CONFIG_HOME", "/tmp/cfg-root"}});
    EXPECT_EQ(settingsFilePath(), std::filesystem::path("/tmp/cfg-root/QzBridge/config.ini"));
  }
  ScopedEnv env({{"XDG_CONFIG_HOME", std::string("relative/ignored")}, {"HOME", std::string("/home/u")}});
  EXPECT_EQ(settingsFilePath(), std::filesystem::path("/home/u/.config/QzBridge/config.ini"));
}

}  // namespace
}  // namespace qzbridge::test
