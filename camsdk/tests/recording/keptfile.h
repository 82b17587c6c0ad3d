#pragma once
// An older file under a recording's name, and what a failed start must leave
// of it: the same bytes under the same name and nothing beside it.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "camsdk/camtypes.h"
#include "moviereader.h"
#include "recording/vserve.h"

namespace rectest {

// A small file of its own bytes, as an older movie of the name.
inline std::string keptBytes() {
  static const char bytes[] = "RIFF\x14\0\0\0AVI a file to keep";
  return std::string(bytes, sizeof bytes - 1);
}
inline void writeKept(const std::string& path) {
  const std::string bytes = keptBytes();
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
// A 20 MB older movie of the name, every block of it written.
inline void writeOlder(const std::string& path) {
  std::string bytes = keptBytes();
  bytes.resize(20u << 20, 'k');
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
inline std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
// The names in the folder, sorted.
inline std::vector<std::string> namesIn(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A user's own files beside keep.avi, named as the recorder once named the
// files it moved aside (and one its name now takes, of another serial).
inline std::vector<std::string> usersOwnAsideNames(const std::string& keep) {
  return {keep + ".replaced", keep + ".replaced1", keep + ".replaced-1"};
}
inline std::string usersBytes(const std::string& name) { return "RIFF\x10\0\0\0AVI the user's own " + name; }
inline void writeUsersOwn(const std::string& keep) {
  for (const std::string& name : usersOwnAsideNames(keep)) {
    std::ofstream out(name, std::ios::binary);
    out << usersBytes(name);
  }
}
// The user's own files, byte for byte.
inline ::testing::AssertionResult usersOwnAsTheyWere(const std::string& keep) {
  for (const std::string& name : usersOwnAsideNames(keep))
    if (contents(name) != usersBytes(name)) return ::testing::AssertionFailure() << name << " was changed or taken";
  return ::testing::AssertionSuccess();
}

// The other files in the file's folder (what a recording moved aside), by their paths.
inline std::vector<std::string> filesBeside(const std::string& file) {
  const std::filesystem::path path(file);
  std::vector<std::string> out;
  for (const std::string& name : namesIn(path.parent_path()))
    if (name != path.filename().string()) out.push_back((path.parent_path() / name).string());
  return out;
}

// The recorder's ledger beside a name, which notes what it keeps beside it.
inline std::string ledgerOf(const std::string& file) { return file + ".qz-ledger"; }
// The files beside the name but its ledger: the older files the recorder keeps there.
inline std::vector<std::string> olderFilesBeside(const std::string& file) {
  std::vector<std::string> out;
  for (const std::string& f : filesBeside(file))
    if (f != ledgerOf(file)) out.push_back(f);
  return out;
}

// A folder of its own under dir holding only keep.avi, an older file: its path.
inline std::string keptAloneIn(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  const std::string keep = (dir / "keep.avi").string();
  writeKept(keep);
  return keep;
}
// The older file is there byte for byte, and nothing beside it.
inline ::testing::AssertionResult keptAlone(const std::string& keep) {
  if (contents(keep) != keptBytes()) return ::testing::AssertionFailure() << "the file of the name was changed";
  const std::filesystem::path path(keep);
  const auto names = namesIn(path.parent_path());
  if (names != std::vector<std::string>{path.filename().string()}) {
    auto failure = ::testing::AssertionFailure() << "beside it:";
    for (const auto& n : names) failure << " " << n;
    return failure;
  }
  return ::testing::AssertionSuccess();
}

// The first chunk of an AVI's movie list, whole in the file: a chunk of
// pixels (..dc or ..db) whose every byte is there, and for Motion JPEG one
// picture from its start marker to its end marker; FFmpeg decodes a picture
// of the file.
inline ::testing::AssertionResult holdsAWholeFirstFrame(const std::string& path) {
  const std::string bytes = contents(path);
  const auto word = [&](std::size_t at) {
    uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(k)]);
    return v;
  };
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "AVI ") != 0)
    return ::testing::AssertionFailure() << path << ": no AVI header in its " << bytes.size() << " bytes";
  const std::size_t movi = bytes.find("movi", 12);
  if (movi == std::string::npos) return ::testing::AssertionFailure() << path << ": no movie list";
  for (std::size_t at = movi + 4; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    const uint64_t size = word(at + 4);
    if (id.compare(2, 2, "dc") != 0 && id.compare(2, 2, "db") != 0) {
      at += 8 + size + (size & 1);  // another chunk (a sound one, a list)
      continue;
    }
    if (size == 0) return ::testing::AssertionFailure() << path << ": the first picture chunk is empty";
    if (at + 8 + size > bytes.size())
      return ::testing::AssertionFailure() << path << ": the first picture holds " << bytes.size() - at - 8 << " of its "
                                           << size << " bytes";
    const std::string data = bytes.substr(at + 8, size);
    const bool jpeg = data.compare(0, 2, "\xFF\xD8") == 0;
    if (jpeg && data.rfind("\xFF\xD9") == std::string::npos)
      return ::testing::AssertionFailure() << path << ": the first picture has no end marker";
    if (moviereader::read(path).pictures.empty()) return ::testing::AssertionFailure() << path << ": no picture decodes";
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << path << ": no picture chunk in its " << bytes.size() << " bytes";
}

// What a process killed while its recording onto keep began left there: the
// older file moved aside whole (movedAside), or, the moved file gone, the name
// holding the new file with its first frame whole. Killed right as the moved
// file went (atTheRemoval), only the second will do.
inline ::testing::AssertionResult leftTheOlderFileOrAWholeFirstFrame(const std::string& keep, bool atTheRemoval,
                                                                      bool* movedAside) {
  const std::vector<std::string> besides = olderFilesBeside(keep);
  *movedAside = besides.size() == 1 && contents(besides[0]) == keptBytes();
  if (*movedAside && !atTheRemoval) return ::testing::AssertionSuccess();
  if (!besides.empty())
    return ::testing::AssertionFailure() << besides.size() << " files beside the name, " << besides[0] << " first";
  return holdsAWholeFirstFrame(keep);
}

// What the next start onto keep left after a process killed as its
// recording onto it began: the older file back at its name, alone, or the
// new movie at the name with its first frame whole and at most the older
// file beside it, noted in the name's ledger until the next recording onto
// the name; never an empty file with the older one aside.
inline ::testing::AssertionResult settledAfterAKill(const std::string& keep, const std::string& older) {
  const std::vector<std::string> besides = olderFilesBeside(keep);
  const bool noted = std::filesystem::exists(ledgerOf(keep));
  if (contents(keep) == older) {
    if (!filesBeside(keep).empty())
      return ::testing::AssertionFailure() << "the older file is back beside " << filesBeside(keep)[0];
    return ::testing::AssertionSuccess();
  }
  const ::testing::AssertionResult movie = holdsAWholeFirstFrame(keep);
  if (!movie) return movie;
  if (besides.size() > 1) return ::testing::AssertionFailure() << besides.size() << " older files beside the name";
  if (!besides.empty() && contents(besides[0]) != older)
    return ::testing::AssertionFailure() << besides[0] << " beside the name is not the older file";
  if (besides.empty() == noted)
    return ::testing::AssertionFailure() << (noted ? "a ledger is left beside the movie alone"
                                                   : "no ledger notes the older file beside the movie");
  return ::testing::AssertionSuccess();
}

// In a child: starts the recording, then is killed (SIGKILL) killAtMs after
// the start, or right as the recorder removes the file it moved aside (-1);
// exits with 4 when the start fails, with 5 when no kill came within a minute.
[[noreturn]] inline void recordUntilKilled(int killAtMs, const std::function<int()>& start) {
  if (killAtMs < 0) CVServe::RunAfterReplacedGoesForTests([] { std::raise(SIGKILL); });
  if (start() != 1) std::_Exit(4);
  if (killAtMs >= 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(killAtMs));
    std::raise(SIGKILL);
  }
  std::this_thread::sleep_for(std::chrono::minutes(1));
  std::_Exit(5);
}

