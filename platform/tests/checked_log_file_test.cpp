// The rotating log file: its rotated names, sizes and count, and the opens
// it refuses (a link, a FIFO, a folder, a file with other names, another
// user's file), each at once.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/checked_log_file.h"
#include "platform/testkit/hostile_files.h"
#include "system_call_faults.h"

namespace {

namespace fs = std::filesystem;
using platform::RotatingLogFile;

struct Folder {
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "qzlog-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path = pattern;
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

std::string contentOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(RotatingLogFile, RotatedNamesPutTheNumberBeforeTheExtension) {
  struct Case {
    const char* file;
    std::size_t index;
    const char* name;
  };
  const Case cases[] = {
      {"logs/bridge.log", 0, "logs/bridge.log"}, {"logs/bridge.log", 1, "logs/bridge.1.log"},
      {"logs/bridge.log", 12, "logs/bridge.12.log"}, {"logs/bridge", 2, "logs/bridge.2"},
      {"logs/.hidden", 1, "logs/.hidden.1"},       {"a.b/log", 3, "a.b/log.3"},
      {"x/a.tar.gz", 1, "x/a.tar.1.gz"},           {"x/ends.", 1, "x/ends..1"},
      {"bridge.log", 1, "bridge.1.log"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RotatingLogFile::rotatedName(c.file, c.index).string(), c.name) << c.file << " " << c.index;
}

// Ten 30-byte lines into files of at most 100 bytes, two rotated ones kept:
// the current file and number 1 and 2 hold the last lines, three to a file,
// most recent first; the oldest are gone, and no file passes the maximum.
TEST(RotatingLogFile, RotationKeepsTheSizeTheNamesAndTheCount) {
  Folder dir;
  const fs::path file = dir.path / "sub" / "app.log";
  RotatingLogFile log(file, 100, 2);
  ASSERT_TRUE(log.open()) << std::strerror(errno);
  std::vector<std::string> lines;
  for (int i = 0; i < 10; ++i) {
    std::string line = "line " + std::to_string(i) + std::string(24 - std::to_string(i).size(), '.') + "\n";
    ASSERT_EQ(line.size(), 30u);
    std::string error;
    ASSERT_TRUE(log.write(line, &error)) << error;
    lines.push_back(line);
  }
  EXPECT_EQ(contentOf(file), lines[9]);
  EXPECT_EQ(contentOf(dir.path / "sub" / "app.1.log"), lines[6] + lines[7] + lines[8]);
  EXPECT_EQ(contentOf(dir.path / "sub" / "app.2.log"), lines[3] + lines[4] + lines[5]);
  EXPECT_FALSE(fs::exists(dir.path / "sub" / "app.3.log"));
}

// An open appends to the file there, counting what it holds toward the maximum.
TEST(RotatingLogFile, AnOpenAppendsAndCountsWhatTheFileHolds) {
  Folder dir;
  const fs::path file = dir.path / "app.log";
  std::ofstream(file) << std::string(90, 'o');
  RotatingLogFile log(file, 100, 1);
  ASSERT_TRUE(log.open());
  std::string error;
  ASSERT_TRUE(log.write("0123456789", &error)) << error;
  EXPECT_EQ(contentOf(file), std::string(90, 'o') + "0123456789");
  ASSERT_TRUE(log.write("x", &error)) << error;
  EXPECT_EQ(contentOf(file), "x");
  EXPECT_EQ(contentOf(dir.path / "app.1.log"), std::string(90, 'o') + "0123456789");
}

// The log renamed away by its owner: the file keeps the lines written into it,
// is never rotated or emptied, and the lines go on in a file made at the log's
// name, the next one when the renamed file is full, within a second otherwise;
// no line is lost or written twice.
TEST(RotatingLogFile, ALogRenamedAwayKeepsItsLinesAndTheNextGoToItsName) {
  Folder dir;
  const fs::path file = dir.path / "app.log", saved = dir.path / "saved.log";
  {
    SCOPED_TRACE("renamed when full");
    RotatingLogFile log(file, 100, 2);
    ASSERT_TRUE(log.open());
    std::string error;
    ASSERT_TRUE(log.write(std::string(89, 'o') + "\n", &error)) << error;
    fs::rename(file, saved);
    ASSERT_TRUE(log.write(std::string(29, 'n') + "\n", &error)) << error;
    EXPECT_EQ(contentOf(saved), std::string(89, 'o') + "\n");
    EXPECT_EQ(contentOf(file), std::string(29, 'n') + "\n");
    EXPECT_FALSE(fs::exists(dir.path / "app.1.log"));
    fs::remove(saved);
    fs::remove(file);
  }
  SCOPED_TRACE("renamed with room left");
  RotatingLogFile log(file, 1 << 20, 2);
  ASSERT_TRUE(log.open());
  std::string error, all = "first\n";
  ASSERT_TRUE(log.write(all, &error)) << error;
  fs::rename(file, saved);
  for (int i = 0; i < 1000 && !fs::exists(file); ++i) {
    const std::string line = "line " + std::to_string(i) + "\n";
    ASSERT_TRUE(log.write(line, &error)) << error;
    all += line;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(fs::exists(file)) << "the lines stayed in the renamed file";
  ASSERT_TRUE(log.write("last\n", &error)) << error;
  all += "last\n";
  EXPECT_EQ(contentOf(saved) + contentOf(file), all);
  EXPECT_EQ(contentOf(saved).rfind("first\n", 0), 0u);
  EXPECT_FALSE(fs::exists(dir.path / "app.1.log"));
}

// What another user or a mistake may leave at the log's name: refused at once
// with its errno, and left as it is.
TEST(RotatingLogFile, AnOpenRefusesAnythingButAFileOfItsOwnUserWithOneName) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& at, const fs::path& dir)> place;
    int error;
  };
  const Case cases[] = {
      {"a link to a regular file",
       [](const fs::path& at, const fs::path& dir) {
         std::ofstream(dir / "real") << "keep\n";
         fs::create_symlink(dir / "real", at);
       },
       ELOOP},
      {"a FIFO without a reader", [](const fs::path& at, const fs::path&) { ::mkfifo(at.c_str(), 0666); }, ENXIO},
      {"a folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }, EISDIR},
      {"a hard link to a file with another name",
       [](const fs::path& at, const fs::path& dir) {
         std::ofstream(dir / "real") << "keep\n";
         fs::create_hard_link(dir / "real", at);
       },
       EPERM},
      {"another user's file",
       [](const fs::path& at, const fs::path&) {
         std::ofstream(at) << "keep\n";
         if (::geteuid() == 0) {
           ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
         }
       },
       EPERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "another user's file" && ::geteuid() != 0) continue;  // needs another owner
    Folder dir;
    const fs::path at = dir.path / "app.log";
    c.place(at, dir.path);
    const auto start = std::chrono::steady_clock::now();
    RotatingLogFile log(at, 1 << 20, 1);
    errno = 0;
    EXPECT_FALSE(log.open());
    EXPECT_EQ(errno, c.error) << std::strerror(errno);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    std::string error;
    EXPECT_FALSE(log.write("line\n", &error));
    if (fs::exists(dir.path / "real")) {
      EXPECT_EQ(contentOf(dir.path / "real"), "keep\n");
    }
  }
}

// What another user (or a mistake) leaves at a rotated name, or does to the
// log's folder, while the log is written: 60 lines of 30 bytes into files of
// at most 100 bytes, two rotated ones kept, in a sticky folder anyone may
// write. After every write the only file open in the folder is the one at the
// log's name and holds the last line, this user's files there hold at most
// three times the maximum together, and whatever the other user put is as it
// was, where it was.
struct Meddling {
  const char* name;
  int at;  // before which line
  std::function<void(const fs::path& dir, const fs::path& log)> meddle;
  int undoneAt = -1;  // before which line the meddling is taken back, if it is
  std::function<void(const fs::path& dir)> undo = nullptr;
  bool keepsTheLastTwoFiles = false;  // once the lines are written, number 1 holds the file before the current
  bool noExchange = false;            // the file system cannot exchange two names
};
inline void PrintTo(const Meddling& m, std::ostream* os) { *os << m.name; }

constexpr uid_t kOtherUser = 65534;  // nobody
const std::string kTheirs = "the other user's own\n";

// What another user put, and what it must stay.
struct Planted {
  fs::path at;
  fs::file_type type;
  std::string content;  // of a file, or of a link's target
};

std::vector<Planted>& planted() {
  static std::vector<Planted> all;
  return all;
}

void plant(const fs::path& at, fs::file_type type, const fs::path& linkTarget = {}) {
  switch (type) {
    case fs::file_type::fifo: ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0); break;
    case fs::file_type::directory: fs::create_directory(at); break;
    case fs::file_type::symlink: fs::create_symlink(linkTarget, at); break;
    default: std::ofstream(at) << kTheirs; break;
  }
  ASSERT_EQ(::lchown(at.c_str(), kOtherUser, kOtherUser), 0);
  planted().push_back({at, type, type == fs::file_type::symlink ? contentOf(linkTarget)
                                 : type == fs::file_type::regular ? kTheirs
                                                                  : ""});
}

// The names of the files this process holds open in the folder (a removed one ends in " (deleted)").
std::vector<std::string> openIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = fs::read_symlink(entry.path(), ec).string();
    if (!ec && target.rfind(dir.string() + "/", 0) == 0) names.push_back(target);
  }
  return names;
}

