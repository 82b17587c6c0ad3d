// The platform's file doors: the bounded readers and the writer, each tried
// with what a user may leave in place of a file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <optional>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/debug_output.h"
#include "platform/ini.h"
#include "platform/regular_file.h"
#include "platform/testkit/held_file.h"
#include "platform/testkit/hostile_files.h"
#include "platform/version_info.h"
#include "system_call_faults.h"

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

// Two programs saving one file at once, 100 times on each road of the
// writer, while a reader holds the file for a moment: the rename road, and
// the in-place roads (a file with another name, written whole or streamed; a
// file mounted on its own name; another user's file in a folder anyone may
// write, which the writers cannot give its owner back). Each time both
// report the write done and the file holds one writer's text whole: they
// took turns from the first look at the old file to the last byte, and the
// in-place writer cut the file to its own length.
TEST_F(RegularFile, TwoWritersOfOneFileTakeTurnsOnEveryRoad) {
  constexpr uid_t kOwner = 65533, kWriter = 65534;
  constexpr int kRounds = 100;
  const std::string old(100u << 10, 'o');
  const std::string texts[2] = {std::string(300u << 10, 'a'), std::string(200u << 10, 'b')};
  const auto whole = [](const fs::path& p, const std::string& v) { return platform::writeRegularFile(p, v); };
  const auto streamed = [](const fs::path& p, const std::string& v) {
    platform::FileReplacement replacement(p);
    if (!replacement.stream()) return false;
    for (std::size_t at = 0; at < v.size(); at += 4096)
      if (std::fwrite(v.data() + at, 1, std::min<std::size_t>(4096, v.size() - at), replacement.stream()) == 0)
        return false;
    return replacement.commit() == platform::FileWritten::Written;
  };
  const fs::path file = dir_ / "shared" / "calibration.bin", host = dir_ / "host.bin";
  const struct Road {
    const char* name;
    std::function<bool(const fs::path&, const std::string&)> write;
    std::function<bool()> prepare;  // in the child that runs the rounds; false: the road cannot be made here
    fs::path holder;                // the file that holds the text
    bool otherUser;
  } roads[] = {
      {"the rename road", whole, [] { return true; }, file, false},
      {"a file with another name", whole, [&] { return ::link(file.c_str(), (dir_ / "other.bin").c_str()) == 0; },
       file, false},
      {"a file with another name, streamed", streamed,
       [&] { return ::link(file.c_str(), (dir_ / "other.bin").c_str()) == 0; }, file, false},
      {"a file mounted on its own name", whole,
       [&] {
         std::ofstream(host, std::ios::binary) << old;
         return platform::testkit::ownMountNamespace() &&
                ::mount(host.c_str(), file.c_str(), nullptr, MS_BIND, nullptr) == 0;
       },
       host, false},
      {"another user's file in a folder anyone may write", whole,
       [&] {
         return ::geteuid() == 0 && ::chmod(file.parent_path().c_str(), 01777) == 0 &&
                ::chown(file.c_str(), kOwner, kOwner) == 0 && ::chmod(file.c_str(), 0666) == 0;
       },
       file, true},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    fs::remove_all(dir_);
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << old;
    const fs::path report = dir_ / "report.txt";
    const auto run = platform::testkit::runInChild(
        [&] {
          if (!road.prepare()) return std::ofstream(report) << "skip", true;
          int torn = 0, failed = 0;
          for (int round = 0; round < kRounds; ++round) {
            // Over the old text in the file itself, which keeps its names, mount and owner.
            std::ofstream(road.holder, std::ios::binary) << old;
            int gate[2];
            if (::pipe(gate) != 0) return false;
            std::vector<std::unique_ptr<platform::testkit::Child>> writers;
            for (const std::string& text : texts)
              writers.push_back(std::make_unique<platform::testkit::Child>([&] {
                ::close(gate[1]);
                char go;
                const bool started = ::read(gate[0], &go, 1) == 0;  // both at once, when the gate closes
                if (road.otherUser && (::setgid(kWriter) != 0 || ::setuid(kWriter) != 0)) return false;
                return started && road.write(file, text);
              }));
            // A reader of the file (the settings reader's lock) while both start.
            const int reader = ::open(road.holder.c_str(), O_RDONLY | O_CLOEXEC);
            struct flock shared {};
            shared.l_type = F_RDLCK;
            if (reader < 0 || ::fcntl(reader, F_OFD_SETLK, &shared) != 0) return false;
            ::close(gate[0]);
            ::close(gate[1]);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ::close(reader);
            for (auto& writer : writers) failed += !writer->wait().passed;
            const std::string now = contentOf(road.holder);
            torn += now != texts[0] && now != texts[1];
          }
          std::ofstream(report) << "torn " << torn << ", failed " << failed << " of " << kRounds;
          return torn == 0 && failed == 0;
        },
        std::chrono::seconds(120));
    const std::string said = contentOf(report);
    if (said == "skip") {
      std::printf("[ SKIPPED  ] %s: cannot be made here\n", road.name);
      continue;
    }
    EXPECT_TRUE(run.passed) << platform::testkit::describe(run) << "; " << said;
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), {}), 1) << "files left beside it";
  }
}

