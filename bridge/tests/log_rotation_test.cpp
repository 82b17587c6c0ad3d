// The bridge's log file in a folder every user may write (mode 1777), through
// the real qz-bridge and the loopback cloud, while the cloud floods the bridge
// with commands that it logs (a 1 MiB limit, two rotated files kept): another
// user puts a FIFO, a link to root's private file or a file of their own at
// each name a rotation frees (a preload library plants it before the rename
// returns, so it stays through the next rotation), an empty folder stands at a
// rotated name, or the log's folder is removed once. Looked at every few
// milliseconds, the bridge's open log always has a name, root's files in the
// folder stay within three times the limit, and nothing of the other user's
// is written or moved; the stop answers within a second and the program ends.
// QZ_LOG_SECONDS makes each row log for that long (60 by hand).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
constexpr std::uintmax_t kLimit = 1u << 20;
constexpr std::uintmax_t kFilesKept = 3;  // the log and two rotated ones
const std::string kTheirs = "the other user's own\n";

enum class Plant { None, Fifo, Link, File };

struct Meddling {
  const char* name;
  Plant plant;             // what the other user puts at each freed name
  const char* folderAt;    // a rotated name where an empty folder of theirs stands, or none
  bool removeFolder;       // the log's folder removed once, after two rotations
  bool noExchange = false; // the file system cannot exchange two names: the log's name is free for a moment
};
inline void PrintTo(const Meddling& m, std::ostream* os) { *os << m.name; }

// What the looks at the bridge and the folder saw.
struct Looks {
  long looks = 0, unnamed = 0, rotations = 0;
  std::uintmax_t mostBytes = 0;
  std::string firstUnnamed;
};

// Root's regular files in the folder, their bytes together.
std::uintmax_t rootBytes(const fs::path& dir) {
  std::uintmax_t total = 0;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0)
      total += static_cast<std::uintmax_t>(st.st_size);
  }
  return total;
}

