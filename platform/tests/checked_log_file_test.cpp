// The rotating log file: its rotated names, sizes and count, and the opens
// it refuses (a link, a FIFO, a folder, a file with other names, another
// user's file), each at once.
#include <gtest/gtest.h>
#include <fcntl.h>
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
#include <vector>

#include "platform/checked_log_file.h"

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

// A rotation whose rename is refused (a folder at the rotated name) keeps the
// lines in the file written so far, says why, and tries again only once as
// much again has been written.
TEST(RotatingLogFile, ARefusedRotationKeepsTheLinesAndTriesAgainLater) {
  Folder dir;
  const fs::path file = dir.path / "app.log";
  const fs::path first = dir.path / "app.1.log";
  fs::create_directories(first / "in-the-way");
  RotatingLogFile log(file, 10, 1);
  ASSERT_TRUE(log.open());
  std::string error;
  ASSERT_TRUE(log.write("12345678\n", &error)) << error;
  EXPECT_FALSE(log.write("abc\n", &error));
  EXPECT_NE(error.find("cannot rename '" + file.string() + "'"), std::string::npos) << error;
  EXPECT_EQ(contentOf(file), "12345678\nabc\n");
  error.clear();
  EXPECT_TRUE(log.write("def\n", &error)) << "no new try before another 10 bytes: " << error;
  fs::remove_all(first);
  EXPECT_TRUE(log.write("0123456789\n", &error)) << error;
  EXPECT_EQ(contentOf(first), "12345678\nabc\ndef\n");
  EXPECT_EQ(contentOf(file), "0123456789\n");
}

}  // namespace
