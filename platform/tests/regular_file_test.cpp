// The platform's file doors: the bounded readers and the writer, each tried
// with what a user may leave in place of a file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "platform/ini.h"
#include "platform/regular_file.h"
#include "platform/testkit/hostile_files.h"
#include "platform/version_info.h"

namespace fs = std::filesystem;
using platform::FileRead;
using platform::FileWrite;
using platform::testkit::Hostile;

namespace {

class RegularFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qz-regular-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  static std::string contentOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path dir_;
};

TEST_F(RegularFile, AVersionRecordThatIsNoPlainFileIsNoRecord) {
  const fs::path module = dir_ / "libSencor64.so";
  EXPECT_EQ(platform::testkit::hostileAnswersInChild(module.string() + ".version", "FileVersion=1.2.3.4\n", [&] {
              return !platform::readVersionInfo(module.string()) && !platform::readFileVersion(module.string());
            }),
            "");
}

TEST_F(RegularFile, AVersionRecordSavedWithAByteOrderMarkReadsAsWithout) {
  const fs::path module = dir_ / "QZ2USB3X64.sys";
  std::ofstream(module.string() + ".version", std::ios::binary)
      << "\xEF\xBB\xBF" "FileVersion=2, 0, 1, 7\r\nPrivateBuild=3\r\n";
  EXPECT_EQ(platform::readFileVersion(module.string()).value_or(""), "2, 0, 1, 7");
  EXPECT_EQ(platform::readVersionInfo(module.string()).value_or(std::map<std::string, std::string>{})["PrivateBuild"],
            "3");
}

TEST_F(RegularFile, TheStreamReaderReadsAPlainFileAndRefusesTheRestAtOnce) {
  const fs::path file = dir_ / "data.bin";
  for (const Hostile kind : platform::testkit::nonFileKinds()) {
    platform::testkit::place(kind, file);
    const auto run = platform::testkit::runInChild([&] { return platform::openRegularFileStream(file) == nullptr; });
    EXPECT_TRUE(run.answered()) << platform::testkit::name(kind) << ": " << platform::testkit::describe(run);
  }
  platform::testkit::place(Hostile::Large, file, "head\n", 'x');
  auto stream = platform::openRegularFileStream(file);
  ASSERT_NE(stream, nullptr);
  std::string line;
  ASSERT_TRUE(std::getline(*stream, line));
  EXPECT_EQ(line, "head");
  stream->seekg(0, std::ios::end);
  EXPECT_EQ(static_cast<std::size_t>(stream->tellg()), platform::testkit::kLargeFileBytes);
  EXPECT_EQ(platform::openRegularFileStream(dir_ / "missing"), nullptr);
}

