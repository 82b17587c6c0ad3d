#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/ini.h"
#include "platform/text_sink.h"
#include "platform/regular_file.h"
#include "platform/testkit/hostile_files.h"

namespace fs = std::filesystem;
namespace ini = platform::ini;

namespace {

class IniFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qz-ini-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    file_ = dir_ / "Sencor.ini";
  }
  void TearDown() override { fs::remove_all(dir_); }
  void write(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }
  std::string read() const {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path dir_, file_;
};

TEST_F(IniFile, ReadsWithProfileStringRules) {
  write("; comment\r\nstray=1\r\n[Log]\r\n  OutputLog = 1  \r\nName=\"quoted value\"\r\nEmpty=\r\n"
        "[log]\r\nOutputLog=7\r\n[QZ650]\r\nSimulator=0x1F\r\n");
  EXPECT_EQ(ini::getInt(file_, "LOG", "outputlog", 0), 1);  // case-insensitive, first section wins
  EXPECT_EQ(ini::getInt(file_, "QZ650", "Simulator", 0), 31);
  EXPECT_EQ(ini::getString(file_, "Log", "Name", "d"), "quoted value");
  EXPECT_EQ(ini::getString(file_, "Log", "Empty", "d"), "");
  EXPECT_EQ(ini::getString(file_, "Log", "Missing", "d"), "d");
  EXPECT_FALSE(ini::find(file_, "Nope", "OutputLog"));
  EXPECT_FALSE(ini::find(file_, "", "stray"));  // keys before any section belong to none
  EXPECT_EQ(ini::sections(file_), (std::vector<std::string>{"Log", "log", "QZ650"}));
  EXPECT_EQ(ini::keys(file_, "Log"), (std::vector<std::string>{"OutputLog", "Name", "Empty"}));
}

TEST_F(IniFile, IntegerValues) {
  struct Case {
    const char* text;
    int expected;
  } cases[] = {{"12", 12},   {"-3", -3},         {"+4", 4},          {"2x", 2},         {"abc", 0},
               {"", 0},      {"0x10", 16},       {"0xZ", 0},         {"4294967295", -1}, {" 08 ", 8}};
  for (const auto& c : cases) {
    write(std::string("[S]\nK=") + c.text + "\n");
    EXPECT_EQ(ini::getInt(file_, "S", "K", 99), c.expected) << c.text;
  }
  EXPECT_EQ(ini::getInt(file_, "S", "Other", 99), 99);
  EXPECT_EQ(ini::getInt(dir_ / "missing.ini", "S", "K", -5), -5);
}

TEST_F(IniFile, BoundedReadTakesOnlyTheStartOfARegularFile) {
  write("\xEF\xBB\xBF[S]\nK=12\nFar=7\n");
  EXPECT_EQ(ini::getIntBounded(file_, "S", "K", 99, 4096), 12);  // the mark is skipped
  EXPECT_EQ(ini::getIntBounded(file_, "S", "Far", 99, 14), 99);  // past the bound
  EXPECT_EQ(ini::getIntBounded(dir_ / "missing.ini", "S", "K", -5, 4096), -5);
  const fs::path fifo = dir_ / "fifo.ini";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(ini::getIntBounded(fifo, "S", "K", 4, 4096), 4);  // no writer: never waits
  EXPECT_EQ(ini::getIntBounded("/dev/zero", "S", "K", 5, 4096), 5);
  EXPECT_EQ(ini::getIntBounded(dir_, "S", "K", 6, 4096), 6);
}