// The instant a child is killed at, in ms: the case's own, or, for a case of
// an instant (not -1), one drawn at random below QZ_REPLACING_KILL_WITHIN_MS
// when that is set (long runs by hand).
inline int killInstant(int killAtMs) {
  const char* within = std::getenv("QZ_REPLACING_KILL_WITHIN_MS");
  if (killAtMs < 0 || within == nullptr || std::atoi(within) <= 0) return killAtMs;
  std::srand(static_cast<unsigned>(::getpid()) ^ static_cast<unsigned>(std::time(nullptr)));
  return std::rand() % std::atoi(within);
}

// In a child: starts a recording that the disk has no room for without the
// older file of its name, and is killed (SIGKILL) killAtMs after the start was
// called, or right as the recorder removes the file it moved aside (-1). A
// start refused with the start error (76) ends the child with 4, one refused
// with another error with 6; one that goes ahead waits to be killed (5 when
// no kill came within a minute).
[[noreturn]] inline void startUntilKilled(int killAtMs, const std::function<int()>& start,
                                          const std::function<int()>& lastError) {
  if (killAtMs < 0) CVServe::RunAfterReplacedGoesForTests([] { std::raise(SIGKILL); });
  if (killAtMs >= 0) {
    std::thread([killAtMs] {
      std::this_thread::sleep_for(std::chrono::milliseconds(killAtMs));
      std::raise(SIGKILL);
    }).detach();
  }
  if (start() != 1) std::_Exit(lastError() == kCAM_REC_START_ERROR ? 4 : 6);
  std::this_thread::sleep_for(std::chrono::minutes(1));
  std::_Exit(5);
}
// How such a child may end: refused with the start error, or killed.
inline bool refusedOrKilled(int status) {
  return (WIFEXITED(status) && WEXITSTATUS(status) == 4) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}