// A writer meets a FIFO (with and without a reader), a device or a folder:
// each is refused at once and nothing reaches it.
TEST_F(RegularFile, TheWriterRefusesAnythingButARegularFileAtOnce) {
  const fs::path target = dir_ / "out.bin";
  for (const Hostile kind : {Hostile::Fifo, Hostile::LinkToZero, Hostile::Folder}) {
    platform::testkit::place(kind, target);
    const auto run = platform::testkit::runInChild([&] {
      std::FILE* replace = platform::openRegularFileForWriting(target, FileWrite::Replace);
      std::FILE* append = platform::openRegularFileForWriting(target, FileWrite::Append);
      std::FILE* update = platform::openRegularFileForWriting(target, FileWrite::Update);
      std::FILE* create = platform::openRegularFileForWriting(target, FileWrite::Create);
      const bool refused =
          !replace && !append && !update && !create && !platform::writeRegularFile(target, "data");
      for (std::FILE* f : {replace, append, update, create})
        if (f) std::fclose(f);
      return refused;
    });
    EXPECT_TRUE(run.answered()) << platform::testkit::name(kind) << ": " << platform::testkit::describe(run);
  }
  // A FIFO that someone reads: still no plain file, and nothing is written into it.
  platform::testkit::place(Hostile::Fifo, target);
  const int reader = ::open(target.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const auto run = platform::testkit::runInChild([&] { return !platform::writeRegularFile(target, "data"); });
  EXPECT_TRUE(run.answered()) << platform::testkit::describe(run);
  char byte;
  EXPECT_EQ(::read(reader, &byte, 1), 0);  // no writer left, nothing was written
  ::close(reader);
}

TEST_F(RegularFile, TheWriterReplacesAppendsAndUpdatesAPlainFile) {
  const fs::path file = dir_ / "sub" / "out.txt";
  EXPECT_FALSE(platform::writeRegularFile(file, "x"));  // no such folder
  fs::create_directories(file.parent_path());
  EXPECT_EQ(platform::openRegularFileForWriting(file, FileWrite::Update), nullptr);  // must be there
  ASSERT_TRUE(platform::writeRegularFile(file, "a longer first text"));
  ASSERT_TRUE(platform::writeRegularFile(file, "short"));
  EXPECT_EQ(contentOf(file), "short");
  std::FILE* append = platform::openRegularFileForWriting(file, FileWrite::Append);
  ASSERT_NE(append, nullptr);
  std::fputs("+tail", append);
  EXPECT_EQ(std::fclose(append), 0);
  std::FILE* update = platform::openRegularFileForWriting(file, FileWrite::Update);
  ASSERT_NE(update, nullptr);
  char first[6] = {};
  ASSERT_EQ(std::fread(first, 1, 5, update), 5u);
  EXPECT_STREQ(first, "short");
  std::fseek(update, 0, SEEK_SET);
  std::fputs("S", update);
  EXPECT_EQ(std::fclose(update), 0);
  EXPECT_EQ(contentOf(file), "Short+tail");
  // The file keeps its mode and its other names: it is written, not replaced.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  const fs::path other = dir_ / "other.txt";
  fs::create_hard_link(file, other);
  const unsigned char bytes[] = {0, 1, 2};
  ASSERT_TRUE(platform::writeRegularFile(file, bytes, sizeof bytes));
  EXPECT_EQ(contentOf(other), std::string("\0\1\2", 3));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_nlink, 2u);
}

// A whole write that finds no room for what it adds (a file-size limit in a
// child, the limit's signal ignored) fails, tells so, and leaves the old
// content whole; a shorter text still goes in. Nothing it cannot open is
// taken for a failed write.
TEST_F(RegularFile, TheWriterThatFindsNoRoomKeepsTheOldContent) {
  const fs::path file = dir_ / "calibration.bin";
  const std::string old(3000, 'o');
  ASSERT_TRUE(platform::writeRegularFile(file, old));
  const auto run = platform::testkit::runInChild([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
    const std::string longer(5000, 'n');
    return platform::rewriteRegularFile(file, longer.data(), longer.size()) == platform::FileWritten::NotWritten &&
           contentOf(file) == old && platform::writeRegularFile(file, "short") && contentOf(file) == "short";
  });
  EXPECT_TRUE(run.passed) << platform::testkit::describe(run) << "; the file holds " << fs::file_size(file) << " bytes";
  EXPECT_EQ(platform::rewriteRegularFile(dir_ / "no" / "folder", "x", 1), platform::FileWritten::NotOpened);
  EXPECT_EQ(platform::rewriteRegularFile(dir_, "x", 1), platform::FileWritten::NotOpened);
}

// Create makes a new file only: whatever is already at the name (a plain
// file, a dangling link, a FIFO, a device link, a folder) stays as it was.
TEST_F(RegularFile, CreateMakesOnlyANewFile) {
  const fs::path file = dir_ / "new.bin";
  std::FILE* created = platform::openRegularFileForWriting(file, FileWrite::Create);
  ASSERT_NE(created, nullptr);
  std::fputs("first", created);
  EXPECT_EQ(std::fclose(created), 0);
  EXPECT_EQ(contentOf(file), "first");
  EXPECT_EQ(platform::openRegularFileForWriting(file, FileWrite::Create), nullptr);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(contentOf(file), "first");
  const fs::path dangling = dir_ / "dangling";
  fs::create_symlink(dir_ / "nowhere", dangling);
  EXPECT_EQ(platform::openRegularFileForWriting(dangling, FileWrite::Create), nullptr);
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
  const fs::path other = dir_ / "other.bin";
  for (const Hostile kind : {Hostile::Fifo, Hostile::LinkToZero, Hostile::Folder}) {
    platform::testkit::place(kind, other);
    const auto before = fs::symlink_status(other).type();
    EXPECT_EQ(platform::openRegularFileForWriting(other, FileWrite::Create), nullptr) << platform::testkit::name(kind);
    EXPECT_EQ(fs::symlink_status(other).type(), before) << platform::testkit::name(kind);
  }
}

