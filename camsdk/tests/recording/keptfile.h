#pragma once
// An older file under a recording's name, and what a failed start must leave
// of it: the same bytes under the same name and nothing beside it.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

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