// The files the bridge holds open in the folder, as /proc names them (a
// removed one ends in " (deleted)").
std::vector<std::string> openIn(pid_t pid, const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (fs::directory_iterator it(fds, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code readEc;
    const std::string target = fs::read_symlink(it->path(), readEc).string();
    if (!readEc && target.rfind(dir.string() + "/", 0) == 0) names.push_back(target);
  }
  return names;
}

std::chrono::seconds loggingTime() {
  const char* asked = std::getenv("QZ_LOG_SECONDS");
  return std::chrono::seconds(asked ? std::max(1, std::atoi(asked)) : 3);
}

class LogRotation : public ::testing::TestWithParam<Meddling> {};

TEST_P(LogRotation, TheOpenLogKeepsANameAndItsBoundAndNoOtherUsersFileIsWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to make things of another user";
  const Meddling& m = GetParam();
  CloudSetup s;
  fs::permissions(s.dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const fs::path logs = s.dir.path() / "logs";
  fs::create_directory(logs);
  fs::permissions(logs, fs::perms::all | fs::perms::sticky_bit);
  // Root's own file in a folder of its own, where the links point.
  const fs::path secret = s.dir.path() / "secret";
  fs::create_directory(secret);
  fs::permissions(secret, fs::perms::owner_all);
  const fs::path target = secret / "root-only";
  const std::string targetText = "root's own, not the bridge's\n";
  std::ofstream(target) << targetText;
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  if (m.folderAt) {
    fs::create_directory(logs / m.folderAt);
    ASSERT_EQ(::chown((logs / m.folderAt).c_str(), kOtherUser, kOtherUser), 0);
  }
  // The log nearly full: the session's first lines rotate it.
  const fs::path log = logs / "bridge.log";
  std::ofstream(log) << std::string(kLimit - 16384, 'x');

  CloudEndpoint cloud(s.dir.path() / "cert");
  auto options = s.bridgeOptions(cloud.certFile, "[log]\nfile_rotate_mb = 1\nfile_keep = 2\n");
  const char* asan = std::getenv("ASAN_OPTIONS");
  options.env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
  if (m.plant != Plant::None || m.noExchange)
    options.env["LD_PRELOAD"] = (outputDir() / "libqz_plant_at_rename.so").string();
  if (m.noExchange) options.env["QZ_NO_EXCHANGE"] = "1";
  // Without an exchange the other user takes the log's name itself at the first rotation.
  const bool nameTaken = m.noExchange && m.plant != Plant::None;
  if (m.plant != Plant::None) {
    options.env["QZ_PLANT_IN"] = logs.string();
    options.env["QZ_PLANT"] = m.plant == Plant::Fifo ? "fifo" : m.plant == Plant::File ? "file" : "link:" + target.string();
    options.env["QZ_PLANT_UID"] = std::to_string(kOtherUser);
  }
  options.env["QZBRIDGE_LOG_FILE"] = log.string();
  options.env["QZBRIDGE_LOG_LEVEL"] = "debug";
  BridgeProcess bridge(options);
  ASSERT_TRUE(start(bridge, cloud.url(), "rotation-test-key")["ok"].get<bool>()) << bridge.stderrText();
  ASSERT_TRUE(cloud.waitFor("connect #1 ")) << bridge.stderrText();

  // The cloud's commands, each logged as it arrives and as it is answered;
  // what the endpoint prints is read all the while, so that it never waits.
  // At most a few hundred commands wait for their answer at a time.
  std::atomic<bool> flooding{true}, removing{false}, removed{false};
  std::atomic<long> sent{0}, answered{0};
  std::thread drain([&] {
    while (flooding) {
      if (cloud.waitFor("text #1 ", 100ms)) ++answered;
      cloud.skipped.clear();
    }
  });
  std::thread flood([&] {
    const std::string pad(1500, 'p');
    for (long id = 100; flooding; ++id) {
      while (flooding && sent - answered > 300) std::this_thread::sleep_for(1ms);
      cloud.command(R"({"jsonrpc":"2.0","method":"log_flood","params":{"pad":")" + pad + R"("},"id":)" +
                    std::to_string(id) + "}");
      ++sent;
    }
  });
  Looks seen;
  std::mutex seenLock;
  std::atomic<bool> looking{true};
  std::thread watcher([&] {
    struct stat last {};
    while (looking) {
      std::this_thread::sleep_for(3ms);
      struct stat now {};
      const bool there = ::lstat(log.c_str(), &now) == 0;
      // The folder removed: until the bridge's next line makes the log again,
      // its file has no name. The old log seen while the removal is still
      // under way is not that.
      if (removing) {
        if (!removed || !there) continue;
        fs::permissions(logs, fs::perms::all | fs::perms::sticky_bit);  // as the folder was set up
        removing = false;
        continue;
      }
      const auto open = openIn(bridge.pid(), logs);
      const std::uintmax_t bytes = rootBytes(logs);
      if (removing) continue;  // the removal began during this look
      std::lock_guard lock(seenLock);
      ++seen.looks;
      for (const std::string& name : open)
        if (name.size() > 10 && name.compare(name.size() - 10, 10, " (deleted)") == 0) {
          ++seen.unnamed;
          if (seen.firstUnnamed.empty()) seen.firstUnnamed = name + " at look " + std::to_string(seen.looks);
        }
      seen.mostBytes = std::max(seen.mostBytes, bytes);
      if (there && (now.st_ino != last.st_ino || now.st_size < last.st_size)) {
        if (last.st_ino != 0) ++seen.rotations;
        last = now;
      } else if (there) {
        last.st_size = now.st_size;
      }
    }
  });
  const auto rotations = [&] {
    std::lock_guard lock(seenLock);
    return seen.rotations;
  };
  const auto waitForRotations = [&](long n) {
    for (const auto end = Clock::now() + 60s; Clock::now() < end && rotations() < n;) std::this_thread::sleep_for(20ms);
    return rotations() >= n;
  };
  const auto floodStart = Clock::now();
  const bool rotated = waitForRotations(nameTaken ? 1 : 2);
  if (rotated && m.removeFolder) {
    removing = true;
    std::error_code ec;
    fs::remove_all(logs, ec);
    removed = true;
  }
  const long before = rotations();
  const bool rotatedAgain = rotated && (nameTaken || waitForRotations(before + 3));
  for (const auto end = Clock::now() + loggingTime(); Clock::now() < end;) std::this_thread::sleep_for(20ms);
  flooding = false;
  flood.join();
  drain.join();
  // The bridge answers the last command once it has taken every one before it.
  cloud.command(R"({"jsonrpc":"2.0","method":"log_flood","params":{},"id":999999999})");
  bool caughtUp = false;
  for (const auto end = Clock::now() + 60s; !caughtUp && Clock::now() < end;) {
    const auto line = cloud.waitFor("text #1 ", 1s);
    caughtUp = line && line->find(R"("id":999999999)") != std::string::npos;
    cloud.skipped.clear();
  }
  looking = false;
  watcher.join();
  EXPECT_TRUE(caughtUp) << "the bridge did not take the commands";
  RecordProperty("rotations", static_cast<int>(seen.rotations));
  RecordProperty("looks", static_cast<int>(seen.looks));
  RecordProperty("mostBytes", static_cast<int>(seen.mostBytes));
  EXPECT_TRUE(rotated && rotatedAgain) << seen.rotations << " rotations\n" << bridge.stderrText().substr(0, 4000);

  const auto stopAt = Clock::now();
  bridge.writeLine(json{{"v", 1}, {"id", 10}, {"method", "bridge.stop"}}.dump());
  const auto stopped = bridge.readLine(30s);
  const auto stopMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopAt).count();
  RecordProperty("bridgeStopMs", static_cast<int>(stopMs));
  ASSERT_TRUE(stopped) << "bridge.stop was not answered\n" << bridge.stderrText().substr(0, 4000);
  EXPECT_LT(stopMs, 1000) << *stopped;
  bridge.writeLine(json{{"v", 1}, {"id", 11}, {"method", "host.shutdown"}}.dump());
  EXPECT_EQ(bridge.wait(5s), 0) << "the program did not end\n" << bridge.stderrText().substr(0, 4000);

  EXPECT_GT(seen.looks, 100);
  EXPECT_EQ(seen.unnamed, 0) << "of " << seen.looks << " looks; first " << seen.firstUnnamed;
  EXPECT_LE(seen.mostBytes, kFilesKept * kLimit);
  // Whatever the other user has in the folder is as they made it: a FIFO, a
  // link to the private file, their own text, an empty folder.
  int theirs = 0;
  for (const auto& entry : fs::directory_iterator(logs)) {
    struct stat st {};
    ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
    if (st.st_uid != kOtherUser) {
      EXPECT_TRUE(S_ISREG(st.st_mode)) << entry.path();
      continue;
    }
    ++theirs;
    SCOPED_TRACE(entry.path().string());
    if (S_ISREG(st.st_mode)) {
      EXPECT_EQ(readFile(entry.path()), kTheirs);
    } else if (S_ISLNK(st.st_mode)) {
      EXPECT_EQ(fs::read_symlink(entry.path()), target);
    } else if (S_ISDIR(st.st_mode)) {
      EXPECT_TRUE(fs::is_empty(entry.path()));
    }
  }
  if (m.plant != Plant::None) {
    EXPECT_GT(theirs, 0) << "nothing was planted";
  }
  if (m.folderAt && !m.removeFolder) {
    EXPECT_TRUE(fs::is_directory(logs / m.folderAt));
  }
  EXPECT_EQ(readFile(target), targetText);
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  if (nameTaken) {
    // The name is theirs: the lines are dropped and counted, told on standard
    // error at most once a second.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - floodStart).count();
    EXPECT_EQ(fs::symlink_status(log).type(), m.plant == Plant::Fifo   ? fs::file_type::fifo
                                              : m.plant == Plant::Link ? fs::file_type::symlink
                                                                       : fs::file_type::regular);
    const std::string said = bridge.stderrText();
    EXPECT_NE(said.find("'" + log.string() + "' cannot be made ("), std::string::npos) << said.substr(0, 4000);
    EXPECT_NE(said.find(" not written to it since the last one"), std::string::npos);
    std::size_t notices = 0;
    for (std::size_t at = said.find("[*** LOG ERROR"); at != std::string::npos; at = said.find("[*** LOG ERROR", at + 1))
      ++notices;
    EXPECT_LE(notices, static_cast<std::size_t>(seconds) + 2);
    return;
  }
  // The lines went on to the end in the file at the log's name.
  ASSERT_EQ(fs::symlink_status(log).type(), fs::file_type::regular);
  const std::string last = readFile(log);
  EXPECT_NE(last.find("bridge controller stopped"), std::string::npos) << last.substr(last.size() - 2000);
}

INSTANTIATE_TEST_SUITE_P(
    Planted, LogRotation,
    ::testing::Values(Meddling{"AFifoAtEachFreedName", Plant::Fifo, nullptr, false},
                      Meddling{"ALinkToAPrivateFileAtEachFreedName", Plant::Link, nullptr, false},
                      Meddling{"AnotherUsersFileAtEachFreedName", Plant::File, nullptr, false},
                      Meddling{"AnEmptyFolderAtNumberOne", Plant::None, "bridge.1.log", false},
                      Meddling{"AnEmptyFolderAtNumberTwo", Plant::None, "bridge.2.log", false},
                      Meddling{"TheLogFolderRemovedOnce", Plant::None, nullptr, true},
                      Meddling{"AllAtOnce", Plant::Fifo, "bridge.1.log", true},
                      Meddling{"NothingWithoutExchange", Plant::None, nullptr, false, true},
                      Meddling{"TheLogFolderRemovedOnceWithoutExchange", Plant::None, nullptr, true, true},
                      Meddling{"AFifoAtEachFreedNameWithoutExchange", Plant::Fifo, nullptr, false, true},
                      Meddling{"ALinkToAPrivateFileAtEachFreedNameWithoutExchange", Plant::Link, nullptr, false, true},
                      Meddling{"AnotherUsersFileAtEachFreedNameWithoutExchange", Plant::File, nullptr, false, true}),
    [](const ::testing::TestParamInfo<Meddling>& info) { return info.param.name; });

}  // namespace
}  // namespace qzbridge::test