TEST_F(IniFile, BufferFormTruncates) {
  write("[S]\nK=abcdef\n");
  char buf[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(ini::getString(file_, "S", "K", "", buf, sizeof buf), 3u);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(ini::getString(file_, "S", "K", "", buf, 0), 0u);
  EXPECT_EQ(ini::getString(file_, "S", "none", "zz", buf, sizeof buf), 2u);
  EXPECT_STREQ(buf, "zz");
}

TEST_F(IniFile, WritesReplaceDeleteAndKeepTheRest) {
  write("; keep me\n[A]\nx=1\ny=2\n\n[B]\nz=3\n");
  ASSERT_TRUE(ini::writeString(file_, "a", "X", "10"));   // replaces in place
  ASSERT_TRUE(ini::writeString(file_, "A", "w", "new"));  // appended to its section
  ASSERT_TRUE(ini::writeString(file_, "C", "k", "v"));    // new section at the end
  EXPECT_EQ(read(), "; keep me\n[A]\nX=10\ny=2\nw=new\n\n[B]\nz=3\n[C]\nk=v\n");
  ASSERT_TRUE(ini::writeString(file_, "A", "y", std::nullopt));
  ASSERT_TRUE(ini::writeString(file_, "B", std::nullopt, std::nullopt));
  ASSERT_TRUE(ini::writeString(file_, "Gone", "k", std::nullopt));  // nothing to delete is fine
  EXPECT_EQ(read(), "; keep me\n[A]\nX=10\nw=new\n\n[C]\nk=v\n");
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(IniFile, WriteCreatesFileKeepsCrLfAndRefusesBadNames) {
  ASSERT_TRUE(ini::writeString(file_, "Log", "OutputLog", "1"));
  EXPECT_EQ(ini::getInt(file_, "Log", "OutputLog", 0), 1);
  write("[S]\r\na=1\r\n");
  ASSERT_TRUE(ini::writeString(file_, "S", "b", "2"));
  EXPECT_EQ(read(), "[S]\r\na=1\r\nb=2\r\n");
  EXPECT_FALSE(ini::writeString(file_, "", "k", "v"));
  EXPECT_FALSE(ini::writeString(file_, "a]b", "k", "v"));
  EXPECT_FALSE(ini::writeString(file_, "S", "k=1", "v"));
  EXPECT_FALSE(ini::writeString(file_, "S", "k", "line\nbreak"));
  EXPECT_FALSE(ini::writeString(dir_ / "no" / "such" / "dir.ini", "S", "k", "v"));
  EXPECT_EQ(read(), "[S]\r\na=1\r\nb=2\r\n");
}

// What a user may leave at a settings path instead of a file: every one reads
// as an empty file at once, and a write leaves it as it is.
TEST_F(IniFile, AnythingButARegularFileWithinTheBoundReadsAsEmptyAndIsNotReplaced) {
  const fs::path fifo = dir_ / "fifo.ini";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path folder = dir_ / "folder.ini";
  fs::create_directory(folder);
  const fs::path zero = dir_ / "zero.ini";
  fs::create_symlink("/dev/zero", zero);
  const fs::path loop = dir_ / "loop.ini";
  fs::create_symlink(loop, loop);
  const fs::path large = dir_ / "large.ini";
  {
    std::ofstream out(large, std::ios::binary);
    out << "[S]\nK=1\n" << std::string(platform::kSettingsFileLimit, ';');
  }
  for (const fs::path& p : {fifo, folder, zero, loop, large}) {
    EXPECT_EQ(ini::getInt(p, "S", "K", 42), 42) << p;
    EXPECT_EQ(ini::getString(p, "S", "K", "d"), "d") << p;
    EXPECT_TRUE(ini::sections(p).empty()) << p;
    EXPECT_TRUE(ini::keys(p, "S").empty()) << p;
    EXPECT_FALSE(ini::writeString(p, "S", "K", "2")) << p;
  }
  struct stat st {};
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_symlink(zero));
  EXPECT_EQ(fs::file_size(large), 8 + platform::kSettingsFileLimit);
  // Within the bound it is read as ever.
  write("[S]\nK=3\n" + std::string(platform::kSettingsFileLimit - 16, ';'));
  EXPECT_EQ(ini::getInt(file_, "S", "K", 0), 3);
}

TEST_F(IniFile, AByteOrderMarkHidesNoSectionAndStaysOnWrite) {
  write("\xEF\xBB\xBF[QZ430]\r\nDevice=1\r\n");
  EXPECT_EQ(ini::getInt(file_, "QZ430", "Device", 0), 1);
  EXPECT_EQ(ini::sections(file_), std::vector<std::string>{"QZ430"});
  ASSERT_TRUE(ini::writeString(file_, "QZ430", "Other", "2"));
  EXPECT_EQ(read(), "\xEF\xBB\xBF[QZ430]\r\nDevice=1\r\nOther=2\r\n");
}

TEST_F(IniFile, AWriteThroughALinkKeepsTheLinkAndTheFilesMode) {
  const fs::path shared = dir_ / "shared" / "Sencor.ini";
  fs::create_directories(shared.parent_path());
  { std::ofstream(shared, std::ios::binary) << "[Log]\nOutputLog=0\n"; }
  fs::permissions(shared, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::group_write);
  const fs::path hop = dir_ / "hop.ini";
  fs::create_symlink("shared/Sencor.ini", hop);  // relative, as links usually are
  fs::create_symlink(hop, file_);                // and a chain of two
  ASSERT_TRUE(ini::writeString(file_, "Simulator", "Board", "1"));
  EXPECT_TRUE(fs::is_symlink(file_));
  EXPECT_TRUE(fs::is_symlink(hop));
  std::ifstream in(shared, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "[Log]\nOutputLog=0\n[Simulator]\nBoard=1\n");
  struct stat st {};
  ASSERT_EQ(::stat(shared.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  // An edit of the shared file still reaches the linked name.
  { std::ofstream(shared, std::ios::binary) << "[Log]\nOutputLog=5\n"; }
  EXPECT_EQ(ini::getInt(file_, "Log", "OutputLog", 0), 5);
  // Nothing temporary is left beside either.
  EXPECT_EQ(std::distance(fs::directory_iterator(shared.parent_path()), fs::directory_iterator()), 1);
  // A dangling link is created through: the file appears where it points.
  const fs::path dangling = dir_ / "dangling.ini";
  fs::create_symlink("made.ini", dangling);
  ASSERT_TRUE(ini::writeString(dangling, "S", "k", "v"));
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_EQ(ini::getString(dir_ / "made.ini", "S", "k", ""), "v");
}

TEST_F(IniFile, ADocumentReadsOnceAndAnswersAsTheCallsDo) {
  write("[A]\nx=1\n[a]\nx=2\ny=\"q\"\n[B]\nz=0x10\n");
  const ini::Document doc(file_);
  fs::remove(file_);  // answers come from the one reading
  EXPECT_EQ(doc.getInt("a", "x", 0), 1);
  EXPECT_EQ(doc.getString("A", "y", "d"), "d");
  EXPECT_EQ(doc.getInt("B", "z", 0), 16);
  EXPECT_FALSE(doc.find("C", "x"));
  EXPECT_EQ(doc.sections(), (std::vector<std::string>{"A", "a", "B"}));
  EXPECT_EQ(doc.keys("A"), std::vector<std::string>{"x"});
  const ini::Document missing(file_);
  EXPECT_TRUE(missing.sections().empty());
}

// Text already in memory reads as the same text in a file; entries answers keys with
// the values getString gives them, the first key of a name for every key of it.
TEST_F(IniFile, ADocumentOfTextAnswersAsItsFileDoes) {
  const std::string text = "\xEF\xBB\xBF[A]\n x = 1 \nX=2\ny=\"q\"\n[a]\nx=3\n[B]\n;c=4\nz=0x10\n";
  write(text);
  const ini::Document file(file_);
  const auto memory = ini::Document::fromText(text);
  EXPECT_EQ(memory.sections(), file.sections());
  for (const std::string section : {"A", "a", "B", "C"}) {
    EXPECT_EQ(memory.keys(section), file.keys(section)) << section;
    std::vector<std::pair<std::string, std::string>> asked;
    for (const auto& key : file.keys(section)) asked.emplace_back(key, file.getString(section, key, "-"));
    EXPECT_EQ(memory.entries(section), asked) << section;
  }
  EXPECT_EQ(memory.entries("a"), (std::vector<std::pair<std::string, std::string>>{{"x", "1"}, {"X", "1"}, {"y", "q"}}));
  // Past the bound of a settings file, as an unreadable file.
  EXPECT_TRUE(ini::Document::fromText("[A]\nx=1\n" + std::string(platform::kSettingsFileLimit, '\n')).sections().empty());
}

// Writers of one file at the same time, as a program setting keys beside a
// camera that writes its own: two processes of four threads, each thread
// writing 200 keys of its own. Every key survives.
TEST_F(IniFile, WritersAtTheSameTimeLoseNoKey) {
  constexpr int kThreads = 4, kKeys = 200;
  const auto writeAll = [&](const std::string& process) {
    std::vector<std::thread> threads;
    std::atomic<int> failed{0};
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int k = 0; k < kKeys; ++k)
          if (!ini::writeString(file_, "Keys", process + "t" + std::to_string(t) + "k" + std::to_string(k), "1"))
            ++failed;
      });
    for (auto& th : threads) th.join();
    return failed.load() == 0;
  };
  platform::testkit::Child otherProcess([&] { return writeAll("q"); });
  const bool mine = writeAll("p");
  const auto other = otherProcess.wait(std::chrono::seconds(240));
  EXPECT_TRUE(other.passed) << platform::testkit::describe(other);
  EXPECT_TRUE(mine);
  const ini::Document doc(file_);
  EXPECT_EQ(doc.keys("Keys").size(), 2u * kThreads * kKeys);
  for (const char* process : {"p", "q"})
    for (int t = 0; t < kThreads; ++t)
      for (int k = 0; k < kKeys; ++k) {
        const std::string key = process + ("t" + std::to_string(t)) + "k" + std::to_string(k);
        ASSERT_TRUE(doc.find("Keys", key)) << key;
      }
  // Nothing temporary is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// A writer that holds the file and never lets go stalls the others only for
// a while: they wait their turn, then fail and say so; once it lets go the
// next write goes through.
TEST_F(IniFile, AWriterThatNeverLetsGoStallsNoOtherForEver) {
  write("[S]\nK=1\n");
  const int holder = ::open(file_.c_str(), O_RDWR);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ini::writeString(file_, "S", "K", "2"));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::seconds(5));
  EXPECT_LT(waited, std::chrono::seconds(30));
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::close(holder);
  });
  EXPECT_TRUE(ini::writeString(file_, "S", "K", "3"));  // waits its turn
  release.join();
  EXPECT_EQ(ini::getInt(file_, "S", "K", 0), 3);
}