// A file mounted on its own name (a calibration file bound into a container)
// refuses the rename: the whole-file writer and a stream's replacement put
// their text into the file itself, and leave nothing beside it.
TEST_F(RegularFile, AFileMountedOnItsOwnTakesTheWholeText) {
  const fs::path host = dir_ / "host.bin", file = dir_ / "calibration.bin";
  std::ofstream(host, std::ios::binary) << "the earlier calibration, longer than the new";
  std::ofstream(file, std::ios::binary) << "";
  const auto mounted = [&] {
    return platform::testkit::ownMountNamespace() &&
           ::mount(host.c_str(), file.c_str(), nullptr, MS_BIND, nullptr) == 0;
  };
  if (!platform::testkit::runInChild(mounted).passed) GTEST_SKIP() << "no file can be mounted here";
  const auto run = platform::testkit::runInChild([&] {
    if (!mounted() || !platform::writeRegularFile(file, "new") || contentOf(host) != "new") return false;
    platform::FileReplacement replacement(file);
    if (!replacement.stream() || std::fputs("streamed, and longer than before", replacement.stream()) < 0) return false;
    return replacement.commit() == platform::FileWritten::Written &&
           contentOf(host) == "streamed, and longer than before";
  });
  EXPECT_TRUE(run.passed) << platform::testkit::describe(run) << "; the file holds " << contentOf(host);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 2);
}

// The whole-file writer and the settings writer, each killed at random
// instants while it writes one text over another (a crash, a kill from a
// supervisor): each time the file holds the old text or the new, whole, and
// what a killed writer left beside it never adds up, and goes with the next
// write. QZ_KILLS sets the number of kills (40 here, 200 by hand).
TEST_F(RegularFile, AWriterKilledAtAnyInstantLeavesTheOldTextOrTheNew) {
  const char* asked = std::getenv("QZ_KILLS");
  const int kills = asked ? std::max(1, std::atoi(asked)) : 40;
  const std::string a(1u << 20, 'a'), b(600u << 10, 'b');  // one grows the file, the other shrinks it
  const struct {
    const char* name;
    std::function<bool(const fs::path&, const std::string&)> write;
    std::function<std::string(const std::string&)> text;  // what the file holds after the write
  } writers[] = {
      {"writeRegularFile", [](const fs::path& p, const std::string& v) { return platform::writeRegularFile(p, v); },
       [](const std::string& v) { return v; }},
      {"the settings writer",
       [](const fs::path& p, const std::string& v) { return platform::ini::writeString(p, "S", "K", v); },
       [](const std::string& v) { return "[S]\nK=" + v + "\n"; }},
  };
  std::mt19937 random(188);
  for (const auto& w : writers) {
    SCOPED_TRACE(w.name);
    const fs::path folder = dir_ / "w";
    fs::remove_all(folder);
    fs::create_directory(folder);
    const fs::path file = folder / "calibration.bin";
    ASSERT_TRUE(w.write(file, a));
    int torn = 0, stopped = 0;
    long mostLeft = 0;
    for (int k = 0; k < kills; ++k) {
      platform::testkit::Child child([&] {
        for (int i = 0;; ++i)
          if (!w.write(file, i % 2 ? a : b)) return false;
      });
      const auto run = child.wait(std::chrono::milliseconds(1 + random() % 40));
      stopped += run.finished;  // a write that failed ends the loop
      const std::string now = contentOf(file);
      torn += now != w.text(a) && now != w.text(b);
      mostLeft = std::max(mostLeft, static_cast<long>(std::distance(fs::directory_iterator(folder), {})) - 1);
    }
    EXPECT_EQ(torn, 0) << "of " << kills << " kills";
    EXPECT_EQ(stopped, 0);
    EXPECT_LE(mostLeft, 1) << "files left beside it";
    ASSERT_TRUE(w.write(file, b));
    EXPECT_EQ(contentOf(file), w.text(b));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1);
  }
}

}  // namespace