// A program that takes a file's writers' turn and never lets go: a write on
// either road gives up after the bound with no stream (EWOULDBLOCK), the file
// as it was and nothing left beside it; once the turn is free, the next
// write goes through.
TEST_F(RegularFile, AWriterThatNeverLetsGoStallsTheOthersOnlyForTheBound) {
  const fs::path renamed = dir_ / "plain.bin", inPlace = dir_ / "linked.bin";
  std::ofstream(renamed) << "old";
  std::ofstream(inPlace) << "old";
  fs::create_hard_link(inPlace, dir_ / "other.bin");
  std::vector<int> holders;
  for (const fs::path& file : {renamed, inPlace}) {
    holders.push_back(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(holders.back(), LOCK_EX), 0);
  }
  platform::FileWritten results[2] = {};
  int errors[2] = {};
  {
    std::vector<std::thread> writers;
    int i = 0;
    for (const fs::path& file : {renamed, inPlace}) {
      writers.emplace_back([&, i, file] {
        results[i] = platform::rewriteRegularFile(file, "new", 3);
        errors[i] = errno;
      });
      ++i;
    }
    for (auto& w : writers) w.join();
  }
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(results[i], platform::FileWritten::NotOpened) << i;
    EXPECT_EQ(errors[i], EWOULDBLOCK) << i;
  }
  EXPECT_EQ(contentOf(renamed), "old");
  EXPECT_EQ(contentOf(inPlace), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 3);
  for (const int holder : holders) ::close(holder);
  EXPECT_TRUE(platform::writeRegularFile(renamed, "new"));
  EXPECT_TRUE(platform::writeRegularFile(inPlace, "new"));
  EXPECT_EQ(contentOf(renamed), "new");
  EXPECT_EQ(contentOf(dir_ / "other.bin"), "new");
}