// A write that would take the file past the bound would leave a file that
// reads as empty: it is refused, the file stays as it was and takes later writes.
TEST_F(IniFile, AWritePastTheBoundIsRefusedAndTheFileKept) {
  const std::string filler(platform::kSettingsFileLimit - 64, 'x');
  write("[S]\nK=1\nF=" + filler + "\n");
  const std::string before = read();
  EXPECT_FALSE(ini::writeString(file_, "S", "More", std::string(100, 'y')));
  EXPECT_EQ(read(), before);
  EXPECT_EQ(ini::getInt(file_, "S", "K", 0), 1);
  ASSERT_TRUE(ini::writeString(file_, "S", "K", "2"));
  EXPECT_EQ(ini::getInt(file_, "S", "K", 0), 2);
}

// A hard-linked settings file stays one file: the write reaches every name.
TEST_F(IniFile, AHardLinkedFileIsWrittenInPlace) {
  write("[Log]\nOutputLog=0\n");
  const fs::path other = dir_ / "other.ini";
  fs::create_hard_link(file_, other);
  ASSERT_TRUE(ini::writeString(file_, "Log", "OutputLog", "1"));
  EXPECT_EQ(ini::getInt(other, "Log", "OutputLog", 0), 1);
  EXPECT_EQ(fs::hard_link_count(file_), 2u);
  ASSERT_TRUE(ini::writeString(other, "Log", std::nullopt, std::nullopt));
  EXPECT_EQ(read(), "");
}

