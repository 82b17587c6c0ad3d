#pragma once
// Another program that takes a recording's name the moment the recorder
// makes its file there: it renames over the name a link to a file outside
// the folder (or to nothing), or its own file. It acts at the recorder's own
// seam right after its file is made, or as a program watching the folder
// would, on the folder's create notice (inotify). What a start onto the name
// must leave: nothing written through the link, the other file as its
// program wrote it, the older file of the name at most moved aside, and the
// start either under way into its own file or refused with the start error.

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "camsdk/camtypes.h"
#include "recording/keptfile.h"
#include "recording/vserve.h"

namespace rectest {

enum class Taking { LinkToAFile, DanglingLink, TheirOwnFile };
enum class TakenAt { TheRecordersMoment, TheFoldersNotice };

inline const char* nameOf(Taking t) {
  switch (t) {
    case Taking::LinkToAFile: return "a link to a file outside";
    case Taking::DanglingLink: return "a link to nothing";
    case Taking::TheirOwnFile: return "their own file";
  }
  return "";
}

// Watches a folder (inotify) and, the first time `name` is created in it,
// renames `prepared` over it at once.
class FolderWatcher {
 public:
  FolderWatcher(const std::filesystem::path& folder, std::string name, std::filesystem::path prepared)
      : name_(std::move(name)), to_(folder / name_), prepared_(std::move(prepared)) {
    notices_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notices_ < 0 || ::inotify_add_watch(notices_, folder.c_str(), IN_CREATE) < 0 || ::pipe(stop_) != 0) return;
    thread_ = std::thread([this] { Watch(); });
  }
  ~FolderWatcher() {
    if (thread_.joinable()) {
      const char byte = 0;
      if (::write(stop_[1], &byte, 1) != 1) ADD_FAILURE() << "the watcher was not stopped";
      thread_.join();
    }
    for (const int fd : {notices_, stop_[0], stop_[1]})
      if (fd >= 0) ::close(fd);
  }
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  bool watching() const { return thread_.joinable(); }
  // True once it took the name; waits at most `most` for it.
  bool waitActed(std::chrono::milliseconds most) {
    const auto until = std::chrono::steady_clock::now() + most;
    while (!acted_.load() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return acted_.load();
  }

 private:
  void Watch() {
    alignas(inotify_event) char events[4096];
    while (!acted_.load()) {
      pollfd wait[2] = {{notices_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(wait, 2, -1) < 0 || (wait[1].revents & POLLIN)) return;
      const ssize_t n = ::read(notices_, events, sizeof events);
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(events + at);
        if (!acted_.load() && e->len != 0 && name_ == e->name) {
          std::error_code ec;
          std::filesystem::rename(prepared_, to_, ec);
          acted_ = !ec;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
  }

  const std::string name_;
  const std::filesystem::path to_, prepared_;
  int notices_ = -1;
  int stop_[2] = {-1, -1};
  std::atomic<bool> acted_{false};
  std::thread thread_;
};

// How a test starts a recording of its camera onto a path, and ends one.
struct RecordingStarts {
  std::function<int(const std::string& path)> start;  // 1 when started
  std::function<int()> lastError;
  std::function<void()> stopAndWaitEnded;  // a started recording stopped and over
};

inline std::string theirBytes() { return "another program's own file, not a movie"; }
inline std::string outsideBytes() { return "a file outside the folder"; }

// `runs` starts onto keep.avi in `folder` (every other one over an older
// keep.avi), each taken at the moment by the taking: none writes through the
// link or into the other program's file; each is refused with the start
// error or goes on into its own file (the recorder's moment always refuses),
// and the older file is at most moved aside.
inline void expectATakenNameLeftAlone(const std::filesystem::path& folder, Taking taking, TakenAt at, int runs,
                                      const RecordingStarts& starts) {
  namespace fs = std::filesystem;
  const fs::path movies = folder / "movies", outside = folder / "outside";
  const std::string keep = (movies / "keep.avi").string();
  const fs::path target = outside / "target.avi";
  int refused = 0;
  for (int run = 0; run < runs; ++run) {
    const bool older = run % 2 == 0;
    SCOPED_TRACE(std::string(nameOf(taking)) + ", run " + std::to_string(run) + (older ? ", an older keep.avi" : ""));
    fs::remove_all(movies);
    fs::remove_all(outside);
    fs::create_directories(movies);
    fs::create_directories(outside);
    if (older) writeKept(keep);
    const fs::path prepared = movies / "theirs.tmp";
    if (taking == Taking::TheirOwnFile) {
      std::ofstream(prepared, std::ios::binary) << theirBytes();
    } else {
      if (taking == Taking::LinkToAFile) std::ofstream(target, std::ios::binary) << outsideBytes();
      fs::create_symlink(target, prepared);
    }
    const auto takeTheName = [&] { fs::rename(prepared, keep); };
    int started = -1;
    bool acted = true;
    if (at == TakenAt::TheRecordersMoment) {
      CVServe::RunAfterTheNameIsTakenForTests(takeTheName);
      started = starts.start(keep);
      CVServe::RunAfterTheNameIsTakenForTests(nullptr);
    } else {
      FolderWatcher watcher(movies, "keep.avi", prepared);
      ASSERT_TRUE(watcher.watching());
      started = starts.start(keep);
      acted = watcher.waitActed(std::chrono::seconds(10));
    }
    EXPECT_TRUE(acted) << "the other program never saw the recorder's file";
    if (started == 1) {
      EXPECT_NE(at, TakenAt::TheRecordersMoment) << "a start whose name was taken as it was made went ahead";
      starts.stopAndWaitEnded();
    } else {
      ++refused;
      EXPECT_EQ(started, 0);
      EXPECT_EQ(starts.lastError(), kCAM_REC_START_ERROR);
    }
    // Nothing went through the link, nor into the other program's file.
    switch (taking) {
      case Taking::LinkToAFile:
        EXPECT_EQ(contents(target.string()), outsideBytes()) << "the recording wrote through the link";
        break;
      case Taking::DanglingLink:
        EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << "the recording made a file through the link";
        break;
      case Taking::TheirOwnFile:
        EXPECT_EQ(contents(keep), theirBytes()) << "the other program's file was emptied or written";
        break;
    }
    if (taking != Taking::TheirOwnFile) {
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(keep))) << "the link is gone";
    }
    EXPECT_EQ(namesIn(outside), taking == Taking::LinkToAFile ? std::vector<std::string>{"target.avi"}
                                                              : std::vector<std::string>{});
    const auto besides = olderFilesBeside(keep);
    EXPECT_LE(besides.size(), older ? 1u : 0u);
    if (!besides.empty()) {
      EXPECT_EQ(contents(besides[0]), keptBytes()) << "the older file was changed";
    }
  }
  std::printf("%s: %d of %d starts refused\n", nameOf(taking), refused, runs);
}

// Each taking at both moments: the recorder's own (two runs: with and
// without an older file) and the folder's notice (`watchedRuns`).
inline void expectEveryTakenNameLeftAlone(const std::filesystem::path& folder, int watchedRuns,
                                          const RecordingStarts& starts) {
  for (const Taking taking : {Taking::LinkToAFile, Taking::DanglingLink, Taking::TheirOwnFile}) {
    {
      SCOPED_TRACE("at the recorder's moment");
      expectATakenNameLeftAlone(folder, taking, TakenAt::TheRecordersMoment, 2, starts);
    }
    SCOPED_TRACE("at the folder's notice");
    expectATakenNameLeftAlone(folder, taking, TakenAt::TheFoldersNotice, watchedRuns, starts);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace rectest