// A stream that replaces a file's content holds the writers' turn until it
// is closed: a whole-file write of the same (hard-linked) file meanwhile
// waits for it, and then puts its own text whole, instead of writing into
// the middle of the stream's.
TEST_F(RegularFile, AReplacingStreamHoldsTheWritersTurnUntilItIsClosed) {
  const fs::path file = dir_ / "log.txt";
  std::ofstream(file) << "old";
  fs::create_hard_link(file, dir_ / "other.txt");
  std::FILE* stream = platform::openRegularFileForWriting(file, FileWrite::Replace);
  ASSERT_NE(stream, nullptr);
  ASSERT_GE(std::fputs("the stream's first half, ", stream), 0);
  ASSERT_EQ(std::fflush(stream), 0);
  platform::testkit::Child writer([&] {
    ::close(::fileno(stream));  // another program's: the stream is not this one's to hold
    return platform::writeRegularFile(file, "the other writer's text");
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_GE(std::fputs("and its second half", stream), 0);
  ASSERT_EQ(std::fclose(stream), 0);
  EXPECT_TRUE(writer.wait().passed);
  EXPECT_EQ(contentOf(file), "the other writer's text");
}

// Links another user made in a sticky folder anyone may write (/tmp) at the
// name of a file the writer keeps elsewhere: the whole-file writer, a
// stream's replacement, the settings writer and the stream writer in each
// mode that opens a file there (replace, append, update) refuse to follow one
// (or a dangling one) unless it is the writer's own or the folder owner's, the
// rule the kernel applies to an open there, whether the kernel is set to apply
// it or not; the refusal names the link and the link's target stays as it
// was. A link in a folder only its owner may write is followed whoever made it.
TEST_F(RegularFile, AnotherUsersLinkInASharedFolderIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to make links of other users";
  constexpr uid_t kOther = 65534, kFolderOwner = 65533;
  const fs::path keep = dir_ / "private";
  fs::create_directory(keep);
  ::chmod(keep.c_str(), 0700);
  fs::path refused = "unset";  // what the stream's replacement named as the link it did not follow
  const std::string own = "root's own\n";
  const auto streamed = [](FileWrite mode) {
    return [mode](const fs::path& p) {
      std::FILE* stream = platform::openRegularFileForWriting(p, mode);
      if (!stream) return false;
      const bool put = std::fputs("theirs", stream) >= 0;
      return std::fclose(stream) == 0 && put;
    };
  };
  const struct {
    const char* writer;
    std::function<bool(const fs::path&)> write;
    // What the target holds after a followed write, from what it held (none
    // when dangling); none when the write needs a file there and finds none.
    std::function<std::optional<std::string>(const std::optional<std::string>&)> after;
  } writers[] = {
      {"writeRegularFile", [](const fs::path& p) { return platform::writeRegularFile(p, "theirs"); },
       [](const auto&) { return std::string("theirs"); }},
      {"a stream's replacement",
       [&](const fs::path& p) {
         platform::FileReplacement replacement(p);
         refused = replacement.refusedLink();
         return replacement.stream() && std::fputs("theirs", replacement.stream()) >= 0 &&
                replacement.commit() == platform::FileWritten::Written;
       },
       [](const auto&) { return std::string("theirs"); }},
      {"the settings writer", [](const fs::path& p) { return platform::ini::writeString(p, "S", "K", "theirs"); },
       [](const std::optional<std::string>& was) { return was.value_or("") + "[S]\nK=theirs\n"; }},
      {"the stream writer, replacing", streamed(FileWrite::Replace), [](const auto&) { return std::string("theirs"); }},
      {"the stream writer, appending", streamed(FileWrite::Append),
       [](const std::optional<std::string>& was) { return was.value_or("") + "theirs"; }},
      {"the stream writer, updating", streamed(FileWrite::Update),
       [](const std::optional<std::string>& was) -> std::optional<std::string> {
         if (!was) return std::nullopt;
         return "theirs" + was->substr(6);
       }},
  };
  const struct {
    const char* name;
    mode_t folderMode;
    uid_t folderOwner, linkOwner;
    bool followed;
  } links[] = {
      {"another user's link in a sticky folder anyone may write", 01777, 0, kOther, false},
      {"another user's link in another user's sticky folder anyone may write", 01777, kFolderOwner, kOther, false},
      {"the writer's own link in another user's sticky folder", 01777, kFolderOwner, 0, true},
      {"the folder owner's link in a sticky folder anyone may write", 01777, kFolderOwner, kFolderOwner, true},
      {"another user's link in a folder only its owner may write", 0755, kOther, kOther, true},
  };
  struct Collected : platform::TextSink {
    void setText(std::string_view text) override { said += text; }
    std::string said;
  } debug;
  platform::TextSink* before = platform::setDebugOutputSink(&debug);
  for (const auto& w : writers) {
    for (const auto& l : links) {
      for (const bool dangling : {false, true}) {
        SCOPED_TRACE(std::string(w.writer) + ", " + l.name + (dangling ? ", dangling" : ""));
        const fs::path shared = dir_ / "shared";
        fs::remove_all(shared);
        fs::create_directory(shared);
        ASSERT_EQ(::chown(shared.c_str(), l.folderOwner, l.folderOwner), 0);
        ASSERT_EQ(::chmod(shared.c_str(), l.folderMode), 0);
        const fs::path target = keep / "settings.ini", link = shared / "settings.ini";
        fs::remove(target);
        if (!dangling) {
          std::ofstream(target) << own;
          ::chmod(target.c_str(), 0600);
        }
        fs::create_symlink(target, link);
        ASSERT_EQ(::lchown(link.c_str(), l.linkOwner, l.linkOwner), 0);
        debug.said.clear();
        refused = "unset";
        errno = 0;
        const auto start = std::chrono::steady_clock::now();
        const bool written = w.write(link);
        const int error = errno;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        const auto expected = w.after(dangling ? std::nullopt : std::optional<std::string>(own));
        EXPECT_EQ(written, l.followed && expected.has_value());
        EXPECT_EQ(fs::is_symlink(link), true);
        if (l.followed) {
          EXPECT_EQ(fs::exists(target), !dangling || expected.has_value());
          if (expected) {
            EXPECT_EQ(contentOf(target), *expected);
          }
          EXPECT_EQ(debug.said, "");
        } else {
          EXPECT_EQ(error, EACCES);
          EXPECT_EQ(fs::exists(target), !dangling);
          if (!dangling) {
            EXPECT_EQ(contentOf(target), own);
          }
          EXPECT_EQ(debug.said,
                    link.string() + ": not written, a link another user made in a folder anyone may write\n");
        }
        if (refused != "unset") {
          EXPECT_EQ(refused, l.followed ? fs::path() : link);
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(keep), {}), fs::exists(target) ? 1 : 0);
        EXPECT_EQ(fs::exists(target), !dangling || (l.followed && expected.has_value()));
      }
    }
  }
  platform::setDebugOutputSink(before);
}

// The read doors, each seeing what it reads of a file: its text, its start,
// its size.
struct ReadDoor {
  const char* name;
  std::function<std::optional<std::string>(const fs::path&)> read;  // none when it failed (errno set)
  std::function<std::string(const std::string&)> seen;              // what it reads of this text
  bool content = true;  // false: what it reads (a size) is never halfway, written in place or not
};

std::string wholeOf(std::FILE* file) {
  std::string text;
  char chunk[16384];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) != 0;) text.append(chunk, n);
  return text;
}