// This user's regular files in the folder, their bytes together.
std::uintmax_t ownBytes(const fs::path& dir) {
  std::uintmax_t total = 0;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(dir, ec)) {
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
      total += static_cast<std::uintmax_t>(st.st_size);
  }
  return total;
}

class LogMeddling : public ::testing::TestWithParam<Meddling> {};

TEST_P(LogMeddling, TheLogKeepsItsNameAndItsBoundAndLeavesTheOtherUsersThings) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to make things of another user";
  const Meddling& m = GetParam();
  Folder top;
  const fs::path dir = top.path / "logs";
  fs::create_directory(dir);
  fs::permissions(dir, fs::perms::all | fs::perms::sticky_bit);
  const fs::path secret = top.path / "private";
  fs::create_directory(secret);
  std::ofstream(secret / "root-only") << "root's own\n";
  ::chmod((secret / "root-only").c_str(), 0600);
  const fs::path file = dir / "app.log";
  planted().clear();
  struct Exchange {
    explicit Exchange(bool refused) { platform::testfaults::refuseExchange(refused ? EINVAL : 0); }
    ~Exchange() { platform::testfaults::refuseExchange(0); }
  } exchange(m.noExchange);
  RotatingLogFile log(file, 100, 2);
  ASSERT_TRUE(log.open()) << std::strerror(errno);
  int failed = 0;
  std::string errors, all;
  for (int i = 0; i < 60; ++i) {
    if (i == m.at) m.meddle(dir, file);
    if (i == m.undoneAt) m.undo(dir);
    if (HasFatalFailure()) return;
    std::string line = "line " + std::to_string(i) + std::string(24 - std::to_string(i).size(), '.') + "\n";
    std::string error;
    all += line;
    if (!log.write(line, &error)) {
      ++failed;
      if (errors.find(error) == std::string::npos) errors += error + "\n";
    }
    SCOPED_TRACE("after line " + std::to_string(i));
    ASSERT_EQ(openIn(dir), std::vector<std::string>{file.string()});
    const std::string now = contentOf(file);
    ASSERT_GE(now.size(), line.size());
    ASSERT_EQ(now.substr(now.size() - line.size()), line);
    ASSERT_LE(ownBytes(dir), 300u);
    for (const Planted& p : planted()) {
      struct stat st {};
      ASSERT_EQ(::lstat(p.at.c_str(), &st), 0) << p.at;
      EXPECT_EQ(st.st_uid, kOtherUser) << p.at;
      EXPECT_EQ(fs::symlink_status(p.at).type(), p.type) << p.at;
      if (p.type == fs::file_type::regular) {
        EXPECT_EQ(contentOf(p.at), p.content) << p.at;
      }
      if (p.type == fs::file_type::symlink) {
        EXPECT_EQ(contentOf(secret / "root-only"), p.content);
      }
      if (p.type == fs::file_type::directory) {
        EXPECT_TRUE(fs::is_empty(p.at)) << p.at;
      }
    }
  }
  if (m.keepsTheLastTwoFiles) {
    // Number 1 and the current file together: the last lines written, in order.
    const std::string kept = contentOf(dir / "app.1.log") + contentOf(file);
    EXPECT_GT(contentOf(dir / "app.1.log").size(), 0u);
    ASSERT_LE(kept.size(), all.size());
    EXPECT_EQ(kept, all.substr(all.size() - kept.size()));
  }
  // A rotation that cannot keep the lines says so, and names what is in the way.
  RecordProperty("failedWrites", failed);
  if (failed > 0) {
    EXPECT_NE(errors.find(dir.string()), std::string::npos) << errors;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Planted, LogMeddling,
    ::testing::Values(
        Meddling{"AFifoAtNumberOne", 0,
                 [](const fs::path& dir, const fs::path&) { plant(dir / "app.1.log", fs::file_type::fifo); }},
        Meddling{"ALinkToAPrivateFileAtNumberTwo", 0,
                 [](const fs::path& dir, const fs::path&) {
                   plant(dir / "app.2.log", fs::file_type::symlink, dir.parent_path() / "private" / "root-only");
                 }},
        Meddling{"AnotherUsersFileAtNumberOne", 0,
                 [](const fs::path& dir, const fs::path&) { plant(dir / "app.1.log", fs::file_type::regular); }},
        Meddling{"AnEmptyFolderAtNumberOne", 0,
                 [](const fs::path& dir, const fs::path&) { plant(dir / "app.1.log", fs::file_type::directory); }},
        Meddling{"AnEmptyFolderAtNumberTwo", 0,
                 [](const fs::path& dir, const fs::path&) { plant(dir / "app.2.log", fs::file_type::directory); }},
        Meddling{"FoldersAtBothRotatedNames", 0,
                 [](const fs::path& dir, const fs::path&) {
                   plant(dir / "app.1.log", fs::file_type::directory);
                   plant(dir / "app.2.log", fs::file_type::directory);
                 }},
        Meddling{"AnEmptyFolderAtNumberOneTakenAwayHalfway", 0,
                 [](const fs::path& dir, const fs::path&) { plant(dir / "app.1.log", fs::file_type::directory); },
                 30,
                 [](const fs::path& dir) {
                   fs::remove(dir / "app.1.log");
                   planted().clear();
                 },
                 true},
        Meddling{"TheFolderRemovedHalfway", 30,
                 [](const fs::path& dir, const fs::path&) {
                   fs::remove_all(dir);
                   ASSERT_FALSE(fs::exists(dir));
                 }},
        Meddling{"NothingWithoutExchange", 0, [](const fs::path&, const fs::path&) {}, -1, nullptr, true, true},
        Meddling{"AFifoAtNumberOneWithoutExchange", 0,
                 [](const fs::path& dir, const fs::path&) { plant(dir / "app.1.log", fs::file_type::fifo); }, -1,
                 nullptr, false, true},
        Meddling{"AnEmptyFolderAtNumberTwoWithoutExchange", 0,
                 [](const fs::path& dir, const fs::path&) { plant(dir / "app.2.log", fs::file_type::directory); }, -1,
                 nullptr, true, true},
        Meddling{"TheFolderRemovedHalfwayWithoutExchange", 30,
                 [](const fs::path& dir, const fs::path&) {
                   fs::remove_all(dir);
                   ASSERT_FALSE(fs::exists(dir));
                 },
                 -1, nullptr, false, true}),
    [](const ::testing::TestParamInfo<Meddling>& info) { return info.param.name; });

