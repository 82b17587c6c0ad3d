// The bridge's log file in a folder every user may write (mode 1777), through
// the real qz-bridge and the loopback cloud: another user puts a FIFO, or a
// link to root's private file, at the log's name as each rotation renames the
// file away (a preload library plants it before the rename returns). The
// rotation takes neither: the stop answers and the program ends at once, the
// link's target is untouched, and the lines go on in the file written so far.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bridge_process.h"
#include "cloud_endpoint.h"
#include "platform/checked_log_file.h"

namespace qzbridge::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr unsigned kOtherUser = 65534;  // nobody
constexpr std::uintmax_t kRotateBytes = 1u << 20;

struct Planted {
  const char* name;
  bool fifo;  // else a link to the private file
};
inline void PrintTo(const Planted& p, std::ostream* os) { *os << p.name; }

mode_t typeAt(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

class LogRotation : public ::testing::TestWithParam<Planted> {};

TEST_P(LogRotation, AnotherUsersFifoOrLinkAtTheFreedNameIsNeverOpened) {
  const Planted& planted = GetParam();
  CloudSetup s;
  fs::permissions(s.dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const fs::path logs = s.dir.path() / "logs";
  fs::create_directory(logs);
  fs::permissions(logs, fs::perms::all | fs::perms::sticky_bit);
  // Root's own file in a folder of its own, where the link points.
  const fs::path secret = s.dir.path() / "secret";
  fs::create_directory(secret);
  fs::permissions(secret, fs::perms::owner_all);
  const fs::path target = secret / "root-only";
  const std::string targetText = "root's own, not the bridge's\n";
  std::ofstream(target) << targetText;
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  // The log nearly full: the session's first lines rotate it.
  const fs::path log = logs / "bridge.log";
  std::ofstream(log) << std::string(kRotateBytes - 16384, 'x');
  const fs::path rotated = platform::RotatingLogFile::rotatedName(log, 1);

  CloudEndpoint cloud(s.dir.path() / "cert");
  auto options = s.bridgeOptions(cloud.certFile, "[log]\nfile_rotate_mb = 1\n");
  const char* asan = std::getenv("ASAN_OPTIONS");
  options.env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
  options.env["LD_PRELOAD"] = (outputDir() / "libqz_plant_at_rename.so").string();
  options.env["QZ_PLANT_AT"] = log.string();
  options.env["QZ_PLANT"] = planted.fifo ? "fifo" : "link:" + target.string();
  options.env["QZ_PLANT_UID"] = std::to_string(kOtherUser);
  options.env["QZBRIDGE_LOG_FILE"] = log.string();
  options.env["QZBRIDGE_LOG_LEVEL"] = "debug";
  BridgeProcess bridge(options);
  ASSERT_TRUE(start(bridge, cloud.url(), "rotation-test-key")["ok"].get<bool>()) << bridge.stderrText();
  ASSERT_TRUE(cloud.waitFor("connect #1 ")) << bridge.stderrText();

  // Live view of the mock camera logs each frame sent: the log rotates soon.
  cloud.command(R"({"jsonrpc":"2.0","method":"connect_camera","params":{"cameraId":"MOCK-QZ660"},"id":1})");
  cloud.command(R"({"jsonrpc":"2.0","method":"start_live","params":{"fpsCap":30,"maxDim":160},"id":2})");
  const mode_t plantedType = planted.fifo ? S_IFIFO : S_IFLNK;
  for (const auto end = Clock::now() + 60s; Clock::now() < end && typeAt(log) != plantedType;)
    std::this_thread::sleep_for(20ms);
  ASSERT_EQ(typeAt(log), plantedType) << "no rotation planted anything\n" << bridge.stderrText();
  ASSERT_EQ(typeAt(rotated), S_IFREG);
  std::this_thread::sleep_for(500ms);  // the session logs on past the rotation

  const auto stopAt = Clock::now();
  bridge.writeLine(json{{"v", 1}, {"id", 10}, {"method", "bridge.stop"}}.dump());
  const auto stopped = bridge.readLine(30s);
  const auto stopMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopAt).count();
  RecordProperty("bridgeStopMs", static_cast<int>(stopMs));
  ASSERT_TRUE(stopped) << "bridge.stop was not answered\n" << bridge.stderrText();
  EXPECT_LT(stopMs, 3000) << *stopped;
  bridge.writeLine(json{{"v", 1}, {"id", 11}, {"method", "host.shutdown"}}.dump());
  EXPECT_EQ(bridge.wait(3s), 0) << "the program did not end\n" << bridge.stderrText();

  // Neither was opened: the FIFO and the link are where they were put, the link's target as it was.
  EXPECT_EQ(typeAt(log), plantedType);
  EXPECT_EQ(readFile(target), targetText);
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // The lines went on in the file written so far, and the refusal was told on standard error.
  const std::string kept = readFile(rotated);
  EXPECT_NE(kept.find("bridge controller stopped"), std::string::npos) << kept.substr(kept.size() - 2000);
  EXPECT_NE(bridge.stderrText().find("is refused"), std::string::npos) << bridge.stderrText();
}

INSTANTIATE_TEST_SUITE_P(Planted, LogRotation,
                         ::testing::Values(Planted{"Fifo", true}, Planted{"LinkToAPrivateFile", false}),
                         [](const ::testing::TestParamInfo<Planted>& info) { return info.param.name; });

}  // namespace
}  // namespace qzbridge::test