const std::vector<ReadDoor>& readDoors() {
  static const std::vector<ReadDoor> doors = {
      {"readRegularFile",
       [](const fs::path& p) -> std::optional<std::string> {
         std::string text;
         if (platform::readRegularFile(p, 1u << 20, &text) != FileRead::Read) return std::nullopt;
         return text;
       },
       [](const std::string& t) { return t; }},
      {"readRegularFilePrefix",
       [](const fs::path& p) -> std::optional<std::string> {
         std::string text;
         if (platform::readRegularFilePrefix(p, 144u << 10, &text) != FileRead::Read) return std::nullopt;
         return text;
       },
       [](const std::string& t) { return t.substr(0, 144u << 10); }},
      {"regularFileSize",
       [](const fs::path& p) -> std::optional<std::string> {
         const auto size = platform::regularFileSize(p);
         if (!size) return std::nullopt;
         return std::to_string(*size);
       },
       [](const std::string& t) { return std::to_string(t.size()); }, false},
      {"openRegularFile",
       [](const fs::path& p) -> std::optional<std::string> {
         const platform::UniqueFile file(platform::openRegularFile(p));
         if (!file) return std::nullopt;
         return wholeOf(file.get());
       },
       [](const std::string& t) { return t; }},
      {"openRegularFileStream",
       [](const fs::path& p) -> std::optional<std::string> {
         const auto stream = platform::openRegularFileStream(p);
         if (!stream) return std::nullopt;
         std::stringstream text;
         text << stream->rdbuf();
         return text.str();
       },
       [](const std::string& t) { return t; }},
  };
  return doors;
}

// A file with a second name is written in place. A reader through each door
// reads it 1,000 times while four threads write their own texts (of four
// lengths) over it: every read sees one of the texts whole.
TEST_F(RegularFile, EveryReadDoorSeesAFileWrittenInPlaceWhole) {
  const fs::path file = dir_ / "calibration.bin";
  const std::string texts[] = {std::string(240u << 10, 'a'), std::string(160u << 10, 'b'),
                               std::string(208u << 10, 'c'), std::string(136u << 10, 'd')};
  ASSERT_TRUE(platform::writeRegularFile(file, texts[0]));
  fs::create_hard_link(file, dir_ / "other.bin");
  for (const ReadDoor& door : readDoors()) {
    if (!door.content) continue;
    SCOPED_TRACE(door.name);
    std::atomic<bool> done{false};
    std::atomic<int> writes{0}, failedWrites{0};
    std::vector<std::thread> writers;
    for (const std::string& text : texts)
      writers.emplace_back([&] {
        while (!done) {
          if (!platform::writeRegularFile(file, text)) ++failedWrites;
          ++writes;
        }
      });
    int torn = 0, failed = 0;
    for (int n = 0; n < 1000; ++n) {
      const auto got = door.read(file);
      if (!got) {
        ++failed;
        continue;
      }
      bool whole = false;
      for (const std::string& text : texts) whole = whole || *got == door.seen(text);
      torn += whole ? 0 : 1;
    }
    done = true;
    for (auto& w : writers) w.join();
    EXPECT_EQ(torn, 0) << "of 1000 reads beside " << writes << " writes";
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(failedWrites, 0);
    EXPECT_EQ(fs::hard_link_count(file), 2u);
  }
}