// The log removed (by the folder's owner, which the test plays) and another
// user's FIFO, link or file put at its name: the lines go nowhere (the FIFO is
// not opened, the link not followed, the file not written), each write
// says so and counts the lines lost, at once; once the name is free again the
// next line makes the file afresh and the count starts over.
TEST(RotatingLogFile, ANameTakenByAnotherUserDropsLinesUntilItIsFree) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to make things of another user";
  Folder dir;
  fs::permissions(dir.path, fs::perms::all | fs::perms::sticky_bit);
  std::ofstream(dir.path / "root-only") << "root's own\n";
  const fs::path file = dir.path / "app.log";
  for (const fs::file_type type : {fs::file_type::fifo, fs::file_type::symlink, fs::file_type::regular}) {
    SCOPED_TRACE(type == fs::file_type::fifo ? "a FIFO" : type == fs::file_type::symlink ? "a link" : "a file");
    planted().clear();
    RotatingLogFile log(file, 1 << 20, 1);
    ASSERT_TRUE(log.open());
    std::string error;
    ASSERT_TRUE(log.write("first\n", &error)) << error;
    fs::remove(file);
    plant(file, type, dir.path / "root-only");
    for (int lost = 1; lost <= 3; ++lost) {
      const auto start = std::chrono::steady_clock::now();
      error.clear();
      EXPECT_FALSE(log.write("lost\n", &error));
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
      EXPECT_NE(error.find(file.string()), std::string::npos) << error;
      EXPECT_NE(error.find(std::to_string(lost) + (lost == 1 ? " line" : " lines") + " not written"),
                std::string::npos)
          << error;
      EXPECT_TRUE(openIn(dir.path).empty());
    }
    EXPECT_EQ(fs::symlink_status(file).type(), type);
    EXPECT_EQ(contentOf(dir.path / "root-only"), "root's own\n");
    if (type == fs::file_type::regular) {
      EXPECT_EQ(contentOf(file), kTheirs);
    }
    fs::remove(file);
    error.clear();
    EXPECT_TRUE(log.write("back\n", &error)) << error;
    EXPECT_EQ(contentOf(file), "back\n");
    fs::remove(file);
    plant(file, type, dir.path / "root-only");
    error.clear();
    EXPECT_FALSE(log.write("lost again\n", &error));
    EXPECT_NE(error.find("1 line not written"), std::string::npos) << error;
    fs::remove(file);
  }
}