// What such a child left: the older file at its name byte for byte and alone,
// or moved aside whole (movedAside), from where the next start puts it back.
inline ::testing::AssertionResult leftTheOlderFile(const std::string& keep, const std::string& older,
                                                   bool* movedAside) {
  const std::vector<std::string> besides = olderFilesBeside(keep);
  *movedAside = besides.size() == 1 && contents(besides[0]) == older;
  if (*movedAside) return ::testing::AssertionSuccess();
  if (!besides.empty())
    return ::testing::AssertionFailure() << besides.size() << " files beside the name, " << besides[0] << " first";
  if (contents(keep) != older)
    return ::testing::AssertionFailure() << "the older file is gone: the name holds " << contents(keep).size()
                                         << " bytes, nothing beside it";
  return ::testing::AssertionSuccess();
}

// A reserve above the folder's free space: a start given it is refused, once
// it has put back what a killed recording moved aside.
inline tagCAM_DISK_SIZE_EX reserveAboveTheFreeSpace(const std::filesystem::path& folder) {
  std::error_code ec;
  tagCAM_DISK_SIZE_EX reserve{};
  reserve.QuadPart = std::filesystem::space(folder, ec).available + (uint64_t{1} << 30);
  EXPECT_FALSE(ec) << folder;
  return reserve;
}

// Runs once, at the moment the next recorder's start lets frames in (the
// camera then fails the steps of the start that follow); never after the
// scope that armed it.
class AtTheNextStart {
 public:
  explicit AtTheNextStart(std::function<void()> run) { CVServe::RunAfterAnyNextStartForTests(std::move(run)); }
  ~AtTheNextStart() { CVServe::RunAfterAnyNextStartForTests(nullptr); }
  AtTheNextStart(const AtTheNextStart&) = delete;
  AtTheNextStart& operator=(const AtTheNextStart&) = delete;
};

// Another process that holds a file open (a player showing an older movie), until released.
class FileHolder {
 public:
  explicit FileHolder(const std::string& path) {
    if (::pipe(held_) != 0 || ::pipe(release_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(path.c_str(), O_RDONLY);
      char c;
      if (fd >= 0 && ::write(held_[1], "h", 1) == 1) (void)::read(release_[0], &c, 1);
      ::_exit(0);
    }
    char c;
    // Bounded: a child that cannot open the file ends, and its end closes nothing of ours.
    ::close(held_[1]);
    held_[1] = -1;
    holding_ = pid_ > 0 && ::read(held_[0], &c, 1) == 1;
  }
  ~FileHolder() {
    if (pid_ > 0) {
      (void)::write(release_[1], "r", 1);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {held_[0], held_[1], release_[0], release_[1]})
      if (fd >= 0) ::close(fd);
  }
  FileHolder(const FileHolder&) = delete;
  FileHolder& operator=(const FileHolder&) = delete;
  bool held() const { return holding_; }

 private:
  int held_[2] = {-1, -1};
  int release_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool holding_ = false;
};

}  // namespace rectest