// A file with a second name, written in place where the write cannot be
// whole, by a writer that may read the old bytes and by one that may only
// write the file (its owner, mode 0200): a sparse file (its holes take room
// only once written) on a full disk of the test's own, the same where the
// file system reserves no room, a file longer than the file-size limit (a
// write stops at the limit, over old bytes), and a disk that takes nothing
// after the first 20,000 bytes, the old bytes' put-back included. The
// whole-file writer and a stream's replacement each report the failure, and
// the file reads its old bytes at both names, through every read door, or,
// where the disk would not take them back, the debug output names it as
// holding neither; with room again the next write goes through.
TEST_F(RegularFile, AnInPlaceWriteThatCannotBeWholeKeepsTheOldBytes) {
  constexpr uid_t kOwner = 65534;
  const fs::path disk = dir_ / "disk";
  fs::create_directory(disk);
  const auto mountDisk = [&] {
    return platform::testkit::ownMountNamespace() && ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") == 0 &&
           ::chmod(disk.c_str(), 0777) == 0;
  };
  if (!platform::testkit::runInChild(mountDisk).passed) GTEST_SKIP() << "no file system of the test's own here";
  constexpr std::size_t kSize = 64u << 10;
  std::string old(kSize, '\0');
  old.replace(0, 9, "old head\n");
  old.replace(kSize - 9, 9, "old tail\n");
  const std::string text(kSize, 'n');
  const fs::path file = disk / "calibration.bin", other = disk / "other.bin";
  const struct {
    const char* name;
    std::function<bool(const fs::path&)> write;
  } writers[] = {
      {"rewriteRegularFile",
       [&](const fs::path& p) {
         return platform::rewriteRegularFile(p, text.data(), text.size()) == platform::FileWritten::Written;
       }},
      {"a stream's replacement",
       [&](const fs::path& p) {
         platform::FileReplacement replacement(p);
         return replacement.stream() && std::fwrite(text.data(), 1, text.size(), replacement.stream()) == text.size() &&
                replacement.commit() == platform::FileWritten::Written;
       }},
  };
  const auto fill = [&] {
    const int fd = ::open((disk / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    return ::close(fd) == 0;
  };
  const auto unlimited = [] {
    const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
    return ::setrlimit(RLIMIT_FSIZE, &none) == 0;
  };
  const struct {
    const char* name;
    std::function<bool()> take, give;  // the room taken before the write, given back after it
    bool putBack = true;               // whether the disk takes the old bytes back
  } rooms[] = {
      {"a sparse file on a full disk", fill, [&] { return fs::remove(disk / "filler"); }},
      {"a sparse file on a full disk that reserves no room",
       [&] {
         platform::testfaults::refuseFallocate(EOPNOTSUPP);
         return fill();
       },
       [&] {
         platform::testfaults::refuseFallocate(0);
         return fs::remove(disk / "filler");
       }},
      {"a file longer than the file-size limit",
       [] {
         std::signal(SIGXFSZ, SIG_IGN);
         const rlimit limit{16u << 10, RLIM_INFINITY};
         return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
       },
       unlimited},
      {"a disk that takes nothing after 20,000 bytes",
       [&] {
         platform::testfaults::failWritesAfter(file, 20000, ENOSPC);
         return true;
       },
       [] {
         platform::testfaults::stopFailingWrites();
         return true;
       },
       false},
  };
  const std::string neither = file.string() +
                              ": a write in place stopped halfway and the old bytes it overwrote could not be put "
                              "back: it holds neither content whole\n";
  for (const bool readable : {true, false})
    for (const auto& room : rooms)
      for (const auto& w : writers) {
        SCOPED_TRACE(std::string(w.name) + ", " + room.name + (readable ? ", old bytes readable" : ", write-only"));
        if (!readable && ::geteuid() != 0) continue;  // needs the file's owner to be another user
        const fs::path report = dir_ / "report.txt";
        std::ofstream(report) << "";
        const auto run = platform::testkit::runInChild([&] {
          std::ofstream said(report);
          if (!mountDisk()) return said << "not mounted", false;
          const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
          const bool made = fd >= 0 && ::pwrite(fd, old.data(), 9, 0) == 9 &&
                            ::pwrite(fd, old.data() + kSize - 9, 9, kSize - 9) == 9 && ::close(fd) == 0 &&
                            ::link(file.c_str(), other.c_str()) == 0 &&
                            (readable || (::chown(file.c_str(), kOwner, kOwner) == 0 && ::chmod(file.c_str(), 0200) == 0));
          struct Debug : platform::TextSink {
            void setText(std::string_view t) override { text += t; }
            std::string text;
          } debug;
          platform::setDebugOutputSink(&debug);
          // The write-only writer is the file's owner, who may not read it.
          const auto asWriter = [&](const fs::path& p) {
            if (!readable && (::setegid(kOwner) != 0 || ::seteuid(kOwner) != 0)) return said << "no other user; ", false;
            const bool written = w.write(p);
            if (!readable && (::seteuid(0) != 0 || ::setegid(0) != 0)) return said << "not back; ", false;
            return written;
          };
          if (!made || !room.take()) return said << "cannot be set up", false;
          const bool written = asWriter(file);
          bool right = !written;
          if (written) said << "reported written; ";
          for (const fs::path& name : {file, other})
            if (room.putBack && contentOf(name) != old) {
              const std::string now = contentOf(name);
              const auto first = std::mismatch(now.begin(), now.end(), old.begin(), old.end()).first - now.begin();
              said << name.filename() << " holds " << now.size() << " bytes, new from byte " << first << "; ";
              right = false;
            }
          for (const ReadDoor& door : readDoors())
            if (room.putBack && door.read(file).value_or("failed") != door.seen(old)) {
              said << door.name << " reads no old bytes; ";
              right = false;
            }
          if (debug.text != (room.putBack ? "" : neither)) {
            said << "the debug output said \"" << debug.text << "\"; ";
            right = false;
          }
          platform::setDebugOutputSink(nullptr);
          if (!room.give()) return said << "room not given back", false;
          if (!asWriter(file) || contentOf(other) != text) {
            said << "no write once there is room; ";
            right = false;
          }
          return right;
        });
        EXPECT_TRUE(run.passed) << platform::testkit::describe(run) << "; " << contentOf(report);
      }
}

// A btrfs image of the test's own, mounted on a loop device at `disk` by a
// child in its own mount namespace (so the mount and the loop device go with
// the child however the row ends); the image in memory where there is a
// memory file system, so that filling the disk is quick.
struct CopyOnWriteDisk {
  CopyOnWriteDisk(const fs::path& at, const fs::path& scratch)
      : disk(at), image((fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : scratch) /
                        ("qz-btrfs-" + std::to_string(::getpid()) + ".img")) {
    fs::create_directory(disk);
    std::ofstream(image).close();
    fs::resize_file(image, 128u << 20);
    if (std::system(("mkfs.btrfs -q " + image.string() + " >/dev/null 2>&1").c_str()) != 0)
      skipped = "mkfs.btrfs made no btrfs image (btrfs-progs missing)";
    else if (!platform::testkit::runInChild([this] { return mount(); }).passed)
      skipped = "no btrfs image can be mounted on a loop device here (it needs root, loop devices and btrfs)";
  }
  ~CopyOnWriteDisk() { fs::remove(image); }
  bool mount() const {
    return platform::testkit::ownMountNamespace() &&
           std::system(("mount -o loop " + image.string() + " " + disk.string() + " >/dev/null 2>&1").c_str()) == 0;
  }
  fs::path disk, image;
  std::string skipped;
};

// The whole-file writer, a stream's replacement and the settings writer, each
// with what the file holds after it wrote a value.
struct ContentWriter {
  const char* name;
  std::function<bool(const fs::path&, const std::string&)> write;
  std::function<std::string(const std::string&)> text;
};

std::vector<ContentWriter> contentWriters() {
  return {
      {"rewriteRegularFile",
       [](const fs::path& p, const std::string& v) {
         return platform::rewriteRegularFile(p, v.data(), v.size()) == platform::FileWritten::Written;
       },
       [](const std::string& v) { return v; }},
      {"a stream's replacement",
       [](const fs::path& p, const std::string& v) {
         platform::FileReplacement replacement(p);
         return replacement.stream() && std::fwrite(v.data(), 1, v.size(), replacement.stream()) == v.size() &&
                replacement.commit() == platform::FileWritten::Written;
       },
       [](const std::string& v) { return v; }},
      {"the settings writer",
       [](const fs::path& p, const std::string& v) { return platform::ini::writeString(p, "S", "K", v); },
       [](const std::string& v) { return "[S]\nK=" + v + "\n"; }},
  };
}

// Writes in place on a copy-on-write disk of the test's own (a btrfs image on
// a loop device, mounted in the child's own namespace, so it goes with the
// child however the row ends) close to full: such a disk writes an
// overwritten block anew, so room reserved for the file does not cover an
// overwrite. A file of 1-4 MiB with another name (a hard link, or a name on
// another disk that the file is mounted on) is rewritten through the
// whole-file writer, a stream's replacement and the settings writer with from
// 256 KiB up to more than the file's size free: a write reported done leaves
// the new content at both names, one that failed the old, never anything
// else; with room again the next write of the hard-linked file goes through.
TEST_F(RegularFile, AnInPlaceWriteOnACopyOnWriteDiskCloseToFullKeepsOneContentWhole) {
  const fs::path disk = dir_ / "disk", mountedName = dir_ / "mounted.bin";
  const CopyOnWriteDisk cow(disk, dir_);
  if (!cow.skipped.empty()) GTEST_SKIP() << cow.skipped;
  const auto mountDisk = [&] { return cow.mount(); };
  const fs::path file = disk / "calibration.bin", other = disk / "other.bin";
  const auto writers = contentWriters();
  const struct {
    std::size_t size, newSize, free;
  } rows[] = {
      {1u << 20, 1u << 20, 256u << 10},
      {2u << 20, (2u << 20) + 3, 1u << 20},
      {(4u << 20) - 1000, 3u << 19, 3u << 20},
      {3u << 20, (3u << 20) - 5, 6u << 20},
  };
  // Fills the disk and gives back `free` bytes of it, the space freed on the disk too.
  const auto fillLeaving = [&](std::size_t free) {
    const int fd = ::open((disk / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::string block(1u << 20, 'f');
    off_t total = 0;
    for (std::size_t chunk : {block.size(), std::size_t{4096}})
      for (ssize_t n; (n = ::write(fd, block.data(), chunk)) > 0;) total += n;
    const bool given = ::ftruncate(fd, std::max<off_t>(0, total - static_cast<off_t>(free))) == 0 &&
                       ::fsync(fd) == 0 && ::syncfs(fd) == 0;
    return ::close(fd) == 0 && given;
  };
  for (const bool mounted : {false, true})
    for (const auto& row : rows)
      for (const auto& w : writers) {
        if (mounted && row.free != rows[1].free) continue;  // one disk that fails the old writer is enough there
        SCOPED_TRACE(std::string(w.name) + ", " + std::to_string(row.size) + " bytes to " +
                     std::to_string(row.newSize) + " with " + std::to_string(row.free) + " free, " +
                     (mounted ? "mounted on a name of another disk" : "hard-linked"));
        const std::string old = w.text(std::string(row.size - w.text("").size(), 'o'));
        const std::string value(row.newSize - w.text("").size(), 'n');
        const fs::path name = mounted ? mountedName : file;
        const fs::path report = dir_ / "report.txt";
        std::ofstream(report) << "";
        const auto run = platform::testkit::runInChild([&] {
          std::ofstream said(report);
          if (!mountDisk()) return said << "not mounted", false;
          for (const auto& entry : fs::directory_iterator(disk)) fs::remove(entry.path());
          std::ofstream(mountedName).close();
          const bool made = platform::writeRegularFile(file, old) &&
                            (mounted ? ::mount(file.c_str(), mountedName.c_str(), nullptr, MS_BIND, nullptr) == 0
                                     : ::link(file.c_str(), other.c_str()) == 0);
          if (!made || !fillLeaving(row.free)) return said << "cannot be set up", false;
          struct Debug : platform::TextSink {
            void setText(std::string_view t) override { text += t; }
            std::string text;
          } debug;
          platform::setDebugOutputSink(&debug);
          const bool written = w.write(name, value);
          said << (written ? "written; " : "not written; ");
          // Room for the new content beside the old is room enough.
          bool right = written || row.free < 2 * row.newSize;
          for (const fs::path& at : {file, mounted ? mountedName : other}) {
            const std::string now = contentOf(at);
            if (now != (written ? w.text(value) : old)) {
              const auto first = std::mismatch(now.begin(), now.end(), old.begin(), old.end()).first - now.begin();
              said << at.filename() << " holds " << now.size() << " bytes, old up to byte " << first << "; ";
              right = false;
            }
          }
          if (!fs::remove(disk / "filler") || !w.write(name, value) || contentOf(file) != w.text(value)) {
            said << "no write once there is room; ";
            right = false;
          }
          if (!debug.text.empty()) {
            said << "the debug output said \"" << debug.text << "\"; ";
            right = false;
          }
          platform::setDebugOutputSink(nullptr);
          return right;
        });
        EXPECT_TRUE(run.passed) << platform::testkit::describe(run) << "; " << contentOf(report);
      }
  // A file its writer may not read cannot be cloned: with room and all, it is
  // not written, and the debug output names it.
  if (::geteuid() != 0) return;
  constexpr uid_t kOwner = 65534;
  for (const auto& w : {writers[0], writers[1]}) {
    SCOPED_TRACE(std::string(w.name) + ", write-only");
    const std::string old(1u << 20, 'o'), value(1u << 20, 'n');
    const auto run = platform::testkit::runInChild([&] {
      if (!mountDisk()) return false;
      for (const auto& entry : fs::directory_iterator(disk)) fs::remove(entry.path());
      if (!platform::writeRegularFile(file, old) || ::link(file.c_str(), other.c_str()) != 0 ||
          ::chown(file.c_str(), kOwner, kOwner) != 0 || ::chmod(file.c_str(), 0200) != 0 || ::chmod(disk.c_str(), 0777) != 0)
        return false;
      struct Debug : platform::TextSink {
        void setText(std::string_view t) override { text += t; }
        std::string text;
      } debug;
      platform::setDebugOutputSink(&debug);
      if (::setegid(kOwner) != 0 || ::seteuid(kOwner) != 0) return false;
      const bool written = w.write(file, value);
      if (::seteuid(0) != 0 || ::setegid(0) != 0) return false;
      platform::setDebugOutputSink(nullptr);
      return !written && contentOf(file) == old && contentOf(other) == old &&
             debug.text.find(file.string() + ": not written in place") == 0;
    });
    EXPECT_TRUE(run.passed) << platform::testkit::describe(run);
  }
}

// A hard-linked file on a copy-on-write disk of the test's own, rewritten in
// place where a step fails: the clone into the file fails at once or part way
// (a disk that takes no more), the undo's clone back fails too, a shorter
// content that keeps within the file-size limit (the limit's signal handled
// or not), and a file moved with its folder removed while a stream for it is
// written. Each write reports what the file holds: the new content at both
// names, or the old, or, only where neither is whole, a failure and the debug
// output naming the file; the next write goes through.
TEST_F(RegularFile, AnInPlaceWriteOnACopyOnWriteDiskThatFailsAStepKeepsOneContentWhole) {
  const fs::path disk = dir_ / "disk", file = disk / "calibration.bin", other = disk / "other.bin";
  const CopyOnWriteDisk cow(disk, dir_);
  if (!cow.skipped.empty()) GTEST_SKIP() << cow.skipped;
  enum class Holds { New, Old, Neither };
  const auto limitTo = [](rlim_t bytes, bool handled) {
    return [=] {
      if (handled) std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{bytes, RLIM_INFINITY};
      return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    };
  };
  const auto failClones = [&](int count, bool halfway) {
    return [=] {
      platform::testfaults::failClonesInto(file, count, ENOSPC, halfway);
      return true;
    };
  };
  const struct {
    const char* name;
    std::size_t size, newSize;
    std::function<bool()> take;
    Holds holds;
  } rows[] = {
      {"a clone into the file that fails", 1u << 20, (1u << 20) - 5, failClones(1, false), Holds::Old},
      {"a clone into the file that fails part way", 1u << 20, (1u << 20) - 5, failClones(1, true), Holds::Old},
      {"a clone that fails and an undo that fails", 1u << 20, (1u << 20) - 5, failClones(2, false), Holds::Old},
      {"a clone part way and an undo that fails", 1u << 20, (1u << 20) - 5, failClones(2, true), Holds::Neither},
      {"a shorter content within the file-size limit", 5000, 4500, limitTo(6000, false), Holds::New},
      {"the same, the limit's signal handled", 5000, 4500, limitTo(6000, true), Holds::New},
  };
  const auto all = contentWriters();
  const ContentWriter writers[] = {all[0], all[2]};
  const std::string neither = file.string() +
                              ": a write in place stopped halfway and the old bytes it overwrote could not be put "
                              "back: it holds neither content whole\n";
  const fs::path report = dir_ / "report.txt";
  for (const auto& row : rows)
    for (const auto& w : writers) {
      SCOPED_TRACE(std::string(w.name) + ", " + row.name);
      const std::string old = w.text(std::string(row.size - w.text("").size(), 'o'));
      const std::string value(row.newSize - w.text("").size(), 'n');
      std::ofstream(report) << "";
      const auto run = platform::testkit::runInChild([&] {
        std::ofstream said(report);
        if (!cow.mount()) return said << "not mounted", false;
        for (const auto& entry : fs::directory_iterator(disk)) fs::remove(entry.path());
        if (!platform::writeRegularFile(file, old) || ::link(file.c_str(), other.c_str()) != 0 || !row.take())
          return said << "cannot be set up", false;
        struct Debug : platform::TextSink {
          void setText(std::string_view t) override { text += t; }
          std::string text;
        } debug;
        platform::setDebugOutputSink(&debug);
        const bool written = w.write(file, value);
        platform::setDebugOutputSink(nullptr);
        platform::testfaults::failClonesInto(file, 0, 0, false);
        bool right = written == (row.holds == Holds::New);
        said << (written ? "written; " : "not written; ");
        if (row.holds != Holds::Neither)
          for (const fs::path& at : {file, other})
            if (const std::string now = contentOf(at); now != (row.holds == Holds::New ? w.text(value) : old)) {
              const auto first = std::mismatch(now.begin(), now.end(), old.begin(), old.end()).first - now.begin();
              said << at.filename() << " holds " << now.size() << " bytes, old up to byte " << first << "; ";
              right = false;
            }
        if (debug.text != (row.holds == Holds::Neither ? neither : "")) {
          said << "the debug output said \"" << debug.text << "\"; ";
          right = false;
        }
        const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
        if (::setrlimit(RLIMIT_FSIZE, &none) != 0 || !w.write(file, value) || contentOf(other) != w.text(value)) {
          said << "no write after it; ";
          right = false;
        }
        return right;
      });
      EXPECT_TRUE(run.passed) << platform::testkit::describe(run) << "; " << contentOf(report);
    }
  // The stream's file moved to another folder of its disk and its folder removed before the commit.
  const auto moved = platform::testkit::runInChild([&] {
    std::ofstream said(report);
    if (!cow.mount()) return said << "not mounted", false;
    for (const auto& entry : fs::directory_iterator(disk)) fs::remove_all(entry.path());
    const fs::path folder = disk / "folder", name = folder / "calibration.bin";
    const std::string old(100000, 'o'), value(90000, 'n');
    if (!fs::create_directory(folder) || !platform::writeRegularFile(name, old) ||
        ::link(name.c_str(), other.c_str()) != 0)
      return said << "cannot be set up", false;
    platform::FileReplacement replacement(name);
    if (!replacement.stream() || std::fwrite(value.data(), 1, value.size(), replacement.stream()) != value.size())
      return said << "no stream", false;
    fs::rename(name, file);
    fs::remove(folder);
    const bool written = replacement.commit() == platform::FileWritten::Written;
    said << (written ? "written; " : "not written; ") << "holds " << (contentOf(other) == value ? "new" : contentOf(other) == old ? "old" : "neither");
    return written && contentOf(file) == value && contentOf(other) == value;
  });
  EXPECT_TRUE(moved.passed) << platform::testkit::describe(moved) << "; " << contentOf(report);
}

// A writer in place that holds a file (another program stalled halfway
// through its write): two readers through each door wait for it at most the
// writers' bound. Held past it, each read fails (EWOULDBLOCK) and the next
// once it lets go reads the file; let go while they wait, each reads it then.
TEST_F(RegularFile, TheReadDoorsWaitForAWriterInPlaceAtMostTheBound) {
  const fs::path file = dir_ / "settings.bin";
  const std::string text = "the whole text\n";
  std::ofstream(file) << text;
  const auto& doors = readDoors();
  for (const auto& how : platform::testkit::holdCases()) {
    SCOPED_TRACE(how.name);
    struct Result {
      std::optional<std::string> got;
      int error = 0;
    };
    std::vector<Result> results(doors.size() * 2);
    const auto took = platform::testkit::readBesideAHold({file}, how, results.size(), [&](std::size_t i) {
      errno = 0;
      results[i].got = doors[i / 2].read(file);
      results[i].error = errno;
    });
    ASSERT_EQ(took.size(), results.size()) << "the file could not be held";
    for (std::size_t i = 0; i < results.size(); ++i) {
      SCOPED_TRACE(doors[i / 2].name);
      const double seconds = std::chrono::duration<double>(took[i]).count();
      if (how.pastTheBound()) {
        EXPECT_FALSE(results[i].got.has_value());
        EXPECT_EQ(results[i].error, EWOULDBLOCK);
        // The bound is 10 s; a loaded machine may add to it, never take from it.
        EXPECT_GE(seconds, 9.5);
        EXPECT_LT(seconds, 30.0);
      } else {
        EXPECT_EQ(results[i].got.value_or("failed"), doors[i / 2].seen(text));
        EXPECT_LT(seconds, 9.0);
      }
    }
    for (const ReadDoor& door : doors) EXPECT_EQ(door.read(file).value_or("failed"), door.seen(text)) << door.name;
  }
}

}  // namespace