// A full disk: each line that cannot be written says so and how many went
// since the last one written; once there is room the next line is written and
// the count starts over.
TEST(RotatingLogFile, LinesAFullDiskRefusesAreCountedUntilOneIsWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a file system of its own";
  Folder dir;
  const fs::path disk = dir.path / "disk", file = disk / "app.log";
  fs::create_directory(disk);
  const auto run = platform::testkit::runInChild([&] {
    if (!platform::testkit::ownMountNamespace() || ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
      return true;  // no file system of the test's own here
    RotatingLogFile log(file, 1 << 20, 1);
    std::string error;
    if (!log.open() || !log.write("first\n", &error)) return false;
    const auto fill = [&] {
      const int fd = ::open((disk / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      const std::string block(4096, 'f');
      while (::write(fd, block.data(), block.size()) > 0) {
      }
      while (::write(fd, block.data(), 1) > 0) {
      }
      ::close(fd);
    };
    const std::string line(8192, 'l');
    bool right = true;
    for (int round = 0; round < 2; ++round) {
      fill();
      for (int lost = 1; lost <= 3; ++lost) {
        error.clear();
        const bool written = log.write(line + "\n", &error);
        const std::string count = std::to_string(lost) + (lost == 1 ? " line" : " lines") + " not written";
        if (written || error.find(file.string()) == std::string::npos || error.find(count) == std::string::npos) {
          std::fprintf(stderr, "round %d, line %d: %s\n", round, lost, error.c_str());
          right = false;
        }
      }
      fs::remove(disk / "filler");
      if (!log.write("back\n", &error)) right = false;
    }
    return right;
  });
  EXPECT_TRUE(run.passed) << platform::testkit::describe(run);
}

}  // namespace