// A settings file of the size the writer's in-place road was found to cut
// (3,878 bytes), whose [Tail] no write below touches.
std::string settingsWithATail() {
  std::string text = "[Head]\nKey=1\n[Middle]\n";
  for (int k = 0; text.size() < 3800; ++k) text += "Key" + std::to_string(k) + "=" + std::string(40, 'm') + "\n";
  text += "[Tail]\nLast=kept\n";
  text += std::string(3878 - text.size() - 1, ';') + "\n";
  return text;
}

// Whether the file holds exactly these bytes, and a message when not.
::testing::AssertionResult holds(const fs::path& file, const std::string& expected) {
  std::string now;
  if (platform::readRegularFile(file, 1 << 20, &now) != platform::FileRead::Read)
    return ::testing::AssertionFailure() << file << " cannot be read";
  if (now == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << file << " holds " << now.size() << " bytes, not the " << expected.size()
                                       << " it held; [Tail] " << (now.find("[Tail]") == std::string::npos ? "gone" : "there");
}

// A write that grows a hard-linked file (written in place) past the room
// there is: refused, and the file byte for byte as before; one that shrinks
// it still goes through. `room` runs in a child, limits the room for `file`,
// and says whether it could.
bool inPlaceWritesWithinTheRoom(const fs::path& file, const std::function<bool()>& room) {
  const std::string before = settingsWithATail();
  if (!platform::writeRegularFile(file, before)) return false;
  fs::create_hard_link(file, file.parent_path() / "other.ini");
  if (!room()) return false;
  if (ini::writeString(file, "Head", "Grown", std::string(2000, 'g'))) return false;
  if (!holds(file, before)) return false;
  return ini::writeString(file, "Middle", std::nullopt, std::nullopt) &&
         ini::getString(file, "Tail", "Last", "") == "kept" && fs::hard_link_count(file) == 2;
}

// Under a file-size limit of 4,096 bytes (the write's signal ignored, as a
// program that handles the limit does).
TEST_F(IniFile, AnInPlaceWriteUnderAFileSizeLimitLeavesTheFileAsItWas) {
  const auto run = platform::testkit::runInChild([&] {
    return inPlaceWritesWithinTheRoom(file_, [] {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{4096, 4096};
      return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    });
  });
  EXPECT_TRUE(run.passed) << platform::testkit::describe(run) << "; " << holds(file_, settingsWithATail()).message();
}

// On a full disk: a small file system of its own, in a mount namespace of
// the child's own, filled up before the write.
TEST_F(IniFile, AnInPlaceWriteOnAFullDiskLeavesTheFileAsItWas) {
  const fs::path disk = dir_ / "disk";
  fs::create_directory(disk);
  const auto mountable = platform::testkit::runInChild([&] {
    return platform::testkit::ownMountNamespace() && ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") == 0;
  });
  if (!mountable.passed) GTEST_SKIP() << "no file system of the test's own can be mounted here";
  const auto run = platform::testkit::runInChild([&] {
    if (!platform::testkit::ownMountNamespace() || ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
      return false;
    return inPlaceWritesWithinTheRoom(disk / "Sencor.ini", [&] {
      const int fill = ::open((disk / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      const std::string block(4096, 'f');
      while (::write(fill, block.data(), block.size()) > 0) {
      }
      while (::write(fill, block.data(), 1) > 0) {
      }
      ::close(fill);
      return true;
    });
  });
  EXPECT_TRUE(run.passed) << platform::testkit::describe(run);
}

// Readers beside a writer that writes a hard-linked file in place, the file
// growing and shrinking: each read holds every key the writer never touches.
TEST_F(IniFile, ReadersBesideAnInPlaceWriterSeeTheOldTextOrTheNew) {
  write(settingsWithATail());
  fs::create_hard_link(file_, dir_ / "other.ini");
  std::atomic<bool> writing{true};
  std::atomic<long> reads{0}, torn{0}, writes{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r)
    readers.emplace_back([&] {
      while (writing) {
        const ini::Document doc(file_);
        ++reads;
        if (doc.getString("Tail", "Last", "") != "kept" || doc.getInt("Head", "Key", 0) != 1) ++torn;
      }
    });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (int round = 0; std::chrono::steady_clock::now() < end; ++round)
    writes += ini::writeString(file_, "Middle", "Grown", std::string(static_cast<std::size_t>(round % 7) * 1500, 'g'));
  writing = false;
  for (auto& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads beside " << writes.load() << " writes";
  EXPECT_GT(writes.load(), 10);
  EXPECT_EQ(fs::hard_link_count(file_), 2u);
}

// A program that takes the settings file's lock and never lets go: an
// operation of many writes and reads waits for it once, within about the one
// bound, and names every setting it could not write; the file stays as it
// was. The next operation waits its turn again and writes once the lock is free.
TEST_F(IniFile, AnOperationWaitsOnceForALockThatIsNeverLetGo) {
  write("[S]\nK=1\n");
  const int holder = ::open(file_.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  platform::CollectingTextSink sink;
  platform::TextSink* previous = platform::setDebugOutputSink(&sink);
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::string> unwritten;
  int readValue = 0;
  {
    ini::SettingsOperation operation("Camera open");
    for (int k = 0; k < 6; ++k) {
      EXPECT_FALSE(ini::writeString(file_, "S", "K" + std::to_string(k), "2"));
      readValue += ini::getInt(file_, "S", "K", 0);
      EXPECT_FALSE(ini::writeString(file_, "S", "K" + std::to_string(k % 2), "3"));  // each key named once
    }
    EXPECT_FALSE(ini::writeString(file_, "Gone", std::nullopt, std::nullopt));
    unwritten = operation.unwritten();
  }
  const auto took = std::chrono::steady_clock::now() - start;
  platform::setDebugOutputSink(previous);
  EXPECT_GE(took, std::chrono::seconds(5));
  EXPECT_LT(took, std::chrono::seconds(15));
  EXPECT_EQ(readValue, 6);  // the file as it stands
  std::vector<std::string> expected;
  for (int k = 0; k < 6; ++k) expected.push_back(file_.string() + " [S] K" + std::to_string(k));
  expected.push_back(file_.string() + " [Gone]");
  EXPECT_EQ(unwritten, expected);
  const auto texts = sink.texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].rfind("Camera open: settings not written, their file's lock was held elsewhere past 10 s:", 0), 0u)
      << texts[0];
  for (const auto& setting : expected) EXPECT_NE(texts[0].find("\n  " + setting + "\n"), std::string::npos) << texts[0];
  EXPECT_EQ(read(), "[S]\nK=1\n");
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::close(holder);
  });
  {
    ini::SettingsOperation operation("Next");
    EXPECT_TRUE(ini::writeString(file_, "S", "K", "4"));
    EXPECT_TRUE(operation.unwritten().empty());
  }
  release.join();
  EXPECT_EQ(ini::getInt(file_, "S", "K", 0), 4);
}

// In a child that runs as another user (nobody), in a folder anyone may
// write: a file that user may not write is not replaced, and a file that
// user may write keeps its owner and group.
TEST_F(IniFile, AWriteRespectsTheFilesOwnRights) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to become another user";
  fs::permissions(dir_, fs::perms::all);
  write("[Log]\nOutputLog=0\n");
  fs::permissions(file_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const fs::path open = dir_ / "open.ini";
  { std::ofstream(open, std::ios::binary) << "[Log]\nOutputLog=0\n"; }
  fs::permissions(open, fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
  const auto run = platform::testkit::runInChild([&] {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) return false;
    return !ini::writeString(file_, "Log", "OutputLog", "1") && ini::writeString(open, "Log", "OutputLog", "1");
  });
  EXPECT_TRUE(run.passed) << platform::testkit::describe(run);
  struct stat st {};
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, 0u);
  EXPECT_EQ(ini::getInt(file_, "Log", "OutputLog", 9), 0);
  ASSERT_EQ(::stat(open.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, 0u);
  EXPECT_EQ(st.st_mode & 0777, 0666u);
  EXPECT_EQ(ini::getInt(open, "Log", "OutputLog", 9), 1);
}

// A settings file mounted on its own name (a container's configuration file
// bound from the host): the name refuses a rename, so every write goes into the
// file itself, as a camera's open writes its keys; a file mounted read-only
// takes none, and each write says so.
TEST_F(IniFile, AFileMountedOnItsOwnTakesEveryWrite) {
  const fs::path host = dir_ / "host";
  fs::create_directories(host);
  { std::ofstream(host / "Sencor.ini", std::ios::binary) << "[QZ630]\nKept=1\n"; }
  { std::ofstream(host / "ro.ini", std::ios::binary) << "[QZ630]\nKept=1\n"; }
  write("");
  const fs::path readOnly = dir_ / "ro.ini";
  { std::ofstream(readOnly, std::ios::binary) << ""; }
  const auto mountable = platform::testkit::runInChild([&] {
    return platform::testkit::ownMountNamespace() &&
           ::mount((host / "ro.ini").c_str(), readOnly.c_str(), nullptr, MS_BIND, nullptr) == 0;
  });
  if (!mountable.passed) GTEST_SKIP() << "no file can be mounted here";
  std::string text = "[QZ630]\nKept=1\n";
  for (int k = 0; k < 6; ++k) text += "Key" + std::to_string(k) + "=" + std::to_string(k) + "\n";
  const auto run = platform::testkit::runInChild([&] {
    if (!platform::testkit::ownMountNamespace() ||
        ::mount((host / "Sencor.ini").c_str(), file_.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount((host / "ro.ini").c_str(), readOnly.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, readOnly.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      return false;
    int written = 0, refused = 0;
    for (int k = 0; k < 6; ++k) {
      written += ini::writeString(file_, "QZ630", "Key" + std::to_string(k), std::to_string(k));
      refused += !ini::writeString(readOnly, "QZ630", "Key" + std::to_string(k), std::to_string(k));
    }
    std::fprintf(stderr, "%d of 6 keys written, %d of 6 refused on the read-only file\n", written, refused);
    return written == 6 && refused == 6;
  });
  EXPECT_TRUE(run.passed) << platform::testkit::describe(run);
  std::string now;
  ASSERT_EQ(platform::readRegularFile(host / "Sencor.ini", 1 << 20, &now), platform::FileRead::Read);
  EXPECT_EQ(now, text);
  ASSERT_EQ(platform::readRegularFile(host / "ro.ini", 1 << 20, &now), platform::FileRead::Read);
  EXPECT_EQ(now, "[QZ630]\nKept=1\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 3);  // nothing left beside
}

// An access ACL as the kernel stores it (system.posix_acl_access): the owner,
// one named user, the owning group, the mask and the others.
std::string aclGiving(uid_t user, unsigned owner, unsigned named, unsigned group, unsigned mask, unsigned other) {
  std::string acl;
  const auto put = [&](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) acl.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  const auto entry = [&](unsigned tag, unsigned perm, std::uint32_t id) {
    put(tag, 2);
    put(perm, 2);
    put(id, 4);
  };
  put(2, 4);  // the format's version
  entry(0x01, owner, 0xFFFFFFFF);
  entry(0x02, named, user);
  entry(0x04, group, 0xFFFFFFFF);
  entry(0x10, mask, 0xFFFFFFFF);
  entry(0x20, other, 0xFFFFFFFF);
  return acl;
}

std::string attributeOf(const fs::path& file, const char* name) {
  char value[256];
  const ssize_t n = ::getxattr(file.c_str(), name, value, sizeof value);
  return n < 0 ? std::string("(none)") : std::string(value, static_cast<std::size_t>(n));
}

// A settings file shared with another user by an ACL (read and write for
// nobody, read only for the owning group) and marked with an attribute of the
// user's own: the owner's write keeps both and the mode, the owning group
// gains nothing, and the other user's write still goes through.
TEST_F(IniFile, AFileSharedByAnAclKeepsItAndItsAttributesOverAWrite) {
  write("[Log]\nOutputLog=0\n");
  fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const std::string acl = aclGiving(65534, 6, 6, 4, 6, 0);
  if (::setxattr(file_.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0 ||
      ::setxattr(file_.c_str(), "user.origin", "bench 3", 7, 0) != 0)
    GTEST_SKIP() << "no ACLs or attributes on this file system: " << std::strerror(errno);
  struct stat before {};
  ASSERT_EQ(::stat(file_.c_str(), &before), 0);
  ASSERT_EQ(before.st_mode & 0777, 0660u);  // the group bits show the mask
  ASSERT_TRUE(ini::writeString(file_, "Log", "OutputLog", "1"));
  EXPECT_EQ(attributeOf(file_, "system.posix_acl_access"), acl);
  EXPECT_EQ(attributeOf(file_, "user.origin"), "bench 3");
  struct stat after {};
  ASSERT_EQ(::stat(file_.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
  EXPECT_EQ(ini::getInt(file_, "Log", "OutputLog", 0), 1);
  if (::geteuid() != 0) GTEST_SKIP() << "needs to become the other user";
  const auto run = platform::testkit::runInChild([&] {
    return ::setgid(65534) == 0 && ::setuid(65534) == 0 && ini::writeString(file_, "Log", "Shared", "2");
  });
  EXPECT_TRUE(run.passed) << platform::testkit::describe(run);
  EXPECT_EQ(ini::getInt(file_, "Log", "Shared", 0), 2);
  EXPECT_EQ(attributeOf(file_, "system.posix_acl_access"), acl);
}

// A writer that replaces the file holds the writers' turn through its sync,
// which a disk busy with another program's writing makes seconds long; the
// old file stays whole until the rename, so a reader does not wait for it.
// (It waited for the turn: 10 s here, for a turn never let go.)
TEST_F(IniFile, AReadWaitsForNoWriterThatReplacesTheFile) {
  write("[S]\nK=1\n");
  const int writer = ::open(file_.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);  // the writers' turn, taken as a writer takes it
  auto read = std::async(std::launch::async, [&] { return ini::getInt(file_, "S", "K", 0); });
  const bool answered = read.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  ::close(writer);
  EXPECT_TRUE(answered);
  EXPECT_EQ(read.get(), 1);
}

TEST(Clock, MonotonicWithPositiveFrequency) {
  EXPECT_GT(platform::performanceFrequency(), 0);
  const auto a = platform::performanceCounter();
  const auto b = platform::performanceCounter();
  EXPECT_GE(b, a);
  EXPECT_DOUBLE_EQ(platform::ticksToMilliseconds(platform::performanceFrequency()), 1000.0);
}

}  // namespace
